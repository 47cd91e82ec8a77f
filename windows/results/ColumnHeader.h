#pragma once
// ColumnHeader: the column header of a results list (FileListBox), a
// QHeaderView that takes the mouse from Qt. Every press, drag and release
// goes to its own gesture; Qt's resizing, moving and sorting are off:
//
//   * a press on a border resizes with the resize ladder of
//     ColumnWidthModel, the preferences saved once the drag ends;
//   * a press and release without horizontal movement sorts (the list's
//     direction cycle);
//   * one pixel of horizontal movement drags the column: a tinted picture of
//     it follows the mouse over the list, and the list paints a black line
//     where it will land (DragToColumn, DraggingToRight);
//   * a contextual click shows the menu bar's Columns submenu itself, the
//     clicked column kept meanwhile (InsertionColumn) so that a column
//     switched on there goes right after it.
//
// Zones and thresholds are those of HeaderGestures, not Qt's movable
// sections. The header reads the list's columns through the list's public
// face (widths, kind, closing) and tells the list what a gesture decided by
// signals; the columns themselves (types, widths, sort order) stay the
// list's.
//
// GUI thread only.
#include <QHeaderView>

class FileListBox;
class QLabel;

class ColumnHeader : public QHeaderView {
  Q_OBJECT
 public:
  explicit ColumnHeader(FileListBox* list);

  /// The gesture at x, y of the columns (the header's x plus how far the
  /// list is scrolled sideways; the mouse events come here; `globalX` is the
  /// mouse's screen x).
  void MouseDown(int x, int y, Qt::MouseButton button, Qt::KeyboardModifiers mods);
  void MouseDrag(int x, int y, int globalX);
  void MouseUp(int x, int y);
  /// The column under the mouse's last x, -1 for none.
  int HoverColumn() const;
  /// While a column is dragged: the column it would land on (-1: none yet),
  /// and whether it lands at that column's right edge.
  bool DraggingColumn() const { return mHeaderDragging; }
  int DragToColumn() const { return mDragToColumn; }
  bool DraggingToRight() const { return mDraggingToRight; }
  /// The column after which a column switched on is inserted (-1: at the
  /// end); set while the header's Columns menu is open.
  void SetInsertionColumn(int c) { mInsertionColumn = c; }
  int InsertionColumn() const { return mInsertionColumn; }

 signals:
  /// A press and release without movement on `column`.
  void Clicked(int column);
  /// A border drag asks `column` to be `width` pixels wide (`first`: the
  /// drag's first step).
  void BorderDragged(int column, int width, bool first);
  /// A border drag ended after resizing.
  void BorderReleased();
  /// A dragged column was dropped so that it ends at `to`.
  void ColumnDropped(int from, int to);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  bool viewportEvent(QEvent* e) override;
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

 private:
  void showColumnsMenu(const QPoint& globalPos, int column);
  void createColumnPicture();

  FileListBox* mList;
  int mCurrentX = 0;
  bool mHeaderDragging = false;
  bool mHeaderClick = false;
  int mClickedHeaderColumn = -1;
  int mLastDragX = 0;
  int mDragToColumn = -1;
  int mDragLeft = 0;
  bool mDraggingToRight = false;
  int mDraggedLeftStart = 0;
  bool mDragToResize = false;
  int mDragWidth = 0;
  int mResizedColumn = 0;
  bool mStartResize = false;
  int mInitialMouseX = 0;
  QLabel* mDragCanvas = nullptr;
  int mInsertionColumn = -1;
};
