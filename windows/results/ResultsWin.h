#pragma once
// ResultsWin: the window that shows the found items of one finished search.
//
// Three views on a page panel: the flat list (page 0, with the path list of
// the selected item below a splitter), the folder tree (page 1) and the icon
// grid (page 2); above them the view chooser, the scope bar (invisible items,
// package contents, trashed items: show / hide / only) and the filter field
// (a text matched against one chosen column); below them the path text and
// the count line ("N matched (M filtered out)"). The scope bar, the filter
// field and the path bar are the window's `ResultsBars`, which hold the view
// options they show.
//
// The rebuild pipeline. Whatever changes which items are shown, or their
// order, asks for a rebuild (`rebuildAll`): the window takes a snapshot of
// what the pass needs (filter text and target, the flat list's sort order,
// whether the tree must be rebuilt, whether items must be re-checked) and
// hands it to its results controller, whose one worker thread builds the
// tree, filters and sorts. The result comes back to the event loop by a
// queued call; the controller delivers only the newest request's result (a
// request made while a pass runs stops that pass and runs once after it, so
// no request is lost and no stale result lands). The window then fills its
// views (`rebuildAllPart3`): the flat list takes the sorted vector as it is
// (one model reset; a descending order is a reversed index), the tree its
// roots (its rows are made when a folder opens), and the scope filters are
// applied as rows are made, so a scope change during a pass is honoured by
// that pass's fill. The window never sorts and never waits for the worker.
//
// The progress overlay appears only for passes that take longer than half
// a second; it reads the pass's progress from a shared atomic.
//
// Closing: the closing mark is set only once a close is accepted; the
// controller is told to stop, its queued collections are dropped, and the
// controller itself is released on a pool thread ("zv-results-end"), so
// that joining its worker (which may be reading a disk) never holds up the
// event loop.
//
// The change check on activation (items changed on disk since the
// application was last in the background) runs on a pool thread too
// ("zv-changecheck"); its answer comes back by a queued call and starts a
// rebuild when needed.
//
// Switching views carries the selection (SelectionCarry.h tells the road;
// a large carry is planned on a pool thread, "zv-carry"). The window's other
// pool jobs let go of large things off the event loop or warm caches before
// the first window (docs/threads.md lists them).
//
// Where each part lives: the class's member functions are in files by
// topic. ResultsWin.cpp: creation, the controls and their layout, opening,
// window events, closing. ResultsWinRebuild.cpp: the rebuild pipeline, the
// count line and the progress overlay, the change check, the sort order.
// ResultsWinTree.cpp: the tree's rows and reveals. ResultsWinViews.cpp: the
// view shown, the selection's path bar, the focus rules. ResultsWinCarry.cpp:
// the selection carried between views. ResultsWinPrefs.cpp: what the window
// stores of itself and the preferences it reads again.
// ResultsWinCommands.cpp: copying, saving, menu commands.
//
// GUI thread only.
#include <QFont>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/Color.h"
#include "core/TestPeer.h"
#include "results/FoundItem.h"
#include "results/ResultsController.h"
#include "results/SharedProgress.h"
#include "results/ShownTree.h"
#include "search/SaveableSearchInfo.h"
#include "windows/results/FileListBox.h"
#include "windows/results/TreeRowSource.h"
#include "windows/results/FileListBoxInterface.h"
#include "windows/results/SelectionCarry.h"
#include "windows/results/PlainResultViews.h"
#include "windows/results/ResultsBars.h"
#include "windows/results/RowRuns.h"

class FindResults;
class QvScopeBar;
class QvScopeBarItem;
class PlexaSplitter;
class QLabel;
class QLineEdit;
class QMenu;
class QActionGroup;
class QStackedWidget;
class QTableView;
class QListView;
class QSlider;
class QToolButton;
class QButtonGroup;
class OverlayView;
class FileGrid;
class ViewCellRef;

