// Classic resource forks and their AppleDouble companions: every accessor on
// whatever the bytes claim, with work bounded by their size.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fs/ResourceFork.h"

using ResourceForkReplacement::MacResourceFork;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (auto fork = MacResourceFork::AppleDoubleResourceFork(bytes)) (void)MacResourceFork::FromBytes(*fork);
  MacResourceFork f = MacResourceFork::FromBytes(bytes);
  if (!f.Valid()) return 0;
  for (int32_t t = 0; t < f.TypeCount() && t < 64; ++t) {
    const std::string type = f.ResourceType(t);
    for (int32_t i = 0; i < f.ResourceCount(type) && i < 64; ++i) {
      const int16_t id = f.ResourceID(type, i);
      (void)f.GetResource(type, id);
      (void)f.GetNamedResource(type, f.ResourceName(type, i));
      (void)f.ResourceAttributes(type, id);
    }
  }
  return 0;
}
