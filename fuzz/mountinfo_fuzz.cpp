// /proc/self/mountinfo text: parsed and classified without a crash or an
// arithmetic overflow, whatever the lines hold.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/Mountinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto mounts = Platform::ParseMountinfo(text);
  (void)Platform::ClassifyMounts(mounts);
  (void)Platform::UnescapeMountField(text);
  return 0;
}
