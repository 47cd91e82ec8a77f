// The freedesktop trash: the home trash for items on its mount, a trash at
// the top of another mount otherwise, .trashinfo files, name clashes, links
// trashed themselves, and the refusals.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <vector>
#include <unistd.h>

#include "platform/Trash.h"
#include "zvtest/TempTree.h"

namespace {

std::string slurp(const std::string& p) {
  std::ifstream f(p);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

TEST(ItemsTrash, HomeTrashGetsItemAndInfo) {
  zvtest::TempTree t;
  t.file("a b%.txt", 3).file("other/a b%.txt", 4);
  Trash::Result r = Trash::MoveToTrash(t.path("a b%.txt"));
  ASSERT_EQ(r.outcome, Trash::Outcome::Moved) << r.err;
  EXPECT_FALSE(exists(t.path("a b%.txt")));
  EXPECT_EQ(r.trashedPath, Trash::HomeTrash() + "/files/a b%.txt");
  EXPECT_TRUE(exists(r.trashedPath));
  std::string info = slurp(r.infoPath);
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + Trash::EncodeTrashInfoPath(t.path("a b%.txt")) + "\nDeletionDate=", 0),
            0u)
      << info;
  EXPECT_NE(info.find("a%20b%25.txt"), std::string::npos);

  // The same name again: a new name in the trash, the first stays.
  Trash::Result r2 = Trash::MoveToTrash(t.path("other/a b%.txt"));
  ASSERT_EQ(r2.outcome, Trash::Outcome::Moved);
  EXPECT_EQ(r2.trashedPath, Trash::HomeTrash() + "/files/a b%.txt.2");
  EXPECT_TRUE(exists(r.trashedPath));
  ::unlink(r.trashedPath.c_str());
  ::unlink(r.infoPath.c_str());
  ::unlink(r2.trashedPath.c_str());
  ::unlink(r2.infoPath.c_str());
}

// A name of 246..255 bytes leaves no room for ".trashinfo": the trash name
// is cut, never to nothing and never inside a UTF-8 character, and the info
// file still records the whole original path.
TEST(ItemsTrash, LongNamesAreTrashedUnderAShorterName) {
  struct Case {
    const char* what;
    std::string name;
    size_t charBytes;  // the length of each character the cut must not split; 0: no UTF-8 at all
  };
  auto repeated = [](const std::string& piece, size_t count) {
    std::string s;
    for (size_t i = 0; i < count; ++i) s += piece;
    return s;
  };
  const Case cases[] = {
      {"238 bytes, a two-byte character last", std::string(236, 'n') + "\xC3\xA9", 1},
      {"246 bytes, a two-byte character last", std::string(244, 'n') + "\xC3\xA9", 1},
      {"255 bytes, a two-byte character last", std::string(253, 'n') + "\xC3\xA9", 1},
      {"85 three-byte characters", repeated("\xE2\x82\xAC", 85), 3},
      {"63 four-byte characters", repeated("\xF0\x9F\x98\x80", 63) + "abc", 4},
      {"255 continuation bytes", std::string(255, '\xA0'), 0},
  };
  zvtest::TempTree t;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    t.file(c.name, 1);
    Trash::Result r = Trash::MoveToTrash(t.path(c.name));
    ASSERT_EQ(r.outcome, Trash::Outcome::Moved) << r.err;
    EXPECT_FALSE(exists(t.path(c.name)));
    const std::string trashName = r.trashedPath.substr(r.trashedPath.rfind('/') + 1);
    EXPECT_LE(trashName.size() + 10, size_t(NAME_MAX));
    ASSERT_FALSE(trashName.empty());
    EXPECT_EQ(c.name.compare(0, trashName.size(), trashName), 0) << "a beginning of the name";
    if (c.charBytes > 1) EXPECT_EQ(trashName.size() % c.charBytes, 0u) << "whole characters only";
    if (c.charBytes == 0) EXPECT_GE(trashName.size(), 200u);
    EXPECT_TRUE(exists(r.trashedPath));
    EXPECT_NE(slurp(r.infoPath).find("Path=" + Trash::EncodeTrashInfoPath(t.path(c.name)) + "\n"), std::string::npos);
    ::unlink(r.trashedPath.c_str());
    ::unlink(r.infoPath.c_str());
  }
}

