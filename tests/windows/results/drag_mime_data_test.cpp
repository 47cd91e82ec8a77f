// The data a drag of found items carries: it offers its file URLs before any
// of them is made, and a drop target that asks gets the bytes a list of QUrl
// made from the items' file URLs gave (names with spaces, escapes, '#',
// bytes that are not UTF-8, Unicode, a folder), which parse back to the
// items' paths. A large drag's bytes are made in slices on pool threads
// from its start: a drop after they are made gets them without making any;
// a drop that comes first gets the same bytes however far the jobs got,
// also with every pool thread busy, and with items renamed or gone between
// the count of the bytes and their writing; data let go of while its jobs
// run leaves nothing behind.
#include <QGuiApplication>
#include <QMimeData>
#include <QThreadPool>
#include <QUrl>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fs/CFURL.h"
#include "fs/Ref.h"
#include "results/FoundItem.h"
#include "search/SearchHit.h"
#include "tests/results/ResultsFixture.h"
#include "ui/OffLoop.h"
#include "windows/results/DragMimeData.h"
#include "windows/results/FileListBoxInterface.h"
#include "zvgui/peers/DragMimeDataPeer.h"
#include "zvtest/TempTree.h"
#include "zvtest/Try.h"

namespace {

const QString kUriList = QStringLiteral("text/uri-list");
using Peer = TestPeer<DragMimeData>;

// The bytes a list of QUrl made from the rows' file URLs gives.
QByteArray listOfQUrlBytes(const DragMimeData::Rows& rows) {
  QList<QUrl> urls;
  for (const TakenRow& row : rows)
    urls << QUrl::fromEncoded(
        QByteArray::fromStdString(CoreFoundation::CFURL(row.item->GetFolderItem()).StringValue()));
  QMimeData all;
  all.setUrls(urls);
  return all.data(kUriList);
}

// The items' file URLs as they are now, each and CR LF.
QByteArray joinedURLs(const DragMimeData::Rows& rows) {
  QByteArray out;
  for (const TakenRow& row : rows) {
    const std::string url = row.item ? row.item->URL() : std::string();
    if (!url.empty()) out += QByteArray::fromStdString(url) + "\r\n";
  }
  return out;
}

// Every thread of the jobs' pool held by a job of its own until `Release`.
class BusyPool {
 public:
  BusyPool() {
    const int threads = UI::WaitedForPool()->maxThreadCount();
    for (int i = 0; i < threads; ++i)
      UI::OffLoopWaitedFor("zv-test-busy", [this] {
        std::unique_lock<std::mutex> lock(mMutex);
        ++mHeld;
        mChanged.notify_all();
        mChanged.wait(lock, [this] { return mReleased; });
      });
    std::unique_lock<std::mutex> lock(mMutex);
    mChanged.wait(lock, [this, threads] { return mHeld == threads; });
  }
  ~BusyPool() { Release(); }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mReleased = true;
    }
    mChanged.notify_all();
    UI::WaitForOffLoopWork();
  }

 private:
  std::mutex mMutex;
  std::condition_variable mChanged;
  int mHeld = 0;
  bool mReleased = false;
};

struct Name {
  const char* what;
  std::string rel;
  bool folder;
};

const std::vector<Name> kNames = {
    {"plain", "plain.txt", false},
    {"spaces", "a b  c.txt", false},
    {"percent", "100% done %41.txt", false},
    {"hash and query", "#1?x=2&y.txt", false},
    {"sub-delimiters", "it's (1)!+,;=@$*.txt", false},
    {"not UTF-8", std::string("caf\xE9-\xFF\x80.txt"), false},
    {"Unicode", "Ž\xC3\xA9l\xE2\x80\x8Bva \xF0\x9F\x90\xA2.txt", false},
    {"brackets and colon", "[a]:{b}<c>|\\d^`e\".txt", false},
    {"folder", "a folder %20", true},
};

