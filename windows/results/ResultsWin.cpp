// The results window: construction, controls, window events, the rebuild
// pipeline and the filling of the views, the tree's rows and reveals, the
// focus, menu commands. The path bar, the filter field and the scope bar are
// the window's ResultsBars.
#include "windows/results/ResultsWin.h"

#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QFontDatabase>
#include <QHeaderView>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QSlider>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QTableView>
#include <QTextLayout>
#include <QUrl>
#include <QVBoxLayout>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>

#include "core/AppServices.h"
#include "core/Config.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"
#include "core/Tr.h"
#include "platform/Allocator.h"
#include "results/CollectionManager.h"
#include "results/ColumnAccessors.h"
#include "results/FindResults.h"
#include "search/SearchOptions.h"
#include "ui/MenuBar.h"
#include "ui/MenuBinding.h"
#include "ui/DualMenuItem.h"
#include "ui/AsyncDialog.h"
#include "ui/PlexaSplitter.h"
#include "ui/QvScopeBar.h"
#include "ui/OverlayView.h"
#include "ui/AppShell.h"
#include "ui/WindowOrder.h"
#include "ui/SaveSearchDialogs.h"
#include "ui/ControlGeometry.h"
#include "ui/SmallLabel.h"
#include "ui/OffLoop.h"
#include "windows/results/ColumnMenuItems.h"
#include "windows/results/ItemActions.h"
#include "windows/results/SelectionCarry.h"
#include "results/FoundItemIcons.h"
#include "windows/results/FileGrid.h"
#include "windows/results/ListActions.h"
#include "windows/results/QuickLookPanel.h"
#include "windows/results/ViewCellRef.h"

namespace {

std::vector<ResultsWin*>& allWindows() {
  static std::vector<ResultsWin*> w;
  return w;
}

// Rows shown from the set's first items while the whole list is copied
// (more than a tall window shows).
constexpr int kFirstSlice = 256;

// The theme's icon, or the style's: the style's is read (an image file)
// only when the theme has none.
QIcon themeIconOr(const char* name, QStyle::StandardPixmap fallback) {
  const QString themed = QString::fromLatin1(name);
  return QIcon::hasThemeIcon(themed) ? QIcon::fromTheme(themed) : QApplication::style()->standardIcon(fallback);
}

QIcon viewIcon(int page) {
  static const char* names[] = {"view-list-details", "view-list-tree", "view-list-icons"};
  static const QStyle::StandardPixmap fallbacks[] = {QStyle::SP_FileDialogDetailedView, QStyle::SP_DirOpenIcon,
                                                     QStyle::SP_FileDialogListView};
  return themeIconOr(names[page], fallbacks[page]);
}

}  // namespace

// ---------------------------------------------------------------- creation

void ResultsWin::WarmUp() {
  static std::once_flag warmed;
  std::call_once(warmed, [] {
    // The fonts the window draws with, as plain values: the pool thread makes
    // fonts of its own from them.
    const QFont app = QGuiApplication::font();
    QString listFamily = Config::ListFontName();
    if (listFamily.isEmpty()) listFamily = app.family();
    const int listSize = Config::ListFontSize();
    struct Face {
      QString family;
      qreal points;
    };
    std::vector<Face> faces{{app.family(), app.pointSizeF()}, {listFamily, listSize > 0 ? qreal(listSize) : 11.0}};
    UI::OffLoop("zv-results-warm", [faces = std::move(faces)] {
      // The font database (fontconfig's lists, read once per process) and the
      // fall-back families of the fonts the window draws with; the window's
      // first text layout would read them otherwise.
      (void)QFontDatabase::families();
      for (const Face& face : faces) {
        QFont f(face.family);
        f.setPointSizeF(face.points > 0 ? face.points : 11.0);
        QTextLayout layout(QStringLiteral("Results 0123456789"), f);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
      }
      // The image reader plug-ins, which the first icon read from a file
      // loads.
      (void)QImageReader::supportedImageFormats();
      // The generic icons: the first list to paint looks them up in the icon
      // theme, file lookups over many folders.
      FoundItemIcons::WarmGenerics(FileListBox::IconSizeForRowHeight(FileListBox::kDefaultRowHeight));
    });
  });
}

ResultsWin* ResultsWin::Create(std::shared_ptr<FindResults> results, SaveableSearchInfoPtr search) {
  WarmUp();
  const QString title = search ? QString::fromStdString(search->Title()) : QString();
  int number = 1;
  for (ResultsWin* w : allWindows())
    if (w->mPureTitle.compare(title, Qt::CaseInsensitive) == 0 && w->mInstanceNumber >= number)
      number = w->mInstanceNumber + 1;
  return new ResultsWin(std::move(results), title, number, std::move(search));
}

std::vector<ResultsWin*> ResultsWin::Instances() {
  std::vector<ResultsWin*> out(allWindows().rbegin(), allWindows().rend());
  return out;
}

ResultsWin::ResultsWin(std::shared_ptr<FindResults> results, const QString& title, int instanceNumber,
                       SaveableSearchInfoPtr search)
    : QWidget(nullptr, Qt::Window) {
  mSaveableSearchInfo = std::move(search);
  mResults = std::make_shared<ResultsController>();
  mResults->SetFindResults(std::move(results));
  mInstanceNumber = instanceNumber;
  mPureTitle = title;
  mSettingUp = true;
  setAttribute(Qt::WA_DeleteOnClose, true);
  allWindows().push_back(this);
  setWindowTitle(Tr::Results_for_0());
  resize(750, 421);
  setMinimumSize(542, 200);
  createControls();
  addMenuHandlers();
  // The shared menu bar; the commands above are reached through it.
  Menu::InstallMenuBar(this);
  Menu::AddDispatcher(this, [this](const QString& name) { return HandleMenuCommand(name); });
  Menu::AddEnabledTest(this, [this](const QString& name) { return MenuItemEnabled(name); });
  Menu::AddEnabler(this, [this] {
    if (DualMenuItem* details = Menu::ViewShowDetails())
      details->SetValue(App::Prefs().GetBool(PrefKey::ResultsWinShowTooltips, false));
    // The Columns menu shows the current list's columns (a focused list sets
    // them again after this).
    if (CurrentPage() != 2) (CurrentPage() == 0 ? mFlatList : mTreeList)->UpdateColumnsMenu();
  });
  eventOpen();
}

ResultsWin::~ResultsWin() {
  auto& all = allWindows();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
  if (mResults) {
    // A window deleted without a close (its parent went): the same release.
    mClosing = true;
    releaseController();
  }
  // The tree's openings end with the rule they ask, and the picture they walk.
  mTreeList->Tree().SetSource(nullptr);
  mTreeList->Tree().CancelOpenings();
  // The views' models let go of their rows the same way when their widgets go.
  releaseTreeAside(std::move(mLastTree));
}

QWidget* ResultsWin::progressOverlay() const { return mOverlay; }

