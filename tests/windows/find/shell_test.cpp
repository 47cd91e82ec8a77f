// What the find window asks of the application: Find All through the
// relaunch as root, a search document that asks for root rights, the
// fallback places when the where choice yields none, the stored window
// positions, the edited mark, the height correction and the first
// activation's screen check.
#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>
#include <QWindow>

#include "FindWinFixture.h"
#include "zvtest/TempTree.h"

namespace {

struct RelaunchRecorder {
  int calls = 0;
  std::vector<std::string> lines;
  App::RelaunchResult answer = App::RelaunchResult::NotStarted;
  RelaunchRecorder() {
    App::Shell().relaunchAsRoot = [this](QWidget*, const std::vector<std::string>& l,
                                         const std::optional<App::Credentials>&) {
      ++calls;
      lines = l;
      return answer;
    };
  }
  ~RelaunchRecorder() { App::Shell().relaunchAsRoot = nullptr; }
};

TEST_F(FindWinTest, FindAllRelaunchesAsRootAndStartsNothingHere) {
  zvtest::TempTree tree;
  tree.file("report.txt");
  RelaunchRecorder relaunch;
  App::Prefs().SetValue("AlwaysFindAll", PlistValue(true));
  FindWin* w = MakeWindow(tree.root(), "report");
  EXPECT_EQ(w->findBut()->text(), "Find All");
  bool started = false;
  QObject::connect(w, &FindWin::searchStarted, [&] { started = true; });
  w->PushFindButton();
  EXPECT_EQ(relaunch.calls, 1);
  EXPECT_FALSE(started);
  EXPECT_FALSE(w->Searching());
  ASSERT_GE(relaunch.lines.size(), 3u);
  EXPECT_EQ(relaunch.lines[0], tree.root());
  EXPECT_EQ(relaunch.lines[2], "0\t9\treport");
  EXPECT_EQ(SaveableSearchInfo::AllRecentItems(true).size(), 1u) << "the recent search is filed all the same";
  EXPECT_FALSE(w->IsVirgin()) << "the changed flag stays as it was";
}

TEST_F(FindWinTest, ADocumentAskingForRootNeverElevatesByItself) {
  zvtest::TempTree tree;
  tree.file("report.txt");
  App::Prefs().SetValue("RestartAppForRoot", PlistValue(true));
  const std::vector<std::string> loaded{tree.root(), "-", "0\t9\treport", "-", "AutoStart", "RunAsRoot"};
  auto makeDoc = [&] {
    auto doc = std::make_shared<SaveableSearchInfo>();
    doc->SetTitleAndArgs("", loaded);
    doc->SavedAutoStart = true;
    return doc;
  };

  {
    // The window shows the search, not started, and asks first; Cancel
    // leaves it so.
    RelaunchRecorder relaunch;
    auto* w = new FindWin;
    bool started = false;
    QObject::connect(w, &FindWin::searchStarted, [&] { started = true; });
    w->DoFindFromSavedInfo(makeDoc(), true, false, false);
    EXPECT_EQ(dialogs, std::vector<QString>{"RunAsRootQuestion"});
    EXPECT_EQ(relaunch.calls, 0);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->rows()->objText()->text(), "report");
    QTest::qWait(20);
    EXPECT_FALSE(started);
    delete w;
  }
  {
    // Yes: the root copy gets the lines as they were loaded, flags and all.
    dialogs.clear();
    responder = [](QDialog* d) -> std::optional<int> {
      return d->objectName() == "RunAsRootQuestion" ? std::optional<int>(QMessageBox::Yes) : std::nullopt;
    };
    RelaunchRecorder relaunch;
    auto* w = new FindWin;
    w->DoFindFromSavedInfo(makeDoc(), true, false, false);
    ZV_TRY_EQ(relaunch.calls, 1);
    EXPECT_EQ(relaunch.lines, loaded);
    EXPECT_TRUE(w->isVisible()) << "it closes only once the root copy runs";
    EXPECT_FALSE(w->Searching());
  }
}

