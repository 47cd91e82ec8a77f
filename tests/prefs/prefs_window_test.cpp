// The preferences window: one instance, what it shows on an empty store, the
// key each control writes, who is told, the two resets, the update rows, the
// colour picker, the special-folders button and closing.
#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <set>

#include "zvgui/Wait.h"
#include "zvgui/peers/HotkeyRecorderPeer.h"
#include "zvtest/Mountinfo.h"

#include "core/AppServices.h"
#include "core/Config.h"
#include "core/SmartPreferences.h"
#include "fs/Volumes.h"
#include "prefs/HotkeyRecorder.h"
#include "prefs/PrefsWin.h"
#include "prefs/VolumesSheet.h"
#include "search/SaveableSearchInfo.h"
#include "search/SpecialFolderGroup.h"
#include "ui/AppShell.h"
#include "ui/AsyncDialog.h"
#include "ui/FlowControls.h"
#include "ui/FlowPushButton.h"
#include "ui/FlowLayouter.h"
#include "ui/NumberEdit.h"

namespace {

// Drives the real preferences window with clicks, key presses and direct value changes, then
// compares its controls with what App::Prefs() holds. The fixture starts from an empty store and
// installs hooks that answer whether the update checker exists and count notifications to a second
// widget. Tests that need stored values put them in before open(), because showing the window
// fills its controls from the store. Store, hooks, shell callbacks and dialog responder are global
// to the process, so they are put back between tests, and the window has to be gone before its
// hooks are.
std::set<std::string> storedKeys() {
  const std::vector<std::string> keys = App::Prefs().Keys();
  return {keys.begin(), keys.end()};
}

class PrefsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    App::Prefs().RemoveAll();
    App::Prefs().Sync(true);
    TestPeer<HotkeyRecorder>::SetAgentPath("/bin/true");
    HotkeyRecorder::mChosenHotkey.reset();
    HotkeyRecorder::gDidCheck = true;
    updater = true;
    // The flag is read at call time, so a test can set `updater` to false after SetUp, as long as
    // it does so before opening the window.
    PrefsWin::Hooks().updaterAvailable = [this] { return updater; };
    PrefsWin::Hooks().applyPrefsToWindow = [this](QWidget* w) {
      // Counting the calls for `other` alone makes one broadcast count as one, however many
      // further windows the hook is called for.
      if (w == other) ++notified;
    };
    other = new QWidget;
    other->show();
  }
  // The order matters. Closing can still write to the store and call shell callbacks, so the
  // window goes first, and the wait lasts until Existing() is null. The second widget, the hooks,
  // the shell and the store follow, which leaves nothing for the next test to inherit.
  void TearDown() override {
    UI::SetDialogResponderForTesting({});
    if (PrefsWin* w = PrefsWin::Existing()) w->close();
    ZV_TRY_VERIFY(PrefsWin::Existing() == nullptr);
    delete other;
    PrefsWin::Hooks() = {};
    App::Shell() = {};
    App::Prefs().RemoveAll();
  }
  // Waits until the window is exposed, so that mouse and key events sent afterwards reach a window
  // that is really on screen. A window already built by Instance() is the one shown.
  PrefsWin* open() {
    PrefsWin* w = PrefsWin::ShowInstance();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    return w;
  }

  bool updater = true;
  QWidget* other = nullptr;
  int notified = 0;
};

TEST_F(PrefsWindow, OneWindowAtATimeAndANewOneAfterClosing) {
  PrefsWin* first = open();
  EXPECT_EQ(PrefsWin::ShowInstance(), first);
  EXPECT_EQ(PrefsWin::Instance(), first);
  EXPECT_EQ(first->windowTitle(), "Zelvane Preferences");
  EXPECT_EQ(first->size(), QSize(478, 598));
  EXPECT_TRUE(first->FileClose());
  ZV_TRY_VERIFY(PrefsWin::Existing() == nullptr);
  // Instance() builds without filling. That is why the size field reads 0 and the quit box is
  // unchecked here, while showing the window on an empty store gives the system's small size and a
  // checked box.
  PrefsWin* second = PrefsWin::Instance();
  EXPECT_FALSE(second->isVisible()) << "built invisible; the command shows it";
  EXPECT_EQ(second->listSizeEdit->Value(), 0) << "fresh controls with their designed values";
  EXPECT_FALSE(second->quitCheck->isChecked());
}

