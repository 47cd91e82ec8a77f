// The column header's gestures as its mouse events make them: a click (even
// with vertical movement) sorts, a press on a border resizes step by step and
// releases once, a column dragged a pixel shows its picture over the list and
// lands past the middle of another column, in either direction.
#include <QLabel>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QStyleOption>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>
#include <utility>

#include "core/AppServices.h"
#include "core/SmartPreferences.h"
#include "results/SizeText.h"
#include "windows/results/ColumnHeader.h"
#include "windows/results/FileListBox.h"
#include "zvtest/Try.h"

namespace {

class ColumnHeaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App::Prefs().RemoveAll();
    list = std::make_unique<FileListBox>(FileListBox::Kind::Flat);
    list->resize(600, 300);
    list->SetColumnTypes("name,kind,modified,size");
    list->Open();
    list->Setup("ResultsWin.flatList");
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    header = list->Header();
    widths = list->Widths().Actual();
    ASSERT_EQ(widths.size(), 4u);
  }

  // A mouse event at header x, y as the header's viewport receives it.
  void send(QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons buttons) {
    const QPoint local(x, y);
    QMouseEvent e(type, local, header->viewport()->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &e);
  }
  void press(int x, int y = 5) { send(QEvent::MouseButtonPress, x, y, Qt::LeftButton, Qt::LeftButton); }
  void drag(int x, int y = 5) { send(QEvent::MouseMove, x, y, Qt::NoButton, Qt::LeftButton); }
  void release(int x, int y = 5) { send(QEvent::MouseButtonRelease, x, y, Qt::LeftButton, Qt::NoButton); }
  int leftOf(int column) const {
    int left = 0;
    for (int i = 0; i < column; ++i) left += widths[size_t(i)];
    return left;
  }
  QLabel* picture() const { return list->findChild<QLabel*>(QStringLiteral("ColumnPicture")); }

  std::unique_ptr<FileListBox> list;
  ColumnHeader* header = nullptr;
  std::vector<int> widths;
};

TEST_F(ColumnHeaderTest, APressAndReleaseWithoutHorizontalMovementSorts) {
  QSignalSpy clicked(header, &ColumnHeader::Clicked);
  QSignalSpy dropped(header, &ColumnHeader::ColumnDropped);
  QSignalSpy resized(header, &ColumnHeader::BorderDragged);
  const int x = leftOf(3) + widths[3] / 2;
  press(x, 3);
  drag(x, 8);  // vertical movement alone starts no move
  release(x, 8);
  ASSERT_EQ(clicked.count(), 1);
  EXPECT_EQ(clicked.at(0).at(0).toInt(), 3);
  EXPECT_EQ(dropped.count(), 0);
  EXPECT_EQ(resized.count(), 0);
  EXPECT_FALSE(header->DraggingColumn());
  EXPECT_EQ(list->PropertySortOrder().front(), "size");
  EXPECT_EQ(header->sortIndicatorSection(), 3);
}

TEST_F(ColumnHeaderTest, ABorderDragResizesStepByStepAndReleasesOnce) {
  QSignalSpy clicked(header, &ColumnHeader::Clicked);
  QSignalSpy dragged(header, &ColumnHeader::BorderDragged);
  QSignalSpy released(header, &ColumnHeader::BorderReleased);
  const int border = widths[0];  // between Name and Kind
  press(border - 1);
  EXPECT_EQ(header->cursor().shape(), Qt::SplitHCursor);
  drag(border + 4);
  drag(border + 9);
  ASSERT_EQ(dragged.count(), 2);
  // The first step starts the resize ladder; each asks for the width so far.
  EXPECT_EQ(dragged.at(0), (QList<QVariant>{0, widths[0] + 5, true}));
  EXPECT_EQ(dragged.at(1), (QList<QVariant>{0, widths[0] + 10, false}));
  EXPECT_EQ(list->ColumnWidthActual(0), widths[0] + 10);
  EXPECT_EQ(released.count(), 0) << "the preferences wait for the release";
  release(border + 9);
  EXPECT_EQ(released.count(), 1);
  EXPECT_EQ(clicked.count(), 0);
  EXPECT_FALSE(header->DraggingColumn());
}

