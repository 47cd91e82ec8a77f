#pragma once
// The folder-size walk: the total allocated size of everything below a
// folder, as the size column shows it for packages.
//
// Every directory entry below the folder counts once, at any depth: hidden
// files, the contents of nested packages, each hard link to one file,
// symbolic links as themselves (never followed), and sub-folders' own
// records. An entry counts with the space the file system allocated for it
// (st_blocks × 512), not its length, so a 1-byte file counts one block. The
// folder's own record is not counted. On file systems that keep extended
// attributes in their own block (ext4), that block is in st_blocks, so a
// resource fork kept as an xattr is counted without reading it.
//
// The walk stays on the folder's mount: it never enters another mount — a
// bind mount of a folder inside its own subtree included, which would
// otherwise loop — and does not count mount points' roots. It reads folders
// with getdents64 and calls statx once per entry (only the blocks and the
// mount id), on the caller's thread.
//
// Threads: any thread; the stop flag may be set from any other thread and
// ends the walk within one system call.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace FolderSizeWalk {

/// The folder size a collector stores for a folder that could not be read
/// at all: "not known", not 0, and not "never asked" (-1), which would make
/// the next paint queue the walk again.
inline constexpr int64_t kUnreadable = -3;

struct Outcome {
  /// The folder itself could be opened and read (its total is meaningful).
  bool measured = false;
  /// The walk ended because the stop flag was set; the total is partial.
  bool stopped = false;
  /// Bytes allocated below the folder. Folders inside it that could not be
  /// read add nothing.
  int64_t total = 0;
  /// Sub-folders or entries that could not be read.
  uint64_t errors = 0;
};

/// Walks `folder` (an absolute raw path). `stop` may be null.
Outcome Measure(const std::string& folder, const std::atomic<bool>* stop);

}  // namespace FolderSizeWalk
