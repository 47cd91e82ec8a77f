// The copy relaunched as root reads and writes the user's searches (the
// default search, recent searches, the file the search came from) with the
// user's identity, through real folders only: a folder swapped for a link to
// one of root's folders, at whatever moment, never receives a file, and a
// link to one of root's files never gives its lines. These tests run as root
// (CI and development do) and set PKEXEC_UID as pkexec would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "core/AppServices.h"
#include "search/SaveableSearchInfo.h"
#include "zvtest/Swapper.h"
#include "zvtest/TempTree.h"

namespace {

constexpr uid_t kUser = 65534;

using zvtest::Swapper;

class RootCopySaves : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    ASSERT_EQ(::chown(t.root().c_str(), kUser, kUser), 0);           // the user may enter the tree
    t.dir("etc-like").chmod("etc-like", 0755).dir("data").dir("u");  // etc-like stays root's
    ASSERT_EQ(::chown(t.path("data").c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chown(t.path("u").c_str(), kUser, kUser), 0);
    mOldData = std::getenv("XDG_DATA_HOME");
    setenv("XDG_DATA_HOME", t.path("data").c_str(), 1);
    setenv("PKEXEC_UID", "65534", 1);
    SaveableSearchInfo::ResetRecentsDirForTesting();
  }
  void TearDown() override {
    unsetenv("PKEXEC_UID");
    if (!mOldData.empty()) setenv("XDG_DATA_HOME", mOldData.c_str(), 1);
    SaveableSearchInfo::ResetRecentsDirForTesting();
  }
  // A link the user made (owned by the user, as a planted one would be).
  void userLink(const std::string& rel, const std::string& target) {
    t.link(rel, target);
    ASSERT_EQ(::lchown(t.path(rel).c_str(), kUser, kUser), 0);
  }
  static uid_t ownerOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : uid_t(-1);
  }
  bool rootsFolderIsEmpty() const { return std::filesystem::is_empty(t.path("etc-like")); }
  // A file only root may read, holding a search whose place is kSecret.
  std::string rootOnlySearch() {
    t.text("etc-like/secret", std::string(kSecret) + "\r-\r-\rNoAutoStart\r").chmod("etc-like/secret", 0600);
    return t.path("etc-like/secret");
  }
  static bool showsTheSecret(const SaveableSearchInfo& doc) {
    return std::find(doc.ArgsSearchPaths.begin(), doc.ArgsSearchPaths.end(), kSecret) != doc.ArgsSearchPaths.end();
  }
  static constexpr const char* kSecret = "/root-only-line";

  zvtest::TempTree t;
  std::string mOldData;
};

TEST_F(RootCopySaves, RecentSearchesAreTheUsersFiles) {
  const std::string dir = SaveableSearchInfo::RecentsDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(ownerOf(dir), kUser);
  SaveableSearchInfo doc;
  doc.SetTitleAndArgs("mine", {"/", "-", "-"});
  doc.DoSaveAsRecent();
  EXPECT_EQ(ownerOf(dir + "/mine.zvn"), kUser);
}

TEST_F(RootCopySaves, ARecentSearchesFolderSwappedForALinkNeverReceivesAFile) {
  const std::string dir = SaveableSearchInfo::RecentsDir();
  ASSERT_FALSE(dir.empty());
  userLink("data/Zelvane/swap", t.path("etc-like"));
  Swapper swapper(dir, t.path("data/Zelvane/swap"));
  for (int round = 0; round < 2000; ++round) {
    SaveableSearchInfo doc;
    doc.SetTitleAndArgs("r" + std::to_string(round % 20), {"/", "-", "-"});
    doc.DoSaveAsRecent();
  }
  EXPECT_GT(swapper.stop(), 0);
  EXPECT_TRUE(rootsFolderIsEmpty());
}

