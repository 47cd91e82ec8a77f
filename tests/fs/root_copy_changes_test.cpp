// Hiding an item and setting its label change files in the item's folder:
// the ".hidden" list and the item's tags. They are made on the folder held
// open from the check to the write, so that a folder swapped for a link
// meanwhile changes nothing elsewhere, and in the copy relaunched as root the
// list in a folder of the user's is written with the user's identity. The
// root copy's tests run as root (CI and development do) and set PKEXEC_UID
// as pkexec would.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>

#include "fs/FoundItemFs.h"
#include "fs/Ref.h"
#include "zvtest/Swapper.h"
#include "zvtest/TempTree.h"

namespace {

constexpr uid_t kUser = 65534;

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using zvtest::Swapper;

// A FIFO in place of the temporary list would block an open for writing
// until someone reads it: the list is written to a file of its own making.
TEST(ItemChanges, AFifoInPlaceOfTheTemporaryListDoesNotBlock) {
  zvtest::TempTree t;
  t.file("x");
  const std::string fifo = t.path(".hidden.zv-tmp" + std::to_string(::getpid()));
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  auto ref = MacFS::Ref::FromPOSIXPathNotFollowingSymlink(t.path("x"));
  ASSERT_TRUE(ref);
  auto hiding = std::async(std::launch::async, [&] {
    ref->SetInvisible(true);
    return ref->LastErrCode();
  });
  const bool done = hiding.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!done) {  // release the blocked writer so that the test can end
    const int r = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    hiding.wait();
    if (r >= 0) ::close(r);
  }
  ASSERT_TRUE(done);
  EXPECT_EQ(hiding.get(), MacFS::noErr);
  EXPECT_EQ(contents(t.path(".hidden")), "x\n");
}

class RootCopyItemChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    ASSERT_EQ(::chown(t.root().c_str(), kUser, kUser), 0);      // the user's own tree
    t.dir("etc-like").file("etc-like/x").dir("u").file("u/x");  // etc-like stays root's
    ASSERT_EQ(::chown(t.path("u").c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chown(t.path("u/x").c_str(), kUser, kUser), 0);
    t.link("swap", t.path("etc-like"));
    ASSERT_EQ(::lchown(t.path("swap").c_str(), kUser, kUser), 0);  // planted by the user
    setenv("PKEXEC_UID", "65534", 1);
  }
  void TearDown() override { unsetenv("PKEXEC_UID"); }
  static uid_t ownerOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : uid_t(-1);
  }

  zvtest::TempTree t;
};

TEST_F(RootCopyItemChanges, TheHiddenListInTheUsersFolderIsTheUsers) {
  auto ref = MacFS::Ref::FromPOSIXPathNotFollowingSymlink(t.path("u/x"));
  ASSERT_TRUE(ref);
  ref->SetInvisible(true);
  EXPECT_EQ(ref->LastErrCode(), MacFS::noErr);
  EXPECT_EQ(contents(t.path("u/.hidden")), "x\n");
  EXPECT_EQ(ownerOf(t.path("u/.hidden")), kUser);
  // In a folder only root may write, root writes it (the user can change
  // nothing on the way there).
  auto roots = MacFS::Ref::FromPOSIXPathNotFollowingSymlink(t.path("etc-like/x"));
  ASSERT_TRUE(roots);
  roots->SetInvisible(true);
  EXPECT_EQ(roots->LastErrCode(), MacFS::noErr);
  EXPECT_EQ(ownerOf(t.path("etc-like/.hidden")), uid_t(0));
}

// What the administrator hides in a folder only root may read is read back
// by every reader of the lists with the reader's right (the search's, the
// found items', hiding's own), never with the user's, who cannot read it:
// the item stays hidden after the next search, and Make Visible shows it.
TEST_F(RootCopyItemChanges, AnItemHiddenInARootOnlyFolderReadsHiddenToEveryReader) {
  t.dir("vault").file("vault/x").file("vault/y").chmod("vault", 0700);  // root's, the user cannot enter
  auto ref = MacFS::Ref::FromPOSIXPathNotFollowingSymlink(t.path("vault/x"));
  ASSERT_TRUE(ref);
  ref->SetInvisible(true);
  ASSERT_EQ(ref->LastErrCode(), MacFS::noErr);
  ASSERT_EQ(contents(t.path("vault/.hidden")), "x\n");
  ::chmod(t.path("vault/.hidden").c_str(), 0600);
  const int vault = ::open(t.path("vault").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(vault, 0);
  const std::vector<std::string> listed{"x"};
  struct Reader {
    const char* name;
    std::function<std::vector<std::string>()> read;
  };
  const Reader readers[] = {
      {"the search's walk, on the folder it holds", [&] { return MacFS::HiddenList::Load(vault).names(); }},
      {"a results window's tree and filter", [&] { return FoundItemFs::HiddenList(t.path("vault")); }},
      {"the found item's own look", [&] { return MacFS::HiddenList::LoadPath(t.path("vault")).names(); }},
  };
  for (const Reader& r : readers) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.read(), listed);
  }
  EXPECT_TRUE(ref->Invisible());
  ref->SetInvisible(false);  // Make Visible
  EXPECT_EQ(ref->LastErrCode(), MacFS::noErr);
  EXPECT_FALSE(ref->Invisible());
  EXPECT_TRUE(FoundItemFs::HiddenList(t.path("vault")).empty());
  ::close(vault);
}

TEST_F(RootCopyItemChanges, HidingInAFolderSwappedForALinkNeverWritesInRootsFolder) {
  auto ref = MacFS::Ref::FromPOSIXPathNotFollowingSymlink(t.path("u/x"));
  ASSERT_TRUE(ref);
  Swapper swapper(t.path("u"), t.path("swap"));
  for (int round = 0; round < 3000; ++round) ref->SetInvisible(round % 2 == 0);
  EXPECT_GT(swapper.stop(), 0);
  EXPECT_EQ(::access(t.path("etc-like/.hidden").c_str(), F_OK), -1);
  EXPECT_EQ(::access(t.path("etc-like/.hidden.zv-tmp" + std::to_string(::getpid())).c_str(), F_OK), -1);
}

TEST_F(RootCopyItemChanges, ALabelInAFolderSwappedForALinkNeverLandsOnRootsItem) {
  if (::setxattr(t.path("u/x").c_str(), "user.zvtest", "1", 1, 0) != 0) GTEST_SKIP() << "no user xattrs here";
  auto ref = MacFS::Ref::FromPOSIXPathNotFollowingSymlink(t.path("u/x"));
  ASSERT_TRUE(ref);
  Swapper swapper(t.path("u"), t.path("swap"));
  for (int round = 0; round < 3000; ++round) ref->SetLabel(round % 2 ? 6 : 0);
  EXPECT_GT(swapper.stop(), 0);
  EXPECT_LT(::getxattr(t.path("etc-like/x").c_str(), "user.xdg.tags", nullptr, 0), 0);
  struct stat st {};
  if (::lstat(t.path("u").c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    ASSERT_EQ(::renameat2(AT_FDCWD, t.path("u").c_str(), AT_FDCWD, t.path("swap").c_str(), RENAME_EXCHANGE), 0);
  ref->SetLabel(2);  // the folder back in place: the label lands on the item found
  EXPECT_EQ(ref->LastErrCode(), MacFS::noErr);
  EXPECT_EQ(ref->Label(), 2);
}

}  // namespace
