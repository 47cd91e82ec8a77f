#pragma once
// The named fixture tree of the file-system tests, and helpers to collect
// what a walk or a search returns as sorted relative paths.
//
//   a.txt                 10 bytes
//   Report-1.txt          100 bytes
//   .hidden-report        hidden file
//   dir/                  folder
//   dir/report2.md        2000 bytes
//   dir/sub/deep-REPORT   1 byte
//   dir/sub/other.c
//   .hiddendir/report3    inside a hidden folder
//   linkdir -> dir        symlink to a folder (never entered)
//   loop1 -> loop2, loop2 -> loop1   a symlink loop
//   locked/               mode 0700 after setup (unreadable for nobody)
//   locked/report4
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zvtest/TempTree.h"

namespace fstest {

inline void BuildFixture(zvtest::TempTree& t) {
  t.file("a.txt", 10)
      .file("Report-1.txt", 100)
      .file(".hidden-report", 5)
      .dir("dir")
      .file("dir/report2.md", 2000)
      .file("dir/sub/deep-REPORT", 1)
      .file("dir/sub/other.c", 3)
      .file(".hiddendir/report3", 4)
      .link("linkdir", "dir")
      .link("loop1", "loop2")
      .link("loop2", "loop1")
      .file("locked/report4", 6);
  t.chmod("locked", 0700);
  // Let the unprivileged user reach the tree (mkdtemp makes it 0700).
  ::chmod(t.root().c_str(), 0755);
}

/// Every path of the fixture a full walk reports (relative, sorted).
inline std::vector<std::string> AllEntries() {
  std::vector<std::string> v = {".hidden-report",  ".hiddendir", ".hiddendir/report3",
                                "Report-1.txt",    "a.txt",      "dir",
                                "dir/report2.md",  "dir/sub",    "dir/sub/deep-REPORT",
                                "dir/sub/other.c", "linkdir",    "locked",
                                "locked/report4",  "loop1",      "loop2"};
  std::sort(v.begin(), v.end());
  return v;
}

inline std::string Rel(const std::string& root, std::string_view path) {
  std::string p(path);
  if (p.compare(0, root.size(), root) == 0) p.erase(0, root.size());
  if (!p.empty() && p[0] == '/') p.erase(0, 1);
  return p;
}

/// A tmpfs mounted on a folder for the test's lifetime (when we may mount).
class TmpfsMount {
 public:
  explicit TmpfsMount(const std::string& at) : mAt(at) {
    mOk = ::mount("zvtest", at.c_str(), "tmpfs", 0, "size=1m") == 0;
  }
  ~TmpfsMount() {
    if (mOk) ::umount2(mAt.c_str(), MNT_DETACH);
  }
  bool ok() const { return mOk; }

 private:
  std::string mAt;
  bool mOk = false;
};

}  // namespace fstest
