// In the root copy, what the invoking user's own files name (an icon path
// in a desktop entry, an icon theme and the theme chosen, the thumbnail
// cache, the file dialogs' settings) is never read with the copy's right to
// read every file: each of them leads to a picture or a settings file only
// root may read, and none of it shows. The found item itself is still read
// with that right. The drop is made in a forked child, as the root copy
// makes it at its start; it needs root, and the test skips without it.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QImage>
#include <QSettings>
#include <QString>
#include <QtTest/QTest>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <sys/wait.h>

#include "RootCopyReaders.h"
#include "app/RootRelaunch.h"
#include "fs/FolderItem.h"
#include "fs/Ref.h"
#include "fs/pictures/Icons.h"
#include "fs/pictures/MacIcon.h"
#include "platform/Privileges.h"
#include "ui/FolderChooser.h"
#include "zvtest/ChildReport.h"
#include "zvtest/OpenWatch.h"
#include "zvtest/TempTree.h"

namespace {

constexpr uid_t kUser = 65534;

bool isRed(const QImage& img) {
  if (img.isNull()) return false;
  const QRgb p = img.pixel(img.width() / 2, img.height() / 2);
  return qRed(p) == 255 && qGreen(p) == 0 && qBlue(p) == 0;
}

bool isBlue(const QImage& img) {
  if (img.isNull()) return false;
  const QRgb p = img.pixel(img.width() / 2, img.height() / 2);
  return qRed(p) == 0 && qGreen(p) == 0 && qBlue(p) == 255;
}

class RootCopyUsersFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the drop is made from root: run the test as root to check it";
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
    GTEST_SKIP() << "ThreadSanitizer runs a thread of its own in a forked child, which the drop refuses";
#endif
#endif
    ASSERT_EQ(::chown(t.root().c_str(), 0, 0), 0);
    ::chmod(t.root().c_str(), 0755);
    // Root's: a picture (with the thumbnail cache's mark of the user's
    // photo's time), a found picture, a settings file, none of them
    // readable by the user.
    QImage secret = zvapp::Solid(Qt::red);
    secret.setText(QStringLiteral("Thumb::MTime"), QStringLiteral("1700000000"));
    t.dir("vault").dir("open/zv-secret-folder");
    ASSERT_TRUE(secret.save(QString::fromStdString(t.path("vault/secret.png")), "PNG"));
    ASSERT_TRUE(zvapp::Solid(Qt::blue).save(QString::fromStdString(t.path("vault/own.png")), "PNG"));
    // The settings file in a folder anyone may pass through, as /etc/shadow.
    t.text("open/settings.conf", "[FileDialog]\nhistory=file://" + t.path("open/zv-secret-folder") +
                                     "\nlastVisited=file://" + t.path("open/zv-secret-folder") + "\n");
    t.chmod("vault/secret.png", 0600).chmod("vault/own.png", 0600).chmod("open/settings.conf", 0600);
    t.chmod("vault", 0700);
    // The user's: a desktop entry and a photo where the search looks, an icon
    // theme of links, the theme chosen, a thumbnail and the dialogs' settings
    // that are links to root's files.
    t.text("home/search/harmless.desktop",
           "[Desktop Entry]\nType=Application\nName=Harmless\nIcon=" + t.path("vault/secret.png") + "\n");
    t.text("home/search/photo.png", "").mtime("home/search/photo.png", 1700000000);
    t.text("home/.icons/zvtheme/index.theme",
           "[Icon Theme]\nName=Z\nDirectories=48x48/mimetypes\n[48x48/mimetypes]\nSize=48\nType=Fixed\n");
    t.link("home/.icons/zvtheme/48x48/mimetypes/zv-secret-type.png", t.path("vault/secret.png"));
    t.text("home/.config/kdeglobals", "[Icons]\nTheme=zvtheme\n");
    t.link("home/.config/QtProject.conf", t.path("open/settings.conf"));
    const QByteArray uri = QByteArray("file://") + QByteArray::fromStdString(t.path("home/search/photo.png"));
    const std::string md5 = QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex().toStdString();
    t.dir("home/.cache/thumbnails/normal");
    t.link("home/.cache/thumbnails/normal/" + md5 + ".png", t.path("vault/secret.png"));
    // What the toolkit loads along the way, named by the user's files: a
    // cursor of the user's theme and the file the user's compose table
    // includes, both leading to root's files.
    t.text("vault/root-cursor", "root's").chmod("vault/root-cursor", 0600);
    t.text("vault/root-compose", "root's").chmod("vault/root-compose", 0600);
    t.dir("home/.icons/zv-cursors/cursors");
    t.link("home/.icons/zv-cursors/cursors/size_fdiag", t.path("vault/root-cursor"));
    t.text("home/.XCompose", "include \"" + t.path("vault/root-compose") + "\"\n");
    // Root's picture that anyone may see, and one of the user's; for each
    // the user wrote a red picture in the thumbnail cache.
    ASSERT_TRUE(zvapp::Solid(Qt::blue).save(QString::fromStdString(t.path("open/roots-photo.png")), "PNG"));
    ASSERT_TRUE(zvapp::Solid(Qt::blue).save(QString::fromStdString(t.path("home/search/users-photo.png")), "PNG"));
    for (const char* photo : {"open/roots-photo.png", "home/search/users-photo.png"}) {
      struct stat st {};
      ASSERT_EQ(::stat(t.path(photo).c_str(), &st), 0);
      QImage dressed = zvapp::Solid(Qt::red);
      dressed.setText(QStringLiteral("Thumb::MTime"), QString::number(qlonglong(st.st_mtime)));
      const QByteArray photoUri = QByteArray("file://") + QByteArray::fromStdString(t.path(photo));
      const std::string name = QCryptographicHash::hash(photoUri, QCryptographicHash::Md5).toHex().toStdString();
      ASSERT_TRUE(
          dressed.save(QString::fromStdString(t.path("home/.cache/thumbnails/normal/" + name + ".png")), "PNG"));
    }
    t.dir("roots-home");
    for (const std::string& p : t.list())
      if (p.rfind("home", 0) == 0) ASSERT_EQ(::lchown(t.path(p).c_str(), kUser, kUser), 0) << p;
    ASSERT_EQ(::chown(t.path("home").c_str(), kUser, kUser), 0);
  }

  // The root copy's start: the user's folders, then the drop.
  bool start(std::string& report) {
    const std::string home = t.path("home");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", "/usr/share", 1);
    const QString settings = QString::fromStdString(home + "/.config");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings);
    if (!zvapp::DropAsTheRootCopy(kUser, report)) return false;
    Icons::ClearCache();
    return true;
  }

  zvtest::TempTree t;
};