// The table's files and folders made in `tree`, a row of `rows` each.
void MakeTable(zvtest::TempTree& tree, DragMimeData::Rows& rows) {
  for (const Name& n : kNames) {
    if (n.folder)
      tree.dir(n.rel);
    else
      tree.file(n.rel);
    rows.push_back(TakenRow{rtest::ItemFor(tree.path(n.rel)), int32_t(rows.size()), 0});
  }
}

class DragMimeDataTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeTable(tree, *rows); }
  void TearDown() override {
    UI::WaitForOffLoopWork();
    Peer::SliceItems() = 0;
    Peer::AfterCount() = nullptr;
  }
  // The table's rows `times` over.
  std::shared_ptr<DragMimeData::Rows> repeated(int times) const {
    auto out = std::make_shared<DragMimeData::Rows>();
    for (int i = 0; i < times; ++i) out->insert(out->end(), rows->begin(), rows->end());
    return out;
  }
  zvtest::TempTree tree;
  std::shared_ptr<DragMimeData::Rows> rows = std::make_shared<DragMimeData::Rows>();
};

TEST_F(DragMimeDataTest, OffersTheURLsBeforeAnyIsMade) {
  DragMimeData data(rows);
  EXPECT_EQ(data.formats(), QStringList{kUriList});
  EXPECT_TRUE(data.hasFormat(kUriList));
  EXPECT_TRUE(data.hasUrls());
  DragMimeData none(std::make_shared<DragMimeData::Rows>());
  EXPECT_TRUE(none.formats().isEmpty());
  EXPECT_FALSE(none.hasUrls());
}

TEST_F(DragMimeDataTest, GivesTheBytesAListOfQUrlGave) {
  DragMimeData data(rows);
  for (size_t i = 0; i < kNames.size(); ++i) {
    SCOPED_TRACE(kNames[i].what);
    QMimeData one;
    one.setUrls({QUrl::fromEncoded(
        QByteArray::fromStdString(CoreFoundation::CFURL((*rows)[i].item->GetFolderItem()).StringValue()))});
    EXPECT_EQ(DragMimeData::UriList({(*rows)[i]}), one.data(kUriList));
  }
  EXPECT_FALSE(Peer::MadeAhead(data)) << "one slice: made at the drop";
  const QByteArray expected = listOfQUrlBytes(*rows);
  EXPECT_EQ(data.data(kUriList), expected);
  EXPECT_EQ(data.data(kUriList), expected);  // asked again
}

TEST_F(DragMimeDataTest, ALargeDragsBytesAreMadeAheadOnThePoolAndJoinedInOrder) {
  Peer::SliceItems() = 2;  // the table in five slices
  DragMimeData data(rows);
  ASSERT_TRUE(Peer::MadeAhead(data));
  ZV_TRY_ASSERT(Peer::Joined(data));
  EXPECT_EQ(data.data(kUriList), listOfQUrlBytes(*rows));
  EXPECT_EQ(Peer::MadeAtDrop(data), 0u) << "a drop after the jobs ended makes nothing";
  EXPECT_EQ(data.data(kUriList), listOfQUrlBytes(*rows));  // asked again
}

TEST_F(DragMimeDataTest, ADropBeforeAnyJobRanMakesEverySliceItself) {
  Peer::SliceItems() = 2;
  BusyPool busy;
  DragMimeData data(rows);
  ASSERT_TRUE(Peer::MadeAhead(data));
  EXPECT_EQ(data.data(kUriList), listOfQUrlBytes(*rows));
  EXPECT_EQ(Peer::MadeAtDrop(data), 5u);
  busy.Release();  // the jobs then find no slice left
  EXPECT_EQ(data.data(kUriList), listOfQUrlBytes(*rows));
}

