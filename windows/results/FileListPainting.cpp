// FileListBox: cell painting and help tags.
//
// Every cell is drawn by the list's delegate: the background (alternating
// rows, the sorted column a little darker, the drop-target row), in the
// first column the disclosure triangle of a folder row (the tree), the
// item's icon and its label highlight, then the text in the colour the row
// calls for. Nothing here reads a file: texts come from the column functions
// with the list's cell reference, icons from FoundItemIcons (generic until
// the collector has made the real one), and pixmaps from a cache keyed by the
// icon's identity and size.
#include <QCache>
#include <QHeaderView>
#include <QHelpEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>
#include <climits>

#include "core/Color.h"
#include "core/Config.h"
#include "core/Tr.h"
#include "fs/CatalogInfo.h"
#include "results/CollectionManager.h"
#include "results/FoundItemIcons.h"
#include "windows/results/FileListBox.h"
#include "windows/results/HelpTag.h"
#include "windows/results/ViewCellRef.h"

namespace {

QColor qcolor(Color c) { return QColor(c.Red(), c.Green(), c.Blue()); }

// The pixmaps of icons, shared by every list: an icon's identity changes
// whenever it is rendered anew, so a key never shows a stale picture.
QCache<quint64, QPixmap>& pixmapCache() {
  static QCache<quint64, QPixmap> cache(4000);
  return cache;
}

class FileListDelegate : public QStyledItemDelegate {
 public:
  explicit FileListDelegate(FileListBox* list) : QStyledItemDelegate(list), mList(list) {}

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    FileListBox* l = mList;
    const int row = index.row(), col = index.column();
    FileListModel* m = l->Model();
    const FileListModel::RowInfo info = m->Info(row);
    if (col == 0) l->NoteScrollForPaint();
    const QRect rect = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    QColor bg;
    if (l->CellBackgroundColor(row, col, selected, bg)) p->fillRect(rect, bg);
    if (selected && row != l->DragHilightRow()) {
      const bool active = (option.state & QStyle::State_Active) && l->hasFocus();
      p->fillRect(rect, option.palette.color(active ? QPalette::Active : QPalette::Inactive, QPalette::Highlight));
    }
    if (!info.item) return;  // a row without item paints its background only
    FoundItem& item = *info.item;

    const int h = rect.height();
    int textLeft = rect.left() + 4;
    QFont font = option.font;
    if (info.italic)
      font.setItalic(true);
    else if (info.bold && col == 0)
      font.setBold(true);
    p->setFont(font);
    const QString text = m->CellText(row, col);

    if (col == 0) {
      int x = rect.left();
      if (l->IsHierarchical()) {
        x += info.indent * 16;
        if (info.folderRow) {
          // The disclosure triangle.
          p->save();
          p->setRenderHint(QPainter::Antialiasing);
          p->setPen(Qt::NoPen);
          p->setBrush(selected ? option.palette.color(QPalette::HighlightedText) : QColor(0x70, 0x70, 0x70));
          const QPointF c(x + 8, rect.top() + h / 2.0);
          QPolygonF tri;
          if (info.expanded)
            tri << QPointF(c.x() - 4, c.y() - 2) << QPointF(c.x() + 4, c.y() - 2) << QPointF(c.x(), c.y() + 3);
          else
            tri << QPointF(c.x() - 2, c.y() - 4) << QPointF(c.x() + 3, c.y()) << QPointF(c.x() - 2, c.y() + 4);
          p->drawPolygon(tri);
          p->restore();
        }
        x += 16;
      } else {
        x += info.indent * 10;
      }
      const bool dimmed = item.StoredIsHidden() || (!l->IsHierarchical() && item.IsInsideHidden());
      if (ViewCellRef* cell = l->CellRef()) {
        cell->SetRow(row);
        cell->SetCol(0);
      }
      const QPixmap pix = l->IconPixmap(item, dimmed);
      const int size = l->IconSize();
      if (!pix.isNull()) p->drawPixmap(QRect(x, rect.top() + (h - size) / 2, size, size), pix);
      textLeft = x + l->FirstColumnOffset();
      Color lc;
      if (item.GetLabelColor(lc)) {
        const QFontMetrics fm(font);
        const int w = std::min(fm.horizontalAdvance(text), rect.right() - textLeft - 4);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(qcolor(lc));
        p->drawRoundedRect(QRectF(textLeft - 3, rect.top() + 1, w + 7, l->DefaultRowHeight() - 2), 6, 6);
        p->restore();
      }
    }

