#pragma once
// The textual test of a name, a path or one path component against a
// criterion's verb ("contains", "begins with", "matches pattern", ...).
//
// Both sides are compared in one form (fs/NameText, which the catalog
// search's block shares): UTF-8 decoded, normalised to NFD and, without
// regard to case, case-folded. The criterion's text and parts are
// brought into that form once, when the matcher is made. A candidate is
// brought into it per call:
//   * a pure-ASCII candidate (the common case) is already NFD; it is folded
//     byte by byte into a stack buffer (no allocation, no locale);
//   * any other candidate is decoded (invalid UTF-8 lossily, for matching
//     only), normalised and folded into a buffer of the calling thread.
// Begins/ends are a length check and memcmp, contains is memmem, patterns
// are literal segments; positions are byte offsets of the folded UTF-8,
// which keep the order of characters. Word boundaries look at the whole
// code point before and after an occurrence (letters and marks are word
// characters).
//
// Threads: immutable after construction; Test may run on many threads at once.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class NameMatcher {
 public:
  /// verb: textual verb 0..9; text: the criterion's text; parts: its split
  /// parts (verbs 5..9).
  NameMatcher(int32_t verb, std::string_view text, const std::vector<std::string>& parts, bool caseSensitive);

  /// Whether the candidate (raw bytes) meets the verb.
  bool Test(std::string_view candidate) const;

  /// The comparison form of a text: NFD, and case-folded unless caseSensitive.
  static std::string Fold(std::string_view utf8, bool caseSensitive);
  /// NFD of a UTF-8 text (invalid sequences decoded lossily).
  static std::string NormalizeNFD(std::string_view utf8);
  /// NFC of a UTF-8 text.
  static std::string NormalizeNFC(std::string_view utf8);

  int32_t Verb() const { return mVerb; }
  bool CaseSensitive() const { return mCaseSensitive; }

 private:
  bool testFolded(std::string_view c) const;
  bool containsWord(std::string_view c, std::string_view part) const;
  bool matchPattern(std::string_view c) const;

  int32_t mVerb;
  bool mCaseSensitive;
  std::string mText;                // folded text
  std::vector<std::string> mParts;  // folded parts
};
