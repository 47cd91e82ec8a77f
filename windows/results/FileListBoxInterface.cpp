#include "windows/results/FileListBoxInterface.h"

#include "results/FoundItem.h"
#include "windows/results/DisplayItem.h"

bool FileListBoxInterface::AnySelectedItem(const std::function<bool(const FoundItem&)>& test) {
  for (const auto& row : SelectedItems())
    if (row && row->item && test(*row->item)) return true;
  return false;
}
