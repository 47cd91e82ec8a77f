/*
 * A push button that paints its own caption and pull-down triangle over the style's empty button
 * frame. Its first showing runs Open(), which settles the caption and the extra space and emits
 * Opened() once; later showings change nothing.
 */
#include "ui/AddChoiceButton.h"

#include <QPainter>
#include <QShowEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "core/Tr.h"

namespace {
const QString& enSpace() {
  static const QString s(QChar(0x2002));
  return s;
}
}  // namespace

AddChoiceButton::AddChoiceButton(QWidget* parent) : FlowCocoaButton(parent) { setText(enSpace() + Tr::More_Choices()); }

void AddChoiceButton::Open() {
  if (mOpened) return;
  mOpened = true;
  setText(enSpace() + Tr::More_Choices());
  // A value set before the first showing is kept; 20 applies only where none was given.
  if (ExtraSpace == 0) ExtraSpace = 20;
  update();
  emit Opened();
}

void AddChoiceButton::showEvent(QShowEvent* event) {
  FlowCocoaButton::showEvent(event);
  Open();
}

void AddChoiceButton::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  const QString caption = option.text;
  // Caption and icon are taken out so that the style draws the bare button; the caption saved
  // above is drawn by hand below.
  option.text.clear();
  option.icon = QIcon();
  p.drawControl(QStyle::CE_PushButton, option);

  // Title left-aligned, the pull-down triangle at a fixed distance from the
  // right edge (it follows the edge when the layout widens the button).
  const int triRight = width() - kTriangleMargin;
  const int triLeft = triRight - kTriangleWidth;
  // The text ends 2 pixels short of the triangle: with width 120 and triLeft 100, it runs from x 8
  // to 98.
  QRect textRect = rect().adjusted(8, 0, -(width() - triLeft) - 2, 0);
  p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
  p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic | Qt::TextSingleLine, caption);
  const double cy = height() / 2.0;
  QPolygonF triangle;
  triangle << QPointF(triLeft, cy - 2) << QPointF(triRight, cy - 2) << QPointF((triLeft + triRight) / 2.0, cy + 2.5);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
  p.drawPolygon(triangle);
}
