// The results controller: tree building with intermediate folders, marks and
// the scope filters, the filter field, change tracking through rebuilds,
// multi-key sorts with their tie-breaks, stopping, and progress.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCollator>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLocale>
#include <QString>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "ResultsFixture.h"
#include "results/FindResults.h"
#include "results/FindResultsSink.h"
#include "results/ResultsController.h"
#include "results/SharedProgress.h"
#include "results/TextFold.h"
#include "results/TextOrder.h"
#include "zvtest/DictionaryNames.h"
#include "zvtest/TempTree.h"

namespace {

struct Built {
  std::shared_ptr<FindResults> results = std::make_shared<FindResults>();
  ResultsController controller;
  Built() { controller.SetFindResults(results); }
  FoundItem::Ptr add(const std::string& path, bool onNetwork = false) {
    auto item = rtest::ItemFor(path, onNetwork);
    results->AddItem(item);
    return item;
  }
  bool build(bool requiresUpdate = false, bool updatingFilter = false, const std::string& text = "",
             const std::string& column = "") {
    rtest::RecordingProgress p;
    return controller.RecreateTree(&p, requiresUpdate, updatingFilter, text, column);
  }
};

/// The chain of parents of `item` up to its root, as paths.
std::vector<std::string> chain(FoundItem::Ptr item) {
  std::vector<std::string> out;
  for (auto p = item->Parent(); p; p = p->Parent()) out.push_back(p->ID());
  return out;
}

std::vector<std::string> names(const std::vector<FoundItem::Ptr>& items) {
  std::vector<std::string> out;
  for (auto& i : items) out.push_back(i->ClassicName());
  return out;
}

}  // namespace

TEST(TreeBuild, IntermediateFoldersMadeOnceAndLinkedToRealParents) {
  zvtest::TempTree t;
  t.file("top/mid/one.txt").file("top/mid/two.txt").file("top/other.txt");
  Built b;
  auto one = b.add(t.path("top/mid/one.txt"));
  auto two = b.add(t.path("top/mid/two.txt"));
  auto top = b.add(t.path("top"));  // a found folder is the real parent
  auto other = b.add(t.path("top/other.txt"));
  ASSERT_TRUE(b.build());

  auto mid = one->Parent();
  ASSERT_TRUE(mid);
  EXPECT_TRUE(mid->IsIntermediate());
  EXPECT_EQ(mid->ID(), t.path("top/mid"));
  EXPECT_EQ(two->Parent(), mid);  // one intermediate for both
  EXPECT_EQ(mid->ChildCount(), 2);
  EXPECT_EQ(mid->Parent(), top);  // linked to the found folder, not a copy
  EXPECT_EQ(other->Parent(), top);
  EXPECT_FALSE(top->IsIntermediate());
  // Up to the volume root, which is the only root item.
  auto up = chain(one);
  ASSERT_FALSE(up.empty());
  auto roots = b.controller.RootItems();
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(roots[0]->ID(), up.back());
  EXPECT_TRUE(roots[0]->IsRootItem());

  // A second build with nothing changed links nothing new.
  int32_t before = top->ChildCount();
  ASSERT_TRUE(b.build());
  EXPECT_EQ(top->ChildCount(), before);
  EXPECT_EQ(mid->ChildCount(), 2);
  EXPECT_EQ(b.controller.RootItems().size(), 1u);
}

TEST(TreeBuild, ScopeFilterModes) {
  zvtest::TempTree t;
  t.file("hid/.secret.txt")
      .file("pkg/Thing.app/inner.txt")
      .file("trashy/.Trash/old.txt")
      .file("plain/visible.txt")
      .dir("empty");
  Built b;
  b.add(t.path("hid/.secret.txt"));
  b.add(t.path("pkg/Thing.app/inner.txt"));
  b.add(t.path("trashy/.Trash/old.txt"));
  b.add(t.path("plain/visible.txt"));
  auto empty = b.add(t.path("empty"));
  ASSERT_TRUE(b.build());
  auto folder = [&](const std::string& rel) -> FoundItem::Ptr {
    for (auto& i : b.results->AllItems())
      for (auto p = i->Parent(); p; p = p->Parent())
        if (p->ID() == t.path(rel)) return p;
    return nullptr;
  };
  struct Case {
    const char* name;
    const char* folder;
    int h, p, tr;
    bool expected;
  } cases[] = {
      {"hidden child, hidden left out", "hid", 0, 1, 1, false},
      {"hidden child, hidden only", "hid", 2, 1, 1, true},
      {"hidden child, hidden included", "hid", 1, 1, 1, true},
      {"hidden child, trash only", "hid", 1, 1, 2, false},
      {"package contents left out, package itself shows", "pkg", 1, 0, 1, true},
      {"package contents only", "pkg", 1, 2, 1, true},
      {"inside the package, contents left out", "pkg/Thing.app", 1, 0, 1, false},
      {"inside the package, contents only", "pkg/Thing.app", 1, 2, 1, true},
      {"trash contents only", "trashy", 1, 1, 2, true},
      {"trash contents left out", "trashy/.Trash", 1, 1, 0, false},
      {"invisible trash with hidden left out, even trash only", "trashy", 0, 1, 2, false},
      {"plain file, everything included", "plain", 1, 1, 1, true},
      {"plain file, hidden only", "plain", 2, 1, 1, false},
      {"plain file, hidden left out", "plain", 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = folder(c.folder);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->HasItemsToShow(c.h, c.p, c.tr), c.expected);
  }
  for (int h = 0; h <= 2; ++h)
    for (int p = 0; p <= 2; ++p)
      for (int tr = 0; tr <= 2; ++tr) EXPECT_FALSE(empty->HasItemsToShow(h, p, tr));
  // Marks reached the contents.
  auto inner = folder("pkg/Thing.app");
  EXPECT_FALSE(inner->IsInsideBundle());
  EXPECT_TRUE(inner->Children()[0]->IsInsideBundle());
  EXPECT_TRUE(folder("trashy/.Trash")->Children()[0]->IsInTrash());
}