TEST_F(RootCopyUsersFiles, NothingTheUsersFilesNameIsReadWithTheRight) {
  const std::string report = zvtest::ChildReport(
      [&](std::string& report) {
        // Watched while still root (a watch needs the right to read the file).
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watch < 0 || ::inotify_add_watch(watch, t.path("open/settings.conf").c_str(), IN_OPEN) < 0)
          report += "no watch on root's settings file\n";
        if (!start(report)) return;
        const std::string desktop = t.path("home/search/harmless.desktop");
        struct Case {
          const char* name;
          std::function<QImage()> read;
        };
        const Case cases[] = {
            {"a desktop entry's icon path",
             [&] {
               auto ref = MacFS::Ref::FromPOSIXPathNotFollowingSymlink(desktop);
               if (!ref) return QImage();
               MacIcon::Ptr icon = MacIcon::NewIconFromFSRef(*ref, 0);
               icon->SetSize(48);
               return icon->AsPicture();
             }},
            {"the user's icon theme", [] { return Icons::ImageForIconNames({QStringLiteral("zv-secret-type")}, 48); }},
            {"the thumbnail cache", [&] { return Icons::Thumbnail(t.path("home/search/photo.png"), 48); }},
        };
        for (const Case& c : cases)
          if (isRed(zvapp::OnReader(c.read))) report += std::string("root's picture shown: ") + c.name + "\n";
        // A theme named by a path out of the system's theme folders.
        {
          std::ofstream(t.path("home/.config/kdeglobals"))
              << "[Icons]\nTheme=../../../../../../../../../.." << t.path("home/.icons/zvtheme") << "\n";
        }
        Icons::ClearCache();
        if (isRed(zvapp::OnReader([] { return Icons::ImageForIconNames({QStringLiteral("zv-secret-type")}, 48); })))
          report += "root's picture shown: a theme named by a path\n";
        // The found item itself is read with the right.
        const QImage own = zvapp::OnReader([&] {
          MacIcon::Ptr icon = MacIcon::NewIconFromFileWithPreview(FolderItem(t.path("vault/own.png")));
          icon->SetSize(48);
          return icon->AsPicture();
        });
        if (!isBlue(own)) report += "the found picture only root may read is not shown\n";
        // The folder chooser, made on the GUI thread with the right to read:
        // root's settings file is never opened through the user's link.
        QFileDialog* chooser = UI::MakeFolderChooser(nullptr);
        const QString secretFolder = QString::fromStdString(t.path("open/zv-secret-folder"));
        if (chooser->history().contains(secretFolder) || chooser->directory().absolutePath() == secretFolder)
          report += "the chooser took root's settings file through the user's link\n";
        delete chooser;
        if (zvtest::AnyOpened(watch)) report += "root's settings file was opened through the user's link\n";
      },
      60);
  EXPECT_EQ(report, "");
}

