// The window's search document: export of the where choice, Save As and the
// window's title, restoring a saved search and its automatic start, Reset,
// and a damaged "#n" place.
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProxyStyle>
#include <QStyleFactory>

#include "FindWinFixture.h"
#include "core/Tr.h"
#include "platform/PathParts.h"
#include "ui/AddChoiceButton.h"
#include "zvgui/Wait.h"
#include "zvtest/TempTree.h"
#include "zvtest/Try.h"

namespace {

// The lines are the places, a "-", one tab-separated line for each criterion, a second "-", then
// options such as NoAutoStart. {"#1", "-", "0\t9\tbig", "-"} is pop-up row 1 with a single
// criterion whose text is "big".
SaveableSearchInfoPtr DocOf(const std::vector<std::string>& lines) {
  auto doc = std::make_shared<SaveableSearchInfo>();
  doc->SetTitleAndArgs("", lines);
  return doc;
}

// A fixed row of the pop-up is written as "#" and its index, so row 2 gives "#2". Dropped folders
// are written as full paths, in the order they were dropped.
TEST_F(FindWinTest, ExportWritesTheWhereChoiceAsPlaceLines) {
  zvtest::TempTree tree;
  tree.dir("Documents").dir("Pictures");
  FindWin w;
  QTest::keyClicks(w.rows()->objText(), "report");

  w.wherePop()->setCurrentIndex(2);
  EXPECT_EQ(w.CurrentSearchInfo()->ArgsSearchPaths, std::vector<std::string>{"#2"});
  w.DropOnWherePop({tree.path("Documents"), tree.path("Pictures")}, false);
  EXPECT_EQ(w.CurrentSearchInfo()->ArgsSearchPaths,
            (std::vector<std::string>{tree.path("Documents"), tree.path("Pictures")}));
  ASSERT_EQ(w.CurrentSearchInfo()->ArgsSearchSpecs.size(), 1u);
  EXPECT_EQ(w.CurrentSearchInfo()->ArgsSearchSpecs[0]->ObjText(), "report");
}

// Save As asks twice, first for the file and then whether the search starts when opened, so the
// responder tells the two dialogs apart by their class. The title is polled because the save may
// finish after FileSaveAs returns.
TEST_F(FindWinTest, SaveAsTitlesTheWindowAfterTheFileAndClearsTheChangedMark) {
  zvtest::TempTree tree;
  const std::string file = tree.path("Big files.zvn");
  FindWin w;
  w.show();
  QTest::keyClicks(w.rows()->objText(), "big");
  // Typing must have marked the window changed, or the later check that saving clears the mark
  // would prove nothing.
  EXPECT_FALSE(w.IsVirgin());
  QString suggested;
  responder = [&](QDialog* d) -> std::optional<int> {
    if (auto* chooser = qobject_cast<QFileDialog*>(d)) {
      // Read before selectFile below, which would replace the window's own suggestion with the
      // test's file.
      suggested = chooser->selectedFiles().value(0);
      // Qt's own dialog, not the desktop's, so that the selection is made inside this process.
      chooser->setOption(QFileDialog::DontUseNativeDialog, true);
      chooser->selectFile(QString::fromStdString(file));
      return QDialog::Accepted;
    }
    if (qobject_cast<QMessageBox*>(d)) return 3;  // "Just Open"
    return QDialog::Rejected;
  };
  w.FileSaveAs();
  ZV_TRY_EQ(w.Title(), QString("Big files"));
  // The suggested name is put together from the criterion: "Name contains" and the typed "big",
  // then the extension.
  EXPECT_TRUE(suggested.endsWith("Name contains big.zvn")) << suggested.toStdString();
  EXPECT_EQ(w.SavedSearchFile(), file);
  EXPECT_TRUE(w.IsVirgin()) << "saved: no longer changed";
  // A fresh document is loaded, so the checks read what reached the disk and not what the window
  // still holds.
  SaveableSearchInfo loaded;
  ASSERT_TRUE(loaded.Load(file));
  loaded.ParseArgs(true);
  ASSERT_EQ(loaded.ArgsSearchSpecs.size(), 1u);
  EXPECT_EQ(loaded.ArgsSearchSpecs[0]->ObjText(), "big");
  EXPECT_TRUE(loaded.ArgsNoAutoStart) << "Just Open";
}

// A saved search's file name titles the window printed, as every list shows
// a name; the document keeps the name as written, which the next save
// writes into the file.
TEST_F(FindWinTest, AnOddFileNameTitlesTheWindowPrinted) {
  zvtest::TempTree tree;
  const std::string file = tree.path("odd \xE2\x80\xAEtxt.exe\xE2\x80\xAC \\u202E.zvn");
  auto doc = DocOf({"#1", "-", "0\t9\tbig", "-"});
  // With its file set, the document has a place to be saved to, so the FileSave below writes there
  // without asking, before it returns.
  doc->SavedSearchFile = file;
  FindWin w;
  w.DoFindFromSavedInfo(doc, true, false, false);
  EXPECT_EQ(w.Title().toStdString(), "odd \\u202Etxt.exe\\u202C \\\\u202E");
  w.FileSave();
  SaveableSearchInfo saved;
  ASSERT_TRUE(saved.Load(file));
  saved.ParseArgs(true);
  // The file must hold the raw name. Had the printed form been saved, its backslashes would be
  // doubled again each time it was shown.
  EXPECT_EQ(saved.Title(), "odd \xE2\x80\xAEtxt.exe\xE2\x80\xAC \\u202E");
  EXPECT_EQ(w.Title().toStdString(), "odd \\u202Etxt.exe\\u202C \\\\u202E");
}

// A style that lays out dialog buttons as one desktop does (the GTK theme's
// is the GNOME order, with Cancel first).
class ButtonLayoutStyle : public QProxyStyle {
 public:
  // QProxyStyle takes ownership of the Fusion style given to it. A fixed base style leaves the
  // button layout as the one thing that differs between runs.
  ButtonLayoutStyle(QDialogButtonBox::ButtonLayout layout)
      : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), mLayout(layout) {}
  // QDialogButtonBox asks the style for this hint to order its buttons; other hints go on to
  // Fusion.
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returned) const override {
    if (hint == SH_DialogButtonLayout) return mLayout;
    return QProxyStyle::styleHint(hint, option, widget, returned);
  }

 private:
  QDialogButtonBox::ButtonLayout mLayout;
};