// The invisible flag and the marks reach everything below a folder listed
// in its parent's ".hidden" and below a package, through folders that did
// not match (several levels of intermediate folders) and whatever order the
// items arrive in; the lists are read once per folder, ahead of the links.
TEST(TreeBuild, HiddenListsAndPackagesReachEverythingBelowThroughIntermediateFolders) {
  zvtest::TempTree t;
  t.text("a/.hidden", "secret\nlisted.txt\n")
      .file("a/secret/deep/x.txt")
      .file("a/listed.txt")
      .file("a/plain.txt")
      .file("b/Big.app/Contents/MacOS/run")
      .text("c/.hidden", "c2\n")
      .file("c/c2/f.txt");
  Built b;
  auto x = b.add(t.path("a/secret/deep/x.txt"));
  auto listed = b.add(t.path("a/listed.txt"));
  auto plain = b.add(t.path("a/plain.txt"));
  auto run = b.add(t.path("b/Big.app/Contents/MacOS/run"));
  // A file before the found folders above it: its folder is linked first.
  auto f = b.add(t.path("c/c2/f.txt"));
  auto c2 = b.add(t.path("c/c2"));
  auto c = b.add(t.path("c"));
  ASSERT_TRUE(b.build());

  auto deep = x->Parent();
  ASSERT_TRUE(deep);
  auto secret = deep->Parent();
  ASSERT_TRUE(secret);
  EXPECT_TRUE(secret->IsIntermediate());
  EXPECT_TRUE(secret->StoredIsHidden());
  EXPECT_TRUE(secret->IsHidden());
  EXPECT_FALSE(secret->IsInsideHidden());
  EXPECT_TRUE(deep->IsInsideHidden());
  EXPECT_TRUE(x->IsInsideHidden());
  EXPECT_FALSE(deep->StoredIsHidden());
  EXPECT_TRUE(listed->StoredIsHidden());
  EXPECT_TRUE(listed->IsHidden());
  EXPECT_FALSE(plain->StoredIsHidden());
  EXPECT_FALSE(plain->IsHidden());
  EXPECT_FALSE(plain->IsInsideHidden());

  auto macos = run->Parent();
  ASSERT_TRUE(macos);
  auto contents = macos->Parent();
  ASSERT_TRUE(contents);
  auto app = contents->Parent();
  ASSERT_TRUE(app);
  EXPECT_TRUE(app->IsBundle());
  EXPECT_FALSE(app->IsInsideBundle());
  EXPECT_FALSE(contents->IsBundle());
  EXPECT_TRUE(contents->IsInsideBundle());
  EXPECT_TRUE(macos->IsInsideBundle());
  EXPECT_TRUE(run->IsInsideBundle());
  EXPECT_FALSE(app->Parent()->IsInsideBundle());

  EXPECT_EQ(f->Parent(), c2);
  EXPECT_EQ(c2->Parent(), c);
  EXPECT_TRUE(c2->IsHidden());
  EXPECT_TRUE(f->IsInsideHidden());
  EXPECT_FALSE(c->IsInsideHidden());
  EXPECT_EQ(c2->ChildCount(), 1);
  EXPECT_EQ(c->ChildCount(), 1);

  // A second build links nothing again and keeps every mark.
  ASSERT_TRUE(b.build(true));
  EXPECT_EQ(c->ChildCount(), 1);
  EXPECT_EQ(deep->ChildCount(), 1);
  EXPECT_TRUE(x->IsInsideHidden());
  EXPECT_TRUE(run->IsInsideBundle());
}

TEST(TreeBuild, FilterField) {
  zvtest::TempTree t;
  t.file("a/Report-2024.txt").file("a/notes.txt").file("b/other.md");
  Built b;
  auto report = b.add(t.path("a/Report-2024.txt"));
  auto notes = b.add(t.path("a/notes.txt"));
  auto other = b.add(t.path("b/other.md"));
  ASSERT_TRUE(b.build(false, true, "report", "name"));
  EXPECT_FALSE(report->Shown_IsHidden());
  EXPECT_TRUE(notes->Shown_IsHidden());
  EXPECT_TRUE(other->Shown_IsHidden());
  EXPECT_TRUE(report->Parent()->Shown_ContainsVisible());
  EXPECT_FALSE(other->Parent()->Shown_ContainsVisible());
  rtest::RecordingProgress p;
  auto flat = b.controller.FoundItemsSortedBy(&p, {"name"}, true, "report", "name");
  ASSERT_TRUE(flat);
  EXPECT_EQ(names(*flat), (std::vector<std::string>{"Report-2024.txt"}));

  // Nothing matches: everything hidden, no folder visible, links kept.
  ASSERT_TRUE(b.build(false, true, "zzz", "name"));
  for (auto& i : {report, notes, other}) {
    EXPECT_TRUE(i->Shown_IsHidden());
    EXPECT_FALSE(i->Parent()->Shown_ContainsVisible());
    EXPECT_TRUE(i->HasParent());
  }
  // An unknown column or an empty text hides nothing.
  ASSERT_TRUE(b.build(false, true, "zzz", "comment"));
  EXPECT_FALSE(notes->Shown_IsHidden());
  ASSERT_TRUE(b.build(false, true, "", "name"));
  EXPECT_FALSE(other->Shown_IsHidden());
  auto all = b.controller.FoundItemsSortedBy(&p, {}, false, "", "");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0], report);  // arrival order without sorting
}

TEST(TreeBuild, RebuildFollowsRenameAndDropsDeleted) {
  zvtest::TempTree t;
  t.file("d/before.txt", 4).file("d/doomed.txt", 4).file("d/kept.txt", 4);
  Built b;
  auto renamed = b.add(t.path("d/before.txt"));
  auto doomed = b.add(t.path("d/doomed.txt"));
  auto kept = b.add(t.path("d/kept.txt"));
  ASSERT_TRUE(b.build());
  auto folder = kept->Parent();
  ASSERT_EQ(folder->ChildCount(), 3);

  ASSERT_EQ(::rename(t.path("d/before.txt").c_str(), t.path("d/after.txt").c_str()), 0);
  ASSERT_EQ(::unlink(t.path("d/doomed.txt").c_str()), 0);
  EXPECT_TRUE(b.controller.HaveItemsChanged(nullptr, true));
  // Filter-only rebuilds do not re-check.
  ASSERT_TRUE(b.build(true, true));
  EXPECT_EQ(b.results->Count(), 3);

  ASSERT_TRUE(b.build(true, false));
  EXPECT_EQ(b.results->Count(), 2);
  EXPECT_EQ(b.results->IndexOf(doomed.get()), -1);
  EXPECT_EQ(renamed->ID(), t.path("d/after.txt"));
  EXPECT_EQ(renamed->Parent(), folder);
  EXPECT_EQ(renamed->LastChangeCount(), renamed->ChangeCount());
  EXPECT_FALSE(b.controller.HaveItemsChanged(nullptr, true));
  // Modified in place: not a change until the program marks it dirty.
  t.file("d/kept.txt", 99);
  EXPECT_FALSE(b.controller.HaveItemsChanged(nullptr, true));
  kept->MarkDirty();
  EXPECT_EQ(kept->DataLength(), 99);
}

