// Found items: construction from a hit, identity, volume roots, change
// tracking on disk (rename, delete, replacement, modification), detaching
// from the tree, dates without a birth time, dates read in a batch.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>

#include "ResultsFixture.h"
#include "fs/FoundItemFs.h"
#include "platform/Syscalls.h"
#include "results/IntermediateItem.h"
#include "results/ShownTree.h"
#include "zvtest/PermissionBitsOnly.h"
#include "zvtest/TempTree.h"

using rtest::ItemFor;

TEST(FoundItem, MadeFromAHitReadsWhatTheHitLacks) {
  zvtest::TempTree t;
  t.file("a/file.txt", 1234).dir("a/sub");
  auto f = ItemFor(t.path("a/file.txt"));
  EXPECT_EQ(f->ID(), t.path("a/file.txt"));
  EXPECT_EQ(f->ClassicName(), "file.txt");
  EXPECT_EQ(f->DataLength(), 1234);
  EXPECT_FALSE(f->IsFolder());
  EXPECT_TRUE(f->Exists());
  EXPECT_EQ(f->ChangeCount(), 0);
  bool isRoot = false;
  auto parent = f->ParentRef(isRoot);
  EXPECT_FALSE(isRoot);
  ASSERT_TRUE(parent);
  EXPECT_EQ(parent->Path(), t.path("a"));

  auto d = ItemFor(t.path("a/sub"));
  EXPECT_TRUE(d->IsFolder());
  EXPECT_EQ(d->DataLength(), 0);
}

TEST(FoundItem, ANameWithAColonKeepsItAfterEveryRefreshAndSoDoesItsFolder) {
  zvtest::TempTree t;
  t.file("x:y/a:b", 3);
  // As the walk hands it over (facts complete) and as a test hit (facts read).
  for (bool complete : {true, false}) {
    SCOPED_TRACE(complete);
    SearchHit h = rtest::HitFor(t.path("x:y/a:b"));
    if (complete) {
      auto ci = h.item.CatalogInfo(MacFS::kFSCatInfoAllSearched);
      ASSERT_TRUE(ci);
      h.catInfo = *ci;
      h.whichInfo = MacFS::kFSCatInfoAllSearched;
    }
    auto item = FoundItem::Make(h);
    EXPECT_EQ(item->ID(), t.path("x:y/a:b"));
    EXPECT_EQ(item->ClassicName(), "a:b");
    item->MarkDirty();  // reads its catalog information again
    EXPECT_EQ(item->ClassicName(), "a:b");
    EXPECT_EQ(FoundItem::TextualName(*item, nullptr), "a:b");
  }
  auto folder =
      IntermediateItem::Make(*MacFS::Ref::FromPOSIXPathNotFollowingSymlink(t.path("x:y")), false, t.path("x:y"));
  EXPECT_EQ(folder->ClassicName(), "x:y");
}

TEST(FoundItem, VolumeRootIsAMountRootNotInodeTwo) {
  // "/" is a mount root: node ID 2, no parent, not movable to the trash.
  auto root = IntermediateItem::Make(*MacFS::Ref::FromPOSIXPathNotFollowingSymlink("/"), false, "/");
  EXPECT_EQ(root->ID(), "/");
  EXPECT_EQ(root->NodeID(), 2u);
  bool isRoot = false;
  EXPECT_FALSE(root->ParentRef(isRoot));
  EXPECT_TRUE(isRoot);
  EXPECT_FALSE(root->CanBeMovedToTrash());
  if (zvtest::HaveDevShm()) {
    auto shm = IntermediateItem::Make(*MacFS::Ref::FromPOSIXPathNotFollowingSymlink("/dev/shm"), false, "/dev/shm");
    EXPECT_TRUE(shm->IsRootItem());
    EXPECT_EQ(shm->NodeID(), 2u);
  }
  // A folder whose inode happens to be 2 is not a root unless it is a mount root.
  zvtest::TempTree t;
  t.dir("plain");
  auto plain =
      IntermediateItem::Make(*MacFS::Ref::FromPOSIXPathNotFollowingSymlink(t.path("plain")), false, t.path("plain"));
  EXPECT_FALSE(plain->IsRootItem());
}

