// Flat iteration and the catalog search.
//
// The flat iterator is a directory fd, a getdents64 buffer of its own and a
// cursor into it; a batch takes entries from the buffer, refilling it as
// needed, and stat's an entry only when whichInfo asks for more than the
// name and type.
//
// The catalog search runs a ParallelWalk on a thread of its own
// ("zv-catsearch", which leads the walk's workers). The walk's visitor tests
// each entry against the SearchParams — name first, on the raw d_name; statx
// and xattrs only when the block needs them — and stat's matches for the
// fields whichInfo asks for while still on the worker. A caller's entry
// test (what the block cannot decide) runs there too, after the block,
// through the folder the worker holds open. Matched batches go to a
// bounded queue:
//
//     workers --OnBatch--> [ queue: up to kQueueFactor x maxCount matches ] --CatalogSearch()--> caller
//                 (blocks while full)                          (waits for maxCount, ~16 ms with a hit,
//                                                               the block's Timeout, or the end)
//
// A caller that stops calling leaves the workers waiting on the full queue:
// the search is paused, not lost. Cancel() (or the destructor) stops the
// walk; OnBatch returns at once once the walk is stopped.
#include "core/Exceptions.h"
#include "fs/Iterator.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "fs/ParallelWalk.h"
#include "fs/SearchParams.h"
#include "platform/Privileges.h"
#include "platform/Syscalls.h"

