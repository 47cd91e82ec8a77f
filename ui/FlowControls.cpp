/*
 * Turns text into whole-pixel widths, with callers adding their margins before the one rounding.
 */
#include "ui/FlowControls.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace FlowMeasure {

int32_t ToInt(double width) {
  if (!(width > 0)) return 0;  // also NaN
  return int32_t(std::lround(width));
}

QString StripMnemonic(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    // A lone mark is dropped, even at the end; a pair is consumed together, so "&&&File" gives
    // "&File".
    if (text[i] == u'&') {
      if (i + 1 < text.size() && text[i + 1] == u'&') {
        out += u'&';
        ++i;
      }
      continue;
    }
    out += text[i];
  }
  return out;
}

double TextWidth(const QFont& font, const QString& text) {
  return QFontMetricsF(font).horizontalAdvance(StripMnemonic(text));
}

}  // namespace FlowMeasure
