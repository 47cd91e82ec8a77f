/*
 * Measures and paints one group of a scope bar, shown as all its items or folded into a pop-up.
 * Width picks between the sum of the items' widths and the pop-up's width with or without the
 * title, counting a 5 pixel gap after each part. The pop-up's label and colours come from the
 * items' marks at the moment of the call, so marking an item can change the collapsed width.
 */
#include "ui/QvScopeBarGroup.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/QvScopeBar.h"
#include "ui/QvScopeBarLook.h"

using namespace QvScopeBarLook;

int QvScopeBarGroup::TitleWidth() const {
  if (Items.empty() || Title.isEmpty()) return 0;
  return whole(textWidth(Title, TitleBold));
}

QString QvScopeBarGroup::PopupLabel() const {
  if (Items.empty()) return QString();
  const QvScopeBarItem* one = nullptr;
  int marked = 0;
  for (const auto& it : Items)
    if (it->Marked()) {
      ++marked;
      one = it.get();
    }
  if (marked == 0) return QStringLiteral("(None)");
  if (marked == 1) return one->Title;
  return QStringLiteral("(Multiple)");
}

int QvScopeBarGroup::PopupWidth() const {
  if (Items.empty()) return 0;
  double w = QvScopeBar::kPopupLeftCap + textWidth(PopupLabel()) + QvScopeBar::kPopupRightCap;
  int marked = 0;
  const QvScopeBarItem* one = nullptr;
  for (const auto& it : Items)
    if (it->Marked()) {
      ++marked;
      one = it.get();
    }
  // The extra 21 pixels count only when the label is a single item's title; "(None)" and
  // "(Multiple)" get none.
  if (marked == 1 && !one->Icon.isNull()) w += 21;
  return whole(w);
}

int QvScopeBarGroup::collapsedWidth(bool withTitle) const {
  if (Items.empty()) return 0;
  int w = (withTitle && !Title.isEmpty()) ? TitleWidth() + 5 : 0;
  return w + PopupWidth() + 5;
}

int QvScopeBarGroup::fullWidth() const {
  if (Items.empty()) return 0;
  int w = Title.isEmpty() ? 0 : TitleWidth() + 5;
  // The last item's gap is counted too: a title 40 wide with items of 30 and 50 gives 45 + 35 + 55
  // = 135.
  for (const auto& it : Items) w += it->Width() + 5;
  return w;
}

int QvScopeBarGroup::Width(int state) const {
  switch (state) {
    case 2: return fullWidth();
    case 1: return collapsedWidth(true);
    case 0: return collapsedWidth(false);
    default: return 0;
  }
}

int QvScopeBarGroup::DrawTitleImage(QPainter& g, int x, const QColor& color) const {
  g.setFont(textFont(TitleBold));
  g.setPen(color);
  g.drawText(QPointF(x, 17), Title);
  return TitleWidth();
}

void QvScopeBarGroup::DrawPopupImage(QPainter& g, int x, int y) const {
  const int w = collapsedWidth(false);
  int marked = 0;
  for (const auto& it : Items) marked += it->Marked() ? 1 : 0;
  const QString label = PopupLabel();
  if (marked == 0)
    drawCapsule(g, x, y, w, QColor(0xF4, 0xF4, 0xF4), QColor(0xB0, 0xB0, 0xB0));
  else
    drawCapsule(g, x, y, w, kPressed, QColor());
  // The up/down arrows of a pop-up at the right end.
  const QColor arrow = marked == 0 ? kPlainText : kLightText;
  // The arrows are 6 pixels wide, so stepping back 3 centres them on the middle of the right cap.
  const int ax = x + w - QvScopeBar::kPopupRightCap / 2 - 3;
  g.setRenderHint(QPainter::Antialiasing, true);
  g.setPen(Qt::NoPen);
  g.setBrush(arrow);
  g.drawPolygon(QPolygonF({QPointF(ax, y + 8.5), QPointF(ax + 6, y + 8.5), QPointF(ax + 3, y + 5)}));
  g.drawPolygon(QPolygonF({QPointF(ax, y + 11.5), QPointF(ax + 6, y + 11.5), QPointF(ax + 3, y + 15)}));
  g.setBrush(Qt::NoBrush);
  g.setRenderHint(QPainter::Antialiasing, false);
  g.setFont(textFont(true));
  g.setPen(arrow);
  // Centring in this span starts the text just past the left cap: without an icon w is left cap +
  // text + right cap + 5, so the text begins at x + left cap + 2.5 before rounding.
  const double textRoom = w - QvScopeBar::kPopupRightCap + QvScopeBar::kPopupLeftCap;
  g.drawText(QPointF(whole(x + textRoom / 2.0 - textWidth(label) / 2.0), y + 14), label);
}
