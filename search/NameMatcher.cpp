/*
 * Decides whether a name or path meets one search verb by comparing bytes in a shared normalised
 * form. The constructor folds the criterion's text and parts once; Test brings each candidate into
 * the same form and passes it to testFolded, which picks the comparison by verb. Word and pattern
 * verbs have their own helpers, and all byte offsets refer to the folded candidate. Both sides
 * must be folded with the same case flag, or equal names would differ in bytes.
 */
#include "search/NameMatcher.h"

#include <QChar>
#include <QList>
#include <QString>
#include <cstring>

#include "fs/NameText.h"
#include "search/SearchCriteria.h"

namespace {

using NameText::Find;
using NameText::FromUtf8Kept;
using NameText::IsAscii;

constexpr size_t kStackCandidate = 4096;

// The code point that ends right before byte offset `end` (U+FFFD when invalid).
char32_t prevCodePoint(std::string_view s, size_t end) {
  // Reads the byte before end, so end must be above 0; containsWord checks p > 0 first.
  if (static_cast<unsigned char>(s[end - 1]) < 0x80) return static_cast<unsigned char>(s[end - 1]);
  size_t b = end;
  int cont = 0;
  // Steps back over at most three continuation bytes to reach the lead byte. With CC 81 (U+0301)
  // before end, one step skips 81 and the decrement below lands on CC, so both bytes are decoded
  // together.
  while (b > 0 && cont < 3 && (static_cast<unsigned char>(s[b - 1]) & 0xC0) == 0x80) {
    --b;
    ++cont;
  }
  if (b == 0) return 0xFFFD;
  --b;
  QString q = FromUtf8Kept(s.data() + b, qsizetype(end - b));
  if (q.isEmpty()) return 0xFFFD;
  return q.toUcs4().value(0, 0xFFFD);
}

// The code point that begins at byte offset `at`.
char32_t nextCodePoint(std::string_view s, size_t at) {
  unsigned char c = static_cast<unsigned char>(s[at]);
  // The lead byte's high bits give the sequence length: 0xCC >> 5 is 6, so two bytes. A stray
  // continuation byte gets length 1 and becomes U+FFFD.
  size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  if (at + len > s.size()) len = s.size() - at;
  if (len == 1) return c < 0x80 ? c : 0xFFFD;
  QString q = FromUtf8Kept(s.data() + at, qsizetype(len));
  return q.toUcs4().value(0, 0xFFFD);
}

// ASCII digits and underscores are not word characters, so "foo" is a whole word in "foo2". Marks
// count because NFD splits accents off: "cafe" is no whole word in "café", where U+0301 follows
// the e.
inline bool isWordChar(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return QChar::isLetter(c) || QChar::isMark(c);
}

}  // namespace

std::string NameMatcher::NormalizeNFD(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  return FromUtf8Kept(utf8.data(), qsizetype(utf8.size())).normalized(QString::NormalizationForm_D).toStdString();
}

std::string NameMatcher::NormalizeNFC(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  return FromUtf8Kept(utf8.data(), qsizetype(utf8.size())).normalized(QString::NormalizationForm_C).toStdString();
}

std::string NameMatcher::Fold(std::string_view utf8, bool caseSensitive) { return NameText::Fold(utf8, caseSensitive); }

NameMatcher::NameMatcher(int32_t verb, std::string_view text, const std::vector<std::string>& parts, bool caseSensitive)
    : mVerb(verb), mCaseSensitive(caseSensitive), mText(Fold(text, caseSensitive)) {
  mParts.reserve(parts.size());
  for (const std::string& p : parts) mParts.push_back(Fold(p, caseSensitive));
  // A verb outside the list (possible in a saved search) never matches; it
  // is reported once, when the search is prepared, not for every entry.
}

bool NameMatcher::Test(std::string_view candidate) const {
  if (candidate.size() <= kStackCandidate) {
    if (mCaseSensitive) {
      if (IsAscii(candidate)) return testFolded(candidate);
    } else {
      char buf[kStackCandidate];
      // When this returns false, control falls through to the general Fold below, as it does for
      // candidates over 4096 bytes.
      if (NameText::FoldAsciiInto(candidate, buf)) return testFolded(std::string_view(buf, candidate.size()));
    }
  }
  const std::string folded = Fold(candidate, mCaseSensitive);
  return testFolded(folded);
}

bool NameMatcher::testFolded(std::string_view c) const {
  using namespace SearchCriteria;
  switch (mVerb) {
    case kContainsExactly: return Find(c, 0, mText) != nullptr;
    case kEquals: return c == mText;
    case kBeginsWith: return c.size() >= mText.size() && std::memcmp(c.data(), mText.data(), mText.size()) == 0;
    case kEndsIn:
      return c.size() >= mText.size() &&
             std::memcmp(c.data() + c.size() - mText.size(), mText.data(), mText.size()) == 0;
    case kDoesNotContain: return Find(c, 0, mText) == nullptr;
    case kContainsWords:
      // With no parts the loop rejects nothing and the verb matches; the two "either of" verbs
      // answer false then.
      for (const std::string& p : mParts)
        if (!containsWord(c, p)) return false;
      return true;
    case kMatchesPattern: return matchPattern(c);
    case kContainsEitherOf:
      for (const std::string& p : mParts)
        if (Find(c, 0, p)) return true;
      return false;
    case kEndsInEitherOf:
      for (const std::string& p : mParts)
        if (c.size() >= p.size() && std::memcmp(c.data() + c.size() - p.size(), p.data(), p.size()) == 0) return true;
      return false;
    case kContains:
      for (const std::string& p : mParts)
        if (!Find(c, 0, p)) return false;
      return true;
    default: return false;
  }
}

bool NameMatcher::containsWord(std::string_view c, std::string_view part) const {
  size_t from = 0;
  while (const char* hit = Find(c, from, part)) {
    size_t p = size_t(hit - c.data());
    bool before = p > 0 && isWordChar(prevCodePoint(c, p));
    bool after = p + part.size() < c.size() && isWordChar(nextCodePoint(c, p + part.size()));
    if (!before && !after) return true;
    // Advances one byte, not the whole part, so overlapping occurrences are tried: "a-a" in
    // "ba-a-a" fails at 1 after the b, but succeeds at 3.
    from = p + 1;
  }
  return false;
}

bool NameMatcher::matchPattern(std::string_view c) const {
  const size_t n = mParts.size();
  if (n == 0) return false;
  // A single part leaves no gap to fill, so it must equal the whole candidate.
  if (n == 1) return c == mParts[0];
  const std::string& first = mParts.front();
  if (!first.empty() && (c.size() < first.size() || std::memcmp(c.data(), first.data(), first.size()) != 0))
    return false;
  size_t pos = first.size();
  // Middle parts must follow one another without overlap; taking the leftmost hit leaves the most
  // room for later ones. Parts "", "ab", "b", "" on "abb" move pos from 0 to 2 to 3.
  for (size_t i = 1; i + 1 < n; ++i) {
    const char* hit = Find(c, pos, mParts[i]);
    if (!hit) return false;
    pos = size_t(hit - c.data()) + mParts[i].size();
  }
  // The last part is tested at the end of the whole candidate: it may overlap
  // what the first and middle parts matched.
  const std::string& last = mParts.back();
  // An empty last part leaves the end open, as an empty first part does the start.
  if (!last.empty() &&
      (c.size() < last.size() || std::memcmp(c.data() + c.size() - last.size(), last.data(), last.size()) != 0))
    return false;
  return true;
}