// Building and filling are checked apart, because filling changes the controls' values and could
// set off the handlers that store a user's edit. Neither step may add a key or notify another
// window.
TEST_F(PrefsWindow, AnEmptyStoreShowsTheDefaultsAndOpeningStoresNothing) {
  const std::set<std::string> before = storedKeys();
  PrefsWin* w = PrefsWin::Instance();
  EXPECT_EQ(storedKeys(), before) << "building writes nothing";
  open();
  EXPECT_EQ(storedKeys(), before) << "filling writes nothing";
  EXPECT_EQ(notified, 0);
  EXPECT_EQ(w->listFontPopup->currentIndex(), 0);
  EXPECT_EQ(w->listFontPopup->currentText(), "System");
  EXPECT_EQ(w->listSizeEdit->Value(), App::SmallSystemFontSize());
  EXPECT_EQ(w->listHeightEdit->Value(), 20);
  EXPECT_EQ(w->listIntermediateColorCanvas->FillColor(), Color(0x808080));
  EXPECT_TRUE(w->quitCheck->isChecked());
  EXPECT_TRUE(w->calculateBundleSizesChk->isChecked());
  EXPECT_TRUE(w->rememberRecentsChk->isChecked());
  // This default follows the system's own choice of units, so it is compared with that choice and
  // not with a fixed value.
  EXPECT_EQ(w->unitsCheck->isChecked(), App::OSUsesBinaryUnits());
  EXPECT_FALSE(w->restoreVisibilityChoicesChk->isChecked());
  EXPECT_FALSE(w->expandAllInitiallyChk->isChecked());
  EXPECT_TRUE(w->sparkleCheck->isChecked());
  EXPECT_FALSE(w->sparkleCheckBetas->isChecked());
  EXPECT_TRUE(w->sparkleCheck->isVisible());
  EXPECT_EQ(w->expandAllInitiallyChk->toolTip(),
            "Hint: You can also open all included folders if you hold the option (alt) key when expanding a folder");
}

