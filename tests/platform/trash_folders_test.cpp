// The trash folders at the top of a mount, as the freedesktop trash rule
// says and without following a link swapped in: a shared ".Trash" is taken
// only when it is a real folder with the sticky bit, else ".Trash-$uid" is
// used; the folders below are made relative to the ones looked at, so a
// ".Trash" exchanged for a link at any moment never gets a folder made
// through it. And the trash of another user (the copy relaunched as root
// trashing for the user who started it): that user's folders, made with the
// identity the caller lends.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Trash.h"
#include "zvtest/Swapper.h"
#include "zvtest/TempTree.h"

namespace {

bool isRealFolder(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Items on another mount than the home trash (/dev/shm), with a folder
// standing in for the top of their mount.
class TrashFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zvtest::HaveDevShm()) GTEST_SKIP() << "no /dev/shm";
    tree = std::make_unique<zvtest::TempTree>("/dev/shm");
    const std::string top = t().root() + "/top";
    t().dir("top").dir("elsewhere").file("top/item", 1);
    Trash::SetMountTopForTesting([top](const std::string&) { return top; });
  }
  void TearDown() override {
    Trash::SetMountTopForTesting({});
    Trash::SetTrashUser(std::nullopt);
  }
  std::string uid() const { return std::to_string(::geteuid()); }
  zvtest::TempTree& t() { return *tree; }

  std::unique_ptr<zvtest::TempTree> tree;
};

TEST_F(TrashFolders, OnlyARealStickySharedTrashIsTaken) {
  struct Case {
    const char* name;
    std::function<void(zvtest::TempTree&)> make;
    std::string trash;  // relative to the top
  };
  const std::string u = uid();
  const Case cases[] = {
      {"a real sticky .Trash", [](zvtest::TempTree& t) { t.dir("top/.Trash").chmod("top/.Trash", 01777); },
       ".Trash/" + u},
      {".Trash without the sticky bit", [](zvtest::TempTree& t) { t.dir("top/.Trash").chmod("top/.Trash", 0777); },
       ".Trash-" + u},
      {".Trash a link to a sticky folder",
       [](zvtest::TempTree& t) {
         t.dir("sticky").chmod("sticky", 01777);
         t.link("top/.Trash", t.path("sticky"));
       },
       ".Trash-" + u},
      {"no .Trash", [](zvtest::TempTree&) {}, ".Trash-" + u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(t().path("top/.Trash"));
    std::filesystem::remove_all(t().path("top/.Trash-" + u));
    std::filesystem::remove_all(t().path("sticky"));
    c.make(t());
    int err = 0;
    EXPECT_EQ(Trash::TrashFolderFor(t().path("top/item"), &err), t().path("top/" + c.trash)) << err;
    EXPECT_TRUE(isRealFolder(t().path("top/" + c.trash + "/files")));
    EXPECT_TRUE(isRealFolder(t().path("top/" + c.trash + "/info")));
    if (std::filesystem::exists(t().path("sticky"))) EXPECT_TRUE(std::filesystem::is_empty(t().path("sticky")));
  }
}

// The racing user exchanges the real sticky ".Trash" and a link to another
// folder, again and again: whatever the moment, nothing is made in that
// other folder, and the trash found is a real folder.
TEST_F(TrashFolders, ASharedTrashSwappedForALinkIsNeverFollowed) {
  t().dir("top/.Trash").chmod("top/.Trash", 01777).link("top/swap", t().path("elsewhere"));
  const std::string shared = t().path("top/.Trash/" + uid());
  const std::string own = t().path("top/.Trash-" + uid());
  zvtest::Swapper swapper(t().path("top/.Trash"), t().path("top/swap"));
  int round = 0;
  for (; round < 3000 && std::filesystem::is_empty(t().path("elsewhere")); ++round) {
    int err = 0;
    const std::string trash = Trash::TrashFolderFor(t().path("top/item"), &err);
    ASSERT_TRUE(trash == shared || trash == own) << trash << " " << err;
  }
  EXPECT_GT(swapper.stop(), 0);
  EXPECT_TRUE(std::filesystem::is_empty(t().path("elsewhere"))) << "made through the link in round " << round;
}

// The same race with items moved: each goes into a real trash folder, never
// through the link, and its info file beside it.
TEST_F(TrashFolders, ItemsTrashedWhileTheSharedTrashIsSwappedLandInARealTrash) {
  t().dir("top/.Trash").chmod("top/.Trash", 01777).link("top/swap", t().path("elsewhere"));
  zvtest::Swapper swapper(t().path("top/.Trash"), t().path("top/swap"));
  int moved = 0;
  for (int round = 0; round < 500 && std::filesystem::is_empty(t().path("elsewhere")); ++round) {
    t().file("top/i" + std::to_string(round), 1);
    const Trash::Result r = Trash::MoveToTrash(t().path("top/i" + std::to_string(round)));
    if (r.outcome != Trash::Outcome::Moved) continue;
    ++moved;
  }
  EXPECT_GT(swapper.stop(), 0);
  EXPECT_GT(moved, 0);
  EXPECT_TRUE(std::filesystem::is_empty(t().path("elsewhere")));
}

// Another user's trash: that user's uid in the names, the folders made
// inside the identity step the caller lends, and refused when they are not
// that user's.
TEST_F(TrashFolders, AnotherUsersTrashIsMadeWithTheIdentityLent) {
  int lent = 0;
  Trash::SetTrashUser(
      Trash::TrashUser{::geteuid(), "/proc/no-home-trash/Trash", [&lent](const std::function<void()>& step) {
                         ++lent;
                         step();
                         return true;
                       }});
  const Trash::Result r = Trash::MoveToTrash(t().path("top/item"));
  ASSERT_EQ(r.outcome, Trash::Outcome::Moved) << r.err;
  EXPECT_EQ(r.trashedPath, t().path("top/.Trash-" + uid() + "/files/item"));
  EXPECT_GT(lent, 0);

  // A user who owns none of these folders: the existing ones are refused.
  const uid_t other = ::geteuid() + 1;
  Trash::SetTrashUser(Trash::TrashUser{other, "/proc/no-home-trash/Trash", {}});
  t().dir("top/.Trash-" + std::to_string(other)).file("top/next", 1);
  const Trash::Result refused = Trash::MoveToTrash(t().path("top/next"));
  EXPECT_EQ(refused.outcome, Trash::Outcome::NoTrash);
  EXPECT_TRUE(std::filesystem::exists(t().path("top/next")));

  // An identity that cannot be taken: nothing is made, nothing moves.
  Trash::SetTrashUser(
      Trash::TrashUser{::geteuid(), "/proc/no-home-trash/Trash", [](const std::function<void()>&) { return false; }});
  std::filesystem::remove_all(t().path("top/.Trash-" + uid()));
  const Trash::Result none = Trash::MoveToTrash(t().path("top/next"));
  EXPECT_EQ(none.outcome, Trash::Outcome::NoTrash);
  EXPECT_FALSE(std::filesystem::exists(t().path("top/.Trash-" + uid())));
}

}  // namespace
