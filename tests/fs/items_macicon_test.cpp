// Icons: sizes, the rendering cache and identity numbers, scaled renderings,
// transforms, the hit test, factories and their generic fallbacks, and the
// instance and cache counters.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <sys/stat.h>
#include <unistd.h>
#include <QPainter>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "fs/pictures/Icons.h"
#include "fs/pictures/MacIcon.h"
#include "fs/Workspace.h"
#include "zvtest/TempTree.h"

namespace {

QImage solid(int size, QColor c) {
  QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
  img.fill(c);
  return img;
}

TEST(ItemsMacIcon, SizesCacheAndIdentity) {
  auto icon = MacIcon::NewIconFromOSInfo(0x3F3F3F3F /* '????' */, 0);
  EXPECT_EQ(icon->Size(), 32);
  EXPECT_EQ(icon->Transform(), 0);
  int32_t cachedBefore = MacIcon::CachedCount();
  QImage first = icon->AsPicture();
  ASSERT_FALSE(first.isNull());
  EXPECT_EQ(first.width(), 32);
  EXPECT_EQ(MacIcon::CachedCount(), cachedBefore + 1);
  int32_t id = icon->ID();
  icon->AsPicture();
  EXPECT_EQ(icon->ID(), id);  // from the cache
  icon->SetSize(32);
  EXPECT_EQ(icon->ID(), id);
  icon->SetScaledSize(16);
  EXPECT_EQ(icon->Size(), 16);
  QImage scaled = icon->AsPicture();
  EXPECT_EQ(scaled.width(), 16);
  EXPECT_EQ(icon->ID(), id);  // the 32-pixel rendering is drawn smaller
  icon->FreeCache();
  EXPECT_EQ(MacIcon::CachedCount(), cachedBefore);
  EXPECT_EQ(icon->AsPicture().width(), 16);
  EXPECT_NE(icon->ID(), id);
  icon->SetSize(0);
  EXPECT_EQ(icon->Size(), 1);
  icon->SetSize(-5);
  EXPECT_EQ(icon->Size(), 1);
}

TEST(ItemsMacIcon, ImageIconsAndTransforms) {
  auto img = MacIcon::NewIconFromNSImage(solid(8, Qt::black), 1);
  QImage dim = img->AsPicture();
  ASSERT_EQ(dim.width(), 32);
  EXPECT_GT(qRed(dim.pixel(16, 16)), 100);  // lightened
  img->SetTransform(2);
  EXPECT_EQ(qRed(img->AsPicture().pixel(16, 16)), 0);  // other transforms leave images alone
  EXPECT_FALSE(img->ContainsPoint(16, 16));            // image icons never contain a point
  auto empty = MacIcon::NewIconFromNSImage(QImage(), 0);
  QImage e = empty->AsPicture();
  EXPECT_EQ(e.width(), 32);
}

TEST(ItemsMacIcon, HitTestUsesTheRectangleAndShape) {
  auto icon = MacIcon::NewIconFromOSInfo(0x3F3F3F3F, 0);
  icon->SetSize(32);
  EXPECT_FALSE(icon->ContainsPoint(10, 10, 9, 20));
  EXPECT_FALSE(icon->ContainsPoint(10, 10, 42, 20));
  EXPECT_TRUE(icon->ContainsPoint(10, 10, 26, 26));  // the middle of a document icon
}

TEST(ItemsMacIcon, FactoriesAndFallbacks) {
  zvtest::TempTree t;
  t.dir("folder").text("a.txt", "hello");
  EXPECT_FALSE(MacIcon::NewIconFromFolderItem(FolderItem(t.path("missing")), false, 0)->AsPicture().isNull());
  EXPECT_FALSE(MacIcon::NewIconFromFolderItem(FolderItem(t.path("folder")), true, 0)->AsPicture().isNull());
  EXPECT_FALSE(MacIcon::NewIconFromFSRef(MacFS::Ref(), 0)->AsPicture().isNull());
  EXPECT_FALSE(MacIcon::NewIconFromExtension("txt", 0)->AsPicture().isNull());
  EXPECT_EQ(MacIcon::NewIconFromURL(CoreFoundation::CFURL(), 0), nullptr);
  EXPECT_EQ(MacIcon::NewIconFromFileWithPreview(FolderItem()), nullptr);
  auto preview = MacIcon::NewIconFromFileWithPreview(FolderItem(t.path("a.txt")));
  EXPECT_EQ(preview->Size(), 0);
  preview->SetSize(64);
  int32_t id = preview->ID();
  EXPECT_TRUE(preview->AsPicture().isNull());  // a text file has no thumbnail
  EXPECT_NE(preview->ID(), id);
}

TEST(ItemsMacIcon, PreviewOfAnImageAndIcnsFile) {
  zvtest::TempTree t;
  QImage red = solid(40, Qt::red);
  red.save(QString::fromStdString(t.path("pic.png")), "PNG");
  auto preview = MacIcon::NewIconFromFileWithPreview(FolderItem(t.path("pic.png")));
  preview->SetSize(20);
  QImage p = preview->AsPicture();
  ASSERT_FALSE(p.isNull());
  EXPECT_EQ(p.width(), 20);
  EXPECT_EQ(qRed(p.pixel(10, 10)), 255);

  QByteArray png;
  QBuffer buf(&png);
  buf.open(QIODevice::WriteOnly);
  solid(64, Qt::blue).save(&buf, "PNG");
  auto be32 = [](uint32_t v) {
    return std::string{char(v >> 24), char((v >> 16) & 255), char((v >> 8) & 255), char(v & 255)};
  };
  std::string chunk = "ic12" + be32(uint32_t(png.size() + 8)) + png.toStdString();
  t.text("app.icns", "icns" + be32(uint32_t(chunk.size() + 8)) + chunk).text("bad.icns", "icns1234");
  QImage icns = MacIcon::NewIconFromicnsFile(FolderItem(t.path("app.icns")), 0)->AsPicture();
  EXPECT_EQ(qBlue(icns.pixel(16, 16)), 255);
  QImage none = MacIcon::NewIconFromicnsFile(FolderItem(t.path("bad.icns")), 0)->AsPicture();
  EXPECT_EQ(qAlpha(none.pixel(16, 16)), 0);  // no source: an empty picture
}

TEST(ItemsMacIcon, InstanceCountFollowsLifetime) {
  int32_t before = MacIcon::InstanceCount();
  {
    auto a = MacIcon::Generic(0);
    auto b = MacIcon::Generic(1);
    EXPECT_EQ(MacIcon::InstanceCount(), before + 2);
    a->AsPicture();
  }
  EXPECT_EQ(MacIcon::InstanceCount(), before);
}

TEST(ItemsMacIcon, OneIconRenderedFromSeveralThreads) {
  auto icon = MacIcon::NewIconFromOSInfo(0x3F3F3F3F, 0);
  std::vector<std::thread> threads;
  std::atomic<int> rendered{0};
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < 20; ++k) {
        if (k % 5 == 0) icon->SetSize(16 + 8 * ((i + k) % 3));
        if (!icon->AsPicture().isNull()) ++rendered;
        if (k % 7 == 0) icon->FreeCache();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(rendered.load(), 80);
}

TEST(ItemsIcons, WorkspaceIconsOfItemsAndGroups) {
  zvtest::TempTree t;
  t.dir("f").text("a.txt", "x").text("b.txt", "y");
  EXPECT_TRUE(Cocoa::NSWorkspace::IconForFile(FolderItem()).isNull());
  EXPECT_EQ(Cocoa::NSWorkspace::IconForFile(FolderItem(t.path("f")), 16).width(), 16);
  for (size_t n : {0u, 1u, 3u}) {
    SCOPED_TRACE(n);
    std::vector<FolderItem> items;
    for (const char* rel : {"f", "a.txt", "b.txt"})
      if (items.size() < n) items.emplace_back(t.path(rel));
    QImage img = Cocoa::NSWorkspace::IconForFiles(items, 32);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.width(), 32);
  }
}