TEST_F(PrefsWindow, EachCheckBoxWritesItsKeyAndOnlyTheUnitsBoxTellsTheOtherWindows) {
  PrefsWin* w = open();
  struct Case {
    QCheckBox* box;
    const char* key;
    bool notifies;
  };
  const Case cases[] = {
      {w->expandAllInitiallyChk, "Expand all Folders initially", false},
      {w->unitsCheck, "1k=1024", true},
      {w->calculateBundleSizesChk, "CalculateBundleSizes", false},
      {w->restoreVisibilityChoicesChk, "RestoreVisibilityChoices", false},
      {w->quitCheck, "QuitWhenNoMoreWindows", false},
      {w->rememberRecentsChk, "RememberRecentSearches", false},
      {w->sparkleCheck, "SUEnableAutomaticChecks", false},
      {w->sparkleCheckBetas, "SUIncludeBetas", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Two clicks cover both directions, whatever the box shows at first, and leave it as it was
    // for the next case.
    for (int click = 0; click < 2; ++click) {
      const int told = notified;
      const bool was = c.box->isChecked();
      // A QCheckBox reacts within its indicator and text, so a click in the middle of a wide box
      // could miss. Eight pixels from the left edge hits the indicator.
      QTest::mouseClick(c.box, Qt::LeftButton, {}, QPoint(8, c.box->height() / 2));
      ASSERT_NE(c.box->isChecked(), was);
      ASSERT_TRUE(App::Prefs().HasKey(c.key));
      // The fallback is the old state, which is the wrong answer: a box that was checked must give
      // false here, and a value that could not be read as a boolean would come back as true and
      // fail.
      EXPECT_EQ(App::Prefs().GetBool(c.key, was), !was);
      EXPECT_EQ(notified - told, c.notifies ? 1 : 0);
    }
  }
  EXPECT_FALSE(w->mSuppressUpdates);
}

// The whole text is judged after each keystroke: empty and "1" store nothing, "12" is stored and
// counted once, and "120" replaces it and is counted again. Values on the way to the final one are
// therefore stored too, if they are in range.
TEST_F(PrefsWindow, TypingARowHeightStoresEachValidValueAndTellsTheOtherWindows) {
  PrefsWin* w = open();
  QLineEdit* field = w->listHeightEdit->edit();
  field->setFocus();
  field->selectAll();
  QTest::keyClick(field, Qt::Key_Backspace);
  EXPECT_FALSE(App::Prefs().HasKey("List Row Height"));
  QTest::keyClick(field, Qt::Key_1);
  EXPECT_FALSE(App::Prefs().HasKey("List Row Height")) << "1 is below the minimum of 12";
  EXPECT_EQ(notified, 0);
  QTest::keyClick(field, Qt::Key_2);
  EXPECT_EQ(App::Prefs().GetInt("List Row Height", 0), 12);
  EXPECT_EQ(notified, 1);
  QTest::keyClick(field, Qt::Key_0);
  EXPECT_EQ(App::Prefs().GetInt("List Row Height", 0), 120);
  EXPECT_EQ(notified, 2);

  // Setting the value from code takes the same route as typing. The count stood at 2 and must end
  // at 3, so the refused 7 notified nobody and the accepted 15 did so once.
  w->listSizeEdit->SetValue(7);
  EXPECT_FALSE(App::Prefs().HasKey("List Font Size")) << "7 is below the minimum of 8";
  w->listSizeEdit->SetValue(15);
  EXPECT_EQ(App::Prefs().GetInt("List Font Size", 0), 15);
  EXPECT_EQ(notified, 3);
}

TEST_F(PrefsWindow, TheFontListLeavesOutItalicFacesAndSortsTheRest) {
  // The names mark the limits of the rule. A separate last word "Italic", "Ital" or "IT" drops a
  // face; "Bit" merely ends in those letters, "Italics Display" starts with them, and "Oblique" is
  // not filtered, so these three stay.
  const QStringList offered = PrefsWin::FontChoices(
      {"Times Italic", "Sans IT", "Serif Ital", "Zapf", "DejaVu Sans Oblique", "Arial", "Italics Display", "Bit"});
  EXPECT_EQ(offered, QStringList({"Arial", "Bit", "DejaVu Sans Oblique", "Italics Display", "Zapf"}));
}

TEST_F(PrefsWindow, ChoosingAFontStoresItsNameAndAStoredNameInAnotherCaseSelectsIt) {
  const QStringList fonts = PrefsWin::FontChoices(QFontDatabase::families());
  PrefsWin* w = open();
  // Index 0 is "System", index 1 the separator, and the fonts begin at index 2. With three fonts
  // the list has five entries, and index 2 is the first font.
  ASSERT_EQ(w->listFontPopup->count(), 2 + fonts.size());
  EXPECT_EQ(w->listFontPopup->itemText(1), QString()) << "the separator";
  if (fonts.isEmpty()) GTEST_SKIP() << "no fonts installed";
  w->listFontPopup->setCurrentIndex(2);
  EXPECT_EQ(App::Prefs().GetQString("List Font Name", {}), fonts.first());
  EXPECT_GE(notified, 1);
  w->listFontPopup->setCurrentIndex(0);
  EXPECT_EQ(App::Prefs().GetQString("List Font Name", {}), "System");

  // The store is changed behind the window's back, so setup() has to be called to read it again.
  // The upper-case name must still find the installed family, whose own spelling is then shown.
  App::Prefs().SetValue("List Font Name", PlistValue(fonts.last().toUpper()));
  w->setup();
  EXPECT_EQ(w->listFontPopup->currentText(), fonts.last());
  // Falling back to "System" for an unknown name is display only. Choosing index 0 above stored
  // "System", but the same selection made while filling must not overwrite the name, which may
  // belong to a font that is not installed at present.
  App::Prefs().SetValue("List Font Name", PlistValue("No Such Font"));
  w->setup();
  EXPECT_EQ(w->listFontPopup->currentIndex(), 0);
  EXPECT_EQ(App::Prefs().GetQString("List Font Name", {}), "No Such Font") << "the stored name stays";
}

TEST_F(PrefsWindow, ResetFontsRemovesExactlyTheNineFontKeys) {
  SmartPreferences& p = App::Prefs();
  const char* fontKeys[] = {"Default Font Name", "List Font Name", "Default Font Size",    "Small Font Size",
                            "Input Font Size",   "List Font Size", "Enlarge Input Height", "List Row Height"};
  // These eight keys and the colour below make the nine. The number 30 goes even into the name
  // keys, since for the removal it matters only that a key exists.
  for (const char* k : fontKeys) p.SetValue(k, PlistValue(int64_t(30)));
  p.SetColor("List Intermediate Color", Color(0x112233));
  // The quit box is checked by default, so storing false lets the test tell a preserved value from
  // a default that was filled in again.
  p.SetValue("QuitWhenNoMoreWindows", PlistValue(false));
  p.SetValue("1k=1024", PlistValue(true));
  p.SetValue("RememberRecentSearches", PlistValue(false));
  PrefsWin* w = open();
  EXPECT_EQ(w->listHeightEdit->Value(), 30);
  EXPECT_EQ(w->listIntermediateColorCanvas->FillColor(), Color(0x112233));
  const int told = notified;

  QTest::mouseClick(w->resetFontsButton, Qt::LeftButton);
  // Comparing the whole set catches a font key left behind as well as one written back when the
  // controls are filled again after the reset.
  EXPECT_EQ(storedKeys(), (std::set<std::string>{"QuitWhenNoMoreWindows", "1k=1024", "RememberRecentSearches"}));
  EXPECT_FALSE(w->quitCheck->isChecked()) << "the check boxes keep their values";
  EXPECT_TRUE(w->unitsCheck->isChecked());
  EXPECT_EQ(w->listFontPopup->currentText(), "System");
  EXPECT_EQ(w->listSizeEdit->Value(), App::SmallSystemFontSize());
  EXPECT_EQ(w->listHeightEdit->Value(), 20);
  EXPECT_EQ(w->listIntermediateColorCanvas->FillColor(), Color(0x808080));
  // Nine keys are removed, yet the other windows are told once, not once per key.
  EXPECT_EQ(notified, told + 1);
}

TEST_F(PrefsWindow, ResetAllResetsThePreferencesThenFillsAgain) {
  int resets = 0;
  // The shell callback does the actual reset, so this substitute has to empty the store itself.
  // The window's part is to call it once, passing false, and then to fill its controls from what
  // is left.
  App::Shell().resetAllPrefs = [&resets](bool afterCrash) {
    EXPECT_FALSE(afterCrash);
    ++resets;
    App::Prefs().RemoveAll();
  };
  App::Prefs().SetValue("QuitWhenNoMoreWindows", PlistValue(false));
  App::Prefs().SetValue("List Row Height", PlistValue(int64_t(40)));
  PrefsWin* w = open();
  EXPECT_FALSE(w->quitCheck->isChecked());
  const int told = notified;
  QTest::mouseClick(w->resetAllButton, Qt::LeftButton);
  EXPECT_EQ(resets, 1);
  EXPECT_TRUE(w->quitCheck->isChecked());
  EXPECT_EQ(w->listHeightEdit->Value(), 20);
  EXPECT_EQ(notified, told + 1);
  EXPECT_TRUE(storedKeys().empty()) << "filling again stores nothing";
}

TEST_F(PrefsWindow, WithoutTheUpdateCheckerTheUpdateRowsGoAndTheWindowIsShorter) {
  updater = false;
  PrefsWin* w = open();
  EXPECT_FALSE(w->sparkleCheck->isVisible());
  EXPECT_FALSE(w->sparkleCheckBetas->isVisible());
  EXPECT_EQ(w->height(), 548);
  for (QWidget* b : std::initializer_list<QWidget*>{w->specialVolsBut, w->resetAllButton}) {
    // QRect::bottom() is y + height - 1, hence the extra 1. In a window 548 high, a button whose
    // bottom() is 531 leaves 548 - 531 - 1 = 16 pixels below it.
    EXPECT_EQ(w->height() - b->geometry().bottom() - 1, 16) << "the bottom row keeps to the bottom edge";
    EXPECT_GT(b->y(), w->rememberRecentsChk->geometry().bottom());
  }
  // The reset fills the controls again with the update rows already gone. Taking their 50 pixels
  // (598 - 548) off a second time would leave 498.
  QTest::mouseClick(w->resetFontsButton, Qt::LeftButton);
  EXPECT_EQ(w->height(), 548) << "not shortened twice";
}

TEST_F(PrefsWindow, TheButtonsTakeTheWidthOfTheirCaptionsAndKeepTheirFixedEdge) {
  PrefsWin* w = open();
  for (FlowPushButton* b : {w->resetFontsButton, w->resetAllButton, w->specialVolsBut}) {
    SCOPED_TRACE(b->objectName().toStdString());
    EXPECT_EQ(b->width(), FlowMeasure::ToInt(FlowMeasure::TextWidth(b->font(), b->text())) + 32);
  }
  // Captions of different length move one edge of a button and the other stays. Reset-all is held
  // 20 pixels from the window's right edge, so right() + 1 is 458, while the special-folders
  // button is held at its left. The font reset lies in GroupBox1 and is measured against that
  // box's width.
  EXPECT_EQ(w->resetAllButton->geometry().right() + 1, 478 - 20);
  EXPECT_EQ(w->specialVolsBut->x(), 23);
  EXPECT_EQ(w->resetFontsButton->geometry().right() + 1, w->GroupBox1->width() - 11);
}

TEST_F(PrefsWindow, DisabledUpdatesShowUncheckedAndCheckingTheBoxReenablesThemAtClose) {
  // The disabling key outranks the others: the stored true for betas still shows as an unchecked
  // box.
  App::Prefs().SetValue("DisableSparkle", PlistValue(true));
  App::Prefs().SetValue("SUIncludeBetas", PlistValue(true));
  PrefsWin* w = open();
  EXPECT_FALSE(w->sparkleCheck->isChecked());
  EXPECT_FALSE(w->sparkleCheckBetas->isChecked());
  QTest::mouseClick(w->sparkleCheck, Qt::LeftButton, {}, QPoint(8, 10));
  EXPECT_TRUE(App::Prefs().GetBool("SUEnableAutomaticChecks", false));
  EXPECT_TRUE(App::Prefs().HasKey("DisableSparkle")) << "removed only when the window closes";
  w->close();
  // Existing() must be null before the next open(), which would otherwise get the closing window
  // instead of a newly filled one.
  ZV_TRY_VERIFY(PrefsWin::Existing() == nullptr);
  EXPECT_FALSE(App::Prefs().HasKey("DisableSparkle"));

  App::Prefs().SetValue("DisableSparkle", PlistValue(true));
  w = open();
  // What counts is the state of the box at closing, not that it was touched. Two clicks bring it
  // back to unchecked, so the disabling key survives.
  QTest::mouseClick(w->sparkleCheck, Qt::LeftButton, {}, QPoint(8, 10));
  QTest::mouseClick(w->sparkleCheck, Qt::LeftButton, {}, QPoint(8, 10));
  w->close();
  ZV_TRY_VERIFY(PrefsWin::Existing() == nullptr);
  EXPECT_TRUE(App::Prefs().GetBool("DisableSparkle", false)) << "checked and unchecked again: kept";
}

TEST_F(PrefsWindow, SwitchingOffOpenRecentDeletesTheRecentSearches) {
  const std::string dir = SaveableSearchInfo::RecentsDir();
  ASSERT_FALSE(dir.empty());
  const QString recent = QString::fromStdString(dir) + "/Old search.zvn";
  {
    QFile f(recent);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{}");
  }
  PrefsWin* w = open();
  // On an empty store this box starts checked, so one click switches it off. The file is looked
  // for straight afterwards without waiting, so the deletion has to happen while the click is
  // handled.
  QTest::mouseClick(w->rememberRecentsChk, Qt::LeftButton, {}, QPoint(8, 10));
  EXPECT_FALSE(App::Prefs().GetBool("RememberRecentSearches", true));
  EXPECT_FALSE(QFile::exists(recent));
}

TEST_F(PrefsWindow, TheColourPickerStoresAConfirmedColourOnly) {
  PrefsWin* w = open();
  std::optional<int> answer = QDialog::Rejected;
  UI::SetDialogResponderForTesting([&answer](QDialog* d) -> std::optional<int> {
    if (auto* picker = qobject_cast<QColorDialog*>(d)) {
      EXPECT_EQ(picker->currentColor(), QColor(0x80, 0x80, 0x80));
      EXPECT_EQ(picker->windowTitle(), "Choose color for intermediate list items");
      // The new colour is set even in the round that is rejected, so a picker that stored its
      // current colour on Cancel would be caught. `answer` is captured by reference, which lets
      // the second round accept with the same responder.
      picker->setCurrentColor(QColor(0x20, 0x40, 0x60));
    }
    return answer;
  });
  QTest::mouseClick(w->listIntermediateColorCanvas, Qt::LeftButton);
  ZV_TRY_EQ(UI::OpenDialogCount(), 0);
  EXPECT_FALSE(App::Prefs().HasKey("List Intermediate Color"));
  EXPECT_EQ(w->listIntermediateColorCanvas->FillColor(), Color(0x808080));
  EXPECT_EQ(notified, 0);

  answer = QDialog::Accepted;
  QTest::mouseClick(w->listIntermediateColorCanvas, Qt::LeftButton);
  ZV_TRY_EQ(UI::OpenDialogCount(), 0);
  EXPECT_EQ(App::Prefs().GetColor("List Intermediate Color", Color()), Color(0x204060));
  EXPECT_EQ(w->listIntermediateColorCanvas->FillColor(), Color(0x204060));
  EXPECT_EQ(notified, 1);
}

TEST_F(PrefsWindow, TheSpecialFoldersSheetEditsACopyAndOkStoresIt) {
  MacFS::VolumeList::SetMountinfoForTesting(zvtest::mountinfo::kDesktop);
  SpecialFolderGroup::RegisterWithConfig();
  {
    auto rules = std::make_unique<SpecialFolderGroup>();
    rules->Add("/mnt/nfs", SpecialFolderHandling::SearchSlowly);
    Config::SetSpecialFolders(std::move(rules));
  }
  PrefsWin* w = open();
  // Looks the sheet up afresh each time, because a dismissed sheet is destroyed and the next click
  // creates another. A null result is how the test sees that it has gone.
  auto sheet = [w] { return w->findChild<VolumesSheet*>(); };

  QTest::mouseClick(w->specialVolsBut, Qt::LeftButton);
  ZV_TRY_VERIFY(sheet() && sheet()->isVisible());
  ASSERT_EQ(sheet()->lb->topLevelItemCount(), 1);
  ASSERT_TRUE(sheet()->addPath("/home/me/private", SpecialFolderHandling::Exclude));
  QTest::mouseClick(sheet()->cancelBut, Qt::LeftButton);
  ZV_TRY_VERIFY(!sheet());
  EXPECT_EQ(Config::SpecialFolders()->POSIXPaths(), std::vector<std::string>{"/mnt/nfs"}) << "Cancel keeps the rules";

  QTest::mouseClick(w->specialVolsBut, Qt::LeftButton);
  ZV_TRY_VERIFY(sheet() && sheet()->isVisible());
  // The same path is added again, this time to a sheet made from the stored rules, which the
  // cancelled edit left untouched.
  ASSERT_TRUE(sheet()->addPath("/home/me/private", SpecialFolderHandling::Exclude));
  QTest::mouseClick(sheet()->acceptBut, Qt::LeftButton);
  ZV_TRY_VERIFY(!sheet());
  const auto stored = Config::SpecialFolders();
  // The private folder was added last but is listed first, so the paths do not come back in the
  // order of insertion.
  EXPECT_EQ(stored->POSIXPaths(), (std::vector<std::string>{"/home/me/private", "/mnt/nfs"}));
  EXPECT_EQ(stored->Type("/home/me/private"), SpecialFolderHandling::Exclude);
  EXPECT_EQ(stored->Type("/mnt/nfs"), SpecialFolderHandling::SearchSlowly);
  EXPECT_TRUE(App::Prefs().HasKey("SpecialFolders"));

  // The fixture does not reset the special folders held by Config or the substituted mount table,
  // so the test clears both itself.
  Config::SetSpecialFolders(std::make_unique<SpecialFolderGroup>());
  MacFS::VolumeList::SetMountinfoForTesting("");
}

TEST_F(PrefsWindow, ClosingSynchronisesAndAsksTheApplicationWhetherToQuit) {
  int checks = 0;
  App::Shell().checkToQuit = [&checks] { ++checks; };
  PrefsWin* w = open();
  QTest::mouseClick(w->quitCheck, Qt::LeftButton, {}, QPoint(8, 10));
  // The click changes the store in memory and leaves it unsaved; closing starts the save. The quit
  // check must have run once by the time the window is gone, while the save may finish later.
  EXPECT_TRUE(App::Prefs().Dirty());
  EXPECT_TRUE(w->FileClose());
  ZV_TRY_VERIFY(PrefsWin::Existing() == nullptr);
  EXPECT_EQ(checks, 1);
  ZV_TRY_VERIFY(!App::Prefs().Dirty());  // saved by the store's writer thread
}

}  // namespace
