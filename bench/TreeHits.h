#pragma once
// The benchmarks' stand-in for a search: every entry of a generated tree
// (make-tree.py) as a search hit with its facts, read once with nftw and
// statx, as the walk would hand them over — either all at once
// (`HitsOfTree`) or in batches as they are found (`StreamHitsOfTree`), the
// way a search hands them to its result set.
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fs/CatalogInfo.h"
#include "fs/Ref.h"
#include "results/FindResults.h"
#include "search/SearchHit.h"

namespace benchtree {

namespace detail {
inline std::vector<SearchHit>*& sink() {
  static std::vector<SearchHit>* hits = nullptr;
  return hits;
}
inline size_t& limit() {
  static size_t n = 0;
  return n;
}
// Streaming: the batch is handed on once it holds this many hits.
inline size_t& batchSize() {
  static size_t n = 0;
  return n;
}
inline size_t& handedOn() {
  static size_t n = 0;
  return n;
}
inline std::function<void(std::vector<SearchHit>&&)>& onBatch() {
  static std::function<void(std::vector<SearchHit> &&)> f;
  return f;
}
inline void flush() {
  std::vector<SearchHit>& hits = *sink();
  if (hits.empty() || !onBatch()) return;
  handedOn() += hits.size();
  onBatch()(std::move(hits));
  hits = std::vector<SearchHit>();
  hits.reserve(batchSize());
}
inline int visit(const char* path, const struct stat*, int type, struct FTW*) {
  std::vector<SearchHit>& hits = *sink();
  if (limit() && handedOn() + hits.size() >= limit()) return 1;
  std::string p(path);
  size_t slash = p.rfind('/');
  if (slash == std::string::npos || type == FTW_NS) return 0;
  struct statx st {};
  if (::statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) return 0;
  SearchHit h;
  std::string dir = slash == 0 ? "/" : p.substr(0, slash);
  h.item = MacFS::Ref::FromKnown(p, makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino);
  h.parent = MacFS::Ref::FromKnown(dir, makedev(st.stx_dev_major, st.stx_dev_minor), 0);
  h.catalogName = p.substr(slash + 1);
  h.parentPath = dir == "/" ? "/" : dir + "/";
  const uint32_t which = MacFS::kFSCatInfoAllSearched;
  MacFS::FillFromStatx(st, which, false, h.catInfo);
  h.nodeID = uint32_t(st.stx_ino);
  h.whichInfo = which;
  hits.push_back(std::move(h));
  if (batchSize() && hits.size() >= batchSize()) flush();
  return 0;
}
}  // namespace detail

/// The hits of every entry below `root`, at most `limit` of them (0: all).
inline std::vector<SearchHit> HitsOfTree(const std::string& root, size_t limit) {
  std::vector<SearchHit> hits;
  hits.reserve(limit ? limit : 1000000);
  detail::sink() = &hits;
  detail::limit() = limit;
  detail::batchSize() = 0;
  detail::handedOn() = 0;
  detail::onBatch() = nullptr;
  ::nftw(root.c_str(), detail::visit, 64, FTW_PHYS);
  detail::sink() = nullptr;
  return hits;
}

/// The same hits, handed to `onBatch` in batches of `batch` (the last one
/// shorter) as the walk finds them, so that no more than one batch exists
/// at a time. Returns how many were handed on.
inline size_t StreamHitsOfTree(const std::string& root, size_t limit, size_t batch,
                               std::function<void(std::vector<SearchHit>&&)> onBatch) {
  std::vector<SearchHit> hits;
  hits.reserve(batch);
  detail::sink() = &hits;
  detail::limit() = limit;
  detail::batchSize() = batch;
  detail::handedOn() = 0;
  detail::onBatch() = std::move(onBatch);
  ::nftw(root.c_str(), detail::visit, 64, FTW_PHYS);
  detail::flush();
  detail::sink() = nullptr;
  detail::onBatch() = nullptr;
  return detail::handedOn();
}

/// A result set of the entries of the benchmarks' tree
/// ($ZV_RESULTS_BENCH_TREE, by default /tmp/zvbench/tree1m), at most `limit`
/// of them (0: all), every item made; `count` is how many. Null, with a note
/// on stderr, when there is no tree.
inline std::shared_ptr<FindResults> ResultsOfTree(size_t limit, size_t& count) {
  const char* root = std::getenv("ZV_RESULTS_BENCH_TREE");
  std::vector<SearchHit> hits = HitsOfTree(root ? root : "/tmp/zvbench/tree1m", limit);
  count = hits.size();
  if (count == 0) {
    std::fprintf(stderr, "no tree: run bench/make-tree.py /tmp/zvbench/tree1m --files 1000000\n");
    return nullptr;
  }
  auto found = std::make_shared<FindResults>();
  found->AddHits(std::move(hits));
  found->MakeQueued();
  return found;
}

}  // namespace benchtree
