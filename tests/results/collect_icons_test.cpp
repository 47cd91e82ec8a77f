// Icons of found items: what a view gets at once, what is queued for the
// collector, and what the collector stores.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "results/CollectionRequests.h"
#include "results/FoundItem.h"
#include "results/FoundItemIcons.h"
#include "search/SearchHit.h"
#include "zvtest/TempTree.h"
#include "collect_fakes.h"

using CollectionRequests::CollectionType;
using FoundItemIcons::GenericIcon;
using FoundItemIcons::GenericKind;
using FoundItemIcons::Icon;
using FoundItemIcons::StateOf;
using zvtest::FakeCell;
using zvtest::ItemAt;

namespace {

struct Request {
  FoundItem* item;
  bool hasCell;
  bool disabled;
  int32_t iconSize;
  bool preview;
};

class CollectIcons : public ::testing::Test {
 protected:
  void SetUp() override {
    CollectionRequests::SetCollectData(
        [this](const std::shared_ptr<FoundItem>& item, std::shared_ptr<ListCellRef> cell, CollectionType type) {
          ASSERT_EQ(type, CollectionType::Icon);
          std::lock_guard<std::mutex> g(mu);
          requests.push_back({item.get(), cell != nullptr, cell && cell->Disabled(), cell ? cell->IconSize() : 0,
                              cell && cell->Preview()});
        });
    tree.file("doc.txt", 10).dir("Folder").dir("Tool.APP").file("named.app", 3);
  }
  void TearDown() override {
    CollectionRequests::SetCollectData(nullptr);
    FoundItemBase::gGenericIconsOnly = false;
    FoundItemBase::gCollectIconsOnNetworkVols = true;
  }
  // Only the requests that carry a cell (the nudges queue nothing).
  std::vector<Request> Queued() {
    std::lock_guard<std::mutex> g(mu);
    std::vector<Request> out;
    for (auto& r : requests)
      if (r.hasCell) out.push_back(r);
    return out;
  }
  // As a collector thread of the item's device asks, with the request's cell
  // (through which it queues what it still has to make).
  MacIcon::Ptr CollectOnThread(FoundItem& item, const Request& r) {
    MacIcon::Ptr out;
    auto cell = viewCell.Clone(r.disabled, r.iconSize, r.preview);
    std::thread t([&] { out = Icon(item, cell.get(), r.disabled, r.iconSize, r.preview, true); });
    t.join();
    return out;
  }

  zvtest::TempTree tree;
  FakeCell viewCell;  // the one cell object a view reuses for every row
  std::mutex mu;
  std::vector<Request> requests;
};

TEST_F(CollectIcons, SizesBelowTwelveAreServedAtSixteen) {
  auto item = ItemAt(tree.path("doc.txt"));
  struct {
    int32_t asked, served;
  } cases[] = {{0, 16}, {11, 16}, {12, 12}, {48, 48}};
  for (auto c : cases) {
    SCOPED_TRACE(c.asked);
    auto icon = Icon(*item, &viewCell, false, c.asked, false, false);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->Size(), c.served);
  }
  // A view never waits for a local item's own icon: it gets the generic one
  // and the own icon is queued once, for the collector to make.
  EXPECT_FALSE(StateOf(*item).isCustom);
  ASSERT_EQ(Queued().size(), 1u);
  EXPECT_EQ(Queued()[0].item, item.get());
}

TEST_F(CollectIcons, AViewAskingForANeverSeenLocalItemGetsTheGenericIconAndTheCollectorMakesTheOwn) {
  auto item = ItemAt(tree.path("doc.txt"));
  auto shown = Icon(*item, &viewCell, false, 32, false, false);
  EXPECT_EQ(shown, GenericIcon(GenericKind::File, false));
  EXPECT_FALSE(StateOf(*item).isCustom);  // nothing was read for it
  ASSERT_EQ(Queued().size(), 1u);
  auto own = CollectOnThread(*item, Queued()[0]);
  ASSERT_TRUE(own);
  EXPECT_TRUE(StateOf(*item).isCustom);
  EXPECT_EQ(Icon(*item, &viewCell, false, 32, false, false), own);
  EXPECT_EQ(Queued().size(), 1u);
  // Without a view (an export, a drag image) the own icon is made at once.
  auto other = ItemAt(tree.path("Folder"));
  Icon(*other, nullptr, false, 32, false, false);
  EXPECT_TRUE(StateOf(*other).isCustom);
}

