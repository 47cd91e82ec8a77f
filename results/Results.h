#pragma once
// The results model: what a finished (or running) search found, as the
// results windows use it.
//
// Files
//   FoundItemBase.h/.cpp   the file-system facts of one found item, its
//                          change counter and the change check (the
//                          system calls themselves: fs/FoundItemFs.h)
//   FoundItem.h/.cpp       tree links, marks, view state, kind, device number
//   FoundItemColumns.cpp   sort keys and cell texts of the eight column types
//   IntermediateItem.h     an inserted parent folder that did not match
//   ColumnAccessors.h      column type -> sort-key / text function
//   SizeText.h, TextFold.h the size text and the case mapping (pure)
//   FindResults.h          the result set; FindResultsSink.h: a search's
//                          hit batches into a result set
//   ResultsController.h    tree build, flat list, sort, change checks, and
//                          the rebuild worker (generations, one waiting request)
//   ShownTree.h/.cpp       the immutable picture of the tree the views read
//   ProgressIndicator.h, ListCellRef.h, CollectionRequests.h
//                          the seams to the views and to the collectors
//   SharedProgress.h       the progress a rebuild writes and its window reads
//   ItemLock.h             the one-byte lock inside each item
//   ItemArena.h/.cpp       the memory of found items and their path texts
//   FlatSort.h/.cpp        the flat list's sort by column keys, on threads
//   CollectionManager.h/.cpp, CollectionManagerEngine.h, CollectionManagerQueue.h,
//   DeviceCollector.h/.cpp, FolderSizeWalk.h/.cpp, FoundItemIcons.h/.cpp
//                          the background collectors: per-device queues and
//                          threads, folder sizes, kinds and icons of shown rows
//
// Ownership and threads -- decided once, here.
//
// * Found items are shared objects (std::shared_ptr<FoundItem>), held by the
//   result set, by the tree (a parent holds its children; a child holds its
//   parent only weakly), by the controller's path index (which keeps the
//   intermediate folders alive), by displayed rows and by queued collector
//   requests. Nothing copies an item.
//
// * The walkers make the found items of their own hit batches, several at
//   once and outside the engine's hand-over lock (`FindResults::PrepareHits`);
//   the hand-over (one batch at a time) then appends them under the set's
//   lock. A batch whose hits were not made is only queued, and the set's own
//   thread ("zv-results") makes and appends it, in arrival order. Every
//   reader of the set takes the same lock, first makes what is still
//   queued, and works on a snapshot of the item pointers.
//
// * A rebuild (tree build, filter, sort) runs on one worker thread of the
//   controller ("zv-rebuild"), never two at once. It tests an atomic stop
//   flag at every step of every pass, at every level of a walk up the tree,
//   while it computes sort keys and inside the sort itself, and hands its
//   result to the event loop by a queued call, tagged with its generation;
//   only the newest generation's result lands. A request during a pass is
//   kept (merged) and runs after it; the event loop never waits for a pass.
//   Progress goes through a shared `SharedProgress` (an atomic fraction).
//
// * What the views read. The worker relinks items while the views paint, so
//   the views never walk the live links (`FoundItem::Children`, `Parent`):
//   they read the `ShownTree` picture that came with the last result
//   (`RebuildResult::tree`, also `ResultsController::Tree()`): its roots and
//   per-folder child lists, fixed when the build ended, plus each item's
//   shown filter state (`Shown_IsHidden`, `Shown_ContainsVisible`), which is
//   published by the same build. The flat list of the result is a plain
//   vector the view owns.
//
// * No disk work on the event loop while painting: `FoundItemIcons::Icon`
//   and `FoundItem::Kind` with a cell that names a view answer from the
//   item's cache or with a generic value and queue the real one to the
//   item's collector. Change checks read the disk without holding any lock
//   that another thread's check needs.
//
// * The fields of an item are guarded by its own one-byte lock (or are
//   atomic bit flags and counters). A lock is held only for a few field reads
//   or writes, never across a system call, never together with another
//   item's lock. Multi-step refreshes of items (change checks, forced
//   re-reads) are serialised among themselves.
//
// * Values that collector threads fill in later (folder sizes, kinds, icons)
//   are written through the item's setters under its lock (or atomically);
//   a collector then asks the cell to refresh, which the view posts to the
//   event loop. Pictures are drawn on the event loop only.
//
// * No thread is ever killed: stop flag, then join.
//
// Device numbers of items (32 bits, the st_dev of the item's volume):
// 0xFFFFFFFF not yet determined, 0xFFFFFFFE no device (no reference, or the
// volume root could not be read), 0xFFFFFFFD no volume root above the item.
#include "results/FindResults.h"
#include "results/FoundItem.h"
#include "results/IntermediateItem.h"
#include "results/ResultsController.h"
