// Saved searches: the argument list, the ".zvn" text form (CR line ends,
// UTF-8, no header), the read-only JSON form, atomic writing, and the recent
// and default searches in the application's support folder.
#include "search/SaveableSearchInfo.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/AppServices.h"
#include "core/AsInvokingUser.h"
#include "core/PrefKeys.h"
#include "core/Tr.h"
#include "fs/FileOps.h"
#include "search/FileTypes.h"
#include "search/SpecText.h"
#include "platform/Ascii.h"

namespace {

std::atomic<int32_t> gDefaultsSeed{0};

std::mutex gRecentsLock;
bool gRecentsLooked = false;
std::string gRecentsDir;

bool endsWithZvn(const std::string& name) {
  return Platform::EndsWithAsciiCaseBlind(name, FileTypes::SavedSearch().extension);
}

std::string trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

std::string homeFolder() {
  if (App::RunsAsRoot()) {
    if (const passwd* pw = getpwuid(App::InvokingUid())) return pw->pw_dir;
  }
  if (const char* h = getenv("HOME"); h && *h) return h;
  if (const passwd* pw = getpwuid(getuid())) return pw->pw_dir;
  return {};
}

// "~" and "~/..." become the user's home folder; other texts stay.
std::string expandTilde(const std::string& s) {
  if (s.empty() || s[0] != '~' || (s.size() > 1 && s[1] != '/')) return s;
  return homeFolder() + s.substr(1);
}

// The name of a path without its last extension (".zvn" stays whole).
std::string nameWithoutExtension(const std::string& path) {
  std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::string jsonText(const QJsonValue& v, bool& ok) {
  ok = true;
  if (v.isString()) return v.toString().toStdString();
  if (v.isDouble()) {
    double d = v.toDouble();
    if (std::floor(d) == d && std::fabs(d) < 9.0e15) return std::to_string(int64_t(d));
    return QByteArray::number(d, 'g', 17).toStdString();
  }
  ok = false;
  return {};
}

// Reads a regular file of at most `limit` bytes. A FIFO or a device would
// block or never end, and a file of /proc may claim no size and never end:
// reading stops within a buffer past the limit whatever the size says.
// Every search file is the user's document (the default search, recent
// searches, one the user opens): the root copy opens it with its user's
// identity, so that a link the user planted reaches only what the user could
// read anyway. Once open, the descriptor is read as it is.
SaveableSearchInfo::LoadProblem readBoundedFile(const std::string& path, int64_t limit, std::string& out) {
  using Problem = SaveableSearchInfo::LoadProblem;
  int fd = -1, openErr = 0;
  {
    App::AsInvokingUser asUser;
    if (!asUser.ok()) return Problem::Unreadable;
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    openErr = errno;
  }
  if (fd < 0) return openErr == ENOENT || openErr == ENOTDIR ? Problem::Missing : Problem::Unreadable;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Problem::NotAFile;
  }
  if (st.st_size > limit) {
    ::close(fd);
    return Problem::TooLarge;
  }
  out.clear();
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return Problem::Unreadable;
    }
    if (n == 0) break;
    out.append(buf, size_t(n));
    if (int64_t(out.size()) > limit) {
      ::close(fd);
      out.clear();
      return Problem::TooLarge;
    }
  }
  ::close(fd);
  return Problem::None;
}

// Text a person or this program wrote holds no control characters but tab
// and line ends (a path's other bytes may be anything, so the encoding is
// not checked); a binary file fails within its first bytes.
bool isSavedSearchText(const std::string& raw) {
  return std::none_of(raw.begin(), raw.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 && b != '\t' && b != '\r' && b != '\n';
  });
}

// Every search this program writes has its "-" lines; a text without one is
// all places, as a person may write it: each line a path (absolute, or from
// the home folder with "~") or "#" and the index of a fixed place, an empty
// line a missing place, which the window names. Any other text there (a
// note, a shopping list) is some other file, not a search to build a window
// from.
bool readsAsPlaces(const std::vector<std::string>& lines) {
  if (std::find(lines.begin(), lines.end(), "-") != lines.end()) return true;
  for (const std::string& line : lines)
    if (!line.empty() && line[0] != '/' && line[0] != '~' && line[0] != '#') return false;
  return true;
}

