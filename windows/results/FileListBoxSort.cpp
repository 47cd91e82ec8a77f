// FileListBox: the sort order (types, most significant first), the
// directions and the header press, the comparison of rows, and the tree's
// sort of siblings among siblings.
#include "windows/results/FileListBox.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>

#include "results/ColumnAccessors.h"
#include "results/FoundItem.h"
#include "results/TextOrder.h"
#include "windows/results/HeaderGestures.h"
#include "windows/results/ViewCellRef.h"

// ---------------------------------------------------------------- sorting

int FileListBox::topColumnOfSortOrder() {
  auto& order = mState.sortedColTypeOrder;
  while (!order.empty()) {
    auto it = std::find(mState.contentTypes.begin(), mState.contentTypes.end(), order.front());
    if (it != mState.contentTypes.end()) return int(it - mState.contentTypes.begin());
    order.erase(order.begin());
  }
  return 0;
}

void FileListBox::pushColumnToTopOfSortOrder(int column) {
  if (column < 0 || column == topColumnOfSortOrder() || column > MaxColumn()) return;
  const std::string type = ContentType(column);
  auto& order = mState.sortedColTypeOrder;
  std::erase(order, type);
  order.insert(order.begin(), type);
}

std::vector<std::string> FileListBox::PropertySortOrder() {
  if (mState.sortedColTypeOrder.empty()) {
    const std::string top = ContentType(topColumnOfSortOrder());
    if (!top.empty()) mState.sortedColTypeOrder.push_back(top);
  }
  return mState.sortedColTypeOrder;
}

int FileListBox::SortedColumn() { return topColumnOfSortOrder(); }

bool FileListBox::IsSortedColumn(int column) { return column == topColumnOfSortOrder(); }

int FileListBox::ColumnSortDirection(int column) const {
  return column >= 0 && column < int(mColSortDir.size()) ? mColSortDir[size_t(column)] : 0;
}

void FileListBox::SetColumnSortDirection(int column, int direction) {
  if (column >= 0 && column < int(mColSortDir.size())) mColSortDir[size_t(column)] = direction;
}

bool FileListBox::IsSortedBySize() const {
  return !mState.sortedColTypeOrder.empty() && mState.sortedColTypeOrder.front() == "size";
}

ListCellRef* FileListBox::sortCell() const { return mSortCellRef.get(); }

// Every column but the name and the folder columns: the dates and sizes a
// search left unread, kinds, package sizes and tags come from the collectors.
bool FileListBox::sortedByCollectedValues() const {
  if (mState.sortedColTypeOrder.empty()) return false;
  const std::string& top = mState.sortedColTypeOrder.front();
  return top == "size" || top == "modified" || top == "created" || top == "kind" || top == "label";
}

void FileListBox::PressHeader(int column) {
  if (column < 0 || column > MaxColumn()) return;
  const int d = ColumnSortDirection(column);
  const bool sorted = column == SortedColumn();
  SetColumnSortDirection(column,
                         HeaderGestures::ClickedDirection(sorted, d, TripleStateSorting,
                                                          defaultSortDirectionForColumnType(ContentType(column))));
  SortByColumn(column);
}

void FileListBox::SortByColumn(int column) {
  if (mClosing || !mOpened || column < 0 || column > MaxColumn()) return;
  pushColumnToTopOfSortOrder(column);
  mState.sortDirForType[ContentType(column)] = ColumnSortDirection(column);
  SortNow();
}

