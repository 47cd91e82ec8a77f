// The item actions every results view shares.
//
// Shape of an action: the selection is taken from the view once (its
// displayed rows, turned into found items at once), a question may follow
// (asynchronous, on the view's window), the disk work runs on a pool thread
// with its own copies of the items and files, and its outcome comes back to
// the event loop, where reports are shown and the window is told which items
// may have changed. A step after a question or after background work finds
// the window through a `HostRef`: the window's interface plus a guarded
// pointer to its widget, so a window closed meanwhile is never touched.
//
// Move to Trash and Delete Immediately are in ItemActionsTrash.cpp, the
// context menu and Open With in ItemActionsContextMenu.cpp; what the
// three files share is declared in ItemActionsInternal.h.
#include "windows/results/ItemActions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <pwd.h>

#include "core/AppServices.h"
#include "core/AsInvokingUser.h"
#include "core/Exceptions.h"
#include "core/Tr.h"
#include "fs/Applications.h"
#include "fs/BSD.h"
#include "fs/CFURL.h"
#include "fs/FileOps.h"
#include "fs/Ref.h"
#include "fs/URLResource.h"
#include "fs/Workspace.h"
#include "platform/Privileges.h"
#include "results/ColumnAccessors.h"
#include "results/FoundItem.h"
#include "ui/AsyncDialog.h"
#include "ui/MenuBar.h"
#include "ui/FolderChooser.h"
#include "ui/FinderAppleEvents.h"
#include "ui/MessageDialogs.h"
#include "ui/OffLoop.h"
#include "windows/results/ClipboardMimeData.h"
#include "windows/results/DragMimeData.h"
#include "windows/results/ItemActionsInternal.h"
#include "windows/results/DisplayItem.h"
#include "windows/results/ListActions.h"
#include "windows/results/ViewCellRef.h"