TEST_F(CollectIcons, ADisabledRequestNeverShowsAPreview) {
  auto item = ItemAt(tree.path("doc.txt"));
  auto icon = Icon(*item, &viewCell, true, 32, true, false);
  auto s = StateOf(*item);
  EXPECT_EQ(icon, GenericIcon(GenericKind::File, true));
  EXPECT_TRUE(s.disabledBeingCollected);
  EXPECT_FALSE(s.preview);
  EXPECT_FALSE(s.previewBeingCollected);
  ASSERT_EQ(Queued().size(), 1u);
  EXPECT_TRUE(Queued()[0].disabled);
  EXPECT_FALSE(Queued()[0].preview);
}

TEST_F(CollectIcons, TheGridShowsThePlainIconAndQueuesThePreviewWhichTheCollectorFillsIn) {
  auto item = ItemAt(tree.path("doc.txt"));
  auto first = Icon(*item, &viewCell, false, 64, true, false);
  auto s = StateOf(*item);
  EXPECT_EQ(first, GenericIcon(GenericKind::File, false));
  EXPECT_FALSE(s.normal) << "the generic icon stands in, it is not kept";
  EXPECT_TRUE(s.previewBeingCollected);
  auto q = Queued();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_TRUE(q[0].preview);
  EXPECT_EQ(q[0].iconSize, 64);
  // The collector (on its own thread) makes the plain icon first, which the
  // grid shows meanwhile, and queues the preview again.
  CollectOnThread(*item, q[0]);
  s = StateOf(*item);
  ASSERT_TRUE(s.normal);
  EXPECT_EQ(Icon(*item, &viewCell, false, 64, true, false), s.normal);
  q = Queued();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_TRUE(q[1].preview);
  // The text file has no thumbnail: its plain icon is stored as the preview.
  CollectOnThread(*item, q[1]);
  s = StateOf(*item);
  EXPECT_EQ(s.preview, s.normal);
  EXPECT_FALSE(s.previewBeingCollected);
  EXPECT_EQ(Icon(*item, &viewCell, false, 64, true, false), s.normal);
  EXPECT_EQ(Queued().size(), 2u);
}

TEST_F(CollectIcons, NetworkItemsShowGenericIconsUntilTheCollectorHasTheirOwn) {
  auto item = ItemAt(tree.path("doc.txt"), /*onNetwork=*/true);
  auto shown = Icon(*item, &viewCell, false, 32, false, false);
  EXPECT_EQ(shown, GenericIcon(GenericKind::File, false));
  EXPECT_EQ(shown->Size(), 32);
  auto q = Queued();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_FALSE(q[0].preview);
  // Asked again while pending: still the generic icon, nothing more queued.
  EXPECT_EQ(Icon(*item, &viewCell, false, 32, false, false), shown);
  EXPECT_EQ(Queued().size(), 1u);
  auto own = CollectOnThread(*item, q[0]);
  ASSERT_TRUE(own);
  EXPECT_NE(own, shown);
  EXPECT_EQ(Icon(*item, &viewCell, false, 32, false, false), own);
  // An own icon survives the invalidation of generic ones.
  item->InvalidateDefaultIcon();
  EXPECT_EQ(StateOf(*item).normal, own);
}

TEST_F(CollectIcons, WithoutCollectionOnNetworkVolumesTheGenericIconStaysUntilInvalidated) {
  FoundItemBase::gCollectIconsOnNetworkVols = false;
  auto item = ItemAt(tree.path("doc.txt"), true);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(Icon(*item, &viewCell, false, 32, false, false), GenericIcon(GenericKind::File, false));
  EXPECT_TRUE(Queued().empty());
  FoundItemBase::gCollectIconsOnNetworkVols = true;
  item->InvalidateDefaultIcon();
  EXPECT_EQ(Icon(*item, &viewCell, false, 32, false, false), GenericIcon(GenericKind::File, false));
  EXPECT_EQ(Queued().size(), 1u);
}

