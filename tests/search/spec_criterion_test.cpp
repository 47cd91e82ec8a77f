// One criterion: numbers with units, the CriterionLine round trip and its
// refusals, the split of textual objects, and which combinations search.
#include <gtest/gtest.h>

#include "core/AppServices.h"
#include "core/Clock.h"
#include "core/SmartPreferences.h"
#include "search/SearchSpec.h"

using namespace SearchCriteria;

namespace {

// One text is read twice, with K as 1024 and with K as 1000. The expected values count only where
// the matching reads flag is true; the zeros in refused rows are filler.
struct NumberCase {
  const char* name;
  const char* text;
  bool readsBinary;
  uint64_t binary;
  bool readsDecimal;
  uint64_t decimal;
};

// The preference changes "10 KB" (10240 or 10000) but not "5 KiB", which is 5120 in both readings.
// The upper limit is that of a signed 64-bit number: 8388607 TiB is 2^63 - 2^40 and still fits,
// while 9300000 TB is about 9.3e18 even in decimal and is refused.
const NumberCase kNumbers[] = {
    {"kb_capitals", "10 KB", true, 10240, true, 10000},
    {"kib_any_case", "5 KiB", true, 5120, true, 5120},
    {"kib_lower", "5kib", true, 5120, true, 5120},
    {"plus_m", "+5 m", true, 5ull * 1024 * 1024, true, 5000000},
    {"plus_space", "+ 7", true, 7, true, 7},
    {"spaces_around", "  42  ", true, 42, true, 42},
    {"zero", "0", true, 0, true, 0},
    {"b_direct", "12b", true, 12, true, 12},
    {"B_spaced", "12 B", true, 12, true, 12},
    {"gibi", "1 gibi", true, 1ull << 30, true, 1ull << 30},
    {"tb", "2 TB", true, 2ull << 40, true, 2000000000000ull},
    {"ko", "3 ko", true, 3072, true, 3000},
    {"fraction", "1.5 MB", false, 0, false, 0},
    {"two_numbers", "12 13", false, 0, false, 0},
    {"no_unit_word", "12 apples", false, 0, false, 0},
    {"unit_only", "KB", false, 0, false, 0},
    {"lone_plus", "+", false, 0, false, 0},
    {"empty", "", false, 0, false, 0},
    {"negative", "-5", false, 0, false, 0},
    // Overflow never wraps into a negative "no limit".
    {"max_int64", "9223372036854775807", true, 9223372036854775807ull, true, 9223372036854775807ull},
    {"beyond_int64", "9223372036854775808", false, 0, false, 0},
    {"beyond_uint64", "99999999999999999999999", false, 0, false, 0},
    {"unit_overflow", "9300000 TB", false, 0, false, 0},
    {"unit_just_fits", "8388607 TiB", true, 8388607ull << 40, true, 8388607ull << 40},
};

}  // namespace

TEST(SpecNumbers, WithUnits) {
  for (const NumberCase& c : kNumbers) {
    SCOPED_TRACE(c.name);
    // No row expects 777, so a call that reports success without writing its result fails.
    uint64_t v = 777;
    EXPECT_EQ(SearchSpec::GetNumberWithUnit(c.text, v, true), c.readsBinary);
    if (c.readsBinary) {
      EXPECT_EQ(v, c.binary);
    }
    // Without this reset, a second call that wrote nothing could pass on the first call's result,
    // since rows such as "5 KiB" expect the same value twice.
    v = 777;
    EXPECT_EQ(SearchSpec::GetNumberWithUnit(c.text, v, false), c.readsDecimal);
    if (c.readsDecimal) {
      EXPECT_EQ(v, c.decimal);
    }
  }
}

// The preference is consulted when a criterion first reads its number. "2 k" read under 1024 stays
// 2048 after the switch, and only a newly made criterion gives 2000.
TEST(SpecNumbers, FollowThePreferenceOnEveryCall) {
  App::Prefs().SetValue("1k=1024", true);
  SearchSpec limit(kLimitAmount, 0, std::string("2 k"));
  EXPECT_EQ(limit.ObjAsSize(), 2048);
  App::Prefs().SetValue("1k=1024", false);
  EXPECT_EQ(limit.ObjAsSize(), 2048) << "a criterion keeps the number it read first";
  SearchSpec again(kLimitAmount, 0, std::string("2 k"));
  EXPECT_EQ(again.ObjAsSize(), 2000);
  // Removing the key keeps this test's setting from changing how later tests read their sizes.
  App::Prefs().Remove("1k=1024");
}

// Only a successful read may be kept. If the -1 for "abc" were remembered, the new text "12" would
// go unnoticed.
TEST(SpecNumbers, ObjAsSizeRereadsUntilItReads) {
  SearchSpec s(kFileSize, 0, std::string("abc"));
  EXPECT_EQ(s.ObjAsSize(), -1);
  EXPECT_EQ(s.ObjAsSize(), -1);
  s.setObj(std::string("12"));
  EXPECT_EQ(s.ObjAsSize(), 12);
}

