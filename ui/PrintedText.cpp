#include "ui/PrintedText.h"

#include <QChar>
#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/Tr.h"

namespace UITools {
namespace {

const QChar kCutLine(0x2026);
// A blank of printed text: a no-break space, so that its line is not wrapped.
const QChar kBlank(0x00A0);

QString hexDigits(uint32_t value, int digits) {
  return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

// The next code point of valid UTF-8 at `bytes[i]`, its length in `len`; -1
// (and `len` 1) for a byte that starts no valid sequence there: a stray
// continuation byte, an overlong form, a surrogate, a value past U+10FFFF,
// a sequence cut short.
int32_t utf8At(std::string_view bytes, size_t i, size_t& len) {
  len = 1;
  const auto b = [&](size_t k) { return uint8_t(bytes[k]); };
  const uint8_t lead = b(i);
  if (lead < 0x80) return lead;
  size_t need = 0;
  uint32_t cp = 0, min = 0;
  if ((lead & 0xE0) == 0xC0) {
    need = 1, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    need = 2, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    need = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    return -1;
  }
  if (i + need >= bytes.size()) return -1;
  for (size_t k = 1; k <= need; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  len = need + 1;
  return int32_t(cp);
}

// Whether a code point is shown escaped rather than as itself.
bool shownEscaped(char32_t cp) {
  switch (QChar::category(cp)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph: return true;
    default: return false;
  }
}

// The escape a code point or a byte of no UTF-8 is shown as.
QString escapeOf(char32_t cp) {
  return cp > 0xFFFF ? QStringLiteral("\\U") + hexDigits(uint32_t(cp), 8)
                     : QStringLiteral("\\u") + hexDigits(uint32_t(cp), 4);
}
QString escapeOfByte(char byte) { return QStringLiteral("\\x") + hexDigits(uint8_t(byte), 2); }

// One line of the output as shown pieces: each a character or an escape,
// never cut apart.
using Pieces = std::vector<QString>;

bool blankLine(const Pieces& line) {
  for (const QString& p : line)
    if (p != kBlank) return false;
  return true;
}

// The line as shown: its pieces up to kPrintedLineChars characters, "…"
// where it was cut.
QString shownLine(const Pieces& line) {
  QString out;
  for (const QString& p : line) {
    if (out.size() + p.size() > kPrintedLineChars) {
      out += kCutLine;
      break;
    }
    out += p;
  }
  return out;
}

std::vector<Pieces> printedLines(std::string_view bytes) {
  std::vector<Pieces> lines(1);
  for (size_t i = 0; i < bytes.size();) {
    size_t len = 1;
    const int32_t cp = utf8At(bytes, i, len);
    Pieces& line = lines.back();
    if (cp < 0) {
      line.push_back(escapeOfByte(bytes[i]));
    } else if (cp == '\n') {
      lines.emplace_back();
    } else if (cp == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      // The carriage return of a "\r\n" line end.
    } else if (cp == '\t' || cp == ' ') {
      line.push_back(QString(kBlank));
    } else if (shownEscaped(char32_t(cp))) {
      line.push_back(escapeOf(char32_t(cp)));
    } else {
      const char32_t c = char32_t(cp);
      line.push_back(QString::fromUcs4(&c, 1));
    }
    i += len;
  }
  for (Pieces& line : lines)
    while (!line.empty() && line.back() == kBlank) line.pop_back();
  return lines;
}

// The zero-width non-joiner and joiner shape the letters of Persian and of
// Indic scripts and bind emoji into one picture: between two such
// characters they are part of how a name is written and are kept. Anywhere
// else (beside a Latin letter or a digit, at an end) they only hide, and are
// escaped.
bool joinerAt(int32_t cp) { return cp == 0x200C || cp == 0x200D; }
bool joinsScript(int32_t cp) {
  if (cp < 0x80) return false;
  switch (QChar::category(char32_t(cp))) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Symbol_Other: return true;
    default: return false;
  }
}
int32_t nextAt(std::string_view bytes, size_t i) {
  size_t len = 1;
  return i < bytes.size() ? utf8At(bytes, i, len) : -1;
}

}  // namespace

QString PrintedText(std::string_view bytes, qsizetype linesLeftOut) {
  // Blank lines: none at the start or the end, one for a run within.
  std::vector<Pieces> lines;
  for (Pieces& line : printedLines(bytes)) {
    if (blankLine(line) && (lines.empty() || blankLine(lines.back()))) continue;
    lines.push_back(std::move(line));
  }
  while (!lines.empty() && blankLine(lines.back())) lines.pop_back();
  size_t count = std::min(lines.size(), size_t(kPrintedLines));
  while (count > 0 && blankLine(lines[count - 1])) --count;
  qsizetype more = std::max<qsizetype>(linesLeftOut, 0);
  for (size_t i = count; i < lines.size(); ++i) more += blankLine(lines[i]) ? 0 : 1;
  QStringList out;
  const QString mark = QString::fromUtf16(kPrintedMark);
  for (size_t i = 0; i < count; ++i) out << (blankLine(lines[i]) ? QString(mark.front()) : mark + shownLine(lines[i]));
  if (more > 0) out << Tr::And_0_more_lines().replace(QLatin1String("^0"), QLocale().toString(qlonglong(more)));
  return out.join(QLatin1Char('\n'));
}

QString PrintedName(std::string_view bytes) {
  // The lists show every name through here on every paint: a name of
  // printable ASCII alone (most of them) is taken as it is, and any other
  // costs one pass that appends into one string.
  const auto printableAscii = [](char c) { return uint8_t(c) >= 0x20 && uint8_t(c) < 0x7F; };
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n && printableAscii(bytes[i])) ++i;
  if (i == n) return QString::fromLatin1(bytes.data(), qsizetype(n));
  QString out;
  out.reserve(qsizetype(n) + 8);
  out.append(QLatin1String(bytes.data(), qsizetype(i)));
  int32_t prev = i ? uint8_t(bytes[i - 1]) : -1;
  while (i < n) {
    size_t len = 1;
    const int32_t cp = utf8At(bytes, i, len);
    if (cp < 0) {
      out += escapeOfByte(bytes[i]);
    } else if (shownEscaped(char32_t(cp)) &&
               !(joinerAt(cp) && joinsScript(prev) && joinsScript(nextAt(bytes, i + len)))) {
      out += escapeOf(char32_t(cp));
    } else if (cp > 0xFFFF) {
      out += QChar(QChar::highSurrogate(char32_t(cp)));
      out += QChar(QChar::lowSurrogate(char32_t(cp)));
    } else {
      out += QChar(char16_t(cp));
    }
    prev = cp;
    i += len;
  }
  return out;
}

bool IsPrintedLine(const QString& line) { return line.startsWith(QChar(kPrintedMark[0])); }

}  // namespace UITools
