// FileListBox: the deferred drag start of rows, and files dragged over the
// list (the folder row under them highlighted, no drop taken).
#include "windows/results/FileListBox.h"

#include <QCursor>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <utility>

#include "results/FoundItem.h"
#include "windows/results/ListActions.h"

// ---------------------------------------------------------------- drag

// A row drag does not start at once: the drag out starts on the next turn
// of the event loop, from where the mouse was at the request.
void FileListBox::startDrag(Qt::DropActions) {
  mSelection->BackNow();
  stopSingleSelectionTimer();
  mRestoreOnChange = false;
  mDeferDragMouse = viewport()->mapFromGlobal(QCursor::pos());
  if (mDragPending) return;
  mDragPending = true;
  QPointer<FileListBox> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    self->mDragPending = false;
    if (self->mClosing) return;
    try {
      ListActions::DragOut(*self, self->mDeferDragMouse);
    } catch (...) {}
  });
}

namespace {
bool carriesFiles(const QMimeData* data) {
  if (!data || !data->hasUrls()) return false;
  for (const QUrl& u : data->urls())
    if (u.isLocalFile()) return true;
  return false;
}
}  // namespace

// Files dragged over the list: the drag is let in so that its moves arrive,
// a folder row under it is highlighted, and every position refuses the drop
// (so the source never takes the files for moved or copied).
void FileListBox::dragEnterEvent(QDragEnterEvent* e) {
  if (!carriesFiles(e->mimeData())) {
    e->ignore();
    return;
  }
  e->acceptProposedAction();
}

void FileListBox::dragMoveEvent(QDragMoveEvent* e) {
  try {
    const int row = rowAt(e->position().toPoint().y());
    FoundItem* item = mModel->ItemPtr(row);
    const bool target = carriesFiles(e->mimeData()) && item && item->IsFolder();
    if (row != mDragHilightRow) {
      const int old = mDragHilightRow;
      mDragHilightRow = target ? row : -1;
      mModel->RowChanged(old);
      mModel->RowChanged(mDragHilightRow);
    }
  } catch (...) {}
  e->ignore();
}

void FileListBox::clearDragHilight() {
  const int old = std::exchange(mDragHilightRow, -1);
  mModel->RowChanged(old);
}

void FileListBox::dragLeaveEvent(QDragLeaveEvent* e) {
  clearDragHilight();
  e->accept();
}

// A drop on the list has no effect.
void FileListBox::dropEvent(QDropEvent* e) {
  clearDragHilight();
  e->setDropAction(Qt::IgnoreAction);
  e->ignore();
}