void ResultsWin::createControls() {
  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(6, 4, 6, 3);
  top->setSpacing(4);

  // Top bar: view chooser, scope bar, filter field.
  auto* bar = new QHBoxLayout;
  bar->setSpacing(4);
  mViewChooser = new QButtonGroup(this);
  mViewChooser->setExclusive(true);
  for (int page = 0; page < 3; ++page) {
    auto* b = new QToolButton(this);
    b->setCheckable(true);
    b->setAutoRaise(false);
    b->setIcon(viewIcon(page));
    b->setFixedSize(24, 22);
    b->setFocusPolicy(Qt::TabFocus);
    b->setObjectName(QString("viewChooser%1").arg(page));
    mViewChooser->addButton(b, page);
    bar->addWidget(b);
    b->installEventFilter(this);
  }
  mViewChooser->button(0)->setChecked(true);
  connect(mViewChooser, &QButtonGroup::idClicked, this, [this](int page) { switchView(page); });

  mBars = new ResultsBars(this);
  bar->addSpacing(4);
  bar->addWidget(mBars->ScopeBar(), 1);
  mBars->SearchField()->installEventFilter(this);
  bar->addWidget(mBars->SearchField());
  top->addLayout(bar);

  // The pages.
  mPagePanel = new QStackedWidget(this);
  auto* page0 = new QWidget;
  auto* p0 = new QVBoxLayout(page0);
  p0->setContentsMargins(0, 0, 0, 0);
  mSplitter = new PlexaSplitter(true, page0);
  mFlatList = new FileListBox(FileListBox::Kind::Flat, mSplitter);
  mPathList = new FileListBox(FileListBox::Kind::Path, mSplitter);
  for (FileListBox* l : {mFlatList, mPathList}) {
    l->setObjectName(l == mFlatList ? "flatList" : "pathList");
    l->SetHost(this);
    l->SetCellOwner(mResults.get());
  }
  mBars->SetPathList(mPathList);
  mSplitter->Attach(mFlatList);
  mSplitter->Attach(mPathList);
  p0->addWidget(mSplitter);
  mPagePanel->addWidget(page0);

  mTreeList = new FileListBox(FileListBox::Kind::Tree, mPagePanel);
  mTreeList->setObjectName("treeList");
  mTreeList->SetHost(this);
  mTreeList->SetCellOwner(mResults.get());
  mPagePanel->addWidget(mTreeList);

  auto* page2 = new QWidget;
  auto* p2 = new QVBoxLayout(page2);
  p2->setContentsMargins(0, 0, 0, 0);
  auto* sizeBar = new QHBoxLayout;
  mLabel1 = new QLabel(Tr::Preview_Size(), page2);
  mGridSizeSlider = new QSlider(Qt::Horizontal, page2);
  mGridSizeSlider->setRange(0, 100);
  mGridSizeSlider->setPageStep(20);
  mGridSizeSlider->setFixedWidth(100);
  mGridSizeSlider->setTracking(false);
  // The keys belong to the grid below it: the slider takes the focus only
  // from a click on it.
  mGridSizeSlider->setFocusPolicy(Qt::ClickFocus);
  sizeBar->addWidget(mLabel1);
  sizeBar->addWidget(mGridSizeSlider);
  sizeBar->addStretch(1);
  p2->addLayout(sizeBar);
  mGridList = new FileGrid(page2);
  mGridList->setObjectName("gridList");
  mGridList->SetHost(this);
  p2->addWidget(mGridList, 1);
  mPagePanel->addWidget(page2);
  top->addWidget(mPagePanel, 1);

  // Status row.
  auto* status = new QHBoxLayout;
  const QFont small = mBars->PathText()->font();
  mItemsFoundTxt = new SmallLabel(Tr::Results_Shown_FilteredOut(), this);
  QFont bold = mItemsFoundTxt->font();
  bold.setBold(true);
  bold.setPointSizeF(small.pointSizeF());
  mItemsFoundTxt->setFont(bold);
  mItemsFoundTxt->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  status->addWidget(mBars->PathText(), 1);
  status->addWidget(mItemsFoundTxt);
  top->addLayout(status);

  mOverlay = new OverlayView(this);
  mProgress = mOverlay->Progress();

  // Models.
  // The grid shows the flat list's rows; its icons come through its own
  // cell reference, so an icon collected later repaints the grid.
  mGridCellRef = std::make_shared<ViewCellRef>(mGridList, mResults.get());
  {
    FileGrid::Source src;
    src.foundItemAt = [this](int i) { return mFlatList->Model()->ItemAt(i); };
    src.rowAt = [this](int i) { return mFlatList->Item(i); };
    src.sortedBySize = [this] { return mFlatList->IsSortedBySize(); };
    src.rowsModel = [this] { return static_cast<QAbstractItemModel*>(mFlatList->Model()); };
    src.fetchIcon = [this](int index, FoundItem& item, int size) {
      mGridCellRef->SetRow(index);
      mGridCellRef->SetCol(0);
      return FoundItemIcons::Icon(item, mGridCellRef.get(), false, size, true, false);
    };
    mGridList->SetSource(std::move(src));
  }
  // Whatever changes the flat list's rows refills the grid.
  auto refillGrid = [this] { mGridList->Refill(mFlatList->Model()->Count()); };
  connect(mFlatList->Model(), &QAbstractItemModel::modelReset, this, refillGrid);
  connect(mFlatList->Model(), &QAbstractItemModel::layoutChanged, this, refillGrid);
  // A flat fill growing into the list adds cells after the grid's own:
  // its selection stays.
  connect(mFlatList->Model(), &QAbstractItemModel::rowsInserted, this,
          [this, refillGrid](const QModelIndex&, int first) {
            if (first == mGridList->CellCount())
              mGridList->AppendCells(mFlatList->Model()->Count());
            else
              refillGrid();
          });
  connect(mFlatList->Model(), &QAbstractItemModel::rowsRemoved, this, refillGrid);
  connect(mGridList, &JaqFinderGrid::SelectionChangedSignal, this, [this] { itemListChange(); });

  for (QWidget* v : {static_cast<QWidget*>(mFlatList), static_cast<QWidget*>(mTreeList),
                     static_cast<QWidget*>(mPathList), static_cast<QWidget*>(mGridList)})
    v->installEventFilter(this);

  // Timers.
  mOverlayShowTimer.setSingleShot(true);
  mOverlayShowTimer.setInterval(500);
  connect(&mOverlayShowTimer, &QTimer::timeout, this, [this] {
    if (!mDataReady && !mClosing) overlayShow();
  });
  mFocusTimer.setSingleShot(true);
  mFocusTimer.setInterval(100);
  connect(&mFocusTimer, &QTimer::timeout, this, [this] { focusTimerAction(); });
  mItemListChangeTimer.setSingleShot(true);
  mItemListChangeTimer.setInterval(0);
  connect(&mItemListChangeTimer, &QTimer::timeout, this, [this] { itemListChangeNow(false); });
  mActivationDeferTimer.setSingleShot(true);
  mActivationDeferTimer.setInterval(0);
  connect(&mActivationDeferTimer, &QTimer::timeout, this, [this] { performAction(); });

  // View events.
  connect(mFlatList->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { itemListChange(); });
  connect(mTreeList->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { itemListChange(); });
  connect(mFlatList, &FileListBox::SortAsked, this, [this](int column) { flatSortColumn(column); });
  mTreeList->Tree().SetSource(this);
  connect(mSplitter, &PlexaSplitter::Moved, this, [this] {
    mBars->CheckPathListHeight();
    updatePrefs(false);
  });

  // The bars' events.
  connect(mBars->PathText(), &QLabel::customContextMenuRequested, this, [this](const QPoint& p) {
    if (!mClosing) mBars->PathTextMenu(p);
  });
  connect(mBars, &ResultsBars::PathCopyChosen, this, [this](int style) {
    if (!mClosing) CopyPathTextItems(style);
  });
  connect(mBars->ScopeBar(), &QvScopeBar::SelectedItem, this,
          [this](QvScopeBarItem* item, const QString& group, bool was) { QvScopeBar1_SelectedItem(item, group, was); });
  connect(mBars, &ResultsBars::ScopeChanged, this, [this] {
    updatePrefs(false);
    viewOptionChanged(false);
  });
  connect(mBars, &ResultsBars::FilterChanged, this, [this] { viewOptionChanged(true); });

  // List Open: the default columns (recorded until the preferences load).
  for (FileListBox* l : {mFlatList, mTreeList}) {
    l->SetColumnTypes("name,kind,modified,size");
    l->Open();
  }
  mPathList->SetColumnTypes("name");
  mPathList->Open();
}

// ---------------------------------------------------------------- Open

