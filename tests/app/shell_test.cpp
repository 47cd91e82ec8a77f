// The application object: start-up (preferences written, crash and reset
// dialogs), the first window, quitting, activation, the crash-dialog hook and
// the theme colour. Each test makes its own ZelvaneApp over a store emptied
// first; dialogs are answered by the test responder (or clicked for real).
#include <gtest/gtest.h>

#include "zvtest/Try.h"
#include "zvgui/peers/ZelvaneAppPeer.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <filesystem>
#include <sys/stat.h>
#include <memory>

#include "app/AppTexts.h"
#include "app/StandInFindWindow.h"
#include "app/ZelvaneApp.h"
#include "core/AppServices.h"
#include "core/Config.h"
#include "core/Exceptions.h"
#include "core/SmartPreferences.h"
#include "results/FoundItemBase.h"
#include "search/SaveableSearchInfo.h"
#include "ui/AppShell.h"
#include "ui/AppearanceManager.h"
#include "ui/AsyncDialog.h"
#include "zvtest/HeldLock.h"
#include "zvtest/PermissionBitsOnly.h"
#include "zvtest/TempTree.h"

namespace {

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App::Prefs().RemoveAll();
    std::filesystem::remove(SaveableSearchInfo::DefaultSearchPath());
    Exceptions::ResetForTesting();
    opener = [this](const App::FindWindowRequest& r) -> QWidget* {
      requests.push_back(r);
      return nullptr;
    };
    UI::SetDialogResponderForTesting([this](QDialog* d) -> std::optional<int> {
      dialogs.push_back(d->objectName());
      if (answers.empty()) return std::nullopt;
      const int a = answers.front();
      answers.erase(answers.begin());
      return a;
    });
  }
  void TearDown() override {
    UI::SetDialogResponderForTesting(nullptr);
    App::SetFindWindowOpener(nullptr);
    App::SetCrashDialogAsyncHook(nullptr);
    App::Shell() = App::ShellHooks{};
    shell.reset();
    for (QWidget* w : QApplication::topLevelWidgets()) delete w;
  }

  ZelvaneApp& make(Qt::KeyboardModifiers mods = {}, bool anotherRuns = false) {
    ZelvaneApp::Environment env;
    env.modifiers = [this] { return modifiers; };
    modifiers = mods;
    env.anotherInstanceRunning = [anotherRuns] { return anotherRuns; };
    env.quitEventLoop = [this] { ++quits; };
    env.newsCheckNow = [this] { ++newsChecks; };
    env.buildStage = stage;
    shell = std::make_unique<ZelvaneApp>(env);
    shell->RegisterHooks();
    App::SetFindWindowOpener(opener);  // in place of the find window
    return *shell;
  }

  // Runs Event_Open and waits until it has finished (dialogs answered).
  void open(ZelvaneApp& app) {
    bool done = false;
    app.Event_Open([&] { done = true; });
    ZV_TRY_ASSERT(done);
  }

  // Lets queued calls and zero-delay timers run (no waiting for time).
  static void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  void writeDefaultSearch() {
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZV_SOURCE_DIR "/examples/reports-in-tmp.zvn"),
                            QString::fromStdString(SaveableSearchInfo::DefaultSearchPath())));
  }

  std::unique_ptr<ZelvaneApp> shell;
  App::FindWindowOpener opener;
  std::vector<App::FindWindowRequest> requests;
  std::vector<QString> dialogs;
  std::vector<int> answers;
  Qt::KeyboardModifiers modifiers;
  int quits = 0;
  int newsChecks = 0;
  int stage = 3;
};

TEST_F(ShellTest, AFirstStartWritesItsPreferencesAndTheThemesRowColour) {
  ZelvaneApp& app = make();
  open(app);
  SmartPreferences& p = App::Prefs();
  EXPECT_TRUE(p.HasKey("LocalizationTestMode"));
  EXPECT_FALSE(p.GetBool("LocalizationTestMode", true));
  EXPECT_TRUE(p.GetBool("CanRoot", false));
  EXPECT_FALSE(p.HasKey("HadCrash"));
  EXPECT_TRUE(dialogs.empty());
  EXPECT_TRUE(TestPeer<ZelvaneApp>::PendingNewDocEvent(app));
  // The settings cache took its row colour from the theme, not the fallback red.
  const Color theme = AppearanceManager::ThemeColor(AppearanceManager::kAlternatingRowBrush);
  EXPECT_NE(theme, Color(0xFF0000u));
  EXPECT_EQ(p.GetColor("AlternatingRowColor", Color(0x123456u)), theme);
  SmartPreferences onDisk(SmartPreferences::FilePath{p.Path()});
  EXPECT_TRUE(onDisk.GetBool("CanRoot", false) || p.Dirty());
}

