/*
 * Filters drags down to those carrying at least one local path, and passes drops and key presses
 * on as signals. The base class's drag handling is not called, so this filter alone decides what
 * is accepted.
 */
#include "prefs/VolumesList.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>

#include "fs/CFURL.h"

namespace {
std::vector<std::string> localPaths(const QMimeData* data) {
  std::vector<std::string> out;
  if (!data || !data->hasUrls()) return out;
  for (const QUrl& url : data->urls())
    if (std::string path = CoreFoundation::LocalPathOfURL(url); !path.empty()) out.push_back(std::move(path));
  return out;
}
}  // namespace

void VolumesList::dragEnterEvent(QDragEnterEvent* event) {
  if (!localPaths(event->mimeData()).empty())
    event->acceptProposedAction();
  else
    event->ignore();
}

void VolumesList::dragMoveEvent(QDragMoveEvent* event) {
  if (!localPaths(event->mimeData()).empty())
    event->acceptProposedAction();
  else
    event->ignore();
}

void VolumesList::dropEvent(QDropEvent* event) {
  const std::vector<std::string> paths = localPaths(event->mimeData());
  if (paths.empty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  emit DropObject(paths);
}

void VolumesList::keyPressEvent(QKeyEvent* event) {
  bool handled = false;
  // Emits the address of a local, so the receiver must answer before emit returns: connect it
  // directly, not queued. With no receiver, the tree handles the key.
  emit KeyDown(event->key(), &handled);
  if (handled) {
    event->accept();
    return;
  }
  QTreeWidget::keyPressEvent(event);
}