// Items deeper than PATH_MAX (25 folders of 203-byte names): reached
// through their folder, opened one component at a time, and recorded by
// their whole path; a path through a link and ".." is recorded as the real
// folders spell it.
TEST(ItemsTrash, AnItemBeyondPathMaxIsTrashedThroughItsFolder) {
  zvtest::TempTree t;
  const std::string name(203, 'd');
  const std::vector<std::string> files = {"deepleaf.txt", "-deepdash.txt", "line\nfeed.txt", "by-link.txt"};
  const std::string deep = t.deepChain("top", 25, name, files);
  ASSERT_GT(deep.size(), size_t(PATH_MAX));
  EXPECT_EQ(Trash::MountTop(deep + "/deepleaf.txt"), Trash::MountTop(t.path("top")));
  for (const std::string& f : {files[0], files[1], files[2]}) {
    SCOPED_TRACE(f);
    Trash::Result r = Trash::MoveToTrash(deep + "/" + f);
    ASSERT_EQ(r.outcome, Trash::Outcome::Moved) << r.err;
    EXPECT_EQ(r.trashedPath, Trash::HomeTrash() + "/files/" + f);
    EXPECT_TRUE(exists(r.trashedPath));
    EXPECT_NE(slurp(r.infoPath).find("\nPath=" + Trash::EncodeTrashInfoPath(deep + "/" + f) + "\n"), std::string::npos);
    ::unlink(r.trashedPath.c_str());
    ::unlink(r.infoPath.c_str());
  }
  // The last one by a path that passes a link into the chain and back out
  // of a folder of it.
  t.link("into", t.path("top/" + name + "/" + name));
  const std::string viaLink =
      t.path("into") + deep.substr(t.path("top/" + name + "/" + name).size()) + "/../" + name + "/by-link.txt";
  Trash::Result r = Trash::MoveToTrash(viaLink);
  ASSERT_EQ(r.outcome, Trash::Outcome::Moved) << r.err;
  EXPECT_NE(slurp(r.infoPath).find("\nPath=" + Trash::EncodeTrashInfoPath(deep + "/by-link.txt") + "\n"),
            std::string::npos);
  ::unlink(r.trashedPath.c_str());
  ::unlink(r.infoPath.c_str());
}

