/*
 * Gathers candidate folders as plain text first and touches the file system for them only
 * afterwards. UserPlaces fills a PlaceSources while acting as the user, and CandidatePlaces turns
 * it into an ordered list of absolute paths through UserDirOf, BookmarkedFolders and usersVolume.
 * UserPlaces then drops candidates by the mount table and checks the remaining ones on disk. The
 * parsing functions work only on the text and mounts passed in, so they can be run without any of
 * the real files.
 */
#include "core/UserPlaces.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/AppServices.h"
#include "core/AsInvokingUser.h"
#include "core/FileIO.h"

namespace App {

namespace {

// The lists name a few dozen folders: a file far larger is no such list.
constexpr size_t kMaxListBytes = 64 * 1024;

// The returned views point into `text`, which must outlive them. A final newline adds no empty
// line: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `path` is `folder` or lies below it.
bool within(std::string_view path, std::string_view folder) {
  // The root folder needs its own case: the test below would look for a slash at index 1, which
  // "/usr" does not have.
  if (folder == "/") return !path.empty() && path[0] == '/';
  // The character after the prefix must be a slash, so "/media" holds "/media/usb" but not
  // "/mediaold".
  return path.substr(0, folder.size()) == folder && (path.size() == folder.size() || path[folder.size()] == '/');
}

// A part of the path below `folder` starts with a full stop.
bool hiddenBelow(std::string_view path, std::string_view folder) {
  // Requires that within(path, folder) holds; the rest then starts with the slash that the loop
  // looks for.
  path.remove_prefix(folder.size());
  for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1))
    if (slash + 1 < path.size() && path[slash + 1] == '.') return true;
  return false;
}

// The mount that holds `path`: the one with the longest mount point above
// it, the later of two on one point.
const Platform::MountEntry* mountOf(const std::string& path, const std::vector<Platform::MountEntry>& mounts) {
  // The result points into `mounts` and is valid only while that vector is unchanged.
  const Platform::MountEntry* found = nullptr;
  for (const auto& m : mounts)
    if (within(path, m.mountPoint) && (!found || m.mountPoint.size() >= found->mountPoint.size())) found = &m;
  return found;
}

// A volume the desktop mounted for the user: below /media (GTK's rule:
// removable media and shares mounted there), /run/media/USER or the home
// folder, in no hidden folder.
bool usersVolume(const Platform::MountEntry& m, const std::string& home, const std::string& userName) {
  if (Platform::IsPseudoFsType(m.fsType)) return false;
  const std::string& point = m.mountPoint;
  for (const std::string& folder :
       {std::string("/media"), userName.empty() ? std::string() : "/run/media/" + userName, home}) {
    // The length test leaves out the folder itself, so a separately mounted home is not listed as
    // a volume. An empty user name skips /run/media altogether.
    if (folder.empty() || folder == "/" || point.size() <= folder.size() + 1 || !within(point, folder)) continue;
    return !hiddenBelow(point, folder);
  }
  return false;
}

// `found` turns false only on ENOENT. A list that exists but cannot be read counts as found and
// yields empty text.
std::string readList(const std::string& folder, const std::string& name, bool* found = nullptr) {
  std::string text;
  const CoreFileIO::UserFolder dir = CoreFileIO::UserFolder::Open(folder, false);
  const int err = CoreFileIO::ReadWholeFile(dir, name, text, kMaxListBytes);
  if (found) *found = err != ENOENT;
  return err == 0 ? text : std::string();
}

// Any lookup failure, including an entry too large for the buffer, gives an empty name.
std::string userNameOf(uid_t uid) {
  struct passwd pw {};
  struct passwd* res = nullptr;
  char buf[4096];
  if (getpwuid_r(uid, &pw, buf, sizeof buf, &res) == 0 && res && res->pw_name) return res->pw_name;
  return std::string();
}

}  // namespace

std::string UserDirOf(std::string_view text, std::string_view key, const std::string& home) {
  std::string found;
  for (std::string_view line : linesOf(text)) {
    const size_t b = line.find_first_not_of(" \t");
    if (b == std::string_view::npos) continue;
    line.remove_prefix(b);
    // The quote must follow the equals sign directly; the key match above guarantees that the line
    // is long enough for the second substr.
    if (line.substr(0, key.size()) != key || line.substr(key.size(), 2) != "=\"") continue;
    std::string value;
    bool closed = false;
    for (size_t i = key.size() + 2; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        value += line[++i];
      } else if (line[i] == '"') {
        closed = true;
        break;
      } else {
        value += line[i];
      }
    }
    // A line without its closing quote is ignored and leaves an earlier assignment standing, as
    // does an empty or relative value.
    if (!closed) continue;
    // Dropping the five characters of "$HOME" keeps the slash: with home "/home/u", "$HOME/Music"
    // becomes "/home/u/Music". "$HOMEX" matches neither form.
    if (value == "$HOME" || value.compare(0, 6, "$HOME/") == 0)
      found = home + value.substr(5);
    else if (!value.empty() && value[0] == '/')
      found = value;
  }
  return found;
}

