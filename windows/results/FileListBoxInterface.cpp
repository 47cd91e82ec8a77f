/*
 * Default ways to test or take the selection, built on the view's own SelectedItems and passing
 * over rows that show no found item.
 */
#include "windows/results/FileListBoxInterface.h"

#include "results/FoundItem.h"
#include "windows/results/DisplayItem.h"

bool FileListBoxInterface::AnySelectedItem(const std::function<bool(const FoundItem&)>& test) {
  for (const auto& row : SelectedItems())
    if (row && row->item && test(*row->item)) return true;
  return false;
}

namespace {
std::vector<TakenRow> taken(const FileListBoxInterface::Rows& rows) {
  std::vector<TakenRow> out;
  // The index is whatever SelectedItems left in tmpRow, not the position in `rows`, so skipped
  // rows don't shift it.
  for (const auto& row : rows)
    if (row && row->item) out.push_back(TakenRow{row->item, row->tmpRow, row->indentLevel});
  return out;
}
}  // namespace

void FileListBoxInterface::TakeSelectedRows(std::function<void(std::vector<TakenRow>)> done) {
  done(taken(SelectedItems()));
}

void FileListBoxInterface::TakeSelectedRows(int threshold, const QString& verb,
                                            std::function<void(std::vector<TakenRow>)> done) {
  // `done` moves into the callback because the answer may come after this call returns; a
  // refusal's empty rows still reach it, as an empty vector.
  SelectedItems(threshold, verb, [done = std::move(done)](Rows rows) { done(taken(rows)); });
}
