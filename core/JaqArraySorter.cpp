#include "core/JaqArraySorter.h"

#include <cstdlib>

namespace JaqArraySorter {

void ArrayQuickSort(int32_t first, int32_t last, JaqSimpleSortInterface& sorter) {
  // The left part recurses; the right part is taken by the loop.
  while (first < last) {
    const int32_t c = partition(first, last, sorter);
    DirectArraySort(first, c, sorter);
    first = c + 1;
  }
}

void DirectArraySort(int32_t first, int32_t last, JaqSimpleSortInterface& sorter) {
  sorter.Partition(first, last);
  if (std::abs(double(last) - double(first)) > 10)
    ArrayQuickSort(first, last, sorter);
  else
    ArrayBubbleSort(first, last, sorter);
}

int32_t partition(int32_t first, int32_t last, JaqSimpleSortInterface& sorter) {
  // Hoare's scheme, with the pivot followed by index while swaps move it, so
  // Compare always sees the live pivot. i <= p <= j holds after both scans.
  int32_t p = int32_t((int64_t(first) + int64_t(last)) / 2);
  int32_t i = first - 1;
  int32_t j = last + 1;
  for (;;) {
    do {
      --j;
    } while (j != p && sorter.Compare(j, p) >= 0);
    do {
      ++i;
    } while (i != p && sorter.Compare(i, p) <= 0);
    if (i >= j) break;
    sorter.Swap(i, j);
    if (i == p) {
      p = j;
      ++j;
    } else if (j == p) {
      p = i;
      --i;
    }
  }
  return p == last ? p - 1 : p;
}

void ArrayBubbleSort(int32_t first, int32_t last, JaqSimpleSortInterface& sorter) {
  while (first < last) {
    for (int32_t i = first; i < last; ++i)
      if (sorter.Compare(i, i + 1) > 0) sorter.Swap(i, i + 1);
    --last;
  }
}

}  // namespace JaqArraySorter
