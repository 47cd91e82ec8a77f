// The parallel walk.
//
// Work and workers
// ----------------
// One unit of work is one folder (a `Pending`: its full path, its depth and a
// counted reference to the open fd it is opened from). Every worker owns a
// stack of them:
//
//     worker 0:  [ shallow ... deep ]  <- pushes and pops here (depth first)
//                  ^ thieves take half from this end: shallow folders hold
//                    the biggest subtrees, so one theft buys a lot of work
//
// A worker pops from its own stack; when it is empty it tries every other
// worker's stack in turn and takes half of the first non-empty one. Only
// when nothing can be stolen does it sleep on `idleCv`. Pushers wake a
// sleeper only when the atomic `sleepers` count says there is one, so the
// common path takes no global lock. `outstanding` counts folders pushed but
// not yet finished; the worker that brings it to zero wakes everyone and the
// walk ends. A single shared queue under one mutex was measured to stop
// scaling beyond two threads; per-worker stacks do not have that ceiling.
//
// Folders and file descriptors
// ----------------------------
// A folder is opened relative to its parent's fd by name — openat2 with
// RESOLVE_NO_XDEV, so a mount point fails with EXDEV instead of being
// crossed — and read with raw getdents64 into the worker's own 64 KiB buffer.
// opendir is not used (it adds an fstat and a malloc per folder). The parent
// fd is shared by reference count (`DirFd`): the reader holds one reference
// and every pushed sub-folder another; the last release closes it.
//
// No folder but a root is ever reached by a path resolved again: between
// the listing and the open, anyone who may write in a folder on the way can
// put a link in a folder's place, and a path followed through it leads out
// of the tree (in a walk run with the right to read every folder, into
// folders the user may not read). While the number of open folder fds is
// over the budget (half the raised RLIMIT_NOFILE, at most 4096), new
// sub-folders do not keep their folder's fd: they hold the fd their folder
// was itself opened from (`Above`, which the reader keeps until the folder
// is read), and the folder's identity (statx). Such a sub-folder is opened
// in two steps: its parent is opened below the held fd by the path between
// them, with openat2 RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV
// (real folders of the same mount only, never out of it), and must be the
// folder that listed it (device and inode, both from statx: an overlay over
// several file systems, or FAT, may list a folder under another number than
// statx gives it); then the sub-folder is opened by name in it, as from a
// held parent. A parent that is gone, is no folder of the mount any more or
// is another folder now makes its sub-folders pass as vanished. A root and a
// mount point keep their fd for their sub-folders whatever the budget: no
// path below a held fd crosses a mount. So fds beyond those being read are
// kept only within the budget, as before, and a folder over it costs one
// more open and a statx.
//
// Entries
// -------
// Per entry the worker fills one reused `Entry` (pointers into the getdents
// buffer; no copy, no allocation) and calls the visitor. Nothing is stat'ed
// unless the visitor asks, or the file system does not report d_type.
// Sub-folders to descend into are collected per getdents chunk into a
// per-worker name arena and pushed after the chunk, so that the other
// workers can start on a huge folder's sub-folders while it is still read.
//
// Huge folders
// ------------
// Only one worker can read a folder (getdents64 has one position per fd),
// but its entries need not be tested there: from a folder's second chunk
// on, while some worker sleeps, the reader copies the chunk into a `Chunk`
// work item (holding a reference to the folder's fd) and pushes it like a
// folder; whoever pops it tests those entries with the same hooks. A
// 64 KiB memcpy is cheap next to hooks that stat or read file contents.
//
// Deferred entries
// ----------------
// A huge folder's chunks are still too coarse a unit when each entry costs
// a file's read: one folder of two thousand files is one or two chunks. An
// entry whose test OnEntry defers is copied, in listing order, into its
// folder's `Deferred`: a ring of Options::deferredInFlight slots, shared by
// reference count, holding a reference to the folder's fd (the rest of the
// test reads through the folder the reader holds, as the reader itself
// would). While workers sleep, the reader pushes tokens onto its stack, one
// per worker it wants; whoever pops one claims open slots one by one (a
// compare-and-swap, no lock) and runs OnDeferred on each, until none is
// open. The reader lists on, and hands the decided slots at the ring's head
// to its own batch, so the folder's matches keep their listing order (a
// match OnEntry decided takes a slot too, already decided, once the folder
// has a ring). When the ring is full, and whenever no helper is on its way,
// the reader tests open slots itself, or waits for the head slot that a
// helper is testing; at the end of the folder it does the same until every
// slot is handed over. So at most that many of a folder's entries wait or
// are tested at once, and each worker opens one file at a time. A folder
// whose entries were deferred hands no chunk over (its order would be lost).
// With one worker, or while no worker sleeps and the folder has no ring yet,
// a deferred entry is finished at once on the reader. The stop flag is read
// before every slot is claimed; a reader that stops leaves its ring to the
// helpers still testing (they hold a reference).
//
// Matches
// -------
// A match is appended to the worker's MatchBatch (one string arena of paths
// plus a vector of fixed records). The batch is handed to the visitor's
// OnBatch under `consumerMu` (or, with Options::concurrentBatches, on its
// own) when it is full, when its first match is
// `batchInterval` old (checked per chunk and per folder), when the worker
// is about to sleep, and at the end. OnBatch may block to apply
// back-pressure; it must return once the walk is stopped.
//
// Disk waits
// ----------
// On a cold cache almost every folder open and read waits on the disk, and a
// walk with one worker per core keeps only that many reads in flight while
// the cores idle. A watcher thread ("zv-walk-io") looks every millisecond
// at two signals and starts (lazily, numbered after the regular ones) or
// wakes extra workers, up to Options::ioWorkers:
//   * the process's block-device reads (/proc/self/io "read_bytes"): while
//     they grow, the walk is reading a cold disk, and the wanted number of
//     extra workers doubles each tick (at least the regular count) — on a
//     fast disk most reads last less than a tick, so waiting for a wait to
//     be seen would keep too few in flight;
//   * the workers' waiting counters (`waitSeq`: odd while a worker is inside
//     a call that may wait, bumped on entry and exit; a plain store, no lock,
//     no clock): a counter odd and unchanged since the last tick belongs to
//     a worker that has waited a whole tick (a network mount, a slow disk,
//     a hook's content read) and earns one stand-in — unless the process
//     kept all the cores it may use busy during the tick (then the worker
//     waited for a core, not for the disk: eight workers pinned to two
//     cores must not breed more), or, while the walk has read no block
//     (yet, or for 50 ticks), the worker's thread is runnable ('R' in
//     /proc/self/task/TID/stat, a sample of up to eight waiters per tick):
//     on a machine busy with other work the process gets less than its
//     cores, and a worker preempted inside a call is no worker waiting for
//     the disk.
// ZV_WALK_TRACE=1 in the environment prints every tick (what the watcher
// saw and chose) and a summary line on stderr.
// Without either, the wanted number drops by one per tick. Extra workers
// are ordinary workers (own stack, stealing, batches) that park on
// `extraCv` between folders while their number is beyond the wanted one.
// A warm walk reads no block and rarely waits a tick: it runs with its
// regular workers (dozens of workers on a warm tree cost more in stealing
// and wake-ups than they give).
//
// Sleeping, parking and the end
// -----------------------------
// The walk ends only when `outstanding` reaches zero (or on a stop), so it
// must never happen that folders are pending while every worker that could
// take them sleeps. Four rules keep that true:
//   1. A parked worker holds no work. An extra worker hands its whole stack
//      to a regular worker (regular workers never park) before it parks, and
//      nothing is pushed onto a parked worker's stack (only its owner pushes
//      there). Parking is decided at one place, the top of the run loop.
//   2. A worker sleeps in `waitForWork` only after it has looked at every
//      stack, under `idleMu`, with itself counted in `sleepers`, and found
//      them all empty.
//   3. Whoever puts work onto a stack after such a look — sub-folders,
//      a huge folder's chunk, stolen loot moved onto the thief's stack, a
//      parking worker's handed-over stack — wakes a sleeper afterwards
//      (`wakeOne`: it reads `sleepers` after the push, and takes `idleMu`, so
//      the notice cannot fall between a sleeper's look and its wait).
//   4. A worker that stops looking for work without a look at every stack
//      first — an extra worker about to park — wakes a sleeper to look in
//      its place, whether it handed work over or not. A woken worker steals
//      half of the first stack it finds and leaves the rest there, on the
//      stack of a worker that may be asleep: the notice that woke it covered
//      all of that stack, and only a later look (its own, or one it passes
//      on) covers the rest. A regular worker looks again before it sleeps;
//      a parking one hands the look on.
// So every pending folder is on a stack that some awake or woken worker
// will look at, or in the hands of a running worker; a woken extra worker
// beyond the wanted number does one folder and hands the rest on (rules 1
// and 4), so the hand-overs cannot go round without the walk moving. Once
// `outstanding` is zero, `folderDone` wakes sleepers and parked workers
// alike and all of them leave.
//
// Stopping
// --------
// `stop` is checked per folder, per getdents chunk, before every deferred
// entry is taken and before every batch hand-over. Stop() also wakes the
// sleepers. Pending folders left on the
// stacks are discarded (their parent fds released) when Run() returns.
#include "fs/ParallelWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/Allocator.h"
#include "platform/Mountinfo.h"
#include "platform/Privileges.h"
#include "platform/Syscalls.h"