void ResultsWin::eventOpen() {
  SmartPreferences& prefs = App::Prefs();
  // Title.
  QString title = Tr::Results_for_0();
  title.replace("^0", mPureTitle);
  title.replace("^1", mInstanceNumber > 1 ? QString(" (%1)").arg(mInstanceNumber) : QString());
  setWindowTitle(title);
  // Count line.
  mOrigItemsFoundTxt = mItemsFoundTxt->text();
  if (mResults) {
    QString first = mOrigItemsFoundTxt.section('/', 0, 0);
    mItemsFoundTxt->setText(first.replace("^1", QString::number(mResults->FoundItemCount())));
  }
  mFlatList->Setup(PrefKey::ResultsWinFlatList);
  mTreeList->Setup(PrefKey::ResultsWinTreeList);
  mPathList->Setup(PrefKey::ResultsWinPathList);
  // The stored height first: the placement fits the whole window on its
  // screen.
  const int h = int(prefs.GetInt(PrefKey::ResultsWinHeight, height()));
  if (h != height()) resize(width(), std::max(h, minimumHeight()));
  App::PositionWindow(this, PrefKey::ResultsWin, windowTitle());
  showTooltips(prefs.GetBool(PrefKey::ResultsWinShowTooltips, false));
  mPendingSplitterPos = int(prefs.GetInt(PrefKey::ResultsWinSplitter, -1));
  const int panel = int(prefs.GetReal(PrefKey::ResultsWinPanel, 0));
  switchView(int(prefs.GetInt(PrefKey::ResultsWinPanel2, panel)));

  // Scope modes: the search's own options decide first.
  std::shared_ptr<const ::SearchOptions> opts = mResults ? mResults->SearchOptions() : nullptr;
  auto mode = [&](bool consider, int fromSearch, const char* key) -> int {
    if (opts && consider) return fromSearch;
    if (prefs.GetBool(PrefKey::RestoreVisibilityChoices, false)) return int(prefs.GetInt(key, 1));
    return 1;
  };
  ScopeModes scope;
  scope.hidden = mode(opts && opts->considerHidden, opts ? opts->ShowHidden() : 1, PrefKey::ResultsWinShowHidden);
  scope.packages =
      mode(opts && opts->considerPackages, opts ? opts->ShowPackages() : 1, PrefKey::ResultsWinShowPackages);
  scope.trashed = mode(opts && opts->considerTrashed, opts ? opts->ShowTrashed() : 1, PrefKey::ResultsWinShowTrashed);
  mBars->SetScope(scope);

  for (FileListBox* l : {mFlatList, mTreeList, mPathList}) l->PrefsLoad();
  mBars->SetupSearchTypes();
  // The slider first: attaching applies its value, the stored size then
  // moves it to where that size lies.
  mGridList->SetSizeSlider(mGridSizeSlider);
  mGridList->Setup(PrefKey::ResultsWinGridView);
  mGridList->PrefsLoad();
  mIntermediateItemColor = prefs.GetColor(PrefKey::ListIntermediateColor, Color(0x808080));
  for (FileListBox* l : {mFlatList, mTreeList, mPathList})
    l->SetIntermediateColor(QColor(QRgb(mIntermediateItemColor.rgb)));
  applyFontsFromPrefs();
  lastFocus = currentViewWidget();
  show();
  // The splitter position needs the laid-out page.
  layout()->activate();
  if (mPendingSplitterPos != 0) {
    int pos = mPendingSplitterPos;
    if (pos < 0) pos = mSplitter->height() - mSplitter->BarExtent() - 64;
    mSplitter->MinTopLeft = 54;
    mSplitter->MinBottomRight = 0;
    mSplitter->Reposition(pos);
    mPendingSplitterPos = 0;
  }
  mBars->CheckPathListHeight();
  mBars->SearchField()->clearFocus();
  if (QWidget* v = currentViewWidget()) v->setFocus();
  // Show the found items at once, in the order they were found, while the
  // first pass builds the tree and sorts; its result replaces them.
  // Copying a million shared items is itself work: done on a pool thread,
  // handed back unless the first pass has landed by then. Meanwhile the
  // first screenful shows at once, taken from the set's first items (only
  // when the set's own thread has made every item, so that nothing is made
  // here).
  if (mResults && Scope().AllShown() && mResults->Results()) {
    std::shared_ptr<FindResults> found = mResults->Results();
    if (found->QueuedCount() == 0 && found->Count() > kFirstSlice) {
      std::vector<FoundItem::Ptr> first;
      first.reserve(kFirstSlice);
      try {
        for (int i = 0; i < kFirstSlice; ++i) first.push_back(found->Item(i));
      } catch (const std::out_of_range&) {
        // The set shrank meanwhile: the whole list follows anyway.
      }
      mFlatList->SetFlatItems(std::move(first), false);
    }
    UI::OffLoop(
        "zv-first-rows", this, [found] { return found->AllItems(); },
        [this](std::vector<FoundItem::Ptr> items) {
          if (mClosing || mFillCount > 0) return;
          mFlatList->SetFlatItems(std::move(items), false);
        });
  }
  mFirstPopulation = true;
  rebuildAll(true, false, false);
}

void ResultsWin::applyFontsFromPrefs() {
  // Every pass asks: the fonts are given only when their preferences or the
  // standard fonts changed. Given again, the lists' font would change back
  // and forth (the controls' rule sizes it in pixels, the lists' own below
  // in points), each change fitting every column's default width anew.
  const QString name = Config::ListFontName();
  const int size = Config::ListFontSize();
  SmartPreferences& prefs = App::Prefs();
  const QString applied = QStringList{prefs.Value(PrefKey::DefaultFontName).ToQString(QString()),
                                      QString::number(prefs.Value(PrefKey::DefaultFontSize).ToInt(0)),
                                      QString::number(prefs.Value(PrefKey::SmallFontSize).ToInt(10)),
                                      QString::number(prefs.Value(PrefKey::InputFontSize).ToInt(0)),
                                      QString::number(prefs.Value(PrefKey::EnlargeInputHeight).ToBool(false)),
                                      name,
                                      QString::number(size),
                                      QApplication::font().key(),
                                      QApplication::font(mFlatList).key()}
                              .join(QChar(0));
  if (applied == mFontsApplied) return;
  mFontsApplied = applied;
  // The labels, the filter field and the buttons take the window fonts.
  UITools::SetTextFontsFromPrefs(this);
  // The lists draw in the list font, the grid's names too. No name or size
  // (Reset Fonts removes them) is the standard font's.
  for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(mFlatList), static_cast<QAbstractItemView*>(mTreeList),
                               static_cast<QAbstractItemView*>(mPathList)}) {
    const QFont standard = QApplication::font(v);
    QFont f = v->font();
    f.setFamily(name.isEmpty() ? standard.family() : name);
    if (size > 0)
      f.setPointSize(size);
    else
      f.setPointSizeF(standard.pointSizeF());
    v->setFont(f);
  }
  const QFont gridFont = mGridList->ListFont();
  if (gridFont != mGridFontApplied) {
    mGridFontApplied = gridFont;
    mGridList->mySetGridSize(mGridList->CellWidth());
    mGridList->InvalidateAllCells();
  }
}

// ---------------------------------------------------------------- window events

void ResultsWin::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() != QEvent::ActivationChange) return;
  if (isActiveWindow())
    activate();
  else
    mIsWindowActive = false;
}

void ResultsWin::activate() {
  if (mClosing) return;
  mIsWindowActive = true;
  if (!mHasBeenConstrainedToScreen) {
    mHasBeenConstrainedToScreen = true;
    if (QScreen* s = screen()) {
      const QRect avail = s->availableGeometry();
      const QRect frame = frameGeometry();
      if (!avail.contains(frame.topLeft()) || !avail.contains(QPoint(frame.right(), frame.top()))) {
        move(std::clamp(frame.left(), avail.left(), std::max(avail.left(), avail.right() - frame.width())),
             std::clamp(frame.top(), avail.top(), std::max(avail.top(), avail.bottom() - frame.height())));
        updatePrefs(true);
        App::PositionWindow(this, PrefKey::ResultsWin, windowTitle());
      }
    }
  }
  if (!mSettingUp) CheckPrefsChanges();
  if (App::Prefs().GetBool(PrefKey::RefreshOnActivation, true)) mActivationDeferTimer.start();
}

void ResultsWin::performAction() {
  if (mClosing) return;
  const int count = App::ActivationCount();
  if (mLastActivationCount < count && !(mResults && mResults->IsRebuilding())) {
    mLastActivationCount = count;
    updateIfItemsChanged(nullptr, false, false);
  }
}

void ResultsWin::closeEvent(QCloseEvent* e) {
  // The close is accepted from here on (a veto stops the event before it
  // reaches the window): only now does the window count as closing.
  for (FileListBox* l : {mFlatList, mTreeList, mPathList}) l->PrefsSave();
  cancelClose();
  mOverlayShowTimer.stop();
  mItemListChangeTimer.stop();
  mActivationDeferTimer.stop();
  mFocusTimer.stop();
  if (mResults) {
    mResults->AbandonRebuilds();
    CollectionManager::CancelActions(mResults.get());
  }
  mGridList->PrefsSave();
  mGridList->Close();
  QuickLookPanel::Close();
  App::Prefs().SaveSoon();
  overlayHide();
  releaseController();
  e->accept();
  QWidget::closeEvent(e);
  QTimer::singleShot(0, [] { App::CheckToQuit(); });
}

void ResultsWin::cancelClose() {
  mClosing = true;
  for (FileListBox* l : {mFlatList, mTreeList, mPathList}) l->Cancel();
  if (mResults) mResults->SetClosing(true);
}

void ResultsWin::releaseController() {
  if (!mResults) return;
  std::shared_ptr<ResultsController> ctl = std::move(mResults);
  mResults.reset();
  ctl->AbandonRebuilds();
  // The controller's destructor joins its worker, which may be reading a
  // disk: let that happen on a pool thread, never on the event loop.
  UI::OffLoop("zv-results-end", [ctl = std::move(ctl)]() mutable {
    {
      Allocator::GivingBack givingBack;  // the set's rows and tree, made on its threads
      ctl.reset();
    }
    Allocator::TrimSoon();  // once the last of a set's teardown is over
  });
}

void ResultsWin::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (mClosing) return;
  if (mOverlay) mOverlay->WindowBoundsChanged();
  if (mBars) mBars->DrawItemPath();
  if (isVisible()) updatePrefs(false);
}

