// Found items: construction from a hit, identity, volume roots, change
// tracking on disk (rename, delete, replacement, modification), detaching
// from the tree, dates without a birth time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "ResultsFixture.h"
#include "results/IntermediateItem.h"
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

TEST(FoundItem, NameWithSlashBecomesColonInTheID) {
  SearchHit h;
  h.item = MacFS::Ref::FromKnown("/nowhere/a:b", 0, 0);
  h.catalogName = "a/b";
  h.parentPath = "/nowhere/";
  MacFS::FSCatalogInfo ci;
  h.catInfo = ci;
  h.whichInfo = MacFS::kFSCatInfoAllSearched;
  h.nodeID = 77;
  h.parent = MacFS::Ref::FromKnown("/nowhere", 0, 0);
  auto item = FoundItem::Make(h);
  EXPECT_EQ(item->ID(), "/nowhere/a:b");
  EXPECT_EQ(item->ClassicName(), "a/b");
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
  auto plain = IntermediateItem::Make(*MacFS::Ref::FromPOSIXPathNotFollowingSymlink(t.path("plain")), false,
                                      t.path("plain"));
  EXPECT_FALSE(plain->IsRootItem());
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
}

TEST(FoundItem, DatesWithoutBirthTimeShowEmpty) {
  EXPECT_EQ(FoundItemBase::dateToString(MacFS::UTCDateTime{}), "");
  auto d = MacFS::UTCDateTime::FromUnix(1700000000, 0);
  EXPECT_FALSE(FoundItemBase::dateToString(d).empty());
}
