// The collection queue of one device: serving order, repeated requests,
// restarts, a sort's lasting requests and removal by owner.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "results/CollectionManagerQueue.h"
#include "results/CollectionRequests.h"
#include "results/FoundItemIcons.h"
#include "ResultsFixture.h"
#include "zvtest/TempTree.h"
#include "collect_fakes.h"

using CollectionManager::CollectionType;
using CollectionManager::CollectorQueue;
using zvtest::FakeCell;
using zvtest::FakeItem;

namespace {

using Queue = CollectorQueue<FakeItem>;
constexpr auto kSize = CollectionType::TotalSize;
constexpr auto kKind = CollectionType::Kind;
constexpr auto kIcon = CollectionType::Icon;
constexpr auto kFacts = CollectionType::Facts;
constexpr auto kTags = CollectionType::Tags;

std::string OrderOf(const Queue& q) {
  std::string s;
  for (auto& [item, whats] : q.Snapshot()) s += item->name;
  return s;
}

std::string Served(Queue& q) {
  std::string s;
  while (auto e = q.ExtractNext()) {
    s += e->item->name;
    s += e->what == kSize ? 's' : e->what == kKind ? 'k' : 'i';
  }
  return s;
}

TEST(CollectQueue, ServesItemsInRequestOrderAndTheNewestAttributeOfAnItemFirst) {
  auto a = FakeItem::Make("A"), b = FakeItem::Make("B"), c = FakeItem::Make("C");
  Queue q;
  q.Add(FakeCell::Make(), a, kIcon);
  q.Add(FakeCell::Make(), b, kSize);
  q.Add(FakeCell::Make(), c, kSize);
  // A's kind is asked for after its icon, which also moves A behind C.
  q.Add(FakeCell::Make(), a, kKind);
  EXPECT_EQ(OrderOf(q), "BCA");
  EXPECT_EQ(q.InsertionIndex(), 3);
  EXPECT_EQ(Served(q), "BsCsAkAi");
  EXPECT_FALSE(q.HasItems());
  EXPECT_EQ(q.InsertionIndex(), 0);
}

TEST(CollectQueue, FollowsTheWorkedExampleOfInsertionPoints) {
  auto a = FakeItem::Make("A"), b = FakeItem::Make("B"), c = FakeItem::Make("C"), d = FakeItem::Make("D");
  Queue q;
  for (auto& it : {a, b, c}) q.Add(FakeCell::Make(), it, kSize);
  EXPECT_EQ(OrderOf(q), "ABC");
  EXPECT_EQ(q.InsertionIndex(), 3);
  auto taken = q.ExtractNext();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->item, a);
  EXPECT_EQ(OrderOf(q), "BC");
  EXPECT_EQ(q.InsertionIndex(), 2);
  q.Add(FakeCell::Make(), d, kSize);
  EXPECT_EQ(OrderOf(q), "BCD");
  q.Add(FakeCell::Make(), b, kSize);
  EXPECT_EQ(OrderOf(q), "CDB");
  EXPECT_EQ(q.InsertionIndex(), 3);
}

TEST(CollectQueue, ARepeatedAttributeIsQueuedOnceKeepsTheFirstCellAndTakesTheNewIconSize) {
  auto a = FakeItem::Make("A"), b = FakeItem::Make("B");
  Queue q;
  auto first = FakeCell::Make(nullptr, 16);
  q.Add(first, a, kIcon);
  q.Add(FakeCell::Make(), b, kIcon);
  q.Add(FakeCell::Make(nullptr, 64), a, kIcon);
  auto snap = q.Snapshot();
  ASSERT_EQ(snap.size(), 2u);
  EXPECT_EQ(snap[1].first, a);
  EXPECT_EQ(snap[1].second, std::vector<CollectionType>{kIcon});
  q.ExtractNext();  // B
  auto e = q.ExtractNext();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->cell, first);
  EXPECT_EQ(e->iconSize, 64);
  EXPECT_FALSE(q.ExtractNext());
}