void ResultsWin::moveEvent(QMoveEvent* e) {
  QWidget::moveEvent(e);
  if (mOverlay) mOverlay->WindowBoundsChanged();
  updatePrefs(false);
}

// ---------------------------------------------------------------- preferences

void ResultsWin::updatePrefs(bool force) {
  if ((mSettingUp && !force) || mClosing) return;
  SmartPreferences& prefs = App::Prefs();
  const int page = CurrentPage();
  // Positions of every results window, back-most first: the content area's
  // top and left, which is what the placement reads and sets.
  std::vector<QWidget*> order = UI::WindowsFrontToBack();
  std::reverse(order.begin(), order.end());
  int n = 0;
  const std::vector<ResultsWin*>& open = allWindows();
  for (QWidget* window : order) {
    const auto it = std::find(open.begin(), open.end(), window);
    if (it == open.end()) continue;
    ResultsWin* w = *it;
    ++n;
    const std::string stem = PrefKey::ResultsWin + (n == 1 ? std::string() : "-" + std::to_string(n));
    prefs.SetValue(stem + ".top", int32_t(w->geometry().top()));
    prefs.SetValue(stem + ".left", int32_t(w->geometry().left()));
  }
  prefs.SetValue(PrefKey::ResultsWinPanel, double(std::min(1, page)));
  prefs.SetValue(PrefKey::ResultsWinPanel2, int32_t(page));
  prefs.SetValue(PrefKey::ResultsWinWidth, int32_t(width()));
  prefs.SetValue(PrefKey::ResultsWinHeight, int32_t(height()));
  prefs.SetValue(PrefKey::ResultsWinSplitter, int32_t(mSplitter->Position()));
  const ScopeModes scope = Scope();
  prefs.SetValue(PrefKey::ResultsWinShowHidden, int32_t(scope.hidden));
  prefs.SetValue(PrefKey::ResultsWinShowPackages, int32_t(scope.packages));
  prefs.SetValue(PrefKey::ResultsWinShowTrashed, int32_t(scope.trashed));
  prefs.SaveSoon();
}

void ResultsWin::CheckPrefsChanges() {
  static bool busy = false;
  if (busy || mClosing) return;
  busy = true;
  struct Release {
    ~Release() { busy = false; }
  } release;
  SmartPreferences& prefs = App::Prefs();
  const Color c = prefs.GetColor(PrefKey::ListIntermediateColor, Color(0x808080));
  if (c.rgb != mIntermediateItemColor.rgb) {
    mIntermediateItemColor = c;
    for (FileListBox* l : {mFlatList, mTreeList, mPathList}) l->SetIntermediateColor(QColor(QRgb(c.rgb)));
  }
  const int h = int(prefs.GetInt(PrefKey::ListRowHeight, FileListBox::kDefaultRowHeight));
  if (h != mAppliedRowHeight) {
    mAppliedRowHeight = h;
    for (FileListBox* l : {mTreeList, mPathList, mFlatList}) {
      l->SetDefaultRowHeight(h);
      // The flat and path lists draw the icon before the name, the tree its
      // disclosure triangle as well.
      l->SetFirstColumnOffset(l == mTreeList ? h : h + 2);
    }
    if (CurrentPage() == 0) itemListChangeNow(true);
  }
  showTooltips(prefs.GetBool(PrefKey::ResultsWinShowTooltips, false));
  applyFontsFromPrefs();
  const int k = prefs.GetBool(PrefKey::BinaryUnits, App::OSUsesBinaryUnits()) ? 1024 : 1000;
  if (k != Config::DefaultK()) {
    const bool wasSet = Config::DefaultK() != 0;
    Config::SetDefaultK(k);
    if (wasSet) rebuildAll(false, false, false);
  }
}

// ---------------------------------------------------------------- rebuilding

// Filling is cheap by construction: the flat list takes the vector as it is
// (a descending sort is a reversed index), the scope filters walk it only
// when one of them is not "show", and the tree makes rows only for the
// folders that open, and only while the tree page is shown.

void ResultsWin::rebuildAll(bool recreateTree, bool requiresUpdateOfItems, bool updatingFilter) {
  mDataReady = false;
  if (mClosing || !mResults) return;
  if (mOverlay->isHidden()) mOverlayShowTimer.start();
  mProgress->Reset();

  ResultsController::RebuildRequest request;
  request.progress = mProgress;
  request.requiresUpdateOfItems = requiresUpdateOfItems;
  request.updatingFilter = updatingFilter;
  request.sortOnly = !recreateTree;
  if (!Filter().isEmpty() && !FilterTarget().empty()) {
    request.filterText = Filter().toStdString();
    request.filterColumn = FilterTarget();
  }
  request.sortColumns = mSortOrder;
  request.doSort = true;
  if (recreateTree) mLastActivationCount = App::ActivationCount();
  mResults->StartRebuild(std::move(request), this,
                         [this](ResultsController::RebuildResult r) { rebuildAllPart3(std::move(r)); });
}

void ResultsWin::viewOptionChanged(bool force) {
  if (!mResults) return;
  if (!mDataReady && !force) return;  // the pass under way applies the new modes when it fills
  rebuildAll(true, false, true);
}

// Sizes collected in the background move the rows of a list sorted by
// them. Every pass sorts with the values known when it runs, so the sizes
// that come in while one is under way need one more pass after it, however
// many they are.
void ResultsWin::resortForCollectedValues() {
  if (mClosing || !mResults) return;
  if (mResortUnderWay) {
    mResortAgain = true;
    return;
  }
  mResortUnderWay = true;
  rebuildAll(false, false, false);
}

void ResultsWin::rebuildAllPart3(ResultsController::RebuildResult result) {
  if (mClosing) return;
  if (!result.completed) {
    // A stopped or failed pass hands nothing over; while another pass is
    // under way its result follows. Otherwise the views keep what they show
    // and the window is usable again.
    if (mResults && mResults->IsRebuilding()) return;
    overlayHide();
    mDataReady = true;
    mSettingUp = false;
    mResortUnderWay = mResortAgain = false;
    return;
  }
  CheckPrefsChanges();
  populateFlatAndGridView(std::move(result.flatList));
  if (result.tree && result.tree != mLastTree) {
    // The tree's openings walk the old picture: they end before it goes (a
    // refill of the tree page ends them too, and starts them again).
    if (CurrentPage() != 1) mTreeList->Tree().CutOpeningsShort();
    releaseTreeAside(std::exchange(mLastTree, std::move(result.tree)));
    mTreeNeedsFill = true;
  }
  // A scope choice made while a pass ran that keeps the tree's picture (a
  // sort) still decides the tree's rows.
  if (mTreeScope != Scope()) mTreeNeedsFill = true;
  if (CurrentPage() == 1) populateTreeView();
  setCountLine();
  mBars->DrawItemPath();
  mBars->ShowOptions();
  overlayHide();
  mBars->CheckPathListHeight();
  resetFocus();
  ++mFillCount;
  mDataReady = true;
  mSettingUp = false;
  mResortUnderWay = false;
  if (std::exchange(mResortAgain, false)) resortForCollectedValues();
}

// A tree picture holds every item once more: the last owner lets go of it
// off the event loop.
void ResultsWin::releaseTreeAside(std::shared_ptr<const ShownTree> old) {
  if (!old || old.use_count() != 1) return;
  UI::OffLoop("zv-tree-release", [old = std::move(old)]() mutable {
    Allocator::GivingBack givingBack;  // made on the controller's threads
    old.reset();
  });
}

void ResultsWin::populateFlatAndGridView(std::vector<FoundItem::Ptr> items) {
  if (mClosing || !mResults) return;
  if (!Scope().AllShown()) {
    const ScopeModes modes = Scope();
    std::erase_if(items, [&](const FoundItem::Ptr& it) { return !ScopeTest(*it, modes, true, false, false).add; });
  }
  // The list keeps its selection (by identity) and first visible row.
  mFlatList->StartRebuild(true);
  mFlatList->SetFlatItems(std::move(items), !mSortAscending);
  mFlatList->FinishRebuild(false, false, true);
  itemListChangeNow(true);
}

// ---------------------------------------------------------------- the tree

