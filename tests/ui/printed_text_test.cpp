// What another program printed, shown as printed text: every line marked as
// the output's, control, format and separator characters and bytes that are
// no UTF-8 shown escaped, blank-line runs collapsed, lines bounded in number
// and length with the rest counted.
#include <QLocale>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>

#include "core/Tr.h"
#include "ui/PrintedText.h"

namespace {

const QString kMark = QString::fromUtf16(UITools::kPrintedMark);

// The expected text of shown lines ("" for a blank line within), their
// blanks no-break spaces.
QString marked(const QStringList& lines) {
  QStringList out;
  for (const QString& l : lines)
    out << (l.isEmpty() ? QString(kMark.front()) : kMark + QString(l).replace(' ', QChar(0xA0)));
  return out.join('\n');
}

QString more(int n) { return Tr::And_0_more_lines().replace("^0", QLocale().toString(n)); }

std::string numbered(int count) {
  std::string s;
  for (int i = 1; i <= count; ++i) s += "line " + std::to_string(i) + "\n";
  return s;
}

QStringList numberedLines(int count) {
  QStringList l;
  for (int i = 1; i <= count; ++i) l << "line " + QString::number(i);
  return l;
}

struct Case {
  const char* name;
  std::string printed;
  QString shown;
};

TEST(PrintedText, ControlAndFormatCharactersAreShownEscapedAndTheTextBounded) {
  const std::string longLine(4000, 'x');
  const Case cases[] = {
      {"plain lines", "Error executing command as another user: Not authorized\nThis incident has been reported.\n",
       marked({"Error executing command as another user: Not authorized", "This incident has been reported."})},
      // "abc \u202Etxt.exe\u202C def" would read "abc exe.txt def".
      {"a right-to-left override", "abc \xE2\x80\xAEtxt.exe\xE2\x80\xAC def",
       marked({"abc \\u202Etxt.exe\\u202C def"})},
      {"embeddings and marks",
       "\xE2\x80\xAA"
       "a\xE2\x80\xAB"
       "b\xE2\x80\x8E"
       "c\xE2\x80\x8F"
       "d\xD8\x9C"
       "e",
       marked({"\\u202Aa\\u202Bb\\u200Ec\\u200Fd\\u061Ce"})},
      {"isolates",
       "x\xE2\x81\xA6"
       "y\xE2\x81\xA7"
       "z\xE2\x81\xA8"
       "w\xE2\x81\xA9",
       marked({"x\\u2066y\\u2067z\\u2068w\\u2069"})},
      {"zero-width characters and the byte order mark",
       "\xEF\xBB\xBFpk\xE2\x80\x8B"
       "ex\xE2\x80\x8C"
       "ec\xE2\x80\x8D",
       marked({"\\uFEFFpk\\u200Bex\\u200Cec\\u200D"})},
      {"a tag character beyond the first plane",
       "a\xF3\xA0\x80\x81"
       "b",
       marked({"a\\U000E0001b"})},
      {"bell, escape and delete", "ding\x07 \x1B[31mred\x1B[0m\x7F",
       marked({"ding\\u0007 \\u001B[31mred\\u001B[0m\\u007F"})},
      {"a C1 control and the line separators",
       "a\xC2\x85"
       "b\xE2\x80\xA8"
       "c\xE2\x80\xA9"
       "d",
       marked({"a\\u0085b\\u2028c\\u2029d"})},
      // A lone carriage return would write over the line's start.
      {"carriage returns", "one\r\ntwo\rthree\r\n", marked({"one", "two\\u000Dthree"})},
      {"tabs and blanks at the end", "key:\tvalue\t \n\tindented  \n", marked({"key: value", " indented"})},
      {"blank-line runs", "\n\n  \nfirst\n\n\n\t\n\nlast\n\n\n", marked({"first", "", "last"})},
      {"only blanks", "\n \t\r\n\n", QString()},
      {"nothing", "", QString()},
      {"text as written (no mark-up, other scripts kept)", "<b>a</b> &amp; \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xC3\xA9",
       marked({"<b>a</b> &amp; \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xC3\xA9"})},
      {"invalid UTF-8",
       "a\xFF"
       "b\xC3(c\xED\xA0\x80"
       "d\xC0\xAF"
       "e\xE2\x82",
       marked({"a\\xFFb\\xC3(c\\xED\\xA0\\x80d\\xC0\\xAFe\\xE2\\x82"})},
      {"many lines", numbered(60),
       marked(numberedLines(UITools::kPrintedLines)) + "\n" + more(60 - UITools::kPrintedLines)},
      {"a long line", longLine + "\nend", marked({QString(UITools::kPrintedLineChars, 'x') + QChar(0x2026), "end"})},
      // The cut never splits an escape: the one that does not fit goes whole.
      {"a long line of escapes", std::string(200, '\x01'),
       marked({QString("\\u0001").repeated(UITools::kPrintedLineChars / 6) + QChar(0x2026)})},
      {"a blank line where the lines end", "a\n\nb\nc\nd\ne\nf\ng\nh\ni\n\nj\nk\n",
       marked({"a", "", "b", "c", "d", "e", "f", "g", "h", "i"}) + "\n" + more(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UITools::PrintedText(c.printed), c.shown);
  }
}

TEST(PrintedText, LinesTheReaderLeftOutAreCountedWithThoseNotShown) {
  EXPECT_EQ(UITools::PrintedText("one\n", 3), marked({"one"}) + "\n" + more(3));
  EXPECT_EQ(UITools::PrintedText(numbered(12), 5), marked(numberedLines(10)) + "\n" + more(7));
  EXPECT_EQ(UITools::PrintedText("", 2), more(2)) << "all of it left out is still said";
}

// A name stays one line: its line feeds, tabs and carriage returns are
// escaped like every other control character, blanks stay blanks and no
// mark is set before it.
TEST(PrintedText, ANameIsShownOnOneLineWithItsControlCharactersEscaped) {
  EXPECT_EQ(UITools::PrintedName("a\nb\tc\rd \xE2\x80\xAE"
                                 "e\x80"),
            "a\\u000Ab\\u0009c\\u000Dd \\u202Ee\\x80");
  EXPECT_EQ(UITools::PrintedName("\xF0\x9F\x98\x80 ok"), QString::fromUtf8("\xF0\x9F\x98\x80 ok"));
  EXPECT_EQ(UITools::PrintedName(""), QString());
}

// What hides, turns round or breaks a name is escaped wherever it stands
// (first, after printable ASCII, after other letters); letters of any
// script, combining marks and characters beyond the first plane are kept,
// and so is a zero-width joiner or non-joiner between two of them, so an
// ordinary name shows exactly as it is written.
TEST(PrintedText, ANameKeepsEveryOrdinaryCharacterAndEscapesTheRest) {
  struct Case {
    const char* name;
    const char* shown;  // null: as it is
  };
  const Case cases[] = {
      {"secret\u202Efdp.txt", "secret\\u202Efdp.txt"},
      {"\u202Dfirst", "\\u202Dfirst"},
      {"\u2066\u2067\u2068\u2069", "\\u2066\\u2067\\u2068\\u2069"},
      {"zero\u200Bwidth\uFEFF", "zero\\u200Bwidth\\uFEFF"},
      {"\u05E9\u200F\u200E", "\u05E9\\u200F\\u200E"},
      {"line\nfeed", "line\\u000Afeed"},
      {"tab\t", "tab\\u0009"},
      {"\x1B[0m", "\\u001B[0m"},
      {"del\x7F", "del\\u007F"},
      {"next\xC2\x85line", "next\\u0085line"},
      {"para\u2029graph\u2028", "para\\u2029graph\\u2028"},
      {"caf\xE9", "caf\\xE9"},
      {"\xC0\xAF overlong", "\\xC0\\xAF overlong"},
      {"cut \xE2\x80", "cut \\xE2\\x80"},
      {"\xED\xA0\x80 surrogate", "\\xED\\xA0\\x80 surrogate"},
      {"plain name.txt", nullptr},
      {"\u05E9\u05DC\u05D5\u05DD.txt", nullptr},
      {"\u0645\u0644\u0641.pdf", nullptr},
      {"caf\u00E9.txt", nullptr},
      {"cafe\u0301.txt", nullptr},
      {"\U0001F600 smile", nullptr},
      {"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645.txt", nullptr},  // Persian: the non-joiner shapes it
      {"\U0001F469\u200D\U0001F4BB.png", nullptr},                        // one emoji of two, joined
      {"\u0915\u094D\u200D\u0937", nullptr},                              // Devanagari half form
      {"pay\u200Cpal", "pay\\u200Cpal"},                                  // beside Latin letters it only hides
      {"\u0645\u200D", "\u0645\\u200D"},                                  // at the end, too
      {"\u200C\u0645", "\\u200C\u0645"},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const QString expected = QString::fromUtf8(c.shown ? c.shown : c.name);
    EXPECT_EQ(UITools::PrintedName(c.name), expected) << c.name;
  }
}

// Everyday names, emoji as phones and desktops make them among them, show
// exactly as they are written; what only hides a part, turns the text round
// or passes for a blank is escaped, and a backslash is doubled, so that an
// escape never reads as the same text typed.
TEST(PrintedText, ANameReadsAsWrittenAndNoOddNameReadsAsAnother) {
  struct Case {
    const char* name;
    const char* shown;  // null: as it is
  };
  const Case cases[] = {
      // Emoji: skin tones, joined emoji (after a skin tone and after an
      // emoji presentation selector too), keycaps, flags.
      {"team \U0001F469\U0001F3FD\u200D\U0001F4BB notes.txt", nullptr},
      {"\U0001F469\U0001F3FD\u200D\U0001F91D\u200D\U0001F468\U0001F3FF", nullptr},
      {"\U0001F9D4\U0001F3FB\u200D\u2642\uFE0F beard", nullptr},
      {"\U0001F3F3\uFE0F\u200D\U0001F308 pride", nullptr},
      {"\u2764\uFE0F\u200D\U0001F525", nullptr},
      {"\U0001F441\uFE0F\u200D\U0001F5E8\uFE0F", nullptr},
      {"\U0001F3F4\u200D\u2620\uFE0F", nullptr},
      {"\U0001F469\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466 family", nullptr},
      {"\U0001F642\u200D\u2194\uFE0F", nullptr},
      {"#\uFE0F\u20E31\uFE0F\u20E3 keycaps", nullptr},
      {"\u263A\uFE0F \u2122\uFE0E", nullptr},
      {"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", nullptr},
      {"\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F England", nullptr},
      {"\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F", nullptr},
      {"\U0001F3F4\U000E0067\U000E0062\U000E0077\U000E006C\U000E0073\U000E007F", nullptr},
      // Emoji newer than the Unicode tables of the Qt at hand.
      {"\U0001FA77 pink heart", nullptr},
      {"\U0001F426\u200D\U0001F525 phoenix", nullptr},
      // Letters and their variants.
      {"\u845B\U000E0100\u57CE.pdf", nullptr},  // a Han variant
      {"\u0628\u064E\u200C\u0628", nullptr},    // a non-joiner after a vowel sign
      {"\u0938\u094D\u200C\u0915", nullptr},    // Devanagari: no conjunct
      {"\u0D28\u0D4D\u200D", "\u0D28\u0D4D\\u200D"},
      // A backslash is doubled: the typed text of an escape is not the
      // character.
      {"\\u202E.txt", "\\\\u202E.txt"},
      {"back\\slash \u00E9\\", "back\\\\slash \u00E9\\\\"},
      {"C:\\Users\\x\u202E", "C:\\\\Users\\\\x\\u202E"},
      // Joiners between letters of scripts they do not shape hide.
      {"Gr\u00FC\u200D\u00DFe", "Gr\u00FC\\u200D\u00DFe"},
      {"\u041F\u0440\u0438\u200D\u0432\u0435\u0442", "\u041F\u0440\u0438\\u200D\u0432\u0435\u0442"},
      {"\u03B1\u200C\u03B2", "\u03B1\\u200C\u03B2"},
      {"\u0645\u200D1", "\u0645\\u200D1"},
      {"\u0645\u200B\u200C\u0645", "\u0645\\u200B\\u200C\u0645"},
      // ... and so do joiners, selectors and tags outside an emoji.
      {"\u200D\U0001F44D", "\\u200D\U0001F44D"},
      {"\U0001F44D\u200D", "\U0001F44D\\u200D"},
      {"\U0001F44D\u200Da", "\U0001F44D\\u200Da"},
      {"a\uFE0Fb\uFE00", "a\\uFE0Fb\\uFE00"},
      {"a\U000E0041b", "a\\U000E0041b"},
      {"\U0001F3F4\U000E0041\U000E0042\U000E0043\U000E007F", "\U0001F3F4\\U000E0041\\U000E0042\\U000E0043\\U000E007F"},
      {"\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067",
       "\U0001F3F4\\U000E0067\\U000E0062\\U000E0065\\U000E006E\\U000E0067"},
      {"x\U000E007F", "x\\U000E007F"},
      // Letters that show as a blank or as nothing.
      {"secret\u3164.txt", "secret\\u3164.txt"},
      {"a\u2800b", "a\\u2800b"},
      {"\u115F\u1160x\uFFA0", "\\u115F\\u1160x\\uFFA0"},
      {"a\u034Fb\u17B4", "a\\u034Fb\\u17B4"},
      {"soft\u00ADhyphen\u2060", "soft\\u00ADhyphen\\u2060"},
      // A mark with nothing to sit on would sit on an escape.
      {"\u0301a", "\\u0301a"},
      {"x\u202E\u0301", "x\\u202E\\u0301"},
  };
  for (const Case& c : cases) {
    const std::string expected = c.shown ? c.shown : c.name;
    EXPECT_EQ(UITools::PrintedName(c.name).toStdString(), expected);
    EXPECT_EQ(UITools::PrintedName(QString::fromUtf8(c.name)).toStdString(), expected);
  }
}

// The text a printed name stands for: escapes read back, everything else as
// it is. It reads back every name whole, so that no two names print alike.
std::string unprinted(const QString& printed) {
  std::string out;
  const std::u32string cps = printed.toStdU32String();
  for (size_t i = 0; i < cps.size(); ++i) {
    if (cps[i] != U'\\') {
      out += QString::fromUcs4(&cps[i], 1).toStdString();
      continue;
    }
    const char32_t kind = i + 1 < cps.size() ? cps[i + 1] : 0;
    const size_t digits = kind == U'x' ? 2 : kind == U'u' ? 4 : kind == U'U' ? 8 : 0;
    if (kind == U'\\') {
      out += '\\';
      ++i;
      continue;
    }
    if (digits == 0 || i + 2 + digits > cps.size()) return "<a lone backslash>";
    const uint32_t value = QString::fromUcs4(&cps[i + 2], qsizetype(digits)).toUInt(nullptr, 16);
    if (kind == U'x') {
      out += char(value);
    } else {
      const char32_t cp = value;
      out += QString::fromUcs4(&cp, 1).toStdString();
    }
    i += 1 + digits;
  }
  return out;
}

TEST(PrintedText, EveryNameReadsBackWholeFromItsPrintedForm) {
  // Names made of pieces that are shown as they are, escaped, or either
  // by what stands around them, with bytes of no UTF-8 among them.
  const char* const pieces[] = {
      "a",
      "\\",
      "\\u202E",
      "\\x41",
      "u",
      "0",
      "#",
      " ",
      "\n",
      "\t",
      "\x7F",
      "\xC3\xA9",
      "\xE2\x80\xAE",
      "\xE2\x80\x8D",
      "\xE2\x80\x8C",
      "\xEF\xB8\x8F",
      "\xF0\x9F\x91\xA9",
      "\xF0\x9F\x8F\xBD",
      "\xF0\x9F\x8F\xB4",
      "\xF3\xA0\x81\xA7",
      "\xF3\xA0\x81\xBF",
      "\xD8\xA8",
      "\xE0\xA4\x95",
      "\xE0\xA5\x8D",
      "\xCC\x81",
      "\xE3\x85\xA4",
      "\xFF",
      "\xC3",
      "\xE2\x80",
      "\xF0\x9F",
      "\xED\xA0\x80",
  };
  uint32_t seed = 12345;
  const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int n = 0; n < 5000; ++n) {
    std::string name;
    for (uint32_t k = next() % 8; k > 0; --k) name += pieces[next() % std::size(pieces)];
    const QString printed = UITools::PrintedName(name);
    ASSERT_EQ(unprinted(printed), name) << printed.toStdString();
    for (const QChar c : printed)
      ASSERT_TRUE(c.category() != QChar::Other_Control && c != QChar(0x202E)) << printed.toStdString();
  }
}

// Printed text follows the same rule, line by line.
TEST(PrintedText, PrintedTextShowsEachCharacterAsANameDoes) {
  EXPECT_EQ(UITools::PrintedText(
                "cannot open C:\\tmp\\u202E\nteam \xF0\x9F\x91\xA9\xF0\x9F\x8F\xBD\xE2\x80\x8D\xF0\x9F\x92\xBB"
                "\nGr\xC3\xBC\xE2\x80\x8D\xC3\x9F"
                "e\n\xE2\x80\x8D\xF0\x9F\x92\xBB"),
            marked({"cannot open C:\\\\tmp\\\\u202E", "team \U0001F469\U0001F3FD\u200D\U0001F4BB",
                    "Gr\u00FC\\u200D\u00DFe", "\\u200D\U0001F4BB"}));
}

// A menu shows a name's "&" and makes no shortcut of it.
TEST(PrintedText, AMenuEntryShowsAnAmpersand) {
  EXPECT_EQ(UITools::MenuEntryText("Tom & Jerry &&.txt"), "Tom && Jerry &&&&.txt");
  EXPECT_EQ(UITools::MenuEntryText(UITools::PrintedName("R&D\n")), "R&&D\\u000A");
}

TEST(PrintedText, ItsLinesAreKnownAsPrinted) {
  for (const QString& line : UITools::PrintedText("one\n\ntwo three\n" + numbered(20)).split('\n'))
    EXPECT_EQ(UITools::IsPrintedLine(line), !line.startsWith(more(0).left(4))) << line.toStdString();
  EXPECT_FALSE(UITools::IsPrintedLine("The search with root permissions could not be started."));
}

}  // namespace