TEST(ThemeColorTest, SixteenBitComponentsBecomeEightBitsByDivisionBy255) {
  struct Case {
    uint16_t in;
    int out;
  };
  for (const Case c : {Case{0, 0}, Case{0x00FF, 1}, Case{0x8080, 0x81}, Case{0xEDED, 0xEE}, Case{0xFEFE, 255},
                       Case{0xFEFF, 255}, Case{0xFFFF, 255}}) {
    EXPECT_EQ(AppearanceManager::From16BitComponents(c.in, 0, 0).Red(), c.out) << c.in;
    EXPECT_EQ(AppearanceManager::From16BitComponents(0, 0, c.in).Blue(), c.out) << c.in;
  }
  EXPECT_EQ(AppearanceManager::ThemeColor(12345), Color(0xFF0000u));
}

// ------------------------------------------------------- the first window

TEST_F(ShellTest, ExactlyOneFirstWindowWithTheDefaultSearchWhenThereIsOne) {
  for (bool withDefault : {false, true}) {
    requests.clear();
    std::filesystem::remove(SaveableSearchInfo::DefaultSearchPath());
    if (withDefault) writeDefaultSearch();
    ZelvaneApp& app = make();
    open(app);
    app.Event_NewDocument();
    app.Event_NewDocument();  // one timer only
    ZV_TRY_ASSERT_EQ(requests.size(), size_t(1));
    app.Event_NewDocument();  // decided: nothing more
    settle();
    ASSERT_EQ(requests.size(), size_t(1)) << withDefault;
    EXPECT_FALSE(TestPeer<ZelvaneApp>::PendingNewDocEvent(app));
    EXPECT_TRUE(requests[0].inNewWindow);
    if (withDefault) {
      ASSERT_TRUE(requests[0].search);
      EXPECT_FALSE(requests[0].search->Args().empty());
      EXPECT_TRUE(requests[0].asTemplate);
      EXPECT_TRUE(requests[0].search->SavedSearchFile.empty());
      EXPECT_FALSE(requests[0].search->SavedAutoStart);
    } else {
      EXPECT_FALSE(requests[0].search);
    }
  }
}

TEST_F(ShellTest, ADocumentArrivingFirstIsTheOnlyWindow) {
  const std::string doc = ZV_SOURCE_DIR "/examples/reports-in-tmp.zvn";
  writeDefaultSearch();
  ZelvaneApp& app = make();
  open(app);
  app.Event_NewDocument();
  app.OpenDocuments({doc, "/nonexistent/x.zvn"});  // before the timer fires
  settle();
  ASSERT_EQ(requests.size(), size_t(1));
  ASSERT_TRUE(requests[0].search);
  EXPECT_FALSE(requests[0].asTemplate);
  EXPECT_FALSE(requests[0].inNewWindow);
  EXPECT_EQ(requests[0].search->SavedSearchFile, doc);
  EXPECT_TRUE(requests[0].search->SavedAutoStart);  // Option not held
  EXPECT_FALSE(TestPeer<ZelvaneApp>::NewDocTimerArmed(app));
}

TEST_F(ShellTest, AFirstStartWithDocumentsThatCannotOpenSaysWhyAndOpensTheFirstWindow) {
  zvtest::TempTree tree;
  tree.file("folder.zvn/inside");
  ASSERT_EQ(::mkfifo(tree.path("pipe.zvn").c_str(), 0600), 0);
  ZelvaneApp& app = make();
  open(app);
  app.Event_NewDocument();
  app.OpenDocuments({tree.path("pipe.zvn"), tree.path("folder.zvn"), tree.path("gone.zvn")});
  settle();
  EXPECT_EQ(dialogs, (std::vector<QString>{"documentRefused"})) << "one request, one alert";
  ASSERT_EQ(requests.size(), size_t(1)) << "the window of a start without documents";
  EXPECT_FALSE(requests[0].search);
  EXPECT_FALSE(TestPeer<ZelvaneApp>::NewDocTimerArmed(app));
}

