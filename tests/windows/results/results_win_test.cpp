// The results window on a small fixture tree: titles, the count line, the
// scope groups and who decides them first, the filter field with its target
// menu and placeholder, the path bar and its copy styles, switching views,
// requests during a rebuild, and closing during one.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTableView>
#include <QThread>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "core/AppServices.h"
#include "core/SmartPreferences.h"
#include "platform/Allocator.h"
#include "results/CollectionManager.h"
#include "results/ColumnAccessors.h"
#include "results/FindResults.h"
#include "results/FoundItemIcons.h"
#include "search/SearchOptions.h"
#include "tests/results/ResultsFixture.h"
#include "ui/AsyncDialog.h"
#include "ui/MenuBar.h"
#include "ui/MenuBinding.h"
#include "ui/OffLoop.h"
#include "ui/PlexaSplitter.h"
#include "ui/QvScopeBar.h"
#include "windows/results/FileGrid.h"
#include "windows/results/HelpTag.h"
#include "windows/results/ItemActions.h"
#include "windows/results/ResultsWin.h"
#include "zvgui/AtFontSizes.h"
#include "zvgui/TreeOpen.h"
#include "zvgui/Wait.h"
#include "zvgui/peers/FileGridPeer.h"
#include "zvgui/peers/FileListModelPeer.h"
#include "zvgui/peers/ResultsWinPeer.h"
#include "zvtest/Try.h"
#include "zvtest/TempTree.h"

namespace {

class ResultsWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.file("docs/report.txt", 10)
        .file("docs/notes.txt", 2000)
        .file("docs/sub/deep.md", 5)
        .file("logs/app.log", 300)
        .file(".cache/hidden.txt", 1)
        .file("Tool.app/Contents/inner.txt", 7);
    paths = {"docs/report.txt", "docs/notes.txt",    "docs/sub/deep.md",
             "logs/app.log",    ".cache/hidden.txt", "Tool.app/Contents/inner.txt"};
    App::Prefs().RemoveAll();
  }
  void TearDown() override {
    for (ResultsWin* w : ResultsWin::Instances()) w->close();
    QTRY_VERIFY(ResultsWin::Instances().empty());
  }

  std::shared_ptr<FindResults> results(std::shared_ptr<SearchOptions> opts = nullptr) {
    auto r = std::make_shared<FindResults>();
    for (const auto& p : paths) r->AddItem(rtest::ItemFor(tree.path(p)));
    if (opts) r->SetOptions(opts);
    return r;
  }
  ResultsWin* open(const std::string& title = "report", std::shared_ptr<SearchOptions> opts = nullptr) {
    auto info = SaveableSearchInfo::CloneForResultsWin(title, {"/tmp", "-", "-"}, false);
    ResultsWin* w = ResultsWin::Create(results(opts), info);
    return w;
  }
  static QString countLine(ResultsWin* w) { return w->itemsFoundTxt()->property("plainText").toString(); }
  static std::vector<std::string> flatNames(ResultsWin* w) {
    std::vector<std::string> out;
    for (int r = 0; r < w->FlatModel()->Count(); ++r) out.push_back(w->FlatModel()->ItemAt(r)->ClassicName());
    return out;
  }

  zvtest::TempTree tree;
  std::vector<std::string> paths;
};

TEST_F(ResultsWinTest, TitlesNumberWindowsOfTheSameSearch) {
  ResultsWin* a = open("Invoices");
  ResultsWin* b = open("invoices");
  ResultsWin* c = open("Other");
  EXPECT_EQ(a->windowTitle(), "Results for: Invoices");
  EXPECT_EQ(b->InstanceNumber(), 2) << "titles differing in case share one numbering";
  EXPECT_EQ(b->windowTitle(), "Results (2) for: invoices");
  EXPECT_EQ(c->InstanceNumber(), 1);
  a->close();
  QTRY_COMPARE(ResultsWin::Instances().size(), size_t(2));
  ResultsWin* d = open("Invoices");
  EXPECT_EQ(d->InstanceNumber(), 3) << "one above the highest number in use";
}

// The search's text in the title is printed as every name is: what turns
// or hides text escaped, a backslash doubled, emoji as they are; a "^1" in
// it is its own.
TEST_F(ResultsWinTest, TheTitleShowsTheSearchTextPrinted) {
  struct Case {
    const char* search;
    const char* title;
  };
  const Case cases[] = {
      {"Name contains exactly x\xE2\x80\xAE"
       "exe.txt",
       "Results for: Name contains exactly x\\u202Eexe.txt"},
      {"Name contains exactly x\\u202Eexe.txt", "Results for: Name contains exactly x\\\\u202Eexe.txt"},
      {"Name contains Gr\u00FC\u200D\u00DFe", "Results for: Name contains Gr\u00FC\\u200D\u00DFe"},
      {"Name contains ^1 & ^0", "Results for: Name contains ^1 & ^0"},
      {"Name contains team \U0001F469\U0001F3FD\u200D\U0001F4BB",
       "Results for: Name contains team \U0001F469\U0001F3FD\u200D\U0001F4BB"},
  };
  for (const Case& c : cases) {
    ResultsWin* w = open(c.search);
    EXPECT_EQ(w->windowTitle().toStdString(), c.title);
  }
  ResultsWin* again = open(cases[0].search);
  EXPECT_EQ(again->windowTitle().toStdString(), "Results (2) for: Name contains exactly x\\u202Eexe.txt");
}

TEST_F(ResultsWinTest, TheCountLineSaysMatchedAndFilteredOut) {
  ResultsWin* w = open();
  QTRY_VERIFY(w->DataReady());
  EXPECT_EQ(countLine(w), "6 matched");
  EXPECT_EQ(w->FlatModel()->Count(), 6);
  w->SearchField()->setText("txt");
  QTRY_VERIFY(w->DataReady() && w->FlatModel()->Count() == 4);
  EXPECT_EQ(countLine(w), "4 matched (2 filtered out)");
  EXPECT_TRUE(w->itemsFoundTxt()->text().contains("color:")) << "the filtered-out part is coloured";
}

TEST_F(ResultsWinTest, ScopeGroupsShowHideOnlyAndTheSearchDecidesFirst) {
  // With nothing decided: all three show; the bar shows it after the first fill.
  ResultsWin* w = open();
  QTRY_VERIFY(w->DataReady());
  QvScopeBar* bar = w->QvScopeBar1();
  ASSERT_EQ(bar->Groups().size(), 3u);
  const char* names[] = {"Hidden", "Pkg", "Trashed"};
  for (int g = 0; g < 3; ++g) {
    SCOPED_TRACE(names[g]);
    const auto* grp = bar->Group(names[g]);
    ASSERT_NE(grp, nullptr);
    ASSERT_EQ(grp->Items.size(), 3u);
    EXPECT_EQ(grp->Items[0]->Tag.toString(), "show");
    EXPECT_EQ(grp->Items[1]->Tag.toString(), "hide");
    EXPECT_EQ(grp->Items[2]->Tag.toString(), "only");
    EXPECT_TRUE(grp->Items[0]->Selected());
  }

  // Hide invisible items: the flat list loses the one inside ".cache".
  w->QvScopeBar1_SelectedItem(bar->Group("Hidden")->Items[1].get(), "Hidden", false);
  EXPECT_TRUE(bar->Group("Hidden")->Items[1]->IntermediateState()) << "pending until the rebuild ends";
  QTRY_VERIFY(w->DataReady() && w->FlatModel()->Count() == 5);
  EXPECT_TRUE(bar->Group("Hidden")->Items[1]->Selected());
  EXPECT_EQ(App::Prefs().GetInt("ResultsWin.showHidden", -1), 0);

  // Only package contents: the one inside Tool.app; exclusive mark set.
  w->QvScopeBar1_SelectedItem(bar->Group("Pkg")->Items[2].get(), "Pkg", false);
  EXPECT_TRUE(w->HasExclusiveFilter());
  QTRY_VERIFY(w->DataReady() && w->FlatModel()->Count() == 1);
  EXPECT_EQ(flatNames(w), std::vector<std::string>{"inner.txt"});
  const int fills = TestPeer<ResultsWin>::FillCount(*w);
  w->QvScopeBar1_SelectedItem(bar->Group("Pkg")->Items[2].get(), "Pkg", true);
  QTest::qWait(50);
  EXPECT_EQ(TestPeer<ResultsWin>::FillCount(*w), fills) << "a click on the chosen item starts nothing";

  // The search's own option decides over the stored choice.
  App::Prefs().SetValue("RestoreVisibilityChoices", true);
  App::Prefs().SetValue("ResultsWin.showTrashed", int32_t(0));
  auto opts = std::make_shared<SearchOptions>();
  opts->considerHidden = true;
  opts->filterHidden = 2;  // "are exclusively shown"
  ResultsWin* v = open("other", opts);
  EXPECT_EQ(v->Scope().hidden, 2);
  EXPECT_EQ(v->Scope().trashed, 0) << "restored from the preferences";
  EXPECT_EQ(v->Scope().packages, 2) << "the value the first window stored";
  EXPECT_TRUE(v->HasExclusiveFilter());
  QTRY_VERIFY(v->DataReady());
  EXPECT_TRUE(v->QvScopeBar1()->Group("Hidden")->Items[2]->Selected());
}

