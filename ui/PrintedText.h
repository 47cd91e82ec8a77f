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
// than the screen. PrintedText is the one way the program shows such text,
// and PrintedName the one way it shows a name or any other short text from
// outside.
//
// Any thread.
#include <QString>
#include <QStringView>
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
///  - each character as PrintedName shows it (see there): what hides or
///    turns text round escaped as "\uXXXX" ("\UXXXXXXXX" beyond the first
///    plane), a byte that is not part of valid UTF-8 as "\xXX", a
///    backslash as "\\";
///  - blank lines at the start and the end go, and a run of blank lines
///    within is one;
///  - at most kPrintedLines lines, each cut to kPrintedLineChars characters
///    with "…" (never inside an escape); the lines not shown and
///    `linesLeftOut` (lines the reader had already left out) are counted in
///    a last line of the program's own, "…and N more lines".
/// Empty when nothing but blanks was printed (and nothing left out).
QString PrintedText(std::string_view bytes, qsizetype linesLeftOut = 0);

/// A name or a text from outside (a path, a file or volume name, a search's
/// text, as its bytes) made fit to show on one line, the same way wherever
/// it is shown (lists, grid, path bar, alerts, menus, window titles), so
/// that it reads as written and no odd name reads as another:
///  - shown as they are: letters of every script, marks, symbols, and every
///    emoji a phone or desktop makes (skin tones, emoji joined by a
///    zero-width joiner, also after a skin tone or a presentation selector,
///    keycaps, flags of two regional letters and the tagged flags of a
///    region such as England's);
///  - escaped as "\uXXXX" ("\UXXXXXXXX" beyond the first plane): control,
///    format and separator characters (the line feed, the tab and the
///    carriage return among them, so that no name reads as two; direction
///    overrides, isolates and marks, so that none turns round; zero-width
///    characters), code points no Unicode version known here assigns (but
///    those kept for emoji), the letters that show as nothing or a blank
///    (the Hangul fillers, the blank Braille pattern, the combining
///    grapheme joiner), and a mark with nothing before it to sit on. A
///    joiner or non-joiner is kept only where it shapes: within an emoji, or
///    between two letters of a script written joined up or with conjuncts
///    (Arabic, Syriac, Mongolian, the Indic scripts…); beside a Latin or
///    Cyrillic letter, a digit, a blank or at an end it only hides. A
///    variation selector is kept after what it picks a form of, a tag
///    within a flag;
///  - a byte that is not part of valid UTF-8 as "\xXX";
///  - a backslash as "\\", so that a name holding the text "\u202E" never
///    reads as one holding U+202E.
/// The results views show every found item's name and path through here
/// (their cells, the grid's captions, the path bar, the help tag, the
/// preview's title), once per paint: a name of printable ASCII without a
/// backslash costs a scan and a copy.
QString PrintedName(std::string_view bytes);
/// The same for a text already decoded.
QString PrintedName(QStringView text);

/// A printed name (or a text of the program's own with printed names in
/// it) as the text of a menu entry: "&" doubled, so that a name shows it
/// and never makes a shortcut of the letter after it.
QString MenuEntryText(const QString& printed);

/// Whether a line of a text is a line of printed text from PrintedText.
bool IsPrintedLine(const QString& line);

}  // namespace UITools
