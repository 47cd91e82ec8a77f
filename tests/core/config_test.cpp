/*
 * Checks how Config loads, defaults, migrates and publishes the settings kept in App::Prefs(). A
 * typical test writes raw keys, calls Init or Reload, and then compares Config's getters with what
 * the preferences hold. Folder rules travel as an owned copy: SpecialFolders() hands one out, the
 * test changes it, and SetSpecialFolders() makes it current. Preferences and hooks belong to the
 * whole process, so the fixture puts them into a known state before each test.
 */
#include <gtest/gtest.h>

#include <QTimeZone>
#include <atomic>
#include <thread>

#include "core/AppServices.h"
#include "core/Config.h"
#include "core/SmartPreferences.h"

namespace {

// Starts each test from emptied preferences and known hooks. The volume hook captures this, so
// TearDown has to detach it before the fixture is destroyed.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only brush 57 yields a real colour, so finding 0xEEF3FA as the row colour proves that Config
    // asked for that brush.
    App::SetThemeColorHook([](int brush) { return brush == 57 ? Color(0xEEF3FA) : Color(); });
    App::SetVolsListHasChangedHook([this] { ++volsChanged; });
    App::SetSmallFontSizeHook(nullptr);
    Config::SetSpecialFolderGroupFactory(nullptr);
    App::Prefs().RemoveAll();
    Config::Reset();
  }
  void TearDown() override {
    App::SetThemeColorHook(nullptr);
    App::SetVolsListHasChangedHook(nullptr);
  }
  SmartPreferences& prefs() { return App::Prefs(); }
  int volsChanged = 0;
};

TEST_F(ConfigTest, FirstStartStoresTheDefaults) {
  // The Reset in SetUp can put back an identifier that Config still holds from an earlier test, so
  // the key is removed once more before Init.
  prefs().Remove("id");
  Config::Init();
  const std::string id = Config::UserID();
  // The length is 14 digits of date and time, 2 for the time zone and 3 from a number, as
  // IdentifierZoneDigits shows.
  EXPECT_EQ(id.size(), 19u);
  EXPECT_TRUE(std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; })) << id;
  // The identifier reached the disk at once.
  EXPECT_EQ(SmartPreferences(SmartPreferences::FilePath{prefs().Path()}).GetString("id", ""), id);
  EXPECT_EQ(prefs().Value("ShowCatalogChanges"), PlistValue(false));
  EXPECT_EQ(prefs().Value("AlternatingRowColor"),
            PlistValue(PlistValue::Dict{{"r", PlistValue(0xEE)}, {"g", PlistValue(0xF3)}, {"b", PlistValue(0xFA)}}));
  EXPECT_EQ(prefs().Value("SpecialFolders"), PlistValue(PlistValue::Dict{}));
  EXPECT_EQ(Config::AlternatingRowColor(), Color(0xEEF3FA));
  EXPECT_FALSE(Config::ShowCatalogChanges());
  EXPECT_TRUE(Config::PreferNSURLOverFSRef());
}

TEST_F(ConfigTest, AStoredValuesStartChangesNothing) {
  Config::Init();
  // Writes out what the first Init stored. Without this the preferences would still be dirty from
  // that call, and the check below could not single out the second one.
  ASSERT_TRUE(prefs().Sync(false));
  Config::Init();
  EXPECT_FALSE(prefs().Dirty());
}

TEST_F(ConfigTest, AnExistingIdentifierIsNeverReplaced) {
  prefs().SetValue("id", PlistValue("not-even-digits"));
  Config::Reload();
  EXPECT_EQ(Config::UserID(), "not-even-digits");
  // Removes the stored key as well, so that Reset has to put the identifier back itself.
  prefs().RemoveAll();
  Config::Reset();  // a reset of all preferences keeps it
  EXPECT_EQ(prefs().GetString("id", ""), "not-even-digits");
}

