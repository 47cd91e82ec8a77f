// What the copy running as root reads on its standard input (the search's
// lines joined by 0x01, "SavedPath" last), taken as it takes them: read from
// the descriptor, chosen among the arguments, parsed as the search its find
// window starts. Nothing aborts; the lines join back to the bytes read.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "search/ImportArgument.h"
#include "search/SaveableSearchInfo.h"
#include "FuzzHome.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zvfuzz::MakeHome();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = ::memfd_create("stdin", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (::write(fd, data, size) != ssize_t(size) || ::lseek(fd, 0, SEEK_SET) != 0) {
    ::close(fd);
    return 0;
  }
  std::vector<std::string> lines;
  const bool read = ImportArgument::ReadLines(fd, lines);
  ::close(fd);
  if (!read) return 0;
  if (ImportArgument::Join(lines) != std::string(reinterpret_cast<const char*>(data), size)) __builtin_trap();
  const std::vector<std::string> chosen = ImportArgument::LinesFromArgs({"/usr/bin/zelvane", "-import:"}, lines);
  if (!lines.empty() && chosen != lines) __builtin_trap();
  SaveableSearchInfo doc;
  doc.SetTitleAndArgs("", chosen);
  doc.ParseArgs(false, true);
  doc.UpdateArgs(false, false);
  return 0;
}
