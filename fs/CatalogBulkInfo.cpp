// The batch's parts: each held in a vector of its own, made only when the
// batch was asked for it; reading a part it was not made with is a
// programming error and throws.
#include "fs/CatalogBulkInfo.h"

#include <stdexcept>
#include <utility>

namespace MacFS {

// A negative capacity counts as 0, so need() then rejects every index. The vectors get their full
// size here and are not resized later. mCount stays 0 until the filler calls SetCount.
CatalogBulkInfo::CatalogBulkInfo(int32_t capacity, int32_t wants) : mItems(capacity < 0 ? 0 : capacity), mWants(wants) {
  size_t n = size_t(mItems);
  if (wants & kWantsCatInfo) mInfos.resize(n);
  if (wants & kWantsRefs) mRefs.resize(n);
  if (wants & kWantsSpecs) mSpecs.resize(n);
  if (wants & kWantsNames) mNames.resize(n);
}

// The index is checked against the capacity, not Count(): with capacity 3, entries 1 to 3 pass
// even before SetCount. std::out_of_range derives from std::logic_error, so a handler for the
// latter catches both.
void CatalogBulkInfo::need(int32_t bit, int32_t i) const {
  if (!(mWants & bit)) throw std::logic_error("CatalogBulkInfo: part not requested");
  if (i < 1 || i > mItems) throw std::out_of_range("CatalogBulkInfo: entry out of range");
}

MacFS::Ref CatalogBulkInfo::Ref(int32_t i) const {
  need(kWantsRefs, i);
  return mRefs[size_t(i - 1)];
}
// The reference points into the batch: it ends with the batch, and SetName on the same entry
// changes the text behind it.
const std::string& CatalogBulkInfo::ClassicName(int32_t i) const {
  need(kWantsNames, i);
  return mNames[size_t(i - 1)];
}
// Unlike the other accessors, a bad index also gives nullopt here instead of throwing.
std::optional<MacFS::Spec> CatalogBulkInfo::Spec(int32_t i) const {
  if (!(mWants & kWantsSpecs) || i < 1 || i > mItems) return std::nullopt;
  return mSpecs[size_t(i - 1)];
}
uint32_t CatalogBulkInfo::NodeID(int32_t i) const { return CatInfoPtr(i)->nodeID; }
bool CatalogBulkInfo::IsHardLink(int32_t i) const { return CatInfoPtr(i)->nodeFlags & kFSNodeHardLinkMask; }
bool CatalogBulkInfo::IsDirectory(int32_t i) const { return CatInfoPtr(i)->nodeFlags & kFSNodeIsDirectoryMask; }
bool CatalogBulkInfo::IsLocked(int32_t i) const { return CatInfoPtr(i)->nodeFlags & kFSNodeLockedMask; }
// Reads permissions.special, which FillFromStatx sets to the link count when permissions are asked
// for.
uint32_t CatalogBulkInfo::InodeID(int32_t i) const { return CatInfoPtr(i)->permissions.special; }
FSCatalogInfo CatalogBulkInfo::CatInfo(int32_t i) const { return *CatInfoPtr(i); }
bool CatalogBulkInfo::IsAliasOrSymlink(int32_t i) const { return CatInfoPtr(i)->finderInfo.fdFlags & kFinderFlagAlias; }
// The flag alone is not enough, because DecodeFinderInfo also sets it for symlinks; the file type
// tells an alias file apart.
bool CatalogBulkInfo::IsAlias(int32_t i) const {
  const FSCatalogInfo* c = CatInfoPtr(i);
  return (c->finderInfo.fdFlags & kFinderFlagAlias) && c->finderInfo.fdType == kAliasFileType;
}
// The pointer stays good for the batch's life, since mInfos is never resized after construction.
FSCatalogInfo* CatalogBulkInfo::CatInfoPtr(int32_t i) {
  need(kWantsCatInfo, i);
  return &mInfos[size_t(i - 1)];
}
const FSCatalogInfo* CatalogBulkInfo::CatInfoPtr(int32_t i) const {
  need(kWantsCatInfo, i);
  return &mInfos[size_t(i - 1)];
}
void CatalogBulkInfo::SetRef(int32_t i, MacFS::Ref r) {
  need(kWantsRefs, i);
  mRefs[size_t(i - 1)] = std::move(r);
}
void CatalogBulkInfo::SetName(int32_t i, std::string name) {
  need(kWantsNames, i);
  mNames[size_t(i - 1)] = std::move(name);
}
void CatalogBulkInfo::SetSpec(int32_t i, MacFS::Spec s) {
  need(kWantsSpecs, i);
  mSpecs[size_t(i - 1)] = std::move(s);
}

}  // namespace MacFS
