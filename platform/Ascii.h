#pragma once
// ASCII-only case-blind comparisons of byte strings: 'A'..'Z' fold to
// 'a'..'z', every other byte (UTF-8 included) compares as it is. For names
// the user reads, fold with Algos::MatchKey (Unicode) instead.
#include <cstddef>
#include <string_view>

namespace Platform {

constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
constexpr unsigned char AsciiLower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

constexpr bool EqualsAsciiCaseBlind(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

constexpr bool StartsWithAsciiCaseBlind(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualsAsciiCaseBlind(s.substr(0, prefix.size()), prefix);
}

constexpr bool EndsWithAsciiCaseBlind(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && EqualsAsciiCaseBlind(s.substr(s.size() - suffix.size()), suffix);
}

}  // namespace Platform