namespace ItemActions {
using namespace detail;

namespace {

// ---------------------------------------------------------------- services

std::mutex gServicesMutex;
Services gTestServices;
QuickLookHooks gQuickLook;

Services defaultServices() {
  Services s;
  s.open = [](const std::vector<FolderItem>& files, const FolderItem& app, std::vector<Files::ItemFailure>& notOpened) {
    return LaunchServices::OpenItemsWithApp(files, app, 1, &notOpened);
  };
  s.reveal = [](const std::vector<FolderItem>& files, bool activate, std::function<void()> notShown) {
    FinderAppleEvents::RevealItemsInFinder(files, activate, std::move(notShown));
  };
  s.showInfo = [](const FolderItem& file, bool activate, std::function<void()> notShown) {
    FinderAppleEvents::ShowInfoOfItemInFinder(file, activate, std::move(notShown));
  };
  s.trashBatch = [](const std::vector<FolderItem>& batch,
                    std::function<void(std::vector<FolderItem>, std::vector<FolderItem>)> finished) {
    Files::MoveItemsToTrashWithErrorHandling(
        batch, [finished](const std::vector<FolderItem>& moved, const std::vector<FolderItem>& notMoved,
                          const std::optional<Cocoa::NSError>&) { finished(moved, notMoved); });
  };
  s.trashRetry = [](const std::vector<FolderItem>& files) {
    bool hadError = false, allDone = false;
    std::string text;
    std::vector<Files::ItemFailure> notMoved;
    Files::MoveItemsToTrashViaFinder(files, hadError, allDone, text, &notMoved);
    return hadError ? notMoved : std::vector<Files::ItemFailure>();
  };
  s.runDrag = [](QDrag* drag) {
    return int(drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction));
  };
  s.chooseFolder = [](QWidget* window, std::function<void(FolderItem)> chosen) {
    QFileDialog* dialog = UI::MakeFolderChooser(window);
    QPointer<QFileDialog> d(dialog);
    UI::Show(dialog, window ? static_cast<QObject*>(window) : qApp, [d, chosen](int result) {
      if (result != QDialog::Accepted || !d || d->selectedFiles().isEmpty()) return chosen(FolderItem());
      chosen(FolderItem(QFile::encodeName(d->selectedFiles().front()).toStdString()));
    });
  };
  s.runsAsRoot = [] { return App::RunsAsRoot(); };
  return s;
}

/// The files of the items that still exist, in item order. A path that names
/// another item than the one found by now is left out: whatever is done to
/// these files (opened, with another program too) was meant for the items.
/// In the root copy an item known by no identity is left out too.
std::vector<FolderItem> existingFiles(const Items& items) {
  std::vector<FolderItem> files;
  for (const auto& item : items) {
    FolderItem f = item->GetFolderItem();
    if (f.IsNull() || !f.Exists()) continue;
    auto ref = item->ActionRef();
    if (!ref || !ref->Exists()) continue;
    // Known as the item found: what reads it for a look checks that.
    files.push_back(f.WithIdentity(ref->Device(), ref->Inode()));
  }
  return files;
}

QString withLineFeeds(QString text) { return text.replace(QLatin1Char('\r'), QLatin1Char('\n')); }

// Why the root copy handed an item to no program: its path is one someone
// but root can change, so the program would run as the invoking user, who
// cannot read it.
std::string notOpenedText(const Files::ItemFailure& f) {
  std::string user = std::to_string(App::InvokingUid());
  passwd pw{};
  passwd* found = nullptr;
  char buf[4096];
  if (::getpwuid_r(App::InvokingUid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name)
    user = found->pw_name;
  return Tr::NotOpenedAsUser()
      .replace(QLatin1String("$0"), QString::fromLocal8Bit(user.data(), qsizetype(user.size())))
      .replace(QLatin1String("$1"), QString::fromLocal8Bit(std::strerror(f.err ? f.err : EIO)))
      .toStdString();
}

/// What came of an open: the status and the items handed to no program.
struct OpenOutcome {
  int32_t status = 0;
  QString notOpened;  ///< the report of those items; empty when none
};

// The status and the items not opened are said in one alert.
void reportOpenOutcome(const HostRef& host, const OpenOutcome& outcome) {
  if (outcome.status == 0 && outcome.notOpened.isEmpty()) return;
  QApplication::beep();
  UITools::BringSelfToFront();
  QStringList parts;
  if (outcome.status != 0)
    parts << (outcome.status == 1 ? Tr::ChosenAppDoesNotExist()
                                  : Tr::OpeningFailedWithError() + QString::number(outcome.status));
  if (!outcome.notOpened.isEmpty()) parts << outcome.notOpened;
  UITools::ShowMsg(host.window(), parts.join(QStringLiteral("\n\n")), QString(), host.context());
}

}  // namespace

namespace detail {

// The services in use: the defaults with the test's members over them.
Services services() {
  Services s = defaultServices();
  std::lock_guard<std::mutex> g(gServicesMutex);
  const Services& t = gTestServices;
  if (t.open) s.open = t.open;
  if (t.reveal) s.reveal = t.reveal;
  if (t.showInfo) s.showInfo = t.showInfo;
  if (t.trashBatch) s.trashBatch = t.trashBatch;
  if (t.trashRetry) s.trashRetry = t.trashRetry;
  if (t.runDrag) s.runDrag = t.runDrag;
  if (t.chooseFolder) s.chooseFolder = t.chooseFolder;
  if (t.runsAsRoot) s.runsAsRoot = t.runsAsRoot;
  return s;
}

// ---------------------------------------------------------------- helpers

HostRef hostOf(FileListBoxInterface& view) {
  HostRef r;
  r.host = view.GetWindow();
  if (r.host) {
    r.widget = r.host->HostWidget();
    r.hadWidget = r.widget != nullptr;
  }
  return r;
}

// More items than this are let go of on a pool thread.
constexpr size_t kReleaseAsideAbove = 10000;

SharedItems share(Items items) {
  return SharedItems(new Items(std::move(items)), [](const Items* p) {
    // A million references let go of cost a turn some tens of milliseconds.
    QCoreApplication* app = QCoreApplication::instance();
    if (p->size() > kReleaseAsideAbove && app && QThread::currentThread() == app->thread())
      UI::OffLoop("zv-items-release", [p] { delete p; });
    else
      delete p;
  });
}

void tellWindow(const HostRef& host, SharedItems items, bool invalidateRows, bool force) {
  if (ResultsViewHost* h = host.get()) h->UpdateIfItemsChanged(std::move(items), invalidateRows, force);
}

// Visibility and labels that could not be changed are counted in one alert.
void reportItemsNotChanged(const HostRef& host, int failures) {
  if (failures <= 0) return;
  UITools::ShowMsg(host.window(), Tr::ModificationFailure_Title(),
                   withLineFeeds(Tr::ModificationFailure_Msg().replace("^0", QString::number(failures))),
                   host.context());
}

Items itemsOf(std::vector<TakenRow> rows) {
  Items items;
  items.reserve(rows.size());
  for (TakenRow& row : rows) items.push_back(std::move(row.item));
  return items;
}

/// The rows' items, those without one left out.
Items itemsIn(const std::vector<TakenRow>& rows) {
  Items items;
  items.reserve(rows.size());
  for (const TakenRow& row : rows)
    if (row.item) items.push_back(row.item);
  return items;
}

bool altHeld() { return QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier; }
bool ctrlHeld() { return QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier; }

std::function<void()> notShownReport(const HostRef& host) {
  auto said = std::make_shared<bool>(false);
  return [host, said] {
    if (*said) return;
    *said = true;
    UITools::ShowMsg(host.window(), Tr::ModificationFailure_Title(), Tr::FileManagerDidNotShow(), host.context());
  };
}

/// Opens the items' existing files with `app` (null: each with its own).
void openItems(const HostRef& host, const Items& items, const FolderItem& app) {
  Services s = services();
  UI::OffLoop(
      "zv-open", host.context(),
      [items, app, open = s.open]() -> OpenOutcome {
        const std::vector<FolderItem> files = existingFiles(items);
        if (files.empty()) return {};
        std::vector<Files::ItemFailure> notOpened;
        OpenOutcome outcome;
        outcome.status = open(files, app, notOpened);
        if (!notOpened.empty()) outcome.notOpened = FailureReport(notOpened, notOpenedText);
        return outcome;
      },
      [host](const OpenOutcome& outcome) { reportOpenOutcome(host, outcome); });
}

}  // namespace detail

// ================================================================ selection

ConfirmationText ConfirmationTexts(int count, const QString& verb, const QString& detail) {
  const QString n = QString::number(count);
  const QString v = verb.toLower();
  ConfirmationText t;
  t.message = Tr::Are_you_sure_to_0_1_it().replace("$0", v).replace("$1", n);
  t.explanation = Tr::You_have_selected_1_ite().replace("$1", n).replace("$0", v).replace("$2", detail);
  return t;
}

namespace detail {
void confirm(FileListBoxInterface& view, int count, const QString& verb, const QString& detail, const QString& more,
             std::function<void(bool)> done) {
  HostRef host = hostOf(view);
  QWidget* window = host.window() ? host.window() : view.ViewWidget();
  ConfirmationText t = ConfirmationTexts(count, verb, detail);
  if (!more.isEmpty()) t.explanation += "\n\n" + more;
  UITools::ShowMessageDialog(window, "ask", QString(), "*", QString(), t.message, t.explanation,
                             window ? static_cast<QObject*>(window) : qApp,
                             [done = std::move(done)](int code) { done(code == 1); });
}
}  // namespace detail

void ConfirmAction(FileListBoxInterface& view, int count, const QString& verb, const QString& detail,
                   std::function<void(bool)> done) {
  confirm(view, count, verb, detail, QString(), std::move(done));
}

PossibleOperations DeterminePossibleOperations(const Rows& rows) {
  PossibleOperations ops;
  for (const auto& row : rows) {
    if (ops.canMoveToTrash && ops.canHide && ops.canUnhide && ops.hasFolder) break;
    if (!row || !row->item) break;
    const FoundItem& item = *row->item;
    if (!ops.canMoveToTrash && item.CanBeMovedToTrash()) ops.canMoveToTrash = true;
    if (!ops.canHide && item.CanBeHidden()) ops.canHide = true;
    if (!ops.canUnhide && item.CanBeUnhidden()) ops.canUnhide = true;
    if (!ops.hasFolder && item.IsFolder()) ops.hasFolder = true;
  }
  return ops;
}

QString VerbFor(ItemAction action) {
  const int code = int(action);
  if (code >= 100 && code <= 107) return Tr::verb_set_label_of();
  switch (action) {
    case ItemAction::Open: return Tr::verb_open();
    case ItemAction::Reveal: return Tr::verb_reveal();
    case ItemAction::GetInfo: return Tr::verb_get_info();
    case ItemAction::QuickLook: return Tr::verb_quicklook();
    case ItemAction::Hide: return Tr::verb_hide();
    case ItemAction::Unhide: return Tr::verb_unhide();
    case ItemAction::MakeAlias: return Tr::verb_createAlias();
    default: return QString();
  }
}

// ================================================================ the actions

namespace {

void makeAliases(const HostRef& host, const Items& items) {
  Services s = services();
  s.chooseFolder(host.window(), [host, items](FolderItem folder) {
    if (folder.IsNull()) return;
    // Every link not made is named in one report, with why: the log alone
    // leaves the user guessing whether anything was made.
    using Failures = std::vector<Files::ItemFailure>;
    auto failed = [](Failures& failures, FolderItem item, int err) {
      failures.push_back(Files::ItemFailure{std::move(item), MacFS::CodeFromErrno(err), err});
    };
    UI::OffLoop(
        "zv-make-alias", nullptr,
        [items, folder, failed] {
          Failures failures;
          const CoreFoundation::CFURL folderURL(folder);
          // The links go in through the chosen folder held open from the
          // checks to the writes (through real folders only in the root
          // copy); in the root copy they are made with the user's identity
          // where the user may write the folder, so they are the user's.
          int err = 0;
          const int dirfd = Files::OpenFolderForChange(folder.NativePath(), err);
          if (dirfd < 0) {
            Exceptions::SystemErrorLog("Failed to write aliases into " + folderURL.StringValue() + ": " +
                                       std::strerror(err));
            failed(failures, folder, err ? err : EIO);
            return failures;
          }
          // The items are read with this job's right to read, as the search
          // read them (in the root copy an item in a folder only root may
          // read is linked too); only the links' making below is the user's
          // or the administrator's act.
          struct Link {
            FolderItem file;
            std::string data, name;
          };
          std::vector<Link> links;
          for (FolderItem file : existingFiles(items)) {
            const std::string path = file.NativePath();
            if (BSD::IsSymlink(path)) file = Files::FollowAlias(file);
            std::optional<std::string> data;
            errno = 0;
            try {
              data = Cocoa::SimpleNSURL(CoreFoundation::CFURL(file)).BookmarkData(1024);
            } catch (...) {}
            if (!data) {
              const int dataErr = errno ? errno : EIO;
              Exceptions::SystemErrorLog("Failed to create bookmark data for " + file.NativePath());
              failed(failures, file, dataErr);
              continue;
            }
            std::string name = Files::TrueName(file);
            links.push_back(Link{std::move(file), std::move(*data), std::move(name)});
          }
          std::optional<App::AsInvokingUser> asUser;
          // In a folder only root may write: the right to write there, and
          // the links are root's, for this one call.
          std::optional<Privileges::Raise> raised;
          if (App::RunsAsRoot() && Files::InvokingUserMayWriteIn(dirfd))
            asUser.emplace();
          else if (App::RunsAsRoot())
            raised.emplace(Privileges::kDacOverride | Privileges::kFowner | Privileges::kChown);
          for (Link& link : links) {
            const FolderItem& file = link.file;
            const std::optional<std::string> data = std::move(link.data);
            std::string name = std::move(link.name);
            struct stat st;
            if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
              name += " alias";
              if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                if (!S_ISLNK(st.st_mode)) {
                  Exceptions::SystemErrorLog("Error creating alias: A non-alias file exists already at " +
                                             folder.Child(name).NativePath());
                  failed(failures, folder.Child(name), EEXIST);
                  continue;
                }
                ::unlinkat(dirfd, name.c_str(), 0);  // an earlier alias is replaced
              }
            }
            if ((asUser && !asUser->ok()) || ::symlinkat(data->c_str(), dirfd, name.c_str()) != 0) {
              const int linkErr = asUser && !asUser->ok() ? EPERM : errno;
              Exceptions::SystemErrorLog("Failed to write alias of " + file.NativePath() + " into " +
                                         folderURL.StringValue());
              failed(failures, folder.Child(name), linkErr);
            } else if (raised && ::geteuid() != 0) {
              ::fchownat(dirfd, name.c_str(), 0, 0, AT_SYMLINK_NOFOLLOW);
            }
          }
          raised.reset();
          asUser.reset();
          ::close(dirfd);
          return failures;
        },
        [host](Failures failures) {
          if (failures.empty()) return;
          UITools::ShowMsg(host.window(), Tr::ModificationFailure_Title(), FailureReport(failures), host.context());
        });
  });
}

