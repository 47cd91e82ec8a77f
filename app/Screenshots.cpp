#include "app/Screenshots.h"

#include <QDir>
#include <QLinearGradient>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPdfWriter>
#include <QPixmap>
#include <QPointer>
#include <QSignalBlocker>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <memory>
#include <set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>

#include "core/Exceptions.h"
#include "fs/Ref.h"
#include "results/FindResults.h"
#include "results/FoundItem.h"
#include "search/SaveableSearchInfo.h"
#include "search/SearchHit.h"
#include "windows/results/ResultsWin.h"
#include "prefs/HotkeyRecorder.h"
#include "prefs/PrefsWin.h"
#include "prefs/VolumesSheet.h"
#include "search/SaveableSearchInfo.h"
#include "search/SpecialFolderGroup.h"
#include "ui/AboutWin.h"
#include "windows/results/FileGrid.h"
#include "windows/results/QuickLookPanel.h"
#include "ui/MenuBar.h"
#include "ui/WindowsMenu.h"
#include "ui/DocumentationWindow.h"
#include "ui/AppShell.h"
#include "windows/find/FindWin.h"

namespace Screenshots {

namespace {
// A find window with rows of several kinds: text, a time span, a size, a
// label and an option (not started, not stored).
QWidget* FindWindowPicture() {
  auto doc = std::make_shared<SaveableSearchInfo>();
  doc->SetTitleAndArgs(
      "", {"#1", "-", "0\t9\treport", "4\t3\t-3#5", "6\t1\t10 MB", "5\t0\t6", "15\t1\t", "-", "NoAutoStart"});
  auto* w = new FindWin;
  w->DoFindFromSavedInfo(doc, true, false, false);
  return w;
}

// A find window with its Window menu open: the window and the menu are
// drawn into one picture (a menu is a window of its own), the menu hanging
// from its title in the window's menu bar, as the user sees it.
QWidget* MenuOpenPicture() {
  QWidget* w = FindWindowPicture();
  w->show();
  QMenuBar* bar = Menu::MenuBarOf(w);
  QMenu* menu = Menu::Bar().windowsMenu();
  if (!bar || !menu) return w;
  emit menu->aboutToShow();  // the enabling pass and the window list
  menu->ensurePolished();
  menu->resize(menu->sizeHint());
  const QPixmap window = w->grab();
  const QPixmap shown = menu->grab();
  const QRect title = bar->actionGeometry(menu->menuAction());
  const QPoint at = bar->mapTo(w, title.bottomLeft() + QPoint(0, 1));
  QPixmap picture(std::max(window.width(), at.x() + shown.width()), std::max(window.height(), at.y() + shown.height()));
  picture.fill(Qt::transparent);
  {
    QPainter p(&picture);
    p.drawPixmap(0, 0, window);
    p.fillRect(QRect(bar->mapTo(w, title.topLeft()), title.size()), w->palette().highlight());
    p.setPen(w->palette().highlightedText().color());
    p.drawText(QRect(bar->mapTo(w, title.topLeft()), title.size()), Qt::AlignCenter, menu->title());
    p.drawPixmap(at, shown);
  }
  auto* label = new QLabel;
  label->setAttribute(Qt::WA_DeleteOnClose);
  label->setWindowTitle(QString(w->windowTitle()).remove(QStringLiteral("[*]")));
  label->setPixmap(picture);
  label->resize(picture.size());
  QObject::connect(label, &QObject::destroyed, w, &QObject::deleteLater);
  w->hide();
  label->show();
  return label;
}

// The hot-key pane with a key chosen, shown as it looks in a writable
// process; nothing is stored and no helper is started for the picture.
QWidget* HotkeyPanePicture() {
  auto* pane = new HotkeyRecorder;
  pane->setAttribute(Qt::WA_DeleteOnClose);
  pane->setWindowTitle(QStringLiteral("Hot Key"));
  HotkeyRecorder::mChosenHotkey = HotkeyRecorder::Hotkey{0x1000 | 0x800, 49};
  HotkeyRecorder::gHotkeyInFinderOnly = false;
  pane->mCanAccessLoginItems = true;
  {
    const QSignalBlocker a(pane->HotkeyGlobally), b(pane->AtLoginChk);
    pane->HotkeyGlobally->setChecked(true);
    pane->AtLoginChk->setChecked(true);
  }
  pane->showHotKey(HotkeyRecorder::mChosenHotkey);
  pane->show();
  return pane;
}

// The preferences window showing the hot key of the step before. No helper
// is started for the picture: the start-up check counts as done, and the
// pane's radio buttons are already in step (bringing them in step is a
// change of the key's mode, which restarts the helper).
QWidget* PreferencesPicture() {
  HotkeyRecorder::gDidCheck = true;
  PrefsWin* w = PrefsWin::Instance();
  {
    HotkeyRecorder* pane = w->HotkeyRecorder1;
    const QSignalBlocker a(pane->HotkeyGlobally), b(pane->HotkeyFinderOnly);
    pane->HotkeyGlobally->setChecked(!HotkeyRecorder::gHotkeyInFinderOnly);
    pane->HotkeyFinderOnly->setChecked(HotkeyRecorder::gHotkeyInFinderOnly);
  }
  return PrefsWin::ShowInstance();
}

// The special-folders sheet with a few rules, on its own (the preferences
// window of the step before is on its way out); nothing is stored.
QWidget* SpecialFoldersPicture() {
  SpecialFolderGroup rules;
  const std::string home = QDir::homePath().toStdString();
  rules.Add("/", SpecialFolderHandling::None);
  rules.Add(home + "/.cache", SpecialFolderHandling::Exclude);
  rules.Add(home + "/Projects/build", SpecialFolderHandling::Exclude);
  rules.Add("/Volumes/Backup", SpecialFolderHandling::SearchSlowly);
  return VolumesSheet::Present(nullptr, &rules, nullptr);
}

// A results window on the list page with 10,000 found files of a throw-away
// folder (sizes and dates vary; the folder goes with the window).
QWidget* ResultsWindowPicture() {
  auto* dir = new QTemporaryDir;
  if (!dir->isValid()) {
    delete dir;
    return nullptr;
  }
  const std::string root = dir->path().toStdString();
  const char* folders[] = {"Projects", "Documents", "Invoices", "Photos 2026", "Music"};
  const char* stems[] = {"report", "notes", "summary", "draft", "invoice", "holiday", "track", "budget"};
  const char* exts[] = {".txt", ".pdf", ".odt", ".png", ".md", ".flac", ".ods", ".jpg"};
  auto results = std::make_shared<FindResults>();
  for (const char* f : folders) ::mkdir((root + "/" + f).c_str(), 0755);
  for (int i = 0; i < 10000; ++i) {
    const std::string folder = root + "/" + folders[i % 5];
    const std::string name = std::string(stems[(i / 5) % 8]) + "-" + std::to_string(1000 + i) + exts[(i / 3) % 8];
    const std::string path = folder + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) continue;
    if (::ftruncate(fd, off_t((i * 7919) % 5000000)) != 0) {}
    const timespec times[2] = {{1767225600 + i * 3571, 0}, {1767225600 + i * 3571, 0}};
    ::futimens(fd, times);
    ::close(fd);
    SearchHit h;
    if (auto ref = MacFS::Ref::FromPOSIXPathNotFollowingSymlink(path)) h.item = *ref;
    h.parent = MacFS::Ref::FromPOSIXPathNotFollowingSymlink(folder);
    h.catalogName = name;
    h.parentPath = folder + "/";
    h.nodeID = h.item.NodeID();
    h.whichInfo = 0;
    results->AddItem(FoundItem::Make(h));
  }
  ResultsWin* w = ResultsWin::Create(results, SaveableSearchInfo::CloneForResultsWin("report", {"/", "-", "-"}, false));
  QObject::connect(w, &QObject::destroyed, [dir] { delete dir; });
  w->switchView(0);
  w->resize(900, 520);
  return w;
}

// The results window on its icon page with cells of `size` pixels, two cells
// selected.
QWidget* ResultsGridPicture(int size) {
  auto* w = qobject_cast<ResultsWin*>(ResultsWindowPicture());
  if (!w) return nullptr;
  w->switchView(2);
  w->gridList()->mySetGridSize(size);
  return w;
}

bool ResultsGridReady(QWidget* widget) {
  auto* r = qobject_cast<ResultsWin*>(widget);
  if (!r || !r->DataReady() || r->gridList()->ItemCount() == 0) return false;
  if (r->gridList()->SelectionCount() == 0) {
    r->gridList()->SelectCells({1, 2});
    r->gridList()->SetFocus();
    return false;
  }
  const int waits = r->property("shotWaits").toInt() + 1;
  r->setProperty("shotWaits", waits);
  return waits > 20;
}

// The results window on its tree page: two folders open, one match selected.
QWidget* ResultsTreePicture() {
  auto* w = qobject_cast<ResultsWin*>(ResultsWindowPicture());
  if (!w) return nullptr;
  w->switchView(1);
  return w;
}

bool ResultsTreeReady(QWidget* widget) {
  auto* r = qobject_cast<ResultsWin*>(widget);
  if (!r || !r->DataReady() || r->treeList()->ItemCount() == 0) return false;
  FileListBox* t = r->treeList();
  if (t->SelectionCount() == 0) {
    // Open the folders down to the throw-away folder, then two of its five.
    const std::set<std::string> shut = {"Invoices", "Photos 2026", "Music"};
    for (int row = 0; row < t->ItemCount(); ++row) {
      const FileListModel::RowInfo info = t->Model()->Info(row);
      if (info.folderRow && !info.expanded && !shut.count(info.item->ClassicName())) t->ExpandRow(row);
    }
    for (int row = 0; row < t->ItemCount(); ++row)
      if (!t->Model()->Info(row).folderRow) {
        t->SetListIndex(row + 2);
        break;
      }
    t->SetFocus();
    return false;
  }
  // A second for the kinds the collectors fill in.
  const int waits = r->property("shotWaits").toInt() + 1;
  r->setProperty("shotWaits", waits);
  return waits > 20;
}

// The preview panel showing the file `path` of the throw-away folder `dir`,
// which goes with the panel (at once when no panel opens).
QWidget* PreviewOf(QTemporaryDir* dir, const QString& path) {
  QuickLookPanel::ShowFiles({FolderItem(path.toStdString())}, nullptr);
  QuickLookPanel* panel = QuickLookPanel::Current();
  if (!panel) {
    delete dir;
    return nullptr;
  }
  QObject::connect(panel, &QObject::destroyed, [dir] { delete dir; });
  return panel;
}

// The preview panel showing a picture.
QWidget* QuickLookPicture() {
  auto* dir = new QTemporaryDir;
  if (!dir->isValid()) {
    delete dir;
    return nullptr;
  }
  QImage img(1200, 800, QImage::Format_RGB32);
  QPainter p(&img);
  QLinearGradient g(0, 0, 1200, 800);
  g.setColorAt(0, QColor(0x2E, 0x6F, 0xB5));
  g.setColorAt(1, QColor(0xF2, 0xA6, 0x3B));
  p.fillRect(img.rect(), g);
  p.setBrush(QColor(255, 255, 255, 200));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPoint(820, 260), 120, 120);
  p.end();
  const QString path = dir->filePath(QStringLiteral("holiday-1021.png"));
  img.save(path);
  return PreviewOf(dir, path);
}

