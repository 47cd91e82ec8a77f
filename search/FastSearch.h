#pragma once
// The fast searches' side of a hit: the repeat check of a target's IDs, the
// re-test of a hit the parameter block could not decide, the exclusions, and
// the queue of hits waiting for the hand-over.
//
// Threads: the search thread (one target at a time).
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "fs/CatalogInfo.h"
#include "fs/Ref.h"
#include "search/HitHandover.h"
#include "search/SearchHit.h"
#include "search/SearchPlan.h"

namespace MacFS {
class CatalogBulkInfo;
}

namespace FastSearch {

/// One fast-search hit. A hit that passes is queued in `pending`, which is
/// handed over every few hundred hits and at once when it would reach the
/// hit limit (so the limit is seen per hit). False when the whole search
/// must end; `stop` set when the target's fast search must end.
bool HandleHit(const SearchPlan& plan, TargetContext& ctx, HitHandover& handover, const std::atomic<bool>& stopFlag,
               int32_t index, uint64_t id, bool recheck, std::unordered_set<uint64_t>& idSet,
               MacFS::CatalogBulkInfo& batch, const MacFS::Ref& ref, const std::string& name, bool& stop,
               std::vector<SearchHit>& pending, int32_t catalogChanges);

/// The re-test of a fast-search hit by its path: every criterion in the
/// target's order; reads the catalog information once when the batch lacks
/// what a criterion needs.
bool FitsSearchSpec(const SearchPlan& plan, const TargetContext& ctx, const std::atomic<bool>* stopFlag,
                    const MacFS::Ref& entryRef, const std::string& name, MacFS::FSCatalogInfo& info,
                    uint32_t& whichInfo, std::optional<MacFS::Ref>& parentRef, bool wantParentRef);

}  // namespace FastSearch
