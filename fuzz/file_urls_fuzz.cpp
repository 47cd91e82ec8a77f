// File URLs from outside: a clipboard's or a drop's URI list, read as the
// program reads it, and each line decoded to a path (CFURL, and a QUrl as
// drops deliver it). No path holds a NUL, and the file URL made of a path
// decodes back to exactly that path.
#include <QByteArray>
#include <QUrl>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fs/CFURL.h"
#include "ui/FinderAppleEvents.h"

namespace {

void checkPath(const std::string& p) {
  if (p.find('\0') != std::string::npos) __builtin_trap();
  if (p.empty() || p[0] != '/') return;
  if (CoreFoundation::CFURL(CoreFoundation::FileURLText(p, false)).Path() != p) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  for (const std::string& p : FinderAppleEvents::FilePathsOfURIList(bytes)) checkPath(p);
  for (const QByteArray& line : bytes.split('\n')) {
    checkPath(CoreFoundation::CFURL(line.toStdString()).Path());
    checkPath(CoreFoundation::LocalPathOfURL(QUrl::fromEncoded(line.trimmed())));
  }
  return 0;
}
