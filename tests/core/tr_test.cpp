/*
 * Checks the texts the program shows: their exact English bytes, their replacement by a
 * translation, and the return to English where a translation is unusable. The fixture points Tr at
 * a temporary folder. A test writes a JSON file named after the language code there, then calls
 * useLanguage, and reads texts through the entry functions or Tr::Lookup. The chosen language
 * outlives a single test, so TearDown resets it. Two tables drive the larger checks, one of
 * English texts with marks that are easily lost, one of translations to be taken or refused.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <set>

#include "core/AppServices.h"
#include "core/Exceptions.h"
#include "core/Tr.h"
#include "zvtest/TempTree.h"

namespace {

class TrTest : public ::testing::Test {
 protected:
  // No test writes an en.json, so until useLanguage is called the texts are the built-in English
  // ones.
  void SetUp() override { Tr::SetTranslationsForTesting(QString::fromStdString(mTree.root()), QStringLiteral("en")); }
  void TearDown() override { Tr::SetTranslationsForTesting(QString(), QString()); }
  // Call this after the language file is written, and again after it is rewritten, even when the
  // code stays the same.
  void useLanguage(const char* code) {
    Tr::SetTranslationsForTesting(QString::fromStdString(mTree.root()), QString::fromLatin1(code));
  }
  zvtest::TempTree mTree;
};

struct TrickyEntry {
  const char* what;
  // Pointer to the entry function itself. Its argument is a language code, and a null string asks
  // for the current language.
  QString (*entry)(const QString&);
  const char* utf8;
};

// Entries whose exact bytes are easy to get wrong.
const TrickyEntry kTricky[] = {
    {"leading blank", &Tr::Root, " (Root)"},
    {"leading blank, unit", &Tr::unit_K, " K"},
    {"trailing blank", &Tr::on_disk, "on "},
    {"both edges", &Tr::rsrc, ", rsrc: "},
    {"comma lead", &Tr::Group, ", Group: "},
    {"including folders", &Tr::including_0_folders, ", including $0 folders, "},
    {"single ellipsis character", &Tr::Fetching, "\xE2\x80\xA6"},
    {"ellipsis after text", &Tr::Save_As, "Save As\xE2\x80\xA6"},
    {"three full stops", &Tr::Open, "Open Saved Search..."},
    {"three full stops in progress text", &Tr::Updating, "Gathering Data..."},
    {"carriage-return list", &Tr::on_all_disks_on_local_di,
     "on all disks\ron local disks\ron network volumes\rin copied files\rinside folder..."},
    {"slash list", &Tr::Find_Find_All_Stop, "Find/Find All/Stop"},
    {"bar pair", &Tr::Show_Tooltips_Hide_Toolt, "Show Help Bubbles|Hide Help Bubbles"},
    {"dollar placeholders", &Tr::Search_0_for_1, "Search $0 for $1"},
    {"caret placeholders", &Tr::Results_for_0, "Results^1 for: ^0"},
    {"slash and caret", &Tr::Results_Shown_FilteredOut, "^1 matched/ (^2 filtered out)"},
    {"double ampersand", &Tr::BetaUpdates, "Include Beta && Preview versions"},
    {"mnemonic", &Tr::Quit_2, "&Quit"},
    {"mnemonic ignore", &Tr::Ignore, "&Ignore"},
    {"inner quotes", &Tr::Helptext_NameMatchesPatternPart2,
     "Example: \"*2011*.pdf\" finds all names containing 2011 and ending in .pdf"},
    {"paragraphs and quotes", &Tr::ModificationFailure_Msg,
     "^0 item(s) could not be changed.\r\rThis might be due to a permission restriction.\r\rYou can try redoing the "
     "Search in \"root\" mode by holding the Option key down while pressing the \"Find\" button, then try this "
     "operation again."},
    {"blank before paragraph", &Tr::RateThisApp,
     "Do you like Zelvane? \r\rIf so, would you mind rating it in the App Store to help others learn of its "
     "usefulness?"},
    {"name says otherwise", &Tr::More_Choices, "Add Choice"},
    {"name says otherwise 2", &Tr::Hide, "Make Invisible"},
    {"misspelt key", &Tr::SeachSlow, "Slow"},
    {"keyword name", &Tr::delete_, "delete"},
    {"angle brackets", &Tr::item_has_disappeared, "<item has disappeared>"},
    {"dashes", &Tr::Item_vanished, "--vanished--"},
    {"only a leading blank word", &Tr::bytes, " bytes"},
};

TEST_F(TrTest, TrickyEntriesAreExactByteForByte) {
  for (const TrickyEntry& e : kTricky) {
    SCOPED_TRACE(e.what);
    // Compared as bytes, so a lost blank, a line feed in place of a carriage return, or three full
    // stops in place of the one ellipsis character all fail.
    EXPECT_EQ(e.entry(QString()).toStdString(), std::string(e.utf8));
  }
}

TEST_F(TrTest, ListsSplitIntoTheirItems) {
  // Callers split these texts by their separator, so the number of items and their order are part
  // of what a text must keep.
  EXPECT_EQ(Tr::Find_Find_All_Stop().split(QLatin1Char('/')),
            (QStringList{QStringLiteral("Find"), QStringLiteral("Find All"), QStringLiteral("Stop")}));
  EXPECT_EQ(Tr::minutes_hours_days_weeks().split(QLatin1Char('\r')).size(), 6);
  EXPECT_EQ(Tr::minutes_hours_days_weeks().split(QLatin1Char('\r')).last(), QStringLiteral("years"));
  EXPECT_EQ(Tr::on_all_disks_on_local_di().split(QLatin1Char('\r')).size(), 5);
  EXPECT_EQ(Tr::Fetching().size(), 1);  // one character, not three
}

// Goes through the whole table of entries, so a new entry is checked here without a line of its
// own.
TEST_F(TrTest, EveryEntryYieldsItsEnglishTextWithoutATranslation) {
  std::set<std::string> keys;
  for (const Tr::Entry& e : Tr::Entries()) {
    SCOPED_TRACE(e.key);
    // With a start position of 0, rfind can match only at the very beginning, so this tests the
    // prefix.
    EXPECT_EQ(std::string(e.key).rfind("Tr.", 0), 0u);
    EXPECT_TRUE(keys.insert(e.key).second) << "duplicate key";
    EXPECT_EQ(Tr::Lookup(e.key, e.english).toStdString(), std::string(e.english));
    // Decoding replaces invalid UTF-8 with a substitute character, so bad bytes would not survive
    // the way back and the comparison would fail.
    EXPECT_EQ(QString::fromUtf8(e.english).toStdString(), std::string(e.english)) << "not valid UTF-8";
  }
  EXPECT_EQ(App::LangCode(), QStringLiteral("en"));
}

TEST_F(TrTest, ATranslationCoversItsKeysAndEnglishFillsTheRest) {
  // The file covers only a few keys on purpose, to show that each key is looked up on its own. It
  // also holds no App.LangCode.
  mTree.text("de.json",
             "{ \"Tr.Clear\": \"L\xC3\xB6schen\", \"Tr.Quit_2\": \"&Beenden\", \"Tr.delete\": \"l\xC3\xB6schen\",\n"
             "  \"Exceptions.textFileInfo\": \"Bericht\" }");
  useLanguage("de");
  EXPECT_EQ(Tr::Clear(), QStringLiteral("L\u00f6schen"));
  EXPECT_EQ(Tr::Quit_2(), QStringLiteral("&Beenden"));
  // The key is "Tr.delete" without the underscore, which the function's name carries only because
  // delete is a C++ keyword.
  EXPECT_EQ(Tr::delete_(), QStringLiteral("l\u00f6schen"));
  EXPECT_EQ(Tr::Cut(), QStringLiteral("Cut"));  // not in the file
  EXPECT_EQ(Tr::Clear(QString()), Tr::Clear(QStringLiteral("de")));
  // Naming a language overrides the current one: English is returned although German is in use.
  EXPECT_EQ(Tr::Clear(QStringLiteral("en")), QStringLiteral("Clear"));
  EXPECT_EQ(App::LangCode(), QStringLiteral("de"));
  // Texts of other classes come from the same file, under their own key prefix.
  EXPECT_EQ(Exceptions::textFileInfo(), QStringLiteral("Bericht"));
}

TEST_F(TrTest, AMissingOrDamagedTranslationFallsBackToEnglish) {
  // Two kinds of failure are tried: a file that does not parse, and below, a language code without
  // a file.
  mTree.text("fr.json", "{ this is not json");
  useLanguage("fr");
  EXPECT_EQ(Tr::Clear(), QStringLiteral("Clear"));
  useLanguage("xx");
  EXPECT_EQ(Tr::Clear(), QStringLiteral("Clear"));
  // With no usable file for "xx", the reported language is English too, in step with the texts
  // shown.
  EXPECT_EQ(App::LangCode(), QStringLiteral("en"));
}

// A translation made for another version, or by hand, may lack what the
// callers take its texts apart by. Such a text falls back to English, as a
// missing one does; one of the right shape is taken.
struct ShapeCase {
  const char* what;
  const char* key;
  const char* english;
  const char* translated;
  // True if the translation must come back unchanged, false if the English text must come back
  // instead.
  bool taken;
};
// Ten items separated by commas. The short German list used against it has two, so an index into
// the ten could run past its end.
const char kTextualVerbs[] =
    "contains exactly,equals,begins with,ends in,does not contain,contains words,matches pattern,contains either "
    "of,ends in either of,contains";
// Refusal depends on how a text is taken apart. Placeholders may change order within one text, as
// in "$1 $0", but not move across a separator: "^2 .../ (^1 ...)" would leave each part with the
// other's number. Blanks around an item are kept, and line feeds are accepted where the English
// has carriage returns.
const ShapeCase kShapes[] = {
    {"a shorter comma list", "SearchCriteria.VerbTextualNames", kTextualVerbs, "enth\u00e4lt genau,ist gleich", false},
    {"a comma list of the same length", "SearchCriteria.VerbBoolNames", "Yes,No", " Ja , Nein ", true},
    {"a comma list with a blank item", "SearchCriteria.VerbBoolNames", "Yes,No", "Ja, ", false},
    {"a comma in a text nobody splits", "SearchCriteria.VerbToName", "to", "bis, zu", true},
    {"a longer pop-up list", "Tr.minutes_hours_days_weeks", "minutes\rhours\rdays\rweeks\rmonths\ryears",
     "Minuten\rStunden\rTage\rWochen\rMonate\rJahre\rJahrzehnte", false},
    {"a shorter pop-up list", "Tr.minutes_hours_days_weeks", "minutes\rhours\rdays\rweeks\rmonths\ryears",
     "Minuten\rStunden", false},
    {"a pop-up list in line feeds", "Tr.minutes_hours_days_weeks", "minutes\rhours\rdays\rweeks\rmonths\ryears",
     "Minuten\nStunden\nTage\nWochen\nMonate\nJahre", true},
    {"captions with a blank one", "Tr.Find_Find_All_Stop", "Find/Find All/Stop", "Suchen//Stopp", false},
    {"two captions of three", "Tr.Find_Find_All_Stop", "Find/Find All/Stop", "Suchen/Alle suchen", false},
    {"one text of a pair", "Tr.Show_Tooltips_Hide_Toolt", "Show Help Bubbles|Hide Help Bubbles", "Hilfe zeigen", false},
    {"a placeholder left out", "Tr.Search_0_for_1", "Search $0 for $1", "Suche nach $1", false},
    {"the other family of placeholders", "Tr.Search_0_for_1", "Search $0 for $1", "Suche ^0 nach ^1", false},
    {"a placeholder more", "Tr.Your_search_found_0_ite", "Your search found ^0 items.", "^0 von ^1 gefunden.", false},
    {"placeholders in another order", "Tr.Search_0_for_1", "Search $0 for $1", "Suche nach $1 $0", true},
    {"a placeholder moved to the other part", "Tr.Results_Shown_FilteredOut", "^1 matched/ (^2 filtered out)",
     "^2 passend/ (^1 ausgefiltert)", false},
    {"parts with their placeholders", "Tr.Results_Shown_FilteredOut", "^1 matched/ (^2 filtered out)",
     "^1 passend/ (^2 ausgefiltert)", true},
    {"an empty text", "Tr.Clear", "Clear", "", false},
    {"a text without marks", "Tr.Clear", "Clear", "L\u00f6schen", true},
};

TEST_F(TrTest, ATranslatedTextOfAnotherShapeFallsBackToEnglish) {
  // One case at a time: several cases share a key.
  for (const ShapeCase& c : kShapes) {
    SCOPED_TRACE(c.what);
    const QString translated = QString::fromUtf8(c.translated);
    // Built with Qt's JSON classes because some translations hold line breaks, which must be
    // escaped inside a JSON string.
    const QJsonObject file{{QString::fromUtf8(c.key), translated}};
    mTree.text("de.json", QJsonDocument(file).toJson().toStdString());
    useLanguage("de");
    // A taken text must match byte for byte, so the check also shows that Lookup does not trim or
    // convert what it accepts.
    EXPECT_EQ(Tr::Lookup(c.key, c.english).toStdString(), c.taken ? std::string(c.translated) : std::string(c.english));
  }
}

TEST_F(TrTest, TheOldTranslationWithAShortVerbListStillTranslatesTheRest) {
  mTree.text("de.json",
             "{\"App.LangCode\":\"de\",\"SearchCriteria.VerbTextualNames\":\"enth\u00e4lt genau,ist gleich\","
             "\"Tr.Clear\":\"L\u00f6schen\"}");
  useLanguage("de");
  // Only the key with the wrong shape is refused. The other keys of the same file stay in force,
  // as the next two checks show.
  EXPECT_EQ(Tr::Lookup("SearchCriteria.VerbTextualNames", kTextualVerbs), QString::fromUtf8(kTextualVerbs));
  EXPECT_EQ(Tr::Clear(), QStringLiteral("L\u00f6schen"));
  EXPECT_EQ(App::LangCode(), QStringLiteral("de"));
}

TEST_F(TrTest, TheCrashExplanationKeepsItsMarks) {
  const QString t = Exceptions::textFileInfo();
  // Each fragment spans a paragraph break, a bullet or a dash, so the loss of one of these marks
  // fails the test even if the words are intact.
  EXPECT_TRUE(t.contains(QStringLiteral("program.\r\rYou have")));
  EXPECT_TRUE(t.contains(QStringLiteral("\r\r\u2022 Ignore \u2014 ignore this error")));
  EXPECT_TRUE(t.contains(QStringLiteral("application.\r\u2022 Quit \u2014 quit")));
}

}  // namespace
