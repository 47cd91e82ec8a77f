#pragma once
// The controls that take part in the flow layout (ui/FlowLayouter.h) by
// measuring their own text: how they measure, and the one conversion they
// share (FlowMeasure).
//
// Every measure uses QFontMetricsF of the control's own font, with the
// mnemonic "&" stripped, and turns the width into whole pixels with one
// conversion (FlowMeasure::ToInt, rounding to the nearest pixel). The margins
// added to a measure are the designed ones: a label +6, a push button +32, a
// pop-up its widest row +40, the native-style button its title +18 plus its
// extra space (at least 60 in all).
//
// The width settings shared by the label, small label, push button and
// pop-up: with AutoWidth false the control answers its current width (the
// layout moves it but never resizes it); otherwise the measure, raised to
// MinWidth and then lowered to MaxWidth when those are above 0 (with MinWidth
// above MaxWidth the answer is MaxWidth).
//
// FlowText: the push button and the pop-ups let their owner name the text to
// measure (so a control can be as wide as the widest text it will ever
// show). An empty answer measures the control's own text; the pop-up
// measures a multi-line answer line by line (CR, LF or CRLF).
//
// GUI thread only.
#include <QString>
#include <cstdint>

class QFont;

namespace FlowMeasure {
/// The one conversion of a measured width to whole pixels (nearest).
int32_t ToInt(double width);
/// The text without its mnemonic marks ("&&" stays one "&").
QString StripMnemonic(const QString& text);
/// The width of one line of text in the font, mnemonic stripped.
double TextWidth(const QFont& font, const QString& text);
}  // namespace FlowMeasure
