// The menu bar: its seven menus and their items, the binding and delivery
// of menu commands (shortcut and menu, focus -> window -> application), the
// enabling pass, the two-text item and the menu model, item references, the
// menu-opening hook, the Window menu, and keeping windows on screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "core/Exceptions.h"
#include "ui/MacMenu.h"
#include "ui/MenuBar.h"
#include "ui/MenuBinding.h"
#include "ui/DualMenuItem.h"
#include "ui/MacMenuOpeningHook.h"
#include "ui/NSMenuItemReference.h"
#include "ui/WindowManager.h"
#include "ui/WindowOrder.h"
#include "ui/MacWindowActionMenuItem.h"
#include "ui/WindowMenuItem.h"
#include "ui/WindowsMenu.h"
#include "zvgui/Wait.h"

namespace {

// A test window that owns its widget through w; the layout and the line edit are children of that
// widget and die with it. Resetting w therefore stands for closing the window, and field dangles
// from then on.
struct MainWindow {
  std::unique_ptr<QWidget> w = std::make_unique<QWidget>();
  QLineEdit* field = nullptr;
  // Without withBar the window gets no menu bar of its own, so shortcuts pressed in it have to
  // find their items some other way.
  explicit MainWindow(const QString& title, bool withBar = true) {
    auto* layout = new QVBoxLayout(w.get());
    field = new QLineEdit(w.get());
    layout->addWidget(field);
    w->setWindowTitle(title);
    w->resize(400, 200);
    if (withBar) Menu::InstallMenuBar(w.get());
  }
  // Command delivery starts from the active window and its focus, so tests wait here before
  // sending keys. A failed ASSERT_TRUE leaves just this function: the test is marked as failed,
  // but the caller runs on.
  void showActive() {
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  }
};

// Lists a menu's entries in order, separators included. An action without an object name appears
// under its text, which is how "Minimize" turns up among names in the Window menu test.
QStringList namesOf(QMenu* menu) {
  QStringList out;
  for (QAction* a : menu->actions()) out << (a->objectName().isEmpty() ? a->text() : a->objectName());
  return out;
}

// Handlers in these tests capture locals by reference, and those bound to a null owner have no
// widget whose removal would end them. Clearing on both sides of each test keeps a later command
// from calling into a finished test.
class MenuBarTest : public ::testing::Test {
 protected:
  void SetUp() override { Menu::RemoveBindings(nullptr); }
  void TearDown() override { Menu::RemoveBindings(nullptr); }
};

TEST_F(MenuBarTest, SevenMenusInOrderWithTheirItemsShortcutsAndEnabling) {
  // The Window menu, at index 5, is skipped in the item lists below because its contents change
  // during an enabling pass; its own test covers them.
  Menu::MenuBar& bar = Menu::Bar();
  QStringList titles, names;
  for (QMenu* m : bar.Menus()) {
    titles << m->title();
    names << m->menuAction()->objectName();
  }
  EXPECT_EQ(titles, QStringList({"File", "Edit", "Find", "View", "Results", "Window", "Help"}));
  // These are the names Menu::Find looks up, and their numbers do not follow the position: Edit is
  // second in the bar but is found as "UntitledMenu0", the name used further down and in the item
  // reference test.
  EXPECT_EQ(names, QStringList({"UntitledMenu2", "UntitledMenu0", "FindMenu", "ViewMenu", "ResultsMenu", "WindowMenu",
                                "HelpMenu"}));
  EXPECT_EQ(namesOf(bar.Menus()[0]),
            QStringList({"FileNewFindWindow", "FileOpen", "TrFileOpenRecent", "FileClose", "UntitledSeparator",
                         "FileSave", "FileSaveAs", "FileSaveAsDefaults", "FileQuit"}));
  EXPECT_EQ(namesOf(bar.Menus()[1]), QStringList({"EditUndo", "UntitledMenu1", "EditCut", "EditCopy", "EditCopyPaths",
                                                  "EditCopyNames", "EditCopyAllColumns", "EditPaste", "EditClear",
                                                  "EditSelectAll", "UntitledSeparator4", "EditPreferences"}));
  EXPECT_EQ(namesOf(bar.Menus()[2]), QStringList({"FindAddChoice", "FindRemoveChoice"}));
  EXPECT_EQ(namesOf(bar.Menus()[3]), QStringList({"ViewAsList", "ViewAsTree", "ViewAsGrid", "UntitledSeparator0",
                                                  "ViewShowDetails", "ViewShowCustomIconsOnNetworkVolumes",
                                                  "UntitledSeparator1", "ViewColumns", "ViewResetColumnWidths"}));
  // The submenu is fetched by the object name of the View menu entry that opens it.
  EXPECT_EQ(namesOf(bar.SubmenuOf("ViewColumns")),
            QStringList({"ColumnsModificationTime", "ColumnsDateCreated", "ColumnsKind", "ColumnsSize", "ColumnsLabel",
                         "ColumnsFolderName", "ColumnsEntirePath"}));
  EXPECT_EQ(namesOf(bar.Menus()[4]),
            QStringList({"ResultsOpen", "ResultsRevealinFinder", "ResultsShowInfo", "ResultsQuickLook",
                         "ResultsMoveToTrash", "ResultsDeleteImmediately", "UntitledSeparator2", "ResultsFilter",
                         "UntitledSeparator5", "ResultsRefresh", "ResultsAutomaticallyRefresh"}));
  EXPECT_EQ(namesOf(bar.Menus()[6]),
            QStringList({"AppleAbout", "HelpCheckforupdates", "HelpDocumentation", "HelpEMailSupport",
                         "HelpVisitWebSite", "HelpViewFAQonline", "HelpRateZelvaneinAppStore"}));

  // Shortcuts, Command as Ctrl and Option as Alt; texts from the catalogue.
  const struct {
    const char* name;
    QKeySequence keys;
    const char* text;
    // True for items that are enabled without any hook; an item with false stays grey until an
    // enabler or an enabled test speaks for it.
    bool autoEnable;
  } rows[] = {
      {"FileNewFindWindow", QKeySequence("Ctrl+N"), "New Find Window", false},
      {"FileOpen", QKeySequence("Ctrl+Shift+O"), "Open Saved Search...", false},
      {"FileClose", QKeySequence("Ctrl+W"), "Close", true},
      {"FileSaveAsDefaults", QKeySequence(), "Save as Default Search", false},
      {"FileQuit", QKeySequence("Ctrl+Q"), "Quit", true},
      {"EditCopyPaths", QKeySequence("Ctrl+Alt+C"), "Copy Paths", false},
      {"EditCopyAllColumns", QKeySequence("Ctrl+Shift+Alt+C"), "Copy All Columns", false},
      {"EditPreferences", QKeySequence("Ctrl+,"), "Preferences…", false},
      {"FindAddChoice", QKeySequence("Ctrl++"), "Add Choice", false},
      {"FindRemoveChoice", QKeySequence("Ctrl+-"), "Remove Choice", false},
      {"ViewAsGrid", QKeySequence("Ctrl+3"), "as Preview Grid", false},
      {"ViewShowDetails", QKeySequence("Ctrl+Shift+I"), "Show Help Bubbles", true},
      {"ResultsOpen", QKeySequence("Ctrl+O"), "Open", false},
      {"ResultsMoveToTrash", QKeySequence(Qt::CTRL | Qt::Key_Backspace), "Move to Trash", false},
      {"ResultsDeleteImmediately", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Backspace), "Delete Immediately", false},
      {"ResultsFilter", QKeySequence("Ctrl+Alt+F"), "Filter", false},
      {"ResultsRefresh", QKeySequence("Ctrl+Alt+R"), "Refresh", false},
      {"WindowLatestFindWindow", QKeySequence("Ctrl+F"), "Latest Find Window", false},
      {"HelpCheckforupdates", QKeySequence(), "Check for Updates…", true},
  };
  // A missing item ends the whole test, since the next lines dereference it, while a wrong
  // shortcut or text is reported and the loop goes on. An empty QKeySequence in a row means that
  // the item must have no shortcut.
  for (const auto& r : rows) {
    QAction* a = Menu::Find(r.name);
    ASSERT_TRUE(a) << r.name;
    EXPECT_EQ(a->shortcut(), r.keys) << r.name;
    EXPECT_EQ(a->text(), r.text) << r.name;
    EXPECT_EQ(Menu::AutoEnable(a), r.autoEnable) << r.name;
  }
  EXPECT_EQ(Menu::Find("viewaslist"), Menu::ViewAsList()) << "names compare case-blind";
  EXPECT_EQ(Menu::Find("NoSuchItem"), nullptr);