TEST_F(ConfigTest, IdentifierZoneDigits) {
  struct Row {
    const char* name;
    int offsetSeconds;
    const char* zone;
  };
  // The expected digits are 48 plus the offset in quarter hours: +1 h is 4 quarters and gives 52,
  // -5 h gives 48 - 20 = 28, and +5:30 gives 48 + 22 = 70. For +13 h the sum would be 100, too
  // long for two digits, and the neutral 48 is expected, the same as for GMT.
  const Row rows[] = {{"GMT+1", 3600, "52"},
                      {"GMT-5", -5 * 3600, "28"},
                      {"GMT+5:30", 5 * 3600 + 1800, "70"},
                      {"GMT+12", 12 * 3600, "96"},
                      {"GMT-12", -12 * 3600, "00"},
                      {"GMT+13", 13 * 3600, "48"},
                      {"GMT+14", 14 * 3600, "48"},
                      {"GMT", 0, "48"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const QDateTime when(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone(r.offsetSeconds));
    EXPECT_EQ(Config::MakeUserID(when, 1234567), std::string("20260102030405") + r.zone + "567");
  }
  // Position 16 follows the date, time and zone digits. The number supplies its last three digits,
  // 1234567 giving 567, and a small one is padded with zeros so that the length stays 19.
  EXPECT_EQ(Config::MakeUserID(QDateTime(QDate(2026, 1, 2), QTime(0, 0), QTimeZone(0)), 5).substr(16), "005");
}

TEST_F(ConfigTest, ObsoleteKeysAreMigratedOrRemoved) {
  // One name lacks the colon and the other has it. Both must be stored with a colon as the key,
  // while NoFastSearchOnVolNames gives both without one.
  prefs().SetValue("NoCatSearch", PlistValue(PlistValue::Array{PlistValue("Backup"), PlistValue("Data:")}));
  prefs().SetValue("AutoRefreshRemoteItems", PlistValue(true));
  Config::Reload();
  EXPECT_EQ(Config::NoFastSearchOnVolNames(), (std::vector<std::string>{"Backup", "Data"}));
  EXPECT_FALSE(prefs().HasKey("NoCatSearch"));
  EXPECT_FALSE(prefs().HasKey("AutoRefreshRemoteItems"));
  const PlistValue stored = prefs().Value("SpecialFolders");
  EXPECT_EQ(stored["Backup:"], PlistValue(PlistValue::Dict{{"searchSlowly", PlistValue(true)}}));
  EXPECT_EQ(stored["Data:"], PlistValue(PlistValue::Dict{{"searchSlowly", PlistValue(true)}}));
}

TEST_F(ConfigTest, ADamagedOldListIsDroppedWithoutRules) {
  // A plain string stands where the migration expects an array. The key must still go, and no rule
  // may be guessed from it.
  prefs().SetValue("NoCatSearch", PlistValue("Backup"));
  Config::Reload();
  EXPECT_TRUE(Config::NoFastSearchOnVolNames().empty());
  EXPECT_FALSE(prefs().HasKey("NoCatSearch"));
}

TEST_F(ConfigTest, TheRulesChangeOnlyWhenAssignedBack) {
  Config::Init();
  std::unique_ptr<SpecialFolderRules> g = Config::SpecialFolders();
  EXPECT_TRUE(g->Add("Media:", SpecialFolderHandling::Exclude));
  EXPECT_TRUE(g->Add("/srv/share", SpecialFolderHandling::SearchSlowly));
  // The copy has two rules by now, but Config still answers from its own set and has told nobody
  // of a change.
  EXPECT_TRUE(Config::ExcludedAbsPaths().empty());
  EXPECT_EQ(volsChanged, 0);
  Config::SetSpecialFolders(std::move(g));
  EXPECT_EQ(volsChanged, 1);
  EXPECT_EQ(Config::ExcludedAbsPaths(), std::set<std::string>{"Media:"});
  EXPECT_EQ(Config::ExcludedPOSIXPaths(), std::set<std::string>{"Media:"});  // the stand-in keeps paths as given
  EXPECT_EQ(Config::NoFastSearchOnVolNames(), std::vector<std::string>{"/srv/share"});
  EXPECT_EQ(prefs().Value("SpecialFolders")["Media:"], PlistValue(PlistValue::Dict{{"exclude", PlistValue(true)}}));
  Config::Reset();
  EXPECT_TRUE(Config::SpecialFolders()->AbsPaths().empty());
}

// A rule for a folder whose name is not UTF-8 cannot go into the property
// list: it holds for this run, and the file keeps what it can read back.
TEST_F(ConfigTest, ARuleTheFileCannotHoldIsKeptForTheRunOnly) {
  Config::Init();
  std::unique_ptr<SpecialFolderRules> g = Config::SpecialFolders();
  EXPECT_TRUE(g->Add("Media:", SpecialFolderHandling::Exclude));
  Config::SetSpecialFolders(std::move(g));
  // The first copy was moved away, so a new one is fetched. It already carries "Media:", and the
  // set assigned next therefore holds both rules.
  g = Config::SpecialFolders();
  EXPECT_TRUE(g->Add(":home:\xff:", SpecialFolderHandling::Exclude));
  EXPECT_NO_THROW(Config::SetSpecialFolders(std::move(g)));
  EXPECT_EQ(Config::ExcludedAbsPaths(), (std::set<std::string>{":home:\xff:", "Media:"}));
  EXPECT_TRUE(prefs().Value("SpecialFolders")["Media:"].DictPtr());
  EXPECT_TRUE(prefs().Value("SpecialFolders")[":home:"].IsNull()) << "never stored as a wider rule";
  // Leaving one rule out must not keep the rest of the preferences from being written.
  EXPECT_TRUE(prefs().Sync(true));
}

// A rule group that stands for the search layer's: registered through the factory.
class UpperCaseRules : public EmptySpecialFolderRules {
 public:
  // Upper-casing leaves a visible trace: "backup" can come out as "BACKUP" only if the factory's
  // group was filled. The cast to unsigned char is needed because std::toupper is undefined for
  // negative values other than EOF.
  bool Add(const std::string& path, Handling kind) override {
    std::string up = path;
    for (char& c : up) c = char(std::toupper(static_cast<unsigned char>(c)));
    return EmptySpecialFolderRules::Add(up, kind);
  }
  // Has to return this same class, since a copy of the base type would add later paths without
  // upper-casing them.
  std::unique_ptr<SpecialFolderRules> Copy() const override { return std::make_unique<UpperCaseRules>(*this); }
};

TEST_F(ConfigTest, TheRegisteredGroupIsUsed) {
  // Registered before Reload, because the migration of the old list is what fills the new group.
  Config::SetSpecialFolderGroupFactory([] { return std::make_unique<UpperCaseRules>(); });
  prefs().SetValue("NoCatSearch", PlistValue(PlistValue::Array{PlistValue("backup")}));
  Config::Reload();
  EXPECT_EQ(Config::NoFastSearchOnVolNames(), std::vector<std::string>{"BACKUP"});
  Config::SetSpecialFolderGroupFactory(nullptr);
}

TEST_F(ConfigTest, UncachedSettingsAndTheirDefaults) {
  EXPECT_TRUE(Config::ListFontName().isEmpty());
  // The size comes from the stored key if there is one, else from the hook, else it is 11. No
  // Reload stands between the steps, so each call has to look the value up afresh.
  EXPECT_EQ(Config::ListFontSize(), 11);
  App::SetSmallFontSizeHook([] { return 9; });
  EXPECT_EQ(Config::ListFontSize(), 9);
  prefs().SetValue("List Font Size", PlistValue(14));
  EXPECT_EQ(Config::ListFontSize(), 14);
  EXPECT_FALSE(Config::UseBinaryUnits());
  prefs().SetValue("1k=1024", PlistValue(true));
  EXPECT_TRUE(Config::UseBinaryUnits());
  EXPECT_FALSE(Config::RootUsesHelper());
}

// The writer switches between an empty rule set and one with both "A:" and "B:", while four
// threads keep reading. A reader that met a half-published set would see a single name and count
// it as bad.
TEST_F(ConfigTest, ReadersOnOtherThreadsSeeWholeRuleSets) {
  Config::Init();
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i)
    readers.emplace_back([&] {
      while (!stop) {
        const auto names = Config::NoFastSearchOnVolNames();
        if (!(names.empty() || names == std::vector<std::string>{"A", "B"})) ++bad;
      }
    });
  for (int i = 0; i < 200; ++i) {
    auto g = Config::SpecialFolders();
    g->Add("A:", SpecialFolderHandling::SearchSlowly);
    g->Add("B:", SpecialFolderHandling::SearchSlowly);
    Config::SetSpecialFolders(std::move(g));
    // Goes back to the empty set, so that each round publishes both states.
    Config::Reset();
  }
  stop = true;
  // The readers use stop and bad by reference and must have ended before these locals go out of
  // scope.
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad, 0);
}

}  // namespace