// Save As's question whether the search starts once opened, under each of
// the toolkit's dialog button layouts: Return answers Auto Start and Escape
// Cancel, whatever order the buttons stand in.
TEST_F(FindWinTest, TheAutoStartQuestionAnswersReturnWithAutoStartAndEscapeWithCancelInEveryButtonLayout) {
  // The name is kept, not the pointer, because setStyle takes ownership of the new style and
  // deletes the one it replaces.
  const QString savedStyle = QApplication::style()->name();
  const struct {
    const char* name;
    QDialogButtonBox::ButtonLayout layout;
  } layouts[] = {{"Windows", QDialogButtonBox::WinLayout},
                 {"Mac", QDialogButtonBox::MacLayout},
                 {"KDE", QDialogButtonBox::KdeLayout},
                 {"GNOME", QDialogButtonBox::GnomeLayout},
                 {"Android", QDialogButtonBox::AndroidLayout}};
  zvtest::TempTree tree;
  for (const auto& l : layouts) {
    QApplication::setStyle(new ButtonLayoutStyle(l.layout));
    for (const bool escape : {false, true}) {
      SCOPED_TRACE(testing::Message() << l.name << (escape ? ", Escape" : ", Return"));
      // Each run has its own file, such as "KDE-escape.zvn", so the check that Escape saved
      // nothing cannot trip over the file of the Return run before it.
      const std::string file = tree.path(std::string(l.name) + (escape ? "-escape" : "-return") + ".zvn");
      FindWin w;
      w.show();
      QTest::keyClicks(w.rows()->objText(), "big");
      responder = [&](QDialog* d) -> std::optional<int> {
        if (auto* chooser = qobject_cast<QFileDialog*>(d)) {
          chooser->setOption(QFileDialog::DontUseNativeDialog, true);
          chooser->selectFile(QString::fromStdString(file));
          return QDialog::Accepted;
        }
        if (qobject_cast<QMessageBox*>(d)) return std::nullopt;  // shown, answered by a key
        return QDialog::Rejected;
      };
      w.FileSaveAs();
      QPointer<QMessageBox> box;
      // The question comes up only after the file dialog has been answered, so the lookup is
      // repeated inside the condition until the box exists and is visible.
      ZV_TRY_ASSERT((box = w.findChild<QMessageBox*>(QStringLiteral("AutoStartQuestion"))) && box->isVisible());
      ASSERT_TRUE(QTest::qWaitForWindowExposed(box.data()));
      // Return presses the default button and Escape the escape button. Checking both before the
      // key is sent tells a wrong button from a key that went astray.
      EXPECT_TRUE(box->defaultButton() && box->defaultButton()->text() == Tr::Auto_Start());
      EXPECT_TRUE(box->escapeButton() && box->escapeButton()->text() == Tr::Cancel());
      // The key goes where a desktop sends it: to the widget with the focus.
      QWidget* focus = box->focusWidget() ? box->focusWidget() : box.data();
      QTest::keyClick(focus, escape ? Qt::Key_Escape : Qt::Key_Return);
      // Waiting for the dialog to close comes first; until then a missing file would not show that
      // Escape cancelled the save.
      ZV_TRY_EQ(UI::OpenDialogCount(), 0);
      if (escape) {
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(file))) << "Escape saved";
        EXPECT_TRUE(w.SavedSearchFile().empty());
        continue;
      }
      ZV_TRY_EQ(w.SavedSearchFile(), file);
      SaveableSearchInfo loaded;
      ASSERT_TRUE(loaded.Load(file));
      loaded.ParseArgs(true);
      EXPECT_FALSE(loaded.ArgsNoAutoStart) << "Return chose Just Open";
    }
  }
  QApplication::setStyle(savedStyle);
}

