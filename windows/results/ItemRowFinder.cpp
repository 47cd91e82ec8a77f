#include "windows/results/ItemRowFinder.h"

#include <algorithm>
#include <span>

#include "results/ShownTree.h"
#include "windows/results/FileListModel.h"

ItemRowFinder::ItemRowFinder(const std::vector<FoundItem::Ptr>& items) {
  size(items.size());
  for (const FoundItem::Ptr& item : items) add(item.get());
}

ItemRowFinder::ItemRowFinder(const std::vector<const FoundItem*>& items) {
  size(items.size());
  for (const FoundItem* item : items) add(item);
}

// The filter: about 16 bits per item, so that few rows pass it by chance:
// from 64 words (a few items) up to 2^18 words (2 MB, for a million). The
// table: at most half full.
void ItemRowFinder::size(size_t count) {
  size_t words = 64;
  while (words < (1u << 18) && words * 64 < count * 16) words *= 2;
  mBits.assign(words, 0);
  mWordMask = words - 1;
  size_t n = 16;
  while (n < count * 2) n *= 2;
  mSlots.assign(n, 0);
  mSlotMask = n - 1;
}

void ItemRowFinder::add(const FoundItem* item) {
  if (!item) return;
  const uint64_t h = mix(reinterpret_cast<uintptr_t>(item));
  mBits[(h >> 6) & mWordMask] |= uint64_t(1) << (h & 63);
  const uintptr_t key = reinterpret_cast<uintptr_t>(item);
  for (size_t at = size_t(h >> 20) & mSlotMask;; at = (at + 1) & mSlotMask) {
    if (mSlots[at] == key) return;
    if (mSlots[at] == 0) {
      mSlots[at] = key;
      ++mCount;
      return;
    }
  }
}

std::vector<int> ItemRowFinder::RowsIn(const FileListModel& model) const {
  std::vector<int> rows;
  if (Empty()) return rows;
  const int count = model.Count();
  if (!model.IsFlat()) {
    // Each tree row and its item are blocks of their own, scattered over the
    // heap: they are asked for some rows ahead, so that their fetches from
    // memory overlap instead of following one another.
    const std::vector<FileListModel::Row>& all = model.Rows();
    const size_t n = std::min(all.size(), size_t(count));
    constexpr size_t kAhead = 16;
    for (size_t r = 0; r < n && rows.size() < mCount; ++r) {
      if (r + kAhead < n) __builtin_prefetch(all[r + kAhead].d.get());
      const DisplayItem* d = all[r].d.get();
      if (d && Holds(d->item.get())) rows.push_back(int(r));
    }
    return rows;
  }
  for (int r = 0; r < count && rows.size() < mCount; ++r)
    if (Holds(model.ItemPtr(r))) rows.push_back(r);
  return rows;
}

void ItemRowFinder::RunsIn(const FileListModel& model, int from, int to, RowRuns& runs) const {
  to = std::min(to, model.Count());
  if (Empty() || from >= to) return;
  if (!model.IsFlat()) {
    const std::vector<FileListModel::Row>& all = model.Rows();
    to = std::min(to, int(all.size()));
    constexpr int kAhead = 16;
    for (int r = from; r < to; ++r) {
      if (r + kAhead < to) __builtin_prefetch(all[size_t(r + kAhead)].d.get());
      const DisplayItem* d = all[size_t(r)].d.get();
      if (d && Holds(d->item.get())) runs.Add(r);
    }
    return;
  }
  for (int r = from; r < to; ++r)
    if (Holds(model.ItemPtr(r))) runs.Add(r);
}

// Depth first through the picture; a folder is one to open when an item
// below it is wanted. A picture deeper than any file system (links that
// loop) is not followed further.
std::vector<FoundItem::Ptr> FoldersLeadingTo(const ShownTree& tree, const ItemRowFinder& wanted) {
  std::vector<FoundItem::Ptr> out;
  if (wanted.Empty()) return out;
  struct Frame {
    const FoundItem::Ptr* folder;
    std::span<const FoundItem::Ptr> children;
    size_t next;
    bool holds;
  };
  constexpr size_t kDeepest = 4096;
  std::vector<Frame> stack;
  for (const FoundItem::Ptr& root : tree.Roots()) {
    if (!root) continue;
    stack.push_back({&root, tree.ChildrenOf(root.get()), 0, false});
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.next < f.children.size()) {
        const FoundItem::Ptr& child = f.children[f.next++];
        if (!child) continue;
        if (wanted.Holds(child.get())) f.holds = true;
        std::span<const FoundItem::Ptr> below = tree.ChildrenOf(child.get());
        if (!below.empty() && stack.size() < kDeepest) stack.push_back({&child, below, 0, false});
        continue;
      }
      const Frame done = f;
      stack.pop_back();
      if (!done.holds) continue;
      out.push_back(*done.folder);
      if (!stack.empty()) stack.back().holds = true;
    }
  }
  return out;
}
