#include "ui/PrintedText.h"

#include <QByteArray>
#include <QChar>
#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <iterator>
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

// Extended_Pictographic: the code points emoji are made of, with the blocks
// kept for emoji to come (a phone may make one this Qt knows no name for).
constexpr std::pair<char32_t, char32_t> kPictographic[] = {
    {0xA9, 0xA9},       {0xAE, 0xAE},       {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x231A, 0x231B},   {0x2328, 0x2328},
    {0x2388, 0x2388},   {0x23CF, 0x23CF},   {0x23E9, 0x23F3},   {0x23F8, 0x23FA},   {0x24C2, 0x24C2},
    {0x25AA, 0x25AB},   {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FE},   {0x2600, 0x2605},
    {0x2607, 0x2612},   {0x2614, 0x2685},   {0x2690, 0x2705},   {0x2708, 0x2712},   {0x2714, 0x2714},
    {0x2716, 0x2716},   {0x271D, 0x271D},   {0x2721, 0x2721},   {0x2728, 0x2728},   {0x2733, 0x2734},
    {0x2744, 0x2744},   {0x2747, 0x2747},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2763, 0x2767},   {0x2795, 0x2797},   {0x27A1, 0x27A1},   {0x27B0, 0x27B0},
    {0x27BF, 0x27BF},   {0x2934, 0x2935},   {0x2B05, 0x2B07},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},
    {0x2B55, 0x2B55},   {0x3030, 0x3030},   {0x303D, 0x303D},   {0x3297, 0x3297},   {0x3299, 0x3299},
    {0x1F000, 0x1F0FF}, {0x1F10D, 0x1F10F}, {0x1F12F, 0x1F12F}, {0x1F16C, 0x1F171}, {0x1F17E, 0x1F17F},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F1AD, 0x1F1E5}, {0x1F201, 0x1F20F}, {0x1F21A, 0x1F21A},
    {0x1F22F, 0x1F22F}, {0x1F232, 0x1F23A}, {0x1F23C, 0x1F23F}, {0x1F249, 0x1F3FA}, {0x1F400, 0x1F53D},
    {0x1F546, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F774, 0x1F77F}, {0x1F7D5, 0x1F7FF}, {0x1F80C, 0x1F80F},
    {0x1F848, 0x1F84F}, {0x1F85A, 0x1F85F}, {0x1F888, 0x1F88F}, {0x1F8AE, 0x1F8FF}, {0x1F90C, 0x1F93A},
    {0x1F93C, 0x1F945}, {0x1F947, 0x1FAFF}, {0x1FC00, 0x1FFFD},
};

bool pictographic(int32_t cp) {
  // Most text (Latin, Cyrillic, Han…) lies outside its ranges.
  if (cp < 0xA9 || (cp > 0xAE && cp < 0x203C) || (cp > 0x3299 && cp < 0x1F000)) return false;
  const auto* after = std::upper_bound(std::begin(kPictographic), std::end(kPictographic), char32_t(cp),
                                       [](char32_t c, const std::pair<char32_t, char32_t>& r) { return c < r.first; });
  return after != std::begin(kPictographic) && char32_t(cp) <= std::prev(after)->second;
}

constexpr char32_t kNonJoiner = 0x200C;
constexpr char32_t kJoiner = 0x200D;
constexpr char32_t kMongolianVowelSeparator = 0x180E;
constexpr char32_t kTextStyle = 0xFE0E;
constexpr char32_t kEmojiStyle = 0xFE0F;
constexpr char32_t kBlackFlag = 0x1F3F4;
constexpr char32_t kCancelTag = 0xE007F;

bool skinTone(int32_t cp) { return cp >= 0x1F3FB && cp <= 0x1F3FF; }
bool keycapBase(int32_t cp) { return cp == '#' || cp == '*' || (cp >= '0' && cp <= '9'); }
// The tags that spell a flag's region ("gbsct"): tag digits and small letters.
bool flagTag(int32_t cp) { return (cp >= 0xE0030 && cp <= 0xE0039) || (cp >= 0xE0061 && cp <= 0xE007A); }
bool variationSelector(char32_t cp) {
  return (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xE0100 && cp <= 0xE01EF) || (cp >= 0x180B && cp <= 0x180F);
}