TEST(Sorting, MultiKeyWithTieBreaks) {
  zvtest::TempTree t;
  t.file("x/b.txt", 10).file("x/a.txt", 10).file("x/c.txt", 9).file("y/a.txt", 10);
  t.file("Report/z", 1).file("report/z", 1);
  Built b;
  auto xb = b.add(t.path("x/b.txt"));
  auto xa = b.add(t.path("x/a.txt"));
  auto xc = b.add(t.path("x/c.txt"));
  auto ya = b.add(t.path("y/a.txt"));
  ASSERT_TRUE(b.build());
  rtest::RecordingProgress p;

  // Size (numeric: 9 before 10), then name, then the parent's path.
  auto bySize = b.controller.FoundItemsSortedBy(&p, {"size", "name"}, true, "", "");
  ASSERT_TRUE(bySize);
  EXPECT_EQ(*bySize, (std::vector<FoundItem::Ptr>{xc, xa, ya, xb}));
  // Name only: equal names fall to the parent path, compared as bytes.
  auto byName = b.controller.FoundItemsSortedBy(&p, {"name", "unknown"}, true, "", "");
  ASSERT_TRUE(byName);
  EXPECT_EQ(*byName, (std::vector<FoundItem::Ptr>{xa, ya, xb, xc}));
  // No usable column: the parent path alone.
  auto byNothing = b.controller.FoundItemsSortedBy(&p, {"comment"}, true, "", "");
  ASSERT_TRUE(byNothing);
  EXPECT_EQ((*byNothing)[3], ya);

  // Texts that differ only in case tie lower-cased; the bytes put "Report" first.
  Built c;
  auto lower = c.add(t.path("report/z"));
  auto upper = c.add(t.path("Report/z"));
  ASSERT_TRUE(c.build());
  auto byPath = c.controller.FoundItemsSortedBy(&p, {"path"}, true, "", "");
  ASSERT_TRUE(byPath);
  EXPECT_EQ(*byPath, (std::vector<FoundItem::Ptr>{upper, lower}));
}

// A number first and a text after it: the sort records carry the text's
// leading key bytes behind the number, so names that share 8, 16 or more
// bytes (and differ only in case, or only beyond the bytes carried) must
// still come out in the full order: size, then the name's order (its sort
// key: lower-cased in dictionary order, then its bytes), then the parent's
// path. The same names sorted name first, size second.
TEST(Sorting, ANumberThenATextKeyKeepsTheFullOrderBeyondTheBytesCarried) {
  zvtest::TempTree t;
  const std::vector<std::pair<std::string, int>> files = {{"same_long_prefix_abc_2", 5},
                                                          {"same_long_prefix_abc_10", 5},
                                                          {"SAME_long_prefix_abc_2", 5},
                                                          {"same_long_prefix_abd", 5},
                                                          {"same_long_prefix_ab", 5},
                                                          {"same_lon", 5},
                                                          {"same_lonG", 5},
                                                          {"\xc3\x84rger_long_prefix_1", 5},
                                                          {"\xc3\xa4rger_long_prefix_0", 5},
                                                          {"same_long_prefix_abc_2", 4},
                                                          {"a", 6}};
  Built b;
  std::vector<std::tuple<int, std::string, std::string, FoundItem::Ptr>> expected;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string rel = "d" + std::to_string(i % 3) + "/" + files[i].first;
    if (i == files.size() - 2) continue;  // made below, in a folder of its own
    t.file(rel, files[i].second);
  }
  t.file("e/same_long_prefix_abc_2", 4);
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string rel =
        i == files.size() - 2 ? "e/" + files[i].first : "d" + std::to_string(i % 3) + "/" + files[i].first;
    auto item = b.add(t.path(rel));
    const std::string upper = TextFold::Upper(files[i].first);
    expected.emplace_back(files[i].second, TextOrder::Key(upper), t.path(rel.substr(0, rel.find('/'))), item);
  }
  ASSERT_TRUE(b.build());
  rtest::RecordingProgress p;
  auto bySize = b.controller.FoundItemsSortedBy(&p, {"size", "name"}, true, "", "");
  ASSERT_TRUE(bySize);
  std::sort(expected.begin(), expected.end());
  std::vector<FoundItem::Ptr> want;
  for (auto& e : expected) want.push_back(std::get<3>(e));
  EXPECT_EQ(names(*bySize), names(want));
  EXPECT_EQ(*bySize, want);

  auto byName = b.controller.FoundItemsSortedBy(&p, {"name", "size"}, true, "", "");
  ASSERT_TRUE(byName);
  std::sort(expected.begin(), expected.end(), [](const auto& x, const auto& y) {
    return std::tie(std::get<1>(x), std::get<0>(x), std::get<2>(x)) <
           std::tie(std::get<1>(y), std::get<0>(y), std::get<2>(y));
  });
  want.clear();
  for (auto& e : expected) want.push_back(std::get<3>(e));
  EXPECT_EQ(names(*byName), names(want));
  EXPECT_EQ(*byName, want);
}

TEST(Sorting, NumbersAsTextSortAsText) {
  zvtest::TempTree t;
  t.file("n/9", 10).file("n/10", 9);
  Built b;
  auto nine = b.add(t.path("n/9"));
  auto ten = b.add(t.path("n/10"));
  ASSERT_TRUE(b.build());
  rtest::RecordingProgress p;
  EXPECT_EQ(*b.controller.FoundItemsSortedBy(&p, {"name"}, true, "", ""), (std::vector<FoundItem::Ptr>{ten, nine}));
  EXPECT_EQ(*b.controller.FoundItemsSortedBy(&p, {"size"}, true, "", ""), (std::vector<FoundItem::Ptr>{ten, nine}));
}

// Text columns sort in the dictionary order of the collation locale, as
// QCollator orders the lower-cased texts, texts equal in it by their bytes
// (a name's key is the upper-cased name, so "Report" and "report" tie and
// fall to their folders; a composed and a decomposed "é" are equal in the
// dictionary and ordered by their bytes), and then by the parent folder's
// path: the name column, the parent folder's name and its path alike.
TEST(Sorting, TextColumnsSortInTheDictionaryOrderOfTheCollationLocale) {
  const std::vector<std::string>& table = zvtest::DictionaryNames();
  zvtest::TempTree t;
  for (size_t i = 0; i < table.size(); ++i) t.file("one/" + table[i]).file("all/" + table[i] + "/f");
  for (const char* localeName : {"en_US", "de_DE"}) {
    SCOPED_TRACE(localeName);
    TextOrder::SetLocaleForTesting(QLocale(QString::fromLatin1(localeName)));
    const QCollator collator{QLocale(QString::fromLatin1(localeName))};
    // Texts lower-cased in QCollator's order for the locale, then by their bytes.
    auto textLess = [&](const std::string& a, const std::string& b) {
      const int c = collator.compare(QString::fromStdString(a).toLower(), QString::fromStdString(b).toLower());
      return c != 0 ? c < 0 : a < b;
    };
    struct Expected {
      std::string key;
      std::string folder;
      FoundItem::Ptr item;
    };
    auto expectOrder = [&](const std::string& column, std::vector<Expected> expected) {
      std::stable_sort(expected.begin(), expected.end(), [&](const Expected& x, const Expected& y) {
        if (textLess(x.key, y.key)) return true;
        if (textLess(y.key, x.key)) return false;
        return x.folder < y.folder;
      });
      std::vector<std::string> want;
      for (const Expected& e : expected) want.push_back(e.item->ID());
      Built b;
      for (const Expected& e : expected) b.results->AddItem(e.item);
      ASSERT_TRUE(b.build());
      rtest::RecordingProgress p;
      auto sorted = b.controller.FoundItemsSortedBy(&p, {column}, true, "", "");
      ASSERT_TRUE(sorted);
      std::vector<std::string> got;
      for (const FoundItem::Ptr& item : *sorted) got.push_back(item->ID());
      EXPECT_EQ(got, want) << column;
    };
    std::vector<Expected> byName, byParent, byPath;
    for (const std::string& name : table) {
      byName.push_back({TextFold::Upper(name), t.path("one"), rtest::ItemFor(t.path("one/" + name))});
      const std::string folder = t.path("all/" + name);
      byParent.push_back({TextFold::Upper(name), folder, rtest::ItemFor(folder + "/f")});
      byPath.push_back({folder, folder, rtest::ItemFor(folder + "/f")});
    }
    expectOrder("name", byName);
    expectOrder("parent", byParent);
    expectOrder("path", byPath);
  }
  TextOrder::SetLocaleForTesting(QLocale::system().collation());
}

