#pragma once
// The parent folder and the last component of a raw byte path, by text alone
// (no system call), as POSIX dirname and basename say for paths without a
// trailing slash: "/a/b" -> "/a" and "b"; "/a" -> "/" and "a"; "a" -> "." and
// "a"; "/" -> "/" and "/". The one such pair: use it, write no other.
#include <string>

namespace Platform {

inline std::string ParentOf(const std::string& p) {
  size_t i = p.rfind('/');
  if (i == std::string::npos) return ".";
  if (i == 0) return "/";
  return p.substr(0, i);
}

inline std::string NameOf(const std::string& p) {
  if (p == "/") return p;
  size_t i = p.rfind('/');
  return i == std::string::npos ? p : p.substr(i + 1);
}

}  // namespace Platform
