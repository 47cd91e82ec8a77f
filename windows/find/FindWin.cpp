// The find window's making and life: its controls and timers, the window
// list and the application's opener, activation, closing, the keys and the
// window placement kept in the preferences.
#include "windows/find/FindWin.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/AppServices.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"
#include "core/ThreadHandOff.h"
#include "core/Tr.h"
#include "search/SearchTask.h"
#include "search/SourceChoice.h"
#include "ui/AddChoiceButton.h"
#include "ui/AppShell.h"
#include "ui/ControlGeometry.h"
#include "ui/MenuBar.h"
#include "ui/MenuBinding.h"
#include "ui/PlainText.h"
#include "ui/SmallLabel.h"
#include "ui/WindowOrder.h"
#include "ui/WindowUtilities.h"
#include "windows/find/FindCriteriaRows.h"
#include "windows/find/FindVolumes.h"

namespace {

// Open find windows, the most recently activated last.
std::vector<FindWin*>& Registry() {
  static std::vector<FindWin*> windows;
  return windows;
}

QStringList Lines(const QString& text) { return text.split(QRegularExpression("\r\n|\r|\n")); }

void SetSmall(QLabel* label) {
  QFont f = label->font();
  f.setPointSizeF(std::max(6.0, f.pointSizeF() - 2));
  label->setFont(f);
}

// The open find window whose changed document is the saved search `path`
// (the same file, by device and inode).
FindWin* windowEditing(const std::string& path) {
  struct stat wanted {};
  if (::stat(path.c_str(), &wanted) != 0) return nullptr;
  for (FindWin* w : Registry()) {
    if (w->IsVirgin()) continue;
    const std::string own = w->SavedSearchFile();
    struct stat st {};
    if (!own.empty() && ::stat(own.c_str(), &st) == 0 && st.st_dev == wanted.st_dev && st.st_ino == wanted.st_ino)
      return w;
  }
  return nullptr;
}

}  // namespace

// ------------------------------------------------------------------ lifecycle

FindWin::FindWin(QWidget* parent) : QWidget(parent, Qt::Window), mDoc(std::make_shared<SaveableSearchInfo>()) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("FindWin");
  static bool hooked = false;
  if (!hooked) {
    hooked = true;
    App::SetVolsListHasChangedHook([] { FindWin::VolsListHasChanged(); });
  }
  Registry().push_back(this);
  // The quit check runs once the closing window is gone.
  connect(
      this, &QObject::destroyed, QCoreApplication::instance(), [] { App::CheckToQuit(); }, Qt::QueuedConnection);
  createControls();
  // The shared menu bar, and this window's menu commands.
  Menu::InstallMenuBar(this);
  Menu::AddDispatcher(this, [this](const QString& name) { return HandleMenuItem(name); });
  Menu::AddEnabledTest(this, [this](const QString& name) { return MenuItemEnabled(name); });
  setup();
}

FindWin::~FindWin() {
  stopAll();
  auto& reg = Registry();
  reg.erase(std::remove(reg.begin(), reg.end(), this), reg.end());
}

std::vector<FindWin*> FindWin::OpenWindows() { return Registry(); }

void FindWin::RegisterWithApp() {
  App::SetVolsListHasChangedHook([] { FindWin::VolsListHasChanged(); });
  App::SetFindWindowOpener([](const App::FindWindowRequest& request) -> QWidget* {
    FindWin* w = nullptr;
    // A saved search already open and changed in a window is that window's
    // document: it comes forward, keeping the changes, rather than a second
    // window of the same title.
    if (request.search && !request.asTemplate && !request.search->SavedSearchFile.empty())
      if (FindWin* open = windowEditing(request.search->SavedSearchFile)) {
        open->show();
        open->raise();
        open->activateWindow();
        return open;
      }
    if (!request.inNewWindow) {
      // The frontmost window the user has not touched is reused.
      const auto& reg = Registry();
      for (auto it = reg.rbegin(); it != reg.rend(); ++it) {
        if ((*it)->IsVirgin() && !(*it)->Searching() && !(*it)->mClosing) {
          w = *it;
          w->Reset();
          break;
        }
      }
    }
    if (!w) w = new FindWin;
    if (request.search) {
      w->DoFindFromSavedInfo(request.search, true, false, request.asTemplate);
      if (request.asTemplate && !request.inNewWindow) request.search->IncreaseDefaultsSeed();
    } else {
      w->show();
      w->raise();
      w->activateWindow();
    }
    return w;
  });
}

void FindWin::VolsListHasChanged() {
  FindVolumes::RaiseSeed();
  ThreadHandOff::Post(QCoreApplication::instance(), [] {
    for (FindWin* w : Registry())
      if (!w->mClosing) w->mWhereRefreshTimer.start();
  });
}