bool letter(QChar::Category c) {
  switch (c) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other: return true;
    default: return false;
  }
}
bool mark(QChar::Category c) {
  return c == QChar::Mark_NonSpacing || c == QChar::Mark_SpacingCombining || c == QChar::Mark_Enclosing;
}

// The scripts whose letters a zero-width joiner or non-joiner shapes: those
// written joined up (Arabic, Syriac, Mongolian…) and those that join
// consonants into conjuncts and half forms (the Indic scripts and their
// kin). Between letters of any other script a joiner changes nothing one
// sees.
bool shapedByJoiners(QChar::Script s) {
  switch (s) {
    case QChar::Script_Arabic:
    case QChar::Script_Syriac:
    case QChar::Script_Nko:
    case QChar::Script_Mongolian:
    case QChar::Script_PhagsPa:
    case QChar::Script_Mandaic:
    case QChar::Script_Manichaean:
    case QChar::Script_PsalterPahlavi:
    case QChar::Script_HanifiRohingya:
    case QChar::Script_Sogdian:
    case QChar::Script_Chorasmian:
    case QChar::Script_OldUyghur:
    case QChar::Script_Adlam:
    case QChar::Script_Devanagari:
    case QChar::Script_Bengali:
    case QChar::Script_Gurmukhi:
    case QChar::Script_Gujarati:
    case QChar::Script_Oriya:
    case QChar::Script_Tamil:
    case QChar::Script_Telugu:
    case QChar::Script_Kannada:
    case QChar::Script_Malayalam:
    case QChar::Script_Sinhala:
    case QChar::Script_Tibetan:
    case QChar::Script_Myanmar:
    case QChar::Script_Khmer:
    case QChar::Script_TaiTham:
    case QChar::Script_Balinese:
    case QChar::Script_Javanese:
    case QChar::Script_Sundanese:
    case QChar::Script_Batak:
    case QChar::Script_Buginese:
    case QChar::Script_Makasar:
    case QChar::Script_Cham:
    case QChar::Script_Lepcha:
    case QChar::Script_Limbu:
    case QChar::Script_MeeteiMayek:
    case QChar::Script_SylotiNagri:
    case QChar::Script_Saurashtra:
    case QChar::Script_Rejang:
    case QChar::Script_Tagalog:
    case QChar::Script_Hanunoo:
    case QChar::Script_Kharoshthi:
    case QChar::Script_Brahmi:
    case QChar::Script_Kaithi:
    case QChar::Script_Chakma:
    case QChar::Script_Sharada:
    case QChar::Script_Takri:
    case QChar::Script_Grantha:
    case QChar::Script_Khojki:
    case QChar::Script_Khudawadi:
    case QChar::Script_Modi:
    case QChar::Script_Siddham:
    case QChar::Script_Tirhuta:
    case QChar::Script_Ahom:
    case QChar::Script_Newa:
    case QChar::Script_Bhaiksuki:
    case QChar::Script_Marchen:
    case QChar::Script_MasaramGondi:
    case QChar::Script_GunjalaGondi:
    case QChar::Script_Dogra:
    case QChar::Script_Nandinagari:
    case QChar::Script_ZanabazarSquare:
    case QChar::Script_Soyombo:
    case QChar::Script_DivesAkuru: return true;
    default: return false;
  }
}

// Letters that show as nothing or as a blank, and so pass for a space or
// for nothing: the Hangul fillers, the blank Braille pattern, the combining
// grapheme joiner and Khmer's two inherent vowels.
bool blankLetter(char32_t cp) {
  switch (cp) {
    case 0x034F:
    case 0x115F:
    case 0x1160:
    case 0x17B4:
    case 0x17B5:
    case 0x2800:
    case 0x3164:
    case 0xFFA0: return true;
    default: return false;
  }
}

int32_t codePointAt(std::string_view bytes, size_t i) {
  size_t len = 1;
  return i < bytes.size() ? utf8At(bytes, i, len) : -1;
}