void setHidden(const HostRef& host, const Items& items, bool hide) {
  struct Outcome {
    Items changed;
    int failures = 0;
  };
  UI::OffLoop(
      "zv-set-hidden", host.context(),
      [items, hide] {
        Outcome out;
        for (const auto& item : items) {
          if (item->IsHidden() == hide) continue;
          if (item->SetIsHidden(hide))
            out.changed.push_back(item);
          else
            ++out.failures;
        }
        return out;
      },
      [host](Outcome out) {
        reportItemsNotChanged(host, out.failures);
        tellWindow(host, share(std::move(out.changed)), true, true);
      });
}

void setLabel(const HostRef& host, const Items& items, int label) {
  struct Outcome {
    Items changed;
    int failures = 0;
  };
  UI::OffLoop(
      "zv-set-label", host.context(),
      [items, label] {
        Outcome out;
        for (const auto& item : items) {
          // Only the colour tag changes: the item's other tags stay.
          if (auto ref = item->ActionRef(); !ref) {
            if (item->Ref()) ++out.failures;  // there, but not known as the item found
          } else if (item->GetFolderItem().Exists() && !ref->SetLabel(label)) {
            ++out.failures;
          }
          item->MarkDirty();
          item->ReadTagsNow();  // the label column shows them when the window is told
          out.changed.push_back(item);
        }
        return out;
      },
      [host](Outcome out) {
        // A label that could not be set is said as a visibility that could
        // not be changed is.
        reportItemsNotChanged(host, out.failures);
        tellWindow(host, share(std::move(out.changed)), true, false);
      });
}

