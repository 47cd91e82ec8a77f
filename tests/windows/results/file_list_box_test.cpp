// The results list control on fixture items: its default columns, toggling
// and moving columns, sort orders with their tie-break, the stored column
// record, a tree sorted by tags, or by dates and sizes a search left
// unread, that asks for them and sorts again as they come in, the
// header's resize zones and column drag, the multiple selection
// that survives a click, the state kept across refills (selection, scroll
// position, the tree's open folders with the expand-all marks), the copy
// keys, the background rules of painting, and the menu bar's commands and
// check marks that reach the focused list (the header's Columns menu is the
// bar's), and a huge folder opening in slices: the loop turns meanwhile, the
// rows end complete and in order, and a refill, a close or the row closing
// ends it; a long flat fill growing into the list over turns, the state it
// gives back once its rows are in, and its end by a refill, a close or the
// list's end.
#include <QApplication>
#include <QImage>
#include <QLocale>
#include <QDateTime>
#include <QPainter>
#include <QHeaderView>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QMenu>
#include <QMimeData>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>
#include <QScrollBar>
#include <QUrl>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <thread>

#include "core/AppServices.h"
#include "core/Clock.h"
#include "core/SmartPreferences.h"
#include "fs/FoundItemFs.h"
#include "fs/Ref.h"
#include "results/CollectionRequests.h"
#include "results/FlatSort.h"
#include "results/TextOrder.h"
#include "tests/results/ResultsFixture.h"
#include "ui/MenuBar.h"
#include "ui/MenuBinding.h"
#include "windows/results/FileListBox.h"
#include "windows/results/FileListPainter.h"
#include "windows/results/ListActions.h"
#include "windows/results/TreeOpening.h"
#include "zvgui/Wait.h"
#include "zvgui/peers/FileListBoxPeer.h"
#include "zvgui/peers/FileListModelPeer.h"
#include "zvtest/DictionaryNames.h"
#include "zvtest/TempTree.h"
#include "zvtest/Try.h"

namespace {

class FileListBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App::Prefs().RemoveAll();
    // name, size, modification time (seconds after an epoch of the test)
    tree.file("a/beta.txt", 300).file("a/alpha.txt", 300).file("b/alpha.txt", 300).file("a/gamma.txt", 10);
    tree.file("b/delta.txt", 5000);
    for (const char* p : {"a/beta.txt", "a/alpha.txt", "b/alpha.txt", "a/gamma.txt", "b/delta.txt"})
      items.push_back(rtest::ItemFor(tree.path(p)));
  }
  void TearDown() override { ListActions::Install({}); }

  // A list as the window opens it: default types recorded, opened, key set.
  std::unique_ptr<FileListBox> makeList(FileListBox::Kind kind = FileListBox::Kind::Flat,
                                        const std::string& key = "ResultsWin.flatList") {
    auto l = std::make_unique<FileListBox>(kind);
    // The design's small list font, at which a date and a size fit the
    // designed default widths.
    QFont small = l->font();
    small.setPixelSize(9);
    l->setFont(small);
    l->resize(600, 300);
    l->SetColumnTypes("name,kind,modified,size");
    l->Open();
    l->Setup(key);
    l->PrefsLoad();
    return l;
  }
  std::vector<std::string> names(FileListBox& l) {
    std::vector<std::string> out;
    for (int r = 0; r < l.ItemCount(); ++r) out.push_back(l.Model()->ItemPtr(r)->ClassicName());
    return out;
  }
  std::vector<FileListModel::Row> rowsOf(FileListBox& l, const std::vector<FoundItem::Ptr>& its) {
    std::vector<FileListModel::Row> rows;
    for (const auto& i : its) rows.push_back({std::make_shared<DisplayItem>(i, 0, &l, false)});
    return rows;
  }

  zvtest::TempTree tree;
  std::vector<FoundItem::Ptr> items;
};

TEST_F(FileListBoxTest, DefaultColumnsTheirHeadingsWidthsAndDirections) {
  auto l = makeList();
  EXPECT_EQ(l->ContentTypes(), (std::vector<std::string>{"name", "kind", "modified", "size"}));
  const char* headings[] = {"Name", "Kind", "Date Modified", "Size"};
  const char* widths[] = {"1*", "110", "120", "60"};
  const int dirs[] = {1, 1, 1, -1};
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(l->Model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), headings[c]);
    EXPECT_EQ(TestPeer<FileListBox>::WidthExpression(*l, c), widths[c]);
    EXPECT_EQ(l->ColumnSortDirection(c), dirs[c]);
  }
  EXPECT_EQ(l->Model()->headerData(3, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight,
            Qt::AlignRight);
  // The first set-up stored the record: the four columns, sorted by name.
  const PlistValue rec = App::Prefs().Value("ResultsWin.flatList");
  ASSERT_TRUE(rec.DictPtr());
  EXPECT_EQ(rec["columns"].ArrayPtr()->size(), 4u);
  EXPECT_EQ(l->ContentType(-1), "");
  EXPECT_EQ(l->ContentType(l->MaxColumn() + 1), "");
}

// At a larger font than the design's the default widths still show every
// date and size whole; the name column keeps the rest. Widths the user has
// not changed follow a later change of the font.
TEST_F(FileListBoxTest, DefaultWidthsShowAWholeDateAndSizeAtTheListsFont) {
  // The cells of `type` whose text is wider than the room the painting
  // gives it (4 pixels on the left, 2 on the right), empty when all fit.
  auto misfits = [](FileListBox& l, const char* type) {
    const int c = int(std::find(l.ContentTypes().begin(), l.ContentTypes().end(), type) - l.ContentTypes().begin());
    const QFontMetrics fm(l.font());
    std::string out;
    for (int r = 0; r < l.ItemCount(); ++r) {
      const QString text = l.Model()->data(l.Model()->index(r, c), Qt::DisplayRole).toString();
      if (fm.horizontalAdvance(text) > l.ColumnWidthActual(c) - 6)
        out += "\"" + text.toStdString() + "\" needs " + std::to_string(fm.horizontalAdvance(text)) + " in " +
               std::to_string(l.ColumnWidthActual(c)) + "; ";
    }
    return out;
  };
  QFont big;
  big.setPixelSize(16);
  auto l = std::make_unique<FileListBox>(FileListBox::Kind::Flat);
  l->setFont(big);
  l->resize(750, 300);
  l->SetColumnTypes("name,kind,modified,size");
  l->Open();
  l->Setup("ResultsWin.flatList");
  l->PrefsLoad();
  l->SetFlatItems(items, false);
  l->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(l.get()));
  l->FixColumnWidthsNow();
  EXPECT_EQ(misfits(*l, "modified"), "");
  EXPECT_EQ(misfits(*l, "size"), "");
  EXPECT_GT(l->ColumnWidthActual(0), 150) << "the name column keeps the rest";
  EXPECT_EQ(TestPeer<FileListBox>::WidthExpression(*l, 0), "1*");

  auto later = makeList();
  later->resize(750, 300);
  later->SetFlatItems(items, false);
  later->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(later.get()));
  later->setFont(big);
  later->FixColumnWidthsNow();
  EXPECT_EQ(misfits(*later, "modified"), "");
  EXPECT_EQ(misfits(*later, "size"), "");
}

// The window gives its lists their font at every pass; the widths fitted to
// the font follow it. The tree's rows stay as they are: sorting them again
// in the same order made a layout change that Qt's selection follows index
// by index (tens of seconds for a tree of a million rows, all selected).
TEST_F(FileListBoxTest, AChangeOfTheTreesFontLeavesItsRowsAndSelectionAsTheyAre) {
  auto l = makeList(FileListBox::Kind::Tree, "ResultsWin.treeList");
  std::vector<FoundItem::Ptr> roots;
  for (const char* n : {"c", "a", "b"}) roots.push_back(rtest::MadeUpItem("/zv-font", n));
  l->StartRebuild(true);
  l->SetRows(rowsOf(*l, roots));
  l->FinishRebuild(false, false, false);
  ASSERT_EQ(names(*l), (std::vector<std::string>{"a", "b", "c"}));
  l->selectRows({0, 2}, true);
  const QString modifiedWidth = TestPeer<FileListBox>::WidthExpression(*l, 2);
  int layouts = 0;
  QObject::connect(l->Model(), &QAbstractItemModel::layoutChanged, l.get(), [&] { ++layouts; });
  QFont big = l->font();
  big.setPixelSize(16);
  l->setFont(big);
  EXPECT_NE(TestPeer<FileListBox>::WidthExpression(*l, 2), modifiedWidth) << "the widths follow the font";
  EXPECT_EQ(layouts, 0);
  EXPECT_EQ(names(*l), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(l->IsSelected(0));
  EXPECT_FALSE(l->IsSelected(1));
  EXPECT_TRUE(l->IsSelected(2));
  // Another order still sorts them.
  l->SetColumnSortDirection(0, -1);
  l->SortByColumn(0);
  EXPECT_EQ(names(*l), (std::vector<std::string>{"c", "b", "a"}));
}

// What a date column `column` of `l` shows of a date: its day, its time.
struct DateShown {
  bool day = false, time = false;
};
DateShown dateShown(const FileListBox& l, int column) {
  const QDateTime when(QDate(2026, 12, 28), QTime(23, 58, 58));
  const QString full =
      QString::fromStdString(FoundItem::dateToString(MacFS::UTCDateTime::FromUnix(when.toSecsSinceEpoch(), 0)));
  const QString day = QLocale().toString(when.date(), QLocale::ShortFormat);
  // The painting's margins: 4 pixels left, 2 right.
  QString shown = QFontMetrics(l.font()).elidedText(full, Qt::ElideRight, l.ColumnWidthActual(column) - 6);
  if (shown.endsWith(QChar(0x2026))) shown.chop(1);
  // A separator of up to two characters between the day and the time.
  return {shown.startsWith(day), shown.size() > day.size() + 2};
}

// A chain of open folders `depth` deep from /zv-deep, their rows in italic
// (they only lead to the match), and at its bottom a match, drawn in bold.
std::vector<FileListModel::Row> chainOfFolders(FileListBox& l, int depth) {
  std::vector<FileListModel::Row> rows;
  std::string dir = "/zv-deep";
  for (int d = 0; d <= depth; ++d) {
    const std::string leaf = d < depth ? "level" + std::to_string(d) : "DualMenuBarController.swift";
    FileListModel::Row r{std::make_shared<DisplayItem>(rtest::MadeUpItem(dir, leaf), d, &l, false)};
    r.folderRow = r.expanded = r.italic = d < depth;
    r.bold = !r.italic;
    rows.push_back(std::move(r));
    dir += "/" + leaf;
  }
  return rows;
}

// In the tree a match's name starts after its row's indentation, the
// disclosure triangle and the icon, and is drawn in bold: the Name column
// keeps a dozen bold characters of the deepest row shown, the other columns
// giving the room down to their least (Kind its minimum, a date its day),
// and they get it back as the deep rows go.
TEST_F(FileListBoxTest, TheTreesNameColumnKeepsADozenBoldCharactersAfterTheDeepestRowsIndentation) {
  auto l = makeList(FileListBox::Kind::Tree, "ResultsWin.treeList");
  QFont big = l->font();
  big.setPixelSize(16);
  l->setFont(big);
  l->resize(750, 300);
  l->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(l.get()));
  const std::map<std::string, QString> fitted = FileListBox::FittedDefaultWidths(l->font());
  auto asFitted = [&] {
    for (int c = 1; c <= l->MaxColumn(); ++c)
      if (TestPeer<FileListBox>::WidthExpression(*l, c) != fitted.at(l->ContentType(c))) return false;
    return true;
  };
  QFont bold = l->font();
  bold.setBold(true);
  // A dozen characters and the ellipsis of a cut name.
  const QFontMetrics fm(bold);
  const int dozen = fm.averageCharWidth() * 12 + fm.horizontalAdvance(QChar(0x2026));
  auto textRoom = [&](int depth) {
    return l->ColumnWidthActual(0) - depth * FileListBox::kIndentWidth - FileListBox::kDisclosureWidth -
           l->FirstColumnOffset();
  };
  for (int depth : {12, 40, 3, 0}) {
    SCOPED_TRACE("rows " + std::to_string(depth) + " deep");
    l->StartRebuild(true);
    l->SetRows(chainOfFolders(*l, depth));
    l->FinishRebuild(false, false, false);
    ASSERT_EQ(l->ItemCount(), depth + 1);
    if (depth * FileListBox::kIndentWidth + FileListBox::kDisclosureWidth + l->FirstColumnOffset() + dozen <=
        l->viewport()->width() / 2) {
      ZV_TRY_ASSERT(textRoom(depth) >= dozen);
      ZV_TRY_ASSERT(TestPeer<FileListBox>::WidthExpression(*l, 2) == fitted.at("modified"));  // the date whole
    } else {
      // So deep that the dozen characters would leave the other columns
      // less than their least: Kind at its minimum, the dates their day
      // without the time.
      ZV_TRY_ASSERT(l->ColumnWidthActual(1) == l->Widths().At(1).minWidth);
      EXPECT_TRUE(dateShown(*l, 2).day);
      EXPECT_FALSE(dateShown(*l, 2).time);
    }
    // A shallow tree leaves every column its width.
    if (depth <= 3) ZV_TRY_ASSERT(asFitted());
  }
}

// In a small window or at a large font a tree's names keep a dozen
// characters after the deepest row's indentation, however deep the rows go:
// the other columns give down to their least (Kind first, then the dates
// their time), and where that is not enough the columns are wider than the
// list and it scrolls sideways to the last of them; the dates keep their
// day. A list whose columns fit does not scroll.
TEST_F(FileListBoxTest, ATreesNamesKeepADozenCharactersAtAnyDepthTheListScrollingSidewaysWhereNeeded) {
  auto l = makeList(FileListBox::Kind::Tree, "ResultsWin.treeList");
  l->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(l.get()));
  for (int points : {11, 12, 14, 16, 17})
    for (int width : {520, 542, 730})  // the list of the smallest window, the smallest window, the first one
      for (int depth : {2, 6, 8, 12, 15}) {
        SCOPED_TRACE(std::to_string(points) + " points, " + std::to_string(width) + " pixels, " +
                     std::to_string(depth) + " deep");
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(points);
        l->setFont(font);
        l->resize(width, 300);
        l->StartRebuild(true);
        l->SetRows(chainOfFolders(*l, depth));
        l->FinishRebuild(false, false, false);
        l->FixColumnWidthsNow();
        // The scroll bars come and go on later turns (the rows' height, a
        // horizontal bar), each change of the list's width fitting the
        // columns again: the list has settled when the sideways scroll
        // reaches just past the last column.
        auto over = [&] {
          long sum = 0;
          for (int w : l->Widths().Actual()) sum += w;
          return int(sum) - l->viewport()->width();
        };
        ZV_TRY_ASSERT(l->horizontalScrollBar()->maximum() == std::max(0, over()) &&
                      l->horizontalScrollBar()->isVisible() == (over() > 0));
        QFont bold = l->font();
        bold.setBold(true);
        const QFontMetrics fm(bold);
        const int dozen = fm.averageCharWidth() * 12 + fm.horizontalAdvance(QChar(0x2026));
        const int nameRoom = l->ColumnWidthActual(0) - depth * FileListBox::kIndentWidth -
                             FileListBox::kDisclosureWidth - l->FirstColumnOffset();
        EXPECT_GE(nameRoom, dozen) << "the deepest name cut below a dozen characters";
        // As the row shows it: its first dozen characters, at least.
        QString shown = fm.elidedText(QStringLiteral("DualMenuBarController.swift"), Qt::ElideRight, nameRoom);
        if (shown.endsWith(QChar(0x2026))) shown.chop(1);
        EXPECT_GE(shown.size(), 12) << "the deepest row shows \"" << shown.toStdString() << "\"";
        ASSERT_EQ(l->ContentType(2), "modified");
        const DateShown date = dateShown(*l, 2);
        EXPECT_TRUE(date.day) << "a date without its day";
        if (!date.time) EXPECT_EQ(l->ColumnWidthActual(1), l->Widths().At(1).minWidth) << "Kind gives first";
        if (over() > 0) {
          // Only once every other column is at its least.
          EXPECT_EQ(l->ColumnWidthActual(1), l->Widths().At(1).minWidth);
          for (int c : {2, 3})
            EXPECT_LE(l->ColumnWidthActual(c), std::max(l->Widths().At(c).minWidth, l->Widths().At(c).leastWidth))
                << l->ContentType(c) << " keeps more than its least while the list scrolls";
          // Scrolled to its end, the last column shows whole.
          l->horizontalScrollBar()->setValue(l->horizontalScrollBar()->maximum());
          const int last = l->MaxColumn();
          EXPECT_EQ(l->columnViewportPosition(last) + l->columnWidth(last), l->viewport()->width());
          l->horizontalScrollBar()->setValue(0);
        }
      }
}

// The line of `font`'s text: its ascent and descent, in the highest of the
// faces the rows are drawn in (regular, bold matches, italic folders).
int lineOf(const QFont& font) {
  int line = 0;
  for (int face = 0; face < 3; ++face) {
    QFont f = font;
    f.setBold(face == 1);
    f.setItalic(face == 2);
    const QFontMetricsF m(f);
    line = std::max(line, int(std::ceil(m.ascent() + m.descent())));
  }
  return line;
}

// A row is never lower than its font's line, in the faces the rows are
// drawn in (bold matches, italic folders): the tops of a large font's
// capitals are not cut. The row height set is the least: a small font keeps
// it, and the icon keeps its size.
TEST_F(FileListBoxTest, ARowIsNeverLowerThanItsFontsLine) {
  auto l = makeList(FileListBox::Kind::Tree, "ResultsWin.treeList");
  l->SetDefaultRowHeight(20);
  l->StartRebuild(true);
  l->SetRows(chainOfFolders(*l, 2));
  l->FinishRebuild(false, false, false);
  l->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(l.get()));
  const int icon = l->IconSize();
  for (int points : {9, 12, 16, 17, 24, 10}) {
    SCOPED_TRACE(std::to_string(points) + " points");
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(points);
    l->setFont(font);
    const int line = lineOf(font);
    for (int r = 0; r < l->ItemCount(); ++r) EXPECT_GE(l->rowHeight(r), line) << "row " << r;
    EXPECT_EQ(l->rowHeight(0), std::max(20, line)) << "no higher than it needs";
    EXPECT_EQ(l->DefaultRowHeight(), 20) << "the height set stays";
    EXPECT_EQ(l->IconSize(), icon);
  }
}