// Zelvane not running, a file manager opens a file that is no saved search:
// the first window opens, then the alert, in front of it with the keys (a
// window that came after it would take the Return and Escape meant for it),
// and the window keeps its own title beside the alert of the program's name.
TEST_F(ShellTest, TheAlertAboutARefusedDocumentComesInFrontOfTheFirstWindow) {
  zvtest::TempTree tree;
  tree.text("note.zvn", "not a saved search\n");
  tree.text("unreadable.zvn", "/tmp\n-\n-\n").chmod("unreadable.zvn", 0);
  struct Case {
    const char* name;
    std::string file;
    SaveableSearchInfo::LoadProblem problem;
  };
  const Case cases[] = {
      {"other text", tree.path("note.zvn"), SaveableSearchInfo::LoadProblem::NotASavedSearch},
      {"unreadable", tree.path("unreadable.zvn"), SaveableSearchInfo::LoadProblem::Unreadable},
  };
  // Mode 000 is unreadable for the user, also where the tests run as root.
  zvtest::PermissionBitsOnly asAUser;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    opener = [this](const App::FindWindowRequest& r) -> QWidget* {
      requests.push_back(r);
      auto* w = new QWidget;
      w->setObjectName(QStringLiteral("FindWin"));
      App::PositionWindow(w, QStringLiteral("FindWin"), QStringLiteral("Zelvane"));
      w->show();
      w->raise();
      w->activateWindow();
      return w;
    };
    requests.clear();
    ZelvaneApp& app = make();
    open(app);
    app.Event_NewDocument();
    app.OpenDocuments({c.file});
    settle();
    ASSERT_EQ(requests.size(), size_t(1)) << "the window of a start without documents, none built from the file";
    EXPECT_FALSE(requests[0].search);
    QMessageBox* alert = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String("documentRefused") && w->isVisible()) alert = qobject_cast<QMessageBox*>(w);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), App::DocumentRefused(c.problem, c.file));
    ZV_TRY_ASSERT(QApplication::activeWindow() == alert);
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String("FindWin")) EXPECT_EQ(w->windowTitle(), QStringLiteral("Zelvane"));
    // Escape answers it.
    QTest::keyClick(alert, Qt::Key_Escape);
    ZV_TRY_ASSERT(UI::OpenDialogCount() == 0);
    for (QWidget* w : QApplication::topLevelWidgets()) delete w;
  }
  tree.chmod("unreadable.zvn", 0600);
}

// One request naming 300 documents that are not there: one alert, which
// says why for the first ten, in order, and counts the rest.
TEST_F(ShellTest, OneRequestOfManyMissingDocumentsSaysSoInOneBoundedAlert) {
  std::vector<QString> texts;
  UI::SetDialogResponderForTesting([&](QDialog* d) -> std::optional<int> {
    dialogs.push_back(d->objectName());
    if (auto* box = qobject_cast<QMessageBox*>(d)) texts.push_back(box->text());
    return QMessageBox::Ok;
  });
  zvtest::TempTree tree;
  std::vector<std::string> paths;
  for (int i = 1; i <= 300; ++i) paths.push_back(tree.path("gone" + std::to_string(i) + ".zvn"));
  ZelvaneApp& app = make();
  open(app);
  app.OpenDocuments(paths);
  settle();
  ASSERT_EQ(dialogs, (std::vector<QString>{"documentRefused"}));
  const QStringList lines = texts.at(0).split('\n');
  ASSERT_EQ(lines.size(), 11);
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(lines[i], App::DocumentRefused(SaveableSearchInfo::LoadProblem::Missing, paths[size_t(i)]));
  EXPECT_EQ(lines[10], "and 290 more");
  EXPECT_TRUE(lines[0].contains("gone1.zvn"));
}

TEST_F(ShellTest, OptionHeldAtLaunchOpensEmptyWindowsUnlessTheHotKeyLaunchedIt) {
  writeDefaultSearch();
  {
    ZelvaneApp& app = make(Qt::AltModifier);
    open(app);
    EXPECT_TRUE(TestPeer<ZelvaneApp>::HadOptionKeyAtStart(app));
    app.Event_NewDocument();
    ZV_TRY_ASSERT_EQ(requests.size(), size_t(1));
    EXPECT_FALSE(requests[0].search);
    app.openNewFindWindow();  // later windows are empty too
    ASSERT_EQ(requests.size(), size_t(2));
    EXPECT_FALSE(requests[1].search);
    EXPECT_TRUE(TestPeer<ZelvaneApp>::DoNotLoadDefaults(app));
  }
  requests.clear();
  {
    // The hot key arrives while the decision is pending: the window opens at
    // once, with the defaults.
    ZelvaneApp& app = make(Qt::AltModifier);
    open(app);
    app.Event_NewDocument();
    app.HotKey();
    ASSERT_EQ(requests.size(), size_t(1));
    EXPECT_TRUE(requests[0].search);
    app.HotKey();  // to a running application: no window
    settle();
    EXPECT_EQ(requests.size(), size_t(1));
  }
}

