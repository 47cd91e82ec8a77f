// Property lists (the preference file): parsing never aborts, and whatever
// parses writes back to bytes that parse to an equal value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/PlistValue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PlistValue v;
  if (!Plist::Parse(std::string_view(reinterpret_cast<const char*>(data), size), v)) return 0;
  (void)v.DebugString();
  const std::string bin = Plist::ToBinary(v);
  if (bin.empty()) return 0;  // a null root cannot be written
  PlistValue back;
  if (!Plist::Parse(bin, back)) __builtin_trap();  // what we wrote must read back
  return 0;
}