void FindWin::createControls() {
  setWindowTitle(Tr::Zelvane());
  resize(502, 155);
  setMinimumSize(502, 155);

  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(10, 8, 10, 4);
  top->setSpacing(4);

  auto* line1 = new QHBoxLayout;
  mFindItemsLbl = new QLabel(Tr::Find_Items(), this);
  mWherePop = new QComboBox(this);
  mWherePop->setObjectName("wherePop");
  mWherePop->addItems(Lines(Tr::on_all_disks_on_local_di()));
  mWherePop->setCurrentIndex(SourceChoice::kFinderSelection);
  mWherePop->setToolTip(Tr::DiskPopupTooltip().replace('\r', '\n'));
  mWherePop->setAcceptDrops(true);
  // Its texts (volume and folder names) may be long: the pop-up gives way
  // to a narrow screen down to some twelve characters, and cuts its text.
  mWherePop->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  mWherePop->setMinimumContentsLength(12);
  mWherePop->installEventFilter(this);
  mWhoseLbl = new QLabel(Tr::whose(), this);
  line1->addWidget(mFindItemsLbl);
  line1->addWidget(mWherePop, 1);
  line1->addSpacing(6);
  line1->addWidget(mWhoseLbl);
  top->addLayout(line1);

  auto* box = new QFrame(this);
  box->setFrameShape(QFrame::StyledPanel);
  auto* boxLayout = new QVBoxLayout(box);
  boxLayout->setContentsMargins(0, 0, 0, 0);
  mRows = new FindCriteriaRows(box);
  boxLayout->addWidget(mRows);
  // The rows take every pixel the window grows by.
  top->addWidget(box, 1);
  connect(mRows, &CriteriaRows::userChanged, this, [this] {
    SetUserEnteredData(true);
    updateControlsState();
  });
  connect(mRows, &FindCriteriaRows::userEntered, this, [this] { SetUserEnteredData(true); });
  connect(mRows, &FindCriteriaRows::controlsUpdateNeeded, this, [this] { updateControlsState(); });
  connect(mRows, &FindCriteriaRows::helpChanged, this, [this] { showHelp(); });
  connect(mRows, &CriteriaRows::returnPressed, this, [this] { mPushFindButTimer.start(); });
  connect(mRows, &FindCriteriaRows::built, this, [this] { rowsBuilt(); });
  connect(mRows, &FindCriteriaRows::rowAdded, this, [this] { keepAddAndFindLast(); });

  auto* line3 = new QHBoxLayout;
  mBusy = new QProgressBar(this);
  mBusy->setRange(0, 0);
  mBusy->setTextVisible(false);
  mBusy->setFixedSize(40, 10);
  mBusy->hide();
  mItemsFoundTxt = new SmallLabel(Tr::Items_Found(), this);
  mCounterTxt = new SmallLabel(this);
  mCounterTxt->setObjectName("counterTxt");
  SetSmall(mItemsFoundTxt);
  SetSmall(mCounterTxt);
  mItemsFoundTxt->hide();
  mCounterTxt->hide();
  mFindButCaptions = Tr::Find_Find_All_Stop().split('/');
  while (mFindButCaptions.size() < 3) mFindButCaptions << mFindButCaptions.value(0);
  mFindBut = new QPushButton(mFindButCaptions[0], this);
  mFindBut->setObjectName("findBut");
  mFindBut->setEnabled(false);
  mFindBut->setDefault(true);
  mFindBut->setAutoDefault(false);
  // One width whichever caption it shows: the widest one plus a margin.
  int widest = 0;
  for (const QString& c : mFindButCaptions) widest = std::max(widest, mFindBut->fontMetrics().horizontalAdvance(c));
  if (!App::RunsAsRoot())
    widest = std::max(widest, mFindBut->fontMetrics().horizontalAdvance(Tr::Find_All_unavailable()));
  mFindButWidth = widest + 32;
  mFindBut->setMinimumWidth(mFindButWidth);
  if (!App::RunsAsRoot()) mFindBut->setToolTip(Tr::Hold_down_the_Option_al());
  connect(mFindBut, &QPushButton::clicked, this, [this] { findButAction(); });
  mAddChoiceBut = new AddChoiceButton(this);
  mAddChoiceBut->setObjectName("addChoiceBut");
  mAddChoiceBut->Open();
  connect(mAddChoiceBut, &QPushButton::clicked, this,
          [this] { mRows->HandleAddButtonPressed(mAddChoiceBut, QGuiApplication::keyboardModifiers()); });
  line3->addWidget(mAddChoiceBut);
  line3->addSpacing(8);
  line3->addWidget(mBusy);
  line3->addWidget(mItemsFoundTxt);
  line3->addWidget(mCounterTxt);
  line3->addStretch(1);
  line3->addWidget(mFindBut);
  top->addLayout(line3);
  mCountLine = line3;
  keepAddAndFindLast();

  auto* sep = new QFrame(this);
  sep->setFrameShape(QFrame::HLine);
  sep->setFrameShadow(QFrame::Sunken);
  top->addWidget(sep);

  mStatusStack = new QStackedWidget(this);
  auto* statusPage = new QWidget(mStatusStack);
  auto* status = new QHBoxLayout(statusPage);
  status->setContentsMargins(0, 0, 0, 0);
  mSearchingTxt1 = new SmallLabel(Tr::Searching(), statusPage);
  mCurrentTargetTxt = new SmallLabel(statusPage);
  mCurrentTargetTxt->setObjectName("currentTargetTxt");
  mChangeCntTxt = new SmallLabel(statusPage);
  mChangeCntTxt->setToolTip(Tr::Indicates_the_number_of());
  mChangeCntTxt->hide();
  mSearchingTxt2 = new SmallLabel(Tr::Found(), statusPage);
  mFoundItemTxt = new SmallLabel(statusPage);
  mFoundItemTxt->setObjectName("foundItemTxt");
  for (QLabel* l : {mSearchingTxt1, mCurrentTargetTxt, mChangeCntTxt, mSearchingTxt2, mFoundItemTxt}) SetSmall(l);
  // The place being searched and the last name found, as written.
  for (QLabel* l : {mCurrentTargetTxt, mFoundItemTxt}) UITools::MakePlain(l);
  status->addWidget(mSearchingTxt1);
  status->addWidget(mCurrentTargetTxt, 1);
  status->addWidget(mChangeCntTxt);
  status->addSpacing(8);
  status->addWidget(mSearchingTxt2);
  status->addWidget(mFoundItemTxt, 2);
  mHelpLbl = new SmallLabel(mStatusStack);
  SetSmall(mHelpLbl);
  mStatusStack->addWidget(statusPage);
  mStatusStack->addWidget(mHelpLbl);
  mStatusStack->setFixedHeight(std::max(statusPage->sizeHint().height(), 16));
  top->addWidget(mStatusStack);

  mUIrefreshTimer.setInterval(200);
  connect(&mUIrefreshTimer, &QTimer::timeout, this, [this] {
    if (!mClosing && mIsFront) updateFindButton();
  });
  mFindStartTimer.setSingleShot(true);
  mFindStartTimer.setInterval(0);
  connect(&mFindStartTimer, &QTimer::timeout, this, [this] { doFind(mFindStartTimerAsRoot); });
  mWhereRefreshTimer.setSingleShot(true);
  mWhereRefreshTimer.setInterval(1);
  connect(&mWhereRefreshTimer, &QTimer::timeout, this, [this] {
    if (!mClosing) rebuildWhereMenu();
  });
  mPushFindButTimer.setSingleShot(true);
  mPushFindButTimer.setInterval(0);
  connect(&mPushFindButTimer, &QTimer::timeout, this, [this] { mFindBut->click(); });
  connect(mWherePop, &QComboBox::activated, this, [this](int row) { wherePopSelected(row); });

  // The where pop-up's own opening: the separator, then the volume rows,
  // with the first volume selected.
  mWherePop->insertSeparator(SourceChoice::kFixedRows);
  mFirstVolIdx = mWherePop->count();
  rebuildWhereMenu();
  mIgnoreEvents = true;
  mWherePop->setCurrentIndex(mWherePop->count() > mFirstVolIdx ? mFirstVolIdx : SourceChoice::kLocalDisks);
  mIgnoreEvents = false;
}