TEST_F(ShellTest, RequestsBeforeTheStartUpEndedWaitForIt) {
  ZelvaneApp& app = make();
  app.OpenDocuments({ZV_SOURCE_DIR "/examples/reports-in-tmp.zvn"});
  EXPECT_TRUE(requests.empty());
  open(app);
  EXPECT_EQ(requests.size(), size_t(1));
  EXPECT_FALSE(TestPeer<ZelvaneApp>::PendingNewDocEvent(app));
}

// ------------------------------------------------ the crash and reset dialogs

TEST_F(ShellTest, TheUnexpectedErrorDialogShowsItsTextsAsWritten) {
  make();
  QStringList texts;
  bool allPlain = true;
  UI::SetDialogResponderForTesting([&](QDialog* d) -> std::optional<int> {
    for (QLabel* label : d->findChildren<QLabel*>()) {
      if (label->text().isEmpty()) continue;  // the icon
      texts << label->text();
      allPlain = allPlain && label->textFormat() == Qt::PlainText;
    }
    return QMessageBox::Ignore;
  });
  Exceptions::HandleUnhandledException(std::make_exception_ptr(std::runtime_error("could not read a<b>c</b>.txt")));
  ZV_TRY_ASSERT(!texts.isEmpty());
  EXPECT_TRUE(allPlain) << "a name in the failure must not be read as mark-up";
  EXPECT_TRUE(texts.join('\n').contains(QStringLiteral("a<b>c</b>.txt"))) << texts.join('\n').toStdString();
}

TEST_F(ShellTest, TheCrashDialogAfterHadCrashAndItsTwoAnswers) {
  struct Case {
    int answer;
    bool reset;
  };
  for (const Case c : {Case{QMessageBox::Ok, false}, Case{QMessageBox::Reset, true}}) {
    App::Prefs().RemoveAll();
    App::Prefs().SetValue("HadCrash", PlistValue(true));
    App::Prefs().SetValue("Custom", PlistValue(1));
    App::Prefs().SetValue("NewsCheckState", PlistValue(3));
    App::Prefs().SetValue("NextRateMeReminder", PlistValue(0));
    writeDefaultSearch();
    dialogs.clear();
    answers = {c.answer};
    ZelvaneApp& app = make(Qt::AltModifier | Qt::ShiftModifier);  // the crash dialog wins
    open(app);
    ASSERT_EQ(dialogs, std::vector<QString>{QStringLiteral("crashDialog")});
    SmartPreferences& p = App::Prefs();
    EXPECT_FALSE(p.HasKey("HadCrash"));
    EXPECT_EQ(p.HasKey("Custom"), !c.reset);
    EXPECT_EQ(p.GetInt("NewsCheckState", 0), 3);  // kept by a reset
    EXPECT_FALSE(p.HasKey("NextRateMeReminder") && c.reset);
    EXPECT_EQ(p.GetBool("DisableSparkle", false), c.reset);  // after a crash: no update checks
    EXPECT_EQ(TestPeer<ZelvaneApp>::DoNotLoadDefaults(app), c.reset);
    EXPECT_EQ(std::filesystem::exists(SaveableSearchInfo::DefaultSearchPath()), !c.reset);
    std::filesystem::remove(SaveableSearchInfo::DefaultSearchPath());
  }
}