namespace MacFS {

namespace {
thread_local OSErr tLastConstructorError = 0;
constexpr size_t kFlatBufSize = 32 * 1024;
constexpr size_t kQueueFactor = 4;

std::string joinPath(const std::string& folder, std::string_view name) {
  std::string p;
  p.reserve(folder.size() + 1 + name.size());
  p = folder;
  if (p.empty() || p.back() != '/') p.push_back('/');
  p.append(name);
  return p;
}
}  // namespace

// ---------------------------------------------------------------- the catalog search

namespace {

// Finder information travels from the worker to the records in a match's
// extra bytes: FInfo (16), FXInfo (16), resource-fork length (8), filled bits (4).
static_assert(ParallelWalk::Entry::kExtraSize >= 44);

void packFinder(const FSCatalogInfo& fi, unsigned char* out) {
  std::memcpy(out, &fi.finderInfo.fdType, 4);
  std::memcpy(out + 4, &fi.finderInfo.fdCreator, 4);
  std::memcpy(out + 8, &fi.finderInfo.fdFlags, 2);
  std::memcpy(out + 10, &fi.finderInfo.fdLocation, 4);
  std::memcpy(out + 14, &fi.finderInfo.fdFldr, 2);
  std::memcpy(out + 16, &fi.extFinderInfo.fdIconID, 2);
  std::memcpy(out + 18, fi.extFinderInfo.fdRes.data(), 6);
  std::memcpy(out + 24, &fi.extFinderInfo.fdScript, 1);
  std::memcpy(out + 25, &fi.extFinderInfo.fdXFlags, 1);
  std::memcpy(out + 26, &fi.extFinderInfo.fdComment, 2);
  std::memcpy(out + 28, &fi.extFinderInfo.fdPutAway, 4);
  std::memcpy(out + 32, &fi.rsrcLogicalSize, 8);
  std::memcpy(out + 40, &fi.filled, 4);
}

void unpackFinder(const unsigned char* in, uint32_t bits, FSCatalogInfo& fi) {
  std::memcpy(&fi.finderInfo.fdType, in, 4);
  std::memcpy(&fi.finderInfo.fdCreator, in + 4, 4);
  std::memcpy(&fi.finderInfo.fdFlags, in + 8, 2);
  std::memcpy(&fi.finderInfo.fdLocation, in + 10, 4);
  std::memcpy(&fi.finderInfo.fdFldr, in + 14, 2);
  std::memcpy(&fi.extFinderInfo.fdIconID, in + 16, 2);
  std::memcpy(fi.extFinderInfo.fdRes.data(), in + 18, 6);
  std::memcpy(&fi.extFinderInfo.fdScript, in + 24, 1);
  std::memcpy(&fi.extFinderInfo.fdXFlags, in + 25, 1);
  std::memcpy(&fi.extFinderInfo.fdComment, in + 26, 2);
  std::memcpy(&fi.extFinderInfo.fdPutAway, in + 28, 4);
  std::memcpy(&fi.rsrcLogicalSize, in + 32, 8);
  fi.rsrcPhysicalSize = fi.rsrcLogicalSize;
  uint32_t filled;
  std::memcpy(&filled, in + 40, 4);
  fi.filled |= filled & bits;
}

class CatalogSearchSession : public ParallelWalk::Visitor {
 public:
  CatalogSearchSession(std::string root, const SearchParams* params, uint32_t whichInfo, size_t capacity, int threads,
                       Iterator::EntryTest test, unsigned testStatMask)
      : mRoot(std::move(root)), mWhichInfo(whichInfo), mCapacity(capacity), mTest(std::move(test)) {
    if (params) mParams = *params;
    mStatMask = mParams.StatxMask();
    mMatchStatMask = StatxMaskFor(whichInfo) | STATX_MNT_ID | STATX_TYPE | STATX_INO;
    mRecordsNeedStat =
        whichInfo & ~(kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo | kFSCatInfoRsrcSizes | kFSCatInfoNodeFlags |
                      kFSCatInfoNodeID | kFSCatInfoParentDirID | kFSCatInfoValence | kFSCatInfoTextEncoding);
    // With a test of the caller's, an entry is read once, for the block, the
    // test and the record alike: read again by its name, a rename between
    // the reads could give the record another item than the one tested.
    if (mTest && testStatMask) mStatMask |= testStatMask | (mRecordsNeedStat ? mMatchStatMask : 0u);
    mRecordFinderBits = whichInfo & (kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo | kFSCatInfoRsrcSizes);
    mFinderBits = 0;
    if (mParams.NeedsFinderInfo()) mFinderBits |= kFSCatInfoFinderInfo;
    if (mParams.HasRsrcLengthRange()) mFinderBits |= kFSCatInfoRsrcSizes;
    struct statx st;
    if (Platform::Statx(AT_FDCWD, mRoot.c_str(), AT_NO_AUTOMOUNT, STATX_MNT_ID | STATX_INO, &st) == 0) {
      mRootDev = makedev(st.stx_dev_major, st.stx_dev_minor);
      mRootMnt = (st.stx_mask & STATX_MNT_ID) ? st.stx_mnt_id : 0;
    }
    ParallelWalk::Options o;
    o.roots = {mRoot};
    o.threads = threads;
    o.batchSize = 256;
    o.batchInterval = std::chrono::milliseconds(4);
    mWalker = std::make_unique<ParallelWalk::Walker>(std::move(o), *this);
    mThread = std::thread([this] {
      pthread_setname_np(pthread_self(), "zv-catsearch");
      Privileges::AtRest(Privileges::Role::Reader);
      int err = 0;
      try {
        mWalker->Run();
      } catch (...) {
        err = EIO;
      }
      std::lock_guard lk(mMu);
      mFinished = true;
      mWalkErr = err;
      mHaveData.notify_all();
    });
  }

  ~CatalogSearchSession() override {
    Cancel();
    if (mThread.joinable()) mThread.join();
  }

  void Cancel() {
    mWalker->Stop();
    std::lock_guard lk(mMu);
    mCancelled = true;
    mHaveRoom.notify_all();
    mHaveData.notify_all();
  }

