#pragma once
// Case mapping of names and texts for sort keys and the filter: a pure ASCII
// text is mapped byte by byte; any other text goes through Qt's Unicode case
// mapping (names that are not valid UTF-8 are decoded lossily for this only).
#include <string>
#include <string_view>

namespace TextFold {

std::string Upper(std::string_view s);
std::string Lower(std::string_view s);
/// `haystack` contains `needle`, compared without regard to case ("" is in
/// everything).
bool ContainsNoCase(std::string_view haystack, std::string_view needle);
/// The lower-cased needle prepared once for many `ContainsNoCase` tests.
class NoCaseNeedle {
 public:
  explicit NoCaseNeedle(std::string_view needle);
  bool FoundIn(std::string_view haystack) const;

 private:
  std::string mLower;
};

}  // namespace TextFold