void perform(const HostRef& host, ItemAction action, const Items& items) {
  const int code = int(action);
  if (code >= 100) return setLabel(host, items, code - 100);
  if (action == ItemAction::Hide || action == ItemAction::Unhide)
    return setHidden(host, items, action == ItemAction::Hide);
  if (items.empty()) return;
  switch (action) {
    case ItemAction::Open: return openItems(host, items, FolderItem());
    case ItemAction::MakeAlias: return makeAliases(host, items);
    case ItemAction::Reveal:
    case ItemAction::GetInfo:
    case ItemAction::QuickLook: {
      Services s = services();
      UI::OffLoop(
          "zv-item-files", host.context(), [items] { return existingFiles(items); },
          [host, action, s](std::vector<FolderItem> files) {
            if (files.empty()) return;
            if (action == ItemAction::Reveal) {
              s.reveal(files, true, notShownReport(host));
            } else if (action == ItemAction::GetInfo) {
              const std::function<void()> notShown = notShownReport(host);
              for (size_t i = 0; i < files.size(); ++i) s.showInfo(files[i], i + 1 == files.size(), notShown);
            } else if (gQuickLook.show && QuickLookAvailable()) {
              gQuickLook.show(files, host.get());
            }
          });
      return;
    }
    default: return;
  }
}

}  // namespace

