/*
 * Turns the text of a desktop entry into an Entry, its Exec line into argument vectors, and one
 * such vector into a running process. Read loads a bounded file and hands the text to Parse, which
 * undoes the string escapes. ExpandExec then calls SplitExec before it replaces any field code, so
 * a file name cannot be split or read as quoting. SpawnDetached takes one finished vector, finds
 * its program with FindProgram, and reports a failed start through a pipe from the new process.
 * The parsing and expanding steps share no state, but the result depends on the environment where
 * the locale or PATH is looked up.
 */
#include "platform/DesktopEntry.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AttributeFile.h"
#include "platform/Privileges.h"
#include "platform/QuitSignals.h"

namespace DesktopEntry {
namespace {

using Platform::FinalLink;
using Platform::ReadAttributeFile;

// The "string" value escapes of the format: \s \n \t \r \\ (and, in lists,
// \; which listSplit handles before this).
std::string unescapeValue(const std::string& v) {
  // Only the listed escapes are undone. An unknown one keeps its backslash, as does a lone
  // backslash at the end, because Exec has a second layer of quoting that SplitExec undoes later:
  // "\\$HOME" in the file becomes "\$HOME" here and the word $HOME there.
  std::string out;
  out.reserve(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    char c = v[++i];
    switch (c) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default:
        out += '\\';
        out += c;
        break;
    }
  }
  return out;
}

// Splits at each unescaped semicolon and drops empty items, so a trailing semicolon adds nothing:
// a\;b;c; gives "a;b" and "c". The other escapes are undone item by item, after the split.
std::vector<std::string> splitList(const std::string& v) {
  std::vector<std::string> out;
  std::string cur;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size() && v[i + 1] == ';') {
      cur += ';';
      ++i;
    } else if (v[i] == ';') {
      if (!cur.empty()) out.push_back(unescapeValue(cur));
      cur.clear();
    } else {
      cur += v[i];
    }
  }
  if (!cur.empty()) out.push_back(unescapeValue(cur));
  return out;
}

bool parseBool(const std::string& v) { return v == "true" || v == "1"; }

// The first variable that is set and not empty decides; an empty one counts as unset. An empty
// result makes localeKeys return no keys, which leaves only the plain names.
std::string currentLocale() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return v;
  }
  return {};
}

// lang_COUNTRY.ENCODING@MODIFIER -> the locale keys to try, best first.
std::vector<std::string> localeKeys(std::string loc) {
  std::vector<std::string> keys;
  if (loc.empty() || loc == "C" || loc == "POSIX") return keys;
  std::string mod;
  // The modifier is cut off before the encoding, since erasing from the dot runs to the end of the
  // string and would take the modifier with it. For de_DE.UTF-8@euro the keys become de_DE@euro,
  // de_DE, de@euro, de.
  size_t at = loc.find('@');
  if (at != std::string::npos) {
    mod = loc.substr(at + 1);
    loc.erase(at);
  }
  size_t dot = loc.find('.');
  if (dot != std::string::npos) loc.erase(dot);
  std::string lang = loc, country;
  size_t us = loc.find('_');
  if (us != std::string::npos) {
    lang = loc.substr(0, us);
    country = loc.substr(us + 1);
  }
  if (!country.empty() && !mod.empty()) keys.push_back(lang + "_" + country + "@" + mod);
  if (!country.empty()) keys.push_back(lang + "_" + country);
  if (!mod.empty()) keys.push_back(lang + "@" + mod);
  keys.push_back(lang);
  return keys;
}

// The regular-file test is needed because folders commonly carry the execute permission too, and
// access alone would accept them. stat follows links, so a link to a program counts.
bool isExecutableFile(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// Takes an unsigned char so that bytes from 0x80 up index the table correctly: 0xE9 gives c >> 4 =
// 14 and c & 15 = 9, hence %E9.
void appendUtf8Escaped(std::string& out, unsigned char c) {
  static const char* hex = "0123456789ABCDEF";
  out += '%';
  out += hex[c >> 4];
  out += hex[c & 15];
}

}  // namespace