// What the width fix narrows to make the columns fit is no width the user
// set: it is never stored, and the column gets its width back when the list
// has room again (a wider window, a column removed, a smaller font). A width
// the user set comes back as the user set it.
TEST_F(FileListBoxTest, AColumnTheFixNarrowedGetsItsWidthBackWhenTheListHasRoom) {
  auto l = makeList();
  l->SetFlatItems(items, false);
  l->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(l.get()));
  const QFont small = l->font();
  QFont big = small;
  big.setPixelSize(16);
  // The widths each column shows, by type.
  auto shown = [&] {
    std::map<std::string, QString> w;
    for (int c = 0; c <= l->MaxColumn(); ++c) w[l->ContentType(c)] = TestPeer<FileListBox>::WidthExpression(*l, c);
    return w;
  };
  // The fixed widths the record holds, by type (those not stored left out).
  auto stored = [&] {
    l->PrefsSave();
    std::map<std::string, QString> w;
    const PlistValue rec = App::Prefs().Value("ResultsWin.flatList");
    for (const PlistValue& c : *rec["columns"].ArrayPtr())
      if (!c["width"].IsNull() && !ColumnWidthModel::IsProportional(c["width"].ToQString(QString())))
        w[c["type"].ToString("")] = c["width"].ToQString(QString());
    return w;
  };
  auto fittedTo = [&](const std::set<std::string>& types, const std::map<std::string, QString>& user = {}) {
    std::map<std::string, QString> w = FileListBox::FittedDefaultWidths(l->font());
    std::map<std::string, QString> out{{"name", "1*"}};
    for (const std::string& t : types) out[t] = user.count(t) ? user.at(t) : w.at(t);
    return out;
  };
  const std::set<std::string> four{"kind", "modified", "size"}, five{"kind", "modified", "created", "size"};
  struct Step {
    const char* what;
    int width;
    const QFont* font;
    const char* toggle;
    bool fits;  // all columns at their widths, else Kind narrowed
  } steps[] = {
      {"four columns at a large font", 650, &big, nullptr, true},
      {"Date Created added", 650, &big, "created", false},
      {"maximised", 1600, &big, nullptr, true},
      {"narrow again", 650, &big, nullptr, false},
      {"Date Created removed", 650, &big, "created", true},
      {"added again", 650, &big, "created", false},
      {"a smaller font", 650, &small, nullptr, true},
      {"the large font again", 650, &big, nullptr, false},
  };
  std::map<std::string, QString> narrowed;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    l->setFont(*s.font);
    l->resize(s.width, 300);
    if (s.toggle) l->toggleColumn(s.toggle);
    l->FixColumnWidthsNow();
    const bool withCreated = l->IsColumnShown("created");
    const std::map<std::string, QString> all = fittedTo(withCreated ? five : four);
    if (s.fits) {
      EXPECT_EQ(shown(), all);
    } else {
      std::map<std::string, QString> w = shown();
      EXPECT_LT(w["kind"].toInt(), all.at("kind").toInt());
      EXPECT_EQ(w["modified"], all.at("modified")) << "the dates show whole";
      EXPECT_EQ(w["created"], all.at("created"));
      if (narrowed.empty()) narrowed = w;
      EXPECT_EQ(w, narrowed) << "whatever came before";
    }
    EXPECT_EQ(stored(), (std::map<std::string, QString>{})) << "no width the user set";
  }

  // The user widens Kind in a wide list (the border after Name dragged 20
  // pixels left: Kind takes them); narrowed in a narrow list, it is stored
  // as the user set it and comes back so.
  l->resize(1600, 300);
  l->FixColumnWidthsNow();
  ASSERT_EQ(l->ContentType(1), "kind");
  QWidget* header = l->Header()->viewport();
  const int border = l->Header()->sectionViewportPosition(0) + l->Header()->sectionSize(0) - 1;
  auto send = [&](QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(x, 5), header->mapToGlobal(QPointF(x, 5)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(header, &e);
  };
  send(QEvent::MouseButtonPress, border, Qt::LeftButton, Qt::LeftButton);
  for (int dx = 5; dx <= 20; dx += 5) send(QEvent::MouseMove, border - dx, Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, border - 20, Qt::LeftButton, Qt::NoButton);
  const QString kind = TestPeer<FileListBox>::WidthExpression(*l, 1);
  ASSERT_EQ(stored(), (std::map<std::string, QString>{{"kind", kind}}));
  l->resize(650, 300);
  l->FixColumnWidthsNow();
  EXPECT_LT(TestPeer<FileListBox>::WidthExpression(*l, 1).toInt(), kind.toInt());
  EXPECT_EQ(stored(), (std::map<std::string, QString>{{"kind", kind}}));
  l->resize(1600, 300);
  l->FixColumnWidthsNow();
  EXPECT_EQ(TestPeer<FileListBox>::WidthExpression(*l, 1), kind);
}

// A border drag stores every fixed width it changed, as the resize ladder
// changed them: the column whose edge was grabbed often keeps its width
// (Name gives what Date Modified takes). The fixed widths it left alone
// follow the font as before; and no width stored as the user's cuts a date
// or a size at a later, larger font.
TEST_F(FileListBoxTest, ABorderDragStoresEveryFixedWidthItChanged) {
  struct Drag {
    const char* columns;
    int left;  // the column left of the border dragged
    int dx;
    const char* user;  // the type stored as the user's, "" for none
  } drags[] = {
      // Kind's right edge: Name gives, Date Modified takes (the ladder).
      {"name,kind,modified,size", 1, -40, "modified"},
      {"name,kind,modified,size", 1, 20, "modified"},
      {"name,kind,modified,size", 2, -10, "size"},
      {"name,kind,modified,created,size", 3, -25, "size"},
      // Right of Name: the column right of the border is the one moved.
      {"name,kind,modified,size", 0, -20, "kind"},
      {"name,modified,size", 0, -30, "modified"},
      {"name,size,kind", 0, -15, "size"},
  };
  for (const Drag& d : drags) {
    SCOPED_TRACE(std::string(d.columns) + " border after column " + std::to_string(d.left) + " by " +
                 std::to_string(d.dx));
    App::Prefs().RemoveAll();
    auto l = makeList();
    QFont font = l->font();
    font.setPixelSize(12);
    l->setFont(font);
    l->SetColumnTypes(d.columns);
    l->resize(1000, 300);
    l->SetFlatItems(items, false);
    l->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(l.get()));
    l->FixColumnWidthsNow();
    QWidget* header = l->Header()->viewport();
    const int border = l->Header()->sectionViewportPosition(d.left) + l->Header()->sectionSize(d.left) - 1;
    auto send = [&](QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons buttons) {
      QMouseEvent e(type, QPointF(x, 5), header->mapToGlobal(QPointF(x, 5)), button, buttons, Qt::NoModifier);
      QApplication::sendEvent(header, &e);
    };
    const std::vector<int> before = l->Widths().Actual();
    send(QEvent::MouseButtonPress, border, Qt::LeftButton, Qt::LeftButton);
    for (int step = 1; step <= 4; ++step)
      send(QEvent::MouseMove, border + d.dx * step / 4, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, border + d.dx, Qt::LeftButton, Qt::NoButton);
    ASSERT_NE(l->Widths().Actual(), before) << "the drag moved the border";
    l->PrefsSave();
    std::set<std::string> user;
    const PlistValue record = App::Prefs().Value("ResultsWin.flatList");
    int column = 0;
    for (const PlistValue& c : *record["columns"].ArrayPtr()) {
      if (!c["width"].IsNull() && !ColumnWidthModel::IsProportional(c["width"].ToQString(QString()))) {
        user.insert(c["type"].ToString(""));
        EXPECT_EQ(c["width"].ToQString(QString()), QString::number(l->ColumnWidthActual(column)))
            << "the width shown is the one stored";
      }
      ++column;
    }
    EXPECT_EQ(user, *d.user ? std::set<std::string>{d.user} : std::set<std::string>{});

    // A larger font in a wide window: every date and size whole, in this
    // list and in one that reads the record.
    auto again = makeList();
    font.setPixelSize(20);
    for (FileListBox* list : {l.get(), again.get()}) {
      list->setFont(font);
      list->resize(1500, 300);
      if (list == again.get()) {
        list->SetFlatItems(items, false);
        list->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
      }
      list->FixColumnWidthsNow();
      const QFontMetrics fm(list->font());
      for (int c = 1; c <= list->MaxColumn(); ++c) {
        const std::string type = list->ContentType(c);
        if (type != "modified" && type != "created" && type != "size") continue;
        for (int r = 0; r < list->ItemCount(); ++r) {
          const QString text = list->Model()->data(list->Model()->index(r, c), Qt::DisplayRole).toString();
          EXPECT_LE(fm.horizontalAdvance(text), list->ColumnWidthActual(c) - 6)
              << type << " \"" << text.toStdString() << "\" cut"
              << (list == again.get() ? " after the record is read" : "");
        }
      }
    }
  }
}

TEST_F(FileListBoxTest, TogglingAndMovingColumns) {
  auto l = makeList();
  // Types are trimmed and "name" is put first.
  l->SetColumnTypes(" size , name ,kind");
  EXPECT_EQ(l->ContentTypes(), (std::vector<std::string>{"name", "size", "kind"}));
  l->SetColumnTypes("name,kind,modified,size");

  // From the menu bar a column is appended; from the header's menu it goes
  // right after the clicked column.
  l->toggleColumn("created");
  EXPECT_EQ(l->ContentTypes().back(), "created");
  l->toggleColumn("created");
  l->SetInsertionColumn(1);
  l->toggleColumn("created");
  l->SetInsertionColumn(-1);
  EXPECT_EQ(l->ContentType(2), "created");

  // A removed column keeps its width under its type.
  l->SetColumnTypes("name,kind,modified,size");
  auto& widths = const_cast<ColumnWidthModel&>(l->Widths());
  widths.SetExpression(1, "150");
  l->toggleColumn("kind");
  EXPECT_FALSE(l->IsColumnShown("kind"));
  l->toggleColumn("kind");
  EXPECT_EQ(TestPeer<FileListBox>::WidthExpression(*l, l->MaxColumn()), "150");
  // A proportional column added takes the name column's share.
  l->toggleColumn("parent");
  EXPECT_EQ(TestPeer<FileListBox>::WidthExpression(*l, l->MaxColumn()), "1*");

  // Name cannot leave the first place; Size dragged before it lands after it.
  l->SetColumnTypes("name,kind,modified,size");
  int changed = 0;
  QObject::connect(l.get(), &FileListBox::ColumnsChanged, [&] { ++changed; });
  l->DragReorderColumns(0, 2);
  EXPECT_EQ(l->ContentType(0), "name");
  l->DragReorderColumns(3, 0);
  EXPECT_EQ(l->ContentTypes(), (std::vector<std::string>{"name", "size", "kind", "modified"}));
  l->toggleColumn("name");
  EXPECT_EQ(l->ContentType(0), "name") << "toggling name puts it back in front";
  EXPECT_EQ(changed, 3);
}

TEST_F(FileListBoxTest, SortOrderDirectionsAndTheTieBreak) {
  auto l = makeList(FileListBox::Kind::Tree, "ResultsWin.treeList");
  l->SetRows(rowsOf(*l, items));
  // No order stored: the first click on Size sorts largest first, on
  // another header ascending.
  l->PressHeader(3);
  EXPECT_EQ(l->PropertySortOrder().front(), "size");
  EXPECT_EQ(l->ColumnSortDirection(3), -1);
  EXPECT_EQ(names(*l).front(), "delta.txt");
  l->PressHeader(0);
  EXPECT_EQ(l->ColumnSortDirection(0), 1);
  // A click on the top column flips its direction, the order stays.
  l->PressHeader(0);
  EXPECT_EQ(l->ColumnSortDirection(0), -1);
  EXPECT_EQ(l->PropertySortOrder(), (std::vector<std::string>{"name", "size"}));
  l->PressHeader(0);

  // Order size, name: equal sizes by name, equal names by the enclosing
  // folder's path.
  l->PressHeader(3);  // size on top, descending
  l->SetColumnSortDirection(3, 1);
  l->SortNow();
  EXPECT_EQ(l->PropertySortOrder(), (std::vector<std::string>{"size", "name"}));
  EXPECT_EQ(names(*l), (std::vector<std::string>{"gamma.txt", "alpha.txt", "alpha.txt", "beta.txt", "delta.txt"}));
  EXPECT_EQ(l->Model()->ItemPtr(1)->ID(), tree.path("a/alpha.txt"));
  EXPECT_EQ(l->Model()->ItemPtr(2)->ID(), tree.path("b/alpha.txt"));
  EXPECT_GT(l->doCompareRows(*items[2], *items[1]), 0) << "b/ after a/";
  // Removing a column drops its type from the order.
  l->toggleColumn("size");
  EXPECT_EQ(l->PropertySortOrder(), std::vector<std::string>{"name"});
  EXPECT_EQ(l->SortedColumn(), 0);
}

// The tree sorts a folder's rows by a comparison that keeps each item's
// first key for the sort: the order is the one doCompareRows gives, in
// either direction, first key equal or not (names equal but for case or
// accents, equal names in other folders, equal sizes).
TEST_F(FileListBoxTest, TheTreesSiblingOrderIsTheRowComparisonsOrder) {
  for (const char* p : {"c/Alpha.txt", "c/ALPHA.txt", "c/\xc3\xa4lpha.txt", "a/Beta.txt", "b/beta.txt", "c/zeta"})
    tree.file(p, 300);
  std::vector<FoundItem::Ptr> all = items;
  for (const char* p : {"c/Alpha.txt", "c/ALPHA.txt", "c/\xc3\xa4lpha.txt", "a/Beta.txt", "b/beta.txt", "c/zeta"})
    all.push_back(rtest::ItemFor(tree.path(p)));
  auto l = makeList(FileListBox::Kind::Tree, "ResultsWin.treeList");
  struct Case {
    int column;  // pressed on top of the order, then given the direction
    int direction;
  };
  const Case cases[] = {{0, 1}, {0, -1}, {3, 1}, {3, -1}, {2, 1}, {1, -1}};
  for (const Case& c : cases) {
    l->PressHeader(c.column);
    l->SetColumnSortDirection(c.column, c.direction);
    // Each order from two starting orders: rows equal in every key are in
    // name order whatever order they had.
    std::vector<std::string> firstOrder;
    for (bool reversed : {false, true}) {
      std::vector<FileListModel::Row> rows = rowsOf(*l, all);
      if (reversed) std::reverse(rows.begin(), rows.end());
      std::vector<FileListModel::Row> expected = rows;
      const int dir = c.direction;
      std::stable_sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
        return dir * l->doCompareRows(*a.d->item, *b.d->item) < 0;
      });
      std::stable_sort(rows.begin(), rows.end(), l->siblingLess());
      ASSERT_EQ(rows.size(), expected.size());
      for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].d->item->ID(), expected[i].d->item->ID())
            << "column " << c.column << " direction " << c.direction << (reversed ? " reversed" : "") << " row " << i;
      std::vector<std::string> order;
      for (const auto& r : rows) order.push_back(r.d->item->ID());
      if (!reversed)
        firstOrder = order;
      else
        EXPECT_EQ(order, firstOrder) << "column " << c.column << " direction " << c.direction;
    }
  }
}

// A folder's names in the tree (its sort of siblings, and its comparison of
// rows) and in the flat list and the grid (the controller's sort) come in
// one order: the dictionary order of the collation locale, names equal but
// for case or for a composed or decomposed letter by their bytes.
TEST_F(FileListBoxTest, TheTreeAndTheFlatListSortNamesInOneDictionaryOrder) {
  const std::vector<std::string>& names = zvtest::DictionaryNames();
  std::vector<FoundItem::Ptr> folder;
  for (const std::string& n : names) {
    tree.file("names/" + n, 1);
    folder.push_back(rtest::ItemFor(tree.path("names/" + n)));
  }
  const auto restore = qScopeGuard([] { TextOrder::SetLocaleForTesting(QLocale::system().collation()); });
  for (const char* locale : {"en_US", "de_DE", "sv_SE"}) {
    SCOPED_TRACE(locale);
    TextOrder::SetLocaleForTesting(QLocale(QString::fromLatin1(locale)));
    auto l = makeList(FileListBox::Kind::Tree, "ResultsWin.treeList");
    l->PressHeader(0);
    l->SetColumnSortDirection(0, 1);
    auto namesOf = [](const std::vector<FileListModel::Row>& rows) {
      std::vector<std::string> out;
      for (const auto& r : rows) out.push_back(r.d->item->ClassicName());
      return out;
    };
    std::vector<FileListModel::Row> siblings = rowsOf(*l, folder);
    std::reverse(siblings.begin(), siblings.end());
    std::vector<FileListModel::Row> compared = siblings;
    std::stable_sort(siblings.begin(), siblings.end(), l->siblingLess());
    std::stable_sort(compared.begin(), compared.end(),
                     [&](const auto& a, const auto& b) { return l->doCompareRows(*a.d->item, *b.d->item) < 0; });
    const std::atomic<bool> stop{false};
    const std::optional<std::vector<uint32_t>> order = FlatSort::Order(folder, nullptr, {"name"}, stop, nullptr, 0, 1);
    ASSERT_TRUE(order);
    std::vector<std::string> flat;
    for (uint32_t i : *order) flat.push_back(folder[i]->ClassicName());
    EXPECT_EQ(namesOf(siblings), flat);
    EXPECT_EQ(namesOf(compared), flat);
    const auto at = [&](const std::string& n) { return std::find(flat.begin(), flat.end(), n) - flat.begin(); };
    if (std::string(locale) == "sv_SE")  // Å after Z; elsewhere an A
      EXPECT_GT(at("\xc3\x85ngstr\xc3\xb6m"), at("Z\xc3\xbcrich"));
    else
      EXPECT_LT(at("\xc3\x85ngstr\xc3\xb6m"), at("apple"));
  }
}

// The tree sorts its rows on the event loop with the tags as last read (a
// read could wait on a slow volume). Tags the collectors bring in later come
// with a re-sort request, which a tree sorted by them follows.
TEST_F(FileListBoxTest, ATreeSortedByTagsSortsAgainWhenTagsComeIn) {
  if (!tree.xattr("a/gamma.txt", "user.xdg.tags", "Aqua")) GTEST_SKIP() << "no user xattrs here";
  ASSERT_TRUE(tree.xattr("a/beta.txt", "user.xdg.tags", "Zinc"));
  auto l = makeList(FileListBox::Kind::Tree, "ResultsWin.treeList");
  l->toggleColumn("label");
  const std::vector<FoundItem::Ptr> tagged = {items[3], items[0]};  // gamma, beta
  l->SetRows(rowsOf(*l, tagged));
  l->PressHeader(l->MaxColumn());
  ASSERT_EQ(l->PropertySortOrder().front(), "label");
  EXPECT_EQ(names(*l), (std::vector<std::string>{"beta.txt", "gamma.txt"})) << "unread: by path";
  for (const auto& i : tagged) i->LoadTags();  // what the collector does
  l->UpdateRowCol(-1, -1, false);
  EXPECT_EQ(names(*l), (std::vector<std::string>{"beta.txt", "gamma.txt"})) << "a plain refresh keeps the order";
  l->UpdateRowCol(-1, -1, true);
  EXPECT_EQ(names(*l), (std::vector<std::string>{"gamma.txt", "beta.txt"}));
}

namespace {
std::atomic<int> gTreeFactReads{0};
}

