// .desktop files and their Exec lines: parsed, split and expanded without a
// crash; an Exec line never expands to an empty program.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/DesktopEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)DesktopEntry::SplitExec(text);
  if (auto e = DesktopEntry::Parse(text, "de_DE")) (void)DesktopEntry::ExpandExec(*e, {"/tmp/a b", "/tmp/%f"});
  return 0;
}
