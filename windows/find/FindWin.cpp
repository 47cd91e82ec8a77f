#include "windows/find/FindWin.h"

#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "core/AppServices.h"
#include "core/Config.h"
#include "core/Exceptions.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"
#include "core/ThreadHandOff.h"
#include "core/Tr.h"
#include "fs/CFURL.h"
#include "fs/SearchFS.h"
#include "fs/Volumes.h"
#include "platform/PathParts.h"
#include "results/FindResults.h"
#include "search/SearchOptions.h"
#include "search/SearchTask.h"
#include "search/SourceChoice.h"
#include "ui/MenuBar.h"
#include "ui/WindowOrder.h"
#include "ui/MenuBinding.h"
#include "ui/AppShell.h"
#include "ui/AsyncDialog.h"
#include "ui/FileTypeChoice.h"
#include "ui/ControlGeometry.h"
#include "ui/AddChoiceButton.h"
#include "ui/SmallLabel.h"
#include "ui/FinderAppleEvents.h"
#include "ui/OffLoop.h"
#include "windows/find/FindServices.h"
#include "windows/find/FindVolumes.h"
#include "windows/find/FindCriteriaRows.h"

namespace {

// Qt's placeholder of the edited mark in a window title.
const QString kEditedMark = QStringLiteral("[*]");

// Open find windows, the most recently activated last.
std::vector<FindWin*>& Registry() {
  static std::vector<FindWin*> windows;
  return windows;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsMountPoint(const std::string& path) {
  const MacFS::VolumeList list = MacFS::VolumeList::Current();
  for (const MacFS::Volume& v : list.volumes())
    if (v.mountPoint == path) return true;
  return false;
}

QString NameOfPath(const std::string& path) {
  if (path == "/") return QStringLiteral("/");
  return QString::fromStdString(Platform::NameOf(path));
}

QStringList Lines(const QString& text) { return text.split(QRegularExpression("\r\n|\r|\n")); }

std::string PathOfUrl(const QUrl& url) { return CoreFoundation::LocalPathOfURL(url); }

bool ShiftOrAlt() {
  const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
  return (m & (Qt::ShiftModifier | Qt::AltModifier)) != 0;
}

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
  mFindBut->setMinimumWidth(widest + 32);
  if (!App::RunsAsRoot()) mFindBut->setToolTip(Tr::Hold_down_the_Option_al());
  connect(mFindBut, &QPushButton::clicked, this, [this] { findButAction(); });
  mAddChoiceBut = new AddChoiceButton(this);
  mAddChoiceBut->setObjectName("addChoiceBut");
  mAddChoiceBut->Open();
  mAddChoiceBut->setFixedWidth(std::max(mAddChoiceBut->FlowOptimalWidth(), 110));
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
  // One row: the window's height is the rows' full height.
  if (layout()) layout()->activate();
  const int oneRow = minimumSizeHint().height();
  setMinimumHeight(oneRow);
  resize(width(), oneRow);
  CheckPrefsChanges();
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

// ------------------------------------------------------------------ where

void FindWin::rebuildWhereMenu() {
  try {
    int selected = mWherePop->currentIndex();
    std::shared_ptr<const FindVolumes::List> list;
    int32_t seed = 0;
    FindVolumes::Retrieve(list, seed);
    if (seed == mVolsSeed) return;
    mVolsSeed = seed;
    mIgnoreEvents = true;
    while (mWherePop->count() > mFirstVolIdx) mWherePop->removeItem(mWherePop->count() - 1);
    const std::vector<std::string> forcedSlow = Config::NoFastSearchOnVolNames();
    const MacFS::VolumeList volumes = MacFS::VolumeList::Current();
    for (const FindVolumes::Entry& e : *list) {
      const std::string diskName = e.mountPoint == "/" ? e.name : Platform::NameOf(e.mountPoint);
      QString mark;
      if (std::find(forcedSlow.begin(), forcedSlow.end(), diskName) != forcedSlow.end()) {
        mark = Tr::forcedSlow();
      } else if (!MacFS::VolSupportsCatalogSearch(e.vRefNum)) {
        // searchfs is only asked of local volumes: never touch a network
        // mount on this thread.
        const MacFS::Volume* v = volumes.ByRefNum(e.vRefNum);
        const bool local = v && !v->network();
        if (!local || !SearchFS::Supported(e.mountPoint)) mark = Tr::slow();
      }
      mWherePop->addItem(Tr::on_disk() + QString::fromStdString(e.name) + mark,
                         QByteArray::fromStdString(e.mountPoint));
    }
    if (selected < 0 || selected >= mWherePop->count()) selected = SourceChoice::kLocalDisks;
    mWherePop->setCurrentIndex(selected);
    mIgnoreEvents = false;
  } catch (const std::exception& e) {
    mIgnoreEvents = false;
    Exceptions::SystemDebugLog(std::string("FindWin.rebuildWhereMenu (all): ") + e.what());
  }
}

void FindWin::wherePopSelected(int row) {
  const bool addToCurrent = ShiftOrAlt();
  if (mIgnoreEvents) return;
  if (row == SourceChoice::kFolderRow) {
    auto* chooser = new QFileDialog(this);
    FileTypeChoice::SetUpOpenDialog(chooser, FileTypes::SpecialFolder());
    QPointer<QFileDialog> guard(chooser);
    UI::Show(chooser, this, [this, guard, addToCurrent](int result) {
      if (mClosing || result != QDialog::Accepted || !guard || guard->selectedFiles().isEmpty()) return;
      const std::string folder = QFile::encodeName(guard->selectedFiles().first()).toStdString();
      SetWhereFolder(SearchSourcesGroup(folder), addToCurrent);
      SetUserEnteredData(true);
      updateControlsState();
    });
  }
  SetUserEnteredData(true);
  updateControlsState();
}

void FindWin::SetWhereFolder(SearchSourcesGroup group, bool addToCurrent) {
  mIgnoreEvents = true;
  const int current = mWherePop->currentIndex();
  if (addToCurrent) {
    if (current == SourceChoice::kFolderRow && mFolderGroup) {
      group.AddGroup(&*mFolderGroup);
    } else if (current >= mFirstVolIdx) {
      group.AddItem(mWherePop->itemData(current).toByteArray().toStdString());
    }
  }
  if (group.ItemCount() == 1) {
    // The root folder of a listed volume selects that volume's row (the
    // mount points compare as text: no system call on a network mount).
    for (int r = mFirstVolIdx; r < mWherePop->count(); ++r) {
      if (mWherePop->itemData(r).toByteArray().toStdString() == group.SingleItem()) {
        mWherePop->setCurrentIndex(r);
        mIgnoreEvents = false;
        return;
      }
    }
  }
  // The root folder is named by its volume's name, as its row shows it.
  std::shared_ptr<const FindVolumes::List> volumes;
  int32_t seed = 0;
  FindVolumes::Retrieve(volumes, seed);
  auto nameOf = [&](const std::string& item) {
    if (item == "/" && volumes)
      for (const FindVolumes::Entry& e : *volumes)
        if (e.mountPoint == item) return QString::fromStdString(e.name);
    return NameOfPath(item);
  };
  QStringList names;
  for (const std::string& item : group.Items()) names << nameOf(item);
  mWherePop->setItemText(SourceChoice::kFolderRow, Tr::inside() + names.join(", "));
  mFolderGroup = std::move(group);
  mWherePop->setCurrentIndex(SourceChoice::kFolderRow);
  mIgnoreEvents = false;
}

void FindWin::DropOnWherePop(const std::vector<std::string>& paths, bool addToCurrent) {
  std::vector<std::string> items;
  for (const std::string& p : paths) {
    // A symbolic link stands for what it points to; a link to nothing, or
    // a missing item, is left out.
    char* real = p.empty() ? nullptr : ::realpath(p.c_str(), nullptr);
    if (!real) continue;
    items.emplace_back(real);
    std::free(real);
  }
  if (items.empty()) return;
  SetWhereFolder(SearchSourcesGroup(items), addToCurrent);
  SetUserEnteredData(true);
  updateControlsState();
}

bool FindWin::eventFilter(QObject* watched, QEvent* event) {
  if (watched == mWherePop) {
    switch (event->type()) {
      case QEvent::DragEnter: {
        auto* e = static_cast<QDragEnterEvent*>(event);
        // Any item is a place to search (a file stands for its folder).
        if (!FileTypeChoice::AcceptedPaths(e->mimeData(), FileTypes::Any()).empty()) {
          e->acceptProposedAction();
          mWherePop->setStyleSheet("QComboBox { border: 2px solid #888888; border-radius: 4px; }");
        }
        return true;
      }
      case QEvent::DragLeave: mWherePop->setStyleSheet(QString()); return true;
      case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        mWherePop->setStyleSheet(QString());
        std::vector<std::string> paths;
        // A list of URLs, never text split at line ends.
        for (const QUrl& u : e->mimeData()->urls()) {
          std::string p = PathOfUrl(u);
          if (!p.empty()) paths.push_back(std::move(p));
        }
        const bool add = (e->modifiers() & (Qt::ShiftModifier | Qt::AltModifier)) != 0;
        DropOnWherePop(paths, add);
        e->acceptProposedAction();
        return true;
      }
      default: break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

std::optional<std::vector<std::string>> FindWin::chosenSourceVolumes() {
  const int row = mWherePop->currentIndex();
  if (row == SourceChoice::kFolderRow && mFolderGroup) return mFolderGroup->Clone().Items();
  if (row >= mFirstVolIdx) return std::vector<std::string>{mWherePop->itemData(row).toByteArray().toStdString()};
  if (row == SourceChoice::kFinderSelection) {
    std::string text = FinderAppleEvents::GetFinderSelection();
    if (text.empty()) text = FinderAppleEvents::GetFinderFrontWin();
    // One POSIX path per line, as raw bytes (CR, LF and CR LF all end a line).
    std::vector<std::string> paths;
    std::string line;
    for (char c : text + "\n") {
      if (c == '\n' || c == '\r') {
        if (!line.empty()) paths.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    std::vector<std::string> folders = SourceChoice::FoldersOfSelection(paths);
    if (folders.empty()) {
      FindServices::Beep();
      return std::nullopt;
    }
    return folders;
  }
  return SourceChoice::VolumesOfRow(row);
}

std::vector<std::string> FindWin::fallbackSources() {
  std::vector<std::string> out;
  try {
    const PlistValue v = App::Prefs().Value(PrefKey::FallbackSearchPaths);
    if (const PlistValue::Array* a = v.ArrayPtr()) {
      for (const PlistValue& p : *a) {
        const std::string path = p.ToString();
        if (!path.empty() && IsFolder(path)) out.push_back(path);
      }
    }
  } catch (const std::exception& e) {
    FindServices::Beep();
    Exceptions::SystemDebugLog(std::string("Getting 'Fallback Search Paths': ") + e.what());
  }
  return out;
}

// ------------------------------------------------------------------ starting

void FindWin::PushFindButton() { mFindBut->click(); }

void FindWin::updateFindButton() {
  if (App::RunsAsRoot()) {
    mFindAsRoot = true;
  } else {
    const bool alt = (QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier) != 0;
    mFindAsRoot = alt != App::Prefs().GetBool(PrefKey::AlwaysFindAll, false);
  }
  if (mFindButIsStop) return;
  // Find All in a session where no root copy can open a window (pure
  // Wayland, no pkexec) says so instead of starting nothing silently.
  const bool unavailable = findAllUnavailable();
  mFindBut->setText(unavailable ? Tr::Find_All_unavailable() : mFindButCaptions[mFindAsRoot ? 1 : 0]);
  if (!App::RunsAsRoot()) mFindBut->setToolTip(unavailable ? Tr::Find_All_needs_X11() : Tr::Hold_down_the_Option_al());
}

bool FindWin::findAllUnavailable() const { return mFindAsRoot && !App::RunsAsRoot() && !App::CanRelaunchAsRoot(); }

void FindWin::findButAction() {
  if (mFindButIsStop) {
    mFindBut->setEnabled(false);
    if (mTask) mTask->Stop(false);
    return;
  }
  updateFindButton();
  if (findAllUnavailable()) {
    FindServices::Beep();
    return;
  }
  doFind(mFindAsRoot);
}

void FindWin::doFind(bool asRoot) {
  if (mClosing) return;
  if (mRows->Building()) {
    // A document's automatic start waits for its last row.
    mStartWhenBuilt = true;
    mFindStartTimerAsRoot = asRoot;
    return;
  }
  if (!exportDoc(false)) return;
  const QString title = makeTitle(true);
  SaveableSearchInfoPtr copy = SaveableSearchInfo::CloneForResultsWin(title.toStdString(), mDoc->Args(), true);
  copy->DoSaveAsRecent();
  if (asRoot && !App::RunsAsRoot()) {
    copy->UpdateArgs(false, true);
    // The window stays idle either way; the shell closes it or quits once
    // the root copy runs.
    App::RelaunchAsRoot(this, copy->Args(), App::GetUnpw());
    return;
  }
  if (mDoc->SavedSearchFile.empty()) SetUserEnteredData(false);
  performFind();
}

bool FindWin::GetSearchSpecs(SearchSpecList& specs, bool quiet) {
  specs.clear();
  for (int i = 0; i <= mRows->ChoiceMaxIdx(); ++i) {
    SearchSpecPtr spec;
    bool invalid = false;
    if (mRows->GetSearchDesc(i, spec, invalid) || quiet) {
      specs.push_back(spec);
    } else if (invalid) {
      showMessage(Tr::A_search_criteria_is_not());
      return false;
    }
  }
  if (quiet) return true;
  if (specs.empty()) {
    showMessage(Tr::The_search_criteria_is_n());
    return false;
  }
  return true;
}

void FindWin::performFind() {
  SearchSpecList specs;
  if (!GetSearchSpecs(specs, false)) return;
  std::vector<std::string> targets = chosenSourceVolumes().value_or(std::vector<std::string>());
  if (targets.empty()) {
    targets = fallbackSources();
    if (targets.empty()) showMessage(Tr::There_are_no_disks_chose() + "\n\n" + Tr::You_need_to_choose_on_wh());
  }
  mFindTotalCount = 0;
  mFoldersNotRead = 0;
  if (targets.empty()) {
    mLastResults.reset();
    updateFindStatusSafe(0, std::string(), true, std::string(), 0);
    updateControlsState();
    return;
  }
  const int generation = ++mGeneration;
  mLastResults = std::make_shared<FindResults>();
  FindSearchRun::Receiver receiver;
  receiver.tick = [this](int gen, const std::optional<FindStatus>& status, int64_t examined) {
    statusTick(gen, status, examined);
  };
  receiver.finished = [this](int gen, bool stopped) { searchFinished(gen, stopped); };
  mRun = std::make_shared<FindSearchRun>(mLastResults, generation, this, std::move(receiver));
  // Making the task hands the options to the result set through the run.
  mTask = SearchTask::Create(targets, specs, mRun);
  mLastResults->didSearchSubFolder = targets.size() == 1 && !IsMountPoint(targets.front());
  updateFindStatusSafe(0, std::string(), true, std::string(), 0);
  updateControlsState();
  mTask->Run();
  emit searchStarted();
}

// ------------------------------------------------------------------ progress

void FindWin::statusTick(int generation, const std::optional<FindStatus>& status, int64_t examined) {
  if (generation != mGeneration || mClosing || !mTask) return;
  mFindTotalCount = examined;
  if (status) {
    updateFindStatusSafe(status->count, status->target, status->fast, status->item, status->changes);
  } else if (mLastResults) {
    mCounterTxt->setText(QString::number(mLastResults->Count()) + " / " + QString::number(mFindTotalCount));
  }
}

void FindWin::updateFindStatusSafe(int32_t count, const std::string& target, bool fast, const std::string& item,
                                   int32_t changes) {
  if (mClosing) return;
  mShowLastCount = false;
  if (count == 0) {
    mChangeCntTxt->hide();
    if (changes < 0) mShowLastCount = true;
  }
  if (count >= 0) {
    QString text = QString::number(count);
    if (mFindTotalCount > 0) text += " / " + QString::number(mFindTotalCount);
    mCounterTxt->setText(text);
  } else {
    mChangeCntTxt->hide();
  }
  QString targetText;
  if (!target.empty()) {
    targetText = NameOfPath(target);
    if (!fast) targetText = Tr::slow().trimmed() + " " + targetText;
  }
  if (mCurrentTargetTxt->text() != targetText) mCurrentTargetTxt->setText(targetText);
  if (Config::ShowCatalogChanges() && changes >= 0) {
    const QString text = changes > 0 ? "(" + QString::number(changes + 1) + ")" : QString();
    if (mChangeCntTxt->text() != text) {
      mChangeCntTxt->setText(text);
      if (changes == 1) {
        mChangeCntTxt->show();
        FindServices::Beep();
      }
    }
  }
  const QString itemText = QString::fromStdString(item);
  if (mFoundItemTxt->text() != itemText) mFoundItemTxt->setText(itemText);
}

void FindWin::updateControlsState() {
  if (mRows->SuppressUpdates() > 0 || mSuppressControlsUpdates || mClosing) return;
  if (mRows->Building() && !mTask) {
    // Rows of a document are still being made: nothing starts and no row is
    // added until the last is there (rowsBuilt updates every control then,
    // once, rather than once per row).
    mFindBut->setEnabled(false);
    mAddChoiceBut->setEnabled(false);
    return;
  }
  const bool running = mTask != nullptr;
  mStatusStack->setCurrentIndex(running ? 0 : 1);
  if (running) {
    mFindButIsStop = true;
    mFindBut->setText(mFindButCaptions[2]);
    mFindBut->setEnabled(true);
  } else {
    mFindButIsStop = false;
    updateFindButton();
    // Rows whose subject is no longer offered go first.
    mRows->UpdateRows();
    bool anyValid = false, anyInvalid = false;
    SearchSpecList specs;
    for (int i = 0; i <= mRows->ChoiceMaxIdx(); ++i) {
      SearchSpecPtr spec;
      bool invalid = false;
      if (mRows->GetSearchDesc(i, spec, invalid)) {
        anyValid = true;
        specs.push_back(spec);
      } else if (invalid) {
        anyInvalid = true;
      }
      mRows->SetRowInvalid(i, invalid);
    }
    mFindBut->setEnabled(anyValid && !anyInvalid && SearchSpec::ValidateCombinations(specs));
  }
  mWherePop->setEnabled(!running);
  mAddChoiceBut->setEnabled(!running);
  mRows->SetAddEnabled(!running);
  for (int i = 0; i <= mRows->ChoiceMaxIdx(); ++i) mRows->ChoiceEnable(i, !running);
  if (running != mLastFindInProgress) {
    // Disabling the rows moved the focus on to the Stop button (or let it
    // go): a place the user did not choose, which takes no typing.
    QWidget* focus = focusWidget();
    if (!running && (!focus || focus == mFindBut || !focus->isEnabled())) mRows->SetObjFocus(mRows->LastFocusIdx());
    mLastFindInProgress = running;
  }
  mRows->UpdateHelpLabel(-1);
  showHelp();
  mBusy->setVisible(running);
  mItemsFoundTxt->setVisible(running || mShowLastCount);
  mCounterTxt->setVisible(running || mShowLastCount);
  setWindowModified(mUserEnteredData && mDoc && !mDoc->SavedSearchFile.empty());
  mRows->UpdateScrollbar();
}

void FindWin::keepAddAndFindLast() {
  // A new control joins the Tab order at its end, and Find was made before
  // the add button: the rows come first, then the add button, then Find.
  // Two moves, whatever the number of rows.
  QWidget::setTabOrder(mRows->LastTabStop(), mAddChoiceBut);
  QWidget::setTabOrder(mAddChoiceBut, mFindBut);
}

void FindWin::rowsBuilt() {
  if (mClosing) return;
  keepAddAndFindLast();
  updateControlsState();
  if (!mStartWhenBuilt) return;
  mStartWhenBuilt = false;
  if (mFindBut->isEnabled()) doFind(mFindStartTimerAsRoot);
}

void FindWin::showHelp() {
  // One line under the rows; the tooltip keeps the line breaks. After a
  // search that had to pass over folders it could not read, the line says
  // how many instead: its results are not all there is.
  const QString help = mFoldersNotRead > 0 ? Tr::Folders_not_read_0().replace("^0", QString::number(mFoldersNotRead))
                                           : mRows->HelpText();
  QString line = help;
  line.replace(QRegularExpression("\r\n|\r|\n"), QStringLiteral(" "));
  if (mHelpLbl->text() != line) mHelpLbl->setText(line);
  if (mHelpLbl->toolTip() != help) mHelpLbl->setToolTip(help);
}

// ------------------------------------------------------------------ the end

void FindWin::searchFinished(int generation, bool stopped) {
  if (generation != mGeneration) return;
  const int32_t networked = mRun ? mRun->NetworkedCount() : 0;
  const int64_t notRead = mTask ? mTask->FolderErrors() : 0;
  mTask.reset();
  mRun.reset();
  if (mClosing) return;
  mFoldersNotRead = notRead;
  // Whoever drops the set last (a Cancel, a closed window) frees it off the
  // GUI thread.
  std::shared_ptr<FindResults> results = FreedInBackground(std::move(mLastResults));
  mLastResults.reset();
  if (!results) return;
  const int32_t count = results->Count();
  updateFindStatusSafe(count == 0 ? 0 : -1, std::string(), true, std::string(), -1);
  updateControlsState();

  if (count == 0) {
    if (!stopped) nothingFound();
    emit searchEnded();
    return;
  }

  SmartPreferences& prefs = App::Prefs();
  const int64_t limitNet = prefs.GetInt(PrefKey::ResultsLimitNetwork, 1000);
  const int64_t limitAll = prefs.GetInt(PrefKey::ResultsLimit, 20000);
  const bool testMode = prefs.GetBool(PrefKey::LocalizationTestMode, false);
  // The run counted the network items as they came.
  const bool netExceeded = limitNet >= 1 && limitNet < count && limitNet < networked;
  const bool allExceeded = limitAll >= 1 && limitAll < count;
  bool ask = testMode || netExceeded || allExceeded;
  std::shared_ptr<const SearchOptions> options = results->Options();
  if (!testMode && options && options->limitAmount > 0) ask = false;
  if (!ask) {
    handOver(results);
    return;
  }
  const int64_t offered = netExceeded ? limitNet : limitAll;
  const QString informative =
      Tr::Your_search_found_0_ite().replace("^0", QString::number(count)) + "\n\n" + Tr::Do_you_really_want_to_se();
  const QString showOnlyText = Tr::Show_only_0().replace("^0", QString::number(offered));
  // One question per window: a later search's results take the place of
  // those the standing question was about.
  mManyItemsPending = {results, offered};
  if (mManyItemsBox) {
    mManyItemsBox->setInformativeText(informative);
    mManyItemsBox->button(QMessageBox::No)->setText(showOnlyText);
    return;
  }
  auto* box = new QMessageBox(QMessageBox::Question, Tr::Many_items_found(), Tr::Many_items_found(),
                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
  mManyItemsBox = box;
  box->setObjectName("ManyItemsFound");
  box->setInformativeText(informative);
  box->button(QMessageBox::Yes)->setText(Tr::Show_All());
  box->button(QMessageBox::Cancel)->setText(Tr::Cancel());
  box->button(QMessageBox::No)->setText(showOnlyText);
  box->setDefaultButton(QMessageBox::Yes);
  box->setEscapeButton(QMessageBox::Cancel);
  // Closing the window while the question waits drops this completion (or
  // finds the window closing): the results are dropped, as for Cancel.
  UI::Show(box, this, [this](int answer) {
    auto [pending, pendingOffered] = std::move(mManyItemsPending);
    mManyItemsPending = {};
    if (mClosing) return;
    if (answer == QMessageBox::Yes) {
      handOver(pending);
    } else if (answer == QMessageBox::No) {
      showOnly(pending, pendingOffered);
    } else {
      emit searchEnded();
    }
  });
}

void FindWin::nothingFound() {
  SmartPreferences& prefs = App::Prefs();
  const bool beepPref = prefs.GetBool(PrefKey::BeepWhenNothingFound, true);
  if (prefs.GetBool(PrefKey::NotifyWhenNothingFound, true)) {
    App::UserNotification note;
    note.title = QStringLiteral("Zelvane");
    note.informativeText = Tr::NothingFound();
    note.actionButtonTitle = Tr::OK();
    const std::string sound = prefs.GetString(PrefKey::NothingFoundSound, "Purr");
    note.hasSound = !sound.empty();
    if (note.hasSound) note.userInfo.insert("soundName", QString::fromStdString(sound));
    // No notification service answered, or the one there failed: the beep
    // rule applies.
    if (beepPref) note.undelivered = [] { FindServices::Beep(); };
    if (!App::UserNotificationCenter().DeliverNotification(note) && beepPref) FindServices::Beep();
  } else if (beepPref) {
    FindServices::Beep();
  }
}

void FindWin::showOnly(std::shared_ptr<FindResults> results, int64_t count) {
  // Cutting a large set frees most of its items: that happens on a pool
  // thread, and the hand-over follows on the event loop.
  UI::OffLoop(
      "zv-results-cut", this,
      [results = std::move(results), count]() mutable {
        results->SetCount(int32_t(count));
        return std::move(results);
      },
      [this](std::shared_ptr<FindResults> cut) {
        if (mClosing) return;  // as for Cancel
        handOver(std::move(cut));
      });
}

void FindWin::handOver(std::shared_ptr<FindResults> results) {
  std::shared_ptr<const SearchOptions> options = results->Options();
  if (options && options->passToApp) {
    FinderAppleEvents::OpenItemsWith(results->AllFolderItems(), FolderItem(*options->passToApp), false);
  } else {
    const QString title = makeTitle(true);
    SaveableSearchInfoPtr copy = SaveableSearchInfo::CloneForResultsWin(title.toStdString(), mDoc->Args(), false);
    FindServices::OpenResults(std::move(results), std::move(copy));
  }
  emit searchEnded();
}

// ------------------------------------------------------------------ documents

bool FindWin::exportDoc(bool strict) {
  SearchSpecList kept;
  for (int i = 0; i <= mRows->ChoiceMaxIdx(); ++i) {
    SearchSpecPtr spec;
    bool invalid = false;
    const bool valid = mRows->GetSearchDesc(i, spec, invalid);
    if (spec && (valid || !strict)) kept.push_back(spec);
  }
  // Rows of a document not made yet are its criteria all the same.
  for (const SearchSpecPtr& spec : mRows->PendingCriteria())
    if (spec) kept.push_back(spec);
  if (strict && kept.empty()) {
    showMessage(Tr::Invalid_or_empty_search());
    return false;
  }
  const int row = mWherePop->currentIndex();
  if (row < 0 || row >= mWherePop->count()) {
    FindServices::Beep();
    mWherePop->setCurrentIndex(SourceChoice::kLocalDisks);
    return false;
  }
  std::vector<std::string> paths;
  if (row == SourceChoice::kFolderRow && mFolderGroup) {
    paths = mFolderGroup->Items();
  } else if (row >= mFirstVolIdx) {
    paths.push_back(mWherePop->itemData(row).toByteArray().toStdString());
  } else {
    paths.push_back("#" + std::to_string(row));
  }
  mDoc->ArgsSearchPaths = std::move(paths);
  mDoc->ArgsSearchSpecs = std::move(kept);
  mDoc->UpdateArgs(false, false);
  return true;
}

QString FindWin::makeTitle(bool fromCriteria) const {
  QString title;
  if (!mDoc->SavedSearchFile.empty() && !fromCriteria) {
    title = NameOfPath(mDoc->SavedSearchFile);
    if (title.endsWith(".zvn", Qt::CaseInsensitive)) title.chop(4);
  } else if (mFindBut->isEnabled() || fromCriteria) {
    title = QString::fromStdString(mRows->DescribeCriteria(false, true));
  } else {
    title = Tr::Search_0_for_1()
                .replace("$0", mWherePop->currentText())
                .replace("$1", QString::fromStdString(mRows->FirstSubjectName()));
  }
  const QString root = Tr::Root();
  if (App::RunsAsRoot()) {
    if (!title.endsWith(root)) title += root;
  } else if (title.endsWith(root)) {
    title.chop(root.size());
  }
  return title;
}

void FindWin::setTitle(const QString& title) {
  QString t = title;
  t.remove(kEditedMark);
  if (App::RunsAsRoot() && !t.endsWith(Tr::Root())) t += Tr::Root();
  // The edited mark shows where the placeholder stands.
  t += kEditedMark;
  if (windowTitle() != t) setWindowTitle(t);
}

QString FindWin::Title() const { return QString(windowTitle()).remove(kEditedMark); }

std::string FindWin::SavedSearchFile() const { return mDoc ? mDoc->SavedSearchFile : std::string(); }

SaveableSearchInfoPtr FindWin::CurrentSearchInfo() {
  exportDoc(false);
  return mDoc;
}

void FindWin::doSave(bool saveAs, bool asDefaults) {
  // A failed export must not save the previous state as if it were this one.
  if (!exportDoc(false)) return;
  mDoc->SetTitle(makeTitle(saveAs).toStdString());
  const bool needsDialog = !asDefaults && (saveAs || mDoc->SavedSearchFile.empty());
  if (!needsDialog) {
    finishSave(saveAs, asDefaults, std::string(), 0);
    return;
  }
  auto* chooser = new QFileDialog(this, Tr::Save_this_Search());
  chooser->setObjectName("SaveSearchDialog");
  FileTypeChoice::SetUpSaveDialog(chooser, FileTypes::SavedSearch());
  if (!mDoc->SavedSearchFile.empty())
    chooser->setDirectory(QFile::decodeName(QByteArray::fromStdString(Platform::ParentOf(mDoc->SavedSearchFile))));
  chooser->selectFile(QString::fromStdString(mDoc->TitleAsFilename()));
  QPointer<QFileDialog> guard(chooser);
  UI::Show(chooser, this, [this, guard, saveAs](int result) {
    if (mClosing || result != QDialog::Accepted || !guard || guard->selectedFiles().isEmpty()) return;
    const std::string chosen = QFile::encodeName(guard->selectedFiles().first()).toStdString();
    if (!mFindBut->isEnabled()) {
      finishSave(saveAs, false, chosen, 3);
      return;
    }
    auto* box = new QMessageBox(QMessageBox::Question, Tr::Zelvane_Save(), Tr::Do_you_want_to_start_the(),
                                QMessageBox::Yes | QMessageBox::Cancel | QMessageBox::No, this);
    box->setObjectName("AutoStartQuestion");
    box->setInformativeText(Tr::You_can_choose_what_shal() + "\n\n" + Tr::Either_it_just_opens_the());
    box->button(QMessageBox::Yes)->setText(Tr::Auto_Start());
    box->button(QMessageBox::Cancel)->setText(Tr::Cancel());
    box->button(QMessageBox::No)->setText(Tr::Just_Open());
    UI::Show(box, this, [this, chosen, saveAs](int answer) {
      if (mClosing) return;
      finishSave(saveAs, false, chosen, answer == QMessageBox::Yes ? 1 : answer == QMessageBox::No ? 3 : 2);
    });
  });
}

void FindWin::finishSave(bool saveAs, bool asDefaults, const std::string& chosen, int autoStartAnswer) {
  SaveableSearchInfo::SaveUi ui;
  ui.chooseFile = [chosen](const std::string&, const std::string&, std::string& out) {
    out = chosen;
    return !chosen.empty();
  };
  ui.askAutoStart = [autoStartAnswer] { return autoStartAnswer; };
  QPointer<FindWin> self(this);
  ui.showSaveFailed = [self](const std::string& message) {
    if (self) self->showMessage(QString::fromStdString(message));
  };
  bool saved = false;
  if (!mDoc->DoSave(saveAs, asDefaults, ui, mFindBut->isEnabled(), saved)) return;
  if (saved) {
    setTitle(makeTitle(false));
    SetUserEnteredData(false);
  }
  updateControlsState();
}

bool FindWin::MenuItemEnabled(const QString& name) const {
  using Menu::Is;
  namespace N = Menu::Name;
  if (Is(name, N::FileClose) || Is(name, N::FileSave) || Is(name, N::FileSaveAs)) return true;
  if (Is(name, N::FileSaveAsDefaults)) return CanSaveAsDefaults();
  // Rows are added and removed only while no search runs.
  if (Is(name, N::FindAddChoice)) return !mTask && mAddChoiceBut->isEnabled();
  if (Is(name, N::FindRemoveChoice)) return !mTask && mRows->CanRemoveFocusedChoice();
  return false;
}

bool FindWin::HandleMenuItem(const QString& name) {
  using Menu::Is;
  namespace N = Menu::Name;
  if (Is(name, N::FileClose)) {
    close();
    return false;
  }
  if (Is(name, N::FileSave)) {
    FileSave();
    return true;
  }
  if (Is(name, N::FileSaveAs)) {
    FileSaveAs();
    return true;
  }
  if (Is(name, N::FileSaveAsDefaults)) {
    FileSaveAsDefaults();
    return true;
  }
  if (Is(name, N::FindAddChoice)) return !mTask && mRows->FindAddChoice();
  if (Is(name, N::FindRemoveChoice)) return !mTask && mRows->FindRemoveChoice();
  return false;
}

void FindWin::showMessage(const QString& message, const QString& explanation) {
  auto* box = new QMessageBox(QMessageBox::Warning, Tr::Zelvane(), message, QMessageBox::Ok, this);
  box->setObjectName("FindWinMessage");
  if (!explanation.isEmpty()) box->setInformativeText(explanation);
  UI::Show(box, this, [](int) {});
}

bool FindWin::rebuildUI(const std::vector<std::string>& paths, const SearchSpecList& specs) {
  bool ok = true;
  std::vector<std::string> missing;
  // The where pop-up changes under a raised counter: the nesting stays as
  // it was, whatever an outer step holds.
  std::optional<FindCriteriaRows::Suppress> placing(std::in_place, mRows);
  if (!paths.empty()) {
    if (!paths.front().empty() && paths.front()[0] == '#') {
      int row = -1;
      // An index outside the fixed rows is refused, never used.
      if (SourceChoice::ParseRowLine(paths.front(), row)) {
        mIgnoreEvents = true;
        mWherePop->setCurrentIndex(row);
        mIgnoreEvents = false;
      } else {
        ok = false;
        missing.push_back(paths.front());
      }
    } else {
      std::vector<std::string> existing;
      for (const std::string& p : paths) {
        if (IsFolder(p)) {
          existing.push_back(p);
        } else {
          ok = false;
          missing.push_back(p);
        }
      }
      if (!existing.empty()) {
        // The folder group's own rule (a file stands for its folder) is
        // not wanted here: these are the saved folders themselves.
        SearchSourcesGroup group(existing.front());
        for (size_t i = 1; i < existing.size(); ++i) group.AddItem(existing[i]);
        SetWhereFolder(std::move(group), false);
      }
    }
    if (!ok) {
      // The missing places, named (backslashes left out).
      QStringList names;
      for (const std::string& m : missing) names << QFile::decodeName(QByteArray::fromStdString(m)).remove('\\');
      showMessage(Tr::The_chosen_volume_does_n() + ": " + names.join(", "));
    }
  }
  placing.reset();
  mSuppressControlsUpdates = true;
  mRows->SetCriteria(specs);
  mSuppressControlsUpdates = false;
  updateControlsState();
  return ok;
}

void FindWin::DoFindFromSavedInfo(SaveableSearchInfoPtr doc, bool clearModified, bool forceStart, bool asTemplate) {
  if (!doc) return;
  // Only the root copy's own hand-over may name the file it came from.
  doc->ParseArgs(false, forceStart && App::RunsAsRoot());
  mDoc = doc;
  if (!mDoc->ArgsSavedPath.empty() && mDoc->SavedSearchFile.empty()) {
    mDoc->SavedSearchFile = mDoc->ArgsSavedPath;
    mDoc->SavedAutoStart = !mDoc->ArgsNoAutoStart;
  }
  if (mDoc->ArgsRunAsRoot && !App::RunsAsRoot() && App::Prefs().GetBool(PrefKey::RestartAppForRoot, false)) {
    // A document never elevates by itself: the window shows the search, not
    // started, and asks; only the user's yes starts the root copy, with the
    // lines as loaded. A refused or cancelled relaunch leaves it so.
    const std::vector<std::string> lines = mDoc->Args();
    mDoc->SavedAutoStart = false;
    restoreRest(clearModified, false, asTemplate);
    if (!mDoc->ArgsHasBadItems) askToRunAsRoot(lines);
    return;
  }
  restoreRest(clearModified, forceStart, asTemplate);
}

void FindWin::askToRunAsRoot(std::optional<std::vector<std::string>> lines) {
  auto* box = new QMessageBox(QMessageBox::Question, Tr::Zelvane(), Tr::Search_asks_for_root(),
                              QMessageBox::Yes | QMessageBox::Cancel, this);
  box->setObjectName("RunAsRootQuestion");
  box->setInformativeText(Tr::Search_asks_for_root_msg());
  box->button(QMessageBox::Yes)->setText(mFindButCaptions.value(1));
  box->button(QMessageBox::Cancel)->setText(Tr::Cancel());
  box->setDefaultButton(QMessageBox::Cancel);
  box->setEscapeButton(QMessageBox::Cancel);
  UI::Show(box, this, [this, lines](int answer) {
    if (mClosing || answer != QMessageBox::Yes || Searching()) return;
    if (lines)
      App::RelaunchAsRoot(this, *lines, App::GetUnpw());
    else
      doFind(true);
  });
}

void FindWin::restoreRest(bool clearModified, bool forceStart, bool asTemplate) {
  const bool rebuilt = rebuildUI(mDoc->ArgsSearchPaths, mDoc->ArgsSearchSpecs);
  if (!rebuilt || mDoc->ArgsNoAutoStart) {
    if (forceStart)
      Exceptions::SystemDebugLog(std::string("Cancelling forced run") +
                                 (mDoc->ArgsNoAutoStart ? " (no-autostart)" : ""));
    mDoc->SavedAutoStart = false;
    forceStart = false;
  }
  if (clearModified) {
    if (rebuilt) {
      SetUserEnteredData(false);
      if (asTemplate) mDoc->ResetDefaultsSeed();
    }
    updateControlsState();
  }
  if (!mDoc->SavedSearchFile.empty()) setTitle(makeTitle(false));
  show();
  raise();
  activateWindow();
  mRows->SetObjFocus(0);
  if (mDoc->ArgsHasBadItems) {
    showMessage(
        Tr::BadSavedSearch().replace("^0", QFile::decodeName(QByteArray::fromStdString(mDoc->SavedSearchFile))));
    return;
  }
  // A long document's rows are still being made: whether Find may be
  // pressed is known once they are (doFind waits for them).
  if ((mDoc->SavedAutoStart || forceStart) && (mFindBut->isEnabled() || mRows->Building())) {
    mFindStartTimerAsRoot = mDoc->ArgsRunAsRoot && !App::RunsAsRoot();
    if (mFindStartTimerAsRoot) {
      // Starting by itself as root is not for a document to decide.
      askToRunAsRoot(std::nullopt);
      return;
    }
    mFindStartTimer.start();
  }
}
