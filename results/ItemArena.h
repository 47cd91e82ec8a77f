#pragma once
// ItemArena: the memory of found items and of their path texts.
//
// A search of a million matches makes a million items, each an object with
// its reference counts and a path text of 50-100 bytes, on the walkers, all
// at once, and lets go of them all together when the result set goes. From
// glibc's allocator that cost more than the walk itself: every walker thread
// allocates from an arena of its own, and such an arena grows one page at a
// time (one mprotect per 4 KiB, each taking the process's memory-map lock
// that every page fault of every other walker takes too), then one page
// fault per page; and when the set went, its blocks stayed spread over those
// arenas, so the process kept most of its peak.
//
// Here allocations are cut off blocks of 2 MiB, large and aligned, in order
// (a pointer bump): the kernel may back a block with one huge page (it is
// advised to), so a million items cost a few hundred page faults instead of
// tens of thousands. A block counts what lives in it; when the last of it
// is freed, by whichever thread, the block goes back to the system whole.
// Space freed inside a block is not used again before that: the items of
// one search live and go together, and an item's path changes only when the
// file moves.
//
// The current blocks belong to processors, not threads: the threads running
// on one processor cut from its block, under its lock (a lock nobody else
// wants but a thread that moved in between). A walk on a cold disk runs
// dozens of workers, most of them waiting on reads; with a block of their
// own each, every one of them held a huge page it had barely begun, and the
// walk's peak memory grew by a fifth over a warm one. Per processor, the
// blocks begun but not filled are as many as there are processors, however
// many threads make items. A current block whose allocations have all been
// freed goes back at once, so no block outlives the items of a closed
// result set. Under AddressSanitizer every allocation is an ordinary heap
// block instead, so that a use after free is still caught.
//
// Threads: any thread allocates and frees; the counts are atomic, a
// processor's current block is guarded by its slot's lock.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class ItemArena {
 public:
  ItemArena() = delete;

  /// The size of a block (and the alignment of every block).
  static constexpr size_t kBlockBytes = size_t(2) << 20;

  /// `bytes` from the current block of the calling thread's processor, aligned to 16. Throws
  /// std::bad_alloc when the system has no memory left.
  static void* Allocate(size_t bytes);
  /// Frees what Allocate gave; any thread.
  static void Free(void* p) noexcept;

  /// The bytes of blocks the process holds now (tests, benchmarks).
  static size_t MappedBytes();
  /// The current blocks there may be at once: one per processor (0 where
  /// allocations are ordinary heap blocks).
  static size_t SlotCount();
  /// False where allocations are ordinary heap blocks (AddressSanitizer).
  static bool Enabled();

  /// A standard allocator over the arena (stateless: every instance is equal).
  template <class T>
  struct Allocator {
    using value_type = T;
    Allocator() = default;
    template <class U>
    Allocator(const Allocator<U>&) noexcept {}
    T* allocate(size_t n) { return static_cast<T*>(Allocate(n * sizeof(T))); }
    void deallocate(T* p, size_t) noexcept { Free(p); }
    template <class U>
    bool operator==(const Allocator<U>&) const noexcept {
      return true;
    }
  };

  class FolderShare;

  /// A path held in the arena (an item's ID): one pointer to its parts, the
  /// folder's path (ending in "/") shared by the paths of the folder's items
  /// and the rest of its own. A result set holds a million of these, and on
  /// the trees measured the folder was nine tenths of a path: a path of its
  /// own per item was some 100 of 274 MB of a search's peak, all of it
  /// fresh memory written once. A path made without a share, or one that
  /// does not split at its last "/", is held whole. The bytes are not one
  /// run then: readers take the parts or a copy.
  /// Not copyable; empty is no allocation. The owner guards it as it would
  /// a string; a folder's count is atomic, so items on different threads
  /// let go of it.
  class Path {
   public:
    Path() = default;
    ~Path() { clear(); }
    Path(const Path&) = delete;
    Path& operator=(const Path&) = delete;

    bool empty() const { return mHead == nullptr; }
    size_t size() const { return folder().size() + tail().size(); }
    /// The shared folder part (ending in "/"); empty for a path held whole.
    std::string_view folder() const;
    /// The rest: the name after the folder, or the whole path.
    std::string_view tail() const;
    std::string str() const;
    /// The path into `out`, reusing its buffer.
    void copy_to(std::string& out) const;
    bool operator==(std::string_view s) const;
    bool operator!=(std::string_view s) const { return !(*this == s); }
    /// `a` followed by `b`, held whole; throws std::bad_alloc without
    /// changing the path.
    void assign(std::string_view a, std::string_view b = {});
    /// `folder` followed by `name`, the folder shared with the path made
    /// just before from `share` when it is the same folder (else it becomes
    /// the share's). Held whole unless `folder` ends in "/" and `name` is a
    /// name (not empty, no "/"). Throws std::bad_alloc without changing
    /// the path.
    void assign(FolderShare& share, std::string_view folder, std::string_view name);
    void clear() noexcept;

   private:
    friend class FolderShare;
    struct Folder;
    struct Head;
    static void drop(Folder* f) noexcept;
    Head* mHead = nullptr;
  };

  /// The folder that paths made one after another share (a batch of a
  /// walk's matches, one folder's after another's). Holds a count of its
  /// last folder until it goes or meets another: keep one only for the
  /// batch, so no folder outlives its items. One thread.
  class FolderShare {
   public:
    FolderShare() = default;
    ~FolderShare();
    FolderShare(const FolderShare&) = delete;
    FolderShare& operator=(const FolderShare&) = delete;

   private:
    friend class Path;
    Path::Folder* mLast = nullptr;
  };
};
