// zvsearch — run one saved search (".zvn" text or JSON form) without a
// window and print the POSIX path of every match, one per line, in the
// order the engine handed them over. A backslash, line feed or carriage
// return in a path is written as "\\", "\n" or "\r", so every line is one
// match.
//
//   zvsearch [--stats] [--threads N] [--thin-sink] FILE
//
// The hits go into the application's own result set (FindResults, every
// hit made a found item, as the find window receives them) and are printed
// from it when the search has ended. --thin-sink prints each batch as the
// engine hands it over instead, without making items: the floor the result
// set is measured against (bench/search_road_bench).
//
// Sources are the document's place lines: POSIX paths, or "#0" all disks,
// "#1" local disks, "#2" network volumes, "#4" (the folder row without a
// folder) local disks, chosen as the find window chooses them; a relative
// folder is taken from the working folder. --stats adds one line on standard
// error: the number of matches and the elapsed seconds. When folders could not
// be read (no permission, say), one line on standard error says how many, as
// the find window's status line does; the exit status stays that of the
// search. Bad input (a missing or unreadable file, no valid criterion, a
// source that does not exist or lies on a system file system such as /proc,
// which the walk never enters) gets one line on standard error and exit
// status 2; a search that ended early through an error exits with 1 after
// printing what it found.
#include <sys/stat.h>

#include <QCoreApplication>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <mutex>
#include <string>
#include <vector>

#include "core/Config.h"
#include "core/Tr.h"
#include "fs/Volumes.h"
#include "platform/Allocator.h"
#include "results/FindResults.h"
#include "results/FindResultsSink.h"
#include "search/SaveableSearchInfo.h"
#include "search/SearchSink.h"
#include "search/SearchTask.h"
#include "search/SourceChoice.h"
#include "search/SpecialFolderGroup.h"

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "zvsearch: %s\n", message.c_str());
  return 2;
}