TEST_F(ColumnHeaderTest, ADraggedColumnShowsItsPictureAndLandsPastAnotherColumnsMiddle) {
  QSignalSpy clicked(header, &ColumnHeader::Clicked);
  QSignalSpy dropped(header, &ColumnHeader::ColumnDropped);
  ASSERT_TRUE(picture());
  EXPECT_FALSE(picture()->isVisible());

  // To the right: Kind past the middle of Date Modified.
  const int kindMid = leftOf(1) + widths[1] / 2;
  press(kindMid);
  drag(kindMid + 1);
  EXPECT_TRUE(header->DraggingColumn());
  EXPECT_EQ(header->DragToColumn(), -1);
  ASSERT_TRUE(picture()->isVisible()) << "one pixel shows the column's picture";
  EXPECT_EQ(picture()->geometry(), QRect(list->viewport()->x() + leftOf(1), 0, widths[1], list->height()));
  const int past = kindMid + widths[2] / 2 + widths[1] / 2 + 2;
  drag(past);
  EXPECT_EQ(header->DragToColumn(), 2);
  EXPECT_TRUE(header->DraggingToRight());
  EXPECT_EQ(picture()->x(), list->viewport()->x() + leftOf(1) + past - (kindMid + 1));
  release(past);
  ASSERT_EQ(dropped.count(), 1);
  EXPECT_EQ(dropped.at(0), (QList<QVariant>{1, 2}));
  EXPECT_FALSE(picture()->isVisible());
  EXPECT_FALSE(header->DraggingColumn());
  EXPECT_EQ(header->DragToColumn(), -1);
  EXPECT_EQ(list->ContentTypes(), (std::vector<std::string>{"name", "modified", "kind", "size"}));

  // To the left: Size past the middle of Kind (now the third column).
  widths = list->Widths().Actual();
  const int sizeMid = leftOf(3) + widths[3] / 2;
  press(sizeMid);
  drag(sizeMid - 5);
  const int back = sizeMid - 5 - widths[2] / 2 - widths[3] / 2 - 1;
  drag(back);
  EXPECT_EQ(header->DragToColumn(), 2);
  EXPECT_FALSE(header->DraggingToRight());
  release(back);
  ASSERT_EQ(dropped.count(), 2);
  EXPECT_EQ(dropped.at(1), (QList<QVariant>{3, 2}));
  EXPECT_EQ(list->ContentTypes(), (std::vector<std::string>{"name", "modified", "size", "kind"}));

  // Dropped where it began: nothing moves.
  widths = list->Widths().Actual();
  const int mid = leftOf(1) + widths[1] / 2;
  press(mid);
  drag(mid + 1);
  drag(mid + 3);
  release(mid + 3);
  EXPECT_EQ(dropped.count(), 2);
  EXPECT_EQ(clicked.count(), 0) << "a drag never sorts";
}

// Five columns in a list `width` pixels wide at a list font of `points` (of
// `family`, else the list's), widths fixed.
void fiveColumnsAt(FileListBox* list, int points, const QString& family = QString(), int width = 600) {
  QFont f = list->font();
  if (!family.isEmpty()) f.setFamily(family);
  f.setPointSize(points);
  list->setFont(f);
  list->SetColumnTypes("name,kind,created,modified,size");
  list->resize(width, 300);
  list->FixColumnWidthsNow();
}

}  // namespace

// At a large list font the width fix narrows a column below the room the
// style's header would give its heading: the header shows the widths the
// columns got all the same, or the last column runs on under the list's edge
// (beyond where the list scrolls, when the columns at their least are wider
// than it).
TEST_F(ColumnHeaderTest, EverySectionIsAsWideAsItsColumnAlsoBelowTheStylesRoomForAHeading) {
  for (int points : {10, 14, 16, 20}) {
    SCOPED_TRACE(points);
    fiveColumnsAt(list.get(), points);
    const std::vector<int> actual = list->Widths().Actual();
    long sum = 0;
    for (int i = 0; i < int(actual.size()); ++i) {
      EXPECT_EQ(header->sectionSize(i), actual[size_t(i)]) << "column " << i;
      sum += header->sectionSize(i);
    }
    EXPECT_EQ(header->length(), sum);
    const int over = int(sum) - list->viewport()->width();
    if (over > 0) ZV_TRY_ASSERT(list->horizontalScrollBar()->maximum() == over);
  }
}

