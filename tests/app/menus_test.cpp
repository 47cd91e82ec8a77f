// The application's menus: Open Recent, File > Open in the root copy, the enabling hook, the Copy
// variants on menu opening, the Help menu's pages and update check, Latest
// Find Window, and the placement keys of several windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QMenu>
#include <QUrl>
#include <QtTest/QTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "app/AppMenus.h"
#include "app/WindowPlacement.h"
#include "core/AppServices.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"
#include "prefs/PrefsWin.h"
#include "results/FindResults.h"
#include "search/SaveableSearchInfo.h"
#include "ui/AboutWin.h"
#include "ui/AppShell.h"
#include "ui/AsyncDialog.h"
#include "ui/DocumentationWindow.h"
#include "ui/MenuBar.h"
#include "ui/MenuBinding.h"
#include "ui/NSMenuItemReference.h"
#include "ui/WindowMenuItem.h"
#include "ui/WindowsMenu.h"
#include "windows/find/FindWin.h"
#include "windows/results/ResultsWin.h"
#include "zvgui/Wait.h"
#include "zvtest/Environment.h"
#include "zvtest/TempTree.h"

namespace {

class AppMenusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App::Prefs().RemoveAll();
    SaveableSearchInfo::ClearRecents();
    Menu::RemoveBindings(nullptr);
    AppMenus::Install();
    AppMenus::Open();
    AppMenus::SetUrlOpenerForTesting([this](const QUrl& u) { opened << u; });
  }
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<FindWin*>(w) || qobject_cast<ResultsWin*>(w)) w->close();
    ZV_TRY_VERIFY(FindWin::OpenWindows().empty() && ResultsWin::Instances().empty());
    AppMenus::SetUrlOpenerForTesting(nullptr);
    App::Shell().hotkeyIsListening = nullptr;
    Menu::RemoveBindings(nullptr);
    SaveableSearchInfo::ClearRecents();
  }

  // A recent search titled `title`, saved at `when` (seconds of the epoch).
  static void addRecent(const std::string& title, time_t when) {
    SaveableSearchInfo doc;
    doc.SetTitle(title);
    doc.DoSaveAsRecent();
    for (const SaveableSearchInfoPtr& r : SaveableSearchInfo::AllRecentItems(true))
      if (r->Title() == title) {
        const timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, r->SavedSearchFile.c_str(), times, 0), 0);
      }
  }
  static QStringList recentTexts() {
    QStringList out;
    for (QAction* a : Menu::Bar().SubmenuOf("TrFileOpenRecent")->actions())
      out << (a->isSeparator() ? "-sep-" : a->text());
    return out;
  }

  QList<QUrl> opened;
};

TEST_F(AppMenusTest, OpenRecentListsTheNewestFirstThenClearMenu) {
  Menu::EnablingPass();
  EXPECT_FALSE(Menu::TrFileOpenRecent()->isEnabled()) << "no recent searches";
  EXPECT_TRUE(recentTexts().isEmpty());

  addRecent("Plain", 1000000);
  addRecent("-", 3000000);
  addRecent("Tom & Jerry", 2000000);
  Menu::EnablingPass();
  ASSERT_TRUE(Menu::TrFileOpenRecent()->isEnabled());
  EXPECT_EQ(recentTexts(), QStringList({"-", "Tom && Jerry", "Plain", "-sep-", "Clear Menu"}));
  const QList<QAction*> entries = Menu::Bar().SubmenuOf("TrFileOpenRecent")->actions();
  EXPECT_FALSE(entries[0]->isSeparator()) << "a search titled \"-\" is an entry like any other";
  EXPECT_TRUE(entries[0]->isEnabled());
  EXPECT_EQ(NSMenuItemReference::ShownTitle(entries[1]->text()), "Tom & Jerry") << "no mnemonic";

  // Remembering switched off: nothing listed.
  App::Prefs().SetValue("RememberRecentSearches", PlistValue(false));
  Menu::EnablingPass();
  EXPECT_FALSE(Menu::TrFileOpenRecent()->isEnabled());
  EXPECT_TRUE(recentTexts().isEmpty());
  App::Prefs().SetValue("RememberRecentSearches", PlistValue(true));

  // Clear Menu empties the folder; the next pass disables the submenu.
  Menu::EnablingPass();
  Menu::Bar().SubmenuOf("TrFileOpenRecent")->actions().last()->trigger();
  EXPECT_TRUE(SaveableSearchInfo::AllRecentItems(false).empty());
  Menu::EnablingPass();
  EXPECT_FALSE(Menu::TrFileOpenRecent()->isEnabled());
}