// The folders the results tree puts above a found item are the folders
// that hold it, up to the volume's top. In the copy relaunched as root a
// folder on the way swapped after the search for a link to another folder
// (holding a file of the same name) is not the item's folder: it is gone,
// never the other folder. A normal copy takes the folder its path names.
TEST(FoundItem, AFolderAboveAFoundItemIsTheFolderThatHoldsIt) {
  for (const bool rootCopy : {true, false}) {
    SCOPED_TRACE(rootCopy ? "root copy" : "normal copy");
    FoundItemBase::gKeepFoundIdentity = rootCopy;
    struct Reset {
      ~Reset() { FoundItemBase::gKeepFoundIdentity = false; }
    } reset;
    zvtest::TempTree t;
    t.file("utree/d/victim.conf", 5).file("roots/victim.conf", 77);
    auto item = ItemFor(t.path("utree/d/victim.conf"));
    // The chain as the tree makes it: each folder for the one below it.
    FoundItem::Ptr below = item;
    std::string path = t.path("utree/d");
    for (;;) {
      auto folder = IntermediateItem::Make(MacFS::Ref::FromKnown(path, 0, 0), false, path, below.get());
      SCOPED_TRACE(path);
      struct stat st {};
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      EXPECT_TRUE(folder->Exists());
      EXPECT_TRUE(folder->IsFolder());
      auto ref = folder->ActionRef();
      ASSERT_TRUE(ref);
      EXPECT_EQ(ref->Inode(), uint64_t(st.st_ino));
      if (path == "/") {
        EXPECT_TRUE(folder->IsRootItem());
        EXPECT_EQ(folder->ClassicName(), "/");
        break;
      }
      below = folder;
      const size_t slash = path.rfind('/');
      path = slash == 0 ? "/" : path.substr(0, slash);
    }
    struct stat roots {};
    ASSERT_EQ(::stat(t.path("roots").c_str(), &roots), 0);
    ASSERT_EQ(::rename(t.path("utree/d").c_str(), t.path("utree/d.real").c_str()), 0);
    t.link("utree/d", t.path("roots"));
    auto swapped =
        IntermediateItem::Make(MacFS::Ref::FromKnown(t.path("utree/d"), 0, 0), false, t.path("utree/d"), item.get());
    if (rootCopy) {
      EXPECT_FALSE(swapped->Exists());
      EXPECT_FALSE(swapped->ActionRef());
    } else {
      EXPECT_TRUE(swapped->Exists());
    }
    if (auto ref = swapped->ActionRef(); ref && rootCopy) EXPECT_NE(ref->Inode(), uint64_t(roots.st_ino));
  }
}

TEST(FoundItem, MissingItemEndsDisappeared) {
  zvtest::TempTree t;
  auto item = ItemFor(t.path("never-there"));
  EXPECT_FALSE(item->Exists());
  EXPECT_FALSE(item->HasRef());
  EXPECT_EQ(item->ChangeCount(), -2);
  EXPECT_EQ(item->ID(), "");
}

TEST(FoundItem, SetIDIgnoresEmpty) {
  zvtest::TempTree t;
  t.file("x");
  auto item = ItemFor(t.path("x"));
  item->SetID("");
  EXPECT_EQ(item->ID(), t.path("x"));
}

TEST(FoundItemChanges, RenameOnDisk) {
  zvtest::TempTree t;
  t.file("dir/old.txt", 10);
  auto item = ItemFor(t.path("dir/old.txt"));
  ASSERT_EQ(::rename(t.path("dir/old.txt").c_str(), t.path("dir/new.txt").c_str()), 0);
  EXPECT_TRUE(item->HasChanged(0));
  EXPECT_EQ(item->ChangeCount(), 1);
  EXPECT_EQ(item->ClassicName(), "new.txt");
  EXPECT_EQ(item->ID(), t.path("dir/old.txt"));  // until UpdateIDFromRef
  item->UpdateIDFromRef();
  EXPECT_EQ(item->ID(), t.path("dir/new.txt"));
  EXPECT_FALSE(item->HasChanged(1));
  EXPECT_EQ(item->ChangeCount(), 1);
}

// A folder above an item renamed (its own folder, one further up, or the
// topmost below the tree): the item is found again by its identity at the
// same place below the new name, and the next item below the same folder
// is too; an item below a folder that was deleted is gone.
TEST(FoundItemChanges, AnItemBelowARenamedFolderIsFoundAtItsNewPath) {
  struct Case {
    const char* from;
    const char* to;
  };
  for (const Case& c : {Case{"a/top/d1", "a/top/d1-moved"}, Case{"a/top", "a/top-moved"}, Case{"a", "a-moved"}}) {
    SCOPED_TRACE(c.from);
    zvtest::TempTree t;
    t.file("a/top/d1/x.txt", 5).file("a/top/d1/y.txt", 6).file("a/top/d2/z.txt").dir("a/top/d1/x.txt-folder");
    t.file("a/other/w.txt").file("b/top/d1/x.txt");
    auto x = ItemFor(t.path("a/top/d1/x.txt"));
    auto y = ItemFor(t.path("a/top/d1/y.txt"));
    ASSERT_EQ(::rename(t.path(c.from).c_str(), t.path(c.to).c_str()), 0);
    const std::string newBase = t.path(c.to) + t.path("a/top/d1").substr(t.path(c.from).size());
    for (const auto& [item, name, size] : {std::tuple{x, "x.txt", 5}, std::tuple{y, "y.txt", 6}}) {
      EXPECT_TRUE(item->HasChanged(0));
      EXPECT_TRUE(item->Exists());
      item->UpdateIDFromRef();
      EXPECT_EQ(item->ID(), newBase + "/" + name);
      EXPECT_EQ(item->DataLength(), size);
      EXPECT_FALSE(item->HasChanged(item->ChangeCount()));
    }
  }
  zvtest::TempTree t;
  t.file("a/top/d1/x.txt", 5).file("a/keep/d1/x.txt", 5);
  auto x = ItemFor(t.path("a/top/d1/x.txt"));
  ASSERT_EQ(std::system(("rm -r '" + t.path("a/top") + "'").c_str()), 0);
  EXPECT_TRUE(x->HasChanged(0));
  EXPECT_FALSE(x->Exists());
  EXPECT_EQ(x->ChangeCount(), -2);
}