void HandleSelected(FileListBoxInterface& view, ItemAction action) {
  const int code = int(action);
  if (code >= 100) {
    const int label = code - 100;
    Exceptions::Assert(label >= 0 && label <= 7, "wrong label code");
    if (label > 7) return;
  }
  if (action == ItemAction::Expand || action == ItemAction::Collapse) {
    // Expanding is harmless at any count: no question. Without Alt every
    // folder inside opens as well.
    if (!view.ExpandSelectedRows(action == ItemAction::Expand, !altHeld())) QApplication::beep();
    return;
  }
  HostRef host = hostOf(view);
  view.TakeSelectedRows(kConfirmAbove, VerbFor(action), [host, action](std::vector<TakenRow> rows) {
    perform(host, action, itemsOf(std::move(rows)));
  });
}

// ================================================================ menus

namespace {
bool canMoveAnyToTrash(FileListBoxInterface& view) {
  return view.AnySelectedItem([](const FoundItem& item) { return item.CanBeMovedToTrash(); });
}

// The commands a selection of any items enables (Move to Trash and Quick
// Look ask more).
constexpr const char* kSelectionCommands[] = {Menu::Name::EditCopy,
                                              Menu::Name::EditCopyNames,
                                              Menu::Name::EditCopyPaths,
                                              Menu::Name::EditCopyAllColumns,
                                              Menu::Name::ResultsDeleteImmediately,
                                              Menu::Name::ResultsOpen,
                                              Menu::Name::ResultsRevealinFinder,
                                              Menu::Name::ResultsShowInfo};
}  // namespace

// Both run at every enabling pass: they look at the selection's count and,
// for Move to Trash, at its items up to the first that can go, building no
// rows.
std::vector<QString> EnabledMenuItems(FileListBoxInterface& view) {
  std::vector<QString> names;
  if (view.SelectionCount() <= 0) return names;
  for (const char* name : kSelectionCommands) names.push_back(QLatin1String(name));
  if (canMoveAnyToTrash(view)) names.push_back(QLatin1String(Menu::Name::ResultsMoveToTrash));
  if (QuickLookAvailable()) names.push_back(QLatin1String(Menu::Name::ResultsQuickLook));
  return names;
}

bool MenuItemEnabled(FileListBoxInterface& view, const QString& itemName) {
  const bool trash = Menu::Is(itemName, Menu::Name::ResultsMoveToTrash);
  const bool quickLook = Menu::Is(itemName, Menu::Name::ResultsQuickLook);
  const bool plain = std::any_of(std::begin(kSelectionCommands), std::end(kSelectionCommands),
                                 [&](const char* name) { return Menu::Is(itemName, name); });
  if (!trash && !quickLook && !plain) return false;
  if (view.SelectionCount() <= 0) return false;
  if (trash) return canMoveAnyToTrash(view);
  if (quickLook) return QuickLookAvailable();
  return true;
}

bool HandleMenuCommand(FileListBoxInterface& view, const QString& itemName) {
  using Menu::Is;
  namespace N = Menu::Name;
  if (Is(itemName, N::EditCopy)) return EditCopy(view, view.ShownColumnTypes().empty() ? CopyURLs : CopyAllColumns);
  if (Is(itemName, N::EditCopyNames)) return EditCopy(view, CopyNames);
  if (Is(itemName, N::EditCopyPaths)) return EditCopy(view, CopyPaths);
  if (Is(itemName, N::EditCopyAllColumns)) return EditCopy(view, CopyAllColumns);
  if (Is(itemName, N::ResultsMoveToTrash)) {
    MoveToTrash(view);
    return true;
  }
  if (Is(itemName, N::ResultsDeleteImmediately)) {
    DeleteItems(view);
    return true;
  }
  static const std::pair<const char*, ItemAction> actions[] = {{N::ResultsOpen, ItemAction::Open},
                                                               {N::ResultsRevealinFinder, ItemAction::Reveal},
                                                               {N::ResultsShowInfo, ItemAction::GetInfo},
                                                               {N::ResultsQuickLook, ItemAction::QuickLook}};
  for (const auto& [name, action] : actions)
    if (Is(itemName, name)) {
      HandleSelected(view, action);
      return true;
    }
  return false;
}

