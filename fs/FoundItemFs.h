#pragma once
// The few file-system reads found items make, in one place: one statx for
// the facts an item keeps, the resolution of a reference that may have been
// renamed, and the lazily read Finder flags and resource-fork size.
//
// Any thread; every call uses its own buffers.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fs/CatalogInfo.h"
#include "platform/UniqueFd.h"

namespace FoundItemFs {

struct Facts {
  uint64_t dev = 0;
  uint64_t ino = 0;
  uint32_t nodeID = 0;  ///< low 32 bits of the inode; 2 for a mount root
  uint16_t nodeFlags = 0;
  bool isDir = false;
  bool isSymlink = false;
  bool isRoot = false;            ///< a mount root (or "/")
  MacFS::UTCDateTime createDate;  ///< zero without a birth time
  MacFS::UTCDateTime modDate;
  uint64_t dataSize = 0;
};

/// One statx of `path` (a final link followed only with `followLink`);
/// none when it fails, with the errno in `err`. A path longer than PATH_MAX
/// is read relative to its folder, opened one component at a time.
std::optional<Facts> Read(const std::string& path, bool followLink = false, int* err = nullptr);

/// The facts of the folder at `folder` (a link to a folder followed) when
/// it holds, under `name`, the object known by (dev, ino), or without an
/// identity (ino 0) the object whose number its listing gave as `listedID`
/// (the low 32 bits); the name's final link is followed only with
/// `nameFollowsLink`. None when the folder holds something else or nothing
/// there, or cannot be read. The folder is held open while both are looked
/// at: the facts are those of the folder that holds the object.
std::optional<Facts> ReadHolder(const std::string& folder, const std::string& name, uint64_t dev, uint64_t ino,
                                uint32_t listedID, bool nameFollowsLink);

/// Whether a failed read's errno says the item is gone (nothing by that
/// name, or a folder on the way is no folder any more). Any other failure
/// (a folder that may be listed but not entered, an I/O error) says only
/// that the facts cannot be read now: the item is still there.
bool Gone(int err);

/// Tests: called with the path before every `Read` and `ReadFinder` (a slow
/// disk stands in).
using ReadHook = void (*)(const std::string& path);
void SetReadHookForTesting(ReadHook hook);

struct Resolved {
  std::string path;  ///< empty when the item can no longer be found
  Facts facts;
  bool unreadable = false;  ///< `path` could not be read (not Gone): where the item is is not known
};
/// Where the item with identity (dev, ino), last seen at `path`, is now: at
/// `path`, or under another name in the same folder (a rename), or at the
/// same place below another name of a folder above it (the folder renamed
/// in the folder that holds it), or nowhere; or not known, when `path`
/// cannot be read. Without an identity (ino 0) only `path` is looked at,
/// unless it leads nowhere and `listedID` (the low 32 bits of the inode
/// number the item's folder listing gave; a hint, not an identity) is
/// given: then the item is looked for as above by that number.
Resolved Resolve(const std::string& path, uint64_t dev, uint64_t ino, bool followLink = false, uint32_t listedID = 0);

/// The last folder found renamed below one held folder (its old and new
/// places below it, each ending in "/"), and the last one found gone without
/// a trace with the modification time of the folder that held it: what
/// FindBeneath keeps between the items of one held folder.
struct BeneathMoves {
  std::string from, to;
  std::string gone;
  int64_t goneAboveTime = 0;
};

/// Where FindBeneath found an item: its folder, held, and its name there.
struct Beneath {
  Platform::UniqueFd folder;
  std::string name;
  uint64_t dev = 0, ino = 0;  ///< its identity, as read there
};

/// The item listed at `rel` (names separated by "/") below the held folder
/// `held`, looked for as Resolve looks for it (at `rel`, under another name
/// in its folder, or at the same place below another name of a folder above
/// it), but from `held` alone: every folder is opened below `held` through
/// real folders of its mount (Platform::OpenFolderBeneath), never through a
/// link, and every entry is read without following one. With an identity
/// (dev and ino) the item is what has it; with dev 0, `ino` is the number
/// the listing gave (not compared where `rel` leads: an overlay lists other
/// numbers than its files have, but used to find the item where `rel` leads
/// nowhere); with ino 0 only `rel` is looked at. False when it is nowhere
/// below `held` or cannot be read. `moves` may be null.
bool FindBeneath(int held, const std::string& rel, uint64_t dev, uint64_t ino, BeneathMoves* moves, Beneath& found);

/// The Finder flags and the resource-fork length (zeros when absent).
void ReadFinder(const std::string& path, bool isSymlink, uint16_t& finderFlags, uint64_t& rsrcSize);

/// The names listed in the folder's ".hidden" file (one per line; the one
/// reader is MacFS::HiddenList); empty when there is none.
std::vector<std::string> HiddenList(const std::string& folder);

}  // namespace FoundItemFs