// At the window's opening (and least) width, at a small and a large font,
// every scope group shows its title beside its choice, within the window;
// a wide window keeps the bar in the top row, beside the filter field.
TEST_F(ResultsWinTest, TheScopeGroupsKeepTheirTitlesAtTheOpeningWidth) {
  zvgui::AtFontSizes({9, 17}, [&](int) {
    ResultsWin* w = open();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    QvScopeBar* bar = w->QvScopeBar1();
    for (int width : {w->minimumWidth(), 1400}) {
      SCOPED_TRACE(testing::Message() << width << " px");
      w->resize(width, w->height());
      QTRY_COMPARE(w->width(), width);
      QCoreApplication::sendPostedEvents();
      if (w->layout()) w->layout()->activate();
      bar->Resize();  // what its next paint does
      ASSERT_TRUE(bar->isVisible());
      EXPECT_TRUE(w->rect().contains(QRect(bar->mapTo(w, QPoint()), bar->size())));
      for (const auto& g : bar->Groups()) {
        EXPECT_GE(g->State, 1) << g->Name.toStdString() << ": its choice without its title";
        EXPECT_LE(g->Width(g->State), bar->width());
      }
      EXPECT_LE(bar->RequiredWidthForCurrentGroupConfiguration(), bar->width());
      const QWidget* field = w->SearchField();
      const int fieldTop = field->mapTo(w, QPoint()).y(), barTop = bar->mapTo(w, QPoint()).y();
      if (width == 1400) {
        EXPECT_LT(std::abs(barTop - fieldTop), field->height()) << "a wide window keeps one top row";
      } else {
        EXPECT_GE(barTop, fieldTop + field->height()) << "a row of its own";
      }
    }
    w->close();
    QTRY_VERIFY(ResultsWin::Instances().empty());
  });
}