// A tree sorted by the dates or sizes of items a search by name handed up
// unread: the sort on the event loop reads no file. The rows sort as
// unknown (0, then by name), each item's collector is asked once, and the
// values come in with a re-sort mark, which puts the rows in their order.
TEST_F(FileListBoxTest, ATreeSortedByUnreadFactsAsksTheCollectorsAndSortsAgainWhenTheyComeIn) {
  // By path: one, three, two.
  tree.file("p/one", 20).file("p/three", 10).file("p/two", 30);
  tree.mtime("p/one", 1700003000).mtime("p/three", 1700002000).mtime("p/two", 1700001000);
  struct Case {
    const char* column;
    int direction;
    std::vector<std::string> unread, sorted;
  } cases[] = {{"modified", 1, {"one", "three", "two"}, {"two", "three", "one"}},
               {"created", -1, {"two", "three", "one"}, {}},
               {"size", -1, {"two", "three", "one"}, {"two", "one", "three"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    std::vector<FoundItem::Ptr> found;
    for (const char* p : {"p/two", "p/one", "p/three"}) found.push_back(rtest::FactsLaterItemFor(tree.path(p)));
    // The collectors, standing in: the requests wait until served below.
    std::vector<std::pair<FoundItem::Ptr, std::shared_ptr<ListCellRef>>> asked;
    CollectionRequests::SetCollectData(
        [&](const FoundItem::Ptr& item, std::shared_ptr<ListCellRef> cell, CollectionRequests::CollectionType type) {
          if (type == CollectionRequests::CollectionType::Facts) asked.emplace_back(item, std::move(cell));
        });
    auto noCollector = qScopeGuard([] { CollectionRequests::SetCollectData(nullptr); });
    auto l = makeList(FileListBox::Kind::Tree, "ResultsWin.treeList");
    l->SetCellOwner(nullptr);  // the cells name the view, as in a window
    if (std::string(c.column) == "created") l->toggleColumn("created");
    l->SetRows(rowsOf(*l, found));
    const int column =
        int(std::find(l->ContentTypes().begin(), l->ContentTypes().end(), c.column) - l->ContentTypes().begin());
    ASSERT_LE(column, l->MaxColumn());

    gTreeFactReads = 0;
    FoundItemFs::SetReadHookForTesting([](const std::string&) { ++gTreeFactReads; });
    auto noHook = qScopeGuard([] { FoundItemFs::SetReadHookForTesting(nullptr); });
    l->PressHeader(column);
    l->SetColumnSortDirection(column, c.direction);
    l->SortNow();
    l->SortNow();
    EXPECT_EQ(gTreeFactReads, 0) << "the event loop's sort read the disk";
    noHook.dismiss();
    FoundItemFs::SetReadHookForTesting(nullptr);
    EXPECT_EQ(names(*l), c.unread);
    EXPECT_EQ(asked.size(), found.size()) << "asked once for each item";

    for (auto& [item, cell] : asked) {  // what the collectors do
      item->LoadCellFacts();
      cell->RefreshCell(true);
    }
    l->UpdateRowCol(-1, -1, true);  // the refresh the collected cells bring
    if (!c.sorted.empty()) {
      EXPECT_EQ(names(*l), c.sorted);
    } else {
      // Birth times are the file system's own: the order is the read one.
      std::vector<FoundItem::Ptr> read = found;
      std::stable_sort(read.begin(), read.end(),
                       [&](const auto& a, const auto& b) { return c.direction * l->doCompareRows(*a, *b) < 0; });
      std::vector<std::string> expected;
      for (const auto& i : read) expected.push_back(i->ClassicName());
      EXPECT_EQ(names(*l), expected);
    }
  }
}

TEST_F(FileListBoxTest, TheWindowTakesTheFlatListsSortOver) {
  auto l = makeList();
  std::vector<int> offered;
  QObject::connect(l.get(), &FileListBox::SortAsked, [&](int c) { offered.push_back(c); });
  l->SetFlatItems(items, false);
  l->PressHeader(2);
  ASSERT_FALSE(offered.empty());
  EXPECT_EQ(offered.back(), 2);
  EXPECT_EQ(names(*l).front(), "beta.txt") << "the list itself does not reorder";
  l->Cancel();
  const size_t before = offered.size();
  l->PressHeader(1);
  EXPECT_EQ(offered.size(), before) << "a closing list sorts nothing";
}

TEST_F(FileListBoxTest, TheColumnRecordRoundTrips) {
  QString kindWidth;
  {
    auto l = makeList();
    l->SetColumnTypes("name,size,kind,path");
    l->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(l.get()));
    // The border after Kind dragged 20 pixels to the right: a width the
    // user set.
    QWidget* header = l->Header()->viewport();
    const int border = l->Header()->sectionViewportPosition(2) + l->Header()->sectionSize(2) - 1;
    auto send = [&](QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons buttons) {
      QMouseEvent e(type, QPointF(x, 5), header->mapToGlobal(QPointF(x, 5)), button, buttons, Qt::NoModifier);
      QApplication::sendEvent(header, &e);
    };
    const QString before = TestPeer<FileListBox>::WidthExpression(*l, 2);
    send(QEvent::MouseButtonPress, border, Qt::LeftButton, Qt::LeftButton);
    for (int dx = 5; dx <= 20; dx += 5) send(QEvent::MouseMove, border + dx, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, border + 20, Qt::LeftButton, Qt::NoButton);
    kindWidth = TestPeer<FileListBox>::WidthExpression(*l, 2);
    ASSERT_NE(kindWidth, before);
    l->PressHeader(1);  // size, descending
    l->PressHeader(2);  // kind
    l->PrefsSave();
  }
  auto l = makeList();
  EXPECT_EQ(l->ContentTypes(), (std::vector<std::string>{"name", "size", "kind", "path"}));
  EXPECT_EQ(TestPeer<FileListBox>::WidthExpression(*l, 2), kindWidth);
  EXPECT_EQ(l->ColumnSortDirection(1), -1);
  EXPECT_EQ(l->PropertySortOrder(), (std::vector<std::string>{"kind", "size"}));
  EXPECT_TRUE(ColumnWidthModel::IsProportional(TestPeer<FileListBox>::WidthExpression(*l, 3)));

  // Unknown types and bad factors in a stored record.
  PlistValue::Dict bad;
  PlistValue::Array cols;
  auto col = [](const char* t, const char* w) {
    PlistValue::Dict d;
    d["type"] = PlistValue(std::string(t));
    d["width"] = PlistValue(QString(w));
    return PlistValue(std::move(d));
  };
  cols.push_back(col("name", "nan*"));
  cols.push_back(col("colour", "50"));
  cols.push_back(col("kind", "0"));
  cols.push_back(col("size", "70"));
  bad["columns"] = PlistValue(std::move(cols));
  App::Prefs().SetValue("ResultsWin.flatList", PlistValue(std::move(bad)));
  auto m = makeList();
  EXPECT_EQ(m->ContentTypes(), (std::vector<std::string>{"name", "size"}));
  EXPECT_EQ(TestPeer<FileListBox>::WidthExpression(*m, 0), "1*");
  EXPECT_EQ(TestPeer<FileListBox>::WidthExpression(*m, 1), "70");
}

TEST_F(FileListBoxTest, HeaderResizeZonesAndColumnDrag) {
  auto l = makeList();
  l->show();
  ZV_TRY_VERIFY(l->isVisible());
  const std::vector<int> w = l->Widths().Actual();
  const int border = w[0];  // between Name and Kind
  const int global = l->mapToGlobal(QPoint(0, 0)).x();
  // A press on the border and a drag of 10 pixels resizes; the preferences
  // are saved once the drag ends, not on every step.
  const int saves = TestPeer<FileListBox>::PrefsSaveCount(*l);
  TestPeer<FileListBox>::HeaderMouseDown(*l, border - 1, 5, Qt::LeftButton, {});
  TestPeer<FileListBox>::HeaderMouseDrag(*l, border + 4, 5, global + border + 4);
  TestPeer<FileListBox>::HeaderMouseDrag(*l, border + 9, 5, global + border + 9);
  EXPECT_EQ(l->ColumnWidthActual(0), w[0] + 10);
  EXPECT_EQ(l->ContentTypes(), (std::vector<std::string>{"name", "kind", "modified", "size"}));
  TestPeer<FileListBox>::HeaderMouseUp(*l, border + 9, 5);
  ZV_TRY_VERIFY(TestPeer<FileListBox>::PrefsSaveCount(*l) > saves);

  // One pixel of movement in the middle of Kind starts a column move; past
  // the middle of Date Modified it targets it; the release moves the column.
  const std::vector<int> v = l->Widths().Actual();
  const int kindMid = v[0] + v[1] / 2;
  TestPeer<FileListBox>::HeaderMouseDown(*l, kindMid, 5, Qt::LeftButton, {});
  TestPeer<FileListBox>::HeaderMouseDrag(*l, kindMid + 1, 5, global + kindMid + 1);
  EXPECT_EQ(TestPeer<FileListBox>::DragToColumn(*l), -1);
  TestPeer<FileListBox>::HeaderMouseDrag(*l, kindMid + v[2] / 2 + 1, 5, global + kindMid + v[2] / 2 + 1);
  EXPECT_EQ(TestPeer<FileListBox>::DragToColumn(*l), -1) << "the first drag event only shows the picture";
  TestPeer<FileListBox>::HeaderMouseDrag(*l, kindMid + v[2] / 2 + v[1] / 2 + 2, 5,
                                         global + kindMid + v[2] / 2 + v[1] / 2 + 2);
  EXPECT_EQ(TestPeer<FileListBox>::DragToColumn(*l), 2);
  TestPeer<FileListBox>::HeaderMouseUp(*l, kindMid + v[2], 5);
  EXPECT_EQ(l->ContentTypes(), (std::vector<std::string>{"name", "modified", "kind", "size"}));

  // A press and release without movement sorts by that column.
  TestPeer<FileListBox>::HeaderMouseDown(*l, v[0] + v[1] + v[2] + 10, 5, Qt::LeftButton, {});
  TestPeer<FileListBox>::HeaderMouseUp(*l, v[0] + v[1] + v[2] + 10, 5);
  EXPECT_EQ(l->PropertySortOrder().front(), "size");
}

TEST_F(FileListBoxTest, AClickOnAMultipleSelectionNarrowsItLater) {
  auto l = makeList();
  TestPeer<FileListBox>::SetNarrowingDelay(*l, 100);
  l->show();
  l->setFocus();
  ZV_TRY_VERIFY(l->hasFocus());
  QTest::qWait(10);  // past the focusing turn of the event loop
  std::vector<FoundItem::Ptr> many;
  for (int i = 0; i < 10; ++i) many.push_back(items[size_t(i % 5)]);
  l->SetFlatItems(many, false);
  l->selectRows({2, 5, 7}, true);
  const QPoint at = l->visualRect(l->Model()->index(5, 0)).center();
  QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(l->SelectionCount(), 3) << "the selection survives the click";
  EXPECT_TRUE(TestPeer<FileListBox>::NarrowingPending(*l));
  ZV_TRY_VERIFY(l->SelectionCount() == 1);
  EXPECT_EQ(l->GetListIndex(), 5);

  // A double-click in between keeps the whole selection and opens it.
  std::vector<int> actions;
  ListActions::Install({[&](FileListBoxInterface&, ItemAction a) { actions.push_back(int(a)); }, {}, {}, {}});
  l->selectRows({2, 5, 7}, true);
  QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, at);
  EXPECT_FALSE(TestPeer<FileListBox>::NarrowingPending(*l));
  EXPECT_EQ(l->SelectionCount(), 3);
  EXPECT_EQ(actions, std::vector<int>{int(ItemAction::Open)});
  // With a modifier the click is Qt's own.
  QTest::mouseClick(l->viewport(), Qt::LeftButton, Qt::ShiftModifier, at);
  EXPECT_FALSE(TestPeer<FileListBox>::NarrowingPending(*l));
}

