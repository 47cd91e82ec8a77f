#pragma once
// Allocator: the process's settings of glibc's allocator. Called on main's
// first line, before any thread starts, by the application and by the
// benchmarks that measure its windows.
//
// A results window of a million rows allocates and lets go of blocks of
// megabytes (sort orders, row vectors, lookup tables) on the GUI thread and
// on pool threads, each of which allocates from an arena of its own:
//   * No fast bins (M_MXFAST 0): small blocks freed go back to the bins at
//     once, merged by the thread that frees them. A refill lets go of a
//     million rows on a pool thread; with fast bins the blocks waited there,
//     and the GUI thread's next large allocation merged them all (turns of
//     10-20 ms while a tree refills).
//   * Fixed thresholds (blocks of 32 MB and more mapped apart; free memory
//     above 32 MB at the top of an arena given back): by default the first
//     large block freed raises both to its size and twice that, so every
//     arena afterwards keeps up to 64 MB it no longer uses. A million
//     results peaked at 1,000-1,130 bytes a result of resident memory that
//     way, at 900-970 with these settings. A lower trimming threshold saves
//     more, but then a block of megabytes on the GUI thread is often fresh
//     memory, a page fault per page (8 MB: 20-30 ms of faults where a page
//     fault costs 12 us, as on the virtual machines measured).
//
// Giving memory back. A result set of a million items is a few hundred MB of
// small blocks spread over the arenas of the threads that made them; when
// it goes, the free blocks stay in those arenas (only a free top of an
// arena is given back), so the process kept its peak while idle.
// `TrimSoon` asks for malloc_trim, which also gives back the free pages
// inside the arenas, on a thread of its own ("zv-trim"; it walks every
// arena, tens of milliseconds after a large set) once no request came for
// half a second: the blocks of one set are let go of by several threads,
// one after the other (the set asks as it goes, the jobs that let go of a
// closed window's set and controller once they are done). What malloc_trim leaves is the free top of every
// arena but the main one (up to the 32 MB threshold each): a thread that
// made or let go of a lot (a walk worker, a sort or tree pass, a long pool
// job, a collector whose queue ran dry) gives its own arena's top back with
// `GiveBackThreadArena` when it is done, before it idles or ends.
//
// That leaves the blocks one thread made and another let go of: they go
// back into the maker's arena, and the free top they leave there stays,
// since only a free into an arena trims its top and the maker's last trim
// came before. A results window's rows, made on its rebuild and sort
// threads and let go of on pool threads, left 7-18 MB at the top of each of
// five arenas after the window closed (55 MB beside 38 MB before the
// search). So a thread that lets go of another thread's large work does so
// inside a `GivingBack` scope: while one lives, the trimming threshold is
// 0, and every free of 64 KiB or more (with its free neighbours) gives the
// top of the arena it lands in back, whichever thread made it. The setting
// is the process's: frees on other threads meanwhile trim their arenas'
// tops too, which costs them page faults later and nothing else; so the
// scopes hold only the letting go itself, never the work before it. While
// one lives the top pad is 0 as well: glibc keeps that pad (128 KiB) in
// every arena it trims, and a search leaves some sixty arenas.
//
// What the scopes miss. A search's walkers are threads of their own, one
// arena each; when the walk ends the search thread lets go of their last
// buffers, a pool thread's cached blocks go back as it ends, the GUI thread
// lets go of a picture a pool thread made: all frees outside a scope, into
// arenas whose threads have given their tops back already or have ended.
// After a window of a million results closed, 40-50 arenas so kept
// 0.3-0.9 MB each, 45-82 MB in all beside 38 MB before the search. So the
// trimming thread, after malloc_trim, sweeps every arena (`GiveBackArenas`):
// glibc gives a new thread the arena of an ended thread first (and, at its
// limit, every arena in turn), so helper threads, started one after the
// other and alive until the last has started, take one arena each and give
// its top back (see the .cpp); the trimming thread gives back its own.
// That leaves what is in use, and the blocks other threads keep cached
// (glibc's per-thread cache: a few of each small size).
#include <cstddef>

