#pragma once
// The icons of found items: what a results view draws in a cell.
//
// A view asks `Icon` for every visible cell on every paint; it answers at
// once, without reading any file, with what the item has — its own icon,
// its preview, or one of six generic icons shared by all items (picked by
// the kind the hit already told: folder, application, file) — and queues the
// slow work with the collector of the item's device: every preview
// (thumbnail) and every own icon (on network volumes only while
// "collect icons on network volumes" is set; none while "generic icons
// only" is set). The collector later calls `Icon` with `collecting` set,
// which computes the icon and keeps it in the item, and the cell refreshes.
// A call without a cell that names a view (an export, a drag image) makes
// a local item's own icon at once, on the calling thread.
//
// Each item keeps a plain, a disabled and a preview icon, and for each a
// "being collected" mark (the generic icon a view gets while one is
// collected is not kept: a dropped request leaves only the mark, which the
// drop clears, so the next draw asks again), in an `FoundItemIconCache` object hung on the item
// and guarded by the item's lock. The lock is held only to read and write
// those fields: icons are made (file reads, theme lookups), sized and
// rendered outside it, and requests are queued after it is released (the
// queue looks up the item's device, which takes the same lock). Two threads
// racing to make one icon both make it; the later store wins, which is
// harmless.
//
// Icons are `MacIcon`s rendering to QImage, so collector threads can make
// and render them; pixmaps exist only in the views, on the event loop.
//
// Threads: any thread (the event loop for views, a collector for requests).
#include <cstdint>
#include <memory>

#include "fs/pictures/MacIcon.h"

class FoundItem;
class ListCellRef;

namespace FoundItemIcons {

/// The icon to draw for `cell` of `item` (see above). `size` below 12 is
/// served at 16; a disabled request never shows a preview. `collecting`:
/// a collector asks — compute the own icon now instead of queuing. May
/// return null (an item without reference that has nothing cached).
MacIcon::Ptr Icon(FoundItem& item, ListCellRef* cell, bool disabled, int32_t size, bool preview, bool collecting);

/// The six shared generic icons, made on first use and kept to the end of
/// the run: folder, file (everything that is not a folder) and application
/// (a folder whose path ends in ".app", any letter case), each plain or
/// disabled.
enum class GenericKind { Folder, File, App };
MacIcon::Ptr GenericIcon(GenericKind kind, bool disabled);
/// Draws icons of the generic kinds at `size` once, so that the icon
/// theme's lookups and decoded files they need are cached before a view
/// first paints (the first lookups read many theme folders). Any thread;
/// the shared icons themselves are left alone.
void WarmGenerics(int32_t size);

/// The icon fields of an item, for tests and diagnostics.
struct State {
  MacIcon::Ptr normal, disabled, preview;
  bool normalBeingCollected = false;
  bool disabledBeingCollected = false;
  bool previewBeingCollected = false;
  bool isCustom = false;
};
State StateOf(FoundItem& item);

}  // namespace FoundItemIcons
