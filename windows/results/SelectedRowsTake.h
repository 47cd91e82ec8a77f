#pragma once
// SelectedRowsTake: the selected rows of a list, taken for an action over as
// many turns of the event loop as a large selection needs.
//
// An action on a million selected rows (a copy, a question before a delete)
// first needs their found items as owned references, and taking a million of
// them costs about a tenth of a second of scattered memory reads: more than
// one turn may take. So the rows are taken in slices of a few milliseconds,
// each on its own turn, in row order, the runs of the selection read once at
// the start: the action gets the rows selected when it was asked for.
//
// Rows hold their items only while they stay as they are, and the rows of a
// list change under a take: a large fill's rows come in at its end a step
// per turn, folders open and close, a refill or a re-sort (sizes collected
// in the background move the rows of a list sorted by them) replaces them.
// Rows that come in or go out move the rows after them, and the take moves
// the rows it has still to take with them (rows added count for nothing;
// selected rows that go before they are taken are left out): however long
// rows keep coming in, the take goes on. A refill or a re-sort leaves no way
// to tell where a row went: the take takes what it still has to take at
// once, as the old rows announce their change and are still there, when
// that is no more than it takes within one call (`kAtOnce`); more starts
// over from the selection as it is then (the list keeps its selection
// across them), throwing away what was taken. Either way every row is
// taken once, in the order the rows showed, and none from a picture that
// is gone; what the rows held when the action was asked for is what the
// selection shows again after a refill, so the action acts on the same
// items.
//
// The take belongs to the list (a child of it): a list that goes away takes
// its takes with it and `done` is never called. GUI thread.
#include <QObject>
#include <functional>
#include <vector>

#include "core/TestPeer.h"
#include "windows/results/FileListBoxInterface.h"
#include "windows/results/RowRuns.h"

class QAbstractItemModel;

class SelectedRowsTake : public QObject {
  Q_OBJECT

 public:
  using Done = std::function<void(std::vector<TakenRow>)>;
  /// Takes the rows of `runs()` (the selection's, read at the start and at
  /// every start over) through `rowAt`, watching `model` for a change of its
  /// rows; `done` gets them on the GUI thread. A selection of at most
  /// `kAtOnce` rows is taken within this call.
  static void Start(QObject* owner, QAbstractItemModel* model, std::function<RowRuns()> runs,
                    std::function<TakenRow(int)> rowAt, Done done);

  static constexpr size_t kAtOnce = 20000;
  static constexpr int kSliceMs = 8;

 private:
  friend struct TestPeer<SelectedRowsTake>;
  SelectedRowsTake(QObject* owner, QAbstractItemModel* model, std::function<RowRuns()> runs,
                   std::function<TakenRow(int)> rowAt, Done done);
  void restart();
  // One slice; true when every row is taken.
  bool slice(bool all);
  // The rows still to take, as runs.
  RowRuns remaining() const;
  void takeFrom(RowRuns runs);
  // Rows [first, last] come in (`in`) or go out: those still to take move.
  void rowsMove(int first, int last, bool in);
  // The rows change beyond telling where each went.
  void rowsReplaced();
  void nextTurn();

  std::function<RowRuns()> mRunsOf;
  std::function<TakenRow(int)> mRowAt;
  Done mDone;
  RowRuns mRuns;
  size_t mRun = 0;  // the run being taken
  int mNext = 0;    // its next row
  std::vector<TakenRow> mTaken;
  bool mChanged = false;  // start over before the next slice
  // Tests: rows per slice (0: the clock decides; any other number slices
  // even a small selection), and what runs after each slice but the last.
  static int& sliceRows();
  static std::function<void()>& afterSlice();
  // Tests: the most rows a change beyond telling takes at once (kAtOnce).
  static size_t& takenBeforeAChange();
};
