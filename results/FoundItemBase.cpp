#include "results/FoundItemBase.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <mutex>

#include "fs/CFURL.h"
#include "fs/FoundItemFs.h"
#include "platform/Ascii.h"
#include "platform/PathParts.h"
#include "platform/PercentEncoding.h"
#include "platform/Tags.h"

std::atomic<bool> FoundItemBase::gCollectIconsOnNetworkVols{false};
std::atomic<bool> FoundItemBase::gGenericIconsOnly{false};
std::atomic<bool> FoundItemBase::gKeepFoundIdentity{false};

namespace {

using Platform::NameOf;
using Platform::ParentOf;

bool startsWithDot(const std::string& name) { return !name.empty() && name[0] == '.'; }

}  // namespace

// ---------------------------------------------------------------- basics

FoundItemBase::~FoundItemBase() = default;

MacFS::UTCDateTime FoundItemBase::ModDate() const {
  LoadFacts();
  std::lock_guard<ItemLock> g(mLock);
  return unpackDate(mModDate);
}

MacFS::UTCDateTime FoundItemBase::CreationDate() const {
  LoadFacts();
  std::lock_guard<ItemLock> g(mLock);
  return unpackDate(mCreateDate);
}

int64_t FoundItemBase::DataLength() const {
  LoadFacts();
  std::lock_guard<ItemLock> g(mLock);
  return int64_t(mDataSize);
}

// One statx, and the Finder facts beside it while the path is in hand. Two
// readers may meet here; the first to finish writes, the other's read is
// dropped. A path that no longer holds the item (or nothing) takes the full
// re-read, which follows a rename or marks the item vanished. A path that
// cannot be read (its folder may be listed but not entered) leaves the item
// as the hit made it.
void FoundItemBase::LoadFacts() const {
  if (!flag(kFactsPending)) return;
  auto* self = const_cast<FoundItemBase*>(this);
  std::string path;
  uint64_t dev, ino;
  {
    std::lock_guard<ItemLock> g(mLock);
    if (!flag(kFactsPending)) return;
    if (!flag(kHasRef)) {
      setFlag(kFactsPending, false);
      return;
    }
    path = refPathLocked();
    dev = mRefDev;
    ino = mRefIno;
  }
  int err = 0;
  auto f = FoundItemFs::Read(path, flag(kFollowLink), &err);
  if (!f && !FoundItemFs::Gone(err)) {
    setFlag(kFactsPending, false);
    return;
  }
  if (!f || (ino != 0 && (f->ino != ino || (dev != 0 && f->dev != dev))) || (ino == 0 && !mayTakeIdentity(f->ino))) {
    self->updateNameCatInfoParent();
    setFlag(kFactsPending, false);
    return;
  }
  uint16_t finderFlags = 0;
  uint64_t rsrc = 0;
  const bool finder = !flag(kFinderLoaded);
  if (finder) FoundItemFs::ReadFinder(path, f->isSymlink, finderFlags, rsrc);
  std::lock_guard<ItemLock> g(mLock);
  if (!flag(kFactsPending)) return;
  self->mNodeFlags = f->nodeFlags;
  self->mCreateDate = packDate(f->createDate);
  self->mModDate = packDate(f->modDate);
  self->mDataSize = f->dataSize;
  self->mRefDev = f->dev;
  self->mRefIno = f->ino;
  if (f->nodeID == 2) {
    setFlag(kHasParentRef, false);
    setFlag(kIsRoot, true);
    self->mNodeID = 2;
  }
  setFlag(kIsFolder, f->isDir);
  setFlag(kPlainFile, !f->isDir && !f->isSymlink);
  if (finder && !flag(kFinderLoaded)) {
    mFinderFlags = finderFlags;
    mRsrcSize = rsrc;
    setFlag(kFinderLoaded, true);
  }
  setFlag(kFactsPending, false);
}

void FoundItemBase::LoadCellFacts() const {
  // The ask is let go first: a cell painted during the read that finds the
  // facts unread again asks for a second read rather than none.
  setFlag(kFactsAsked, false);
  LoadFacts();
  loadFinderFacts();
}

int64_t FoundItemBase::RsrcLength() const {
  loadFinderFacts();
  std::lock_guard<ItemLock> g(mLock);
  return int64_t(mRsrcSize);
}

int64_t FoundItemBase::KnownRsrcLength() const {
  std::lock_guard<ItemLock> g(mLock);
  return int64_t(mRsrcSize);
}

uint16_t FoundItemBase::FinderFlags() const {
  loadFinderFacts();
  std::lock_guard<ItemLock> g(mLock);
  return mFinderFlags;
}

void FoundItemBase::loadFinderFacts() const {
  if (flag(kFinderLoaded)) return;
  LoadFacts();
  if (flag(kFinderLoaded)) return;
  std::string path;
  bool isLink = false;
  {
    std::lock_guard<ItemLock> g(mLock);
    if (!flag(kHasRef)) return;
    path = refPathLocked();
  }
  auto f = FoundItemFs::Read(path);
  if (f) isLink = f->isSymlink;
  uint16_t flags = 0;
  uint64_t rsrc = 0;
  FoundItemFs::ReadFinder(path, isLink, flags, rsrc);
  std::lock_guard<ItemLock> g(mLock);
  if (flag(kFinderLoaded)) return;
  mFinderFlags = flags;
  mRsrcSize = rsrc;
  setFlag(kFinderLoaded, true);
}