// The headings' texts as the header hands them to its style, with the room
// the style gives each.
class HeadingsSeen : public QProxyStyle {
 public:
  HeadingsSeen() : QProxyStyle(QStyleFactory::create(QStringLiteral("fusion"))) {}
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    if (const auto* h = qstyleoption_cast<const QStyleOptionHeader*>(option); h && element == CE_HeaderLabel)
      seen[h->section] = {h->text, h->rect.width()};
    QProxyStyle::drawControl(element, option, painter, widget);
  }
  mutable std::map<int, std::pair<QString, int>> seen;
};

// A heading wider than its section is shortened with an ellipsis, as the
// cells' texts are, never cut in the middle of a letter ("Kinc").
TEST_F(ColumnHeaderTest, AHeadingWiderThanItsRoomEndsInAnEllipsis) {
  HeadingsSeen style;
  header->setStyle(&style);
  const auto unset = qScopeGuard([&] { header->setStyle(nullptr); });
  for (int points : {12, 16, 20}) {
    SCOPED_TRACE(points);
    fiveColumnsAt(list.get(), points);
    ASSERT_EQ(list->ContentType(1), "kind");
    style.seen.clear();
    header->viewport()->repaint();
    const QFontMetrics fm(header->font());
    int cut = 0;
    for (int section = 0; section < header->count(); ++section) {
      if (header->sectionViewportPosition(section) >= header->viewport()->width()) continue;  // scrolled to
      ASSERT_TRUE(style.seen.count(section)) << section;
      const auto& [text, room] = style.seen[section];
      const QString heading = header->model()->headerData(section, Qt::Horizontal).toString();
      EXPECT_LE(fm.horizontalAdvance(text), room) << section << " " << text.toStdString();
      if (text != heading) {
        ++cut;
        EXPECT_EQ(text, fm.elidedText(heading, Qt::ElideRight, room));
      }
    }
    EXPECT_GE(cut, 1) << "Kind's heading has less room than it takes";
  }
}

// The size column's text room is that of the widest size it shows (two
// digits, a decimal and a unit is wider than three digits in most fonts),
// at every font: the fix takes what Kind has before it cuts a size's unit.
TEST_F(ColumnHeaderTest, ASizeKeepsItsUnitUntilKindHasGivenWay) {
  const int64_t unit = SizeText::EffectiveUnit(0);
  std::vector<QString> sizes;
  for (int64_t bytes : {int64_t(999), 998 * unit, 25 * unit * unit + unit * unit / 10, 99 * unit * unit,
                        998 * unit * unit, 88 * unit * unit * unit, 44 * unit * unit * unit * unit})
    sizes.push_back(QString::fromStdString(SizeText::Scaled(bytes, unit, SizeText::CatalogUnits())));
  struct Font {
    const char* family;
    int points;
  };
  for (const Font font : {Font{"DejaVu Serif", 13}, Font{"DejaVu Serif", 17}, Font{"DejaVu Sans", 10},
                          Font{"DejaVu Sans", 14}, Font{"DejaVu Sans Mono", 12}})
    for (int width : {600, 750, 1000}) {
      SCOPED_TRACE(std::string(font.family) + " " + std::to_string(font.points) + " in " + std::to_string(width));
      fiveColumnsAt(list.get(), font.points, font.family, width);
      ASSERT_EQ(list->ContentType(1), "kind");
      ASSERT_EQ(list->ContentType(4), "size");
      if (list->ColumnWidthActual(1) <= list->Widths().At(1).minWidth) continue;  // Kind gave all it has
      // The painting's margins: 4 pixels left, 2 right.
      const QFontMetrics fm(list->font());
      for (const QString& text : sizes)
        EXPECT_LE(fm.horizontalAdvance(text), list->ColumnWidthActual(4) - 6)
            << text.toStdString() << " cut while Kind keeps " << list->ColumnWidthActual(1);
    }
}