// The folder a search file is written in, for the *at calls. The root copy
// writes only as the invoking user (the caller holds an AsInvokingUser) and
// reaches the folder through real folders: a link on the way that root does
// not own is refused, whoever planted it. A normal copy follows the links
// its user set up. -1 with `err` on failure.
int openWriteFolder(const std::string& dir, int& err) {
  if (App::RunsAsRoot()) {
    if (dir.empty() || dir[0] != '/') {
      err = EINVAL;
      return -1;
    }
    return Files::OpenFolderNoLinks(dir, err);
  }
  const int fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) err = errno;
  return fd;
}

std::string randomSuffix() {
  unsigned char bytes[6] = {};
  if (getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
    const uint64_t t = uint64_t(::getpid()) * 2654435761u ^ uint64_t(time(nullptr));
    std::memcpy(bytes, &t, sizeof bytes);
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Writes `content` as `base` in the open folder: a temporary file beside it,
// renamed over it, so that a failed write never leaves a damaged or
// half-written search. Returns 0 or the errno.
int writeInFolder(int dirFd, const std::string& base, const std::string& content) {
  std::string tmp;
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 16; ++tries) {
    tmp = "." + base + "." + randomSuffix();
    fd = ::openat(dirFd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;
  auto abandon = [&](int e) {
    ::close(fd);
    ::unlinkat(dirFd, tmp.c_str(), 0);
    return e;
  };
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return abandon(n < 0 ? errno : EIO);
    done += size_t(n);
  }
  struct stat old {};
  const mode_t mode = ::fstatat(dirFd, base.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode)
                          ? (old.st_mode & 0777)
                          : 0644;
  fchmod(fd, mode);
  // The Mac type and creator, where the file system keeps user xattrs.
  char finderInfo[32] = {};
  std::memcpy(finderInfo, FileTypes::SavedSearch().macType, 4);
  std::memcpy(finderInfo + 4, FileTypes::SavedSearch().macCreator, 4);
  fsetxattr(fd, "user.com.apple.FinderInfo", finderInfo, sizeof finderInfo, 0);
  App::FixFileOwnerFd(fd);
  if (fsync(fd) != 0) return abandon(errno);
  if (::close(fd) != 0) {
    const int e = errno;
    ::unlinkat(dirFd, tmp.c_str(), 0);
    return e;
  }
  if (::renameat(dirFd, tmp.c_str(), dirFd, base.c_str()) != 0) {
    const int e = errno;
    ::unlinkat(dirFd, tmp.c_str(), 0);
    return e;
  }
  return 0;
}

// Whether the invoking user may write the search file `path` (the file
// when it exists, else its folder), as the kernel decides it for that user.
bool invokingUserMayWrite(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (path.empty() || path[0] != '/' || slash == std::string::npos || slash + 1 == path.size()) return false;
  const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = path.substr(slash + 1);
  App::AsInvokingUser as;
  if (!as.ok()) return false;
  int err = 0;
  const int dfd = openWriteFolder(dir, err);
  if (dfd < 0) return false;
  struct stat st {};
  const bool exists = ::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  // faccessat2 with AT_EACCESS asks with the file-system identity in force
  // (glibc may emulate it with the effective user, which is root here).
  bool ok = (!exists || S_ISREG(st.st_mode)) &&
            ::syscall(SYS_faccessat2, dfd, exists ? name.c_str() : ".", W_OK, AT_EACCESS) == 0;
  ::close(dfd);
  return ok;
}

}  // namespace

// ---------------------------------------------------------------- document

void SaveableSearchInfo::SetTitleAndArgs(const std::string& title, const std::vector<std::string>& lines) {
  mArgs = lines;
  SetTitle(title);
  mNeedsParsing = true;
  mLoadBadItems = false;
}

SaveableSearchInfoPtr SaveableSearchInfo::CloneForResultsWin(const std::string& title,
                                                             const std::vector<std::string>& lines, bool parseNow) {
  auto doc = std::make_shared<SaveableSearchInfo>();
  doc->SetTitleAndArgs(title, lines);
  if (parseNow) doc->ParseArgs(false);
  return doc;
}

void SaveableSearchInfo::SetTitle(const std::string& title) {
  mTitle = title;
  for (char& c : mTitle)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
}

std::string SaveableSearchInfo::TitleAsFilename() const {
  std::string name = mTitle;
  std::replace(name.begin(), name.end(), ':', '_');
  std::replace(name.begin(), name.end(), '/', '_');
  return name + FileTypes::SavedSearch().extension;
}

void SaveableSearchInfo::ResetDefaultsSeed() { mDefaultsSeed = gDefaultsSeed.load(); }
bool SaveableSearchInfo::IsDirty() const { return mDefaultsSeed != gDefaultsSeed.load(); }

void SaveableSearchInfo::UpdateArgs(bool asDefault, bool omitFlags) {
  mArgs.clear();
  for (const std::string& p : ArgsSearchPaths) mArgs.push_back(p);
  mArgs.push_back("-");
  for (const SearchSpecPtr& s : ArgsSearchSpecs)
    if (s) mArgs.push_back(s->Export());
  mArgs.push_back("-");
  if (!omitFlags) {
    mArgs.push_back(asDefault || ArgsNoAutoStart ? "NoAutoStart" : "AutoStart");
    if (!asDefault) {
      if (ArgsRunAsRoot) mArgs.push_back("RunAsRoot");
      if (ArgsAutoSave) mArgs.push_back("AutoSave");
    }
  }
}

void SaveableSearchInfo::ParseArgs(bool withTitle, bool trustSavedPath) {
  mNeedsParsing = false;
  ArgsSearchPaths.clear();
  ArgsSearchSpecs.clear();
  ArgsHasBadItems = mLoadBadItems;
  ArgsNoAutoStart = ArgsRunAsRoot = ArgsAutoSave = false;
  ArgsSavedPath.clear();
  int section = 0;
  for (const std::string& line : mArgs) {
    if (line == "-") {
      ++section;
      continue;
    }
    if (section == 0) {
      ArgsSearchPaths.push_back(expandTilde(line));
    } else if (section == 1) {
      try {
        ArgsSearchSpecs.push_back(SearchSpec::Import(line));
      } catch (const std::exception&) {
        ArgsHasBadItems = true;
      }
    } else if (Platform::EqualsAsciiCaseBlind(line, "NoAutoStart")) {
      ArgsNoAutoStart = true;
    } else if (Platform::EqualsAsciiCaseBlind(line, "RunAsRoot")) {
      ArgsRunAsRoot = true;
    } else if (Platform::StartsWithAsciiCaseBlind(line, "SavedPath ")) {
      // Only the root relaunch's own list may name the file it came from,
      // and the root copy saves there only what its user could write there.
      if (trustSavedPath && (!App::RunsAsRoot() || invokingUserMayWrite(line.substr(10))))
        ArgsSavedPath = line.substr(10);
    } else if (Platform::EqualsAsciiCaseBlind(line, "AutoSave")) {
      ArgsAutoSave = true;
    } else if (withTitle && Platform::StartsWithAsciiCaseBlind(line, "Title ")) {
      SetTitle(line.substr(6));
    }
  }
}

bool SaveableSearchInfo::convertJson(const std::string& text) {
  QJsonParseError err{};
  QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text.data(), qsizetype(text.size())), &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject()) return false;
  const QJsonObject o = doc.object();
  std::vector<std::string> lines;
  bool bad = false;
  bool ok = true;

  const QJsonValue sources = o.value("sources");
  if (!sources.isArray()) {
    bad = true;
  } else {
    for (const QJsonValue& v : sources.toArray()) {
      std::string s = jsonText(v, ok);
      // A source is one line of the list: "-" would end the sources there
      // (and turn what follows into criteria and flags), a line end would
      // split it.
      if (ok && s != "-" && s.find_first_of("\r\n") == std::string::npos)
        lines.push_back(s);
      else
        bad = true;
    }
  }
  lines.push_back("-");

  const QJsonValue specs = o.value("specs");
  if (!specs.isArray()) {
    bad = true;
  } else {
    for (const QJsonValue& v : specs.toArray()) {
      if (!v.isObject()) {
        bad = true;
        continue;
      }
      const QJsonObject spec = v.toObject();
      std::string subj = jsonText(spec.value("subj"), ok);
      if (!ok) {
        bad = true;
        continue;
      }
      std::string verb = spec.contains("verb") ? jsonText(spec.value("verb"), ok) : std::string();
      if (!ok) bad = true;
      std::string val = spec.contains("val") ? jsonText(spec.value("val"), ok) : std::string();
      if (!ok) bad = true;
      // Each part is one field of one line: a tab in the subject or verb
      // would shift the fields, a line end would split the line.
      if ((subj + verb).find('\t') != std::string::npos ||
          (subj + verb + val).find_first_of("\r\n") != std::string::npos) {
        bad = true;
        continue;
      }
      lines.push_back(subj + '\t' + verb + '\t' + val);
    }
  }
  lines.push_back("-");

  auto flag = [&](const char* key) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined()) return false;
    if (!v.isBool()) {
      bad = true;
      return false;
    }
    return v.toBool();
  };
  lines.push_back(flag("autoStart") ? "AutoStart" : "NoAutoStart");
  if (flag("runAsRoot")) lines.push_back("RunAsRoot");
  if (flag("autoSave")) lines.push_back("AutoSave");
  if (o.contains("title")) {
    std::string t = jsonText(o.value("title"), ok);
    if (ok)
      lines.push_back("Title " + t);
    else
      bad = true;
  }
  // "\u0000" decodes to a NUL, which no path or criterion can hold: the
  // search would use the text before it. Refused, as a NUL byte in the
  // text form is.
  for (const std::string& line : lines)
    if (line.find('\0') != std::string::npos) return false;
  mArgs = std::move(lines);
  mLoadBadItems = bad;
  return true;
}