void FindWin::setup() {
  // The controls' fonts first: the sizes below are those of their fonts.
  CheckPrefsChanges();
  mAddChoiceBut->setFixedWidth(std::max(mAddChoiceBut->FlowOptimalWidth(), 110));
  // One row: the window's height is the rows' full height.
  if (layout()) layout()->activate();
  const int oneRow = minimumSizeHint().height();
  setMinimumHeight(oneRow);
  resize(width(), oneRow);
  mSuppressControlsUpdates = true;
  mRows->Setup();
  mSuppressControlsUpdates = false;
  updateFindButton();
  updateControlsState();
  // Setting up the first row counts as a change of the document against the
  // defaults, but not as user input.
  SetUserEnteredData(true);
  SetUserEnteredData(false);
  App::PositionWindow(this, QLatin1String(PrefKey::FindWin), Title());
  // Within the screen it was placed on, its designed minimum included.
  WindowUtilities::FitOnScreen(this);
  setTitle(windowTitle());
}

void FindWin::SetUserEnteredData(bool on) {
  mUserEnteredData = on;
  if (on && mDoc) mDoc->IncreaseDefaultsSeed();
  // The last search's folders that could not be read belong to criteria
  // and places the user has since changed.
  if (on) mFoldersNotRead = 0;
}

