#pragma once
// FinderTextWrapping: breaks a file name into at most a given number of lines
// of a given pixel width, the way file managers lay out names under icons.
//
// A line before the last ends after its last separator (any character that
// is not a letter, a mark or a digit: space, full stop, hyphen, underscore,
// brackets, punctuation, symbols) when that separator lies in the last third
// of what fits; otherwise it breaks in mid-word after the last character that
// fits, without a hyphen. The last line, when the rest does not fit, loses
// characters from its middle, replaced by one "…", so that the beginning and
// the end of the rest (usually the extension) stay visible; characters leave
// the two sides in turn, the right side always keeping as many as the left or
// one more.
//
// Characters are grapheme clusters (a letter with its combining marks, an
// emoji sequence): a cut never splits one. A cluster is a separator when its
// first code point is not a letter, mark or number. The direction of the text
// plays no part. Every candidate line is measured whole, rounded up to whole
// pixels, so a line never draws wider than the width.
//
// Measuring is what wrapping costs (each measurement shapes the text), so a
// line's cut is looked for where the whole name's width says it should lie,
// then widened step by step and bisected: two or three measurements for a
// name of ordinary letters. A longer beginning never measures less than a
// shorter one, so any order of looking finds the same cut. The widths of the
// lines returned are those measured on the way (a line measured whole is not
// measured again for drawing).
//
// Pure, any thread (measuring with a QFontMetricsF is thread-safe).
#include <QString>
#include <functional>
#include <vector>

class QFontMetricsF;

namespace FinderTextWrapping {

/// Measures a candidate line in pixels.
using Measure = std::function<double(const QString&)>;

/// The lines of `name` (trimmed at both ends): 1 to max(1, maxLines) lines,
/// the top line first; never empty (an empty name gives one empty line).
std::vector<QString> BreakupFilename(const QString& name, int maxLines, int width, const Measure& measure);
/// The same, measured in a font.
std::vector<QString> BreakupFilename(const QString& name, int maxLines, int width, const QFontMetricsF& metrics);

/// The lines of `BreakupFilename` with each line's measured width.
struct Lines {
  std::vector<QString> text;
  std::vector<double> widths;  // one per line, as `measure` gives it
};
Lines BreakupFilenameMeasured(const QString& name, int maxLines, int width, const Measure& measure);
Lines BreakupFilenameMeasured(const QString& name, int maxLines, int width, const QFontMetricsF& metrics);

}  // namespace FinderTextWrapping