std::string TrimBlanks(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  // A string of blanks only has no first character to keep, and substr would throw for the
  // position npos.
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// NoDisplay is not looked at: such an entry can still be launched. A non-empty TryExec costs a
// file system lookup on each call, so the answer can change while the entry stays the same.
bool Entry::IsLaunchable() const {
  if (type != "Application" || hidden || exec.empty()) return false;
  if (!tryExec.empty() && FindProgram(tryExec).empty()) return false;
  return true;
}

std::optional<Entry> Parse(const std::string& text, const std::string& locale) {
  std::vector<std::string> keys = localeKeys(locale.empty() ? currentLocale() : locale);
  // Best localised value seen so far for Name and GenericName: the rank is
  // the position in `keys` (lower is better), keys.size() for the plain key.
  size_t nameRank = SIZE_MAX, genericRank = SIZE_MAX;
  // With the four keys of de_DE.UTF-8@euro, Name[de] has rank 3 and the plain Name rank 4, so any
  // matching translation beats the plain value. SIZE_MAX marks a translation for some other
  // locale.
  auto rankOf = [&](const std::string& loc) -> size_t {
    if (loc.empty()) return keys.size();
    for (size_t i = 0; i < keys.size(); ++i)
      if (keys[i] == loc) return i;
    return SIZE_MAX;
  };

  Entry e;
  bool inGroup = false, sawGroup = false;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::string t = TrimBlanks(line);
    if (t.empty() || t[0] == '#') continue;
    if (t[0] == '[') {
      // Any other group header switches reading off, so the Name or Exec of an action group
      // further down cannot overwrite the main entry's.
      inGroup = t == "[Desktop Entry]";
      if (inGroup) {
        if (sawGroup) break;  // a second group of the same name is malformed; keep the first
        sawGroup = true;
      }
      continue;
    }
    if (!inGroup) continue;
    // Splits at the first equals sign only, so a value may hold more of them: Exec=env A=b prog
    // keeps "env A=b prog".
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    std::string key = TrimBlanks(t.substr(0, eq));
    std::string value = TrimBlanks(t.substr(eq + 1));
    std::string loc;
    size_t lb = key.find('[');
    // The search for the bracket comes first, which also guarantees that key is not empty when
    // back() is called. For Name[de], lb is 4 and the size 8, so two characters are taken as the
    // locale.
    if (lb != std::string::npos && key.back() == ']') {
      loc = key.substr(lb + 1, key.size() - lb - 2);
      key.erase(lb);
    }
    if (key == "Name" || key == "GenericName") {
      size_t r = rankOf(loc);
      size_t& best = key == "Name" ? nameRank : genericRank;
      // The order of the lines in the file does not matter for different ranks. At equal rank the
      // later line wins, since only a worse rank is skipped.
      if (r == SIZE_MAX || r > best) continue;
      best = r;
      (key == "Name" ? e.name : e.genericName) = unescapeValue(value);
      continue;
    }
    // For the remaining keys only the plain form counts; a translated one such as Icon[de] is
    // ignored and does not replace it.
    if (!loc.empty()) continue;
    if (key == "Type")
      e.type = unescapeValue(value);
    else if (key == "Exec")
      e.exec = unescapeValue(value);
    else if (key == "TryExec")
      e.tryExec = unescapeValue(value);
    else if (key == "Icon")
      e.icon = unescapeValue(value);
    else if (key == "MimeType")
      e.mimeTypes = splitList(value);
    else if (key == "NoDisplay")
      e.noDisplay = parseBool(value);
    else if (key == "Hidden")
      e.hidden = parseBool(value);
    else if (key == "Terminal")
      e.terminal = parseBool(value);
  }
  // Tells a text without the group from one whose group is empty: the latter gives an Entry with
  // default values, which IsLaunchable turns down.
  if (!sawGroup) return std::nullopt;
  return e;
}

std::optional<Entry> Read(const std::string& path, const std::string& locale) {
  // Application folders hold links (a packager's exports), so a final link
  // is followed; what it leads to must be a regular file within the bound.
  std::string text;
  if (ReadAttributeFile(AT_FDCWD, path.c_str(), kMaxEntryBytes, FinalLink::Follow, text) != 0) return std::nullopt;
  std::optional<Entry> e = Parse(text, locale);
  // Parse sees only text, so the path is filled in here; ExpandExec needs it for %k. The id stays
  // empty.
  if (e) e->path = path;
  return e;
}

// Quotes do not end a word, they only change how its characters are read, so a"b c"d is the single
// word "ab cd".
std::optional<std::vector<std::string>> SplitExec(const std::string& exec) {
  std::vector<std::string> words;
  std::string cur;
  bool inWord = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    char c = exec[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(std::move(cur));
      cur.clear();
      inWord = false;
      continue;
    }
    // Set before the quotes are looked at, so that a pair of quotes with nothing between them
    // still yields an empty word.
    inWord = true;
    if (c == '"') {
      bool closed = false;
      for (++i; i < exec.size(); ++i) {
        char q = exec[i];
        if (q == '"') {
          closed = true;
          break;
        }
        // Inside double quotes a backslash is dropped only before these four characters; before
        // any other it stays as a plain character.
        if (q == '\\' && i + 1 < exec.size()) {
          char n = exec[i + 1];
          if (n == '"' || n == '`' || n == '$' || n == '\\') {
            cur += n;
            ++i;
            continue;
          }
        }
        cur += q;
      }
      if (!closed) return std::nullopt;
    } else if (c == '\'') {
      // Single quotes know no escapes: everything up to the next one is taken as it is. Leaving i
      // on the closing quote lets the loop step past it.
      size_t end = exec.find('\'', i + 1);
      if (end == std::string::npos) return std::nullopt;
      cur.append(exec, i + 1, end - i - 1);
      i = end;
    } else if (c == '\\' && i + 1 < exec.size()) {
      cur += exec[++i];
    } else {
      cur += c;
    }
  }
  if (inWord) words.push_back(std::move(cur));
  if (words.empty()) return std::nullopt;
  return words;
}