// A list large enough to be sorted in runs on several threads and merged:
// the order is the same total order (the name's order, then arrival),
// whichever run an item fell in; ASCII and non-ASCII names meet in one
// comparison; and a stop during the runs hands over nothing.
TEST(Sorting, ALargeListSortedInRunsKeepsTheTotalOrderAndStops) {
  zvtest::TempTree t;
  t.file("big/keep");
  const std::string dir = t.path("big");
  static const char* const kStems[] = {"Alpha", "alpha", "\xc3\x84rger",      "\xc3\xa4rger", "ARGER",
                                       "beta",  "Beta",  "\xc3\x89t\xc3\xa9", "etude",        "zeta"};
  Built b;
  uint32_t seed = 12345;
  const int kItems = 70000;
  for (int i = 0; i < kItems; ++i) {
    seed = seed * 1103515245u + 12345u;
    // Many equal names (only arrival orders them), many that differ only in case.
    std::string name = std::string(kStems[(seed >> 8) % 10]) + std::to_string((seed >> 16) % 500);
    b.add(dir + "/" + name);
  }
  std::unordered_map<const FoundItem*, size_t> arrival;
  auto all = b.results->AllItems();
  for (size_t i = 0; i < all.size(); ++i) arrival[all[i].get()] = i;

  rtest::RecordingProgress p;
  auto sorted = b.controller.FoundItemsSortedBy(&p, {"name"}, true, "", "");
  ASSERT_TRUE(sorted);
  ASSERT_EQ(sorted->size(), size_t(kItems));
  std::unordered_map<const FoundItem*, int> seen;
  for (auto& i : *sorted) ++seen[i.get()];
  EXPECT_EQ(seen.size(), size_t(kItems));
  // The name column's key is the upper-cased name.
  std::vector<std::tuple<std::string, size_t, std::string>> keys;
  for (auto& it : *sorted) {
    const std::string upper = TextFold::Upper(it->ClassicName());
    keys.emplace_back(TextOrder::Key(upper), arrival.at(it.get()), upper);
  }
  size_t misordered = 0;
  for (size_t i = 1; i < keys.size(); ++i)
    if (!(keys[i - 1] < keys[i]) && ++misordered < 4)
      ADD_FAILURE() << std::get<2>(keys[i - 1]) << " #" << std::get<1>(keys[i - 1]) << " before "
                    << std::get<2>(keys[i]) << " #" << std::get<1>(keys[i]);
  EXPECT_EQ(misordered, 0u);
  EXPECT_DOUBLE_EQ(p.fractions.back(), 1.0);

  rtest::RecordingProgress sp;
  sp.at = 0.75;
  sp.onReport = [&] { b.controller.Stop(); };
  EXPECT_FALSE(b.controller.FoundItemsSortedBy(&sp, {"name"}, true, "", ""));
  EXPECT_TRUE(sp.fired);
}

TEST(Stopping, StopInTheMiddleLeavesThePreviousTreeIntact) {
  zvtest::TempTree t;
  for (int i = 0; i < 3000; ++i) t.file("many/f" + std::to_string(i) + ".txt");
  Built b;
  for (int i = 0; i < 3000; ++i) b.add(t.path("many/f" + std::to_string(i) + ".txt"));
  ASSERT_TRUE(b.build());
  auto roots = b.controller.RootItems();
  auto folder = b.results->Item(0)->Parent();
  ASSERT_TRUE(folder);
  ASSERT_EQ(folder->ChildCount(), 3000);

  // A filter rebuild that is stopped as soon as it starts linking.
  rtest::RecordingProgress p;
  p.at = 1.0 / 3;
  p.onReport = [&] { b.controller.Stop(); };
  EXPECT_FALSE(b.controller.RecreateTree(&p, false, true, "zzz", "name"));
  EXPECT_EQ(b.controller.RootItems(), roots);
  EXPECT_EQ(folder->ChildCount(), 3000);
  for (auto& i : b.results->AllItems()) {
    EXPECT_FALSE(i->Shown_IsHidden());
    EXPECT_EQ(i->Parent(), folder);
  }
  EXPECT_TRUE(folder->Shown_ContainsVisible());

  // A sort stopped in the middle hands over nothing.
  rtest::RecordingProgress sp;
  sp.at = 0.7;
  sp.onReport = [&] { b.controller.Stop(); };
  EXPECT_FALSE(b.controller.FoundItemsSortedBy(&sp, {"name"}, true, "", ""));
}

TEST(Stopping, StopBeforeTheBuildStartsIsNotLost) {
  zvtest::TempTree t;
  t.file("s/one");
  Built b;
  auto one = b.add(t.path("s/one"));
  b.controller.Stop();
  EXPECT_FALSE(b.build());
  EXPECT_FALSE(one->HasParent());
  EXPECT_TRUE(b.controller.RootItems().empty());
  EXPECT_TRUE(b.build());  // the stop was spent on that build
  EXPECT_TRUE(one->HasParent());
}

TEST(Progress, SingleItemAndEmptySet) {
  zvtest::TempTree t;
  t.file("solo");
  Built b;
  b.add(t.path("solo"));
  rtest::RecordingProgress p;
  ASSERT_TRUE(b.controller.RecreateTree(&p, false, false, "", ""));
  ASSERT_FALSE(p.fractions.empty());
  for (double f : p.fractions) {
    EXPECT_FALSE(std::isnan(f));
    EXPECT_GE(f, 0.0);
    EXPECT_LE(f, 1.0);
  }
  Built e;
  rtest::RecordingProgress q;
  EXPECT_TRUE(e.controller.RecreateTree(&q, false, false, "", ""));
  EXPECT_TRUE(e.controller.RootItems().empty());
}