// ================================================================ copy and drag

namespace {

/// What the copy needs of one row, taken on the event loop (the row's list
/// is a widget); the texts are then made on any thread.
struct CopyRow {
  std::shared_ptr<FoundItem> item;
  int32_t row = 0;
  int32_t indent = 0;
  std::shared_ptr<const std::vector<std::string>> types;
};

/// The clipboard's contents as the platform hands them out: the text, and
/// the file URLs as the bytes of their two forms, made on any thread, so
/// that the event loop only puts them into the clipboard's data
/// (ClipboardMimeData.h).
struct CopyContent {
  bool hasText = false;
  QString text;
  QByteArray uriList;  // text/uri-list: each URL and CR LF
  QByteArray gnome;    // x-special/gnome-copied-files
};

std::shared_ptr<const std::vector<std::string>> typesOf(FileListBoxInterface* list) {
  std::vector<std::string> t;
  if (list) t = list->ShownColumnTypes();
  if (t.empty()) t = {"name"};
  return std::make_shared<const std::vector<std::string>>(std::move(t));
}

std::vector<CopyRow> copyRows(const Rows& rows, int mode) {
  std::vector<CopyRow> out;
  out.reserve(rows.size());
  std::map<const ViewHandle*, std::shared_ptr<const std::vector<std::string>>> typesOfList;
  for (const auto& row : rows) {
    if (!row || !row->item) continue;
    CopyRow r{row->item, row->tmpRow, row->indentLevel, nullptr};
    if (mode == CopyAllColumns || mode == CopyNames) {
      auto& types = typesOfList[row->theList.get()];
      if (!types) types = typesOf(row->List());
      r.types = types;
    }
    out.push_back(std::move(r));
  }
  return out;
}

// Any thread.
CopyContent copyContent(const std::vector<CopyRow>& rows, int mode, bool hierarchical) {
  QStringList lines;
  CopyContent c;
  ViewCellRef cell(nullptr, nullptr);  // unbound: texts as they are now, nothing queued
  for (const CopyRow& row : rows) {
    FoundItem& item = *row.item;
    if (mode == CopyPaths) {
      const std::string p = item.POSIXPath();
      lines << QString::fromLocal8Bit(p.data(), qsizetype(p.size()));
      continue;
    }
    if (mode == CopyAllColumns || mode == CopyURLs) {
      const std::string url = item.URL();
      if (!url.empty()) {
        const QByteArray encoded = QUrl::fromEncoded(QByteArray::fromStdString(url)).toEncoded();
        c.uriList += encoded + "\r\n";
        c.gnome += "\n" + encoded;
      }
    }
    if ((mode == CopyAllColumns || mode == CopyNames) && row.types) {
      try {
        const size_t count = mode == CopyNames ? 1 : row.types->size();
        cell.SetRow(row.row);
        QStringList cells;
        for (size_t col = 0; col < count; ++col) {
          cell.SetCol(int32_t(col));
          FoundItem::TextualResult fn = ColumnAccessors::ColumnTextAccessor((*row.types)[col]);
          cells << (fn ? QString::fromStdString(fn(item, &cell)) : QString());
        }
        QString line = cells.join('\t');
        if (mode == CopyNames && hierarchical) line.prepend(QString(std::clamp(row.indent, 0, 64), '\t'));
        lines << line;
      } catch (const std::exception& e) {
        Exceptions::LogException("", e);
      }
    }
  }
  // File managers of the GNOME family paste files from this form.
  if (!c.gnome.isEmpty()) c.gnome.prepend("copy");
  c.hasText = !lines.isEmpty();
  if (c.hasText) c.text = lines.join('\n');
  return c;
}

QMimeData* mimeData(const CopyContent& c) {
  if (!c.hasText && c.uriList.isEmpty()) return nullptr;
  auto* data = new ClipboardMimeData(c.uriList, c.gnome);
  if (c.hasText) data->setText(c.text);
  return data;
}

/// Above this many rows the texts are made on a pool thread (a column text
/// may read the disk: kinds, labels) and the clipboard is set when they are
/// ready.
constexpr size_t kCopyOnThreadAbove = 1000;

/// A later copy wins over an earlier one still being made.
uint64_t gCopyGeneration = 0;

}  // namespace

