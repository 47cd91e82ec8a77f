// Wrapping file names under icons: lines that fit as they are, breaks after a
// separator in the last third, mid-word breaks, the middle cut of the last
// line and the order of its candidates, widths too small for one character,
// grapheme clusters kept whole, the cut of a long line found in a few
// measurements (from where the whole name's width puts it, however wrong
// that is), and the widths handed back with the lines.
#include <QFont>
#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <gtest/gtest.h>

#include <vector>

#include "ui/FinderTextWrapping.h"

namespace {

// Every character (grapheme cluster) is 10 pixels wide.
int clusters(const QString& s) {
  QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, s);
  int n = 0;
  while (f.toNextBoundary() != -1)
    if (f.position() > 0) ++n;
  return n;
}
double tenEach(const QString& s) { return 10.0 * clusters(s); }

std::vector<QString> wrap(const QString& name, int lines, int width) {
  return FinderTextWrapping::BreakupFilename(name, lines, width, tenEach);
}

using Lines = std::vector<QString>;

TEST(TextWrapping, Cases) {
  struct Case {
    const char* what;
    QString name;
    int lines, width;
    Lines expected;
  };
  const Case cases[] = {
      {"fits: trimmed, one line", "  report.txt ", 2, 200, {"report.txt"}},
      {"empty", "", 2, 100, {""}},
      {"white space only", "   ", 3, 100, {""}},
      {"empty, and not even nothing fits", "", 2, -10, {""}},
      {"no lines counts as one: the middle cut", "abcdefghij.txt", 0, 100, {"abcd…j.txt"}},
      {"one line: the middle cut of the whole name", "abcdefghij.txt", 1, 100, {"abcd…j.txt"}},
      {"separator at position 8 of 12: the line ends after it", "abcdefgh-ijklmnop", 2, 120, {"abcdefgh-", "ijklmnop"}},
      {"separator at position 7 of 12: all 12 stay", "abcdefg-hijklmnop", 2, 120, {"abcdefg-hijk", "lmnop"}},
      {"broken at a space: the line keeps it, the next starts after it",
       "aaaaaaa bbbbbbbbb",
       2,
       100,
       {"aaaaaaa ", "bbbbbbbbb"}},
      {"no separator: mid-word, no hyphen",
       "abcdefghijklmnopqrstuvwxyz",
       3,
       100,
       {"abcdefghij", "klmnopqrst", "uvwxyz"}},
      {"the extension's dot is a separator", "abcdefghi.txt", 2, 100, {"abcdefghi.", "txt"}},
      {"separator too early: mid-word; the last line is cut in the middle",
       "Quarterly report final version 2026.pdf",
       2,
       150,
       {"Quarterly repor", "t final…026.pdf"}},
      {"not one character fits", "abc", 3, 5, {"", "", "…c"}},
      {"one character that does not fit", "a", 2, 5, {"", "…"}},
      {"right-to-left text by the same rules",
       QString::fromUtf8("שלום עולם יפה מאוד"),
       2,
       100,
       {QString::fromUtf8("שלום עולם"), QString::fromUtf8("יפה מאוד")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(wrap(c.name, c.lines, c.width), c.expected);
  }
}

TEST(TextWrapping, TheMiddleCutDropsCharactersFromBothSidesInTurn) {
  std::vector<QString> tried;
  auto recording = [&](const QString& s) {
    tried.push_back(s);
    return tenEach(s);
  };
  FinderTextWrapping::BreakupFilename("abcdefghijklmn", 1, 40, recording);  // 14 characters
  ASSERT_GE(tried.size(), 5u);
  EXPECT_EQ(Lines(tried.begin() + 1, tried.begin() + 5),
            (Lines{"abcdef…hijklmn", "abcdef…ijklmn", "abcde…ijklmn", "abcde…jklmn"}));
  EXPECT_EQ(tried.back(), "a…mn");
  tried.clear();
  FinderTextWrapping::BreakupFilename("abcdefghijklm", 1, 40, recording);  // 13
  EXPECT_EQ(Lines(tried.begin() + 1, tried.begin() + 4), (Lines{"abcdef…hijklm", "abcde…hijklm", "abcde…ijklm"}));
  // A width below anything: the last candidate is "…" and the last character.
  EXPECT_EQ(FinderTextWrapping::BreakupFilename("abcdefgh", 1, 1, tenEach), Lines{"…h"});
  // A negative width still ends.
  EXPECT_EQ(FinderTextWrapping::BreakupFilename("abc def", 3, -10, tenEach), (Lines{"", "", "…f"}));
}

TEST(TextWrapping, ALongLineIsFoundInAFewMeasurements) {
  // 200 characters, 100 to a line: the first line's cut is bisected, not
  // found by dropping one character after another and measuring again.
  int measured = 0;
  auto counting = [&](const QString& s) {
    ++measured;
    return tenEach(s);
  };
  const QString name(200, QChar('a'));
  const Lines lines = FinderTextWrapping::BreakupFilename(name, 2, 1000, counting);
  EXPECT_EQ(lines, (Lines{QString(100, QChar('a')), QString(100, QChar('a'))}));
  EXPECT_LE(measured, 12);
}

TEST(TextWrapping, AnOrdinaryLineIsCutInTwoMeasurements) {
  // The whole name's width says where the first line's cut lies: the
  // beginning there is measured, then one character more, and the rest
  // fits whole.
  std::vector<QString> tried;
  auto recording = [&](const QString& s) {
    tried.push_back(s);
    return tenEach(s);
  };
  const Lines lines = FinderTextWrapping::BreakupFilename("abcdefghijklmnopqrst", 2, 100, recording);
  EXPECT_EQ(lines, (Lines{"abcdefghij", "klmnopqrst"}));
  EXPECT_EQ(tried, (Lines{"abcdefghijklmnopqrst", "abcdefghij", "abcdefghijk", "klmnopqrst"}));
}

TEST(TextWrapping, ACutLookedForFromAWrongGuessIsStillTheLongestThatFits) {
  // Narrow and wide letters put the cut far from where the whole name's
  // width says it lies, on either side of it.
  auto skewed = [](const QString& s) {
    double w = 0;
    for (QChar c : s) w += c == 'i' ? 3 : c == 'M' ? 15 : 10;
    return w;
  };
  struct Case {
    const char* what;
    QString name;
    Lines expected;
  };
  const Case cases[] = {
      {"narrow first: the cut lies beyond the guess", "iiiiiiiiiiMMMMMMMMMM", {"iiiiiiiiiiMMMM", "MMMMMM"}},
      {"wide first: the cut lies before the guess", "MMMMMMMMMMiiiiiiiiii", {"MMMMMM", "MMMMiiiiiiiiii"}},
      {"a separator in the last third of the longest beginning", "iiiiiiiiii-MMMMMMMMM", {"iiiiiiiiii-", "MMM…MMM"}},
      {"all but the last character", QString(33, QChar('i')) + "M", {QString(33, QChar('i')), "M"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FinderTextWrapping::Lines got = FinderTextWrapping::BreakupFilenameMeasured(c.name, 2, 100, skewed);
    EXPECT_EQ(got.text, c.expected);
    EXPECT_EQ(FinderTextWrapping::BreakupFilename(c.name, 2, 100, skewed), c.expected);
  }
}

TEST(TextWrapping, TheWidthsGivenWithTheLinesAreTheirMeasurements) {
  // The grid centres the lines by these widths instead of measuring them
  // again: each must be the measure of its own line, however it was cut.
  QFont font;
  font.setPixelSize(12);
  const QFontMetricsF fm(font);
  const QString names[] = {"report.txt",
                           "Quarterly report final version 2026.pdf",
                           "aaaaaaa bbbbbbbbb ccccccccc dddddddd",
                           "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz",
                           "Wavy AVATAR ToTo.txt",
                           QString::fromUtf8("שלום עולם יפה מאוד"),
                           ""};
  for (const QString& name : names)
    for (int lines : {1, 2, 3})
      for (int width : {40, 96, 300}) {
        SCOPED_TRACE(name.toStdString() + " in " + std::to_string(lines) + " lines of " + std::to_string(width));
        const FinderTextWrapping::Lines got = FinderTextWrapping::BreakupFilenameMeasured(name, lines, width, fm);
        EXPECT_EQ(got.text, FinderTextWrapping::BreakupFilename(name, lines, width, fm));
        ASSERT_EQ(got.widths.size(), got.text.size());
        for (size_t i = 0; i < got.text.size(); ++i) EXPECT_EQ(got.widths[i], fm.horizontalAdvance(got.text[i]));
      }
}

TEST(TextWrapping, KeepsGraphemeClustersWhole) {
  // "é" written as e and a combining acute accent, and a flag (two code points).
  const QString e = QString("e") + QChar(0x0301);
  const QString flag = QString::fromUtf8("\U0001F1E9\U0001F1EA");
  const QString name = e + e + e + e + e + e + flag + flag + flag + flag;  // 10 characters
  const Lines lines = wrap(name, 2, 40);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], e + e + e + e);
  EXPECT_EQ(lines[1], e + QChar(0x2026) + flag + flag);  // 4 of 6 left: 1 + … + 2
  for (const QString& l : lines) EXPECT_FALSE(l.at(0).isMark());
}

TEST(TextWrapping, MeasuresInAFont) {
  QFont font;
  font.setPixelSize(12);
  QFontMetricsF fm(font);
  const QString name = "A rather long file name for a small cell.jpeg";
  const int width = 96;
  const Lines lines = FinderTextWrapping::BreakupFilename(name, 3, width, fm);
  ASSERT_FALSE(lines.empty());
  EXPECT_LE(lines.size(), 3u);
  for (const QString& l : lines) EXPECT_LE(fm.horizontalAdvance(l), width) << l.toStdString();
  EXPECT_TRUE(lines.back().endsWith("jpeg"));
}

}  // namespace