class ResultsWin : public QWidget, public ResultsViewHost, private TreeRowSource {
  Q_OBJECT
 public:
  /// Opens (and shows) the results window of a finished search. `search`
  /// is the window's own copy of the search document (its title names the
  /// window). The window deletes itself when closed.
  static ResultsWin* Create(std::shared_ptr<FindResults> results, SaveableSearchInfoPtr search);
  /// The same, under the name the find window's hand-over uses.
  static ResultsWin* Open(std::shared_ptr<FindResults> results, SaveableSearchInfoPtr search) {
    return Create(std::move(results), std::move(search));
  }
  /// Every open results window, front-most first.
  static std::vector<ResultsWin*> Instances();
  /// Starts, once in a process, what the first window would otherwise do
  /// on the event loop while it opens and first paints: a pool thread reads
  /// the font database and the image readers in, and looks the generic
  /// icons up in the icon theme. The application calls it as it starts;
  /// Create() calls it as well.
  static void WarmUp();

  ~ResultsWin() override;

  // ---- controls (accessors named after the members)
  QvScopeBar* QvScopeBar1() const { return mBars->ScopeBar(); }
  QLineEdit* SearchField() const { return mBars->SearchField(); }
  QMenu* SearchFieldMenu() const { return mBars->SearchFieldMenu(); }
  FileListBox* flatList() const { return mFlatList; }
  FileListBox* treeList() const { return mTreeList; }
  FileListBox* pathList() const { return mPathList; }
  FileGrid* gridList() const { return mGridList; }
  QSlider* gridSizeSlider() const { return mGridSizeSlider; }
  QLabel* pathText() const { return mBars->PathText(); }
  QLabel* itemsFoundTxt() const { return mItemsFoundTxt; }
  QStackedWidget* PagePanel1() const { return mPagePanel; }
  PlexaSplitter* splitter() const { return mSplitter; }
  QWidget* progressOverlay() const;
  FileListModel* FlatModel() const { return mFlatList->Model(); }
  FileListModel* TreeModel() const { return mTreeList->Model(); }
  FileListModel* PathModel() const { return mPathList->Model(); }

  // ---- state others read
  bool IsClosing() const { return mClosing; }
  bool DataReady() const { return mDataReady; }
  bool SettingUp() const { return mSettingUp; }
  int InstanceNumber() const { return mInstanceNumber; }
  ScopeModes Scope() const { return mBars->Scope(); }
  bool HasExclusiveFilter() const { return mBars->HasExclusiveFilter(); }
  const QString& Filter() const { return mBars->Filter(); }
  const std::string& FilterTarget() const { return mBars->FilterTarget(); }
  const QString& ItemPath() const { return mBars->ItemPath(); }
  const std::shared_ptr<ResultsController>& Controller() const { return mResults; }
  /// The window's own copy of its search's document (what Save writes).
  const SaveableSearchInfoPtr& SearchInfo() const { return mSaveableSearchInfo; }

  // ---- operations
  /// 0 list, 1 tree, 2 grid. The selection goes along: at once between the
  /// list and the grid (the same rows), and for a large one to or from the
  /// tree on later turns (see `carrySelection`).
  void switchView(int page);
  int CurrentPage() const;
  /// Repaints the current view (resort: its sort column may have changed).
  void RefreshCurrentView(bool resort) override;
  /// Drops the found items' cached icons (previews: the preview icons, else
  /// the default icons) and repaints what shows them; the collectors bring
  /// the icons back. Runs while closing too: it only drops and repaints.
  void RefreshIcons(bool previews);
  QWidget* HostWidget() override { return this; }
  /// The Quick Look panel's arrow keys: the current view moves its selection
  /// and gives the file now selected (null while closing or when none).
  FolderItem MoveSelectionForQuickLook(QuickLookKey key);
  /// The Quick Look panel's Ctrl+O: opens the current view's selection.
  void OpenSelected();
  void UpdateIfItemsChanged(SharedItems items, bool invalidateRows, bool force) override {
    updateIfItemsChanged(std::move(items), invalidateRows, force);
  }
  /// Gives the focus back to the view that had it last.
  void RestoreFocus();
  /// Re-reads the display preferences.
  void CheckPrefsChanges();
  /// Re-checks `items` (all when null) on disk, off the event loop; rebuilds
  /// when one changed or when forced. Whether any of them is on a network
  /// volume is found out off the event loop as well.
  void updateIfItemsChanged(SharedItems items, bool invalidateRows, bool force);
  void updateItems(SharedItems items) { updateIfItemsChanged(std::move(items), true, true); }
  /// Selected items of the current view, in row order.
  std::vector<FoundItem::Ptr> SelectedFoundItems() const;
  /// Copies the current view's selection (mode 0 all columns, 1 names,
  /// 2 POSIX paths, 3 file URLs); false when nothing was copied.
  bool CopySelection(int mode, bool needFocus = true);
  bool doEditCopy();
  void doSaveSearch(bool saveAs);
  /// The path bar's copy in one of its three styles (0 shell, 1 POSIX, 2 Mac)
  /// of the rows the path text stands for; false when there are none.
  bool CopyPathTextItems(int style);
  /// Applies a text to the filter (the field's action).
  void handleSearch(const QString& text) { mBars->HandleSearch(text); }
  /// Chooses the filter target by its 1-based position in the field's menu.
  void handleSearchTarget(int position, bool userChosen) { mBars->HandleSearchTarget(position, userChosen); }
  /// Types or pastes text into the filter field.
  void startSearchEntry(const QString& text) { mBars->StartSearchEntry(text); }
  /// Requests a rebuild (see the file comment).
  void rebuildAll(bool recreateTree, bool requiresUpdateOfItems, bool updatingFilter);
  /// Requests a rebuild after a view option changed (scope: not forced,
  /// filter and sort: forced).
  void viewOptionChanged(bool force);
  /// The flat list's sort order (column types, most significant first) and
  /// direction; changing them re-sorts through the pipeline.
  void SetSortOrder(const std::string& columnType, bool ascending);
  const std::vector<std::string>& SortOrder() const { return mSortOrder; }