// Reads a text's code points in order and tells of each whether it is shown
// as it is. Letters of every script, marks, symbols and emoji are; control,
// format and separator characters, what no Unicode version this program
// knows has assigned (but the blocks kept for emoji), the blank letters and
// a mark at the start or after an escape are shown escaped. The joiners, variation selectors and tags that shape
// what they stand in are kept where they do: a joiner within an emoji of
// several (after its skin tone or presentation selector too) or between
// two letters of a script it shapes; an emoji presentation selector after
// an emoji or a keycap's digit; a flag's tags after the black flag, up to
// their cancel tag; the selectors of Han, Mongolian and a few other scripts'
// variants after them. Anywhere else they only hide, and are escaped.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : mBytes(bytes) {}

  /// Reading goes on after printable ASCII that ends in `last`.
  void After(char last) { mLast = mBase = uint8_t(last); }
  /// Whether `cp`, whose bytes end at `next`, is shown as it is.
  bool AsIs(char32_t cp, size_t next) {
    // Printable ASCII (most of any name) is shown as it is, whatever is
    // around it (no flag's tags come before it).
    if (cp >= 0x20 && cp < 0x7F) {
      mLast = mBase = int32_t(cp);
      mEmoji = false;
      return true;
    }
    const QChar::Category cat = QChar::category(cp);
    if (!decide(cp, cat, next)) {
      Interrupt();
      return false;
    }
    mEmoji = pictographic(int32_t(cp)) ||
             (mEmoji && (cp == kEmojiStyle || skinTone(int32_t(cp)) || flagTag(int32_t(cp)) || cp == kCancelTag));
    mLast = int32_t(cp);
    if (!mark(cat) && cat != QChar::Other_Format) mBase = int32_t(cp);
    return true;
  }
  /// Something shown escaped, or a line's end: nothing before it shapes
  /// what comes after.
  void Interrupt() {
    mLast = mBase = -1;
    mEmoji = false;
    mFlagTags = 0;
  }

 private:
  bool decide(char32_t cp, QChar::Category cat, size_t next) {
    if (mFlagTags > 0) {
      --mFlagTags;
      return true;
    }
    switch (cat) {
      case QChar::Other_Control:
      case QChar::Other_Surrogate:
      case QChar::Separator_Line:
      case QChar::Separator_Paragraph: return false;
      case QChar::Other_NotAssigned: return pictographic(int32_t(cp));
      case QChar::Other_Format:
        if (cp == kJoiner) return (mEmoji && pictographic(codePointAt(mBytes, next))) || joinsAround(next);
        if (cp == kNonJoiner) return joinsAround(next);
        if (cp == kMongolianVowelSeparator)
          return joinsAround(next) && QChar::script(char32_t(mBase)) == QChar::Script_Mongolian;
        return false;
      case QChar::Mark_NonSpacing:
        if (variationSelector(cp)) return selects(cp);
        [[fallthrough]];
      case QChar::Mark_SpacingCombining:
      case QChar::Mark_Enclosing:
        // A mark with nothing before it to sit on would sit on an escape.
        return mLast >= 0 && !blankLetter(cp);
      case QChar::Symbol_Other:
        if (cp == kBlackFlag) {
          mFlagTags = flagTagsAt(next);
          return true;
        }
        return !blankLetter(cp);
      case QChar::Letter_Other: return !blankLetter(cp);
      default: return true;
    }
  }

  // How many tags and the cancel tag after a black flag make it a
  // region's flag (three to seven tags spelling its code); 0 when they do
  // not, and the tags are shown escaped.
  int flagTagsAt(size_t i) const {
    for (int tags = 0; tags <= 7; ++tags) {
      size_t len = 1;
      const int32_t cp = i < mBytes.size() ? utf8At(mBytes, i, len) : -1;
      if (cp == int32_t(kCancelTag)) return tags >= 3 ? tags + 1 : 0;
      if (!flagTag(cp)) return 0;
      i += len;
    }
    return 0;
  }

  // Whether a joiner between the letter before (its marks aside) and the
  // code point at `next` shapes them: both of one script that joins.
  bool joinsAround(size_t next) const {
    if (mBase < 0 || !letter(QChar::category(char32_t(mBase)))) return false;
    const QChar::Script script = QChar::script(char32_t(mBase));
    const int32_t after = codePointAt(mBytes, next);
    if (after < 0 || !shapedByJoiners(script)) return false;
    const QChar::Category cat = QChar::category(char32_t(after));
    return (letter(cat) || mark(cat)) && QChar::script(char32_t(after)) == script;
  }

  // Whether a variation selector picks a form of the code point before it.
  bool selects(char32_t cp) const {
    if (mLast < 0) return false;
    if (cp == kTextStyle || cp == kEmojiStyle) return pictographic(mLast) || keycapBase(mLast);
    const QChar::Script script = QChar::script(char32_t(mLast));
    if (cp < 0xFE00) return script == QChar::Script_Mongolian;
    if (cp >= 0xE0100) return script == QChar::Script_Han;
    // The standardized variants: of Han compatibility ideographs, of
    // mathematical symbols, of the digit zero and of a few scripts' letters.
    return script == QChar::Script_Han || script == QChar::Script_Myanmar || script == QChar::Script_PhagsPa ||
           script == QChar::Script_Manichaean || QChar::category(char32_t(mLast)) == QChar::Symbol_Math || mLast == '0';
  }

  std::string_view mBytes;
  int32_t mLast = -1;   // the code point before, when shown as it is
  int32_t mBase = -1;   // the last one shown as it is that is no mark or format character
  bool mEmoji = false;  // those before end an emoji (with its skin tone or presentation selector)
  int mFlagTags = 0;    // a flag's tags still to come
};