void FoundItemBase::SetID(const std::string& id) {
  if (id.empty()) return;
  std::lock_guard<ItemLock> g(mLock);
  if (mID != id) setIDLocked(id);
}

// ---------------------------------------------------------------- side texts

const std::string* FoundItemBase::extraLocked(uint8_t bit) const {
  return (mExtraBits & bit) ? (bit == kXRefPath      ? &mExtras->refPath
                               : bit == kXParentPath ? &mExtras->parentPath
                               : bit == kXLabel      ? &mExtras->label
                               : bit == kXLastPath   ? &mExtras->lastPath
                                                     : &mExtras->name)
                            : nullptr;
}

void FoundItemBase::setExtraLocked(uint8_t bit, const std::string* value) {
  if (value) {
    if (!mExtras) mExtras = std::make_unique<Extras>();
    std::string& slot = bit == kXRefPath      ? mExtras->refPath
                        : bit == kXParentPath ? mExtras->parentPath
                        : bit == kXLabel      ? mExtras->label
                        : bit == kXLastPath   ? mExtras->lastPath
                                              : mExtras->name;
    slot = *value;
    mExtraBits |= bit;
  } else if (mExtraBits & bit) {
    std::string& slot = bit == kXRefPath      ? mExtras->refPath
                        : bit == kXParentPath ? mExtras->parentPath
                        : bit == kXLabel      ? mExtras->label
                        : bit == kXLastPath   ? mExtras->lastPath
                                              : mExtras->name;
    std::string().swap(slot);
    mExtraBits &= uint8_t(~bit);
    if (!mExtraBits) mExtras.reset();
  }
}

namespace {
// What ParentOf gives, without making it.
std::string_view parentOfView(std::string_view p) {
  const size_t i = p.rfind('/');
  if (i == std::string_view::npos) return ".";
  if (i == 0) return "/";
  return p.substr(0, i);
}

// The name an ID ends in: its last part, the POSIX name unchanged (a ":" in
// a name is an ordinary byte here). A path with a shared folder splits at
// its last "/": its tail is the name.
std::string_view lastPartOfID(const ItemArena::Path& id) {
  const std::string_view tail = id.tail();
  if (!id.folder().empty()) return tail;
  if (tail == "/") return tail;
  const size_t slash = tail.rfind('/');
  return slash == std::string_view::npos ? tail : tail.substr(slash + 1);
}
std::string nameOfID(const ItemArena::Path& id) { return std::string(lastPartOfID(id)); }
// Whether `name` is what nameOfID(id) gives, without making it.
bool nameMatchesID(std::string_view name, const ItemArena::Path& id) { return lastPartOfID(id) == name; }
// What parentOfView gives for the ID, without making it.
std::string_view folderOfID(const ItemArena::Path& id) {
  const std::string_view folder = id.folder();
  if (folder.empty()) return parentOfView(id.tail());
  return folder.size() == 1 ? folder : folder.substr(0, folder.size() - 1);
}
}  // namespace

std::unique_ptr<FoundItemIconCache>& FoundItemBase::iconSlotLocked() {
  if (!mExtras) mExtras = std::make_unique<Extras>();
  mExtraBits |= kXIcons;
  return mExtras->icons;
}

void FoundItemBase::iconSlotDoneLocked() {
  if (mExtras && !mExtras->icons) {
    mExtraBits &= uint8_t(~kXIcons);
    if (!mExtraBits) mExtras.reset();
  }
}

std::string FoundItemBase::refPathLocked() const {
  const std::string* p = extraLocked(kXRefPath);
  return p ? *p : mID.str();
}

std::pair<std::string_view, std::string_view> FoundItemBase::refPathPartsLocked() const {
  if (const std::string* p = extraLocked(kXRefPath)) return {*p, {}};
  return {mID.folder(), mID.tail()};
}

std::string_view FoundItemBase::parentOfRefLocked() const {
  const std::string* p = extraLocked(kXRefPath);
  return p ? parentOfView(*p) : folderOfID(mID);
}

void FoundItemBase::setRefPathLocked(const std::string* path) {
  if (path && mID == *path) path = nullptr;
  setExtraLocked(kXRefPath, path);
}

std::string FoundItemBase::nameLocked() const {
  const std::string* n = extraLocked(kXName);
  return n ? *n : nameOfID(mID);
}

void FoundItemBase::setNameLocked(const std::string& name) {
  setExtraLocked(kXName, nameMatchesID(name, mID) ? nullptr : &name);
}

void FoundItemBase::setIDLocked(std::string id) {
  // The name and the reference's path stay what they were.
  std::string name = nameLocked();
  if (flag(kHasRef) && !(mExtraBits & kXRefPath)) {
    std::string oldPath = mID.str();
    mID.assign(id);
    setRefPathLocked(&oldPath);
  } else {
    mID.assign(id);
    if (const std::string* rp = extraLocked(kXRefPath); rp && mID == *rp) setExtraLocked(kXRefPath, nullptr);
  }
  setNameLocked(name);
}

std::string FoundItemBase::ID() const {
  std::lock_guard<ItemLock> g(mLock);
  return mID.str();
}