TEST_F(FindWinTest, ADocumentStartingAsRootAsksBeforeFindAll) {
  zvtest::TempTree tree;
  tree.file("report.txt");
  // Without "RestartAppForRoot" the automatic start would be a Find All.
  auto doc = std::make_shared<SaveableSearchInfo>();
  doc->SetTitleAndArgs("", {tree.root(), "-", "0\t9\treport", "-", "AutoStart", "RunAsRoot"});
  doc->SavedAutoStart = true;
  RelaunchRecorder relaunch;
  responder = [](QDialog*) -> std::optional<int> { return QMessageBox::Yes; };
  auto* w = new FindWin;
  w->DoFindFromSavedInfo(doc, true, false, false);
  EXPECT_EQ(dialogs, std::vector<QString>{"RunAsRootQuestion"});
  ZV_TRY_EQ(relaunch.calls, 1);
  ASSERT_GE(relaunch.lines.size(), 4u);
  EXPECT_EQ(relaunch.lines.back(), "-") << "Find All hands over the search without flag lines";
}

// A saved search whose place no longer exists, opened from the file
// manager: its window opens, and the alert naming the place is in front of
// it with the keys, not behind it.
TEST_F(FindWinTest, TheAlertAboutAMissingPlaceIsInFrontOfTheNewWindow) {
  zvtest::TempTree tree;
  auto doc = std::make_shared<SaveableSearchInfo>();
  doc->SetTitleAndArgs("", {tree.path("gone"), "-", "0\t9\treport", "-", "AutoStart"});
  doc->SavedAutoStart = true;
  responder = [](QDialog*) -> std::optional<int> { return std::nullopt; };  // shown for real
  auto* w = new FindWin;
  w->DoFindFromSavedInfo(doc, true, false, false);
  ASSERT_EQ(dialogs, std::vector<QString>{"FindWinMessage"});
  EXPECT_TRUE(w->isVisible());
  QWidget* alert = w->findChild<QMessageBox*>("FindWinMessage");
  ASSERT_TRUE(alert);
  ZV_TRY_VERIFY(QApplication::activeWindow() == alert);
  EXPECT_TRUE(static_cast<QMessageBox*>(alert)->text().contains("gone"));
  QTest::keyClick(alert, Qt::Key_Escape);
  ZV_TRY_VERIFY(w->findChild<QMessageBox*>("FindWinMessage") == nullptr);
  delete w;
}

TEST_F(FindWinTest, FindAllSaysWhenItIsUnavailable) {
  zvtest::TempTree tree;
  tree.file("report.txt");
  RelaunchRecorder relaunch;
  App::Shell().canRelaunchAsRoot = [] { return false; };  // a pure Wayland session
  App::Prefs().SetValue("AlwaysFindAll", PlistValue(true));
  FindWin* w = MakeWindow(tree.root(), "report");
  EXPECT_EQ(w->findBut()->text(), "Find All unavailable");
  EXPECT_TRUE(w->findBut()->toolTip().contains("X11"));
  w->PushFindButton();
  EXPECT_EQ(relaunch.calls, 0);
  // Said once, in an alert on the window.
  ZV_TRY_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0], "FindWinMessage");
  EXPECT_EQ(beeps, 0);
  EXPECT_FALSE(w->Searching());
  App::Shell().canRelaunchAsRoot = nullptr;
  App::Prefs().SetValue("AlwaysFindAll", PlistValue(false));
  w->PushFindButton();
  EXPECT_TRUE(w->Searching() || !opened.empty()) << "Find itself still works";
}

TEST_F(FindWinTest, AnEmptySelectionBeepsAndTheFallbackPathsThatExistAreSearched) {
  zvtest::TempTree tree;
  tree.file("in/report.txt").file("other/report.txt");
  QGuiApplication::clipboard()->clear();
  PlistValue::Array fallback{PlistValue(tree.path("in")), PlistValue(tree.path("missing"))};
  App::Prefs().SetValue("Fallback Search Paths", PlistValue(fallback));
  FindWin* w = MakeWindow(tree.root(), "report");
  w->wherePop()->setCurrentIndex(3);  // "in copied files", with nothing selected
  w->PushFindButton();
  EXPECT_EQ(beeps, 1);
  ZV_TRY_EQ(opened.size(), size_t(1));
  EXPECT_EQ(PathsOf(*opened[0].results), std::vector<std::string>{tree.path("in/report.txt")});
}

TEST_F(FindWinTest, NoPlaceAndNoFallbackSaysSoAndStartsNothing) {
  QGuiApplication::clipboard()->clear();
  FindWin* w = new FindWin;
  QTest::keyClicks(w->rows()->objText(), "report");
  w->wherePop()->setCurrentIndex(3);
  QString message;
  responder = [&](QDialog* d) -> std::optional<int> {
    if (auto* box = qobject_cast<QMessageBox*>(d)) message = box->text();
    return QDialog::Accepted;
  };
  w->PushFindButton();
  EXPECT_FALSE(w->Searching());
  ZV_TRY_EQ(UI::OpenDialogCount(), 0);
  EXPECT_EQ(message, "There are no disks chosen.\n\nYou need to choose on which disks you want to search.");
  EXPECT_FALSE(w->counterTxt()->isVisible());
}