bool SaveableSearchInfo::Load(const std::string& path) {
  std::string raw;
  mLoadProblem = readBoundedFile(path, kMaxFileSize, raw);
  if (mLoadProblem != LoadProblem::None) return false;
  if (!LoadText(std::move(raw), path)) {
    mLoadProblem = LoadProblem::NotASavedSearch;
    return false;
  }
  return true;
}

bool SaveableSearchInfo::LoadDocument(const std::string& path) {
  if (!Load(path)) return false;
  if (readsAsPlaces(mArgs)) return true;
  mLoadProblem = LoadProblem::NotASavedSearch;
  return false;
}

bool SaveableSearchInfo::LoadText(std::string raw, const std::string& path) {
  // A UTF-8 byte-order mark written by some editors is no part of the text;
  // a NUL byte cannot be part of any path or criterion: such a file is refused.
  if (raw.compare(0, 3, "\xEF\xBB\xBF") == 0) raw.erase(0, 3);
  if (raw.find('\0') != std::string::npos || !isSavedSearchText(raw)) return false;
  // Every line end (CR LF, LF, CR) becomes one CR.
  std::string text;
  text.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '\r') {
      text += '\r';
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      text += '\r';
    } else {
      text += c;
    }
  }
  const std::string trim = trimmed(text);
  if (!trim.empty() && trim[0] == '{') {
    SaveableSearchInfo probe;
    if (!probe.convertJson(trim)) return false;  // not JSON: refuse instead of an empty search
    mArgs = std::move(probe.mArgs);
    mLoadBadItems = probe.mLoadBadItems;
  } else {
    mArgs.clear();
    size_t start = 0;
    for (;;) {
      size_t cr = text.find('\r', start);
      if (cr == std::string::npos) {
        if (start < text.size()) mArgs.push_back(text.substr(start));  // no empty line after the last end
        break;
      }
      mArgs.push_back(text.substr(start, cr - start));
      start = cr + 1;
    }
    mLoadBadItems = false;
  }
  SavedSearchFile = path;
  const bool titleFromFilename = SpecText::PrefBool(PrefKey::TitleFromFilename, true);
  ParseArgs(!titleFromFilename);
  if (mTitle.empty()) SetTitle(nameWithoutExtension(path));
  return true;
}