  // With no handler or hook, only AutoEnable items are enabled.
  Menu::EnablingPass();
  EXPECT_TRUE(Menu::FileClose()->isEnabled());
  EXPECT_FALSE(Menu::FileNewFindWindow()->isEnabled());
  EXPECT_FALSE(Menu::TrFileOpenRecent()->isEnabled());
  EXPECT_TRUE(Menu::Find("ResultsMenu")->isEnabled()) << "every menu opens";
  EXPECT_TRUE(Menu::Find("UntitledMenu0")->isEnabled()) << "every menu opens";
}

// A handler's return value decides the route: true takes the command and ends the delivery, false
// passes it to the next owner. Three owners are bound to the same item and log their calls, so the
// list shows both the order and where delivery stopped.
TEST_F(MenuBarTest, AWindowsHandlerIsReachedByShortcutAndMenuInFocusWindowApplicationOrder) {
  MainWindow win("Results");
  QStringList calls;
  // Captured by reference, so flipping a flag later changes what a bound handler answers without
  // binding it again.
  bool controlTakes = false, windowTakes = true;
  // A null owner means the application. It is bound first yet asked last, so the owner sets the
  // order and not the time of binding.
  Menu::AddHandler(nullptr, "ViewAsList", [&] {
    calls << "app";
    return true;
  });
  // The three bindings spell the name differently and must still meet at one item, as command
  // names are matched without regard to case.
  Menu::AddHandler(win.w.get(), "ViewasList", [&] {
    calls << "window";
    return windowTakes;
  });
  Menu::AddHandler(win.field, "VIEWASLIST", [&] {
    calls << "control";
    return controlTakes;
  });
  // This comparison is case-sensitive, so the test relies on being handed the item's own spelling
  // and not that of a binding. It also answers false for "ViewAsTree", which the disabled shortcut
  // check below depends on.
  Menu::AddEnabledTest(win.w.get(), [](const QString& n) { return n == "ViewAsList"; });
  win.showActive();
  // Focus is set once the window is active, so that the field is the focused control at which
  // delivery starts.
  win.field->setFocus();

  // The shortcut (Ctrl+1) reaches the window's "ViewasList" after the
  // focused control passed.
  QTest::keyClick(win.field, Qt::Key_1, Qt::ControlModifier);
  EXPECT_EQ(calls, QStringList({"control", "window"}));
  // Choosing the item in the menu goes the same way.
  calls.clear();
  // QAction::trigger() does nothing on a disabled action, so this step needs the window's enabled
  // test as much as its handlers.
  Menu::ViewAsList()->trigger();
  EXPECT_EQ(calls, QStringList({"control", "window"}));
  // The window passes: the application gets it.
  calls.clear();
  windowTakes = false;
  Menu::ViewAsList()->trigger();
  EXPECT_EQ(calls, QStringList({"control", "window", "app"}));
  // The focused control takes it: nothing further.
  calls.clear();
  controlTakes = true;
  QTest::keyClick(win.field, Qt::Key_1, Qt::ControlModifier);
  EXPECT_EQ(calls, QStringList({"control"}));

  // A shortcut whose item no hook enables does nothing.
  calls.clear();
  // Having a handler does not enable an item: the window's test still refuses this one, so Ctrl+2
  // must leave the list empty.
  Menu::AddHandler(win.w.get(), "ViewAsTree", [&] {
    calls << "tree";
    return true;
  });
  QTest::keyClick(win.field, Qt::Key_2, Qt::ControlModifier);
  EXPECT_TRUE(calls.isEmpty());
  // The bindings go with their owner.
  Menu::RemoveBindings(win.w.get());
  // The application's handler for this item is still bound here, but the enabled test went with
  // the window, and a handler alone enables nothing.
  EXPECT_FALSE(Menu::IsEnabledNow("ViewAsList"));
}

