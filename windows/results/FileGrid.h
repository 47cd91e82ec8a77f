#pragma once
// FileGrid: the icon view of a results window.
//
// A JaqFinderGrid (ui/JaqFinderGrid.h) that implements the result-view contract
// (FileListBoxInterface), so the window and the shared item actions work on
// it as on the lists. It has no rows of its own: cell i shows row i of the
// window's flat list, whose items the window hands over as a `Source`. A
// cell shows the item's icon above its name, the name wrapped into two or
// three lines (three when the cell is narrower than "12345678901234567890"
// in the list font); the icon of a selected cell lies on a grey rounded
// square, and its name lines on the highlight colour (white text) while the
// grid has the focus in the active window, else on light grey.
//
// Drawn cells are kept in one bounded cache (ui/ cost in kilobytes, at most
// kPictureCacheKB), keyed by what a picture shows: the icon's identity (its
// rendering number), the name, the selected state, focus and activity, the
// cell size, the font and the colours. Any of them changing draws the cell
// anew; nothing is kept per item, so scrolling through 200,000 cells keeps
// at most the cache's worth of pictures. Wrapped names are cached by name
// text with their lines' widths, bounded as well, and dropped when the font,
// the cell size or the line count changes. Wrapping is most of what a cell
// seen for the first time costs, so after each paint the names of the page
// below and the page above are wrapped on a pool thread ("zv-grid-names",
// ui/OffLoop.h; one job at a time, its font and sizes copied into it) and
// put in the cache on the event loop, unless the look changed meanwhile: a
// page scrolled to finds its names ready. An item's own icon rendering is
// dropped once it is drawn into the cell's picture; the icons shared by many
// items (the generic ones) keep theirs.
//
// Where the icons come from. Painting reads no disk and waits for no
// thread: a cell asks `FoundItemIcons::Icon` through the window's `Source`
// with the cell's reference (ViewCellRef), and gets the item's icon from
// its cache or, not yet made, a generic one while the real icon (or a
// picture file's preview) is queued to the collector of the item's device
// ("zv-coll-<dev>", results/DeviceCollector.h). The collector renders it
// (fs/pictures: `MacIcon` renders on any thread into a QImage, never a
// pixmap) and asks the cell to refresh; the refreshes of a window are
// batched onto the event loop (ViewCellRef), and the grid draws the cell
// anew. The cells on show go to the front of the queues (VisibleRowsWatch).
// A cell's picture is drawn on the GUI thread without a smooth-transform
// hint, which would split every large picture over Qt's own pool.
//
// Hit tests count only the drawn pixels of a cell (its icon, its name and
// their backgrounds): a click beside a narrow icon misses it.
//
// Keys: the arrows move the selection (Shift extends it from the anchor),
// Ctrl+Down opens, Escape clears, Space runs Quick Look, Ctrl+Shift+C copies
// names, Ctrl+Alt+C paths, Ctrl+Alt+Shift+C file URLs; Page Up/Down, Home
// and End scroll (the grid's own). A key whose handling fails (an exception
// out of the item source or an action) beeps and counts as not handled.
//
// Menus: while the grid has the focus, the menu bar's enabling pass enables
// what its selection allows (the item actions' shared enabling: Copy, Open,
// Move to Trash ...) besides the grid's own Select All and Clear; Edit >
// Copy on the grid copies the selected files' URLs.
//
// Help tags: while tooltips are on, hovering a cell's drawn pixels shows the
// item's information text, the one the results lists show.
//
// GUI thread only, but for the names wrapped ahead (above).
#include <QCache>
#include <QFontMetricsF>
#include <QImage>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/TestPeer.h"
#include "fs/pictures/MacIcon.h"
#include "results/FoundItem.h"
#include "ui/FinderTextWrapping.h"
#include "ui/JaqFinderGrid.h"
#include "windows/results/DisplayItem.h"
#include "windows/results/FileListBoxInterface.h"

class QAbstractItemModel;
class VisibleRowsWatch;

class FileGrid : public JaqFinderGrid, public FileListBoxInterface {
  Q_OBJECT
 public:
  /// The bound of the drawn-cell cache, in kilobytes.
  static constexpr int kPictureCacheKB = 48 * 1024;
  /// The bound of the wrapped-name cache, in names.
  static constexpr int kNameCacheEntries = 4096;

  /// What the window gives the grid: its flat list's rows.
  struct Source {
    /// The found item of flat-list row i (null outside the rows).
    std::function<FoundItem::Ptr(int)> foundItemAt;
    /// The displayed row of flat-list row i; empty: one is made from
    /// `foundItemAt`.
    std::function<DisplayItem::Ptr(int)> rowAt;
    /// The flat list is sorted by size first.
    std::function<bool()> sortedBySize;
    /// The flat list's model, watched while a large selection is taken over
    /// several turns; empty or null: the selection is taken at once.
    std::function<QAbstractItemModel*()> rowsModel;
    /// The icon to draw for cell `index` (`size` pixels); empty: the item's
    /// icon without a cell reference.
    std::function<MacIcon::Ptr(int index, FoundItem& item, int size)> fetchIcon;
  };

  explicit FileGrid(QWidget* parent = nullptr);
  ~FileGrid() override;

