// ".hidden" files (the names a folder hides, one per line), read from a
// folder as the item code reads them. No name is empty or spans a line, and
// the list written back as the program writes it reads as the same list.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fs/Ref.h"
#include "FuzzHome.h"

namespace {

int gFolder = -1;

bool writeHidden(const std::string& bytes) {
  const int fd = ::openat(gFolder, ".hidden", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
  ::close(fd);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gFolder = ::open(zvfuzz::MakeHome().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return gFolder < 0 ? 1 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!writeHidden(std::string(reinterpret_cast<const char*>(data), size))) return 0;
  const MacFS::HiddenList list = MacFS::HiddenList::Load(gFolder);
  std::string again;
  for (const std::string& name : list.names()) {
    if (name.empty() || name.find('\n') != std::string::npos) __builtin_trap();
    if (!list.Contains(name)) __builtin_trap();
    again += name + "\n";
  }
  if (!writeHidden(again)) return 0;
  if (MacFS::HiddenList::Load(gFolder).names() != list.names()) __builtin_trap();
  return 0;
}