TEST(RebuildWorker, ResultArrivesOnTheEventLoop) {
  zvtest::TempTree t;
  t.file("w/b").file("w/a");
  Built b;
  b.add(t.path("w/b"));
  b.add(t.path("w/a"));
  auto p = std::make_shared<SharedProgress>();
  QObject context;
  QEventLoop loop;
  ResultsController::RebuildResult got;
  bool onMain = false;
  ResultsController::RebuildRequest req;
  req.progress = p;
  req.sortColumns = {"name"};
  b.controller.StartRebuild(req, &context, [&](ResultsController::RebuildResult r) {
    got = std::move(r);
    onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
    loop.quit();
  });
  QTimer::singleShot(20000, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_TRUE(onMain);
  ASSERT_TRUE(got.completed);
  EXPECT_EQ(names(got.flatList), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(got.roots.size(), 1u);
  EXPECT_DOUBLE_EQ(p->Fraction(), 1.0);
  ASSERT_TRUE(got.tree);
  auto folder = got.flatList[0]->Parent();
  ASSERT_TRUE(folder);
  EXPECT_EQ(got.tree->ChildrenOf(folder.get()).size(), 2u);
  EXPECT_EQ(got.tree->Roots(), got.roots);
  b.controller.CancelRebuild();
}

// A found file that vanished comes back when a file is at its path again,
// moved back or made anew: the check says so, the next build puts it back
// into the set and the tree with its facts; one still gone stays out.
TEST(TreeBuild, AVanishedItemComesBackWhenItsFileIsBack) {
  zvtest::TempTree t;
  t.file("v/moved.txt", 4).file("v/remade.txt", 4).file("v/gone.txt", 4).file("v/kept.txt", 4).dir("away");
  Built b;
  auto moved = b.add(t.path("v/moved.txt"));
  auto remade = b.add(t.path("v/remade.txt"));
  auto gone = b.add(t.path("v/gone.txt"));
  b.add(t.path("v/kept.txt"));
  ASSERT_TRUE(b.build());
  ASSERT_EQ(::rename(t.path("v/moved.txt").c_str(), t.path("away/moved.txt").c_str()), 0);
  ASSERT_EQ(::unlink(t.path("v/remade.txt").c_str()), 0);
  ASSERT_EQ(::unlink(t.path("v/gone.txt").c_str()), 0);
  EXPECT_TRUE(b.controller.HaveItemsChanged(nullptr, true));
  ASSERT_TRUE(b.build(true, false));
  EXPECT_EQ(b.results->Count(), 1);
  for (const FoundItem::Ptr& item : {moved, remade, gone}) {
    EXPECT_FALSE(item->Exists()) << item->ClassicName();
    EXPECT_EQ(item->ID(), "");
  }
  EXPECT_FALSE(b.controller.HaveItemsChanged(nullptr, true)) << "nothing is back yet";

  ASSERT_EQ(::rename(t.path("away/moved.txt").c_str(), t.path("v/moved.txt").c_str()), 0);
  t.file("v/remade.txt", 9);
  EXPECT_TRUE(b.controller.HaveItemsChanged(nullptr, true));
  ASSERT_TRUE(b.build(true, false));
  EXPECT_EQ(b.results->Count(), 3);
  for (const FoundItem::Ptr& item : {moved, remade}) {
    EXPECT_TRUE(item->Exists()) << item->ClassicName();
    EXPECT_NE(b.results->IndexOf(item.get()), -1) << item->ClassicName();
    ASSERT_TRUE(item->Parent()) << item->ClassicName();
    EXPECT_EQ(item->Parent()->ID(), t.path("v"));
    EXPECT_EQ(item->LastChangeCount(), item->ChangeCount());
  }
  EXPECT_EQ(moved->ID(), t.path("v/moved.txt"));
  EXPECT_EQ(remade->DataLength(), 9) << "the new file's facts";
  EXPECT_FALSE(gone->Exists());
  EXPECT_EQ(b.results->IndexOf(gone.get()), -1);
  EXPECT_FALSE(b.controller.HaveItemsChanged(nullptr, true));
  // Back in the tree once, beside the one still gone (its row stays, greyed):
  // another build links nothing twice.
  ASSERT_TRUE(b.build(true, false));
  EXPECT_EQ(names(moved->Parent()->Children()).size(), 4u);
  const auto children = moved->Parent()->Children();
  EXPECT_EQ(std::count(children.begin(), children.end(), moved), 1);
  EXPECT_EQ(std::count(children.begin(), children.end(), remade), 1);
}

TEST(ChangeChecks, ClosingAndNetworkQuestions) {
  zvtest::TempTree t;
  t.file("c/one").file("c/two");
  Built b;
  auto one = b.add(t.path("c/one"));
  auto two = b.add(t.path("c/two"), true);
  std::vector<FoundItem::Ptr> none;
  EXPECT_FALSE(b.controller.HaveItemsChanged(&none, false));
  EXPECT_TRUE(b.controller.HaveNetworkItems(nullptr));
  std::vector<FoundItem::Ptr> local{one};
  EXPECT_FALSE(b.controller.HaveNetworkItems(&local));
  ASSERT_EQ(::unlink(t.path("c/one").c_str()), 0);
  b.controller.SetClosing(true);
  EXPECT_FALSE(b.controller.HaveItemsChanged(nullptr, true));
  Built e;
  EXPECT_FALSE(e.controller.HaveNetworkItems(nullptr));
}

TEST(RebuildWorker, CollectorsAndSearchRunBesideARebuild) {
  // A rebuild on its worker while a "collector" thread fills values in and a
  // "search" thread appends batches: nothing is lost or torn (run it under
  // ThreadSanitizer to see the locking at work).
  zvtest::TempTree t;
  for (int i = 0; i < 400; ++i) t.file("c/d" + std::to_string(i % 7) + "/f" + std::to_string(i), size_t(i));
  Built b;
  for (int i = 0; i < 300; ++i) b.add(t.path("c/d" + std::to_string(i % 7) + "/f" + std::to_string(i)));
  auto snapshot = b.results->AllItems();
  std::atomic<bool> go{true};
  std::thread collector([&] {
    while (go.load()) {
      for (auto& item : snapshot) {
        item->SetFolderSize(7);
        item->Kind(nullptr);
        FoundItem::TextualTotalSize(*item, nullptr);
        item->DevID();
      }
    }
  });
  std::thread search([&] {
    FindResultsSink sink(b.results);
    for (int i = 300; i < 400; i += 10) {
      std::vector<SearchHit> batch;
      for (int j = i; j < i + 10; ++j)
        batch.push_back(rtest::HitFor(t.path("c/d" + std::to_string(j % 7) + "/f" + std::to_string(j))));
      sink.AddFoundItems(t.root(), std::move(batch), false, -1);
    }
  });
  auto p = std::make_shared<rtest::RecordingProgress>();
  QObject context;
  QEventLoop loop;
  ResultsController::RebuildResult got;
  ResultsController::RebuildRequest req;
  req.progress = p;
  req.sortColumns = {"size", "name"};
  b.controller.StartRebuild(req, &context, [&](ResultsController::RebuildResult r) {
    got = std::move(r);
    loop.quit();
  });
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  loop.exec();
  search.join();
  go.store(false);
  collector.join();
  ASSERT_TRUE(got.completed);
  EXPECT_GE(got.flatList.size(), 300u);
  EXPECT_EQ(b.results->Count(), 400);
  // A second build links what the search added meanwhile.
  ASSERT_TRUE(b.build());
  for (auto& item : b.results->AllItems()) EXPECT_TRUE(item->HasParent());
}

namespace {

/// Runs the event loop until a result of `generation` arrives (or 20 s);
/// every result that lands is recorded.
struct Landed {
  std::vector<ResultsController::RebuildResult> results;
  std::function<void(ResultsController::RebuildResult)> sink() {
    return [this](ResultsController::RebuildResult r) {
      results.push_back(std::move(r));
      if (loop) loop->quit();
    };
  }
  void waitFor(uint64_t generation) {
    QEventLoop l;
    loop = &l;
    QTimer::singleShot(20000, &l, &QEventLoop::quit);
    while (results.empty() || results.back().generation != generation) {
      if (l.exec() != 0) break;
      if (!results.empty() && results.back().generation == generation) break;
      if (!loop) break;
    }
    loop = nullptr;
  }
  QEventLoop* loop = nullptr;
};

/// A progress view that holds the worker at its first report until released.
struct Gate : ProgressIndicator {
  void UpdateProgress(double) override {
    std::unique_lock<std::mutex> l(m);
    if (held) return;
    held = true;
    cv.notify_all();
    cv.wait(l, [this] { return open; });
  }
  void waitHeld() {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [this] { return held; });
  }
  void release() {
    std::lock_guard<std::mutex> l(m);
    open = true;
    cv.notify_all();
  }
  std::mutex m;
  std::condition_variable cv;
  bool held = false, open = false;
};

}  // namespace

TEST(RebuildWorker, ARequestDuringAPassRunsOnceAfterItWithBothNeedsAndOnlyTheNewestResultLands) {
  zvtest::TempTree t;
  t.file("q/apple").file("q/avocado").file("q/banana");
  Built b;
  b.add(t.path("q/apple"));
  auto avocado = b.add(t.path("q/avocado"));
  b.add(t.path("q/banana"));
  ASSERT_TRUE(b.build());
  ASSERT_EQ(::unlink(t.path("q/avocado").c_str()), 0);

  QObject context;
  Landed landed;
  auto gate = std::make_shared<Gate>();
  ResultsController::RebuildRequest check;  // the change step: re-check the items
  check.progress = gate;
  check.requiresUpdateOfItems = true;
  check.sortColumns = {"name"};
  const uint64_t first = b.controller.StartRebuild(check, &context, landed.sink());
  gate->waitHeld();  // the pass is in hand on the worker

  ResultsController::RebuildRequest filter;  // the user types into the filter field
  filter.updatingFilter = true;
  filter.filterText = "a";
  filter.filterColumn = "name";
  filter.sortColumns = {"name"};
  const uint64_t second = b.controller.StartRebuild(filter, &context, landed.sink());  // returns at once
  EXPECT_GT(second, first);
  EXPECT_TRUE(b.controller.StopRequested());
  gate->release();
  landed.waitFor(second);

  ASSERT_EQ(landed.results.size(), 1u);  // the stopped pass's result never lands
  const auto& r = landed.results[0];
  EXPECT_EQ(r.generation, second);
  ASSERT_TRUE(r.completed);
  // The re-check of the first request ran (the deleted file is gone) and
  // the filter of the second applies ("banana" has an "a" too).
  EXPECT_EQ(names(r.flatList), (std::vector<std::string>{"apple", "banana"}));
  EXPECT_EQ(b.results->IndexOf(avocado.get()), -1);
  b.controller.CancelRebuild();
}

TEST(RebuildWorker, AResultPostedJustBeforeARestartIsDropped) {
  zvtest::TempTree t;
  t.file("p/x").file("p/y");
  Built b;
  b.add(t.path("p/x"));
  b.add(t.path("p/y"));
  QObject context;
  Landed landed;
  ResultsController::RebuildRequest req;
  req.sortColumns = {"name"};
  const uint64_t first = b.controller.StartRebuild(req, &context, landed.sink());
  // Let the first pass finish and post its result, without running the
  // event loop that would deliver it.
  while (b.controller.IsRebuilding()) std::this_thread::yield();
  const uint64_t second = b.controller.StartRebuild(req, &context, landed.sink());
  landed.waitFor(second);
  ASSERT_EQ(landed.results.size(), 1u);
  EXPECT_NE(landed.results[0].generation, first);
  EXPECT_EQ(landed.results[0].generation, second);
  // Abandoning drops a result already on its way.
  b.controller.StartRebuild(req, &context, landed.sink());
  while (b.controller.IsRebuilding()) std::this_thread::yield();
  b.controller.AbandonRebuilds();
  QCoreApplication::processEvents();
  EXPECT_EQ(landed.results.size(), 1u);
  b.controller.CancelRebuild();
}

TEST(RebuildWorker, ASortOnlyPassLeavesTheTreeUntouched) {
  zvtest::TempTree t;
  t.file("s/big", 300).file("s/small", 10).file("s/mid", 100);
  Built b;
  b.add(t.path("s/big"));
  auto small = b.add(t.path("s/small"));
  b.add(t.path("s/mid"));
  ASSERT_TRUE(b.build());
  auto tree = b.controller.Tree();
  ASSERT_TRUE(tree);
  const uint64_t builds = b.controller.BuildCount();
  // A change on disk that a tree build would see (the file vanished).
  ASSERT_EQ(::unlink(t.path("s/small").c_str()), 0);

  QObject context;
  Landed landed;
  ResultsController::RebuildRequest req;
  req.sortOnly = true;
  req.sortColumns = {"size"};
  landed.waitFor(b.controller.StartRebuild(req, &context, landed.sink()));
  ASSERT_EQ(landed.results.size(), 1u);
  const auto& r = landed.results[0];
  ASSERT_TRUE(r.completed);
  EXPECT_FALSE(r.treeRebuilt);
  EXPECT_EQ(r.tree, tree);  // the very same picture
  EXPECT_EQ(b.controller.BuildCount(), builds);
  EXPECT_TRUE(small->HasParent());
  EXPECT_EQ(names(r.flatList), (std::vector<std::string>{"small", "mid", "big"}));
  b.controller.CancelRebuild();
}

TEST(RebuildWorker, TheFirstBuildOfASubFolderSearchExpandsEveryFolderOnTheWorker) {
  zvtest::TempTree t;
  t.file("e/one/deep/f").file("e/two/g");
  Built b;
  b.results->didSearchSubFolder = true;
  auto f = b.add(t.path("e/one/deep/f"));
  b.add(t.path("e/two/g"));
  QObject context;
  Landed landed;
  ResultsController::RebuildRequest req;
  landed.waitFor(b.controller.StartRebuild(req, &context, landed.sink()));
  ASSERT_EQ(landed.results.size(), 1u);
  EXPECT_TRUE(landed.results[0].expandedAll);
  for (auto p = f->Parent(); p; p = p->Parent()) EXPECT_EQ(p->View_ExpandState(), 1) << p->ID();
  // Later builds do not expand again.
  f->Parent()->SetView_ExpandState(-1);
  landed.waitFor(b.controller.StartRebuild(req, &context, landed.sink()));
  EXPECT_FALSE(landed.results.back().expandedAll);
  EXPECT_EQ(f->Parent()->View_ExpandState(), -1);
  b.controller.CancelRebuild();
}

TEST(TreeBuild, TwoItemsWithOneIDAreLinkedOnceHoweverOftenTheTreeIsBuilt) {
  zvtest::TempTree t;
  t.file("dup/same").file("dup/other");
  Built b;
  auto first = b.add(t.path("dup/same"));
  auto second = b.add(t.path("dup/same"));  // the same file found twice
  b.add(t.path("dup/other"));
  for (int build = 0; build < 3; ++build) {
    SCOPED_TRACE(build);
    ASSERT_TRUE(b.build(build == 2, false));
    auto folder = first->Parent();
    ASSERT_TRUE(folder);
    EXPECT_EQ(second->Parent(), folder);
    EXPECT_EQ(folder->ChildCount(), 3);  // both copies and "other", each once
  }
}

TEST(TreeBuild, AFileReplacedByAFolderOfItsNameHoldsWhatIsFoundInsideIt) {
  zvtest::TempTree t;
  t.file("r/x").file("r/y");
  Built b;
  auto x = b.add(t.path("r/x"));
  auto y = b.add(t.path("r/y"));
  ASSERT_TRUE(b.build());
  ASSERT_TRUE(x->IsPlainFile());
  EXPECT_EQ(x->Parent(), y->Parent());

  // The folder is made while the file still exists, so it cannot get the
  // file's inode number.
  t.file("r/new/inner");
  ASSERT_EQ(::unlink(t.path("r/x").c_str()), 0);
  ASSERT_EQ(::rename(t.path("r/new").c_str(), t.path("r/x").c_str()), 0);
  auto inner = b.add(t.path("r/x/inner"));
  ASSERT_TRUE(b.build(true, false));
  EXPECT_TRUE(x->IsFolder());
  EXPECT_EQ(inner->Parent(), x) << "not a second folder item of the same path";
  EXPECT_EQ(x->ChildCount(), 1);
  ASSERT_TRUE(b.build(true, false));
  EXPECT_EQ(inner->Parent(), x);
  EXPECT_EQ(x->ChildCount(), 1);
}

namespace {
// The hit the walk hands over for `path`, reached as written (no link on
// the way resolved), facts read.
SearchHit WalkHit(const std::string& path) {
  SearchHit h;
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0);
  h.item = MacFS::Ref::FromKnown(path, st.st_dev, st.st_ino);
  const size_t slash = path.rfind('/');
  h.parent = MacFS::Ref::FromKnown(path.substr(0, slash), 0, 0);
  h.parentPath = path.substr(0, slash + 1);
  h.catalogName = path.substr(slash + 1);
  auto ci = h.item.CatalogInfo(MacFS::kFSCatInfoAllSearched);
  EXPECT_TRUE(ci);
  if (ci) h.catInfo = *ci;
  h.whichInfo = MacFS::kFSCatInfoAllSearched;
  h.nodeID = uint32_t(st.st_ino);
  return h;
}
}  // namespace

