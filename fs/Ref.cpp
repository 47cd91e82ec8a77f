#include "core/Exceptions.h"
#include "fs/Ref.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "core/AppServices.h"
#include "core/AsInvokingUser.h"
#include "fs/CatalogBulkInfo.h"
#include "fs/FileOps.h"
#include "fs/IconNames.h"
#include "fs/Iterator.h"
#include "fs/Volumes.h"
#include "platform/PathParts.h"
#include "platform/Syscalls.h"
#include "platform/Tags.h"
#include "platform/Xattr.h"
#include "platform/Ascii.h"
#include "platform/AttributeFile.h"
#include "platform/Privileges.h"

namespace MacFS {

namespace {

constexpr int kNoFollow = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;

struct Stx {
  struct statx st;
  int err = 0;
  bool ok() const { return err == 0; }
  uint64_t dev() const { return makedev(st.stx_dev_major, st.stx_dev_minor); }
  bool isMountRoot() const { return Platform::IsMountRoot(st); }
};

Stx lstatx(const std::string& path, unsigned mask, bool follow = false) {
  Stx s;
  if (Platform::Statx(AT_FDCWD, path.c_str(), follow ? AT_NO_AUTOMOUNT : kNoFollow, mask | STATX_TYPE | STATX_INO,
                      &s.st) != 0)
    s.err = errno;
  return s;
}

std::string realPath(const std::string& p, int& err) {
  char* r = ::realpath(p.c_str(), nullptr);
  if (!r) {
    err = errno;
    return {};
  }
  std::string s(r);
  ::free(r);
  err = 0;
  return s;
}

using Platform::NameOf;
using Platform::ParentOf;

bool validName(const std::string& n) {
  return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos && n.find('\0') == std::string::npos &&
         n.size() <= NAME_MAX;
}

std::vector<std::string> readHiddenList(const std::string& folder) { return HiddenList::LoadPath(folder).names(); }

// The absolute form of a path without touching the file system.
std::string absoluteLexical(const std::string& path) {
  std::string p = path;
  if (p.empty() || p[0] != '/') {
    char buf[4096];
    if (!::getcwd(buf, sizeof buf)) return {};
    p = std::string(buf) + "/" + p;
  }
  // Drop "." and empty components and resolve ".." by name.
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string c = p.substr(i, j - i);
    if (c == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!c.empty() && c != ".") {
      parts.push_back(std::move(c));
    }
    i = j + 1;
  }
  std::string out;
  for (const auto& c : parts) out += "/" + c;
  return out.empty() ? "/" : out;
}

// On the GUI thread an item on a network volume is not touched at all: a
// hung server would freeze the window. Such references carry no identity.
bool mustNotTouch(const std::string& absPath) { return OnEventLoopThread() && IsOnNetworkVolume(absPath); }

}  // namespace

// ---------------------------------------------------------------- packages, .hidden

bool IsPackageName(std::string_view name) {
  static constexpr std::string_view kExt[] = {
      ".app",  ".bundle",    ".framework",     ".plugin",       ".kext",        ".pkg",      ".mpkg",
      ".rtfd", ".xcodeproj", ".photoslibrary", ".sparsebundle", ".qlgenerator", ".prefpane", ".wdgt"};
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view ext = name.substr(dot);
  for (std::string_view e : kExt)
    if (Platform::EqualsAsciiCaseBlind(ext, e)) return true;
  return false;
}

namespace {

// Every ".hidden" list is read here: opened relative to the folder the
// caller holds (or by its path, relative to nothing), the list itself never
// through a link, with whatever right to read the calling thread has (in the
// root copy a reader thread's: what the administrator hid in a folder only
// root may read stays hidden to the copy). Only a regular file is a list
// (platform/AttributeFile: a FIFO or a device in its place would block the
// reader or never end). A list longer than kMaxBytes is read to its last
// whole line within them.
std::vector<std::string> readHiddenNames(int dirfd, const char* name) {
  std::string text;
  bool cut = false;
  if (Platform::ReadAttributeFile(dirfd, name, HiddenList::kMaxBytes, Platform::FinalLink::Refuse, text, &cut) != 0)
    return {};
  if (cut) text.resize(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
  std::vector<std::string> names;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // A list edited with CR LF line ends: no name ends in a CR (the list
    // is written back with LF alone, so such a name could not come back).
    while (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) names.push_back(std::move(line));
    start = end + 1;
  }
  return names;
}

}  // namespace

