#pragma once
// ParallelWalk — the engine under every search: a parallel walk of folder
// trees with getdents64, a name test inside the walker and statx only on
// request.
//
// How it works (the long story is at the top of ParallelWalk.cpp):
//   * One unit of work is one folder. Each worker thread keeps its own stack
//     of pending folders (depth first) and steals half of another worker's
//     stack from its far (shallow) end when its own is empty. An atomic count
//     of outstanding folders ends the walk; idle workers sleep on a condition
//     variable.
//   * A folder is opened with openat(parent fd, name, O_DIRECTORY|O_NOFOLLOW)
//     — openat2 with RESOLVE_NO_XDEV, so a mount point answers EXDEV instead
//     of being entered — and read with raw getdents64 into the worker's own
//     64 KiB buffer. Parent fds are shared by reference count under a budget
//     (RLIMIT_NOFILE is raised at start); past the budget a folder is opened
//     from the nearest folder above it whose fd the walk still holds, through
//     real folders of the same mount only (no link followed), its parent
//     checked to be the folder that listed it. No folder but a root is
//     reached by a path resolved from "/" or the working folder.
//   * A huge folder is read by one worker; while others are idle, its later
//     getdents chunks are copied out and tested by them.
//   * An entry whose test is costly (a file's content to read) may be
//     deferred by OnEntry: the rest of its test (OnDeferred) then becomes a
//     unit of its own that any idle worker may take, so that one folder of
//     many files keeps every worker busy. A bounded number of a folder's
//     entries wait or are tested at a time, and its matches still reach the
//     batches in listing order.
//   * Nothing is stat'ed unless a hook asks (Entry::Stat); entries with
//     DT_UNKNOWN are stat'ed to learn their type.
//   * Matches go into the worker's own MatchBatch; a batch is handed to
//     Visitor::OnBatch as a whole when it holds Options::batchSize matches,
//     when its first match is Options::batchInterval old, when the worker goes
//     idle, and at the end. No lock, signal or allocation per match.
//   * Stop() (any thread) sets an atomic flag that workers check per folder,
//     per getdents chunk, per deferred entry and per batch; the walk ends
//     within milliseconds.
//   * While the walk reads a cold disk, or a worker has waited a whole
//     millisecond in a folder open or read, a statx or a hook's own slow
//     read (WaitScope), a watcher thread starts or wakes extra workers (up
//     to Options::ioWorkers), so that many folder reads are in flight while
//     the cores stay busy; they park again once the reads are warm. A warm
//     walk runs with its Options::threads workers alone. ZV_WALK_TRACE=1 in
//     the environment prints the watcher's every tick on stderr.
//
// The walk never enters: another mount (unless it is listed in
// Options::allowedMounts or Visitor::OnFolder says Enter for it, and never a
// pseudo file system such as proc or sysfs), symbolic links (they are
// entries, not folders), "." and "..". Errors on one folder go to OnError
// with the errno; the walk goes on.
//
// Threads: Run() blocks its caller until the walk has ended. The hooks
// OnFolder and OnEntry run concurrently on the worker threads with no engine
// lock held; they must be thread-safe (read-only shared state or their own
// atomics). OnBatch and OnError are serialised by the engine (one at a time)
// but run on any worker thread. Workers are named "zv-walk-N" (extra ones
// too, numbered after the first Options::threads); the watcher "zv-walk-io".
// With Options::threads == 1 the walk runs on the calling thread in a fixed
// order (per folder: getdents order; folders depth first) — the
// deterministic mode for tests.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <linux/stat.h>  // struct statx, STATX_*

namespace ParallelWalk {

/// What OnFolder returns.
enum class FolderAction {
  Enter,  ///< read the folder
  Skip,   ///< leave it out (its entry was already seen; nothing below it is)
  Stop,   ///< end the whole walk as soon as possible
};

/// A folder about to be read.
struct FolderInfo {
  std::string_view path;      ///< full raw path, no trailing "/" (the root "/" is "/")
  std::string_view name;      ///< last component (for a root: the root path as given)
  int depth = 0;              ///< a root is depth 0, its entries depth 1
  bool isRoot = false;        ///< one of Options::roots
  bool isMountPoint = false;  ///< the root of another mount than its parent's (only roots and
                              ///< mount points reach OnFolder with this set)
  uint64_t fsMagic = 0;       ///< statfs f_type, filled only for mount points
  uint64_t ino = 0;           ///< the folder's inode (d_ino of its entry; statx for roots)
  uint64_t serial = 0;        ///< unique per folder read in this walk (a cheap key for per-folder caches)
};
// A FolderInfo (and Entry::parent) is valid only while its folder is read;
// the same address is reused for the next folder a worker reads.

class Worker;

/// One directory entry, valid only during OnEntry.
class Entry {
 public:
  const char* name = nullptr;  ///< raw name, NUL-terminated inside the getdents buffer
  size_t nameLen = 0;
  unsigned char dtype = 0;  ///< DT_REG, DT_DIR, DT_LNK, ... (DT_UNKNOWN resolved by Stat)
  uint64_t ino = 0;         ///< d_ino
  int depth = 0;            ///< parent depth + 1
  const FolderInfo* parent = nullptr;
  int parentFd = -1;  ///< the open folder; use with *at() calls and AT_SYMLINK_NOFOLLOW

