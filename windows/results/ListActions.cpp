/*
 * Forwards list actions to one shared set of callbacks, which Install replaces whole; an unset
 * callback makes its action do nothing or answer false.
 */
#include "windows/results/ListActions.h"

namespace ListActions {

namespace {
Handlers& handlers() {
  // Built on first use, so an Install from another file's static initializer finds it constructed.
  static Handlers h;
  return h;
}
}  // namespace

void Install(Handlers h) { handlers() = std::move(h); }
// A later Install shows through a reference kept from here.
const Handlers& Installed() { return handlers(); }

void HandleSelected(FileListBoxInterface& view, ItemAction action) {
  if (handlers().handleSelected) handlers().handleSelected(view, action);
}

bool ContextMenu(FileListBoxInterface& view, int row, const QPoint& globalPos) {
  return handlers().contextMenu ? handlers().contextMenu(view, row, globalPos) : false;
}

bool Copy(FileListBoxInterface& view, int mode) { return handlers().copy ? handlers().copy(view, mode) : false; }

void DragOut(FileListBoxInterface& view, const QPoint& pos) {
  if (handlers().dragOut) handlers().dragOut(view, pos);
}

}  // namespace ListActions