namespace {
thread_local unsigned tHiddenListLoads = 0;
}  // namespace

unsigned HiddenList::LoadsOnThisThread() { return tHiddenListLoads; }

HiddenList HiddenList::Load(int dirfd) {
  ++tHiddenListLoads;
  HiddenList l;
  l.mNames = readHiddenNames(dirfd, ".hidden");
  return l;
}

HiddenList HiddenList::LoadPath(const std::string& folder) {
  // One open of the list itself (most folders have none: one failed
  // look-up), rather than opening the folder first; the folder's path is
  // followed as before, the list itself never through a link.
  if (folder.empty()) return {};
  ++tHiddenListLoads;
  std::string path = folder;
  if (path.back() != '/') path += '/';
  path += ".hidden";
  HiddenList l;
  l.mNames = readHiddenNames(AT_FDCWD, path.c_str());
  return l;
}

bool HiddenList::Contains(std::string_view name) const {
  for (const auto& n : mNames)
    if (n == name) return true;
  return false;
}

Ref::Ref(const Ref& o)
    : mPath(o.mPath), mDev(o.mDev), mIno(o.mIno), mLastErrCode(o.LastErrCode()), mLastErrno(o.LastErrno()) {}

Ref& Ref::operator=(const Ref& o) {
  if (this != &o) {
    mPath = o.mPath;
    mDev = o.mDev;
    mIno = o.mIno;
    mLastErrCode.store(o.LastErrCode(), std::memory_order_relaxed);
    mLastErrno.store(o.LastErrno(), std::memory_order_relaxed);
  }
  return *this;
}

Ref::Ref(Ref&& o) noexcept
    : mPath(std::move(o.mPath)), mDev(o.mDev), mIno(o.mIno), mLastErrCode(o.LastErrCode()), mLastErrno(o.LastErrno()) {}

Ref& Ref::operator=(Ref&& o) noexcept {
  mPath = std::move(o.mPath);
  mDev = o.mDev;
  mIno = o.mIno;
  mLastErrCode.store(o.LastErrCode(), std::memory_order_relaxed);
  mLastErrno.store(o.LastErrno(), std::memory_order_relaxed);
  return *this;
}

void Ref::record(const Status& s) const {
  mLastErrCode.store(s.code, std::memory_order_relaxed);
  mLastErrno.store(s.err, std::memory_order_relaxed);
}

Ref Ref::FromKnown(std::string path, uint64_t dev, uint64_t ino) {
  Ref r;
  r.mPath = std::move(path);
  r.mDev = dev;
  r.mIno = ino;
  return r;
}

// On the event loop a reference to an item on a network volume is made from
// the path alone (mountinfo decides): a stat there could hang the GUI.
static std::optional<Ref> networkRefOnEventLoop(const std::string& path) {
  if (!OnEventLoopThread()) return std::nullopt;
  std::string abs = absoluteLexical(path);
  if (abs.empty() || !IsOnNetworkVolume(abs)) return std::nullopt;
  return Ref::FromKnown(std::move(abs), 0, 0);
}

std::optional<Ref> Ref::FromPOSIXPathWithFollowingSymlinks(const std::string& path, Status* status) {
  auto fail = [&](int e) -> std::optional<Ref> {
    if (status) *status = Status::FromErrno(e);
    return std::nullopt;
  };
  if (path.empty()) return fail(ENOENT);
  if (std::optional<Ref> r = networkRefOnEventLoop(path)) {
    if (status) *status = Status{};
    return r;
  }
  int err = 0;
  std::string real = realPath(path, err);
  if (real.empty()) return fail(err);
  Stx s = lstatx(real, 0);
  if (!s.ok()) return fail(s.err);
  if (status) *status = Status{};
  return FromKnown(std::move(real), s.dev(), s.st.stx_ino);
}