// The tree: the roots are its rows; a folder's rows are made when it opens.
// The tree keeps its selection, open folders and first visible row across
// the refill (the open folders in the items' expand states).
void ResultsWin::populateTreeView() {
  if (mClosing || !mLastTree) return;
  mTreeNeedsFill = false;
  mTreeScope = Scope();
  mReveal.reset();
  ++mRevealCount;
  mRebuilding = true;
  mTreeList->StartRebuild(true);
  mTreeList->SetAutoExpand(true);
  std::vector<FileListModel::Row> rows;
  rows.reserve(mLastTree->Roots().size());
  for (const FoundItem::Ptr& root : mLastTree->Roots()) {
    FileListModel::Row row;
    if (!makeTreeRow(root, 0, true, row)) continue;
    if ((mFirstPopulation || mTreeList->Tree().DeepExpand) && root->View_ExpandState() == 0)
      root->SetView_ExpandState(1);
    rows.push_back(std::move(row));
  }
  mTreeList->SetRows(std::move(rows));
  // Every item of the tree may get a row as its folders open.
  mTreeList->Model()->ReserveRows(mLastTree->ItemCount());
  const bool first = mFirstPopulation;
  mFirstPopulation = false;
  // A filter text opens every row for the while; the items' own states come
  // back once it is cleared.
  mTreeList->FinishRebuild(!Filter().isEmpty(), first, true);
  mRebuilding = false;
}

bool ResultsWin::makeTreeRow(const FoundItem::Ptr& item, int indent, bool asFolder, FileListModel::Row& out) {
  const RowDecision d = ScopeTest(*item, Scope(), true, true, asFolder);
  if (!d.add) return false;
  out.d = std::make_shared<DisplayItem>(item, indent, mTreeList, d.tempIntermediate);
  out.folderRow = d.folderRow && mLastTree && mLastTree->HasChildren(item.get());
  out.expanded = false;
  // Found items stand out in bold, folders shown only on the way to them
  // in italics.
  out.italic = item->IsIntermediate() || d.tempIntermediate;
  out.bold = !out.italic;
  return true;
}

// While everything is opened for the while (a filter text), an item's own
// state is kept under a mark of +10; otherwise opening records it as open.
void ResultsWin::MarkOpened(FoundItem& item, bool forTheWhile) {
  const int v = item.View_ExpandState();
  if (forTheWhile) {
    if (v <= 1) item.SetView_ExpandState(v + 10);
  } else {
    item.SetView_ExpandState(1);
  }
}

std::span<const FoundItem::Ptr> ResultsWin::ChildrenOf(const FoundItem* folder) {
  return mLastTree ? mLastTree->ChildrenOf(folder) : std::span<const FoundItem::Ptr>();
}

bool ResultsWin::MakeRow(const FoundItem::Ptr& child, int indent, FileListModel::Row& row) {
  // Items the filter text leaves out stay only as the folders of items it shows.
  if (child->IsIntermediate() && !child->Shown_ContainsVisible()) return false;
  if (!child->IsIntermediate() && child->Shown_IsHidden() && !child->Shown_ContainsVisible()) return false;
  return makeTreeRow(child, indent, mLastTree && mLastTree->HasChildren(child.get()), row);
}

// The Option key opens (and closes) every folder inside, unless the window
// itself opens rows.
bool ResultsWin::OpensDeep() { return !mRebuilding && (QApplication::keyboardModifiers() & Qt::AltModifier); }

bool ResultsWin::ExpandsAllInitially() { return App::Prefs().GetBool(PrefKey::ExpandAllFoldersInitially, false); }

// Opens the item's folders from the top down and selects its row. A folder
// that opens in slices is waited for (the reveal goes on once its rows are
// in); a new reveal or a refill ends the old one. It stops at the first
// folder that has no row (filtered out) and at one the user closed again.
void ResultsWin::revealInTree(const FoundItem::Ptr& item) {
  mReveal = item;
  mRevealOpened.clear();
  ++mRevealCount;
  continueReveal();
}

void ResultsWin::continueReveal() {
  const FoundItem::Ptr item = mReveal;
  if (!item || mClosing) return;
  std::vector<FoundItem*> chain;
  for (FoundItem::Ptr p = item; p; p = p->Parent()) chain.push_back(p.get());
  int from = 0;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const int r = mTreeList->Tree().RowAtOrBelow(*it, from);
    if (r < 0) {
      if (mTreeList->OpeningInSlices()) break;  // its folder's rows are still coming
      mReveal.reset();
      return;
    }
    if (*it == item.get()) {
      mReveal.reset();
      mTreeList->SetListIndex(r);
      mTreeList->scrollTo(mTreeList->Model()->index(r, 0));
      return;
    }
    from = r + 1;
    if (mTreeList->IsExpanded(r)) continue;
    if (!mRevealOpened.insert(*it).second) {
      mReveal.reset();  // opened once and closed since
      return;
    }
    mTreeList->ExpandRow(r);
    if (mTreeList->OpeningInSlices()) break;
  }
  mTreeList->WhenOpeningsDone([this, n = mRevealCount] {
    if (n == mRevealCount) continueReveal();
  });
}

// Marks the folders open and opens those of their rows that are closed:
// found by a walk of the tree's rows in slices (a tree of a million rows
// mostly open has few to open), then opened in one batch, each with the
// rows of the open folders inside it. `then` runs once the openings have
// been asked for (their rows come in slices).
void ResultsWin::expandParentsInTreeList(std::vector<FoundItem::Ptr> folders, std::function<void()> then) {
  if (mClosing || !mCarry) return;
  if (folders.empty()) {
    then();
    return;
  }
  std::vector<const FoundItem*> sought;
  sought.reserve(folders.size());
  for (const FoundItem::Ptr& folder : folders) {
    if (folder->View_ExpandState() != 1) folder->SetView_ExpandState(1);
    sought.push_back(folder.get());
  }
  auto closed = std::make_shared<const ItemRowFinder>(sought);
  mCarry->Walk(
      std::move(closed),
      [this, then = std::move(then)](RowRuns runs) {
        if (mClosing) return;
        mRebuilding = true;
        mTreeList->SetAutoExpand(true);
        // In one batch: the row numbers stay put until every opening is
        // asked for.
        mTreeList->Tree().BeginOpenings();
        for (auto run = runs.rbegin(); run != runs.rend(); ++run)
          for (int r = run->second; r >= run->first; --r)
            if (!mTreeList->IsExpanded(r)) mTreeList->ExpandRow(r);
        mTreeList->Tree().EndOpenings(0);
        mRebuilding = false;
        then();
      },
      false);
}

// The items' rows are found by a walk of the tree's rows once the folders
// leading to them are open; a reveal meanwhile ends the carry, a tree
// refill makes the walk start again. (A single item is revealed instead,
// see carrySelection.)
void ResultsWin::selectItemsInTree(std::vector<const FoundItem*> items) {
  if (mClosing) return;
  planCarry(std::move(items), true,
            [this, n = mRevealCount](std::shared_ptr<const ItemRowFinder> wanted, std::vector<FoundItem::Ptr> folders) {
              if (n != mRevealCount) return;
              // The rows to open are looked for once the tree's rows stand
              // still (a refill's openings may still be coming in).
              mTreeList->WhenOpeningsDone([this, wanted, n, c = mCarryCount, folders = std::move(folders)]() mutable {
                if (n != mRevealCount || c != mCarryCount || mClosing || !mCarry || mCarry->Ended()) return;
                expandParentsInTreeList(std::move(folders), [this, wanted, n] {
                  mTreeList->WhenOpeningsDone([this, wanted, n, c = mCarryCount] {
                    if (n != mRevealCount || c != mCarryCount || mClosing || !mCarry || mCarry->Ended()) return;
                    mCarry->Walk(wanted, [this](RowRuns runs) { selectTreeRuns(runs); });
                  });
                });
              });
            });
}

// The carried rows are selected; the first selected row off screen shows as
// the second row (as the first when it is row 0), unless one of them is on
// show already.
void ResultsWin::selectTreeRuns(const RowRuns& runs) {
  if (mClosing) return;
  FileListModel* model = mTreeList->Model();
  const int top = mTreeList->GetScrollPosition(), end = mTreeList->GetLastVisiblePosition();
  int first = model->Count();
  bool visible = false;
  for (const auto& [a, b] : runs) {
    if (a < end && b >= top) visible = true;
    if (a < top)
      first = std::min(first, a);
    else if (b >= end)
      first = std::min(first, std::max(a, end));
  }
  mTreeList->SelectRowRuns(runs);
  if (!visible && first < model->Count()) mTreeList->SetScrollPosition(std::max(0, first - 1));
}

// ---------------------------------------------------------------- the count line and the overlay

void ResultsWin::setCountLine() {
  if (!mResults) return;
  // Every row of the fill, those still growing into the list included.
  const int n = mFlatList->Model()->FullCount();
  const int hidden = mResults->FoundItemCount() - n;
  QString first = mOrigItemsFoundTxt.section('/', 0, 0);
  first.replace("^1", QString::number(n));
  QString html = QStringLiteral("<b>%1</b>").arg(first.toHtmlEscaped());
  QString plain = first;
  if (hidden != 0) {
    QString second = mOrigItemsFoundTxt.section('/', 1, 1);
    second.replace("^2", QString::number(hidden));
    html += QStringLiteral("<b><span style=\"color:#b30000\">%1</span></b>").arg(second.toHtmlEscaped());
    plain += second;
  }
  mItemsFoundTxt->setText(html);
  mItemsFoundTxt->setProperty("plainText", plain);
}