  std::string_view Name() const { return {name, nameLen}; }
  bool IsDir() const { return dtype == 4 /*DT_DIR*/; }
  bool IsLink() const { return dtype == 10 /*DT_LNK*/; }

  /// statx(parentFd, name, AT_SYMLINK_NOFOLLOW|AT_NO_AUTOMOUNT|AT_STATX_DONT_SYNC)
  /// with mask | Options::statMask, called at most once per entry (a second
  /// call with bits the first did not ask for calls again). nullptr when it
  /// fails (StatErrno() tells why: a vanished entry gives ENOENT).
  const struct statx* Stat(unsigned mask);
  int StatErrno() const { return mStatErr; }
  bool HaveStat() const { return mHaveStat; }

  /// The full path (parent path + "/" + name); allocates: only for matches.
  std::string Path() const;
  /// Appends the full path to `out` (a reused buffer: no allocation once grown).
  void AppendPath(std::string& out) const;

  /// Scratch bytes a hook may fill for a match (e.g. attributes read on the
  /// worker); copied into Match::extra when the Verdict says `withExtra`.
  static constexpr size_t kExtraSize = 48;
  unsigned char* Extra() { return mExtra; }

 private:
  friend class Worker;
  struct statx mStx;
  unsigned mStatMask = 0;
  unsigned mExtraMask = 0;
  bool mHaveStat = false;
  int mStatErr = 0;
  alignas(8) unsigned char mExtra[kExtraSize];
};

/// What OnEntry returns.
struct Verdict {
  bool match = false;      ///< put the entry into the batch
  bool descend = true;     ///< for folders: walk into it (ignored for other entries)
  bool stop = false;       ///< end the walk after this entry
  bool withExtra = false;  ///< copy Entry::Extra() into Match::extra
  uint32_t tag = 0;        ///< copied into the Match (the hook's own data)
  /// The entry's test is not done: OnDeferred finishes it (`match`,
  /// `withExtra` and `tag` are then taken from there; `descend` and `stop`
  /// from here).
  bool defer = false;
};

/// One match in a batch. Paths live in MatchBatch::text.
struct Match {
  uint32_t pathOffset = 0;  ///< into MatchBatch::text
  uint32_t pathLen = 0;     ///< full path
  uint32_t nameLen = 0;     ///< the name is the last nameLen bytes of the path
  uint8_t dtype = 0;
  bool haveStat = false;  ///< stx below holds what Entry::Stat fetched
  int32_t depth = 0;
  uint32_t tag = 0;
  uint64_t ino = 0;
  uint64_t parentIno = 0;  ///< the parent folder's inode
  bool haveExtra = false;  ///< extra holds what the hook put into Entry::Extra()
  struct statx stx;
  alignas(8) unsigned char extra[Entry::kExtraSize];
};

/// A batch of matches handed over as a whole.
struct MatchBatch {
  std::string text;  ///< concatenated full paths
  std::vector<Match> matches;

