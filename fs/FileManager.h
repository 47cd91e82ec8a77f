#pragma once
// FileManager — conversions between file items, references and path forms.
//
// POSIX paths are raw bytes. The colon-separated (HFS) form is the volume's
// name first, then the names below its mount point, each separated by ":"; a
// ":" inside a POSIX name is written "/" in that form (the Mac's rule, kept
// for stored rules). The volume is found from mountinfo (no statfs).
//
// Threads: any; no shared state (the empty reference is a fresh value).
#include <optional>
#include <string>

#include "fs/CatalogInfo.h"
#include "fs/FolderItem.h"
#include "fs/Ref.h"

namespace FileManager {

/// The item a reference denotes (its path).
FolderItem GetFolderItemFromFSRef(const MacFS::Ref& ref);
/// The reference of an item (not following a final link): an empty
/// reference when the item does not exist. A null item stands for the
/// current working folder.
MacFS::Ref GetFSRefFromFolderItem(const FolderItem& item);
/// True when the reference names an existing item (any failure: false).
bool IsValid(const MacFS::Ref& ref);
/// The item's POSIX path.
std::string POSIXPath(const FolderItem& item);
/// A new item for the path; never fails (the item need not exist).
FolderItem FolderItemFromPOSIXPath(const std::string& path);
/// The HFS form ("Data:Projects:a/b", "<boot volume name>:Users:me:report").
std::string ConvertPOSIXToHFSPath(const std::string& path);
/// The name of a HFSUniStr255 as UTF-8 (count clamped to 255).
std::string StringValue(const MacFS::HFSUniStr255& name);

}  // namespace FileManager