std::optional<Ref> Ref::FromPOSIXPathNotFollowingSymlink(const std::string& path, Status* status) {
  auto fail = [&](int e) -> std::optional<Ref> {
    if (status) *status = Status::FromErrno(e);
    return std::nullopt;
  };
  if (path.empty()) return fail(ENOENT);
  if (std::optional<Ref> r = networkRefOnEventLoop(path)) {
    if (status) *status = Status{};
    return r;
  }
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p == "/") return FromPOSIXPathWithFollowingSymlinks("/", status);
  std::string leaf = NameOf(p);
  std::string parent = ParentOf(p);
  if (leaf == "." || leaf == "..") return FromPOSIXPathWithFollowingSymlinks(p, status);
  int err = 0;
  std::string realParent = realPath(parent, err);
  if (realParent.empty()) return fail(err);
  Stx ps = lstatx(realParent, 0);
  if (!ps.ok()) return fail(ps.err);
  if (!S_ISDIR(ps.st.stx_mode)) return fail(ENOTDIR);
  std::string full = realParent == "/" ? "/" + leaf : realParent + "/" + leaf;
  Stx s = lstatx(full, 0);
  if (!s.ok()) return fail(s.err);
  if (status) *status = Status{};
  return FromKnown(std::move(full), s.dev(), s.st.stx_ino);
}

bool Ref::Exists() const {
  if (mPath.empty()) return false;
  Stx s = lstatx(mPath, 0);
  if (!s.ok()) return false;
  return sameItem(s.dev(), s.st.stx_ino);
}

bool Ref::sameItem(uint64_t dev, uint64_t ino) const {
  // Without a device the identity came from a directory listing (d_ino),
  // which overlayfs need not keep equal to st_ino: the path decides.
  if (mIno == 0 || mDev == 0) return true;
  return dev == mDev && ino == mIno;
}

bool Ref::actsOn(uint64_t dev, uint64_t ino) const {
  // The root copy changes only an item it knows by the identity its search
  // read: without one, whatever the path names now could be anything.
  if ((mIno == 0 || mDev == 0) && App::RunsAsRoot()) return false;
  return sameItem(dev, ino);
}

std::string Ref::MakePath() const {
  if (mPath.empty()) {
    record(Status{fnfErr, ENOENT});
    return {};
  }
  if (mIno == 0 && mustNotTouch(mPath)) {
    record(Status{});
    return mPath;
  }
  Stx s = lstatx(mPath, 0);
  if (!s.ok()) {
    record(Status::FromErrno(s.err));
    return {};
  }
  if (!sameItem(s.dev(), s.st.stx_ino)) {
    // Another item has taken the name: ours is gone.
    record(Status{fnfErr, ENOENT});
    return {};
  }
  record(Status{});
  return mPath;
}

std::string Ref::Name() const { return mPath.empty() ? std::string() : NameOf(mPath); }

std::string Ref::MakeURL() const {
  if (mPath.empty()) return {};
  static const char* hex = "0123456789ABCDEF";
  std::string url = "file://";
  url.reserve(url.size() + mPath.size() * 3 / 2);
  for (unsigned char c : mPath) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      url.push_back(char(c));
    } else {
      url.push_back('%');
      url.push_back(hex[c >> 4]);
      url.push_back(hex[c & 15]);
    }
  }
  Stx s = lstatx(mPath, 0);
  if (s.ok() && S_ISDIR(s.st.stx_mode) && url.back() != '/') url.push_back('/');
  return url;
}

std::unique_ptr<Iterator> Ref::NewIterator(bool subtree) const { return Iterator::Open(*this, subtree ? 1 : 0); }