// The escape a code point or a byte of no UTF-8 is shown as.
QString escapeOf(char32_t cp) {
  return cp > 0xFFFF ? QStringLiteral("\\U") + hexDigits(uint32_t(cp), 8)
                     : QStringLiteral("\\u") + hexDigits(uint32_t(cp), 4);
}
QString escapeOfByte(char byte) { return QStringLiteral("\\x") + hexDigits(uint8_t(byte), 2); }
// A backslash is shown doubled, so that no name holding the text of an
// escape reads as one holding what the escape stands for.
const QString kEscapedBackslash = QStringLiteral("\\\\");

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
  Reader reader(bytes);
  for (size_t i = 0; i < bytes.size();) {
    size_t len = 1;
    const int32_t cp = utf8At(bytes, i, len);
    Pieces& line = lines.back();
    if (cp < 0) {
      line.push_back(escapeOfByte(bytes[i]));
      reader.Interrupt();
    } else if (cp == '\n') {
      lines.emplace_back();
      reader.Interrupt();
    } else if (cp == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      // The carriage return of a "\r\n" line end.
    } else if (cp == '\t' || cp == ' ') {
      line.push_back(QString(kBlank));
      reader.AsIs(U' ', i + len);
    } else if (!reader.AsIs(char32_t(cp), i + len)) {
      line.push_back(escapeOf(char32_t(cp)));
    } else if (cp == '\\') {
      line.push_back(kEscapedBackslash);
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
  const auto plainAscii = [](char c) { return uint8_t(c) >= 0x20 && uint8_t(c) < 0x7F && c != '\\'; };
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n && plainAscii(bytes[i])) ++i;
  if (i == n) return QString::fromLatin1(bytes.data(), qsizetype(n));
  QString out;
  out.reserve(qsizetype(n) + 8);
  out.append(QLatin1String(bytes.data(), qsizetype(i)));
  Reader reader(bytes);
  if (i) reader.After(bytes[i - 1]);
  while (i < n) {
    size_t len = 1;
    const int32_t cp = utf8At(bytes, i, len);
    if (cp < 0) {
      out += escapeOfByte(bytes[i]);
      reader.Interrupt();
    } else if (!reader.AsIs(char32_t(cp), i + len)) {
      out += escapeOf(char32_t(cp));
    } else if (cp == '\\') {
      out += kEscapedBackslash;
    } else if (cp > 0xFFFF) {
      out += QChar(QChar::highSurrogate(char32_t(cp)));
      out += QChar(QChar::lowSurrogate(char32_t(cp)));
    } else {
      out += QChar(char16_t(cp));
    }
    i += len;
  }
  return out;
}

QString PrintedName(QStringView text) {
  const QByteArray bytes = text.toUtf8();
  return PrintedName(std::string_view(bytes.constData(), size_t(bytes.size())));
}

QString MenuEntryText(const QString& printed) {
  return QString(printed).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

bool IsPrintedLine(const QString& line) { return line.startsWith(QChar(kPrintedMark[0])); }

}  // namespace UITools
