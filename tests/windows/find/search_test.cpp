// A search from the window: Find turns into Stop, the count streams, the
// results window receives the right items and the recent search is filed;
// Escape stops; nothing found notifies once; the result-limit question; an
// application that cannot take the results said once.
#include <QKeyEvent>
#include <QMessageBox>

#include "FindWinFixture.h"
#include "core/Tr.h"
#include "search/SearchCriteria.h"
#include "ui/FileButton.h"
#include "ui/AddChoiceButton.h"
#include "ui/FlowBetterPopupMenu.h"
#include "ui/RemappingFlowPopupMenu.h"
#include "zvtest/PermissionBitsOnly.h"
#include "zvtest/TempTree.h"

namespace {

// Drives a find window over small real folder trees and checks what comes out of it. Apart from
// the last test, the tests fill a TempTree, open a window on its root with a name to look for,
// press Find by mouse, key or PushFindButton, and let the event loop run in the ZV_TRY waits until
// the search has ended. The outcome is then read from records shared through the fixture: `opened`
// for results windows, `notices` and `beeps` for the nothing-found signals, `quitChecks` after a
// close. Dialogs go to `responder`, which must be set before the press: a returned value answers
// the dialog, nullopt leaves it open.
zvtest::TempTree& ReportTree(zvtest::TempTree& tree) {
  // Three of the five names contain "report", one at each depth. The expected path list and the "3
  // items" of the limit question rest on that, so another matching name here changes several
  // tests.
  tree.file("report-1.txt").file("a/report-2.txt").file("a/b/final report.pdf").file("other.txt").file("a/notes.md");
  return tree;
}

TEST_F(FindWinTest, TypingANameAndPressingFindRunsTheSearchToTheResultsWindow) {
  zvtest::TempTree tree;
  ReportTree(tree);
  FindWin* w = MakeWindow(tree.root(), "report");
  w->show();
  EXPECT_TRUE(w->findBut()->isEnabled());
  EXPECT_EQ(w->findBut()->text(), "Find");

  // The running state is sampled inside the signal, because the window may be idle again by the
  // time the test looks. The check right after the click has no wait, so the signal must be
  // emitted from within the click itself.
  bool sawStop = false;
  QObject::connect(w, &FindWin::searchStarted, [&] {
    sawStop = w->findBut()->text() == "Stop" && w->counterTxt()->isVisible() && !w->wherePop()->isEnabled();
    // No row is added, removed or edited while the search runs.
    sawStop = sawStop && !w->addChoiceBut()->isEnabled() && !w->MenuItemEnabled("FindAddChoice") &&
              !w->HandleMenuItem("FindAddChoice") && !w->rows()->objText(0)->isEnabled() &&
              !w->rows()->row(0).subjPop->isEnabled();
  });
  QTest::mouseClick(w->findBut(), Qt::LeftButton);
  EXPECT_TRUE(sawStop);
  ZV_TRY_EQ(opened.size(), size_t(1));
  EXPECT_FALSE(w->Searching());
  EXPECT_EQ(w->findBut()->text(), "Find");
  EXPECT_TRUE(w->wherePop()->isEnabled());
  EXPECT_TRUE(w->addChoiceBut()->isEnabled());
  EXPECT_TRUE(w->rows()->objText(0)->isEnabled());
  EXPECT_EQ(w->rows()->ChoiceMaxIdx(), 0);
  EXPECT_FALSE(w->counterTxt()->isVisible()) << "the counter hides after a search with results";

  // Vectors compare position by position, so the order counts too: ascending by path, "a/b/..."
  // before "a/r..." before "r...".
  const std::vector<std::string> expected = {tree.path("a/b/final report.pdf"), tree.path("a/report-2.txt"),
                                             tree.path("report-1.txt")};
  EXPECT_EQ(PathsOf(*opened[0].results), expected);
  EXPECT_EQ(opened[0].doc->Title(), "Name contains report");
  EXPECT_TRUE(opened[0].results->didSearchSubFolder.load()) << "one folder below a volume root";

  const auto recents = SaveableSearchInfo::AllRecentItems(true);
  ASSERT_EQ(recents.size(), 1u);
  EXPECT_EQ(recents[0]->Title(), "Name contains report");
  EXPECT_EQ(recents[0]->ArgsSearchPaths, std::vector<std::string>{tree.root()});
  EXPECT_TRUE(notices.empty());
}

TEST_F(FindWinTest, TheCounterStreamsWhileTheSearchRuns) {
  zvtest::TempTree tree;
  // 40 folders of 100 files each give the 4000 matches expected below.
  for (int d = 0; d < 40; ++d)
    for (int f = 0; f < 100; ++f) tree.file("d" + std::to_string(d) + "/report" + std::to_string(f));
  FindWin* w = MakeWindow(tree.root(), "report");
  QTest::mouseClick(w->findBut(), Qt::LeftButton);
  // No wait may come between the click and this read: once events run, a status update could
  // replace the starting 0.
  QString first = w->counterTxt()->text();
  EXPECT_EQ(first, "0") << "a search starts at 0";
  ZV_TRY_EQ(opened.size(), size_t(1));
  EXPECT_EQ(opened[0].results->Count(), 4000);
  // The last status shown before the end carried a count and, once the
  // walk reported examined entries, "N / M".
  const QString last = w->counterTxt()->text();
  // toInt() gives 0 for text that is not a plain number. "4000" therefore passes through the
  // second half, "12 / 30" through the first, and a bare "0" fails.
  EXPECT_TRUE(last.contains(" / ") || last.toInt() > 0) << last.toStdString();
}

TEST_F(FindWinTest, EscapeStopsTheSearchAndAStoppedEmptySearchSaysNothing) {
  zvtest::TempTree tree;
  ReportTree(tree);
  FindWin* w = MakeWindow(tree.root(), "no such name anywhere");
  w->show();
  QTest::mouseClick(w->findBut(), Qt::LeftButton);
  ASSERT_TRUE(w->Searching());
  QTest::keyClick(w, Qt::Key_Escape);
  EXPECT_FALSE(w->findBut()->isEnabled()) << "Stop disables the button at once";
  // Stopping takes two steps: the button is disabled during the key press, but Searching() turns
  // false only after the event loop has run, hence the wait.
  ZV_TRY_VERIFY(!w->Searching());
  EXPECT_TRUE(w->findBut()->isEnabled());
  EXPECT_EQ(w->findBut()->text(), "Find");
  // A search that runs to its end without a match may notify or beep, as the cases of the next
  // test show; after a stop neither may happen.
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(beeps, 0);
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(w->counterTxt()->isVisible()) << "the count 0 stays visible";
  // Only the start is compared, since an examined count may follow the 0, as in "0 / 3".
  EXPECT_TRUE(w->counterTxt()->text().startsWith("0"));
}

TEST_F(FindWinTest, NothingFoundNotifiesOnceOrFallsBackToTheBeep) {
  zvtest::TempTree tree;
  ReportTree(tree);
  // The three flags are the input, the last two members the outcome. The beep stands in for a
  // notification that did not get through: in the second case one notice is tried and fails, so
  // both counts are 1; in the third none is tried and only the beep is left.
  struct Case {
    const char* name;
    bool notifyPref, beepPref, delivered;
    size_t notices;
    int beeps;
  } cases[] = {
      {"notification delivered", true, true, true, 1, 0},
      {"no notification service", true, true, false, 1, 1},
      {"notification off, beep on", false, true, true, 0, 1},
      {"both off", false, false, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture's records add up over the cases. Without the reset the second case would see 2
    // notices instead of 1.
    notices.clear();
    beeps = 0;
    notifyDelivers = c.delivered;
    App::Prefs().SetValue("Notify when nothing found", PlistValue(c.notifyPref));
    App::Prefs().SetValue("Beep when nothing found", PlistValue(c.beepPref));
    FindWin* w = MakeWindow(tree.root(), "zzz-nothing");
    bool ended = false;
    // No results window will open to wait for, so the end signal is what the test waits on. The
    // lambda writes to this iteration's `ended` by reference, which is why the window is deleted
    // before the iteration is over.
    QObject::connect(w, &FindWin::searchEnded, [&] { ended = true; });
    w->PushFindButton();
    ZV_TRY_VERIFY(ended);
    EXPECT_EQ(notices.size(), c.notices);
    EXPECT_EQ(beeps, c.beeps);
    // Two of the cases leave the list empty, where notices[0] would be out of range.
    if (!notices.empty()) {
      EXPECT_EQ(notices[0].title, "Zelvane");
      EXPECT_EQ(notices[0].informativeText, "No items found");
      EXPECT_EQ(notices[0].actionButtonTitle, "OK");
      EXPECT_TRUE(notices[0].hasSound);
      EXPECT_EQ(notices[0].userInfo.value("soundName").toString(), "Purr");
    }
    EXPECT_TRUE(opened.empty());
    delete w;
  }
}

// A search whose results go to an application that cannot be started (gone,
// or an entry whose program is missing) says so once, in the window, and
// opens no results window.
TEST_F(FindWinTest, PassingResultsToAnApplicationThatDoesNotStartSaysSoOnce) {
  zvtest::TempTree tree;
  ReportTree(tree);
  tree.text("apps/broken.desktop",
            "[Desktop Entry]\nType=Application\nName=Broken\nExec=/nonexistent/zv-no-such-program %F\n");
  // The two cases fail at different stages: gone.desktop was never created, while broken.desktop
  // can be read and only the program in its Exec line is missing.
  struct Case {
    const char* name;
    std::string app;
    QString said;  // the alert's text, or its start
  } cases[] = {
      {"the application is gone", tree.path("apps/gone.desktop"), Tr::ChosenAppDoesNotExist()},
      {"its program is missing", tree.path("apps/broken.desktop"), Tr::OpeningFailedWithError()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList said;
    responder = [&](QDialog* d) -> std::optional<int> {
      if (auto* box = qobject_cast<QMessageBox*>(d)) said << box->text();
      return QDialog::Accepted;
    };
    FindWin* w = MakeWindow(tree.root(), "report");
    FindCriteriaRows* rows = w->rows();
    rows->ChoiceAdd(SearchCriteria::BySubject(SearchCriteria::kPassResults));
    // Row 0 holds the name criterion from MakeWindow; the row just added comes after it, at index
    // 1.
    rows->row(1).objFileBut->SetTheFile(FolderItem(c.app));
    bool ended = false;
    QObject::connect(w, &FindWin::searchEnded, [&] { ended = true; });
    w->PushFindButton();
    ZV_TRY_VERIFY(ended);
    ZV_TRY_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].startsWith(c.said)) << said[0].toStdString();
    EXPECT_TRUE(opened.empty()) << "no results window";
    // Nothing more comes.
    QCoreApplication::sendPostedEvents();
    // Counted again after the posted events were delivered, since a repeated alert could still
    // have been waiting in the queue.
    EXPECT_EQ(said.size(), 1);
    delete w;
    // The responder refers to this iteration's `said`, so it must not outlive it.
    responder = nullptr;
  }
}

TEST_F(FindWinTest, TheLimitQuestionAndItsThreeAnswers) {
  zvtest::TempTree tree;
  ReportTree(tree);
  // 3 matches against a limit of 2 bring up the question.
  App::Prefs().SetValue("Results Limit", PlistValue(int64_t(2)));
  struct Case {
    const char* name;
    int answer;
    int expectedCount;  // -1: no results window
  } cases[] = {
      {"Show All", QMessageBox::Yes, 3},
      {"Show only 2", QMessageBox::No, 2},
      {"Cancel", QMessageBox::Cancel, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    opened.clear();
    QString text, informative;
    QStringList buttons;
    responder = [&](QDialog* d) -> std::optional<int> {
      auto* box = qobject_cast<QMessageBox*>(d);
      if (!box) return QDialog::Rejected;
      text = box->text();
      informative = box->informativeText();
      for (QAbstractButton* b : box->buttons()) buttons << b->text();
      return c.answer;
    };
    FindWin* w = MakeWindow(tree.root(), "report");
    bool ended = false;
    QObject::connect(w, &FindWin::searchEnded, [&] { ended = true; });
    w->PushFindButton();
    ZV_TRY_VERIFY(ended);
    // There is no further wait from here on: the question, its answer and the results window must
    // all be done when the wait for `ended` returns.
    EXPECT_EQ(text, "Many items found");
    EXPECT_EQ(informative,
              "Your search found 3 items.\n\nDo you really want to see all found items? It can take a "
              "long time to show them all.");
    // The order of a message box's buttons depends on the platform's layout, so they are sorted
    // first. "Show All" comes before "Show only 2" because the comparison is case-sensitive and
    // capitals sort first.
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"Cancel", "Show All", "Show only 2"}));
    if (c.expectedCount < 0) {
      EXPECT_TRUE(opened.empty());
    } else {
      ASSERT_EQ(opened.size(), 1u);
      EXPECT_EQ(opened[0].results->Count(), c.expectedCount);
    }
    delete w;
  }
}