  size_t size() const { return matches.size(); }
  bool empty() const { return matches.empty(); }
  std::string_view Path(const Match& m) const { return {text.data() + m.pathOffset, m.pathLen}; }
  std::string_view Name(const Match& m) const {
    return {text.data() + m.pathOffset + m.pathLen - m.nameLen, m.nameLen};
  }
  /// The parent folder's path, without the final "/" ("/" for an item in the root).
  std::string_view ParentPath(const Match& m) const;
};

/// The hooks. Override what you need; the defaults enter every folder that
/// is not a mount point, match nothing and ignore errors.
class Visitor {
 public:
  virtual ~Visitor() = default;
  /// Before a folder is read. Called for every root, and for a sub-folder
  /// only when Options::folderHook is true or it is a mount point.
  virtual FolderAction OnFolder(const FolderInfo& f) {
    return f.isMountPoint && !f.isRoot ? FolderAction::Skip : FolderAction::Enter;
  }
  /// Every entry but "." and "..". Hot path: keep it allocation-free.
  virtual Verdict OnEntry(Entry& e) {
    (void)e;
    return {};
  }
  /// The rest of the test of an entry that OnEntry deferred: the same
  /// entry (name, type, parent folder and its fd, what Entry::Stat read),
  /// on any worker, at the same time as other entries of its folder and
  /// not in listing order; each deferred entry once. Its `match`, `stop`,
  /// `withExtra` and `tag` count. Concurrent like OnEntry.
  virtual Verdict OnDeferred(Entry& e) {
    (void)e;
    return {};
  }
  /// A batch of matches (serialised unless Options::concurrentBatches; may
  /// block for back-pressure, but must return promptly once
  /// Walker::Stopped() is true).
  virtual void OnBatch(MatchBatch&& batch) { (void)batch; }
  /// A folder that could not be opened or read (serialised). The walk goes on.
  virtual void OnError(std::string_view path, int err) {
    (void)path;
    (void)err;
  }
};

struct Options {
  std::vector<std::string> roots;               ///< absolute folder paths; each walked on its own mount
  int threads = 0;                              ///< 0: DefaultThreads(); 1: deterministic, on the calling thread
  std::vector<std::string> allowedMounts;       ///< mount points (exact raw paths) entered without asking OnFolder
  int maxDepth = -1;                            ///< entries deeper than this are not reported; -1: no limit
  bool folderHook = false;                      ///< call OnFolder for every folder, not only roots and mount points
  bool statUnknown = true;                      ///< stat DT_UNKNOWN entries to learn their type
  unsigned statMask = 0;                        ///< always added to Entry::Stat masks (so one call serves all)
  size_t batchSize = 256;                       ///< matches per batch before it is handed over
  std::chrono::milliseconds batchInterval{16};  ///< oldest match age before a batch is handed over
  int fdBudget = 0;  ///< open folder fds kept for sub-folders; 0: from RLIMIT_NOFILE (tests lower it)
  /// Extra workers at most, started while workers wait on the disk; 0: the
  /// default (kDefaultWorkersInFlight in all, less `threads`); -1: none.
  /// Ignored with threads == 1.
  int ioWorkers = 0;
  /// OnBatch runs on each worker at once, without the engine's lock (the
  /// visitor serialises what it must): a visitor that does real work per
  /// match does it in parallel.
  bool concurrentBatches = false;
  /// Deferred entries of one folder waiting or being tested at once at most
  /// (each holds a copy of its entry; each worker reads one at a time).
  size_t deferredInFlight = 256;
};

/// Workers a walk keeps busy at most by default while folder reads wait on
/// the disk: enough to keep a disk's queue full, few enough that a walk of
/// a slow network mount does not flood it.
constexpr int kDefaultWorkersInFlight = 64;

/// Counters readable at any time from any thread.
struct Progress {
  std::atomic<uint64_t> foldersRead{0};
  std::atomic<uint64_t> entriesSeen{0};
  std::atomic<uint64_t> matches{0};
  std::atomic<uint64_t> errors{0};
  std::atomic<uint64_t> chunksShared{0};     ///< getdents chunks of huge folders tested by another worker
  std::atomic<uint64_t> openedFromAbove{0};  ///< folders opened below a folder above their parent (over the fd budget)
  std::atomic<uint64_t> extraWorkers{0};     ///< extra workers started while others waited on the disk
  std::atomic<uint64_t> parks{0};            ///< times an extra worker parked while the walk went on
  std::atomic<uint64_t> deferredShared{0};   ///< deferred entries tested by another worker than their folder's reader
};

/// Marks the calling walk worker as waiting (on the disk, a network mount,
/// another process) for the scope's lifetime, so that the walk may start
/// an extra worker meanwhile. The engine marks its own folder opens, reads
/// and Entry::Stat; a hook wraps its own slow reads (file contents, a
/// folder's side files) in one. On any other thread it does nothing.
class WaitScope {
 public:
  WaitScope();
  ~WaitScope();
  WaitScope(const WaitScope&) = delete;
  WaitScope& operator=(const WaitScope&) = delete;
};

class Walker {
 public:
  Walker(Options options, Visitor& visitor);
  ~Walker();  ///< stops and joins when still running
  Walker(const Walker&) = delete;
  Walker& operator=(const Walker&) = delete;

  /// Walks all roots; returns when done or stopped. Call once.
  /// Returns false when the walk was stopped (Stop() or a hook's Stop).
  bool Run();
  /// Thread-safe; the walk ends within milliseconds.
  void Stop();
  bool Stopped() const;
  const Progress& progress() const;
  /// The thread count Run() uses (extra workers for disk waits not counted).
  int threadCount() const;
  /// Workers asleep for want of work right now (any thread).
  int IdleWorkers() const;

  class Impl;

 private:
  std::unique_ptr<Impl> d;
};

/// The default thread count: min(Platform::UsableCores(), 8) — the cores in
/// the calling thread's affinity mask, so a walk started under
/// `taskset -c 0,1` runs two workers (the watcher may still add extra ones
/// while reads wait on the disk).
int DefaultThreads();

}  // namespace ParallelWalk
