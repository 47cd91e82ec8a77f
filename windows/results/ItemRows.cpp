#include "windows/results/ItemRows.h"

#include <algorithm>

#include "windows/results/FileListModel.h"

ItemRowFinder::ItemRowFinder(const std::vector<FoundItem::Ptr>& items) {
  sizeFilter(items.size());
  for (const FoundItem::Ptr& item : items) add(item.get());
}

ItemRowFinder::ItemRowFinder(const std::vector<const FoundItem*>& items) {
  sizeFilter(items.size());
  for (const FoundItem* item : items) add(item);
}

// About 16 bits per item, so that few rows pass the filter by chance: from
// 64 words (a few items) up to 2^18 words (2 MB, for a million).
void ItemRowFinder::sizeFilter(size_t count) {
  size_t words = 64;
  while (words < (1u << 18) && words * 64 < count * 16) words *= 2;
  mBits.assign(words, 0);
  mWordMask = words - 1;
  mSet.reserve(count);
}

void ItemRowFinder::add(const FoundItem* item) {
  if (!item) return;
  const uint64_t h = mix(reinterpret_cast<uintptr_t>(item));
  mBits[(h >> 6) & mWordMask] |= uint64_t(1) << (h & 63);
  mSet.insert(item);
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
    for (size_t r = 0; r < n && rows.size() < mSet.size(); ++r) {
      if (r + kAhead < n) __builtin_prefetch(all[r + kAhead].d.get());
      const DisplayItem* d = all[r].d.get();
      if (d && Holds(d->item.get())) rows.push_back(int(r));
    }
    return rows;
  }
  for (int r = 0; r < count && rows.size() < mSet.size(); ++r)
    if (Holds(model.ItemPtr(r))) rows.push_back(r);
  return rows;
}