  // ---- menu commands, by menu item name (compared without regard to case)
  /// Runs the window's handler of the command; false when it has none or
  /// the handler did not handle it.
  bool HandleMenuCommand(const QString& itemName);
  /// Whether the window enables the item (for the items it enables itself).
  bool MenuItemEnabled(const QString& itemName) const;

  // ---- events the scope bar raises (public for tests of the window's rule)
  void QvScopeBar1_SelectedItem(QvScopeBarItem* item, const QString& groupName, bool wasSelected) {
    if (!mClosing) mBars->ScopeItemSelected(item, groupName, wasSelected);
  }

 protected:
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  friend struct TestPeer<ResultsWin>;
  ResultsWin(std::shared_ptr<FindResults> results, const QString& title, int instanceNumber,
             SaveableSearchInfoPtr search);
  void createControls();
  void eventOpen();
  void addMenuHandlers();
  void activate();
  void cancelClose();
  void performAction();
  void applyPendingSplitterPos();
  void rebuildAllPart3(ResultsController::RebuildResult result);
  void populateFlatAndGridView(std::vector<FoundItem::Ptr> items);
  void populateTreeView();
  static void releaseTreeAside(std::shared_ptr<const ShownTree> old);
  void setCountLine();
  void itemListChange();
  void itemListChangeNow(bool always);
  void updatePrefs(bool force);
  void overlayShow();
  void overlayHide();
  void focusTimerAction();
  void resetFocus();
  // The tree: one row of an item (false when the scope filters drop it;
  // `hasChildren`: the item has children in the tree picture), what its rows
  // are made of (TreeRowSource), revealing items.
  bool makeTreeRow(const FoundItem::Ptr& item, int indent, bool asFolder, bool hasChildren, FileListModel::Row& out);
  std::span<const FoundItem::Ptr> ChildrenOf(const FoundItem* folder) override;
  bool MakeRow(const FoundItem::Ptr& child, int indent, FileListModel::Row& out) override;
  void MarkOpened(FoundItem& item, bool forTheWhile) override;
  bool Stopped() override { return mClosing || !mLastTree; }
  bool OpensDeep() override;
  bool ExpandsAllInitially() override;
  void revealInTree(const FoundItem::Ptr& item);
  void continueReveal();
  void keepRevealedInView(const FoundItem::Ptr& item);
  // A selection on its way from one view to another: the selected rows of
  // the view left (the grid's cells are the flat list's rows).
  struct Carried {
    int from = 0;
    RowRuns runs;
    FoundItem::Ptr single;  // a selection of one item
    size_t count = 0;
  };
  Carried takeSelection(int page) const;
  void carrySelection(int page, Carried carried);
  // What a carry needs before it walks the rows: the finder of its items
  // and, for the tree, the folders to open (on a pool thread when large).
  using CarryPlanned = std::function<void(std::shared_ptr<const ItemRowFinder>, std::vector<FoundItem::Ptr>)>;
  void planCarry(std::vector<const FoundItem*> items, bool folders, CarryPlanned then);
  void newCarry(QAbstractScrollArea* view, FileListModel* model);
  void expandParentsInTreeList(std::vector<FoundItem::Ptr> folders, std::function<void()> then);
  void selectItemsInTree(std::vector<const FoundItem*> items);
  void selectTreeRuns(const RowRuns& runs);
  bool flatSortColumn(int column);
  void resortForCollectedValues();
  void showTooltips(bool on);
  void applyFontsFromPrefs();
  QWidget* currentViewWidget() const;
  void selectItemsIn(int page, std::vector<const FoundItem*> items);
  void selectRunsIn(int page, const RowRuns& runs);
  void releaseController();