TEST_F(MenuBarTest, AWindowWithoutABarReachesTheApplicationThroughShortcuts) {
  MainWindow small("About", false);
  int news = 0;
  Menu::AddHandler(nullptr, "FileNewFindWindow", [&] {
    ++news;
    return true;
  });
  // An enabler changes the item itself, whereas an enabled test answers for a name.
  // FileNewFindWindow is not enabled automatically, so without this hook the key press below would
  // be ignored.
  Menu::AddEnabler(nullptr, [] { Menu::FileNewFindWindow()->setEnabled(true); });
  small.showActive();
  EXPECT_EQ(Menu::MenuBarOf(small.w.get()), nullptr);
  QTest::keyClick(small.w.get(), Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(news, 1);
}

// No handler is bound here, so the commands can be served by nothing but the focused line edit,
// and their enabling follows its selection: Copy is off at first and on after Select All.
TEST_F(MenuBarTest, TheTextFieldServesTheEditingCommandsOfTheFocusedField) {
  MainWindow win("Find");
  win.showActive();
  win.field->setFocus();
  win.field->setText("hello");
  EXPECT_TRUE(Menu::IsEnabledNow("EditSelectAll"));
  EXPECT_FALSE(Menu::IsEnabledNow("EditCopy")) << "nothing selected";
  Menu::EditSelectAll()->trigger();
  EXPECT_EQ(win.field->selectedText(), "hello");
  EXPECT_TRUE(Menu::IsEnabledNow("EditCopy"));
  // The whole text is still selected, so the field ends up empty whether Clear removes the
  // selection or everything.
  Menu::EditClear()->trigger();
  EXPECT_TRUE(win.field->text().isEmpty());
}

// Writing false shows the first part of a text split at the bars, writing true the second; for
// "one|two|three" the third part is not shown by either. Writing true twice still shows the second
// part, so a write sets the state and does not toggle it. Text without a bar stays as it is.
TEST_F(MenuBarTest, TheTwoTextItemAndTheMenuModel) {
  struct Case {
    QString text;
    std::vector<bool> writes;
    QString shown;
  };
  const Case cases[] = {
      {"Show Help Bubbles|Hide Help Bubbles", {false}, "Show Help Bubbles"},
      {"Show Help Bubbles|Hide Help Bubbles", {true}, "Hide Help Bubbles"},
      {"Show Help Bubbles|Hide Help Bubbles", {true, true}, "Hide Help Bubbles"},
      {"one|two|three", {true}, "two"},
      {"one|two|three", {false}, "one"},
      {"No Bar Here", {true}, "No Bar Here"},
      {"", {true}, ""},
  };
  for (const Case& c : cases) {
    DualMenuItem item;
    item.setText(c.text);
    EXPECT_FALSE(item.Value());
    for (bool v : c.writes) item.SetValue(v);
    EXPECT_EQ(item.text(), c.shown) << c.text.toStdString();
    // Every case needs at least one write, because back() on an empty vector is undefined.
    EXPECT_EQ(item.Value(), c.writes.back());
  }
  DualMenuItem item;
  item.setText("A|B");
  // This write falls between the two texts on purpose: the item already has its alternatives "A"
  // and "B" when "C|D" arrives, and the next write shows "B", not "D".
  item.SetValue(false);
  item.setText("C|D");
  item.SetValue(true);
  EXPECT_EQ(item.text(), "B") << "the alternatives are those of the first text";

  MacMenu menu;
  EXPECT_EQ(menu.Count(), 0);
  menu.Append("name");
  menu.Append("kind");
  EXPECT_EQ(menu.Count(), 2);
  // Items count from 1, so the first one appended is Text(1) and the last valid index equals
  // Count().
  EXPECT_EQ(menu.Text(1), "name");
  EXPECT_TRUE(menu.Enabled(2));
  EXPECT_FALSE(menu.Checked(2));
  // The check mark and the enabled state are independent: checking item 1 leaves it enabled, and
  // disabling it then leaves it checked.
  menu.SetChecked(1, true);
  EXPECT_TRUE(menu.Enabled(1));
  menu.SetEnabled(1, false);
  EXPECT_TRUE(menu.Checked(1));
  menu.Remove(1);
  menu.Show(0, 0);
  // The count is still 2 after the calls to Remove and Show; Clear is what empties the menu, and
  // numbering then starts at 1 again.
  EXPECT_EQ(menu.Count(), 2);
  menu.Clear();
  menu.Append("path");
  EXPECT_EQ(menu.Count(), 1);
  EXPECT_EQ(menu.Text(1), "path");
}

TEST_F(MenuBarTest, ItemReferencesFindTheShownItemByTitle) {
  // Title() drops just the first single ampersand, so "A&B&C" keeps its second one, while
  // ShownTitle() turns a doubled ampersand into the one the user sees.
  EXPECT_EQ(NSMenuItemReference::Title("Sa&ve"), "Save");
  EXPECT_EQ(NSMenuItemReference::Title("A&B&C"), "AB&C");
  EXPECT_EQ(NSMenuItemReference::Title("Copy Names"), "Copy Names");
  EXPECT_EQ(NSMenuItemReference::ShownTitle("Tom && Jerry"), "Tom & Jerry");

  NSMenuItemReference names(Menu::EditCopyNames());
  ASSERT_TRUE(names.IsValid());
  EXPECT_EQ(names.Item(), Menu::EditCopyNames());
  names.SetHidden(true);
  EXPECT_TRUE(names.Hidden());
  EXPECT_FALSE(Menu::EditCopyNames()->isVisible());
  // The items belong to the application's bar and not to this test, so the item is made visible
  // again before going on.
  names.SetHidden(false);
  names.SetAlternate(true);
  EXPECT_TRUE(names.Alternate());
  // An item of a submenu is reached through one more level.
  EXPECT_EQ(NSMenuItemReference(Menu::ColumnsKind()).Item(), Menu::ColumnsKind());
  // A menu title or an item outside the bar locate nothing.
  NSMenuItemReference title(Menu::Find("UntitledMenu0"));
  EXPECT_FALSE(title.IsValid());
  // On a reference that located nothing, the setter has no effect and the getter answers false, so
  // callers need not check IsValid() first.
  title.SetHidden(true);
  EXPECT_FALSE(title.Hidden());
  QAction stray("Copy Names");
  EXPECT_FALSE(NSMenuItemReference(&stray).IsValid());
  // The key changes, the modifiers stay.
  QAction* trash = Menu::ResultsMoveToTrash();
  // The item starts as Ctrl+Backspace. Passing "T" replaces Backspace and keeps Ctrl, giving
  // Ctrl+T; the "\b" below puts back the shortcut that the table in the first test expects.
  NSMenuItemReference(trash).SetKeyEquivalent("T");
  EXPECT_EQ(trash->shortcut(), QKeySequence("Ctrl+T"));
  NSMenuItemReference(trash).SetKeyEquivalent("\b");
  EXPECT_EQ(trash->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Backspace));
}

