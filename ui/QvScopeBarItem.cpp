/*
 * Measures one scope bar item and paints it as a capsule, a flat background or bare text,
 * depending on its marks and the pointer. DrawImage takes its width from Width, so the two must
 * change together.
 */
#include "ui/QvScopeBarItem.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/QvScopeBar.h"
#include "ui/QvScopeBarLook.h"

using namespace QvScopeBarLook;

int QvScopeBarItem::Width() const {
  if (Title.isEmpty()) return 0;
  if (!Icon.isNull()) return whole(40 + textWidth(Title));
  return whole(2 * QvScopeBar::kItemCap + textWidth(Title));
}

int QvScopeBarItem::PopupWidth() const {
  if (Title.isEmpty()) return 0;
  if (!Icon.isNull()) return whole(28 + textWidth(Title));
  return whole(QvScopeBar::kItemCap + QvScopeBar::kPopupRightCap + textWidth(Title));
}

void QvScopeBarItem::DrawImage(QPainter& g, int x, int y, bool hover, bool drawBackground) const {
  const int w = Width();
  QColor text = kPlainText;
  // Selection wins over hover, and an intermediate item looks just like a hovered one.
  if (mSelected) {
    drawCapsule(g, x, y, w, kPressed, QColor());
    text = kLightText;
  } else if (hover || mIntermediateState) {
    drawCapsule(g, x, y, w, kHover, QColor());
    text = kLightText;
  } else if (drawBackground) {
    g.fillRect(QRect(x, y, w, 20), QColor(0xE8, 0xE8, 0xE8));
  }
  if (!Icon.isNull()) g.drawPixmap(QRect(x + QvScopeBar::kItemCap, y + 2, 16, 16), Icon);
  g.setFont(textFont(true));
  g.setPen(text);
  // With an icon the text starts at 28, and since Width gives 40 + text, 12 pixels stay free on
  // its right.
  double left = Icon.isNull() ? x + w / 2.0 - textWidth(Title) / 2.0 : x + 28;
  g.drawText(QPointF(whole(left), y + 14), Title);
}