bool SaveableSearchInfo::WriteTo(const std::string& path, bool asDefault, int* error) {
  auto fail = [&](int e) {
    if (error) *error = e;
    return false;
  };
  if (path.empty() || path.find('\0') != std::string::npos) return fail(EINVAL);  // would name another file
  if (mNeedsParsing) ParseArgs(false);
  if (!asDefault) ArgsNoAutoStart = !SavedAutoStart;
  UpdateArgs(asDefault, false);

  std::string content;
  for (const std::string& line : mArgs) {
    // A line end inside a line (a folder name may hold one) would split it.
    if (line.find_first_of("\r\n") != std::string::npos) return fail(EINVAL);
    content += line;
    content += '\r';
  }
  content += "Title " + mTitle + '\r';
  // A reader takes a leading byte-order mark for an editor's: text that
  // begins with those bytes itself (a folder named so) gets one more in
  // front, so that it reads back as written.
  if (content.compare(0, 3, "\xEF\xBB\xBF") == 0) content.insert(0, "\xEF\xBB\xBF");

  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty()) return fail(EISDIR);
  // The root copy writes for its user only what that user could write.
  App::AsInvokingUser asUser;
  if (!asUser.ok()) return fail(EPERM);
  int err = 0;
  const int dfd = openWriteFolder(dir, err);
  if (dfd < 0) return fail(err);
  err = writeInFolder(dfd, base, content);
  ::close(dfd);
  return err == 0 ? true : fail(err);
}

