// The data a drag of found items carries: it offers its file URLs before any
// of them is made, and a drop target that asks gets the bytes a list of QUrl
// made from the items' file URLs gave (names with spaces, escapes, '#',
// bytes that are not UTF-8, Unicode, a folder), which parse back to the
// items' paths.
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fs/CFURL.h"
#include "fs/Ref.h"
#include "results/FoundItem.h"
#include "search/SearchHit.h"
#include "tests/results/ResultsFixture.h"
#include "windows/results/DragMimeData.h"
#include "zvtest/TempTree.h"

namespace {

const QString kUriList = QStringLiteral("text/uri-list");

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

class DragMimeDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const Name& n : kNames) {
      if (n.folder)
        tree.dir(n.rel);
      else
        tree.file(n.rel);
      items->push_back(rtest::ItemFor(tree.path(n.rel)));
    }
  }
  zvtest::TempTree tree;
  std::shared_ptr<DragMimeData::Items> items = std::make_shared<DragMimeData::Items>();
};

TEST_F(DragMimeDataTest, OffersTheURLsBeforeAnyIsMade) {
  DragMimeData data(items);
  EXPECT_EQ(data.formats(), QStringList{kUriList});
  EXPECT_TRUE(data.hasFormat(kUriList));
  EXPECT_TRUE(data.hasUrls());
  DragMimeData none(std::make_shared<DragMimeData::Items>());
  EXPECT_TRUE(none.formats().isEmpty());
  EXPECT_FALSE(none.hasUrls());
}

TEST_F(DragMimeDataTest, GivesTheBytesAListOfQUrlGave) {
  DragMimeData data(items);
  for (size_t i = 0; i < kNames.size(); ++i) {
    SCOPED_TRACE(kNames[i].what);
    QMimeData one;
    one.setUrls({QUrl::fromEncoded(
        QByteArray::fromStdString(CoreFoundation::CFURL((*items)[i]->GetFolderItem()).StringValue()))});
    EXPECT_EQ(DragMimeData::UriList({(*items)[i]}), one.data(kUriList));
  }
  QList<QUrl> urls;
  for (const auto& item : *items)
    urls << QUrl::fromEncoded(QByteArray::fromStdString(CoreFoundation::CFURL(item->GetFolderItem()).StringValue()));
  QMimeData all;
  all.setUrls(urls);
  EXPECT_EQ(data.data(kUriList), all.data(kUriList));
  EXPECT_EQ(data.data(kUriList), all.data(kUriList));  // asked again
}

TEST_F(DragMimeDataTest, ItsURLsNameTheItems) {
  DragMimeData data(items);
  const QList<QUrl> urls = data.urls();
  ASSERT_EQ(urls.size(), qsizetype(kNames.size()));
  for (size_t i = 0; i < kNames.size(); ++i) {
    SCOPED_TRACE(kNames[i].what);
    EXPECT_TRUE(urls[qsizetype(i)].isLocalFile());
    EXPECT_EQ(CoreFoundation::LocalPathOfURL(urls[qsizetype(i)]), tree.path(kNames[i].rel));
  }
}

}  // namespace
