// Column values: the size text in both units, sort keys of sizes and paths,
// the sort keys of a view that ask a collector for values not read yet, the
// vanished name, the package size that is queued once, the unit that is
// never used unset, the tags that a painted cell asks a collector for, and
// the column accessors.
#include <gtest/gtest.h>

#include <thread>

#include "ResultsFixture.h"
#include "core/Config.h"
#include "core/SmartPreferences.h"
#include "core/AppServices.h"
#include "results/ColumnAccessors.h"
#include "results/CollectionRequests.h"
#include "results/IntermediateItem.h"
#include "results/SizeText.h"
#include "fs/FoundItemFs.h"
#include "search/SearchCriteria.h"
#include "zvtest/TempTree.h"

namespace {
const std::string kPad = " \xC2\xA0\xC2\xA0";
const SizeText::Units kUnits = {kPad, " K", " M", " G", " T"};
}  // namespace

// At each unit's edge, in both unit systems: a decimal is the size rounded
// up to the next tenth (never less than the size, never a tenth more), three
// digits the whole units.
TEST(SizeText, ScaledTable) {
  constexpr int64_t K = 1024, M = K * K, G = M * K, T = G * K;
  struct Case {
    int64_t size;
    int64_t unit;
    std::string text;
  } cases[] = {
      {999, 1000, "999" + kPad},
      {1000, 1000, "1.0 K"},
      {1001, 1000, "1.1 K"},
      {1100, 1000, "1.1 K"},
      {1101, 1000, "1.2 K"},
      {1500, 1000, "1.5 K"},
      {99900, 1000, "99.9 K"},
      {99901, 1000, "100 K"},
      {99999, 1000, "100 K"},
      {100000, 1000, "100 K"},
      {999999, 1000, "999 K"},
      {1000000, 1000, "1.0 M"},
      {1000001, 1000, "1.1 M"},
      {10000000, 1000, "10.0 M"},
      {10000001, 1000, "10.1 M"},
      {15000000, 1000, "15.0 M"},
      {1000000000, 1000, "1.0 G"},
      {1000000000000, 1000, "1.0 T"},
      {1000000000001, 1000, "1.1 T"},
      {999000000000000, 1000, "999 T"},
      {1000000000000000, 1000, "1000 T"},
      {999, 1024, "999" + kPad},
      {1000, 1024, "1.0 K"},
      {1023, 1024, "1.0 K"},
      {K, 1024, "1.0 K"},
      {K + 1, 1024, "1.1 K"},
      {1536, 1024, "1.5 K"},
      {10 * K, 1024, "10.0 K"},
      {102297, 1024, "99.9 K"},
      {102298, 1024, "100 K"},
      {100 * K, 1024, "100 K"},
      {1000 * K, 1024, "1.0 M"},
      {M, 1024, "1.0 M"},
      {M + 1, 1024, "1.1 M"},
      {15 * M, 1024, "15.0 M"},
      {G, 1024, "1.0 G"},
      {G + 1, 1024, "1.1 G"},
      {T, 1024, "1.0 T"},
      {T + 1, 1024, "1.1 T"},
      {10000000000000000LL, 1024, "9094 T"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, unit " + std::to_string(c.unit));
    EXPECT_EQ(SizeText::Scaled(c.size, c.unit, kUnits), c.text);
  }
}

TEST(SizeText, UnsetUnitFallsBackToThePreference) {
  App::Prefs().SetValue("1k=1024", PlistValue(true));
  EXPECT_EQ(SizeText::EffectiveUnit(0), 1024);
  App::Prefs().SetValue("1k=1024", PlistValue(false));
  EXPECT_EQ(SizeText::EffectiveUnit(0), 1000);
  EXPECT_EQ(SizeText::EffectiveUnit(1024), 1024);
}

TEST(Columns, SizeTextOfItemsWithUnsetUnit) {
  zvtest::TempTree t;
  t.file("empty", 0).file("k", 1000).dir("plain");
  Config::SetDefaultK(0);
  App::Prefs().SetValue("1k=1024", PlistValue(true));
  EXPECT_EQ(FoundItem::TextualTotalSize(*rtest::ItemFor(t.path("empty")), nullptr), "0" + kPad);
  EXPECT_EQ(FoundItem::TextualTotalSize(*rtest::ItemFor(t.path("k")), nullptr), "1.0 K");
  EXPECT_EQ(FoundItem::TextualTotalSize(*rtest::ItemFor(t.path("plain")), nullptr), "-" + kPad);
  auto folder = rtest::ItemFor(t.path("plain"));
  folder->SetFolderSize(0);
  EXPECT_EQ(FoundItem::TextualTotalSize(*folder, nullptr), "0" + kPad);
}

namespace {
// The requests of one type queued with a stand-in for the collectors.
struct QueuedRequests {
  explicit QueuedRequests(CollectionRequests::CollectionType counted) {
    CollectionRequests::SetCollectData([this, counted](const std::shared_ptr<FoundItem>&, std::shared_ptr<ListCellRef>,
                                                       CollectionRequests::CollectionType type) {
      if (type == counted) ++queued;
    });
  }
  ~QueuedRequests() { CollectionRequests::SetCollectData(nullptr); }
  int queued = 0;
};

// The items' reads of their facts from the disk, counted while it lives.
std::atomic<int> gFactReads{0};
struct CountedFactReads {
  CountedFactReads() {
    gFactReads = 0;
    FoundItemFs::SetReadHookForTesting([](const std::string&) { ++gFactReads; });
  }
  ~CountedFactReads() { FoundItemFs::SetReadHookForTesting(nullptr); }
};
}  // namespace

TEST(Columns, PackageSizeIsQueuedOnceWithACell) {
  zvtest::TempTree t;
  t.dir("Tool.app/Contents");
  QueuedRequests sizes(CollectionRequests::CollectionType::TotalSize);
  auto pkg = rtest::ItemFor(t.path("Tool.app"));
  rtest::FakeCell cell;
  const std::string pending = "\xE2\x80\xA6" + kPad;
  EXPECT_EQ(FoundItem::TextualTotalSize(*pkg, &cell), pending);
  EXPECT_EQ(FoundItem::TextualTotalSize(*pkg, &cell), pending);
  EXPECT_EQ(sizes.queued, 1);
  EXPECT_EQ(FoundItem::TextualTotalSize(*pkg, nullptr), "-" + kPad);  // the filter queues nothing
  pkg->CancelCollectionOfSize();
  EXPECT_EQ(pkg->FolderSize(), -1);
  FoundItem::TextualTotalSize(*pkg, &cell);
  EXPECT_EQ(sizes.queued, 2);
  auto onNetwork = rtest::ItemFor(t.path("Tool.app"), true);
  EXPECT_EQ(FoundItem::TextualTotalSize(*onNetwork, &cell), "-" + kPad);
}

TEST(Columns, FactsTheSearchLeftUnreadAreReadOnFirstUseAndNeverByAPaintedCell) {
  zvtest::TempTree t;
  t.file("f", 3000);
  const bool tagged = t.xattr("f", "user.xdg.tags", "Red");
  // The hit of a name search: the type from the listing, nothing read.
  SearchHit hit = rtest::HitFor(t.path("f"));
  hit.item = MacFS::Ref::FromKnown(t.path("f"), 0, 0);
  hit.catInfo.permissions.fileMode = 0100000;
  hit.whichInfo = SearchCriteria::CatInfo::kNodeFlags;
  hit.factsLater = true;
  QueuedRequests facts(CollectionRequests::CollectionType::Facts);
  CountedFactReads reads;
  auto item = FoundItem::Make(hit);
  EXPECT_EQ(gFactReads, 0) << "made without a read";
  EXPECT_TRUE(item->FactsPending());
  EXPECT_TRUE(item->IsPlainFile());
  EXPECT_FALSE(item->IsFolder());

  rtest::FakeCell cell;
  const std::string pending = "\xE2\x80\xA6";
  EXPECT_EQ(FoundItem::TextualTotalSize(*item, &cell), pending + kPad);
  EXPECT_EQ(FoundItem::TextualModificationDate(*item, &cell), pending);
  EXPECT_EQ(FoundItem::TextualCreationDate(*item, &cell), pending);
  Color colour;
  EXPECT_FALSE(FoundItem::CellLabelColor(*item, &cell, colour)) << "the name's label colour waits too";
  EXPECT_EQ(gFactReads, 0) << "a painted cell read the disk";
  EXPECT_EQ(facts.queued, 1) << "asked once for all columns";

  item->LoadCellFacts();  // what the collector does
  EXPECT_FALSE(item->FactsPending());
  EXPECT_FALSE(item->FinderFactsPending());
  if (tagged) {
    ASSERT_TRUE(FoundItem::CellLabelColor(*item, &cell, colour));
    EXPECT_EQ(colour, Color(0xFB817A));  // the red of the label colours
  }
  auto read = rtest::ItemFor(t.path("f"));
  EXPECT_EQ(FoundItem::TextualTotalSize(*item, &cell), FoundItem::TextualTotalSize(*read, nullptr));
  EXPECT_EQ(FoundItem::TextualModificationDate(*item, &cell), FoundItem::TextualModificationDate(*read, nullptr));
  EXPECT_EQ(facts.queued, 1);

  // Without a cell (a sort, a filter, a tool) the first reader reads.
  auto other = FoundItem::Make(hit);
  EXPECT_EQ(other->DataLength(), 3000);
  EXPECT_EQ(other->ModDate().Seconds(), read->ModDate().Seconds());
}

// A search that read the dates and sizes leaves the Finder flags and the
// resource-fork size unread, as a change check does: a painted row asks for
// them once; its label colour waits for them, its size shows the data size
// meanwhile.
TEST(Columns, FinderFactsLeftUnreadAreAskedForByAPaintedRowsSizeAndLabelColour) {
  zvtest::TempTree t;
  t.file("f", 3000);
  const bool tagged = t.xattr("f", "user.xdg.tags", "Red");
  const std::string size = FoundItem::TextualTotalSize(*rtest::ItemFor(t.path("f")), nullptr);
  auto item = rtest::ItemFor(t.path("f"));
  ASSERT_FALSE(item->FactsPending());
  ASSERT_TRUE(item->FinderFactsPending());
  QueuedRequests facts(CollectionRequests::CollectionType::Facts);
  CountedFactReads reads;
  rtest::FakeCell cell;
  const std::string pending = "\xE2\x80\xA6";
  Color colour;
  EXPECT_EQ(FoundItem::TextualTotalSize(*item, &cell), size);
  EXPECT_FALSE(FoundItem::CellLabelColor(*item, &cell, colour));
  EXPECT_NE(FoundItem::TextualModificationDate(*item, &cell), pending);
  EXPECT_EQ(gFactReads, 0) << "a painted cell read the disk";
  EXPECT_EQ(facts.queued, 1);

  item->LoadCellFacts();  // what the collector does
  EXPECT_FALSE(item->FinderFactsPending());
  EXPECT_EQ(FoundItem::TextualTotalSize(*item, &cell), size);
  if (tagged) EXPECT_TRUE(FoundItem::CellLabelColor(*item, &cell, colour));

  // A change check forgets them: the next painted row asks again.
  item->MarkMoved();
  EXPECT_TRUE(item->FinderFactsPending());
  EXPECT_FALSE(FoundItem::CellLabelColor(*item, &cell, colour));
  EXPECT_EQ(facts.queued, 2);
}

// The tree sorts its rows on the event loop with a cell of its view: a key
// the item has not read yet sorts as unknown (a date or a size as 0, a kind
// as empty) without a read, and the collector is asked once, as a painted
// cell asks; once collected the key is the one a read gives. Without a
// collector, or without a cell (the rebuild worker's flat sort), the key
// reads as a key always did.
TEST(Columns, AViewsSortKeyNeverReadsAValueNotReadYetAndAsksTheCollectorOnce) {
  zvtest::TempTree t;
  t.text("f.txt", std::string(3000, 'x')).mtime("f.txt", 1700000000);
  using CollectionRequests::CollectionType;
  struct Case {
    const char* column;
    CollectionType asked;
    FoundItem::SortValue unknown;
  } cases[] = {{"modified", CollectionType::Facts, int64_t(0)},
               {"created", CollectionType::Facts, int64_t(0)},
               {"size", CollectionType::Facts, int64_t(0)},
               {"kind", CollectionType::Kind, std::string()}};
  rtest::FakeCell cell;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    FoundItem::SortableResult key = nullptr;
    bool numeric = false;
    ASSERT_TRUE(ColumnAccessors::GetSortAccessor(c.column, key, numeric));
    const FoundItem::SortValue read = key(*rtest::ItemFor(t.path("f.txt")), nullptr);
    if (c.asked == CollectionType::Facts) ASSERT_NE(read, c.unknown) << "the fixture's value is a known one";
    // No collector (a tool without the results window): read here.
    EXPECT_EQ(key(*rtest::FactsLaterItemFor(t.path("f.txt")), &cell), read);

    auto item = rtest::FactsLaterItemFor(t.path("f.txt"));
    QueuedRequests requests(c.asked);
    {
      CountedFactReads reads;
      EXPECT_EQ(key(*item, &cell), c.unknown);
      EXPECT_EQ(key(*item, &cell), c.unknown);
      EXPECT_EQ(gFactReads, 0) << "the sort read the disk";
    }
    EXPECT_EQ(requests.queued, 1);
    // What the collector does.
    if (c.asked == CollectionType::Facts)
      item->LoadCellFacts();
    else
      item->Kind(nullptr);
    EXPECT_EQ(key(*item, &cell), read);
    EXPECT_EQ(requests.queued, 1);
    // The worker's flat sort, without a cell, reads.
    EXPECT_EQ(key(*rtest::FactsLaterItemFor(t.path("f.txt")), nullptr), read);
  }
}