bool FoundItemBase::IDEquals(std::string_view path) const {
  std::lock_guard<ItemLock> g(mLock);
  return mID == path;
}

void FoundItemBase::CopyIDTo(std::string& out) const {
  std::lock_guard<ItemLock> g(mLock);
  mID.copy_to(out);
}

bool FoundItemBase::IDFolderIs(std::string_view folder) const {
  std::lock_guard<ItemLock> g(mLock);
  if (!mID.folder().empty()) return folderOfID(mID) == folder;
  const std::string_view id = mID.tail();
  const size_t slash = id.rfind('/');
  return slash != std::string_view::npos && id.substr(0, slash == 0 ? 1 : slash) == folder;
}

bool FoundItemBase::HasID() const {
  std::lock_guard<ItemLock> g(mLock);
  return !mID.empty();
}

size_t FoundItemBase::IDHash() const {
  std::lock_guard<ItemLock> g(mLock);
  // The hash of the path's bytes as one run (the index hashes the paths it
  // is asked for so): a path is put together on the stack where it fits.
  const std::string_view folder = mID.folder(), tail = mID.tail();
  if (folder.empty()) return std::hash<std::string_view>()(tail);
  char buffer[512];
  if (folder.size() + tail.size() <= sizeof buffer) {
    std::memcpy(buffer, folder.data(), folder.size());
    std::memcpy(buffer + folder.size(), tail.data(), tail.size());
    return std::hash<std::string_view>()(std::string_view(buffer, folder.size() + tail.size()));
  }
  return std::hash<std::string>()(mID.str());
}

std::string FoundItemBase::ClassicName() const {
  std::lock_guard<ItemLock> g(mLock);
  return nameLocked();
}

uint32_t FoundItemBase::NodeID() const {
  std::lock_guard<ItemLock> g(mLock);
  return mNodeID;
}

std::optional<MacFS::Ref> FoundItemBase::ParentRef(bool& isRoot) const {
  if (flag(kIsRoot)) {
    isRoot = true;
    return std::nullopt;
  }
  std::lock_guard<ItemLock> g(mLock);
  if (!flag(kHasParentRef)) return std::nullopt;
  const std::string* pp = extraLocked(kXParentPath);
  std::string path = pp ? *pp : ParentOf(std::string(refPathLocked()));
  if (path.empty()) return std::nullopt;
  // The parent's identity is not kept (a million items): it is taken from
  // the path when the reference is used.
  return MacFS::Ref::FromKnown(std::move(path), 0, 0);
}

std::optional<MacFS::Ref> FoundItemBase::Ref() const {
  std::lock_guard<ItemLock> g(mLock);
  if (!flag(kHasRef)) return std::nullopt;
  return MacFS::Ref::FromKnown(std::string(refPathLocked()), mRefDev, mRefIno);
}

std::string FoundItemBase::URL() const {
  std::lock_guard<ItemLock> g(mLock);
  if (!flag(kHasRef)) return std::string();
  return CoreFoundation::FileURLText(std::string(refPathLocked()), flag(kIsFolder));
}

bool FoundItemBase::AppendURL(std::string& out) const {
  std::lock_guard<ItemLock> g(mLock);
  if (!flag(kHasRef)) return false;
  // As FileURLText spells it.
  out.append("file://", 7);
  const auto [first, rest] = refPathPartsLocked();
  Platform::AppendPercentEncodedPath(out, first);
  Platform::AppendPercentEncodedPath(out, rest);
  if (flag(kIsFolder) && out.back() != '/') out += '/';
  return true;
}

namespace {
// "file://" and the path as FileURLText spells it: a folder's ends in '/'.
constexpr std::string_view kFileScheme = "file://";
// The path comes in two parts (see refPathPartsLocked).
bool slashAfter(std::string_view first, std::string_view rest, bool folder) {
  const std::string_view last = rest.empty() ? first : rest;
  return folder && !last.empty() && last.back() != '/';
}
}  // namespace

size_t FoundItemBase::URLSize() const {
  std::lock_guard<ItemLock> g(mLock);
  if (!flag(kHasRef)) return 0;
  const auto [first, rest] = refPathPartsLocked();
  return kFileScheme.size() + Platform::PercentEncodedSize(first) + Platform::PercentEncodedSize(rest) +
         (slashAfter(first, rest, flag(kIsFolder)) ? 1 : 0);
}

char* FoundItemBase::WriteURL(char* to, const char* limit) const {
  std::lock_guard<ItemLock> g(mLock);
  if (!flag(kHasRef)) return to;
  const auto [first, rest] = refPathPartsLocked();
  if (size_t(limit - to) < kFileScheme.size()) return nullptr;
  to = std::copy(kFileScheme.begin(), kFileScheme.end(), to);
  to = Platform::WritePercentEncodedPath(to, limit, first);
  if (to) to = Platform::WritePercentEncodedPath(to, limit, rest);
  if (!to || !slashAfter(first, rest, flag(kIsFolder))) return to;
  if (to == limit) return nullptr;
  *to++ = '/';
  return to;
}

void FoundItemBase::setRefLocked(const MacFS::Ref& r) {
  setRefPathLocked(&r.Path());
  mRefDev = r.Device();
  mRefIno = r.Inode();
  setFlag(kHasRef, true);
}