TEST_F(MenuBarTest, TheOpeningHookCallsTheHandlerOncePerHookAndAFailingHandlerIsLogged) {
  int calls = 0;
  bool fail = false;
  // The handler is static and shared by all hooks, while each live hook object calls it once per
  // opening. The count is raised before the throw, so a failing call is counted too.
  MacMenuOpeningHook::SetMenuOpeningHandler([&] {
    ++calls;
    if (fail) throw std::runtime_error("broken handler");
  });
  QMenu* edit = Menu::Bar().Menus()[1];
  {
    MacMenuOpeningHook first;
    EXPECT_TRUE(MacMenuOpeningHook::Installed());
    // Emitting the signal by hand imitates an opening without putting a popup on the screen.
    emit edit->aboutToShow();
    EXPECT_EQ(calls, 1);
    {
      MacMenuOpeningHook second;
      emit edit->aboutToShow();
      // With two hooks alive one opening adds two calls, taking the count from 1 to 3.
      EXPECT_EQ(calls, 3);
    }
    // Destroying the inner hook must not uninstall the outer one: Installed() stays true while one
    // hook is left.
    EXPECT_TRUE(MacMenuOpeningHook::Installed());
    fail = true;
    // A real popup is needed here, since the check is that an exception thrown while the menu
    // announces itself does not keep it from appearing. One hook is left, so the count goes from 3
    // to 4.
    edit->popup(QPoint(10, 10));
    EXPECT_EQ(calls, 4);
    EXPECT_TRUE(edit->isVisible()) << "the menu opens although the handler failed";
    edit->hide();
  }
  EXPECT_FALSE(MacMenuOpeningHook::Installed());
  emit edit->aboutToShow();
  EXPECT_EQ(calls, 4);
  // The handler refers to calls and fail, which end with this function, so it is taken out before
  // they go.
  MacMenuOpeningHook::SetMenuOpeningHandler(nullptr);
}

