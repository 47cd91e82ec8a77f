// The one reader of files for an item's look: a regular file within the
// bound is read; a FIFO, a device, a refused link, a larger file are not,
// and the open never waits. Nothing but a regular file is ever opened, in
// a normal copy and in the root copy; the root copy's reader uses its right
// on the item itself alone, and reads what a link names as the user. The
// root copy's drop is made in a forked child; those cases need root and
// skip without it.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include "platform/AttributeFile.h"
#include "platform/Privileges.h"
#include "zvtest/ChildReport.h"
#include "zvtest/OpenWatch.h"
#include "zvtest/TempTree.h"

namespace {

using Platform::FinalLink;

TEST(AttributeFile, ReadsRegularFilesWithinTheBoundAndNothingElse) {
  zvtest::TempTree t;
  t.text("plain", "0123456789").link("to-plain", t.path("plain")).link("to-zero", "/dev/zero");
  ASSERT_EQ(::mkfifo(t.path("fifo").c_str(), 0644), 0);
  struct Case {
    const char* name;
    std::string path;
    size_t max;
    FinalLink link;
    bool wantCut;
    int error;
    std::string text;
    bool cut;
  };
  const Case cases[] = {
      {"a regular file", t.path("plain"), 64, FinalLink::Refuse, false, 0, "0123456789", false},
      {"exactly the bound", t.path("plain"), 10, FinalLink::Refuse, false, 0, "0123456789", false},
      {"over the bound", t.path("plain"), 4, FinalLink::Refuse, false, EFBIG, "", false},
      {"over the bound, cut", t.path("plain"), 4, FinalLink::Refuse, true, 0, "0123", true},
      {"a link followed", t.path("to-plain"), 64, FinalLink::Follow, false, 0, "0123456789", false},
      {"a link refused", t.path("to-plain"), 64, FinalLink::Refuse, false, ELOOP, "", false},
      {"a FIFO without a writer", t.path("fifo"), 64, FinalLink::Follow, false, EINVAL, "", false},
      {"a link to /dev/zero", t.path("to-zero"), 64, FinalLink::Follow, true, EINVAL, "", false},
      {"a folder", t.root(), 64, FinalLink::Follow, false, EINVAL, "", false},
      {"missing", t.path("none"), 64, FinalLink::Follow, false, ENOENT, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "left over";
    bool cut = false;
    EXPECT_EQ(Platform::ReadAttributeFile(AT_FDCWD, c.path.c_str(), c.max, c.link, out, c.wantCut ? &cut : nullptr),
              c.error);
    EXPECT_EQ(out, c.text);
    EXPECT_EQ(cut, c.cut);
  }
}

constexpr uid_t kUser = 65534;

// The root copy's start in this (forked, one-threaded) process: the user's
// ids, then the right to read on this thread, as on a reader.
bool dropToReader(std::string& report) {
  std::string why;
  if (!Privileges::DropToUser(kUser, kUser, {kUser}, why)) {
    report += "the drop failed: " + why + "\n";
    return false;
  }
  Privileges::AtRest(Privileges::Role::Reader);
  return true;
}

// Names a user may plant where a search looks: links to a FIFO without a
// writer and to a device, and the two themselves. Opening a device can be
// an act (a watchdog armed), so the kind is to be decided before anything
// is opened: an inotify watch on each sees every open. The device is made
// with mknod where that is allowed (the null device: opening it does no
// harm); the FIFO stands in everywhere.
class LookReadsOpenNoDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::chmod(t.root().c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(t.path("pipe").c_str(), 0666), 0);
    haveDevice = ::mknod(t.path("null-device").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
    t.link("picture.png", t.path("pipe")).link("pipe.desktop", "pipe");
    names = {"pipe", "picture.png", "pipe.desktop"};
    if (haveDevice) {
      ::chmod(t.path("null-device").c_str(), 0666);
      t.link("lat.desktop", t.path("null-device")).link("pty.icns", "null-device");
      names.insert(names.end(), {"null-device", "lat.desktop", "pty.icns"});
    }
    watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, t.path("pipe").c_str(), IN_OPEN), 0);
    if (haveDevice) ASSERT_GE(::inotify_add_watch(watch, t.path("null-device").c_str(), IN_OPEN), 0);
  }
  void TearDown() override {
    if (watch >= 0) ::close(watch);
  }

  // Every name read both ways, by path and in its folder: what was opened.
  std::string readAll() {
    std::string report;
    const int dir = ::open(t.root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (const std::string& name : names)
      for (FinalLink link : {FinalLink::Follow, FinalLink::Refuse}) {
        const char* how = link == FinalLink::Follow ? " (a final link followed)" : " (a final link refused)";
        std::string out;
        if (Platform::ReadAttributeFile(AT_FDCWD, t.path(name).c_str(), 64, link, out) == 0)
          report += name + " read" + how + "\n";
        if (Platform::ReadAttributeFile(dir, name.c_str(), 64, link, out) == 0)
          report += name + " read in its folder" + how + "\n";
        if (zvtest::AnyOpened(watch)) report += name + " opened" + how + "\n";
      }
    if (dir >= 0) ::close(dir);
    return report;
  }

  zvtest::TempTree t;
  std::vector<std::string> names;
  bool haveDevice = false;
  int watch = -1;
};