// ---------------------------------------------------------------- saving

SaveableSearchInfo::SavePlan SaveableSearchInfo::PlanSave(bool saveAs, bool asDefault) const {
  SavePlan plan;
  if (asDefault) {
    plan.target = DefaultSearchPath();
    plan.nothingToDo = plan.target.empty();  // no support folder: nothing to write
  } else if (!saveAs && !SavedSearchFile.empty()) {
    plan.target = SavedSearchFile;
  } else {
    plan.needsChooser = true;
    plan.suggestedName = TitleAsFilename();
    if (!SavedSearchFile.empty()) {
      size_t slash = SavedSearchFile.rfind('/');
      if (slash != std::string::npos) plan.initialFolder = SavedSearchFile.substr(0, slash ? slash : 1);
    }
  }
  return plan;
}

bool SaveableSearchInfo::FinishSave(const SavePlan& plan, const std::string& chosen, int autoStartAnswer,
                                    bool asDefault, bool& saved, std::string* failMessage) {
  saved = false;
  if (plan.nothingToDo) return true;
  std::string target = plan.target;
  if (plan.needsChooser) {
    if (chosen.empty()) return false;
    SavedAutoStart = autoStartAnswer == 1;
    SavedSearchFile = chosen;
    target = chosen;
  }
  if (WriteTo(target, asDefault)) {
    if (asDefault)
      gDefaultsSeed = mDefaultsSeed;
    else
      saved = true;
    return true;
  }
  if (failMessage) *failMessage = Tr::Save_failed_to().toStdString() + target;
  return false;
}

bool SaveableSearchInfo::DoSave(bool saveAs, bool asDefault, const SaveUi& ui, bool askAutoStart, bool& saved) {
  saved = false;
  const SavePlan plan = PlanSave(saveAs, asDefault);
  std::string chosen;
  int answer = 0;
  if (plan.needsChooser) {
    if (!ui.chooseFile || !ui.chooseFile(plan.suggestedName, plan.initialFolder, chosen) || chosen.empty())
      return false;
    if (askAutoStart && ui.askAutoStart) {
      answer = ui.askAutoStart();
      if (answer != 1 && answer != 3) return false;  // cancelled: nothing changes
    }
  }
  std::string failMessage;
  if (FinishSave(plan, chosen, answer, asDefault, saved, &failMessage)) return true;
  if (ui.showSaveFailed) ui.showSaveFailed(failMessage);
  return false;
}

std::string SaveableSearchInfo::DefaultSearchPath() {
  std::string folder = App::MyAppFolder();
  if (folder.empty()) return {};
  return folder + "/Default" + FileTypes::SavedSearch().extension;
}

int SaveableSearchInfo::RemoveDefaultSearch() {
  const std::string folder = App::MyAppFolder();
  if (folder.empty()) return ENOENT;
  // The support folder is the user's: a link swapped in for it must lead
  // nowhere, and what the user could not delete stays.
  App::AsInvokingUser asUser;
  if (!asUser.ok()) return EPERM;
  int err = 0;
  const int dfd = openWriteFolder(folder, err);
  if (dfd < 0) return err;
  struct stat st {};
  if (::fstat(dfd, &st) != 0)
    err = errno;
  else if (!S_ISDIR(st.st_mode))
    err = ENOTDIR;
  else if (App::RunsAsRoot() && st.st_uid != App::InvokingUid())
    err = EPERM;
  else if (::unlinkat(dfd, (std::string("Default") + FileTypes::SavedSearch().extension).c_str(), 0) != 0)
    err = errno;
  ::close(dfd);
  return err;
}

