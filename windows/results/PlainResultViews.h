#pragma once
// Plain models of the results window's views: the flat list, the folder
// tree and the path list, each a Qt item model over found items that the
// window shows in stock Qt views until the results list and the grid take
// over those pages.
//
// Speed: a model never copies or wraps every item up front. The flat model
// holds the window's vector of items (moved in, one model reset per fill) and
// answers a row's texts only when the view paints it; a descending sort is a
// reversed index, not a reversed copy. The tree model makes a node for a row
// only when its parent row is opened.
//
// Scope filters (invisible items, package contents, trashed items; modes 0
// hide, 1 show, 2 only) decide which items become rows: `ScopeTest` is the
// one rule, used by the flat fill, the tree's rows and the path list.
//
// GUI thread only, except `ScopeTest` (pure, reads the items' marks).
#include <QAbstractItemModel>
#include <QIcon>
#include <memory>
#include <string>
#include <vector>

#include "results/FoundItem.h"
#include "results/ShownTree.h"

/// The three scope-filter modes of a window: 0 hide, 1 show, 2 only.
struct ScopeModes {
  int hidden = 1;
  int packages = 1;
  int trashed = 1;
  bool Exclusive() const { return hidden == 2 || packages == 2 || trashed == 2; }
  bool AllShown() const { return hidden == 1 && packages == 1 && trashed == 1; }
};

/// What becomes of one item offered as a row.
struct RowDecision {
  bool add = false;
  bool folderRow = false;         ///< a row that can be opened
  bool tempIntermediate = false;  ///< shown only as the folder of items that pass
};

/// The window's rule for adding `item` as a row: with `applyScope` the scope
/// modes may drop it; `hierarchical` is the tree (where folders leading to
/// items of an "only" filter stay as openable rows); `asFolder` asks for an
/// openable row.
RowDecision ScopeTest(FoundItem& item, const ScopeModes& modes, bool applyScope, bool hierarchical, bool asFolder);

/// The title of a column type ("name", "kind", "modified", "created", "size",
/// "label", "parent", "path").
QString ColumnTitle(const std::string& columnType);

/// Roles beyond Qt's: the row's found item (a FoundItem*), its depth, and
/// whether it is drawn as intermediate (italic, in the intermediate colour).
enum ResultRoles { ItemRole = Qt::UserRole + 1, IndentRole, IntermediateRole };

class FlatItemsModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit FlatItemsModel(QObject* parent = nullptr);

  void SetColumns(std::vector<std::string> types);
  const std::vector<std::string>& Columns() const { return mColumns; }
  /// Replaces every row in one step. `reversed`: row 0 shows the last item.
  void SetItems(std::vector<FoundItem::Ptr> items, bool reversed);
  /// The item of a row; null outside the rows.
  FoundItem::Ptr ItemAt(int row) const;
  int RowForItem(const FoundItem* item) const;
  int Count() const { return int(mItems.size()); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;

 private:
  std::vector<std::string> mColumns;
  std::vector<FoundItem::Ptr> mItems;
  bool mReversed = false;
};

class TreeItemsModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  explicit TreeItemsModel(QObject* parent = nullptr);

  void SetColumns(std::vector<std::string> types);
  /// Shows this picture of the tree (its roots, each offered as an openable
  /// row; the rows below a folder are made when it opens).
  void SetTree(std::shared_ptr<const ShownTree> tree, const ScopeModes& modes);
  FoundItem::Ptr ItemAt(const QModelIndex& index) const;
  /// The row of `item` below `parent` (only rows made so far); invalid when none.
  QModelIndex IndexForItem(const FoundItem* item, const QModelIndex& parent) const;
  int Depth(const QModelIndex& index) const;
  /// The number of rows made so far (tests).
  int MadeRows() const { return mMadeRows; }

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;

 private:
  struct Node {
    FoundItem::Ptr item;
    Node* parent = nullptr;
    int row = 0;
    int depth = 0;
    bool folderRow = false;
    bool tempIntermediate = false;
    bool populated = false;
    std::vector<std::unique_ptr<Node>> kids;
  };
  Node* node(const QModelIndex& index) const;

  std::vector<std::string> mColumns;
  Node mRoot;
  std::shared_ptr<const ShownTree> mTree;
  ScopeModes mModes;
  int mMadeRows = 0;
};

class PathItemsModel : public QAbstractListModel {
  Q_OBJECT
 public:
  explicit PathItemsModel(QObject* parent = nullptr);
  /// The chain from the topmost folder down to the item.
  void SetChain(std::vector<FoundItem::Ptr> chain);
  void Clear() { SetChain({}); }
  FoundItem::Ptr ItemAt(int row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::vector<FoundItem::Ptr> mChain;
};
