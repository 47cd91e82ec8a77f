#include "windows/results/PlainResultViews.h"

#include <QApplication>
#include <QFont>
#include <QStyle>
#include <QThreadPool>
#include <pthread.h>

#include "core/Tr.h"
#include "results/ColumnAccessors.h"

namespace {

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

QIcon folderIcon() {
  static const QIcon i = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
  return i;
}
QIcon fileIcon() {
  static const QIcon i = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
  return i;
}

QVariant cellText(FoundItem& item, const std::string& type, bool exists) {
  if (type == "name") return qs(FoundItem::TextualName(item, nullptr));
  if (!exists) return QStringLiteral("-");
  if (auto fn = ColumnAccessors::ColumnTextAccessor(type)) return qs(fn(item, nullptr));
  return QVariant();
}

QVariant commonData(FoundItem& item, const std::string& type, int role, bool intermediate, bool bold) {
  switch (role) {
    case Qt::DisplayRole: return cellText(item, type, type == "name" || item.Exists());
    case Qt::DecorationRole:
      if (type != "name") return QVariant();
      return item.IsFolder() ? folderIcon() : fileIcon();
    case Qt::FontRole:
      if (type != "name" || (!intermediate && !bold)) return QVariant();
      {
        QFont f;
        if (intermediate)
          f.setItalic(true);
        else
          f.setBold(true);
        return f;
      }
    case ItemRole: return QVariant::fromValue(static_cast<void*>(&item));
    case IntermediateRole: return intermediate || !item.Exists();
    default: return QVariant();
  }
}

}  // namespace

RowDecision ScopeTest(FoundItem& item, const ScopeModes& m, bool applyScope, bool hierarchical, bool asFolder) {
  RowDecision d;
  d.folderRow = asFolder;
  if (!applyScope) {
    d.add = true;
    return d;
  }
  // Whether the item counts as invisible is read only when a mode needs it
  // (it may read the folder's ".hidden" list).
  const bool needInvisible = m.hidden != 1;
  const bool invisible = needInvisible && (item.IsHidden() || item.IsInsideHidden());
  if (m.hidden == 0 && invisible) return d;
  if (item.IsIntermediate()) {
    d.add = item.HasItemsToShow(m.hidden, m.packages, m.trashed);
    return d;
  }
  bool failing = false;
  if (m.hidden != 1 && invisible == (m.hidden == 0)) failing = true;
  if (m.packages != 1) {
    if (item.IsInsideBundle() == (m.packages == 0)) failing = true;
    if (item.IsBundle()) d.folderRow = false;
  }
  if (m.trashed != 1 && item.IsInTrash() == (m.trashed == 0)) failing = true;
  if (m.Exclusive() && hierarchical && item.IsFolder()) {
    if ((m.hidden == 2 && item.IsInsideHidden()) || (m.packages == 2 && item.IsInsideBundle()) ||
        (m.trashed == 2 && item.IsInTrash()) || item.HasItemsToShow(m.hidden, m.packages, m.trashed)) {
      d.add = true;
      d.folderRow = true;
      d.tempIntermediate = failing;
    }
    return d;
  }
  d.add = !failing;
  return d;
}

QString ColumnTitle(const std::string& t) {
  if (t == "modified") return Tr::Date_Modified();
  if (t == "created") return Tr::Date_Created();
  if (t == "size") return Tr::Size();
  if (t == "name") return Tr::Name();
  if (t == "kind") return Tr::Kind();
  if (t == "parent") return Tr::Enclosing_Folder();
  if (t == "path") return Tr::Path();
  if (t == "label") return Tr::Tags();
  return QString();
}

// ---------------------------------------------------------------- flat

FlatItemsModel::FlatItemsModel(QObject* parent) : QAbstractTableModel(parent) {}

void FlatItemsModel::SetColumns(std::vector<std::string> types) {
  beginResetModel();
  mColumns = std::move(types);
  endResetModel();
}

void FlatItemsModel::SetItems(std::vector<FoundItem::Ptr> items, bool reversed) {
  beginResetModel();
  mItems.swap(items);
  mReversed = reversed;
  endResetModel();
  // Letting go of a million shared items costs tens of milliseconds of
  // reference counting: the old rows go on a pool thread.
  if (items.size() > 10000) {
    QThreadPool::globalInstance()->start([old = std::move(items)]() mutable {
      pthread_setname_np(pthread_self(), "zv-rows-release");
      old = std::vector<FoundItem::Ptr>();
    });
  }
}

FoundItem::Ptr FlatItemsModel::ItemAt(int row) const {
  if (row < 0 || row >= int(mItems.size())) return nullptr;
  return mItems[size_t(mReversed ? int(mItems.size()) - 1 - row : row)];
}

int FlatItemsModel::RowForItem(const FoundItem* item) const {
  for (size_t i = 0; i < mItems.size(); ++i)
    if (mItems[i].get() == item) return mReversed ? int(mItems.size() - 1 - i) : int(i);
  return -1;
}

int FlatItemsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(mItems.size()); }
int FlatItemsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(mColumns.size()); }

QVariant FlatItemsModel::data(const QModelIndex& index, int role) const {
  FoundItem::Ptr item = ItemAt(index.row());
  if (!item || index.column() >= int(mColumns.size())) return QVariant();
  if (role == IndentRole) return 0;
  return commonData(*item, mColumns[size_t(index.column())], role, false, false);
}

QVariant FlatItemsModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || role != Qt::DisplayRole || section >= int(mColumns.size())) return QVariant();
  return ColumnTitle(mColumns[size_t(section)]);
}

// ---------------------------------------------------------------- tree

TreeItemsModel::TreeItemsModel(QObject* parent) : QAbstractItemModel(parent) { mRoot.populated = true; }