TEST_F(FileListBoxTest, CopyKeysEscapeAndSelectAll) {
  auto l = makeList();
  l->SetFlatItems(items, false);
  std::vector<int> modes;
  ListActions::Install({{},
                        {},
                        [&](FileListBoxInterface& v, int mode) {
                          modes.push_back(mode);
                          return v.SelectionCount() > 0;
                        },
                        {}});
  l->SetListIndex(1);
  QTest::keyClick(l.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  QTest::keyClick(l.get(), Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
  QTest::keyClick(l.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
  EXPECT_EQ(modes, (std::vector<int>{1, 2, 3}));
  QTest::keyClick(l.get(), Qt::Key_Escape);
  EXPECT_EQ(l->SelectionCount(), 0);
  QTest::keyClick(l.get(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(l->SelectionCount(), 5);
}

// With no row selected the arrow keys start at the first row, whatever
// current row the view gave itself when it took the focus: Down selects a
// single match rather than stepping past it.
TEST_F(FileListBoxTest, DownWithNoRowSelectedSelectsTheFirstRow) {
  for (const size_t count : {size_t(1), items.size()}) {
    auto l = makeList();
    l->SetFlatItems(std::vector<FoundItem::Ptr>(items.begin(), items.begin() + std::ptrdiff_t(count)), false);
    l->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(l.get()));
    QApplication::setActiveWindow(l.get());
    l->setFocus(Qt::TabFocusReason);
    // What the view does on taking the focus, as a refill or a switch of
    // views may leave it too: the first row current, none selected.
    l->selectionModel()->setCurrentIndex(l->Model()->index(0, 0), QItemSelectionModel::NoUpdate);
    ASSERT_EQ(l->SelectionCount(), 0);
    QTest::keyClick(l.get(), Qt::Key_Down);
    EXPECT_EQ(l->SelectionCount(), 1) << count << " rows";
    EXPECT_TRUE(l->IsSelected(0)) << count << " rows";
  }
}

// Home, End, Page Up and Page Down scroll the list (to the first row, to the
// last, by a page) and leave the selection where it was, as in the grid.
TEST_F(FileListBoxTest, HomeEndAndThePageKeysScrollAndKeepTheSelection) {
  auto l = makeList();
  std::vector<FoundItem::Ptr> many;
  for (int i = 0; i < 200; ++i) many.push_back(rtest::MadeUpItem("/zv-keys", "file-" + std::to_string(1000 + i)));
  l->SetFlatItems(many, false);
  l->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(l.get()));
  l->SetListIndex(5);
  const int last = l->ItemCount() - 1;
  auto shows = [&](int row) { return l->viewport()->rect().contains(l->visualRect(l->Model()->index(row, 0))); };
  QTest::keyClick(l.get(), Qt::Key_End);
  EXPECT_TRUE(shows(last)) << "End shows the last row";
  EXPECT_FALSE(shows(0));
  QTest::keyClick(l.get(), Qt::Key_Home);
  EXPECT_TRUE(shows(0)) << "Home shows the first row";
  const int top = l->verticalScrollBar()->value();
  QTest::keyClick(l.get(), Qt::Key_PageDown);
  EXPECT_EQ(l->verticalScrollBar()->value(), top + l->verticalScrollBar()->pageStep());
  QTest::keyClick(l.get(), Qt::Key_PageUp);
  EXPECT_EQ(l->verticalScrollBar()->value(), top);
  EXPECT_EQ(l->SelectionCount(), 1);
  EXPECT_TRUE(l->IsSelected(5));
}

TEST_F(FileListBoxTest, TheCurrentRowShownWholeStaysShownWhenTheListGetsLower) {
  auto l = makeList();
  std::vector<FoundItem::Ptr> many;
  for (int i = 0; i < 200; ++i) many.push_back(rtest::MadeUpItem("/zv-lower", "file-" + std::to_string(1000 + i)));
  l->SetFlatItems(many, false);
  l->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(l.get()));
  auto whole = [&](int row) { return l->viewport()->rect().contains(l->visualRect(l->Model()->index(row, 0))); };
  // The last row shown whole, made current as a reveal makes it.
  const int rowH = l->verticalHeader()->defaultSectionSize();
  const int bottom = l->GetScrollPosition() + l->viewport()->height() / rowH - 1;
  ASSERT_TRUE(whole(bottom));
  ASSERT_FALSE(whole(bottom + 1));
  l->SetListIndex(bottom);
  struct Case {
    const char* name;
    std::function<void()> lower;
  };
  const Case cases[] = {
      {"a horizontal scroll bar comes",
       [&] {
         l->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
         QCoreApplication::sendPostedEvents();
       }},
      {"the window is made lower", [&] { l->resize(l->width(), l->height() - 2 * rowH); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int current = l->GetListIndex();
    const int top = l->GetScrollPosition();
    c.lower();
    EXPECT_EQ(l->GetListIndex(), current);
    EXPECT_TRUE(whole(current)) << "the current row is shown whole";
    EXPECT_GT(l->GetScrollPosition(), top) << "the list scrolled to it";
  }
  // A row out of view is left out of view: the list does not jump to it.
  l->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  l->scrollToTop();
  l->resize(l->width(), l->height() - rowH);
  EXPECT_EQ(l->GetScrollPosition(), 0);
}

// Rows that come into a tree (an opening's slices) can widen the Name
// column's least (a deeper row) or bring the vertical scroll bar (narrowing
// the list): the columns fit the list again in that very turn. A horizontal
// scroll bar that came for a turn, until a later fix fitted the columns,
// would go again a turn later, the list higher then by its height: scrolled
// to its end, the list showed another first row once it went.
TEST_F(FileListBoxTest, RowsComingIntoATreeBringNoHorizontalScrollBarWhereTheColumnsFit) {
  struct Case {
    const char* name;
    int rowsBefore;  // shallow rows at first: below the list's height, no vertical scroll bar
    int depth;       // of the chain of folders that comes in
    int rowsAfter;   // shallow rows that come with it
  };
  const Case cases[] = {
      {"deeper rows come", 40, 9, 0},
      {"the vertical scroll bar comes", 3, 1, 40},
      {"both at once", 3, 9, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto l = makeList(FileListBox::Kind::Tree, "ResultsWin.treeList");
    l->resize(560, 300);
    auto shallow = [&](int n, const char* prefix) {
      std::vector<FileListModel::Row> rows;
      for (int i = 0; i < n; ++i) {
        FileListModel::Row r{std::make_shared<DisplayItem>(
            rtest::MadeUpItem("/zv-fit", prefix + std::to_string(1000 + i)), 0, l.get(), false)};
        r.bold = true;
        rows.push_back(std::move(r));
      }
      return rows;
    };
    l->SetRows(shallow(c.rowsBefore, "a-"));
    l->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(l.get()));
    QScrollBar* h = l->horizontalScrollBar();
    ZV_TRY_ASSERT(h->maximum() == 0 && !h->isVisible() &&
                  l->verticalScrollBar()->isVisible() == (l->verticalScrollBar()->maximum() > 0));
    const bool vbarBefore = l->verticalScrollBar()->isVisible();
    int widest = 0;
    QObject::connect(h, &QScrollBar::rangeChanged, l.get(), [&](int, int max) { widest = std::max(widest, max); });
    // The rows come as an opening inserts them, below the first row.
    std::vector<FileListModel::Row> rows = chainOfFolders(*l, c.depth);
    for (FileListModel::Row& r : shallow(c.rowsAfter, "b-")) rows.push_back(std::move(r));
    l->Model()->InsertRows(1, std::move(rows));
    const auto sum = [&] {
      long s = 0;
      for (int k = 0; k <= l->MaxColumn(); ++k) s += l->columnWidth(k);
      return s;
    };
    EXPECT_LE(sum(), l->viewport()->width()) << "the columns fit as the rows come";
    // The list settles: the vertical scroll bar shown (the list narrower),
    // the columns fitted to it.
    ZV_TRY_ASSERT(l->verticalScrollBar()->isVisible() && sum() == l->viewport()->width());
    QCoreApplication::sendPostedEvents();
    if (!vbarBefore) EXPECT_TRUE(l->verticalScrollBar()->isVisible());
    EXPECT_EQ(widest, 0) << "the list scrolled sideways for a while";
    EXPECT_FALSE(h->isVisible());
    EXPECT_GE(l->ColumnWidthActual(0), l->Widths().At(0).minWidth) << "the deepest row's name keeps its room";
  }
}

TEST_F(FileListBoxTest, RefillsKeepTheSelectionAndTheFirstVisibleRow) {
  auto l = makeList();
  l->show();
  std::vector<FoundItem::Ptr> many;
  for (int i = 0; i < 200; ++i) many.push_back(rtest::ItemFor(tree.path("a/beta.txt")));
  l->StartRebuild(true);
  l->SetFlatItems(many, false);
  l->FinishRebuild(false, false, true);
  l->selectRows({40, 41}, true);
  l->SetScrollPosition(30);
  // The same items in the same number: the selection by identity, the row.
  l->StartRebuild(true);
  l->SetFlatItems(many, false);
  l->FinishRebuild(false, false, true);
  EXPECT_EQ(l->SelectionCount(), 2);
  EXPECT_TRUE(l->IsSelected(40) && l->IsSelected(41));
  EXPECT_EQ(l->GetScrollPosition(), 30);
  // Fewer rows: to the top; a selected item that is gone is not selected.
  std::vector<FoundItem::Ptr> fewer(many.begin() + 41, many.end());
  l->StartRebuild(true);
  l->SetFlatItems(fewer, false);
  l->FinishRebuild(false, false, true);
  EXPECT_EQ(l->SelectionCount(), 1);
  EXPECT_TRUE(l->IsSelected(0));
  EXPECT_EQ(l->GetScrollPosition(), 0);
  EXPECT_EQ(l->RowForItem(many[41].get()), 0);
  EXPECT_EQ(l->RowForItem(items[0].get()), -1) << "another object for the same file is not found";
}

TEST_F(FileListBoxTest, TheTreeGivesTheUsersOwnStatesBackAfterAnExpandAll) {
  auto l = makeList(FileListBox::Kind::Tree, "ResultsWin.treeList");
  tree.file("c/x/one.txt", 1).file("c/y/two.txt", 1).file("c/z/three.txt", 1);
  std::vector<FoundItem::Ptr> folders;
  for (const char* f : {"c/x", "c/y", "c/z"}) folders.push_back(rtest::ItemFor(tree.path(f)));
  // The window's part of an opening: one child row, and the +10 mark while
  // everything is being opened.
  QObject::connect(&l->Tree(), &TreeRows::RowOpened, l.get(), [&](int row) {
    FoundItem* f = l->Model()->ItemPtr(row);
    const int v = f->View_ExpandState();
    if (l->Tree().TemporarilyExpandAll) {
      if (v <= 1) f->SetView_ExpandState(v + 10);
    } else {
      f->SetView_ExpandState(1);
    }
    FileListModel::Row child{std::make_shared<DisplayItem>(items[0], 1, l.get(), false)};
    l->InsertChildRows(row, {child});
  });
  auto fill = [&](bool expandAll) {
    l->StartRebuild(true);
    std::vector<FileListModel::Row> rows;
    for (const auto& f : folders) rows.push_back({std::make_shared<DisplayItem>(f, 0, l.get(), false), true});
    l->SetRows(std::move(rows));
    l->FinishRebuild(expandAll, false, true);
  };
  folders[0]->SetView_ExpandState(1);
  folders[1]->SetView_ExpandState(-1);
  folders[2]->SetView_ExpandState(0);
  fill(true);
  EXPECT_EQ(folders[0]->View_ExpandState(), 11);
  EXPECT_EQ(folders[1]->View_ExpandState(), 9);
  EXPECT_EQ(folders[2]->View_ExpandState(), 10);
  EXPECT_EQ(l->ItemCount(), 6);
  fill(false);
  EXPECT_EQ(folders[0]->View_ExpandState(), 1);
  EXPECT_EQ(folders[1]->View_ExpandState(), -1);
  EXPECT_EQ(folders[2]->View_ExpandState(), 0);
  EXPECT_EQ(l->ItemCount(), 4) << "only the user's open folder is open again";
  EXPECT_TRUE(l->IsExpanded(0));

  // Left arrow on a child row selects the folder above it.
  l->SetListIndex(1);
  QTest::keyClick(l.get(), Qt::Key_Left);
  EXPECT_EQ(l->GetListIndex(), 0);
  // Left arrow on the open folder closes it.
  QTest::keyClick(l.get(), Qt::Key_Left);
  EXPECT_FALSE(l->IsExpanded(0));
  EXPECT_EQ(l->ItemCount(), 3);

  // The same with the rows reached by the mouse: a click on the child's name,
  // then on the open folder's name (past its triangle); the first Left closes
  // the folder.
  QTest::keyClick(l.get(), Qt::Key_Right);
  ASSERT_TRUE(l->IsExpanded(0));
  ASSERT_EQ(l->ItemCount(), 4);
  l->show();
  ZV_TRY_VERIFY(l->isVisible());
  auto onName = [&](int row) {
    const int left = l->columnViewportPosition(0) + l->Model()->Info(row).indent * 16;
    return QPoint(left + 16 + l->FirstColumnOffset() + 4, l->visualRect(l->Model()->index(row, 0)).center().y());
  };
  QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, onName(1));
  EXPECT_EQ(l->GetListIndex(), 1);
  QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, onName(0));
  EXPECT_TRUE(l->IsExpanded(0)) << "a click on the name does not close the folder";
  EXPECT_EQ(l->SelectionCount(), 1);
  EXPECT_EQ(l->GetListIndex(), 0);
  QTest::keyClick(l.get(), Qt::Key_Left);
  EXPECT_FALSE(l->IsExpanded(0));
  EXPECT_EQ(l->ItemCount(), 3);
  EXPECT_EQ(l->GetListIndex(), 0);
}

// The paint's row places are the vertical header's answers: at the top,
// scrolled, past the last row, after rows went in and out; a hidden row
// leaves the answers to the header.
TEST_F(FileListBoxTest, ThePaintsRowPlacesAreTheHeadersAnswers) {
  auto l = makeList(FileListBox::Kind::Tree, "ResultsWin.treeList");
  std::vector<FoundItem::Ptr> many;
  for (int i = 0; i < 400; ++i) many.push_back(items[size_t(i) % items.size()]);
  l->SetRows(rowsOf(*l, many));
  l->show();
  QHeaderView* rows = l->verticalHeader();
  auto check = [&](const char* when) {
    const FileListPainter::RowPlaces places(*rows);
    const int h = rows->defaultSectionSize();
    for (int y : {-h, -1, 0, 1, h - 1, h, 7 * h + 3, rows->length() - rows->offset() - 1,
                  rows->length() - rows->offset(), rows->length() + 5 * h})
      EXPECT_EQ(places.VisualRowAt(y), rows->visualIndexAt(y)) << when << ", y " << y;
    for (int r : {0, 1, 57, rows->count() - 1}) {
      if (rows->isSectionHidden(r)) continue;
      EXPECT_EQ(places.Top(r), rows->sectionViewportPosition(r)) << when << ", row " << r;
      EXPECT_EQ(places.Height(r), rows->sectionSize(r)) << when << ", row " << r;
    }
  };
  check("at the top");
  l->verticalScrollBar()->setValue(l->verticalScrollBar()->maximum() / 2);
  check("scrolled");
  l->Model()->InsertRows(3, rowsOf(*l, items));
  check("rows inserted");
  l->Model()->RemoveRowRange(10, 20);
  check("rows removed");
  rows->hideSection(5);
  check("a row hidden");
}

TEST_F(FileListBoxTest, BackgroundsAndIconSizes) {
  auto l = makeList();
  l->SetFlatItems(items, false);
  QColor c;
  EXPECT_TRUE(l->CellBackgroundColor(0, 0, false, c)) << "the sorted column is always painted";
  EXPECT_EQ(c.toHsv().value(), QColor(Qt::white).toHsv().value() * 95 / 100 + (c.toHsv().value() > 242 ? 1 : 0));
  EXPECT_FALSE(l->CellBackgroundColor(0, 1, false, c)) << "an even row outside the sorted column";
  EXPECT_TRUE(l->CellBackgroundColor(1, 1, false, c)) << "an odd row is the alternating colour";
  EXPECT_FALSE(l->CellBackgroundColor(1, 1, true, c)) << "a selected odd row is left to the selection";
  EXPECT_FALSE(l->CellBackgroundColor(9, 1, false, c)) << "a row out of range";
  l->SetDefaultRowHeight(20);
  EXPECT_EQ(l->IconSize(), 16);
  l->SetDefaultRowHeight(21);
  EXPECT_EQ(l->IconSize(), 18);
}

// The painter's tests' fonts: the list's at 13 px, bold, italic, smaller
// and larger (a font's kept widths and layouts never stand for another's).
struct PainterFontSet {
  QFont plain, bold, italic, small, large;
};
PainterFontSet PainterFonts() {
  PainterFontSet f;
  f.plain = QApplication::font();
  f.plain.setPixelSize(13);
  f.bold = f.italic = f.small = f.large = f.plain;
  f.bold.setBold(true);
  f.italic.setItalic(true);
  f.small.setPixelSize(9);
  f.large.setPixelSize(22);
  return f;
}

// A cell's text the painter draws as it is, without asking Qt for its
// elided form, is one Qt would not have elided: texts with kerned pairs,
// ligatures, padded sizes, the placeholder; at fonts of several sizes and
// styles met in turn (a font's widths never stand for another's); at every
// width of the column from none to a few pixels more than the text's. And
// the check is of use: a simple text a few pixels narrower than its room is
// taken whole; a text of other characters never is. The text shown in a
// room that narrows and widens is Qt's elided form at each width.
TEST(FileListPainterWidths, ATextTakenWholeIsOneQtWouldNotElide) {
  const auto [plain, bold, italic, small, large] = PainterFonts();
  const QString simple[] = {QStringLiteral("AVAVAVA WAVE To. Yo, LT"),
                            QStringLiteral("office-suffix.ffl"),
                            QStringLiteral("report-1234.txt"),
                            QStringLiteral("12/28/26 11:58 PM"),
                            QStringLiteral("999.9 KB"),
                            QString::fromUtf8("12 \xC2\xA0\xC2\xA0"),
                            QString::fromUtf8("\xE2\x80\xA6"),
                            QString::fromUtf8("Caf\xC3\xA9 \xC3\x85ngstr\xC3\xB6m \xE2\x80\x93 r\xC3\xA9sum\xC3\xA9"),
                            QStringLiteral("/home/user/Projects/alpha/build/Release/main.o"),
                            QStringLiteral("i"),
                            QString()};
  FileListPainter::CellTexts widths;
  for (const QFont& font : {plain, bold, italic, small, large, plain}) {
    const QFontMetrics fm(font);
    for (const QString& text : simple) {
      const int natural = fm.horizontalAdvance(text);
      for (int width = 0; width <= natural + 4; ++width)
        if (widths.SurelyFits(font, text, width))
          EXPECT_EQ(fm.elidedText(text, Qt::ElideRight, width), text)
              << text.toStdString() << " at " << font.pixelSize() << " px, width " << width;
      EXPECT_TRUE(widths.SurelyFits(font, text, natural + 3)) << text.toStdString();
      // The text a room shows, as the column narrows and widens again (a
      // kept elided form is one of its own width).
      for (int width : {natural + 2, natural / 2, natural / 3, natural / 2, 0, natural, natural + 2})
        EXPECT_EQ(widths.Shown(font, text, width), fm.elidedText(text, Qt::ElideRight, width))
            << text.toStdString() << " at " << font.pixelSize() << " px, width " << width;
    }
    for (const char* other : {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "e\xCC\x81t\xC3\xA9", "\xF0\x9F\x98\x80 smile",
                              "tab\there", "soft\xC2\xADhyphen"})
      EXPECT_FALSE(widths.SurelyFits(font, QString::fromUtf8(other), 10000)) << other;
  }
}

// A cell text drawn from its kept layout is the picture QPainter::drawText
// gives: left and right aligned, in rooms wider and narrower than the text
// (clipped) and lower than its line (clipped, centred), at fonts of several
// sizes and styles, drawn once and again from the kept layout, and again
// after more texts than a font keeps; a text of other characters is left to
// drawText.
TEST(FileListPainterTexts, ACellTextDrawnFromItsLayoutIsDrawTextsPicture) {
  const auto [plain, bold, italic, small, large] = PainterFonts();
  const QString texts[] = {
      QStringLiteral("AVAVAVA WAVE To. Yo, LT"),  QStringLiteral("report-1234.txt"),
      QStringLiteral("12/28/26 11:58 PM"),        QString::fromUtf8("12 \xC2\xA0\xC2\xA0"),
      QString::fromUtf8("report-12\xE2\x80\xA6"), QString::fromUtf8("Caf\xC3\xA9 \xC3\x85ngstr\xC3\xB6m"),
      QStringLiteral(" spaces around  ")};
  const QRect rooms[] = {QRect(4, 3, 180, 20), QRect(7, 2, 40, 18), QRect(3, 5, 150, 9), QRect(0, 0, 1, 30)};
  FileListPainter::CellTexts cells;
  for (const QFont& font : {plain, bold, italic, small, large})
    for (const QString& text : texts)
      for (const QRect& room : rooms)
        for (bool right : {false, true})
          for (int round = 0; round < 2; ++round) {
            QImage want(200, 32, QImage::Format_ARGB32_Premultiplied), got = want;
            want.fill(Qt::white);
            got.fill(Qt::white);
            {
              QPainter p(&want);
              p.setFont(font);
              p.setPen(QColor(0x30, 0x30, 0x30));
              p.drawText(room, (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine, text);
            }
            bool drawn = false;
            {
              QPainter p(&got);
              p.setFont(font);
              p.setPen(QColor(0x30, 0x30, 0x30));
              drawn = cells.Draw(p, room, right, text);
            }
            EXPECT_TRUE(drawn && got == want)
                << (drawn ? "" : "not drawn: ") << text.toStdString() << " at " << font.pixelSize() << " px"
                << (font.bold() ? " bold" : "") << (font.italic() ? " italic" : "") << ", room " << room.width() << "x"
                << room.height() << (right ? " right" : " left") << ", round " << round;
          }
  // More texts than a font keeps: the first ones are drawn right again.
  {
    QImage scratch(200, 32, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&scratch);
    p.setFont(plain);
    for (size_t i = 0; i < FileListPainter::CellTexts::kLayoutsPerFont + 5; ++i)
      ASSERT_TRUE(cells.Draw(p, QRect(0, 0, 200, 20), false, QStringLiteral("row-%1").arg(i)));
  }
  for (const char* again : {"row-3", "row-1027", "report-1234.txt"}) {
    QImage want(200, 32, QImage::Format_ARGB32_Premultiplied), got = want;
    want.fill(Qt::white);
    got.fill(Qt::white);
    {
      QPainter p(&want);
      p.setFont(plain);
      p.drawText(QRect(2, 4, 150, 20), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::fromUtf8(again));
    }
    {
      QPainter p(&got);
      p.setFont(plain);
      EXPECT_TRUE(cells.Draw(p, QRect(2, 4, 150, 20), false, QString::fromUtf8(again)));
    }
    EXPECT_TRUE(got == want) << again;
  }
  QImage untouched(50, 20, QImage::Format_ARGB32_Premultiplied);
  untouched.fill(Qt::white);
  QImage image = untouched;
  QPainter p(&image);
  p.setFont(plain);
  for (const char* other : {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "e\xCC\x81t\xC3\xA9", "tab\there", ""})
    EXPECT_FALSE(cells.Draw(p, QRect(0, 0, 50, 20), false, QString::fromUtf8(other))) << other;
  p.end();
  EXPECT_EQ(image, untouched);
}

// A list font whose line is higher than the row height the preferences set
// (a large font, up to 16 points): the rows grow to the line, and the name
// shows its capitals, its underscore and its descenders, all but a few of
// the pixels of ink the same text shows with room to spare.
TEST_F(FileListBoxTest, ALargeListFontInLowRowsKeepsItsDescendersAndUnderscores) {
  tree.file("Ag_jy_q.txt", 3);
  auto l = makeList();
  l->SetColumnTypes("name");
  l->resize(700, 200);
  l->SetFlatItems({rtest::ItemFor(tree.path("Ag_jy_q.txt"))}, false);
  // The dark pixels of `image` within `r`.
  auto ink = [](const QImage& image, const QRect& r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        if (qGray(image.pixel(x, y)) < 110) ++n;
    return n;
  };
  for (const int px : {13, 18, 20, 21, 22}) {
    SCOPED_TRACE(std::to_string(px) + " px");
    QFont font = l->font();
    font.setPixelSize(px);
    l->setFont(font);
    l->SetDefaultRowHeight(20);
    const QString name = l->Model()->index(0, 0).data(Qt::DisplayRole).toString();
    ASSERT_EQ(name, QStringLiteral("Ag_jy_q.txt"));
    const int width = QFontMetrics(font).horizontalAdvance(name);
    QImage free(width + 20, 3 * px, QImage::Format_RGB32);
    free.fill(Qt::white);
    {
      QPainter p(&free);
      p.setFont(font);
      p.setPen(Qt::black);
      p.drawText(QRect(4, 0, width + 10, 3 * px), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
    }
    const int want = ink(free, free.rect());
    const QImage shown = l->viewport()->grab().toImage();
    const QRect row = l->visualRect(l->Model()->index(0, 0));
    ASSERT_EQ(row.height(), std::max(20, lineOf(font))) << "the font's line, or the height set";
    const int x0 = l->columnViewportPosition(0) + l->FirstColumnOffset();
    const int got = ink(shown, QRect(x0, row.top(), width + 6, row.height()));
    EXPECT_GE(got * 100, want * 96) << got << " of " << want << " pixels of ink";
  }
}

// The size column of a folder row tells a package by its name: painting
// rows reads no folder's ".hidden" list on the event loop (once a disk read
// per folder row painted, on a cold cache).
TEST_F(FileListBoxTest, PaintingFolderRowsReadsNoHiddenList) {
  tree.file("pkgs/Tool.app/Contents/inner.txt", 7).file("pkgs/Plain/inner.txt", 7).file("pkgs/.hidden", 0);
  {
    std::FILE* f = std::fopen(tree.path("pkgs/.hidden").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("Plain\n", f);
    std::fclose(f);
  }
  // Items as the walk hands them up: nothing read about them yet.
  const std::vector<FoundItem::Ptr> folders = {rtest::ItemFor(tree.path("pkgs/Tool.app")),
                                               rtest::ItemFor(tree.path("pkgs/Plain"))};
  auto l = makeList();
  l->SetCellOwner(nullptr);
  l->SetFlatItems(folders, false);
  const int sizeColumn = 3;
  ASSERT_EQ(l->ContentType(sizeColumn), "size");
  const unsigned before = MacFS::HiddenList::LoadsOnThisThread();
  const QPixmap painted = l->grab();
  const QString packageSize = l->Model()->index(0, sizeColumn).data(Qt::DisplayRole).toString().trimmed();
  const QString folderSize = l->Model()->index(1, sizeColumn).data(Qt::DisplayRole).toString().trimmed();
  EXPECT_EQ(MacFS::HiddenList::LoadsOnThisThread(), before) << "a .hidden list was read while rows painted";
  EXPECT_FALSE(painted.isNull());
  EXPECT_EQ(packageSize, QString::fromUtf8("\xE2\x80\xA6")) << "the package's size is being collected";
  EXPECT_EQ(folderSize, "-") << "a plain folder shows no size";
}

TEST_F(FileListBoxTest, FilesDraggedOverAFolderRowHighlightItAndADropDoesNothing) {
  auto l = makeList();
  std::vector<FoundItem::Ptr> rows{rtest::ItemFor(tree.path("a")), items[0], rtest::ItemFor(tree.path("b"))};
  l->SetFlatItems(rows, false);
  l->show();
  QWidget* vp = l->viewport();
  auto center = [&](int row) { return QPointF(l->visualRect(l->Model()->index(row, 0)).center()); };
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(QString::fromStdString(tree.path("b/delta.txt")))});
  QMimeData text;
  text.setText("not a file");

  // Only a drag that carries files is let in.
  QDragEnterEvent plain(center(0).toPoint(), Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(vp, &plain);
  EXPECT_FALSE(plain.isAccepted());
  QDragEnterEvent enter(center(1).toPoint(), Qt::CopyAction | Qt::MoveAction, &files, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(vp, &enter);
  EXPECT_TRUE(enter.isAccepted());

  auto move = [&](int row) {
    QDragMoveEvent m(center(row).toPoint(), Qt::CopyAction | Qt::MoveAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &m);
    EXPECT_FALSE(m.isAccepted()) << "no position takes the drop";
  };
  move(1);
  EXPECT_EQ(l->DragHilightRow(), -1) << "a file row is no target";
  move(0);
  EXPECT_EQ(l->DragHilightRow(), 0);
  QColor c;
  EXPECT_TRUE(l->CellBackgroundColor(0, 1, false, c));
  EXPECT_EQ(c, l->palette().color(QPalette::Highlight));
  move(2);
  EXPECT_EQ(l->DragHilightRow(), 2);
  move(1);
  EXPECT_EQ(l->DragHilightRow(), -1) << "moving on to a file row removes the highlight";
  move(2);
  QDragLeaveEvent leave;
  QApplication::sendEvent(vp, &leave);
  EXPECT_EQ(l->DragHilightRow(), -1) << "leaving the list removes it";

  // A drop changes nothing: no row, no file, no highlight left behind.
  move(0);
  QDropEvent drop(center(0), Qt::CopyAction | Qt::MoveAction, &files, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(vp, &drop);
  EXPECT_FALSE(drop.isAccepted());
  EXPECT_EQ(l->DragHilightRow(), -1);
  EXPECT_EQ(l->ItemCount(), 3);
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(tree.path("b/delta.txt"))));
}

// A list that holds a large content lets go of it on a pool thread when it
// is refilled or destroyed; a row's drawn picture (a pixmap, which belongs to
// the GUI thread) is dropped before, on the GUI thread.
TEST_F(FileListBoxTest, ALargeContentIsLetGoOfAsideWithoutItsPictures) {
  for (bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "list destroyed" : "list refilled");
    std::vector<FoundItem::Ptr> many;
    for (int i = 0; i < 10001; ++i) many.push_back(rtest::ItemFor(tree.path("a/beta.txt")));
    std::weak_ptr<FoundItem> last = many.back();
    auto l = makeList();
    l->SetFlatItems(std::move(many), false);
    auto row = std::make_shared<DisplayItem>(l->Model()->ItemAt(0), 0, l.get(), false);
    row->cachedPreviewPic = QPixmap(8, 8);
    l->SetItem(0, row);
    if (destroy)
      l.reset();
    else
      l->SetFlatItems(items, false);
    EXPECT_TRUE(row->cachedPreviewPic.isNull());
    row.reset();
    ZV_TRY_VERIFY(last.expired());
    if (l) {
      EXPECT_EQ(l->ItemCount(), 5);
    }
  }
}

// The tree's rows form: the pool thread visits the old rows; the rows it
// does not hold alone, or that carry a picture, come back to the GUI thread,
// which drops their pictures and lets go of them.
TEST_F(FileListBoxTest, ALargeRowsFormIsLetGoOfAsideAndItsPicturesDroppedOnTheGuiThread) {
  for (bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "list destroyed" : "list refilled");
    auto l = makeList(FileListBox::Kind::Tree, "ResultsWin.treeList");
    std::vector<FoundItem::Ptr> many;
    for (int i = 0; i < 10001; ++i) many.push_back(rtest::ItemFor(tree.path("a/beta.txt")));
    std::weak_ptr<FoundItem> last = many.back();
    std::vector<FileListModel::Row> rows = rowsOf(*l, many);
    many.clear();
    // Row 0 is held here as well; row 1 only by the list, with a picture.
    DisplayItem::Ptr held = rows[0].d;
    held->cachedPreviewPic = QPixmap(8, 8);
    rows[1].d->cachedPreviewPic = QPixmap(8, 8);
    std::weak_ptr<DisplayItem> pictured = rows[1].d;
    l->SetRows(std::move(rows));
    if (destroy)
      l.reset();
    else
      l->SetRows(rowsOf(*l, items));
    ZV_TRY_VERIFY(held->cachedPreviewPic.isNull());
    ZV_TRY_VERIFY(pictured.expired());
    ZV_TRY_VERIFY(last.expired());
    EXPECT_EQ(held.use_count(), 1);
    if (l) {
      EXPECT_EQ(l->ItemCount(), 5);
    }
  }
}

// A refill that keeps what it lets go of (for a selection read as addresses
// to come back) holds the old rows' items and nothing more: the displayed
// rows go (a large rows form's on a pool thread, which takes the items
// first; their pictures go on the GUI thread), and the items go once let go of,
// also when that comes before the pool thread has handed them in.
TEST_F(FileListBoxTest, AKeptReleaseHoldsTheOldRowsItemsOnly) {
  struct Case {
    const char* name;
    bool tree;
    int rows;
    bool letGoAtOnce;
  };
  for (const Case& c :
       {Case{"flat, few", false, 3, false}, Case{"flat, many", false, 10001, false}, Case{"tree, few", true, 3, false},
        Case{"tree, many", true, 10001, false}, Case{"tree, many, let go of at once", true, 10001, true}}) {
    SCOPED_TRACE(c.name);
    auto l = c.tree ? makeList(FileListBox::Kind::Tree, "ResultsWin.treeList") : makeList();
    std::vector<FoundItem::Ptr> old;
    for (int i = 0; i < c.rows; ++i) old.push_back(rtest::ItemFor(tree.path("a/beta.txt")));
    std::vector<std::weak_ptr<FoundItem>> oldItems(old.begin(), old.end());
    std::weak_ptr<DisplayItem> oldRow;
    DisplayItem::Ptr pictured;
    if (c.tree) {
      std::vector<FileListModel::Row> rows = rowsOf(*l, old);
      oldRow = rows.back().d;
      pictured = rows.front().d;
      pictured->cachedPreviewPic = QPixmap(8, 8);
      l->SetRows(std::move(rows));
    } else {
      l->SetFlatItems(old, false);
    }
    old.clear();

    auto keep = std::make_shared<FileListModel::Kept>();
    l->Model()->KeepNextRelease(keep);
    if (c.tree)
      l->SetRows(rowsOf(*l, items));
    else
      l->SetFlatItems(items, false);
    EXPECT_EQ(l->ItemCount(), 5);
    if (c.letGoAtOnce) FileListModel::LetGo(*keep);
    if (c.tree) {
      ZV_TRY_VERIFY(oldRow.expired());
    }
    // A row held elsewhere as well loses its picture when the pool thread
    // visited it.
    if (c.tree && c.rows > 3) {
      ZV_TRY_VERIFY(pictured->cachedPreviewPic.isNull());
    }
    pictured.reset();
    if (!c.letGoAtOnce) {
      ZV_TRY_EQ(TestPeer<FileListModel::Kept>::Held(*keep), size_t(c.rows));
      EXPECT_TRUE(std::none_of(oldItems.begin(), oldItems.end(), [](const auto& i) { return i.expired(); }));
      // The next refill lets go of its rows again.
      l->SetRows({});
      EXPECT_EQ(TestPeer<FileListModel::Kept>::Held(*keep), size_t(c.rows));
      FileListModel::LetGo(*keep);
    }
    EXPECT_EQ(TestPeer<FileListModel::Kept>::Held(*keep), 0u);
    ZV_TRY_VERIFY(std::all_of(oldItems.begin(), oldItems.end(), [](const auto& i) { return i.expired(); }));
  }
}

// A large selection goes through a refill as its rows: what the refill kept
// of the rows it let go of answers their items by row number, in row order,
// a row without an item skipped (a descending flat form shows its items
// from the last). A large rows form's items come from the pool thread: a
// reader on another thread waits for them, and one let go of meanwhile ends
// the wait.
TEST_F(FileListBoxTest, AKeptReleaseAnswersTheItemsOfRowsByTheirNumbers) {
  struct Case {
    const char* name;
    bool tree;
    bool reversed;
    int rows;
    bool letGoWhileRead;
  };
  for (const Case& c :
       {Case{"flat, few", false, false, 12, false}, Case{"flat, many, descending", false, true, 10001, false},
        Case{"tree, few", true, false, 12, false}, Case{"tree, many", true, false, 10001, false},
        Case{"tree, many, let go of while read", true, false, 10001, true}}) {
    SCOPED_TRACE(c.name);
    auto l = c.tree ? makeList(FileListBox::Kind::Tree, "ResultsWin.treeList") : makeList();
    std::vector<FoundItem::Ptr> old;
    for (int i = 0; i < c.rows; ++i) old.push_back(rtest::ItemFor(tree.path("a/beta.txt")));
    // The rows as shown: row 2 of a tree has no item.
    std::vector<const FoundItem*> shown;
    if (c.tree) {
      std::vector<FileListModel::Row> rows = rowsOf(*l, old);
      rows[2].d.reset();
      for (const FileListModel::Row& r : rows) shown.push_back(r.d ? r.d->item.get() : nullptr);
      l->SetRows(std::move(rows));
    } else {
      l->SetFlatItems(old, c.reversed);
      for (int r = 0; r < c.rows; ++r) shown.push_back(l->Model()->ItemPtr(r));
    }
    const RowRuns runs = RowRuns::Joined({{0, 3}, {5, 5}, {8, 10}, {c.rows - 1, c.rows - 1}});
    std::vector<const FoundItem*> want;
    for (const auto& [top, bottom] : runs)
      for (int r = top; r <= bottom; ++r)
        if (shown[size_t(r)]) want.push_back(shown[size_t(r)]);
    ASSERT_EQ(want.size(), c.tree ? 8u : 9u);

    auto keep = std::make_shared<FileListModel::Kept>();
    l->Model()->KeepNextRelease(keep);
    l->SetRows(rowsOf(*l, items));
    std::vector<const FoundItem*> got;
    std::thread reader([&] { keep->ItemsIn(runs, c.reversed, got); });
    if (c.letGoWhileRead) FileListModel::LetGo(*keep);
    reader.join();
    if (c.letGoWhileRead) {
      EXPECT_TRUE(got.empty() || got == want) << got.size();
    } else {
      EXPECT_EQ(got, want);
      FileListModel::LetGo(*keep);
    }
    old.clear();
    l.reset();
  }
}

}  // namespace

namespace {

// A window holding a flat list, a tree and a path list, shown and active.
struct ListWindow {
  QWidget window;
  FileListBox* flat;
  FileListBox* tree;
  FileListBox* path;
  ListWindow() {
    Menu::Bar();
    auto* layout = new QVBoxLayout(&window);
    auto make = [&](FileListBox::Kind kind, const char* key) {
      auto* l = new FileListBox(kind);
      QFont small = l->font();  // the design's small list font, as in makeList
      small.setPixelSize(9);
      l->setFont(small);
      l->SetColumnTypes(kind == FileListBox::Kind::Path ? "name" : "name,kind,modified,size");
      l->Open();
      l->Setup(key);
      l->PrefsLoad();
      layout->addWidget(l);
      return l;
    };
    flat = make(FileListBox::Kind::Flat, "ResultsWin.flatList");
    tree = make(FileListBox::Kind::Tree, "ResultsWin.treeList");
    path = make(FileListBox::Kind::Path, "ResultsWin.pathList");
    window.resize(700, 600);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
  }
  void focus(FileListBox* l) {
    l->setFocus(Qt::OtherFocusReason);
    ZV_TRY_VERIFY(l->hasFocus());
  }
};

bool checked(const char* item) {
  Menu::EnablingPass();
  QAction* a = Menu::Find(item);
  return a && a->isChecked();
}

}  // namespace

TEST_F(FileListBoxTest, TheMenuBarsCommandsReachTheFocusedListAndItsMarksFollowItsColumns) {
  std::vector<int> modes;
  ListActions::Install({{},
                        {},
                        [&](FileListBoxInterface& v, int mode) {
                          modes.push_back(mode);
                          return v.SelectionCount() > 0;
                        },
                        {}});
  ListWindow w;
  w.flat->SetFlatItems(items, false);
  w.tree->SetRows(rowsOf(*w.tree, items));
  w.focus(w.flat);

  // Nothing selected: Select All and Clear, not the copies or the actions.
  EXPECT_TRUE(Menu::IsEnabledNow("EditSelectAll"));
  EXPECT_TRUE(Menu::IsEnabledNow("EditClear"));
  for (const char* name : {"EditCopy", "EditCopyNames", "ResultsOpen", "ResultsMoveToTrash"})
    EXPECT_FALSE(Menu::IsEnabledNow(name)) << name;
  Menu::EditSelectAll()->trigger();
  EXPECT_EQ(w.flat->SelectionCount(), 5);
  EXPECT_EQ(w.tree->SelectionCount(), 0) << "only the focused list";
  for (const char* name : {"EditCopy", "EditCopyNames", "EditCopyPaths", "ResultsOpen", "ResultsMoveToTrash"})
    EXPECT_TRUE(Menu::IsEnabledNow(name)) << name;
  Menu::EditCopy()->trigger();
  EXPECT_EQ(modes, std::vector<int>{0});
  Menu::EditClear()->trigger();
  EXPECT_EQ(w.flat->SelectionCount(), 0);
  EXPECT_FALSE(Menu::IsEnabledNow("EditCopy"));
  Menu::EditCopy()->trigger();
  EXPECT_EQ(modes, std::vector<int>{0}) << "nothing selected: the list does not copy";

  // The Columns menu's marks are the focused list's columns; its items
  // switch them.
  const std::pair<const char*, bool> shown[] = {
      {"ColumnsModificationTime", true}, {"ColumnsKind", true},   {"ColumnsSize", true},
      {"ColumnsDateCreated", false},     {"ColumnsLabel", false}, {"ColumnsFolderName", false},
      {"ColumnsEntirePath", false}};
  for (const auto& [item, on] : shown) EXPECT_EQ(checked(item), on) << item;
  Menu::Find("ColumnsDateCreated")->trigger();
  Menu::ColumnsKind()->trigger();
  EXPECT_EQ(w.flat->ContentTypes(), (std::vector<std::string>{"name", "modified", "size", "created"}));
  EXPECT_TRUE(checked("ColumnsDateCreated"));
  EXPECT_FALSE(checked("ColumnsKind"));
  w.focus(w.tree);
  EXPECT_FALSE(checked("ColumnsDateCreated")) << "the tree's columns";
  EXPECT_TRUE(checked("ColumnsKind"));
  Menu::ColumnsLabel()->trigger();
  EXPECT_TRUE(w.tree->IsColumnShown("label"));
  EXPECT_FALSE(w.flat->IsColumnShown("label"));

  // Reset Column Widths: the default widths, the columns kept.
  auto& widths = const_cast<ColumnWidthModel&>(w.tree->Widths());
  widths.SetExpression(1, "200");
  Menu::Find("ViewResetColumnWidths")->trigger();
  EXPECT_EQ(TestPeer<FileListBox>::WidthExpression(*w.tree, 1), "110");
  EXPECT_EQ(w.tree->ContentTypes(), (std::vector<std::string>{"name", "kind", "modified", "size", "label"}));

  // The path list holds one row: no Select All or Clear of its own, no copy.
  w.path->SetRows(rowsOf(*w.path, {items[0]}));
  w.path->SetListIndex(0);
  w.focus(w.path);
  EXPECT_FALSE(Menu::IsEnabledNow("EditSelectAll"));
  EXPECT_FALSE(Menu::IsEnabledNow("EditClear"));
  Menu::EditCopy()->trigger();
  EXPECT_EQ(modes, std::vector<int>{0});
}

TEST_F(FileListBoxTest, TheHeadersColumnsMenuIsTheMenuBarsAndInsertsAfterTheClickedColumn) {
  ListWindow w;
  w.flat->SetFlatItems(items, false);
  w.focus(w.tree);
  QMenu* columns = Menu::Bar().SubmenuOf("ViewColumns");
  ASSERT_TRUE(columns);
  // A contextual click on the "kind" heading: the bar's Columns menu, with
  // the list's marks, and the list takes the focus.
  const int x = w.flat->ColumnWidthActual(0) + 5;
  TestPeer<FileListBox>::HeaderMouseDown(*w.flat, x, 3, Qt::RightButton, Qt::NoModifier);
  ZV_TRY_VERIFY(columns->isVisible());
  EXPECT_TRUE(w.flat->hasFocus());
  EXPECT_TRUE(Menu::ColumnsKind()->isChecked());
  EXPECT_FALSE(Menu::Find("ColumnsDateCreated")->isChecked());
  // Choosing an item: the column goes right after the clicked one.
  columns->hide();
  Menu::Find("ColumnsDateCreated")->trigger();
  EXPECT_EQ(w.flat->ContentTypes(), (std::vector<std::string>{"name", "kind", "created", "modified", "size"}));
  EXPECT_TRUE(Menu::Find("ColumnsDateCreated")->isChecked());
  // Once the menu is gone, the menu bar's items append again.
  ZV_TRY_EQ(w.flat->InsertionColumn(), -1);
  QApplication::setActiveWindow(&w.window);
  w.focus(w.flat);
  Menu::ColumnsLabel()->trigger();
  EXPECT_EQ(w.flat->ContentTypes().back(), "label");
}

namespace {

// A tree list over a folder of `count` made-up items (no files: the names
// alone), shuffled, and a row after it; its opening runs in slices.
struct HugeFolder : TreeRowSource {
  FileListBox* list;
  FoundItem::Ptr folder, small, after;
  std::vector<FoundItem::Ptr> kids, smallKids;
  static std::string name(int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "f-%06d", i);
    return buf;
  }
  // An item as the walk hands it up, with nothing read from the disk.
  static FoundItem::Ptr madeUp(const std::string& dir, const std::string& leaf) { return rtest::MadeUpItem(dir, leaf); }
  std::span<const FoundItem::Ptr> ChildrenOf(const FoundItem* f) override {
    if (f == folder.get()) return std::span<const FoundItem::Ptr>(kids);
    if (f == small.get()) return std::span<const FoundItem::Ptr>(smallKids);
    return std::span<const FoundItem::Ptr>();
  }
  bool MakeRow(const FoundItem::Ptr& child, int indent, FileListModel::Row& row) override {
    row.d = std::make_shared<DisplayItem>(child, indent, list, false);
    return true;
  }
  void MarkOpened(FoundItem&, bool) override {}
  bool Stopped() override { return false; }
  HugeFolder(FileListBox* l, const std::string& base, int count, FoundItem::Ptr afterItem) : list(l), after(afterItem) {
    folder = madeUp(base, "huge");
    small = madeUp(base, "small");
    for (int i = 0; i < count; ++i) kids.push_back(madeUp(base + "/huge", name(int((i * 7919LL) % count))));
    for (int i = 0; i < 3; ++i) smallKids.push_back(madeUp(base + "/small", "s-" + std::to_string(2 - i)));
    // The window's way: a folder opens in slices.
    l->Tree().SetSource(this);
    std::vector<FileListModel::Row> rows;
    for (const FoundItem::Ptr& i : {small, folder, after}) {
      FileListModel::Row r;
      r.d = std::make_shared<DisplayItem>(i, 0, l, false);
      r.folderRow = i != after;
      rows.push_back(std::move(r));
    }
    l->SetRows(std::move(rows));
  }
};

}  // namespace

