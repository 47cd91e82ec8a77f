// The search driver as a user runs it: a saved search in a file, the
// matches on standard output, one line on standard error and exit status 2
// for anything it will not search.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <grp.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "zvtest/TempTree.h"

namespace {

struct DriverRun {
  int status = -1;
  std::string out, err;
};

// With `asNobody`, the driver runs as user 65534 (a normal user, whom the
// permission bits stop).
DriverRun RunDriver(const QStringList& args, const std::string& workingFolder = {}, bool asNobody = false) {
  QProcess p;
  if (!workingFolder.empty()) p.setWorkingDirectory(QString::fromStdString(workingFolder));
  if (asNobody)
    p.setChildProcessModifier([] {
      if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
          ::setresuid(65534, 65534, 65534) != 0)
        ::_exit(126);
    });
  p.start(QStringLiteral(ZV_ZVSEARCH_EXE), args);
  DriverRun r;
  if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) return r;
  r.status = p.exitCode();
  r.out = p.readAllStandardOutput().toStdString();
  r.err = p.readAllStandardError().toStdString();
  return r;
}

// A saved search in text form: the sources, then one criterion "name
// contains <word>".
std::string WriteSearch(zvtest::TempTree& t, const std::string& sources, const std::string& word) {
  const std::string path = t.path("s.zvn");
  std::ofstream(path, std::ios::binary) << sources << "\n-\n0\t9\t" << word << "\n-\nAutoStart\n";
  return path;
}

int Lines(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

TEST(ZvsearchDriver, RefusesWhatItWillNotSearchWithOneLine) {
  struct Case {
    const char* what;
    std::string sources;
    QStringList options;
    const char* says;
  } cases[] = {
      // The walk never enters a system file system: a search of one is
      // refused rather than ended with no match and no word.
      {"the proc mount itself", "/proc", {}, "system file system"},
      {"a folder inside proc", "/proc/self", {}, "system file system"},
      {"sysfs", "/sys", {}, "system file system"},
      {"a place index that wraps to all disks", "#4294967296", {}, "unknown place"},
      {"the selection row", "#3", {}, "unknown place"},
      {"a missing folder", "/nonexistent-zv-folder", {}, "no such folder"},
      {"more threads than can start", "/tmp", {"--threads", "40000"}, "--threads"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.sources == "/sys" && ::access("/sys/kernel", F_OK) != 0) continue;
    zvtest::TempTree t;
    QStringList args = c.options;
    args << QString::fromStdString(WriteSearch(t, c.sources, "status"));
    const DriverRun r = RunDriver(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

TEST(ZvsearchDriver, PrintsEachMatchOnOneLine) {
  zvtest::TempTree t;
  t.file("tree/report.txt")
      .file("tree/sub/old report")
      .file("tree/two\nlines report")
      .file("tree/back\\slash report")
      .file("tree/carriage\rreturn report")
      .file("tree/other");
  const DriverRun r = RunDriver({QString::fromStdString(WriteSearch(t, t.path("tree"), "report"))});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string root = t.path("tree") + "/";
  EXPECT_EQ(Lines(r.out), 5) << r.out;
  EXPECT_NE(r.out.find(root + "report.txt\n"), std::string::npos);
  EXPECT_NE(r.out.find(root + "sub/old report\n"), std::string::npos);
  EXPECT_NE(r.out.find(root + "two\\nlines report\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(root + "back\\\\slash report\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(root + "carriage\\rreturn report\n"), std::string::npos) << r.out;
}

TEST(ZvsearchDriver, ARelativePlaceIsSearchedFromTheWorkingFolder) {
  zvtest::TempTree t;
  t.file("tree/report.txt").file("tree/sub/old report").file("tree/other");
  for (const char* place : {".", "sub", "./sub/.."}) {
    SCOPED_TRACE(place);
    const DriverRun r = RunDriver({QString::fromStdString(WriteSearch(t, place, "report"))}, t.path("tree"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(t.path("tree/sub/old report") + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(Lines(r.out), std::string(place) == "sub" ? 1 : 2) << r.out;
  }
}

// Folders the user may not read are passed over and counted: one line on
// standard error says how many, and the search still ends as one that ended.
TEST(ZvsearchDriver, SaysHowManyFoldersCouldNotBeRead) {
  ZV_SKIP_UNLESS_NOBODY_POSSIBLE();
  zvtest::TempTree t;
  t.file("tree/open/report-1").file("tree/report-2").file("tree/shut/report-3").file("tree/mine/report-4");
  t.chmod("", 0755).chmod("tree/shut", 0000).chmod("tree/mine", 0700);
  const QStringList args{QString::fromStdString(WriteSearch(t, t.path("tree"), "report"))};
  const DriverRun r = RunDriver(args, {}, true);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "zvsearch: Folders that could not be read: 2\n");
  EXPECT_EQ(Lines(r.out), 2) << r.out;
  // Whoever may read them all hears nothing of them.
  const DriverRun root = RunDriver(args);
  EXPECT_EQ(root.status, 0) << root.err;
  EXPECT_EQ(root.err, "");
  EXPECT_EQ(Lines(root.out), 4) << root.out;
}

}  // namespace