std::optional<FSCatalogInfo> Ref::CatalogInfo(uint32_t whichInfo) const {
  Stx s = lstatx(mPath, StatxMaskFor(whichInfo) | STATX_MNT_ID | STATX_MODE);
  if (mPath.empty()) s.err = ENOENT;
  if (!s.ok()) {
    record(Status::FromErrno(s.err));
    return std::nullopt;
  }
  FSCatalogInfo info;
  bool root = s.isMountRoot();
  FillFromStatx(s.st, whichInfo, root, info);
  if ((whichInfo & kFSCatInfoParentDirID) && !root) {
    Stx ps = lstatx(ParentOf(mPath), 0, true);
    if (ps.ok()) {
      info.parentDirID = ps.isMountRoot() ? 2u : uint32_t(ps.st.stx_ino);
      info.parentInode = ps.st.stx_ino;
    }
  }
  if (whichInfo & (kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo | kFSCatInfoRsrcSizes))
    FillFinderInfo(AT_FDCWD, mPath.c_str(), S_ISLNK(s.st.stx_mode), whichInfo, info);
  record(Status{});
  return info;
}

OSErr Ref::GetCatalogInfo(int32_t wants, uint32_t whichInfo, std::unique_ptr<CatalogBulkInfo>& records,
                          std::optional<Ref>& parent) const {
  Stx s = lstatx(mPath, 0);
  if (mPath.empty()) s.err = ENOENT;
  if (!s.ok()) {
    parent.reset();
    record(Status::FromErrno(s.err));
    return LastErrCode();
  }
  parent = s.isMountRoot() ? std::nullopt : FromPOSIXPathWithFollowingSymlinks(ParentOf(mPath));
  if (wants == 0 && whichInfo == 0) {
    record(Status{});
    return noErr;
  }
  auto bulk = std::make_unique<CatalogBulkInfo>(1, wants);
  OSErr e = UpdateCatalogInfo(whichInfo, bulk.get(), 1, nullptr);
  record(Status{e, e ? LastErrno() : 0});
  if (e == noErr) {
    if (wants & kWantsRefs) bulk->SetRef(1, *this);
    if (wants & kWantsNames) bulk->SetName(1, Name());
    if (wants & kWantsSpecs) {
      Spec sp;
      sp.vRefNum = VolumeRefNumFromStatx(mPath);
      sp.parID = parent ? parent->NodeID() : 1;
      sp.name = Name();
      sp.parentPath = ParentOf(mPath);
      bulk->SetSpec(1, std::move(sp));
    }
    bulk->SetCount(1);
  }
  records = std::move(bulk);
  return e;
}

int32_t Ref::VolumeRefNumFromStatx(const std::string& path) {
  Stx s = lstatx(path, STATX_MNT_ID);
  return s.ok() && (s.st.stx_mask & STATX_MNT_ID) ? int32_t(s.st.stx_mnt_id) : 0;
}

OSErr Ref::UpdateCatalogInfo(uint32_t whichInfo, CatalogBulkInfo* records, int32_t entry,
                             std::optional<Ref>* parent) const {
  if (parent) *parent = Parent2();
  if (!records) {
    Stx s = lstatx(mPath, 0);
    if (mPath.empty()) s.err = ENOENT;
    return s.ok() ? noErr : CodeFromErrno(s.err);
  }
  OSErr keep = LastErrCode();
  int keepErrno = LastErrno();
  auto info = CatalogInfo(whichInfo);
  OSErr e = info ? noErr : LastErrCode();
  record(Status{keep, keepErrno});
  if (!info) return e;
  if ((records->Wants() & kWantsCatInfo) && entry >= 1 && entry <= records->Capacity())
    *records->CatInfoPtr(entry) = *info;
  return noErr;
}

