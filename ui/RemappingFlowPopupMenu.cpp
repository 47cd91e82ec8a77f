#include "ui/RemappingFlowPopupMenu.h"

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
  const int base = count();
  QStringList shown;
  shown.reserve(qsizetype(order.size()));
  for (int k : order) {
    // An order that names no text (a list shorter than its caller expected)
    // loses that row rather than the window that shows the pop-up.
    if (k < 0 || k >= texts.size()) continue;
    const int row = base + int(shown.size());
    shown << texts[k];
    mMappingIn[base + k] = row;
    mMappingOut[row] = base + k;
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
