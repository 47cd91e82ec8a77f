#pragma once
// The walk strategy: every folder below a start folder listed by the
// parallel walk engine, every entry tested by the target's compiled plan,
// the entering rules applied to folders, the matches handed over in batches.
// See RecursiveWalk.cpp for the rules and what differs from a one-thread walk.
#include <string>

#include "search/HitHandover.h"
#include "search/SearchPlan.h"

namespace RecursiveWalk {

struct Outcome {
  bool completed = false;  ///< every folder was listed (none stopped the walk)
  bool refused = false;    ///< the hand-over refused a batch (limit reached or sink gone)
};

/// Walks below `start` for the target of `ctx` (already optimised for the
/// walk) with `threads` workers (0: the default). Registers its cancel hook
/// with `run` while it runs. An exception in a hook is raised again here.
Outcome Run(const SearchPlan& plan, const TargetContext& ctx, HitHandover& handover, SearchRunState& run,
            const std::string& start, int threads);

/// Every match's identity (statx on its folder's descriptor, as the walk
/// met it) is read by the walk and handed over with it, not left for a later
/// read by its path, which may name another object by then; and the place
/// walked is the one its path resolves to when the walk starts (realpath),
/// so the matches' paths hold no link. Set by the copy relaunched as root,
/// whose actions check that identity and reach the folders without following
/// a link. Any thread.
void SetIdentityOfEveryMatch(bool on);

}  // namespace RecursiveWalk