TEST_F(FileListBoxTest, AHugeFolderOpensInSlicesWhileTheLoopTurnsAndEndsComplete) {
  auto l = makeList(FileListBox::Kind::Tree, "ResultsWin.treeList");
  constexpr int kCount = 100000;
  HugeFolder h(l.get(), tree.path("made-up"), kCount, items[0]);
  int beatsWhileOpening = 0;
  QTimer heartbeat;
  heartbeat.setInterval(1);
  QObject::connect(&heartbeat, &QTimer::timeout, [&] {
    if (l->OpeningInSlices()) ++beatsWhileOpening;
  });
  heartbeat.start();
  l->ExpandRow(1);
  EXPECT_TRUE(l->OpeningInSlices()) << "a hundred thousand rows are not made in one go";
  EXPECT_LT(l->ItemCount(), 3 + kCount);
  // Meanwhile the small folder above opens: its rows go under it, and the
  // huge folder's rows still go under the huge folder.
  l->ExpandRow(0);
  EXPECT_EQ(l->ItemCount() >= 6, true);
  ZV_TRY_ASSERT_TIMEOUT(!l->OpeningInSlices(), 120000);
  heartbeat.stop();
  EXPECT_GT(beatsWhileOpening, 1) << "the event loop kept turning";
  ASSERT_EQ(l->ItemCount(), 3 + 3 + kCount);
  std::vector<std::string> expected = {"small", "s-0", "s-1", "s-2", "huge"};
  for (int i = 0; i < kCount; ++i) expected.push_back(HugeFolder::name(i));
  expected.push_back(items[0]->ClassicName());
  std::vector<std::string> got = names(*l);
  EXPECT_TRUE(got == expected) << "rows out of order or missing";
  for (int r = 5; r < 5 + kCount; r += 997) EXPECT_EQ(l->Model()->Info(r).indent, 1);
  EXPECT_TRUE(l->IsExpanded(4));
}