TEST(TreeBuild, AFolderReachedThroughALinkIsAFolderAndAFileBelowItKeepsThePathItWasFoundBy) {
  zvtest::TempTree t;
  t.file("real/doc.txt", 5).link("via", "real");
  Built b;
  auto doc = FoundItem::Make(WalkHit(t.path("via/doc.txt")));
  b.results->AddItem(doc);
  ASSERT_TRUE(b.build());
  auto via = doc->Parent();
  ASSERT_TRUE(via);
  EXPECT_EQ(via->ID(), t.path("via"));
  EXPECT_TRUE(via->IsFolder());
  EXPECT_EQ(FoundItem::TextualTotalSize(*via, nullptr).rfind("-", 0),
            0u);  // a folder's dash, not the link text's length

  // An editor saves the file: a new file renamed over the old one.
  // Counted as the same save of a file reached without a link is.
  auto plain = rtest::ItemFor(t.path("real/doc.txt"));
  t.file("real/doc.txt.new", 9);
  ASSERT_EQ(::rename(t.path("real/doc.txt.new").c_str(), t.path("real/doc.txt").c_str()), 0);
  EXPECT_TRUE(doc->HasChanged(doc->LastChangeCount()));
  EXPECT_TRUE(plain->HasChanged(plain->LastChangeCount()));
  EXPECT_EQ(doc->ChangeCount(), plain->ChangeCount());
  EXPECT_EQ(doc->ID(), t.path("via/doc.txt"));
  ASSERT_TRUE(b.build(true, false));
  EXPECT_EQ(doc->ID(), t.path("via/doc.txt"));
  EXPECT_EQ(doc->Parent(), via);  // the row stays where it was
  EXPECT_EQ(doc->DataLength(), 9);
}