std::string FileUrl(const std::string& path) {
  std::string out = "file://";
  for (unsigned char c : path) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_' || c == '~' || c == '/';
    if (plain)
      out += static_cast<char>(c);
    else
      appendUtf8Escaped(out, c);
  }
  return out;
}

std::vector<std::vector<std::string>> ExpandExec(const Entry& entry, const std::vector<std::string>& files) {
  std::vector<std::vector<std::string>> result;
  std::optional<std::vector<std::string>> words = SplitExec(entry.exec);
  if (!words) return result;

  bool hasMulti = false, hasSingle = false;
  for (const std::string& w : *words) {
    // Steps over both characters of a code, so %%f is read as an escaped percent sign followed by
    // a plain f and does not count as a file code.
    for (size_t i = 0; i + 1 < w.size(); ++i) {
      if (w[i] != '%') continue;
      char c = w[++i];
      if (c == 'F' || c == 'U') hasMulti = true;
      if (c == 'f' || c == 'u') hasSingle = true;
    }
  }

  // Builds one argument vector; `one` is the file for %f/%u (null: none).
  auto build = [&](const std::string* one) {
    std::vector<std::string> argv;
    for (const std::string& w : *words) {
      // Only a word that is exactly %F or %U can become several arguments, or none when there are
      // no files. Inside a longer word, as in --open=%F, the code stands for the first file alone.
      if (w == "%F" || w == "%U") {
        for (const std::string& f : files) argv.push_back(w == "%U" ? FileUrl(f) : f);
        continue;
      }
      if (w == "%i") {
        if (!entry.icon.empty()) {
          argv.push_back("--icon");
          argv.push_back(entry.icon);
        }
        continue;
      }
      std::string out;
      bool hadCode = false;
      for (size_t i = 0; i < w.size(); ++i) {
        // A percent sign at the very end of a word has no code after it and is kept as text.
        if (w[i] != '%' || i + 1 == w.size()) {
          out += w[i];
          continue;
        }
        char c = w[++i];
        hadCode = true;
        switch (c) {
          case '%': out += '%'; break;
          case 'f':
            if (one) out += *one;
            break;
          case 'u':
            if (one) out += FileUrl(*one);
            break;
          case 'F':
            if (!files.empty()) out += files.front();
            break;
          case 'U':
            if (!files.empty()) out += FileUrl(files.front());
            break;
          case 'i': out += entry.icon; break;
          case 'c': out += entry.name; break;
          case 'k': out += entry.path; break;
          default: break;  // deprecated and unknown codes expand to nothing
        }
      }
      // A word that was nothing but a code which expanded to nothing is
      // dropped rather than passed as an empty argument.
      if (out.empty() && hadCode) continue;
      argv.push_back(std::move(out));
    }
    return argv;
  };

  // A code for all files wins over one for a single file: a line with both %F and %f is started
  // once, and %f then gets the first file. With only %f and three files there are three vectors;
  // with no files there is still one, without a file argument.
  if (hasMulti) {
    result.push_back(build(files.empty() ? nullptr : &files.front()));
  } else if (hasSingle) {
    if (files.empty()) result.push_back(build(nullptr));
    for (const std::string& f : files) result.push_back(build(&f));
  } else {
    std::vector<std::string> argv = build(nullptr);
    argv.insert(argv.end(), files.begin(), files.end());
    result.push_back(std::move(argv));
  }
  // A line made only of codes that expanded to nothing, such as a lone %f without files, leaves an
  // empty vector, which has no program to start.
  for (auto it = result.begin(); it != result.end();) {
    if (it->empty())
      it = result.erase(it);
    else
      ++it;
  }
  return result;
}

std::string FindProgram(const std::string& program) {
  if (program.empty()) return {};
  // A name with a slash is never searched for in PATH, as with execvp.
  if (program.find('/') != std::string::npos) return isExecutableFile(program) ? program : std::string();
  const char* pathEnv = std::getenv("PATH");
  std::string paths = pathEnv && *pathEnv ? pathEnv : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // The bound includes paths.size() so that an empty last element is seen too: "/bin:" yields /bin
  // and then the current folder, since an empty element means "." here.
  while (start <= paths.size()) {
    size_t end = paths.find(':', start);
    if (end == std::string::npos) end = paths.size();
    std::string dir = paths.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + program;
    if (isExecutableFile(candidate)) return candidate;
    start = end + 1;
  }
  return {};
}

}  // namespace DesktopEntry