TEST_F(ResultsWinTest, FilterTargetMenuAndPlaceholder) {
  ResultsWin* w = open();
  QTRY_VERIFY(w->DataReady());
  EXPECT_EQ(w->SearchField()->placeholderText(), "Filter Name");
  const QList<QAction*> entries = w->SearchFieldMenu()->actions();
  ASSERT_EQ(entries.size(), 8);
  const QStringList titles = {"Name", "Kind", "Date Modified",    "Date Created",
                              "Size", "Tags", "Enclosing Folder", "Path"};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(entries[i]->text(), titles[i]);
  EXPECT_TRUE(entries[0]->isChecked());

  // Choosing a target without a filter text starts nothing.
  const int fills = TestPeer<ResultsWin>::FillCount(*w);
  entries[6]->trigger();
  EXPECT_EQ(w->FilterTarget(), "parent");
  EXPECT_EQ(w->SearchField()->placeholderText(), "Filter Enclosing Folder");
  EXPECT_TRUE(entries[6]->isChecked());
  EXPECT_FALSE(entries[0]->isChecked());
  QTest::qWait(50);
  EXPECT_EQ(TestPeer<ResultsWin>::FillCount(*w), fills);

  // With a text: filters the chosen column ("docs" is the folder of three).
  w->SearchField()->setText("docs");
  QTRY_VERIFY(w->DataReady() && w->FlatModel()->Count() == 2);
  entries[0]->trigger();
  QTRY_VERIFY(w->DataReady() && w->FlatModel()->Count() == 0);
  w->SearchField()->setText("");
  QTRY_VERIFY(w->DataReady() && w->FlatModel()->Count() == 6);

  // Typing in the flat list goes to the filter field.
  w->flatList()->setFocus();
  QTest::keyClick(w->flatList(), Qt::Key_R);
  EXPECT_EQ(w->SearchField()->text(), "r");
  QTest::keyClick(w->flatList(), Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(w->SearchField()->text(), "r") << "a command key is not captured";
  w->startSearchEntry(QString(QChar(127)));
  EXPECT_EQ(w->SearchField()->text(), "r") << "delete characters alone change nothing";
}

TEST_F(ResultsWinTest, PathBarAndItsCopyStyles) {
  ResultsWin* w = open();
  QTRY_VERIFY(w->DataReady());
  // Select report.txt alone.
  int row = -1;
  for (int r = 0; r < w->FlatModel()->Count(); ++r)
    if (w->FlatModel()->ItemAt(r)->ClassicName() == "report.txt") row = r;
  ASSERT_GE(row, 0);
  w->flatList()->setFocus();
  w->flatList()->selectionModel()->select(w->FlatModel()->index(row, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  const QString path = QString::fromStdString(tree.path("docs/report.txt"));
  QTRY_COMPARE(w->ItemPath(), path);
  // The path list: the chain from the top down, the item last.
  const int n = w->PathModel()->rowCount();
  ASSERT_GE(n, 2);
  EXPECT_EQ(w->PathModel()->ItemAt(n - 1)->ClassicName(), "report.txt");
  EXPECT_EQ(w->PathModel()->ItemAt(n - 2)->ClassicName(), "docs");
  EXPECT_EQ(w->pathList()->Item(n - 1)->indentLevel, n - 1);

  ASSERT_TRUE(w->CopyPathTextItems(1));
  EXPECT_EQ(QApplication::clipboard()->text(), path);

  // Three selected: the count, and POSIX copies joined by line feeds.
  w->flatList()->selectAll();
  QTRY_COMPARE(w->ItemPath(), "Items Selected: 6");
  EXPECT_EQ(w->PathModel()->rowCount(), 0);
  ASSERT_TRUE(w->CopyPathTextItems(1));
  const QStringList lines = QApplication::clipboard()->text().split('\n');
  EXPECT_EQ(lines.size(), 6);
  EXPECT_FALSE(QApplication::clipboard()->text().endsWith('\n'));

  // Shell style escapes what a shell would read; Mac style uses colons.
  w->flatList()->clearSelection();
  QTRY_COMPARE(w->ItemPath(), QString());
  EXPECT_FALSE(w->CopyPathTextItems(0)) << "nothing selected: nothing to copy";
}

// The copy relaunched as root keeps every item to the object its search
// found. The folders above a found item are the folders that hold it, the
// volume's top among them: the path list shows "/" as a folder on top, with
// every folder of the chain, for one selection after another.
TEST_F(ResultsWinTest, TheRootCopysPathListShowsTheVolumesTopAsAFolderForEverySelection) {
  FoundItemBase::gKeepFoundIdentity = true;
  struct Reset {
    ~Reset() { FoundItemBase::gKeepFoundIdentity = false; }
  } reset;
  ResultsWin* w = open();
  QTRY_VERIFY(w->DataReady());
  for (const char* name : {"report.txt", "app.log", "deep.md"}) {
    SCOPED_TRACE(name);
    int row = -1;
    for (int r = 0; r < w->FlatModel()->Count(); ++r)
      if (w->FlatModel()->ItemAt(r)->ClassicName() == name) row = r;
    ASSERT_GE(row, 0);
    w->flatList()->setFocus();
    w->flatList()->selectionModel()->select(w->FlatModel()->index(row, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const std::string path = w->FlatModel()->ItemAt(row)->ID();
    QTRY_COMPARE(w->ItemPath(), QString::fromStdString(path));
    // One row per folder from "/" down, the item last.
    const size_t folders = size_t(std::count(path.begin(), path.end(), '/'));
    ASSERT_EQ(size_t(w->PathModel()->rowCount()), folders + 1);
    auto top = w->PathModel()->ItemAt(0);
    EXPECT_EQ(FoundItem::TextualName(*top, nullptr), "/");
    EXPECT_TRUE(top->ItemExists());
    EXPECT_TRUE(top->IsFolder());
    EXPECT_TRUE(top->IsRootItem());
    for (int r = 0; r + 1 < w->PathModel()->rowCount(); ++r) {
      auto folder = w->PathModel()->ItemAt(r);
      EXPECT_TRUE(folder->ItemExists() && folder->IsFolder()) << r;
      // Each folder holds the one below it: it is the object the path led
      // through when the item was found.
      ASSERT_TRUE(folder->ActionRef()) << r;
    }
    EXPECT_EQ(w->PathModel()->ItemAt(w->PathModel()->rowCount() - 1)->ClassicName(), name);
  }
}

TEST_F(ResultsWinTest, ShellStyleEscapesSpecialCharacters) {
  tree.file("odd dir/it's $x.txt", 1);
  paths = {"odd dir/it's $x.txt"};
  ResultsWin* w = open();
  QTRY_VERIFY(w->DataReady() && w->FlatModel()->Count() == 1);
  w->flatList()->selectionModel()->select(w->FlatModel()->index(0, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  QTRY_VERIFY(!w->ItemPath().isEmpty());
  ASSERT_TRUE(w->CopyPathTextItems(0));
  EXPECT_TRUE(QApplication::clipboard()->text().endsWith("odd\\ dir/it\\'s\\ \\$x.txt"));
  ASSERT_TRUE(w->CopyPathTextItems(2));
  EXPECT_TRUE(QApplication::clipboard()->text().contains(":odd dir:it's $x.txt"));
}

// Names anyone may have written show as themselves, their control, format
// and separator characters and bytes of no UTF-8 escaped: in the list's
// cells, the grid's captions, the path bar and path list and the help tag.
// A right-to-left override would show "secret\u202Efdp.txt" as
// "secrettxt.pdf". The item keeps its own name.
TEST_F(ResultsWinTest, NamesShowTheirControlAndDirectionCharactersEscaped) {
  struct Case {
    std::string name;
    const char* shown;  // null: as it is
  };
  const std::vector<Case> cases = {
      {"secret\u202Efdp.txt", "secret\\u202Efdp.txt"},
      {"a\u2066b\u2067c\u2068d\u2069e", "a\\u2066b\\u2067c\\u2068d\\u2069e"},
      {"zero\u200Bwidth", "zero\\u200Bwidth"},
      {"lrm\u200Erlm\u200F", "lrm\\u200Erlm\\u200F"},
      {"line\nfeed", "line\\u000Afeed"},
      {"tab\there", "tab\\u0009here"},
      {"esc\x1B[31mred", "esc\\u001B[31mred"},
      {"latin1 caf\xE9", "latin1 caf\\xE9"},
      {"plain name.txt", nullptr},
      {"\u05E9\u05DC\u05D5\u05DD.txt", nullptr},  // Hebrew letters
      {"caf\u00E9.txt", nullptr},                 // composed
      {"cafe\u0301.txt", nullptr},                // decomposed
  };
  paths.clear();
  for (const Case& c : cases) {
    tree.file("odd/" + c.name, 1);
    paths.push_back("odd/" + c.name);
  }
  ResultsWin* w = open();
  ZV_TRY_VERIFY(w->DataReady() && w->FlatModel()->Count() == int(cases.size()));
  FileListModel* m = w->FlatModel();
  const auto& types = m->ColumnTypes();
  const int nameColumn = int(std::find(types.begin(), types.end(), "name") - types.begin());
  ASSERT_LT(nameColumn, int(types.size()));
  int secretRow = -1;
  for (int row = 0; row < m->Count(); ++row) {
    const std::string name = m->ItemAt(row)->ClassicName();
    const auto c = std::find_if(cases.begin(), cases.end(), [&](const Case& k) { return k.name == name; });
    ASSERT_NE(c, cases.end()) << name;
    const QString expected = c->shown ? QString::fromUtf8(c->shown) : QString::fromStdString(c->name);
    EXPECT_EQ(m->CellText(row, nameColumn), expected) << "case " << (c - cases.begin());
    EXPECT_EQ(m->data(m->index(row, nameColumn), Qt::DisplayRole).toString(), expected)
        << "case " << (c - cases.begin());
    if (c == cases.begin()) secretRow = row;
  }
  ASSERT_GE(secretRow, 0);
  const QString secret = QStringLiteral("secret\\u202Efdp.txt");
  const std::string secretPath = tree.path(paths.front());

  // The path bar, the path list and the help tag of the selected item.
  w->flatList()->selectionModel()->select(m->index(secretRow, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  ZV_TRY_EQ(w->ItemPath(), QString::fromStdString(tree.path("odd/secret")) + "\\u202Efdp.txt");
  const int pathRows = w->PathModel()->rowCount();
  ASSERT_GE(pathRows, 2);
  EXPECT_EQ(w->PathModel()->CellText(pathRows - 1, 0), secret);
  EXPECT_EQ(HelpTag::Text(*m->ItemAt(secretRow)).split('\n').front(), "Name: " + secret);
  EXPECT_EQ(m->ItemAt(secretRow)->ClassicName(), cases.front().name) << "the item keeps its name";
  EXPECT_EQ(m->ItemAt(secretRow)->POSIXPath(), secretPath);

  // The grid's captions are wrapped and drawn from the same shown name.
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  w->switchView(2);
  FileGrid* grid = w->gridList();
  grid->viewport()->repaint();
  ZV_TRY_VERIFY(!TestPeer<FileGrid>::CachedLinesOf(*grid, secret).empty());
  QStringList lines;
  for (const QString& l : TestPeer<FileGrid>::CachedLinesOf(*grid, secret)) lines << l;
  EXPECT_EQ(lines.join(QString()).remove(' '), secret) << lines.join('|').toStdString();
  EXPECT_TRUE(TestPeer<FileGrid>::CachedLinesOf(*grid, QString::fromStdString(cases.front().name)).empty());
  EXPECT_TRUE(TestPeer<FileGrid>::CachedLinesOf(*grid, QStringLiteral("line\nfeed")).empty());
  EXPECT_FALSE(TestPeer<FileGrid>::CachedLinesOf(*grid, QStringLiteral("line\\u000Afeed")).empty());
}

TEST_F(ResultsWinTest, SwitchingViewsCarriesTheSelection) {
  ResultsWin* w = open();
  QTRY_VERIFY(w->DataReady());
  EXPECT_EQ(w->CurrentPage(), 0);
  int row = -1;
  for (int r = 0; r < w->FlatModel()->Count(); ++r)
    if (w->FlatModel()->ItemAt(r)->ClassicName() == "deep.md") row = r;
  ASSERT_GE(row, 0);
  FoundItem::Ptr deep = w->FlatModel()->ItemAt(row);
  w->flatList()->selectionModel()->select(w->FlatModel()->index(row, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  ASSERT_TRUE(w->HandleMenuCommand("ViewAsTree") == false);
  EXPECT_EQ(w->CurrentPage(), 1);
  EXPECT_EQ(App::Prefs().GetInt("ResultsWin.panel2", -1), 1);
  auto sel = w->SelectedFoundItems();
  ASSERT_EQ(sel.size(), 1u);
  EXPECT_EQ(sel[0], deep) << "the tree opened the ancestors and selected the item";
  EXPECT_GT(w->TreeModel()->rowCount(), 0);

  w->switchView(2);
  EXPECT_EQ(w->CurrentPage(), 2);
  EXPECT_EQ(App::Prefs().GetReal("ResultsWin.panel", -1), 1.0) << "the grid is stored as 1 in the old key";
  EXPECT_EQ(App::Prefs().GetInt("ResultsWin.panel2", -1), 2);
  sel = w->SelectedFoundItems();
  ASSERT_EQ(sel.size(), 1u);
  EXPECT_EQ(sel[0], deep);
  EXPECT_FALSE(w->HandleMenuCommand("ViewResetColumnWidths")) << "nothing to reset on the grid";

  // A later window opens on the stored page.
  ResultsWin* v = open("again");
  EXPECT_EQ(v->CurrentPage(), 2);
}

// The list's split between the found items and the path of the selected one
// comes from the preferences (none stored: the path list as low as it goes,
// 64 pixels at most), the same for a window that opens on the tree or the
// grid and shows the list only later.
TEST_F(ResultsWinTest, TheListsSplitIsTheStoredOneWhicheverViewTheWindowOpensOn) {
  for (const int stored : {-1, 150}) {
    int onTheList = 0;  // the split of the window that opened on the list
    for (const int page : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << "page " << page << ", stored " << stored);
      App::Prefs().RemoveAll();
      App::Prefs().SetValue("ResultsWin.panel2", int32_t(page));
      App::Prefs().SetValue("ResultsWin.height", int32_t(500));
      if (stored >= 0) App::Prefs().SetValue("ResultsWin.splitter", int32_t(stored));
      ResultsWin* w = open();
      ZV_TRY_VERIFY(w->DataReady());
      ASSERT_EQ(w->CurrentPage(), page);
      w->switchView(0);
      PlexaSplitter* s = w->splitter();
      ZV_TRY_VERIFY(s->isVisible() && s->height() > 300);
      if (page == 0) {
        onTheList = s->Position();
        if (stored >= 0)
          EXPECT_EQ(onTheList, stored);
        else
          EXPECT_LE(s->height() - s->BarExtent() - onTheList, 80) << "the path list's height";
      } else {
        EXPECT_EQ(s->Position(), onTheList);
      }
      w->close();
      ZV_TRY_VERIFY(ResultsWin::Instances().empty());
    }
  }
  // A window that never showed the list keeps the stored split when it
  // stores its state.
  App::Prefs().RemoveAll();
  App::Prefs().SetValue("ResultsWin.panel2", int32_t(1));
  App::Prefs().SetValue("ResultsWin.splitter", int32_t(150));
  ResultsWin* w = open();
  ZV_TRY_VERIFY(w->DataReady());
  w->resize(w->width() + 20, w->height() + 20);
  ZV_TRY_VERIFY(App::Prefs().GetInt("ResultsWin.width", 0) == w->width());
  EXPECT_EQ(App::Prefs().GetInt("ResultsWin.splitter", 0), 150);
}

TEST_F(ResultsWinTest, TheTreeShowsFoldersInBoldAndInsertedParentsInItalics) {
  App::Prefs().SetValue("ResultsWin.panel2", int32_t(1));
  ResultsWin* w = open();
  QTRY_VERIFY(w->DataReady());
  FileListBox* t = w->treeList();
  FileListModel* m = w->TreeModel();
  ASSERT_GT(m->Count(), 0);
  EXPECT_TRUE(t->IsHierarchical());
  // Open folder rows until the name shows (rows are made as folders open).
  auto find = [&](const std::string& name) {
    return zvgui::OpenTreeUntil(*t, [&](int r) { return m->ItemPtr(r)->ClassicName() == name; });
  };
  // "docs" is an inserted parent (it did not match itself).
  const int docs = find("docs");
  ASSERT_GE(docs, 0);
  EXPECT_TRUE(m->Info(docs).italic);
  EXPECT_TRUE(m->Info(docs).folderRow);
  const int report = find("report.txt");
  ASSERT_GE(report, 0);
  EXPECT_TRUE(m->Info(report).bold);
  EXPECT_EQ(m->Info(report).indent, m->Info(find("docs")).indent + 1);
  // Siblings in the tree's order (by name): notes before report.
  EXPECT_LT(find("notes.txt"), report);

  // Closing "docs" takes its rows away and records the choice in the item;
  // the next fill keeps it closed.
  FoundItem::Ptr docsItem = m->ItemAt(find("docs"));
  FoundItem::Ptr reportItem = m->ItemAt(report);
  t->CollapseRow(find("docs"));
  EXPECT_EQ(docsItem->View_ExpandState(), -1);
  EXPECT_EQ(m->RowForItem(reportItem.get()), -1);
  const int fills = TestPeer<ResultsWin>::FillCount(*w);
  w->HandleMenuCommand("ResultsRefresh");
  QTRY_VERIFY(TestPeer<ResultsWin>::FillCount(*w) > fills && w->DataReady());
  const int again = m->RowForItem(docsItem.get());
  ASSERT_GE(again, 0);
  EXPECT_FALSE(m->Info(again).expanded);
}

TEST_F(ResultsWinTest, RequestsDuringARebuildAreNotLost) {
  ResultsWin* w = open();
  // Before the first pass has landed: a sort change and a filter change.
  w->SetSortOrder("size", false);
  w->SearchField()->setText("t");
  QTRY_VERIFY(w->DataReady());
  QTRY_VERIFY(!w->Controller()->IsRebuilding());
  QTRY_VERIFY(w->DataReady());
  // Every item whose name holds a "t", largest first.
  const auto names = flatNames(w);
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names.front(), "notes.txt");
  EXPECT_EQ(w->flatList()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

  // Refresh while a pass runs: the refresh still lands.
  const int fills = TestPeer<ResultsWin>::FillCount(*w);
  w->SearchField()->setText("lo");
  EXPECT_TRUE(w->HandleMenuCommand("ResultsRefresh"));
  QTRY_VERIFY(w->DataReady() && TestPeer<ResultsWin>::FillCount(*w) > fills);
  QTRY_VERIFY(!w->Controller()->IsRebuilding());
  EXPECT_EQ(flatNames(w), std::vector<std::string>{"app.log"}) << "the filter of the refresh's snapshot";
}

// A large set shows its first rows, in the order found, before the event
// loop has run once; the whole list, then the sorted one, follow.
TEST_F(ResultsWinTest, TheFirstRowsShowAtOnceAndTheWholeSortedListFollows) {
  tree.file("many/z.txt", 1);
  auto r = std::make_shared<FindResults>();
  for (int i = 0; i < 400; ++i) r->AddItem(rtest::ItemFor(tree.path("many/z.txt")));
  r->AddItem(rtest::ItemFor(tree.path("docs/report.txt")));
  const FoundItem* firstFound = r->Item(0).get();
  ResultsWin* w = ResultsWin::Create(r, SaveableSearchInfo::CloneForResultsWin("many", {"/tmp", "-", "-"}, false));
  ASSERT_GT(w->FlatModel()->Count(), 0);
  EXPECT_LT(w->FlatModel()->Count(), 401);
  EXPECT_EQ(w->FlatModel()->ItemPtr(0), firstFound);
  QTRY_VERIFY(w->DataReady() && TestPeer<ResultsWin>::FillCount(*w) > 0);
  ASSERT_EQ(w->FlatModel()->Count(), 401);
  EXPECT_EQ(w->FlatModel()->ItemAt(0)->ClassicName(), "report.txt") << "sorted by name";
}

// A fill far longer than the first screenful grows into the list over a
// few turns: the grid follows every step (a cell selected meanwhile stays
// selected), and the count line counts every row from the fill on.
TEST_F(ResultsWinTest, AFillGrowingIntoTheListKeepsTheGridAndTheCountLineWhole) {
  tree.file("many/z.txt", 1);
  auto r = std::make_shared<FindResults>();
  for (int i = 0; i < 3000; ++i) r->AddItem(rtest::ItemFor(tree.path("many/z.txt")));
  r->AddItem(rtest::ItemFor(tree.path("docs/report.txt")));
  ResultsWin* w = ResultsWin::Create(r, SaveableSearchInfo::CloneForResultsWin("many", {"/tmp", "-", "-"}, false));
  FileListModel* m = w->FlatModel();
  FileGrid* grid = w->gridList();
  TestPeer<FileListModel>::SetGrowStep(*m, 100);
  int steps = 0;
  std::vector<std::string> mismatches;
  QObject::connect(m, &QAbstractItemModel::rowsInserted, w, [&] {
    ++steps;
    if (grid->CellCount() != m->Count())
      mismatches.push_back("grid " + std::to_string(grid->CellCount()) + " of " + std::to_string(m->Count()));
    if (TestPeer<ResultsWin>::FillCount(*w) > 0 && countLine(w) != "3001 matched")
      mismatches.push_back(countLine(w).toStdString());
  });
  ZV_TRY_VERIFY(w->DataReady() && TestPeer<ResultsWin>::FillCount(*w) > 0 && !m->Growing());
  EXPECT_GT(steps, 0) << "the first screenful grows to the whole list";
  EXPECT_TRUE(mismatches.empty()) << mismatches.front();
  ASSERT_EQ(m->Count(), 3001);
  EXPECT_EQ(grid->CellCount(), 3001);
  EXPECT_EQ(countLine(w), "3001 matched");

  std::vector<FoundItem::Ptr> more;
  for (int i = 0; i < m->Count(); ++i) more.push_back(m->ItemAt(i));
  more.insert(more.end(), 2000, m->ItemAt(0));
  w->flatList()->SetFlatItems(std::move(more), false);
  ASSERT_TRUE(m->Growing());
  grid->SelectCells({5});
  ZV_TRY_VERIFY(!m->Growing());
  EXPECT_EQ(grid->CellCount(), 5001);
  EXPECT_EQ(grid->SelectedCells(), std::vector<int>{5});
}

TEST_F(ResultsWinTest, ClosingDuringARebuildStopsItAndReleasesTheController) {
  ResultsWin* w = open();
  std::weak_ptr<ResultsController> ctl = w->Controller();
  QPointer<ResultsWin> guard(w);
  w->rebuildAll(true, true, false);
  EXPECT_TRUE(w->HandleMenuCommand("FileClose") == false);
  EXPECT_TRUE(guard.isNull() || guard->IsClosing());
  QTRY_VERIFY(guard.isNull());
  QTRY_VERIFY(ctl.expired());
}

// A window closed before the copy of every item for its first rows has come
// back: once the controller is let go of, that copy holds the last
// references to the items past the first screenful, and they are freed on a
// pool thread, never on the event loop.
TEST_F(ResultsWinTest, AWindowClosedBeforeItsFirstRowsCopyCameBackFreesTheItemsOffTheLoop) {
  struct Freed {
    std::mutex mutex;
    std::vector<QThread*> threads;  // mutex
  };
  auto freed = std::make_shared<Freed>();
  tree.file("many/z.txt", 1);
  constexpr int kItems = 2000, kWatched = 500;  // the last ones: far past the first screenful
  auto r = std::make_shared<FindResults>();
  for (int i = 0; i < kItems; ++i) {
    FoundItem::Ptr made = rtest::ItemFor(tree.path("many/z.txt"));
    if (i >= kItems - kWatched) {
      FoundItem* raw = made.get();
      made = FoundItem::Ptr(raw, [made, freed](FoundItem*) mutable {
        {
          std::lock_guard<std::mutex> g(freed->mutex);
          freed->threads.push_back(QThread::currentThread());
        }
        made.reset();
      });
    }
    r->AddItem(std::move(made));
  }
  ResultsWin* w =
      ResultsWin::Create(std::move(r), SaveableSearchInfo::CloneForResultsWin("many", {"/tmp", "-", "-"}, false));
  QPointer<ResultsWin> guard(w);
  w->close();
  UI::WaitForOffLoopWork();  // the copy made, the controller let go of: the copy holds the last references
  QTRY_VERIFY(guard.isNull());
  ZV_TRY_VERIFY([&] {
    std::lock_guard<std::mutex> g(freed->mutex);
    return freed->threads.size() == size_t(kWatched);
  }());
  std::lock_guard<std::mutex> g(freed->mutex);
  EXPECT_EQ(std::count(freed->threads.begin(), freed->threads.end(), QCoreApplication::instance()->thread()), 0);
}

// A check of the items on disk that is still running when the window
// closes holds the controller after the window's own release: the set's
// rows and tree then go with that check's reference, and their memory is
// given back there too (a trim asked for after it), not kept in the arenas
// of the threads that made them.
TEST_F(ResultsWinTest, TheControllerLetGoOfLastAfterTheCloseGivesItsMemoryBack) {
  ResultsWin* w = open();
  QTRY_VERIFY(w->DataReady());
  std::shared_ptr<ResultsController> late = w->Controller();  // as a change check holds it
  QPointer<ResultsWin> guard(w);
  w->close();
  QTRY_VERIFY(guard.isNull());
  UI::WaitForOffLoopWork();  // the window's own release has run
  ZV_TRY_VERIFY(late.use_count() == 1);
  const size_t trims = Allocator::TrimRequests();
  std::thread([&late] { late.reset(); }).join();
  EXPECT_GT(Allocator::TrimRequests(), trims);
}

TEST_F(ResultsWinTest, AVetoedCloseLeavesTheWindowWorking) {
  ResultsWin* w = open();
  QTRY_VERIFY(w->DataReady());
  struct Veto : QObject {
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Close) {
        e->ignore();
        return true;
      }
      return false;
    }
  } veto;
  w->installEventFilter(&veto);
  w->close();
  EXPECT_FALSE(w->IsClosing());
  w->removeEventFilter(&veto);
  w->SearchField()->setText("log");
  QTRY_VERIFY(w->DataReady() && w->FlatModel()->Count() == 1);
}

TEST_F(ResultsWinTest, MenuCommandsActOnTheCurrentView) {
  ResultsWin* w = open();
  QTRY_VERIFY(w->DataReady());
  EXPECT_TRUE(w->MenuItemEnabled("FileSave"));
  EXPECT_TRUE(w->MenuItemEnabled("viewasgrid"));
  EXPECT_FALSE(w->HandleMenuCommand("EditCopyPaths")) << "nothing selected";
  w->flatList()->setFocus();
  w->flatList()->selectAll();
  EXPECT_TRUE(w->HandleMenuCommand("editcopypaths"));
  EXPECT_EQ(QApplication::clipboard()->text().split('\n').size(), 6);
  EXPECT_TRUE(w->HandleMenuCommand("ResultsFilter"));
  QTRY_VERIFY(w->SearchField()->hasFocus());
  QApplication::clipboard()->setText(QString("re") + QChar(127));
  EXPECT_TRUE(w->HandleMenuCommand("EditPaste"));
  EXPECT_EQ(w->SearchField()->text(), "re");
  w->flatList()->setFocus();
  QTRY_VERIFY(w->flatList()->hasFocus());
  EXPECT_FALSE(w->HandleMenuCommand("EditPaste")) << "paste reaches the filter only while it has the focus";
}

TEST_F(ResultsWinTest, RefreshIconsDropsTheChosenIconsOfEveryItem) {
  // Generic icons only: what a view shows is kept on the item and nothing is
  // queued to the collectors, whose own icons would survive the refresh. Set
  // before the window paints: collectors a test before started would serve
  // what its first paint asks for.
  FoundItemBase::gGenericIconsOnly = true;
  struct Reset {
    ~Reset() { FoundItemBase::gGenericIconsOnly = false; }
  } reset;
  ResultsWin* w = open();
  QTRY_VERIFY(w->DataReady() && w->FlatModel()->Count() > 0);
  std::vector<FoundItem::Ptr> items;
  for (int r = 0; r < w->FlatModel()->Count(); ++r) items.push_back(w->FlatModel()->ItemAt(r));
  rtest::FakeCell cell;
  auto ask = [&] {
    for (auto& item : items) FoundItemIcons::Icon(*item, &cell, false, 32, false, false);
  };
  ask();
  for (auto& item : items) ASSERT_TRUE(FoundItemIcons::StateOf(*item).normal) << item->ClassicName();
  w->RefreshIcons(true);  // previews only: the default icons stay
  for (auto& item : items) EXPECT_TRUE(FoundItemIcons::StateOf(*item).normal) << item->ClassicName();
  w->RefreshIcons(false);
  for (auto& item : items) EXPECT_FALSE(FoundItemIcons::StateOf(*item).normal) << item->ClassicName();
  // The grid page too.
  ask();
  w->switchView(2);
  w->RefreshIcons(false);
  for (auto& item : items) EXPECT_FALSE(FoundItemIcons::StateOf(*item).normal) << item->ClassicName();
}

TEST_F(ResultsWinTest, SelectAllAndClearReachTheListOnItsPageAndTheGridOnItsOwn) {
  Menu::Bar();
  ResultsWin* w = open();
  QTRY_VERIFY(w->DataReady());
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  QApplication::setActiveWindow(w);
  w->flatList()->setFocus();
  QTRY_VERIFY(w->flatList()->hasFocus());
  EXPECT_TRUE(Menu::Deliver("EditSelectAll"));
  EXPECT_EQ(w->flatList()->SelectionCount(), 6);

  w->switchView(2);
  FileGrid* grid = w->gridList();
  grid->SelectNone();
  EXPECT_FALSE(w->MenuItemEnabled("EditSelectAll")) << "the grid enables its own";
  grid->SetFocus();
  QTRY_VERIFY(grid->HasFocus());
  EXPECT_TRUE(Menu::IsEnabledNow("EditSelectAll"));
  EXPECT_FALSE(Menu::IsEnabledNow("EditClear"));
  EXPECT_TRUE(Menu::Deliver("EditSelectAll"));
  EXPECT_EQ(grid->SelectionCount(), 6);
  EXPECT_TRUE(Menu::IsEnabledNow("EditClear"));
  EXPECT_TRUE(Menu::IsEnabledNow("ResultsOpen"));
  EXPECT_TRUE(Menu::Deliver("EditClear"));
  EXPECT_EQ(grid->SelectionCount(), 0);
}

TEST_F(ResultsWinTest, AChangeCheckFindsAVanishedItemAndRebuilds) {
  ResultsWin* w = open();
  ZV_TRY_VERIFY(w->DataReady() && w->FlatModel()->Count() == 6);
  const int fills = TestPeer<ResultsWin>::FillCount(*w);
  ASSERT_EQ(::unlink(tree.path("logs/app.log").c_str()), 0);
  // The check reads the disk on a pool thread; the window keeps answering meanwhile.
  w->updateIfItemsChanged(nullptr, false, false);
  ZV_TRY_VERIFY(TestPeer<ResultsWin>::FillCount(*w) > fills && w->DataReady());
  ZV_TRY_VERIFY(!w->Controller()->IsRebuilding());
  const auto names = flatNames(w);
  EXPECT_EQ(std::count(names.begin(), names.end(), "app.log"), 0) << "the vanished item is gone after the rebuild";
}

// A found file moved away is gone at the window's next change check: the
// tree keeps its row, greyed, with its name and "-" in every other column
// (also the list's row while the check runs); the list, the grid and the
// count leave it out. Moved back, it comes back in every view, counted, with
// its facts, no longer greyed.
TEST_F(ResultsWinTest, AFileMovedAwayShowsAsGoneAndComesBackWhenMovedBack) {
  App::Prefs().SetValue("ResultsWin.panel2", int32_t(1));
  tree.dir("elsewhere").file("logs/old.log", 5);
  paths.push_back("logs/old.log");  // the folder keeps a found item
  const std::string from = tree.path("logs/app.log"), to = tree.path("elsewhere/app.log");
  ResultsWin* w = open();
  ZV_TRY_VERIFY(w->DataReady() && w->FlatModel()->Count() == 7);
  ZV_TRY_VERIFY(!TestPeer<ResultsWin>::CheckingChanges(*w));
  FileListModel* m = w->TreeModel();
  auto treeRow = [&](const FoundItem* item) {
    return zvgui::OpenTreeUntil(*w->treeList(), [&](int r) { return m->ItemPtr(r) == item; });
  };
  const auto names = flatNames(w);
  const int flatRow = int(std::find(names.begin(), names.end(), "app.log") - names.begin());
  ASSERT_LT(flatRow, 7);
  const FoundItem::Ptr item = w->FlatModel()->ItemAt(flatRow);
  // The texts of a row: the name, then one per other column.
  auto texts = [](FileListModel* model, int row) {
    std::vector<std::string> out;
    for (int c = 0; c < int(model->ColumnTypes().size()); ++c)
      out.push_back(model->CellText(row, c).trimmed().toStdString());
    return out;
  };
  const int before = treeRow(item.get());
  ASSERT_GE(before, 0);
  // Collectors a test before started may still be reading a column ("…").
  ZV_TRY_VERIFY([&] {
    const std::vector<std::string> t = texts(m, before);
    return std::find(t.begin(), t.end(), "\u2026") == t.end();
  }());
  const std::vector<std::string> shown = texts(m, before);
  ASSERT_GT(shown.size(), 2u) << "the tree shows more than the name";
  auto check = [&] {
    const int fills = TestPeer<ResultsWin>::FillCount(*w);
    w->updateIfItemsChanged(nullptr, false, false);
    ZV_TRY_VERIFY(TestPeer<ResultsWin>::FillCount(*w) > fills && w->DataReady());
    ZV_TRY_VERIFY(!w->Controller()->IsRebuilding() && !TestPeer<ResultsWin>::CheckingChanges(*w));
  };

  ASSERT_EQ(::rename(from.c_str(), to.c_str()), 0);
  check();
  EXPECT_FALSE(item->Exists());
  int row = treeRow(item.get());
  ASSERT_GE(row, 0) << "the tree keeps the row of a vanished item";
  std::vector<std::string> gone = texts(m, row);
  EXPECT_EQ(gone[0], "app.log");
  for (size_t c = 1; c < gone.size(); ++c)
    EXPECT_EQ(gone[c], "-") << m->ColumnTypes()[c] << " of a vanished item (was " << shown[c] << ")";
  // The list's columns say the same of it.
  FileListModel* flat = w->FlatModel();
  for (const std::string& type : flat->ColumnTypes()) {
    if (type == "name") continue;
    const FoundItem::TextualResult text = ColumnAccessors::ColumnTextAccessor(type);
    ASSERT_TRUE(text);
    EXPECT_EQ(QString::fromStdString(text(*item, nullptr)).trimmed().toStdString(), "-") << type;
  }
  EXPECT_EQ(flat->Count(), 6);
  EXPECT_EQ(w->gridList()->CellCount(), 6);
  EXPECT_EQ(countLine(w), "6 matched");

  ASSERT_EQ(::rename(to.c_str(), from.c_str()), 0);
  check();
  EXPECT_TRUE(item->Exists()) << "moved back, the item is there again";
  EXPECT_EQ(item->POSIXPath(), from);
  row = treeRow(item.get());
  ASSERT_GE(row, 0);
  // Its facts again (those a collector reads come a little later).
  ZV_TRY_EQ(texts(m, row), shown);
  EXPECT_EQ(countLine(w), "7 matched");
  ASSERT_EQ(flat->Count(), 7);
  EXPECT_EQ(w->gridList()->CellCount(), 7);
  EXPECT_GE(flat->RowForItem(item.get()), 0) << "back in the list";
}

// A drag out whose target answers Move (a file manager moved the files)
// has the window check the dragged items: one moved away is noticed and the
// window rebuilds without it at its old place.
TEST_F(ResultsWinTest, ADragAnsweredMoveHasTheWindowCheckTheDraggedItems) {
  tree.dir("elsewhere");
  const std::string from = tree.path("logs/app.log"), to = tree.path("elsewhere/app.log");
  ItemActions::Services services;
  services.runDrag = [&](QDrag*) {
    EXPECT_EQ(::rename(from.c_str(), to.c_str()), 0);
    return int(Qt::MoveAction);
  };
  ItemActions::SetServicesForTesting(services);
  ResultsWin* w = open();
  ZV_TRY_VERIFY(w->DataReady() && w->FlatModel()->Count() == 6);
  const auto names = flatNames(w);
  const int row = int(std::find(names.begin(), names.end(), "app.log") - names.begin());
  ASSERT_LT(row, 6);
  w->flatList()->selectRows({row}, true);
  const int fills = TestPeer<ResultsWin>::FillCount(*w);
  ItemActions::DragSelectedItems(*w->flatList(), QPoint(5, 5));
  ZV_TRY_VERIFY(TestPeer<ResultsWin>::FillCount(*w) > fills && w->DataReady());
  ZV_TRY_VERIFY(!w->Controller()->IsRebuilding());
  for (int r = 0; r < w->FlatModel()->Count(); ++r)
    EXPECT_NE(w->FlatModel()->ItemAt(r)->POSIXPath(), from) << "the moved item is not shown where it was";
  ItemActions::SetServicesForTesting({});
}

// A file manager moves the dropped files after the drag is over (its move
// job starts once it has the URLs): the check made at the drop still finds
// the item in place, and a later one sees it gone.
TEST_F(ResultsWinTest, AFileMovedByTheDropTargetAfterTheDragEndsIsNoticed) {
  tree.dir("elsewhere");
  const std::string from = tree.path("logs/app.log"), to = tree.path("elsewhere/app.log");
  ItemActions::Services services;
  services.runDrag = [](QDrag*) { return int(Qt::MoveAction); };
  ItemActions::SetServicesForTesting(services);
  ResultsWin* w = open();
  ZV_TRY_VERIFY(w->DataReady() && w->FlatModel()->Count() == 6);
  ZV_TRY_VERIFY(!TestPeer<ResultsWin>::CheckingChanges(*w));
  const auto names = flatNames(w);
  const int row = int(std::find(names.begin(), names.end(), "app.log") - names.begin());
  ASSERT_LT(row, 6);
  w->flatList()->selectRows({row}, true);
  const int fills = TestPeer<ResultsWin>::FillCount(*w);
  const int checks = TestPeer<ResultsWin>::ChangeChecksDone(*w);
  ItemActions::DragSelectedItems(*w->flatList(), QPoint(5, 5));
  ZV_TRY_VERIFY(TestPeer<ResultsWin>::ChangeChecksDone(*w) > checks);
  EXPECT_EQ(TestPeer<ResultsWin>::FillCount(*w), fills) << "the file is still in place at the first check";
  ASSERT_EQ(::rename(from.c_str(), to.c_str()), 0);
  ZV_TRY_VERIFY(TestPeer<ResultsWin>::FillCount(*w) > fills && w->DataReady());
  ZV_TRY_VERIFY(!w->Controller()->IsRebuilding());
  for (int r = 0; r < w->FlatModel()->Count(); ++r)
    EXPECT_NE(w->FlatModel()->ItemAt(r)->POSIXPath(), from) << "the moved item is not shown where it was";
  ItemActions::SetServicesForTesting({});
}

TEST_F(ResultsWinTest, TheFirstSelectedRowScrollsIntoViewAlsoWhenItIsRowZero) {
  paths.clear();
  for (int i = 0; i < 120; ++i) {
    const std::string rel = "many/f" + std::to_string(1000 + i) + ".txt";
    tree.file(rel, 1);
    paths.push_back(rel);
  }
  ResultsWin* w = open();
  QTRY_VERIFY(w->DataReady() && w->FlatModel()->Count() == 120);
  FoundItem::Ptr first = w->FlatModel()->ItemAt(0);
  w->flatList()->selectionModel()->select(w->FlatModel()->index(0, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  w->switchView(1);
  w->switchView(0);
  w->flatList()->scrollToBottom();
  QTest::qWait(10);
  ASSERT_FALSE(w->flatList()->visualRect(w->FlatModel()->index(0, 0)).intersects(w->flatList()->viewport()->rect()));
  w->switchView(2);
  w->flatList()->scrollToBottom();
  w->switchView(0);
  EXPECT_EQ(w->FlatModel()->ItemAt(0), first);
  EXPECT_TRUE(w->flatList()->visualRect(w->FlatModel()->index(0, 0)).intersects(w->flatList()->viewport()->rect()))
      << "row 0, selected, is scrolled into view";
}

TEST_F(ResultsWinTest, ResultsMenuCommandsRunTheSharedItemActionsOnTheCurrentView) {
  std::mutex m;
  std::vector<std::string> revealed;
  ItemActions::Services services;
  services.reveal = [&](const std::vector<FolderItem>& files, bool, std::function<void()>) {
    std::lock_guard<std::mutex> g(m);
    for (const auto& f : files) revealed.push_back(f.NativePath());
  };
  ItemActions::SetServicesForTesting(services);
  ResultsWin* w = open();
  ZV_TRY_VERIFY(w->DataReady());
  EXPECT_FALSE(w->MenuItemEnabled("ResultsRevealinFinder")) << "nothing selected";
  w->flatList()->setFocus();
  w->flatList()->selectAll();
  EXPECT_TRUE(w->MenuItemEnabled("ResultsRevealinFinder"));
  EXPECT_TRUE(w->MenuItemEnabled("ResultsMoveToTrash"));
  // More than five rows: the list asks first; Cancel reveals nothing, the
  // action button reveals them all.
  const int count = w->FlatModel()->Count();
  ASSERT_GT(count, 5);
  std::vector<QString> asked;
  int answer = 2;  // Cancel
  UI::SetDialogResponderForTesting([&](QDialog* d) -> std::optional<int> {
    if (auto* box = qobject_cast<QMessageBox*>(d)) asked.push_back(box->text());
    return answer;
  });
  EXPECT_TRUE(w->HandleMenuCommand("ResultsRevealinFinder"));
  ZV_TRY_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], QString("Are you sure to reveal %1 items?").arg(count));
  ZV_TRY_EQ(UI::OpenDialogCount(), 0);
  ItemActions::WaitForBackgroundWork();
  QCoreApplication::processEvents();
  EXPECT_TRUE(revealed.empty()) << "refused";
  answer = 1;
  EXPECT_TRUE(w->HandleMenuCommand("ResultsRevealinFinder"));
  ZV_TRY_EQ(revealed.size(), size_t(count));
  EXPECT_EQ(asked.size(), 2u);
  UI::SetDialogResponderForTesting({});
  ItemActions::SetServicesForTesting({});
}

}  // namespace

TEST_F(ResultsWinTest, FoldersTheUserOpensGetTheirRowsInTheTreesOrder) {
  App::Prefs().SetValue("ResultsWin.panel2", int32_t(1));
  ResultsWin* w = open();
  QTRY_VERIFY(w->DataReady());
  FileListBox* t = w->treeList();
  FileListModel* m = w->TreeModel();
  // Open folder rows with the Right arrow, as the user does, until the
  // name shows. A small folder opens at once unless the key's turn outlasts
  // a first slice's bound (a stalled process): its rows then come on later
  // turns, which are let in before the rows are read again.
  bool openedAtOnce = true;
  auto find = [&](const std::string& name) {
    for (bool opened = true; opened;) {
      opened = false;
      if (!zvgui::WaitForTreeRows(*t)) return -1;
      for (int r = 0; r < m->Count(); ++r) {
        if (m->ItemPtr(r)->ClassicName() == name) return r;
        if (m->Info(r).folderRow && !m->Info(r).expanded) {
          t->SetListIndex(r);
          QElapsedTimer turn;
          turn.start();
          QTest::keyClick(t, Qt::Key_Right);
          const bool coming = t->OpeningInSlices();
          if (turn.elapsed() < TreeRows::kFirstSliceLimitMs && coming) openedAtOnce = false;
          EXPECT_TRUE(t->IsExpanded(r));
          opened = true;
          break;
        }
      }
    }
    return -1;
  };
  const int report = find("report.txt");
  ASSERT_GE(report, 0);
  EXPECT_TRUE(openedAtOnce) << "a small folder opens at once";
  const int notes = find("notes.txt");
  const int sub = find("sub");
  const int docs = find("docs");
  EXPECT_LT(docs, notes);
  EXPECT_LT(notes, report);
  EXPECT_LT(report, sub);
  EXPECT_EQ(m->Info(report).indent, m->Info(docs).indent + 1);
  EXPECT_EQ(m->Info(sub).indent, m->Info(docs).indent + 1);
}

TEST_F(ResultsWinTest, AListSortedBySizeMovesPackagesAsTheirSizesComeIn) {
  // A package's size is the space its entries take, a few blocks here.
  tree.file("Bigx.app/Contents/big.bin", 100000)
      .file("smallx.app/Contents/small.bin", 300)
      .file("cx.txt", 60000)
      .file("bx.txt", 30000)
      .file("ax.txt", 1000);
  paths = {"Bigx.app", "smallx.app", "cx.txt", "bx.txt", "ax.txt"};
  // The order is stored when a window closes; the next one is sorted by
  // size from its first pass on, before any package's size is known.
  ResultsWin* first = open();
  ZV_TRY_ASSERT(first->DataReady());
  first->SetSortOrder("size", false);
  first->close();
  ZV_TRY_ASSERT(ResultsWin::Instances().empty());
  CollectionManager::Start();  // as the application does as it starts
  ResultsWin* w = open();
  ASSERT_TRUE(w->flatList()->IsSortedBySize());
  // The packages' sizes are collected once their rows show; each size that
  // lands moves its row.
  const std::vector<std::string> bySize{"Bigx.app", "cx.txt", "bx.txt", "smallx.app", "ax.txt"};
  ZV_TRY_ASSERT_TIMEOUT(w->DataReady() && flatNames(w) == bySize, 20000);
}

TEST_F(ResultsWinTest, AScopeChoiceMadeWhileASortRunsReachesTheTree) {
  ResultsWin* w = open();
  ZV_TRY_ASSERT(w->DataReady());
  // Every folder row opened (rows are made as folders open), once the
  // switch's rows are in.
  auto treeShows = [&](const std::string& name) {
    FileListModel* m = w->TreeModel();
    return zvgui::OpenTreeUntil(*w->treeList(), [&](int r) { return m->ItemPtr(r)->ClassicName() == name; }) >= 0;
  };
  w->switchView(1);
  ZV_TRY_ASSERT(!w->treeList()->RowsComing());
  ASSERT_TRUE(treeShows(".cache"));
  w->switchView(0);
  // A header click starts a sort; the choice comes before its result.
  w->flatList()->PressHeader(1);
  ASSERT_FALSE(w->DataReady());
  QvScopeBar* bar = w->QvScopeBar1();
  w->QvScopeBar1_SelectedItem(bar->Group("Hidden")->Items[1].get(), "Hidden", false);
  ZV_TRY_ASSERT(w->DataReady() && !w->Controller()->IsRebuilding());
  EXPECT_EQ(w->FlatModel()->Count(), 5);
  w->switchView(1);
  ZV_TRY_ASSERT(!w->treeList()->RowsComing());
  EXPECT_FALSE(treeShows(".cache"));
  EXPECT_FALSE(treeShows("hidden.txt"));
}

TEST_F(ResultsWinTest, ShowDetailsActsAtOnceOnEveryOpenWindow) {
  ResultsWin* a = open("one");
  ResultsWin* b = open("two");
  ZV_TRY_ASSERT(a->DataReady() && b->DataReady());
  auto shown = [](ResultsWin* w) {
    return w->flatList()->TooltipsEnabled() && w->treeList()->TooltipsEnabled() && w->pathList()->TooltipsEnabled() &&
           w->gridList()->TooltipsEnabled();
  };
  ASSERT_FALSE(shown(a) || shown(b));
  EXPECT_TRUE(b->HandleMenuCommand("ViewShowDetails"));
  EXPECT_TRUE(shown(a)) << "the window behind, not activated again";
  EXPECT_TRUE(shown(b));
  EXPECT_TRUE(a->HandleMenuCommand("ViewShowDetails"));
  EXPECT_FALSE(a->flatList()->TooltipsEnabled() || b->flatList()->TooltipsEnabled() ||
               b->gridList()->TooltipsEnabled());
}

TEST_F(ResultsWinTest, TheListRowHeightReachesEveryListAtOpenAndAfterAChange) {
  App::Prefs().SetValue("List Row Height", int64_t(28));
  ResultsWin* w = open();
  ZV_TRY_ASSERT(w->DataReady());
  struct Case {
    const char* what;
    FileListBox* list;
    int offset;
  };
  auto check = [&](int h) {
    const Case cases[] = {
        {"flat list", w->flatList(), h + 2}, {"tree", w->treeList(), h}, {"path list", w->pathList(), h + 2}};
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(h));
      EXPECT_EQ(c.list->DefaultRowHeight(), h);
      EXPECT_EQ(c.list->FirstColumnOffset(), c.offset);
      if (c.list->model()->rowCount() > 0) {
        EXPECT_EQ(c.list->rowHeight(0), h);
      }
    }
  };
  check(28);
  App::Prefs().SetValue("List Row Height", int64_t(24));
  w->CheckPrefsChanges();
  w->switchView(1);
  check(24);
}

// The Kind | Date Modified border dragged 40 pixels left with the mouse:
// the resize ladder takes them from Name and gives them to Date Modified,
// Kind keeping its width. The window closed, the next one shows the columns
// as the drag left them, and the record holds the width Date Modified got.
TEST_F(ResultsWinTest, ABorderDraggedWithTheMouseIsWhereTheNextWindowShowsIt) {
  ResultsWin* w = open();
  ZV_TRY_ASSERT(w->DataReady());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  FileListBox* list = w->flatList();
  ASSERT_EQ(list->ContentTypes(), (std::vector<std::string>{"name", "kind", "modified", "size"}));
  ZV_TRY_ASSERT(list->isVisible() && list->ColumnWidthActual(0) > 100);
  const std::vector<int> before = list->Widths().Actual();
  QWidget* header = list->Header()->viewport();
  const int border = list->Header()->sectionViewportPosition(1) + list->Header()->sectionSize(1) - 1;
  QTest::mousePress(header, Qt::LeftButton, Qt::NoModifier, QPoint(border, 5));
  for (int step = 1; step <= 8; ++step) QTest::mouseMove(header, QPoint(border - 5 * step, 5));
  QTest::mouseRelease(header, Qt::LeftButton, Qt::NoModifier, QPoint(border - 40, 5));
  const std::vector<int> dragged = list->Widths().Actual();
  ASSERT_EQ(dragged, (std::vector<int>{before[0] - 40, before[1], before[2] + 40, before[3]}))
      << "Name gives, Kind keeps, Date Modified takes";
  const int listWidth = list->viewport()->width();

  w->close();
  ZV_TRY_ASSERT(ResultsWin::Instances().empty());
  const PlistValue record = App::Prefs().Value("ResultsWin.flatList");
  ASSERT_NE(record["columns"].ArrayPtr(), nullptr);
  ASSERT_EQ(record["columns"].ArrayPtr()->size(), 4u);
  const PlistValue& modified = (*record["columns"].ArrayPtr())[2];
  EXPECT_EQ(modified["type"].ToString(""), "modified");
  EXPECT_EQ(modified["width"].ToQString(QString()), QString::number(dragged[2]));

  ResultsWin* next = open();
  ZV_TRY_ASSERT(next->DataReady());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(next));
  ZV_TRY_ASSERT_EQ(next->flatList()->viewport()->width(), listWidth);  // the window as wide as the last
  ZV_TRY_ASSERT_EQ(next->flatList()->Widths().Actual(), dragged);
}

TEST_F(ResultsWinTest, SaveAsAsksAboutStartingAndTellsAFailedWrite) {
  ResultsWin* w = open("saved search");
  ZV_TRY_ASSERT(w->DataReady());
  std::string target = tree.path("no such folder/first");
  QString suffix, folder, failed;
  QStringList asked;
  struct Responder {
    explicit Responder(UI::DialogResponder r) { UI::SetDialogResponderForTesting(std::move(r)); }
    ~Responder() { UI::SetDialogResponderForTesting({}); }
  } responder([&](QDialog* d) -> std::optional<int> {
    if (auto* fd = qobject_cast<QFileDialog*>(d)) {
      asked << "file";
      suffix = fd->defaultSuffix();
      folder = fd->directory().absolutePath();
      fd->selectFile(QString::fromStdString(target));
      return QDialog::Accepted;
    }
    if (auto* box = qobject_cast<QMessageBox*>(d)) {
      // A long path inside the message starts a line of its own.
      if (box->text().simplified().startsWith("Save failed to: ")) {
        failed = box->text().simplified();
        return 0;
      }
      asked << "question";
      return 1;  // starts by itself
    }
    return std::nullopt;
  });
  EXPECT_TRUE(w->HandleMenuCommand("FileSaveAs"));
  ZV_TRY_ASSERT(!failed.isEmpty());
  EXPECT_EQ(asked, QStringList({"file", "question"}));
  EXPECT_TRUE(failed.contains("no such folder")) << failed.toStdString();
  EXPECT_EQ(suffix, "zvn");
  EXPECT_NE(folder, QDir::currentPath()) << "the dialog starts among the user's files";
  EXPECT_TRUE(folder.startsWith(QDir::homePath())) << folder.toStdString();

  // Into a folder that exists: written, with the answer.
  target = tree.path("second.zvn");
  asked.clear();
  EXPECT_TRUE(w->HandleMenuCommand("FileSaveAs"));
  ZV_TRY_ASSERT(w->SearchInfo()->SavedSearchFile == target);
  EXPECT_EQ(asked, QStringList({"file", "question"}));
  EXPECT_TRUE(w->SearchInfo()->SavedAutoStart);
  EXPECT_EQ(::access(target.c_str(), F_OK), 0);
}

// Each pass checks the preferences: with none changed, no list's font
// changes (each change fits the columns' default widths anew).
TEST_F(ResultsWinTest, APassWithTheSameFontPreferencesLeavesTheListsFontsAlone) {
  ResultsWin* w = open();
  ZV_TRY_ASSERT(w->DataReady());
  struct FontChanges : QObject {
    bool eventFilter(QObject*, QEvent* e) override {
      count += e->type() == QEvent::FontChange;
      return false;
    }
    int count = 0;
  } changes;
  for (FileListBox* l : {w->flatList(), w->treeList(), w->pathList()}) l->installEventFilter(&changes);
  const QFont before = w->flatList()->font();
  const int fills = TestPeer<ResultsWin>::FillCount(*w);
  w->rebuildAll(true, false, false);
  ZV_TRY_ASSERT(TestPeer<ResultsWin>::FillCount(*w) > fills && w->DataReady());
  w->CheckPrefsChanges();
  EXPECT_EQ(changes.count, 0);
  EXPECT_EQ(w->flatList()->font(), before);
  // A changed preference still reaches them.
  App::Prefs().SetValue("List Font Size", int64_t(before.pointSize() + 3));
  w->CheckPrefsChanges();
  EXPECT_GT(changes.count, 0);
  EXPECT_EQ(w->flatList()->font().pointSize(), before.pointSize() + 3);
}

TEST_F(ResultsWinTest, FontPreferencesReachTheListsAndTheLabelsAndResetFontsGivesTheStandardOnesBack) {
  ResultsWin* w = open();
  ZV_TRY_ASSERT(w->DataReady());
  const QString standardList = QApplication::font(w->flatList()).family();
  const QString standardLabel = QApplication::font(w->pathText()).family();
  QString other;
  for (const QString& f : QFontDatabase::families())
    if (f != standardList && f != standardLabel && !QFontDatabase::isPrivateFamily(f)) {
      other = f;
      break;
    }
  if (other.isEmpty()) GTEST_SKIP() << "one font family only";

  App::Prefs().SetValue("List Font Name", other.toStdString());
  App::Prefs().SetValue("List Font Size", int64_t(15));
  App::Prefs().SetValue("Default Font Name", other.toStdString());
  App::Prefs().SetValue("Small Font Size", int64_t(13));
  w->CheckPrefsChanges();
  for (FileListBox* l : {w->flatList(), w->treeList(), w->pathList()}) {
    EXPECT_EQ(l->font().family(), other) << l->objectName().toStdString();
    EXPECT_EQ(l->font().pointSize(), 15);
  }
  EXPECT_EQ(w->pathText()->font().family(), other);
  EXPECT_EQ(w->pathText()->font().pixelSize(), 13) << "the path text is a small label";
  EXPECT_EQ(w->itemsFoundTxt()->font().family(), other);
  EXPECT_TRUE(w->itemsFoundTxt()->font().bold());

  // Reset Fonts removes the keys.
  for (const char* key : {"List Font Name", "List Font Size", "Default Font Name", "Small Font Size"})
    App::Prefs().Remove(key);
  w->CheckPrefsChanges();
  for (FileListBox* l : {w->flatList(), w->treeList(), w->pathList()})
    EXPECT_EQ(l->font().family(), standardList) << l->objectName().toStdString();
  EXPECT_EQ(w->pathText()->font().family(), standardLabel);
}