TEST_F(LookReadsOpenNoDevice, InAUsersCopy) {
  EXPECT_EQ(readAll(), "");
  if (!haveDevice) GTEST_SKIP() << "mknod refused: the FIFO alone stood in for a device";
}

TEST_F(LookReadsOpenNoDevice, InTheRootCopy) {
  if (::geteuid() != 0) GTEST_SKIP() << "the drop is made from root: run the test as root to check it";
  const std::string report = zvtest::ChildReport(
      [&](std::string& report) {
        if (dropToReader(report)) report += readAll();
      },
      30);
  EXPECT_EQ(report, "");
}

// The root copy's reader: the item found is read with the right to read
// (root's own file in a folder only root may enter), checked against the
// identity found; a link of the user's, final or on the way, leads only
// where the user could read anyway.
TEST(AttributeFileInTheRootCopy, TheRightReachesTheItemItselfAndALinkIsReadAsTheUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "the drop is made from root: run the test as root to check it";
  zvtest::TempTree t;
  ASSERT_EQ(::chmod(t.root().c_str(), 0755), 0);
  t.dir("vault").text("vault/secret.txt", "root's text").chmod("vault/secret.txt", 0600).chmod("vault", 0700);
  t.dir("home").text("home/public.txt", "the user's text").chmod("home/public.txt", 0644);
  t.link("home/lp-notes.txt", t.path("vault/secret.txt"))
      .link("home/to-public.txt", "public.txt")
      .link("home/vault-link", t.path("vault"));
  for (const char* p : {"home", "home/public.txt", "home/lp-notes.txt", "home/to-public.txt", "home/vault-link"})
    ASSERT_EQ(::lchown(t.path(p).c_str(), kUser, kUser), 0) << p;
  struct stat secret {
  }, other{};
  ASSERT_EQ(::stat(t.path("vault/secret.txt").c_str(), &secret), 0);
  ASSERT_EQ(::stat(t.path("home/public.txt").c_str(), &other), 0);
  const Platform::ItemIdentity itself{uint64_t(secret.st_dev), uint64_t(secret.st_ino)};
  const Platform::ItemIdentity another{uint64_t(other.st_dev), uint64_t(other.st_ino)};
  struct Case {
    const char* name;
    std::string path;
    FinalLink link;
    Platform::ItemIdentity expect;
    int error;
    std::string text;
  };
  const Case cases[] = {
      {"root's file found in root's folder", t.path("vault/secret.txt"), FinalLink::Refuse, {}, 0, "root's text"},
      {"the same, checked against its identity", t.path("vault/secret.txt"), FinalLink::Follow, itself, 0,
       "root's text"},
      {"the same path known as another item", t.path("vault/secret.txt"), FinalLink::Follow, another, ESTALE, ""},
      {"the user's link to root's file, followed", t.path("home/lp-notes.txt"), FinalLink::Follow, {}, EACCES, ""},
      {"the user's link to root's file, refused", t.path("home/lp-notes.txt"), FinalLink::Refuse, {}, ELOOP, ""},
      {"root's file through the user's link to its folder",
       t.path("home/vault-link/secret.txt"),
       FinalLink::Follow,
       {},
       EACCES,
       ""},
      {"the same, a final link refused", t.path("home/vault-link/secret.txt"), FinalLink::Refuse, {}, EACCES, ""},
      {"the user's link to the user's file", t.path("home/to-public.txt"), FinalLink::Follow, {}, 0, "the user's text"},
      {"the user's own file", t.path("home/public.txt"), FinalLink::Refuse, {}, 0, "the user's text"},
  };
  const std::string report = zvtest::ChildReport(
      [&](std::string& report) {
        if (!dropToReader(report)) return;
        for (const Case& c : cases) {
          std::string out;
          const int e = Platform::ReadAttributeFile(AT_FDCWD, c.path.c_str(), 64, c.link, out, nullptr, c.expect);
          if (e != c.error || out != c.text)
            report += std::string(c.name) + ": errno " + std::to_string(e) + ", read \"" + out + "\"\n";
        }
      },
      30);
  EXPECT_EQ(report, "");
}

}  // namespace