void FindWin::Reset() {
  mClosing = false;
  // A second document must never start the first one's search.
  mFindStartTimer.stop();
  mStartWhenBuilt = false;
  mDoc = std::make_shared<SaveableSearchInfo>();
}

void FindWin::stopAll() {
  if (!mTask) return;
  if (mRun) mRun->Close();
  mTask->Stop(true);
  mTask.reset();
  mRun.reset();
  // What was found so far may be a great many items: freed off the GUI thread.
  ReleaseInBackground(std::move(mLastResults));
  mLastResults.reset();
}

void FindWin::closeEvent(QCloseEvent* event) {
  mClosing = true;
  mRows->SetClosing(true);
  mUIrefreshTimer.stop();
  mFindStartTimer.stop();
  stopAll();
  if (mDoc && mDoc->ArgsAutoSave && !mDoc->SavedSearchFile.empty() && mUserEnteredData) {
    // Saving in place needs no dialog: it completes here.
    if (exportDoc(false)) finishSave(false, false, std::string(), 0);
  }
  event->accept();
}

void FindWin::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange) {
    if (isActiveWindow()) {
      mIsFront = true;
      mUIrefreshTimer.start();
      if (mWherePop->isEnabled()) rebuildWhereMenu();
      CheckPrefsChanges();
      noteActivated();
    } else {
      mIsFront = false;
      mUIrefreshTimer.stop();
    }
  }
  QWidget::changeEvent(event);
}

void FindWin::noteActivated() {
  auto& reg = Registry();
  auto it = std::find(reg.begin(), reg.end(), this);
  if (it != reg.end()) {
    reg.erase(it);
    reg.push_back(this);
  }
  if (mCheckedOnScreen) return;
  mCheckedOnScreen = true;
  // Framed now: the frame counts against the screen too.
  WindowUtilities::FitOnScreen(this);
  // The first activation brings a window that lies off every screen back.
  const QPoint probe(frameGeometry().center().x(), frameGeometry().top() + 12);
  if (!QGuiApplication::screenAt(probe) && QGuiApplication::primaryScreen()) {
    setGeometry(QRect(QGuiApplication::primaryScreen()->geometry().topLeft() + QPoint(20, 60), size()));
    updatePrefs(true);
    App::PositionWindow(this, QLatin1String(PrefKey::FindWin), Title());
    setTitle(windowTitle());
  }
}

void FindWin::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: mPushFindButTimer.start(); return;
    case Qt::Key_Escape:
      // The Stop button is the window's cancel button.
      if (mFindButIsStop) {
        mFindBut->click();
        return;
      }
      break;
    default: break;
  }
  QWidget::keyPressEvent(event);
}

void FindWin::paintEvent(QPaintEvent* event) {
  mInitialSetup = false;
  QWidget::paintEvent(event);
}

void FindWin::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  updatePrefs(false);
}

void FindWin::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (mRows && mRows->SuppressUpdates() == 0) {
    // A window manager that rounds a size may leave the window a pixel
    // short of its rows, which would show a scroll bar for nothing.
    if (maximumHeight() - height() == 1) resize(width(), maximumHeight());
    mRows->UpdateScrollbar();
  }
  fitCountLine();
  updatePrefs(false);
}

void FindWin::updatePrefs(bool force) {
  if (mInitialSetup && !force) return;
  SmartPreferences& prefs = App::Prefs();
  // Numbered from the rearmost find window; the content area's top and
  // left, which is what the placement reads and sets.
  std::vector<QWidget*> order = UI::WindowsFrontToBack();
  std::reverse(order.begin(), order.end());
  int n = 0;
  for (QWidget* window : order) {
    auto* w = qobject_cast<FindWin*>(window);
    if (!w) continue;
    ++n;
    const std::string key = PrefKey::FindWin + (n >= 2 ? "-" + std::to_string(n) : std::string());
    prefs.SetValue(key + ".top", PlistValue(int64_t(w->geometry().top())));
    prefs.SetValue(key + ".left", PlistValue(int64_t(w->geometry().left())));
  }
  prefs.SetValue(PrefKey::FindWinWidth, PlistValue(int64_t(width())));
  // The save merges in what other processes stored and adopts it.
  prefs.SaveSoon();
}

void FindWin::CheckPrefsChanges() {
  // Every control by its kind: the rows' fields take the input size, the
  // status and help labels the small size, lists the list font.
  UITools::SetTextFontsFromPrefs(this);
}
