#pragma once
// CollectionManager — the program's background collection of slow item
// attributes: a package's total size, the kind of an item on a network
// volume, an item's own icon or preview, the dates and sizes a search left
// unread, an item's tags.
//
// Found items queue requests through the seam in CollectionRequests.h while
// the views paint or the tree sorts; this module serves them with one queue
// and one collector thread per disk device (the engine and its design:
// CollectionManagerEngine.h; the queue order, visible rows first:
// CollectionManagerQueue.h; the worker threads: DeviceCollector.h). A
// collector computes the value with no lock held, stores it through the
// item's own setters and asks the cell to refresh; the view posts that
// refresh to the event loop. Every value but an icon is a sort key: its
// refresh carries the re-sort mark, which a view sorted by it follows.
//
//   TotalSize  the folder-size walk (FolderSizeWalk.h); the result is stored
//              with SetFolderSize. A package that cannot be read is stored as
//              FolderSizeWalk::kUnreadable ("not known"), never as 0.
//   Kind       FoundItem::Kind without a cell, which reads and keeps it.
//   Icon       FoundItemIcons::Icon with the collecting flag (QImage-based
//              icons only: nothing of the GUI is touched off its thread).
//   Facts      FoundItemBase::LoadCellFacts (the dates and sizes left unread,
//              the Finder flags and the resource-fork size).
//   Tags       FoundItemBase::LoadTags (the label column's text).
//
// Start-up and quitting: the application calls `Start` once on the event
// loop (it installs the item seam and the search engine's busy-device hook
// and disk probe) and `Quit` when it quits (it stops the dispatch, stops and
// joins every collector within two seconds, and removes the hooks).
//
// Threads: every function may be called from any thread. The dispatch runs
// on the event loop (a 10 ms one-shot timer armed through a queued call);
// without an application object it runs at once on the caller's thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "results/CollectionRequests.h"

class FoundItem;
class ListCellRef;
class ResultsController;

namespace CollectionManager {

using CollectionType = CollectionRequests::CollectionType;

/// Installs the collectors (see above). Calling it again does nothing more.
void Start();

/// Queues `what` of `item` for `cell` with the collector of the item's
/// device. Without a cell nothing is queued, but the device's queue and
/// collector are made and the dispatch is armed. Never throws: a failure is
/// written to the system log as "Exc in CollectionManager.CollectData: ...".
void CollectData(const std::shared_ptr<FoundItem>& item, std::shared_ptr<ListCellRef> cell, CollectionType what);

/// Marks or unmarks a device as being searched (the search engine, around
/// each volume). A solid-state disk is never marked; 0xFFFFFFFF is ignored.
void MarkBusy(uint32_t devID, bool busy);
bool IsBusy(uint32_t devID);

/// Drops the queued requests of one results window's cells (when it closes).
void CancelActions(const ResultsController* owner);
/// Empties every queue, so that the cells painted next are served first
/// (when the visible rows of a view change); the cells of the dropped
/// requests are refreshed, so those still on show ask again.
void RestartInsertingAtFront();
/// Arms the dispatch (at most one pending).
void ProcessPendingCollections();

/// Stops the dispatch and every collector and joins them (bounded); removes
/// the hooks `Start` installed. True when every collector thread ended.
bool Quit();
/// The same, waiting until `deadline` at the latest. After the event loop
/// the application calls it again: a collector that the first call left
/// held by a disk may have ended since; true when none still runs.
bool Quit(std::chrono::steady_clock::time_point deadline);

/// The views' "draw the deferred cell refreshes now", called by a collector
/// when it runs out of work. Any thread may install it; it runs on a
/// collector thread and must post to the event loop itself.
void SetCellsUpdateNow(std::function<void()> fn);

/// Tests: the solid-state probe used by MarkBusy (null restores the sysfs
/// probe).
void SetSolidStateProbeForTesting(std::function<bool(uint32_t devID)> probe);

}  // namespace CollectionManager