TEST(CollectQueue, ARequestWithoutACellQueuesNothing) {
  Queue q;
  q.Add(nullptr, FakeItem::Make("A"), kSize);
  EXPECT_FALSE(q.HasItems());
  EXPECT_FALSE(q.ExtractNext());
}

TEST(CollectQueue, RestartAtFrontEmptiesTheQueueAndCancelsEveryAttributeOnce) {
  auto a = FakeItem::Make("A"), b = FakeItem::Make("B");
  Queue q;
  q.Add(FakeCell::Make(), a, kIcon);
  q.Add(FakeCell::Make(), a, kKind);
  q.Add(FakeCell::Make(), a, kIcon);
  q.Add(FakeCell::Make(), b, kSize);
  q.Add(FakeCell::Make(), b, kFacts);
  q.Add(FakeCell::Make(), b, kTags);
  q.RestartAtFront();
  EXPECT_FALSE(q.HasItems());
  EXPECT_EQ(q.InsertionIndex(), 0);
  EXPECT_EQ(a->cancelledIcon.load(), 1);
  EXPECT_EQ(a->cancelledKind.load(), 1);
  EXPECT_EQ(a->cancelledSize.load(), 0);
  EXPECT_EQ(a->cancelledTags.load(), 0);
  EXPECT_EQ(b->cancelledSize.load(), 1);
  EXPECT_EQ(b->cancelledFacts.load(), 1);
  EXPECT_EQ(b->cancelledTags.load(), 1);
  // Cells painted after the restart are served first.
  auto c = FakeItem::Make("C");
  q.Add(FakeCell::Make(), c, kSize);
  q.Add(FakeCell::Make(), a, kSize);
  EXPECT_EQ(OrderOf(q), "CA");
}

// A cell that asked shows "…" until its value comes, and the cells a
// restart drops may still be on show (the rows earlier key steps painted,
// another view's rows): each dropped request's cell is refreshed, once,
// after its item's mark was cancelled, so that a repaint asks again. The
// sort's lasting requests stay and refresh nothing; a window that closes
// refreshes nothing either.
TEST(CollectQueue, ARestartRefreshesTheCellOfEveryRequestItDroppedAfterCancellingIt) {
  int w = 0;
  auto* owner = reinterpret_cast<const ResultsController*>(&w);
  auto a = FakeItem::Make("A"), b = FakeItem::Make("B"), c = FakeItem::Make("C");
  // A cell that notes how far its item's cancels had gone when it refreshed.
  struct NotingCell : FakeCell {
    std::shared_ptr<FakeItem> item;
    int cancelsSeen = -1;
    void RefreshCell(bool resort) override {
      cancelsSeen = item->cancelledIcon + item->cancelledKind + item->cancelledFacts;
      FakeCell::RefreshCell(resort);
    }
  };
  auto cellA = std::make_shared<NotingCell>(), cellB = std::make_shared<NotingCell>();
  cellA->item = a;
  cellB->item = b;
  auto laterA = FakeCell::Make(owner), sortC = FakeCell::MakeLasting(owner);
  Queue q;
  q.Add(cellA, a, kIcon);
  q.Add(laterA, a, kKind);  // the item keeps its first request's cell
  q.Add(cellB, b, kFacts);
  q.Add(sortC, c, kKind);
  q.RestartAtFront();
  EXPECT_EQ(OrderOf(q), "C");
  EXPECT_EQ(cellA->refreshes.load(), 1);
  EXPECT_EQ(cellA->cancelsSeen, 2) << "A's icon and kind were cancelled before its cell refreshed";
  EXPECT_EQ(cellB->refreshes.load(), 1);
  EXPECT_EQ(cellB->cancelsSeen, 1);
  EXPECT_EQ(cellA->resorts.load() + cellB->resorts.load(), 0) << "nothing new to sort by";
  EXPECT_EQ(laterA->refreshes.load(), 0);
  EXPECT_EQ(sortC->refreshes.load(), 0) << "the sort's request is kept";

  q.RestartAtFront();  // nothing dropped: nothing refreshed again
  EXPECT_EQ(cellA->refreshes.load(), 1);
  auto painted = FakeCell::Make(owner);
  q.Add(painted, a, kKind);
  q.RemoveByOwner(owner);
  EXPECT_FALSE(q.HasItems());
  EXPECT_EQ(painted->refreshes.load() + sortC->refreshes.load(), 0) << "the window closes";
}

