#pragma once
// ListSelection: the selection of one results list, over Qt's selection
// model of the list's rows (it needs no widget).
//
// A list of a million rows may have every row selected, or ten thousand
// runs of them; Qt's selection model is slow at both, so the selection is
// read and changed here in the forms it is fast at:
//
//   * known runs: the selection as runs of whole rows (RowRuns), known from
//     the list's own changes of the selection (or read once by a paint)
//     until the selection, the rows or the columns change. Reading Qt's
//     selection copies every range, and asking it about a row walks them
//     all; a count, a test of a row or the first selected row read the
//     runs instead.
//   * selecting runs: each range given spans every column already, so Qt
//     takes the ranges as they are (with its Rows flag it merges each into
//     those before it: seconds for ten thousand runs); a selection of many
//     ranges is cleared first, so that Qt does not compare the old one with
//     the new one range by range.
//   * columns added: Qt keeps each range to the columns it spanned, so a
//     selection of whole rows is selected again over them all (the new
//     columns' cells drawn selected, the runs known again).
//   * settling: Qt keeps the ranges of the latest change apart and merges
//     them at every reading; a change of many ranges is followed, a turn
//     later, by an empty one that merges them once.
//   * held as runs: a selection of thousands of runs of whole rows, made
//     here or left by folders closing together, is not handed to Qt. Each
//     of its ranges would cost Qt two persistent indexes, which every
//     removal of rows moves or makes anew, and which a clearing or a
//     change destroys one by one (a hash removal and a free each: some
//     10 ms for ten thousand ranges, and as long again for the allocator
//     sorting the freed blocks at its next larger request). Meanwhile Qt's
//     selection is empty and the runs are the known runs (what the list
//     reads and paints). They follow rows going in or out themselves (an
//     opening's slices, folders closing), and go to Qt first whenever
//     anyone else would meet Qt's empty selection: before the rows are put
//     in another order, before a change of the selection here that keeps
//     some of it, and at the list's input that Qt handles (`BackNow`; an
//     arrow, or a typed name, whose new current row replaces the selection
//     lets go of them instead, `DropForReplacing`, and a clearing needs
//     none of them, `Clear`). A change of Qt's selection made past
//     this class wins over them, as a reset does. Those told of a change of
//     Qt's selection are told of one held as runs by Qt's signal, with no
//     ranges.
//   * Shift+arrow over runs held: Qt's own extending key only adds rows to
//     the selection, as its current selection (the range from the anchor to
//     the current row, which its next Shift+arrow replaces). It is made on
//     Qt's selection alone, the runs staying held under it (`KeepHeldUnder`):
//     the selection is then the held runs and Qt's ranges, which are its
//     current selection only. Handing the runs over puts Qt's current
//     selection back over them as Qt would hold it had they gone first;
//     rows or columns going in or out join it to them, as Qt merges its
//     current selection into its other ranges then.
//   * set aside while folders close together: Qt's selection would follow
//     the layout change row by row (a persistent index per selected row);
//     it is taken out before and put back after, made again from the runs
//     that stay (held as runs when they are thousands).
//   * the kept selection: the multiple selection a click on one of its rows
//     keeps (the list's input decides when), put back after Qt changed it.
//
// GUI thread only.
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

#include "windows/results/RowRuns.h"

class FileListModel;

class ListSelection : public QObject {
  Q_OBJECT
 public:
  /// The selection `selection` of `model`'s rows.
  ListSelection(FileListModel* model, QItemSelectionModel* selection, QObject* parent = nullptr);

  /// A change of more ranges than this is handled as a whole (cleared
  /// first, settled later, repainted as a whole by the view).
  static constexpr qsizetype kFewRanges = 64;
  /// A selection of more runs of whole rows than this is held as runs
  /// (fewer cost Qt well under a millisecond to take, clear or move).
  static constexpr qsizetype kRunsHeldAbove = 1024;

  // ---- reading
  /// The selected rows as runs (from the known runs when there are some).
  RowRuns Runs() const;
  /// The selection as runs of whole rows, made known from its ranges when
  /// each spans every column; null when one does not, `ranges` then
  /// holding them.
  const RowRuns* KnownRuns(QItemSelection& ranges);
  /// The runs of `ranges` when each spans every column (ascending and
  /// apart); false when one does not.
  bool WholeRowRuns(const QItemSelection& ranges, RowRuns& out) const;
  int Count() const;
  bool IsSelected(int row) const;
  /// The first selected row; -1 when none.
  int First() const;