TEST_F(DragMimeDataTest, ADropWhileTheJobsMakeSlicesGetsEveryOneOnceInOrder) {
  Peer::SliceItems() = 3;
  const auto many = repeated(40);
  const QByteArray expected = listOfQUrlBytes(*many);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    DragMimeData data(many);
    ASSERT_TRUE(Peer::MadeAhead(data));
    EXPECT_EQ(data.data(kUriList), expected);
  }
}

TEST_F(DragMimeDataTest, ItemsChangedBetweenTheCountAndTheWritesAreGivenAsTheyAreNow) {
  struct Case {
    const char* what;
    std::vector<size_t> gone;     // rows whose files are removed
    std::vector<size_t> renamed;  // rows whose files get a longer name
  };
  const std::vector<Case> cases = {
      {"one gone", {0}, {}},
      {"one renamed longer", {}, {3}},
      {"gone and renamed in different slices", {1}, {6}},
      {"every one of the last slice gone", {8}, {}},
  };
  Peer::SliceItems() = 2;  // the table in five slices
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zvtest::TempTree own;
    auto mine = std::make_shared<DragMimeData::Rows>();
    MakeTable(own, *mine);
    const QByteArray before = joinedURLs(*mine);
    Peer::AfterCount() = [&] {
      for (size_t i : c.gone) ASSERT_EQ(std::remove(own.path(kNames[i].rel).c_str()), 0);
      for (size_t i : c.renamed)
        ASSERT_EQ(std::rename(own.path(kNames[i].rel).c_str(),
                              (own.path(kNames[i].rel) + " renamed to a much longer name").c_str()),
                  0);
      for (const TakenRow& row : *mine) row.item->HasChanged(row.item->LastChangeCount());
    };
    BusyPool busy;  // the drop counts and writes every slice
    DragMimeData data(mine);
    const QByteArray dropped = data.data(kUriList);
    const QByteArray now = joinedURLs(*mine);
    EXPECT_NE(now, before) << "the items saw the change";
    EXPECT_EQ(dropped, now);
    Peer::AfterCount() = nullptr;
  }
}

TEST_F(DragMimeDataTest, DataLetGoOfWhileItsJobsRunLeavesNothingHeld) {
  Peer::SliceItems() = 1;
  const auto many = repeated(40);
  {
    BusyPool busy;
    auto data = std::make_unique<DragMimeData>(many);
    ASSERT_TRUE(Peer::MadeAhead(*data));
    data.reset();  // the drag cancelled before any job ran
  }
  {
    auto data = std::make_unique<DragMimeData>(many);
    data.reset();  // while the jobs run
  }
  UI::WaitForOffLoopWork();
  EXPECT_EQ(many.use_count(), 1) << "the jobs let go of the rows";
}

TEST_F(DragMimeDataTest, RowsWithoutAnItemAreLeftOutOfTheURLs) {
  auto gappy = std::make_shared<DragMimeData::Rows>();
  for (const TakenRow& row : *rows) {
    gappy->push_back(TakenRow{nullptr, row.row, 0});
    gappy->push_back(row);
  }
  const QByteArray expected = listOfQUrlBytes(*rows);
  for (size_t perSlice : {size_t(0), size_t(1), size_t(3)}) {
    SCOPED_TRACE(perSlice);
    Peer::SliceItems() = perSlice;
    DragMimeData data(gappy);
    EXPECT_EQ(data.data(kUriList), expected);
  }
}

TEST_F(DragMimeDataTest, ItsURLsNameTheItems) {
  DragMimeData data(rows);
  const QList<QUrl> urls = data.urls();
  ASSERT_EQ(urls.size(), qsizetype(kNames.size()));
  for (size_t i = 0; i < kNames.size(); ++i) {
    SCOPED_TRACE(kNames[i].what);
    EXPECT_TRUE(urls[qsizetype(i)].isLocalFile());
    EXPECT_EQ(CoreFoundation::LocalPathOfURL(urls[qsizetype(i)]), tree.path(kNames[i].rel));
  }
}

}  // namespace