namespace ParallelWalk {

namespace {

constexpr size_t kDentsBufSize = 64 * 1024;
// Open deferred entries per helper on its way before the reader wakes one more.
constexpr size_t kOpenPerHelper = 4;
constexpr int kStatFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;

// The waiting counter of the worker running on this thread (none on other
// threads), and how deeply waits nest on it (a statx inside a hook's scope).
thread_local std::atomic<uint32_t>* tWaitSeq = nullptr;
thread_local int tWaitDepth = 0;

inline void BeginWait() {
  if (tWaitSeq && tWaitDepth++ == 0)
    tWaitSeq->store(tWaitSeq->load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

inline void EndWait() {
  if (tWaitSeq && --tWaitDepth == 0)
    tWaitSeq->store(tWaitSeq->load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

constexpr std::chrono::milliseconds kWatchTick{1};

// The bytes this process has had read from block devices so far
// (/proc/self/io, "read_bytes"): a walk that makes it grow is reading a
// cold disk. -1 when the kernel does not count them.
class DiskReads {
 public:
  DiskReads() : mFd(::open("/proc/self/io", O_RDONLY | O_CLOEXEC)) {}
  ~DiskReads() {
    if (mFd >= 0) ::close(mFd);
  }
  DiskReads(const DiskReads&) = delete;
  DiskReads& operator=(const DiskReads&) = delete;

  int64_t Bytes() const {
    if (mFd < 0) return -1;
    char buf[512];
    const ssize_t n = ::pread(mFd, buf, sizeof buf - 1, 0);
    if (n <= 0) return -1;
    buf[n] = 0;
    const char* p = std::strstr(buf, "\nread_bytes: ");
    return p ? std::strtoll(p + 13, nullptr, 10) : -1;
  }

 private:
  int mFd;
};

// The CPU time all the process's threads have used so far.
double ProcessCpuSeconds() {
  struct timespec ts;
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return 0;
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

int64_t nowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

unsigned char dtypeFromMode(uint16_t mode) {
  switch (mode & S_IFMT) {
    case S_IFDIR: return DT_DIR;
    case S_IFREG: return DT_REG;
    case S_IFLNK: return DT_LNK;
    case S_IFCHR: return DT_CHR;
    case S_IFBLK: return DT_BLK;
    case S_IFIFO: return DT_FIFO;
    case S_IFSOCK: return DT_SOCK;
    default: return DT_UNKNOWN;
  }
}

}  // namespace

// ---------------------------------------------------------------- Entry

const struct statx* Entry::Stat(unsigned mask) {
  unsigned want = mask | mExtraMask;
  if (mHaveStat && (mStatMask & want) == want) return &mStx;
  if (!mHaveStat && mStatErr != 0) return nullptr;
  want |= mStatMask;
  BeginWait();
  const int rc = Platform::Statx(parentFd, name, kStatFlags, want, &mStx);
  EndWait();
  if (rc != 0) {
    mStatErr = errno;
    mHaveStat = false;
    return nullptr;
  }
  mStatMask = want;
  mHaveStat = true;
  mStatErr = 0;
  return &mStx;
}

void Entry::AppendPath(std::string& out) const {
  std::string_view p = parent->path;
  out.append(p.data(), p.size());
  if (p.empty() || p.back() != '/') out.push_back('/');
  out.append(name, nameLen);
}

WaitScope::WaitScope() { BeginWait(); }

WaitScope::~WaitScope() { EndWait(); }

std::string Entry::Path() const {
  std::string s;
  s.reserve(parent->path.size() + 1 + nameLen);
  AppendPath(s);
  return s;
}

std::string_view MatchBatch::ParentPath(const Match& m) const {
  size_t len = m.pathLen - m.nameLen;  // includes the separator
  if (len > 1) --len;                  // drop the "/" unless the parent is "/"
  return {text.data() + m.pathOffset, len};
}

// ---------------------------------------------------------------- engine state

struct DirFd {
  std::atomic<int> refs{1};
  int fd = -1;
};

// Where a folder's sub-folders are opened from when its own fd is not kept
// for them: the folder it was itself opened from, and the offset in its
// path where the part below that one starts. No `dir`: the folder keeps its
// own fd for its sub-folders whatever the budget (a root, a mount point).
struct Above {
  DirFd* dir = nullptr;
  uint32_t relOff = 0;
};

// A getdents64 chunk of a huge folder, copied out so that another worker
// can test its entries while the reader goes on reading.
struct Chunk {
  std::unique_ptr<char[]> data;
  long len = 0;
  FolderInfo info;  // its path/name views point into `path`
  std::string path;
  Above above;  // the folder's: its sub-folders in this chunk are pushed as the reader pushes them
};

struct Deferred;

struct Pending {
  std::string path;
  uint32_t nameOff = 0;
  // The folder is opened from `dir`: its parent (relOff == nameOff), or over
  // the fd budget the nearest folder above it that the walk holds, its
  // parent's place below that one being path[relOff, nameOff - 1). For a
  // chunk: the folder's own fd.
  uint32_t relOff = 0;
  DirFd* dir = nullptr;
  uint64_t parentDev = 0, parentIno = 0;  // the parent's identity (statx), when `dir` is above it
  int depth = 0;
  bool isRoot = false;
  uint64_t ino = 0;
  std::unique_ptr<Chunk> chunk;
  std::shared_ptr<Deferred> deferred;  // a token: help test this queue's deferred entries
};

class Walker::Impl {
 public:
  Impl(Options o, Visitor& v) : opt(std::move(o)), visitor(v) {}

  Options opt;
  Visitor& visitor;
  Progress progress;
  // Sized once in Run(): the regular workers first, then a null slot per
  // possible extra worker, filled by the watcher before `activeWorkers`
  // counts it (so readers look only below `activeWorkers`).
  std::vector<std::unique_ptr<Worker>> workers;
  std::atomic<int> activeWorkers{0};
  int maxExtra = 0;
  std::atomic<int> wantedExtra{0};
  std::condition_variable extraCv;  // with idleMu: parked extra workers
  std::mutex watchMu;
  std::condition_variable watchCv;
  bool watchDone = false;                 // under watchMu
  std::vector<std::thread> extraThreads;  // the watcher's until it is joined
  std::atomic<bool> stop{false};
  std::atomic<bool> stoppedByHook{false};
  std::atomic<int64_t> outstanding{0};
  std::atomic<int> sleepers{0};
  std::atomic<int> openFds{0};
  std::atomic<uint64_t> folderSerial{0};
  int fdBudget = 1024;
  bool noXdevSupported = true;
  std::mutex idleMu;
  std::condition_variable idleCv;
  std::mutex consumerMu;
  std::mutex errorMu;
  std::exception_ptr failure;
  bool ran = false;
  bool trace = false;  // ZV_WALK_TRACE: the watcher prints every tick on stderr
  int nthreads = 1;
  int allowedCores = 1;  // the cores the walk's threads may run on (the caller's mask)

  void requestStop() {
    stop.store(true, std::memory_order_release);
    std::lock_guard lk(idleMu);
    idleCv.notify_all();
    extraCv.notify_all();
  }

  void release(DirFd* dir) {
    if (dir && dir->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      ::close(dir->fd);
      openFds.fetch_sub(1, std::memory_order_relaxed);
      delete dir;
    }
  }

  void folderDone() {
    if (outstanding.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::lock_guard lk(idleMu);
      idleCv.notify_all();
      extraCv.notify_all();
    }
  }

  void wakeOne() {
    if (sleepers.load(std::memory_order_seq_cst) > 0) {
      std::lock_guard lk(idleMu);
      idleCv.notify_one();
    }
  }

  bool over() const { return stop.load(std::memory_order_acquire) || outstanding.load(std::memory_order_acquire) == 0; }

  void startExtra(int index);
  void watch();

  // From the end of the first worker's thread until Run has joined them all
  // and let go of the workers, frees give the tops of their arenas back: what
  // a thread keeps cached goes back as it exits, and the workers' buffers
  // and stacks after, into arenas that new threads take over next.
  std::mutex endMu;
  std::optional<Allocator::GivingBack> ending;  // under endMu
  void threadEnds() {
    {
      std::lock_guard lk(endMu);
      if (!ending) ending.emplace();
    }
    Allocator::GiveBackThreadArena();  // its hit batches: the arena outlives the thread
  }

  // One line per watcher tick (ZV_WALK_TRACE set): what the watcher saw and
  // chose, so that a cold walk's time can be read off afterwards.
  std::chrono::steady_clock::time_point traceStart;
  int64_t traceRead0 = -1;
  void traceTick(std::chrono::steady_clock::time_point tick, int active, int want, int next, int waitedTick,
                 int64_t read, double busy);
};

// The deferred entries of one folder (or one handed-over chunk of it), in
// listing order, in a ring of Options::deferredInFlight slots; see "Deferred
// entries" at the top. Slot n (counted from the folder's first deferred
// entry) lives at n % capacity. Only the reader fills slots and hands them
// over; anyone claims them. No lock: `tail` publishes a filled slot, a
// compare-and-swap on `next` claims one, the slot's `state` publishes its
// verdict.
struct Deferred {
  struct Slot {
    enum State : uint32_t { kOpen, kTaken, kDone };
    Entry e;  // the entry as listed, with what was stat'ed; e.name points into `name`
    std::string name;
    Verdict v;
    std::atomic<uint32_t> state{kOpen};
  };

  Deferred(Walker::Impl& impl, size_t capacity) : w(impl), cap(std::max<size_t>(capacity, 1)), ring(new Slot[cap]) {}
  ~Deferred() { w.release(dir); }
  Deferred(const Deferred&) = delete;
  Deferred& operator=(const Deferred&) = delete;

  Walker::Impl& w;
  const size_t cap;
  std::unique_ptr<Slot[]> ring;
  std::string path;
  FolderInfo info;  // its path/name views point into `path`
  DirFd* dir = nullptr;
  uint64_t head = 0;              // the reader's: the next slot to hand over
  std::atomic<uint64_t> tail{0};  // slots filled so far
  std::atomic<uint64_t> next{0};  // slots claimed (or passed over) so far
  std::atomic<int> invited{0};    // tokens pushed, not yet popped
  std::atomic<int> helpers{0};    // workers taking slots now
  std::atomic<bool> readerWaits{false};

  Slot& at(uint64_t n) { return ring[size_t(n % cap)]; }

  // The next open slot, now taken; nullptr when none is open.
  Slot* claim() {
    uint64_t n = next.load(std::memory_order_relaxed);
    for (;;) {
      if (n >= tail.load(std::memory_order_acquire)) return nullptr;
      if (!next.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel, std::memory_order_relaxed)) continue;
      Slot& s = at(n);
      uint32_t open = Slot::kOpen;
      // A slot filled as decided (a match of OnEntry's) is passed over.
      if (s.state.compare_exchange_strong(open, Slot::kTaken, std::memory_order_acq_rel)) return &s;
      n = next.load(std::memory_order_relaxed);
    }
  }

  size_t openCount() const {
    const uint64_t t = tail.load(std::memory_order_acquire), c = next.load(std::memory_order_relaxed);
    return t > c ? size_t(t - c) : 0;
  }
};

// Lets go of a reference to a folder's fd at the end of a scope.
struct Held {
  Walker::Impl& w;
  DirFd* dir;
  ~Held() { w.release(dir); }
};

class Worker {
 public:
  Worker(Walker::Impl& impl, int index) : w(impl), idx(index), buf(new char[kDentsBufSize]) { newBatch(); }

  Walker::Impl& w;
  int idx;
  std::atomic<uint32_t> waitSeq{0};  // odd while inside a call that may wait (see "Disk waits")
  std::atomic<int> tid{0};           // the kernel's id of the thread running it, once it runs
  std::mutex mu;
  std::deque<Pending> stack;
  std::unique_ptr<char[]> buf;
  MatchBatch batch;
  int64_t batchStart = 0;
  std::string childNames;           // arena: names of sub-folders of the current chunk
  std::vector<uint32_t> childEnds;  // end offsets into childNames
  std::vector<uint64_t> childInos;
  Entry entry;
  std::shared_ptr<Deferred> deferred;   // the deferred entries of the folder or chunk being tested
  std::shared_ptr<Deferred> spareRing;  // a ring no one else holds, for the next folder

  void newBatch() {
    batch = MatchBatch{};
    batch.matches.reserve(w.opt.batchSize);
    batch.text.reserve(w.opt.batchSize * 64);
  }

  void push(Pending&& p) {
    w.outstanding.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lk(mu);
    stack.push_back(std::move(p));
  }

  bool popLocal(Pending& out) {
    std::lock_guard lk(mu);
    if (stack.empty()) return false;
    out = std::move(stack.back());
    stack.pop_back();
    return true;
  }

  // Takes half of the victim's stack from its shallow end; the first stolen
  // folder is returned, the rest go onto our own stack.
  // `idleHeld`: the caller holds `idleMu` (a worker looking before it sleeps).
  bool stealFrom(Worker& victim, Pending& out, bool idleHeld) {
    std::deque<Pending> loot;
    {
      std::lock_guard lk(victim.mu);
      size_t n = victim.stack.size();
      if (n == 0) return false;
      size_t take = (n + 1) / 2;
      for (size_t i = 0; i < take; ++i) {
        loot.push_back(std::move(victim.stack.front()));
        victim.stack.pop_front();
      }
    }
    out = std::move(loot.front());
    loot.pop_front();
    if (!loot.empty()) {
      {
        std::lock_guard lk(mu);
        for (auto& p : loot) stack.push_front(std::move(p));
      }
      // A worker that looked at both stacks while the loot was in our hands
      // saw neither and may be asleep: it is work a sleeper missed.
      if (!idleHeld)
        w.wakeOne();
      else if (w.sleepers.load(std::memory_order_seq_cst) > 1)
        w.idleCv.notify_one();
    }
    return true;
  }

  // Before an extra worker parks: its whole stack goes to a regular worker
  // (one that never parks), and a sleeper is woken, with work handed over or
  // without: a worker that was woken and stole may have left the rest of a
  // sleeper's stack where it was, and only its own next look would have
  // found it (rule 4 at the top).
  void handOver() {
    std::deque<Pending> mine;
    {
      std::lock_guard lk(mu);
      mine.swap(stack);
    }
    if (!mine.empty()) {
      Worker& heir = *w.workers[size_t(idx % w.nthreads)];
      std::lock_guard lk(heir.mu);
      for (auto& p : mine) heir.stack.push_back(std::move(p));
    }
    w.wakeOne();
  }

  bool steal(Pending& out, bool idleHeld = false) {
    size_t n = size_t(w.activeWorkers.load(std::memory_order_acquire));
    for (size_t k = 1; k < n; ++k) {
      Worker& v = *w.workers[(size_t(idx) + k) % n];
      if (stealFrom(v, out, idleHeld)) return true;
    }
    return false;
  }

  // Sleeps until work can be stolen or the walk is over. False: over.
  bool waitForWork(Pending& out) {
    std::unique_lock lk(w.idleMu);
    w.sleepers.fetch_add(1, std::memory_order_seq_cst);
    for (;;) {
      if (w.stop.load(std::memory_order_acquire) || w.outstanding.load(std::memory_order_acquire) == 0) {
        w.sleepers.fetch_sub(1);
        return false;
      }
      if (popLocal(out) || steal(out, true)) {
        w.sleepers.fetch_sub(1);
        return true;
      }
      w.idleCv.wait(lk);
    }
  }

  void flush() {
    if (batch.empty()) return;
    if (w.stop.load(std::memory_order_acquire)) {
      batch.matches.clear();
      batch.text.clear();
      return;
    }
    size_t n = batch.size();
    if (w.opt.concurrentBatches) {
      w.visitor.OnBatch(std::move(batch));
    } else {
      std::lock_guard lk(w.consumerMu);
      w.visitor.OnBatch(std::move(batch));
    }
    w.progress.matches.fetch_add(n, std::memory_order_relaxed);
    newBatch();
  }

  void maybeFlush() {
    if (batch.empty()) return;
    if (batch.size() >= w.opt.batchSize || nowMs() - batchStart >= w.opt.batchInterval.count()) flush();
  }

  void addMatch(Entry& e, const Verdict& v) {
    if (batch.empty()) batchStart = nowMs();
    Match m;
    m.pathOffset = uint32_t(batch.text.size());
    e.AppendPath(batch.text);
    m.pathLen = uint32_t(batch.text.size() - m.pathOffset);
    m.nameLen = uint32_t(e.nameLen);
    m.dtype = e.dtype;
    m.depth = e.depth;
    m.tag = v.tag;
    m.ino = e.ino;
    m.parentIno = e.parent->ino;
    m.haveStat = e.mHaveStat;
    if (e.mHaveStat) std::memcpy(&m.stx, &e.mStx, sizeof m.stx);
    m.haveExtra = v.withExtra;
    if (v.withExtra) std::memcpy(m.extra, e.mExtra, sizeof m.extra);
    batch.matches.push_back(m);
    if (batch.size() >= w.opt.batchSize) flush();
  }

  // Lets go of what a pending folder or chunk holds.
  void releasePending(Pending& p) {
    w.release(p.dir);
    p.dir = nullptr;
    if (p.chunk) {
      w.release(p.chunk->above.dir);
      p.chunk.reset();
    }
  }

  void reportError(std::string_view path, int err) {
    w.progress.errors.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lk(w.errorMu);
    w.visitor.OnError(path, err);
  }

  // Opens a pending folder. Returns the fd, or -1 (reported or skipped).
  int openPending(Pending& p, bool& isMountPoint, uint64_t& magic) {
    isMountPoint = false;
    magic = 0;
    const char* name = p.path.c_str() + p.nameOff;
    BeginWait();
    struct EndWaitAtExit {
      ~EndWaitAtExit() { EndWait(); }
    } endWait;
    int fd;
    if (p.isRoot) {
      fd = ::open(p.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd >= 0) {
        struct statx st;
        if (Platform::Statx(fd, "", AT_EMPTY_PATH, STATX_INO, &st) == 0) {
          p.ino = st.stx_ino;
          if (Platform::IsMountRoot(st)) {
            isMountPoint = true;
            magic = Platform::FsMagicOf(fd);
          }
        }
      }
    } else {
      int dirfd = p.dir->fd;
      int held = -1;
      if (p.relOff < p.nameOff) {
        // Pushed over the fd budget: the parent is reached from the folder
        // above it that the walk holds, through real folders of that mount
        // only, and must be the folder that listed this one.
        const std::string_view rel(p.path.data() + p.relOff, p.nameOff - 1 - p.relOff);
        held = whileFdsRunOut([&] { return Platform::OpenFolderBeneath(dirfd, rel); });
        if (held < 0) {
          const int e = errno;
          if (!changedOnTheWay(e)) reportError(p.path, e);
          return -1;
        }
        struct statx st;
        if (Platform::Statx(held, "", AT_EMPTY_PATH, STATX_INO, &st) != 0 || st.stx_ino != p.parentIno ||
            makedev(st.stx_dev_major, st.stx_dev_minor) != p.parentDev) {
          ::close(held);
          return -1;  // another folder stands there now: as if vanished
        }
        dirfd = held;
        w.progress.openedFromAbove.fetch_add(1, std::memory_order_relaxed);
      }
      fd = whileFdsRunOut([&] { return Platform::OpenFolderNoXdev(dirfd, name); });
      if (fd < 0 && errno == EXDEV) {
        isMountPoint = true;
        fd = Platform::OpenFolder(dirfd, name);
        if (fd >= 0) magic = Platform::FsMagicOf(fd);
      }
      int saved = errno;
      if (held >= 0) ::close(held);
      errno = saved;
    }
    if (fd < 0) {
      int e = errno;
      // A folder that vanished between listing and opening is no error; a
      // missing root is.
      if (e != ENOENT || p.isRoot) reportError(p.path, e);
      return -1;
    }
    if (isMountPoint && Platform::IsPseudoFsMagic(magic)) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  // An open that fails for want of descriptors (someone else in the process
  // holds many) is tried again a little later: the other workers close
  // theirs as they finish folders.
  template <class Open>
  static int whileFdsRunOut(Open open) {
    int fd = open();
    for (int tries = 0; fd < 0 && (errno == EMFILE || errno == ENFILE) && tries < 50; ++tries) {
      struct timespec ms1 {
        0, 1000000
      };
      nanosleep(&ms1, nullptr);
      fd = open();
    }
    return fd;
  }

  // A folder on the way to a pushed one that is gone, or is no folder of
  // this mount any more (a link, a file, a mount): the pushed folder is
  // passed over as a vanished one.
  static bool changedOnTheWay(int err) { return err == ENOENT || err == ENOTDIR || err == ELOOP || err == EXDEV; }

  void processFolder(Pending& p) {
    bool isMountPoint;
    uint64_t magic;
    int fd = openPending(p, isMountPoint, magic);
    // The folder this one was opened from stays held while it is read, for
    // its sub-folders pushed over the fd budget; a mount point's and a
    // root's sub-folders are always opened from the folder itself.
    Above above;
    if (fd >= 0 && !isMountPoint)
      above = {p.dir, p.relOff};
    else
      w.release(p.dir);
    p.dir = nullptr;
    const Held heldAbove{w, above.dir};
    if (fd < 0) return;

    FolderInfo fi;
    fi.path = p.path;
    fi.name = p.isRoot ? std::string_view(p.path) : std::string_view(p.path).substr(p.nameOff);
    fi.depth = p.depth;
    fi.isRoot = p.isRoot;
    fi.isMountPoint = isMountPoint;
    fi.fsMagic = magic;
    fi.ino = p.ino;
    fi.serial = w.folderSerial.fetch_add(1, std::memory_order_relaxed) + 1;
    const bool allowedMount =
        isMountPoint && !p.isRoot &&
        std::find(w.opt.allowedMounts.begin(), w.opt.allowedMounts.end(), p.path) != w.opt.allowedMounts.end();
    if (!allowedMount && (p.isRoot || isMountPoint || w.opt.folderHook)) {
      FolderAction a = w.visitor.OnFolder(fi);
      if (a != FolderAction::Enter) {
        ::close(fd);
        if (a == FolderAction::Stop) {
          w.stoppedByHook.store(true);
          w.requestStop();
        }
        return;
      }
    }

    auto* self = new DirFd;
    self->fd = fd;
    w.openFds.fetch_add(1, std::memory_order_relaxed);
    const Held heldSelf{w, self};

    uint64_t seen = 0;
    for (int chunkNo = 0;; ++chunkNo) {
      BeginWait();
      long n = Platform::GetDents64(fd, buf.get(), kDentsBufSize);
      EndWait();
      if (n <= 0) {
        if (n < 0) reportError(p.path, errno);
        break;
      }
      // A huge folder is read by one worker, but while others are idle its
      // later chunks are handed to them for testing.
      if (chunkNo > 0 && !deferred && w.sleepers.load(std::memory_order_relaxed) > 0) {
        offloadChunk(fi, n, self, above);
        continue;
      }
      bool stopNow = testEntries(buf.get(), n, fi, fd, self, above, seen);
      if (stopNow || w.stop.load(std::memory_order_acquire)) break;
      maybeFlush();
    }
    finishDeferred();
    w.progress.entriesSeen.fetch_add(seen, std::memory_order_relaxed);
    w.progress.foldersRead.fetch_add(1, std::memory_order_relaxed);
  }

  void offloadChunk(const FolderInfo& fi, long n, DirFd* self, const Above& above) {
    auto c = std::make_unique<Chunk>();
    c->data.reset(new char[size_t(n)]);
    std::memcpy(c->data.get(), buf.get(), size_t(n));
    c->len = n;
    c->path.assign(fi.path);
    c->info = fi;
    c->info.path = c->path;
    c->info.name =
        fi.isRoot ? std::string_view(c->path) : std::string_view(c->path).substr(c->path.size() - fi.name.size());
    c->above = above;
    if (above.dir) above.dir->refs.fetch_add(1, std::memory_order_relaxed);
    Pending cp;
    cp.depth = fi.depth;
    cp.dir = self;
    self->refs.fetch_add(1, std::memory_order_relaxed);
    cp.chunk = std::move(c);
    push(std::move(cp));
    w.progress.chunksShared.fetch_add(1, std::memory_order_relaxed);
    w.wakeOne();
  }

  void processChunk(Pending& p) {
    Chunk& c = *p.chunk;
    uint64_t seen = 0;
    testEntries(c.data.get(), c.len, c.info, p.dir->fd, p.dir, c.above, seen);
    finishDeferred();
    w.progress.entriesSeen.fetch_add(seen, std::memory_order_relaxed);
    releasePending(p);
  }

  // Tests the entries of one getdents64 chunk of folder `fi` (open as `fd`,
  // shared as `self`, opened from `above`) and pushes its sub-folders. True
  // when a hook stopped the walk.
  bool testEntries(const char* data, long n, const FolderInfo& fi, int fd, DirFd* self, const Above& above,
                   uint64_t& seen) {
    const bool descendAllowed = w.opt.maxDepth < 0 || fi.depth + 1 < w.opt.maxDepth;
    Entry& e = entry;
    e.parent = &fi;
    e.parentFd = fd;
    e.depth = fi.depth + 1;
    e.mExtraMask = w.opt.statMask;
    bool stopNow = false;
    childNames.clear();
    childEnds.clear();
    childInos.clear();
    for (long off = 0; off < n;) {
      auto* d = reinterpret_cast<const Platform::Dirent64*>(data + off);
      off += d->d_reclen;
      const char* nm = d->d_name;
      if (nm[0] == '.' && (nm[1] == 0 || (nm[1] == '.' && nm[2] == 0))) continue;
      ++seen;
      e.name = nm;
      e.nameLen = std::strlen(nm);
      e.dtype = d->d_type;
      e.ino = d->d_ino;
      e.mHaveStat = false;
      e.mStatErr = 0;
      e.mStatMask = 0;
      if (e.dtype == DT_UNKNOWN && w.opt.statUnknown) {
        if (const struct statx* st = e.Stat(STATX_TYPE)) e.dtype = dtypeFromMode(st->stx_mode);
      }
      Verdict v = w.visitor.OnEntry(e);
      if (v.defer) {
        if (deferred || (w.nthreads > 1 && w.sleepers.load(std::memory_order_relaxed) > 0)) {
          addSlot(fi, self, e, v, false);
          afterAdd();
          v.match = false;
          if (w.stop.load(std::memory_order_acquire)) {
            stopNow = true;  // between two files: nothing more is listed or tested
            break;
          }
        } else {
          finishAtOnce(e, v);
          if (v.match) addMatch(e, v);
          if (w.stop.load(std::memory_order_acquire)) {
            stopNow = true;  // between two files
            break;
          }
        }
      } else if (v.match) {
        if (deferred) {
          addSlot(fi, self, e, v, true);  // after the deferred ones before it
          afterAdd();
          if (w.stop.load(std::memory_order_acquire)) {
            stopNow = true;  // the ring may be full: nothing more goes in
            break;
          }
        } else {
          addMatch(e, v);
        }
      }
      if (e.dtype == DT_DIR && v.descend && descendAllowed) {
        childNames.append(e.name, e.nameLen);
        childEnds.push_back(uint32_t(childNames.size()));
        childInos.push_back(e.ino);
      }
      if (v.stop) {
        w.stoppedByHook.store(true);
        w.requestStop();
        stopNow = true;
        break;
      }
    }
    if (!childEnds.empty() && !stopNow) pushChildren(fi, self, above);
    return stopNow;
  }

  // ---- deferred entries (see "Deferred entries" at the top)

  // The rest of a deferred entry's test, here and now.
  void finishAtOnce(Entry& e, Verdict& v) {
    const Verdict rest = w.visitor.OnDeferred(e);
    v.match = rest.match;
    v.withExtra = rest.withExtra;
    v.tag = rest.tag;
    v.stop = v.stop || rest.stop;
  }

  // Appends the entry to the folder's ring (made on its first entry): open,
  // or already decided (`decided`: a match of OnEntry's, which must not
  // overtake the deferred entries before it). The ring has room: the reader
  // keeps it so (afterAdd).
  void addSlot(const FolderInfo& fi, DirFd* self, const Entry& e, const Verdict& v, bool decided) {
    if (!deferred) {
      // The worker's last ring when no token holds it any more: a walk of
      // many small folders makes its slots once.
      std::shared_ptr<Deferred> d =
          spareRing ? std::move(spareRing) : std::make_shared<Deferred>(w, w.opt.deferredInFlight);
      d->path.assign(fi.path);
      d->info = fi;
      d->info.path = d->path;
      d->info.name =
          fi.isRoot ? std::string_view(d->path) : std::string_view(d->path).substr(d->path.size() - fi.name.size());
      self->refs.fetch_add(1, std::memory_order_relaxed);
      d->dir = self;
      deferred = std::move(d);
    }
    Deferred& d = *deferred;
    const uint64_t n = d.tail.load(std::memory_order_relaxed);
    Deferred::Slot& s = d.at(n);
    s.e = e;
    s.name.assign(e.name, e.nameLen);
    s.e.name = s.name.c_str();
    s.e.parent = &d.info;
    s.e.parentFd = d.dir->fd;
    s.v = v;
    s.state.store(decided ? Deferred::Slot::kDone : Deferred::Slot::kOpen, std::memory_order_relaxed);
    d.tail.store(n + 1, std::memory_order_release);
  }

  // While workers sleep: one more token, when the open slots are more than
  // the helpers on their way can take soon (a worker woken for one file
  // would cost the reader a wake-up and find nothing more to do).
  void invite(Deferred& d) {
    if (w.sleepers.load(std::memory_order_relaxed) == 0) return;
    const int coming = d.invited.load(std::memory_order_relaxed) + d.helpers.load(std::memory_order_relaxed);
    // Every regular worker but the reader, and as many extra ones as the
    // disk waits want now.
    const int others = w.nthreads - 1 + w.wantedExtra.load(std::memory_order_relaxed);
    if (d.openCount() <= size_t(coming) * kOpenPerHelper || coming >= others) return;
    d.invited.fetch_add(1, std::memory_order_relaxed);
    Pending token;
    token.deferred = deferred;
    push(std::move(token));
    w.wakeOne();
  }

  // Runs the rest of a taken slot's test and marks it decided.
  void runSlot(Deferred& d, Deferred::Slot& s, bool helping) {
    Verdict v;
    try {
      v = w.visitor.OnDeferred(s.e);
    } catch (...) {
      {
        std::lock_guard lk(w.errorMu);
        if (!w.failure) w.failure = std::current_exception();
      }
      v = Verdict{};
      w.requestStop();
    }
    if (helping) w.progress.deferredShared.fetch_add(1, std::memory_order_relaxed);
    s.v.match = v.match;
    s.v.withExtra = v.withExtra;
    s.v.tag = v.tag;
    // Sequentially consistent, with the reader's flag: either the reader
    // sees the slot decided, or this worker sees it waiting and wakes it.
    s.state.store(Deferred::Slot::kDone, std::memory_order_seq_cst);
    if (v.stop) {
      w.stoppedByHook.store(true);
      w.requestStop();
    }
    if (d.readerWaits.load(std::memory_order_seq_cst)) s.state.notify_all();
  }

  // The reader: hands the decided slots at the head over to its batch.
  void handOverDecided(Deferred& d) {
    const uint64_t tail = d.tail.load(std::memory_order_relaxed);
    bool any = false;
    while (d.head < tail) {
      Deferred::Slot& s = d.at(d.head);
      if (s.state.load(std::memory_order_acquire) != Deferred::Slot::kDone) break;
      if (s.v.match) addMatch(s.e, s.v);
      ++d.head;
      any = true;
    }
    if (any) maybeFlush();
  }

  // The reader's next step with its ring: tests an open slot itself (true),
  // or waits until the head slot is decided (false). `must`: even while
  // helpers are on their way and the ring has room.
  bool testOrWait(Deferred& d, bool must) {
    const uint64_t tail = d.tail.load(std::memory_order_relaxed);
    if (d.head == tail) return false;
    const bool alone = d.invited.load(std::memory_order_relaxed) + d.helpers.load(std::memory_order_relaxed) == 0;
    if (!must && !alone && tail - d.head < d.cap) return false;
    if (Deferred::Slot* s = d.claim()) {
      runSlot(d, *s, false);
      return true;
    }
    if (alone && !must && tail - d.head < d.cap) return false;
    // Every open slot is taken: the head is being tested by a helper.
    Deferred::Slot& h = d.at(d.head);
    d.readerWaits.store(true, std::memory_order_seq_cst);
    for (;;) {
      const uint32_t st = h.state.load(std::memory_order_seq_cst);
      if (st == Deferred::Slot::kDone || w.stop.load(std::memory_order_acquire)) break;
      h.state.wait(st, std::memory_order_seq_cst);
    }
    d.readerWaits.store(false, std::memory_order_relaxed);
    return false;
  }

  // After a slot was added: helpers invited, the ring kept with room for
  // the next, the decided head handed over.
  void afterAdd() {
    Deferred& d = *deferred;
    invite(d);
    for (;;) {
      handOverDecided(d);
      if (w.stop.load(std::memory_order_acquire) || !testOrWait(d, false)) break;
    }
    handOverDecided(d);
    // Room for the next slot (the head waited for above, unless stopped).
    while (!w.stop.load(std::memory_order_acquire) && d.tail.load(std::memory_order_relaxed) - d.head >= d.cap) {
      testOrWait(d, true);
      handOverDecided(d);
    }
  }

  // The end of the folder or chunk: every slot decided and handed over
  // (unless the walk stops).
  void finishDeferred() {
    if (!deferred) return;
    Deferred& d = *deferred;
    for (;;) {
      handOverDecided(d);
      if (w.stop.load(std::memory_order_acquire) || d.head == d.tail.load(std::memory_order_relaxed)) break;
      invite(d);
      testOrWait(d, true);
    }
    if (deferred.use_count() == 1 && d.head == d.tail.load(std::memory_order_relaxed)) {
      w.release(d.dir);
      d.dir = nullptr;
      d.head = 0;
      d.tail.store(0, std::memory_order_relaxed);
      d.next.store(0, std::memory_order_relaxed);
      spareRing = std::move(deferred);
    }
    deferred.reset();
  }

  // A token popped: takes open slots of its ring until none is left.
  void helpDeferred(Pending& p) {
    Deferred& d = *p.deferred;
    d.helpers.fetch_add(1, std::memory_order_relaxed);
    d.invited.fetch_sub(1, std::memory_order_relaxed);
    const bool extra = idx >= w.nthreads;
    while (!w.stop.load(std::memory_order_acquire)) {
      // An extra worker the disk waits no longer want leaves between files
      // (on warm files, more threads than cores only take turns).
      if (extra && idx - w.nthreads >= w.wantedExtra.load(std::memory_order_relaxed)) break;
      Deferred::Slot* s = d.claim();
      if (!s) break;
      runSlot(d, *s, true);
    }
    d.helpers.fetch_sub(1, std::memory_order_relaxed);
    p.deferred.reset();
  }

  // Within the fd budget the sub-folders hold the folder's own fd; over it,
  // the fd it was opened from (`above`), with the folder's identity, which
  // the folder reached from there again must have.
  void pushChildren(const FolderInfo& fi, DirFd* self, const Above& above) {
    bool keepFd = !above.dir || w.openFds.load(std::memory_order_relaxed) < w.fdBudget;
    uint64_t dev = 0, ino = 0;
    if (!keepFd) {
      struct statx st;
      if (Platform::Statx(self->fd, "", AT_EMPTY_PATH, STATX_INO, &st) == 0) {
        dev = makedev(st.stx_dev_major, st.stx_dev_minor);
        ino = st.stx_ino;
      } else {
        keepFd = true;
      }
    }
    DirFd* from = keepFd ? self : above.dir;
    const std::string_view base = fi.path;
    const bool rootSlash = !base.empty() && base.back() == '/';
    size_t count = childEnds.size();
    w.outstanding.fetch_add(int64_t(count), std::memory_order_relaxed);
    from->refs.fetch_add(int(count), std::memory_order_relaxed);
    {
      std::lock_guard lk(mu);
      // Reverse order: the first listed sub-folder is popped first.
      for (size_t i = count; i-- > 0;) {
        uint32_t start = i == 0 ? 0 : childEnds[i - 1];
        uint32_t end = childEnds[i];
        Pending c;
        c.path.reserve(base.size() + 1 + (end - start));
        c.path.assign(base);
        if (!rootSlash) c.path.push_back('/');
        c.nameOff = uint32_t(c.path.size());
        c.path.append(childNames, start, end - start);
        c.depth = fi.depth + 1;
        c.ino = childInos[i];
        c.dir = from;
        c.relOff = keepFd ? c.nameOff : above.relOff;
        c.parentDev = dev;
        c.parentIno = ino;
        stack.push_back(std::move(c));
      }
    }
    if (count > 0) w.wakeOne();
  }

  // An extra worker beyond the wanted count waits here between folders.
  // False: the walk is over.
  bool park() {
    std::unique_lock lk(w.idleMu);
    for (;;) {
      if (w.over()) return false;
      if (idx - w.nthreads < w.wantedExtra.load(std::memory_order_relaxed)) return true;
      w.extraCv.wait(lk);
    }
  }

  void run() {
    // A walk run from inside another walk's hook (on the calling thread)
    // gives the outer worker's counter back when it ends.
    struct Restore {
      std::atomic<uint32_t>* seq = tWaitSeq;
      int depth = tWaitDepth;
      ~Restore() {
        tWaitSeq = seq;
        tWaitDepth = depth;
      }
    } restore;
    tWaitSeq = &waitSeq;
    tid.store(int(::gettid()), std::memory_order_relaxed);
    tWaitDepth = 0;
    const bool extra = idx >= w.nthreads;
    try {
      Pending p;
      for (;;) {
        if (w.stop.load(std::memory_order_acquire)) break;
        if (extra && idx - w.nthreads >= w.wantedExtra.load(std::memory_order_relaxed)) {
          flush();
          handOver();
          w.progress.parks.fetch_add(1, std::memory_order_relaxed);
          if (!park()) break;
          continue;
        }
        if (!popLocal(p) && !steal(p)) {
          flush();
          if (!waitForWork(p)) break;
        }
        if (p.deferred)
          helpDeferred(p);
        else if (p.chunk)
          processChunk(p);
        else
          processFolder(p);
        w.folderDone();
        maybeFlush();
      }
      flush();
    } catch (...) {
      {
        std::lock_guard lk(w.errorMu);
        if (!w.failure) w.failure = std::current_exception();
      }
      w.requestStop();
    }
  }

  void discardAll() {
    deferred.reset();  // left by a hook's exception
    spareRing.reset();
    std::lock_guard lk(mu);
    for (auto& p : stack) releasePending(p);
    stack.clear();
  }
};

// ---------------------------------------------------------------- disk waits

void Walker::Impl::startExtra(int index) {
  workers[size_t(index)] = std::make_unique<Worker>(*this, index);
  // The thread may start stealing at once: it must see its own slot.
  activeWorkers.store(index + 1, std::memory_order_release);
  extraThreads.emplace_back([this, index] {
    char name[16];
    snprintf(name, sizeof name, "zv-walk-%d", index);
    pthread_setname_np(pthread_self(), name);
    Privileges::AtRest(Privileges::Role::Reader);
    workers[size_t(index)]->run();
    threadEnds();
  });
  progress.extraWorkers.fetch_add(1, std::memory_order_relaxed);
}

// The scheduler state of a thread of this process ('R' running or
// runnable, 'D' in a disk wait, 'S' asleep ...) from its /proc stat file,
// opened once per worker and kept; 0 when it cannot be read.
class ThreadStates {
 public:
  explicit ThreadStates(size_t n) : mFds(n, -1) {}
  ~ThreadStates() {
    for (int fd : mFds)
      if (fd >= 0) ::close(fd);
  }
  ThreadStates(const ThreadStates&) = delete;
  ThreadStates& operator=(const ThreadStates&) = delete;

  char Of(size_t worker, int tid) {
    if (tid <= 0) return 0;
    int& fd = mFds[worker];
    if (fd < 0) {
      char path[64];
      std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", tid);
      fd = ::open(path, O_RDONLY | O_CLOEXEC);
      if (fd < 0) return 0;
    }
    char buf[256];
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0) return 0;
    buf[n] = 0;
    const char* close = std::strrchr(buf, ')');  // the name may hold spaces and parentheses
    return close && close[1] == ' ' ? close[2] : 0;
  }

 private:
  std::vector<int> mFds;
};

// Workers that waited a whole tick are looked at one by one only when the
// disk tells nothing; this many at most per tick.
constexpr int kStatesPerTick = 8;
// ...and only once the walk has read no block for this many ticks (a warm
// walk): on a cold disk a worker just woken from its read is runnable too.
constexpr int kWarmTicks = 50;

void Walker::Impl::watch() {
  std::vector<uint32_t> last(workers.size(), 0);
  std::vector<int> waiters;
  ThreadStates states(workers.size());
  int ticksWithoutDisk = kWarmTicks;  // no block read yet: warm until one is
  int started = 0;
  DiskReads disk;
  int64_t lastRead = disk.Bytes();
  traceRead0 = lastRead;
  const double cores = allowedCores;
  double lastCpu = ProcessCpuSeconds();
  auto lastTick = std::chrono::steady_clock::now();
  std::unique_lock lk(watchMu);
  for (;;) {
    watchCv.wait_for(lk, kWatchTick, [this] { return watchDone; });
    if (watchDone) return;
    lk.unlock();
    const int active = activeWorkers.load(std::memory_order_acquire);
    int waiting = 0;
    waiters.clear();
    for (int i = 0; i < active; ++i) {
      const uint32_t seq = workers[size_t(i)]->waitSeq.load(std::memory_order_relaxed);
      if ((seq & 1) && seq == last[size_t(i)]) {
        ++waiting;
        waiters.push_back(i);
      }
      last[size_t(i)] = seq;
    }
    const int64_t read = disk.Bytes();
    const bool readDisk = read > lastRead;
    ticksWithoutDisk = readDisk ? 0 : ticksWithoutDisk + 1;
    lastRead = read;
    // A worker that sat a whole tick in a call may also just have been
    // waiting for a core (more workers than cores, a busy machine): its
    // wait counts only while the process leaves some of its cores idle.
    const double cpu = ProcessCpuSeconds();
    const auto tick = std::chrono::steady_clock::now();
    const double wall = std::chrono::duration<double>(tick - lastTick).count();
    const double busy = wall > 0 ? (cpu - lastCpu) / wall : 0;
    const int waitedTick = waiting;
    if (busy > cores - 0.5) waiting = 0;
    // On a machine busy with other work the process may get less than its
    // cores, and a worker preempted inside a call looks like one that waits:
    // without disk reads to go by, a wait counts only when the thread is
    // asleep in it, not runnable (a sample of the waiters stands for all).
    // A walk that read the disk lately keeps the plain rule.
    if (waiting > 0 && ticksWithoutDisk >= kWarmTicks) {
      int looked = 0, asleep = 0;
      for (int i : waiters) {
        if (looked == kStatesPerTick) break;
        const char state = states.Of(size_t(i), workers[size_t(i)]->tid.load(std::memory_order_relaxed));
        if (state == 0) continue;
        ++looked;
        if (state != 'R') ++asleep;
      }
      if (looked > 0) waiting = (waiting * asleep + looked - 1) / looked;
    }
    lastCpu = cpu;
    lastTick = tick;
    const int want = wantedExtra.load(std::memory_order_relaxed);
    int next = want;
    if (readDisk)
      next = std::max({2 * want, nthreads, waiting});
    else if (waiting > want)
      next = waiting;
    else if (want > waiting)
      next = want - 1;
    next = std::min(next, maxExtra);
    if (trace) traceTick(tick, active, want, next, waitedTick, read, busy);
    if (next > want && !over()) {
      while (started < next) {
        try {
          startExtra(nthreads + started);
        } catch (const std::system_error&) {
          // No more threads: go on with those the walk has.
          activeWorkers.store(nthreads + started, std::memory_order_release);
          maxExtra = started;
          break;
        }
        ++started;
      }
      wantedExtra.store(std::min(next, maxExtra), std::memory_order_relaxed);
      std::lock_guard ilk(idleMu);
      extraCv.notify_all();
    } else if (next < want) {
      wantedExtra.store(next, std::memory_order_relaxed);
    }
    lk.lock();
  }
}

void Walker::Impl::traceTick(std::chrono::steady_clock::time_point tick, int active, int want, int next, int waitedTick,
                             int64_t read, double busy) {
  int inWait = 0;
  for (int i = 0; i < active; ++i) inWait += int(workers[size_t(i)]->waitSeq.load(std::memory_order_relaxed) & 1);
  std::fprintf(stderr,
               "zv-walk-io %8.1f ms: workers %d, extra wanted %d -> %d, in a wait %d (a whole tick %d), idle %d, "
               "folders %llu, disk read %lld KiB, cores busy %.2f\n",
               std::chrono::duration<double, std::milli>(tick - traceStart).count(), active, want, next, inWait,
               waitedTick, sleepers.load(std::memory_order_relaxed),
               (unsigned long long)progress.foldersRead.load(std::memory_order_relaxed),
               (long long)(read - traceRead0) / 1024, busy);
}

// ---------------------------------------------------------------- Walker

int DefaultThreads() { return std::min(Platform::UsableCores(), 8); }

Walker::Walker(Options options, Visitor& visitor) : d(std::make_unique<Impl>(std::move(options), visitor)) {
  d->allowedCores = Platform::UsableCores();
  d->nthreads = d->opt.threads > 0 ? d->opt.threads : std::min(d->allowedCores, 8);
  if (d->opt.batchSize == 0) d->opt.batchSize = 1;
}

Walker::~Walker() = default;

int Walker::threadCount() const { return d->nthreads; }
int Walker::IdleWorkers() const { return d->sleepers.load(std::memory_order_relaxed); }
void Walker::Stop() { d->requestStop(); }
bool Walker::Stopped() const { return d->stop.load(std::memory_order_acquire); }
const Progress& Walker::progress() const { return d->progress; }

bool Walker::Run() {
  if (d->ran) return false;
  d->ran = true;
  long limit = Platform::RaiseFileLimit();
  d->fdBudget = d->opt.fdBudget > 0 ? d->opt.fdBudget : int(std::clamp(limit / 2, 64L, 4096L));
  if (d->nthreads > 1 && d->opt.ioWorkers >= 0)
    d->maxExtra = d->opt.ioWorkers > 0 ? d->opt.ioWorkers : std::max(0, kDefaultWorkersInFlight - d->nthreads);
  d->workers.resize(size_t(d->nthreads + d->maxExtra));
  const char* trace = std::getenv("ZV_WALK_TRACE");
  d->trace = trace && *trace && std::strcmp(trace, "0") != 0;
  d->traceStart = std::chrono::steady_clock::now();
  for (int i = 0; i < d->nthreads; ++i) d->workers[size_t(i)] = std::make_unique<Worker>(*d, i);
  d->activeWorkers.store(d->nthreads, std::memory_order_release);

  // Roots are dealt round the workers so that several roots start at once.
  int k = 0;
  for (const auto& r : d->opt.roots) {
    if (r.empty()) continue;
    Pending p;
    p.path = r;
    while (p.path.size() > 1 && p.path.back() == '/') p.path.pop_back();
    p.nameOff = 0;
    p.depth = 0;
    p.isRoot = true;
    d->workers[size_t(k++ % d->nthreads)]->push(std::move(p));
  }

  if (d->nthreads == 1) {
    d->workers[0]->run();
  } else {
    std::vector<std::thread> threads;
    threads.reserve(size_t(d->nthreads));
    int started = 0;
    for (int i = 0; i < d->nthreads; ++i) {
      try {
        threads.emplace_back([this, i] {
          char name[16];
          snprintf(name, sizeof name, "zv-walk-%d", i);
          pthread_setname_np(pthread_self(), name);
          Privileges::AtRest(Privileges::Role::Reader);
          d->workers[size_t(i)]->run();
          d->threadEnds();
        });
        ++started;
      } catch (const std::system_error&) {
        break;  // the system gives no more threads: walk with those it gave
      }
    }
    std::thread watcher;
    if (d->maxExtra > 0) {
      try {
        watcher = std::thread([this] {
          pthread_setname_np(pthread_self(), "zv-walk-io");
          Privileges::AtRest(Privileges::Role::Other);  // it only counts
          d->watch();
        });
      } catch (const std::system_error&) {
        // No watcher: the walk runs with its regular workers only.
      }
    }
    // The workers that got no thread: this thread runs the first of them,
    // and every running worker steals from all stacks, theirs included.
    if (started < d->nthreads) d->workers[size_t(started)]->run();
    for (auto& t : threads) t.join();
    if (watcher.joinable()) {
      {
        std::lock_guard lk(d->watchMu);
        d->watchDone = true;
      }
      d->watchCv.notify_all();
      watcher.join();
    }
    // Extra workers end with the walk (parked ones are woken by its end).
    for (auto& t : d->extraThreads) t.join();
    for (auto& wk : d->workers)
      if (wk) wk->discardAll();
    d->workers.clear();
    std::lock_guard lk(d->endMu);
    d->ending.reset();
  }
  for (auto& wk : d->workers)
    if (wk) wk->discardAll();
  if (d->trace)
    std::fprintf(
        stderr,
        "zv-walk: %llu folders, %llu entries, %llu deferred tested by helpers, %d workers and %llu extra, %.3f s\n",
        (unsigned long long)d->progress.foldersRead.load(), (unsigned long long)d->progress.entriesSeen.load(),
        (unsigned long long)d->progress.deferredShared.load(), d->nthreads,
        (unsigned long long)d->progress.extraWorkers.load(),
        std::chrono::duration<double>(std::chrono::steady_clock::now() - d->traceStart).count());
  if (d->failure) std::rethrow_exception(d->failure);
  return !d->stop.load();
}

}  // namespace ParallelWalk
