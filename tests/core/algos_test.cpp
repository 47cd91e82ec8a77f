/*
 * Checks the text and number helpers of Algos, the system-version predicates of Carbon and the
 * argument list of MacCommandLine against literal expected values. The two larger Algos tests run
 * a local table of named rows through the same assertions, and SCOPED_TRACE puts the row's name
 * into a failure message. The tests share no state of their own, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "core/Algos.h"
#include "core/Exceptions.h"

namespace {

TEST(Algos, NormalizeGivesDecomposedForm) {
  const std::string composed = "Caf\xC3\xA9";     // U+00E9
  const std::string decomposed = "Cafe\xCC\x81";  // e + U+0301
  // Both spellings must end as the same bytes: U+00E9 is split into e and U+0301, while text that
  // is already split passes through unchanged.
  EXPECT_EQ(Algos::Normalize(composed), decomposed);
  EXPECT_EQ(Algos::Normalize(decomposed), decomposed);
  EXPECT_EQ(Algos::Normalize(std::string()), "");
  EXPECT_EQ(Algos::FileSystemRepresentation(""), "");
  EXPECT_EQ(Algos::Normalize("plain ascii"), "plain ascii");
  EXPECT_EQ(Algos::Normalize(QStringLiteral("\u00C5")), QStringLiteral("A\u030A"));
}

TEST(Algos, MatchKeyIgnoresCaseAndForm) {
  struct Row {
    const char* name;
    const char* a;
    const char* b;
    bool same;
  };
  const Row rows[] = {
      {"ascii case", "Report.TXT", "report.txt", true},
      {"composed vs decomposed", "Caf\xC3\xA9", "cafe\xCC\x81", true},
      {"upper accented", "\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", true},  // Été / éTÉ
      {"simple folding: sharp s is not ss",
       "Stra\xC3\x9F"
       "e",
       "STRASSE", false},
      {"greek final sigma", "\xCE\xA3", "\xCF\x83", true},
      {"different letters", "abc", "abd", false},
      {"accent matters", "cafe", "caf\xC3\xA9", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The keys are compared with each other and not with literals, so the table fixes which names
    // match but not what a key looks like. Each row goes through the UTF-8 and the QString
    // overload, which must agree.
    EXPECT_EQ(Algos::MatchKey(std::string_view(r.a)) == Algos::MatchKey(std::string_view(r.b)), r.same);
    EXPECT_EQ(Algos::MatchKey(QString::fromUtf8(r.a)) == Algos::MatchKey(QString::fromUtf8(r.b)), r.same);
  }
}

TEST(Algos, SmallHelpers) {
  // The first character lands in the highest byte: 's' is shifted by 24 bits and 'k' stays in the
  // lowest.
  EXPECT_EQ(Algos::AsOSType("slnk"), (uint32_t('s') << 24) | (uint32_t('l') << 16) | (uint32_t('n') << 8) | 'k');
  EXPECT_EQ(Algos::RoundUp(33, 32), 64u);
  EXPECT_EQ(Algos::RoundUp(64, 32), 64u);
  EXPECT_EQ(Algos::RoundUp(0, 32), 0u);
  // A tie goes to the earlier entry: "ab" and "cd" are equally long, so the index is 0. An empty
  // list gives 0 as well, which means a caller has to check for emptiness before indexing with the
  // result.
  EXPECT_EQ(Algos::IndexOfLongestString({QStringLiteral("ab"), QStringLiteral("cd"), QStringLiteral("e")}), 0);
  EXPECT_EQ(Algos::IndexOfLongestString({}), 0);
  EXPECT_EQ(Algos::IndexOfLongestString({QStringLiteral("a"), QStringLiteral("abc")}), 1);
  // The text for false comes first, the text for true second.
  EXPECT_EQ(Algos::BoolStr(true, QStringLiteral("no"), QStringLiteral("yes")), QStringLiteral("yes"));
  EXPECT_EQ(Algos::Ord(true), 1);
  EXPECT_EQ(Algos::ArrayItem({QStringLiteral("x")}, 0), QStringLiteral("x"));
  EXPECT_THROW(Algos::ArrayItem({QStringLiteral("x")}, 1), Exceptions::OutOfBoundsException);
  const auto d = Algos::AsDictionary(QJsonDocument::fromJson(R"({"a": 1, "b": "two"})").object());
  EXPECT_EQ(d.value(QStringLiteral("b")).toString(), QStringLiteral("two"));
}

TEST(Algos, CommonSubString) {
  struct Row {
    const char* name;
    QStringList in;
    QString out;
  };
  const Row rows[] = {
      {"none", {}, QString()},
      {"one", {QStringLiteral("Alpha")}, QStringLiteral("Alpha")},
      {"shortest contained ignoring case",
       {QStringLiteral("xxREPORTyy"), QStringLiteral("Report")},
       QStringLiteral("Report")},
      {"inner run",
       {QStringLiteral("photo2011.jpg"), QStringLiteral("scan2011.png"), QStringLiteral("2011-notes")},
       QStringLiteral("2011")},
      {"an empty element", {QStringLiteral("abc"), QString()}, QString()},
      {"nothing shared", {QStringLiteral("abc"), QStringLiteral("xyz")}, QString()},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Algos::CommonSubString(r.in), r.out);
  }
}

TEST(Carbon, VersionTests) {
  // The range has two ends: 101004 lies inside, 101005 is already past it and 100905 is below it.
  EXPECT_TRUE(Carbon::IsYosemiteBefore10_10_5(101004));
  EXPECT_FALSE(Carbon::IsYosemiteBefore10_10_5(101005));
  EXPECT_FALSE(Carbon::IsYosemiteBefore10_10_5(100905));
  EXPECT_TRUE(Carbon::IsMountainLion(100800));
  EXPECT_FALSE(Carbon::IsMavericks(100899));
  EXPECT_TRUE(Carbon::IsSnowLeopard(100600));
  // The other predicates accept the named release and later ones, so both values satisfy all
  // three.
  for (int v : {110000, 140000}) {
    EXPECT_TRUE(Carbon::IsSnowLeopard(v) && Carbon::IsMountainLion(v) && Carbon::IsMavericks(v));
    EXPECT_FALSE(Carbon::IsYosemiteBefore10_10_5(v));
  }
  // This system answers as a current one.
  EXPECT_TRUE(Carbon::IsMavericks());
  EXPECT_FALSE(Carbon::IsYosemiteBefore10_10_5());
}

TEST(MacCommandLine, OwnPathFirst) {
  const auto args = MacCommandLine::Args();
  ASSERT_FALSE(args.empty());
  EXPECT_NE(args[0].find("core_algos_test"), std::string::npos) << args[0];
}

}  // namespace