    // Text colour: the window's intermediate colour for rows whose item is
    // gone or that only lead to others (unless selected).
    QColor pen = option.palette.color(QPalette::Text);
    if (selected) {
      pen = option.palette.color(QPalette::HighlightedText);
    } else {
      bool dim = !item.Exists();
      if (l->ListKind() == FileListBox::Kind::Tree) dim = dim || item.IsIntermediate() || info.tempIntermediate;
      if (l->ListKind() == FileListBox::Kind::Path) dim = dim || item.IsIntermediate();
      if (dim) pen = l->IntermediateColor();
    }
    p->setPen(pen);
    const bool right = l->ContentType(col) == "size";
    QRect tr = rect;
    if (right) tr.setRight(rect.right() - 2);
    tr.setLeft(col == 0 ? textLeft : rect.left() + 4);
    if (tr.width() <= 0) return;
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, tr.width());
    p->drawText(tr, (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  }

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return QSize(60, mList->DefaultRowHeight());
  }

 private:
  FileListBox* mList;
};

}  // namespace

QAbstractItemDelegate* FileListBox::createDelegate() { return new FileListDelegate(this); }

// The cells are drawn here, not by QTableView::paintEvent: Qt's asks the
// selection model about each cell it draws, and each answer walks every
// selected range (some 20 ms a paint with ten thousand ranges selected, on
// every scroll). Here the selected cells of the rows to draw are read from
// the ranges once per paint. The rest is what Qt's paint does for this
// list (no grid, spans, hidden or moved rows, nor Qt's alternating colours:
// the delegate draws the backgrounds; the drop indicator is never shown, the
// list takes no drop): the same cells, rectangles and option state.
void FileListBox::paintEvent(QPaintEvent* e) {
  paintCells(e->region());
  const int to = mHeader->DragToColumn();
  if (to < 0 || !mHeader->DraggingColumn()) return;
  // The insertion line: the target's left edge for a drag to the left, its
  // right edge for a drag to the right.
  QPainter p(viewport());
  int x = columnViewportPosition(to);
  if (mHeader->DraggingToRight()) x += columnWidth(to) - 3 - (to == MaxColumn() ? 2 : 0);
  p.fillRect(QRect(x, 0, 3, viewport()->height()), Qt::black);
}

void FileListBox::paintCells(const QRegion& region) {
  QPainter painter(viewport());
  QHeaderView* rows = verticalHeader();
  QAbstractItemDelegate* delegate = itemDelegate();
  const int columns = mHeader->count();
  if (columns == 0 || rows->count() == 0 || !delegate) return;
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  const bool rightToLeft = isRightToLeft();
  const int contentRight = mHeader->length() - mHeader->offset() - (rightToLeft ? 0 : 1);
  const int contentBottom = rows->length() - rows->offset() - 1;

  // The visual columns and rows each part of the region covers.
  struct Area {
    int top, bottom, left, right;
  };
  std::vector<Area> areas;
  int firstRow = INT_MAX, lastRow = -1;
  for (QRect dirty : region) {
    dirty.setBottom(std::min(dirty.bottom(), contentBottom));
    if (rightToLeft)
      dirty.setLeft(std::max(dirty.left(), viewport()->width() - contentRight));
    else
      dirty.setRight(std::min(dirty.right(), contentRight));
    if (!dirty.isValid()) continue;
    Area a{rows->visualIndexAt(dirty.top()), rows->visualIndexAt(dirty.bottom()), mHeader->visualIndexAt(dirty.left()),
           mHeader->visualIndexAt(dirty.right())};
    if (rightToLeft) std::swap(a.left, a.right);
    if (a.left == -1) a.left = 0;
    if (a.right == -1) a.right = columns - 1;
    if (a.bottom == -1) a.bottom = rows->count() - 1;
    if (a.top == -1 || a.top > a.bottom) continue;
    areas.push_back(a);
    firstRow = std::min(firstRow, a.top);
    lastRow = std::max(lastRow, a.bottom);
  }
  if (areas.empty()) return;

  // The selected cells of those rows: from the selection's known runs of
  // whole rows, found by a binary search; else from one walk over the
  // selection's ranges (which makes the runs known when every range spans
  // every column: a range made before a column was added does not).
  const int height = lastRow - firstRow + 1, modelColumns = mModel->columnCount();
  std::vector<char> selected(size_t(height) * size_t(modelColumns), 0);
  auto mark = [&](int top, int bottom, int left, int right) {
    top = std::max(top, firstRow), bottom = std::min(bottom, lastRow);
    left = std::max(left, 0), right = std::min(right, modelColumns - 1);
    for (int r = top; r <= bottom; ++r)
      for (int c = left; c <= right; ++c) selected[size_t(r - firstRow) * size_t(modelColumns) + size_t(c)] = 1;
  };
  if (!mKnownRuns) {
    const QItemSelection ranges = selectionModel()->selection();
    RowRuns runs;
    if (wholeRowRuns(ranges, runs))
      mKnownRuns = std::move(runs);
    else
      for (const QItemSelectionRange& range : ranges) mark(range.top(), range.bottom(), range.left(), range.right());
  }
  if (mKnownRuns) {
    auto run = mKnownRuns->FirstReaching(firstRow);
    for (; run != mKnownRuns->end() && run->first <= lastRow; ++run) mark(run->first, run->second, 0, modelColumns - 1);
  }
  // A cell in two parts of the region is drawn once.
  std::vector<char> drawn(size_t(height) * size_t(columns), 0);

  const QModelIndex current = currentIndex();
  const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
  QStyle* st = style();
  for (const Area& a : areas) {
    for (int visualRow = a.top; visualRow <= a.bottom; ++visualRow) {
      const int row = rows->logicalIndex(visualRow);
      if (rows->isSectionHidden(row)) continue;
      const int y = rowViewportPosition(row), h = rowHeight(row);
      for (int visualColumn = a.left; visualColumn <= a.right; ++visualColumn) {
        char& done = drawn[size_t(visualRow - firstRow) * size_t(columns) + size_t(visualColumn)];
        if (done) continue;
        done = 1;
        const int col = mHeader->logicalIndex(visualColumn);
        if (mHeader->isSectionHidden(col)) continue;
        const QModelIndex index = mModel->index(row, col);
        if (!index.isValid()) continue;
        QStyleOptionViewItem opt = option;
        opt.rect = QRect(columnViewportPosition(col), y, columnWidth(col), h);
        const Qt::ItemFlags flags = mModel->flags(index);
        if (row >= firstRow && row <= lastRow && col < modelColumns &&
            selected[size_t(row - firstRow) * size_t(modelColumns) + size_t(col)] && (flags & Qt::ItemIsSelectable))
          opt.state |= QStyle::State_Selected;
        if (index == mHoverIndex) opt.state |= QStyle::State_MouseOver;
        if (option.state & QStyle::State_Enabled) {
          if (flags & Qt::ItemIsEnabled) {
            opt.palette.setCurrentColorGroup(QPalette::Normal);
          } else {
            opt.state &= ~QStyle::State_Enabled;
            opt.palette.setCurrentColorGroup(QPalette::Disabled);
          }
        }
        if (focus && index == current) opt.state |= QStyle::State_HasFocus;
        st->drawPrimitive(QStyle::PE_PanelItemViewRow, &opt, &painter, this);
        delegate->paint(&painter, opt, index);
      }
    }
  }
}