std::vector<std::string> BookmarkedFolders(std::string_view text) {
  std::vector<std::string> folders;
  for (std::string_view line : linesOf(text)) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Blanks inside the URI are percent-encoded, so the first literal one starts the label.
    line = line.substr(0, line.find(' '));
    constexpr std::string_view kScheme = "file://";
    if (line.substr(0, kScheme.size()) != kScheme) continue;
    line.remove_prefix(kScheme.size());
    if (line.substr(0, 9) == "localhost") line.remove_prefix(9);
    if (line.empty() || line[0] != '/') continue;
    std::string path;
    bool valid = true;
    for (size_t i = 0; i < line.size() && valid; ++i) {
      if (line[i] != '%') {
        path += line[i];
        continue;
      }
      // `hi` is -1 when fewer than two characters follow the percent sign, which also keeps the
      // read for `lo` in bounds. "%41" gives 4 << 4 | 1 = 65, the letter A; one bad escape
      // discards the whole line.
      const int hi = i + 2 < line.size() ? hexDigit(line[i + 1]) : -1;
      const int lo = hi >= 0 ? hexDigit(line[i + 2]) : -1;
      valid = lo >= 0 && (hi << 4 | lo) != 0;  // a NUL names no file
      if (valid) path += char(hi << 4 | lo);
      i += 2;
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (valid) folders.push_back(path);
  }
  return folders;
}

std::vector<std::string> CandidatePlaces(const PlaceSources& s) {
  std::vector<std::string> places;
  // Trailing slashes go before the comparison, so "$HOME/" equals the home folder already listed
  // and is dropped. The first occurrence fixes the position.
  const auto add = [&places](std::string place) {
    while (place.size() > 1 && place.back() == '/') place.pop_back();
    if (place.empty() || place[0] != '/') return;
    for (const std::string& p : places)
      if (p == place) return;
    places.push_back(place);
  };
  add(s.home);
  const std::string desktop = UserDirOf(s.userDirs, "XDG_DESKTOP_DIR", s.home);
  add(desktop.empty() && s.home.size() > 1 ? s.home + "/Desktop" : desktop);
  for (const char* key :
       {"XDG_DOCUMENTS_DIR", "XDG_DOWNLOAD_DIR", "XDG_MUSIC_DIR", "XDG_PICTURES_DIR", "XDG_VIDEOS_DIR"})
    add(UserDirOf(s.userDirs, key, s.home));
  // A present but empty bookmarks text still counts, and the old list is then not consulted.
  for (const std::string& folder : BookmarkedFolders(s.bookmarks ? *s.bookmarks : s.oldBookmarks)) add(folder);
  for (const auto& m : s.mounts)
    if (usersVolume(m, s.home, s.userName)) add(m.mountPoint);
  return places;
}

bool OnOtherNetworkMount(const std::string& path, const std::vector<Platform::MountEntry>& mounts,
                         const std::string& home) {
  // Comparing addresses is enough to tell mounts apart, since both lookups search the same vector.
  const Platform::MountEntry* mount = mountOf(path, mounts);
  return mount && Platform::IsNetworkMount(*mount) && mount != mountOf(home, mounts);
}

std::vector<std::string> UserPlaces() {
  // Must stay in scope to the end of the function: the reads, the link resolution and the folder
  // checks below all depend on it.
  AsInvokingUser asUser;
  if (!asUser.ok()) return {};
  PlaceSources s;
  s.home = HomeFolder();
  if (s.home.empty()) return {};
  s.userName = userNameOf(InvokingUid());
  const std::string config = ConfigFolder();
  s.userDirs = readList(config, "user-dirs.dirs");
  bool found = false;
  std::string bookmarks = readList(config + "/gtk-3.0", "bookmarks", &found);
  if (found)
    s.bookmarks = std::move(bookmarks);
  else
    s.oldBookmarks = readList(s.home, ".gtk-bookmarks");
  s.mounts = Platform::ParseMountinfo(Platform::ReadMountinfoText());

  std::vector<std::string> places;
  const bool rootCopy = RunsAsRoot();
  for (const std::string& candidate : CandidatePlaces(s)) {
    // Comes before realpath and stat because it needs only the mount table, while those calls
    // could wait on the server.
    if (OnOtherNetworkMount(candidate, s.mounts, s.home)) continue;
    std::string place = candidate;
    if (rootCopy) {
      char* real = ::realpath(candidate.c_str(), nullptr);
      if (!real) continue;
      place = real;
      std::free(real);
    }
    struct stat st {};
    if (::stat(place.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ::access(place.c_str(), R_OK | X_OK) != 0) continue;
    // CandidatePlaces removed equal texts only; after realpath, two different candidates can be
    // the same folder.
    bool seen = false;
    for (const std::string& p : places) seen = seen || p == place;
    if (!seen) places.push_back(place);
  }
  return places;
}

}  // namespace App