namespace DesktopEntry {

// Forks twice: the parent waits only for the short-lived child, while the grandchild runs the
// program and is reparented when the child exits. The call therefore blocks until the exec has
// succeeded or failed, not until the program ends.
int SpawnDetached(const std::vector<std::string>& argv, const std::string& workingDir, bool asInvokingUser) {
  if (argv.empty()) return EINVAL;
  std::string program = FindProgram(argv[0]);
  if (program.empty()) return ENOENT;
  // Everything the children need is prepared before fork(): after it only
  // async-signal-safe calls are allowed in a threaded process.
  std::vector<char*> args;
  // The pointers lead into argv and are not copies, so argv must stay unchanged until the exec.
  // The program sees argv[0] as the caller wrote it, not the path that was found.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The root copy's programs run as root, as the administrator asked, with
  // root's home: the child takes root's ids back before exec.
  const bool asRoot = Privileges::Dropped() && !asInvokingUser;
  char* const* env = asRoot && Privileges::RootChildEnvironment() ? Privileges::RootChildEnvironment() : environ;
  std::vector<char*> userEnv;
  if (Privileges::Dropped() && asInvokingUser) {
    if (Privileges::UserChildEnvironment()) {
      env = Privileges::UserChildEnvironment();
    } else {
      // Without a noted user environment the current one is passed on minus these two variables.
      // The strings remain owned by environ; only the array of pointers is new, and it has to
      // outlive the fork.
      for (char* const* e = environ; e && *e; ++e)
        if (std::strncmp(*e, "XDG_DATA_HOME=", 14) != 0 && std::strncmp(*e, "XDG_DATA_DIRS=", 14) != 0)
          userEnv.push_back(*e);
      userEnv.push_back(nullptr);
      env = userEnv.data();
    }
  }
  int pipeFds[2];
  // Close-on-exec is what makes the pipe signal success: a working exec closes the grandchild's
  // write end, and the parent reads end of file.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return errno;
  pid_t child = ::fork();
  if (child < 0) {
    int e = errno;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return e;
  }
  if (child == 0) {
    ::close(pipeFds[0]);
    ::setsid();
    // setsid made the child the session leader, so the grandchild belongs to the new session
    // without leading it and does not gain a controlling terminal just by opening one.
    pid_t grandchild = ::fork();
    if (grandchild < 0) {
      int e = errno;
      (void)!::write(pipeFds[1], &e, sizeof e);
      ::_exit(127);
    }
    if (grandchild == 0) {
      // Done in the grandchild, so this process keeps its own working folder. A folder that cannot
      // be entered stops the start, and its errno goes back through the pipe.
      if (!workingDir.empty() && ::chdir(workingDir.c_str()) != 0) {
        int e = errno;
        (void)!::write(pipeFds[1], &e, sizeof e);
        ::_exit(127);
      }
      // The quit signals this program blocks would stay blocked across exec.
      QuitSignals::UnblockInChild();
      // No descriptor of this process reaches the program, whichever thread
      // opened one without O_CLOEXEC meanwhile: in the root copy it may be
      // one read with root's right, and the program may run as the user.
      if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0)
        for (int fd = 3; fd < 65536; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      // Comes after the descriptors are marked and right before the exec. A failure ends the
      // start, so the program does not run with other rights than were asked for.
      if (asRoot && !Privileges::RegainRootInChild()) {
        int e = errno ? errno : EPERM;
        (void)!::write(pipeFds[1], &e, sizeof e);
        ::_exit(127);
      }
      ::execve(program.c_str(), args.data(), env);
      // Reached only when execve failed, since it does not return on success. _exit is used
      // because exit would run handlers and flush buffers copied from the parent.
      int e = errno;
      (void)!::write(pipeFds[1], &e, sizeof e);
      ::_exit(127);
    }
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  int status = 0;
  // Collects the child, which exits right after its fork, so no zombie is left. The parent has
  // closed its own write end by now; otherwise the read below would wait forever after a
  // successful exec.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
  // The pipe closes on a successful exec (O_CLOEXEC) and carries the errno otherwise.
  int e = 0;
  ssize_t n;
  do {
    n = ::read(pipeFds[0], &e, sizeof e);
  } while (n < 0 && errno == EINTR);
  ::close(pipeFds[0]);
  // An errno is far smaller than the size a pipe writes in one piece, so it arrives whole or not
  // at all. End of file gives n = 0 and thus success.
  return n == static_cast<ssize_t>(sizeof e) ? e : 0;
}

}  // namespace DesktopEntry
