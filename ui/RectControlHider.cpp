/*
 * Counts the live hiders of each control in one shared map, so that nested scopes act on the
 * control just once at each end. The constructor adds or raises an entry, and the destructor
 * lowers or removes it before it touches the control.
 */
#include "ui/RectControlHider.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QTableView>
#include <QTreeView>
#include <unordered_map>

namespace {

struct HideState {
  int count = 0;
  bool hadFocus = false;
};

// Keyed by the control's address; an entry lives exactly while a hider of
// that control lives.
std::unordered_map<const QWidget*, HideState>& counts() {
  static std::unordered_map<const QWidget*, HideState> map;
  return map;
}

void sortView(QWidget* w) {
  QHeaderView* header = nullptr;
  if (auto* tree = qobject_cast<QTreeView*>(w))
    header = tree->header();
  else if (auto* table = qobject_cast<QTableView*>(w))
    header = table->horizontalHeader();
  // A section below 0 means that no column is sorted, so the model keeps its order.
  if (!header || header->sortIndicatorSection() < 0) return;
  auto* view = static_cast<QAbstractItemView*>(w);
  if (QAbstractItemModel* model = view->model())
    model->sort(header->sortIndicatorSection(), header->sortIndicatorOrder());
}

}  // namespace

RectControlHider::RectControlHider(QWidget* control, bool sortBeforeUnhiding)
    : mCtrl(control), mKey(control), mSortBeforeUnhiding(sortBeforeUnhiding) {
  if (!control) return;
  auto& map = counts();
  auto it = map.find(control);
  if (it != map.end()) {
    ++it->second.count;
    return;
  }
  // Focus is read before the control is hidden (hiding moves it away).
  const bool hadFocus = control->hasFocus() || (control->window() && control->window()->focusWidget() == control);
  control->setVisible(false);
  map[control] = HideState{1, hadFocus};
}

RectControlHider::~RectControlHider() {
  // A hider made with a null control never entered the map.
  if (!mKey) return;
  auto& map = counts();
  auto it = map.find(mKey);
  if (it == map.end()) return;
  if (it->second.count > 1) {
    --it->second.count;
    return;
  }
  // Copied out first, because erase invalidates the iterator.
  const bool hadFocus = it->second.hadFocus;
  map.erase(it);
  // The raw key could still find the entry after the control died; only the QPointer tells whether
  // the control may be touched.
  QWidget* c = mCtrl.data();
  if (!c) return;  // destroyed while hidden (its window closed)
  // Sorting comes before showing, so the unsorted rows are not painted.
  if (mSortBeforeUnhiding) sortView(c);
  c->setVisible(true);
  if (hadFocus) c->setFocus(Qt::OtherFocusReason);
}

int RectControlHider::CountFor(const QWidget* control) {
  auto it = counts().find(control);
  return it == counts().end() ? 0 : it->second.count;
}
