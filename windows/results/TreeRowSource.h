#pragma once
// TreeRowSource: what a results tree's rows are made of, as its window has
// it. TreeRows asks it while a folder row opens (in slices, on the GUI
// thread): the folder's children, each child's row (or none, when the
// window's scope leaves it out), that a folder row opened.
#include <span>

#include "results/FoundItem.h"
#include "windows/results/FileListModel.h"

class TreeRowSource {
 public:
  virtual ~TreeRowSource() = default;
  /// A folder's children in the shown tree (valid until the tree changes:
  /// the window then cuts the running openings short).
  virtual std::span<const FoundItem::Ptr> ChildrenOf(const FoundItem* folder) = 0;
  /// The row of `child` at `indent`; false when the child is not shown.
  virtual bool MakeRow(const FoundItem::Ptr& child, int indent, FileListModel::Row& out) = 0;
  /// Records that a folder row opened (its expand state); `forTheWhile`:
  /// every folder is open for the while (a filter text), and the item's own
  /// state is kept.
  virtual void MarkOpened(FoundItem& item, bool forTheWhile) = 0;
  /// The openings are to stop (the window closes): they answer done.
  virtual bool Stopped() = 0;
  /// A folder opened now opens every folder below it too (the user asked
  /// for it with a modifier).
  virtual bool OpensDeep() { return false; }
  /// Folders open by themselves as their parent opens (a preference).
  virtual bool ExpandsAllInitially() { return false; }
};