TEST(Columns, SortKeysOfSizesPathsAndNames) {
  zvtest::TempTree t;
  t.dir("d").file("d/f", 7);
  auto d = rtest::ItemFor(t.path("d"));
  auto f = rtest::ItemFor(t.path("d/f"));
  EXPECT_EQ(std::get<int64_t>(FoundItem::SortableTotalSize(*d, nullptr)), 0);
  d->SetFolderSize(5000);
  EXPECT_EQ(std::get<int64_t>(FoundItem::SortableTotalSize(*d, nullptr)), 5000);
  EXPECT_EQ(std::get<std::string>(FoundItem::SortablePath(*f, nullptr)), "");
  f->SetParent(d);
  EXPECT_EQ(std::get<std::string>(FoundItem::SortablePath(*f, nullptr)), t.path("d"));
  EXPECT_EQ(FoundItem::TextualParentName(*f, nullptr), "d");
  EXPECT_EQ(std::get<std::string>(FoundItem::SortableName(*f, nullptr)), "F");
}

TEST(Columns, VanishedName) {
  zvtest::TempTree t;
  // A folder whose name could not be read (it vanished before the build made it).
  auto nameless = IntermediateItem::Make(MacFS::Ref::FromKnown(t.path("gone/dir"), 0, 0), false, t.path("gone/dir"));
  EXPECT_EQ(FoundItem::TextualName(*nameless, nullptr), "--vanished--");
  EXPECT_EQ(std::get<std::string>(FoundItem::SortableName(*nameless, nullptr)), "");
}