// The preview panel showing the first pages of a PDF document.
QWidget* QuickLookPdfPicture() {
  auto* dir = new QTemporaryDir;
  if (!dir->isValid()) {
    delete dir;
    return nullptr;
  }
  const QString path = dir->filePath(QStringLiteral("Quarterly report.pdf"));
  {
    QPdfWriter pdf(path);
    pdf.setPageSize(QPageSize(QPageSize::A5));
    pdf.setResolution(300);
    QPainter p(&pdf);
    const QRect page(QPoint(0, 0), pdf.pageLayout().paintRectPixels(pdf.resolution()).size());
    for (int i = 0; i < 2; ++i) {
      if (i > 0) pdf.newPage();
      QFont title = p.font();
      title.setPointSize(20);
      title.setBold(true);
      p.setFont(title);
      p.setPen(QColor(0x2E, 0x6F, 0xB5));
      p.drawText(QRect(0, 0, page.width(), 200), Qt::AlignLeft | Qt::AlignVCenter,
                 i == 0 ? QStringLiteral("Quarterly report") : QStringLiteral("Figures"));
      QFont body = p.font();
      body.setPointSize(10);
      body.setBold(false);
      p.setFont(body);
      p.setPen(Qt::black);
      p.drawText(QRect(0, 240, page.width(), 600), Qt::TextWordWrap,
                 QStringLiteral("Sales rose in every region this quarter. The new stores opened on time, and the "
                                "online shop now takes a third of all orders. The figures on the next page compare "
                                "each month with the same month last year."));
      for (int bar = 0; bar < 6; ++bar) {
        const int h = 150 + ((bar * 37 + i * 53) % 5) * 90;
        p.fillRect(QRect(60 + bar * 200, 1500 - h, 140, h),
                   bar % 2 ? QColor(0xF2, 0xA6, 0x3B) : QColor(0x2E, 0x6F, 0xB5));
      }
    }
  }
  return PreviewOf(dir, path);
}

}  // namespace

