/*
 * Reads the installed desktop entries and the association lists once into a Database, then answers
 * from memory which applications open a type. DirsFromEnvironment settles the folders, and the
 * constructor turns them into entries sorted by ID and into lists kept in order of importance.
 * DefaultApp and AppsFor walk those lists and look up IDs through Find, so an ID without an
 * installed entry is passed over. Database::Current keeps one shared snapshot behind a mutex and
 * compares a text of modification times to decide whether it still holds.
 */
#include "platform/MimeApps.h"
#include "platform/Ascii.h"
#include "platform/Privileges.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace MimeApps {
namespace {

std::string envOr(const char* name, const std::string& fallback) {
  // The root copy starts what it opens as root: the program is chosen by
  // root's own associations and entries (the environment its programs get),
  // never by the user's, whose home the copy's own environment names.
  if (Privileges::Dropped() && Privileges::RootChildEnvironment()) {
    const std::string v = Privileges::RootChildVariable(name);
    return !v.empty() ? v : fallback;
  }
  const char* v = std::getenv(name);
  // A variable set to the empty string counts as unset, so the fallback applies to it as well.
  return v && *v ? std::string(v) : fallback;
}

// Empty parts are dropped along with relative ones: "/a::b:/c" gives "/a" and "/c". The loop may
// run once with start == s.size(); find then returns npos, the part is empty and the next start
// ends the loop.
std::vector<std::string> splitColon(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find(':', start);
    if (end == std::string::npos) end = s.size();
    // Relative entries are invalid by the base-directory rules.
    if (end > start && s[start] == '/') out.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Blanks around an ID and empty parts are dropped, and the last ID needs no closing semicolon:
// "a.desktop; b.desktop;" and "a.desktop;b.desktop" both give two IDs.
std::vector<std::string> splitSemicolon(const std::string& v) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : v) {
    if (c == ';') {
      cur = DesktopEntry::TrimBlanks(cur);
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  cur = DesktopEntry::TrimBlanks(cur);
  if (!cur.empty()) out.push_back(cur);
  return out;
}

bool isDir(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Every *.desktop below `dir`, with its desktop-file ID (the path below the
// applications folder, "/" turned into "-").
void scanApplications(const std::string& dir, const std::string& prefix, int depth,
                      std::vector<std::pair<std::string, std::string>>& out) {
  // isDir follows symbolic links, so a link back to a parent folder would recurse without end but
  // for this limit. The applications folder itself is depth 0.
  if (depth > 8) return;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (struct dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    names.push_back(std::move(n));
  }
  ::closedir(d);
  // readdir promises no order, and the order decides between two files of one folder that yield
  // the same ID. With "a/b.desktop" and "a-b.desktop", both "a-b.desktop", the folder "a" sorts
  // first and its file wins in the constructor.
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    std::string p = dir + "/" + n;
    if (isDir(p)) {
      // The prefix carries the path so far: "kde/foo.desktop" is reached with the prefix "kde-"
      // and gets the ID "kde-foo.desktop".
      scanApplications(p, prefix + n + "-", depth + 1, out);
    } else if (n.size() > 8 && n.compare(n.size() - 8, 8, ".desktop") == 0) {
      out.emplace_back(prefix + n, p);
    }
  }
}

std::vector<std::string> appDirsFor(const Dirs& dirs) {
  std::vector<std::string> out{dirs.dataHome + "/applications"};
  for (const std::string& d : dirs.dataDirs) out.push_back(d + "/applications");
  return out;
}

// The order made here is the order of importance that mLists inherits. With the desktops
// {"ubuntu", "gnome"}, a folder gives ubuntu-mimeapps.list, gnome-mimeapps.list and then
// mimeapps.list, before the next folder starts.
std::vector<std::string> listFilesFor(const Dirs& dirs) {
  std::vector<std::string> out;
  auto addPair = [&](const std::string& folder) {
    for (const std::string& desk : dirs.desktops) out.push_back(folder + "/" + desk + "-mimeapps.list");
    out.push_back(folder + "/mimeapps.list");
  };
  addPair(dirs.configHome);
  for (const std::string& d : dirs.configDirs) addPair(d);
  addPair(dirs.dataHome + "/applications");
  for (const std::string& d : dirs.dataDirs) addPair(d + "/applications");
  return out;
}

}  // namespace

Dirs DirsFromEnvironment() {
  Dirs d;
  std::string home = envOr("HOME", "/");
  d.configHome = envOr("XDG_CONFIG_HOME", home + "/.config");
  d.configDirs = splitColon(envOr("XDG_CONFIG_DIRS", "/etc/xdg"));
  d.dataHome = envOr("XDG_DATA_HOME", home + "/.local/share");
  d.dataDirs = splitColon(envOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share"));
  std::string desktops = envOr("XDG_CURRENT_DESKTOP", "");
  size_t start = 0;
  while (start < desktops.size()) {
    size_t end = desktops.find(':', start);
    if (end == std::string::npos) end = desktops.size();
    std::string one = desktops.substr(start, end - start);
    // The names become parts of file names in listFilesFor, where case matters: "ubuntu:GNOME" has
    // to lead to "gnome-mimeapps.list".
    for (char& c : one) c = Platform::AsciiLower(c);
    if (!one.empty()) d.desktops.push_back(one);
    start = end + 1;
  }
  return d;
}

// The constructor merges repeated types into one Assoc per file, so the first match is the whole
// answer.
const Database::Assoc* Database::ListFile::find(const std::string& mime) const {
  for (const Assoc& a : assocs)
    if (a.mime == mime) return &a;
  return nullptr;
}

Database::Database(const Dirs& dirs) {
  // Installed entries: the first data folder that has an ID wins.
  mAppDirs = appDirsFor(dirs);
  const std::vector<std::string>& appDirs = mAppDirs;
  std::set<std::string> seen;
  for (const std::string& dir : appDirs) {
    std::vector<std::pair<std::string, std::string>> found;
    scanApplications(dir, "", 0, found);
    for (auto& [id, path] : found) {
      // The ID is claimed before the file is read. A file that Read rejects therefore still keeps
      // a later data folder's file of the same ID out.
      if (!seen.insert(id).second) continue;
      std::optional<DesktopEntry::Entry> e = DesktopEntry::Read(path);
      if (!e) continue;
      e->id = id;
      mEntries.push_back(std::move(*e));
    }
  }
  // Find's binary search depends on this order, and AppsFor takes its ID order for installed
  // entries from it. The IDs are unique here thanks to `seen`.
  std::sort(mEntries.begin(), mEntries.end(),
            [](const DesktopEntry::Entry& a, const DesktopEntry::Entry& b) { return a.id < b.id; });

  mListFiles = listFilesFor(dirs);

  for (const std::string& path : mListFiles) {
    ListFile lf;
    // A list that cannot be opened skips the loop and still adds an empty ListFile, so mLists and
    // mListFiles keep matching positions.
    std::ifstream f(path);
    std::string line, group;
    while (f && std::getline(f, line)) {
      std::string t = DesktopEntry::TrimBlanks(line);
      if (t.empty() || t[0] == '#') continue;
      if (t[0] == '[') {
        group = t;
        continue;
      }
      size_t eq = t.find('=');
      if (eq == std::string::npos) continue;
      std::string mime = DesktopEntry::TrimBlanks(t.substr(0, eq));
      std::vector<std::string> ids = splitSemicolon(t.substr(eq + 1));
      Assoc* a = nullptr;
      for (Assoc& x : lf.assocs)
        if (x.mime == mime) a = &x;
      if (!a) {
        lf.assocs.push_back(Assoc{mime, {}, {}, {}});
        // This pointer holds only until the next push_back to lf.assocs may move the elements, so
        // it is looked up anew for each line.
        a = &lf.assocs.back();
      }
      std::vector<std::string>* target = nullptr;
      if (group == "[Default Applications]")
        target = &a->defaults;
      else if (group == "[Added Associations]")
        target = &a->added;
      else if (group == "[Removed Associations]")
        target = &a->removed;
      // IDs are appended, so a type repeated within a group adds to its earlier line instead of
      // replacing it.
      if (target) target->insert(target->end(), ids.begin(), ids.end());
    }
    mLists.push_back(std::move(lf));
  }
}

// The result points into mEntries and lives no longer than this Database; a caller using Current
// must hold on to the shared pointer meanwhile.
const DesktopEntry::Entry* Database::Find(const std::string& desktopId) const {
  auto it = std::lower_bound(mEntries.begin(), mEntries.end(), desktopId,
                             [](const DesktopEntry::Entry& e, const std::string& id) { return e.id < id; });
  if (it == mEntries.end() || it->id != desktopId) return nullptr;
  return &*it;
}

// Paths are compared as plain text. A file that matches no installed entry is read on the spot and
// gets its bare file name as ID, so "/home/u/x.desktop" becomes "x.desktop", which Find need not
// know.
std::optional<DesktopEntry::Entry> Database::FromPath(const std::string& path) const {
  for (const DesktopEntry::Entry& e : mEntries)
    if (e.path == path) return e;
  std::optional<DesktopEntry::Entry> e = DesktopEntry::Read(path);
  if (e) {
    size_t slash = path.rfind('/');
    e->id = slash == std::string::npos ? path : path.substr(slash + 1);
  }
  return e;
}

std::vector<std::string> Database::AppsFor(const std::vector<std::string>& types) const {
  std::vector<std::string> out;
  auto add = [&](const std::string& id, const std::set<std::string>& removed) {
    if (removed.count(id)) return;
    const DesktopEntry::Entry* e = Find(id);
    if (!e || !e->IsLaunchable()) return;
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  };
  for (const std::string& mime : types) {
    // A removal in a file counts for that file and every less important
    // one, and always for the installed entries' own MimeType lists.
    std::set<std::string> removed;
    for (const ListFile& lf : mLists) {
      const Assoc* a = lf.find(mime);
      if (!a) continue;
      // Removals are merged before this file's additions are tried. If the first list removes
      // b.desktop and the second adds it, it stays out; if the first adds it and the second
      // removes it, it is already in `out` and stays.
      removed.insert(a->removed.begin(), a->removed.end());
      for (const std::string& id : a->added) add(id, removed);
    }
    for (const DesktopEntry::Entry& e : mEntries)
      if (std::find(e.mimeTypes.begin(), e.mimeTypes.end(), mime) != e.mimeTypes.end()) add(e.id, removed);
  }
  return out;
}

std::string Database::DefaultApp(const std::vector<std::string>& types) const {
  // Types form the outer loop, so a default for the type itself in the least important list beats
  // a default for its ancestor in the most important one.
  for (const std::string& mime : types) {
    for (const ListFile& lf : mLists) {
      const Assoc* a = lf.find(mime);
      if (!a) continue;
      for (const std::string& id : a->defaults) {
        const DesktopEntry::Entry* e = Find(id);
        if (e && e->IsLaunchable()) return id;
      }
    }
  }
  std::vector<std::string> all = AppsFor(types);
  return all.empty() ? std::string() : all.front();
}

namespace {

// What a snapshot depends on: every applications folder and folder below
// it, and every association file, each with its modification time (or its
// absence).
void addFolderStamps(const std::string& dir, int depth, std::string& sig) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    // Absence is recorded too, so creating the folder later changes the signature.
    sig += dir + "|-\n";
    return;
  }
  sig += dir + "|" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "\n";
  if (depth > 8) return;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> subs;
  while (struct dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.' && (!e->d_name[1] || (e->d_name[1] == '.' && !e->d_name[2]))) continue;
    // Some file systems report DT_UNKNOWN instead of a kind; only then is the extra stat needed.
    if (e->d_type == DT_DIR || (e->d_type == DT_UNKNOWN && isDir(dir + "/" + e->d_name))) subs.push_back(e->d_name);
  }
  ::closedir(d);
  // Without sorting, an unchanged tree could give a different signature if readdir changed its
  // order, and force a needless read.
  std::sort(subs.begin(), subs.end());
  for (const std::string& s : subs) addFolderStamps(dir + "/" + s, depth + 1, sig);
}

std::string signatureOf(const Dirs& dirs) {
  std::string sig;
  for (const std::string& d : appDirsFor(dirs)) addFolderStamps(d, 0, sig);
  for (const std::string& f : listFilesFor(dirs)) {
    struct stat st;
    if (::stat(f.c_str(), &st) == 0)
      sig += f + "|" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "\n";
    else
      sig += f + "|-\n";
  }
  return sig;
}

// The letter tags keep lists apart: "/x" as a config folder gives "c:/x", as a data folder "d:/x".
std::string dirsKey(const Dirs& d) {
  std::string k = d.configHome + "\n" + d.dataHome + "\n";
  for (const std::string& s : d.configDirs) k += "c:" + s + "\n";
  for (const std::string& s : d.dataDirs) k += "d:" + s + "\n";
  for (const std::string& s : d.desktops) k += "e:" + s + "\n";
  return k;
}

struct Snapshot {
  std::string key, signature;
  std::shared_ptr<const Database> db;
};

std::mutex gSnapshotMutex;
// There is a single slot, guarded by gSnapshotMutex, so callers alternating between two sets of
// folders replace each other's snapshot.
Snapshot gSnapshot;

}  // namespace

std::shared_ptr<const Database> Database::Current(const Dirs& dirs) {
  const std::string key = dirsKey(dirs);
  // The lock is held through the signature and the read, so threads asking at once wait for one
  // read and then share its result.
  std::lock_guard<std::mutex> lock(gSnapshotMutex);
  // The signature is taken before reading, so a change made while the
  // folders are read makes the next question read them again.
  std::string now = signatureOf(dirs);
  if (gSnapshot.db && gSnapshot.key == key && gSnapshot.signature == now) return gSnapshot.db;
  auto fresh = std::make_shared<Database>(dirs);
  // Replacing the slot leaves earlier callers unharmed: their shared pointers keep the old
  // Database alive until the last is dropped.
  gSnapshot = Snapshot{key, now, fresh};
  return fresh;
}

}  // namespace MimeApps