// The tie-break after the keys is the parent folder's path as the item's
// own path gives it: a sort before any tree build (no parent links yet)
// orders equal names exactly as one after it.
TEST(Sorting, TiesBreakByTheItemsOwnFolderPathWithoutTheTree) {
  zvtest::TempTree t;
  t.file("x/b.txt", 10).file("x/a.txt", 10).file("x/c.txt", 9).file("y/a.txt", 10).file("X/a.txt", 10);
  Built b;
  auto xb = b.add(t.path("x/b.txt"));
  auto xa = b.add(t.path("x/a.txt"));
  auto xc = b.add(t.path("x/c.txt"));
  auto ya = b.add(t.path("y/a.txt"));
  auto upperXa = b.add(t.path("X/a.txt"));
  rtest::RecordingProgress p;
  const std::vector<FoundItem::Ptr> want{upperXa, xa, ya, xb, xc};  // "X" < "x" < "y" as bytes
  auto before = b.controller.FoundItemsSortedBy(&p, {"name"}, true, "", "");
  ASSERT_TRUE(before);
  EXPECT_FALSE(xa->HasParent());
  EXPECT_EQ(*before, want);
  ASSERT_TRUE(b.build());
  auto after = b.controller.FoundItemsSortedBy(&p, {"name"}, true, "", "");
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, want);
}

