#pragma once
// VisibleRowsWatch: tells the background collectors when the rows a results
// view shows have changed.
//
// The collectors serve the cells that were painted; after a scroll, a resize
// or a refill the rows on show are others, and the requests queued for rows
// that scrolled away would keep the new rows waiting. So whenever the first
// or last visible row changes, the watch reports it (by default with
// CollectionManager::RestartInsertingAtFront, which empties the queues so
// that the cells painted next are collected first).
//
// Reports are coalesced: any number of scroll steps, resizes and model
// changes within one turn of the event loop lead to one check at the next
// turn, and the check reports only when the visible rows differ from the
// last ones reported. A model reset, a layout change and rows inserted or
// removed always count as a change (the same positions show other items).
//
// An item view is watched by itself; a view that is not an item view (the
// grid) tells its visible range with `SetVisibleRange`.
//
// Threads: GUI thread only.
#include <QAbstractItemModel>
#include <QModelIndex>
#include <QObject>
#include <QPointer>
#include <functional>

#include "core/TestPeer.h"

class QAbstractItemModel;
class QAbstractItemView;
class QTimer;

class VisibleRowsWatch : public QObject {
 public:
  using Report = std::function<void()>;

  /// Watches `view` (a child of it: it goes with the view). `report` runs on
  /// every change; empty means CollectionManager::RestartInsertingAtFront.
  explicit VisibleRowsWatch(QAbstractItemView* view, Report report = {});
  /// A watch told its range by its owner (`parent` owns it).
  VisibleRowsWatch(QObject* parent, Report report);

  /// The owner's view now shows rows `first` to `last` (-1, -1: none).
  /// Reports at once when the range differs from the last one reported.
  void SetVisibleRange(int first, int last);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend struct TestPeer<VisibleRowsWatch>;
  void schedule(bool forced);
  void check();
  void report();

  QPointer<QAbstractItemView> mView;
  QPointer<QAbstractItemModel> mModel;  // the model whose changes are connected
  bool mModelWatched = false;
  Report mReport;
  QTimer* mTimer = nullptr;
  bool mForced = false;
  QPersistentModelIndex mFirst, mLast;  // item views
  int mFirstRow = -1, mLastRow = -1;    // SetVisibleRange
  int mReports = 0;
};
