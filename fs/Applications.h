#pragma once
// LaunchServices — which applications open an item, which one by default,
// the name under which an item is shown, and opening items with a chosen
// application or each with its own.
//
// An application is its desktop entry file (a FolderItem of the ".desktop"
// path); a plain executable chosen as a file works too. The MIME type of an
// item and its ancestors decide the applications (platform/MimeApps.h);
// opening turns the entry's Exec line into argument vectors and starts them
// directly, never through a shell (platform/DesktopEntry.h).
//
// Threads: any; each call reads the application folders afresh.
#include <cstdint>
#include <string>
#include <vector>

#include "fs/CFURL.h"
#include "fs/FileOps.h"
#include "fs/FolderItem.h"

namespace LaunchServices {

inline constexpr uint32_t kLSRolesAll = 0xFFFFFFFF;
inline constexpr int32_t kLSApplicationNotFoundErr = -10814;
inline constexpr int32_t kLSLaunchFailedErr = -10810;  ///< the program could not be started
inline constexpr int32_t kParamErr = -50;

/// The MIME type of the item followed by its ancestors (empty when it does
/// not exist).
std::vector<std::string> MimeTypesOf(const std::string& path);

/// The default application for the item: its desktop entry file; a null
/// item when the item does not exist or nothing opens it.
FolderItem FindAppForItem(const FolderItem& item, uint32_t roles = kLSRolesAll);

/// Every application that opens the item the URL names (the default
/// first when it is one of them is NOT implied: the list keeps the
/// associations' order). Empty for a NULL URL or a missing item.
std::vector<FolderItem> FindAppsForURL(const CoreFoundation::CFURL& url, uint32_t roles = kLSRolesAll);

/// The name the desktop shows: an application entry's Name, otherwise the
/// item's file name ("/": the boot volume's name). Empty for a NULL URL or
/// a missing item.
std::string DisplayNameForURL(const CoreFoundation::CFURL& url);

/// Opens the items: 0 for an empty list or when every start succeeded; 1
/// when `app` is given but does not exist; otherwise kLSApplicationNotFoundErr
/// (an item without an application, or `app` is no application),
/// kLSLaunchFailedErr (a program could not be started) or kParamErr (no item
/// could be opened). Missing items and links are skipped; at most 501 items
/// are opened. Without `app` each item opens with its default application,
/// items sharing one application in one start where its Exec line allows.
/// In the copy relaunched as root, with `notOpened`, an item that goes to
/// the program run as the invoking user (a path someone but root can
/// change) and that this user cannot read is not handed to any program: it
/// is added to `notOpened` with why (its errno), and the others open.
int32_t OpenItemsWithApp(const std::vector<FolderItem>& items, const FolderItem& app, uint32_t launchFlags,
                         std::vector<Files::ItemFailure>* notOpened = nullptr);

}  // namespace LaunchServices
