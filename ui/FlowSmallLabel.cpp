/*
 * Measures the text left by StripMnemonic without word wrap, so only its own line breaks split it,
 * then bounds the result.
 */
#include "ui/FlowSmallLabel.h"

#include <QFontMetricsF>

int32_t FlowSmallLabel::GetOptimalWidth() {
  const QString t = FlowMeasure::StripMnemonic(text());
  if (t.isEmpty()) return 0;
  const QRectF box = QFontMetricsF(font()).boundingRect(QRectF(0, 0, 1000, 1000), Qt::AlignLeft | Qt::AlignTop, t);
  return FlowMeasure::ToInt(box.width());
}

int32_t FlowSmallLabel::FlowOptimalWidth() { return Bound(AutoWidth ? GetOptimalWidth() : 0, width()); }
