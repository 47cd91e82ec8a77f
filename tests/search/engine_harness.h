#pragma once
// Shared pieces of the engine tests: a sink that records what the engine
// hands over, a helper that runs a task to its end on the event loop, and
// a folder taken for a volume's root (the whole-volume road on a fixture),
// and a tree whose folder moves while a content search reads below it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "search/SearchSink.h"
#include "search/SearchTask.h"
#include "search/VolumeStrategy.h"
#include "zvtest/TempTree.h"

namespace enginetest {

class RecordingSink : public SearchSink {
 public:
  void AddFoundItems(const std::string& target, std::vector<SearchHit>&& hits, bool fast, int32_t) override {
    // Two hand-overs at once are seen before the lock would order them.
    if (inCall.exchange(true)) overlapping = true;
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> lock(mutex);
      for (SearchHit& h : hits) {
        paths.push_back(h.POSIXPath());
        facts[paths.back()] = {h.whichInfo,   uint16_t(h.catInfo.permissions.fileMode & 0170000),
                               h.factsLater,  h.catInfo.dataLogicalSize,
                               h.nodeID,      h.item.Device(),
                               h.item.Inode()};
      }
      ++batches;
      lastFast = fast;
      lastTarget = target;
      hook = onBatch;
    }
    if (hook) hook();
    // Held open a little, so that a second hand-over at the same time
    // (which the engine must never make) has a window to be seen in.
    for (int i = 0; i < 200; ++i) std::this_thread::yield();
    inCall = false;
  }
  void NoteTarget(const std::string& target, bool fast) override {
    std::lock_guard<std::mutex> lock(mutex);
    notes.push_back((fast ? "fast " : "slow ") + target);
  }
  void UpdateCount(const std::string&, int64_t examined) override {
    std::lock_guard<std::mutex> lock(mutex);
    lastCount = examined;
  }
  void SetFindResultOptions(std::shared_ptr<const SearchOptions> o) override { options = std::move(o); }
  void SearchFinished(bool noErrors, std::vector<std::string> changed, bool stopped) override {
    ++finishedCalls;
    finishedOnMainThread = std::this_thread::get_id() == mainThread;
    finishedNoErrors = noErrors;
    finishedChanged = std::move(changed);
    finishedStopped = stopped;
  }

  std::set<std::string> PathSet() const {
    std::lock_guard<std::mutex> lock(mutex);
    return {paths.begin(), paths.end()};
  }

  mutable std::mutex mutex;
  std::atomic<bool> inCall{false};
  std::atomic<bool> overlapping{false};
  std::vector<std::string> paths;
  /// What each hit said of its item: the facts it holds, the type bits.
  struct HitFacts {
    uint32_t whichInfo = 0;
    uint16_t type = 0;
    bool later = false;
    uint64_t size = 0;
    uint32_t nodeID = 0;
    uint64_t dev = 0, ino = 0;  ///< the identity handed over (0: not read)
  };
  std::map<std::string, HitFacts> facts;
  std::vector<std::string> notes;
  int batches = 0;
  bool lastFast = false;
  std::string lastTarget;
  int64_t lastCount = 0;
  std::function<void()> onBatch;
  std::shared_ptr<const SearchOptions> options;
  std::thread::id mainThread = std::this_thread::get_id();
  int finishedCalls = 0;
  bool finishedOnMainThread = false;
  bool finishedNoErrors = false;
  bool finishedStopped = false;
  std::vector<std::string> finishedChanged;
};

