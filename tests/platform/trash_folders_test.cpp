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
#include <sys/fsuid.h>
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
    Trash::SetOthersTrashUser(std::nullopt);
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

// The copy relaunched as root: an item the invoking user does not own goes
// to root's trash, never to the user's. Here this process stands for root
// (the "others" are its own uid) and another uid for the invoking user.
// Root's home trash takes the items on its mount; elsewhere a top trash of
// root's own, open to root alone and made with root's identity lent; an
// existing one open to others is refused (no trash, the item stays), and so
// is an item known by no identity or reached through a link.
class RootCopyTrash : public TrashFolders {
 protected:
  void SetUp() override {
    TrashFolders::SetUp();
    if (IsSkipped()) return;
    me = ::geteuid();
    user = me == 65534 ? 65533 : 65534;
    Trash::SetTrashUser(Trash::TrashUser{user, "/proc/no-home-trash/Trash", [this](const std::function<void()>& step) {
                                           ++lentUser;
                                           step();
                                           return true;
                                         }});
    useRootsHome("/proc/no-root-home/Trash");
  }
  void useRootsHome(const std::string& homeTrash) {
    Trash::SetOthersTrashUser(Trash::TrashUser{me, homeTrash, [this](const std::function<void()>& step) {
                                                 ++lentRoot;
                                                 step();
                                                 return true;
                                               }});
  }
  Trash::Result trash(const std::string& rel) {
    struct stat st {};
    if (::lstat(t().path(rel).c_str(), &st) != 0) return {};
    return Trash::MoveToTrash(t().path(rel), Trash::Identity{uint64_t(st.st_dev), uint64_t(st.st_ino)});
  }
  static unsigned modeOf(const std::string& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  }
  uid_t me = 0, user = 0;
  int lentUser = 0, lentRoot = 0;
};

TEST_F(RootCopyTrash, AnItemTheUserDoesNotOwnGoesToRootsOwnTrashOpenToRootAlone) {
  const std::string mine = std::to_string(me);
  struct Case {
    std::string name;
    std::function<void()> make;
    std::string trash;  // relative to the tree; empty: no trash, the item stays
  };
  const Case cases[] = {
      {"no shared .Trash", [] {}, "top/.Trash-" + mine},
      {"a sticky .Trash of root's", [&] { t().dir("top/.Trash").chmod("top/.Trash", 01777); }, "top/.Trash/" + mine},
      {"root's home trash on the item's mount", [&] { useRootsHome(t().path("roothome/.local/share/Trash")); },
       "roothome/.local/share/Trash"},
      {"a .Trash-" + mine + " open to others", [&] { t().dir("top/.Trash-" + mine).chmod("top/.Trash-" + mine, 0755); },
       ""},
      {"a .Trash/" + mine + " open to others: the trash of root's own beside it",
       [&] { t().dir("top/.Trash/" + mine).chmod("top/.Trash", 01777).chmod("top/.Trash/" + mine, 0750); },
       "top/.Trash-" + mine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(t().path("top/.Trash"));
    std::filesystem::remove_all(t().path("top/.Trash-" + mine));
    std::filesystem::remove_all(t().path("roothome"));
    useRootsHome("/proc/no-root-home/Trash");
    lentUser = lentRoot = 0;
    t().file("top/item", 1);
    c.make();
    const Trash::Result r = trash("top/item");
    EXPECT_FALSE(std::filesystem::exists(t().path("top/.Trash-" + std::to_string(user))));
    EXPECT_EQ(lentUser, 0) << "nothing of the user's trash is even looked at";
    if (c.trash.empty()) {
      EXPECT_EQ(r.outcome, Trash::Outcome::NoTrash);
      // The folder that is there is named, with why it was not taken.
      EXPECT_EQ(r.refusal, Trash::Refusal::OpenToOthers);
      EXPECT_EQ(r.refusedFolder, t().path("top/.Trash-" + mine));
      EXPECT_TRUE(std::filesystem::exists(t().path("top/item")));
      continue;
    }
    ASSERT_EQ(r.outcome, Trash::Outcome::Moved) << r.err;
    EXPECT_EQ(r.trashedPath, t().path(c.trash + "/files/item"));
    EXPECT_FALSE(std::filesystem::exists(t().path("top/.Trash/" + mine + "/files/item")) &&
                 c.trash != "top/.Trash/" + mine);
    EXPECT_GT(lentRoot, 0);
    EXPECT_EQ(modeOf(t().path(c.trash)), 0700u);
    EXPECT_EQ(modeOf(r.infoPath), 0600u);
  }
}

// Only the very item found, reached through real folders: an item known by
// no identity, or whose folder is reached through a link now (the invoking
// user's, not root's), is left where it is.
TEST_F(RootCopyTrash, AnItemWithoutItsIdentityOrBehindALinkIsLeftAlone) {
  t().dir("top/real").file("top/real/item", 1).link("top/via", t().path("top/real"));
  if (me == 0) ASSERT_EQ(::lchown(t().path("top/via").c_str(), user, user), 0);
  const Trash::Result unknown = Trash::MoveToTrash(t().path("top/real/item"));
  EXPECT_EQ(unknown.outcome, Trash::Outcome::Failed);
  EXPECT_EQ(unknown.err, ESTALE);
  const Trash::Result linked = trash("top/via/item");
  EXPECT_EQ(linked.outcome, Trash::Outcome::Failed);
  EXPECT_EQ(linked.err, ELOOP);
  EXPECT_TRUE(std::filesystem::exists(t().path("top/real/item")));
}

// Changing owners needs root: the user's own items go to the user's trash
// as before, and a top the user owns has no trash for root's items (the
// user could rename its trash folders away and put others in their place).
TEST_F(RootCopyTrash, TheUsersOwnItemGoesToTheUsersTrashAndATopTheUserOwnsHasNoneForRoot) {
  if (me != 0) GTEST_SKIP() << "giving a file to another user needs root";
  t().file("top/users", 1).file("top/roots", 1).chmod("top", 01777);
  ::chmod(t().root().c_str(), 0755);
  ASSERT_EQ(::chown(t().path("top/users").c_str(), user, user), 0);
  // The user's identity lent as the root copy lends it: this thread's
  // file-system ids.
  Trash::SetTrashUser(Trash::TrashUser{user, "/proc/no-home-trash/Trash", [this](const std::function<void()>& step) {
                                         ++lentUser;
                                         ::setfsgid(user);
                                         ::setfsuid(user);
                                         step();
                                         ::setfsuid(0);
                                         ::setfsgid(0);
                                         return true;
                                       }});
  const Trash::Result users = trash("top/users");
  ASSERT_EQ(users.outcome, Trash::Outcome::Moved) << users.err;
  EXPECT_EQ(users.trashedPath, t().path("top/.Trash-" + std::to_string(user) + "/files/users"));
  struct stat st {};
  EXPECT_TRUE(::lstat(users.infoPath.c_str(), &st) == 0 && st.st_uid == user);
  EXPECT_EQ(lentRoot, 0);
  EXPECT_FALSE(std::filesystem::exists(t().path("top/.Trash-0")));
  ASSERT_EQ(::chown(t().path("top").c_str(), user, user), 0);
  const Trash::Result roots = trash("top/roots");
  EXPECT_EQ(roots.outcome, Trash::Outcome::NoTrash);
  EXPECT_TRUE(std::filesystem::exists(t().path("top/roots")));
  EXPECT_FALSE(std::filesystem::exists(t().path("top/.Trash-0")));
}

}  // namespace
