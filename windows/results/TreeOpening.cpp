#include "windows/results/TreeOpening.h"

#include "windows/results/TreeRows.h"

TreeOpening::TreeOpening(TreeRowSource& source, const TreeRows& list, FoundItem::Ptr folder, int indent, bool expandAll,
                         bool deep, bool autoExpand, bool openAll)
    : mSource(source),
      mList(list),
      mExpandAll(expandAll),
      mDeep(deep),
      mAutoExpand(autoExpand),
      mOpenAll(openAll),
      mIndent(indent) {
  // What was asked for now decides whether every folder inside opens.
  mFolderDeep = mDeep || mList.OpensAllBelow(folder.get());
  mFolder = std::move(folder);
}

void TreeOpening::push(FoundItem::Ptr folder, int indent, bool deep) {
  Frame f;
  f.deep = deep;
  f.since = mList.ClosingSerial();
  f.children = mSource.ChildrenOf(folder.get());
  // Below a folder that is not a root and holds one item, that item opens
  // by itself (and so on down a chain of such folders).
  f.single = folder->HasParent() && f.children.size() == 1;
  f.folder = std::move(folder);
  f.indent = indent;
  f.kids.reserve(f.children.size());
  mStack.push_back(std::move(f));
}

bool TreeOpening::opens(const Row& k, const Frame& f) {
  const FoundItem::Ptr& item = k.d->item;
  if (!k.folderRow) return false;
  if (f.deep) return item->IsFolder() && !mList.ClosedByUser(item.get());
  int v = item->View_ExpandState();
  // The "+10" mark of an expand-all: the user's own state comes back.
  if (v > 1) {
    v -= 10;
    item->SetView_ExpandState(v);
  }
  if (mOpenAll) return !mList.ClosedByUser(item.get());
  if (!item->IsFolder()) return false;
  if (v != 0) return v > 0;
  return mAutoExpand && (f.single || mExpandAll);
}

bool TreeOpening::Step(std::vector<Row>& out, SliceBudget& budget) {
  if (FoundItem::Ptr folder = std::move(mFolder); folder && !mSource.Stopped())
    push(std::move(folder), mIndent, mFolderDeep);
  // A folder whose row closed since the last slice (the user's doing) gets
  // no more rows, nor do the folders inside it: the rows of the folder
  // around it go on where its row's block ended.
  for (size_t i = 1; i < mStack.size(); ++i)
    if (mList.ClosedSince(mStack[i].folder.get(), mStack[i].since)) {
      mStack.erase(mStack.begin() + long(i), mStack.end());
      break;
    }
  while (!mStack.empty()) {
    if (mSource.Stopped()) {
      mStack.clear();
      return true;
    }
    Frame& f = mStack.back();
    if (f.phase == Phase::Collect) {
      while (f.next < f.children.size()) {
        const FoundItem::Ptr& child = f.children[f.next++];
        Row row;
        if (mSource.MakeRow(child, f.indent, row)) f.kids.push_back(std::move(row));
        if (budget.Over()) return false;
      }
      f.phase = Phase::Sort;
      f.next = 0;
      f.sort = std::make_unique<SlicedRowSort>(std::move(f.kids), mList.SiblingLess());
    }
    if (f.phase == Phase::Sort) {
      if (!f.sort->Step(budget)) return false;
      f.kids = f.sort->Take();
      f.sort.reset();
      f.phase = Phase::Emit;
    }
    bool descended = false;
    while (f.next < f.kids.size()) {
      Row k = std::move(f.kids[f.next++]);
      const bool open = opens(k, f);
      k.expanded = open;
      const FoundItem::Ptr item = k.d->item;
      const int indent = f.indent;
      out.push_back(std::move(k));
      if (open) {
        mSource.MarkOpened(*item, mOpenAll);
        const bool deep = f.deep || mList.OpensAllBelow(item.get());
        push(item, indent + 1, deep);  // f is no longer valid
        descended = true;
        break;
      }
      if (budget.Over()) return false;
    }
    if (!descended) mStack.pop_back();
  }
  return true;
}