// The application keeps its hook in a static until exit; the static made
// before the hook's first registration is released after it. Run in a fresh
// process so that this hook is the first one made there.
TEST(MenuOpeningHookTest, AHookKeptUntilExitIsReleasedCleanly) {
  // The threadsafe style starts the test program anew for the child and runs just this test there,
  // so hooks made by other tests do not exist in it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // std::exit runs the destructors of statics, so a crash while the kept hook is released ends the
  // child by a signal and fails the check. Code 3 tells a hook that was not installed from a
  // failed release.
  EXPECT_EXIT(
      {
        static std::unique_ptr<MacMenuOpeningHook> kept;
        MacMenuOpeningHook::SetMenuOpeningHandler([] {});
        kept = std::make_unique<MacMenuOpeningHook>();
        std::exit(MacMenuOpeningHook::Installed() ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(MenuBarTest, TheWindowMenuListsWindowsFrontToBackWithTheActiveOneChecked) {
  // The application's items move below the standard block once.
  Menu::EnablingPass();
  WindowsMenu* menu = Menu::Bar().windowsMenu();
  ASSERT_TRUE(menu);
  // Leaves out the window entries, so the fixed part can be compared whatever windows are open.
  // Minimize and Maximize appear by text because they carry no object name.
  auto layout = [&] {
    QStringList out;
    for (QAction* a : menu->actions()) {
      if (qobject_cast<WindowMenuItem*>(a)) continue;
      out << (a->isSeparator() ? QString("-") : a->objectName().isEmpty() ? a->text() : a->objectName());
    }
    return out;
  };
  const QStringList fixed = {"Minimize", "Maximize", "-", "WindowResetWindowPlacement", "-", "WindowLatestFindWindow",
                             "-"};
  EXPECT_EQ(layout(), fixed);
  Menu::EnablingPass();
  EXPECT_EQ(layout(), fixed) << "a second pass moves nothing";

  MainWindow a("Alpha"), b("Beta"), c("Gamma");
  a.showActive();
  // A pass after each activation lets the menu take in one window before the next appears; for
  // Gamma that pass is the one inside windowItems().
  Menu::EnablingPass();
  b.showActive();
  Menu::EnablingPass();
  c.showActive();
  // Runs a pass first, because entries, titles and check marks are brought up to date there and
  // not at the moment a window changes. The active window's entry gets a star.
  auto windowItems = [&] {
    Menu::EnablingPass();
    QStringList out;
    for (QAction* x : menu->actions())
      if (auto* item = qobject_cast<WindowMenuItem*>(x)) out << item->text() + (item->isChecked() ? "*" : "");
    return out;
  };
  EXPECT_EQ(windowItems(), QStringList({"Gamma*", "Beta", "Alpha"})) << "newest first, the active one checked";
  b.showActive();
  // Activating Beta moves the check mark alone; the entries keep their places.
  EXPECT_EQ(windowItems(), QStringList({"Gamma", "Beta*", "Alpha"}));
  EXPECT_EQ(WindowsMenu::FrontNonFloatingWindow(), b.w.get());
  b.w->setWindowTitle("Beta 2");
  EXPECT_EQ(windowItems(), QStringList({"Gamma", "Beta 2*", "Alpha"})) << "items follow their window's title";
  // Choosing an item brings its window to the front.
  for (QAction* x : menu->actions())
    if (auto* item = qobject_cast<WindowMenuItem*>(x); item && item->Window() == a.w.get()) item->trigger();
  // The window system activates windows asynchronously, so the check is repeated until it holds or
  // times out.
  ZV_TRY_VERIFY(QApplication::activeWindow() == a.w.get());
  EXPECT_EQ(windowItems(), QStringList({"Gamma", "Beta 2", "Alpha*"}));
  // A window that closes is gone at the next pass; the others keep their order.
  c.w.reset();
  EXPECT_EQ(windowItems(), QStringList({"Beta 2", "Alpha*"}));
  EXPECT_EQ(layout(), fixed);
  // Minimize acts on the front window; Ctrl+M is its shortcut.
  auto* minimize = qobject_cast<WindowMinimizeMenuItem*>(menu->actions().value(0));
  ASSERT_TRUE(minimize);
  EXPECT_EQ(minimize->shortcut(), QKeySequence("Ctrl+M"));
  Menu::EnablingPass();
  EXPECT_TRUE(minimize->isEnabled());
  WindowMenuItem nobody(nullptr);
  EXPECT_EQ(nobody.Window(), nullptr);
}

TEST_F(MenuBarTest, ConstrainToScreenOnTwoScreens) {
  using WindowManager::ScreenArea;
  // Main screen 1280 x 800 with a 24-pixel panel; a second screen to its right.
  const std::vector<ScreenArea> screens = {{QRect(0, 24, 1280, 776), QRect(0, 0, 1280, 800)},
                                           {QRect(1280, 0, 1920, 1080), QRect(1280, 0, 1920, 1080)}};
  // A window that passes keeps its geometry, even when wider than the main screen. Any other goes
  // to 20, 60 from the main screen's corner and is shrunk if it would then overrun: width 1400
  // becomes 1280 - 40 = 1240 and height 900 becomes 800 - 80 = 720, but width 1260 ends exactly at
  // 1280 and stays.
  const struct {
    const char* what;
    QRect window;
    // Height of the title bar above the window rectangle. With 20, a window at y 40 has its title
    // at 20, above the available area's top at 24, and is moved; at y 50 the title is at 30 and it
    // stays.
    int titleBar;
    QRect expected;
  } cases[] = {
      {"wholly on the second screen, wider than the main one", QRect(1400, 100, 1400, 600), 0,
       QRect(1400, 100, 1400, 600)},
      {"top box 1 pixel above every screen's available area", QRect(100, 23, 400, 300), 0, QRect(20, 60, 400, 300)},
      {"top box on the main screen, probe on the second", QRect(1070, 100, 400, 300), 0, QRect(1070, 100, 400, 300)},
      {"top box edges on the available area's edges", QRect(0, 24, 20, 300), 0, QRect(0, 24, 20, 300)},
      {"probe only touching a screen along an edge", QRect(-20, 100, 20, 300), 0, QRect(20, 60, 20, 300)},
      {"height 0 never passes", QRect(100, 100, 400, 0), 0, QRect(20, 60, 400, 0)},
      {"off every screen, 1400 wide on a 1280 main screen", QRect(5000, 5000, 1400, 300), 0, QRect(20, 60, 1240, 300)},
      {"ends exactly at the main screen's width after the move: not shrunk", QRect(5000, 100, 1260, 300), 0,
       QRect(20, 60, 1260, 300)},
      {"too tall for the main screen", QRect(5000, 100, 400, 900), 0, QRect(20, 60, 400, 720)},
      {"its title bar under the panel", QRect(100, 40, 400, 300), 20, QRect(20, 60, 400, 300)},
      {"its title bar on the screen", QRect(100, 50, 400, 300), 20, QRect(100, 50, 400, 300)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WindowManager::ConstrainedGeometry(c.window, c.titleBar, screens), c.expected) << c.what;
  // A main screen away from the origin: the window lands on it.
  const std::vector<ScreenArea> shifted = {{QRect(1920, 0, 1280, 800), QRect(1920, 0, 1280, 800)}};
  // The offsets count from the screen's own corner: 1920 + 20 = 1940 across and 0 + 60 = 60 down,
  // with the width cut to 1240 as before.
  EXPECT_EQ(WindowManager::ConstrainedGeometry(QRect(0, 0, 1400, 300), 0, shifted), QRect(1940, 60, 1240, 300));

  QWidget w;
  w.setGeometry(-3000, -3000, 300, 200);
  // The result tells whether the window was changed. The first call brings it onto the screen, so
  // the second finds nothing to do and returns false.
  EXPECT_TRUE(WindowManager::ConstrainToScreen(&w));
  EXPECT_FALSE(WindowManager::ConstrainToScreen(&w));
  WindowManager::IsModified(&w, true);
  EXPECT_TRUE(w.isWindowModified());
}

}  // namespace