  void SetSource(Source source);
  void SetHost(ResultsViewHost* host) { mHost = host; }
  /// The preference key of the grid's settings ("ResultsWin.gridView").
  void Setup(const std::string& prefsID) { mPrefsID = prefsID; }
  /// Reads {"cellSize"} (default 120, at least MinCellSize) and applies it.
  void PrefsLoad();
  /// Stores {"cellSize": the cell width}.
  void PrefsSave();
  void Cancel() {}
  /// Shows tooltips of the item under the mouse (null: none).
  void EnableTooltips(bool on) { mTooltips = on; }
  bool TooltipsEnabled() const { return mTooltips; }
  /// The window filled its views again: `count` cells, nothing of the old
  /// selection kept.
  void Refill(int count);
  /// Applies a cell size: the line count and the cell height follow from the
  /// list font; the size is clamped to the grid's limits first.
  void mySetGridSize(int size);
  /// The wrapped lines of `name` for the current size (cached).
  std::vector<QString> NameLines(const QString& name);
  /// The font cells are drawn in.
  QFont ListFont() const;

  // ---- FileListBoxInterface
  void HandleSelected(ItemAction) override {}
  bool IsSortedBySize() const override;
  void SetItem(int, std::shared_ptr<DisplayItem>) override {}
  FolderItem MoveSelectionForQuickLook(QuickLookKey key) override;
  Rows SelectedItems() override;
  bool AnySelectedItem(const std::function<bool(const FoundItem&)>& test) override;
  using FileListBoxInterface::SelectedItems;
  /// The selected cells' found items in cell order, without a displayed row
  /// for each; a large selection over several turns as the lists take theirs
  /// (SelectedRowsTake.h).
  void TakeSelectedRows(std::function<void(std::vector<TakenRow>)> done) override;
  using FileListBoxInterface::TakeSelectedRows;
  void SetAutoExpand(bool) override {}
  void UpdateRowCol(int row, int column, bool resort) override;
  int SelectionCount() const override { return JaqFinderGrid::SelectionCount(); }
  void ClearSelection() override { SelectNone(); }
  int ItemCount() const override { return CellCount(); }
  int GetScrollPosition() const override { return TopVisibleCell(); }
  bool IsSelected(int index) const override { return Selected(index); }
  void SetScrollPosition(int index) override { ScrollToCell(index); }
  void SetSelected(int index, bool selected) override { JaqFinderGrid::SetSelected(index, selected); }
  int GetListIndex() const override { return SelectedCellIndex(); }
  std::shared_ptr<DisplayItem> Item(int index) const override;
  int GetLastVisiblePosition() const override { return BottomVisibleCell(); }
  void SetListIndex(int index) override;
  ResultsViewHost* GetWindow() const override { return mHost; }
  int IndexFromXY(int x, int y) const override { return CellAtXY(x, y, true, true); }
  int RowForItem(const FoundItem* item) const override;
  void SetFocus() override { JaqFinderGrid::SetFocus(); }
  bool HasFocus() const override { return JaqFinderGrid::HasFocus(); }
  bool IsHierarchical() const override { return false; }
  QWidget* ViewWidget() override { return this; }

 signals:
  void GotFocus();
  void LostFocus();

 protected:
  void CellPaint(QPainter& g, int index) override;
  bool CellClick(int index, int x, int y, const QMouseEvent& e) override;
  void CellDoubleClick(int index) override;
  bool CellSizeChanged(int size) override;
  void CellDrag(int index, int x, int y, int left, int top) override;
  void ViewChanged() override;
  void SelectionChanged() override;
  bool IsOutsideContent(int x, int y, int index) const override;
  bool KeyDown(QKeyEvent* e) override;
  void GridMouseMove(int x, int y) override;
  void GridMouseExit() override;
  void GridGotFocus() override;
  void GridLostFocus() override;
  void EnableMenuItems() override;
  bool viewportEvent(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  friend struct TestPeer<FileGrid>;
  // The beep of a key that failed (null: QApplication::beep).
  static void SetBeepHook(std::function<void()> hook);
  // What every cell of one paint shares: the list font, its metrics and the
  // part of a picture's key that does not depend on the cell.
  struct Look {
    QFont font;
    QFontMetricsF metrics;
    QString keyPart;
  };
  Look currentLook() const;
  /// The look of the paint under way, else the current one.
  const Look& look() const;

  FoundItem::Ptr foundItemAt(int index) const;
  MacIcon::Ptr iconFor(int index, FoundItem& item) const;
  QString pictureKey(int index, bool selected, const MacIcon* icon, const QString& name) const;
  FinderTextWrapping::Lines wrappedName(const QString& name);
  /// Empties the wrapped-name cache when it was made in another look.
  void namesFor(const Look& look);
  /// Wraps the names of the page below and the page above on a pool thread.
  void wrapNamesAhead();
  QImage drawCell(FoundItem& item, bool selected, const MacIcon::Ptr& icon, const QString& name);
  bool activeFocus() const;
  bool handleKey(QKeyEvent* e);
  void arrowKey(int key, bool shift);
  void showHelpTag(const QPoint& pos, const QPoint& globalPos);

  Source mSource;
  ResultsViewHost* mHost = nullptr;
  std::string mPrefsID;
  int mTextLineCount = 0;
  bool mTooltips = false;
  int mKbdSelectionIdx = -1;
  QCache<QString, QImage> mPictures;
  QCache<QString, FinderTextWrapping::Lines> mNames;
  QString mNamesLook;             // the look the wrapped names were made in
  bool mNamesAhead = false;       // a wrapping ahead is under way
  bool mNamesAheadAgain = false;  // a paint came meanwhile: wrap ahead again
  VisibleRowsWatch* mVisibleRows = nullptr;
  std::optional<Look> mPaintLook;  // set while a paint event runs
  mutable std::optional<Look> mLookNow;
};