// Recent searches are anyone's files (the root copy lists the invoking
// user's): each entry shows its name printed, as every list shows a name,
// so that none turns round, reads as two or passes for another; "&" makes
// no shortcut; emoji show as they are.
TEST_F(AppMenusTest, OpenRecentShowsOddNamesPrinted) {
  struct Case {
    const char* file;
    const char* entry;
  };
  const Case cases[] = {
      {"Backup \xE2\x80\xAEtxt.exe\xE2\x80\xAC weekly.zvn", "Backup \\u202Etxt.exe\\u202C weekly"},
      {"line1\nline2 (Root).zvn", "line1\\u000Aline2 (Root)"},
      {"tab\there.zvn", "tab\\u0009here"},
      {"typed \\u202E.zvn", "typed \\\\u202E"},
      {"R&D \xF0\x9F\x91\xA9\xF0\x9F\x8F\xBD\xE2\x80\x8D\xF0\x9F\x92\xBB.zvn",
       "R&&D \xF0\x9F\x91\xA9\xF0\x9F\x8F\xBD\xE2\x80\x8D\xF0\x9F\x92\xBB"},
  };
  const std::string dir = SaveableSearchInfo::RecentsDir();
  ASSERT_FALSE(dir.empty());
  time_t when = 1000000;
  for (const Case& c : cases) {
    const std::string path = dir + "/" + c.file;
    SaveableSearchInfo doc;
    ASSERT_TRUE(doc.WriteTo(path, true)) << c.file;
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    when += 1000;
  }
  Menu::EnablingPass();
  QStringList expected;
  for (auto it = std::rbegin(cases); it != std::rend(cases); ++it) expected << QString::fromUtf8(it->entry);
  expected << "-sep-"
           << "Clear Menu";
  EXPECT_EQ(recentTexts().join('|').toStdString(), expected.join('|').toStdString());

  // A title kept in the file itself is printed too.
  SaveableSearchInfo::ClearRecents();
  App::Prefs().SetValue(PrefKey::TitleFromFilename, PlistValue(false));
  addRecent(
      "Report \xE2\x80\xAE"
      "fdp.exe",
      1000000);
  Menu::EnablingPass();
  EXPECT_EQ(recentTexts().value(0).toStdString(), "Report \\u202Efdp.exe");
}

TEST_F(AppMenusTest, ChoosingARecentSearchFillsAnUntouchedFindWindow) {
  addRecent("Invoices", 1000000);
  auto* first = new FindWin;
  first->show();
  Menu::EnablingPass();
  Menu::Bar().SubmenuOf("TrFileOpenRecent")->actions().first()->trigger();
  ASSERT_EQ(FindWin::OpenWindows().size(), 1u) << "the untouched window is reused";
  EXPECT_TRUE(first->SavedSearchFile().empty()) << "detached from the recent file";
  // An entry whose file went meanwhile does nothing.
  Menu::EnablingPass();
  QAction* entry = Menu::Bar().SubmenuOf("TrFileOpenRecent")->actions().first();
  SaveableSearchInfo::ClearRecents();
  entry->trigger();
  EXPECT_EQ(FindWin::OpenWindows().size(), 1u);
}

// The copy relaunched as root reads searches with its user's identity: its
// Open dialog starts in the user's documents (as the user's own list of
// folders names them), not wherever root's process started.
TEST_F(AppMenusTest, TheRootCopysOpenDialogStartsAmongTheUsersDocuments) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  zvtest::TempTree tree;
  tree.dir("conf")
      .dir("My Papers")
      .text("conf/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + tree.path("My Papers") + "\"\n");
  for (const std::string& p : {tree.root(), tree.path("conf"), tree.path("conf/user-dirs.dirs")})
    ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
  QString shown;
  UI::SetDialogResponderForTesting([&shown](QDialog* d) -> std::optional<int> {
    if (auto* chooser = qobject_cast<QFileDialog*>(d)) {
      shown = chooser->directory().absolutePath();
      return QDialog::Rejected;
    }
    return std::nullopt;
  });
  {
    zvtest::SavedEnvironment env(std::vector<std::pair<std::string, std::string>>{
        {"XDG_CONFIG_HOME", tree.path("conf")}, {"PKEXEC_UID", "65534"}});
    Menu::FileOpen()->trigger();
    ZV_TRY_VERIFY(!shown.isEmpty());
  }
  UI::SetDialogResponderForTesting({});
  EXPECT_EQ(shown.toStdString(), tree.path("My Papers"));
}