  ParallelWalk::Verdict OnEntry(ParallelWalk::Entry& e) override {
    ParallelWalk::Verdict v;
    const bool negated = mParams.NegatedSearch();
    if (!negated && !mParams.NameMatches(e.name, e.nameLen)) return v;
    const struct statx* st = nullptr;
    if (mStatMask) {
      st = e.Stat(mStatMask);
      if (!st) return v;  // vanished or unreadable: not a match
    }
    if (mFinderBits) {
      FSCatalogInfo fi;
      FillFinderInfo(e.parentFd, e.name, e.IsLink(), mFinderBits, fi);
      v.match = mParams.Matches(e.name, e.nameLen, e.IsDir(), e.IsLink(), st, &fi);
    } else if (!negated && mParams.OnlyName()) {
      v.match = true;  // the name test above was the whole block
    } else {
      v.match = mParams.Matches(e.name, e.nameLen, e.IsDir(), e.IsLink(), st, nullptr);
    }
    if (v.match && mTest) v.match = mTest(e);
    // Stat matches here, on the worker, for what the caller's records need.
    // Finder information the records need is read here too, on the worker.
    if (v.match && mRecordFinderBits) {
      FSCatalogInfo fi;
      FillFinderInfo(e.parentFd, e.name, e.IsLink(), mRecordFinderBits, fi);
      packFinder(fi, e.Extra());
      v.withExtra = true;
    }
    // (d_type and d_ino answer folder flag and node ID without a statx.)
    // A match gone before its record could be read is none: the record
    // would name no item, and its place may hold another by the time the
    // hit is made.
    if (v.match && mRecordsNeedStat && !e.Stat(mMatchStatMask) && (e.StatErrno() == ENOENT || e.StatErrno() == ENOTDIR))
      v.match = false;
    return v;
  }

  void OnBatch(ParallelWalk::MatchBatch&& batch) override {
    std::unique_lock lk(mMu);
    mHaveRoom.wait(lk, [&] { return mCancelled || mQueued < mCapacity; });
    if (mCancelled) return;
    mQueued += batch.size();
    mQueue.push_back(std::move(batch));
    mHaveData.notify_all();
  }

  void OnError(std::string_view, int) override {}

  // Fills up to maxCount entries; returns the count, sets done at the end.
  std::unique_ptr<CatalogBulkInfo> Next(int32_t maxCount, int32_t wants, int32_t timeoutMs, bool& done, OSErr& code) {
    using clock = std::chrono::steady_clock;
    auto start = clock::now();
    const auto quick = std::chrono::milliseconds(16);
    std::unique_lock lk(mMu);
    for (;;) {
      if (mCancelled) break;
      if (mQueued >= size_t(maxCount) || mFinished) break;
      auto waited = clock::now() - start;
      if (mQueued > 0 && waited >= quick) break;
      if (timeoutMs > 0 && waited >= std::chrono::milliseconds(timeoutMs)) break;
      // With a hit: until `quick` after the call began. Without one: until
      // the block's time limit, or (no limit) re-check every `quick`.
      auto until = mQueued > 0     ? start + quick
                   : timeoutMs > 0 ? start + std::chrono::milliseconds(timeoutMs)
                                   : clock::now() + quick;
      mHaveData.wait_until(lk, until);
    }
    auto out = std::make_unique<CatalogBulkInfo>(maxCount, wants);
    int32_t n = 0;
    // Take whole batches (or the front of one) out under the lock, build the
    // records after releasing it so the workers can go on.
    std::vector<std::pair<ParallelWalk::MatchBatch, std::pair<size_t, size_t>>> taken;
    while (n < maxCount && !mQueue.empty()) {
      auto& front = mQueue.front();
      size_t avail = front.size() - mFrontPos;
      size_t take = std::min(avail, size_t(maxCount - n));
      if (take == avail) {
        taken.emplace_back(std::move(front), std::make_pair(mFrontPos, mFrontPos + take));
        mQueue.pop_front();
        mFrontPos = 0;
      } else {
        // Copy the part we take; the rest stays queued.
        ParallelWalk::MatchBatch part;
        part.text = front.text;
        part.matches.assign(front.matches.begin() + long(mFrontPos), front.matches.begin() + long(mFrontPos + take));
        taken.emplace_back(std::move(part), std::make_pair(size_t(0), take));
        mFrontPos += take;
      }
      n += int32_t(take);
      mQueued -= take;
    }
    const bool finished = (mFinished && mQueue.empty()) || mCancelled;
    const int walkErr = mWalkErr;
    mHaveRoom.notify_all();
    lk.unlock();

    int32_t i = 0;
    for (auto& [batch, range] : taken)
      for (size_t k = range.first; k < range.second; ++k) fill(*out, ++i, batch, batch.matches[k], wants);
    out->SetCount(i);
    done = finished;
    code = finished ? (walkErr ? CodeFromErrno(walkErr) : mCancelled ? userCanceledErr : errFSNoMoreItems) : noErr;
    if (mCancelled && code == userCanceledErr) code = errFSNoMoreItems;
    return out;
  }