TEST_F(CollectIcons, GenericIconsOnlyQueueNothingInListsAndThePreviewOnTheGridsSecondRequest) {
  FoundItemBase::gGenericIconsOnly = true;
  auto item = ItemAt(tree.path("doc.txt"));
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(Icon(*item, &viewCell, false, 32, false, false), GenericIcon(GenericKind::File, false));
  EXPECT_TRUE(Queued().empty());
  auto gridItem = ItemAt(tree.path("doc.txt"));
  EXPECT_EQ(Icon(*gridItem, &viewCell, false, 64, true, false), GenericIcon(GenericKind::File, false));
  EXPECT_TRUE(Queued().empty());
  Icon(*gridItem, &viewCell, false, 64, true, false);
  auto q = Queued();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_TRUE(q[0].preview);
}

TEST_F(CollectIcons, TheGenericIconFollowsTheItemsKindAndAnAppEndingInAnyCase) {
  FoundItemBase::gGenericIconsOnly = true;
  struct {
    const char* rel;
    GenericKind kind;
  } cases[] = {
      {"doc.txt", GenericKind::File},
      {"Folder", GenericKind::Folder},
      {"Tool.APP", GenericKind::App},
      {"named.app", GenericKind::File},  // a file, whatever its name
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.rel);
    for (bool disabled : {false, true}) {
      auto item = ItemAt(tree.path(c.rel));
      EXPECT_EQ(Icon(*item, &viewCell, disabled, 32, false, false), GenericIcon(c.kind, disabled));
    }
  }
}

TEST_F(CollectIcons, AnItemThatIsGoneWithNothingCachedHasTheGenericIconInAViewAndNoneWithout) {
  auto local = ItemAt(tree.path("missing-file"));
  auto remote = ItemAt(tree.path("missing-file"), true);
  ASSERT_FALSE(local->HasRef());
  EXPECT_FALSE(Icon(*local, nullptr, false, 32, false, false));
  EXPECT_EQ(Icon(*local, &viewCell, false, 32, false, false), GenericIcon(GenericKind::File, false));
  EXPECT_EQ(Icon(*remote, &viewCell, false, 32, false, false), GenericIcon(GenericKind::File, false));
}

// While an own icon is collected the view gets a generic one, which is not
// kept as the item's icon: a request the queues drop (a fast scroll empties
// them) leaves nothing behind that passes for the own icon, and the next
// draw asks again.
TEST_F(CollectIcons, ACancelledRequestIsQueuedAgainAtTheNextDraw) {
  struct Case {
    const char* name;
    bool onNetwork, disabled, preview;
  } cases[] = {{"list", false, false, false},
               {"list, disabled row", false, true, false},
               {"grid", false, false, true},
               {"network volume", true, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = ItemAt(tree.path("doc.txt"), c.onNetwork);
    const auto generic = GenericIcon(GenericKind::File, c.disabled);
    const size_t before = Queued().size();
    EXPECT_EQ(Icon(*item, &viewCell, c.disabled, 32, c.preview, false), generic);
    ASSERT_EQ(Queued().size(), before + 1);
    item->CancelCollectionOfIcon();
    const auto s = StateOf(*item);
    EXPECT_FALSE(s.normal || s.disabled || s.preview) << "a stand-in stayed as the item's icon";
    EXPECT_FALSE(s.normalBeingCollected || s.disabledBeingCollected || s.previewBeingCollected);
    EXPECT_EQ(Icon(*item, &viewCell, c.disabled, 32, c.preview, false), generic);
    auto q = Queued();
    ASSERT_EQ(q.size(), before + 2) << "the next draw asked again";
    EXPECT_EQ(q.back().item, item.get());
    EXPECT_EQ(q.back().disabled, c.disabled);
    EXPECT_EQ(q.back().preview, c.preview);
    // Asked again while that request waits: the generic icon, no third
    // request; then the collector's own icon.
    EXPECT_EQ(Icon(*item, &viewCell, c.disabled, 32, c.preview, false), generic);
    EXPECT_EQ(Queued().size(), before + 2);
    auto own = CollectOnThread(*item, q.back());
    ASSERT_TRUE(own);
    EXPECT_NE(own, generic);
  }
}

}  // namespace