std::optional<Ref> Ref::Parent2() const {
  Stx s = lstatx(mPath, 0);
  if (mPath.empty()) s.err = ENOENT;
  if (!s.ok()) {
    record(Status::FromErrno(s.err));
    return std::nullopt;
  }
  record(Status{});
  if (s.isMountRoot() || mPath == "/") return std::nullopt;
  Status st;
  auto p = FromPOSIXPathWithFollowingSymlinks(ParentOf(mPath), &st);
  if (!p) record(st);
  return p;
}

bool Ref::Equals(const Ref& other) const {
  if (mPath.empty() || other.mPath.empty()) return mPath.empty() && other.mPath.empty();
  if (mIno != 0 && other.mIno != 0 && mDev != 0 && other.mDev != 0) return mDev == other.mDev && mIno == other.mIno;
  return mPath == other.mPath;  // an identity is unknown
}

int32_t Ref::VRefNum() const {
  Stx s = lstatx(mPath, STATX_MNT_ID);
  if (mPath.empty()) s.err = ENOENT;
  record(s.ok() ? Status{} : Status::FromErrno(s.err));
  return s.ok() ? int32_t(s.st.stx_mnt_id) : 0;
}

uint32_t Ref::NodeID() const {
  Stx s = lstatx(mPath, 0);
  if (mPath.empty()) s.err = ENOENT;
  record(s.ok() ? Status{} : Status::FromErrno(s.err));
  if (!s.ok()) return 0;
  return s.isMountRoot() ? 2u : uint32_t(s.st.stx_ino);
}

int32_t Ref::ParentID() const {
  Stx s = lstatx(mPath, 0);
  if (mPath.empty()) s.err = ENOENT;
  if (!s.ok()) {
    record(Status::FromErrno(s.err));
    return 0;
  }
  if (s.isMountRoot() || mPath == "/") {
    record(Status{});
    return 1;
  }
  Stx ps = lstatx(ParentOf(mPath), 0, true);
  record(ps.ok() ? Status{} : Status::FromErrno(ps.err));
  if (!ps.ok()) return 0;
  return ps.isMountRoot() ? 2 : int32_t(uint32_t(ps.st.stx_ino));
}

bool Ref::IsFolder() const {
  Stx s = lstatx(mPath, 0);
  if (mPath.empty()) s.err = ENOENT;
  record(s.ok() ? Status{} : Status::FromErrno(s.err));
  return s.ok() && S_ISDIR(s.st.stx_mode);
}

bool Ref::IsAliasFile() const {
  Stx s = lstatx(mPath, 0);
  return !mPath.empty() && s.ok() && S_ISLNK(s.st.stx_mode);
}

bool Ref::Rename(const std::string& newName) {
  auto fail = [&](Status s) {
    record(s);
    if (s.code != fnfErr && s.code != bdNamErr) Exceptions::SystemDebugLog("Renaming error: " + std::to_string(s.code));
    return false;
  };
  if (mPath.empty()) return fail(Status{fnfErr, ENOENT});
  if (!validName(newName)) return fail(Status{bdNamErr, EINVAL});
  if (mPath == "/") return fail(Status{fBsyErr, EBUSY});
  std::string parent = ParentOf(mPath);
  std::string target = parent == "/" ? "/" + newName : parent + "/" + newName;
  if (::renameat2(AT_FDCWD, mPath.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    int e = errno;
    if (e != EINVAL && e != ENOSYS) return fail(Status::FromErrno(e));
    // The file system cannot refuse atomically: check first, then rename.
    // (A name made by someone else in between would still be replaced.)
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0) return fail(Status{dupFNErr, EEXIST});
    if (::rename(mPath.c_str(), target.c_str()) != 0) return fail(Status::FromErrno(errno));
  }
  mPath = std::move(target);
  record(Status{});
  return true;
}

