// The file URIs the D-Bus service's methods receive (Open, findInside: one
// URI per line here), turned into paths by the service's own parsing. No
// path is empty or holds a NUL (the system would read another file).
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
  const std::vector<std::string> paths = DBusService::PathsOf(uris);
  for (const std::string& p : paths)
    if (p.empty() || p.find('\0') != std::string::npos) __builtin_trap();
  return 0;
}