void ResultsWin::overlayShow() {
  mOverlayShowTimer.stop();
  if (mOverlay->isHidden()) mOverlay->Show();
}

void ResultsWin::overlayHide() {
  mOverlayShowTimer.stop();
  if (mOverlay) mOverlay->Hide();
}

// ---------------------------------------------------------------- change tracking

void ResultsWin::updateIfItemsChanged(const std::vector<FoundItem::Ptr>* items, bool invalidateRows, bool force) {
  if (mClosing || !mResults) return;
  const bool onNetwork = items && mResults->HaveNetworkItems(items);
  if (force) {
    rebuildAll(true, !onNetwork, false);
  } else {
    if (mCheckingChanges) return;  // one check at a time; the running one covers this
    mCheckingChanges = true;
    // The check reads every item's facts from disk: off the event loop. The
    // answer comes back only while the window is open.
    std::shared_ptr<ResultsController> ctl = mResults;
    auto given = items ? std::make_shared<std::vector<FoundItem::Ptr>>(*items) : nullptr;
    UI::OffLoop(
        "zv-changecheck", this, [ctl, given] { return ctl->HaveItemsChanged(given.get(), true); },
        [this, given, onNetwork](bool changed) {
          mCheckingChanges = false;
          if (mClosing) return;
          if (changed)
            rebuildAll(true, !onNetwork, false);
          else if (given)
            itemListChangeNow(true);
        });
  }
  if (invalidateRows) {
    mFlatList->viewport()->update();
    mTreeList->viewport()->update();
  }
}

// ---------------------------------------------------------------- views

int ResultsWin::CurrentPage() const { return mPagePanel ? mPagePanel->currentIndex() : 0; }

QWidget* ResultsWin::currentViewWidget() const {
  switch (CurrentPage()) {
    case 0: return mFlatList;
    case 1: return mTreeList;
    default: return mGridList;
  }
}

void ResultsWin::switchView(int page) {
  if (mClosing) return;
  page = std::clamp(page, 0, 2);
  const int before = CurrentPage();
  Carried carried = page != before ? takeSelection(before) : Carried{};
  // The page that hides hands its focus to some control of the page shown;
  // the keys belong to the view shown instead.
  QWidget* const pageLeft = mPagePanel->widget(before);
  QWidget* const focused = QApplication::focusWidget();
  const bool focusOnPageLeft =
      page != before && focused && pageLeft && (focused == pageLeft || pageLeft->isAncestorOf(focused));
  mPagePanel->setCurrentIndex(page);
  if (QAbstractButton* b = mViewChooser->button(page); b && !b->isChecked()) b->setChecked(true);
  if (page == 1 && mTreeNeedsFill) populateTreeView();
  if (QWidget* v = currentViewWidget(); focusOnPageLeft && v)
    v->setFocus();
  else
    resetFocus();
  if (page != before) carrySelection(page, std::move(carried));
  itemListChange();
  updatePrefs(false);
}

void ResultsWin::RefreshCurrentView(bool resort) {
  if (mClosing) return;
  // The flat list (and the grid over its rows) is sorted by the controller.
  if (resort && CurrentPage() != 1 && !mSortOrder.empty() && mSortOrder.front() == "size") resortForCollectedValues();
  if (CurrentPage() == 2) {
    mGridList->UpdateRowCol(-1, -1, resort);
    return;
  }
  if (auto* l = qobject_cast<FileListBox*>(currentViewWidget()))
    l->UpdateRowCol(-1, -1, resort);
  else if (QAbstractItemView* v = qobject_cast<QAbstractItemView*>(currentViewWidget()))
    v->viewport()->update();
}

void ResultsWin::RefreshIcons(bool previews) {
  if (mResults) {
    if (previews)
      mResults->InvalidatePreviewIcons();
    else
      mResults->InvalidateDefaultIcons();
  }
  switch (CurrentPage()) {
    case 0:
      mFlatList->viewport()->update();
      mPathList->viewport()->update();
      break;
    case 1: mTreeList->viewport()->update(); break;
    default:
      // The grid draws from a cache keyed by the icon it drew: repaint it now
      // so that the generic icons show until the collectors are back.
      mGridList->InvalidateAllCells();
      break;
  }
}

void ResultsWin::showTooltips(bool on) {
  for (FileListBox* l : {mFlatList, mTreeList, mPathList}) l->EnableTooltips(on);
  mGridList->EnableTooltips(on);
}

FolderItem ResultsWin::MoveSelectionForQuickLook(QuickLookKey key) {
  if (mClosing) return {};
  if (auto* v = dynamic_cast<FileListBoxInterface*>(currentViewWidget())) return v->MoveSelectionForQuickLook(key);
  return {};
}

void ResultsWin::OpenSelected() {
  if (mClosing) return;
  if (auto* v = dynamic_cast<FileListBoxInterface*>(currentViewWidget()))
    ListActions::HandleSelected(*v, ItemAction::Open);
}

std::vector<FoundItem::Ptr> ResultsWin::SelectedFoundItems() const {
  std::vector<FoundItem::Ptr> out;
  switch (CurrentPage()) {
    case 0:
    case 1: return (CurrentPage() == 0 ? mFlatList : mTreeList)->SelectedFoundItems();
    case 2:
      for (int r : mGridList->SelectedCells())
        if (auto it = mFlatList->Model()->ItemAt(r)) out.push_back(it);
      break;
  }
  return out;
}

// ---------------------------------------------------------------- the path bar

void ResultsWin::itemListChange() {
  if (mClosing) return;
  mItemListChangeTimer.start();
}

// Runs at each change of the selection: it reads the selection's count and,
// for one row, its item; a selection of a million rows costs no more.
void ResultsWin::itemListChangeNow(bool always) {
  if (mClosing) return;
  int count = 0;
  FoundItem::Ptr single;
  if (CurrentPage() == 2) {
    const std::vector<int> cells = mGridList->SelectedCells();
    count = int(cells.size());
    if (count == 1) single = mFlatList->Model()->ItemAt(cells.front());
  } else {
    const FileListBox* list = CurrentPage() == 0 ? mFlatList : mTreeList;
    count = list->SelectionCount();
    if (count == 1) single = list->FirstSelectedFoundItem();
  }
  if (count == 1 && !single) count = 0;
  mBars->ShowItemPath(count, std::move(single), CurrentPage() == 0, always);
}

bool ResultsWin::CopyPathTextItems(int style) {
  if (!mBars->PathTextOfSelection()) return ResultsBars::CopyPaths(mBars->PathTextItems(), style);
  if (CurrentPage() == 2) return ResultsBars::CopyPaths(SelectedFoundItems(), style);
  // A list's large selection is taken over several turns.
  FileListBox* list = CurrentPage() == 0 ? mFlatList : mTreeList;
  if (list->SelectionCount() <= 0) return false;
  const uint64_t copy = ItemActions::NewClipboardCopy();
  auto answer = std::make_shared<std::optional<bool>>();
  list->TakeSelectedRows([answer, style, copy](std::vector<TakenRow> taken) {
    std::vector<FoundItem::Ptr> items;
    items.reserve(taken.size());
    for (TakenRow& t : taken) items.push_back(std::move(t.item));
    *answer = ResultsBars::CopyPaths(std::move(items), style, copy);
  });
  return answer->value_or(true);
}

// ---------------------------------------------------------------- sorting

// The flat list's header asks to sort: the results controller sorts on its
// worker; nothing happens when the order and direction are what the list
// shows already (a column set up again presses its sorted header too).
bool ResultsWin::flatSortColumn(int column) {
  std::vector<std::string> order = mFlatList->PropertySortOrder();
  const bool ascending = mFlatList->ColumnSortDirection(column) >= 0;
  if (order.empty() || (order == mSortOrder && ascending == mSortAscending)) return true;
  mSortOrder = std::move(order);
  mSortAscending = ascending;
  if (mSettingUp && mFillCount == 0) return true;  // the first pass sorts this way
  QLineEdit* field = SearchField();
  if (mDataReady && !field->text().isEmpty()) {
    mSearchFieldDoNotSelectEndOfLineOnFocus = true;
    field->selectAll();
    field->setFocus();
  }
  // Only the order changed: the controller sorts again without rebuilding
  // the tree. A pass under way is stopped and this one runs after it.
  rebuildAll(false, false, true);
  return true;
}

