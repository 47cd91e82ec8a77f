#include "search/NameMatcher.h"

#include <QChar>
#include <QList>
#include <QString>
#include <cstring>

#include "search/SearchCriteria.h"
#include "platform/Ascii.h"

namespace {

// QString::fromUtf8 drops one byte-order mark at the start of its input; in a
// name or a searched text that character is part of what the user wrote, so
// such a text is given one more mark for the decoder to drop.
QString fromUtf8Kept(const char* data, qsizetype size) {
  if (size >= 3 && static_cast<unsigned char>(data[0]) == 0xEF && static_cast<unsigned char>(data[1]) == 0xBB &&
      static_cast<unsigned char>(data[2]) == 0xBF) {
    QByteArray marked("\xEF\xBB\xBF", 3);
    marked.append(data, size);
    return QString::fromUtf8(marked);
  }
  return QString::fromUtf8(data, size);
}

constexpr size_t kStackCandidate = 4096;

inline bool isAscii(std::string_view s) {
  // Eight bytes at a time: any byte with its top bit set ends the fast path.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size(), i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ULL) return false;
  }
  for (; i < n; ++i)
    if (p[i] & 0x80) return false;
  return true;
}

using Platform::AsciiLower;

// Substring search. Names and paths are short: memchr for the needle's
// first byte and memcmp for the rest beat memmem's set-up there; long
// haystacks go to memmem.
inline const char* find(std::string_view hay, size_t from, std::string_view needle) {
  if (from > hay.size()) return nullptr;
  const char* h = hay.data() + from;
  size_t n = hay.size() - from, m = needle.size();
  if (m == 0) return h;
  if (m > n) return nullptr;
  if (n > 512) return static_cast<const char*>(memmem(h, n, needle.data(), m));
  const char first = needle[0];
  const char* last = h + (n - m);
  while (h <= last) {
    h = static_cast<const char*>(memchr(h, first, size_t(last - h) + 1));
    if (!h) return nullptr;
    if (std::memcmp(h + 1, needle.data() + 1, m - 1) == 0) return h;
    ++h;
  }
  return nullptr;
}

// The code point that ends right before byte offset `end` (U+FFFD when invalid).
char32_t prevCodePoint(std::string_view s, size_t end) {
  if (static_cast<unsigned char>(s[end - 1]) < 0x80) return static_cast<unsigned char>(s[end - 1]);
  size_t b = end;
  int cont = 0;
  while (b > 0 && cont < 3 && (static_cast<unsigned char>(s[b - 1]) & 0xC0) == 0x80) {
    --b;
    ++cont;
  }
  if (b == 0) return 0xFFFD;
  --b;
  QString q = fromUtf8Kept(s.data() + b, qsizetype(end - b));
  if (q.isEmpty()) return 0xFFFD;
  return q.toUcs4().value(0, 0xFFFD);
}

// The code point that begins at byte offset `at`.
char32_t nextCodePoint(std::string_view s, size_t at) {
  unsigned char c = static_cast<unsigned char>(s[at]);
  size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  if (at + len > s.size()) len = s.size() - at;
  if (len == 1) return c < 0x80 ? c : 0xFFFD;
  QString q = fromUtf8Kept(s.data() + at, qsizetype(len));
  return q.toUcs4().value(0, 0xFFFD);
}

inline bool isWordChar(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return QChar::isLetter(c) || QChar::isMark(c);
}

}  // namespace

std::string NameMatcher::NormalizeNFD(std::string_view utf8) {
  if (isAscii(utf8)) return std::string(utf8);
  return fromUtf8Kept(utf8.data(), qsizetype(utf8.size())).normalized(QString::NormalizationForm_D).toStdString();
}

std::string NameMatcher::NormalizeNFC(std::string_view utf8) {
  if (isAscii(utf8)) return std::string(utf8);
  return fromUtf8Kept(utf8.data(), qsizetype(utf8.size())).normalized(QString::NormalizationForm_C).toStdString();
}

std::string NameMatcher::Fold(std::string_view utf8, bool caseSensitive) {
  if (isAscii(utf8)) {
    std::string out(utf8);
    if (!caseSensitive)
      for (char& c : out) c = AsciiLower(c);
    return out;
  }
  QString q = fromUtf8Kept(utf8.data(), qsizetype(utf8.size())).normalized(QString::NormalizationForm_D);
  if (!caseSensitive) q = q.toCaseFolded().normalized(QString::NormalizationForm_D);
  return q.toStdString();
}