bool FileListBox::CellBackgroundColor(int row, int column, bool selected, QColor& out) {
  if (row < 0 || row >= ItemCount()) return false;
  if (row == mDragHilightRow) {
    out = palette().color(QPalette::Highlight);
    return true;
  }
  bool paint = false;
  QColor c(Qt::white);
  if (row % 2 == 1 && !selected) {
    c = qcolor(Config::AlternatingRowColor());
    paint = true;
  }
  if (IsSortedColumn(column) && mKind != Kind::Path) {
    float h, s, v, a;
    c.getHsvF(&h, &s, &v, &a);
    c = QColor::fromHsvF(h, s, v * 0.95f, a);
    paint = true;
  }
  out = c;
  return paint;
}

void FileListBox::NoteScrollForPaint() {
  const int pos = GetScrollPosition();
  if (pos == mLastScrollPos) return;
  mLastScrollPos = pos;
  CollectionManager::RestartInsertingAtFront();
}

QPixmap FileListBox::IconPixmap(FoundItem& item, bool dimmed) {
  const int size = IconSize();
  MacIcon::Ptr icon = FoundItemIcons::Icon(item, mCellRef.get(), dimmed, size, false, false);
  if (!icon) return QPixmap();
  const quint64 key = (quint64(uint32_t(icon->ID())) << 16) | quint64(size & 0xFFFF);
  if (QPixmap* cached = pixmapCache().object(key)) return *cached;
  const QImage img = icon->AsPicture();
  if (img.isNull()) return QPixmap();
  auto* pix = new QPixmap(QPixmap::fromImage(img));
  const QPixmap copy = *pix;
  pixmapCache().insert(key, pix);
  return copy;
}

bool FileListBox::viewportEvent(QEvent* e) {
  // The cell under the mouse, as Qt's view follows it (the cells' hover state).
  switch (e->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove: mHoverIndex = indexAt(static_cast<QHoverEvent*>(e)->position().toPoint()); break;
    case QEvent::HoverLeave:
    case QEvent::Leave: mHoverIndex = QPersistentModelIndex(); break;
    default: break;
  }
  if (e->type() == QEvent::ToolTip) {
    auto* he = static_cast<QHelpEvent*>(e);
    if (!mTooltips) {
      HelpTag::Hide();
      return true;
    }
    try {
      const int row = rowAt(he->pos().y());
      FoundItem* item = mModel->ItemPtr(row);
      if (!item) {
        HelpTag::Hide();
        return true;
      }
      HelpTag::Show(viewport(), item->shared_from_this(), he->globalPos(),
                    visualRect(mModel->index(row, 0)).united(visualRect(mModel->index(row, std::max(0, MaxColumn())))));
    } catch (...) {}
    return true;
  }
  return QTableView::viewportEvent(e);
}