std::vector<Step> Steps() {
  return {
      {QStringLiteral("find-window"), [] { return FindWindowPicture(); }},
      {QStringLiteral("window-menu"), [] { return MenuOpenPicture(); }},
      {QStringLiteral("hotkey-pane"), [] { return HotkeyPanePicture(); }},
      {QStringLiteral("about-window"), []() -> QWidget* { return AboutWin::Instance(); }},
      {QStringLiteral("documentation-window"), []() -> QWidget* { return DocumentationWindow::ShowInstance(); }},
      {QStringLiteral("preferences-window"), [] { return PreferencesPicture(); }},
      {QStringLiteral("special-folders-sheet"), [] { return SpecialFoldersPicture(); }},
      {QStringLiteral("results-window"), [] { return ResultsWindowPicture(); },
       [](QWidget* w) {
         auto* r = qobject_cast<ResultsWin*>(w);
         if (!r || !r->DataReady() || r->flatList()->ItemCount() == 0) return false;
         // One row selected, so the path list shows its folders.
         if (r->flatList()->SelectionCount() == 0) {
           r->flatList()->SetListIndex(3);
           return false;
         }
         // A second for the kinds the collectors fill in.
         const int waits = r->property("shotWaits").toInt() + 1;
         r->setProperty("shotWaits", waits);
         return waits > 20;
       }},
      {QStringLiteral("results-tree"), [] { return ResultsTreePicture(); }, ResultsTreeReady},
      {QStringLiteral("results-grid-small"), [] { return ResultsGridPicture(80); }, ResultsGridReady},
      {QStringLiteral("results-grid-large"), [] { return ResultsGridPicture(180); }, ResultsGridReady},
      {QStringLiteral("quick-look"), [] { return QuickLookPicture(); },
       [](QWidget* w) {
         auto* p = qobject_cast<QuickLookPanel*>(w);
         return p && !p->ImageShown().isNull();
       }},
      {QStringLiteral("quick-look-pdf"), [] { return QuickLookPdfPicture(); },
       [](QWidget* w) {
         auto* p = qobject_cast<QuickLookPanel*>(w);
         return p && (p->PdfPagesShown() > 0 || p->CurrentMode() != QuickLookPanel::Mode::Pdf);
       }},
  };
}

