#include "windows/results/FileListPainter.h"

#include <QCache>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QtMath>
#include <algorithm>
#include <climits>

#include "core/Color.h"
#include "core/Config.h"
#include "core/Tr.h"
#include "fs/CatalogInfo.h"
#include "results/CollectionManager.h"
#include "results/FoundItemIcons.h"
#include "windows/results/FileListBox.h"
#include "windows/results/ViewCellRef.h"

namespace {

QColor qcolor(Color c) { return QColor(c.Red(), c.Green(), c.Blue()); }

// The pixmaps of icons, shared by every list: an icon's identity changes
// whenever it is rendered anew, so a key never shows a stale picture.
QCache<quint64, QPixmap>& pixmapCache() {
  static QCache<quint64, QPixmap> cache(4000);
  return cache;
}

}  // namespace

FileListPainter::FileListPainter(FileListBox* list) : QStyledItemDelegate(list), mList(list) {}

void FileListPainter::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  FileListBox* l = mList;
  const int row = index.row(), col = index.column();
  FileListModel* m = l->Model();
  const FileListModel::RowInfo info = m->Info(row);
  if (col == 0) l->NoteScrollForPaint();
  const QRect rect = option.rect;
  const bool selected = option.state & QStyle::State_Selected;
  QColor bg;
  if (CellBackgroundColor(row, col, selected, bg)) p->fillRect(rect, bg);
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
      x += info.indent * FileListBox::kIndentWidth;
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
      x += FileListBox::kDisclosureWidth;
    } else {
      x += info.indent * 10;
    }
    const bool dimmed = item.StoredIsHidden() || (!l->IsHierarchical() && item.IsInsideHidden());
    if (ViewCellRef* cell = l->CellRef()) {
      cell->SetRow(row);
      cell->SetCol(0);
    }
    const QPixmap pix = iconPixmap(item, dimmed);
    const int size = l->IconSize();
    if (!pix.isNull()) p->drawPixmap(QRect(x, rect.top() + (h - size) / 2, size, size), pix);
    textLeft = x + l->FirstColumnOffset();
    Color lc;
    if (FoundItem::CellLabelColor(item, l->CellRef(), lc)) {
      const QFontMetrics fm(font);
      const int w = std::min(fm.horizontalAdvance(text), rect.right() - textLeft - 4);
      p->save();
      p->setRenderHint(QPainter::Antialiasing);
      p->setPen(Qt::NoPen);
      p->setBrush(qcolor(lc));
      p->drawRoundedRect(QRectF(textLeft - 3, rect.top() + 1, w + 7, h - 2), 6, 6);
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
  const QString shown = mTexts.Shown(font, text, tr.width());
  const QRect room = mTexts.Room(font, tr);
  const bool taller = room.height() != tr.height();
  if (taller) {
    p->save();
    p->setClipRect(rect, Qt::IntersectClip);
  }
  if (!mTexts.Draw(*p, room, right, shown))
    p->drawText(room, (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  if (taller) p->restore();
}

namespace {
// The characters whose widths add up: each one glyph on its own, none that
// joins, combines, reorders or hides (no soft hyphen).
bool simpleChar(char16_t c) {
  return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0x17F && c != 0xAD) || (c >= 0x2010 && c <= 0x2027);
}
}  // namespace

qreal FileListPainter::CellTexts::Font::Advance(char16_t c) {
  auto [it, added] = advance.try_emplace(c, 0);
  if (added) it->second = metrics.horizontalAdvance(QChar(c));
  return it->second;
}

qreal FileListPainter::CellTexts::Font::Kerning(char16_t a, char16_t b) {
  auto [it, added] = kerning.try_emplace((uint32_t(a) << 16) | b, 0);
  if (added) {
    const QChar pair[2] = {QChar(a), QChar(b)};
    it->second = metrics.horizontalAdvance(QString(pair, 2)) - Advance(a) - Advance(b);
  }
  return it->second;
}

FileListPainter::CellTexts::Font& FileListPainter::CellTexts::fontFor(const QFont& font) {
  for (const auto& known : mFonts)
    if (known->font == font) return *known;
  if (mFonts.size() >= 16) mFonts.clear();  // the list's font changed often
  return *mFonts.emplace_back(std::make_unique<Font>(font));
}

// A line taller than the row (a large list font in rows of the height the
// preferences set) centred on its height would lose its underscores and
// descenders; its ink, from the capitals' tops to the descent, is centred
// instead, and what the row cuts is the room above the capitals (and, when
// the ink itself is higher than the row, the capitals' tops, never the
// underscores).
QRect FileListPainter::CellTexts::Room(const QFont& font, const QRect& cell) {
  const Font& f = fontFor(font);
  const qreal ascent = f.metrics.ascent(), descent = f.metrics.descent(), line = ascent + descent;
  if (line <= cell.height()) return cell;
  const qreal ink = f.metrics.capHeight() + descent;
  const qreal inkTop =
      cell.y() + std::max<qreal>(0, cell.height() - ink) / 2 - (cell.height() < ink ? ink - cell.height() : 0);
  const int height = qCeil(line);
  // The room's top: the line is centred in it, half its spare pixel below.
  const qreal top = inkTop - (ascent - f.metrics.capHeight()) - (height - line) / 2;
  return QRect(cell.x(), qFloor(top), cell.width(), height);
}

bool FileListPainter::CellTexts::SurelyFits(const QFont& font, const QString& text, int width) {
  Font* f = &fontFor(font);
  qreal sum = 1;  // a pixel for rounding
  char16_t last = 0;
  for (const QChar ch : text) {
    const char16_t c = ch.unicode();
    if (!simpleChar(c)) return false;
    sum += f->Advance(c);
    if (last) sum += f->Kerning(last, c);
    if (sum > width) return false;
    last = c;
  }
  return true;
}

QString FileListPainter::CellTexts::Shown(const QFont& font, const QString& text, int width) {
  if (SurelyFits(font, text, width)) return text;
  Font& f = fontFor(font);
  auto [it, added] = f.elided.try_emplace(text);
  if (added && f.elided.size() > kLayoutsPerFont) {
    f.elided.clear();
    it = f.elided.try_emplace(text).first;
    added = true;
  }
  if (added || it->second.first != width)
    it->second = {width, QFontMetrics(font).elidedText(text, Qt::ElideRight, width)};
  return it->second.second;
}

bool FileListPainter::CellTexts::Draw(QPainter& p, const QRect& r, bool right, const QString& text) {
  // Only what Qt's own drawText would draw unchanged: a text of simple
  // characters (none it replaces: tabs, line feeds; none written right to
  // left), a painter left to right (or taking the text's own direction), a
  // font without lines of its own (underline and the like).
  const QFont& font = p.font();
  const Qt::LayoutDirection direction = p.layoutDirection();
  if (text.isEmpty() || p.pen().style() == Qt::NoPen || direction == Qt::RightToLeft || font.underline() ||
      font.strikeOut() || font.overline())
    return false;
  for (const QChar ch : text)
    if (!simpleChar(ch.unicode())) return false;
  Font& f = fontFor(font);
  auto [it, added] = f.layouts.try_emplace(text);
  if (added || it->second->textOption().textDirection() != direction) {
    if (f.layouts.size() > kLayoutsPerFont) {
      f.layouts.clear();
      it = f.layouts.try_emplace(text).first;
    }
    // The line as drawText lays it out: no wrapping (a line 2^24 pixels
    // wide), at the top, aligned left (the room's alignment comes after).
    auto layout = std::make_unique<QTextLayout>(text, font);
    QTextOption option;
    option.setTextDirection(direction);
    option.setAlignment(Qt::AlignLeft);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    line.setLineWidth(0x01000000);
    line.setPosition(QPointF(0, 0));
    layout->endLayout();
    it->second = std::move(layout);
  }
  // Placed as drawText places it: centred on the line's height without
  // its leading, against the room's left or right edge, and clipped to the
  // room only when it reaches out of it.
  QTextLine line = it->second->lineAt(0);
  const qreal height = line.ascent() + line.descent(), width = line.naturalTextWidth();
  const qreal y = r.y() + (r.height() - height) / 2;
  const QRectF bounds(right ? r.x() + r.width() - width : r.x(), y, width, height);
  const bool clip = !QRectF(r).contains(bounds);
  if (clip) {
    p.save();
    p.setClipRect(r, Qt::IntersectClip);
  }
  line.draw(&p, QPointF(right ? r.x() + r.width() - line.horizontalAdvance() : r.x(), y));
  if (clip) p.restore();
  return true;
}

QSize FileListPainter::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return QSize(60, mList->RowHeight());
}