TEST_F(ShellTest, OptionAndShiftOfferTheResetDialogEvenWhileAnotherCopyRuns) {
  App::Prefs().SetValue("HadCrash", PlistValue(true));
  answers = {QMessageBox::Ok};
  ZelvaneApp& app = make(Qt::AltModifier | Qt::ShiftModifier, true);
  open(app);
  // Another copy runs, but a reset was asked for: HadCrash is read (crash dialog).
  EXPECT_EQ(dialogs, std::vector<QString>{QStringLiteral("crashDialog")});

  App::Prefs().RemoveAll();
  dialogs.clear();
  answers = {QMessageBox::Reset};
  App::Prefs().SetValue("Custom", PlistValue(1));
  ZelvaneApp& again = make(Qt::AltModifier | Qt::ShiftModifier, true);
  open(again);
  EXPECT_EQ(dialogs, std::vector<QString>{QStringLiteral("resetDialog")});
  EXPECT_FALSE(App::Prefs().HasKey("Custom"));
  EXPECT_FALSE(App::Prefs().GetBool("DisableSparkle", false));  // not after a crash

  // With Command (Control) held too, nothing is offered.
  dialogs.clear();
  ZelvaneApp& third = make(Qt::AltModifier | Qt::ShiftModifier | Qt::ControlModifier, true);
  open(third);
  EXPECT_TRUE(dialogs.empty());
  EXPECT_TRUE(TestPeer<ZelvaneApp>::HadOptionKeyAtStart(third));
}

TEST_F(ShellTest, HadCrashStaysWhileAnotherCopyRuns) {
  App::Prefs().SetValue("HadCrash", PlistValue(true));
  ZelvaneApp& app = make({}, true);
  open(app);
  EXPECT_TRUE(dialogs.empty());
  EXPECT_TRUE(App::Prefs().GetBool("HadCrash", false));
}

// One real click, so the answer codes of the message box are the ones the
// responder answers with.
TEST_F(ShellTest, ClickingResetPreferencesResets) {
  App::Prefs().SetValue("HadCrash", PlistValue(true));
  App::Prefs().SetValue("Custom", PlistValue(1));
  ZelvaneApp& app = make();
  bool done = false;
  app.Event_Open([&] { done = true; });
  auto visibleBox = [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) return b;
    return static_cast<QMessageBox*>(nullptr);
  };
  ZV_TRY_ASSERT(visibleBox() != nullptr);
  QMessageBox* box = visibleBox();
  EXPECT_EQ(box->text(), App::CrashMsg1());
  EXPECT_EQ(box->button(QMessageBox::Reset)->text(), App::ResetButton());
  EXPECT_FALSE(done);  // the start-up waits for the answer, without a nested loop
  QTest::mouseClick(box->button(QMessageBox::Reset), Qt::LeftButton);
  ZV_TRY_ASSERT(done);
  EXPECT_FALSE(App::Prefs().HasKey("Custom"));
  EXPECT_FALSE(App::Prefs().HasKey("HadCrash"));
}

// Another process of the user holds the preference lock and never lets go:
// the start goes on after a bounded wait with what it read, and the crash
// mark's clearing is saved once the lock is free.
TEST_F(ShellTest, APreferenceLockHeldElsewhereNoLongerStopsTheStart) {
  App::Prefs().SetValue("HadCrash", PlistValue(true));
  ASSERT_TRUE(App::Prefs().Sync(false));
  answers = {QMessageBox::Ok};
  zvtest::HeldLock held(App::Prefs().Path() + ".lock");
  ASSERT_TRUE(held.Held());
  ZelvaneApp& app = make();
  bool done = false;
  app.Event_Open([&] { done = true; });
  ZV_TRY_ASSERT(done);
  ASSERT_FALSE(held.LetGoByWatchdog()) << "the start waited for the lock until it was let go";
  EXPECT_EQ(dialogs, std::vector<QString>{QStringLiteral("crashDialog")});
  EXPECT_FALSE(App::Prefs().HasKey("HadCrash"));
  const std::string path = App::Prefs().Path();
  auto onDisk = [&path] { return SmartPreferences(SmartPreferences::FilePath{path}); };
  EXPECT_TRUE(onDisk().GetBool("HadCrash", false));  // not written yet
  held.Release();
  ZV_TRY_ASSERT(!onDisk().HasKey("HadCrash"));
  EXPECT_TRUE(onDisk().GetBool("CanRoot", false));
}