void FoundItemBase::clearRefLocked() {
  setExtraLocked(kXRefPath, nullptr);
  mRefDev = 0;
  mRefIno = 0;
  setFlag(kHasRef, false);
}

// ---------------------------------------------------------------- lazily read facts

bool FoundItemBase::IsBundle() {
  if (flag(kDirtyLSInfo) && flag(kHasRef)) fetchLSInfo();
  return flag(kIsBundle);
}

bool FoundItemBase::IsHidden() {
  if (flag(kDirtyLSInfo) && flag(kHasRef)) fetchLSInfo();
  return flag(kIsHidden);
}

bool FoundItemBase::IsTrashFolder() const {
  std::lock_guard<ItemLock> g(mLock);
  // Finder trash names, and the freedesktop trash folders of a mount top
  // (".Trash-1000") and of the home ("Trash" inside the data folder is
  // found by its ".Trash" siblings' rule elsewhere; only names count here).
  const std::string n = nameLocked();
  return Platform::EqualsAsciiCaseBlind(n, ".Trash") || Platform::EqualsAsciiCaseBlind(n, ".Trashes") ||
         n.rfind(".Trash-", 0) == 0;
}

bool FoundItemBase::CanBeMovedToTrash() const { return !flag(kOnNetwork) && !flag(kIsRoot); }

bool FoundItemBase::CanBeUnhidden() const {
  // The flag first: the context menu asks every selected item while none
  // can be, and reading a name takes the lock and a copy.
  if (!flag(kIsHidden)) return false;
  std::lock_guard<ItemLock> g(mLock);
  return !startsWithDot(nameLocked());
}

bool FoundItemBase::CanBeHidden() const {
  std::lock_guard<ItemLock> g(mLock);
  return !startsWithDot(nameLocked()) && !flag(kIsHidden);
}

void FoundItemBase::fetchLSInfo() {
  std::string name, path;
  {
    std::lock_guard<ItemLock> g(mLock);
    name = nameLocked();
    path = refPathLocked();
  }
  if (flag(kOnNetwork)) {
    // Nothing is asked of a network volume: the name and the Finder flags tell.
    bool hidden = startsWithDot(name) || (FinderFlags() & MacFS::kFinderFlagInvisible) != 0;
    setFlag(kIsHidden, hidden);
    setFlag(kIsBundle, Platform::EndsWithAsciiCaseBlind(name, ".app"));
  } else if (flag(kHasRef)) {
    // Invisible: a leading "." or listed in the folder's ".hidden"; a
    // package: a folder with a package extension. Read here directly (one
    // small file at most) rather than through the full item-information
    // query, which also stats and reads attributes the results never use.
    bool hidden = startsWithDot(name);
    if (!hidden && path != "/") {
      auto listed = FoundItemFs::HiddenList(ParentOf(path));
      hidden = std::find(listed.begin(), listed.end(), NameOf(path)) != listed.end();
    }
    setFlag(kIsHidden, hidden);
    setFlag(kIsBundle, flag(kIsFolder) && MacFS::IsPackageName(NameOf(path)));
  }
  setFlag(kDirtyLSInfo, false);
}

void FoundItemBase::NoteInvisible(bool hidden) {
  if (!flag(kDirtyLSInfo)) return;
  setFlag(kIsHidden, hidden);
  if (flag(kOnNetwork) || !flag(kHasRef)) return;
  bool bundle = false;
  {
    std::lock_guard<ItemLock> g(mLock);
    // A moved item's list is its reference's folder's; a name of its own
    // is not the one the caller tested.
    if (mExtraBits & (kXRefPath | kXName)) return;
    if (flag(kIsFolder)) {
      bundle = !(mID.folder().empty() && mID.tail() == "/") && MacFS::IsPackageName(lastPartOfID(mID));
    }
  }
  setFlag(kIsBundle, bundle);
  setFlag(kDirtyLSInfo, false);
}

// The stale mark goes before the read: a cache reset while the read runs
// marks the text stale again, so the change it stands for is read later.
std::string FoundItemBase::LabelOrTags() {
  std::string path;
  {
    std::lock_guard<ItemLock> g(mLock);
    const std::string* label = extraLocked(kXLabel);
    if (!flag(kLabelDirty)) return label ? *label : std::string();
    setFlag(kLabelDirty, false);
    // Without a reference there is nothing to read any more: the last text stays.
    if (!flag(kHasRef)) return label ? *label : std::string();
    path = refPathLocked();
  }
  std::string joined = Platform::Tags::Display(Platform::Tags::Read(path).value_or(std::vector<std::string>()));
  std::lock_guard<ItemLock> g(mLock);
  setExtraLocked(kXLabel, joined.empty() ? nullptr : &joined);
  return joined;
}

std::string FoundItemBase::KnownLabelOrTags() const {
  std::lock_guard<ItemLock> g(mLock);
  const std::string* label = extraLocked(kXLabel);
  return label ? *label : std::string();
}

void FoundItemBase::ReadTagsNow() {
  setFlag(kLabelDirty, true);
  LabelOrTags();
}

void FoundItemBase::LoadTags() {
  // The ask is let go first: a cell painted during the read that finds the
  // text stale again asks for a second read rather than none.
  setFlag(kTagsAsked, false);
  LabelOrTags();
}

