#pragma once
// Helpers of the results-model tests: found items made from real files of a
// fixture tree the way the search engine hands them up, a recording progress
// view and a cell that names a view.
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fs/Ref.h"
#include "results/FoundItem.h"
#include "results/ListCellRef.h"
#include "results/ProgressIndicator.h"
#include "search/SearchCriteria.h"
#include "search/SearchHit.h"

namespace rtest {

/// The hit the folder walk makes for `path`: reference, parent reference,
/// name, parent path with "/", no catalog information (the item reads it).
inline SearchHit HitFor(const std::string& path, bool onNetwork = false) {
  SearchHit h;
  auto ref = MacFS::Ref::FromPOSIXPathNotFollowingSymlink(path);
  if (ref)
    h.item = *ref;
  else
    h.item = MacFS::Ref::FromKnown(path, 0, 0);
  size_t slash = path.rfind('/');
  std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  h.parent = MacFS::Ref::FromPOSIXPathNotFollowingSymlink(dir);
  h.catalogName = path.substr(slash + 1);
  h.parentPath = dir == "/" ? "/" : dir + "/";
  h.nodeID = ref ? ref->NodeID() : 0;
  h.onNetwork = onNetwork;
  h.whichInfo = 0;
  return h;
}

inline FoundItem::Ptr ItemFor(const std::string& path, bool onNetwork = false) {
  return FoundItem::Make(HitFor(path, onNetwork));
}

/// A plain file at `path` as a search by name hands it up: its type from the
/// listing, its dates and sizes left unread (FactsPending), nothing read.
inline FoundItem::Ptr FactsLaterItemFor(const std::string& path) {
  SearchHit hit = HitFor(path);
  hit.item = MacFS::Ref::FromKnown(path, 0, 0);
  hit.catInfo.permissions.fileMode = 0100000;
  hit.whichInfo = SearchCriteria::CatInfo::kNodeFlags;
  hit.factsLater = true;
  return FoundItem::Make(hit);
}

/// An item named `leaf` in the folder `dir` as the walk hands it up, with
/// nothing read from the disk (no file needs to exist).
/// Files two folders down in `tree` (a zvtest::TempTree): alpha, beta and
/// gamma, three folders s0-s2 in each, twelve files f0.txt-f11.txt in
/// each, file f of `size(f)` bytes; their paths relative to the tree.
template <class Tree>
std::vector<std::string> NestedFiles(Tree& tree, const std::function<size_t(int)>& size) {
  std::vector<std::string> paths;
  for (const char* top : {"alpha", "beta", "gamma"})
    for (int sub = 0; sub < 3; ++sub)
      for (int f = 0; f < 12; ++f) {
        const std::string path = std::string(top) + "/s" + std::to_string(sub) + "/f" + std::to_string(f) + ".txt";
        tree.file(path, size(f));
        paths.push_back(path);
      }
  return paths;
}

inline FoundItem::Ptr MadeUpItem(const std::string& dir, const std::string& leaf) {
  SearchHit h;
  h.item = MacFS::Ref::FromKnown(dir + "/" + leaf, 0, 0);
  h.parent = MacFS::Ref::FromKnown(dir, 0, 0);
  h.catalogName = leaf;
  h.parentPath = dir + "/";
  return FoundItem::Make(h);
}

/// Records every fraction; optionally runs `onReport` (e.g. a stop) once
/// the fraction reaches `at`.
class RecordingProgress : public ProgressIndicator {
 public:
  void UpdateProgress(double f) override {
    std::lock_guard<std::mutex> g(m);
    fractions.push_back(f);
    if (onReport && f >= at && !fired) {
      fired = true;
      onReport();
    }
  }
  std::mutex m;
  std::vector<double> fractions;
  std::function<void()> onReport;
  double at = 0;
  bool fired = false;
};

/// A cell of a (pretend) view.
class FakeCell : public ListCellRef {
 public:
  bool HasList() const override { return true; }
  std::shared_ptr<ListCellRef> Clone(bool, int32_t, bool) const override { return std::make_shared<FakeCell>(); }
  const ResultsController* Owner() const override { return nullptr; }
  bool Disabled() const override { return false; }
  int32_t IconSize() const override { return 0; }
  bool Preview() const override { return false; }
  void RefreshCell(bool) override {}
};

}  // namespace rtest