// One line per match: a line break or a backslash in a name is written
// escaped ("\n", "\r", "\\"), so a name cannot pass for two.
void PrintPath(const std::string& raw, std::string& line) {
  // Three scans of the whole path: find_first_of would call memchr once per
  // byte of the path, a tenth of the run with 750k matches.
  const char* p = raw.data();
  const size_t n = raw.size();
  if (!std::memchr(p, '\\', n) && !std::memchr(p, '\n', n) && !std::memchr(p, '\r', n)) {
    std::fwrite(raw.data(), 1, raw.size(), stdout);
    std::fputc('\n', stdout);
    return;
  }
  line.clear();
  line.reserve(raw.size() + 1);
  for (char c : raw) {
    if (c == '\\')
      line += "\\\\";
    else if (c == '\n')
      line += "\\n";
    else if (c == '\r')
      line += "\\r";
    else
      line += c;
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
}

// The thin sink: prints each batch as it arrives (batches come one at a
// time, see SearchSink).
class PrintingSink : public SearchSink {
 public:
  void AddFoundItems(const std::string&, std::vector<SearchHit>&& hits, bool, int32_t) override {
    for (const SearchHit& h : hits) {
      const std::string path = h.POSIXPath();
      if (path.empty()) continue;
      PrintPath(path, line);
      ++count;
    }
  }
  std::string line;
  void NoteTarget(const std::string&, bool) override {}
  void UpdateCount(const std::string&, int64_t) override {}
  void SetFindResultOptions(std::shared_ptr<const SearchOptions>) override {}
  void SearchFinished(bool noErrors, std::vector<std::string>, bool) override { complete = noErrors; }
  int64_t count = 0;
  bool complete = true;
};

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
  Allocator::Tune();  // as the application does: the result set is its memory
  QCoreApplication app(argc, argv);
  bool stats = false;
  int threads = 0;
  bool thin = false;
  std::string file;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--stats") {
      stats = true;
    } else if ((a == "--threads" && i + 1 < argc) || a.rfind("--threads=", 0) == 0) {
      const std::string n = a == "--threads" ? std::string(argv[++i]) : a.substr(10);
      char* end = nullptr;
      errno = 0;
      const long v = std::strtol(n.c_str(), &end, 10);
      if (n.empty() || *end || errno || v < 1 || v > 4096)
        return Fail("--threads wants a number from 1 to 4096, not " + n);
      threads = int(v);
    } else if (a == "--thin-sink") {
      thin = true;
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      return Fail("unknown option " + a);
    } else if (file.empty()) {
      file = a;
    } else {
      return Fail("usage: zvsearch [--stats] [--threads N] [--thin-sink] FILE");
    }
  }
  if (file.empty()) return Fail("usage: zvsearch [--stats] [--threads N] [--thin-sink] FILE");

  const auto start = std::chrono::steady_clock::now();
  static char outBuffer[1 << 20];
  std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
  SpecialFolderGroup::RegisterWithConfig();
  Config::Init();
  SaveableSearchInfo info;
  if (!info.Load(file)) return Fail("cannot read the saved search " + file);
  info.ParseArgs(true);
  if (info.ArgsHasBadItems) return Fail("the saved search " + file + " holds lines that are no valid criterion");
  if (info.ArgsSearchSpecs.empty()) return Fail("the saved search " + file + " has no criterion");
  if (!SearchSpec::ValidateCombinations(info.ArgsSearchSpecs)) {
    return Fail("the criteria of " + file + " cannot be searched together");
  }
  std::vector<std::string> targets;
  for (const std::string& src : info.ArgsSearchPaths) {
    if (!src.empty() && src[0] == '#') {
      // The same volumes the find window searches for that row; the
      // Finder selection has no meaning without a desktop.
      int row = -1;
      if (!SourceChoice::ParseRowLine(src, row) || row == SourceChoice::kFinderSelection) {
        return Fail("unknown place " + src);
      }
      for (std::string& v : SourceChoice::VolumesOfRow(row)) targets.push_back(std::move(v));
    } else if (!IsFolder(src)) {
      return Fail("no such folder: " + src);
    } else if (SourceChoice::OnSystemFileSystem(src)) {
      return Fail(src + " is on a system file system (proc, sysfs, ...), which searches do not enter");
    } else if (src[0] != '/') {
      // The engine searches absolute places only: a relative one (".")
      // is the folder it names from the working folder.
      char* absolute = ::realpath(src.c_str(), nullptr);
      if (!absolute) return Fail("no such folder: " + src);
      targets.push_back(absolute);
      std::free(absolute);
    } else {
      targets.push_back(src);
    }
  }
  if (targets.empty()) return Fail("the saved search " + file + " names no place to search");

  std::shared_ptr<SearchSink> sink;
  std::shared_ptr<PrintingSink> printing;
  auto results = std::make_shared<FindResults>();
  bool complete = true;
  if (thin) {
    sink = printing = std::make_shared<PrintingSink>();
  } else {
    FindResultsSink::Delegate delegate;
    delegate.searchFinished = [&complete](bool noErrors, std::vector<std::string>, bool) { complete = noErrors; };
    sink = std::make_shared<FindResultsSink>(results, std::move(delegate));
  }
  SearchTask::Settings settings;
  settings.threads = threads;
  std::shared_ptr<SearchTask> task = SearchTask::Create(targets, info.ArgsSearchSpecs, sink, settings);
  task->Run();
  // Headless: no window needs the event loop while the search runs, so wait
  // for the search thread, then deliver the finishing step it posted.
  task->WaitForThread();
  QCoreApplication::sendPostedEvents();
  int64_t count = 0;
  if (printing) {
    count = printing->count;
    complete = printing->complete;
  } else {
    // A match that vanished before it could be looked at has no path any
    // more: it is neither printed nor counted.
    std::string line, path;
    for (const FoundItem::Ptr& item : *results->Snapshot()) {
      item->CopyIDTo(path);
      if (path.empty()) continue;
      PrintPath(path, line);
      ++count;
    }
  }
  std::fflush(stdout);
  if (const int64_t notRead = task->FolderErrors(); notRead > 0) {
    const std::string line = Tr::Folders_not_read_0().replace("^0", QString::number(notRead)).toStdString();
    std::fprintf(stderr, "zvsearch: %s\n", line.c_str());
  }
  if (stats) {
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "%lld matches in %.3f s\n", static_cast<long long>(count), secs);
  }
  std::fflush(stderr);
  // The search thread has ended and everything is written: the result set
  // is left for the system to take back whole, not taken apart item by item
  // (a million of them cost a tenth of a second of freeing).
  std::_Exit(complete ? 0 : 1);
}
