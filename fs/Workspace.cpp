/*
 * Moves items to the trash on a worker thread and asks the desktop's file manager to show items.
 * RecycleURLs hands copies of its arguments to a one-thread pool, where moveAll tries each URL in
 * turn and gathers the results in an Outcome. That Outcome is then posted to the application
 * object, so the completion runs on the event loop and not on the worker. Both WaitForRecycles
 * forms watch the same pool, so they cover the moves but not completions still queued.
 */
#include "fs/Workspace.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <chrono>
#include <cstring>
#include <sys/stat.h>

#include "core/Exceptions.h"
#include "core/ThreadHandOff.h"
#include "core/Tr.h"
#include "fs/Applications.h"
#include "fs/MacFSErrors.h"
#include "platform/FileManager1.h"
#include "platform/Trash.h"

namespace Cocoa {
namespace NSWorkspace {
namespace {

// The pool that runs the background moves. One thread: moves into one trash
// are cheap renames and keep their order; a second batch waits for the first.
// The pool outlives every request and, being a function-local static, waits
// for running moves when the process ends.
QThreadPool& recyclePool() {
  static QThreadPool pool;
  // The initializer of a function-local static runs once, even with several threads calling, so
  // the one-thread limit is set before any caller gets the pool.
  static bool configured = [] {
    pool.setMaxThreadCount(1);
    pool.setObjectName(QStringLiteral("zv-recycle"));
    return true;
  }();
  (void)configured;
  return pool;
}

struct Outcome {
  MovedURLs moved;
  std::optional<NSError> error;
};

// A failure doesn't stop the batch: later items are still tried, and only the first error is kept.
// `moved` and `error` can therefore both be filled.
Outcome moveAll(const std::vector<CoreFoundation::CFURL>& urls,
                const std::vector<std::optional<Trash::Identity>>& identities) {
  Outcome out;
  for (size_t i = 0; i < urls.size(); ++i) {
    const CoreFoundation::CFURL& url = urls[i];
    std::string path = url.Path();
    std::string key = url.StringValue();
    if (path.empty()) {
      if (!out.error) out.error = NSError{MacFS::paramErr, EINVAL, "Not a file URL: " + key};
      continue;
    }
    struct stat st;
    // Must be read before the move, since afterwards the path no longer names the item. With
    // lstat, a link to a folder counts as no folder.
    bool folder = ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    // A list of identities shorter than `urls` is allowed; items beyond its end are moved without
    // one.
    Trash::Result r = Trash::MoveToTrash(path, i < identities.size() ? identities[i] : std::nullopt);
    if (r.outcome == Trash::Outcome::Moved) {
      out.moved[key] = CoreFoundation::FileURLText(r.trashedPath, folder);
      continue;
    }
    if (out.error) continue;
    NSError e;
    e.err = r.err;
    // A failure that carries no errno is reported as EIO in the code and the text, while `err`
    // stays 0.
    e.code = r.outcome == Trash::Outcome::NoTrash ? MacFS::dirNFErr : MacFS::CodeFromErrno(r.err ? r.err : EIO);
    e.description = "\"" + path + "\" could not be moved to the trash" +
                    (r.outcome == Trash::Outcome::NoTrash ? std::string(": its volume has no trash")
                     : r.err == ESTALE                    ? ": " + Tr::ItemReplacedSinceFound().toStdString()
                                                          : ": " + std::string(std::strerror(r.err ? r.err : EIO)));
    out.error = e;
  }
  return out;
}

}  // namespace

void RecycleURLs(const std::vector<CoreFoundation::CFURL>& urls, RecycleCompletionProc completion, QObject* context,
                 std::vector<std::optional<Trash::Identity>> identities) {
  if (urls.empty()) return;
  QPointer<QObject> guard(context);
  // A guard made from no context and one whose context was destroyed are both null; this flag
  // tells them apart, so a call without a context still gets its completion.
  const bool hasContext = context != nullptr;
  auto shared = std::make_shared<RecycleCompletionProc>(std::move(completion));
  auto move = [urls, identities = std::move(identities), shared, guard, hasContext]() mutable {
    Exceptions::Guard([&] {
      auto outcome = std::make_shared<Outcome>(moveAll(urls, identities));
      QCoreApplication* app = QCoreApplication::instance();
      // Without an application object there is no event loop to post to, so the completion is
      // dropped though the moves are done.
      if (!app) return;
      ThreadHandOff::Post(app, [outcome, shared, guard, hasContext] {
        if (hasContext && !guard) return;  // the caller went away
        Exceptions::Guard([&] {
          if (*shared) (*shared)(outcome->moved, outcome->error);
        });
      });
    });
  };
  ThreadHandOff::Start(&recyclePool(), "zv-recycle", std::move(move));
}

void WaitForRecycles() { ThreadHandOff::WaitForDone(&recyclePool()); }

bool WaitForRecycles(std::chrono::steady_clock::time_point deadline) {
  return ThreadHandOff::WaitForDone(&recyclePool(), deadline);
}

bool OpenEnclosingFolder(const FolderItem& item) {
  if (item.IsNull()) return false;
  FolderItem parent = item.Parent();
  if (parent.IsNull()) parent = item;
  return LaunchServices::OpenItemsWithApp({parent}, FolderItem(), 1) == 0;
}

bool RevealFileURLs(const std::vector<CoreFoundation::CFURL>& urls, const std::string& startupId) {
  std::vector<std::string> uris;
  for (const CoreFoundation::CFURL& u : urls)
    if (!u.IsNULL()) uris.push_back(u.StringValue());
  // When every URL is null, this returns false without asking the file manager.
  if (uris.empty()) return false;
  return FileManager1::ShowItems(uris, startupId);
}

}  // namespace NSWorkspace
}  // namespace Cocoa