TEST(ItemsIcons, ThumbnailFromTheCacheWhileFresh) {
  zvtest::TempTree t;
  t.text("photo (1).jpg", "not really a jpeg").mtime("photo (1).jpg", 1700000000);
  // The cache names a thumbnail by the MD5 of the file's URI as GLib escapes it.
  const std::string uri = "file://" + t.path("photo (1).jpg").replace(t.path("photo (1).jpg").find(' '), 1, "%20");
  QByteArray md5 = QCryptographicHash::hash(QByteArray::fromStdString(uri), QCryptographicHash::Md5).toHex();
  std::string dir = std::string(std::getenv("XDG_CACHE_HOME")) + "/thumbnails/normal";
  ::mkdir((std::string(std::getenv("XDG_CACHE_HOME")) + "/thumbnails").c_str(), 0700);
  ::mkdir(dir.c_str(), 0700);
  QImage thumb = solid(128, Qt::red);
  thumb.setText(QStringLiteral("Thumb::URI"), QString::fromStdString(uri));
  thumb.setText(QStringLiteral("Thumb::MTime"), QStringLiteral("1700000000"));
  ASSERT_TRUE(thumb.save(QString::fromStdString(dir + "/" + md5.toStdString() + ".png"), "PNG"));
  QImage got = Icons::Thumbnail(t.path("photo (1).jpg"), 64);
  ASSERT_FALSE(got.isNull());
  EXPECT_EQ(got.width(), 64);
  EXPECT_EQ(qRed(got.pixel(32, 32)), 255);
  t.mtime("photo (1).jpg", 1700000100);  // the file changed since: the thumbnail is stale
  EXPECT_TRUE(Icons::Thumbnail(t.path("photo (1).jpg"), 64).isNull());
}