TEST(Columns, Tags) {
  zvtest::TempTree t;
  t.file("tagged");
  auto item = rtest::ItemFor(t.path("tagged"));
  if (!t.xattr("tagged", "user.xdg.tags", "Red,Work")) GTEST_SKIP() << "no user xattrs here";
  EXPECT_EQ(item->LabelOrTags(), "Red, Work");
  EXPECT_EQ(std::get<std::string>(FoundItem::SortableLabelTitle(*item, nullptr)), "RED, WORK");
}

TEST(Columns, APaintedLabelCellShowsTheTagsAsLastReadAndAsksTheCollector) {
  zvtest::TempTree t;
  t.file("tagged");
  if (!t.xattr("tagged", "user.xdg.tags", "Red,Work")) GTEST_SKIP() << "no user xattrs here";
  auto item = rtest::ItemFor(t.path("tagged"));
  rtest::FakeCell cell;
  // No collector (a tool without the results window): the request is
  // dropped and nothing is read.
  EXPECT_EQ(FoundItem::TextualLabelTitle(*item, &cell), "");
  EXPECT_TRUE(item->TagsPending());
  // The next paint asks again; however often it paints, once, and the tags
  // are not read meanwhile.
  QueuedRequests requests(CollectionRequests::CollectionType::Tags);
  EXPECT_EQ(FoundItem::TextualLabelTitle(*item, &cell), "");
  EXPECT_EQ(FoundItem::TextualLabelTitle(*item, &cell), "");
  EXPECT_EQ(requests.queued, 1);
  EXPECT_TRUE(item->TagsPending());

  item->LoadTags();  // what the collector does
  EXPECT_FALSE(item->TagsPending());
  EXPECT_EQ(FoundItem::TextualLabelTitle(*item, &cell), "Red, Work");
  EXPECT_EQ(requests.queued, 1);

  // Tags changed by another program: after the caches reset the cell keeps
  // the last text until the collector has read the new one.
  ASSERT_TRUE(t.xattr("tagged", "user.xdg.tags", "Blue"));
  item->MarkMoved();  // a forced re-check resets the caches
  EXPECT_TRUE(item->TagsPending());
  EXPECT_EQ(FoundItem::TextualLabelTitle(*item, &cell), "Red, Work");
  EXPECT_EQ(requests.queued, 2);
  // A dropped request (the rows on show changed) is asked for again.
  item->CancelCollectionOfTags();
  EXPECT_EQ(FoundItem::TextualLabelTitle(*item, &cell), "Red, Work");
  EXPECT_EQ(requests.queued, 3);
  item->LoadTags();
  EXPECT_EQ(FoundItem::TextualLabelTitle(*item, &cell), "Blue");

  // Without a cell (the filter, a copy of the rows) the text is read now.
  ASSERT_TRUE(t.xattr("tagged", "user.xdg.tags", "Green"));
  item->MarkMoved();
  EXPECT_EQ(FoundItem::TextualLabelTitle(*item, nullptr), "Green");
  EXPECT_EQ(requests.queued, 3);
}

