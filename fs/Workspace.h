#pragma once
// Cocoa::NSWorkspace — the desktop's services for items: reveal items in the
// file manager, move items to the trash in the background, and the icon of
// one item or of a group of items.
//
// Reveal asks the file manager over D-Bus (org.freedesktop.FileManager1
// ShowItems); when no file manager answers it opens the folder that holds
// the first item with that folder's default application.
//
// RecycleURLs moves the items on a worker thread (the trash can sit on a
// slow disk) and calls the completion exactly once, on the event loop, with
// the map of every moved item's former URL to its URL in the trash, and an
// error describing the first item that was not moved. The completion and
// everything it captures are kept alive until it has run.
//
// Threads: RecycleURLs on the event loop (the completion comes back there);
// the icon functions on any thread; RevealFileURLs on any thread but the
// event loop's (its D-Bus call waits up to 3 s for a file manager the bus
// starts first), and OpenEnclosingFolder, its fallback, with it.
#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fs/CFURL.h"
#include "fs/FolderItem.h"
#include "platform/Trash.h"

class QImage;

namespace Cocoa {

/// An error reported by a workspace operation.
struct NSError {
  int32_t code = 0;         ///< Mac result code (-120: no trash on that volume)
  int err = 0;              ///< errno behind it
  std::string description;  ///< one line, naming the item
};

namespace NSWorkspace {

/// Former URL text -> URL text in the trash, for every item that was moved.
using MovedURLs = std::map<std::string, std::string>;
using RecycleCompletionProc = std::function<void(const MovedURLs& moved, const std::optional<NSError>& error)>;

/// Moves the items named by `urls` to the trash in the background. With no
/// URL nothing starts and the completion is never called. A NULL URL or one
/// that is not a file URL counts as an item not moved. With a `context`, the
/// completion is dropped when the context is destroyed first. `identities`,
/// when given, holds beside each URL the item it must still name (else that
/// item stays, with ESTALE).
void RecycleURLs(const std::vector<CoreFoundation::CFURL>& urls, RecycleCompletionProc completion,
                 QObject* context = nullptr, std::vector<std::optional<Trash::Identity>> identities = {});

/// Blocks until every background move started so far has ended (its
/// completion may still be queued on the event loop). For tests.
void WaitForRecycles();
/// The same until `deadline` at the latest (quit: a move on a volume that
/// stopped answering is left behind); true when every move ended.
bool WaitForRecycles(std::chrono::steady_clock::time_point deadline);

/// Shows the items selected in the file manager. False when the file
/// manager's D-Bus service is not there (the caller then falls back to
/// OpenEnclosingFolder); the URLs are passed as they are. `startupId` (a
/// startup notification id, "<unique>_TIME<X server time of the user's
/// input>") lets the file manager's window come to the front; empty: the
/// window manager decides.
bool RevealFileURLs(const std::vector<CoreFoundation::CFURL>& urls, const std::string& startupId = std::string());

/// Reveal without a file manager on the bus: opens the folder that holds the
/// item (the item itself when it has none) with the folder's default
/// application. False for a null item and when nothing was started for it.
bool OpenEnclosingFolder(const FolderItem& item);

// The two pictures below are made in fs/pictures/Pictures.cpp: a caller
// links zv_fs_pictures (the walk and the driver do not).

/// The icon of an item at `size` pixels; null for a null item.
QImage IconForFile(const FolderItem& item, int size = 32);

/// One image for a group of items: up to three of their icons fanned out,
/// the first on top; the generic document icon for an empty list.
QImage IconForFiles(const std::vector<FolderItem>& items, int size = 32);

}  // namespace NSWorkspace
}  // namespace Cocoa