// A desktop's native file dialog sizes itself (at a large font past a small
// screen's edge, its buttons with it); the program's own is fitted on its
// screen like every other window.
TEST_F(AppMenusTest, TheOpenDialogIsTheProgramsOwn) {
  bool native = true;
  QString title;
  UI::SetDialogResponderForTesting([&](QDialog* d) -> std::optional<int> {
    if (auto* chooser = qobject_cast<QFileDialog*>(d)) {
      native = !chooser->testOption(QFileDialog::DontUseNativeDialog);
      title = chooser->windowTitle();
      return QDialog::Rejected;
    }
    return std::nullopt;
  });
  Menu::FileOpen()->trigger();
  ZV_TRY_VERIFY(!title.isEmpty());
  UI::SetDialogResponderForTesting({});
  EXPECT_FALSE(native);
}

TEST_F(AppMenusTest, TheApplicationEnablesItsItemsUnlessTheHotKeyRecorderListens) {
  App::Prefs().SetValue("Refresh on Activation", PlistValue(false));
  Menu::EnablingPass();
  for (const char* name : {"AppleAbout", "FileNewFindWindow", "FileOpen", "EditPreferences", "WindowLatestFindWindow"})
    EXPECT_TRUE(Menu::Find(name)->isEnabled()) << name;
  EXPECT_FALSE(Menu::ResultsAutomaticallyRefresh()->isChecked());
  EXPECT_TRUE(Menu::ViewShowCustomIconsOnNetworkVolumes()->isChecked());
  EXPECT_FALSE(Menu::ViewShowCustomIconsOnNetworkVolumes()->isVisible()) << "expert mode only";
  EXPECT_FALSE(Menu::HelpRateZelvaneinAppStore()->isVisible());
  EXPECT_EQ(Menu::ColumnsLabel()->text(), "Tags");

  // Automatically Refresh toggles its preference.
  Menu::ResultsAutomaticallyRefresh()->trigger();
  EXPECT_TRUE(App::Prefs().GetBool("Refresh on Activation", false));

  addRecent("Recent", 1000000);
  App::Shell().hotkeyIsListening = [] { return true; };
  Menu::EnablingPass();
  for (const char* name : {"FileNewFindWindow", "FileOpen", "EditPreferences", "WindowLatestFindWindow"})
    EXPECT_FALSE(Menu::Find(name)->isEnabled()) << name;
  EXPECT_TRUE(Menu::AppleAbout()->isEnabled()) << "AutoEnable";
  EXPECT_TRUE(recentTexts().isEmpty()) << "Open Recent is not rebuilt";
}

TEST_F(AppMenusTest, TheCopyVariantsFollowTheFrontWindow) {
  auto* find = new FindWin;
  find->show();
  find->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(find));
  emit Menu::Bar().Menus()[1]->aboutToShow();
  EXPECT_FALSE(Menu::EditCopyNames()->isVisible());
  EXPECT_FALSE(Menu::EditCopyPaths()->isVisible());
  EXPECT_FALSE(Menu::EditCopyAllColumns()->isVisible());

  auto info = SaveableSearchInfo::CloneForResultsWin("report", {"/tmp", "-", "-"}, false);
  ResultsWin* results = ResultsWin::Create(std::make_shared<FindResults>(), info);
  results->show();
  results->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(results));
  emit Menu::Bar().Menus()[0]->aboutToShow();
  EXPECT_TRUE(Menu::EditCopyNames()->isVisible());
  EXPECT_TRUE(Menu::EditCopyPaths()->isVisible());
  EXPECT_TRUE(NSMenuItemReference(Menu::EditCopyNames()).Alternate());
  EXPECT_FALSE(Menu::EditCopyAllColumns()->isVisible());
  // The results window's own commands are reached through the bar.
  EXPECT_TRUE(Menu::IsEnabledNow("ViewAsTree"));
  Menu::ViewAsTree()->trigger();
  EXPECT_EQ(results->CurrentPage(), 1);
}