OSErr Ref::GetLaunchServicesInfo(uint32_t /*which*/, LSItemInfoRecord& info) const {
  info = LSItemInfoRecord{};
  Stx s = lstatx(mPath, 0);
  if (mPath.empty()) s.err = ENOENT;
  if (!s.ok()) return CodeFromErrno(s.err);
  std::string name = Name();
  if (S_ISLNK(s.st.stx_mode)) info.flags |= kLSItemInfoIsSymlink | kLSItemInfoIsAliasFile;
  if (S_ISDIR(s.st.stx_mode) && IsPackageName(name)) info.flags |= kLSItemInfoIsPackage;
  if (Invisible()) info.flags |= kLSItemInfoIsInvisible;
  FSCatalogInfo fi;
  FillFinderInfo(AT_FDCWD, mPath.c_str(), S_ISLNK(s.st.stx_mode), kFSCatInfoFinderInfo, fi);
  info.filetype = fi.finderInfo.fdType;
  info.creator = fi.finderInfo.fdCreator;
  return noErr;
}

std::string Ref::GetKindText() const {
  if (mPath.empty()) return {};
  // As every kind shown: a link as a link, a file's first bytes read only
  // when it is a regular file (fs/IconNames, platform/AttributeFile).
  return Icons::KindOfPath(mPath);
}

int Ref::Label() const {
  if (mPath.empty()) return 0;
  FSCatalogInfo fi;
  FillFinderInfo(AT_FDCWD, mPath.c_str(), false, kFSCatInfoFinderInfo, fi);
  return fi.Label();
}

bool Ref::SetLabel(int label) {
  if (mPath.empty()) return false;
  return changeTags([label](std::vector<std::string> tags) { return Platform::Tags::WithLabel(tags, label & 7); });
}

bool Ref::WriteTags(const std::vector<std::string>& tags) {
  if (mPath.empty()) return false;
  return changeTags([&tags](const std::vector<std::string>&) { return tags; });
}

bool Ref::changeTags(const std::function<std::vector<std::string>(std::vector<std::string>)>& change) {
  // The item is opened in its held folder without following a link and must
  // be the item found (its folder swapped for a link, say, names another):
  // the tags are read from and written to that open item, whatever its path
  // names meanwhile. No file is made, so the root copy may do it as root.
  int err = 0;
  const int dirfd = openFolderForChange(err);
  if (dirfd < 0) {
    record(Status::FromErrno(err));
    return false;
  }
  const std::string name = Name();
  const int fd = ::openat(dirfd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  err = fd < 0 ? errno : 0;
  ::close(dirfd);
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) != 0) err = errno;
  if (!err && !actsOn(uint64_t(st.st_dev), uint64_t(st.st_ino))) err = ESTALE;
  if (!err && S_ISLNK(st.st_mode)) err = EPERM;  // a link carries no user attributes
  if (!err) {
    const std::vector<std::string> tags = Platform::Tags::ReadFd(fd).value_or(std::vector<std::string>());
    // The administrator labels any item found: in the root copy, the right
    // to write another's attributes for this one write on the open item.
    Privileges::Raise raised(Privileges::kDacOverride | Privileges::kFowner);
    if (!raised.ok() || !Platform::Tags::WriteFd(fd, change(tags))) err = errno ? errno : EIO;
  }
  if (fd >= 0) ::close(fd);
  record(err == ESTALE ? Status{fnfErr, ESTALE} : err ? Status::FromErrno(err) : Status{});
  return err == 0;
}

bool Ref::Invisible() const {
  if (mPath.empty()) {
    record(Status{fnfErr, ENOENT});
    return false;
  }
  Stx s = lstatx(mPath, 0);
  if (!s.ok()) {
    record(Status::FromErrno(s.err));
    return false;
  }
  record(Status{});
  std::string name = Name();
  if (!name.empty() && name[0] == '.' && name != "/") return true;
  if (mPath == "/") return false;
  auto hidden = readHiddenList(ParentOf(mPath));
  return std::find(hidden.begin(), hidden.end(), name) != hidden.end();
}

