#include "windows/results/RowRuns.h"

#include <algorithm>

RowRuns RowRuns::Of(std::vector<int> rows) {
  std::sort(rows.begin(), rows.end());
  // Counted first, so that the runs take one block of their own size.
  size_t runs = 0;
  for (size_t k = 0; k < rows.size(); ++k)
    if (k == 0 || rows[k] > rows[k - 1] + 1) ++runs;
  RowRuns out;
  out.mRuns.reserve(runs);
  for (const int r : rows) out.Add(r);
  return out;
}

// In place: the sorted runs are joined over themselves.
RowRuns RowRuns::Joined(std::vector<Run> runs) {
  std::sort(runs.begin(), runs.end());
  size_t held = 0;
  for (size_t k = 0; k < runs.size(); ++k) {
    const Run run = runs[k];
    if (run.second < run.first) continue;
    if (held > 0 && run.first <= runs[held - 1].second + 1)
      runs[held - 1].second = std::max(runs[held - 1].second, run.second);
    else
      runs[held++] = run;
  }
  runs.resize(held);
  RowRuns out;
  out.mRuns = std::move(runs);
  return out;
}

RowRuns RowRuns::AfterRemoval(const RowRuns& gone) const {
  RowRuns out;
  // Each gap splits a run once at most: room for them all, taken once (only
  // the pages written are touched).
  out.mRuns.reserve(mRuns.size() + gone.size());
  size_t g = 0;
  int removed = 0;  // rows of the ranges before gone[g]
  for (const auto& [top, bottom] : mRuns) {
    for (int at = top; at <= bottom;) {
      while (g < gone.size() && gone[g].second < at) {
        removed += gone[g].second - gone[g].first + 1;
        ++g;
      }
      if (g < gone.size() && gone[g].first <= at) {
        at = gone[g].second + 1;
        continue;
      }
      const int end = g < gone.size() ? std::min(bottom, gone[g].first - 1) : bottom;
      out.Add(at - removed, end - removed);
      at = end + 1;
    }
  }
  return out;
}

RowRuns RowRuns::AfterInsertion(int at, int count) const {
  if (count <= 0) return *this;
  RowRuns out;
  out.mRuns.reserve(mRuns.size() + 1);
  for (const auto& [top, bottom] : mRuns) {
    if (bottom < at) {
      out.mRuns.emplace_back(top, bottom);
    } else if (top >= at) {
      out.mRuns.emplace_back(top + count, bottom + count);
    } else {
      out.mRuns.emplace_back(top, at - 1);
      out.mRuns.emplace_back(at + count, bottom + count);
    }
  }
  return out;
}

RowRuns::const_iterator RowRuns::FirstReaching(int row) const {
  return std::partition_point(mRuns.begin(), mRuns.end(), [row](const Run& r) { return r.second < row; });
}