TEST(ItemsIcons, ThemeLookupFromDataDirs) {
  zvtest::TempTree t;
  t.text("icons/hicolor/index.theme",
         "[Icon Theme]\nName=Hicolor\nDirectories=16x16/mimetypes,48x48/mimetypes\n"
         "[16x16/mimetypes]\nSize=16\nType=Fixed\n[48x48/mimetypes]\nSize=48\nType=Fixed\n");
  t.dir("icons/hicolor/16x16/mimetypes").dir("icons/hicolor/48x48/mimetypes");
  solid(16, Qt::green).save(QString::fromStdString(t.path("icons/hicolor/16x16/mimetypes/zv-test-icon.png")));
  solid(48, Qt::blue).save(QString::fromStdString(t.path("icons/hicolor/48x48/mimetypes/zv-test-icon.png")));
  std::string saved = std::getenv("XDG_DATA_DIRS");
  ::setenv("XDG_DATA_DIRS", (t.root() + ":" + saved).c_str(), 1);
  Icons::ClearCache();
  QImage small = Icons::ImageForIconNames({QStringLiteral("zv-test-icon")}, 16);
  QImage big = Icons::ImageForIconNames({QStringLiteral("zv-missing"), QStringLiteral("zv-test-icon")}, 44);
  ::setenv("XDG_DATA_DIRS", saved.c_str(), 1);
  Icons::ClearCache();
  ASSERT_FALSE(small.isNull());
  EXPECT_EQ(qGreen(small.pixel(8, 8)), 255);
  ASSERT_FALSE(big.isNull());
  EXPECT_EQ(big.width(), 44);
  EXPECT_EQ(qBlue(big.pixel(20, 20)), 255);  // the nearest size
}