// Below a held folder an item is found as by its path (in place, renamed in
// its folder, below a folder renamed above it), but never through a link,
// across a mount or above the held folder: such a way leads nowhere.
TEST(FoundItemFs, FindBeneathStaysBelowTheHeldFolder) {
  zvtest::TempTree t;
  t.file("held/a/x/key", 5).file("held/a/x/other", 6).file("outside/x/key", 7).file("outside/key", 8);
  t.link("held/a/Plink", t.path("outside")).link("held/b", t.path("outside"));
  struct statx st {};
  ASSERT_EQ(::statx(AT_FDCWD, t.path("held/a/x/key").c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO, &st), 0);
  const uint64_t dev = makedev(st.stx_dev_major, st.stx_dev_minor), ino = st.stx_ino;
  const Platform::UniqueFd held(::open(t.path("held").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(held.ok());
  struct Case {
    const char* name;
    const char* before;  // renamed to `after` first (exchanged with it when both exist)
    const char* after;
    const char* rel;
    uint64_t dev, ino;
    const char* foundName;  // null: not found
  };
  const Case cases[] = {
      {"in place", nullptr, nullptr, "a/x/key", dev, ino, "key"},
      {"in place, no identity", nullptr, nullptr, "a/x/other", 0, 0, "other"},
      {"renamed in its folder", "held/a/x/key", "held/a/x/key2", "a/x/key", dev, ino, "key2"},
      {"its folder renamed", "held/a/x", "held/a/y", "a/x/key", dev, ino, "key"},
      {"its folder swapped for a link", "held/a/x", "held/a/Plink", "a/x/key", dev, ino, "key"},
      {"a link on the way, no identity", nullptr, nullptr, "a/Plink/key", 0, 0, nullptr},
      // The folder that went is tried in place of b: the item is found by
      // its number below the held folder, not in the link's folder.
      {"a link as the way, listed number", nullptr, nullptr, "b/x/key", 0, ino, "key"},
      {"above the held folder", nullptr, nullptr, "../outside/x/key", 0, 0, nullptr},
      {"up and down again", nullptr, nullptr, "a/../../outside/key", 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto move = [&](bool back) {
      if (!c.before) return;
      const std::string from = t.path(back ? c.after : c.before), to = t.path(back ? c.before : c.after);
      if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) != 0)
        ASSERT_EQ(::rename(from.c_str(), to.c_str()), 0);
    };
    move(false);
    FoundItemFs::BeneathMoves moves;
    FoundItemFs::Beneath found;
    const bool ok = FoundItemFs::FindBeneath(held.get(), c.rel, c.dev, c.ino, &moves, found);
    EXPECT_EQ(ok, c.foundName != nullptr);
    if (ok && c.foundName) {
      EXPECT_EQ(found.name, c.foundName);
      struct statx fs {};
      ASSERT_EQ(::statx(found.folder.get(), found.name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO, &fs), 0);
      EXPECT_EQ(fs.stx_ino, found.ino);
      // The folder found is below the held one, never the one outside.
      char where[PATH_MAX] = {};
      const std::string self = "/proc/self/fd/" + std::to_string(found.folder.get());
      ASSERT_GT(::readlink(self.c_str(), where, sizeof where - 1), 0);
      EXPECT_EQ(std::string(where).rfind(t.path("held") + "/", 0), 0u) << where;
    }
    move(true);
  }
}

// An item whose identity was never read (a name search's walk reads none)
// follows a folder above it renamed by the number its folder's listing
// gave, whether its dates are read first or it is checked for changes. The
// number is no identity: an item listed under another number than its file
// has (as on an overlay) is taken where its path leads, and not found again
// once the path leads nowhere.
TEST(FoundItemChanges, AnItemWithoutIdentityFollowsARenamedFolderByItsListedNumber) {
  for (bool datesFirst : {true, false}) {
    SCOPED_TRACE(datesFirst);
    zvtest::TempTree t;
    t.file("a/top/d1/x.txt", 5).file("a/top/d1/y.txt", 6);
    auto listedAs = [&](const std::string& rel, uint32_t delta) {
      SearchHit hit = rtest::HitFor(t.path(rel));
      hit.item = MacFS::Ref::FromKnown(t.path(rel), 0, 0);
      hit.nodeID += delta;
      hit.catInfo.permissions.fileMode = 0100000;
      hit.whichInfo = SearchCriteria::CatInfo::kNodeFlags;
      hit.factsLater = true;
      return FoundItem::Make(hit);
    };
    auto x = listedAs("a/top/d1/x.txt", 0);
    auto other = listedAs("a/top/d1/y.txt", 1);
    other->LoadFacts();
    EXPECT_TRUE(other->Exists());
    EXPECT_EQ(other->DataLength(), 6);
    auto otherLater = listedAs("a/top/d1/y.txt", 1);
    ASSERT_EQ(::rename(t.path("a/top").c_str(), t.path("a/top-moved").c_str()), 0);
    if (datesFirst) {
      x->LoadFacts();
      EXPECT_TRUE(x->Exists());
      EXPECT_EQ(x->DataLength(), 5);
    }
    EXPECT_TRUE(x->HasChanged(0));
    EXPECT_TRUE(x->Exists());
    x->UpdateIDFromRef();
    EXPECT_EQ(x->ID(), t.path("a/top-moved/d1/x.txt"));
    EXPECT_EQ(x->DataLength(), 5);
    if (datesFirst) otherLater->LoadFacts();
    otherLater->HasChanged(0);
    EXPECT_FALSE(otherLater->Exists());
  }
}

// The copy relaunched as root (gKeepFoundIdentity): an item is the object
// its search found. The invoking user moves the item's folder away and puts
// a link to one of root's folders, holding a file of the same name, in its
// place; the administrator's window checks its items (once, twice: a
// vanished item is not taken back from what its path holds), or a row reads
// its dates first. The item never takes root's file for itself, its facts
// are never root's file's, and no action gets a reference to it; it is gone
// (a new search finds the new one). So is an item whose file was replaced.
// Whether its identity was read by the search or only listed (the number
// its folder's listing gave) makes no difference. A folder above the item
// renamed, the item itself still there, is still followed.
TEST(FoundItemChanges, TheRootCopysItemIsTheObjectFoundNeverWhatItsPathNamesLater) {
  FoundItemBase::gKeepFoundIdentity = true;
  struct Reset {
    ~Reset() { FoundItemBase::gKeepFoundIdentity = false; }
  } reset;
  enum class Step { Check, CheckTwice, DatesFirst };
  enum class Change { FolderSwappedForALink, FileReplaced, FolderRenamed };
  struct Case {
    const char* name;
    bool listedOnly;
    Step step;
    Change change;
  };
  const Case cases[] = {
      {"identity read, checked", false, Step::Check, Change::FolderSwappedForALink},
      {"identity read, checked twice", false, Step::CheckTwice, Change::FolderSwappedForALink},
      {"identity read, dates first", false, Step::DatesFirst, Change::FolderSwappedForALink},
      {"listed only, checked", true, Step::Check, Change::FolderSwappedForALink},
      {"listed only, checked twice", true, Step::CheckTwice, Change::FolderSwappedForALink},
      {"listed only, dates first", true, Step::DatesFirst, Change::FolderSwappedForALink},
      {"file replaced, checked twice", false, Step::CheckTwice, Change::FileReplaced},
      {"file replaced, listed only, dates first", true, Step::DatesFirst, Change::FileReplaced},
      {"folder renamed, checked", false, Step::Check, Change::FolderRenamed},
      {"folder renamed, listed only, dates first", true, Step::DatesFirst, Change::FolderRenamed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::TempTree t;
    t.file("utree/d/victim.conf", 5).file("roots/victim.conf", 77);
    const std::string path = t.path("utree/d/victim.conf");
    struct stat found {};
    ASSERT_EQ(::lstat(path.c_str(), &found), 0);
    auto item = c.listedOnly ? rtest::FactsLaterItemFor(path) : ItemFor(path);
    struct stat roots {};
    ASSERT_EQ(::lstat(t.path("roots/victim.conf").c_str(), &roots), 0);
    // The found file stays linked elsewhere, so its number is not reused.
    ASSERT_EQ(::link(path.c_str(), t.path("keep").c_str()), 0);
    switch (c.change) {
      case Change::FolderSwappedForALink:
        ASSERT_EQ(::rename(t.path("utree/d").c_str(), t.path("utree/d.real").c_str()), 0);
        t.link("utree/d", t.path("roots"));
        break;
      case Change::FileReplaced: ASSERT_EQ(::rename(t.path("roots/victim.conf").c_str(), path.c_str()), 0); break;
      case Change::FolderRenamed:
        ASSERT_EQ(::rename(t.path("utree/d").c_str(), t.path("utree/d.real").c_str()), 0);
        break;
    }
    switch (c.step) {
      case Step::DatesFirst:
        item->LoadFacts();
        item->HasChanged(0);
        break;
      case Step::CheckTwice: item->HasChanged(0); [[fallthrough]];
      case Step::Check: EXPECT_TRUE(item->HasChanged(0)); break;
    }
    if (c.change == Change::FolderRenamed) {
      EXPECT_TRUE(item->Exists());
      item->UpdateIDFromRef();
      EXPECT_EQ(item->ID(), t.path("utree/d.real/victim.conf"));
      EXPECT_EQ(item->DataLength(), 5);
      auto ref = item->ActionRef();
      ASSERT_TRUE(ref);
      EXPECT_EQ(ref->Inode(), uint64_t(found.st_ino));
      continue;
    }
    EXPECT_FALSE(item->Exists());
    EXPECT_NE(item->DataLength(), 77);
    if (auto ref = item->Ref()) EXPECT_NE(ref->Inode(), uint64_t(roots.st_ino));
    if (auto ref = item->ActionRef()) EXPECT_NE(ref->Inode(), uint64_t(roots.st_ino));
  }
}

TEST(FoundItemChanges, DeleteOnDisk) {
  zvtest::TempTree t;
  t.file("gone.txt", 1);
  auto item = ItemFor(t.path("gone.txt"));
  ASSERT_EQ(::unlink(t.path("gone.txt").c_str()), 0);
  EXPECT_TRUE(item->HasChanged(0));
  EXPECT_EQ(item->ChangeCount(), -2);
  EXPECT_FALSE(item->Exists());
  EXPECT_TRUE(item->HasChanged(0));
  EXPECT_FALSE(item->HasChanged(-2));
}

TEST(FoundItemChanges, ReplacedFileKeepsItsIDAndCountsTwice) {
  // An editor saves by writing a new file and renaming it over the old one.
  zvtest::TempTree t;
  t.file("doc.txt", 5);
  auto item = ItemFor(t.path("doc.txt"));
  t.file("doc.tmp", 50);
  ASSERT_EQ(::rename(t.path("doc.tmp").c_str(), t.path("doc.txt").c_str()), 0);
  EXPECT_TRUE(item->HasChanged(0));
  EXPECT_EQ(item->ChangeCount(), 1);
  EXPECT_EQ(item->ID(), t.path("doc.txt"));
  EXPECT_EQ(item->DataLength(), 50);
  // The node ID still was the old one: the next check takes the new one.
  EXPECT_TRUE(item->HasChanged(1));
  EXPECT_EQ(item->ChangeCount(), 2);
  EXPECT_FALSE(item->HasChanged(2));
}

// A fact that cannot be read is no sign that the item is gone: a match in
// a folder that may be listed but not entered (mode 444) keeps what the hit
// said of it through every read and check, and leaves only when it is gone.
TEST(FoundItemChanges, AnItemWhoseFolderCannotBeEnteredIsKeptWithWhatTheHitSaid) {
  zvtest::TempTree t;
  t.file("shut/file.txt", 7).dir("shut/sub").chmod("shut", 0444);
  const std::string file = t.path("shut/file.txt"), sub = t.path("shut/sub");
  zvtest::PermissionBitsOnly bits;  // as a normal user reads (root reads any folder)
  ASSERT_TRUE(bits.Active());
  // As a name search hands them up (the type from the listing), and as a
  // catalog search does (nothing but the hit).
  auto later = rtest::FactsLaterItemFor(file);
  SearchHit folderHit = rtest::HitFor(sub);
  folderHit.catInfo.nodeFlags = MacFS::kFSNodeIsDirectoryMask;
  folderHit.whichInfo = SearchCriteria::CatInfo::kNodeFlags;
  auto folder = FoundItem::Make(folderHit);
  auto bare = ItemFor(file);
  for (const auto& item : {later, folder, bare}) {
    SCOPED_TRACE(item->ClassicName());
    EXPECT_EQ(item->DataLength(), 0);  // not readable: nothing is made up
    EXPECT_FALSE(item->HasChanged(item->ChangeCount()));
    item->MarkMoved();
    item->UpdateIDFromRef();
    EXPECT_TRUE(item->Exists());
    EXPECT_TRUE(item->HasRef());
  }
  EXPECT_EQ(later->ID(), file);
  EXPECT_FALSE(later->IsFolder());
  EXPECT_EQ(folder->ID(), sub);
  EXPECT_TRUE(folder->IsFolder());
  EXPECT_EQ(bare->ID(), file);
  // Gone for good, and the folder can be entered again.
  t.chmod("shut", 0755);
  ASSERT_EQ(::unlink(file.c_str()), 0);
  EXPECT_TRUE(later->HasChanged(later->ChangeCount()));
  EXPECT_FALSE(later->Exists());
}

// An item deeper than PATH_MAX is read through its folder, opened one
// component at a time: its facts, a rename, its deletion.
TEST(FoundItemChanges, AnItemBeyondPathMaxIsReadThroughItsFolder) {
  zvtest::TempTree t;
  const std::string deep = t.deepChain("top", 25, std::string(203, 'd'), {"deepleaf.txt", "-deepdash.txt"});
  ASSERT_GT(deep.size(), size_t(PATH_MAX));
  const int folder = Platform::OpenFolderPath(deep);
  ASSERT_GE(folder, 0);
  const int fd = ::openat(folder, "deepleaf.txt", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "12345", 5), 5);
  ::close(fd);
  auto leaf = ItemFor(deep + "/deepleaf.txt");
  auto dash = rtest::FactsLaterItemFor(deep + "/-deepdash.txt");
  EXPECT_TRUE(leaf->Exists());
  EXPECT_EQ(leaf->DataLength(), 5);
  EXPECT_NE(leaf->ModDate().Seconds(), 0u);
  EXPECT_EQ(dash->DataLength(), 0);
  EXPECT_NE(dash->ModDate().Seconds(), 0u);
  leaf->HasChanged(0);  // the hit had no node ID: the first check takes it
  EXPECT_FALSE(leaf->HasChanged(leaf->ChangeCount()));
  leaf->MarkMoved();
  EXPECT_TRUE(leaf->Exists());
  EXPECT_EQ(leaf->ID(), deep + "/deepleaf.txt");

  ASSERT_EQ(::renameat(folder, "deepleaf.txt", folder, "renamed.txt"), 0);
  EXPECT_TRUE(leaf->HasChanged(0));
  leaf->UpdateIDFromRef();
  EXPECT_EQ(leaf->ID(), deep + "/renamed.txt");
  EXPECT_TRUE(leaf->Exists());

  ASSERT_EQ(::unlinkat(folder, "-deepdash.txt", 0), 0);
  dash->MarkDeleted();
  EXPECT_FALSE(dash->Exists());
  ::close(folder);
}

TEST(FoundItemChanges, ModificationInPlaceIsRefreshedByMarkDirtyWithoutCounting) {
  zvtest::TempTree t;
  t.file("log.txt", 3);
  auto item = ItemFor(t.path("log.txt"));
  {
    std::ofstream out(t.path("log.txt"), std::ios::app);
    out << "more text";
  }
  // Same inode, same path: no change is counted...
  EXPECT_FALSE(item->HasChanged(0));
  EXPECT_EQ(item->DataLength(), 3);
  // ...but the program's own refresh reads the new facts.
  item->MarkDirty();
  EXPECT_EQ(item->ChangeCount(), 0);
  EXPECT_EQ(item->DataLength(), 12);
  // A forced check counts one change even though nothing moved.
  item->MarkMoved();
  EXPECT_EQ(item->ChangeCount(), 1);
  EXPECT_TRUE(item->Exists());
}

TEST(FoundItemTree, MovedItemLeavesOnlyItselfAndUnlinksItsChildren) {
  zvtest::TempTree t;
  t.file("p/first").dir("p/second").file("p/second/inner").file("p/third");
  auto parent = ItemFor(t.path("p"));
  auto first = ItemFor(t.path("p/first"));
  auto second = ItemFor(t.path("p/second"));
  auto inner = ItemFor(t.path("p/second/inner"));
  auto third = ItemFor(t.path("p/third"));
  for (auto& c : {first, second, third}) {
    c->SetParent(parent);
    parent->AddChild(c);
  }
  inner->SetParent(second);
  second->AddChild(inner);
  second->MarkInsideTrash();
  ASSERT_TRUE(inner->IsInTrash());

  ASSERT_EQ(::rename(t.path("p/second").c_str(), t.path("p/renamed").c_str()), 0);
  EXPECT_TRUE(second->HasChanged(0));

  auto kids = parent->Children();
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(kids[0], first);
  EXPECT_EQ(kids[1], third);
  EXPECT_FALSE(second->HasParent());
  EXPECT_EQ(second->ChildCount(), 0);
  EXPECT_FALSE(inner->HasParent());  // no child points at an item that no longer lists it
  EXPECT_FALSE(second->IsInTrash());
}

TEST(FoundItemTree, APictureKeepsTheListsItWasTakenWithWhileTheLiveTreeChanges) {
  zvtest::TempTree t;
  t.file("p/first").dir("p/second").file("p/second/inner").file("p/later");
  auto parent = ItemFor(t.path("p"));
  auto first = ItemFor(t.path("p/first"));
  auto second = ItemFor(t.path("p/second"));
  auto inner = ItemFor(t.path("p/second/inner"));
  auto later = ItemFor(t.path("p/later"));
  auto link = [](const FoundItem::Ptr& child, const FoundItem::Ptr& folder) {
    child->SetParent(folder);
    folder->AddChild(child);
  };
  link(first, parent);
  link(second, parent);
  link(inner, second);
  auto before = ShownTree::Capture({parent});
  EXPECT_EQ(before->ItemCount(), 4u);

  // A child added, another one moved away (which empties its own list).
  link(later, parent);
  ASSERT_EQ(::rename(t.path("p/second").c_str(), t.path("p/renamed").c_str()), 0);
  EXPECT_TRUE(second->HasChanged(0));
  EXPECT_EQ(parent->Children(), (std::vector<FoundItem::Ptr>{first, later}));
  EXPECT_FALSE(second->HasChildren());

  auto listed = [](std::span<const FoundItem::Ptr> s) { return std::vector<FoundItem::Ptr>(s.begin(), s.end()); };
  EXPECT_EQ(listed(before->ChildrenOf(parent.get())), (std::vector<FoundItem::Ptr>{first, second}));
  EXPECT_EQ(listed(before->ChildrenOf(second.get())), (std::vector<FoundItem::Ptr>{inner}));
  auto after = ShownTree::Capture({parent});
  EXPECT_EQ(listed(after->ChildrenOf(parent.get())), (std::vector<FoundItem::Ptr>{first, later}));
  EXPECT_TRUE(after->ChildrenOf(second.get()).empty());
  EXPECT_EQ(after->ItemCount(), 3u);

  // With no picture left holding it, the folder changes its list in place.
  before.reset();
  after.reset();
  const FoundItem::Ptr* place = parent->SharedChildren().Items().data();
  link(second, parent);
  EXPECT_EQ(parent->ChildCount(), 3);
  EXPECT_EQ(parent->SharedChildren().Items().data(), place);
}

TEST(FoundItemTree, LinksMarksAndExpansion) {
  zvtest::TempTree t;
  t.dir("a/b/c");
  auto a = ItemFor(t.path("a"));
  auto b = ItemFor(t.path("a/b"));
  auto c = ItemFor(t.path("a/b/c"));
  a->SetParent(a);
  EXPECT_FALSE(a->HasParent());
  b->SetParent(a);
  a->AddChild(b);
  c->SetParent(b);
  b->AddChild(c);
  a->AddChild(b);
  EXPECT_EQ(a->ChildCount(), 2);  // no duplicate test
  a->MarkInsideHidden();
  EXPECT_TRUE(b->IsInsideHidden());
  EXPECT_TRUE(c->IsInsideHidden());
  a->CollapseAllChildren();
  EXPECT_EQ(a->View_ExpandState(), 0);
  EXPECT_EQ(b->View_ExpandState(), -1);
  EXPECT_EQ(c->View_ExpandState(), -1);
  c->SetView_ContainsVisible(true);
  EXPECT_TRUE(b->View_ContainsVisible());
  EXPECT_TRUE(a->View_ContainsVisible());
  {
    auto gone = ItemFor(t.path("a/b"));
    c->SetParent(gone);
  }
  EXPECT_FALSE(c->HasParent());
  EXPECT_EQ(c->Parent(), nullptr);
}

TEST(FoundItem, DevIDOfAnUnlinkedItemWithoutRootAndOfALinkedOne) {
  zvtest::TempTree t;
  t.file("f");
  auto f = ItemFor(t.path("f"));
  EXPECT_EQ(f->DevID(), 0xFFFFFFFDu);
  auto root = IntermediateItem::Make(*MacFS::Ref::FromPOSIXPathNotFollowingSymlink("/"), false, "/");
  auto g = ItemFor(t.path("f"));
  g->SetParent(root);
  struct stat st {};
  ASSERT_EQ(::lstat("/", &st), 0);
  EXPECT_EQ(g->DevID(), uint32_t(st.st_dev));

  // Items deeper down ask the way up once: the folders between keep the
  // answer, so an item later put in one of them has it even when that
  // folder has since been taken out of the tree.
  t.dir("a/b");
  t.file("a/b/x");
  t.file("a/b/y");
  auto a = ItemFor(t.path("a"));
  auto b = ItemFor(t.path("a/b"));
  auto x = ItemFor(t.path("a/b/x"));
  a->SetParent(root);
  b->SetParent(a);
  x->SetParent(b);
  EXPECT_EQ(x->DevID(), uint32_t(st.st_dev));
  b->SetParent(nullptr);
  auto y = ItemFor(t.path("a/b/y"));
  y->SetParent(b);
  EXPECT_EQ(y->DevID(), uint32_t(st.st_dev));
}

TEST(FoundItem, DatesWithoutBirthTimeShowEmpty) {
  EXPECT_EQ(FoundItemBase::dateToString(MacFS::UTCDateTime{}), "");
  auto d = MacFS::UTCDateTime::FromUnix(1700000000, 0);
  EXPECT_FALSE(FoundItemBase::dateToString(d).empty());
}

namespace {

// The process's zone set to `tz` for the while (TZ, read again by tzset).
class ZoneFor {
 public:
  explicit ZoneFor(const char* tz) {
    const char* old = std::getenv("TZ");
    mHad = old != nullptr;
    if (mHad) mOld = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ZoneFor() {
    if (mHad)
      setenv("TZ", mOld.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  ZoneFor(const ZoneFor&) = delete;
  ZoneFor& operator=(const ZoneFor&) = delete;

 private:
  std::string mOld;
  bool mHad = false;
};

// The text Qt gives for `unix` in the local zone, as the date columns show it.
std::string qtLocalText(int64_t unix) {
  return QLocale()
      .toString(QDateTime::fromSecsSinceEpoch(unix, QTimeZone::utc()).toLocalTime(), QLocale::ShortFormat)
      .toStdString();
}

long utcOffset(int64_t unix) {
  const time_t t = time_t(unix);
  tm local{};
  localtime_r(&t, &local);
  return local.tm_gmtoff;
}

}  // namespace

// A batch of dates (a paint's: the zone read once for all) shows each date
// as Qt shows it alone: in zones with and without summer time, one with a
// half-hour change, a rule of its own, around each change of the offset to
// the second, before 1970 and after 2038, and the epoch's first second.
TEST(FoundItem, DatesInABatchReadAsQtReadsThemOneByOne) {
  const char* zones[] = {"UTC",
                         "Europe/Berlin",
                         "America/New_York",
                         "Australia/Lord_Howe",
                         "Asia/Kathmandu",
                         "ABC-5:30DEF,M3.5.0,M10.5.0/3"};
  for (const char* zone : zones) {
    SCOPED_TRACE(zone);
    ZoneFor z(zone);
    std::vector<int64_t> when = {
        1, 86399, -1, -86400 * 400, int64_t(INT32_MAX), int64_t(INT32_MAX) + 1, 2208988800LL + 3600 * 5};
    // Every 61 minutes through 2025 and 2026, and each change of the offset
    // found among them, a second before, at and after it.
    const int64_t from = 1735689600, to = 1798761600;
    for (int64_t t = from; t < to; t += 61 * 60) {
      when.push_back(t);
      if (utcOffset(t) == utcOffset(t + 61 * 60)) continue;
      int64_t lo = t, hi = t + 61 * 60;  // the offset changes in (lo, hi]
      while (hi - lo > 1) {
        const int64_t mid = lo + (hi - lo) / 2;
        (utcOffset(mid) == utcOffset(lo) ? lo : hi) = mid;
      }
      when.insert(when.end(), {hi - 1, hi, hi + 1});
    }
    std::vector<std::string> alone, batched;
    for (int64_t t : when) alone.push_back(FoundItemBase::dateToString(MacFS::UTCDateTime::FromUnix(t, 0)));
    {
      FoundItemBase::LocalDates batch;
      FoundItemBase::LocalDates inner;  // nested: the outer one's
      for (int64_t t : when) batched.push_back(FoundItemBase::dateToString(MacFS::UTCDateTime::FromUnix(t, 0)));
    }
    for (size_t i = 0; i < when.size(); ++i) {
      SCOPED_TRACE(when[i]);
      EXPECT_EQ(alone[i], qtLocalText(when[i]));
      EXPECT_EQ(batched[i], alone[i]);
    }
  }
}

// The zone is read again for each batch: a zone changed between two paints
// shows in the second.
TEST(FoundItem, DatesFollowAZoneChangedBetweenBatches) {
  const auto noon = MacFS::UTCDateTime::FromUnix(1781870400, 0);  // 2026-06-19 12:00 UTC
  std::string berlin, newYork;
  {
    ZoneFor z("Europe/Berlin");
    FoundItemBase::LocalDates batch;
    berlin = FoundItemBase::dateToString(noon);
    EXPECT_EQ(berlin, qtLocalText(1781870400));
  }
  {
    ZoneFor z("America/New_York");
    FoundItemBase::LocalDates batch;
    newYork = FoundItemBase::dateToString(noon);
    EXPECT_EQ(newYork, qtLocalText(1781870400));
  }
  EXPECT_NE(berlin, newYork);
}

namespace {

// A slow disk: the read of one path waits until released.
struct SlowRead {
  static SlowRead& get() {
    static SlowRead s;
    return s;
  }
  static void hook(const std::string& path) {
    SlowRead& s = get();
    std::unique_lock<std::mutex> l(s.m);
    if (path != s.slowPath || s.open) return;
    s.held = true;
    s.cv.notify_all();
    s.cv.wait(l, [&] { return s.open; });
  }
  std::mutex m;
  std::condition_variable cv;
  std::string slowPath;
  bool held = false, open = false;
};

}  // namespace

TEST(FoundItem, AChangeCheckNeverWaitsForAnotherThreadsRefreshStuckOnASlowRead) {
  zvtest::TempTree t;
  t.file("slow/a", 5).file("fast/b", 5);
  auto a = ItemFor(t.path("slow/a"));
  auto b = ItemFor(t.path("fast/b"));
  SlowRead& slow = SlowRead::get();
  slow.slowPath = t.path("slow/a");
  FoundItemFs::SetReadHookForTesting(&SlowRead::hook);
  std::thread collector([&] { a->HasChanged(a->LastChangeCount()); });  // stuck in its read of a
  {
    std::unique_lock<std::mutex> l(slow.m);
    slow.cv.wait(l, [&] { return slow.held; });
  }
  // The event loop's checks and marks, meanwhile (run aside only so that a
  // fault shows as a failure instead of a hang).
  ASSERT_EQ(::rename(t.path("fast/b").c_str(), t.path("fast/b2").c_str()), 0);
  auto gui = std::async(std::launch::async, [&] {
    const bool bChanged = b->HasChanged(b->LastChangeCount());  // another item: checked now
    const bool aChanged = a->HasChanged(a->LastChangeCount());  // the same item: answers at once
    a->MarkDirty();
    b->MarkMoved();
    return std::make_pair(bChanged, aChanged);
  });
  const bool returned = gui.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  {
    std::lock_guard<std::mutex> l(slow.m);
    slow.open = true;
  }
  slow.cv.notify_all();
  collector.join();
  FoundItemFs::SetReadHookForTesting(nullptr);
  ASSERT_TRUE(returned);
  auto [bChanged, aChanged] = gui.get();
  EXPECT_TRUE(bChanged);
  EXPECT_FALSE(aChanged);
  // The mark asked during the stuck refresh was served when it ended.
  EXPECT_TRUE(a->Exists());
  EXPECT_EQ(a->DataLength(), 5);
}