// The failure dialog of an unhandled exception answers later: HadCrash is
// set meanwhile; Quit runs the orderly quit and keeps it, Ignore clears it.
TEST_F(ShellTest, TheFailureDialogAnswersFromItsCompletion) {
  for (int answer : {int(QMessageBox::Ignore), int(QMessageBox::Ok)}) {
    quits = 0;
    Exceptions::ResetForTesting();
    make();
    answers = {answer};
    try {
      throw std::runtime_error("boom");
    } catch (...) {
      EXPECT_TRUE(Exceptions::HandleUnhandledException(std::current_exception()));
    }
    EXPECT_TRUE(App::Prefs().GetBool("HadCrash", false));  // the dialog is up
    EXPECT_EQ(quits, 0);
    if (answer == QMessageBox::Ok) {
      ZV_TRY_ASSERT_EQ(quits, 1);
      EXPECT_TRUE(App::Prefs().GetBool("HadCrash", false));
    } else {
      ZV_TRY_ASSERT(!App::Prefs().GetBool("HadCrash", true));
      EXPECT_EQ(quits, 0);
    }
    App::Prefs().Remove("HadCrash");
  }
}

// ------------------------------------------------------------- quitting

TEST_F(ShellTest, ClosingTheLastWindowQuitsOnlyWithQuitWhenNoMoreWindows) {
  opener = StandInFindWindow::Open;
  for (bool quitWhenNone : {true, false}) {
    quits = 0;
    ZelvaneApp& app = make();
    App::Prefs().SetValue("QuitWhenNoMoreWindows", PlistValue(quitWhenNone));
    QWidget* a = App::OpenFindWindow({});
    QWidget* b = App::OpenFindWindow({});
    ASSERT_TRUE(a && b);
    EXPECT_EQ(ZelvaneApp::OpenWindowCount(), 2);
    a->close();
    settle();
    EXPECT_EQ(quits, 0);  // another window is open
    b->close();
    settle();
    EXPECT_EQ(quits, quitWhenNone ? 1 : 0) << quitWhenNone;
    EXPECT_EQ(App::IsQuitting(), quitWhenNone || App::IsQuitting());
    (void)app;
  }
}

TEST_F(ShellTest, QuittingStopsTheFirstWindowTimerAndRunsTheHousekeepingOnce) {
  ZelvaneApp& app = make();
  open(app);
  app.Event_NewDocument();
  app.QuitRequest();
  EXPECT_EQ(quits, 1);
  EXPECT_FALSE(TestPeer<ZelvaneApp>::NewDocTimerArmed(app));
  settle();
  EXPECT_TRUE(requests.empty());
  EXPECT_TRUE(App::IsQuitting());
  app.Event_Close();  // the framework's close after QuitOrderly: nothing more
  EXPECT_EQ(quits, 1);
  EXPECT_FALSE(app.Event_CancelClose());
}

// ------------------------------------------------------------ activation

TEST_F(ShellTest, ActivationCountsAndCopiesTheIconPreferences) {
  ZelvaneApp& app = make();
  App::Prefs().SetValue("CollectIconsOnNetworkVols", PlistValue(false));
  App::Prefs().SetValue("GenericIconsOnly", PlistValue(true));
  FoundItemBase::gCollectIconsOnNetworkVols = true;
  FoundItemBase::gGenericIconsOnly = false;
  app.Event_Activate();
  EXPECT_EQ(app.ActivationCount(), 1);
  EXPECT_EQ(App::ActivationCount(), 1);
  EXPECT_TRUE(app.IsActive());
  EXPECT_FALSE(FoundItemBase::gCollectIconsOnNetworkVols);
  EXPECT_TRUE(FoundItemBase::gGenericIconsOnly);
  // A fresh installation checks the news at its first activation, then not
  // again within the interval.
  EXPECT_EQ(newsChecks, 1);
  EXPECT_EQ(App::Prefs().GetInt("NewsCheckLast", 0), ZelvaneApp::DayNumber(QDateTime::currentDateTime()));
  app.Event_Deactivate();
  EXPECT_FALSE(app.IsActive());
  app.Event_Activate();
  EXPECT_EQ(app.ActivationCount(), 2);
  EXPECT_EQ(newsChecks, 1);
  App::Prefs().SetValue("NewsCheckFreq", PlistValue(0));
  App::Prefs().SetValue("NewsCheckLast", PlistValue(0));
  app.Event_Activate();
  EXPECT_EQ(newsChecks, 1);
  EXPECT_EQ(App::Prefs().GetInt("NewsCheckLast", -1), 0);
  FoundItemBase::gCollectIconsOnNetworkVols = false;
  FoundItemBase::gGenericIconsOnly = false;
}

