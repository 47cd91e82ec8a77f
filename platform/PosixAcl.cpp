/*
 * Decodes the ACL bytes in one pass, gathering named entries' permissions and the mask, and
 * combines them only at the end.
 */
#include "platform/PosixAcl.h"

#include <cstddef>
#include <cstdint>

namespace Platform {
namespace {

constexpr uint32_t kVersion = 2;
constexpr uint16_t kUser = 0x02, kGroup = 0x08, kMask = 0x10;

uint16_t le16(std::string_view b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }
uint32_t le32(std::string_view b, size_t at) { return uint32_t(le16(b, at)) | uint32_t(le16(b, at + 2)) << 16; }

}  // namespace

std::optional<bool> AclGrantsOthers(std::string_view acl, unsigned perms) {
  // Whole entries only, so the reads below stay in bounds; a bare version word passes and yields
  // false.
  if (acl.size() < 4 || (acl.size() - 4) % 8 != 0 || le32(acl, 0) != kVersion) return std::nullopt;
  unsigned named = 0, mask = kAclRead | kAclWrite | kAclExecute;
  for (size_t at = 4; at < acl.size(); at += 8) {
    const uint16_t tag = le16(acl, at), perm = le16(acl, at + 2);
    const uint32_t id = le32(acl, at + 4);
    if (tag == kMask) mask = perm;
    // A named group counts even with id 0, unlike a user.
    if ((tag == kUser && id != 0) || tag == kGroup) named |= perm;
  }
  // Named 6 under mask 4, asked for 2, gives 0: false.
  return (named & mask & perms) != 0;
}

}  // namespace Platform
