// The file manager's services over D-Bus and desktop entries; the clipboard
// as the file manager's selection (see the header).
#include "ui/FinderAppleEvents.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QList>
#include <QMimeData>

#include "fs/Applications.h"
#include "fs/CFURL.h"
#include "fs/Workspace.h"
#include "platform/FileManager1.h"
#include "platform/StartupNotification.h"
#include "ui/OffLoop.h"
#include "ui/UserInputTime.h"

namespace FinderAppleEvents {
namespace {

std::vector<std::string> existingURIs(const std::vector<FolderItem>& items) {
  std::vector<std::string> uris;
  for (const FolderItem& item : items)
    if (!item.IsNull() && item.Exists()) uris.push_back(CoreFoundation::CFURL(item).StringValue());
  return uris;
}

std::vector<std::string> clipboardPaths() {
  QClipboard* clip = QGuiApplication::clipboard();
  const QMimeData* mime = clip ? clip->mimeData(QClipboard::Clipboard) : nullptr;
  if (!mime) return {};
  if (mime->hasFormat(QStringLiteral("text/uri-list")))
    return FilePathsOfURIList(mime->data(QStringLiteral("text/uri-list")));
  // GNOME's file managers: "copy" or "cut", then one URI per line.
  const QString gnome = QStringLiteral("x-special/gnome-copied-files");
  if (mime->hasFormat(gnome)) {
    QByteArray data = mime->data(gnome);
    const qsizetype nl = data.indexOf('\n');
    return nl < 0 ? std::vector<std::string>() : FilePathsOfURIList(data.mid(nl + 1));
  }
  return {};
}

// The file manager's window comes to the front when the request carries the
// time of the user's input that made it and the launch is announced with it
// (the window manager lets a window that answers the user's latest input
// take the focus). Without `activate` no id: the window manager decides.
std::string startupIdFor(bool activate) { return activate ? UserInputTime::StartupIdForLastInput() : std::string(); }

// What came of a request: the file manager took it (and with it the id),
// a fallback showed the items without the id, or nothing showed them.
enum class Asked { Taken, ShownOtherwise, NotShown };

// A file manager the bus has to start first answers the request only once it
// is up, seconds later: the announcement and the call go to a pool thread,
// with the id made here from the input that asked. `call` answers whether
// the file manager took the request, and with it the id (its window ends
// the launch when it is up); otherwise nobody would, and the launch is ended
// here, so that the desktop's busy cursor does not wait for its timeout.
// What nothing showed is said through `notShown`, on the event loop.
template <class F>
void askFileManager(std::string startupId, F call, NotShown notShown) {
  UI::OffLoop(
      "zv-file-manager", nullptr,
      [startupId = std::move(startupId), call = std::move(call)] {
        const bool announced = !startupId.empty() && StartupNotification::AnnounceLaunch(startupId, "File Manager");
        const Asked asked = call(startupId);
        if (asked != Asked::Taken && announced) StartupNotification::EndLaunch(startupId);
        return asked;
      },
      [notShown = std::move(notShown)](Asked asked) {
        if (asked == Asked::NotShown && notShown) notShown();
      });
}

}  // namespace

std::vector<std::string> FilePathsOfURIList(const QByteArray& uriList) {
  std::vector<std::string> paths;
  for (QByteArray line : uriList.split('\n')) {
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    CoreFoundation::CFURL url(line.toStdString());
    if (!url || url.Scheme() != "file") continue;
    std::string path = url.Path();
    if (!path.empty()) paths.push_back(std::move(path));
  }
  return paths;
}

void RevealItemInFinder(const FolderItem& item, bool activate, NotShown notShown) {
  if (item.IsNull()) return;
  askFileManager(
      startupIdFor(activate),
      [item](const std::string& id) {
        if (Cocoa::NSWorkspace::RevealFileURLs({CoreFoundation::CFURL(item)}, id)) return Asked::Taken;
        // The folder's application is started without the id.
        return Cocoa::NSWorkspace::OpenEnclosingFolder(item) ? Asked::ShownOtherwise : Asked::NotShown;
      },
      std::move(notShown));
}

void RevealItemsInFinder(const std::vector<FolderItem>& items, bool activate, NotShown notShown) {
  if (items.empty()) return;
  askFileManager(
      startupIdFor(activate),
      [items](const std::string& id) {
        std::vector<CoreFoundation::CFURL> urls;
        for (const FolderItem& item : items) urls.emplace_back(item);
        if (Cocoa::NSWorkspace::RevealFileURLs(urls, id) ||
            Cocoa::NSWorkspace::RevealFileURLs({CoreFoundation::CFURL(items.front())}, id))
          return Asked::Taken;
        return Cocoa::NSWorkspace::OpenEnclosingFolder(items.front()) ? Asked::ShownOtherwise : Asked::NotShown;
      },
      std::move(notShown));
}

void OpenItemsInFinder(const std::vector<FolderItem>& items, bool activate) {
  if (items.empty()) return;
  std::vector<FolderItem> existing;
  for (const FolderItem& item : items)
    if (!item.IsNull() && item.Exists()) existing.push_back(item);
  if (!existing.empty()) LaunchServices::OpenItemsWithApp(existing, FolderItem(), 0);
  if (activate) BringFinderToFront();
}

int32_t OpenItemsWith(const std::vector<FolderItem>& items, const FolderItem& application, bool /*activate*/) {
  if (application.IsNull()) return 1;
  return LaunchServices::OpenItemsWithApp(items, application, 0);
}

void ShowInfoOfItemInFinder(const FolderItem& item, bool activate, NotShown notShown) {
  if (item.IsNull()) return;
  askFileManager(
      startupIdFor(activate),
      [item](const std::string& id) {
        const std::vector<std::string> uris = existingURIs({item});
        return !uris.empty() && FileManager1::ShowItemProperties(uris, id) ? Asked::Taken : Asked::NotShown;
      },
      std::move(notShown));
}

bool BringFinderToFront() { return false; }

std::string GetFinderSelection() {
  std::string text;
  for (const std::string& p : clipboardPaths()) {
    if (!text.empty()) text += '\n';
    text += p;
  }
  return text;
}

std::string GetFinderFrontWin() {
  const std::vector<std::string> paths = clipboardPaths();
  if (paths.empty()) return std::string();
  FolderItem first(paths.front());
  if (first.Directory()) return first.NativePath();
  FolderItem parent = first.Parent();
  return parent.IsNull() ? std::string() : parent.NativePath();
}

}  // namespace FinderAppleEvents