// Another process (the root copy, say) stored a setting while the application
// was in the background: the activation takes it in through the store's
// writer thread and reads the settings again once the save has merged it.
TEST_F(ShellTest, AnActivationTakesInWhatAnotherProcessStored) {
  ZelvaneApp& app = make();
  FoundItemBase::gGenericIconsOnly = false;
  {
    SmartPreferences other(SmartPreferences::FilePath{App::Prefs().Path()});
    other.SetValue("GenericIconsOnly", PlistValue(true));
    ASSERT_TRUE(other.Sync(false));
  }
  EXPECT_FALSE(App::Prefs().GetBool("GenericIconsOnly", false));
  app.Event_Activate();
  ZV_TRY_ASSERT(FoundItemBase::gGenericIconsOnly);
  EXPECT_TRUE(App::Prefs().GetBool("GenericIconsOnly", false));
  FoundItemBase::gGenericIconsOnly = false;
  App::Prefs().Remove("GenericIconsOnly");
}

TEST_F(ShellTest, DayNumbersCountFrom1904InLocalTime) {
  const QDateTime start(QDate(1904, 1, 1), QTime(0, 0), Qt::LocalTime);
  EXPECT_EQ(ZelvaneApp::DayNumber(start), 0);
  EXPECT_EQ(ZelvaneApp::DayNumber(start.addDays(1).addSecs(3600)), 1);
  EXPECT_EQ(ZelvaneApp::DayNumber(QDateTime(QDate(2001, 1, 1), QTime(23, 59), Qt::LocalTime)),
            35430);  // 97 years, 25 leap days
}

// --------------------------------------------------------- update checker

TEST_F(ShellTest, TheUpdateCheckerSetUpWritesItsKeysAndFeed) {
  struct Case {
    int stage;
    bool disable;
    bool betas;
    const char* override_;
    bool setUp;
    const char* feedStart;
    int64_t interval;
    const char* stagBeta;
  };
  const Case cases[] = {
      {3, true, false, "", false, "", 0, ""},
      {0, true, false, "", true, "https://updates.zelvane.example.org/Zelvane/appcast-beta.xml?", 14400,
       "stag=0&bver="},
      {3, false, true, "", true, "https://updates.zelvane.example.org/Zelvane/appcast-beta.xml?", 14400, "stag=3&"},
      {3, false, false, "", true, "https://updates.zelvane.example.org/Zelvane/appcast.xml?", 172800, "stag=3&"},
      {3, false, false, "https://mirror.example.org/feed.xml", true,
       "https://mirror.example.org/feed.xml?lang=", 172800, "stag=3&"},
  };
  for (const Case& c : cases) {
    App::Prefs().RemoveAll();
    if (c.disable) App::Prefs().SetValue("DisableSparkle", PlistValue(true));
    if (c.betas) App::Prefs().SetValue("SUIncludeBetas", PlistValue(true));
    if (*c.override_) App::Prefs().SetValue("SUFeedURLOverride", PlistValue(c.override_));
    App::Prefs().SetValue("SULastCheckTime", PlistValue("not a date"));
    stage = c.stage;
    ZelvaneApp& app = make();
    app.SparkleInit();
    SmartPreferences& p = App::Prefs();
    EXPECT_EQ(p.HasKey("SUFeedURL"), c.setUp) << c.stage << c.disable;
    EXPECT_EQ(p.HasKey("SULastCheckTime"), !c.setUp);
    EXPECT_FALSE(app.SparkleReady());  // no update framework here
    if (!c.setUp) {
      EXPECT_TRUE(app.SparkleFeedURL().isEmpty());
      continue;
    }
    EXPECT_FALSE(p.HasKey("DisableSparkle"));
    EXPECT_EQ(p.GetInt("SUScheduledCheckInterval", 0), c.interval);
    EXPECT_TRUE(p.GetBool("SUSendProfileInfo", false));
    const QString feed = app.SparkleFeedURL();
    EXPECT_TRUE(feed.startsWith(QLatin1String(c.feedStart))) << feed.toStdString();
    EXPECT_TRUE(feed.contains(QLatin1String(c.stagBeta))) << feed.toStdString();
    EXPECT_TRUE(feed.endsWith((c.betas || c.stage < 3) ? QLatin1String("beta=1") : QLatin1String("beta=0")));
    EXPECT_TRUE(feed.contains(QStringLiteral("&bver=") + App::BundleVersion() + QStringLiteral("&bilt=")));
  }
  stage = 3;
}

}  // namespace
