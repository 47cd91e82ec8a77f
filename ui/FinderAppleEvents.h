#pragma once
// FinderAppleEvents: asking the file manager to act on items — reveal them,
// open them, open them with a chosen application, show their properties —
// and the file manager's selection.
//
// The file manager is reached over D-Bus (org.freedesktop.FileManager1:
// ShowItems, ShowItemProperties); opening goes through the desktop entries
// (LaunchServices in fs/). No desktop standard tells which files are selected
// in the file manager or which folder its front window shows: the files the
// user copied (file URIs on the clipboard) stand in for the selection, and
// the folder of the first of them for the front window.
//
// Items are raw byte paths. GUI thread only. The file manager's requests run
// on a pool thread (a file manager the bus starts first answers seconds
// later); the functions return before it is asked.
#include <functional>
#include <string>
#include <cstdint>
#include <vector>

#include "fs/FolderItem.h"

class QByteArray;

namespace FinderAppleEvents {

/// Called on the event loop when a request to show items was taken by no
/// file manager (none answers, it refused, the item is gone) and its
/// fallback showed nothing either.
using NotShown = std::function<void()>;

/// Shows the item selected in a file-manager window; with `activate` the
/// request carries the time of the user's last input, so that the file
/// manager's window comes to the front. Without a file manager the item's
/// folder is opened with its application. A null item: nothing.
void RevealItemInFinder(const FolderItem& item, bool activate, NotShown notShown = {});
/// The same for several items in one window. An empty list: nothing.
void RevealItemsInFinder(const std::vector<FolderItem>& items, bool activate, NotShown notShown = {});
/// Opens the existing items with their default applications. An empty list:
/// nothing. `activate` is the desktop's business (a started program comes to
/// the front by itself).
void OpenItemsInFinder(const std::vector<FolderItem>& items, bool activate);
/// Opens the items with `application` (a desktop entry file or a program),
/// in list order. The result is LaunchServices::OpenItemsWithApp's: 0 when
/// it started, 1 when the application does not exist, else the failure's
/// code (a null application: 1). Any thread (it reads the desktop's
/// application entries).
int32_t OpenItemsWith(const std::vector<FolderItem>& items, const FolderItem& application, bool activate);
/// Shows the properties window of an existing item (`activate` as for
/// RevealItemInFinder). Missing item: nothing.
void ShowInfoOfItemInFinder(const FolderItem& item, bool activate, NotShown notShown = {});
/// Brings the file manager to the front: false, as no desktop standard
/// offers that on its own (the reveal and properties calls bring its window
/// to the front with the time of the user's input instead).
bool BringFinderToFront();

/// The file manager's selection as text: the POSIX paths of the files on
/// the clipboard (text/uri-list with file URIs), one per line; empty when
/// the clipboard holds no file URIs.
std::string GetFinderSelection();
/// The folder shown in the file manager's front window: the folder of the
/// first file on the clipboard (the item itself when it is a folder); empty
/// without one.
std::string GetFinderFrontWin();

/// The file paths (raw bytes) a URI list names, as a clipboard or a drop
/// carries it; comments, blank lines and URIs that are not file URIs (or
/// whose path decodes to a NUL) are left out.
std::vector<std::string> FilePathsOfURIList(const QByteArray& uriList);

}  // namespace FinderAppleEvents
