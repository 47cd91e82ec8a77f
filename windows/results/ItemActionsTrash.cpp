// Move to Trash and Delete Immediately over a view's selected items.
//
// Move to Trash is a chain of batches of kTrashBatchSize files: a batch is
// handed to the trash only after the previous one completed. A batch that
// leaves files behind does not end the chain: those files get their second
// try (off the event loop), and every file that still stays is named in one
// report when the last batch has ended.
//
// Delete Immediately first resolves each item's file as its path names it
// now (off the event loop), asks when folders are among them, when there are
// more than a few or when the program runs as root, and deletes on a pool
// thread each file whose identity is still the one found; every item left
// behind is named in one report.
#include "windows/results/ItemActionsInternal.h"

#include <QMessageBox>
#include <QStringList>
#include <deque>
#include <map>
#include <optional>

#include "core/AppServices.h"
#include "core/Exceptions.h"
#include "core/Tr.h"
#include "fs/FileOps.h"
#include "fs/FoundItemFs.h"
#include "fs/Ref.h"
#include "results/FoundItem.h"
#include "ui/AsyncDialog.h"
#include "ui/MessageDialogs.h"
#include "ui/OffLoop.h"
#include "ui/PlainText.h"
#include "ui/PrintedText.h"
#include "windows/results/ViewHandle.h"

namespace ItemActions {
using namespace detail;

namespace {

// ---------------------------------------------------------------- trash chain

struct TrashChain : std::enable_shared_from_this<TrashChain> {
  HostRef host;
  std::deque<FolderItem> remaining;
  std::map<std::string, std::shared_ptr<FoundItem>> itemOfPath;
  std::vector<Files::ItemFailure> failures;  // of every batch, said once at the end
  Services svc = services();

  void report(const std::vector<FolderItem>& files) {
    Items items;
    for (const FolderItem& f : files) {
      auto it = itemOfPath.find(f.NativePath());
      if (it != itemOfPath.end() && it->second) items.push_back(it->second);
    }
    if (!items.empty()) tellWindow(host, share(std::move(items)), false, false);
  }

  void next() {
    std::vector<FolderItem> batch;
    while (!remaining.empty() && batch.size() < kTrashBatchSize) {
      batch.push_back(std::move(remaining.front()));
      remaining.pop_front();
    }
    if (batch.empty()) return finish();
    auto self = shared_from_this();
    svc.trashBatch(batch, [self](std::vector<FolderItem> moved, std::vector<FolderItem> notMoved) {
      self->batchDone(std::move(moved), std::move(notMoved));
    });
  }

  void batchDone(std::vector<FolderItem> moved, std::vector<FolderItem> notMoved) {
    report(moved);
    if (notMoved.empty()) return next();
    auto self = shared_from_this();
    auto retry = svc.trashRetry;
    UI::OffLoop(
        "zv-trash-retry", nullptr, [retry, notMoved] { return retry(notMoved); },
        [self, notMoved](std::vector<Files::ItemFailure> failed) {
          self->report(notMoved);
          self->failures.insert(self->failures.end(), std::make_move_iterator(failed.begin()),
                                std::make_move_iterator(failed.end()));
          self->next();
        });
  }

