// The freedesktop trash: the home trash for items on its mount, a trash at
// the top of another mount otherwise, .trashinfo files, name clashes, links
// trashed themselves, and the refusals.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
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
// is cut, and the info file still records the whole original path.
TEST(ItemsTrash, LongNamesAreTrashedUnderAShorterName) {
  zvtest::TempTree t;
  for (size_t len : {size_t(238), size_t(246), size_t(255)}) {
    SCOPED_TRACE(len);
    std::string name(len - 2, 'n');
    name += "\xC3\xA9";  // a two-byte character at the very end
    t.file(name, 1);
    Trash::Result r = Trash::MoveToTrash(t.path(name));
    ASSERT_EQ(r.outcome, Trash::Outcome::Moved) << r.err;
    EXPECT_FALSE(exists(t.path(name)));
    const std::string trashName = r.trashedPath.substr(r.trashedPath.rfind('/') + 1);
    EXPECT_LE(trashName.size() + 10, size_t(NAME_MAX));
    EXPECT_NE(slurp(r.infoPath).find("Path=" + Trash::EncodeTrashInfoPath(t.path(name)) + "\n"), std::string::npos);
    ::unlink(r.trashedPath.c_str());
    ::unlink(r.infoPath.c_str());
  }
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