FileListPainter::RowPlaces::RowPlaces(const QHeaderView& rows) : mRows(rows) {
  mHeight = rows.defaultSectionSize();
  mCount = rows.count();
  mLength = rows.length();
  mOffset = rows.offset();
  mEven = mHeight > 0 && !rows.sectionsMoved() && rows.hiddenSectionCount() == 0 &&
          int64_t(mCount) * mHeight == int64_t(mLength);
}

int FileListPainter::RowPlaces::VisualRowAt(int y) const {
  if (!mEven) return mRows.visualIndexAt(y);
  const int at = y + mOffset;
  if (at < 0 || at >= mLength) return -1;
  return at / mHeight;
}

int FileListPainter::RowPlaces::Top(int row) const {
  return mEven ? row * mHeight - mOffset : mRows.sectionViewportPosition(row);
}

int FileListPainter::RowPlaces::Height(int row) const { return mEven ? mHeight : mRows.sectionSize(row); }

void FileListPainter::PaintCells(const QRegion& region, const QStyleOptionViewItem& option) {
  FileListBox* l = mList;
  QWidget* viewport = l->viewport();
  QPainter painter(viewport);
  QHeaderView* rows = l->verticalHeader();
  QHeaderView* header = l->horizontalHeader();
  QAbstractItemDelegate* delegate = l->itemDelegate();
  const int columns = header->count();
  if (columns == 0 || rows->count() == 0 || !delegate) return;
  // The local zone and the locale's date format, read once for the dates
  // of this paint.
  const FoundItemBase::LocalDates dates;
  const bool rightToLeft = l->isRightToLeft();
  const int contentRight = header->length() - header->offset() - (rightToLeft ? 0 : 1);
  const int contentBottom = rows->length() - rows->offset() - 1;
  const RowPlaces places(*rows);

  // The visual columns and rows each part of the region covers.
  struct Area {
    int top, bottom, left, right;
  };
  std::vector<Area> areas;
  int firstRow = INT_MAX, lastRow = -1;
  for (QRect dirty : region) {
    dirty.setBottom(std::min(dirty.bottom(), contentBottom));
    if (rightToLeft)
      dirty.setLeft(std::max(dirty.left(), viewport->width() - contentRight));
    else
      dirty.setRight(std::min(dirty.right(), contentRight));
    if (!dirty.isValid()) continue;
    Area a{places.VisualRowAt(dirty.top()), places.VisualRowAt(dirty.bottom()), header->visualIndexAt(dirty.left()),
           header->visualIndexAt(dirty.right())};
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
  FileListModel* model = l->Model();
  const int height = lastRow - firstRow + 1, modelColumns = model->columnCount();
  std::vector<char> selected(size_t(height) * size_t(modelColumns), 0);
  auto mark = [&](int top, int bottom, int left, int right) {
    top = std::max(top, firstRow), bottom = std::min(bottom, lastRow);
    left = std::max(left, 0), right = std::min(right, modelColumns - 1);
    for (int r = top; r <= bottom; ++r)
      for (int c = left; c <= right; ++c) selected[size_t(r - firstRow) * size_t(modelColumns) + size_t(c)] = 1;
  };
  QItemSelection ranges;
  if (const auto* known = l->KnownSelectedRuns(ranges)) {
    auto run = known->FirstReaching(firstRow);
    for (; run != known->end() && run->first <= lastRow; ++run) mark(run->first, run->second, 0, modelColumns - 1);
  } else {
    for (const QItemSelectionRange& range : ranges) mark(range.top(), range.bottom(), range.left(), range.right());
  }
  // A cell in two parts of the region is drawn once.
  std::vector<char> drawn(size_t(height) * size_t(columns), 0);

  const QModelIndex current = l->currentIndex();
  const bool focus = (l->hasFocus() || viewport->hasFocus()) && current.isValid();
  const QModelIndex hover = l->HoverIndex();
  QStyle* st = l->style();
  for (const Area& a : areas) {
    for (int visualRow = a.top; visualRow <= a.bottom; ++visualRow) {
      const int row = rows->logicalIndex(visualRow);
      if (rows->isSectionHidden(row)) continue;
      const int y = places.Top(row), h = places.Height(row);
      for (int visualColumn = a.left; visualColumn <= a.right; ++visualColumn) {
        char& done = drawn[size_t(visualRow - firstRow) * size_t(columns) + size_t(visualColumn)];
        if (done) continue;
        done = 1;
        const int col = header->logicalIndex(visualColumn);
        if (header->isSectionHidden(col)) continue;
        const QModelIndex index = model->index(row, col);
        if (!index.isValid()) continue;
        QStyleOptionViewItem opt = option;
        opt.rect = QRect(l->columnViewportPosition(col), y, l->columnWidth(col), h);
        const Qt::ItemFlags flags = model->flags(index);
        if (row >= firstRow && row <= lastRow && col < modelColumns &&
            selected[size_t(row - firstRow) * size_t(modelColumns) + size_t(col)] && (flags & Qt::ItemIsSelectable))
          opt.state |= QStyle::State_Selected;
        if (index == hover) opt.state |= QStyle::State_MouseOver;
        if (option.state & QStyle::State_Enabled) {
          if (flags & Qt::ItemIsEnabled) {
            opt.palette.setCurrentColorGroup(QPalette::Normal);
          } else {
            opt.state &= ~QStyle::State_Enabled;
            opt.palette.setCurrentColorGroup(QPalette::Disabled);
          }
        }
        if (focus && index == current) opt.state |= QStyle::State_HasFocus;
        st->drawPrimitive(QStyle::PE_PanelItemViewRow, &opt, &painter, l);
        delegate->paint(&painter, opt, index);
      }
    }
  }
}

bool FileListPainter::CellBackgroundColor(int row, int column, bool selected, QColor& out) const {
  if (row < 0 || row >= mList->ItemCount()) return false;
  if (row == mList->DragHilightRow()) {
    out = mList->palette().color(QPalette::Highlight);
    return true;
  }
  bool paint = false;
  QColor c(Qt::white);
  if (row % 2 == 1 && !selected) {
    c = qcolor(Config::AlternatingRowColor());
    paint = true;
  }
  if (mList->IsSortedColumn(column) && mList->ListKind() != FileListBox::Kind::Path) {
    float h, s, v, a;
    c.getHsvF(&h, &s, &v, &a);
    c = QColor::fromHsvF(h, s, v * 0.95f, a);
    paint = true;
  }
  out = c;
  return paint;
}

QPixmap FileListPainter::iconPixmap(FoundItem& item, bool dimmed) const {
  const int size = mList->IconSize();
  MacIcon::Ptr icon = FoundItemIcons::Icon(item, mList->CellRef(), dimmed, size, false, false);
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
