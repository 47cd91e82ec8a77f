#pragma once
// Extended attributes of an item, read without following a final link.
// Each call uses its own buffer; any thread.
#include <optional>
#include <string>

namespace Platform {

/// The value of `name` on the item at `path` (lgetxattr); nullopt when
/// missing or unsupported (errno tells: ENODATA, ENOTSUP, ...).
std::optional<std::string> GetXattr(const std::string& path, const char* name);
/// The size of the value, or -1.
long XattrSize(const std::string& path, const char* name);
/// Sets a value (lsetxattr); false on failure (errno set).
bool SetXattr(const std::string& path, const char* name, const std::string& value);
/// Removes it; true also when it was not there.
bool RemoveXattr(const std::string& path, const char* name);

/// The same two on the item an open descriptor names (an O_PATH descriptor
/// too, through /proc/self/fd): what was checked on the descriptor is what
/// gets changed, whatever its path names by now. False with errno set.
std::optional<std::string> GetXattrFd(int fd, const char* name);
bool SetXattrFd(int fd, const char* name, const std::string& value);
bool RemoveXattrFd(int fd, const char* name);

/// lgetxattr of `name` inside the folder `dirfd` (not following a final
/// link) into `buf`: getxattrat(2) where the kernel has it (6.13+), else
/// through /proc/self/fd. Returns the value's length or -1 with errno
/// (size 0: only the length).
long GetXattrAt(int dirfd, const char* name, const char* attr, void* buf, size_t size);

}  // namespace Platform