TEST(Columns, TheLabelSortKeyReadsTheTagsOnlyOffTheEventLoop) {
  // The tree sorts its rows on the event loop; the rebuild worker sorts the flat list.
  zvtest::TempTree t;
  t.file("tagged");
  if (!t.xattr("tagged", "user.xdg.tags", "Red,Work")) GTEST_SKIP() << "no user xattrs here";
  ASSERT_TRUE(App::IsMainThread());
  auto item = rtest::ItemFor(t.path("tagged"));
  EXPECT_EQ(std::get<std::string>(FoundItem::SortableLabelTitle(*item, nullptr)), "");
  EXPECT_TRUE(item->TagsPending());
  std::string offLoop;
  std::thread worker([&] { offLoop = std::get<std::string>(FoundItem::SortableLabelTitle(*item, nullptr)); });
  worker.join();
  EXPECT_EQ(offLoop, "RED, WORK");
  EXPECT_FALSE(item->TagsPending());
  EXPECT_EQ(std::get<std::string>(FoundItem::SortableLabelTitle(*item, nullptr)), "RED, WORK");
}

TEST(Columns, TagsTheProgramChangesShowAtOnce) {
  zvtest::TempTree t;
  t.file("tagged");
  if (!t.xattr("tagged", "user.xdg.tags", "Work")) GTEST_SKIP() << "no user xattrs here";
  auto item = rtest::ItemFor(t.path("tagged"));
  EXPECT_EQ(item->LabelOrTags(), "Work");
  QueuedRequests requests(CollectionRequests::CollectionType::Tags);
  rtest::FakeCell cell;
  // The label action: the colour tag is written, then the item is marked
  // and its tags read again (on the action's own thread).
  item->Ref()->SetLabel(6);
  item->MarkDirty();
  item->ReadTagsNow();
  EXPECT_EQ(FoundItem::TextualLabelTitle(*item, &cell), "Red, Work");
  item->ClearAllTags();
  EXPECT_EQ(FoundItem::TextualLabelTitle(*item, &cell), "");
  EXPECT_EQ(requests.queued, 0);
}