TEST_F(FindWinTest, TheClipboardsFilesStandForTheFinderSelection) {
  zvtest::TempTree tree;
  tree.file("sel/report.txt").file("elsewhere/report.txt");
  auto* data = new QMimeData;
  data->setUrls({QUrl::fromLocalFile(QString::fromStdString(tree.path("sel/report.txt")))});
  QGuiApplication::clipboard()->setMimeData(data);
  FindWin* w = MakeWindow(tree.root(), "report");
  w->wherePop()->setCurrentIndex(3);
  w->PushFindButton();
  ZV_TRY_EQ(opened.size(), size_t(1));
  EXPECT_EQ(PathsOf(*opened[0].results), std::vector<std::string>{tree.path("sel/report.txt")});
  QGuiApplication::clipboard()->clear();
}

TEST_F(FindWinTest, MovingAFindWindowStoresThePositionsOfAllOfThem) {
  auto* a = new FindWin;
  auto* b = new FindWin;
  a->show();
  b->show();
  ZV_TRY_VERIFY(QTest::qWaitForWindowExposed(a) && QTest::qWaitForWindowExposed(b));
  QTest::qWait(20);  // both painted: placement is stored from now on
  // Places are the content area's, as the placement sets them.
  a->setGeometry(QRect(QPoint(111, 122), a->size()));
  b->setGeometry(QRect(QPoint(333, 344), b->size()));
  SmartPreferences& prefs = App::Prefs();
  EXPECT_EQ(prefs.GetInt("FindWin.left", -1), 111);
  EXPECT_EQ(prefs.GetInt("FindWin.top", -1), 122);
  EXPECT_EQ(prefs.GetInt("FindWin-2.left", -1), 333);
  EXPECT_EQ(prefs.GetInt("FindWin-2.top", -1), 344);
  EXPECT_EQ(prefs.GetInt("FindWin.width", -1), b->width());
  EXPECT_FALSE(prefs.HasKey("FindWin-1.left")) << "no key carries the number 1";
}

TEST_F(FindWinTest, TheEditedMarkShowsInTheTitleWithoutAWarning) {
  static QStringList warnings;
  warnings.clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& m) {
        if (type == QtWarningMsg) warnings << m;
      });
  auto* w = new FindWin;
  w->show();
  ZV_TRY_VERIFY(QTest::qWaitForWindowExposed(w));
  const QString plain = w->Title();
  w->setWindowModified(true);
  EXPECT_EQ(w->windowHandle()->title(), plain + "*");
  w->setWindowModified(false);
  EXPECT_EQ(w->windowHandle()->title(), plain);
  qInstallMessageHandler(previous);
  EXPECT_TRUE(warnings.filter("placeholder").isEmpty()) << warnings.join("\n").toStdString();
}

TEST_F(FindWinTest, AWindowOnePixelShortOfItsFullHeightIsMadeFull) {
  struct Case {
    const char* name;
    int shortBy;
    int expectedShortBy;
  };
  for (const Case& c : {Case{"one pixel short", 1, 0}, Case{"two pixels short", 2, 2}}) {
    auto* w = new FindWin;
    w->show();
    ZV_TRY_VERIFY(QTest::qWaitForWindowExposed(w));
    const int full = w->maximumHeight();
    ASSERT_LT(full, QWIDGETSIZE_MAX) << "the rows set the full height";
    w->setMinimumHeight(full - 10);  // room below the full height, as with several rows
    w->resize(w->width(), full - c.shortBy);
    ZV_TRY_EQ(w->height(), full - c.expectedShortBy);
    w->close();
  }
}

TEST_F(FindWinTest, EveryNewWindowIsBroughtBackOnScreenAtItsFirstActivation) {
  // A closed window's memory is usually where the next one is made: each
  // window must be checked on its own first activation all the same.
  for (int round = 0; round < 3; ++round) {
    auto* w = new FindWin;
    w->setGeometry(QRect(QPoint(-4000, -4000), w->size()));
    w->show();
    w->activateWindow();
    ZV_TRY_VERIFY(QTest::qWaitForWindowActive(w));
    EXPECT_TRUE(QGuiApplication::screenAt(w->geometry().topLeft())) << "round " << round;
    delete w;
  }
}

}  // namespace