TEST_F(FindWinTest, ClosingTheWindowWhileTheLimitQuestionWaitsCountsAsCancel) {
  zvtest::TempTree tree;
  ReportTree(tree);
  App::Prefs().SetValue("Results Limit", PlistValue(int64_t(1)));
  // A QPointer turns null when its object is destroyed. Here it shows that the question has come;
  // for the window below it shows that the window is gone, without touching a deleted object.
  QPointer<QDialog> question;
  responder = [&](QDialog* d) -> std::optional<int> {
    question = d;
    return std::nullopt;  // let it wait
  };
  QPointer<FindWin> w = MakeWindow(tree.root(), "report");
  w->show();
  w->PushFindButton();
  ZV_TRY_VERIFY(question);
  EXPECT_EQ(UI::OpenDialogCount(), 1);
  w->close();  // deletes itself
  ZV_TRY_VERIFY(!w);
  ZV_TRY_EQ(UI::OpenDialogCount(), 0);
  // One more turn of the event loop, so that a results window still queued would show up in
  // `opened`.
  QTest::qWait(0);
  EXPECT_TRUE(opened.empty());
  ZV_TRY_EQ(quitChecks, 1);
}

TEST_F(FindWinTest, ASecondSearchEndingAtTheLimitAsksNoSecondQuestion) {
  zvtest::TempTree tree;
  ReportTree(tree);
  App::Prefs().SetValue("Results Limit", PlistValue(int64_t(1)));
  std::vector<QPointer<QDialog>> questions;
  responder = [&](QDialog* d) -> std::optional<int> {
    questions.push_back(d);
    return std::nullopt;  // let it wait
  };
  FindWin* w = MakeWindow(tree.root(), "report");
  w->show();
  w->PushFindButton();
  ZV_TRY_EQ(questions.size(), size_t(1));
  // The first search is over and only its question is open, so this press starts a second search
  // instead of stopping one.
  w->PushFindButton();
  ZV_TRY_VERIFY(!w->Searching());
  zvgui::RunPendingEvents();
  EXPECT_EQ(questions.size(), 1u);
  EXPECT_EQ(UI::OpenDialogCount(), 1);
  ASSERT_TRUE(questions[0]);
  // The responder left the question open, so the test answers it by hand. Yes is "Show All", which
  // gives all 3 matches despite the limit of 1.
  questions[0]->done(QMessageBox::Yes);
  ZV_TRY_EQ(opened.size(), size_t(1));
  EXPECT_EQ(opened[0].results->Count(), 3) << "the one answer shows the latest results";
  delete w;
}

