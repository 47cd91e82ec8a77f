#pragma once
// Shared pieces of the engine tests: a sink that records what the engine
// hands over, a helper that runs a task to its end on the event loop, and
// a folder taken for a volume's root (the whole-volume road on a fixture).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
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

}  // namespace enginetest
