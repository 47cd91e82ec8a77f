#include "fs/Applications.h"

#include <QMimeDatabase>
#include <algorithm>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "core/AppServices.h"
#include "fs/FileOps.h"
#include "fs/IconNames.h"
#include "fs/MacFSErrors.h"
#include "fs/Volumes.h"
#include "platform/DesktopEntry.h"
#include "platform/MimeApps.h"
#include "platform/Mountinfo.h"

namespace LaunchServices {
namespace {

bool endsWith(const std::string& s, const char* suffix) {
  size_t n = std::char_traits<char>::length(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

bool exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// The entry for an application item: a desktop file, or a plain program
// standing for an entry whose Exec passes all files.
std::optional<DesktopEntry::Entry> entryForApp(const MimeApps::Database& db, const std::string& path) {
  if (endsWith(path, ".desktop")) return db.FromPath(path);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0) return std::nullopt;
  DesktopEntry::Entry e;
  e.type = "Application";
  e.path = path;
  // Quoted as the Exec rules want so that any byte of the path survives.
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  e.exec = quoted + "\" %F";
  return e;
}

int32_t launch(const DesktopEntry::Entry& entry, const std::vector<std::string>& files, bool asInvokingUser) {
  std::vector<std::vector<std::string>> argvs = DesktopEntry::ExpandExec(entry, files);
  if (argvs.empty()) return kLSApplicationNotFoundErr;
  // A terminal application runs inside the system's terminal emulator
  // (Debian's alternatives name it x-terminal-emulator; "-e" takes the rest
  // of the words as the command). Without one it is started directly.
  std::vector<std::string> prefix;
  if (entry.terminal) {
    std::string term = DesktopEntry::FindProgram("x-terminal-emulator");
    if (term.empty()) term = DesktopEntry::FindProgram("xterm");
    if (!term.empty()) prefix = {term, "-e"};
  }
  int32_t result = 0;
  for (std::vector<std::string> argv : argvs) {
    argv.insert(argv.begin(), prefix.begin(), prefix.end());
    if (DesktopEntry::SpawnDetached(argv, std::string(), asInvokingUser) != 0 && result == 0)
      result = kLSLaunchFailedErr;
  }
  return result;
}

// The copy relaunched as root starts the program as root only on the files
// whose paths nobody but root can change (Files::OnlyRootCanChange): what
// the program opens, now or later, and where it saves, is then what the
// search found. Any other path (a folder of the user's or of a third user's
// on the way, one someone else may write, a link, a volume whose owners a
// user or a server decides) could name root's file by the time the program
// gets to it, so the program runs as the invoking user on those files: it
// opens what the user could open and nothing more, whatever the path names
// then. A file the user cannot read is not handed to it at all when the
// caller wants to say so (`notOpened`): the program would only fail in a
// window of its own. Elsewhere every file goes to the program as its own
// user starts it.
int32_t launchChecked(const DesktopEntry::Entry& entry, const std::vector<std::string>& files,
                      std::vector<Files::ItemFailure>* notOpened) {
  if (!App::RunsAsRoot()) return launch(entry, files, false);
  const Platform::MountSources mounts = Platform::MountSources::System(MacFS::CurrentMounts());
  std::vector<std::string> asRoot, asUser;
  for (const std::string& f : files) {
    if (Files::OnlyRootCanChange(f, mounts)) {
      asRoot.push_back(f);
    } else if (const int err = notOpened ? Files::InvokingUserCannotRead(f) : 0; err != 0) {
      notOpened->push_back(Files::ItemFailure(FolderItem(f), MacFS::CodeFromErrno(err), err));
    } else {
      asUser.push_back(f);
    }
  }
  int32_t result = asRoot.empty() ? 0 : launch(entry, asRoot, false);
  if (!asUser.empty()) {
    const int32_t r = launch(entry, asUser, true);
    if (result == 0) result = r;
  }
  return result;
}

}  // namespace

std::vector<std::string> MimeTypesOf(const std::string& path) {
  std::vector<std::string> out;
  QString name = Icons::MimeTypeNameOfPath(path);
  if (name.isEmpty()) return out;
  out.push_back(name.toStdString());
  QMimeDatabase db;
  QMimeType mt = db.mimeTypeForName(name);
  if (mt.isValid()) {
    for (const QString& a : mt.allAncestors()) out.push_back(a.toStdString());
  }
  // Every regular file can at least be opened as a stream of bytes.
  if (name != QLatin1String("application/octet-stream") && !name.startsWith(QLatin1String("inode/")) &&
      std::find(out.begin(), out.end(), "application/octet-stream") == out.end())
    out.push_back("application/octet-stream");
  return out;
}

FolderItem FindAppForItem(const FolderItem& item, uint32_t) {
  if (item.IsNull() || !exists(item.NativePath())) return FolderItem();
  std::shared_ptr<const MimeApps::Database> dbp = MimeApps::Database::Current();
  const MimeApps::Database& db = *dbp;
  std::string id = db.DefaultApp(MimeTypesOf(item.NativePath()));
  const DesktopEntry::Entry* e = id.empty() ? nullptr : db.Find(id);
  return e ? FolderItem(e->path) : FolderItem();
}

std::vector<FolderItem> FindAppsForURL(const CoreFoundation::CFURL& url, uint32_t) {
  std::vector<FolderItem> apps;
  std::string path = url.Path();
  if (path.empty() || !exists(path)) return apps;
  std::shared_ptr<const MimeApps::Database> dbp = MimeApps::Database::Current();
  const MimeApps::Database& db = *dbp;
  for (const std::string& id : db.AppsFor(MimeTypesOf(path)))
    if (const DesktopEntry::Entry* e = db.Find(id)) apps.push_back(FolderItem(e->path));
  return apps;
}

std::string DisplayNameForURL(const CoreFoundation::CFURL& url) {
  std::string path = url.Path();
  if (path.empty() || !exists(path)) return {};
  if (endsWith(path, ".desktop")) {
    if (auto e = DesktopEntry::Read(path); e && !e->name.empty()) return e->name;
  }
  return Files::TrueName(FolderItem(path));
}

int32_t OpenItemsWithApp(const std::vector<FolderItem>& items, const FolderItem& app, uint32_t,
                         std::vector<Files::ItemFailure>* notOpened) {
  if (items.empty()) return 0;
  if (!app.IsNull() && !exists(app.NativePath())) return 1;
  std::vector<std::string> files;
  for (const FolderItem& item : items) {
    if (item.IsNull() || !exists(item.NativePath()) || item.IsSymlink()) continue;
    files.push_back(item.NativePath());
    if (files.size() > 500) break;  // at most 501 items, as the list view has always passed
  }
  if (files.empty()) return kParamErr;
  std::shared_ptr<const MimeApps::Database> dbp = MimeApps::Database::Current();
  const MimeApps::Database& db = *dbp;
  if (!app.IsNull()) {
    std::optional<DesktopEntry::Entry> entry = entryForApp(db, app.NativePath());
    if (!entry || !entry->IsLaunchable()) return kLSApplicationNotFoundErr;
    return launchChecked(*entry, files, notOpened);
  }
  // Each item with its own default application, one start per application.
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  int32_t result = 0;
  for (const std::string& f : files) {
    std::string id = db.DefaultApp(MimeTypesOf(f));
    if (id.empty()) {
      if (result == 0) result = kLSApplicationNotFoundErr;
      continue;
    }
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == id; });
    if (it == groups.end())
      groups.emplace_back(id, std::vector<std::string>{f});
    else
      it->second.push_back(f);
  }
  for (const auto& [id, groupFiles] : groups) {
    const DesktopEntry::Entry* e = db.Find(id);
    int32_t r = e ? launchChecked(*e, groupFiles, notOpened) : kLSApplicationNotFoundErr;
    if (r != 0 && result == 0) result = r;
  }
  return result;
}

}  // namespace LaunchServices
