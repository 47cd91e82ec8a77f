#pragma once
// What a POSIX access ACL grants beyond an item's owner, owning group and
// others, read from the kernel's binary form (the system.posix_acl_access
// attribute): a version word, then entries of a 16-bit tag, 16-bit
// permissions and a 32-bit id, little-endian. Any thread.
#include <optional>
#include <string_view>

namespace Platform {

/// The permission bits of an ACL entry.
inline constexpr unsigned kAclRead = 4, kAclWrite = 2, kAclExecute = 1;

/// Whether the ACL `acl` grants any of `perms` to a named user other than
/// root or to a named group, as far as its mask lets them through; nullopt
/// for bytes that are no such ACL (of another version, cut short, empty).
std::optional<bool> AclGrantsOthers(std::string_view acl, unsigned perms);

}  // namespace Platform
