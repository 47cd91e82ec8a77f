#include "results/CollectionManager.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <exception>

#include "core/AppServices.h"
#include "core/Exceptions.h"
#include "core/ThreadHandOff.h"
#include "core/HookSlot.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"
#include "fs/DiskProbe.h"
#include "results/CollectionManagerEngine.h"
#include "results/FolderSizeWalk.h"
#include "results/FoundItem.h"
#include "results/FoundItemIcons.h"
#include "search/EngineHooks.h"

namespace CollectionManager {
namespace {

using ProgramEngine = Engine<FoundItem>;

// Hooks other layers install; read by collector threads.
HookSlot<std::function<void()>> gUpdateNow;
HookSlot<std::function<bool(uint32_t)>> gProbeForTesting;

bool SolidState(uint32_t devID) {
  if (auto probe = gProbeForTesting.Get()) return (*probe)(devID);
  bool ssd = false;
  MacIORegistry::GetMediaInfo(devID, ssd);
  return ssd;
}

void UpdateNow() { gUpdateNow.Call(); }

// A one-shot timer on the event loop (the dispatch's 10 ms, a timer-mode
// collector's 1 ms tick): timers belong to the thread that owns them, and
// requests come from any thread.
void OnEventLoopAfter(std::chrono::milliseconds delay, std::function<void()> fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) {
    fn();
    return;
  }
  auto guarded = [fn = std::move(fn)] { Exceptions::Guard(fn); };
  auto arm = [app, guarded, delay] { QTimer::singleShot(delay, app, guarded); };
  if (QThread::currentThread() == app->thread())
    arm();
  else
    ThreadHandOff::Post(app, arm);
}

void Process(TakenEntry<FoundItem>& e, const std::atomic<bool>& stop) {
  FoundItem& item = *e.item;
  switch (e.what) {
    case CollectionType::Facts:
      item.LoadCellFacts();
      e.cell->RefreshCell(true);
      break;
    case CollectionType::Tags:
      item.LoadTags();
      e.cell->RefreshCell(true);
      break;
    case CollectionType::Kind:
      item.Kind(nullptr);
      e.cell->RefreshCell(true);
      break;
    case CollectionType::Icon:
      FoundItemIcons::Icon(item, e.cell.get(), e.cell->Disabled(), e.iconSize, e.cell->Preview(), true);
      e.cell->RefreshCell(false);
      break;
    case CollectionType::TotalSize: {
      std::optional<MacFS::Ref> ref = item.Ref();
      FolderSizeWalk::Outcome out;
      if (ref) out = FolderSizeWalk::Measure(ref->Path(), &stop);
      if (out.stopped) return;  // quitting: store nothing half-counted
      // A package that cannot be read (or no longer exists) is "not known",
      // which the size column shows as such and never queues again; 0 would
      // claim it is empty.
      item.SetFolderSize(out.measured ? out.total : FolderSizeWalk::kUnreadable);
      e.cell->RefreshCell(true);
      break;
    }
  }
}

ProgramEngine& TheEngine() {
  // Made on first use and never destroyed: a collector thread that a late
  // Quit had to leave running still finds it.
  static ProgramEngine* engine = [] {
    ProgramEngine::Options o;
    o.process = Process;
    o.isSolidState = SolidState;
    o.updateNow = UpdateNow;
    o.armDispatch = [](std::function<void()> fn) { OnEventLoopAfter(std::chrono::milliseconds(10), std::move(fn)); };
    // "Collector uses timer" (written by no part of the program): collectors
    // made while it is set run on the event loop, one request per tick. It
    // needs an event loop; without one every collector has its thread.
    o.useTimer = [] {
      return QCoreApplication::instance() && App::Prefs().GetBool(PrefKey::CollectorUsesTimer, false);
    };
    o.postTick = [](std::function<void()> fn) { OnEventLoopAfter(std::chrono::milliseconds(1), std::move(fn)); };
    o.reportError = [](std::exception_ptr e) { Exceptions::HandleUnhandledException(e); };
    return new ProgramEngine(std::move(o));
  }();
  return *engine;
}

}  // namespace

void Start() {
  static std::once_flag once;
  std::call_once(once, [] {
    CollectionRequests::SetCollectData([](const std::shared_ptr<FoundItem>& item, std::shared_ptr<ListCellRef> cell,
                                          CollectionType type) { CollectData(item, std::move(cell), type); });
    EngineHooks::SetMarkBusy([](uint32_t dev, bool busy) { MarkBusy(dev, busy); });
    EngineHooks::SetDiskProbe(SolidState);
  });
}

void CollectData(const std::shared_ptr<FoundItem>& item, std::shared_ptr<ListCellRef> cell, CollectionType what) {
  try {
    TheEngine().CollectData(item, std::move(cell), what);
  } catch (...) {
    Exceptions::SystemErrorLog("Exc in CollectionManager.CollectData: " +
                               Exceptions::Description(std::current_exception(), true));
  }
}

void MarkBusy(uint32_t devID, bool busy) { TheEngine().MarkBusy(devID, busy); }

bool IsBusy(uint32_t devID) { return TheEngine().IsBusy(devID); }

void CancelActions(const ResultsController* owner) {
  try {
    TheEngine().CancelActions(owner);
  } catch (...) {
    Exceptions::SystemErrorLog("Exc in CollectionManager.CancelActions: " +
                               Exceptions::Description(std::current_exception(), false));
  }
}

void RestartInsertingAtFront() { TheEngine().RestartInsertingAtFront(); }

void ProcessPendingCollections() { TheEngine().ProcessPendingCollections(); }

bool Quit() { return Quit(std::chrono::steady_clock::now() + std::chrono::seconds(2)); }

bool Quit(std::chrono::steady_clock::time_point deadline) {
  CollectionRequests::SetCollectData(nullptr);
  EngineHooks::SetMarkBusy(nullptr);
  EngineHooks::SetDiskProbe(nullptr);
  return TheEngine().Quit(deadline);
}

void SetCellsUpdateNow(std::function<void()> fn) { gUpdateNow.Set(std::move(fn)); }

void SetSolidStateProbeForTesting(std::function<bool(uint32_t devID)> probe) { gProbeForTesting.Set(std::move(probe)); }

}  // namespace CollectionManager