NameMatcher::NameMatcher(int32_t verb, std::string_view text, const std::vector<std::string>& parts, bool caseSensitive)
    : mVerb(verb), mCaseSensitive(caseSensitive), mText(Fold(text, caseSensitive)) {
  mParts.reserve(parts.size());
  for (const std::string& p : parts) mParts.push_back(Fold(p, caseSensitive));
  // A verb outside the list (possible in a saved search) never matches; it
  // is reported once, when the search is prepared, not for every entry.
}

// Folds ASCII into `out` eight bytes at a time; false at the first byte
// with its top bit set (the name then takes the Unicode path).
static bool foldAsciiInto(std::string_view in, char* out) {
  const char* p = in.data();
  size_t n = in.size(), i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ULL) return false;
    // A byte is a capital when adding 0x3F carries into bit 7 (>= 'A') and
    // adding 0x25 does not (<= 'Z'); that bit, moved to 0x20, lowers it.
    uint64_t geA = w + 0x3F3F3F3F3F3F3F3FULL;
    uint64_t gtZ = w + 0x2525252525252525ULL;
    w |= ((geA ^ gtZ) & 0x8080808080808080ULL) >> 2;
    std::memcpy(out + i, &w, 8);
  }
  for (; i < n; ++i) {
    if (static_cast<unsigned char>(p[i]) & 0x80) return false;
    out[i] = AsciiLower(p[i]);
  }
  return true;
}

bool NameMatcher::Test(std::string_view candidate) const {
  if (candidate.size() <= kStackCandidate) {
    if (mCaseSensitive) {
      if (isAscii(candidate)) return testFolded(candidate);
    } else {
      char buf[kStackCandidate];
      if (foldAsciiInto(candidate, buf)) return testFolded(std::string_view(buf, candidate.size()));
    }
  }
  const std::string folded = Fold(candidate, mCaseSensitive);
  return testFolded(folded);
}

bool NameMatcher::testFolded(std::string_view c) const {
  using namespace SearchCriteria;
  switch (mVerb) {
    case kContainsExactly: return find(c, 0, mText) != nullptr;
    case kEquals: return c == mText;
    case kBeginsWith: return c.size() >= mText.size() && std::memcmp(c.data(), mText.data(), mText.size()) == 0;
    case kEndsIn:
      return c.size() >= mText.size() &&
             std::memcmp(c.data() + c.size() - mText.size(), mText.data(), mText.size()) == 0;
    case kDoesNotContain: return find(c, 0, mText) == nullptr;
    case kContainsWords:
      for (const std::string& p : mParts)
        if (!containsWord(c, p)) return false;
      return true;
    case kMatchesPattern: return matchPattern(c);
    case kContainsEitherOf:
      for (const std::string& p : mParts)
        if (find(c, 0, p)) return true;
      return false;
    case kEndsInEitherOf:
      for (const std::string& p : mParts)
        if (c.size() >= p.size() && std::memcmp(c.data() + c.size() - p.size(), p.data(), p.size()) == 0) return true;
      return false;
    case kContains:
      for (const std::string& p : mParts)
        if (!find(c, 0, p)) return false;
      return true;
    default: return false;
  }
}

bool NameMatcher::containsWord(std::string_view c, std::string_view part) const {
  size_t from = 0;
  while (const char* hit = find(c, from, part)) {
    size_t p = size_t(hit - c.data());
    bool before = p > 0 && isWordChar(prevCodePoint(c, p));
    bool after = p + part.size() < c.size() && isWordChar(nextCodePoint(c, p + part.size()));
    if (!before && !after) return true;
    from = p + 1;
  }
  return false;
}

bool NameMatcher::matchPattern(std::string_view c) const {
  const size_t n = mParts.size();
  if (n == 0) return false;
  if (n == 1) return c == mParts[0];
  const std::string& first = mParts.front();
  if (!first.empty() && (c.size() < first.size() || std::memcmp(c.data(), first.data(), first.size()) != 0))
    return false;
  size_t pos = first.size();
  for (size_t i = 1; i + 1 < n; ++i) {
    const char* hit = find(c, pos, mParts[i]);
    if (!hit) return false;
    pos = size_t(hit - c.data()) + mParts[i].size();
  }
  // The last part is tested at the end of the whole candidate: it may overlap
  // what the first and middle parts matched.
  const std::string& last = mParts.back();
  if (!last.empty() &&
      (c.size() < last.size() || std::memcmp(c.data() + c.size() - last.size(), last.data(), last.size()) != 0))
    return false;
  return true;
}