// A sort's requests (a lasting cell) need every row's value: they wait
// behind the painted cells' requests, a restart keeps them (an item a
// painted cell moved up goes back to the front of them), and only the
// removal by owner drops them.
TEST(CollectQueue, ASortsLastingRequestsWaitBehindThePaintedOnesAndOutlastARestart) {
  int w = 0;
  auto* owner = reinterpret_cast<const ResultsController*>(&w);
  auto a = FakeItem::Make("A"), b = FakeItem::Make("B"), c = FakeItem::Make("C"), d = FakeItem::Make("D");
  auto e = FakeItem::Make("E");
  Queue q;
  for (auto& it : {a, b, c}) q.Add(FakeCell::MakeLasting(owner), it, kFacts);
  q.Add(FakeCell::Make(owner), d, kFacts);
  EXPECT_EQ(OrderOf(q), "DABC") << "the painted row first";
  q.Add(FakeCell::Make(owner), b, kFacts);        // B's row painted: it moves up
  q.Add(FakeCell::MakeLasting(owner), d, kKind);  // a sort's request moves nothing
  EXPECT_EQ(OrderOf(q), "DBAC");
  EXPECT_EQ(q.InsertionIndex(), 4);

  q.RestartAtFront();
  EXPECT_EQ(OrderOf(q), "DBAC") << "D and B were asked by the sort too";
  EXPECT_EQ(b->cancelledFacts.load(), 0);
  q.Add(FakeCell::Make(owner), e, kIcon);
  q.Add(FakeCell::Make(owner), c, kIcon);
  EXPECT_EQ(OrderOf(q), "ECDBA");
  q.RestartAtFront();
  EXPECT_EQ(OrderOf(q), "CDBA") << "the painted E dropped, the sort's C first";
  EXPECT_EQ(e->cancelledIcon.load(), 1);
  auto next = q.ExtractNext();  // the newest attribute of the front item
  ASSERT_TRUE(next);
  EXPECT_EQ(next->item->name + (next->what == kIcon ? "i" : "?"), "Ci");

  q.RemoveByOwner(owner);
  EXPECT_FALSE(q.HasItems());
  EXPECT_EQ(q.InsertionIndex(), 0);
  EXPECT_EQ(a->cancelledFacts.load(), 1);
  EXPECT_EQ(d->cancelledKind.load(), 1);
}