std::string SaveableSearchInfo::RecentsDir() {
  std::lock_guard<std::mutex> lock(gRecentsLock);
  if (!gRecentsLooked) {
    gRecentsLooked = true;  // a failure is not retried in this run
    std::string app = App::MyAppFolder();
    App::AsInvokingUser asUser;
    int err = 0;
    const int afd = app.empty() || !asUser.ok() ? -1 : openWriteFolder(app, err);
    if (afd >= 0) {
      ::mkdirat(afd, "Recent Searches", 0755);
      struct stat st {};
      // A symbolic link in its place is not followed out of the support folder.
      if (::fstatat(afd, "Recent Searches", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        gRecentsDir = app + "/Recent Searches";
      ::close(afd);
    }
  }
  return gRecentsDir;
}

void SaveableSearchInfo::ResetRecentsDirForTesting() {
  std::lock_guard<std::mutex> lock(gRecentsLock);
  gRecentsLooked = false;
  gRecentsDir.clear();
}

namespace {

struct RecentFile {
  std::string path;
  std::string name;
  int64_t mtime;
};

// The ".zvn" files (regular files, not links) of the folder, oldest first.
// Listed with the user's identity in the root copy, as they are read.
std::vector<RecentFile> listRecentFiles(const std::string& dir) {
  std::vector<RecentFile> files;
  App::AsInvokingUser asUser;
  if (!asUser.ok()) return files;
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) return files;
  DIR* d = fdopendir(dfd);
  if (!d) {
    ::close(dfd);
    return files;
  }
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (!endsWithZvn(name)) continue;
    struct stat st {};
    if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    files.push_back({dir + "/" + name, name, int64_t(st.st_mtime)});
  }
  closedir(d);
  // Equal dates: by name, so the order does not depend on the folder's.
  std::sort(files.begin(), files.end(), [](const RecentFile& a, const RecentFile& b) {
    return a.mtime != b.mtime ? a.mtime < b.mtime : a.name < b.name;
  });
  return files;
}

}  // namespace

std::vector<SaveableSearchInfoPtr> SaveableSearchInfo::AllRecentItems(bool load) {
  std::vector<SaveableSearchInfoPtr> out;
  if (!SpecText::PrefBool(PrefKey::RememberRecentSearches, true)) return out;
  std::string dir = RecentsDir();
  if (dir.empty()) return out;
  for (const RecentFile& f : listRecentFiles(dir)) {
    auto doc = std::make_shared<SaveableSearchInfo>();
    if (load) {
      if (doc->Load(f.path)) out.push_back(doc);
    } else {
      doc->SavedSearchFile = f.path;
      out.push_back(doc);
    }
  }
  return out;
}

void SaveableSearchInfo::DoSaveAsRecent() {
  if (!SpecText::PrefBool(PrefKey::RememberRecentSearches, true)) return;
  std::string dir = RecentsDir();
  if (dir.empty()) return;
  std::string name = TitleAsFilename();
  if (name.size() > 255 || name.find('\0') != std::string::npos) return;  // no usable file name
  WriteTo(dir + "/" + name, true);
  std::vector<SaveableSearchInfoPtr> all = AllRecentItems(false);
  if (all.size() > size_t(kMaxRecents)) {
    App::AsInvokingUser asUser;
    int err = 0;
    const int dfd = asUser.ok() ? openWriteFolder(dir, err) : -1;
    if (dfd < 0) return;
    for (size_t i = 0; i + size_t(kMaxRecents) < all.size(); ++i) {
      const std::string& file = all[i]->SavedSearchFile;
      ::unlinkat(dfd, file.substr(file.rfind('/') + 1).c_str(), 0);
    }
    ::close(dfd);
  }
}

void SaveableSearchInfo::ClearRecents() {
  std::string dir = RecentsDir();
  if (dir.empty()) return;
  App::AsInvokingUser asUser;
  int err = 0;
  const int pathFd = asUser.ok() ? openWriteFolder(dir, err) : -1;
  if (pathFd < 0) return;
  int dfd = ::openat(pathFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ::close(pathFd);
  if (dfd < 0) return;
  DIR* d = fdopendir(dfd);
  if (!d) {
    ::close(dfd);
    return;
  }
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (!endsWithZvn(name)) continue;
    struct stat st {};
    if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // A link is removed itself, never what it points to; folders stay.
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) names.push_back(name);
  }
  for (const std::string& n : names) unlinkat(dfd, n.c_str(), 0);
  closedir(d);
}