TEST(ItemsTrash, LinkIsTrashedNotItsTarget) {
  zvtest::TempTree t;
  t.file("target.txt", 5).link("link", "target.txt");
  Trash::Result r = Trash::MoveToTrash(t.path("link"));
  ASSERT_EQ(r.outcome, Trash::Outcome::Moved);
  struct stat st;
  ASSERT_EQ(::lstat(r.trashedPath.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_TRUE(exists(t.path("target.txt")));
  ::unlink(r.trashedPath.c_str());
  ::unlink(r.infoPath.c_str());
}

TEST(ItemsTrash, RefusesRootAndMissingItems) {
  EXPECT_EQ(Trash::MoveToTrash("/").outcome, Trash::Outcome::Failed);
  Trash::Result mountPoint = Trash::MoveToTrash("/proc");
  EXPECT_EQ(mountPoint.outcome, Trash::Outcome::Failed);
  EXPECT_EQ(mountPoint.err, EBUSY);
  Trash::Result missing = Trash::MoveToTrash("/nonexistent-zv-folder/x");
  EXPECT_EQ(missing.outcome, Trash::Outcome::Failed);
  EXPECT_EQ(missing.err, ENOENT);
}

TEST(ItemsTrash, AnItemThatIsNoLongerTheOneMeantStays) {
  zvtest::TempTree t;
  t.file("meant", 1).file("other", 1);
  struct stat meant;
  ASSERT_EQ(::lstat(t.path("meant").c_str(), &meant), 0);
  ASSERT_EQ(::rename(t.path("other").c_str(), t.path("meant").c_str()), 0);  // the name now holds another file
  Trash::Result r = Trash::MoveToTrash(t.path("meant"), Trash::Identity{meant.st_dev, meant.st_ino});
  EXPECT_EQ(r.outcome, Trash::Outcome::Failed);
  EXPECT_EQ(r.err, ESTALE);
  EXPECT_TRUE(exists(t.path("meant")));
}

// The item's folder is swapped, again and again, with a link to another
// folder holding a file of the same name. Whatever the moment, only the
// item itself may arrive in the trash, and the other file stays.
TEST(ItemsTrash, AFolderSwappedDuringTheMoveNeverSendsAnotherFileToTheTrash) {
  zvtest::TempTree t;
  t.dir("x").file("theirs/f", 1).link("swap", t.path("theirs"));
  struct stat theirs;
  ASSERT_EQ(::lstat(t.path("theirs/f").c_str(), &theirs), 0);
  const int mine = ::open(t.path("x").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(mine, 0);

  std::atomic<bool> stop{false};
  std::atomic<long> swaps{0};
  std::thread racer([&] {
    const std::string x = t.path("x"), swap = t.path("swap");
    while (!stop.load(std::memory_order_relaxed))
      if (::renameat2(AT_FDCWD, x.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
  });

  int moved = 0, refused = 0;
  for (int round = 0; round < 4000 && !::testing::Test::HasFailure(); ++round) {
    const int fd = ::openat(mine, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    struct stat item;
    ASSERT_EQ(::fstat(fd, &item), 0);
    ::close(fd);
    Trash::Result r = Trash::MoveToTrash(t.path("x/f"), Trash::Identity{item.st_dev, item.st_ino});
    struct stat now;
    ASSERT_EQ(::lstat(t.path("theirs/f").c_str(), &now), 0) << "round " << round;
    EXPECT_EQ(now.st_ino, theirs.st_ino) << "round " << round;
    if (r.outcome != Trash::Outcome::Moved) {
      ++refused;
      continue;
    }
    ++moved;
    struct stat trashed;
    ASSERT_EQ(::lstat(r.trashedPath.c_str(), &trashed), 0);
    EXPECT_EQ(trashed.st_ino, item.st_ino) << "round " << round;
    ::unlink(r.trashedPath.c_str());
    ::unlink(r.infoPath.c_str());
  }
  stop = true;
  racer.join();
  ::close(mine);
  EXPECT_GT(moved, 0);
  EXPECT_GT(swaps.load(), 0);
  RecordProperty("moved", moved);
  RecordProperty("refused", refused);
}

// Another mount (/dev/shm) with a test folder standing in for its top.
class ItemsTrashOtherMount : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zvtest::HaveDevShm()) GTEST_SKIP() << "no /dev/shm";
    mTree = std::make_unique<zvtest::TempTree>("/dev/shm");
    const std::string top = mTree->root();
    Trash::SetMountTopForTesting([top](const std::string&) { return top; });
  }
  void TearDown() override { Trash::SetMountTopForTesting({}); }
  std::unique_ptr<zvtest::TempTree> mTree;
};

TEST_F(ItemsTrashOtherMount, UsesTopTrashWithRelativePath) {
  mTree->file("docs/x.txt", 1);
  Trash::Result r = Trash::MoveToTrash(mTree->path("docs/x.txt"));
  ASSERT_EQ(r.outcome, Trash::Outcome::Moved) << r.err;
  EXPECT_EQ(r.trashedPath, mTree->path(".Trash-" + std::to_string(::geteuid()) + "/files/x.txt"));
  EXPECT_NE(slurp(r.infoPath).find("\nPath=docs/x.txt\n"), std::string::npos);
}

TEST_F(ItemsTrashOtherMount, SharedStickyTrashIsPreferred) {
  mTree->dir(".Trash").chmod(".Trash", 01777).file("y", 1);
  Trash::Result r = Trash::MoveToTrash(mTree->path("y"));
  ASSERT_EQ(r.outcome, Trash::Outcome::Moved) << r.err;
  EXPECT_EQ(r.trashedPath, mTree->path(".Trash/" + std::to_string(::geteuid()) + "/files/y"));
}

TEST_F(ItemsTrashOtherMount, NoUsableTrashLeavesItem) {
  // A file where the per-user trash folder would go, and a shared .Trash
  // without the sticky bit: neither may be used.
  mTree->file(".Trash-" + std::to_string(::geteuid()), 0).dir(".Trash").chmod(".Trash", 0777).file("z", 1);
  Trash::Result r = Trash::MoveToTrash(mTree->path("z"));
  EXPECT_EQ(r.outcome, Trash::Outcome::NoTrash);
  EXPECT_TRUE(exists(mTree->path("z")));
  EXPECT_EQ(Trash::TrashFolderFor(mTree->path("z")), "");
}

}  // namespace
