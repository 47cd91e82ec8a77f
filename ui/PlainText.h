#pragma once
// Texts from outside the program (paths, file and volume names, a document's
// text, a server's reply, a D-Bus argument) shown as written: never read as
// mark-up, never made into a link. Every label, tool tip and help tag that
// can show such a text goes through here; the alerts do through
// UITools::SetPlainTexts (ui/MessageDialogs.h), which uses the same rule.
//
// A Qt label or tool tip left to itself reads a text that merely looks like
// mark-up (a file named "a<b>c.txt") as mark-up: parts of the name vanish,
// its line breaks are lost and an anchor in it becomes a link that opens any
// address.
//
// GUI thread only, except ListedNames.
#include <QString>
#include <QStringList>

class QFontMetrics;
class QLabel;
class QPoint;
class QRect;
class QWidget;

namespace UITools {

/// How many names a message lists before "and N more".
inline constexpr int kListedNames = 10;
/// How many characters of one listed name are kept: a longer path keeps its
/// last name whole where it fits and the start of its folders, and loses the
/// folders between; any other name loses its middle.
inline constexpr int kListedNameChars = 300;

/// From now on `label` shows its text as written (plain text, line breaks
/// kept), and never opens a link.
void MakePlain(QLabel* label);

/// MakePlain, then `text`.
void SetPlainText(QLabel* label, const QString& text);

/// A tool tip text that shows `text` as written, line breaks kept: a text
/// the tool tip would read as mark-up comes back escaped in mark-up of its
/// own; any other comes back unchanged.
QString PlainToolTip(const QString& text);

/// QToolTip::showText with PlainToolTip(text).
void ShowPlainToolTip(const QPoint& globalPos, const QString& text, QWidget* widget, const QRect& rect);

/// The first `shown` names joined by `separator`, each cut to
/// kListedNameChars (see above), then "and N more" for the rest, so that a
/// message listing what it was given stays short; names that would be cut
/// alike keep the part where they differ and lose what they share first.
/// The alert showing it fits each line to its width (ElidedText).
QString ListedNames(const QStringList& names, const QString& separator, int shown = kListedNames);
/// The same when only the first names of `total` are given (a list too long
/// to turn into texts whole): "and N more" counts the names not given too.
QString ListedNames(const QStringList& names, const QString& separator, int shown, qsizetype total);

/// `line` made to fit `width` pixels of `fm`'s font: unchanged when it
/// fits. A path (a line starting with "/" or "~/") keeps its last name whole
/// where it fits and loses the middle of its folders first, else keeps
/// "…/" and the two ends of its last name. Any other line wraps between its
/// words, so only a word wider than the width is cut, the same way.
QString ElidedLine(const QString& line, const QFontMetrics& fm, int width);
/// ElidedLine for each line of `text`; lines that are one entry each (a
/// path, or a name without blanks) and would come out alike although they
/// differ (paths that differ only in a middle folder) keep the part where
/// they differ, widened to the names between slashes it lies in, with their
/// last names: what they share is cut first. Where that name is wider than
/// the line (a long last name), they keep the words they differ by, with
/// the word before them, and as much of the name's start and end as fits.
QString ElidedText(const QString& text, const QFontMetrics& fm, int width);

}  // namespace UITools