// A search never saved is offered among the user's files, not in whatever
// folder the program was started from; a saved one next to its file.
TEST_F(FindWinTest, TheSaveDialogOpensInTheFilesFolderElseAmongTheUsersFiles) {
  zvtest::TempTree tree;
  tree.dir("kept");
  const std::string file = tree.path("kept/Big files.zvn");
  FindWin w;
  w.show();
  QTest::keyClicks(w.rows()->objText(), "big");
  QString folder;
  QString title;
  std::string choose;
  responder = [&](QDialog* d) -> std::optional<int> {
    if (auto* chooser = qobject_cast<QFileDialog*>(d)) {
      folder = chooser->directory().absolutePath();
      title = chooser->windowTitle();
      // An empty choice cancels the dialog once its folder and title are noted. The second case
      // does this, so the window's saved file is still the first case's at the end.
      if (choose.empty()) return QDialog::Rejected;
      chooser->selectFile(QString::fromStdString(choose));
      return QDialog::Accepted;
    }
    if (qobject_cast<QMessageBox*>(d)) return 3;  // "Just Open"
    return QDialog::Rejected;
  };
  struct Case {
    const char* name;
    std::function<void()> command;
    std::string choose;
    std::function<void()> check;
  };
  // The order matters: the first case saves the search into "kept", and the second needs a saved
  // search to show that the dialog opens there.
  const std::vector<Case> cases = {
      {"save, never saved", [&] { w.FileSave(); }, file,
       [&] {
         EXPECT_NE(folder, QDir::currentPath());
         EXPECT_TRUE(folder.startsWith(QDir::homePath())) << folder.toStdString();
       }},
      {"save as, saved", [&] { w.FileSaveAs(); }, "", [&] { EXPECT_EQ(folder.toStdString(), tree.path("kept")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared so that a folder noted by the case before cannot hide a dialog that never came.
    folder.clear();
    choose = c.choose;
    c.command();
    ZV_TRY_EQ(UI::OpenDialogCount(), 0);
    ASSERT_FALSE(folder.isEmpty()) << "no Save dialog";
    EXPECT_EQ(title.toStdString(), "Zelvane - Save");
    c.check();
  }
  EXPECT_EQ(w.SavedSearchFile(), file);
}

TEST_F(FindWinTest, ACancelledSaveDialogChangesNothing) {
  FindWin w;
  QTest::keyClicks(w.rows()->objText(), "big");
  const QString title = w.windowTitle();
  w.FileSaveAs();  // the default responder cancels
  ZV_TRY_EQ(UI::OpenDialogCount(), 0);
  EXPECT_EQ(w.windowTitle(), title);
  EXPECT_TRUE(w.SavedSearchFile().empty());
  // The typed text is still unsaved, so the changed mark has to outlive the cancelled dialog.
  EXPECT_FALSE(w.IsVirgin());
}

TEST_F(FindWinTest, ASaveWhoseExportFailsWritesNothingAndKeepsTheChangedMark) {
  zvtest::TempTree tree;
  const std::string file = tree.path("kept.zvn");
  // The old text differs from anything the window would export, so even a partial write would
  // show.
  tree.text("kept.zvn", "old content\r");
  auto doc = DocOf({"#1", "-", "0\t9\told", "-"});
  doc->SavedSearchFile = file;
  FindWin w;
  w.DoFindFromSavedInfo(doc, true, false, false);
  QTest::keyClicks(w.rows()->objText(), "new");
  w.wherePop()->setCurrentIndex(-1);  // no valid where choice: the export fails
  w.FileSave();
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(w.wherePop()->currentIndex(), 1) << "the pop-up falls back to local disks";
  EXPECT_FALSE(w.IsVirgin());
  // The mark the user sees in the title bar must agree with IsVirgin.
  EXPECT_TRUE(w.isWindowModified());
  SaveableSearchInfo still;
  ASSERT_TRUE(still.Load(file));
  // The carriage return ends the line and is not part of it, so the untouched file reads back as
  // the single line "old content".
  EXPECT_EQ(still.Args(), std::vector<std::string>{"old content"});
}

TEST_F(FindWinTest, ASavedSearchWithAutoStartStartsOnTheNextLoopTurn) {
  zvtest::TempTree tree;
  tree.file("report.txt");
  auto doc = DocOf({tree.root(), "-", "0\t9\treport", "-"});
  doc->SavedAutoStart = true;
  auto* w = new FindWin;
  bool started = false;
  QObject::connect(w, &FindWin::searchStarted, [&] { started = true; });
  w->DoFindFromSavedInfo(doc, true, false, false);
  EXPECT_TRUE(w->isVisible());
  EXPECT_FALSE(started) << "the start waits for the next turn of the event loop";
  EXPECT_EQ(w->rows()->objText()->text(), "report");
  // A folder that is not a fixed row gets an entry of its own, showing only the last part of its
  // path.
  EXPECT_EQ(w->wherePop()->currentText(), "inside: " + QString::fromStdString(Platform::NameOf(tree.root())));
  // The fixture's hook receives the finished results in place of a results window.
  ZV_TRY_EQ(opened.size(), size_t(1));
  EXPECT_TRUE(started);
  EXPECT_EQ(opened[0].results->Count(), 1);
}

TEST_F(FindWinTest, NoAutoStartOrAMissingPlaceShowsTheSearchWithoutStartingIt) {
  zvtest::TempTree tree;
  tree.file("report.txt");
  // `messages` is the number of dialogs expected: none when the document itself says NoAutoStart,
  // one when its place cannot be used.
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    size_t messages;
  } cases[] = {
      {"NoAutoStart", {tree.root(), "-", "0\t9\treport", "-", "NoAutoStart"}, 0},
      {"a folder that is gone", {tree.path("gone"), "-", "0\t9\treport", "-"}, 1},
      // A row index beyond the fixed rows is refused, never used.
      {"a damaged row index", {"#9", "-", "0\t9\treport", "-"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs.clear();
    auto doc = DocOf(c.lines);
    // Set in each case, so that only the document's own lines can hold the start back.
    doc->SavedAutoStart = true;
    auto* w = new FindWin;
    bool started = false;
    QObject::connect(w, &FindWin::searchStarted, [&] { started = true; });
    // A refused "#9" must leave the pop-up on the row it had before the document came.
    const int before = w->wherePop()->currentIndex();
    w->DoFindFromSavedInfo(doc, true, true, false);
    // An automatic start comes on a later turn of the event loop, so the loop has to run before
    // its absence means anything.
    zvgui::RunPendingEvents();
    EXPECT_FALSE(started);
    EXPECT_EQ(dialogs.size(), c.messages);
    if (std::string(c.name) == "a damaged row index") {
      EXPECT_EQ(w->wherePop()->currentIndex(), before);
    }
    delete w;
  }
}

TEST_F(FindWinTest, ResetCancelsAPendingAutomaticStart) {
  zvtest::TempTree tree;
  tree.file("report.txt");
  auto doc = DocOf({tree.root(), "-", "0\t9\treport", "-"});
  doc->SavedAutoStart = true;
  auto* w = new FindWin;
  bool started = false;
  QObject::connect(w, &FindWin::searchStarted, [&] { started = true; });
  w->DoFindFromSavedInfo(doc, true, false, false);
  // Called before the loop has turned, while the automatic start is still waiting.
  w->Reset();  // the window is handed out for another document
  zvgui::RunPendingEvents();
  EXPECT_FALSE(started);
  EXPECT_TRUE(w->SavedSearchFile().empty());
}

// A reopened content text shows and is written again as it was typed (a
// Kelvin sign stays one), a name as it was stored.
TEST_F(FindWinTest, AReopenedContentTextKeepsTheCharactersAsTyped) {
  // The three bytes are the Kelvin sign, U+212A. The literal is split because a hex escape takes
  // in every hex digit after it, and the "e" of "elvin" is one.
  const std::string kelvin =
      "\xE2\x84\xAA"
      "elvin";
  const std::string content = "24\t0\t" + kelvin;
  const std::string name = "0\t9\tKelvin";
  auto doc = DocOf({"#1", "-", content, name, "-"});
  FindWin w;
  w.DoFindFromSavedInfo(doc, true, false, false);
  // ChoiceMaxIdx is the highest row index, not a count, so two rows give 1.
  ASSERT_EQ(w.rows()->ChoiceMaxIdx(), 1);
  EXPECT_EQ(w.rows()->objText(1)->text(), "Kelvin");
  EXPECT_EQ(w.rows()->objText(0)->text(), QString::fromStdString(kelvin));
  const SaveableSearchInfoPtr now = w.CurrentSearchInfo();
  ASSERT_EQ(now->ArgsSearchSpecs.size(), 2u);
  // A content row keeps two forms of its text. Export gives back the Kelvin sign as typed, while
  // ObjText gives the normalized form, in which the sign has become a plain K.
  EXPECT_EQ(now->ArgsSearchSpecs[0]->Export(), content);
  EXPECT_EQ(now->ArgsSearchSpecs[0]->ObjText(), "Kelvin");
  EXPECT_EQ(now->ArgsSearchSpecs[1]->Export(), name);
}

TEST_F(FindWinTest, TheOpenerReusesAnUntouchedWindowAndOpensSearches) {
  // Installs the opener that App::OpenFindWindow goes through; without it the requests below would
  // not reach FindWin.
  FindWin::RegisterWithApp();
  App::FindWindowRequest empty;
  empty.inNewWindow = true;
  QWidget* first = App::OpenFindWindow(empty);
  ASSERT_NE(qobject_cast<FindWin*>(first), nullptr);
  EXPECT_TRUE(first->isVisible());
  App::FindWindowRequest reuse;
  reuse.inNewWindow = false;
  reuse.search = DocOf({"#1", "-", "0\t9\tnotes", "-"});
  QWidget* second = App::OpenFindWindow(reuse);
  EXPECT_EQ(second, first) << "the untouched window is reused";
  EXPECT_EQ(static_cast<FindWin*>(second)->rows()->objText()->text(), "notes");
  EXPECT_EQ(static_cast<FindWin*>(second)->wherePop()->currentIndex(), 1);
  // The opener is process-wide and the fixture does not clear it, so the test does.
  App::SetFindWindowOpener({});
}

TEST_F(FindWinTest, ReopeningAChangedSavedSearchBringsItsWindowForward) {
  FindWin::RegisterWithApp();
  zvtest::TempTree tree;
  tree.text("notes.zvn", "saved");
  // Each call builds a new document, so the open window can be recognised by the saved file's path
  // but not by a shared document object. inNewWindow is true, and still the changed window must
  // win.
  auto request = [&] {
    App::FindWindowRequest r;
    r.inNewWindow = true;
    r.search = DocOf({"#1", "-", "0\t9\tnotes", "-"});
    r.search->SavedSearchFile = tree.path("notes.zvn");
    return r;
  };
  auto* first = qobject_cast<FindWin*>(App::OpenFindWindow(request()));
  ASSERT_NE(first, nullptr);
  // Lets whatever the opening posted finish before the typing, so that the change is the user's
  // alone.
  zvgui::RunPendingEvents();
  QTest::keyClicks(first->rows()->objText(), "changed");
  ASSERT_FALSE(first->IsVirgin());
  // The keys go in wherever the cursor stands, so the resulting text is read back and not assumed.
  const QString edited = first->rows()->objText()->text();
  QWidget* again = App::OpenFindWindow(request());
  EXPECT_EQ(again, first) << "the window holding the changed document comes forward";
  EXPECT_EQ(FindWin::OpenWindows().size(), 1u);
  EXPECT_EQ(first->rows()->objText()->text(), edited) << "the changes stay";
  App::SetFindWindowOpener({});
}

// A document of `rows` rows, each "Name contains" one of the words.
SaveableSearchInfoPtr LongDoc(const std::string& place, int rows) {
  std::vector<std::string> lines = {place, "-"};
  // Even rows say "rep" and odd ones "report". Of 120 rows the last has index 119 and says
  // "report", the one before it "rep", which lets a test see that the end arrived in order.
  for (int i = 0; i < rows; ++i) lines.push_back("0\t9\t" + std::string(i % 2 ? "report" : "rep"));
  lines.push_back("-");
  return DocOf(lines);
}

// Must be larger than kFirstRows, or the whole document would be made at once and Building() would
// be false.
constexpr int kLongRows = 120;

TEST_F(FindWinTest, ALongDocumentsRowsComeOverSeveralTurnsAndCountMeanwhile) {
  auto* w = new FindWin;
  FindCriteriaRows* rows = w->rows();
  w->DoFindFromSavedInfo(LongDoc("#1", kLongRows), true, false, false);
  ASSERT_TRUE(rows->Building()) << "a long document is not made in one turn";
  // Only the first batch exists when DoFindFromSavedInfo returns; the rest is made on later turns.
  EXPECT_EQ(rows->ChoiceMaxIdx() + 1, int(FindCriteriaRows::kFirstRows));
  EXPECT_FALSE(w->findBut()->isEnabled()) << "nothing starts before the last row";
  EXPECT_FALSE(w->addChoiceBut()->isEnabled());
  EXPECT_FALSE(w->HandleMenuItem("FindAddChoice"));
  // Meanwhile the rows still to come are the document's criteria all the same.
  EXPECT_EQ(w->CurrentSearchInfo()->ArgsSearchSpecs.size(), size_t(kLongRows));

  // One turn makes one slice, no more.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  // An upper limit, not an exact count: what matters is that a single turn does not make more than
  // one slice.
  EXPECT_LE(rows->ChoiceMaxIdx() + 1, int(FindCriteriaRows::kFirstRows) + FindCriteriaRows::kSliceRows);

  ZV_TRY_VERIFY(!rows->Building());
  ASSERT_EQ(rows->ChoiceMaxIdx() + 1, kLongRows);
  EXPECT_EQ(rows->objText(kLongRows - 1)->text(), "report");
  EXPECT_EQ(rows->objText(kLongRows - 2)->text(), "rep");
  EXPECT_TRUE(w->findBut()->isEnabled());
  EXPECT_TRUE(w->addChoiceBut()->isEnabled());
  EXPECT_EQ(w->CurrentSearchInfo()->ArgsSearchSpecs.size(), size_t(kLongRows));
  EXPECT_TRUE(w->IsVirgin()) << "rows a document made are no input of the user";
}

TEST_F(FindWinTest, ALongDocumentsAutomaticStartWaitsForItsLastRow) {
  zvtest::TempTree tree;
  tree.file("report.txt").file("rep.txt");
  auto doc = LongDoc(tree.root(), kLongRows);
  doc->SavedAutoStart = true;
  auto* w = new FindWin;
  // Stays -1 if the signal never comes. The count is taken inside the handler because by the end
  // all rows exist, whether or not the start waited for them.
  int rowsAtStart = -1;
  QObject::connect(w, &FindWin::searchStarted, [&] { rowsAtStart = w->rows()->ChoiceMaxIdx() + 1; });
  w->DoFindFromSavedInfo(doc, true, false, false);
  // The rows come over many turns and the search runs after them: under the
  // sanitizers on a busy machine that takes longer than the usual wait.
  (void)QTest::qWaitFor([&] { return opened.size() == size_t(1); }, 30000);
  ASSERT_EQ(opened.size(), size_t(1)) << "the automatic start never opened its results";
  EXPECT_EQ(rowsAtStart, kLongRows);
  // A file has to meet every row: rep.txt meets the "rep" rows but fails the "report" ones, so
  // only report.txt is left.
  EXPECT_EQ(PathsOf(*opened[0].results), std::vector<std::string>{tree.path("report.txt")});
}

TEST_F(FindWinTest, ClosingTheWindowOrASecondDocumentWhileALongOneComesIn) {
  {
    SCOPED_TRACE("closing");
    // The window deletes itself after close(), and the QPointer turns null when it does. Rows
    // still to come must not reach it after that.
    QPointer<FindWin> w = new FindWin;
    w->show();
    w->DoFindFromSavedInfo(LongDoc("#1", kLongRows), true, false, false);
    ASSERT_TRUE(w->rows()->Building());
    w->close();
    ZV_TRY_VERIFY(!w);
  }
  {
    SCOPED_TRACE("a second document");
    auto* w = new FindWin;
    w->DoFindFromSavedInfo(LongDoc("#1", kLongRows), true, false, false);
    ASSERT_TRUE(w->rows()->Building());
    w->DoFindFromSavedInfo(DocOf({"#1", "-", "0\t9\tother", "22\t9\t/tmp", "-"}), true, false, false);
    // Loading another document drops the unmade rows of the first at once, and two rows are few
    // enough to be made in the same call.
    EXPECT_FALSE(w->rows()->Building());
    // Gives a leftover slice of the first document its chance to run, so that the row count below
    // would reveal it.
    zvgui::RunPendingEvents();
    ASSERT_EQ(w->rows()->ChoiceMaxIdx(), 1) << "nothing of the first document follows";
    EXPECT_EQ(w->rows()->objText(0)->text(), "other");
    EXPECT_EQ(w->CurrentSearchInfo()->ArgsSearchSpecs.size(), 2u);
    EXPECT_TRUE(w->findBut()->isEnabled());
  }
}

}  // namespace