void ResultsWin::SetSortOrder(const std::string& columnType, bool ascending) {
  std::erase(mSortOrder, columnType);
  mSortOrder.insert(mSortOrder.begin(), columnType);
  mSortAscending = ascending;
  const auto& cols = mFlatList->ContentTypes();
  const auto it = std::find(cols.begin(), cols.end(), columnType);
  if (it != cols.end()) {
    // The list shows the same order (its header, its stored preferences).
    const int column = int(it - cols.begin());
    mFlatList->SetColumnSortDirection(column, ascending ? 1 : -1);
    mFlatList->SortByColumn(column);
  }
  // Only the order changed: the controller sorts again without rebuilding
  // the tree. A pass under way is stopped and this one runs after it.
  rebuildAll(false, false, true);
}

// ---------------------------------------------------------------- focus
//
// The keyboard focus stays on a view: a focus that leaves the window's
// controls comes back to the current view, the view chooser's buttons hand
// it to the filter field, and typing in the flat list goes to the filter.

void ResultsWin::resetFocus() {
  QWidget* f = QApplication::focusWidget();
  if ((f && f->window() == this) || SearchField()->hasFocus()) return;
  if (QWidget* v = currentViewWidget()) v->setFocus();
}

void ResultsWin::RestoreFocus() {
  QWidget* f = QApplication::focusWidget();
  if (f && f->window() == this) return;
  if (lastFocus)
    lastFocus->setFocus();
  else
    switchView(CurrentPage());
}

void ResultsWin::focusTimerAction() {
  if (!mIsWindowActive || !mDataReady || mClosing) return;
  QWidget* f = QApplication::focusWidget();
  if (!f || f->window() != this) {
    if (QWidget* v = currentViewWidget()) v->setFocus();
  } else if (qobject_cast<QAbstractButton*>(f) && mViewChooser->buttons().contains(static_cast<QAbstractButton*>(f))) {
    SearchField()->setFocus();
  }
}

bool ResultsWin::eventFilter(QObject* watched, QEvent* e) {
  const bool isView = watched == mFlatList || watched == mTreeList || watched == mPathList || watched == mGridList;
  QLineEdit* const field = SearchField();
  switch (e->type()) {
    case QEvent::FocusIn:
      if (isView) lastFocus = static_cast<QWidget*>(watched);
      if (watched == field) {
        if (mSearchFieldDoNotSelectEndOfLineOnFocus)
          mSearchFieldDoNotSelectEndOfLineOnFocus = false;
        else
          QMetaObject::invokeMethod(
              field,
              [field] {
                field->deselect();
                field->end(false);
              },
              Qt::QueuedConnection);
      }
      break;
    case QEvent::FocusOut:
      if (isView) lastFocus = static_cast<QWidget*>(watched);
      if (!mClosing) mFocusTimer.start();
      break;
    case QEvent::KeyPress:
      if (watched == mFlatList) {
        // Typing in the flat list goes to the filter field.
        auto* k = static_cast<QKeyEvent*>(e);
        const QString t = k->text();
        if (!t.isEmpty() && t.front() > QChar(' ') && !(k->modifiers() & Qt::ControlModifier)) {
          startSearchEntry(t);
          return true;
        }
      } else if (watched == field) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
          const bool forward = k->key() == Qt::Key_Tab;
          switch (CurrentPage()) {
            case 0:
              (forward || !mPathList->isEnabled() ? static_cast<QWidget*>(mFlatList) : mPathList)->setFocus();
              break;
            case 1: mTreeList->setFocus(); break;
            default: mGridList->setFocus(); break;
          }
          return true;
        }
      }
      break;
    default: break;
  }
  return QWidget::eventFilter(watched, e);
}

// ---------------------------------------------------------------- carrying the selection
//
// A selection goes with the view the user switches to. Between the list and
// the grid it is the same rows of the same model: their runs are selected
// as they are. To and from the tree it is items, whose rows are found by a
// walk of the other view's rows (see ItemRowFinder): read from the view
// left as plain addresses (no shared object copied per row), the finder
// of a large selection made on a pool thread along with the folders the
// tree must open, the folders marked open and opened on the event loop,
// and the final walk in slices. A newer switch, the window closing or the
// user's click or key in the view ends a carry on its way; nothing of it is
// selected then. A refill of the view switched to does not: the carry goes
// on in the rows the refill makes (a view refills while a search is still
// streaming in).

ResultsWin::Carried ResultsWin::takeSelection(int page) const {
  Carried c;
  c.from = page;
  if (page == 2) {
    const std::vector<int> cells = mGridList->SelectedCells();
    for (const int i : cells) c.runs.Add(i);
  } else {
    c.runs = (page == 0 ? mFlatList : mTreeList)->Selection().Runs();
  }
  c.count = c.runs.Count();
  if (c.count == 1) c.single = (page == 1 ? mTreeList : mFlatList)->Model()->ItemAt(c.runs.front().first);
  return c;
}

void ResultsWin::carrySelection(int page, Carried carried) {
  mCarry.reset();
  ++mCarryCount;
  if (carried.count == 0 || mClosing) return;
  if (page == 1) {
    mTreeList->ClearSelection();
    mReveal.reset();
    ++mRevealCount;
  }
  if (carried.from != 1 && page != 1) {
    selectRunsIn(page, carried.runs);
    return;
  }
  if (page == 1 && carried.count == 1 && carried.single) {
    revealInTree(carried.single);
    return;
  }
  // The view's own selection goes at once: none of it stays on show while
  // the carried one is on its way (and the carried one replaces nothing:
  // comparing two selections of many runs is slow).
  if (page == 1) {
    newCarry(mTreeList, mTreeList->Model());
  } else {
    if (page == 0)
      mFlatList->ClearSelection();
    else
      mGridList->SelectNone();
    newCarry(page == 0 ? static_cast<QAbstractScrollArea*>(mFlatList) : mGridList, mFlatList->Model());
  }
  FileListModel* source = (carried.from == 1 ? mTreeList : mFlatList)->Model();
  mCarry->Gather(source, std::move(carried.runs), [this, page](std::vector<const FoundItem*> items) {
    if (page == 1)
      selectItemsInTree(std::move(items));
    else
      selectItemsIn(page, std::move(items));
  });
}

// The list and the grid show the rows of one model.
void ResultsWin::selectRunsIn(int page, const RowRuns& runs) {
  if (mClosing) return;
  const int count = mFlatList->Model()->Count();
  RowRuns in;
  in.Reserve(runs.size());
  for (const auto& [top, bottom] : runs)
    if (top < count) in.Add(top, std::min(bottom, count - 1));
  const int first = in.empty() ? -1 : in.front().first;
  if (page == 0) {
    mFlatList->Selection().Select(in, true);
    // The first selected row scrolls into view, also when it is row 0.
    if (first >= 0) mFlatList->scrollTo(mFlatList->Model()->index(first, 0));
    return;
  }
  std::vector<int> cells;
  cells.reserve(in.Count());
  for (const auto& [top, bottom] : in)
    for (int i = top; i <= bottom; ++i) cells.push_back(i);
  mGridList->SelectCells(cells);
  if (first >= 0) mGridList->MakeCellVisible(first);
}

// From the tree to the list or the grid: the flat list's rows of the items.
void ResultsWin::selectItemsIn(int page, std::vector<const FoundItem*> items) {
  if (mClosing) return;
  planCarry(std::move(items), false,
            [this, page](std::shared_ptr<const ItemRowFinder> finder, std::vector<FoundItem::Ptr>) {
              // A fill still growing into the list is walked once all in.
              mFlatList->WhenOpeningsDone([this, page, finder, c = mCarryCount] {
                if (c != mCarryCount || mClosing || !mCarry || mCarry->Ended()) return;
                mCarry->Walk(finder, [this, page](RowRuns runs) { selectRunsIn(page, runs); });
              });
            });
}

void ResultsWin::newCarry(QAbstractScrollArea* view, FileListModel* model) {
  mCarry = std::make_unique<SelectionCarry>(view, model, SelectionCarry::Pace{mCarrySliceRows, mHoldCarry});
}