  // ---- changing
  /// Selects exactly `runs` (clearFirst; held as runs when they are
  /// thousands) or adds them, in one step.
  void Select(const RowRuns& runs, bool clearFirst);
  /// Changes the selection by `runs` in one step.
  void Change(const RowRuns& runs, QItemSelectionModel::SelectionFlags how);
  /// Deselects `rows` in one change of the selection.
  void Deselect(const std::vector<int>& rows);
  /// Hands `ranges` to Qt's selection, settled later when they are many.
  void SelectRanges(const QItemSelection& ranges, QItemSelectionModel::SelectionFlags how);
  /// The selection is `runs` (when they are rows of the list).
  void Know(const RowRuns& runs);
  void Forget() { mKnownRuns.reset(); }
  /// Merges the ranges of the latest change into the others (unless
  /// `Busy` says the view is changing them as the mouse moves).
  void Settle();
  /// Whether the view is in the middle of changing the selection itself
  /// (optional).
  std::function<bool()> Busy;

  // ---- folders closing together (TreeRows::RangesClosing / RangesClosed)
  /// Takes the selection out before the rows `gone` are removed (a current
  /// row among them hands over to its closing folder's row).
  void SetAside(const RowRuns& gone);
  /// Puts it back once they are: selected rows that stay stay selected
  /// (a selection of many runs of whole rows held as runs).
  void Back(const RowRuns& gone);
  /// Hands a selection held as runs to Qt (with a current selection made
  /// over them kept Qt's current selection).
  void BackNow();
  /// Runs `change`, a change of Qt's selection that only sets its current
  /// selection with Select (Shift+arrow), over a selection held as runs:
  /// the runs stay held under it. Qt's selection is then that current
  /// selection alone (`HeldUnderCurrent`).
  void KeepHeldUnder(const std::function<void()>& change);
  /// Whether Qt's selection is a current selection made over runs held.
  bool HeldUnderCurrent() const { return mUnderCurrent; }
  /// Lets go of a selection held as runs before a change of Qt's selection
  /// made past this class that replaces it (Qt's selection, empty or a
  /// current selection made over it, is then the selection until that
  /// change).
  void DropForReplacing() {
    if (!mHeldRuns) return;
    Forget();
    dropHeldRuns();
  }
  /// Readies a selection held as runs for Qt's `command` on its own
  /// selection: one that replaces it (Clear without Current) lets go of the
  /// runs, any other change hands them to Qt first, NoUpdate leaves them.
  void BeforeCommand(QItemSelectionModel::SelectionFlags command) {
    if (!mHeldRuns || command == QItemSelectionModel::NoUpdate) return;
    if ((command & QItemSelectionModel::Clear) && !(command & QItemSelectionModel::Current))
      DropForReplacing();
    else
      BackNow();
  }
  /// Clears the selection; one held as runs is let go of rather than
  /// handed to Qt first, those told of a change told of the clearing once.
  void Clear();
  /// Repaints the rows in view (optional): a selection held as runs that
  /// goes, other than to Qt, leaves its rows painted selected, and Qt
  /// repaints only what changes in its own selection.
  std::function<void()> Repaint;
  /// Whether the selection is held as runs (Qt's form still to come).
  bool HeldAsRuns() const { return mHeldRuns.has_value(); }

  // ---- the kept selection
  void Keep() {
    BackNow();
    mKept = mSelection->selection();
  }
  /// Puts the kept selection back (`PuttingBack` meanwhile).
  void PutBack();
  bool PuttingBack() const { return mPuttingBack; }

 private:
  // The known runs; those of a selection held as runs while they are not
  // (with Qt's current selection over them, when it holds one).
  const RowRuns* known() const;
  // The runs `held` and the rows of Qt's selection.
  RowRuns heldAndQtRuns(const RowRuns& held) const;
  bool holdAsRuns(const RowRuns& runs);
  void handOverFor(bool replacing);
  // Widens whole rows selected over the columns `first`..`last` added
  // after the others.
  void widenOverAddedColumns(int first, int last);
  // Joins a current selection made over held runs to them (Qt's emptied).
  void joinCurrent();
  // Tells of a change of a selection held as runs by Qt's signal.
  void tellHeld();
  // The held runs without the rows `gone` (told of when some were held).
  void followRemoval(const RowRuns& gone);
  void dropHeldRuns();
  FileListModel* mModel;
  QItemSelectionModel* mSelection;
  // The selection as runs of whole rows while it is known (Know; made
  // when read of held runs and Qt's current selection over them).
  mutable std::optional<RowRuns> mKnownRuns;
  QTimer mSettleTimer;
  // The selection set aside while folders close together.
  struct Aside {
    QItemSelection kept;
    RowRuns cut, whole;
    bool allWhole = false;
    bool hadSelection = false;
    bool asRuns = false;  // held as the runs `whole` only, back as runs
    bool told = false;    // those told of a change were told (Qt's cleared)
  };
  Aside mAside;
  // The selection held as runs (Qt's is empty), as runs of the rows now.
  std::optional<RowRuns> mHeldRuns;
  // Telling of a selection held as runs by Qt's signal.
  bool mTellingRuns = false;
  // Qt's selection is a current selection made over the held runs (none of
  // its ranges beside it), and Qt is making one (KeepHeldUnder).
  bool mUnderCurrent = false;
  bool mAddingOver = false;
  QItemSelection mKept;
  bool mPuttingBack = false;
};
