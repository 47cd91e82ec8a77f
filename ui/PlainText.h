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

class QLabel;
class QPoint;
class QRect;
class QWidget;

namespace UITools {

/// How many names a message lists before "and N more".
inline constexpr int kListedNames = 10;
/// How many characters of one listed name are shown (its middle is cut).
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

/// The first `shown` names joined by `separator`, each cut in its middle to
/// kListedNameChars, then "and N more" for the rest, so that a message
/// listing what it was given fits the screen.
QString ListedNames(const QStringList& names, const QString& separator, int shown = kListedNames);
/// The same when only the first names of `total` are given (a list too long
/// to turn into texts whole): "and N more" counts the names not given too.
QString ListedNames(const QStringList& names, const QString& separator, int shown, qsizetype total);

}  // namespace UITools