void SetClipboard(QMimeData* data) {
  // The data set before is deleted as the clipboard takes the new one: its
  // text and URL bytes (hundreds of megabytes after a large copy) are held
  // here first and let go of on a pool thread. Only data set here is read
  // (another program's would be asked for over the display connection).
  static QPointer<QMimeData> ours;
  QString oldText;
  QByteArray oldURLs;
  QClipboard* clipboard = QApplication::clipboard();
  if (const QMimeData* old = ours.data(); old && clipboard->mimeData() == old) {
    if (old->hasText()) oldText = old->text();
    if (old->hasFormat(QStringLiteral("text/uri-list"))) oldURLs = old->data(QStringLiteral("text/uri-list"));
  }
  clipboard->setMimeData(data);
  ours = data;
  if (oldText.size() + oldURLs.size() > (1 << 20))
    UI::OffLoop("zv-clipboard-drop", [oldText = std::move(oldText), oldURLs = std::move(oldURLs)]() mutable {
      oldText.clear();
      oldURLs.clear();
    });
}

namespace {

/// Sets the clipboard to `c` unless a later copy was asked for since copy
/// `mine` was. A copy that turns out empty (no URL at all in the URL mode)
/// leaves the clipboard as it was.
void setWhenLatest(uint64_t mine, const CopyContent& c) {
  if (mine != gCopyGeneration) return;
  if (QMimeData* data = mimeData(c)) SetClipboard(data);
}

/// Puts the rows' copy on the clipboard unless a later copy was asked for
/// since copy `mine` was; false when nothing would be written.
bool putCopyRows(std::vector<CopyRow> prepared, int mode, bool hierarchical, uint64_t mine) {
  if (prepared.empty() || mine != gCopyGeneration) return false;
  if (prepared.size() > kCopyOnThreadAbove) {
    UI::OffLoop(
        "zv-copy", nullptr,
        [prepared = std::move(prepared), mode, hierarchical] { return copyContent(prepared, mode, hierarchical); },
        [mine](CopyContent c) { setWhenLatest(mine, c); });
    return true;
  }
  QMimeData* data = mimeData(copyContent(prepared, mode, hierarchical));
  if (!data) return false;
  SetClipboard(data);
  return true;
}

}  // namespace

uint64_t NewClipboardCopy() { return ++gCopyGeneration; }

bool LatestClipboardCopy(uint64_t copy) { return copy == gCopyGeneration; }

QMimeData* ClipboardData(const Rows& rows, int mode, bool hierarchical) {
  return mimeData(copyContent(copyRows(rows, mode), mode, hierarchical));
}

bool PutIntoClipboard(const Rows& rows, int mode, bool hierarchical) {
  return putCopyRows(copyRows(rows, mode), mode, hierarchical, ++gCopyGeneration);
}

bool EditCopy(FileListBoxInterface& view, int mode) {
  if (!view.HasFocus() || view.SelectionCount() <= 0) return false;
  const bool hierarchical = view.IsHierarchical();
  const uint64_t mine = ++gCopyGeneration;
  const bool withTexts = mode == CopyAllColumns || mode == CopyNames;
  // A view without columns of its own (the grid) copies the texts of its
  // rows' list: the displayed row of one of them says which, once taken.
  const bool ownColumns = !view.ShownColumnTypes().empty();
  auto types = withTexts && ownColumns ? typesOf(&view) : nullptr;
  std::shared_ptr<ViewHandle> handle = view.Handle();
  // Taken at once (a small selection) the answer is known here; a large one
  // is taken over several turns and counts as copied.
  auto answer = std::make_shared<std::optional<bool>>();
  view.TakeSelectedRows(
      [answer, types, withTexts, handle, mode, hierarchical, mine](std::vector<TakenRow> taken) mutable {
        if (withTexts && !types && !taken.empty()) {
          FileListBoxInterface* v = handle->View();
          const DisplayItem::Ptr row = v ? v->Item(taken.front().row) : nullptr;
          types = typesOf(row ? row->List() : nullptr);
        }
        auto prepare = [types](std::vector<TakenRow> rows) {
          std::vector<CopyRow> prepared;
          prepared.reserve(rows.size());
          for (TakenRow& t : rows) prepared.push_back(CopyRow{std::move(t.item), t.row, t.indent, types});
          return prepared;
        };
        if (taken.size() <= kCopyOnThreadAbove || mine != gCopyGeneration) {
          *answer = putCopyRows(prepare(std::move(taken)), mode, hierarchical, mine);
          return;
        }
        // Many rows: even their copy rows are made on the pool thread.
        UI::OffLoop(
            "zv-copy", nullptr,
            [taken = std::move(taken), prepare, mode, hierarchical]() mutable {
              return copyContent(prepare(std::move(taken)), mode, hierarchical);
            },
            [mine](CopyContent c) { setWhenLatest(mine, c); });
        *answer = true;
      });
  return answer->value_or(true);
}