bool FoundItemBase::GetLabelColor(Color& c) const {
  static const uint32_t kColours[8] = {0, 0xBABABA, 0xC5E171, 0xD1A6E1, 0x7EB9FF, 0xF5E771, 0xFB817A, 0xF7B962};
  int label = (FinderFlags() & MacFS::kFinderFlagLabelMask) >> 1;
  if (label < 1 || label > 7) return false;
  c = Color(kColours[label]);
  return true;
}

std::optional<MacFS::Ref> FoundItemBase::ActionRef() const {
  auto ref = Ref();
  if (ref && gKeepFoundIdentity.load(std::memory_order_relaxed) && (ref->Inode() == 0 || ref->Device() == 0))
    return std::nullopt;
  return ref;
}

bool FoundItemBase::SetIsHidden(bool hide) {
  auto ref = ActionRef();
  if (!ref) return false;
  ref->SetInvisible(hide);
  if (ref->LastErrCode() != 0) return false;
  setFlag(kIsHidden, hide);
  return true;
}

void FoundItemBase::ClearAllTags() {
  auto ref = ActionRef();
  if (!ref) return;
  ref->WriteTags({});
  ReadTagsNow();
}

// ---------------------------------------------------------------- construction

void FoundItemBase::initStep() {
  // A new item is in no tree and holds no icon: of a cache reset only the
  // dirty marks apply, without the links and the icon slot a subclass's
  // reset takes its locks for (a search makes a million items).
  FoundItemBase::resetCache(true);
  setFlag(kExists, true);
}

void FoundItemBase::construct(const Init& in) {
  initStep();
  const MacFS::FSCatalogInfo empty{};
  const MacFS::FSCatalogInfo& ci = in.catInfo ? *in.catInfo : empty;
  {
    std::lock_guard<ItemLock> g(mLock);
    if (in.parentRef) setFlag(kHasParentRef, true);
    mNodeFlags = ci.nodeFlags;
    mCreateDate = packDate(ci.createDate);
    mModDate = packDate(ci.contentModDate);
    mDataSize = ci.dataLogicalSize;
    if ((in.whichInfo & (MacFS::kFSCatInfoFinderInfo | MacFS::kFSCatInfoRsrcSizes)) ==
        (MacFS::kFSCatInfoFinderInfo | MacFS::kFSCatInfoRsrcSizes)) {
      mFinderFlags = ci.finderInfo.fdFlags;
      mRsrcSize = ci.rsrcLogicalSize;
      setFlag(kFinderLoaded, true);
    }
    mNodeID = in.nodeID;
    mDevID.store(in.devID, std::memory_order_relaxed);
    mChangeCount = 0;
  }
  setFlag(kOnNetwork, in.isOnNetwork);
  if (const uint16_t type = ci.permissions.fileMode & 0170000)
    setFlag(kPlainFile, type != 0040000 && type != 0120000 && !ci.IsDirectory());
  if (in.nodeID == 2) {
    setFlag(kHasParentRef, false);
    setFlag(kIsRoot, true);
  }

  // The ID: the parent's path (ending in "/") plus the POSIX name.
  {
    const std::string_view name(in.name);
    std::lock_guard<ItemLock> g(mLock);
    if (!in.parentPath.empty()) {
      if (in.folders)
        mID.assign(*in.folders, in.parentPath, name);
      else
        mID.assign(in.parentPath, name);
    } else if (in.ref) {
      mID.assign(in.ref->Path());
      if (mID.empty() && in.parentRef && !in.parentRef->Path().empty())
        mID.assign(in.parentRef->Path() == "/" ? "/" + std::string(name)
                                               : in.parentRef->Path() + "/" + std::string(name));
    }
    // The name is kept apart only when it is not the ID's last part (a
    // million items: no copy made to find out).
    if (nameMatchesID(name, mID)) {
      setExtraLocked(kXName, nullptr);
    } else {
      const std::string own(name);
      setExtraLocked(kXName, &own);
    }
    if (in.ref) setRefLocked(*in.ref);
    // The parent folder's path, when the parent reference is not the ID's folder.
    if (in.parentRef && !in.parentRef->Path().empty() && in.parentRef->Path() != parentOfRefLocked())
      setExtraLocked(kXParentPath, &in.parentRef->Path());
  }

  // Complete what the hit lacks. Only the fields this item keeps count; the
  // Finder flags and the resource-fork size are read on first use.
  constexpr uint32_t kWanted = MacFS::kFSCatInfoNodeFlags | MacFS::kFSCatInfoNodeID | MacFS::kFSCatInfoCreateDate |
                               MacFS::kFSCatInfoContentMod | MacFS::kFSCatInfoDataSizes;
  if ((~in.whichInfo & kWanted) != 0 && in.factsLater && in.ref && flag(kHasParentRef)) {
    setFlag(kIsFolder, (mNodeFlags & MacFS::kFSNodeIsDirectoryMask) != 0);
    setFlag(kFactsPending, true);
  } else if ((~in.whichInfo & kWanted) != 0) {
    updateNameCatInfoParent();
  } else {
    setFlag(kIsFolder, (mNodeFlags & MacFS::kFSNodeIsDirectoryMask) != 0);
    if (!flag(kHasParentRef) && !flag(kIsRoot)) updateParent();
  }
  reloadCache();
}

