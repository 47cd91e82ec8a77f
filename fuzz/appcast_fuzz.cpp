// The update feed (an RSS appcast from the network): reading never aborts,
// and a release it offers has a version that compares equal to itself.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "online/UpdateChecker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QString why;
  const auto item = Online::NewestAppcastItem(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), &why);
  if (!item) return 0;
  if (Online::CompareVersions(item->version, item->version) != 0) __builtin_trap();
  if (Online::CompareVersions(item->shortVersion, item->shortVersion) != 0) __builtin_trap();
  (void)Online::IsAllowedPageURL(QUrl(item->link));
  return 0;
}
