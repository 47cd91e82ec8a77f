#pragma once
// ResourceForkReplacement — read access to a file's classic Mac resource
// fork, as copying tools leave it on Linux: the "user.com.apple.ResourceFork"
// extended attribute, or the resource-fork entry of the AppleDouble file
// "._<name>" beside the file. The fork's bytes are parsed here (header,
// resource map, type list, reference lists, name list); every offset is
// checked against the fork's size, so a damaged fork is "not open" rather
// than a read out of bounds.
//
// The Resource Manager's process-wide "current resource file" has no
// counterpart: each open fork holds its own parsed map, so no query can
// change what another sees.
//
// Threads: one object per caller; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fs/FolderItem.h"

namespace ResourceForkReplacement {

class MacResourceFork {
 public:
  /// Opens the item's fork for reading. Not open (Valid false) for a null
  /// item, when write access is wanted, when the item has no fork, or when
  /// the fork is damaged.
  MacResourceFork(const FolderItem& item, bool writeAccessWanted);
  /// Parses fork bytes already in hand (tests, AppleDouble readers).
  static MacResourceFork FromBytes(const std::string& forkBytes);

  bool Valid() const { return mOpen; }
  /// The resource's bytes; empty when there is no such resource or the fork is not open.
  std::string GetResource(const std::string& type, int32_t id) const;
  std::string GetNamedResource(const std::string& type, const std::string& name) const;
  /// Attribute bits (0 for a missing resource). Throws
  /// Exceptions::NilObjectException when the fork is not open, as do the
  /// five tests, ResourceID and ResourceName.
  int32_t ResourceAttributes(const std::string& type, int32_t id) const;
  bool ResourcePreload(const std::string& type, int32_t id) const { return ResourceAttributes(type, id) & 4; }
  bool ResourceProtected(const std::string& type, int32_t id) const { return ResourceAttributes(type, id) & 8; }
  bool ResourceLocked(const std::string& type, int32_t id) const { return ResourceAttributes(type, id) & 16; }
  bool ResourcePurgeable(const std::string& type, int32_t id) const { return ResourceAttributes(type, id) & 32; }
  bool ResourceSysHeap(const std::string& type, int32_t id) const { return ResourceAttributes(type, id) & 64; }
  /// The number of resources of the type (0 when not open).
  int32_t ResourceCount(const std::string& type) const;
  /// The ID of the resource at a zero-based index of the type (0 beyond the last).
  int16_t ResourceID(const std::string& type, int32_t index) const;
  /// Its name bytes (empty when it has none or beyond the last).
  std::string ResourceName(const std::string& type, int32_t index) const;
  /// The number of types (0 when not open), and the type at a zero-based index ("" beyond).
  int32_t TypeCount() const;
  std::string ResourceType(int32_t index) const;
  /// Closes the fork; Valid is false afterwards; a second Close does nothing.
  void Close();

  /// The raw fork bytes of a file: the xattr, else the AppleDouble entry;
  /// nullopt when it has none.
  static std::optional<std::string> ReadForkBytes(const std::string& path);
  /// The resource-fork entry of AppleDouble file bytes; nullopt when the
  /// bytes are not AppleDouble or hold no such entry.
  static std::optional<std::string> AppleDoubleResourceFork(const std::string& appleDouble);

 private:
  MacResourceFork() = default;
  struct Ref {
    int16_t id = 0;
    int32_t nameOffset = -1;  // into the name list; -1: none
    uint8_t attrs = 0;
    uint32_t dataOffset = 0;  // into the data section
  };
  struct Type {
    uint32_t code = 0;
    std::vector<Ref> refs;
  };
  bool parse(std::string bytes);
  const Type* findType(const std::string& type) const;
  const Ref* findRef(const std::string& type, int32_t id) const;
  std::string dataOf(const Ref& r) const;
  std::string nameOf(const Ref& r) const;
  void requireOpen() const;

  bool mOpen = false;
  std::string mBytes;
  uint32_t mDataStart = 0, mDataLen = 0, mNameListStart = 0;
  std::vector<Type> mTypes;
};

}  // namespace ResourceForkReplacement
