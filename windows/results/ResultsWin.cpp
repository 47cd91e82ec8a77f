// The results window: creation, its controls and their layout, opening,
// window events, activation and closing. The window's other parts are in
// ResultsWin<Topic>.cpp beside this file (the map is at the top of
// ResultsWin.h). The path bar, the filter field and the scope bar are the
// window's ResultsBars.
#include "windows/results/ResultsWin.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QFontDatabase>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSlider>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QTextLayout>
#include <QVBoxLayout>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "core/AppServices.h"
#include "core/Config.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"
#include "core/Tr.h"
#include "platform/Allocator.h"
#include "results/CollectionManager.h"
#include "results/FindResults.h"
#include "search/SearchOptions.h"
#include "ui/MenuBar.h"
#include "ui/MenuBinding.h"
#include "ui/DualMenuItem.h"
#include "ui/PlexaSplitter.h"
#include "ui/QvScopeBar.h"
#include "ui/OverlayView.h"
#include "ui/AppShell.h"
#include "ui/SmallLabel.h"
#include "ui/WindowUtilities.h"
#include "ui/OffLoop.h"
#include "ui/PrintedText.h"
#include "results/FoundItemIcons.h"
#include "windows/results/FileGrid.h"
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

// The whole list copied for the first rows when the window no longer takes
// it (closing, or the first pass landed first). With the controller let go
// of, it holds the last references to the set's items, made on the search's
// threads: a million items freed, and their arenas' pages given back, on a
// pool thread as the controller's own release does, never on the event loop.
void letGoOfFirstRowsAside(std::vector<FoundItem::Ptr> items, bool closing) {
  if (items.empty()) return;
  UI::OffLoop("zv-first-rows-release", [items = std::move(items), closing]() mutable {
    {
      Allocator::GivingBack givingBack;
      items = std::vector<FoundItem::Ptr>();
    }
    if (closing) Allocator::TrimSoon();
  });
}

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
    // At the GUI thread's weight: the first window to paint takes the locks
    // this holds (the font database's, the icon renderer's) and waits for
    // it; lowered, on a machine busy with other programs, it kept the first
    // paint waiting 384 ms.
    UI::OffLoopWaitedFor("zv-results-warm", [faces = std::move(faces)] {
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
  // Whoever lets go of the controller last (the window's release job, or a
  // change check still running when the window closed) lets go of the set's
  // rows and tree with it, made on the controller's threads: their memory is
  // given back wherever that happens.
  mResults = std::shared_ptr<ResultsController>(new ResultsController, [](ResultsController* ctl) {
    {
      Allocator::GivingBack givingBack;
      delete ctl;
    }
    Allocator::TrimSoon();  // once the last of a set's teardown is over
  });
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
  bar->addWidget(mBars->ScopeBarPlace(), 1);
  mBars->SearchField()->installEventFilter(this);
  bar->addWidget(mBars->SearchField());
  top->addLayout(bar);
  top->addWidget(mBars->ScopeBarRow());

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
  // The search's text last: a "^1" in it is its own.
  title.replace("^1", mInstanceNumber > 1 ? QString(" (%1)").arg(mInstanceNumber) : QString());
  title.replace("^0", UITools::PrintedName(mPureTitle));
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
  // Never wider or taller than the screen it was placed on, its designed
  // minimum included; a stored size stays where that screen has room.
  WindowUtilities::FitOnScreen(this);
  showTooltips(prefs.GetBool(PrefKey::ResultsWinShowTooltips, false));
  const int panel = int(prefs.GetReal(PrefKey::ResultsWinPanel, 0));
  switchView(int(prefs.GetInt(PrefKey::ResultsWinPanel2, panel)));
  mPendingSplitterPos = int(prefs.GetInt(PrefKey::ResultsWinSplitter, -1));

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
  layout()->activate();
  applyPendingSplitterPos();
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
    // No owner: the copy comes back even after the window has gone, to be
    // let go of off the loop.
    UI::OffLoop(
        "zv-first-rows", nullptr, [found] { return found->AllItems(); },
        [self = QPointer<ResultsWin>(this)](std::vector<FoundItem::Ptr> items) {
          if (!self || self->mClosing || self->mFillCount > 0) {
            letGoOfFirstRowsAside(std::move(items), !self || self->mClosing);
            return;
          }
          self->mFlatList->SetFlatItems(std::move(items), false);
        });
  }
  mFirstPopulation = true;
  rebuildAll(true, false, false);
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
    // Framed now: the frame counts against the screen too.
    const QPoint was = pos();
    WindowUtilities::FitOnScreen(this);
    if (pos() != was) {
      updatePrefs(true);
      App::PositionWindow(this, PrefKey::ResultsWin, windowTitle());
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

// The list's split is set once its page is laid out: a page not shown is
// given no size, so a window that opens on the tree or the grid sets it when
// the list first shows.
void ResultsWin::applyPendingSplitterPos() {
  if (mPendingSplitterPos == 0 || CurrentPage() != 0 || !isVisible()) return;
  layout()->activate();
  int pos = mPendingSplitterPos;
  if (pos < 0) pos = mSplitter->height() - mSplitter->BarExtent() - 64;
  mSplitter->MinTopLeft = 54;
  mSplitter->MinBottomRight = 0;
  mSplitter->Reposition(pos);
  mPendingSplitterPos = 0;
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
  UI::OffLoop("zv-results-end", [ctl = std::move(ctl)]() mutable { ctl.reset(); });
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