void TreeItemsModel::SetColumns(std::vector<std::string> types) {
  beginResetModel();
  mColumns = std::move(types);
  endResetModel();
}

void TreeItemsModel::SetTree(std::shared_ptr<const ShownTree> tree, const ScopeModes& modes) {
  beginResetModel();
  mTree = std::move(tree);
  mModes = modes;
  mRoot.kids.clear();
  mMadeRows = 0;
  static const std::vector<FoundItem::Ptr> none;
  for (const auto& r : mTree ? mTree->Roots() : none) {
    RowDecision d = ScopeTest(*r, modes, true, true, true);
    if (!d.add) continue;
    auto n = std::make_unique<Node>();
    n->item = r;
    n->parent = &mRoot;
    n->row = int(mRoot.kids.size());
    n->folderRow = d.folderRow && mTree->HasChildren(r.get());
    n->tempIntermediate = d.tempIntermediate;
    mRoot.kids.push_back(std::move(n));
    ++mMadeRows;
  }
  endResetModel();
}

TreeItemsModel::Node* TreeItemsModel::node(const QModelIndex& index) const {
  return index.isValid() ? static_cast<Node*>(index.internalPointer()) : const_cast<Node*>(&mRoot);
}

FoundItem::Ptr TreeItemsModel::ItemAt(const QModelIndex& index) const {
  return index.isValid() ? node(index)->item : nullptr;
}

int TreeItemsModel::Depth(const QModelIndex& index) const { return index.isValid() ? node(index)->depth : -1; }

QModelIndex TreeItemsModel::IndexForItem(const FoundItem* item, const QModelIndex& parent) const {
  Node* p = node(parent);
  for (const auto& k : p->kids)
    if (k->item.get() == item) return createIndex(k->row, 0, k.get());
  return QModelIndex();
}

QModelIndex TreeItemsModel::index(int row, int column, const QModelIndex& parent) const {
  Node* p = node(parent);
  if (row < 0 || row >= int(p->kids.size()) || column < 0 || column >= int(mColumns.size())) return QModelIndex();
  return createIndex(row, column, p->kids[size_t(row)].get());
}

QModelIndex TreeItemsModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return QModelIndex();
  Node* p = node(child)->parent;
  if (!p || p == &mRoot) return QModelIndex();
  return createIndex(p->row, 0, p);
}

int TreeItemsModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  return int(node(parent)->kids.size());
}

int TreeItemsModel::columnCount(const QModelIndex&) const { return int(mColumns.size()); }

bool TreeItemsModel::hasChildren(const QModelIndex& parent) const {
  Node* n = node(parent);
  if (n == &mRoot) return !n->kids.empty();
  if (parent.column() > 0) return false;
  return n->folderRow && (!n->populated || !n->kids.empty());
}

bool TreeItemsModel::canFetchMore(const QModelIndex& parent) const {
  Node* n = node(parent);
  return n != &mRoot && n->folderRow && !n->populated;
}

void TreeItemsModel::fetchMore(const QModelIndex& parent) {
  Node* n = node(parent);
  if (n == &mRoot || n->populated) return;
  n->populated = true;
  std::vector<std::unique_ptr<Node>> kids;
  for (const auto& child : mTree->ChildrenOf(n->item.get())) {
    // Items the filter text leaves out are kept only as the folders of items it shows.
    if (child->IsIntermediate() && !child->Shown_ContainsVisible()) continue;
    if (!child->IsIntermediate() && child->Shown_IsHidden() && !child->Shown_ContainsVisible()) continue;
    const bool hasKids = mTree->HasChildren(child.get());
    RowDecision d = ScopeTest(*child, mModes, true, true, hasKids);
    if (!d.add) continue;
    auto k = std::make_unique<Node>();
    k->item = child;
    k->parent = n;
    k->row = int(kids.size());
    k->depth = n->depth + 1;
    k->folderRow = d.folderRow && hasKids;
    k->tempIntermediate = d.tempIntermediate;
    kids.push_back(std::move(k));
  }
  if (kids.empty()) return;
  beginInsertRows(parent.sibling(parent.row(), 0), 0, int(kids.size()) - 1);
  mMadeRows += int(kids.size());
  n->kids = std::move(kids);
  endInsertRows();
}

QVariant TreeItemsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.column() >= int(mColumns.size())) return QVariant();
  Node* n = node(index);
  if (role == IndentRole) return n->depth;
  const bool intermediate = n->item->IsIntermediate() || n->tempIntermediate;
  if (role == IntermediateRole) return intermediate || !n->item->Exists();
  return commonData(*n->item, mColumns[size_t(index.column())], role, intermediate, true);
}

QVariant TreeItemsModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || role != Qt::DisplayRole || section >= int(mColumns.size())) return QVariant();
  return ColumnTitle(mColumns[size_t(section)]);
}

// ---------------------------------------------------------------- path

PathItemsModel::PathItemsModel(QObject* parent) : QAbstractListModel(parent) {}

void PathItemsModel::SetChain(std::vector<FoundItem::Ptr> chain) {
  beginResetModel();
  mChain = std::move(chain);
  endResetModel();
}

FoundItem::Ptr PathItemsModel::ItemAt(int row) const {
  return row >= 0 && row < int(mChain.size()) ? mChain[size_t(row)] : nullptr;
}

int PathItemsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(mChain.size()); }

QVariant PathItemsModel::data(const QModelIndex& index, int role) const {
  FoundItem::Ptr item = ItemAt(index.row());
  if (!item) return QVariant();
  if (role == IndentRole) return index.row();
  return commonData(*item, "name", role, item->IsIntermediate(), false);
}