namespace {

/// Records the steps of passes and, when asked, holds the tree build at its
/// start until the sort has ended (which only a sort beside it can do).
struct PassSteps {
  using Step = ResultsController::PassStep;
  std::mutex m;
  std::condition_variable cv;
  std::vector<Step> steps;
  bool sortDone = false;
  bool holdTreeForSort = false;
  bool sortEndedFirst = false;  // the held tree build saw the sort's end
  std::thread::id sortThread;
  std::function<void(Step)> hook() {
    return [this](Step s) {
      std::unique_lock<std::mutex> l(m);
      steps.push_back(s);
      if (s == Step::SortDone) {
        sortDone = true;
        sortThread = std::this_thread::get_id();
        cv.notify_all();
      }
      // A bound on the wait, so a sort that does not run beside fails the
      // test instead of hanging it.
      if (s == Step::TreeStarts && holdTreeForSort)
        sortEndedFirst = cv.wait_for(l, std::chrono::seconds(30), [this] { return sortDone; });
    };
  }
  void reset(bool hold) {
    std::lock_guard<std::mutex> l(m);
    steps.clear();
    sortDone = false;
    sortEndedFirst = false;
    holdTreeForSort = hold;
  }
};

}  // namespace

// A pass whose build changes nothing the sort reads makes the flat list on a
// thread of its own while the tree is built (the build here waits for the
// sort to end before it starts); the result holds both. A sort key or a
// filter that reads the tree's links, or a re-check of the items, keeps the
// two one after the other.
TEST(RebuildWorker, TheFlatListIsMadeBesideTheTreeBuildWhenTheBuildChangesNothingItReads) {
  zvtest::TempTree t;
  t.file("m/b/k", 3).file("m/a/k", 1).file("m/c", 2).file("m/a/j", 5);
  Built b;
  b.add(t.path("m/b/k"));
  b.add(t.path("m/a/k"));
  b.add(t.path("m/c"));
  b.add(t.path("m/a/j"));
  PassSteps steps;
  b.controller.SetPassHookForTesting(steps.hook());
  using Step = ResultsController::PassStep;

  auto progress = std::make_shared<rtest::RecordingProgress>();
  ResultsController::RebuildRequest req;
  req.progress = progress;
  req.sortColumns = {"name"};
  steps.reset(true);
  auto r = b.controller.RunPass(req);
  EXPECT_TRUE(steps.sortEndedFirst);
  EXPECT_NE(steps.sortThread, std::this_thread::get_id());
  ASSERT_TRUE(r.completed);
  EXPECT_TRUE(r.treeRebuilt);
  ASSERT_TRUE(r.tree);
  EXPECT_EQ(r.tree->Roots(), r.roots);
  EXPECT_EQ(names(r.flatList), (std::vector<std::string>{"c", "j", "k", "k"}));
  EXPECT_EQ(r.flatList[1]->Parent(), r.flatList[2]->Parent());  // "a" before "b"
  ASSERT_FALSE(progress->fractions.empty());
  EXPECT_TRUE(std::is_sorted(progress->fractions.begin(), progress->fractions.end()));
  EXPECT_DOUBLE_EQ(progress->fractions.back(), 1.0);

  // A filter of an own column is applied beside too.
  req.updatingFilter = true;
  req.filterText = "K";
  req.filterColumn = "name";
  req.sortColumns = {"size", "name"};
  steps.reset(true);
  r = b.controller.RunPass(req);
  EXPECT_TRUE(steps.sortEndedFirst);
  ASSERT_TRUE(r.completed);
  ASSERT_EQ(r.flatList.size(), 2u);
  EXPECT_EQ(r.flatList[0]->DataLength(), 1);
  // The filter was tested once for both: the tree shows what the list holds.
  for (const FoundItem::Ptr& item : b.results->AllItems())
    EXPECT_EQ(item->Shown_IsHidden(), std::find(r.flatList.begin(), r.flatList.end(), item) == r.flatList.end())
        << item->ID();

  // A re-check that renames an item into the filter: the answers are those
  // of the new name, in the tree and in the list.
  auto renamedItem = b.results->Item(2);
  ASSERT_EQ(::rename(t.path("m/c").c_str(), t.path("m/kc").c_str()), 0);
  EXPECT_TRUE(b.controller.HaveItemsChanged(nullptr, true));
  req.updatingFilter = false;
  req.requiresUpdateOfItems = true;
  steps.reset(false);
  r = b.controller.RunPass(req);
  ASSERT_TRUE(r.completed);
  EXPECT_EQ(names(r.flatList), (std::vector<std::string>{"k", "kc", "k"}));
  EXPECT_FALSE(renamedItem->Shown_IsHidden());
  req.requiresUpdateOfItems = false;

  struct Case {
    const char* what;
    std::vector<std::string> sortColumns;
    std::string filterColumn;
    bool recheck;
  };
  for (const Case& c :
       {Case{"sort by path", {"path"}, "", false}, Case{"sort by parent", {"size", "parent"}, "", false},
        Case{"filter by path", {"name"}, "path", false}, Case{"re-check", {"name"}, "", true}}) {
    SCOPED_TRACE(c.what);
    ResultsController::RebuildRequest one;
    one.sortColumns = c.sortColumns;
    one.requiresUpdateOfItems = c.recheck;
    one.filterColumn = c.filterColumn;
    one.filterText = c.filterColumn.empty() ? "" : "m";
    steps.reset(false);
    auto seq = b.controller.RunPass(one);
    ASSERT_TRUE(seq.completed);
    EXPECT_EQ(seq.flatList.size(), 4u);
    EXPECT_EQ(steps.steps, (std::vector<Step>{Step::TreeStarts, Step::TreeDone, Step::SortStarts, Step::SortDone}));
  }
}

// An item the build drops from the set (it vanished) while the flat list was
// made beside it is not in the list the pass hands over.
TEST(RebuildWorker, AnItemTheBuildDropsIsNotInTheListMadeBesideIt) {
  zvtest::TempTree t;
  t.file("v/gone").file("v/stays");
  Built b;
  auto gone = b.add(t.path("v/gone"));
  b.add(t.path("v/stays"));
  ASSERT_TRUE(b.build());
  ASSERT_EQ(::unlink(t.path("v/gone").c_str()), 0);
  EXPECT_TRUE(b.controller.HaveItemsChanged(nullptr, true));
  ASSERT_FALSE(gone->HasRef());
  PassSteps steps;
  b.controller.SetPassHookForTesting(steps.hook());
  steps.reset(true);
  ResultsController::RebuildRequest req;
  req.sortColumns = {"name"};
  auto r = b.controller.RunPass(req);
  EXPECT_TRUE(steps.sortEndedFirst);
  ASSERT_TRUE(r.completed);
  EXPECT_EQ(b.results->IndexOf(gone.get()), -1);
  EXPECT_EQ(names(r.flatList), (std::vector<std::string>{"stays"}));
}