// A small carry is planned at once; a large one on a pool thread, whose
// plan comes back unless the carry ended or a newer one began meanwhile
// (planned again when the tree's picture changed meanwhile).
// The finder holds addresses only; the folders come from the tree's
// picture, which the task holds: nothing else is read off the event loop.
void ResultsWin::planCarry(std::vector<const FoundItem*> items, bool folders, CarryPlanned then) {
  if (items.size() <= mCarryInlineLimit || (folders && !mLastTree)) {
    auto finder = std::make_shared<const ItemRowFinder>(items);
    std::vector<FoundItem::Ptr> open;
    if (folders) {
      // Few items: up their parents, as far as one met before.
      std::unordered_set<const FoundItem*> met;
      for (const FoundItem* item : items)
        for (FoundItem::Ptr p = item->Parent(); p && met.insert(p.get()).second; p = p->Parent()) open.push_back(p);
    }
    then(std::move(finder), std::move(open));
    return;
  }
  const int n = mCarryCount;
  std::shared_ptr<const ShownTree> tree = folders ? mLastTree : nullptr;
  auto sought = std::make_shared<std::vector<const FoundItem*>>(std::move(items));
  struct Found {
    std::shared_ptr<const ItemRowFinder> finder;
    std::vector<FoundItem::Ptr> open;
    std::weak_ptr<const ShownTree> picture;
  };
  UI::OffLoop(
      "zv-carry", this,
      [tree, sought]() mutable {
        Found f;
        f.finder = std::make_shared<const ItemRowFinder>(*sought);
        if (tree) f.open = FoldersLeadingTo(*tree, *f.finder);
        // The folders are the picture's: they are read only while the window
        // still shows that picture (which holds them). The picture is let go
        // of here, where letting go of its last reference costs the event
        // loop nothing.
        f.picture = tree;
        tree.reset();
        return f;
      },
      [this, n, sought, then = std::move(then)](Found f) mutable {
        if (mClosing || n != mCarryCount || !mCarry || mCarry->Ended()) return;
        const bool samePicture = !f.picture.owner_before(mLastTree) && !mLastTree.owner_before(f.picture);
        // A refill showed a new picture meanwhile: the folders are looked
        // for again in it.
        if (!f.open.empty() && !samePicture) {
          planCarry(std::move(*sought), true, std::move(then));
          return;
        }
        then(f.finder, std::move(f.open));
      });
}

// ---------------------------------------------------------------- copying and saving

bool ResultsWin::CopySelection(int mode, bool needFocus) {
  QWidget* view = currentViewWidget();
  if (needFocus && !(view && view->hasFocus())) return false;
  const std::vector<FoundItem::Ptr> items = SelectedFoundItems();
  if (items.empty()) return false;
  QStringList lines;
  QList<QUrl> urls;
  const auto& columns = mFlatList->ContentTypes();
  for (const auto& item : items) {
    const std::string path = item->POSIXPath();
    urls << QUrl::fromLocalFile(QString::fromStdString(path));
    switch (mode) {
      case 1: {
        QString name = QString::fromStdString(FoundItem::TextualName(*item, nullptr));
        if (CurrentPage() == 1) {
          int depth = 0;
          for (auto p = item->Parent(); p; p = p->Parent()) ++depth;
          name.prepend(QString(depth, '\t'));
        }
        lines << name;
        break;
      }
      case 2: lines << QString::fromStdString(path); break;
      case 0: {
        QStringList cells;
        for (const auto& c : columns) {
          if (c == "name")
            cells << QString::fromStdString(FoundItem::TextualName(*item, nullptr));
          else if (auto fn = ColumnAccessors::ColumnTextAccessor(c))
            cells << QString::fromStdString(fn(*item, nullptr));
        }
        lines << cells.join('\t');
        break;
      }
      default: break;
    }
  }
  auto* mime = new QMimeData;
  mime->setUrls(urls);
  if (mode != 3) mime->setText(lines.join('\n'));
  QApplication::clipboard()->setMimeData(mime);
  return true;
}

bool ResultsWin::doEditCopy() { return CopySelection(CurrentPage() == 2 ? 3 : 0); }

void ResultsWin::doSaveSearch(bool saveAs) {
  if (!mSaveableSearchInfo || mClosing) return;
  // As the find window saves: the Save dialog, the question whether the
  // saved search starts by itself when opened, a failed write told.
  UI::SaveSearch(this, mSaveableSearchInfo, saveAs, false, true, nullptr);
}

// ---------------------------------------------------------------- menu commands

void ResultsWin::addMenuHandlers() {
  namespace N = Menu::Name;
  auto& m = mMenuHandlers;
  m[N::FileClose] = [this] {
    close();
    return false;
  };
  m[N::ViewAsList] = [this] {
    switchView(0);
    return false;
  };
  m[N::ViewAsTree] = [this] {
    switchView(1);
    return false;
  };
  m[N::ViewAsGrid] = [this] {
    switchView(2);
    return false;
  };
  m[N::ViewShowDetails] = [] {
    SmartPreferences& prefs = App::Prefs();
    const bool show = !prefs.GetBool(PrefKey::ResultsWinShowTooltips, false);
    prefs.SetValue(PrefKey::ResultsWinShowTooltips, show);
    prefs.SaveSoon();
    for (ResultsWin* w : Instances())
      if (!w->mClosing) w->showTooltips(show);
    return true;
  };
  m[N::ResultsRefresh] = [this] {
    rebuildAll(true, true, false);
    return true;
  };
  m[N::ResultsFilter] = [this] {
    SearchField()->setFocus();
    return true;
  };
  m[N::EditPaste] = [this] {
    if (!SearchField()->hasFocus()) return false;
    const QString text = QApplication::clipboard()->text();
    if (text.isEmpty()) return false;
    startSearchEntry(text);
    return true;
  };
  m[N::FileSave] = [this] {
    doSaveSearch(false);
    return true;
  };
  m[N::FileSaveAs] = [this] {
    doSaveSearch(true);
    return true;
  };
  m[N::ViewResetColumnWidths] = [this] {
    if (CurrentPage() == 2) return false;
    if (CurrentPage() == 0) {
      mFlatList->ResetColumnWidths();
      return true;
    }
    mTreeList->ResetColumnWidths();
    return true;
  };
  // The Columns menu acts on the list on show (a focused list takes it first).
  for (const auto& [item, type] : kColumnMenuItems)
    m[item] = [this, type = std::string(type)] {
      if (CurrentPage() == 2) return false;
      (CurrentPage() == 0 ? mFlatList : mTreeList)->toggleColumn(type);
      return true;
    };
  // Select All and Clear belong to the lists and the grid, each bound to
  // its own control.
  m[N::EditCopy] = [this] { return doEditCopy(); };
  m[N::EditCopyNames] = [this] { return CopySelection(1); };
  m[N::EditCopyPaths] = [this] { return CopySelection(2); };
  m[N::EditCopyAllColumns] = [this] { return CopySelection(0); };
  // The item actions and the copies of a view that has them (the results
  // lists, the grid) go to the shared item actions, on the current view.
  for (const char* name : {N::EditCopy, N::EditCopyNames, N::EditCopyPaths, N::EditCopyAllColumns, N::ResultsOpen,
                           N::ResultsRevealinFinder, N::ResultsShowInfo, N::ResultsQuickLook, N::ResultsMoveToTrash,
                           N::ResultsDeleteImmediately}) {
    const QString command = QString::fromLatin1(name);
    std::function<bool()> plain = m.count(command) ? m[command] : std::function<bool()>();
    m[command] = [this, command, plain] {
      if (FileListBoxInterface* v = dynamic_cast<FileListBoxInterface*>(currentViewWidget()))
        return ItemActions::HandleMenuCommand(*v, command);
      return plain ? plain() : false;
    };
  }
}

bool ResultsWin::HandleMenuCommand(const QString& itemName) {
  auto it = mMenuHandlers.find(itemName);
  if (it == mMenuHandlers.end()) return false;
  return it->second();
}

bool ResultsWin::MenuItemEnabled(const QString& itemName) const {
  if (mClosing) return false;
  using Menu::Is;
  namespace N = Menu::Name;
  const auto isAny = [&](std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* name) { return Is(itemName, name); });
  };
  if (isAny({N::FileSave, N::FileSaveAs, N::ViewAsList, N::ViewAsTree, N::ViewAsGrid})) return true;
  const bool copy = itemName.startsWith(QLatin1String(N::EditCopy), Qt::CaseInsensitive);
  const bool itemAction = isAny({N::ResultsOpen, N::ResultsRevealinFinder, N::ResultsShowInfo, N::ResultsQuickLook,
                                 N::ResultsMoveToTrash, N::ResultsDeleteImmediately});
  if (copy || itemAction) {
    if (FileListBoxInterface* v = dynamic_cast<FileListBoxInterface*>(currentViewWidget()))
      return ItemActions::MenuItemEnabled(*v, itemName);
    if (copy) return !SelectedFoundItems().empty();
  }
  if (Is(itemName, N::EditPaste)) return SearchField()->hasFocus() && !QApplication::clipboard()->text().isEmpty();
  // The columns belong to the lists: the grid has none.
  const bool column = std::any_of(std::begin(kColumnMenuItems), std::end(kColumnMenuItems),
                                  [&](const auto& item) { return Is(itemName, item.first); });
  if (column || isAny({N::ViewColumns, N::ViewResetColumnWidths})) return CurrentPage() != 2;
  return mMenuHandlers.count(itemName) > 0;
}
