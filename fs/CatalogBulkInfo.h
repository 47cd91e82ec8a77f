#pragma once
// MacFS::CatalogBulkInfo: one batch of catalog entries, as an iterator or the
// catalog search hands it out (fs/Iterator.h) and as one reference's own
// record fills it (Ref::GetCatalogInfo).
//
// A batch is made for a number of entries and a set of parts (the wants
// bits); only those parts are held, one vector each. Entry numbers run from
// 1 to Count(). The batch's Spec is the classic file specification of an
// entry, which only a batch holds.
//
// Threads: a batch belongs to one thread at a time.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fs/CatalogInfo.h"
#include "fs/Ref.h"

namespace MacFS {

// wants bits: which parts a batch holds.
inline constexpr int32_t kWantsCatInfo = 1;
inline constexpr int32_t kWantsRefs = 2;
inline constexpr int32_t kWantsSpecs = 4;
inline constexpr int32_t kWantsNames = 8;

/// The classic file specification of an entry: volume, parent folder, name.
struct Spec {
  int32_t vRefNum = 0;
  uint32_t parID = 0;      ///< low 32 bits of the parent's inode
  std::string name;        ///< raw name bytes
  std::string parentPath;  ///< full path of the parent folder
};

class CatalogBulkInfo {
 public:
  /// Room for `capacity` entries with the parts of `wants`.
  CatalogBulkInfo(int32_t capacity, int32_t wants);

  void SetCount(int32_t n) { mCount = n; }
  int32_t Count() const { return mCount; }
  int32_t Capacity() const { return mItems; }
  int32_t Wants() const { return mWants; }

  // Accessors; i from 1. Asking for a part the batch was not made with
  // throws std::logic_error (a programming error), except Spec (nullopt).
  MacFS::Ref Ref(int32_t i) const;
  /// The entry's name (raw bytes; on Linux ":" stays ":", "/" never occurs).
  const std::string& ClassicName(int32_t i) const;
  std::optional<MacFS::Spec> Spec(int32_t i) const;
  uint32_t NodeID(int32_t i) const;
  bool IsHardLink(int32_t i) const;
  bool IsDirectory(int32_t i) const;
  bool IsLocked(int32_t i) const;
  uint32_t InodeID(int32_t i) const;
  FSCatalogInfo CatInfo(int32_t i) const;
  bool IsAliasOrSymlink(int32_t i) const;
  bool IsAlias(int32_t i) const;
  /// Record i in place (for re-reads through Ref::UpdateCatalogInfo).
  FSCatalogInfo* CatInfoPtr(int32_t i);
  const FSCatalogInfo* CatInfoPtr(int32_t i) const;

  // Filling (by the iterator, the catalog search, the search engine).
  void SetRef(int32_t i, MacFS::Ref r);
  void SetName(int32_t i, std::string name);
  void SetSpec(int32_t i, MacFS::Spec s);

 private:
  void need(int32_t bit, int32_t i) const;
  int32_t mCount = 0;
  int32_t mItems = 0;
  int32_t mWants = 0;
  std::vector<FSCatalogInfo> mInfos;
  std::vector<MacFS::Ref> mRefs;
  std::vector<MacFS::Spec> mSpecs;
  std::vector<std::string> mNames;
};

}  // namespace MacFS
