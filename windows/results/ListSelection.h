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
//   * settling: Qt keeps the ranges of the latest change apart and merges
//     them at every reading; a change of many ranges is followed, a turn
//     later, by an empty one that merges them once.
//   * set aside while folders close together: Qt's selection would follow
//     the layout change row by row (a persistent index per selected row);
//     it is taken out before and put back after, made again from the runs
//     that stay. A selection of thousands of runs of whole rows is held as runs
//     across the removal and handed back to Qt a turn later: its ranges'
//     ends (two persistent indexes each) are neither moved by the removal
//     nor made anew in the turn that removes the rows. Meanwhile it is the
//     known runs (what the list reads and paints), and it goes to Qt first
//     whenever anyone else would meet Qt's empty selection: before the
//     rows or columns change again, before any change of the selection
//     here, and at the list's input (`BackNow`); a change of Qt's
//     selection made past this class wins over it, as a reset does.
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
  /// A selection set aside while folders close together that has more
  /// ranges than this, each of whole rows, goes back to Qt a turn later
  /// (fewer cost Qt well under a millisecond in the closing's own turn).
  static constexpr qsizetype kBackLaterRanges = 1024;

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
  /// Selects exactly `runs` (clearFirst) or adds them, in one step.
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
  /// (a selection of many runs of whole rows in Qt's form a turn later).
  void Back(const RowRuns& gone);
  /// Hands a selection that `Back` left for a later turn to Qt now.
  void BackNow();
  /// Whether `Back` left one for a later turn.
  bool BackLater() const { return mBackLater.has_value(); }

  // ---- the kept selection
  void Keep() {
    BackNow();
    mKept = mSelection->selection();
  }
  /// Puts the kept selection back (`PuttingBack` meanwhile).
  void PutBack();
  bool PuttingBack() const { return mPuttingBack; }

 private:
  void dropBackLater();
  FileListModel* mModel;
  QItemSelectionModel* mSelection;
  // The selection as runs of whole rows while it is known (Know).
  std::optional<RowRuns> mKnownRuns;
  QTimer mSettleTimer;
  // The selection set aside while folders close together.
  struct Aside {
    QItemSelection kept;
    RowRuns cut, whole;
    bool allWhole = false;
    bool hadSelection = false;
    bool asRuns = false;  // held as the runs `whole` only, back a turn later
  };
  Aside mAside;
  // The selection `Back` left for a later turn, as runs of the rows now.
  std::optional<RowRuns> mBackLater;
  QTimer mBackTimer;
  QItemSelection mKept;
  bool mPuttingBack = false;
};