// ---------------------------------------------------------------- refresh steps

void FoundItemBase::updateNameCatInfoParent() {
  for (int attempt = 1; attempt <= 2; ++attempt) {
    std::string path;
    uint64_t dev, ino;
    {
      std::lock_guard<ItemLock> g(mLock);
      if (!flag(kHasRef)) return;
      path = refPathLocked();
      dev = mRefDev;
      ino = mRefIno;
    }
    int err = 0;
    auto f = FoundItemFs::Read(path, flag(kFollowLink), &err);
    if (!f && !FoundItemFs::Gone(err)) {
      // A fact that cannot be read is no sign that the item is gone: it
      // keeps what it has (the hit's facts).
      std::lock_guard<ItemLock> g(mLock);
      setFlag(kIsFolder, (mNodeFlags & MacFS::kFSNodeIsDirectoryMask) != 0);
      setFlag(kFactsPending, false);
      return;
    }
    // A path that now holds another item is a failed read of this one
    // (identity 0 means "unknown": whatever is there is taken).
    if (f && (ino == 0 ? mayTakeIdentity(f->ino) : f->ino == ino && (dev == 0 || f->dev == dev))) {
      std::optional<FoundItemFs::Facts> parent;
      if (!f->isRoot) parent = FoundItemFs::Read(ParentOf(path));
      std::lock_guard<ItemLock> g(mLock);
      mNodeFlags = f->nodeFlags;
      mCreateDate = packDate(f->createDate);
      mModDate = packDate(f->modDate);
      mDataSize = f->dataSize;
      setFlag(kFinderLoaded, false);
      const std::string name = NameOf(path);
      if (!name.empty()) setNameLocked(name);
      mRefDev = f->dev;
      mRefIno = f->ino;
      if (f->nodeID == 2) {
        setFlag(kHasParentRef, false);
        setFlag(kIsRoot, true);
      } else if (parent) {
        setExtraLocked(kXParentPath, nullptr);
        setFlag(kHasParentRef, true);
      }
      setFlag(kIsFolder, f->isDir);
      setFlag(kPlainFile, !f->isDir && !f->isSymlink);
      setFlag(kFactsPending, false);
      return;
    }
    if (attempt == 2) {
      disappeared();
      return;
    }
    if (!updateRefFromID()) return;
  }
}

void FoundItemBase::updateParent() {
  if (!flag(kExists) || !flag(kHasRef) || flag(kIsRoot)) return;
  std::string path;
  {
    std::lock_guard<ItemLock> g(mLock);
    path = refPathLocked();
  }
  int err = 0;
  if (!FoundItemFs::Read(path, flag(kFollowLink), &err)) {
    if (FoundItemFs::Gone(err)) disappeared();
    return;
  }
  auto parent = FoundItemFs::Read(ParentOf(path), false, &err);
  if (!parent) {
    if (FoundItemFs::Gone(err)) disappeared();
    return;
  }
  std::lock_guard<ItemLock> g(mLock);
  setExtraLocked(kXParentPath, nullptr);
  setFlag(kHasParentRef, true);
}

bool FoundItemBase::updateRefFromID() {
  // The item is looked for at its ID, the path it was found by, as it is:
  // a folder on the way that is a symbolic link stays the link (resolving
  // it would move the item to another branch of the tree).
  std::string id = ID();
  if (id.empty()) return false;
  int err = 0;
  auto f = FoundItemFs::Read(id, flag(kFollowLink), &err);
  if (!f && FoundItemFs::Gone(err)) {
    // A folder above it may have been renamed: the item is looked for by
    // what it is known by, and the reference follows it there (the ID
    // stays until UpdateIDFromRef).
    uint64_t dev, ino;
    uint32_t nodeID;
    {
      std::lock_guard<ItemLock> g(mLock);
      dev = mRefDev;
      ino = mRefIno;
      nodeID = mNodeID;
    }
    FoundItemFs::Resolved now = FoundItemFs::Resolve(id, dev, ino, flag(kFollowLink), listedID(ino, nodeID));
    if (now.path.empty() || now.path == id) {
      disappeared();
      return false;
    }
    resetCache(true);
    std::lock_guard<ItemLock> g(mLock);
    ++mChangeCount;
    mNodeID = now.facts.nodeID;
    setRefLocked(MacFS::Ref::FromKnown(now.path, now.facts.dev, now.facts.ino));
    return true;
  }
  if (!f) return false;
  if (gKeepFoundIdentity.load(std::memory_order_relaxed)) {
    // What the path names now is another object (found again by its
    // identity it would have been above): the item is gone, whatever is
    // there, above all through a link. A new search finds the new one.
    uint64_t dev, ino;
    {
      std::lock_guard<ItemLock> g(mLock);
      dev = mRefDev;
      ino = mRefIno;
    }
    if (ino == 0 ? !mayTakeIdentity(f->ino) : f->ino != ino || (dev != 0 && f->dev != dev)) {
      disappeared();
      return false;
    }
  }
  std::lock_guard<ItemLock> g(mLock);
  if (mID != id) {
    // Paths compare byte for byte here: a change of letter case is a rename.
    ++mChangeCount;
    setIDLocked(id);
    mNodeID = f->nodeID;
    if (f->nodeID == 2) {
      setFlag(kHasParentRef, false);
      setFlag(kIsRoot, true);
    }
  }
  setRefLocked(MacFS::Ref::FromKnown(id, f->dev, f->ino));
  return true;
}

