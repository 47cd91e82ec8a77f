#pragma once
// SourceChoice — which folders a search covers for a where-choice that names
// no folder of its own, and the rule that decides whether a hidden volume may
// be searched.
//
// The find window's where pop-up has five fixed rows ("on all disks", "on
// local disks", "on network volumes", "in Finder selection", the folder row)
// and then one row per volume. A saved search stores a fixed row as "#" and
// its index. The volumes behind rows 0, 1, 2 and the folder row without a
// folder are chosen here, so that the window and the headless driver search
// the same places:
//   * every volume the mount table lists, in its order;
//   * a volume that is not hidden is eligible; a hidden one only when
//     UseHiddenVol admits it;
//   * row 0 takes every eligible volume, row 2 the network ones, rows 1 and 4
//     the local ones;
//   * a volume whose mount point the special-folder rules exclude is left out.
// Nothing here touches a mount: the classification comes from mountinfo
// (fs/Volumes.h), so it is safe on the GUI thread even when a server hangs.
// The one exception is the parent-folder listing of UseHiddenVol's last rule,
// which lists the folder that holds a hidden mount point.
//
// Threads: any; the shared "ignore hidden remote volumes" mark is atomic.
#include <string>
#include <string_view>
#include <vector>

namespace SourceChoice {

/// The fixed rows of the where pop-up (their indexes are a file format).
enum Row : int {
  kAllDisks = 0,
  kLocalDisks = 1,
  kNetworkVolumes = 2,
  kFinderSelection = 3,
  kFolderRow = 4,
  kFixedRows = 5,  ///< rows 0..4; a separator and the volume rows follow
};

/// Reads a place line of the form "#" + decimal index ("#" alone is 0). True
/// with `row` set for an index of a fixed row (0..4); false for anything
/// else, also for an index out of range (a damaged file must never pick some
/// other row).
bool ParseRowLine(std::string_view line, int& row);

/// The mount points a fixed row without folder stands for (rows 0, 1, 2 and
/// 4; row 3 and anything else give an empty list), in mount-table order.
std::vector<std::string> VolumesOfRow(int row);

/// Whether a hidden volume is offered or searched. `device` is the volume's
/// device string (the mount source), `name` its name, `remote` whether it is
/// on a server. The first rule that applies decides:
///   1. preference "IgnoreHiddenVols" on: no;
///   2. device "/Volumes/MobileBackups": yes;
///   3. device, or name + ":", among the excluded absolute paths: no;
///   4. device "/net" or "/home": no;
///   5. hidden remote volumes are being ignored and the volume is remote: no;
///   6. device not beginning with "/": yes;
///   7. device is no mount point (or an automount trigger): no;
///   8. yes exactly when the device's parent folder lists its last component.
bool UseHiddenVol(const std::string& device, const std::string& name, bool remote);

/// The mark that makes rule 5 refuse hidden remote volumes for the rest of
/// the run (set after one took 3 s or more to decide). Never cleared except
/// by tests.
bool IgnoringHiddenRemoteVols();
void SetIgnoringHiddenRemoteVols(bool on);

/// The folders a list of selected items stands for (the "in Finder
/// selection" row): each path is resolved through symbolic links; a missing
/// item is skipped; an item that is not a folder stands for its folder; a
/// folder named twice is taken once, at its first place.
std::vector<std::string> FoldersOfSelection(const std::vector<std::string>& paths);

/// Whether `folder` lies on a file system the kernel makes up (proc, sysfs,
/// cgroup, tracefs, ...). The walk never enters one (its files have no
/// sizes, some reads never end), so a search of such a folder is refused
/// with a word rather than run to an empty result. False for anything that
/// cannot be looked at (a missing folder is refused elsewhere).
bool OnSystemFileSystem(const std::string& folder);

}  // namespace SourceChoice