TEST(CollectQueue, RemoveByOwnerDropsOnlyThatOwnersRequests) {
  // Owners are only identities: any distinct addresses will do.
  int a = 0, b = 0, c = 0;
  auto* ownerA = reinterpret_cast<const ResultsController*>(&a);
  auto* ownerB = reinterpret_cast<const ResultsController*>(&b);
  auto* nobody = reinterpret_cast<const ResultsController*>(&c);
  auto items = std::vector{FakeItem::Make("1"), FakeItem::Make("2"), FakeItem::Make("3"), FakeItem::Make("4")};
  struct Case {
    const char* name;
    const ResultsController* owner;
    bool all;
    const char* left;
  } cases[] = {
      {"owner A", ownerA, false, "24"},
      {"owner B", ownerB, false, "13"},
      {"nobody's window", nobody, false, "1234"},
      {"remove all", nullptr, true, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Queue q;
    for (size_t i = 0; i < items.size(); ++i) {
      items[i]->ResetCounts();
      q.Add(FakeCell::Make(i % 2 == 0 ? ownerA : ownerB), items[i], kKind);
    }
    if (k.all)
      q.RemoveAll();
    else
      q.RemoveByOwner(k.owner);
    EXPECT_EQ(OrderOf(q), k.left);
    EXPECT_EQ(q.InsertionIndex(), int32_t(std::string(k.left).size()));
    for (auto& it : items) {
      const bool kept = std::string(k.left).find(it->name) != std::string::npos;
      EXPECT_EQ(it->cancelledKind.load(), kept ? 0 : 1) << it->name;
    }
  }
}

TEST(CollectQueue, ACancelThatThrowsDoesNotStopTheOthers) {
  auto a = FakeItem::Make("A"), b = FakeItem::Make("B");
  a->throwOnCancel = true;
  Queue q;
  q.Add(FakeCell::Make(), a, kSize);
  q.Add(FakeCell::Make(), b, kSize);
  q.RemoveAll();
  EXPECT_FALSE(q.HasItems());
  EXPECT_EQ(b->cancelledSize.load(), 1);
}

// Every value type over real found items and the program's queue: a view's
// draw asks, the queue is emptied (a fast scroll does it at every step), and
// the next draw shows the pending marker again and asks again. An icon's
// marker is a generic icon, which must not stay as the item's own.
TEST(CollectQueue, AfterTheQueueIsEmptiedTheNextDrawAsksAgainForEveryValueItDropped) {
  zvtest::TempTree t;
  t.dir("Tool.app/Contents").text("notes.txt", "hello\n");
  CollectorQueue<FoundItem> q;
  CollectionRequests::SetCollectData([&q](const std::shared_ptr<FoundItem>& item, std::shared_ptr<ListCellRef> cell,
                                          CollectionType what) { q.Add(std::move(cell), item, what); });
  struct Restore {
    ~Restore() { CollectionRequests::SetCollectData(nullptr); }
  } restore;
  using FoundItemIcons::GenericIcon;
  using FoundItemIcons::GenericKind;
  auto iconDraw = [](bool disabled, bool preview) {
    return [disabled, preview](FoundItem& item, ListCellRef* cell) -> std::string {
      MacIcon::Ptr icon = FoundItemIcons::Icon(item, cell, disabled, 32, preview, false);
      return icon == GenericIcon(GenericKind::File, disabled) ? "generic" : icon ? "own" : "none";
    };
  };
  const std::string notes = t.path("notes.txt");
  struct Case {
    const char* name;
    CollectionType what;
    std::function<FoundItem::Ptr()> make;
    std::function<std::string(FoundItem&, ListCellRef*)> draw;
  } cases[] = {
      {"size", kSize, [&] { return rtest::ItemFor(t.path("Tool.app")); },
       [](FoundItem& i, ListCellRef* c) { return FoundItem::TextualTotalSize(i, c); }},
      {"kind", kKind, [&] { return rtest::ItemFor(notes, /*onNetwork=*/true); },
       [](FoundItem& i, ListCellRef* c) { return i.Kind(c); }},
      {"icon", kIcon, [&] { return rtest::ItemFor(notes); }, iconDraw(false, false)},
      {"disabled icon", kIcon, [&] { return rtest::ItemFor(notes); }, iconDraw(true, false)},
      {"preview", kIcon, [&] { return rtest::ItemFor(notes); }, iconDraw(false, true)},
      {"facts", kFacts, [&] { return rtest::FactsLaterItemFor(notes); },
       [](FoundItem& i, ListCellRef* c) { return FoundItem::TextualModificationDate(i, c); }},
      {"tags", kTags, [&] { return rtest::ItemFor(notes); },
       [](FoundItem& i, ListCellRef* c) { return FoundItem::TextualLabelTitle(i, c) + (i.TagsPending() ? "?" : ""); }},
  };
  auto asked = [&q](const FoundItem::Ptr& item, CollectionType what) {
    for (auto& [queued, whats] : q.Snapshot())
      if (queued == item && std::find(whats.begin(), whats.end(), what) != whats.end()) return true;
    return false;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = c.make();
    auto cell = FakeCell::Make(nullptr, 32);
    const std::string pending = c.draw(*item, cell.get());
    ASSERT_TRUE(asked(item, c.what));
    q.RestartAtFront();
    ASSERT_FALSE(q.HasItems());
    EXPECT_EQ(c.draw(*item, cell.get()), pending);
    EXPECT_TRUE(asked(item, c.what)) << "the dropped request was not asked for again";
    q.RemoveAll();
  }
}

}  // namespace