namespace {

// Adds or removes `name` in the ".hidden" of the open folder: read there,
// written to a new temporary file beside it (O_EXCL: never an existing file,
// link or FIFO) and renamed over it. Returns 0 or the errno.
int changeHiddenList(int dirfd, const std::string& name, bool invisible, bool rootsFile) {
  std::vector<std::string> names = HiddenList::Load(dirfd).names();
  if (invisible && std::find(names.begin(), names.end(), name) == names.end())
    names.push_back(name);
  else
    names.erase(std::remove(names.begin(), names.end(), name), names.end());
  std::string text;
  for (const auto& n : names) text += n + "\n";
  // Through a temporary file and rename, so a reader never sees half a list.
  const std::string tmp = ".hidden.zv-tmp" + std::to_string(::getpid());
  int fd = ::openat(dirfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EEXIST) {
    // Left by a copy of this id that died, or put there by someone: removed
    // (a link itself, never what it names), never opened.
    if (::unlinkat(dirfd, tmp.c_str(), 0) != 0) return EEXIST;
    fd = ::openat(dirfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  }
  if (fd < 0) return errno;
  int e = 0;
  // A list in a folder only root may write stays root's own file.
  if (rootsFile && ::geteuid() != 0 && ::fchown(fd, 0, 0) != 0) e = errno;
  for (size_t done = 0; done < text.size() && !e;) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n > 0)
      done += size_t(n);
    else if (n == 0 || errno != EINTR)
      e = n == 0 ? EIO : errno;
  }
  if (::close(fd) != 0 && !e) e = errno;
  if (!e && ::renameat(dirfd, tmp.c_str(), dirfd, ".hidden") != 0) e = errno;
  if (e) ::unlinkat(dirfd, tmp.c_str(), 0);
  return e;
}

}  // namespace

int Ref::openFolderForChange(int& err) const {
  if (mPath.empty() || mPath == "/") {
    err = mPath.empty() ? ENOENT : EBUSY;
    return -1;
  }
  const int dirfd = Files::OpenFolderForChange(ParentOf(mPath), err);
  if (dirfd < 0) return -1;
  Stx s;
  if (Platform::Statx(dirfd, Name().c_str(), kNoFollow, STATX_TYPE | STATX_INO, &s.st) != 0) {
    err = errno == ENOENT ? ESTALE : errno;
  } else if (!actsOn(s.dev(), s.st.stx_ino)) {
    err = ESTALE;  // the name there is another item by now
  } else {
    return dirfd;
  }
  ::close(dirfd);
  return -1;
}

void Ref::SetInvisible(bool invisible) {
  if (!mPath.empty() && !Exists()) {
    record(Status{fnfErr, ESTALE});
    return;
  }
  bool now = Invisible();
  if (LastErrCode() != noErr || now == invisible) return;
  std::string name = Name();
  if (!invisible && !name.empty() && name[0] == '.') {
    record(Status{errFSOperationNotSupported, ENOTSUP});
    return;
  }
  // The folder is held from the check to the rename, so a folder swapped
  // for a link meanwhile changes nothing. In the root copy the list is
  // written with the user's identity where that user may write the folder,
  // so that it is the user's own file; in a folder only root may write, the
  // user can change nothing on the way, and root writes it.
  int e = 0;
  const int dirfd = openFolderForChange(e);
  if (dirfd >= 0) {
    std::optional<App::AsInvokingUser> asUser;
    std::optional<Privileges::Raise> raised;
    const bool root = App::RunsAsRoot();
    if (root && Files::InvokingUserMayWriteIn(dirfd))
      asUser.emplace();
    else if (root)
      raised.emplace(Privileges::kDacOverride | Privileges::kFowner | Privileges::kChown);
    e = (asUser && !asUser->ok()) || (raised && !raised->ok())
            ? EPERM
            : changeHiddenList(dirfd, name, invisible, raised.has_value());
    raised.reset();
    asUser.reset();
    ::close(dirfd);
  }
  if (e == ESTALE)
    record(Status{fnfErr, ESTALE});
  else
    record(e ? Status::FromErrno(e) : Status{});
}

}  // namespace MacFS