TEST_F(FindWinTest, ClosingTheWindowWhileItSearchesCancelsSilently) {
  zvtest::TempTree tree;
  for (int d = 0; d < 20; ++d)
    for (int f = 0; f < 50; ++f) tree.file("d" + std::to_string(d) + "/f" + std::to_string(f));
  // None of the 1000 names contains "zzz", so a search allowed to finish would find nothing; the
  // checks for silence below depend on the close cancelling it first.
  QPointer<FindWin> w = MakeWindow(tree.root(), "zzz");
  w->show();
  w->PushFindButton();
  ASSERT_TRUE(w->Searching());
  w->close();
  ZV_TRY_VERIFY(!w);
  ZV_TRY_EQ(quitChecks, 1);
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(beeps, 0);
  EXPECT_TRUE(opened.empty());
}

TEST_F(FindWinTest, TheEndStateSaysHowManyFoldersCouldNotBeRead) {
  zvtest::TempTree tree;
  tree.file("open/report-1").file("locked/report-2").file("locked/deeper/report-3").file("shut/report-4");
  tree.file("after/report-5").chmod("locked", 0).chmod("shut", 0);
  FindWin* w = MakeWindow(tree.root(), "report");
  w->show();
  const QString rowHelp = w->helpLbl()->text();
  // With an empty help text, the later comparisons with rowHelp would pass on a blank label.
  ASSERT_FALSE(rowHelp.isEmpty());
  {
    // The search's threads read as a normal user would.
    zvtest::PermissionBitsOnly bits;
    // Root reads folders whatever their permission bits say. Without this restriction a run as
    // root would find all five files and no unreadable folder.
    ASSERT_TRUE(bits.Active());
    QTest::mouseClick(w->findBut(), Qt::LeftButton);
    ZV_TRY_EQ(opened.size(), size_t(1));
  }
  EXPECT_EQ(PathsOf(*opened[0].results),
            (std::vector<std::string>{tree.path("after/report-5"), tree.path("open/report-1")}));
  // Two, not three: "locked/deeper" lies inside a folder that cannot be listed, so the walk never
  // learns of it.
  EXPECT_EQ(w->helpLbl()->text(), "Folders that could not be read: 2");
  EXPECT_TRUE(w->helpLbl()->isVisible()) << "the idle status line shows it";

  // A change of the criteria describes another search: the rows' help again.
  w->rows()->objText()->selectAll();
  // Typing replaces the selected text. All five file names contain "report-" as well, so the
  // second search can find 5.
  QTest::keyClicks(w->rows()->objText(), "report-");
  EXPECT_EQ(w->helpLbl()->text(), rowHelp);

  // A search that could read every folder says nothing of them.
  tree.chmod("locked", 0755).chmod("shut", 0755);
  {
    // Restricted again, so that the 5 results come from the restored folder modes and not from
    // root's rights.
    zvtest::PermissionBitsOnly bits;
    QTest::mouseClick(w->findBut(), Qt::LeftButton);
    ZV_TRY_EQ(opened.size(), size_t(2));
  }
  EXPECT_EQ(opened[1].results->Count(), 5);
  EXPECT_EQ(w->helpLbl()->text(), rowHelp);
}

