#include "windows/results/ColumnHeader.h"

#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "ui/MenuBar.h"
#include "windows/results/FileListBox.h"
#include "windows/results/HeaderGestures.h"

ColumnHeader::ColumnHeader(FileListBox* list) : QHeaderView(Qt::Horizontal, list), mList(list) {
  setSectionsMovable(false);
  setSectionsClickable(false);
  setHighlightSections(false);
  setStretchLastSection(false);
  setSectionResizeMode(QHeaderView::Fixed);
  // The columns' minimums are the width model's: the style's room for a
  // heading (which grows with the font) would widen a section the width fix
  // narrowed, and the last column would run on under the list's edge.
  setMinimumSectionSize(0);
  setSortIndicatorShown(true);
  setMouseTracking(true);
  setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The dragged column's picture lies over the list's rows, not only over
  // the header.
  mDragCanvas = new QLabel(list);
  mDragCanvas->setObjectName(QStringLiteral("ColumnPicture"));
  mDragCanvas->setAttribute(Qt::WA_TransparentForMouseEvents);
  mDragCanvas->hide();
}

// The gestures work in the columns' own coordinates: where the list scrolls
// sideways (its columns wider than it), the header's x plus how far it is
// scrolled.
void ColumnHeader::mousePressEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  MouseDown(p.x() + offset(), p.y(), e->button(), e->modifiers());
  e->accept();
}

void ColumnHeader::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  const int x = p.x() + offset();
  if (e->buttons() & Qt::LeftButton) {
    MouseDrag(x, p.y(), int(e->globalPosition().x()));
  } else {
    // The border zones show the resize cursor.
    mCurrentX = x;
    int rc = -1;
    const bool move = HeaderGestures::CanMoveColumn(mList->Widths().Actual(), HoverColumn(), x, true, rc);
    if (!move && rc >= 0)
      setCursor(Qt::SplitHCursor);
    else
      unsetCursor();
  }
  e->accept();
}

void ColumnHeader::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  if (e->button() == Qt::LeftButton) MouseUp(p.x() + offset(), p.y());
  e->accept();
}

// A second click is another press (a quick second click sorts again).
void ColumnHeader::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

bool ColumnHeader::viewportEvent(QEvent* e) {
  if (e->type() == QEvent::ContextMenu) return true;  // the press handled it
  return QHeaderView::viewportEvent(e);
}

// A heading wider than its room ends in an ellipsis, as a cell's text does:
// the style hands its label a plain copy of the section's options, without
// the elide mode, and would cut the text in the middle of a letter.
void ColumnHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  if (!rect.isValid()) return;
  QStyleOptionHeaderV2 opt;
  initStyleOption(&opt);
  initStyleOptionForIndex(&opt, logicalIndex);
  opt.rect = rect;
  const QRect room = style()->subElementRect(QStyle::SE_HeaderLabel, &opt, this);
  opt.text = opt.fontMetrics.elidedText(opt.text, Qt::ElideRight, room.width());
  const QPointF origin = painter->brushOrigin();
  painter->setBrushOrigin(rect.topLeft());
  style()->drawControl(QStyle::CE_Header, &opt, painter, this);
  painter->setBrushOrigin(origin);
}

int ColumnHeader::HoverColumn() const { return HeaderGestures::HoverColumn(mList->Widths().Actual(), mCurrentX); }

void ColumnHeader::MouseDown(int x, int y, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
  mCurrentX = x;
  const bool contextual = button == Qt::RightButton || (button == Qt::LeftButton && (mods & Qt::MetaModifier));
  const int hover = HoverColumn();
  const int count = mList->Widths().ColumnCount();
  if (!HeaderGestures::IsHeaderPress(contextual, isVisible(), y, std::max(height(), 1), hover, count)) {
    if (contextual && mList->ListKind() != FileListBox::Kind::Path) {
      mList->setFocus(Qt::MouseFocusReason);
      if (hover >= 0) showColumnsMenu(mapToGlobal(QPoint(x, y)), hover);
    }
    return;
  }
  mHeaderClick = true;
  mClickedHeaderColumn = hover;
  int rc = -1;
  mDragToResize = !HeaderGestures::CanMoveColumn(mList->Widths().Actual(), hover, x, true, rc);
  if (mDragToResize) {
    mResizedColumn = rc;
    setCursor(Qt::SplitHCursor);
    mStartResize = true;
  }
  mInitialMouseX = mList->mapToGlobal(QPoint(x - offset(), 0)).x();
  mLastDragX = x;
  mList->setFocus(Qt::MouseFocusReason);
}

