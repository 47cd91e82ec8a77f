#pragma once
// Opening a folder row of the results tree, in slices.
//
// A folder row that opens gets its children's rows, sorted among siblings,
// and below each child that opens as well (its stored expand state, a deep
// opening, a folder holding one item) that child's own rows, as one block in
// list order. A folder of a few hundred rows is made at once; a folder of
// hundreds of thousands would hold the event loop for seconds, so the work
// is resumable: `Step` makes the next rows until its budget runs out and the
// tree (TreeRows::InsertChildRowsInSlices) inserts each slice's rows
// below the previous ones, on later turns of the event loop.
//
// The work keeps a stack of the folders being opened; each goes through
// three phases: making its children's rows, sorting them (SlicedRowSort, a
// stable merge sort that can stop between any two steps), and handing them
// out, descending into each child that opens.
//
// A folder below which every folder is to open (a deep opening, or one the
// list still owes to an Expand All that a refill cut short) opens every
// folder inside it, but not those the user closed meanwhile; a folder whose
// row the user closes while its rows are still being made gets no more.
//
// GUI thread only (the rows and the items' expand states are the list's).
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "results/FoundItem.h"
#include "windows/results/FileListModel.h"
#include "windows/results/SliceBudget.h"
#include "windows/results/SlicedRowSort.h"
#include "windows/results/TreeRowSource.h"

class TreeRows;

class TreeOpening {
 public:
  using Row = FileListModel::Row;

  /// Opens `folder`, whose children go at `indent`. `deep` opens every
  /// folder below it; `autoExpand` lets a folder without a stored state
  /// open by itself (holding one item, or `expandAll`). `openAll` opens
  /// every folder row for the while (a filter text is on): the stored
  /// states are kept, not obeyed. The folder's children are looked up by
  /// the first `Step`, not here: a Right on thousands of folders makes as
  /// many openings in one turn, and each look-up is a probe in the tree
  /// picture and a block for the children's rows.
  TreeOpening(TreeRowSource& source, const TreeRows& list, FoundItem::Ptr folder, int indent, bool expandAll, bool deep,
              bool autoExpand, bool openAll = false);

  /// Appends the next rows, in list order, to `out` until the budget ends;
  /// true when every row is out.
  bool Step(std::vector<Row>& out, SliceBudget& budget);

 private:
  enum class Phase { Collect, Sort, Emit };
  struct Frame {
    FoundItem::Ptr folder;
    int indent = 0;
    bool deep = false;   // every folder inside opens
    uint64_t since = 0;  // the list's closing serial when it was pushed
    std::span<const FoundItem::Ptr> children;
    bool single = false;
    Phase phase = Phase::Collect;
    size_t next = 0;
    std::vector<Row> kids;
    std::unique_ptr<SlicedRowSort> sort;
  };
  void push(FoundItem::Ptr folder, int indent, bool deep);
  bool opens(const Row& row, const Frame& f);

  TreeRowSource& mSource;
  const TreeRows& mList;
  bool mExpandAll, mDeep, mAutoExpand, mOpenAll;
  // The folder opened, until the first Step looks its children up.
  FoundItem::Ptr mFolder;
  int mIndent = 0;
  bool mFolderDeep = false;
  std::vector<Frame> mStack;
};