  uint64_t folders() const { return mWalker->progress().foldersRead.load(); }
  uint64_t entries() const { return mWalker->progress().entriesSeen.load(); }
  uint64_t errors() const { return mWalker->progress().errors.load(); }

 private:
  void fill(CatalogBulkInfo& out, int32_t i, const ParallelWalk::MatchBatch& b, const ParallelWalk::Match& m,
            int32_t wants) {
    std::string path(b.Path(m));
    // Without a statx the device is not known for sure (a btrfs subvolume
    // inside the mount has its own): leave it 0 in the reference.
    uint64_t dev = 0;
    uint64_t ino = m.ino;
    if (m.haveStat) {
      dev = makedev(m.stx.stx_dev_major, m.stx.stx_dev_minor);
      ino = m.stx.stx_ino;
    }
    if (wants & kWantsCatInfo) {
      FSCatalogInfo* c = out.CatInfoPtr(i);
      if (m.haveStat) {
        FillFromStatx(m.stx, mWhichInfo, false, *c);
      } else {
        c->deviceID = mRootDev;
        c->inode = ino;
        if (mWhichInfo & kFSCatInfoNodeFlags) c->nodeFlags = m.dtype == DT_DIR ? kFSNodeIsDirectoryMask : 0;
        if (mWhichInfo & kFSCatInfoNodeID) c->nodeID = uint32_t(ino);
        c->filled |= mWhichInfo & (kFSCatInfoNodeFlags | kFSCatInfoNodeID);
      }
      if (!c->mountID) c->mountID = mRootMnt;
      if (mWhichInfo & kFSCatInfoVolume) c->volume = int16_t(c->mountID);
      c->parentInode = m.parentIno;
      if (mWhichInfo & kFSCatInfoParentDirID) c->parentDirID = m.depth == 1 ? 2u : uint32_t(m.parentIno);
      // Read on the worker, through the folder it held: never here by path.
      if (m.haveExtra) unpackFinder(m.extra, mRecordFinderBits, *c);
    }
    if (wants & kWantsNames) out.SetName(i, std::string(b.Name(m)));
    if (wants & kWantsSpecs) {
      Spec s;
      s.vRefNum = int32_t(mRootMnt);
      s.parID = m.depth == 1 ? 2u : uint32_t(m.parentIno);
      s.name = std::string(b.Name(m));
      s.parentPath = std::string(b.ParentPath(m));
      out.SetSpec(i, std::move(s));
    }
    if (wants & kWantsRefs) out.SetRef(i, Ref::FromKnown(std::move(path), dev, ino));
  }

  std::string mRoot;
  SearchParams mParams;
  uint32_t mWhichInfo;
  unsigned mStatMask = 0;
  unsigned mMatchStatMask = 0;
  bool mRecordsNeedStat = false;
  uint32_t mFinderBits = 0;        // what the test needs
  uint32_t mRecordFinderBits = 0;  // what the records need
  uint64_t mRootDev = 0;
  uint64_t mRootMnt = 0;
  size_t mCapacity;
  const Iterator::EntryTest mTest;

  std::mutex mMu;
  std::condition_variable mHaveData;
  std::condition_variable mHaveRoom;
  std::deque<ParallelWalk::MatchBatch> mQueue;
  size_t mFrontPos = 0;
  size_t mQueued = 0;
  bool mFinished = false;
  bool mCancelled = false;
  int mWalkErr = 0;

  std::unique_ptr<ParallelWalk::Walker> mWalker;
  std::thread mThread;
};

}  // namespace

// ---------------------------------------------------------------- Iterator

struct Iterator::Impl {
  std::string path;
  int32_t flags = 0;
  uint64_t dev = 0;
  uint64_t ino = 0;
  uint64_t mnt = 0;
  // flat
  int fd = -1;
  std::unique_ptr<char[]> buf;
  long bufLen = 0;
  long bufPos = 0;
  bool eof = false;
  // subtree
  int threads = 0;
  EntryTest entryTest;
  unsigned entryTestStatMask = 0;
  std::unique_ptr<CatalogSearchSession> session;
  std::atomic<bool> cancelled{false};