void FileListBox::showSortIndicator() {
  const int column = SortedColumn();
  const int dir = ColumnSortDirection(column);
  mHeader->setSortIndicator(column, dir < 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
  mHeader->setSortIndicatorShown(dir != 0 && mKind != Kind::Path);
}

void FileListBox::SortNow() {
  if (mClosing || !mOpened || mState.contentTypes.empty()) return;
  showSortIndicator();
  const int column = SortedColumn();
  emit SortAsked(column);
  if (mKind == Kind::Flat || mKind == Kind::Path) return;  // rows keep the order they were given
  sortRows();
}

int FileListBox::doCompareRows(const FoundItem& a, const FoundItem& b) const {
  // No order chosen yet: the first column is the sorted one.
  const std::span<const std::string> order =
      !mState.sortedColTypeOrder.empty()
          ? std::span<const std::string>(mState.sortedColTypeOrder)
          : std::span<const std::string>(mState.contentTypes.data(), std::min<size_t>(1, mState.contentTypes.size()));
  for (const std::string& type : order) {
    if (!IsColumnShown(type)) continue;
    FoundItem::SortableResult key = nullptr;
    bool numeric = false;
    if (!ColumnAccessors::GetSortAccessor(type, key, numeric) || !key) continue;
    const FoundItem::SortValue ka = key(const_cast<FoundItem&>(a), sortCell());
    const FoundItem::SortValue kb = key(const_cast<FoundItem&>(b), sortCell());
    int r = 0;
    if (numeric && std::holds_alternative<int64_t>(ka) && std::holds_alternative<int64_t>(kb)) {
      const int64_t x = std::get<int64_t>(ka), y = std::get<int64_t>(kb);
      r = x < y ? -1 : x > y ? 1 : 0;
    } else if (std::holds_alternative<std::string>(ka) && std::holds_alternative<std::string>(kb)) {
      // The flat list's text order (lower-cased in dictionary order, then the
      // bytes), so the tree and the list agree.
      r = TextOrder::Compare(std::get<std::string>(ka), std::get<std::string>(kb));
    }
    if (r != 0) return r;
  }
  // The folders' paths (SortablePath), not copied for siblings, which most
  // ties are.
  const FoundItem::Ptr fa = a.Parent(), fb = b.Parent();
  const bool pathless = fa == fb ? !fa || !fa->HasID() : false;
  int d = 0;
  if (fa != fb) {
    const std::string sa = fa ? fa->ID() : std::string();
    const std::string sb = fb ? fb->ID() : std::string();
    d = sa.compare(sb);
    if (d == 0 && sa.empty()) d = a.ID().compare(b.ID());
  } else if (pathless) {
    // Items not linked to their folders (no enclosing path known): their own
    // paths, which order by folder whenever the names are equal.
    d = a.ID().compare(b.ID());
  }
  // Siblings equal in every key: by name, so that the order does not hang on
  // the order the rows had (a re-sort when collected values come in gives
  // the order a sort with all of them known gives).
  if (d == 0) {
    const auto na = FoundItem::SortableName(const_cast<FoundItem&>(a), nullptr);
    const auto nb = FoundItem::SortableName(const_cast<FoundItem&>(b), nullptr);
    d = TextOrder::Compare(std::get<std::string>(na), std::get<std::string>(nb));
    if (d == 0) d = a.ClassicName().compare(b.ClassicName());
  }
  return d < 0 ? -1 : d > 0 ? 1 : 0;
}

namespace {
// An item's key in the first sort column, as doCompareRows compares it.
struct KeptKey {
  FoundItem::SortValue value;
  std::string order;  // a text key's sort key (TextOrder), compared as bytes
};
}  // namespace

// A sort of siblings compares each row with a dozen others or more: the
// first column's key of each item is made once for the sort (a name's is its
// folded name and its sort key, a lock, a copy, a fold and a collation each
// time otherwise), and kept while the comparison lives. Rows equal in it are
// compared by doCompareRows, as a whole.
SlicedRowSort::Less FileListBox::siblingLess() {
  const int dir = ColumnSortDirection(SortedColumn()) < 0 ? -1 : 1;
  const std::span<const std::string> order =
      !mState.sortedColTypeOrder.empty()
          ? std::span<const std::string>(mState.sortedColTypeOrder)
          : std::span<const std::string>(mState.contentTypes.data(), std::min<size_t>(1, mState.contentTypes.size()));
  FoundItem::SortableResult key = nullptr;
  bool numeric = false;
  for (const std::string& type : order) {
    if (!IsColumnShown(type)) continue;
    if (ColumnAccessors::GetSortAccessor(type, key, numeric) && key) break;
    key = nullptr;
  }
  if (!key) {
    return [this, dir](const FileListModel::Row& a, const FileListModel::Row& b) {
      if (!a.d || !b.d || !a.d->item || !b.d->item) return false;
      return dir * doCompareRows(*a.d->item, *b.d->item) < 0;
    };
  }
  auto kept = std::make_shared<std::unordered_map<const FoundItem*, KeptKey>>();
  auto keyOf = [this, kept, key](const FoundItem::Ptr& item) -> const KeptKey& {
    auto [at, added] = kept->try_emplace(item.get());
    if (added) {
      at->second.value = key(*item, sortCell());
      if (const std::string* s = std::get_if<std::string>(&at->second.value)) at->second.order = TextOrder::Key(*s);
    }
    return at->second;
  };
  return [this, dir, numeric, keyOf](const FileListModel::Row& a, const FileListModel::Row& b) {
    if (!a.d || !b.d || !a.d->item || !b.d->item) return false;
    const KeptKey& ka = keyOf(a.d->item);
    const KeptKey& kb = keyOf(b.d->item);
    int r = 0;
    if (numeric && std::holds_alternative<int64_t>(ka.value) && std::holds_alternative<int64_t>(kb.value)) {
      const int64_t x = std::get<int64_t>(ka.value), y = std::get<int64_t>(kb.value);
      r = x < y ? -1 : x > y ? 1 : 0;
    } else if (std::holds_alternative<std::string>(ka.value) && std::holds_alternative<std::string>(kb.value)) {
      // TextOrder::Compare, on the kept keys
      const int c = ka.order.compare(kb.order);
      r = c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    if (r != 0) return dir * r < 0;
    return dir * doCompareRows(*a.d->item, *b.d->item) < 0;
  };
}

// Siblings are sorted among siblings; every row keeps its children below it.
void FileListBox::sortRows() {
  if (mModel->IsFlat() || mModel->Count() < 2) return;
  if (mKind == Kind::Tree && OpeningInSlices() && mIsComplete && !mRootRows.empty()) {
    refillFromRoots();
    return;
  }
  const std::vector<FileListModel::Row>& rows = mModel->Rows();
  const int dir = ColumnSortDirection(SortedColumn()) < 0 ? -1 : 1;
  // Each node: a row and the range of its descendants.
  std::function<void(int, int, int, std::vector<FileListModel::Row>&)> sortLevel =
      [&](int first, int last, int level, std::vector<FileListModel::Row>& out) {
        std::vector<std::pair<int, int>> kids;  // [start, end) per sibling with its descendants
        for (int r = first; r < last;) {
          int end = r + 1;
          const int indent = rows[size_t(r)].d ? rows[size_t(r)].d->indentLevel : level;
          while (end < last && rows[size_t(end)].d && rows[size_t(end)].d->indentLevel > indent) ++end;
          kids.emplace_back(r, end);
          r = end;
        }
        std::stable_sort(kids.begin(), kids.end(), [&](const auto& x, const auto& y) {
          const auto& a = rows[size_t(x.first)].d;
          const auto& b = rows[size_t(y.first)].d;
          if (!a || !b || !a->item || !b->item) return false;
          return dir * doCompareRows(*a->item, *b->item) < 0;
        });
        for (const auto& [s, e] : kids) {
          out.push_back(rows[size_t(s)]);
          sortLevel(s + 1, e, level + 1, out);
        }
      };
  std::vector<FileListModel::Row> out;
  out.reserve(rows.size());
  sortLevel(0, int(rows.size()), 0, out);
  mModel->Reorder(std::move(out));
}
