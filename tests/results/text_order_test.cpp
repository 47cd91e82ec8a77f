// The text order of the results views: lower-cased texts in the dictionary
// order of the collation locale (as QCollator orders them), ties by the
// bytes; keys that compare as bytes in that order, those of plain ASCII texts
// made from a table exactly as the collator makes them; the C locale's
// code-point order.
#include <gtest/gtest.h>

#include <QCollator>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "results/TextOrder.h"
#include "zvtest/DictionaryNames.h"

namespace {

int sign(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }

// Follows `locale` while it lives, then the system's collation locale again.
struct InLocale {
  explicit InLocale(const char* name) { TextOrder::SetLocaleForTesting(QLocale(QString::fromLatin1(name))); }
  ~InLocale() { TextOrder::SetLocaleForTesting(QLocale::system().collation()); }
};

// The dictionary's names, and texts of every other kind: empty, control
// characters, other scripts, bytes of no UTF-8.
const std::vector<std::string> kNames = [] {
  std::vector<std::string> names = zvtest::DictionaryNames();
  names.insert(names.end(), {"REPORT", "", "x\x01y", "xy", "\xce\xb1\xce\xb2", "\xd0\xb6\xd1\x83\xd0\xba",
                             "\xe6\x97\xa5\xe6\x9c\xac", "bad\xff", "a\tb", "emoji \xf0\x9f\x98\x80"});
  return names;
}();

}  // namespace

// Every pair of a table of names orders as QCollator orders them
// lower-cased, then by their bytes, through Compare and through the keys.
TEST(TextOrder, FollowsQCollatorOfTheLocaleThenTheBytes) {
  for (const char* name : {"en_US", "de_DE", "sv_SE"}) {
    SCOPED_TRACE(name);
    InLocale in(name);
    const QCollator collator{QLocale(QString::fromLatin1(name))};
    for (const std::string& a : kNames) {
      for (const std::string& b : kNames) {
        const int c = collator.compare(QString::fromStdString(a).toLower(), QString::fromStdString(b).toLower());
        const int want = c != 0 ? sign(c) : sign(a.compare(b));
        EXPECT_EQ(sign(TextOrder::Compare(a, b)), want) << a << " / " << b;
        EXPECT_EQ(sign(TextOrder::Key(a).compare(TextOrder::Key(b))), want) << a << " / " << b;
      }
    }
  }
}

// The names of a folder in the order a user of each locale reads them:
// Swedish puts Å after Z; names equal but for case or for a composed or
// decomposed letter follow their bytes.
TEST(TextOrder, DictionaryOrderOfEachLocale) {
  const std::vector<std::string> names = {"apple",
                                          "Banana",
                                          "Caf\xc3\xa9 cr\xc3\xa8me",
                                          "cherry",
                                          "\xc3\x89"
                                          "clair",
                                          "\xc3\xa9lan",
                                          "\xc3\x85ngstr\xc3\xb6m",
                                          "zebra",
                                          "Z\xc3\xbcrich",
                                          "report",
                                          "Report",
                                          "caf\xc3\xa9",
                                          "cafe\xcc\x81"};
  struct Case {
    const char* locale;
    std::vector<std::string> order;
  };
  const std::vector<std::string> latin = {"\xc3\x85ngstr\xc3\xb6m",
                                          "apple",
                                          "Banana",
                                          "cafe\xcc\x81",
                                          "caf\xc3\xa9",
                                          "Caf\xc3\xa9 cr\xc3\xa8me",
                                          "cherry",
                                          "\xc3\x89"
                                          "clair",
                                          "\xc3\xa9lan",
                                          "Report",
                                          "report",
                                          "zebra",
                                          "Z\xc3\xbcrich"};
  std::vector<std::string> swedish = latin;
  std::rotate(swedish.begin(), swedish.begin() + 1, swedish.end());  // Å last
  const Case cases[] = {{"en_US", latin}, {"de_DE", latin}, {"sv_SE", swedish}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    InLocale in(c.locale);
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end(),
              [](const std::string& a, const std::string& b) { return TextOrder::Compare(a, b) < 0; });
    EXPECT_EQ(sorted, c.order);
  }
}

// The key of a text of plain ASCII characters, put together from the table,
// is byte for byte the one the collator makes, in locales whose collators
// tailor ASCII (Danish "aa", Czech "ch", Hungarian "dzs", Breton "c'h",
// Lithuanian "y", Estonian "z") as in those that do not; and such texts
// still sort as in the locale (Czech "ch" after "h").
TEST(TextOrder, KeysOfPlainTextsAreTheCollatorsOwn) {
  std::mt19937 random(7);
  for (const char* name : {"en_US", "de_DE", "da_DK", "cs_CZ", "hu_HU", "br_FR", "lt_LT", "et_EE", "ja_JP"}) {
    SCOPED_TRACE(name);
    InLocale in(name);
    TextOrder::KeyMaker maker;
    std::vector<std::string> texts = {"",
                                      "aa",
                                      "AAbe",
                                      "chata",
                                      "c'hoari",
                                      "dzsungel",
                                      "ssz",
                                      "yra",
                                      "zoo",
                                      "a"
                                      "\x7f"};
    for (int i = 0; i < 4000; ++i) {
      std::string t(random() % 140, ' ');
      for (char& ch : t) ch = char(0x20 + random() % 95);
      texts.push_back(t);
    }
    for (const std::string& t : texts) {
      std::string fromTable, fromCollator;
      maker.Append(t, fromTable);
      maker.AppendThroughCollator(t, fromCollator);
      EXPECT_EQ(fromTable, fromCollator) << t;
    }
  }
  InLocale czech("cs_CZ");
  std::vector<std::string> words = {"chata", "hrad", "cukr", "Chleba", "ihned"};
  std::sort(words.begin(), words.end(),
            [](const std::string& a, const std::string& b) { return TextOrder::Key(a) < TextOrder::Key(b); });
  EXPECT_EQ(words, (std::vector<std::string>{"cukr", "hrad", "chata", "Chleba", "ihned"}));
}

// In the C locale the lower-cased texts compare by code points (their UTF-8
// bytes), then by their own bytes; bytes 0 and 1 keep their place in a key.
TEST(TextOrder, CLocaleOrdersLowerCasedCodePoints) {
  InLocale in("C");
  const std::vector<std::string> texts = {"b", "B",      "a_b",   "a-b", "ab", "\xc3\xa9",
                                          "z", "x\x01y", "x\x02", "x",   "",   std::string("x\0y", 3)};
  for (const std::string& a : texts) {
    for (const std::string& b : texts) {
      QString la = QString::fromStdString(a).toLower(), lb = QString::fromStdString(b).toLower();
      const int c = la.toStdString().compare(lb.toStdString());
      const int want = c != 0 ? sign(c) : sign(a.compare(b));
      EXPECT_EQ(sign(TextOrder::Compare(a, b)), want) << a << " / " << b;
      EXPECT_EQ(sign(TextOrder::Key(a).compare(TextOrder::Key(b))), want) << a << " / " << b;
    }
  }
}