TEST(Columns, TagsWrittenWithSpacesGiveTheLabel) {
  // "Work, Red" as a file manager writes it: the tags column and the label colour agree.
  zvtest::TempTree t;
  t.file("tagged");
  if (!t.xattr("tagged", "user.xdg.tags", "Work, Red")) GTEST_SKIP() << "no user xattrs here";
  auto item = rtest::ItemFor(t.path("tagged"));
  EXPECT_EQ(item->LabelOrTags(), "Work, Red");
  EXPECT_EQ((item->FinderFlags() & MacFS::kFinderFlagLabelMask) >> 1, 6);
  Color c;
  ASSERT_TRUE(item->GetLabelColor(c));
  EXPECT_EQ(c, Color(0xFB817A));  // the red of the label colours
}

TEST(Columns, Accessors) {
  struct Case {
    const char* type;
    bool known;
    bool numeric;
  } cases[] = {{"name", true, false},   {"kind", true, false}, {"modified", true, true},
               {"created", true, true}, {"size", true, true},  {"label", true, false},
               {"parent", true, false}, {"path", true, false}, {"comment", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    FoundItem::SortableResult acc = nullptr;
    bool numeric = false;
    EXPECT_EQ(ColumnAccessors::GetSortAccessor(c.type, acc, numeric), c.known);
    EXPECT_EQ(numeric, c.numeric);
    EXPECT_EQ(ColumnAccessors::ColumnTextAccessor(c.type) != nullptr, c.known);
  }
}

TEST(Columns, UnreadablePackageSizeShowsADash) {
  zvtest::TempTree t;
  t.dir("Locked.app");
  auto pkg = rtest::ItemFor(t.path("Locked.app"));
  pkg->SetFolderSize(-3);  // the collector could not read it
  rtest::FakeCell cell;
  EXPECT_EQ(FoundItem::TextualTotalSize(*pkg, &cell), "-" + kPad);
}