TEST_F(FileListBoxTest, ARefillACloseOrTheRowClosingEndsAnOpeningInSlices) {
  auto l = makeList(FileListBox::Kind::Tree, "ResultsWin.treeList");
  HugeFolder h(l.get(), tree.path("made-up"), 60000, items[0]);
  int beats = 0;
  QTimer heartbeat;
  heartbeat.setInterval(1);
  QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++beats; });
  heartbeat.start();
  auto turns = [&](int n) {
    const int until = beats + n;
    ZV_TRY_ASSERT(beats >= until);
  };

  // The row closing: its rows go, nothing more comes.
  l->ExpandRow(1);
  ASSERT_TRUE(l->OpeningInSlices());
  l->CollapseRow(1);
  EXPECT_FALSE(l->OpeningInSlices());
  EXPECT_EQ(l->ItemCount(), 3);
  turns(5);
  EXPECT_EQ(l->ItemCount(), 3);

  // A refill.
  l->ExpandRow(1);
  ASSERT_TRUE(l->OpeningInSlices());
  l->StartRebuild(true);
  EXPECT_FALSE(l->OpeningInSlices());
  l->SetRows(rowsOf(*l, {items[1], items[2]}));
  turns(5);
  EXPECT_EQ(l->ItemCount(), 2);

  // The list closing.
  HugeFolder again(l.get(), tree.path("made-up-2"), 60000, items[0]);
  l->ExpandRow(1);
  ASSERT_TRUE(l->OpeningInSlices());
  const int count = l->ItemCount();
  l->Cancel();
  EXPECT_FALSE(l->OpeningInSlices());
  turns(5);
  EXPECT_EQ(l->ItemCount(), count);
}

// A flat fill far longer than any the list held grows into the view: the
// reset tells it of a step of rows, the others come in at the end a step per
// turn of the event loop. Every count and row lookup agrees with what the
// view was told meanwhile.
TEST_F(FileListBoxTest, ALongFlatFillGrowsIntoTheListOverTurnsAndEndsWithEveryRow) {
  constexpr int kCount = 30000, kStep = 1000;
  auto l = makeList();
  l->show();
  FileListModel* m = l->Model();
  TestPeer<FileListModel>::SetGrowStep(*m, kStep);
  std::vector<FoundItem::Ptr> many;
  for (int i = 0; i < kCount; ++i) many.push_back(i % 7 == 0 ? rtest::ItemFor(tree.path("a/beta.txt")) : items[1]);
  many.back() = rtest::ItemFor(tree.path("a/beta.txt"));
  std::vector<std::pair<int, int>> inserted;
  QObject::connect(m, &QAbstractItemModel::rowsInserted, l.get(), [&](const QModelIndex&, int first, int last) {
    inserted.push_back({first, last});
  });

  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "descending" : "ascending");
    auto fresh = makeList();
    fresh->show();
    FileListModel* f = fresh->Model();
    TestPeer<FileListModel>::SetGrowStep(*f, kStep);
    fresh->StartRebuild(true);
    fresh->SetFlatItems(many, reversed);
    fresh->FinishRebuild(false, false, true);
    EXPECT_EQ(f->Count(), kStep) << "the reset tells the view of one step";
    EXPECT_EQ(f->rowCount(), kStep);
    EXPECT_EQ(fresh->ItemCount(), kStep);
    EXPECT_EQ(f->FullCount(), kCount);
    EXPECT_TRUE(f->Growing());
    EXPECT_TRUE(fresh->RowsComing());
    EXPECT_TRUE(fresh->State().Pending()) << "the restore waits for the rows";
    EXPECT_EQ(f->ItemPtr(kStep), nullptr) << "rows not told yet do not exist";
    EXPECT_EQ(f->ItemAt(kCount - 1), nullptr);
    EXPECT_EQ(f->Item(kStep), nullptr);
    EXPECT_EQ(f->Info(kStep).item, nullptr);
    EXPECT_EQ(f->RowForItem(many[reversed ? 0 : kCount - 1].get()), -1);
    ZV_TRY_VERIFY(!f->Growing());
    EXPECT_FALSE(fresh->RowsComing());
    EXPECT_FALSE(fresh->State().Pending());
    ASSERT_EQ(f->Count(), kCount);
    ASSERT_EQ(f->rowCount(), kCount);
    for (int r = 0; r < kCount; ++r)
      if (f->ItemPtr(r) != many[size_t(reversed ? kCount - 1 - r : r)].get()) FAIL() << "row " << r;
  }

  // Row insertions at the end, a step each; the view's own rows agree.
  l->SetFlatItems(many, false);
  ZV_TRY_VERIFY(!m->Growing());
  ASSERT_EQ(inserted.size(), size_t(kCount / kStep - 1));
  int next = kStep;
  for (const auto& [first, last] : inserted) {
    EXPECT_EQ(first, next);
    EXPECT_LE(last - first + 1, kStep);
    next = last + 1;
  }
  EXPECT_EQ(next, kCount);
  EXPECT_EQ(l->verticalHeader()->count(), kCount);

  // Select All while rows are coming takes the later ones too.
  l->SetFlatItems(std::vector<FoundItem::Ptr>(40000, items[0]), false);
  ASSERT_TRUE(m->Growing());
  l->SelectAllRows(false);
  ZV_TRY_VERIFY(!l->RowsComing());
  EXPECT_EQ(l->SelectionCount(), 40000);

  // A fill no longer than the list has held goes in whole.
  inserted.clear();
  std::vector<FoundItem::Ptr> fewer(many.begin(), many.begin() + 20000);
  l->SetFlatItems(fewer, false);
  l->SetFlatItems(many, true);
  EXPECT_FALSE(m->Growing());
  EXPECT_EQ(m->Count(), kCount);
  EXPECT_EQ(m->ItemPtr(0), many.back().get());
  EXPECT_TRUE(inserted.empty());
}

// The selection (by identity) and the first visible row come back once the
// rows are all in; a refill that comes first carries them over.
TEST_F(FileListBoxTest, TheSelectionAndFirstVisibleRowComeBackOnceAFlatFillHasGrownIn) {
  constexpr int kStep = 1000;
  auto l = makeList();
  l->show();
  TestPeer<FileListModel>::SetGrowStep(*l->Model(), kStep);
  std::vector<FoundItem::Ptr> small;
  for (int i = 0; i < 200; ++i) small.push_back(rtest::ItemFor(tree.path("a/beta.txt")));
  l->StartRebuild(true);
  l->SetFlatItems(small, false);
  l->FinishRebuild(false, false, true);
  l->selectRows({40, 41}, true);
  l->SetScrollPosition(30);

  // The same two items far down a long fill.
  std::vector<FoundItem::Ptr> big(30000, items[2]);
  big[25000] = small[40];
  big[25001] = small[41];
  l->StartRebuild(true);
  l->SetFlatItems(big, false);
  l->FinishRebuild(false, false, true);
  EXPECT_TRUE(l->Model()->Growing());
  EXPECT_TRUE(l->State().Pending());
  ZV_TRY_VERIFY(!l->RowsComing() && !l->State().Pending());
  EXPECT_EQ(l->SelectionCount(), 2);
  EXPECT_TRUE(l->IsSelected(25000) && l->IsSelected(25001));
  EXPECT_EQ(l->GetScrollPosition(), 30);

  // A refill during a growth: the selection still waiting carries over to
  // it (with one the user adds meanwhile), even in another order.
  std::vector<FoundItem::Ptr> longer(70000, items[3]);
  longer[60000] = small[40];
  longer[60001] = small[41];
  longer[10] = small[10];
  l->StartRebuild(true);
  l->SetFlatItems(longer, false);
  l->FinishRebuild(false, false, true);
  ASSERT_TRUE(l->Model()->Growing());
  l->SetSelected(10, true);
  std::vector<FoundItem::Ptr> reordered(longer.rbegin(), longer.rend());
  l->StartRebuild(true);
  l->SetFlatItems(reordered, false);
  l->FinishRebuild(false, false, true);
  ASSERT_TRUE(l->Model()->Growing());
  ZV_TRY_VERIFY(!l->RowsComing() && !l->State().Pending());
  ASSERT_EQ(l->ItemCount(), 70000);
  EXPECT_EQ(l->SelectionCount(), 3);
  for (int r : {70000 - 1 - 60000, 70000 - 1 - 60001, 70000 - 1 - 10}) EXPECT_TRUE(l->IsSelected(r)) << r;
  EXPECT_EQ(l->GetScrollPosition(), 30);
}

TEST_F(FileListBoxTest, ARefillACloseOrTheListsEndEndsAGrowthCleanly) {
  constexpr int kStep = 1000;
  std::vector<FoundItem::Ptr> big(30000, items[0]);
  // A refill: the short content alone, nothing of the long one comes.
  {
    auto l = makeList();
    l->show();
    TestPeer<FileListModel>::SetGrowStep(*l->Model(), kStep);
    l->SetFlatItems(big, false);
    ASSERT_TRUE(l->Model()->Growing());
    l->StartRebuild(true);
    l->SetFlatItems(items, false);
    l->FinishRebuild(false, false, true);
    EXPECT_FALSE(l->Model()->Growing());
    zvgui::RunPendingEvents();
    EXPECT_EQ(l->ItemCount(), 5);
    EXPECT_EQ(l->Model()->FullCount(), 5);
    EXPECT_EQ(l->verticalHeader()->count(), 5);
    EXPECT_EQ(l->Model()->ItemPtr(4), items[4].get());
    EXPECT_EQ(l->Model()->ItemPtr(5), nullptr);
  }
  // The list closing: the growth stops where it is.
  {
    auto l = makeList();
    l->show();
    TestPeer<FileListModel>::SetGrowStep(*l->Model(), kStep);
    l->StartRebuild(true);
    l->SetFlatItems(big, false);
    l->FinishRebuild(false, false, true);
    l->Cancel();
    const int count = l->ItemCount();
    zvgui::RunPendingEvents();
    EXPECT_EQ(l->ItemCount(), count);
    EXPECT_EQ(l->verticalHeader()->count(), count);
  }
  // The list going while rows are still coming.
  {
    auto l = makeList();
    l->show();
    TestPeer<FileListModel>::SetGrowStep(*l->Model(), kStep);
    l->StartRebuild(true);
    l->SetFlatItems(big, false);
    l->FinishRebuild(false, false, true);
    ASSERT_TRUE(l->Model()->Growing());
    l.reset();
    zvgui::RunPendingEvents();
  }
}

// Closing several selected folders at once: from the context menu's Collapse
// (every selected open folder closes, those inside a closing one included)
// and with the Left arrow (a folder inside one that closes keeps its state).
// Each closing folder's rows go in one removal, and the rows after a closed
// folder are still found by their new numbers.
TEST_F(FileListBoxTest, ClosingSelectedFoldersNestedAndApart) {
  struct Shape {
    const char* name;
    int indent;
    bool folder;
  };
  const Shape shape[] = {{"A", 0, true},   {"A1", 1, true}, {"a1x", 2, false}, {"A2", 1, false}, {"B", 0, true},
                         {"b1", 1, false}, {"C", 0, true},  {"C1", 1, true},   {"c1x", 2, false}};
  for (const bool fromMenu : {true, false}) {
    SCOPED_TRACE(fromMenu ? "Collapse" : "Left arrow");
    auto l = makeList(FileListBox::Kind::Tree, "ResultsWin.treeList");
    std::map<std::string, FoundItem::Ptr> byName;
    std::vector<FileListModel::Row> rows;
    for (const Shape& s : shape) {
      byName[s.name] = rtest::MadeUpItem("/zv-collapse", s.name);
      FileListModel::Row row{std::make_shared<DisplayItem>(byName[s.name], s.indent, l.get(), false), s.folder};
      row.expanded = s.folder;
      rows.push_back(std::move(row));
    }
    l->SetRows(std::move(rows));
    std::set<std::string> closed;
    QObject::connect(&l->Tree(), &TreeRows::RowClosed, l.get(),
                     [&](int row) { closed.insert(l->Model()->ItemPtr(row)->ClassicName()); });
    auto rowOf = [&](const char* name) { return l->Model()->RowForItem(byName[name].get()); };
    l->selectRows({rowOf("A"), rowOf("A1"), rowOf("C1")}, true);
    if (fromMenu)
      ASSERT_TRUE(l->ExpandSelectedRows(false, true));
    else
      QTest::keyClick(l.get(), Qt::Key_Left);

    EXPECT_EQ(names(*l), (std::vector<std::string>{"A", "B", "b1", "C", "C1"}));
    EXPECT_FALSE(l->IsExpanded(rowOf("A")));
    EXPECT_TRUE(l->IsExpanded(rowOf("B")));
    EXPECT_TRUE(l->IsExpanded(rowOf("C")));
    EXPECT_FALSE(l->IsExpanded(rowOf("C1")));
    const std::set<std::string> expected =
        fromMenu ? std::set<std::string>{"A", "A1", "C1"} : std::set<std::string>{"A", "C1"};
    EXPECT_EQ(closed, expected);
  }
}

// A folder closing over many rows: whether the rows that go or the rows that
// stay are the larger part, the list ends with the right rows, and the rows
// let go of aside (on a pool thread) leave nothing behind.
TEST_F(FileListBoxTest, ClosingAFolderOfManyRowsKeepsTheRowsAroundIt) {
  auto l = makeList(FileListBox::Kind::Tree, "ResultsWin.treeList");
  std::vector<FileListModel::Row> rows;
  auto add = [&](const FoundItem::Ptr& item, int indent, bool folder) {
    FileListModel::Row row{std::make_shared<DisplayItem>(item, indent, l.get(), false), folder};
    row.expanded = folder;
    rows.push_back(std::move(row));
  };
  add(items[0], 0, true);
  for (int i = 0; i < 12000; ++i) add(items[1], 1, false);
  add(items[2], 0, true);
  for (int i = 0; i < 15000; ++i) add(items[3], 1, false);
  add(items[4], 0, false);
  l->SetRows(std::move(rows));
  ASSERT_EQ(l->ItemCount(), 27003);
  // 12,000 rows go, 15,003 stay.
  l->CollapseRow(0);
  ASSERT_EQ(l->ItemCount(), 15003);
  EXPECT_EQ(l->Model()->ItemPtr(0), items[0].get());
  EXPECT_EQ(l->Model()->ItemPtr(1), items[2].get());
  EXPECT_EQ(l->Model()->ItemPtr(2), items[3].get());
  EXPECT_EQ(l->Model()->ItemPtr(15002), items[4].get());
  // 15,000 rows go, 3 stay.
  l->CollapseRow(1);
  ASSERT_EQ(l->ItemCount(), 3);
  EXPECT_EQ(names(*l), (std::vector<std::string>{"beta.txt", "alpha.txt", "delta.txt"}));
  EXPECT_EQ(l->Model()->ItemPtr(1), items[2].get());
  EXPECT_FALSE(l->IsExpanded(0));
  EXPECT_FALSE(l->IsExpanded(1));
}

