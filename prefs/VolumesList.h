#pragma once
// VolumesList: the list of the special-folders sheet (prefs/VolumesSheet.h).
// It takes drops of local files and folders only, and lets the sheet see
// its keys before the tree does.
//
// GUI thread only.
#include <QTreeWidget>
#include <string>
#include <vector>

/// The sheet's list: reports dropped folders and the delete keys.
class VolumesList : public QTreeWidget {
  Q_OBJECT
 public:
  using QTreeWidget::QTreeWidget;
 signals:
  /// Local files dropped on the list (raw byte paths).
  void DropObject(const std::vector<std::string>& paths);
  /// A key pressed in the list; set `handled` to consume it.
  void KeyDown(int key, bool* handled);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};