  // ---- state (see the class comment)
  SaveableSearchInfoPtr mSaveableSearchInfo;
  std::shared_ptr<ResultsController> mResults;
  int mInstanceNumber = 0;
  QString mPureTitle;
  bool mSettingUp = false;
  bool mClosing = false;
  bool mDataReady = false;
  bool mFirstPopulation = false;
  bool mTreeNeedsFill = false;
  /// The list font the grid's cells were last measured with.
  QFont mGridFontApplied;
  QString mFontsApplied;  // the font preferences and standard fonts last given
  /// The "List Row Height" the lists were last given (0: none yet).
  int mAppliedRowHeight = 0;
  /// The scope modes the tree's rows were last made under.
  ScopeModes mTreeScope;
  /// A sort pass asked for by collected values is under way; more came in
  /// since it was asked for.
  bool mResortUnderWay = false;
  bool mResortAgain = false;
  bool mRebuilding = false;
  bool mIsWindowActive = false;
  bool mHasBeenConstrainedToScreen = false;
  bool mSearchFieldDoNotSelectEndOfLineOnFocus = false;
  bool mCheckingChanges = false;
  int mChangeChecksDone = 0;  // checks of items on disk that answered
  int mLastActivationCount = 0;
  int mPendingSplitterPos = 0;
  int mFillCount = 0;  // passes whose results were shown
  Color mIntermediateItemColor{0x808080};
  QString mOrigItemsFoundTxt;
  std::vector<std::string> mSortOrder{"name"};
  bool mSortAscending = true;
  QPointer<QWidget> lastFocus;
  std::shared_ptr<SharedProgress> mProgress;
  std::shared_ptr<const ShownTree> mLastTree;
  // The item being revealed in the tree while its folders open in slices.
  FoundItem::Ptr mReveal;
  std::unordered_set<const FoundItem*> mRevealOpened;
  int mRevealCount = 0;
  // The selection carried to the view shown, while it is on its way; a
  // newer carry's count drops an older one's plan coming back.
  std::unique_ptr<SelectionCarry> mCarry;
  int mCarryCount = 0;
  // Carries of at most this many items find their rows' items on the event
  // loop, larger ones on a pool thread; the rows of a carry's slice (0: the
  // clock decides) and a hold after each slice are the tests'.
  size_t mCarryInlineLimit = 20000;
  int mCarrySliceRows = 0;
  std::function<bool()> mHoldCarry;
  // Names compare case-blind.
  struct CaseBlindLess {
    bool operator()(const QString& a, const QString& b) const { return a.compare(b, Qt::CaseInsensitive) < 0; }
  };
  std::map<QString, std::function<bool()>, CaseBlindLess> mMenuHandlers;

  // ---- controls
  QButtonGroup* mViewChooser = nullptr;
  ResultsBars* mBars = nullptr;
  QStackedWidget* mPagePanel = nullptr;
  PlexaSplitter* mSplitter = nullptr;
  FileListBox* mFlatList = nullptr;
  FileListBox* mPathList = nullptr;
  FileListBox* mTreeList = nullptr;
  FileGrid* mGridList = nullptr;
  std::shared_ptr<ViewCellRef> mGridCellRef;
  QSlider* mGridSizeSlider = nullptr;
  QLabel* mLabel1 = nullptr;
  QLabel* mItemsFoundTxt = nullptr;
  OverlayView* mOverlay = nullptr;

  QTimer mOverlayShowTimer;
  QTimer mFocusTimer;
  QTimer mItemListChangeTimer;
  QTimer mActivationDeferTimer;
};
