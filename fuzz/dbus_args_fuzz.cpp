// The file URIs the D-Bus service's methods receive (Open, findInside: one
// URI per line here), turned into paths by the service's own parsing. No
// path is empty or holds a NUL (the system would read another file), and
// each URI given is a path or is refused.
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/DBusService.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QStringList uris =
      QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)).split(QLatin1Char('\n'));
  QStringList refused;
  const std::vector<std::string> paths = DBusService::PathsOf(uris, &refused);
  for (const std::string& p : paths)
    if (p.empty() || p.find('\0') != std::string::npos) __builtin_trap();
  // Every URI is either a path or refused: a request whose places were all
  // refused is never taken for one that gave none.
  if (paths.size() + size_t(refused.size()) != size_t(uris.size())) __builtin_trap();
  return 0;
}
