#pragma once
// What another program printed (pkexec, the root copy before it was up),
// shown in a window as printed text: set apart from the program's own words,
// with nothing in it that changes how the rest reads.
//
// Such output is anyone's text. Left to a label, a right-to-left override
// turns "abc txt.exe" around, zero-width and other format characters hide or
// join what is there, a control character shows as a box, a run of blank
// lines makes a line at its foot look like the program's own message, and
// sixty lines or a line of thousands of characters make an alert taller
// than the screen. PrintedText is the one way the program shows such text.
//
// Any thread.
#include <QString>
#include <string_view>

namespace UITools {

/// How many lines of printed text are shown, and how many characters of each.
inline constexpr int kPrintedLines = 10;
inline constexpr int kPrintedLineChars = 120;
/// What starts every shown line of printed text (the bar, then a no-break
/// space).
inline constexpr char16_t kPrintedMark[] = u"\u2502\u00A0";

/// `bytes` (as the program wrote them, UTF-8) made fit to show:
///  - each line starts with kPrintedMark (an empty line with the mark
///    alone), so that no line of it passes for the program's own; its
///    blanks are no-break spaces, so that a window shows it on one line
///    (cut to fit, never wrapped: a wrapped part would start without the
///    mark; the alerts hold such a line whole, IsPrintedLine);
///  - a line ends at "\n" or "\r\n"; a tab is a blank; blanks at a line's
///    end go;
///  - control, format and separator characters (Unicode Cc, Cf, Zl, Zp:
///    direction overrides and isolates, zero-width characters, the byte
///    order mark, a lone carriage return, escape and bell) and unassigned
///    code points are shown escaped as "\uXXXX" ("\UXXXXXXXX" beyond the
///    first plane), and a byte that is not part of valid UTF-8 as "\xXX";
///  - blank lines at the start and the end go, and a run of blank lines
///    within is one;
///  - at most kPrintedLines lines, each cut to kPrintedLineChars characters
///    with "…" (never inside an escape); the lines not shown and
///    `linesLeftOut` (lines the reader had already left out) are counted in
///    a last line of the program's own, "…and N more lines".
/// Empty when nothing but blanks was printed (and nothing left out).
QString PrintedText(std::string_view bytes, qsizetype linesLeftOut = 0);

/// A name from outside (a path, a file name, as its bytes) made fit to show
/// on one line of a list: the control, format and separator characters and
/// the bytes that are no UTF-8 shown escaped as PrintedText shows them, the
/// line feed, the tab and the carriage return among them, so that no name
/// reads as two, turns round or hides a part; every other character as it
/// is, and a zero-width joiner or non-joiner between two letters, marks or
/// symbols beyond ASCII too (it shapes Persian and Indic names and binds
/// emoji). The results views show every found item's name and path through
/// here (their cells, the grid's captions, the path bar, the help tag, the
/// preview's title), once per paint: a name of printable ASCII costs a scan
/// and a copy.
QString PrintedName(std::string_view bytes);

/// Whether a line of a text is a line of printed text from PrintedText.
bool IsPrintedLine(const QString& line);

}  // namespace UITools
