// File references: making them from paths (links followed or not), their
// queries, renaming without replacing, vanished items, labels and invisibility.
#include <gtest/gtest.h>
#include <syslog.h>

#include <QScopeGuard>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <thread>

#include "FsFixture.h"
#include "core/Exceptions.h"
#include "fs/Iterator.h"
#include "fs/Ref.h"
#include "fs/Volumes.h"
#include "zvtest/Mountinfo.h"
#include "zvtest/TempTree.h"

using MacFS::Ref;

namespace {

class RefTest : public ::testing::Test {
 protected:
  void SetUp() override { fstest::BuildFixture(tree); }
  zvtest::TempTree tree;
};

TEST_F(RefTest, LinkToAFolderFollowedOrNot) {
  auto link = Ref::FromPOSIXPathNotFollowingSymlink(tree.path("linkdir"));
  auto target = Ref::FromPOSIXPathWithFollowingSymlinks(tree.path("linkdir"));
  auto dir = Ref::FromPOSIXPathNotFollowingSymlink(tree.path("dir"));
  ASSERT_TRUE(link && target && dir);
  EXPECT_FALSE(link->IsFolder());
  EXPECT_TRUE(link->IsAliasFile());
  EXPECT_EQ(link->Path(), tree.path("linkdir"));
  EXPECT_TRUE(target->IsFolder());
  EXPECT_FALSE(target->IsAliasFile());
  EXPECT_TRUE(target->Equals(*dir));
  EXPECT_FALSE(link->Equals(*dir));
  EXPECT_EQ(target->Path(), dir->Path());  // canonical
}

TEST_F(RefTest, PathsThatGiveNoReference) {
  struct Case {
    const char* name;
    std::string path;
  } cases[] = {
      {"empty", ""},
      {"missing item", tree.path("nothing")},
      {"missing parent", tree.path("nothing/a")},
      {"parent is a file", tree.path("a.txt/x")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MacFS::Status st;
    EXPECT_FALSE(Ref::FromPOSIXPathNotFollowingSymlink(c.path, &st));
    EXPECT_NE(st.code, MacFS::noErr);
    EXPECT_FALSE(Ref::FromPOSIXPathWithFollowingSymlinks(c.path));
  }
  // A symlink loop is a reference (to the link), but cannot be followed.
  EXPECT_TRUE(Ref::FromPOSIXPathNotFollowingSymlink(tree.path("loop1")));
  EXPECT_FALSE(Ref::FromPOSIXPathWithFollowingSymlinks(tree.path("loop1")));
}

TEST_F(RefTest, NamesWithColonsAreFoundAsTheyAre) {
  tree.file("a:b", 1);
  auto r = Ref::FromPOSIXPathNotFollowingSymlink(tree.path("a:b"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Name(), "a:b");
}

TEST_F(RefTest, VolumeRootAndParents) {
  auto root = Ref::FromPOSIXPathWithFollowingSymlinks("/");
  ASSERT_TRUE(root);
  EXPECT_FALSE(root->Parent2());
  EXPECT_EQ(root->LastErrCode(), MacFS::noErr);
  EXPECT_TRUE(root->IsRootDir());
  EXPECT_EQ(root->NodeID(), 2u);

  auto f = Ref::FromPOSIXPathNotFollowingSymlink(tree.path("dir/sub/other.c"));
  ASSERT_TRUE(f);
  auto p = f->Parent2();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Path(), tree.path("dir/sub"));
  EXPECT_FALSE(f->IsRootDir());
  struct stat st;
  ASSERT_EQ(::stat(tree.path("dir/sub").c_str(), &st), 0);
  EXPECT_EQ(uint32_t(f->ParentID()), uint32_t(st.st_ino));
  EXPECT_NE(f->VRefNum(), 0);
}

TEST_F(RefTest, IdentityWithAnUnknownDevice) {
  auto full = Ref::FromPOSIXPathNotFollowingSymlink(tree.path("a.txt"));
  ASSERT_TRUE(full);
  Ref noDev = Ref::FromKnown(tree.path("a.txt"), 0, full->Inode());
  EXPECT_TRUE(noDev.Equals(*full));
  EXPECT_TRUE(noDev.Exists());
  EXPECT_EQ(noDev.MakePath(), tree.path("a.txt"));
  EXPECT_FALSE(Ref::FromKnown(tree.path("Report-1.txt"), 0, full->Inode()).Equals(*full));
  EXPECT_TRUE(Ref::FromKnown(tree.path("a.txt"), 0, 12345).Exists());  // a listing's d_ino may differ
  Ref pathOnly = Ref::FromKnown(tree.path("a.txt"), 0, 0);
  EXPECT_TRUE(pathOnly.Equals(Ref::FromKnown(tree.path("a.txt"), 0, 0)));
  EXPECT_TRUE(Ref().Equals(Ref()));
  EXPECT_FALSE(Ref().Equals(*full));
}

TEST_F(RefTest, NetworkItemsAreNotTouchedOnTheGUIThread) {
  // The fixture's /mnt/nfs is an NFS mount; nothing exists there on this machine.
  MacFS::VolumeList::SetMountinfoForTesting(zvtest::mountinfo::kDesktop);
  const std::string remote = "/mnt/nfs/projects/../report.txt";
  auto onGui = Ref::FromPOSIXPathNotFollowingSymlink(remote);
  ASSERT_TRUE(onGui);  // made without a system call
  EXPECT_EQ(onGui->Path(), "/mnt/nfs/report.txt");
  EXPECT_EQ(onGui->Inode(), 0u);
  EXPECT_EQ(onGui->MakePath(), "/mnt/nfs/report.txt");
  bool offGui = true;
  std::thread([&] { offGui = Ref::FromPOSIXPathNotFollowingSymlink(remote).has_value(); }).join();
  EXPECT_FALSE(offGui);  // a worker thread asks the file system, which says "not found"
  // Local items are looked up as ever.
  EXPECT_FALSE(Ref::FromPOSIXPathNotFollowingSymlink("/srv/no-such-item"));
  MacFS::VolumeList::SetMountinfoForTesting("");
}

TEST_F(RefTest, RenameNeverReplacesAnExistingItem) {
  auto r = Ref::FromPOSIXPathNotFollowingSymlink(tree.path("a.txt"));
  ASSERT_TRUE(r);
  std::vector<std::string> logged;
  Exceptions::SetSystemLogObserverForTesting([&](int level, const std::string& m) {
    if (level == LOG_DEBUG) logged.push_back(m);
  });
  auto resetObserver =
      qScopeGuard([] { Exceptions::SetSystemLogObserverForTesting(nullptr); });  // also when an assertion fails
  EXPECT_FALSE(r->Rename("Report-1.txt"));
  EXPECT_EQ(r->LastErrCode(), MacFS::dupFNErr);
  EXPECT_EQ(r->LastErrno(), EEXIST);
  EXPECT_EQ(r->Path(), tree.path("a.txt"));
  struct stat st;
  ASSERT_EQ(::stat(tree.path("Report-1.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 100);  // untouched
  EXPECT_EQ(logged, (std::vector<std::string>{"Renaming error: -48"}));

  for (const char* bad : {"", ".", "..", "x/y"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(r->Rename(bad));
    EXPECT_EQ(r->LastErrCode(), MacFS::bdNamErr);
  }
  EXPECT_EQ(logged.size(), 1u);  // bad names are not logged

  EXPECT_TRUE(r->Rename("renamed.txt"));
  EXPECT_EQ(r->Path(), tree.path("renamed.txt"));
  EXPECT_TRUE(r->Exists());
  EXPECT_EQ(::access(tree.path("a.txt").c_str(), F_OK), -1);
}

TEST_F(RefTest, AVanishedItemAnswersWithACode) {
  auto r = Ref::FromPOSIXPathNotFollowingSymlink(tree.path("dir/report2.md"));
  ASSERT_TRUE(r);
  tree.file("dir/successor", 1);  // made while the old inode is in use: a different one
  ASSERT_EQ(::unlink(tree.path("dir/report2.md").c_str()), 0);
  EXPECT_EQ(r->MakePath(), "");
  EXPECT_EQ(r->LastErrCode(), MacFS::fnfErr);
  EXPECT_FALSE(r->IsFolder());
  EXPECT_EQ(r->NodeID(), 0u);
  EXPECT_FALSE(r->CatalogInfo(MacFS::kFSCatInfoAllSearched));
  EXPECT_FALSE(r->Rename("x"));
  EXPECT_EQ(r->LastErrCode(), MacFS::fnfErr);
  // Another item under the old name is not ours.
  ASSERT_EQ(::rename(tree.path("dir/successor").c_str(), tree.path("dir/report2.md").c_str()), 0);
  EXPECT_EQ(r->MakePath(), "");
  EXPECT_FALSE(r->Exists());
}

TEST_F(RefTest, CatalogInfoFromStatx) {
  tree.mtime("dir/report2.md", 1700000000);
  auto r = Ref::FromPOSIXPathNotFollowingSymlink(tree.path("dir/report2.md"));
  ASSERT_TRUE(r);
  std::unique_ptr<MacFS::CatalogBulkInfo> rec;
  std::optional<Ref> parent;
  ASSERT_EQ(r->GetCatalogInfo(MacFS::kWantsCatInfo | MacFS::kWantsNames, MacFS::kFSCatInfoAllSearched, rec, parent),
            MacFS::noErr);
  ASSERT_TRUE(rec && parent);
  EXPECT_EQ(parent->Path(), tree.path("dir"));
  EXPECT_EQ(rec->Count(), 1);
  EXPECT_EQ(rec->ClassicName(1), "report2.md");
  MacFS::FSCatalogInfo ci = rec->CatInfo(1);
  EXPECT_EQ(ci.dataLogicalSize, 2000u);
  EXPECT_FALSE(ci.IsDirectory());
  EXPECT_EQ(MacFS::DateFromUTC(ci.contentModDate), Clock::TimePoint(std::chrono::seconds(1700000000)));
  EXPECT_EQ(ci.permissions.ownerID, ::getuid());

  // wants 0, whichInfo 0: only the parent.
  std::unique_ptr<MacFS::CatalogBulkInfo> untouched;
  EXPECT_EQ(r->GetCatalogInfo(0, 0, untouched, parent), MacFS::noErr);
  EXPECT_FALSE(untouched);
}

TEST_F(RefTest, InvisibleByDotOrHiddenFile) {
  auto dot = Ref::FromPOSIXPathNotFollowingSymlink(tree.path(".hidden-report"));
  auto plain = Ref::FromPOSIXPathNotFollowingSymlink(tree.path("a.txt"));
  ASSERT_TRUE(dot && plain);
  EXPECT_TRUE(dot->Invisible());
  EXPECT_FALSE(plain->Invisible());
  plain->SetInvisible(false);  // already so: no write
  EXPECT_EQ(plain->LastErrCode(), MacFS::noErr);
  EXPECT_EQ(::access(tree.path(".hidden").c_str(), F_OK), -1);
  plain->SetInvisible(true);
  EXPECT_EQ(plain->LastErrCode(), MacFS::noErr);
  EXPECT_TRUE(plain->Invisible());
  MacFS::Ref::LSItemInfoRecord info;
  EXPECT_EQ(plain->GetLaunchServicesInfo(4, info), MacFS::noErr);
  EXPECT_TRUE(Ref::IsInvisible(info));
  plain->SetInvisible(false);
  EXPECT_FALSE(plain->Invisible());
  dot->SetInvisible(false);
  EXPECT_EQ(dot->LastErrCode(), MacFS::errFSOperationNotSupported);
}

// A ".hidden" that is a FIFO (anyone may make one in a folder of theirs)
// would block its reader for good, a device would never end: only a
// regular file is read as a list.
TEST_F(RefTest, AHiddenListThatIsNoRegularFileIsNotRead) {
  zvtest::TempTree t;
  t.file("a.txt");
  ASSERT_EQ(::mkfifo(t.path(".hidden").c_str(), 0644), 0);
  auto reading = std::async(std::launch::async, [&] { return MacFS::HiddenList::LoadPath(t.root()).names(); });
  const bool done = reading.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!done) {  // release the blocked reader so that the test can end
    const int w = ::open(t.path(".hidden").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (w >= 0) ::close(w);
  }
  ASSERT_TRUE(done);
  EXPECT_TRUE(reading.get().empty());
  const int folder = ::open(t.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  EXPECT_TRUE(MacFS::HiddenList::Load(folder).empty());
  ::close(folder);

  // A link in the list's place is not followed, even to a list.
  ::unlink(t.path(".hidden").c_str());
  t.text("elsewhere", "a.txt\n").link(".hidden", t.path("elsewhere"));
  EXPECT_TRUE(MacFS::HiddenList::LoadPath(t.root()).empty());
  ::unlink(t.path(".hidden").c_str());

  // A list is read to its last whole line within its bound: no name is cut.
  const std::string late = "late-name";
  std::string big = "a.txt\n";
  while (big.size() + 100 < MacFS::HiddenList::kMaxBytes) big += std::string(90, 'f') + "\n";
  big += std::string(MacFS::HiddenList::kMaxBytes - big.size() - 4, 'g') + "\n";
  big += late + "\n";  // across the bound
  t.text(".hidden", big);
  const auto names = MacFS::HiddenList::LoadPath(t.root()).names();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "a.txt");
  for (const std::string& n : names) EXPECT_EQ(n.find("lat"), std::string::npos) << n;
  ::unlink(t.path(".hidden").c_str());

  // CR LF line ends: the names come without their CRs.
  ::unlink(t.path(".hidden").c_str());
  t.text(".hidden", "a.txt\r\r\nb\r\n");
  EXPECT_EQ(MacFS::HiddenList::LoadPath(t.root()).names(), (std::vector<std::string>{"a.txt", "b"}));
}

TEST_F(RefTest, LabelThroughColourTags) {
  if (!tree.xattr("a.txt", "user.xdg.tags", "work")) GTEST_SKIP() << "no user xattrs here";
  auto r = Ref::FromPOSIXPathNotFollowingSymlink(tree.path("a.txt"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Label(), 0);
  r->SetLabel(9);  // only the low three bits count
  EXPECT_EQ(r->Label(), 1);
  r->SetLabel(6);
  EXPECT_EQ(r->Label(), 6);
  char buf[256];
  ssize_t n = ::lgetxattr(tree.path("a.txt").c_str(), "user.xdg.tags", buf, sizeof buf);
  EXPECT_EQ(std::string(buf, size_t(n > 0 ? n : 0)), "Red,work");  // other tags stay
}

TEST_F(RefTest, LabelOfTagsWrittenWithSpaces) {
  // File managers write "Work, Red": the tag names are trimmed before the colour is looked up.
  if (!tree.xattr("a.txt", "user.xdg.tags", "Work, Red, Home")) GTEST_SKIP() << "no user xattrs here";
  auto r = Ref::FromPOSIXPathNotFollowingSymlink(tree.path("a.txt"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Label(), 6);
  r->SetLabel(2);  // the old colour goes, the other tags stay in their order
  char buf[256];
  ssize_t n = ::lgetxattr(tree.path("a.txt").c_str(), "user.xdg.tags", buf, sizeof buf);
  EXPECT_EQ(std::string(buf, size_t(n > 0 ? n : 0)), "Green,Work,Home");
  EXPECT_EQ(r->Label(), 2);
}

TEST_F(RefTest, PackagesAndURLs) {
  tree.dir("My App.app").dir("plain.d");
  EXPECT_TRUE(MacFS::IsPackageName("My App.APP"));
  EXPECT_FALSE(MacFS::IsPackageName(".app"));
  EXPECT_FALSE(MacFS::IsPackageName("app"));
  auto pkg = Ref::FromPOSIXPathNotFollowingSymlink(tree.path("My App.app"));
  ASSERT_TRUE(pkg);
  MacFS::Ref::LSItemInfoRecord info;
  pkg->GetLaunchServicesInfo(4, info);
  EXPECT_TRUE(Ref::IsBundle(info));
  EXPECT_EQ(pkg->MakeURL(), "file://" + tree.root() + "/My%20App.app/");
  EXPECT_FALSE(pkg->GetKindText().empty());
  EXPECT_FALSE(Ref::FromPOSIXPathNotFollowingSymlink(tree.path("a.txt"))->GetKindText().empty());
  EXPECT_EQ(Ref().GetKindText(), "");
}

}  // namespace
