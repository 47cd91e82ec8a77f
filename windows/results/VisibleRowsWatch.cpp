/*
 * Turns scroll signals, viewport events and model signals into calls of one report callback. For
 * an item view these sources only start a zero-interval timer; its timeout compares the indexes at
 * the viewport's top and bottom edges with the stored ones. A range given by an owner skips the
 * timer and is compared and reported within the call.
 */
#include "windows/results/VisibleRowsWatch.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QEvent>
#include <QScrollBar>
#include <QTimer>

#include "core/Exceptions.h"
#include "results/CollectionManager.h"

namespace {
VisibleRowsWatch::Report orDefault(VisibleRowsWatch::Report r) {
  if (r) return r;
  return [] { CollectionManager::RestartInsertingAtFront(); };
}
}  // namespace

VisibleRowsWatch::VisibleRowsWatch(QObject* parent, Report report)
    : QObject(parent), mReport(orDefault(std::move(report))) {}

VisibleRowsWatch::VisibleRowsWatch(QAbstractItemView* view, Report report)
    : QObject(view), mView(view), mReport(orDefault(std::move(report))) {
  mTimer = new QTimer(this);
  mTimer->setSingleShot(true);
  mTimer->setInterval(0);
  connect(mTimer, &QTimer::timeout, this, [this] { Exceptions::Guard([this] { check(); }); });

  auto later = [this] { schedule(false); };
  connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, later);
  connect(view->verticalScrollBar(), &QScrollBar::rangeChanged, this, later);
  connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, later);
  view->viewport()->installEventFilter(this);
  schedule(true);
}

bool VisibleRowsWatch::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide: schedule(false); break;
    default: break;
  }
  return QObject::eventFilter(watched, event);
}

void VisibleRowsWatch::schedule(bool forced) {
  // The flag is kept even while the timer is already running, so a model change that follows a
  // plain scroll still forces the pending check.
  if (forced) mForced = true;
  if (mTimer && !mTimer->isActive()) mTimer->start();
}

void VisibleRowsWatch::check() {
  QAbstractItemView* view = mView.data();
  if (!view) return;

  // The view may have been given another model since the last check: its
  // changes count from now on, and the new model is a change in itself.
  QAbstractItemModel* model = view->model();
  // Both pointers are null on a first check without a model; the flag still lets that check
  // through once.
  if (model != mModel.data() || !mModelWatched) {
    if (mModel) disconnect(mModel, nullptr, this, nullptr);
    mModel = model;
    mModelWatched = true;
    if (model) {
      auto changed = [this] { schedule(true); };
      connect(model, &QAbstractItemModel::modelReset, this, changed);
      connect(model, &QAbstractItemModel::layoutChanged, this, changed);
      connect(model, &QAbstractItemModel::rowsInserted, this, changed);
      connect(model, &QAbstractItemModel::rowsRemoved, this, changed);
      connect(model, &QAbstractItemModel::rowsMoved, this, changed);
    }
    mForced = true;
  }

  QModelIndex first, last;
  if (model && view->isVisible()) {
    const QWidget* vp = view->viewport();
    first = view->indexAt(QPoint(0, 0));
    // Invalid when the rows end above the bottom edge, so one valid end is enough to report below.
    last = view->indexAt(QPoint(0, vp->height() - 1));
  }
  bool changed = mForced || first != QModelIndex(mFirst) || last != QModelIndex(mLast);
  mForced = false;
  // Stored even when nothing is reported: hiding the view leaves invalid indexes here, so showing
  // the same rows again counts as a change.
  mFirst = first;
  mLast = last;
  if (changed && (first.isValid() || last.isValid())) report();
}

void VisibleRowsWatch::SetVisibleRange(int first, int last) {
  // Calls with (0, 20), (-1, -1), (0, 20) report twice, since the empty range is remembered but
  // not reported.
  if (first == mFirstRow && last == mLastRow) return;
  mFirstRow = first;
  mLastRow = last;
  if (first >= 0) report();
}

void VisibleRowsWatch::report() {
  ++mReports;
  mReport();
}
