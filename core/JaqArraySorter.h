#pragma once
// JaqArraySorter: sorts an index range of any sequence in place without
// seeing its elements: the owner of the data implements JaqSimpleSortInterface
// (compare two indexes, swap two indexes, and a notice before each left part
// is sorted, which the results controller uses for progress).
//
// The algorithm is a quicksort whose left parts go to a bubble sort when they
// hold at most 11 elements; the right part of each split is handled by the
// loop, the left part by recursion, and the partition follows the pivot
// element while swaps move it. Not stable. Runs on the caller's thread; the
// data must not change under it.
#include <cstdint>

class JaqSimpleSortInterface {
 public:
  virtual ~JaqSimpleSortInterface() = default;
  /// < 0 when element i belongs before element j, 0 when equal, > 0 after.
  virtual int32_t Compare(int32_t i, int32_t j) = 0;
  /// Exchanges elements i and j.
  virtual void Swap(int32_t i, int32_t j) = 0;
  /// Notice: the range first..last is about to be sorted.
  virtual void Partition(int32_t first, int32_t last) = 0;
};

namespace JaqArraySorter {
/// Sorts first..last (both inclusive) ascending. last <= first: nothing.
void ArrayQuickSort(int32_t first, int32_t last, JaqSimpleSortInterface& sorter);
/// Partition notice, then quicksort (more than 11 elements) or bubble sort.
void DirectArraySort(int32_t first, int32_t last, JaqSimpleSortInterface& sorter);
/// Splits first..last around its middle element; returns the split index c
/// (first..c and c+1..last are then sorted apart).
int32_t partition(int32_t first, int32_t last, JaqSimpleSortInterface& sorter);
/// Plain bubble sort without early stop: n(n-1)/2 comparisons.
void ArrayBubbleSort(int32_t first, int32_t last, JaqSimpleSortInterface& sorter);
}  // namespace JaqArraySorter