void ColumnHeader::MouseDrag(int x, int, int globalX) {
  const int p = mLastDragX;
  mCurrentX = x;
  if (mHeaderClick) {
    const bool skip = ((mStartResize || !mHeaderDragging) && globalX == mInitialMouseX) || x == p;
    if (!skip) {
      if (mDragToResize) {
        setCursor(Qt::SplitHCursor);
        emit BorderDragged(mResizedColumn, mList->ColumnWidthActual(mResizedColumn) + x - p, mStartResize);
        mStartResize = false;
      } else if (mHeaderDragging) {
        mDragLeft += x - p;
        mDraggingToRight = mDraggedLeftStart < mDragLeft;
        mDragToColumn = HeaderGestures::DragTarget(mList->Widths().Actual(), mClickedHeaderColumn, mDraggedLeftStart,
                                                   mDragLeft, mDragWidth);
        mList->viewport()->update();
        if (mDragCanvas->isVisible())
          mDragCanvas->move(mList->viewport()->x() + mDragLeft - offset(), mDragCanvas->y());
      } else {
        mHeaderDragging = true;
        setCursor(Qt::ClosedHandCursor);
        int left = 0;
        for (int i = 0; i < mClickedHeaderColumn; ++i) left += mList->ColumnWidthActual(i);
        mDragLeft = mDraggedLeftStart = left;
        mDragWidth = mList->ColumnWidthActual(mClickedHeaderColumn);
        if (mDragWidth >= 1) createColumnPicture();
      }
    }
  }
  mLastDragX = x;
}

void ColumnHeader::MouseUp(int, int) {
  if (mHeaderDragging) {
    mDragCanvas->hide();
    mDragCanvas->clear();
    mHeaderDragging = false;
    const int from = mClickedHeaderColumn, to = mDragToColumn;
    mDragToColumn = -1;
    mClickedHeaderColumn = -1;
    mList->viewport()->update();
    if (to >= 0 && to != from) emit ColumnDropped(from, to);
  } else if (mDragToResize && !mStartResize) {
    emit BorderReleased();
  } else if (mHeaderClick && mClickedHeaderColumn >= 0) {
    const int c = mClickedHeaderColumn;
    mClickedHeaderColumn = -1;
    emit Clicked(c);
  }
  unsetCursor();
  mHeaderClick = false;
  mDragToResize = false;
}

// The dragged column as it looks: its part of the list, the header band
// under a half-transparent grey, a thin frame, and below the header only a
// strip of two pixels at each side, so the rows show through.
void ColumnHeader::createColumnPicture() {
  const int x0 = mList->viewport()->x() + mDraggedLeftStart - offset();
  const QRect area(x0, 0, mDragWidth, mList->height());
  QPixmap pic = mList->grab(area);
  if (pic.isNull()) return;
  const qreal dpr = pic.devicePixelRatio();
  const int hh = isVisible() ? height() : 0;
  QPixmap out(pic.size());
  out.setDevicePixelRatio(dpr);
  out.fill(Qt::transparent);
  {
    QPainter p(&out);
    const QRectF full(0, 0, area.width(), area.height());
    p.drawPixmap(QRectF(0, 0, area.width(), hh), pic, QRectF(0, 0, pic.width(), hh * dpr));
    p.drawPixmap(QRectF(0, hh, 2, area.height() - hh), pic, QRectF(0, hh * dpr, 2 * dpr, (area.height() - hh) * dpr));
    p.drawPixmap(QRectF(area.width() - 2, hh, 2, area.height() - hh), pic,
                 QRectF((area.width() - 2) * dpr, hh * dpr, 2 * dpr, (area.height() - hh) * dpr));
    p.fillRect(QRectF(0, 0, area.width(), hh), QColor(0x99, 0x99, 0x99, 128));
    p.setPen(mList->palette().color(QPalette::Dark));
    p.drawRect(full.adjusted(0, 0, -1, -1));
  }
  mDragCanvas->setPixmap(out);
  mDragCanvas->setGeometry(area);
  mDragCanvas->show();
  mDragCanvas->raise();
}

// The header's context menu is the menu bar's Columns submenu itself: one
// menu, whose items reach the list through its menu handlers (it has the
// focus) while the insertion column is set.
void ColumnHeader::showColumnsMenu(const QPoint& globalPos, int column) {
  QMenu* menu = Menu::Bar().SubmenuOf(QStringLiteral("ViewColumns"));
  if (!menu || mList->IsClosing()) return;
  mList->UpdateColumnsMenu();
  // Shown from this list's header, the menu acts on this list whatever the
  // last enabling pass found in front.
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) a->setEnabled(true);
  mInsertionColumn = column;
  QPointer<ColumnHeader> self(this);
  // The chosen item runs after the menu hid: the column is reset on the turn
  // after that.
  auto conn = std::make_shared<QMetaObject::Connection>();
  *conn = connect(menu, &QMenu::aboutToHide, this, [self, conn] {
    QObject::disconnect(*conn);
    QTimer::singleShot(0, self, [self] {
      if (self) self->mInsertionColumn = -1;
    });
  });
  menu->popup(globalPos);
}