  void finish() {
    // The item of every path, a million of them after a large selection,
    // is let go of off the event loop; the report of as many failures is
    // made there too.
    if (failures.empty()) {
      UI::OffLoop("zv-trash-end", [gone = std::move(itemOfPath)]() mutable { gone.clear(); });
      return;
    }
    HostRef h = host;
    UI::OffLoop(
        "zv-trash-end", nullptr,
        [gone = std::move(itemOfPath), failed = std::move(failures)]() mutable {
          gone.clear();
          return FailureReport(failed, Files::TrashFailureText);
        },
        [h](QString text) {
          UITools::BringSelfToFront();
          UITools::ShowMsg(h.window(), text, QString(), h.context());
        });
  }
};

void startTrash(const HostRef& host, std::vector<FileToItem> files) {
  if (files.empty()) return;
  auto chain = std::make_shared<TrashChain>();
  chain->host = host;
  for (FileToItem& f : files) {
    chain->itemOfPath[f.file.NativePath()] = f.item;
    chain->remaining.push_back(std::move(f.file));
  }
  chain->next();
}

// ---------------------------------------------------------------- delete

/// One file to delete: where it is, what it was when found.
struct DeleteTarget {
  FolderItem file;
  std::shared_ptr<FoundItem> item;
  uint64_t dev = 0, ino = 0;
  bool isFolder = false;
};

struct Resolved {
  std::vector<DeleteTarget> targets;
  Items affected;
  bool changed = false;
  int folders = 0;  // among the targets
};

/// Each item's file as its path names it now, a final link not followed (a
/// found link is itself deleted or trashed); an item that is gone (nothing
/// by its name, or a folder on the way no folder any more) is marked
/// (deleted / moved) for the change check. An item whose path cannot be
/// looked at (longer than PATH_MAX, in a folder that may not be entered) is
/// still a target, as it was found: the trash and the delete reach it
/// through its folder, or name it in their report. Any thread.
Resolved resolve(const Items& items, bool forDelete) {
  Resolved r;
  for (const auto& item : items) {
    try {
      const std::string path = item->POSIXPath();
      MacFS::Status status;
      auto ref = path.empty() ? std::nullopt : MacFS::Ref::FromPOSIXPathNotFollowingSymlink(path, &status);
      // The root copy acts only on the object its search found, known by
      // the identity the search read, at the path it was found by: a folder
      // on the way that is a link now leads nowhere (the trash and the
      // delete open each folder without following one).
      const bool asFound = App::RunsAsRoot() || FoundItemBase::gKeepFoundIdentity.load();
      const auto found = asFound ? item->ActionRef() : item->Ref();
      if (asFound && !found) ref.reset();
      if (ref || (!asFound && !path.empty() && !FoundItemFs::Gone(status.err))) {
        DeleteTarget t;
        t.file = FolderItem(ref && !asFound ? ref->Path() : path);
        t.item = item;
        t.isFolder = ref ? ref->IsFolder() : item->IsFolder();
        r.folders += t.isFolder ? 1 : 0;
        if (found) {
          t.dev = found->Device();
          t.ino = found->Inode();
          t.file = t.file.WithIdentity(t.dev, t.ino);  // the trash refuses another item under this path
        }
        r.targets.push_back(std::move(t));
      } else {
        if (forDelete)
          item->MarkDeleted();
        else
          item->MarkMoved();
        r.changed = true;
      }
      r.affected.push_back(item);
    } catch (const std::exception& e) {
      Exceptions::LogException("", e);
    }
  }
  return r;
}

struct DeleteOutcome {
  int32_t firstCode = 0;
  std::vector<std::string> failedPaths;
  std::vector<std::string> allNotDeleted;  // every item left, inside folders too
};

void showDeleteReport(const HostRef& host, const DeleteOutcome& out, size_t fileCount, std::function<void()> then) {
  QWidget* window = host.window();
  QMessageBox* box =
      UITools::MakeMessageDialog(window, QString(), QString(), QString(), QString(),
                                 DeleteFailureReport(out.firstCode, out.failedPaths, fileCount), QString());
  box->setObjectName("DeleteReport");
  // The report names the items the user picked; every item that stayed,
  // also inside a folder, is listed in the details.
  if (!out.allNotDeleted.empty()) {
    QStringList lines;
    for (const std::string& p : out.allNotDeleted) lines << UITools::PrintedName(p);
    box->setDetailedText(lines.join('\n'));
  }
  UI::Show(box, host.context(), [then](int) { then(); });
}

void runDelete(const HostRef& host, std::vector<DeleteTarget> targets, Items affected) {
  const size_t count = targets.size();
  UI::OffLoop(
      "zv-delete", nullptr,
      [targets = std::move(targets)] {
        DeleteOutcome out;
        for (const DeleteTarget& t : targets) {
          std::vector<Files::ItemFailure> failures;
          const int32_t code = Files::DeleteFolder(t.file, t.dev, t.ino, true, &failures);
          if (code == 0) continue;
          out.failedPaths.push_back(t.file.NativePath());
          if (out.firstCode == 0) out.firstCode = code;
          for (const auto& f : failures) out.allNotDeleted.push_back(f.item.NativePath());
          if (failures.empty()) out.allNotDeleted.push_back(t.file.NativePath());
        }
        return out;
      },
      [host, affected = share(std::move(affected)), count](DeleteOutcome out) {
        auto tell = [host, affected] { tellWindow(host, affected, false, false); };
        if (out.failedPaths.empty()) return tell();
        showDeleteReport(host, out, count, tell);
      });
}

}  // namespace

// ================================================================ delete and trash

QString DeleteFailureReport(int32_t firstCode, const std::vector<std::string>& failedPaths, size_t fileCount) {
  QString text;
  const QString code = QString::number(firstCode);
  if (firstCode == -5000 || firstCode == 104)
    text = Tr::FileErrorWithCodeAndMsg().replace("$0", code).replace("$1", Tr::PermissionDenied());
  else if (firstCode == 102)
    text = Tr::FileErrorWithCodeAndMsg().replace("$0", code).replace("$1", Tr::FileLocked());
  else
    text = Tr::FileErrorWithCode().replace("$0", code);
  if (failedPaths.empty() || failedPaths.size() >= fileCount) return text;
  // Five paths at most, each cut in its middle as every listed name is, so
  // that the report fits the screen whatever the paths' length.
  constexpr size_t kListedPaths = 5;
  QStringList listed;
  for (size_t i = 0; i < failedPaths.size() && i < kListedPaths; ++i) listed << UITools::PrintedName(failedPaths[i]);
  text += "\n\n" + UITools::ListedNames(listed, QStringLiteral("\n"), int(kListedPaths));
  if (failedPaths.size() > kListedPaths) text += "\n...";
  return text;
}

QString FailureReport(const std::vector<Files::ItemFailure>& failures,
                      std::string (*reason)(const Files::ItemFailure&)) {
  // Only the listed paths are made into texts: a million failures of one
  // kind make one reason, ten paths and "and N more".
  struct Group {
    std::string reason;
    QStringList shown;
    qsizetype total = 0;
  };
  std::vector<Group> groups;
  std::map<std::string, size_t> groupOf;
  for (const Files::ItemFailure& f : failures) {
    std::string text = reason(f);
    auto [it, added] = groupOf.try_emplace(text, groups.size());
    if (added) groups.push_back(Group{std::move(text), {}, 0});
    Group& g = groups[it->second];
    // One name a line, none turned round or split into what reads as another.
    if (g.shown.size() < UITools::kListedNames) g.shown << UITools::PrintedName(f.item.NativePath());
    ++g.total;
  }
  QStringList parts;
  for (const Group& g : groups)
    parts << QString::fromStdString(g.reason) + "\n" +
                 UITools::ListedNames(g.shown, QStringLiteral("\n"), UITools::kListedNames, g.total);
  return parts.join(QStringLiteral("\n\n"));
}

namespace {
void deleteItems(const HostRef& host, const std::shared_ptr<ViewHandle>& handle, Items items) {
  if (items.empty()) return;
  UI::OffLoop(
      "zv-delete-check", nullptr, [items = std::move(items)] { return resolve(items, true); },
      [host, handle](Resolved r) {
        if (r.targets.empty()) {
          if (r.changed) tellWindow(host, share(std::move(r.affected)), false, false);
          return;
        }
        const int folders = r.folders;
        const bool asRoot = services().runsAsRoot();
        if (folders == 0 && r.targets.size() <= size_t(kConfirmAbove) && !asRoot)
          return runDelete(host, std::move(r.targets), std::move(r.affected));
        FileListBoxInterface* v = handle->View();
        if (!v || !host.get()) return;  // the window went away: nothing is deleted
        const QString detail = folders == 0   ? QString()
                               : folders == 1 ? Tr::including_1_folder()
                                              : Tr::including_0_folders().replace("$0", QString::number(folders));
        auto shared = std::make_shared<Resolved>(std::move(r));
        confirm(*v, int(shared->targets.size()), Tr::delete_(), detail, asRoot ? Tr::DeleteAsRoot() : QString(),
                [host, shared](bool yes) mutable {
                  if (yes) return runDelete(host, std::move(shared->targets), std::move(shared->affected));
                  // Refused: the files resolved are let go of off the event loop.
                  UI::OffLoop("zv-delete-drop", [dropped = std::move(shared)]() mutable { dropped.reset(); });
                });
      });
}

void moveToTrash(const HostRef& host, Items items) {
  if (items.empty()) return;
  // The trash's chain (its files and the item of each path) is made on the
  // pool thread too: for a million files it takes seconds.
  struct Planned {
    std::shared_ptr<TrashChain> chain;
    Resolved resolved;
  };
  UI::OffLoop(
      "zv-trash-check", nullptr,
      [items = std::move(items)] {
        Planned p;
        p.resolved = resolve(items, false);
        if (!p.resolved.targets.empty()) {
          p.chain = std::make_shared<TrashChain>();
          for (DeleteTarget& t : p.resolved.targets) {
            p.chain->itemOfPath[t.file.NativePath()] = t.item;
            p.chain->remaining.push_back(std::move(t.file));
          }
          p.resolved.targets.clear();
        }
        // What the window is not told of is let go of here.
        if (!p.resolved.changed) p.resolved.affected.clear();
        return p;
      },
      [host](Planned p) {
        if (p.chain) {
          p.chain->host = host;
          p.chain->next();
        }
        if (p.resolved.changed) tellWindow(host, share(std::move(p.resolved.affected)), false, false);
      });
}
}  // namespace

void DeleteItems(FileListBoxInterface& view) {
  HostRef host = hostOf(view);
  std::shared_ptr<ViewHandle> handle = view.Handle();
  view.TakeSelectedRows(
      [host, handle](std::vector<TakenRow> rows) { deleteItems(host, handle, itemsOf(std::move(rows))); });
}

void MoveToTrash(FileListBoxInterface& view) {
  HostRef host = hostOf(view);
  view.TakeSelectedRows([host](std::vector<TakenRow> rows) { moveToTrash(host, itemsOf(std::move(rows))); });
}

void TrashFiles(ResultsViewHost* host, std::vector<FileToItem> files) {
  HostRef ref;
  ref.host = host;
  if (host) {
    ref.widget = host->HostWidget();
    ref.hadWidget = ref.widget != nullptr;
  }
  startTrash(ref, std::move(files));
}

}  // namespace ItemActions
