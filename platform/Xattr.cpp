#include "platform/Xattr.h"

#include <sys/xattr.h>

#include <cerrno>

namespace Platform {

std::optional<std::string> GetXattr(const std::string& path, const char* name) {
  // Most values are small (FinderInfo is 32 bytes): try a stack buffer first.
  char small[256];
  ssize_t n = ::lgetxattr(path.c_str(), name, small, sizeof small);
  if (n >= 0) return std::string(small, size_t(n));
  if (errno != ERANGE) return std::nullopt;
  for (int tries = 0; tries < 4; ++tries) {
    ssize_t need = ::lgetxattr(path.c_str(), name, nullptr, 0);
    if (need < 0) return std::nullopt;
    std::string v(size_t(need), '\0');
    n = ::lgetxattr(path.c_str(), name, v.data(), v.size());
    if (n >= 0) {
      v.resize(size_t(n));
      return v;
    }
    if (errno != ERANGE) return std::nullopt;
  }
  return std::nullopt;
}

long XattrSize(const std::string& path, const char* name) {
  return long(::lgetxattr(path.c_str(), name, nullptr, 0));
}

bool SetXattr(const std::string& path, const char* name, const std::string& value) {
  return ::lsetxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

bool RemoveXattr(const std::string& path, const char* name) {
  if (::lremovexattr(path.c_str(), name) == 0) return true;
  return errno == ENODATA;
}

}  // namespace Platform