TEST_F(RootCopySaves, ASavedPathIsUsedOnlyWhereTheUserCouldWrite) {
  t.link("system-link", t.path("etc-like"));  // root's own link, as /home -> /usr/home would be
  struct Case {
    const char* name;
    std::string path;
    bool accepted;
  };
  const Case cases[] = {
      {"the user's folder", t.path("u/x.zvn"), true},
      {"root's folder", t.path("etc-like/x.zvn"), false},
      {"root's folder through root's link", t.path("system-link/x.zvn"), false},
      {"a relative path", "u/x.zvn", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaveableSearchInfo relaunch;
    relaunch.SetTitleAndArgs("", {"/", "-", "-", "SavedPath " + c.path});
    relaunch.ParseArgs(false, true);
    EXPECT_EQ(relaunch.ArgsSavedPath, c.accepted ? c.path : std::string());
    // Written directly, the kernel refuses it for the user all the same.
    int err = 0;
    EXPECT_EQ(relaunch.WriteTo(c.path, false, &err), c.accepted) << err;
  }
  EXPECT_EQ(ownerOf(t.path("u/x.zvn")), kUser);
  EXPECT_TRUE(rootsFolderIsEmpty());
}

TEST_F(RootCopySaves, ASavedSearchsFolderSwappedForALinkNeverReceivesAFile) {
  userLink("swap", t.path("etc-like"));
  SaveableSearchInfo doc;
  doc.SetTitleAndArgs("s", {"/", "-", "-"});
  Swapper swapper(t.path("u"), t.path("swap"));
  int written = 0;
  for (int round = 0; round < 2000; ++round) written += doc.WriteTo(t.path("u/x.zvn"), false) ? 1 : 0;
  EXPECT_GT(swapper.stop(), 0);
  EXPECT_GT(written, 0);
  EXPECT_TRUE(rootsFolderIsEmpty());
}

TEST_F(RootCopySaves, ADefaultSearchLinkedToRootsFileIsNotRead) {
  const std::string def = SaveableSearchInfo::DefaultSearchPath();
  ASSERT_FALSE(def.empty());
  userLink("data/Zelvane/Default.zvn", rootOnlySearch());
  SaveableSearchInfo doc;
  EXPECT_FALSE(doc.Load(def));
  EXPECT_EQ(doc.LastLoadProblem(), SaveableSearchInfo::LoadProblem::Unreadable);
  EXPECT_FALSE(showsTheSecret(doc));
}

// A line of /proc/kallsyms with a real address: the kernel shows them only
// to a reader with CAP_SYSLOG, others get zeros.
bool showsAnAddress(const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    if (line.size() > 17 && line[16] == ' ' && line.find_first_not_of('0') < 16 &&
        line.find_first_not_of("0123456789abcdef") == 16)
      return true;
  return false;
}

std::vector<std::string> firstLinesOf(const char* path) {
  std::vector<std::string> lines;
  FILE* f = std::fopen(path, "r");
  if (!f) return lines;
  char buf[512];
  while (lines.size() < 20 && std::fgets(buf, sizeof buf, f)) lines.emplace_back(buf, std::strcspn(buf, "\n"));
  std::fclose(f);
  return lines;
}

TEST_F(RootCopySaves, ADefaultSearchLinkedToKernelSymbolsShowsWhatTheUserSees) {
  if (!showsAnAddress(firstLinesOf("/proc/kallsyms")))
    GTEST_SKIP() << "this kernel shows no addresses in /proc/kallsyms even to root (kptr_restrict)";
  const std::string def = SaveableSearchInfo::DefaultSearchPath();
  ASSERT_FALSE(def.empty());
  userLink("data/Zelvane/Default.zvn", "/proc/kallsyms");
  SaveableSearchInfo doc;
  ASSERT_TRUE(doc.Load(def)) << "the user may read the file: its lines are a search's places";
  doc.ParseArgs(false);
  ASSERT_FALSE(doc.ArgsSearchPaths.empty());
  EXPECT_FALSE(showsAnAddress(doc.ArgsSearchPaths)) << doc.ArgsSearchPaths.front();
  EXPECT_EQ(doc.ArgsSearchPaths.front().substr(0, 16), "0000000000000000");
}

TEST_F(RootCopySaves, ARecentSearchSwappedForALinkToRootsFileIsNeverRead) {
  const std::string dir = SaveableSearchInfo::RecentsDir();
  ASSERT_FALSE(dir.empty());
  SaveableSearchInfo mine;
  mine.SetTitleAndArgs("mine", {"/", "-", "-"});
  mine.DoSaveAsRecent();
  // The regular file the listing checks and a link beside it trade places
  // while the recent searches are listed and read, as the Open Recent menu does.
  userLink("data/Zelvane/swap", rootOnlySearch());
  Swapper swapper(dir + "/mine.zvn", t.path("data/Zelvane/swap"));
  int readMine = 0, readSecret = 0;
  for (int round = 0; round < 3000; ++round) {
    for (const SaveableSearchInfoPtr& doc : SaveableSearchInfo::AllRecentItems(true)) {
      if (showsTheSecret(*doc))
        ++readSecret;
      else
        ++readMine;
    }
  }
  EXPECT_GT(swapper.stop(), 0);
  EXPECT_GT(readMine, 0);
  EXPECT_EQ(readSecret, 0);
}

}  // namespace