TEST(SpecLine, RoundTrips) {
  struct Case {
    const char* name;
    std::string line;
  };
  // A line is subject, verb and object with a tab between them, and both tabs stay when the object
  // is empty. In a time span the number between the minus sign and # is the unit and the one after
  // # is the amount, so -3#2 means two of unit 3.
  const Case cases[] = {
      {"name_contains", "0\t9\treport"},
      {"empty_object_keeps_tabs", "0\t0\t"},
      {"within_past", "4\t3\t-3#2"},
      {"file_size", "6\t1\t10 KB"},
      {"label", "5\t0\t6"},
      {"is_folder", "8\t0\t"},
      {"pass_results", "18\t0\t/usr/bin/gedit"},
      {"content", "24\t0\tkernel driver"},
      {"date", "3\t0\t2020-02-29 13:14:15"},
      {"first_day_a_date_holds", "3\t1\t1678-01-01 00:00:00"},
      {"today_ignores_its_object", "4\t4\t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SearchSpecPtr s = SearchSpec::Import(c.line);
    EXPECT_EQ(s->Export(), c.line);
  }
}

TEST(SpecLine, ReadsObjectsByType) {
  // Clock and time zone are both pinned before the first import, because "today" takes its value
  // from the clock and the export writes local time. 1700000000 is 2023-11-14 22:13:20 in UTC.
  Clock::SetNowForTesting(std::chrono::system_clock::from_time_t(1700000000));
  setenv("TZ", "UTC", 1);
  // tzset makes the C library take up the new TZ value.
  tzset();
  SearchSpecPtr today = SearchSpec::Import("3\t0\ttoday");
  EXPECT_EQ(today->Export(), "3\t0\t2023-11-14 22:13:20");
  // Yesterday is the pinned time minus one day, with the time of day kept. A bare date, as in the
  // next import, starts at midnight.
  SearchSpecPtr yday = SearchSpec::Import("4\t0\tYDAY");
  EXPECT_EQ(yday->Export(), "4\t0\t2023-11-13 22:13:20");
  EXPECT_EQ(SearchSpec::Import("3\t0\t2023-03-01")->Export(), "3\t0\t2023-03-01 00:00:00");

  SearchSpecPtr label = SearchSpec::Import("5\t0\t6");
  // The asserts come first because std::get throws when the variant holds another type. An
  // imported label stays text; it is not turned into a number.
  ASSERT_TRUE(std::holds_alternative<std::string>(label->obj()));
  EXPECT_EQ(std::get<std::string>(label->obj()), "6");

  SearchSpecPtr app = SearchSpec::Import("18\t0\t/opt/app");
  ASSERT_TRUE(std::holds_alternative<SearchSpec::FileItem>(app->obj()));
  EXPECT_EQ(std::get<SearchSpec::FileItem>(app->obj()).path, "/opt/app");
  // A bare word is not taken as a path and leaves the object unset, without an error. Paths
  // beginning with / or ~/ become file items.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(SearchSpec::Import("18\t0\tgedit")->obj()));
  EXPECT_TRUE(std::holds_alternative<SearchSpec::FileItem>(SearchSpec::Import("18\t0\t~/bin/x")->obj()));

  // Missing fields read as subject 0, verb 0 and empty text. "letters" has no tabs, so it stands
  // in the subject field, reads as 0 and does not survive into the object.
  SearchSpecPtr empty = SearchSpec::Import("");
  EXPECT_EQ(empty->subj, 0);
  EXPECT_EQ(empty->verb, 0);
  EXPECT_EQ(empty->ObjText(), "");
  SearchSpecPtr letters = SearchSpec::Import("letters");
  EXPECT_EQ(letters->subj, 0);
  EXPECT_EQ(letters->Export(), "0\t0\t");
  // Later tests must see the real clock again.
  Clock::ClearNowForTesting();
}

TEST(SpecLine, Refusals) {
  // The verb decides which date object is allowed: verb 3 wants a span and refuses 2020-01-01,
  // while verb 1 wants a date and refuses -3#2. The date limits match a signed 64-bit count of
  // nanoseconds from 1970, which ends in April 2262, so 2262-06-01 is out while 1678-01-01
  // round-trips above.
  const char* bad[] = {"7\t0\tx", "26\t0\t", "-1\t0\t", "3\t0\tnot a date", "4\t1\t2020-13-01", "99999999999\t0\t",
                       // The separator is no criterion; verbs the subject does not offer.
                       "19\t0\t", "0\t10\tx", "0\t42\tx", "0\t-1\tx", "6\t7\t5", "8\t2\t", "4\t6\t",
                       // Sizes that do not read.
                       "6\t1\tabc", "6\t1\t1 PB", "21\t0\t", "6\t2\t99999999999999999999",
                       // Days that do not exist; years a date cannot hold.
                       "3\t0\t2023-02-31", "3\t0\t2023-04-31", "3\t0\t2023-02-29", "3\t1\t9999-12-31",
                       "3\t2\t1600-01-01", "3\t0\t2262-06-01",
                       // Time spans with a unit outside 0..6 or an amount that is no number.
                       "4\t3\t-7#2", "4\t3\t-9223372036854775808#1", "4\t3\t-3#inf", "4\t3\t-3#nan", "4\t3\t-3#2x",
                       "4\t3\t2020-01-01", "4\t1\t-3#2"};
  for (const char* line : bad) {
    SCOPED_TRACE(line);
    EXPECT_THROW(SearchSpec::Import(line), SearchSpec::Error);
  }
  // The constructor accepts subject 7, so Export has to refuse it as well; otherwise it would
  // write a line that Import rejects.
  SearchSpec kind(7, 0, std::string("x"));
  EXPECT_THROW(kind.Export(), SearchSpec::Error);
}

// A label may also be held as an integer. It must export to the same line as the text form.
TEST(SpecLine, LabelMadeByTheWindow) {
  SearchSpec label(kLabel, 0, int64_t(6));
  EXPECT_EQ(label.Export(), "5\t0\t6");
}

// A raw tab would add a field and a line break would end the line, so each such character becomes
// one space before it can be written.
TEST(SpecLine, LineBreakersInObjectsBecomeSpaces) {
  SearchSpec tab(kName, 0, std::string("a\tb\rc\nd"));
  EXPECT_EQ(tab.Export(), "0\t0\ta b c d");
  EXPECT_EQ(SearchSpec::Import(tab.Export())->ObjText(), "a b c d");
}

// The single code point U+00E9 becomes e followed by U+0301, so text typed in either form ends up
// as the same bytes.
TEST(SpecLine, NameObjectsAreStoredDecomposed) {
  SearchSpec nfc(kName, 0, std::string("caf\xC3\xA9"));  // é precomposed
  EXPECT_EQ(nfc.ObjText(), "cafe\xCC\x81");
}

TEST(SpecSplit, Parts) {
  struct Case {
    const char* name;
    int32_t verb;
    const char* text;
    std::vector<std::string> parts;
  };
  // Patterns are cut at stars, and a run of stars counts as one cut. An empty first or last part
  // is kept because it marks an open end: "*.pdf" gives "" and ".pdf". Verbs that split at spaces
  // drop empty parts instead, and a verb that does not split leaves the list empty.
  const Case cases[] = {
      {"star_ext", kMatchesPattern, "*.pdf", {"", ".pdf"}},
      {"double_star", kMatchesPattern, "a**b", {"a", "b"}},
      {"trailing_star", kMatchesPattern, "word*", {"word", ""}},
      {"only_star", kMatchesPattern, "*", {"", ""}},
      {"pattern_middle", kMatchesPattern, "*2011*.pdf", {"", "2011", ".pdf"}},
      {"words_two_spaces", kContainsWords, "cat  dog", {"cat", "dog"}},
      {"contains_padded", kContains, " word ", {"word"}},
      {"either", kContainsEitherOf, ".gif .png .jpg", {".gif", ".png", ".jpg"}},
      {"no_split_verb", kContainsExactly, "a b", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SearchSpec s(kName, c.verb, std::string(c.text));
    EXPECT_EQ(s.Matches(), c.parts);
  }
}

// The answer depends on the verb number and not on the subject: 4 is negative and 3 is not, even
// for subjects 6 (size) and 24 (content).
TEST(SpecSplit, NegativeNameTestForEverySubject) {
  for (Subjects subj : {0, 22, 23, 6, 24}) {
    SCOPED_TRACE(subj);
    EXPECT_TRUE(SearchSpec(subj, 4, std::string("x")).IsNegativeNameTest());
    EXPECT_FALSE(SearchSpec(subj, 3, std::string("x")).IsNegativeNameTest());
  }
}

TEST(SpecValidate, Combinations) {
  // The object is "1" throughout, so only subjects and verbs can make the outcomes differ.
  auto S = [](Subjects s, int32_t v) { return SearchSpec::Make(s, v, std::string("1")); };
  struct Case {
    const char* name;
    SearchSpecList list;
    bool ok;
  };
  // Folder "yes" cannot go with a size test or with alias "yes", whichever comes first in the
  // list. A case criterion alone is refused, yet the two case criteria together pass, and so does
  // an empty list.
  const Case cases[] = {
      {"folder_yes_size", {S(8, 0), S(6, 1)}, false},      {"folder_yes_rsrc", {S(21, 0), S(8, 0)}, false},
      {"folder_yes_alias_yes", {S(8, 0), S(9, 0)}, false}, {"case_names_alone", {S(13, 1)}, false},
      {"case_content_alone", {S(25, 0)}, false},           {"folder_no_size", {S(8, 1), S(6, 0)}, true},
      {"folder_yes_alias_no", {S(8, 0), S(9, 1)}, true},   {"case_with_name", {S(13, 0), S(0, 9)}, true},
      {"both_case", {S(13, 0), S(25, 0)}, true},           {"empty", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SearchSpec::ValidateCombinations(c.list), c.ok);
  }
}
