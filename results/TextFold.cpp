/*
 * Folds case by a byte loop for pure ASCII and through QString for the rest, and builds the
 * substring test on the lower-cased forms.
 */
#include "results/TextFold.h"
#include "platform/Ascii.h"

#include <QString>
#include <algorithm>

namespace TextFold {
namespace {
bool isAscii(std::string_view s) {
  // Where char is signed, bytes from 0x80 up are negative and would pass as ASCII without the
  // cast.
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}
}  // namespace

std::string Upper(std::string_view s) {
  if (isAscii(s)) {
    std::string r(s);
    for (char& c : r)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return r;
  }
  return QString::fromUtf8(s.data(), qsizetype(s.size())).toUpper().toStdString();
}

std::string Lower(std::string_view s) {
  if (isAscii(s)) {
    std::string r(s);
    for (char& c : r) c = Platform::AsciiLower(c);
    return r;
  }
  return QString::fromUtf8(s.data(), qsizetype(s.size())).toLower().toStdString();
}

NoCaseNeedle::NoCaseNeedle(std::string_view needle) : mLower(Lower(needle)) {}

bool NoCaseNeedle::FoundIn(std::string_view haystack) const {
  if (mLower.empty()) return true;
  // Needle "AB" is held as "ab" and so matches "xABy", lowered here to "xaby".
  return Lower(haystack).find(mLower) != std::string::npos;
}

bool ContainsNoCase(std::string_view haystack, std::string_view needle) {
  return NoCaseNeedle(needle).FoundIn(haystack);
}

}  // namespace TextFold
