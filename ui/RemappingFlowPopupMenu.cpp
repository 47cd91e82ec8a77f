#include "ui/RemappingFlowPopupMenu.h"

#include <stdexcept>

void RemappingFlowPopupMenu::DeleteAllRows() {
  mMappingIn.clear();
  mMappingOut.clear();
  clear();
}

void RemappingFlowPopupMenu::AddRows(const QStringList& texts, const std::vector<int>& order) {
  if (order.empty()) {
    addItems(texts);
    return;
  }
  // Checked before anything changes: a bad element leaves rows and maps alone.
  for (int k : order)
    if (k < 0 || k >= texts.size()) throw std::out_of_range("pop-up row order names a missing text");
  const int base = count();
  QStringList shown;
  shown.reserve(qsizetype(order.size()));
  for (size_t i = 0; i < order.size(); ++i) {
    const int k = order[i];
    shown << texts[k];
    mMappingIn[base + k] = base + int(i);
    mMappingOut[base + int(i)] = base + k;
  }
  addItems(shown);
}

int RemappingFlowPopupMenu::ListIndex() const {
  const int r = currentIndex();
  auto it = mMappingOut.find(r);
  return it == mMappingOut.end() ? r : it->second;
}

void RemappingFlowPopupMenu::SetListIndex(int logical) {
  auto it = mMappingIn.find(logical);
  setCurrentIndex(it == mMappingIn.end() ? logical : it->second);
}
