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
#include <string_view>
#include <unordered_set>
#include <vector>

#include "fs/CatalogInfo.h"
#include "fs/FoundItemFs.h"
#include "fs/Ref.h"
#include "platform/UniqueFd.h"
#include "search/HitHandover.h"
#include "search/SearchHit.h"
#include "search/SearchPlan.h"

namespace MacFS {
class CatalogBulkInfo;
}

namespace FastSearch {

/// The target's folder, opened once when its fast search begins and held
/// until it ends: a hit tested again on the search thread is read below it
/// alone (FitsSearchSpec), never by its path resolved again.
struct HeldTarget {
  explicit HeldTarget(std::string target);
  /// Whether `itemPath` lies below the target; `rel` is then its place
  /// there (no leading "/").
  bool Below(const std::string& itemPath, std::string& rel) const;

  std::string path;  ///< the target, without a trailing "/" (but "/" itself)
  Platform::UniqueFd fd;
  FoundItemFs::BeneathMoves moves;  ///< what the hits found again have shown of renamed folders
};

/// One fast-search hit. A hit that passes is queued in `pending`, which is
/// handed over every few hundred hits and at once when it would reach the
/// hit limit (so the limit is seen per hit). False when the whole search
/// must end; `stop` set when the target's fast search must end.
/// `id` is the item's ID; `key` what the repeat check keeps of the hit in
/// `idSet`: the same for the same hit met again, different for different
/// hits (a searchfs file ID; for the catalog search, NameKey of its path).
bool HandleHit(const SearchPlan& plan, TargetContext& ctx, HitHandover& handover, const std::atomic<bool>& stopFlag,
               int32_t index, uint64_t id, uint64_t key, bool recheck, std::unordered_set<uint64_t>& idSet,
               MacFS::CatalogBulkInfo& batch, const MacFS::Ref& ref, const std::string& name, bool& stop,
               std::vector<SearchHit>& pending, int32_t catalogChanges);

/// The repeat-check key of a catalog-search hit: one per name, not per
/// item. Hard links share their inode, and each of their names is a match
/// of its own (as a walk of the tree finds it); a long run of them — the
/// pack files of local clones, a deduplicated tree — is no catalog going
/// round in circles. A 64-bit hash of the path: two of a million hits
/// share one with a chance of about one in thirty million.
uint64_t NameKey(std::string_view path);

/// The re-test of a fast-search hit: every criterion in the target's order;
/// reads the catalog information once when the batch lacks what a criterion
/// needs. It reads only below the target's held folder (`ctx.held`), through
/// real folders, and only the item the listing read (its identity compared
/// when the listing read one); else the hit is looked for by its identity
/// below the target, and without it nothing is read: the hit fails.
bool FitsSearchSpec(const SearchPlan& plan, const TargetContext& ctx, const std::atomic<bool>* stopFlag,
                    const MacFS::Ref& entryRef, const std::string& name, MacFS::FSCatalogInfo& info,
                    uint32_t& whichInfo, std::optional<MacFS::Ref>& parentRef, bool wantParentRef);

}  // namespace FastSearch