TEST_F(AppMenusTest, HelpPagesAndTheUpdateCheck) {
  Menu::Find("HelpCheckforupdates")->trigger();
  ASSERT_EQ(opened.size(), 1) << "no update checker: the web site opens";
  EXPECT_EQ(opened.back(), QUrl("https://zelvane.example.org/"));
  Menu::Find("HelpEMailSupport")->trigger();
  EXPECT_EQ(opened.back().scheme(), "mailto");
  EXPECT_EQ(opened.back().query(QUrl::FullyEncoded), "subject=ZVN%20Support");
  Menu::Find("HelpViewFAQonline")->trigger();
  EXPECT_EQ(opened.back(), QUrl("https://zelvane.example.org/support/"));
  Menu::Find("HelpDocumentation")->trigger();
  ASSERT_TRUE(DocumentationWindow::Existing());
  EXPECT_TRUE(DocumentationWindow::Existing()->isVisible());
  DocumentationWindow::Existing()->close();

  int checks = 0;
  App::Shell().sparkleReady = [] { return true; };
  App::Shell().checkForUpdatesNow = [&] {
    ++checks;
    return true;
  };
  const qsizetype before = opened.size();
  Menu::Find("HelpCheckforupdates")->trigger();
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(opened.size(), before) << "the checker is ready: no web page";
  App::Shell().sparkleReady = nullptr;
  App::Shell().checkForUpdatesNow = nullptr;
}

// The commands of a results window's lists (the Columns menu, Reset Column
// Widths) and of the window (Filter, Refresh) are offered only where they
// act: not in front of a find window, the column commands not on the grid.
TEST_F(AppMenusTest, ResultsCommandsAreEnabledOnlyWhereTheyAct) {
  const char* listCommands[] = {"ViewColumns", "ViewResetColumnWidths", "ColumnsKind", "ColumnsEntirePath"};
  const char* windowCommands[] = {"ResultsFilter", "ResultsRefresh"};
  auto* find = new FindWin;
  find->show();
  find->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(find));
  for (const char* name : listCommands) EXPECT_FALSE(Menu::IsEnabledNow(name)) << "find window: " << name;
  for (const char* name : windowCommands) EXPECT_FALSE(Menu::IsEnabledNow(name)) << "find window: " << name;

  auto info = SaveableSearchInfo::CloneForResultsWin("report", {"/tmp", "-", "-"}, false);
  ResultsWin* results = ResultsWin::Create(std::make_shared<FindResults>(), info);
  results->show();
  results->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(results));
  for (const char* name : listCommands) EXPECT_TRUE(Menu::IsEnabledNow(name)) << "list: " << name;
  for (const char* name : windowCommands) EXPECT_TRUE(Menu::IsEnabledNow(name)) << "list: " << name;
  Menu::ViewAsGrid()->trigger();
  ASSERT_EQ(results->CurrentPage(), 2);
  for (const char* name : listCommands) EXPECT_FALSE(Menu::IsEnabledNow(name)) << "grid: " << name;
  for (const char* name : windowCommands) EXPECT_TRUE(Menu::IsEnabledNow(name)) << "grid: " << name;
}

// The titles the Window menu lists, as it shows them when it opens.
QStringList WindowMenuTitles() {
  QStringList titles;
  emit Menu::Bar().windowsMenu()->aboutToShow();
  for (QAction* a : Menu::Bar().windowsMenu()->actions())
    if (qobject_cast<WindowMenuItem*>(a)) titles << a->text();
  return titles;
}

// The Window menu lists the documentation window while it is open, and not
// once it was closed.
TEST_F(AppMenusTest, AClosedDocumentationWindowLeavesTheWindowMenu) {
  QPointer<QWidget> doc = DocumentationWindow::ShowInstance();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(doc));
  const QString title = doc->windowTitle();
  EXPECT_TRUE(WindowMenuTitles().contains(title));
  doc->close();
  EXPECT_FALSE(WindowMenuTitles().contains(title)) << "closed";
  ZV_TRY_VERIFY(!doc);
  EXPECT_FALSE(WindowMenuTitles().contains(title)) << "gone";
}

// A window's entry in the Window menu shows its title as the window does,
// the search's text in it printed, and an "&" in it makes no shortcut.
TEST_F(AppMenusTest, TheWindowMenuShowsAResultsWindowsTitlePrinted) {
  auto results = std::make_shared<FindResults>();
  ResultsWin* w = ResultsWin::Create(
      results, SaveableSearchInfo::CloneForResultsWin("Name contains R&D \xE2\x80\xAEtxt.exe", {"/", "-", "-"}, false));
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  EXPECT_EQ(w->windowTitle().toStdString(), "Results for: Name contains R&D \\u202Etxt.exe");
  EXPECT_TRUE(WindowMenuTitles().contains("Results for: Name contains R&&D \\u202Etxt.exe"))
      << WindowMenuTitles().join('|').toStdString();
}