  ~Impl() {
    session.reset();
    if (fd >= 0) ::close(fd);
  }

  // Refills the buffer when it is used up. False at the end or on an error (errno set; 0 at the end).
  bool fill() {
    if (bufPos < bufLen) return true;
    if (eof) {
      errno = 0;
      return false;
    }
    long n = Platform::GetDents64(fd, buf.get(), kFlatBufSize);
    if (n <= 0) {
      if (n == 0) {
        eof = true;
        errno = 0;
      }
      return false;
    }
    bufLen = n;
    bufPos = 0;
    return true;
  }
};

Iterator::Iterator() : d(std::make_unique<Impl>()) {}
Iterator::~Iterator() = default;

OSErr Iterator::LastConstructorErrorCode() { return tLastConstructorError; }

std::unique_ptr<Iterator> Iterator::Open(const Ref& ref, int32_t flags) {
  auto fail = [](int e) -> std::unique_ptr<Iterator> {
    tLastConstructorError = CodeFromErrno(e);
    return nullptr;
  };
  if (!ref.IsValid()) return fail(ENOENT);
  int fd = ::open(ref.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  std::unique_ptr<Iterator> it(new Iterator());
  it->d->path = ref.Path();
  it->d->flags = flags;
  struct statx st;
  if (Platform::Statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &st) == 0) {
    it->d->dev = makedev(st.stx_dev_major, st.stx_dev_minor);
    it->d->ino = st.stx_ino;
    it->d->mnt = (st.stx_mask & STATX_MNT_ID) ? st.stx_mnt_id : 0;
  }
  if (flags & 1) {
    ::close(fd);  // the walk opens the folder itself
  } else {
    it->d->fd = fd;
    it->d->buf.reset(new char[kFlatBufSize]);
  }
  return it;
}

void Iterator::SetThreads(int threads) { d->threads = threads; }

void Iterator::SetEntryTest(EntryTest test, unsigned statMask) {
  d->entryTest = std::move(test);
  d->entryTestStatMask = statMask;
}

void Iterator::Cancel() {
  d->cancelled.store(true);
  if (d->session) d->session->Cancel();
}

uint64_t Iterator::FoldersSearched() const { return d->session ? d->session->folders() : 0; }
uint64_t Iterator::EntriesSearched() const { return d->session ? d->session->entries() : 0; }
uint64_t Iterator::FoldersNotRead() const { return d->session ? d->session->errors() : 0; }

std::unique_ptr<CatalogBulkInfo> Iterator::CatalogSearch(int32_t maxCount, const SearchParams* params, int32_t wants,
                                                         uint32_t whichInfo, bool& containerChanged, bool& done) {
  containerChanged = false;
  if (!(d->flags & 1)) {
    mLastError = errFSOperationNotSupported;
    mLastErrno = ENOTSUP;
    done = true;
    return nullptr;
  }
  if (maxCount < 1) {
    mLastError = paramErr;
    mLastErrno = EINVAL;
    done = true;
    Exceptions::SystemDebugLog("CatalogSearch error: " + std::to_string(mLastError));
    return nullptr;
  }
  if (d->cancelled.load()) {
    mLastError = errFSNoMoreItems;
    done = true;
    auto empty = std::make_unique<CatalogBulkInfo>(maxCount, wants);
    return empty;
  }
  if (!d->session) {
    d->session = std::make_unique<CatalogSearchSession>(d->path, params, whichInfo, size_t(maxCount) * kQueueFactor,
                                                        d->threads, d->entryTest, d->entryTestStatMask);
  }
  int32_t timeout = params ? params->Timeout() : 0;
  OSErr code = noErr;
  auto batch = d->session->Next(maxCount, wants, timeout, done, code);
  mLastError = code;
  mLastErrno = 0;
  if (code != noErr && code != errFSNoMoreItems) {
    done = true;
    if (code != errFSOperationNotSupported) Exceptions::SystemDebugLog("CatalogSearch error: " + std::to_string(code));
    return nullptr;
  }
  return batch;
}

std::unique_ptr<CatalogBulkInfo> Iterator::GetCatalogInfo(int32_t maxCount, int32_t wants, uint32_t whichInfo,
                                                          bool& containerChanged, bool& done) {
  containerChanged = false;
  if (d->fd < 0) {
    mLastError = errFSOperationNotSupported;
    mLastErrno = ENOTSUP;
    done = true;
    return nullptr;
  }
  if (maxCount < 1) maxCount = 1;
  auto out = std::make_unique<CatalogBulkInfo>(maxCount, wants);
  // statx only for what the name and d_type cannot answer.
  const uint32_t statBits = whichInfo & ~(kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo | kFSCatInfoRsrcSizes |
                                          kFSCatInfoValence | kFSCatInfoTextEncoding);
  const bool typeOnly = (statBits & ~kFSCatInfoNodeFlags) == 0;
  const unsigned mask = StatxMaskFor(whichInfo) | STATX_TYPE | STATX_INO;
  int32_t n = 0;
  int err = 0;
  while (n < maxCount) {
    if (!d->fill()) {
      err = errno;
      break;
    }
    auto* de = reinterpret_cast<Platform::Dirent64*>(d->buf.get() + d->bufPos);
    d->bufPos += de->d_reclen;
    const char* nm = de->d_name;
    if (nm[0] == '.' && (nm[1] == 0 || (nm[1] == '.' && nm[2] == 0))) continue;
    unsigned char type = de->d_type;
    struct statx st;
    bool haveStat = false;
    if (statBits && (!typeOnly || type == DT_UNKNOWN)) {
      if (Platform::Statx(d->fd, nm, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, mask, &st) != 0) {
        if (errno == ENOENT) continue;  // vanished since the listing
      } else {
        haveStat = true;
        if (type == DT_UNKNOWN) type = S_ISDIR(st.stx_mode) ? DT_DIR : S_ISLNK(st.stx_mode) ? DT_LNK : DT_REG;
      }
    }
    ++n;
    uint64_t dev = haveStat ? makedev(st.stx_dev_major, st.stx_dev_minor) : 0;  // 0: not stat'ed
    if (wants & kWantsCatInfo) {
      FSCatalogInfo* c = out->CatInfoPtr(n);
      if (haveStat) {
        FillFromStatx(st, whichInfo, false, *c);
      } else {
        c->deviceID = d->dev;
        c->inode = de->d_ino;
        if (whichInfo & kFSCatInfoNodeFlags) c->nodeFlags = type == DT_DIR ? kFSNodeIsDirectoryMask : 0;
        if (whichInfo & kFSCatInfoNodeID) c->nodeID = uint32_t(de->d_ino);
        c->filled |= whichInfo & (kFSCatInfoNodeFlags | kFSCatInfoNodeID);
      }
      if (whichInfo & (kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo | kFSCatInfoRsrcSizes))
        FillFinderInfo(d->fd, nm, type == DT_LNK, whichInfo, *c);
    }
    std::string_view name(nm);
    if (wants & kWantsNames) out->SetName(n, std::string(name));
    if (wants & kWantsSpecs) {
      Spec s;
      s.vRefNum = int32_t(d->mnt);
      s.parID = uint32_t(d->ino);
      s.name = std::string(name);
      s.parentPath = d->path;
      out->SetSpec(n, std::move(s));
    }
    if (wants & kWantsRefs)
      out->SetRef(n, Ref::FromKnown(joinPath(d->path, name), dev, haveStat ? st.stx_ino : de->d_ino));
  }
  // Look ahead so that the batch that empties the folder says so.
  if (err == 0 && n == maxCount && !d->fill()) err = errno;
  out->SetCount(n);
  if (err != 0) {
    mLastError = CodeFromErrno(err);
    mLastErrno = err;
    done = true;
    return nullptr;
  }
  done = d->eof && d->bufPos >= d->bufLen;
  mLastError = done ? errFSNoMoreItems : noErr;
  mLastErrno = 0;
  return out;
}

}  // namespace MacFS