TEST(ItemsIcons, ThemeFoldersAreReadOnceAndLinksCountButFoldersDoNot) {
  // The theme's folders are listed once for all look-ups: a link to an icon
  // file is an icon, a folder with an icon's name is not (the look-up goes
  // on to the next size), and an icon in a folder the theme does not name
  // is not found.
  zvtest::TempTree t;
  t.text("icons/hicolor/index.theme",
         "[Icon Theme]\nName=Hicolor\nDirectories=16x16/mimetypes,48x48/mimetypes\n"
         "[16x16/mimetypes]\nSize=16\nType=Fixed\n[48x48/mimetypes]\nSize=48\nType=Fixed\n");
  t.dir("icons/hicolor/16x16/mimetypes").dir("icons/hicolor/48x48/mimetypes").dir("icons/hicolor/16x16/other");
  solid(16, Qt::green).save(QString::fromStdString(t.path("icons/green.png")));
  solid(48, Qt::blue).save(QString::fromStdString(t.path("icons/hicolor/48x48/mimetypes/zv-folder-named.png")));
  solid(16, Qt::red).save(QString::fromStdString(t.path("icons/hicolor/16x16/other/zv-elsewhere.png")));
  ASSERT_EQ(::symlink(t.path("icons/green.png").c_str(), t.path("icons/hicolor/16x16/mimetypes/zv-linked.png").c_str()),
            0);
  t.dir("icons/hicolor/16x16/mimetypes/zv-folder-named.png");
  std::string saved = std::getenv("XDG_DATA_DIRS");
  ::setenv("XDG_DATA_DIRS", (t.root() + ":" + saved).c_str(), 1);
  Icons::ClearCache();
  QImage linked = Icons::ImageForIconNames({QStringLiteral("zv-linked")}, 16);
  QImage folderNamed = Icons::ImageForIconNames({QStringLiteral("zv-folder-named")}, 16);
  QImage elsewhere = Icons::ImageForIconNames({QStringLiteral("zv-elsewhere")}, 16);
  ::setenv("XDG_DATA_DIRS", saved.c_str(), 1);
  Icons::ClearCache();
  ASSERT_FALSE(linked.isNull());
  EXPECT_EQ(qGreen(linked.pixel(8, 8)), 255);
  ASSERT_FALSE(folderNamed.isNull());
  EXPECT_EQ(qBlue(folderNamed.pixel(8, 8)), 255);  // the 48-pixel one, scaled
  EXPECT_TRUE(elsewhere.isNull());
}

// A pool thread may still be looking icons up when the process exits (a quit
// just after start-up, while the first window's warm-up runs): the exit must
// not tear the caches down under it.
TEST(ItemsIconsDeathTest, ALookupStillRunningAtExitFindsTheCachesWhole) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  zvtest::TempTree t;
  t.text("icons/hicolor/index.theme",
         "[Icon Theme]\nName=Hicolor\nDirectories=16x16/mimetypes\n[16x16/mimetypes]\nSize=16\nType=Fixed\n");
  t.dir("icons/hicolor/16x16/mimetypes");
  solid(16, Qt::green).save(QString::fromStdString(t.path("icons/hicolor/16x16/mimetypes/zv-test-icon.png")));
  EXPECT_EXIT(
      {
        ::setenv("XDG_DATA_DIRS", t.root().c_str(), 1);
        // The child leaves by exit, past the tree's destructor: its tree goes
        // at exit instead (the caches are never torn down, so a lookup still
        // running then only finds the icon gone).
        static std::string childTree;
        childTree = t.root();
        std::atexit([] { std::filesystem::remove_all(childTree); });
        Icons::ClearCache();
        std::atomic<int> lookups{0};
        std::thread([&lookups] {
          for (int size = 16;; size = size == 16 ? 17 : 16) {
            (void)Icons::ImageForIconNames({QStringLiteral("zv-missing"), QStringLiteral("zv-test-icon")}, size);
            lookups.fetch_add(1);
          }
        }).detach();
        while (lookups.load() < 10) std::this_thread::yield();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