// The windows without a bar of their own (the about window, the preferences,
// the documentation) close with the bar's one Close shortcut (no second
// Ctrl+W of their own making it ambiguous), and with Esc, as windows without
// a default button do. The find window (whose Find button is the default
// one) and a results window keep Esc for their controls.
TEST_F(AppMenusTest, CtrlWAndEscCloseTheWindowsWithoutABar) {
  struct Window {
    const char* name;
    std::function<QWidget*()> open;
  };
  struct Key {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  const Window windows[] = {
      {"about",
       [] {
         AboutWin::ShowInstance();
         return static_cast<QWidget*>(AboutWin::Instance());
       }},
      {"preferences", [] { return static_cast<QWidget*>(PrefsWin::ShowInstance()); }},
      {"documentation", [] { return static_cast<QWidget*>(DocumentationWindow::ShowInstance()); }}};
  const Key keys[] = {{"Ctrl+W", Qt::Key_W, Qt::ControlModifier}, {"Esc", Qt::Key_Escape, Qt::NoModifier}};
  for (const Window& window : windows)
    for (const Key& key : keys) {
      SCOPED_TRACE(std::string(window.name) + " " + key.name);
      QPointer<QWidget> w = window.open();
      ASSERT_TRUE(QTest::qWaitForWindowActive(w));
      QWidget* target = w->focusWidget() ? w->focusWidget() : w.data();
      QTest::keyClick(target, key.key, key.modifiers);
      ZV_TRY_VERIFY(!w);  // closed, and gone
    }

  auto* find = new FindWin;
  find->show();
  find->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(find));
  QTest::keyClick(find->focusWidget() ? find->focusWidget() : find, Qt::Key_Escape);
  auto info = SaveableSearchInfo::CloneForResultsWin("report", {"/tmp", "-", "-"}, false);
  ResultsWin* results = ResultsWin::Create(std::make_shared<FindResults>(), info);
  results->show();
  results->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(results));
  results->SearchField()->setFocus();
  QTest::keyClick(results->SearchField(), Qt::Key_Escape);
  zvgui::RunPendingEvents();
  EXPECT_TRUE(find->isVisible()) << "the find window";
  EXPECT_TRUE(results->isVisible()) << "a results window";
}

TEST_F(AppMenusTest, LatestFindWindowMakesOneWhenNoneIsOpen) {
  ASSERT_TRUE(FindWin::OpenWindows().empty());
  Menu::WindowLatestFindWindow()->trigger();
  ASSERT_EQ(FindWin::OpenWindows().size(), 1u);
  FindWin* w = FindWin::OpenWindows().front();
  EXPECT_TRUE(w->isVisible());
  Menu::WindowLatestFindWindow()->trigger();
  EXPECT_EQ(FindWin::OpenWindows().size(), 1u) << "the open one is brought forward";
  EXPECT_TRUE(Menu::MenuBarOf(w)) << "a find window shows the menu bar";
}

TEST_F(AppMenusTest, PlacementKeysOfThreeWindowsAreWrittenAndReadBack) {
  std::vector<std::unique_ptr<QWidget>> windows;
  auto place = [&](QRect designed) {
    auto w = std::make_unique<QWidget>();
    w->setObjectName("FindWin");
    w->setGeometry(designed);
    WindowPlacement::PositionWindow(w.get(), "FindWin", "Search");
    w->show();
    windows.push_back(std::move(w));
    return windows.back().get();
  };
  // Each cascaded by 12 until at least 20 away from the others.
  place(QRect(100, 80, 500, 300));
  place(QRect(100, 80, 500, 300));
  place(QRect(100, 80, 500, 300));
  const std::pair<const char*, QPoint> keys[] = {
      {"FindWin", QPoint(100, 80)}, {"FindWin-2", QPoint(124, 104)}, {"FindWin-3", QPoint(148, 128)}};
  for (const auto& [key, pos] : keys) {
    EXPECT_EQ(App::Prefs().GetInt(std::string(key) + ".top", -1), pos.y()) << key;
    EXPECT_EQ(App::Prefs().GetInt(std::string(key) + ".left", -1), pos.x()) << key;
  }
  EXPECT_EQ(windows[1]->windowTitle(), "Search (2)");
  EXPECT_EQ(windows[2]->windowTitle(), "Search (3)");
  // All closed, then three again from elsewhere: each takes its slot back.
  windows.clear();
  for (const auto& [key, pos] : keys) EXPECT_EQ(place(QRect(600, 500, 500, 300))->geometry().topLeft(), pos) << key;
}

}  // namespace