bool FoundItemBase::mayTakeIdentity(uint64_t ino) const {
  if (!gKeepFoundIdentity.load(std::memory_order_relaxed)) return true;
  // The only number the search had is the one its folder's listing gave.
  uint32_t nodeID;
  {
    std::lock_guard<ItemLock> g(mLock);
    nodeID = mNodeID;
  }
  const uint32_t listed = listedID(0, nodeID);
  return listed != 0 && uint32_t(ino) == listed;
}

uint32_t FoundItemBase::listedID(uint64_t ino, uint32_t nodeID) {
  // A walk's match keeps the number its folder's listing gave as its node
  // ID until its identity is read (a name search reads none).
  return ino == 0 && nodeID != 2 ? nodeID : 0;
}

void FoundItemBase::disappeared() {
  std::lock_guard<ItemLock> g(mLock);
  setFlag(kExists, false);
  setFlag(kFactsPending, false);
  mChangeCount = -2;
  if (!mID.empty()) {
    const std::string last = mID.str();
    setExtraLocked(kXLastPath, &last);
  }
  clearRefLocked();
  std::string name = nameLocked();
  mID.clear();
  setNameLocked(name);
}

void FoundItemBase::resetCache(bool) {
  mFlags.fetch_or(kDirtyLSInfo | kDirtyKind | kLabelDirty, std::memory_order_acq_rel);
}

// ---------------------------------------------------------------- change tracking

int32_t FoundItemBase::ChangeCount() const {
  std::lock_guard<ItemLock> g(mLock);
  return mChangeCount;
}

// Refreshes. The steps of one refresh (re-read, re-resolve, re-key) must not
// interleave with another refresh of the same item, so each item has a
// refreshing bit: whoever sets it runs the refresh; no lock is held while
// the disk is read, and refreshes of different items never wait for each
// other. A change check that finds its item being refreshed by another
// thread answers from the counts as they are (the running refresh counts
// what it finds); a forced re-check or a re-read asked meanwhile is left as a
// request bit that the running refresh serves before it lets go.

bool FoundItemBase::beginRefresh(bool wait) {
  uint32_t f = mFlags.fetch_or(kRefreshing, std::memory_order_acq_rel);
  while (f & kRefreshing) {
    if (!wait) return false;
    mFlags.wait(f, std::memory_order_acquire);
    f = mFlags.fetch_or(kRefreshing, std::memory_order_acq_rel);
  }
  return true;
}

void FoundItemBase::endRefresh() {
  for (;;) {
    uint32_t f = mFlags.load(std::memory_order_acquire);
    if (f & (kAgainForced | kAgainCheck)) {
      mFlags.fetch_and(~(kAgainForced | kAgainCheck), std::memory_order_acq_rel);
      try {
        checkForChangesStep((f & kAgainForced) != 0);
      } catch (...) {
        // The bit must be let go whatever happened; the next check tries again.
      }
      continue;
    }
    if (f & kAgainDirty) {
      mFlags.fetch_and(~kAgainDirty, std::memory_order_acq_rel);
      resetCache(false);
      try {
        updateNameCatInfoParent();
        reloadCache();
      } catch (...) {}
      continue;
    }
    if (mFlags.compare_exchange_weak(f, f & ~kRefreshing, std::memory_order_acq_rel)) break;
  }
  mFlags.notify_all();
}

void FoundItemBase::requestRefresh(uint32_t bit) {
  // The request first, then the bit: a refresh that is just letting go sees
  // the request, or this thread gets the bit and serves it itself.
  mFlags.fetch_or(bit, std::memory_order_acq_rel);
  if (beginRefresh(false)) endRefresh();
}

bool FoundItemBase::HasChanged(int32_t lastCount) {
  if (lastCount != ChangeCount()) return true;
  if (!beginRefresh(false)) return false;  // another thread is checking this item
  try {
    checkForChangesStep(false);
  } catch (...) {
    endRefresh();
    throw;
  }
  endRefresh();
  return lastCount != ChangeCount();
}

void FoundItemBase::checkForChanges(bool force) { requestRefresh(force ? kAgainForced : kAgainCheck); }

bool FoundItemBase::lookBack() {
  // An item keeps the identity the search found: what its path holds later
  // is not it.
  if (gKeepFoundIdentity.load(std::memory_order_relaxed)) return false;
  std::string last;
  {
    std::lock_guard<ItemLock> g(mLock);
    const std::string* p = flag(kHasRef) || flag(kExists) ? nullptr : extraLocked(kXLastPath);
    if (!p) return false;
    last = *p;
  }
  auto f = FoundItemFs::Read(last, flag(kFollowLink));
  if (!f) return false;
  {
    std::lock_guard<ItemLock> g(mLock);
    setIDLocked(last);
    setExtraLocked(kXLastPath, nullptr);
    setRefLocked(MacFS::Ref::FromKnown(last, f->dev, f->ino));
    mNodeID = f->nodeID;
    mChangeCount = 0;
    setFlag(kExists, true);
  }
  // Its facts, its parent and its place in the tree are found anew.
  resetCache(true);
  updateNameCatInfoParent();
  reloadCache();
  return true;
}