namespace {

struct Run {
  QString folder;
  std::vector<Step> steps;
  size_t next = 0;
  std::function<void()> done;
};

void runNext(std::shared_ptr<Run> run);

// Saves the window once the window system shows it (checked every 50 ms, at
// most 5 s), then closes it and goes on.
void whenShown(std::shared_ptr<Run> run, QPointer<QWidget> w, const QString& name, int triesLeft,
               std::function<bool(QWidget*)> ready) {
  if (!w) {
    runNext(run);
    return;
  }
  QWindow* handle = w->windowHandle();
  if ((!handle || !handle->isExposed() || (ready && !ready(w))) && triesLeft > 0) {
    QTimer::singleShot(50, [run, w, name, triesLeft, ready] { whenShown(run, w, name, triesLeft - 1, ready); });
    return;
  }
  const QString path = QDir(run->folder).filePath(name + QStringLiteral(".png"));
  if (!w->grab().save(path)) Exceptions::LogToFile("could not save screenshot " + path.toStdString());
  // Hidden, not closed: a close would let the application quit when it was
  // the last window.
  w->hide();
  w->deleteLater();
  QTimer::singleShot(0, [run] { runNext(run); });
}

void runNext(std::shared_ptr<Run> run) {
  if (run->next >= run->steps.size()) {
    if (run->done) run->done();
    return;
  }
  const Step step = run->steps[run->next++];
  QWidget* w = step.open ? step.open() : nullptr;
  whenShown(run, w, step.name, 100, step.ready);
}

}  // namespace

void Take(const QString& folder, std::function<void()> done) {
  QDir().mkpath(folder);
  auto run = std::make_shared<Run>();
  run->folder = folder;
  run->steps = Steps();
  run->done = std::move(done);
  runNext(run);
}

}  // namespace Screenshots