/// Runs the event loop until the sink heard the end (or the thread ended and
/// the loop drained, for cancelled tasks), then joins the search thread.
inline void RunToEnd(const std::shared_ptr<SearchTask>& task, RecordingSink& sink) {
  task->Run();
  // A guard against a hang, not a timing assertion.
  QElapsedTimer guard;
  guard.start();
  while (sink.finishedCalls == 0 && guard.elapsed() < 120000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  task->WaitForThread();
  // Let the queued finisher and the thread's self-release run.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

/// Joins a task whose finisher must not run, then drains the event loop.
inline void JoinAndDrain(const std::shared_ptr<SearchTask>& task) {
  task->WaitForThread();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

inline std::set<std::string> Under(const std::string& root, std::initializer_list<const char*> rels) {
  std::set<std::string> out;
  for (const char* r : rels) out.insert(root + "/" + r);
  return out;
}

// The real catalog search (the walk engine under MacFS::Iterator) on a
// folder taken for a volume's root, or the recursive walk of it.
class TreeAsVolume : public VolumeStrategy::Backends {
 public:
  explicit TreeAsVolume(bool catalog) : mCatalog(catalog) {}
  bool IsVolumeRoot(const std::string&) override { return mCatalog; }
  std::string VolumeRootOf(const std::string& target) override { return target; }
  std::string VolumeNameOf(const std::string&) override { return std::string(); }
  bool CatalogSearchSupported(const std::string&) override { return mCatalog; }
  bool SearchFSSupported(const std::string&) override { return false; }

 private:
  bool mCatalog;
};

// What happens to a folder while a content search reads below it.
enum class FolderMove {
  kMovedUnderAnotherParent,  // a/deep/top -> a/top-moved
  kRenamedAsideAndReplaced,  // mv top top.old; mkdir top (and the same names in it, the text where it was not)
  kSwappedWithSibling,       // top and twin, of the same layout, change places
  kFilesRenamedInPlace,      // every file below top renamed inside its own folder, to its neighbour's name
};

struct FolderMoveCase {
  FolderMove move;
  const char* name;
};

inline void PrintTo(const FolderMoveCase& c, std::ostream* os) { *os << c.name; }

inline const FolderMoveCase kFolderMoves[] = {
    {FolderMove::kMovedUnderAnotherParent, "MovedUnderAnotherParent"},
    {FolderMove::kRenamedAsideAndReplaced, "RenamedAsideAndReplaced"},
    {FolderMove::kSwappedWithSibling, "SwappedWithSibling"},
    {FolderMove::kFilesRenamedInPlace, "FilesRenamedInPlace"},
};

// The tree: a/deep/top and a/deep/twin, each 24 folders of 20 files named
// "mv-N.txt", one in three holding "zvmark" (in twin the others), and a
// few marked files beside them. A search for name "mv-" and content
// "zvmark" starts on it; Move() runs from a hook at its first batch below
// top; Check() compares what it handed over with the files that matched
// when it started, found where they are at the end by their inode.
class MovingFolderTree {
 public:
  explicit MovingFolderTree(zvtest::TempTree& t) : mTree(t) {
    fill("a/deep/top", 0);
    fill("a/deep/twin", 1);
    for (const char* rel : {"a/beside/mv-a.txt", "mv-b.txt"}) mTree.text(rel, "zvmark");
    mTree.text("a/beside/mv-plain.txt", "plain");
    for (const auto& [ino, path] : Scan())
      if (Marked(path)) mStart[ino] = path;
  }

  /// The paths below the moving folder begin with this.
  std::string Below() const { return mTree.path("a/deep/top") + "/"; }
  void Move(FolderMove move) {
    const std::string top = mTree.path("a/deep/top");
    switch (move) {
      case FolderMove::kMovedUnderAnotherParent:
        ASSERT_EQ(::rename(top.c_str(), mTree.path("a/top-moved").c_str()), 0);
        break;
      case FolderMove::kRenamedAsideAndReplaced:
        ASSERT_EQ(::rename(top.c_str(), (top + ".old").c_str()), 0);
        fill("a/deep/top", 1);
        break;
      case FolderMove::kSwappedWithSibling:
        ASSERT_EQ(::renameat2(AT_FDCWD, top.c_str(), AT_FDCWD, mTree.path("a/deep/twin").c_str(), RENAME_EXCHANGE), 0);
        break;
      case FolderMove::kFilesRenamedInPlace:
        // Each file takes the name of the one after it, as logs are rotated:
        // every listed name now leads to another file.
        for (int d = 0; d < kFolders; ++d) {
          const std::string dir = top + "/d" + std::to_string(d) + "/";
          auto name = [&](int f) { return dir + "mv-" + std::to_string(f) + ".txt"; };
          ASSERT_EQ(::rename(name(kFiles - 1).c_str(), (dir + "rotated").c_str()), 0);
          for (int f = kFiles - 1; f > 0; --f) ASSERT_EQ(::rename(name(f - 1).c_str(), name(f).c_str()), 0);
          ASSERT_EQ(::rename((dir + "rotated").c_str(), name(0).c_str()), 0);
        }
        break;
    }
    mMoved = true;
    mMove = move;
  }

  /// Hits as (path, low 32 bits of the inode the hit names).
  using Hits = std::vector<std::pair<std::string, uint32_t>>;

  /// No path twice; every hit a file that matched at the start, named by
  /// the path it had then or has now; every file that matched at the start
  /// among the hits, but for at most `mayLose` (files renamed while the
  /// search reads their folder drop out of any walk of a tree, `grep -r`'s
  /// too: the name it listed leads nowhere when it comes to read it).
  void Check(const Hits& hits, size_t mayLose = 0) const {
    ASSERT_TRUE(mMoved) << "the search never reached the folder";
    std::map<uint32_t, std::string> end;
    for (const auto& [ino, path] : Scan()) end[uint32_t(ino)] = path;
    std::map<uint32_t, std::string> start;
    for (const auto& [ino, path] : mStart) start[uint32_t(ino)] = path;
    std::set<std::string> paths;
    std::set<uint32_t> found;
    for (const auto& [path, ino] : hits) {
      EXPECT_TRUE(paths.insert(path).second) << path << " handed over twice";
      auto s = start.find(ino);
      if (s == start.end()) {
        ADD_FAILURE() << path << " handed over, though no file that held the text at the start is there";
        continue;
      }
      EXPECT_TRUE(path == s->second || path == end[ino])
          << path << " names neither where " << s->second << " was nor where it is";
      found.insert(ino);
    }
    // A walk that opens the sibling by its name after the swap meets the
    // moved folder there again and never the sibling's own files (nor does
    // `grep -r`): those may be missed, never misread.
    const std::string twin = mTree.path("a/deep/twin") + "/";
    std::vector<std::string> lost;
    for (const auto& [ino, path] : start)
      if (!found.count(ino) && !(mMove == FolderMove::kSwappedWithSibling && path.rfind(twin, 0) == 0))
        lost.push_back(path);
    EXPECT_LE(lost.size(), mayLose) << lost.size() << " of " << start.size() << " lost, the first "
                                    << (lost.empty() ? std::string() : lost.front());
  }

  size_t StartMatches() const { return mStart.size(); }
  static constexpr int kFolders = 24;
  static constexpr int kFiles = 20;

 private:
  // Folder `rel`: kFolders folders of kFiles files; file n holds the mark
  // when (n % 3 == 0) != invert.
  void fill(const std::string& rel, int invert) {
    for (int d = 0; d < kFolders; ++d)
      for (int f = 0; f < kFiles; ++f)
        mTree.text(rel + "/d" + std::to_string(d) + "/mv-" + std::to_string(f) + ".txt",
                   ((f % 3 == 0) != (invert != 0)) ? "a zvmark b" : "a zvmar b");
  }

  static bool Marked(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[64] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    return std::string(buf, n).find("zvmark") != std::string::npos;
  }

  // inode -> path of every regular file named "mv-..." now.
  std::map<uint64_t, std::string> Scan() const {
    std::map<uint64_t, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(mTree.root())) {
      if (!e.is_regular_file() || e.path().filename().string().rfind("mv-", 0) != 0) continue;
      struct stat st;
      if (::lstat(e.path().c_str(), &st) == 0) out[st.st_ino] = e.path().string();
    }
    return out;
  }

  zvtest::TempTree& mTree;
  std::map<uint64_t, std::string> mStart;  // the files that matched when the search began
  bool mMoved = false;
  FolderMove mMove = FolderMove::kMovedUnderAnotherParent;
};

}  // namespace enginetest