void FoundItemBase::checkForChangesStep(bool force) {
  std::string refPath, id;
  uint64_t dev, ino;
  uint32_t nodeID;
  if (!flag(kHasRef)) {
    lookBack();
    return;
  }
  {
    std::lock_guard<ItemLock> g(mLock);
    if (!flag(kHasRef)) return;
    refPath = refPathLocked();
    mID.copy_to(id);
    dev = mRefDev;
    ino = mRefIno;
    nodeID = mNodeID;
  }
  // Where the reference's item is now, and its node ID.
  FoundItemFs::Resolved now = FoundItemFs::Resolve(refPath, dev, ino, flag(kFollowLink), listedID(ino, nodeID));
  // Where the item is cannot be read now: nothing is known to have changed.
  if (now.unreadable) return;
  uint32_t n = now.path.empty() ? 0 : now.facts.nodeID;
  const std::string& p = now.path;
  if (!force && n == nodeID && p == id) return;
  if (force) resetCache(true);
  if (p.empty()) {
    {
      std::lock_guard<ItemLock> g(mLock);
      ++mChangeCount;
    }
    updateRefFromID();
  } else {
    {
      std::lock_guard<ItemLock> g(mLock);
      ++mChangeCount;
    }
    resetCache(p != id);
    std::lock_guard<ItemLock> g(mLock);
    mNodeID = n;
    if (n == 2) {
      setFlag(kHasParentRef, false);
      setFlag(kIsRoot, true);
    }
    // The reference follows the item; the ID stays until UpdateIDFromRef.
    setRefLocked(MacFS::Ref::FromKnown(p, now.facts.dev, now.facts.ino));
  }
  updateNameCatInfoParent();
  reloadCache();
}

void FoundItemBase::UpdateIDFromRef() {
  // The rebuild worker re-keys an item right after its check: it waits for
  // another thread's refresh of the item to end.
  beginRefresh(true);
  struct End {
    FoundItemBase* self;
    ~End() { self->endRefresh(); }
  } end{this};
  std::string refPath;
  uint64_t dev, ino;
  uint32_t nodeID;
  {
    std::lock_guard<ItemLock> g(mLock);
    if (!flag(kHasRef)) return;
    refPath = refPathLocked();
    dev = mRefDev;
    ino = mRefIno;
    nodeID = mNodeID;
  }
  // The reference's current path, whatever it is (empty when it no longer
  // leads to the item).
  FoundItemFs::Resolved now = FoundItemFs::Resolve(refPath, dev, ino, flag(kFollowLink), listedID(ino, nodeID));
  if (now.unreadable) return;  // the ID stays what it was
  std::lock_guard<ItemLock> g(mLock);
  std::string name = nameLocked();
  mID.assign(now.path);
  setRefPathLocked(now.path.empty() ? &refPath : nullptr);
  setNameLocked(name);
}

void FoundItemBase::markDirtyNoMove() { requestRefresh(kAgainDirty); }

// ---------------------------------------------------------------- dates

// What a batch of dates holds: the locale, and whether its short format
// shows only the date's and the time's fields (no zone name), so that a
// date made of local fields gives the text Qt gives for the local time.
struct FoundItemBase::LocalDates::Held {
  QLocale locale;
  bool fieldsOnly = false;
};

namespace {
thread_local FoundItemBase::LocalDates* tLocalDates = nullptr;
}  // namespace

FoundItemBase::LocalDates::LocalDates() {
  if (tLocalDates) return;
  // Qt reads the zone again (tzset) before each conversion to local time;
  // localtime_r uses what the last read found.
  ::tzset();
  mHeld = new Held;
  mHeld->fieldsOnly = !mHeld->locale.dateTimeFormat(QLocale::ShortFormat).contains(u't');
  tLocalDates = this;
}

FoundItemBase::LocalDates::~LocalDates() {
  if (!mHeld) return;
  tLocalDates = nullptr;
  delete mHeld;
}

std::string FoundItemBase::dateToString(const MacFS::UTCDateTime& d) {
  uint64_t v = d.Seconds();
  // A zero date is a date the file system does not keep (no birth time):
  // it shows empty rather than as 1 January 1970.
  if (v == 0) return std::string();
  const qint64 unix = qint64(v) - qint64(MacFS::kMacEpochOffset);
  // In a batch, a date Qt converts with localtime_r (from 1970 to 2038; Qt
  // treats the others apart) is converted here the same way, without
  // reading the zone again.
  if (const LocalDates* batch = tLocalDates; batch && batch->mHeld->fieldsOnly && unix >= 0 && unix <= INT32_MAX) {
    const time_t t = time_t(unix);
    tm local{};
    if (::localtime_r(&t, &local) && local.tm_sec < 60) {
      const QDateTime fields(QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                             QTime(local.tm_hour, local.tm_min, local.tm_sec), QTimeZone::utc());
      return batch->mHeld->locale.toString(fields, QLocale::ShortFormat).toStdString();
    }
  }
  QDateTime t = QDateTime::fromSecsSinceEpoch(unix, QTimeZone::utc()).toLocalTime();
  return QLocale().toString(t, QLocale::ShortFormat).toStdString();
}
