#include "windows/results/SlicedRowSort.h"

#include <algorithm>
#include <utility>

SlicedRowSort::SlicedRowSort(std::vector<Row> rows, Less less) : mA(std::move(rows)), mLess(std::move(less)) {}

bool SlicedRowSort::Step(SliceBudget& budget) {
  const size_t n = mA.size();
  if (n < 2) return true;
  // Runs of kRun rows sorted by insertion, a row put in its place per step:
  // a whole run is up to 120 comparisons, and the budget reads the clock
  // only every 64 steps.
  while (mWidth == 0) {
    if (mLo >= n) {
      mWidth = kRun;
      mLo = 0;
      mB.resize(n);
      break;
    }
    const size_t end = std::min(n, mLo + kRun);
    if (mRunNext <= mLo) mRunNext = mLo + 1;
    if (mRunNext < end) {
      for (size_t j = mRunNext; j > mLo && mLess(mA[j], mA[j - 1]); --j) std::swap(mA[j], mA[j - 1]);
      ++mRunNext;
    }
    if (mRunNext >= end) mLo = end;
    if (budget.Over()) return false;
  }
  while (mWidth < n) {
    if (!mInMerge) {
      if (mLo >= n) {
        std::swap(mA, mB);
        mWidth *= 2;
        mLo = 0;
        continue;
      }
      mMid = std::min(n, mLo + mWidth);
      mHi = std::min(n, mLo + 2 * mWidth);
      mI = mLo;
      mJ = mMid;
      mK = mLo;
      mInMerge = true;
    }
    while (mK < mHi) {
      // The left row first on a tie: stable.
      if (mI < mMid && (mJ >= mHi || !mLess(mA[mJ], mA[mI])))
        mB[mK++] = std::move(mA[mI++]);
      else
        mB[mK++] = std::move(mA[mJ++]);
      if (budget.Over()) return false;
    }
    mInMerge = false;
    mLo = mHi;
  }
  mB.clear();
  mB.shrink_to_fit();
  return true;
}