// Select All in the tree leaves out the rows only shown to lead to others
// (Shift keeps those already selected); a second one soon after takes all.
TEST_F(FileListBoxTest, SelectAllInTheTreeLeavesOutTheRowsThatOnlyLead) {
  const bool leads[] = {true, false, false, true, false};
  // A fresh list each time: no Select All just before.
  auto makeTree = [&] {
    auto l = makeList(FileListBox::Kind::Tree, "ResultsWin.treeList");
    std::vector<FileListModel::Row> rows;
    for (size_t i = 0; i < items.size(); ++i)
      rows.push_back({std::make_shared<DisplayItem>(items[i], leads[i] ? 0 : 1, l.get(), leads[i]), leads[i]});
    l->SetRows(std::move(rows));
    return l;
  };
  auto selected = [](FileListBox& l) {
    std::vector<int> out;
    for (int r = 0; r < l.ItemCount(); ++r)
      if (l.IsSelected(r)) out.push_back(r);
    return out;
  };
  // "A moment" on the test clock, frozen so that a slow run stays within it.
  Clock::FreezeSteadyForTesting();
  const auto thaw = qScopeGuard([] { Clock::ClearSteadyForTesting(); });
  auto l = makeTree();
  l->SelectAllRows(false);
  EXPECT_EQ(selected(*l), (std::vector<int>{1, 2, 4}));
  Clock::AdvanceSteadyForTesting(std::chrono::milliseconds(1499));
  l->SelectAllRows(false);
  EXPECT_EQ(selected(*l), (std::vector<int>{0, 1, 2, 3, 4})) << "the second within a moment takes all";
  Clock::AdvanceSteadyForTesting(std::chrono::milliseconds(1500));
  l->SelectAllRows(false);
  EXPECT_EQ(selected(*l), (std::vector<int>{1, 2, 4})) << "one a moment after the last is a first one again";

  l = makeTree();
  l->selectRows({3}, true);
  l->SelectAllRows(true);
  EXPECT_EQ(selected(*l), (std::vector<int>{1, 2, 3, 4})) << "Shift keeps the leading row already selected";

  // From the keyboard: each Ctrl+A presses Control alone first (the key
  // released between the two), which is no key of its own; another key
  // between them is.
  l = makeTree();
  l->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(l.get()));
  QTest::keyClick(l.get(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(selected(*l), (std::vector<int>{1, 2, 4}));
  Clock::AdvanceSteadyForTesting(std::chrono::milliseconds(1499));
  QTest::keyClick(l.get(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(selected(*l), (std::vector<int>{0, 1, 2, 3, 4})) << "Control pressed again between the two";
  Clock::AdvanceSteadyForTesting(std::chrono::milliseconds(1500));
  QTest::keyClick(l.get(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(selected(*l), (std::vector<int>{1, 2, 4}));
  QTest::keyClick(l.get(), Qt::Key_Home);
  QTest::keyClick(l.get(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(selected(*l), (std::vector<int>{1, 2, 4})) << "a key between the two";
}

// Folders apart closing at once (the context menu's Collapse and the Left
// arrow), one of them with a folder open inside, one with an opening still
// running, and an opening running in a folder that stays open: their rows go
// in one change of the rows (no removal per folder), the rows that stay keep
// their persistent indexes, those that go lose them, the selection keeps the
// rows that stay, the current row goes to its closing folder, the running
// opening elsewhere still puts its rows under its own folder, and a refill
// opens what is open and nothing else.
TEST_F(FileListBoxTest, ClosingManyFoldersApartAtOnce) {
  struct Shape {
    const char* name;
    int indent;
    bool folder;
  };
  const Shape shape[] = {{"A", 0, true},    {"a1", 1, false}, {"a2", 1, false}, {"B", 0, true},   {"B1", 1, true},
                         {"b1x", 2, false}, {"b2", 1, false}, {"C", 0, true},   {"c1", 1, false}, {"D", 0, true},
                         {"d1", 1, false},  {"E", 0, true},   {"F", 0, false}};
  for (const bool fromMenu : {true, false}) {
    SCOPED_TRACE(fromMenu ? "Collapse" : "Left arrow");
    auto l = makeList(FileListBox::Kind::Tree, "ResultsWin.treeList");
    std::map<std::string, FoundItem::Ptr> byName;
    std::map<std::string, std::vector<std::string>> kids;  // for a refill's openings
    std::vector<FileListModel::Row> rows;
    std::string parent[3];
    for (const Shape& s : shape) {
      // Folders are real ones (a refill opens only folders).
      if (s.folder) {
        tree.file(std::string("apart/") + s.name + "/keep", 1);
        byName[s.name] = rtest::ItemFor(tree.path(std::string("apart/") + s.name));
        byName[s.name]->SetView_ExpandState(1);
      } else {
        byName[s.name] = rtest::MadeUpItem("/zv-apart", s.name);
      }
      if (s.indent > 0) kids[parent[s.indent - 1]].push_back(s.name);
      parent[s.indent] = s.name;
      FileListModel::Row row{std::make_shared<DisplayItem>(byName[s.name], s.indent, l.get(), false), s.folder};
      row.expanded = s.folder;
      rows.push_back(std::move(row));
    }
    for (const char* n : {"c-0", "e-0", "e-1", "e-2"}) byName[n] = rtest::MadeUpItem("/zv-apart", n);
    kids["E"] = {"e-0", "e-1", "e-2"};
    l->StartRebuild(false);
    l->SetRows(std::move(rows));
    l->FinishRebuild(false, false, true);
    auto rowOf = [&](const std::string& name) { return l->Model()->RowForItem(byName[name].get()); };
    // Openings in slices: one row a turn, three in all.
    auto opening = [&](const std::string& prefix, int count) {
      auto made = std::make_shared<int>(0);
      return [&, prefix, count, made](std::vector<FileListModel::Row>& out, SliceBudget&) {
        const std::string n = prefix + std::to_string((*made)++);
        out.push_back({std::make_shared<DisplayItem>(byName[n], 1, l.get(), false)});
        return *made == count;
      };
    };
    l->InsertChildRowsInSlices(rowOf("C"), opening("c-", 3));
    l->InsertChildRowsInSlices(rowOf("E"), opening("e-", 3));
    ASSERT_EQ(names(*l), (std::vector<std::string>{"A", "a1", "a2", "B", "B1", "b1x", "b2", "C", "c-0", "c1", "D", "d1",
                                                   "E", "e-0", "F"}));
    ASSERT_TRUE(l->OpeningInSlices());

    std::set<std::string> closed;
    QObject::connect(&l->Tree(), &TreeRows::RowClosed, l.get(),
                     [&](int row) { closed.insert(l->Model()->ItemPtr(row)->ClassicName()); });
    std::vector<std::pair<QPersistentModelIndex, FoundItem*>> held;
    for (int r = 0; r < l->ItemCount(); ++r) held.emplace_back(l->Model()->index(r, 1), l->Model()->ItemPtr(r));
    int layouts = 0, removals = 0;
    QObject::connect(l->Model(), &QAbstractItemModel::layoutChanged, l.get(), [&] { ++layouts; });
    QObject::connect(l->Model(), &QAbstractItemModel::rowsRemoved, l.get(), [&] { ++removals; });
    l->selectRows({rowOf("A"), rowOf("a2"), rowOf("B"), rowOf("B1"), rowOf("C"), rowOf("D"), rowOf("F")}, true);
    l->selectionModel()->setCurrentIndex(l->Model()->index(rowOf("b1x"), 0), QItemSelectionModel::NoUpdate);
    if (fromMenu)
      ASSERT_TRUE(l->ExpandSelectedRows(false, true));
    else
      QTest::keyClick(l.get(), Qt::Key_Left);

    EXPECT_EQ(names(*l), (std::vector<std::string>{"A", "B", "C", "D", "E", "e-0", "F"}));
    EXPECT_EQ(l->verticalHeader()->count(), l->ItemCount()) << "the view's rows follow";
    EXPECT_EQ(l->rowAt(l->rowViewportPosition(6) + 1), 6);
    EXPECT_EQ(layouts, 1);
    EXPECT_EQ(removals, 0);
    for (const char* n : {"A", "B", "C", "D"}) {
      EXPECT_FALSE(l->IsExpanded(rowOf(n))) << n;
      EXPECT_EQ(byName[n]->View_ExpandState(), -1) << n;
    }
    EXPECT_TRUE(l->IsExpanded(rowOf("E")));
    EXPECT_EQ(byName["B1"]->View_ExpandState(), fromMenu ? -1 : 1) << "Left keeps a folder inside its own state";
    EXPECT_EQ(closed, fromMenu ? (std::set<std::string>{"A", "B", "B1", "C", "D"})
                               : (std::set<std::string>{"A", "B", "C", "D"}));
    std::vector<int> selected;
    for (int r = 0; r < l->ItemCount(); ++r)
      if (l->IsSelected(r)) selected.push_back(r);
    EXPECT_EQ(selected, (std::vector<int>{0, 1, 2, 3, 6}));
    EXPECT_EQ(l->currentIndex().row(), rowOf("B")) << "the current row went with its folder's rows";
    for (const auto& [index, item] : held) {
      const int now = l->Model()->RowForItem(item);
      if (now < 0) {
        EXPECT_FALSE(index.isValid()) << item->ClassicName();
      } else {
        EXPECT_EQ(index.row(), now) << item->ClassicName();
        EXPECT_EQ(index.column(), 1);
      }
    }

    // C's opening ended with it; E's goes on under E.
    ZV_TRY_ASSERT(!l->OpeningInSlices());
    EXPECT_EQ(names(*l), (std::vector<std::string>{"A", "B", "C", "D", "E", "e-0", "e-1", "e-2", "F"}));

    // A refill: the open folder opens again, the closed ones stay closed,
    // and the selection comes back.
    QObject::connect(&l->Tree(), &TreeRows::RowOpened, l.get(), [&](int row) {
      std::vector<FileListModel::Row> in;
      for (const std::string& k : kids[l->Model()->ItemPtr(row)->ClassicName()]) {
        FileListModel::Row r{std::make_shared<DisplayItem>(byName[k], 1, l.get(), false), k == "B1"};
        in.push_back(std::move(r));
      }
      l->InsertChildRows(row, std::move(in), true);
    });
    l->StartRebuild(true);
    std::vector<FileListModel::Row> roots;
    for (const char* n : {"A", "B", "C", "D", "E", "F"})
      roots.push_back({std::make_shared<DisplayItem>(byName[n], 0, l.get(), false), std::string(n) != "F"});
    l->SetRows(std::move(roots));
    l->FinishRebuild(false, false, true);
    ZV_TRY_ASSERT(!l->OpeningInSlices() && !l->State().Pending());
    EXPECT_EQ(names(*l), (std::vector<std::string>{"A", "B", "C", "D", "E", "e-0", "e-1", "e-2", "F"}));
    selected.clear();
    for (int r = 0; r < l->ItemCount(); ++r)
      if (l->IsSelected(r)) selected.push_back(r);
    EXPECT_EQ(selected, (std::vector<int>{0, 1, 2, 3, 8}));
  }
}

// The model follows the rows that only lead to others as rows go in (a
// folder opening), go out (folders closing, apart or alone) and change: Select
// All leaves out exactly those there are at the time, wherever they are.
TEST_F(FileListBoxTest, SelectAllFollowsTheLeadingRowsAsRowsComeAndGo) {
  auto l = makeList(FileListBox::Kind::Tree, "ResultsWin.treeList");
  auto row = [&](const char* name, int indent, bool lead, bool folder) {
    FileListModel::Row r{std::make_shared<DisplayItem>(rtest::MadeUpItem("/zv-leads", name), indent, l.get(), lead),
                         folder};
    r.expanded = folder;
    return r;
  };
  auto selectAll = [&] {
    QTest::keyClick(l.get(), Qt::Key_Escape);  // no Select All just before
    l->SelectAllRows(false);
    std::vector<std::string> out;
    for (int r = 0; r < l->ItemCount(); ++r)
      if (l->IsSelected(r)) out.push_back(l->Model()->ItemPtr(r)->ClassicName());
    return out;
  };
  std::vector<FileListModel::Row> rows;
  rows.push_back(row("P", 0, true, true));
  rows.push_back(row("p1", 1, false, false));
  rows.push_back(row("Q", 0, false, true));
  rows.push_back(row("q1", 1, false, false));
  rows.push_back(row("R", 0, false, true));
  rows.push_back(row("r1", 1, false, false));
  rows.push_back(row("s", 0, false, false));
  l->SetRows(std::move(rows));
  EXPECT_EQ(l->Model()->LeadOnlyRows(), 1u);
  EXPECT_EQ(selectAll(), (std::vector<std::string>{"p1", "Q", "q1", "R", "r1", "s"}));

  // A leading row goes in under Q, another under R.
  std::vector<FileListModel::Row> in;
  in.push_back(row("QL", 1, true, false));
  l->InsertChildRows(2, std::move(in), true);
  in.clear();
  in.push_back(row("RL", 1, true, false));
  l->InsertChildRows(5, std::move(in), true);
  EXPECT_EQ(l->Model()->LeadOnlyRows(), 3u);
  EXPECT_EQ(selectAll(), (std::vector<std::string>{"p1", "Q", "q1", "R", "r1", "s"}));

  // P and Q close together (P's leading row stays, Q's goes).
  l->selectRows({0, 2}, true);
  ASSERT_TRUE(l->ExpandSelectedRows(false, false));
  EXPECT_EQ(l->Model()->LeadOnlyRows(), 2u);
  EXPECT_EQ(selectAll(), (std::vector<std::string>{"Q", "R", "r1", "s"}));

  // R alone: no leading row but P is left.
  l->CollapseRow(2);
  EXPECT_EQ(l->Model()->LeadOnlyRows(), 1u);
  EXPECT_EQ(selectAll(), (std::vector<std::string>{"Q", "R", "s"}));

  // P's row shows another item now: no row leads only to others.
  l->SetItem(0, std::make_shared<DisplayItem>(rtest::MadeUpItem("/zv-leads", "P2"), 0, l.get(), false));
  EXPECT_EQ(l->Model()->LeadOnlyRows(), 0u);
  EXPECT_EQ(selectAll(), (std::vector<std::string>{"P2", "Q", "R", "s"}));
}

// The list draws its cells itself, with the selected state of the rows in
// view read once per paint (from the selection's runs when they are known):
// what it draws selected is exactly what Qt's selection holds, cell by cell,
// and the selection's readings (count, rows, runs) agree with it, for a
// selection of many separate runs, after folders close together, after a
// scroll, once the selection settles, after rows go in and after a column is
// added (Qt's ranges then leave the new column out).
TEST_F(FileListBoxTest, WhatIsDrawnSelectedIsWhatQtsSelectionHolds) {
  auto check = [](FileListBox& l, const char* when) -> int {
    SCOPED_TRACE(when);
    QItemSelectionModel* sel = l.selectionModel();
    std::vector<std::pair<int, int>> runs;
    int count = 0;
    for (int r = 0; r < l.ItemCount(); ++r) {
      const bool selected = sel->isSelected(l.Model()->index(r, 0));
      EXPECT_EQ(l.IsSelected(r), selected) << "row " << r;
      if (!selected) continue;
      ++count;
      if (!runs.empty() && runs.back().second == r - 1)
        runs.back().second = r;
      else
        runs.emplace_back(r, r);
    }
    EXPECT_EQ(l.SelectionCount(), count);
    const RowRuns selectedRuns = l.SelectedRowRuns();
    EXPECT_EQ((std::vector<std::pair<int, int>>(selectedRuns.begin(), selectedRuns.end())), runs);
    EXPECT_EQ(l.GetListIndex(), runs.empty() ? -1 : runs.front().first);
    // A cell's background at its left edge (left of any text or icon).
    const QImage shown = l.viewport()->grab().toImage();
    const QColor active = l.palette().color(QPalette::Active, QPalette::Highlight);
    const QColor inactive = l.palette().color(QPalette::Inactive, QPalette::Highlight);
    int drawn = 0;
    for (int r = l.rowAt(0); r >= 0 && r <= l.rowAt(l.viewport()->height() - 1); ++r) {
      if (l.rowViewportPosition(r) + l.rowHeight(r) > l.viewport()->height()) break;
      for (int c = 0; c < l.Model()->columnCount(); ++c) {
        const QColor px =
            shown.pixelColor(l.columnViewportPosition(c) + 1, l.rowViewportPosition(r) + l.rowHeight(r) / 2);
        const bool highlighted = px == active || px == inactive;
        EXPECT_EQ(highlighted, sel->isSelected(l.Model()->index(r, c))) << "row " << r << " column " << c;
        drawn += highlighted;
      }
    }
    return drawn;
  };
  for (const auto kind : {FileListBox::Kind::Flat, FileListBox::Kind::Tree}) {
    const bool isTree = kind == FileListBox::Kind::Tree;
    SCOPED_TRACE(isTree ? "tree" : "list");
    auto l = makeList(kind, isTree ? "ResultsWin.treeList" : "ResultsWin.flatList");
    // 150 folders of two files each (the list shows the same rows flat).
    std::vector<FileListModel::Row> rows;
    std::vector<FoundItem::Ptr> flat;
    for (int f = 0; f < 150; ++f) {
      const std::string folder = "F" + std::to_string(1000 + f);
      FileListModel::Row row{std::make_shared<DisplayItem>(rtest::MadeUpItem("/zv-drawn", folder), 0, l.get(), false),
                             true};
      row.expanded = true;
      flat.push_back(row.d->item);
      rows.push_back(std::move(row));
      for (const char* leaf : {"a", "b"}) {
        rows.push_back(
            {std::make_shared<DisplayItem>(rtest::MadeUpItem("/zv-drawn/" + folder, leaf), 1, l.get(), false)});
        flat.push_back(rows.back().d->item);
      }
    }
    if (isTree)
      l->SetRows(std::move(rows));
    else
      l->SetFlatItems(flat, false);
    ASSERT_EQ(l->ItemCount(), 450);

    // Every other folder's row, and the first folder with its files: 76
    // separate runs.
    std::vector<int> chosen{1, 2};
    for (int f = 0; f < 150; f += 2) chosen.push_back(3 * f);
    l->selectRows(chosen, true);
    EXPECT_GT(check(*l, "selected"), 0);
    l->verticalScrollBar()->setValue(200);
    EXPECT_GT(check(*l, "scrolled"), 0);
    QApplication::processEvents();  // the selection settles
    check(*l, "settled");

    if (isTree) {
      // The chosen folders close together: the first one's files go from
      // its run, the open folders between keep the runs apart.
      l->verticalScrollBar()->setValue(0);
      QTest::keyClick(l.get(), Qt::Key_Left);
      ASSERT_EQ(l->ItemCount(), 450 - 75 * 2);
      EXPECT_EQ(l->SelectedRowRuns().size(), 75u);
      EXPECT_GT(check(*l, "closed"), 0);
      l->verticalScrollBar()->setValue(150);
      EXPECT_GT(check(*l, "closed, scrolled"), 0);
      QApplication::processEvents();
      check(*l, "closed, settled");
      // A folder opens again: its rows go in above some of the runs.
      std::vector<FileListModel::Row> in;
      in.push_back({std::make_shared<DisplayItem>(rtest::MadeUpItem("/zv-drawn/F1000", "a"), 1, l.get(), false)});
      l->InsertChildRows(0, std::move(in), true);
      check(*l, "rows in");
    }
    l->SetColumnTypes("name,kind,modified,size,path");
    EXPECT_GT(check(*l, "column added"), 0);
    l->selectRows(chosen, true);
    check(*l, "selected again");
  }
}

namespace {

// Thousands of folders apart, each open over two files, every other one
// selected and the current row the 11th folder (the 6th selected), closed
// at once with the Left arrow. Gives the rows that stay selected (the
// closed folders' rows: one row each, the open folders between three) and
// their items in `items`.
std::vector<int> closeThousandsOfSelectedFoldersApart(FileListBox& l, std::set<FoundItem*>* items) {
  constexpr int kFolders = 2 * (int(ListSelection::kRunsHeldAbove) + 100);
  std::vector<FileListModel::Row> rows;
  std::vector<int> chosen;
  for (int f = 0; f < kFolders; ++f) {
    const std::string folder = "F" + std::to_string(10000 + f);
    FileListModel::Row row{std::make_shared<DisplayItem>(rtest::MadeUpItem("/zv-apart", folder), 0, &l, false), true};
    row.expanded = true;
    if (f % 2 == 0) chosen.push_back(int(rows.size()));
    rows.push_back(std::move(row));
    for (const char* leaf : {"a", "b"})
      rows.push_back({std::make_shared<DisplayItem>(rtest::MadeUpItem("/zv-apart/" + folder, leaf), 1, &l, false)});
  }
  l.StartRebuild(false);
  l.SetRows(std::move(rows));
  l.FinishRebuild(false, false, true);
  l.selectRows(chosen, true);
  l.selectionModel()->setCurrentIndex(l.Model()->index(chosen[5], 0), QItemSelectionModel::NoUpdate);
  QApplication::processEvents();
  if (items)
    for (const int r : chosen) items->insert(l.Model()->ItemPtr(r));

  QTest::keyClick(&l, Qt::Key_Left);
  std::vector<int> expected;
  for (int f = 0; f < kFolders; f += 2) expected.push_back(4 * (f / 2));
  EXPECT_EQ(l.ItemCount(), kFolders / 2 + 3 * kFolders / 2);
  EXPECT_EQ(l.currentIndex().row(), expected[5]);
  EXPECT_TRUE(l.Selection().HeldAsRuns());
  return expected;
}

}  // namespace

// Thousands of folders apart, every other one selected, close at once with
// the Left arrow; what comes right after (no turn of the loop between)
// meets the rows that stayed selected: reading them, Shift+Down (Qt's own
// key, which extends the selection and keeps the rest), a refill; and an
// action's take (a copy, a drag, Get Info) takes those rows after each.
TEST_F(FileListBoxTest, ClosingThousandsOfSelectedFoldersKeepsThemSelectedForWhatComesAtOnce) {
  struct After {
    const char* name;
    std::function<void(FileListBox&, const std::vector<FileListModel::Row>&)> act;
  };
  const After afters[] = {
      {"nothing", [](FileListBox&, const std::vector<FileListModel::Row>&) {}},
      {"Shift+Down",
       [](FileListBox& l, const std::vector<FileListModel::Row>&) {
         QTest::keyClick(&l, Qt::Key_Down, Qt::ShiftModifier);
       }},
      {"a refill",
       [](FileListBox& l, const std::vector<FileListModel::Row>& rows) {
         l.StartRebuild(true);
         std::vector<FileListModel::Row> again;
         for (const FileListModel::Row& r : rows) {
           FileListModel::Row row{std::make_shared<DisplayItem>(r.d->item, r.d->indentLevel, &l, false), r.folderRow};
           row.expanded = r.expanded;
           again.push_back(std::move(row));
         }
         l.SetRows(std::move(again));
         l.FinishRebuild(false, false, true);
       }},
  };
  for (const After& after : afters) {
    SCOPED_TRACE(after.name);
    auto l = makeList(FileListBox::Kind::Tree, "ResultsWin.treeList");
    std::set<FoundItem*> selectedItems;
    std::vector<int> expected = closeThousandsOfSelectedFoldersApart(*l, &selectedItems);
    if (HasFatalFailure()) return;
    std::vector<FileListModel::Row> closedRows = l->Model()->Rows();
    const int current = l->currentIndex().row();

    after.act(*l, closedRows);
    // A refill's selection of thousands is walked for over a few turns.
    ZV_TRY_ASSERT(!l->OpeningInSlices() && !l->State().Pending() && l->SelectionCount() > 0);
    if (std::string(after.name) == "Shift+Down") expected.insert(expected.begin() + 6, current + 1);
    std::vector<int> selected;
    for (int r = 0; r < l->ItemCount(); ++r)
      if (l->IsSelected(r)) selected.push_back(r);
    EXPECT_EQ(selected, expected);
    EXPECT_EQ(l->SelectionCount(), int(expected.size()));
    std::set<FoundItem*> read;
    for (const auto& d : l->SelectedItems()) read.insert(d->item.get());
    if (std::string(after.name) == "Shift+Down") read.erase(l->Model()->ItemPtr(current + 1));
    EXPECT_EQ(read, selectedItems) << "the items read";
    // What a copy, a drag or Get Info takes: the same rows, each once.
    std::optional<std::vector<TakenRow>> taken;
    l->TakeSelectedRows([&](std::vector<TakenRow> rows) { taken = std::move(rows); });
    ZV_TRY_ASSERT(taken.has_value());
    std::vector<int> takenRows;
    for (const TakenRow& t : *taken) {
      takenRows.push_back(t.row);
      EXPECT_EQ(t.item.get(), l->Model()->ItemPtr(t.row)) << "row " << t.row;
    }
    EXPECT_EQ(takenRows, expected) << "the rows an action takes";
    // In Qt's form as it is asked for: the same rows.
    l->Selection().BackNow();
    for (int r = 0; r < l->ItemCount(); ++r)
      ASSERT_EQ(l->selectionModel()->isRowSelected(r), std::binary_search(expected.begin(), expected.end(), r))
          << "row " << r;
  }
}

// Qt's own arrows after folders close together meet the selection held as
// runs: a plain one that moves the current row selects that row alone (the
// runs let go of, not handed to Qt), in Qt's selection as in what the list
// reads and draws; one that cannot move, or Control's that moves only the
// current row, keeps the selection held; Shift extends it (Qt's current
// selection made over the runs held). The page keys, with Shift or not,
// only scroll: the selection stays held.
TEST_F(FileListBoxTest, QtsArrowsAfterFoldersCloseTogetherReplaceKeepOrExtendTheSelection) {
  enum class Want { NewRowAlone, Kept, Extended };
  struct Case {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool fromTop;  // the current row the first
    Want want;
    bool stillHeld;
  };
  const Case cases[] = {
      {"Down", Qt::Key_Down, Qt::NoModifier, false, Want::NewRowAlone, false},
      {"Up", Qt::Key_Up, Qt::NoModifier, false, Want::NewRowAlone, false},
      {"keypad Down", Qt::Key_Down, Qt::KeypadModifier, false, Want::NewRowAlone, false},
      {"Up at the top", Qt::Key_Up, Qt::NoModifier, true, Want::Kept, true},
      {"Shift+Down", Qt::Key_Down, Qt::ShiftModifier, false, Want::Extended, true},
      {"Shift+Up at the top", Qt::Key_Up, Qt::ShiftModifier, true, Want::Kept, true},
      {"Control+Up", Qt::Key_Up, Qt::ControlModifier, false, Want::Kept, true},
      {"Page Down", Qt::Key_PageDown, Qt::NoModifier, false, Want::Kept, true},
      {"Shift+Page Down", Qt::Key_PageDown, Qt::ShiftModifier, false, Want::Kept, true},
      {"End", Qt::Key_End, Qt::NoModifier, false, Want::Kept, true},
      {"Shift+End", Qt::Key_End, Qt::ShiftModifier, false, Want::Kept, true},
      {"Shift+Home", Qt::Key_Home, Qt::ShiftModifier, false, Want::Kept, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto l = makeList(FileListBox::Kind::Tree, "ResultsWin.treeList");
    l->resize(400, 300);
    std::vector<int> expected = closeThousandsOfSelectedFoldersApart(*l, nullptr);
    if (HasFatalFailure()) return;
    if (c.fromTop) l->selectionModel()->setCurrentIndex(l->Model()->index(0, 0), QItemSelectionModel::NoUpdate);
    const int current = l->currentIndex().row();
    const int next = c.key == Qt::Key_Down ? current + 1 : current - 1;
    int told = 0;
    QObject::connect(l->selectionModel(), &QItemSelectionModel::selectionChanged, l.get(), [&] { ++told; });

    QTest::keyClick(l.get(), c.key, c.modifiers);
    if (c.want == Want::NewRowAlone) {
      expected = {next};
      EXPECT_GT(told, 0) << "those told of a change of the selection are told";
    } else if (c.want == Want::Extended) {
      expected.insert(std::upper_bound(expected.begin(), expected.end(), next), next);
    }
    if (c.want != Want::Kept) EXPECT_EQ(l->currentIndex().row(), next);
    if (c.fromTop) EXPECT_EQ(l->currentIndex().row(), 0);
    EXPECT_EQ(l->Selection().HeldAsRuns(), c.stillHeld);
    std::vector<int> selected;
    for (int r = 0; r < l->ItemCount(); ++r)
      if (l->IsSelected(r)) selected.push_back(r);
    EXPECT_EQ(selected, expected);
    EXPECT_EQ(l->SelectionCount(), int(expected.size()));
    const RowRuns runs = l->SelectedRowRuns();
    EXPECT_EQ(int(runs.Count()), int(expected.size()));
    // Qt's selection while they are held as runs: empty, or the rows Shift
    // added over them (from the current row the key left).
    if (c.stillHeld) {
      std::vector<int> inQt;
      for (int r = 0; r < l->ItemCount(); ++r)
        if (l->selectionModel()->isRowSelected(r)) inQt.push_back(r);
      const std::vector<int> added = c.want == Want::Extended ? std::vector<int>{current, next} : std::vector<int>();
      EXPECT_EQ(inQt, added);
    }
    // What is drawn: a cell's background at its left edge.
    l->scrollTo(l->currentIndex());
    const QImage shown = l->viewport()->grab().toImage();
    const QColor active = l->palette().color(QPalette::Active, QPalette::Highlight);
    const QColor inactive = l->palette().color(QPalette::Inactive, QPalette::Highlight);
    for (int r = l->rowAt(0); r >= 0 && r <= l->rowAt(l->viewport()->height() - 1); ++r) {
      if (l->rowViewportPosition(r) + l->rowHeight(r) > l->viewport()->height()) break;
      const QColor px =
          shown.pixelColor(l->columnViewportPosition(0) + 1, l->rowViewportPosition(r) + l->rowHeight(r) / 2);
      EXPECT_EQ(px == active || px == inactive, std::binary_search(expected.begin(), expected.end(), r)) << "row " << r;
    }
    // Qt's selection once it is Qt's alone: the same rows, whole rows (in
    // one range when a new row is selected alone).
    l->Selection().BackNow();
    EXPECT_FALSE(l->Selection().HeldAsRuns());
    for (int r = 0; r < l->ItemCount(); ++r)
      ASSERT_EQ(l->selectionModel()->isRowSelected(r), std::binary_search(expected.begin(), expected.end(), r))
          << "row " << r;
    if (c.want == Want::NewRowAlone) EXPECT_EQ(l->selectionModel()->selection().size(), 1);
    EXPECT_EQ(l->SelectionCount(), int(expected.size()));
  }
}

namespace {

// What a list's selection is: the rows it reads as selected, the rows of
// Qt's selection, the current row, and the count those told of the latest
// change of Qt's selection read (-1: none told).
struct SelectionSeen {
  std::vector<int> read, inQt;
  int current = -1;
  int toldCount = -1;
};

SelectionSeen seenOf(FileListBox& l, int toldCount) {
  SelectionSeen s;
  for (int r = 0; r < l.ItemCount(); ++r)
    if (l.IsSelected(r)) s.read.push_back(r);
  // Qt's ranges (asking Qt row by row walks them all for each row).
  std::vector<RowRuns::Run> ranges;
  for (const QItemSelectionRange& range : l.selectionModel()->selection()) {
    EXPECT_EQ(range.width(), l.Model()->columnCount()) << "whole rows";
    ranges.emplace_back(range.top(), range.bottom());
  }
  for (const auto& [top, bottom] : RowRuns::Joined(std::move(ranges)))
    for (int r = top; r <= bottom; ++r) s.inQt.push_back(r);
  s.current = l.currentIndex().row();
  s.toldCount = toldCount;
  return s;
}

}  // namespace

// Keys Qt handles after folders close together, on the runs the close left
// held and on the same runs handed to Qt before each key (as the list did
// before it kept them held under Shift's range): after each key the list reads the
// same rows selected, those told of the change read the same count, the
// current row is the same; handed over at the end (and once more after a
// Shift+arrow that follows), Qt's selection holds the same rows. Shift's
// range is Qt's current selection either way: a Shift+arrow back narrows
// it again, keeping the held rows.
TEST_F(FileListBoxTest, KeysAfterFoldersCloseTogetherSelectAsIfTheRunsWereHandedOverFirst) {
  struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
  };
  const Key shiftDown{Qt::Key_Down, Qt::ShiftModifier}, shiftUp{Qt::Key_Up, Qt::ShiftModifier};
  const Key controlUp{Qt::Key_Up, Qt::ControlModifier}, down{Qt::Key_Down}, left{Qt::Key_Left};
  // Typed letters: the folders' names start with F, their files are a and b.
  const Key escape{Qt::Key_Escape}, typedF{Qt::Key_F}, typedA{Qt::Key_A}, typedZ{Qt::Key_Z};
  struct Case {
    const char* name;
    std::vector<Key> keys;
    bool clickWithControl = false;  // then a Control-click on the row below the current one
    bool replacing = false;         // the last key replaces the selection: the held runs never go to Qt
  };
  const Case cases[] = {
      {"Shift+Down", {shiftDown}},
      {"Shift+Up", {shiftUp}},
      {"Shift+Down three times, Shift+Up twice", {shiftDown, shiftDown, shiftDown, shiftUp, shiftUp}},
      {"Shift+Up past the anchor and back", {shiftDown, shiftUp, shiftUp, shiftUp, shiftDown}},
      {"Control+Up, Shift+Down", {controlUp, shiftDown, shiftDown}},
      {"Shift+Down, Control+Up, Shift+Up", {shiftDown, shiftDown, controlUp, shiftUp}},
      {"Shift+Down, Down", {shiftDown, down}},
      {"Shift+Down, Left, Shift+Down", {shiftDown, shiftDown, left, shiftDown}},
      {"Shift+Down, Control-click", {shiftDown, shiftDown}, true},
      {"Escape", {escape}, false, true},
      {"Shift+Down, Escape", {shiftDown, escape}, false, true},
      {"a letter a folder's name starts with", {typedF}, false, true},
      {"a letter a file's name starts with", {typedA}, false, true},
      {"Shift+Down, a letter a name starts with", {shiftDown, typedF}, false, true},
      {"a letter no name starts with", {typedZ}},
      {"a letter no name starts with, Shift+Down", {typedZ, shiftDown}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<FileListBox> lists[2];
    int told[2] = {-1, -1};
    qsizetype mostRangesTold = 0;  // by the held list's last key
    for (int k = 0; k < 2; ++k) {
      lists[k] = makeList(FileListBox::Kind::Tree, "ResultsWin.treeList");
      FileListBox* l = lists[k].get();
      l->resize(400, 300);
      closeThousandsOfSelectedFoldersApart(*l, nullptr);
      if (HasFatalFailure()) return;
      QObject::connect(l->selectionModel(), &QItemSelectionModel::selectionChanged, l,
                       [l, &t = told[k]] { t = l->SelectionCount(); });
    }
    QObject::connect(lists[0]->selectionModel(), &QItemSelectionModel::selectionChanged, lists[0].get(),
                     [&mostRangesTold](const QItemSelection& selected, const QItemSelection& deselected) {
                       mostRangesTold = std::max({mostRangesTold, selected.size(), deselected.size()});
                     });
    FileListBox& held = *lists[0];
    FileListBox& handed = *lists[1];
    // The held list beside the one handed over: the same rows read, the
    // same current row; told of a change whenever the other is, reading
    // the same count (told of none, it reads the selection as it is).
    auto expectSame = [&](const std::string& when, bool inQt) {
      const SelectionSeen seen = seenOf(held, told[0]), want = seenOf(handed, told[1]);
      EXPECT_EQ(seen.read, want.read) << when;
      if (inQt) EXPECT_EQ(seen.inQt, want.inQt) << when << ": Qt's selection";
      EXPECT_EQ(seen.current, want.current) << when;
      if (want.toldCount >= 0)
        EXPECT_EQ(seen.toldCount, want.toldCount) << when << ": the count told";
      else if (seen.toldCount >= 0)
        EXPECT_EQ(seen.toldCount, int(want.read.size())) << when << ": the count told";
      EXPECT_EQ(held.SelectionCount(), int(want.read.size())) << when;
    };
    handed.Selection().BackNow();
    ASSERT_FALSE(handed.Selection().HeldAsRuns());
    ASSERT_EQ(seenOf(held, 0).read, seenOf(handed, 0).read);
    for (size_t k = 0; k < c.keys.size(); ++k) {
      handed.Selection().BackNow();
      told[0] = told[1] = -1;
      mostRangesTold = 0;
      for (FileListBox* l : {&held, &handed}) QTest::keyClick(l, c.keys[k].key, c.keys[k].modifiers);
      expectSame("key " + std::to_string(k + 1), false);
    }
    if (c.replacing) {
      EXPECT_FALSE(held.Selection().HeldAsRuns());
      EXPECT_LE(mostRangesTold, 1) << "the runs held went to Qt before the key replaced them";
    } else if (c.keys.back().key == Qt::Key_Z) {
      EXPECT_TRUE(held.Selection().HeldAsRuns()) << "nothing found: the runs stay held";
    }
    if (c.clickWithControl) {
      handed.Selection().BackNow();
      told[0] = told[1] = -1;
      for (FileListBox* l : {&held, &handed}) {
        const QModelIndex below = l->Model()->index(l->currentIndex().row() + 1, 0);
        QTest::mouseClick(l->viewport(), Qt::LeftButton, Qt::ControlModifier, l->visualRect(below).center());
      }
      expectSame("the Control-click", true);
    }
    handed.Selection().BackNow();
    told[0] = told[1] = -1;
    held.Selection().BackNow();
    EXPECT_FALSE(held.Selection().HeldAsRuns());
    expectSame("handed over", true);
    // Qt's latest change is Shift's range on both: the next Shift+arrow
    // replaces it.
    told[0] = told[1] = -1;
    for (FileListBox* l : {&held, &handed}) QTest::keyClick(l, Qt::Key_Up, Qt::ShiftModifier);
    expectSame("Shift+Up after the hand-over", true);
  }
}

// The flat form's displayed rows are made in blocks as their rows are asked
// for: each row keeps the one made for it, on both sides of a block's edge,
// in either order, and a row set in place is the one read back.
TEST_F(FileListBoxTest, FlatRowsMadeOnDemandAreKeptPerRow) {
  auto l = makeList();
  const int n = int(3 * FileListModel::kFlatBlock + 7);
  std::vector<FoundItem::Ptr> many;
  for (int i = 0; i < n; ++i) many.push_back(items[size_t(i % 5)]);
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "reversed" : "in order");
    l->SetFlatItems(many, reversed);
    FileListModel* m = l->Model();
    ZV_TRY_VERIFY(!m->Growing());
    ASSERT_EQ(m->Count(), n);
    const int edge = int(FileListModel::kFlatBlock);
    for (int row : {0, edge - 1, edge, 2 * edge + 1, n - 1}) {
      DisplayItem::Ptr d = m->Item(row);
      ASSERT_TRUE(d) << row;
      EXPECT_EQ(d->item.get(), m->ItemPtr(row)) << row;
      EXPECT_EQ(m->Item(row), d) << "made once: " << row;
    }
    m->SetItem(n - 1, m->Item(0));
    EXPECT_EQ(m->Item(n - 1), m->Item(0));
    EXPECT_NE(m->Item(n - 2), m->Item(0));
  }
}
