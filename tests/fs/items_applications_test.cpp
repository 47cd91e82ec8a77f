// Applications for items: the default and all applications of a text file
// from fixture mimeapps.list files, display names, and opening items with a
// chosen application through its Exec line (no shell).
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

#include "fs/Applications.h"
#include "zvtest/Environment.h"
#include "zvtest/TempTree.h"

namespace {

bool exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// XDG folders of the test's own: applications and association files only
// there. The machine's MIME database is reached through a link in a data
// folder of the test, so that the machine's applications stay out.
class ItemsApplications : public ::testing::Test {
 protected:
  void SetUp() override {
    mSaved[0] = std::getenv("XDG_DATA_DIRS") ? std::getenv("XDG_DATA_DIRS") : "";
    mSaved[1] = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    mSaved[2] = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    ::setenv("XDG_DATA_HOME", t.path("data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", t.path("config").c_str(), 1);
    t.dir("shared").link("shared/mime", "/usr/share/mime");
    ::setenv("XDG_DATA_DIRS", (t.path("sys") + ":" + t.path("shared")).c_str(), 1);
    app("data/applications/zv-gedit.desktop", "Zv Gedit", "text/plain;", "Exec=/bin/cp %f " + t.path("out") + "/\n");
    app("sys/applications/zv-vim.desktop", "Zv Vim", "text/plain;", "Exec=/bin/true %F\n");
    app("sys/applications/zv-viewer.desktop", "Zv Viewer", "image/png;", "Exec=/bin/true %F\n");
    t.text("config/mimeapps.list",
           "[Default Applications]\ntext/plain=zv-missing.desktop;zv-vim.desktop;\n"
           "[Added Associations]\ntext/plain=zv-viewer.desktop;\n");
    t.dir("out").text("notes.txt", "hello\n").text("b c.txt", "x\n").link("alias.txt", "notes.txt");
  }
  void TearDown() override {
    ::setenv("XDG_DATA_DIRS", mSaved[0].c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", mSaved[1].c_str(), 1);
    ::setenv("XDG_DATA_HOME", mSaved[2].c_str(), 1);
  }
  void app(const std::string& rel, const std::string& name, const std::string& mimes, const std::string& exec) {
    t.text(rel, "[Desktop Entry]\nType=Application\nName=" + name + "\nMimeType=" + mimes + "\n" + exec);
  }
  std::vector<std::string> appPaths(const std::vector<FolderItem>& items) {
    std::vector<std::string> out;
    for (const FolderItem& i : items) out.push_back(i.NativePath());
    return out;
  }
  zvtest::TempTree t;
  std::string mSaved[3];
};

TEST_F(ItemsApplications, DefaultAndAllApplicationsForTextFile) {
  FolderItem notes(t.path("notes.txt"));
  EXPECT_EQ(LaunchServices::FindAppForItem(notes).NativePath(), t.path("sys/applications/zv-vim.desktop"));
  std::vector<std::string> all = appPaths(LaunchServices::FindAppsForURL(CoreFoundation::CFURL(notes)));
  // The added association first, then the entries that list text/plain by id.
  EXPECT_EQ(all, (std::vector<std::string>{t.path("sys/applications/zv-viewer.desktop"),
                                           t.path("data/applications/zv-gedit.desktop"),
                                           t.path("sys/applications/zv-vim.desktop")}));
  EXPECT_TRUE(LaunchServices::FindAppsForURL(CoreFoundation::CFURL()).empty());
  EXPECT_TRUE(LaunchServices::FindAppForItem(FolderItem(t.path("missing.txt"))).IsNull());
}

TEST_F(ItemsApplications, DisplayNames) {
  EXPECT_EQ(
      LaunchServices::DisplayNameForURL(CoreFoundation::CFURL(FolderItem(t.path("sys/applications/zv-vim.desktop")))),
      "Zv Vim");
  EXPECT_EQ(LaunchServices::DisplayNameForURL(CoreFoundation::CFURL(FolderItem(t.path("notes.txt")))), "notes.txt");
  EXPECT_EQ(LaunchServices::DisplayNameForURL(CoreFoundation::CFURL()), "");
}

TEST_F(ItemsApplications, OpenWithChosenApplication) {
  FolderItem gedit(t.path("data/applications/zv-gedit.desktop"));
  EXPECT_EQ(LaunchServices::OpenItemsWithApp({}, gedit, 1), 0);
  EXPECT_EQ(LaunchServices::OpenItemsWithApp({FolderItem(t.path("notes.txt"))},
                                             FolderItem(t.path("sys/applications/gone.desktop")), 1),
            1);
  // The link is not opened (nor its target through it); the missing item is skipped.
  std::vector<FolderItem> items{FolderItem(t.path("notes.txt")), FolderItem(t.path("b c.txt")),
                                FolderItem(t.path("alias.txt")), FolderItem(t.path("nothere.txt"))};
  EXPECT_EQ(LaunchServices::OpenItemsWithApp(items, gedit, 1), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return exists(t.path("out/notes.txt")) && exists(t.path("out/b c.txt")); }, 10000));
  EXPECT_FALSE(exists(t.path("out/alias.txt")));
}

TEST_F(ItemsApplications, AtMost501ItemsAreOpened) {
  t.dir("many");
  std::vector<FolderItem> items;
  for (int i = 0; i < 600; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "many/f%03d", i);
    t.file(name, 0);
    items.emplace_back(t.path(name));
  }
  // The fixture application writes how many files it was given.
  app("data/applications/zv-count.desktop", "Zv Count", "text/plain;",
      "Exec=/bin/sh -c \"echo \\\\$# > " + t.path("count") + "\" zv %F\n");
  EXPECT_EQ(LaunchServices::OpenItemsWithApp(items, FolderItem(t.path("data/applications/zv-count.desktop")), 1), 0);
  std::string count;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        std::ifstream f(t.path("count"));
        std::getline(f, count);
        return !count.empty();
      },
      20000));
  EXPECT_EQ(count, "501");
}

}  // namespace