// The root copy as pkexec starts it: the toolkit's environment is root's
// (a user's session that names its own cursors and compose file changes
// nothing), and the GUI thread holds no right while a folder chooser is
// open, so what the toolkit loads there by a name the user chose (the
// cursor theme from the user's X settings, the compose file the user's
// table includes) is opened as the user: root's files behind those names
// are never opened. The chooser's listing thread still reads root's folder.
TEST_F(RootCopyUsersFiles, WhatTheToolkitLoadsWhileAChooserIsOpenIsNeverReadWithTheRight) {
  t.dir("vault/inner");
  const std::string report = zvtest::ChildReport(
      [&](std::string& report) {
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        for (const char* file : {"vault/root-cursor", "vault/root-compose"})
          if (watch < 0 || ::inotify_add_watch(watch, t.path(file).c_str(), IN_OPEN) < 0)
            report += std::string("no watch on ") + file + "\n";
        const std::string home = t.path("home");
        ::setenv("XCURSOR_PATH", (home + "/.icons").c_str(), 1);
        ::setenv("XCURSOR_THEME", "zv-cursors", 1);
        ::setenv("XCOMPOSEFILE", (home + "/.XCompose").c_str(), 1);
        if (!start(report)) return;
        RootRelaunch::PrepareRootEnvironment(t.path("roots-home"));
        for (const char* name :
             {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR",
              "XCURSOR_PATH", "XCURSOR_THEME", "XCOMPOSEFILE", "XLOCALEDIR", "FONTCONFIG_FILE", "FONTCONFIG_PATH"}) {
          const char* v = std::getenv(name);
          if (v && (std::string(v).find(home) != std::string::npos || std::string(v).find("zv-") == 0))
            report += std::string("the toolkit's ") + name + " is the user's: " + v + "\n";
        }
        QFileDialog* chooser = UI::MakeFolderChooser(nullptr);
        if (Privileges::ThreadEffective() & Privileges::kDacReadSearch)
          report += "the GUI thread holds the right while a chooser is open\n";
        // What the toolkit opens on the GUI thread by the names the user's
        // session gives: the cursor, the included compose file.
        for (const std::string& named : {home + "/.icons/zv-cursors/cursors/size_fdiag", t.path("vault/root-compose")})
          if (FILE* f = std::fopen(named.c_str(), "rb")) {
            report += "opened on the GUI thread: " + named + "\n";
            std::fclose(f);
          }
        if (zvtest::AnyOpened(watch)) report += "root's file behind the user's name was opened\n";
        // The chooser still lists the folder only root may enter.
        const QString vault = QString::fromStdString(t.path("vault"));
        UI::SetFolderChooserPlace(chooser, vault);
        auto* model = chooser->findChild<QFileSystemModel*>();
        const bool listed = model && QTest::qWaitFor([&] { return model->rowCount(model->index(vault)) > 0; }, 30000);
        if (!listed || chooser->directory().absolutePath() != vault)
          report += "the chooser does not list root's folder\n";
        delete chooser;
      },
      60);
  EXPECT_EQ(report, "");
}

// The user's thumbnail cache never dresses a file the user cannot change:
// root's picture shows as itself, while the user's own picture still takes
// its thumbnail from the user's cache.
TEST_F(RootCopyUsersFiles, TheUsersThumbnailCacheDressesOnlyTheUsersOwnFiles) {
  const std::string report = zvtest::ChildReport(
      [&](std::string& report) {
        if (!start(report)) return;
        struct Case {
          const char* photo;
          bool fromCache;
        };
        for (const Case& c : {Case{"open/roots-photo.png", false}, Case{"home/search/users-photo.png", true}}) {
          const QImage shown = zvapp::OnReader([&] {
            MacIcon::Ptr icon = MacIcon::NewIconFromFileWithPreview(FolderItem(t.path(c.photo)));
            icon->SetSize(48);
            return icon->AsPicture();
          });
          if (c.fromCache && !isRed(shown)) report += std::string("the user's cache not used: ") + c.photo + "\n";
          if (!c.fromCache && !isBlue(shown)) report += std::string("not shown as itself: ") + c.photo + "\n";
        }
      },
      60);
  EXPECT_EQ(report, "");
}

}  // namespace
