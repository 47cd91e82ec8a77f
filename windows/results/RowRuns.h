#pragma once
// RowRuns: rows of a list as runs, each its first and last row (both in),
// ascending and apart: at least one row lies between two runs, so runs that
// meet or overlap are one run. The selection of a list, the rows a carry
// reads or finds and the rows that go when folders close together are all
// held this way: a million selected rows in one run are one pair, and a
// row's run is found by a binary search.
//
// The runs are made sound by their makers: `Of` and `Joined` take rows and
// runs in any order, `Add` takes rows in ascending order (the walks over a
// list make them so), `AfterRemoval` and `AfterInsertion` keep the order they
// are given. Nothing
// else changes the runs, so a reader may rely on the order (a removal of
// several ranges of rows checks their bounds only).
//
// A plain value: copied, moved and read on any thread, no Qt in it.
#include <cstddef>
#include <utility>
#include <vector>

class RowRuns {
 public:
  /// A run: its first and last row.
  using Run = std::pair<int, int>;
  using value_type = Run;
  using const_iterator = std::vector<Run>::const_iterator;
  using iterator = const_iterator;
  using const_reverse_iterator = std::vector<Run>::const_reverse_iterator;

  RowRuns() = default;

  /// The runs of neighbouring rows among `rows` (in any order, a row twice
  /// or more counting once).
  static RowRuns Of(std::vector<int> rows);
  /// The runs `runs` make (each its first and last row; in any order,
  /// overlapping or not): sorted, those that overlap or meet joined; a run
  /// whose last row is above its first holds no row and is left out.
  static RowRuns Joined(std::vector<Run> runs);

  /// Adds rows `first` to `last` below those held (`first` after the first
  /// row of the last run): joined to the last run when they meet or overlap
  /// it. Rows `first` > `last` add nothing.
  void Add(int first, int last) {
    if (last < first) return;
    if (!mRuns.empty() && first <= mRuns.back().second + 1) {
      if (last > mRuns.back().second) mRuns.back().second = last;
    } else {
      mRuns.emplace_back(first, last);
    }
  }
  void Add(int row) { Add(row, row); }

  /// These runs without the rows of `gone`, numbered as the rows are once
  /// those are out; runs that meet across a gap join.
  RowRuns AfterRemoval(const RowRuns& gone) const;
  /// These runs with `count` rows gone in at row `at` (none of them held),
  /// numbered as the rows are once they are in: a run across `at` splits.
  RowRuns AfterInsertion(int at, int count) const;

  bool Contains(int row) const {
    const const_iterator run = FirstReaching(row);
    return run != end() && run->first <= row;
  }
  /// The first run that reaches `row` (its last row is `row` or a later
  /// one); end() when none does. A binary search.
  const_iterator FirstReaching(int row) const;
  /// The rows held, over all runs.
  size_t Count() const {
    size_t n = 0;
    for (const auto& [first, last] : mRuns) n += size_t(last - first + 1);
    return n;
  }

  // The runs, first to last.
  const_iterator begin() const { return mRuns.begin(); }
  const_iterator end() const { return mRuns.end(); }
  const_reverse_iterator rbegin() const { return mRuns.rbegin(); }
  const_reverse_iterator rend() const { return mRuns.rend(); }
  /// The number of runs (not of rows: see Count).
  size_t size() const { return mRuns.size(); }
  bool empty() const { return mRuns.empty(); }
  const Run& operator[](size_t k) const { return mRuns[k]; }
  const Run& front() const { return mRuns.front(); }
  const Run& back() const { return mRuns.back(); }

  /// Room for `runs` runs (Add allocates no more until they are held).
  void Reserve(size_t runs) { mRuns.reserve(runs); }
  /// No runs; the room stays.
  void Clear() { mRuns.clear(); }

  bool operator==(const RowRuns& other) const = default;

 private:
  std::vector<Run> mRuns;
};
