#pragma once
// HeapTop: free room at the top of the main thread's heap, its pages mapped
// ahead by another thread.
//
// The GUI thread allocates from the main arena. When a tree of a million
// rows opens, the heap grows under it: the rows' items and Qt's per-row
// lists (the table's vertical header keeps one entry a row, copied to a new
// block each time it outgrows its own: 4-8 MB) land in memory never
// touched, a page fault per page on the GUI thread (a thousand faults, some
// 13 ms on the virtual machines measured, in one turn). So, while the rows
// come in, the GUI thread keeps room at the top of its heap (`MakeRoom`: a
// block taken and given back at once, address space only) and a pool
// thread maps the pages at the top of the heap (`Populate`: MADV_POPULATE_WRITE
// fills the page tables as a write would, without writing the memory), so
// the GUI thread's next blocks find their pages in place.
//
// The room stays below the allocator's trimming threshold (Allocator.h), so
// freeing the block does not give it back, and malloc_trim gives it back
// when a results window closes. The top may move while `Populate` runs (a
// block taken from it, the heap grown or trimmed): mapping pages already in
// use or no longer the heap's changes nothing (a page table entry is filled
// once; a range no longer mapped fails), so no lock is held across the call.
// Without MADV_POPULATE_WRITE (Linux before 5.14) the pages fault where they
// are first written, as before. Under a sanitizer's allocator
// (platform/Sanitizers.h) there is no glibc heap to keep room in: MakeRoom
// does nothing.
#include <cstddef>
#include <utility>

namespace HeapTop {
/// The room kept at the top of the heap while a tree's rows come in.
constexpr size_t kRoom = size_t(16) << 20;
/// The last kRoom bytes of the main heap below the program break,
/// page-aligned: [first, second).
std::pair<char*, char*> Room();
/// On the main thread (the main arena's): the heap's free top holds kRoom
/// (the heap grows by what it lacks, as address space).
void MakeRoom();
/// Any thread: maps the pages of `Room` (those in use are mapped already);
/// false when the system cannot.
bool Populate();
}  // namespace HeapTop