namespace {
// A file manager moves dropped files after the drop, in a job of its own that
// starts once it has their URLs: the drag is over before the files are
// gone. The window checks the dragged items at once and again at these
// times (ms after the drop) while the move finishes; a check that finds them
// moved rebuilds, later ones find nothing new.
constexpr int kMovedItemsChecksMs[] = {250, 1000, 3000, 8000};

void tellWindowOfMove(const HostRef& host, const SharedItems& moved) {
  tellWindow(host, moved, false, false);
  for (int ms : kMovedItemsChecksMs)
    QTimer::singleShot(ms, host.context(), [host, moved] { tellWindow(host, moved, false, false); });
}
}  // namespace

void DragSelectedItems(FileListBoxInterface& view, const QPoint& posInView) {
  (void)posInView;  // the drag starts at the pointer, which the platform tracks
  if (view.SelectionCount() <= 0) return;
  std::shared_ptr<ViewHandle> handle = view.Handle();
  // A large selection is taken over a few short turns; the drag starts as
  // soon as it is, the button still held. Its URLs are made at the drop
  // (DragMimeData.h).
  view.TakeSelectedRows([handle](std::vector<TakenRow> taken) {
    FileListBoxInterface* list = handle->View();
    if (!list) return;
    // The data holds the rows as taken: a list of their items made here
    // would cost this turn a pass over a million rows.
    auto rows = std::make_shared<const DragMimeData::Rows>(std::move(taken));
    bool any = false;
    std::vector<FolderItem> shown;  // the picture shows the first few
    for (const TakenRow& t : *rows) {
      if (!t.item) continue;
      any = true;
      if (shown.size() == 3) break;
      if (FolderItem file = t.item->GetFolderItem(); !file.IsNull()) shown.push_back(std::move(file));
    }
    if (!any) return;
    HostRef host = hostOf(*list);
    QObject* source = list->ViewWidget() ? static_cast<QObject*>(list->ViewWidget()) : host.context();
    auto* drag = new QDrag(source);
    drag->setMimeData(new DragMimeData(rows));
    QImage icon = Cocoa::NSWorkspace::IconForFiles(shown, 32);
    if (!icon.isNull()) {
      drag->setPixmap(QPixmap::fromImage(icon));
      drag->setHotSpot(QPoint(icon.width() / 2, icon.height() / 2));
    }
    // The drag is not deleted here: exec() returns when the drop is sent, and
    // the target asks for the data only then; on X11 the platform owns the
    // drag, its data included, until that exchange is over and deletes it
    // itself. A drag not run is deleted with its source.
    const int action = services().runDrag(drag);
    // A target that moved the files (a folder, or the trash of a file
    // manager, which moves them itself) leaves the items elsewhere: the
    // window checks them. Their list is made on a pool thread (a pass over a
    // million rows) and handed to the window's check whole.
    if (action != Qt::MoveAction) return;
    UI::OffLoop(
        "zv-drag-moved", host.context(), [rows = std::move(rows)] { return share(itemsIn(*rows)); },
        [host](SharedItems moved) { tellWindowOfMove(host, std::move(moved)); });
  });
}

void DragSelectedItemsLater(FileListBoxInterface& view, const QPoint& posInView) {
  std::shared_ptr<ViewHandle> handle = view.Handle();
  QObject* context = view.ViewWidget() ? static_cast<QObject*>(view.ViewWidget()) : qApp;
  QTimer::singleShot(0, context, [handle, posInView] {
    if (FileListBoxInterface* v = handle->View()) DragSelectedItems(*v, posInView);
  });
}

// ================================================================ hooks

void InstallHandlers() {
  ListActions::Handlers h;
  h.handleSelected = [](FileListBoxInterface& view, ItemAction action) { HandleSelected(view, action); };
  h.contextMenu = [](FileListBoxInterface& view, int row, const QPoint& pos) {
    return HandleContextClick(view, row, pos);
  };
  h.copy = [](FileListBoxInterface& view, int mode) { return EditCopy(view, mode); };
  // The lists start their drag from a zero timer after the row-drag event
  // (the grid from its cell-drag event): the drag runs at once here.
  h.dragOut = [](FileListBoxInterface& view, const QPoint& pos) { DragSelectedItems(view, pos); };
  ListActions::Install(std::move(h));
}

void SetQuickLookHooks(QuickLookHooks hooks) { gQuickLook = std::move(hooks); }

bool QuickLookAvailable() { return gQuickLook.available ? gQuickLook.available() : false; }

void WaitForBackgroundWork() { UI::WaitForOffLoopWork(); }

void SetServicesForTesting(Services s) {
  std::lock_guard<std::mutex> g(gServicesMutex);
  gTestServices = std::move(s);
}

}  // namespace ItemActions
