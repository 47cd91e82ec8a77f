#pragma once
// The candidate test compiled for one walk: every criterion in the order the
// task chose (cheapest first), with what each needs beyond the raw name.
//
// For one directory entry the test runs the name tests on the raw d_name
// (no allocation, no system call); only when a criterion needs more does it
// call statx, once, with the union of what every criterion of the search
// needs (an entry's information is read again at most once), then the
// Finder information from xattrs when asked, and the file content last. The
// first criterion that decides against the entry ends the test; with
// "Negate conditions" an entry passes only when no criterion matches, and
// an entry whose information cannot be read fails either way.
//
// The catalog search of a whole volume runs the same test on its workers
// for every hit its block cannot decide, so what the test reads is read
// through the folder the worker holds open, as the walk reads it.
//
// Threads: made on the search thread before the walk starts; then const and
// called by every walker thread at once.
#include <atomic>
#include <cstdint>
#include <vector>

#include "fs/CatalogInfo.h"
#include "fs/ParallelWalk.h"
#include "search/SearchSpec.h"

class CandidatePlan {
 public:
  /// `specs` must stay alive (and unchanged) while the plan is used.
  CandidatePlan(const SearchSpecList& specs, bool negated, uint32_t whichInfoAll, const std::atomic<bool>* stop);

  /// Which criteria a call tests: all of them, or the test split in two
  /// calls on the same entry, those on the raw name first (no system call)
  /// and then the others (statx, xattrs, content). An entry meets the
  /// criteria when it passes both calls, exactly when it passes one whole
  /// test; the second call may run on another thread.
  enum class Part { Whole, Names, Rest };

  /// Whether the walk entry meets the criteria (of `part`). May stat the
  /// entry (through the entry's once-only statx), read its xattrs and its
  /// content.
  bool Test(ParallelWalk::Entry& e, Part part = Part::Whole) const;

  /// True when no criterion needs more than the raw name and the type.
  bool NameOnly() const { return mStatxMask == 0 && !mNeedFinder; }
  /// True when a criterion opens and reads the file.
  bool ReadsContent() const { return mReadsContent; }
  /// The statx mask an entry is stat'ed with when a criterion needs it.
  unsigned StatxMask() const { return mStatxMask; }
  uint32_t WhichInfoAll() const { return mWhichInfoAll; }

 private:
  struct Step {
    const SearchSpec* spec;
    bool nameOnly;
  };
  std::vector<Step> mSteps;
  bool mNegated;
  uint32_t mWhichInfoAll;
  unsigned mStatxMask = 0;
  bool mNeedFinder = false;
  bool mReadsContent = false;
  const std::atomic<bool>* mStop;
};