TEST_F(FindWinTest, ReturnPressesFindOnTheNextLoopTurn) {
  zvtest::TempTree tree;
  ReportTree(tree);
  FindWin* w = MakeWindow(tree.root(), "report");
  auto* rows = w->rows();
  QTest::keyClick(rows->objText(), Qt::Key_Return);
  EXPECT_FALSE(w->Searching()) << "the press waits for the next turn";
  ZV_TRY_EQ(opened.size(), size_t(1));
}

// The rows are disabled while the search runs, which moves the focus out of
// the field onto the Stop button; once the search is over, typing goes into
// the field again, also after the results window came and went.
TEST_F(FindWinTest, AfterTheSearchTypingGoesIntoTheFieldAgain) {
  zvtest::TempTree tree;
  ReportTree(tree);
  FindWin* w = MakeWindow(tree.root(), "report");
  w->show();
  QApplication::setActiveWindow(w);
  auto* field = w->rows()->objText(0);
  field->setFocus();
  // Makes sure the focus starts in the field; otherwise the last check would say nothing about its
  // return.
  ASSERT_EQ(w->focusWidget(), field);
  QTest::keyClick(field, Qt::Key_Return);
  ZV_TRY_EQ(opened.size(), size_t(1));
  EXPECT_FALSE(w->Searching());
  // For a window, focusWidget() names the child that gets the focus when the window is activated,
  // so this holds even if the results window is the active one.
  EXPECT_EQ(w->focusWidget(), field);
}

TEST_F(FindWinTest, AnEmptyRowDisablesFind) {
  // This window can live on the stack because it is never closed; close() makes a find window
  // delete itself, as other tests here rely on.
  FindWin w;
  EXPECT_FALSE(w.findBut()->isEnabled());
  EXPECT_TRUE(w.IsVirgin());
  QTest::keyClicks(w.rows()->objText(), "x");
  EXPECT_TRUE(w.findBut()->isEnabled());
  EXPECT_FALSE(w.IsVirgin());
}

}  // namespace