namespace Allocator {
/// Blocks of this size and more are mapped apart (and given back whole).
constexpr size_t kMappedFrom = size_t(32) << 20;
/// How long a thread pool's idle thread lives on. Each keeps its stack's
/// pages, its cache of small blocks and the blocks it holds in its arena;
/// after a window of a million results closed, the nine pool threads its
/// closing woke (Qt's own pool's, which the raster engine splits fills over,
/// and the GUI layers' pools) held some 1 MB for the 30 s Qt lets them idle.
/// A thread started again costs some 0.1 ms.
constexpr int kIdleThreadMs = 1000;
/// The allocator's settings above, and kIdleThreadMs for Qt's global thread
/// pool (the GUI layers' own pools take it when they are made).
void Tune();
/// Any thread; returns at once.
void TrimSoon();
/// How many times TrimSoon was called (tests).
size_t TrimRequests();
/// Gives back the free memory at the top of the calling thread's own arena,
/// which malloc_trim leaves (see below). For a thread that lives on after
/// large work, or ends: an arena outlives its thread and goes to the next.
/// Nothing before Tune (glibc's own threshold then gives tops back).
void GiveBackThreadArena();
/// Gives back the free top of every arena (as GiveBackThreadArena does on
/// each), those of ended threads first; tens of threads for a few
/// milliseconds. Any thread; the trimming thread runs it after malloc_trim.
void GiveBackArenas();
/// The size of the block GiveBackThreadArena frees: the least glibc trims at.
constexpr size_t kTrimTrigger = size_t(64) << 10;

/// madvise over [first, first + bytes) in steps of kAdviseStep bytes.
/// Across each call the kernel holds the memory map (of the process, or of
/// the range) for reading, and a thread that changes the map waits for the
/// call under way: the GUI thread growing or trimming its heap, or a pool
/// thread trimming it while it holds the heap's lock, which the GUI thread
/// then waits for in turn. A step of 256 KiB is some 0.2-0.6 ms of the
/// kernel's work (mapping 64 pages on the virtual machines measured: 2.4 ms
/// a megabyte); the room at the heap's top (16 MB, platform/HeapTop.h)
/// mapped in one call kept the GUI thread waiting 7-10 ms so. 0, or -1 with
/// errno from the first step that failed (the steps after it are not made).
/// Any thread.
constexpr size_t kAdviseStep = size_t(256) << 10;
int AdviseInSteps(void* first, size_t bytes, int advice);

/// Maps the pages of the block [first, first + bytes), about to be written
/// and used by no other thread meanwhile: a large block the heap has just
/// taken from the system, or whose pages it gave back meanwhile (a
/// `GivingBack` scope on another thread trims the GUI thread's heap too).
/// Written page by page, each such page costs the writer a page fault:
/// 25-50 us on the virtual machines measured (the hypervisor fills its own
/// table of the page at the first access too). Here each share of the pages
/// is mapped in one call (1 us a page) and read once, on up to kMapParts
/// threads at once (the caller's among them; some 5-10 us a page in all), so
/// the writes that follow find every page in place. Pages already mapped
/// cost a look; contents never change. False where the pages could not be
/// mapped ahead (Linux before 5.14: the writes then fault as before).
constexpr size_t kMapParts = 4;
constexpr size_t kPagesPerMapPart = 256;
bool MapPages(const void* first, size_t bytes);

/// Gives the whole pages inside the block [first, first + bytes) back to
/// the system (MADV_DONTNEED; read again, they hold zeros). The block's
/// first bytes, where the heap links a freed block into its lists, keep
/// their page. For a large block about to be freed on a thread other than
/// the one that made it, whose arena (the GUI thread's, for the rows of a
/// view) stays locked while a free's trim gives pages back: done first, the
/// free that follows holds that lock for its bookkeeping alone, and the GUI
/// thread never waits on a lock a pool thread holds across the kernel's
/// work. Blocks of kMappedFrom and more are left alone (their free is an
/// unmap, under no lock). The pages' contents are lost. Nothing under a
/// sanitizer's allocator.
void DropPages(void* first, size_t bytes);

/// Destroys the elements of `v`, gives its block's pages back (DropPages)
/// and frees the block: letting go of a large vector another thread made.
template <class V>
void FreeDropped(V& v) {
  v.clear();
  DropPages(v.data(), v.capacity() * sizeof(typename V::value_type));
  V().swap(v);
}

/// Asks that the block [first, first + bytes), about to be written, be
/// backed by large pages (2 MB) where whole ones fit inside it: a block of
/// a hundred megabytes written for the first time costs 0.7-1 s of page
/// faults in small pages on the virtual machines measured, some 50 ms in
/// large ones. Contents never change. False where nothing was asked (the
/// block holds no whole large page, or the system has none to give).
bool PreferLargePages(void* first, size_t bytes);

/// While one lives (on any thread; scopes nest and overlap), the free tops
/// of the arenas that frees land in are given back (see above). Nothing
/// before Tune.
class GivingBack {
 public:
  GivingBack();
  ~GivingBack();
  GivingBack(const GivingBack&) = delete;
  GivingBack& operator=(const GivingBack&) = delete;

 private:
  bool mCounted = false;
};
}  // namespace Allocator
