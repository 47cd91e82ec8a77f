// The copy started by pkexec becomes the invoking user at its start: every
// thread's ids are that user's, the permitted and bounding sets hold only
// the capabilities an administrator's action on a found item needs, and a
// thread has at most the right to read at rest. A guard for the user's own
// files empties the thread's set; an action's guard raises more for its
// scope and lowers it again. The drop is made in a forked child (it cannot
// be undone), as the root copy makes it; it needs root, and the test skips
// without it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QUrl>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "app/RootRelaunch.h"
#include "core/AppServices.h"
#include "core/AsInvokingUser.h"
#include "fs/Applications.h"
#include "fs/FileOps.h"
#include "fs/FolderItem.h"
#include "fs/FoundItemFs.h"
#include "fs/IconNames.h"
#include "fs/Ref.h"
#include "fs/Volumes.h"
#include "platform/DesktopEntry.h"
#include "platform/MimeApps.h"
#include "platform/Mountinfo.h"
#include "platform/Privileges.h"
#include "platform/Trash.h"
#include "results/FindResults.h"
#include "search/SaveableSearchInfo.h"
#include "ui/FolderChooser.h"
#include "windows/find/FindServices.h"
#include "windows/find/FindWin.h"
#include "zvtest/Swapper.h"
#include "zvtest/ChildReport.h"
#include "zvtest/TempTree.h"

namespace {

constexpr uid_t kUser = 65534;
constexpr uint64_t kRead = Privileges::kDacReadSearch;

struct TaskStatus {
  std::string name;
  std::string uids;
  uint64_t eff = ~uint64_t(0), prm = ~uint64_t(0), bnd = ~uint64_t(0);
};

TaskStatus statusOf(const std::string& path) {
  TaskStatus s;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon);
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    if (key == "Name") s.name = value;
    if (key == "Uid") s.uids = value;
    if (key == "CapEff") s.eff = std::stoull(value, nullptr, 16);
    if (key == "CapPrm") s.prm = std::stoull(value, nullptr, 16);
    if (key == "CapBnd") s.bnd = std::stoull(value, nullptr, 16);
  }
  return s;
}

std::vector<TaskStatus> everyThread() {
  std::vector<TaskStatus> all;
  DIR* d = ::opendir("/proc/self/task");
  if (!d) return all;
  while (const dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') all.push_back(statusOf(std::string("/proc/self/task/") + e->d_name + "/status"));
  ::closedir(d);
  return all;
}

TaskStatus thisThread() { return statusOf("/proc/thread-self/status"); }

std::string hex(uint64_t v) {
  std::ostringstream s;
  s << std::hex << v;
  return s.str();
}

// What a program started by the test writes into the FIFO `fifo`, until it
// closes its end (a bounded wait: a program that never came would leave the
// test hanging otherwise).
std::string answerOf(const std::string& fifo) {
  const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  std::string text;
  for (bool hung = false; fd >= 0 && !hung;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 60000) <= 0) break;
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) text.append(buf, size_t(n));
    hung = (p.revents & POLLHUP) != 0 && n <= 0;
  }
  if (fd >= 0) ::close(fd);
  return text;
}

#define CHILD_EXPECT(cond, what) \
  if (!(cond)) report += std::string(what) + "\n"

class RootCopyDrop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the drop is made from root: run the test as root to check it";
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
    GTEST_SKIP() << "ThreadSanitizer runs a thread of its own in a forked child, and the drop rightly refuses "
                    "to go on beside a thread whose capabilities it cannot drop";
#endif
#endif
    // A folder only root may enter, holding a file only root may read.
    tree.dir("root-only").text("root-only/secret", "root's").chmod("root-only/secret", 0600).chmod("root-only", 0700);
    ASSERT_EQ(::chown(tree.root().c_str(), 0, 0), 0);
    ::chmod(tree.root().c_str(), 0755);
  }
  // The drop as the root copy makes it, in the child.
  static bool drop(std::string& report) {
    ::setenv("PKEXEC_UID", std::to_string(kUser).c_str(), 1);
    ::unsetenv("SUDO_UID");
    std::string why;
    if (!RootRelaunch::BecomeInvokingUser(why)) {
      report += "the drop failed: " + why + "\n";
      return false;
    }
    return true;
  }
  zvtest::TempTree tree;
};

TEST_F(RootCopyDrop, EveryThreadIsTheUserWithAtMostTheRightToRead) {
  const std::string secret = tree.path("root-only/secret");
  const std::string report = zvtest::ChildReport([&](std::string& report) {
    if (!drop(report)) return;
    CHILD_EXPECT(Privileges::Dropped() && App::RunsAsRoot(), "the copy no longer knows it is root's");
    CHILD_EXPECT(App::InvokingUid() == kUser, "the invoking user changed");
    CHILD_EXPECT(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0, "the process is dumpable");
    // A reader thread beside this one (the GUI thread's role: nothing).
    std::mutex m;
    std::condition_variable cv;
    bool ready = false, done = false;
    std::string readerReport;
    std::thread reader([&] {
      Privileges::AtRest(Privileges::Role::Reader);
      std::string r;
      const int fd = ::open(secret.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) r += "the reader cannot read root's file\n";
      if (fd >= 0) ::close(fd);
      {
        App::AsInvokingUser asUser;
        if (!asUser.ok()) r += "AsInvokingUser failed\n";
        if (thisThread().eff != 0) r += "AsInvokingUser leaves CapEff " + hex(thisThread().eff) + "\n";
        if (::open(secret.c_str(), O_RDONLY | O_CLOEXEC) >= 0) r += "AsInvokingUser still reads root's file\n";
        {
          Privileges::Raise raised(Privileges::kDacOverride | Privileges::kFowner);
          const uint64_t want = Privileges::kDacOverride | Privileges::kFowner;
          if (!raised.ok() || thisThread().eff != want) r += "a raise inside gives " + hex(thisThread().eff) + "\n";
        }
        if (thisThread().eff != 0) r += "the raise's end leaves " + hex(thisThread().eff) + "\n";
      }
      if (thisThread().eff != kRead) r += "the reader's set after AsInvokingUser: " + hex(thisThread().eff) + "\n";
      {
        Privileges::Raise raised(Privileges::kDacOverride);
        if (thisThread().eff != (kRead | Privileges::kDacOverride))
          r += "the raise gives " + hex(thisThread().eff) + "\n";
      }
      if (thisThread().eff != kRead) r += "the raise's end leaves " + hex(thisThread().eff) + "\n";
      std::unique_lock<std::mutex> l(m);
      readerReport = r;
      ready = true;
      cv.notify_all();
      cv.wait(l, [&] { return done; });
    });
    {
      std::unique_lock<std::mutex> l(m);
      cv.wait(l, [&] { return ready; });
    }
    report += readerReport;
    const std::string user = std::to_string(kUser);
    const std::string allUser = user + "\t" + user + "\t" + user + "\t" + user;
    const std::vector<TaskStatus> threads = everyThread();
    CHILD_EXPECT(threads.size() == 2, "threads: " + std::to_string(threads.size()));
    int readers = 0;
    for (const TaskStatus& t : threads) {
      CHILD_EXPECT(t.uids == allUser, "Uid: " + t.uids);
      CHILD_EXPECT(t.eff == 0 || t.eff == kRead, "CapEff " + hex(t.eff));
      CHILD_EXPECT((t.prm & ~Privileges::kKept) == 0, "CapPrm " + hex(t.prm));
      CHILD_EXPECT((t.bnd & ~Privileges::kKept) == 0, "CapBnd " + hex(t.bnd));
      readers += t.eff == kRead ? 1 : 0;
    }
    CHILD_EXPECT(readers == 1, "threads with the right to read: " + std::to_string(readers));
    CHILD_EXPECT(thisThread().eff == 0, "this thread's CapEff " + hex(thisThread().eff));
    CHILD_EXPECT(::open(secret.c_str(), O_RDONLY | O_CLOEXEC) < 0, "a thread at rest reads root's file");
    // Nothing takes the rest back: not CAP_SYSLOG, not a capability the
    // bounding set dropped.
    CHILD_EXPECT(!Privileges::SetThreadEffective(uint64_t(1) << 21), "CAP_SYS_ADMIN could be raised");
    CHILD_EXPECT(::syscall(SYS_setresuid, 0, 0, 0) != 0, "a thread at rest became root again");
    {
      std::lock_guard<std::mutex> l(m);
      done = true;
      cv.notify_all();
    }
    reader.join();
  });
  EXPECT_EQ(report, "");
}

TEST_F(RootCopyDrop, AnActionsRaiseActsOnRootsFolderAndEndsWithItsScope) {
  const std::string folder = tree.path("root-only");
  const std::string report = zvtest::ChildReport([&](std::string& report) {
    if (!drop(report)) return;
    Privileges::AtRest(Privileges::Role::Reader);
    const int dirfd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    CHILD_EXPECT(dirfd >= 0, "the reader cannot hold root's folder");
    CHILD_EXPECT(::unlinkat(dirfd, "secret", 0) != 0, "a reader deletes in root's folder");
    {
      Privileges::Raise raised(Privileges::kDacOverride | Privileges::kFowner);
      CHILD_EXPECT(raised.ok(), "the raise failed");
      CHILD_EXPECT(::unlinkat(dirfd, "secret", 0) == 0, "the raised thread cannot delete in root's folder");
    }
    CHILD_EXPECT(thisThread().eff == kRead, "after the raise: CapEff " + hex(thisThread().eff));
    const int fd = ::openat(dirfd, "new", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    CHILD_EXPECT(fd < 0, "after the raise the thread still writes in root's folder");
    if (fd >= 0) ::close(fd);
    ::close(dirfd);
  });
  EXPECT_EQ(report, "");
  EXPECT_FALSE(std::filesystem::exists(tree.path("root-only/secret")));
}

// What the administrator does to root's items found in a folder only root
// may enter, on a thread at rest as the actions' jobs are (the right to
// read only): each action raises what it needs itself.
// The identity of the item at `path` as a search reads it.
struct stat identityOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

TEST_F(RootCopyDrop, TheAdministratorsActionsOnRootsItemsStillWork) {
  tree.text("root-only/hide", "").text("root-only/label", "").chmod("root-only/label", 0600);
  tree.dir("root-only/delete").text("root-only/delete/inner", "").chmod("root-only/delete", 0700);
  tree.text("root-only/trash", "").chmod("root-only/trash", 0644).dir("user-data").dir("roothome");
  tree.text("users-file", "");
  ASSERT_EQ(::chown(tree.path("user-data").c_str(), kUser, kUser), 0);
  ASSERT_EQ(::chown(tree.path("users-file").c_str(), kUser, kUser), 0);
  ::chmod(tree.path("roothome").c_str(), 0700);
  const bool xattrs = ::setxattr(tree.path("root-only/hide").c_str(), "user.zvtest", "1", 1, 0) == 0;
  const struct stat deleted = identityOf(tree.path("root-only/delete"));
  const struct stat trashed = identityOf(tree.path("root-only/trash"));
  const struct stat users = identityOf(tree.path("users-file"));
  const std::string report = zvtest::ChildReport([&](std::string& report) {
    ::setenv("XDG_DATA_HOME", tree.path("user-data").c_str(), 1);  // the user's trash
    if (!drop(report)) return;
    Privileges::SetRootChildEnvironment({"HOME=" + tree.path("roothome")});  // root's trash
    Files::UseInvokingUsersTrash();
    Privileges::AtRest(Privileges::Role::Reader);
    auto hide = MacFS::Ref::FromPOSIXPathNotFollowingSymlink(tree.path("root-only/hide"));
    CHILD_EXPECT(hide, "the item to hide is not found");
    if (hide) {
      hide->SetInvisible(true);
      CHILD_EXPECT(hide->LastErrCode() == MacFS::noErr, "Hide: " + std::to_string(hide->LastErrno()));
    }
    if (xattrs) {
      auto label = MacFS::Ref::FromPOSIXPathNotFollowingSymlink(tree.path("root-only/label"));
      CHILD_EXPECT(label, "the item to label is not found");
      if (label) {
        label->SetLabel(2);
        CHILD_EXPECT(label->LastErrCode() == MacFS::noErr, "label: " + std::to_string(label->LastErrno()));
      }
    }
    CHILD_EXPECT(
        Files::DeleteFolder(FolderItem(tree.path("root-only/delete")), deleted.st_dev, deleted.st_ino, false) == 0,
        "Delete Immediately");
    const Trash::Result toRoots =
        Trash::MoveToTrash(tree.path("root-only/trash"), Trash::Identity{trashed.st_dev, trashed.st_ino});
    CHILD_EXPECT(toRoots.outcome == Trash::Outcome::Moved, "Move to Trash: " + std::to_string(toRoots.err));
    const Trash::Result toUsers =
        Trash::MoveToTrash(tree.path("users-file"), Trash::Identity{users.st_dev, users.st_ino});
    CHILD_EXPECT(toUsers.outcome == Trash::Outcome::Moved, "Move to Trash, the user's: " + std::to_string(toUsers.err));
    CHILD_EXPECT(thisThread().eff == kRead, "after the actions: CapEff " + hex(thisThread().eff));
  });
  EXPECT_EQ(report, "");
  std::ifstream hidden(tree.path("root-only/.hidden"));
  std::string line;
  EXPECT_TRUE(std::getline(hidden, line) && line == "hide");
  struct stat st {};
  EXPECT_TRUE(::lstat(tree.path("root-only/.hidden").c_str(), &st) == 0 && st.st_uid == 0) << "the list stays root's";
  if (xattrs) EXPECT_GT(::getxattr(tree.path("root-only/label").c_str(), "user.xdg.tags", nullptr, 0), 0);
  EXPECT_FALSE(std::filesystem::exists(tree.path("root-only/delete")));
  EXPECT_FALSE(std::filesystem::exists(tree.path("root-only/trash")));
  // Root's item in root's own trash, made as root and open to root alone,
  // with root's info file: restorable there, nothing of it the user's.
  const std::string roots = tree.path("roothome/.local/share/Trash");
  EXPECT_TRUE(std::filesystem::exists(roots + "/files/trash"));
  EXPECT_TRUE(::lstat(roots.c_str(), &st) == 0 && st.st_uid == 0 && (st.st_mode & 0777) == 0700);
  EXPECT_TRUE(::lstat((roots + "/info/trash.trashinfo").c_str(), &st) == 0 && st.st_uid == 0 &&
              (st.st_mode & 0777) == 0600);
  EXPECT_FALSE(std::filesystem::exists(tree.path("user-data/Trash/files/trash")));
  EXPECT_FALSE(std::filesystem::exists(tree.path("user-data/Trash/info/trash.trashinfo")));
  // The user's own item in the user's trash, made as the user.
  EXPECT_TRUE(std::filesystem::exists(tree.path("user-data/Trash/files/users-file")));
  EXPECT_TRUE(::lstat(tree.path("user-data/Trash").c_str(), &st) == 0 && st.st_uid == kUser)
      << "the user's trash is the user's, made as the user";
}

// The invoking user steers nothing: after the search read the identity of
// the user's utree/d/victim.conf, the user moves utree/d away and puts a link
// to a folder of root's, holding root's victim.conf, in its place; or keeps
// exchanging the folder and such a link (the parent process, beside the
// dropped child) while the actions run. Move to Trash, Delete Immediately,
// Hide and a label are refused on the found identity or the link and never
// reach root's file.
TEST_F(RootCopyDrop, TheUsersLinkNeverSteersAnActionOntoRootsFile) {
  for (bool racing : {false, true}) {
    SCOPED_TRACE(racing);
    zvtest::TempTree t;
    ASSERT_EQ(::chmod(t.root().c_str(), 0755), 0);
    t.text("utree/d/victim.conf", "the user's").text("roots/victim.conf", "root's").chmod("roots/victim.conf", 0600);
    t.dir("user-data").dir("roothome").chmod("roothome", 0700).chmod("roots", 0700);
    for (const char* p : {"utree", "utree/d", "utree/d/victim.conf", "user-data"})
      ASSERT_EQ(::chown(t.path(p).c_str(), kUser, kUser), 0);
    const struct stat found = identityOf(t.path("utree/d/victim.conf"));
    t.link("utree/swap", t.path("roots"));
    ASSERT_EQ(::lchown(t.path("utree/swap").c_str(), kUser, kUser), 0);
    std::optional<zvtest::Swapper> swapper;
    if (racing) {
      swapper.emplace(t.path("utree/d"), t.path("utree/swap"));
    } else {
      ASSERT_EQ(::rename(t.path("utree/d").c_str(), t.path("utree/d.real").c_str()), 0);
      ASSERT_EQ(::rename(t.path("utree/swap").c_str(), t.path("utree/d").c_str()), 0);
    }
    const std::string path = t.path("utree/d/victim.conf");
    const std::string report = zvtest::ChildReport([&](std::string& report) {
      ::setenv("XDG_DATA_HOME", t.path("user-data").c_str(), 1);
      if (!drop(report)) return;
      Privileges::SetRootChildEnvironment({"HOME=" + t.path("roothome")});
      Files::UseInvokingUsersTrash();
      Privileges::AtRest(Privileges::Role::Reader);
      for (int round = 0; round < (racing ? 200 : 1); ++round) {
        MacFS::Ref ref = MacFS::Ref::FromKnown(path, found.st_dev, found.st_ino);
        ref.SetLabel(2);
        ref.SetInvisible(true);
        Files::DeleteFolder(FolderItem(path), found.st_dev, found.st_ino, true);
        Trash::MoveToTrash(path, Trash::Identity{found.st_dev, found.st_ino});
      }
    });
    if (swapper) swapper->stop();
    EXPECT_EQ(report, "");
    struct stat st {};
    ASSERT_EQ(::lstat(t.path("roots/victim.conf").c_str(), &st), 0) << "root's file was moved or deleted";
    EXPECT_LT(::lgetxattr(t.path("roots/victim.conf").c_str(), "user.xdg.tags", nullptr, 0), 0);
    EXPECT_FALSE(std::filesystem::exists(t.path("roots/.hidden")));
    EXPECT_FALSE(std::filesystem::exists(t.path("roothome/.local/share/Trash/files/victim.conf")));
    EXPECT_FALSE(std::filesystem::exists(t.path("user-data/Trash/files/victim.conf")) && !racing);
  }
}

// An item the administrator hid in a folder only root may enter stays
// hidden to the copy: the readers of the lists (the walk's, the found
// items') read root's list with their right to read, which the user lacks.
TEST_F(RootCopyDrop, AnItemHiddenInRootsFolderReadsHiddenToTheReaders) {
  tree.text("root-only/hidden-one", "");
  const std::string folder = tree.path("root-only");
  const std::string report = zvtest::ChildReport([&](std::string& report) {
    if (!drop(report)) return;
    Privileges::AtRest(Privileges::Role::Reader);
    auto ref = MacFS::Ref::FromPOSIXPathNotFollowingSymlink(folder + "/hidden-one");
    CHILD_EXPECT(ref, "the item is not found");
    if (!ref) return;
    ref->SetInvisible(true);
    CHILD_EXPECT(ref->LastErrCode() == MacFS::noErr, "Hide: " + std::to_string(ref->LastErrno()));
    const std::vector<std::string> listed{"hidden-one"};
    CHILD_EXPECT(FoundItemFs::HiddenList(folder) == listed, "a results window reads the item visible");
    const int dirfd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    CHILD_EXPECT(dirfd >= 0 && MacFS::HiddenList::Load(dirfd).names() == listed, "the walk reads the item visible");
    if (dirfd >= 0) ::close(dirfd);
    CHILD_EXPECT(ref->Invisible(), "the item reads visible");
    CHILD_EXPECT(thisThread().eff == kRead, "after reading: CapEff " + hex(thisThread().eff));
  });
  EXPECT_EQ(report, "");
}

// A saved search naming the user's folder and a folder inside one only root
// may enter, opened in the root copy: the places are the two folders named,
// as in the user's copy, not the root-only folder's parent; the search
// finds what lies in them and nothing beside them in root's folder.
TEST_F(RootCopyDrop, RestoredPlacesAreTheFoldersTheSearchNames) {
  tree.text("udocs/inside-users.txt", "").text("root-only/secret-folder/inside-roots.txt", "");
  tree.text("root-only/outside-roots.txt", "").chmod("root-only/secret-folder", 0700);
  const std::string users = tree.path("udocs"), roots = tree.path("root-only/secret-folder");
  const std::string report = zvtest::ChildReport(
      [&](std::string& report) {
        if (!drop(report)) return;
        std::vector<std::string> found;
        bool ended = false;
        FindServices::SetOpenResultsHook([&](std::shared_ptr<FindResults> r, std::shared_ptr<SaveableSearchInfo>) {
          for (const FolderItem& f : r->AllFolderItems()) found.push_back(f.NativePath());
          ended = true;
        });
        auto doc = std::make_shared<SaveableSearchInfo>();
        doc->SetTitleAndArgs("", {users, roots, "-", "0\t9\tside", "-"});
        auto* window = new FindWin;
        window->DoFindFromSavedInfo(doc, true, true, false);
        CHILD_EXPECT(window->wherePop()->currentText() == "inside: udocs, secret-folder",
                     "the pop-up reads " + window->wherePop()->currentText().toStdString());
        const std::vector<std::string> places{users, roots};
        const std::vector<std::string> saved = window->CurrentSearchInfo()->ArgsSearchPaths;
        CHILD_EXPECT(saved == places, "the window's places: " + (saved.empty() ? "none" : saved.back()));
        // The search the window starts by itself, to its end.
        QElapsedTimer waited;
        waited.start();
        while (!ended && waited.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::sort(found.begin(), found.end());
        const std::vector<std::string> inside{tree.path("root-only/secret-folder/inside-roots.txt"),
                                              tree.path("udocs/inside-users.txt")};
        CHILD_EXPECT(ended, "the search did not end");
        for (const std::string& f : found) CHILD_EXPECT(f == inside[0] || f == inside[1], "found " + f);
        CHILD_EXPECT(found == inside, "found " + std::to_string(found.size()) + " items");
        delete window;
        FindServices::SetOpenResultsHook({});
      },
      60);
  EXPECT_EQ(report, "");
}

// The folder chooser of the root copy browses into folders only root may
// enter (and up again) and takes one typed there before it was ever listed,
// and writes nothing. The GUI thread rests with nothing, a chooser open or
// not: the chooser's listing thread reads with the right.
TEST_F(RootCopyDrop, TheFolderChooserBrowsesAndTakesAFolderOnlyRootMayEnter) {
  tree.dir("root-only/inner/deeper");
  const QString folder = QString::fromStdString(tree.path("root-only"));
  const QString inner = QString::fromStdString(tree.path("root-only/inner"));
  const QString deeper = QString::fromStdString(tree.path("root-only/inner/deeper"));
  const std::string report = zvtest::ChildReport([&](std::string& report) {
    ::alarm(60);  // a question nobody answers ends the child instead of the run
    if (!drop(report)) return;
    CHILD_EXPECT(thisThread().eff == 0, "the GUI thread rests with CapEff " + hex(thisThread().eff));
    // Browsing: each folder entered lists its folders.
    QFileDialog* browsing = UI::MakeFolderChooser(nullptr);
    CHILD_EXPECT(browsing->testOption(QFileDialog::ReadOnly), "the chooser may make, rename or delete folders");
    CHILD_EXPECT(thisThread().eff == 0, "with a chooser open the GUI thread has CapEff " + hex(thisThread().eff));
    auto* model = browsing->findChild<QFileSystemModel*>();
    CHILD_EXPECT(model, "no model");
    if (!model) return;
    for (const auto& [entered, listed] : {std::pair{folder, QString("inner")}, std::pair{inner, QString("deeper")}}) {
      browsing->setDirectory(entered);
      QElapsedTimer waited;
      waited.start();
      while (model->rowCount(model->index(entered)) == 0 && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      const QModelIndex first = model->index(0, 0, model->index(entered));
      CHILD_EXPECT(browsing->directory().absolutePath() == entered, "not entered: " + entered.toStdString());
      CHILD_EXPECT(first.isValid() && first.data().toString() == listed, "lists nothing: " + entered.toStdString());
    }
    // Up again, into the folder only root may enter.
    auto* up = browsing->findChild<QAbstractButton*>(QStringLiteral("toParentButton"));
    CHILD_EXPECT(up && up->isEnabled(), "the parent button is off inside root's folder");
    if (up) up->click();
    CHILD_EXPECT(browsing->directory().absolutePath() == folder, "not up in " + folder.toStdString());
    delete browsing;
    CHILD_EXPECT(thisThread().eff == 0, "the chooser's end leaves CapEff " + hex(thisThread().eff));
    // Opened again where the last choice was: that folder, level by level.
    QFileDialog* reopened = UI::MakeFolderChooser(nullptr);
    UI::SetFolderChooserPlace(reopened, deeper);
    {
      QElapsedTimer waited;
      waited.start();
      while (reopened->directory().absolutePath() != deeper && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    CHILD_EXPECT(reopened->directory().absolutePath() == deeper,
                 "opened in " + reopened->directory().absolutePath().toStdString());
    delete reopened;
    // Typing: a folder its model never listed.
    QFileDialog* typing = UI::MakeFolderChooser(nullptr);
    auto* typed = typing->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* buttons = typing->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QAbstractButton* choose = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
    CHILD_EXPECT(typed && choose, "no name field or Choose button");
    if (!typed || !choose) return;
    typed->setText(deeper);
    CHILD_EXPECT(choose->isEnabled(), "Choose is off for the typed folder");
    // Qt's dialog asks "Directory not found" in a loop of its own: the
    // question is answered (and reported) from inside it.
    QString asked;
    QTimer::singleShot(0, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        asked = box->text();
        box->reject();
      }
    });
    choose->click();
    CHILD_EXPECT(asked.isEmpty(), "the chooser asked: " + asked.toStdString());
    CHILD_EXPECT(typing->result() == QDialog::Accepted, "the typed folder is not taken");
    CHILD_EXPECT(typing->selectedFiles() == QStringList{deeper}, "another folder is taken");
    delete typing;
  });
  EXPECT_EQ(report, "");
}

// The root copy's chooser lists with the right to read, so a link is not
// offered in it: a user's link to root's folder is neither shown as a
// folder nor gone through, while the folder beside it is listed.
TEST_F(RootCopyDrop, TheFolderChooserOffersNoLinkToGoThrough) {
  tree.dir("users/plain").link("users/to-root", tree.path("root-only"));
  ASSERT_EQ(::chown(tree.path("users").c_str(), kUser, kUser), 0);
  ASSERT_EQ(::chown(tree.path("users/plain").c_str(), kUser, kUser), 0);
  ASSERT_EQ(::lchown(tree.path("users/to-root").c_str(), kUser, kUser), 0);
  const QString users = QString::fromStdString(tree.path("users"));
  const std::string report = zvtest::ChildReport([&](std::string& report) {
    ::alarm(60);
    if (!drop(report)) return;
    QFileDialog* chooser = UI::MakeFolderChooser(nullptr);
    auto* model = chooser->findChild<QFileSystemModel*>();
    CHILD_EXPECT(model, "no model");
    if (!model) return;
    bool loaded = false;
    QObject::connect(model, &QFileSystemModel::directoryLoaded, [&](const QString& path) { loaded |= path == users; });
    chooser->setDirectory(users);
    QElapsedTimer waited;
    waited.start();
    while (!loaded && waited.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    CHILD_EXPECT(loaded, "the user's folder was not listed");
    QStringList shown;
    const QModelIndex parent = model->index(users);
    for (int row = 0; row < model->rowCount(parent); ++row) shown << model->index(row, 0, parent).data().toString();
    CHILD_EXPECT(shown == QStringList{"plain"}, "shown: " + shown.join(", ").toStdString());
    delete chooser;
  });
  EXPECT_EQ(report, "");
}

// The chooser's places are the invoking user's, read and looked at as that
// user: the user's folders of user-dirs.dirs and bookmarks, a link taken to
// the folder it leads to (the chooser goes through none), a folder only root
// may list left out, and a bookmarks file only root may read not read.
TEST_F(RootCopyDrop, TheFolderChoosersPlacesAreTheUsersReadAsTheUser) {
  tree.dir("home/Desktop").dir("home/Documents").dir("home/Projects").dir("home/.config/gtk-3.0");
  tree.link("home/to-projects", tree.path("home/Projects")).link("home/to-root", tree.path("root-only"));
  tree.text("home/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
  tree.text("home/.config/gtk-3.0/bookmarks", "file://" + tree.path("home/to-projects") + "\nfile://" +
                                                  tree.path("home/to-root") + "\nfile://" + tree.path("root-only") +
                                                  "\n");
  for (const char* own : {"home", "home/Desktop", "home/Documents", "home/Projects", "home/.config",
                          "home/.config/gtk-3.0", "home/.config/user-dirs.dirs", "home/.config/gtk-3.0/bookmarks"})
    ASSERT_EQ(::chown(tree.path(own).c_str(), kUser, kUser), 0);
  for (const char* own : {"home/to-projects", "home/to-root"})
    ASSERT_EQ(::lchown(tree.path(own).c_str(), kUser, kUser), 0);
  const std::string home = tree.path("home");
  const auto places = [&] {
    std::string shown;
    const std::string report = zvtest::ChildReport([&](std::string& report) {
      ::alarm(60);
      if (!drop(report)) return;
      App::SetInvokingUsersFolders({home, home + "/.config", home + "/.local/share", home + "/.cache"});
      QFileDialog* chooser = UI::MakeFolderChooser(nullptr);
      CHILD_EXPECT(thisThread().eff == 0, "the chooser leaves CapEff " + hex(thisThread().eff));
      for (const QUrl& url : chooser->sidebarUrls()) {
        const std::string path = url.toLocalFile().toStdString();
        // The machine's own mounts for the user may follow.
        if (path.empty() || path.rfind(home, 0) == 0 || path.rfind(tree.root(), 0) == 0)
          report += (path.empty() ? std::string("Computer") : path.substr(tree.root().size())) + "\n";
      }
      delete chooser;
    });
    return report;
  };
  EXPECT_EQ(places(), "Computer\n/home\n/home/Desktop\n/home/Documents\n/home/Projects\n");
  ASSERT_EQ(::chown(tree.path("home/.config/gtk-3.0/bookmarks").c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(tree.path("home/.config/gtk-3.0/bookmarks").c_str(), 0600), 0);
  EXPECT_EQ(places(), "Computer\n/home\n/home/Desktop\n/home/Documents\n") << "a file only root may read was read";
}

// Choose takes what Return takes: a link to a folder, or a path through
// one, typed in a listed folder turns Choose on, though Qt, which lists no
// link there, turned it off while the path named nothing yet and keeps it
// off.
TEST_F(RootCopyDrop, TheFolderChoosersChooseTakesWhatReturnTakes) {
  tree.dir("users/plain/inner").link("users/to-plain", tree.path("users/plain"));
  ASSERT_EQ(::chown(tree.path("users").c_str(), kUser, kUser), 0);
  const QString users = QString::fromStdString(tree.path("users"));
  for (const QString& typed : {QString("to-plain"), users + "/to-plain/", users + "/to-plain/inner"}) {
    const QString taken = QDir::cleanPath(typed.startsWith(u'/') ? typed : users + "/" + typed);
    const std::string report = zvtest::ChildReport([&](std::string& report) {
      ::alarm(60);
      if (!drop(report)) return;
      QFileDialog* chooser = UI::MakeFolderChooser(nullptr);
      // The user's folder listed, as where the user types.
      auto* model = chooser->findChild<QFileSystemModel*>();
      bool loaded = false;
      if (model)
        QObject::connect(model, &QFileSystemModel::directoryLoaded,
                         [&](const QString& path) { loaded |= path == users; });
      UI::SetFolderChooserPlace(chooser, users);
      QElapsedTimer waited;
      waited.start();
      while (!loaded && waited.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      CHILD_EXPECT(loaded, "the user's folder was not listed");
      auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      auto* buttons = chooser->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
      QAbstractButton* choose = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
      CHILD_EXPECT(name && choose, "no name field or Choose button");
      if (!name || !choose) return;
      name->setText(typed.chopped(3));  // no folder yet: Choose goes off
      CHILD_EXPECT(!choose->isEnabled(), "Choose is on for a path that names nothing");
      name->setText(typed);
      CHILD_EXPECT(choose->isEnabled(), "Choose is off for a folder typed through a link");
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QCoreApplication::sendEvent(name, &enter);
      CHILD_EXPECT(chooser->result() == QDialog::Accepted, "Return does not take it");
      CHILD_EXPECT(chooser->selectedFiles().size() == 1 && QDir::cleanPath(chooser->selectedFiles().front()) == taken,
                   "another folder is taken: " + chooser->selectedFiles().join(", ").toStdString());
      delete chooser;
    });
    EXPECT_EQ(report, "") << typed.toStdString();
  }
}

TEST_F(RootCopyDrop, AProgramStartedAsRootGetsRootsIdsAndNothingMore) {
  const std::string report = zvtest::ChildReport([&](std::string& report) {
    if (!drop(report)) return;
    const std::string out = zvtest::ChildReport([](std::string& r) {
      if (!Privileges::RegainRootInChild()) {
        r += "root's ids were not taken back\n";
        return;
      }
      const TaskStatus t = thisThread();
      if (t.uids != "0\t0\t0\t0") r += "Uid: " + t.uids + "\n";
      if ((t.prm & ~Privileges::kKept) != 0) r += "CapPrm " + hex(t.prm) + "\n";
      if ((t.bnd & ~Privileges::kKept) != 0) r += "CapBnd " + hex(t.bnd) + "\n";
    });
    report += out;
    bool rootHome = false;
    for (char* const* e = Privileges::RootChildEnvironment(); e && *e; ++e)
      if (std::string(*e) == "HOME=/root") rootHome = true;
    CHILD_EXPECT(rootHome, "the programs started as root do not get root's home");
  });
  EXPECT_EQ(report, "");
}

// Open and Open With start the program as root, as the administrator asked,
// with root's home, and with no more than the kept capabilities.
TEST_F(RootCopyDrop, OpenStartsTheProgramAsRootWithRootsHome) {
  const std::string fifo = tree.path("answer");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(fifo.c_str(), 0666), 0);
  const std::string report = zvtest::ChildReport([&](std::string& report) {
    if (!drop(report)) return;
    const int e = DesktopEntry::SpawnDetached(
        {"/bin/sh", "-c", "{ id -u; grep CapBnd /proc/self/status | cut -f2; echo \"$HOME\"; } > '" + fifo + "'"});
    CHILD_EXPECT(e == 0, "the program did not start: " + std::to_string(e));
    if (e != 0) return;
    const std::string text = answerOf(fifo);
    CHILD_EXPECT(text == "0\n00000000000000ff\n/root\n", "the program says: " + text);
  });
  EXPECT_EQ(report, "");
}

// The program Open starts as root is chosen by root's associations, never
// by entries the user wrote; the copy's own HOME is root's too, as pkexec
// hands it over.
TEST_F(RootCopyDrop, WhatOpenStartsIsChosenByRootsAssociations) {
  tree.dir("roots-home");
  const std::string report = zvtest::ChildReport([&](std::string& report) {
    ::setenv("XDG_DATA_HOME", "/home/someone/.local/share", 1);
    ::setenv("XDG_CONFIG_HOME", "/home/someone/.config", 1);
    if (!drop(report)) return;
    RootRelaunch::PrepareRootEnvironment(tree.path("roots-home"));
    const MimeApps::Dirs dirs = MimeApps::DirsFromEnvironment();
    CHILD_EXPECT(dirs.configHome == tree.path("roots-home") + "/.config", "config: " + dirs.configHome);
    CHILD_EXPECT(dirs.dataHome == tree.path("roots-home") + "/.local/share", "data: " + dirs.dataHome);
    const char* home = std::getenv("HOME");
    CHILD_EXPECT(home && std::string(home) == tree.path("roots-home"), "the copy's own HOME is not root's");
  });
  EXPECT_EQ(report, "");
}

// The user's MIME data decides nothing in the root copy: a package of the
// user's that makes "*.txt" an image (with the words of a text file) leaves
// the type of the user's text file, its kind and the types its program is
// chosen by as the system says; the copy's own files stay in the user's
// data folder.
TEST_F(RootCopyDrop, TheUsersMimeDataNamesNoTypeOfTheRootCopy) {
  tree.dir("roots-home")
      .text("user-data/mime/packages/planted.xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
            "  <mime-type type=\"image/png\">\n"
            "    <comment>Plain text document</comment>\n"
            "    <glob pattern=\"*.txt\" weight=\"100\"/>\n"
            "  </mime-type>\n"
            "</mime-info>\n")
      .text("notes.txt", "a few words\n");
  const std::string report = zvtest::ChildReport([&](std::string& report) {
    ::setenv("XDG_DATA_HOME", tree.path("user-data").c_str(), 1);
    ::unsetenv("XDG_DATA_DIRS");
    if (!drop(report)) return;
    RootRelaunch::PrepareRootEnvironment(tree.path("roots-home"));
    const std::string notes = tree.path("notes.txt");
    const QString type = Icons::MimeTypeNameOfPath(notes);
    CHILD_EXPECT(type == QLatin1String("text/plain"), "the type is " + type.toStdString());
    CHILD_EXPECT(Icons::KindOfPath(notes) != "Plain text document", "the kind is the user's");
    const std::vector<std::string> types = LaunchServices::MimeTypesOf(notes);
    CHILD_EXPECT(std::find(types.begin(), types.end(), "image/png") == types.end(),
                 "the program is chosen for an image");
    CHILD_EXPECT(App::DataFolder() == tree.path("user-data"), "the copy's own files moved to " + App::DataFolder());
  });
  EXPECT_EQ(report, "");
}

// Open in the root copy on a path the invoking user can change: the user
// swaps a folder of it for a link to root's folder once the program runs,
// before it opens the path. Root's file is never what it opens: on such a
// path the program runs as the user. On a path only root can change it
// runs as root, as before, and opens root's file.
TEST_F(RootCopyDrop, OpenNeverReachesRootsFileThroughAPathTheUserChanges) {
  tree.dir("user/d")
      .text("user/d/pic.txt", "the user's")
      .text("root-only/pic.txt", "root's")
      .chmod("root-only/pic.txt", 0600)
      .text("system/pic.txt", "the system's");
  for (const char* p : {"user", "user/d", "user/d/pic.txt"}) ASSERT_EQ(::chown(tree.path(p).c_str(), kUser, kUser), 0);
  const std::string go = tree.path("go"), answer = tree.path("answer");
  for (const std::string& fifo : {go, answer}) {
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(fifo.c_str(), 0666), 0);
  }
  // The program waits for the word to go on, then opens the path it got;
  // it also reads descriptor 9, where the copy holds root's file open.
  tree.text("open-later",
            "#!/bin/sh\nread word < '" + go + "'\n{ id -u; cat \"$1\"; cat <&9; } > '" + answer + "' 2>/dev/null\n")
      .chmod("open-later", 0755);
  struct Case {
    const char* item;
    bool swap;  // the user swaps "user/d" for a link to "root-only" once the program runs
    const char* opened;
  };
  for (const Case& c :
       {Case{"user/d/pic.txt", true, "65534\n"}, Case{"user/d/pic.txt", false, "65534\nthe user's"},
        Case{"system/pic.txt", false, "0\nthe system's"}, Case{"root-only/pic.txt", false, "0\nroot's"}}) {
    SCOPED_TRACE(std::string(c.item) + (c.swap ? ", swapped" : ""));
    const std::string report = zvtest::ChildReport([&](std::string& report) {
      if (!drop(report)) return;
      Privileges::AtRest(Privileges::Role::Reader);  // as Open's job ("zv-open") runs
      // A descriptor some thread opened without O_CLOEXEC reaches no program.
      const int held = ::open(tree.path("root-only/pic.txt").c_str(), O_RDONLY);
      CHILD_EXPECT(held >= 0 && ::dup2(held, 9) == 9, "root's file not held");
      const int32_t status =
          LaunchServices::OpenItemsWithApp({FolderItem(tree.path(c.item))}, FolderItem(tree.path("open-later")), 1);
      CHILD_EXPECT(status == 0, "not opened: " + std::to_string(status));
      if (status != 0) return;
      if (c.swap) {
        App::AsInvokingUser asUser;
        CHILD_EXPECT(::rename(tree.path("user/d").c_str(), tree.path("user/d.old").c_str()) == 0 &&
                         ::symlink(tree.path("root-only").c_str(), tree.path("user/d").c_str()) == 0,
                     "the user could not swap the folder");
      }
      // The word stays in the FIFO while this end is open (O_RDWR never waits).
      const int word = ::open(go.c_str(), O_RDWR | O_CLOEXEC);
      CHILD_EXPECT(word >= 0 && ::write(word, "go\n", 3) == 3, "no word to go on");
      const std::string text = answerOf(answer);
      if (word >= 0) ::close(word);
      CHILD_EXPECT(text == c.opened, "the program opened: " + text);
    });
    EXPECT_EQ(report, "");
    if (c.swap) {
      ASSERT_EQ(::unlink(tree.path("user/d").c_str()), 0);
      ASSERT_EQ(::rename(tree.path("user/d.old").c_str(), tree.path("user/d").c_str()), 0);
    }
  }
}

// Open in the root copy runs the program as root only on a path nobody but
// root can change. A third user's folder, a folder another user may write
// through an ACL entry, and a file system whose owners a FUSE server, a
// network server or a user decides (as the mount table says) all send the
// program to the invoking user. Root's file in a folder of the user's, which
// the user cannot read, goes to no program: it is named with why, and the
// user's own file beside it still opens.
TEST_F(RootCopyDrop, OpenRunsAsRootOnlyWhereNobodyButRootCanChangeThePath) {
  constexpr uid_t kThird = 4242;  // a third ordinary user
  tree.dir("third/d")
      .text("third/d/pic.txt", "third's")
      .dir("acl")
      .text("acl/pic.txt", "acl's")
      .text("system/pic.txt", "the system's")
      .dir("user")
      .text("user/mine.txt", "the user's")
      .text("user/roots.txt", "root's")
      .chmod("user/roots.txt", 0600);
  for (const char* p : {"third", "third/d"}) ASSERT_EQ(::chown(tree.path(p).c_str(), kThird, kThird), 0);
  for (const char* p : {"user", "user/mine.txt"}) ASSERT_EQ(::chown(tree.path(p).c_str(), kUser, kUser), 0);
  // user:4242:rwx, with a mask that lets it write.
  std::string acl("\x02\0\0\0", 4);
  for (const auto& [tag, perm, id] : {std::tuple<uint16_t, uint16_t, uint32_t>{0x01, 7, ~0u},
                                      {0x02, 7, kThird},
                                      {0x04, 5, ~0u},
                                      {0x10, 7, ~0u},
                                      {0x20, 5, ~0u}})
    for (uint32_t v : {uint32_t(tag) | uint32_t(perm) << 16, id})
      for (int i = 0; i < 4; ++i) acl.push_back(char((v >> (8 * i)) & 0xff));
  ASSERT_EQ(::setxattr(tree.path("acl").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0)
      << std::strerror(errno);
  const std::string answer = tree.path("answer");
  ASSERT_EQ(::mkfifo(answer.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(answer.c_str(), 0666), 0);
  tree.text("report", "#!/bin/sh\n{ id -u; for f; do cat \"$f\"; echo; done; } > '" + answer + "' 2>/dev/null\n")
      .chmod("report", 0755);
  // The mount table with the tree's mount another file system.
  struct statx sx {};
  ASSERT_EQ(::statx(AT_FDCWD, tree.root().c_str(), 0, STATX_MNT_ID, &sx), 0);
  const std::string mountinfo = Platform::ReadMountinfoText();
  const auto mountedAs = [&](const std::string& fs) {
    std::istringstream in(mountinfo);
    std::string out;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(std::to_string(sx.stx_mnt_id) + " ", 0) == 0) line = line.substr(0, line.find(" - ") + 3) + fs;
      out += line + "\n";
    }
    return out;
  };
  struct Case {
    std::vector<const char*> items;
    const char* mount;  // the tree's file system; empty: as it is
    const char* opened;
    const char* notOpened;
  };
  for (const Case& c : {
           Case{{"system/pic.txt"}, "", "0\nthe system's\n", ""},
           Case{{"third/d/pic.txt"}, "", "65534\nthird's\n", ""},
           Case{{"acl/pic.txt"}, "", "65534\nacl's\n", ""},
           Case{{"system/pic.txt"},
                "fuse.zvfs zvfs rw,user_id=1000,group_id=1000,allow_other",
                "65534\nthe system's\n",
                ""},
           Case{{"system/pic.txt"}, "fuse /dev/fuse rw,user_id=0,group_id=0", "65534\nthe system's\n", ""},
           Case{{"system/pic.txt"}, "nfs4 server:/export rw,vers=4.2", "65534\nthe system's\n", ""},
           Case{{"system/pic.txt"}, "ext4 /dev/sdb1 rw,user_id=1000", "65534\nthe system's\n", ""},
           Case{{"user/mine.txt", "user/roots.txt"}, "", "65534\nthe user's\n", "user/roots.txt"},
       }) {
    SCOPED_TRACE(std::string(c.items.front()) + " on " + (*c.mount ? c.mount : "the tree's own file system"));
    const std::string report = zvtest::ChildReport([&](std::string& report) {
      if (*c.mount) MacFS::VolumeList::SetMountinfoForTesting(mountedAs(c.mount));
      if (!drop(report)) return;
      Privileges::AtRest(Privileges::Role::Reader);  // as Open's job ("zv-open") runs
      std::vector<FolderItem> items;
      for (const char* item : c.items) items.emplace_back(tree.path(item));
      std::vector<Files::ItemFailure> notOpened;
      const int32_t status = LaunchServices::OpenItemsWithApp(items, FolderItem(tree.path("report")), 1, &notOpened);
      CHILD_EXPECT(status == 0, "not opened: " + std::to_string(status));
      const std::string text = answerOf(answer);
      CHILD_EXPECT(text == c.opened, "the program opened: " + text);
      std::string said;
      for (const Files::ItemFailure& f : notOpened)
        said += f.item.NativePath() + (f.err == EACCES ? "" : " (" + std::to_string(f.err) + ")");
      CHILD_EXPECT(said == (*c.notOpened ? tree.path(c.notOpened) : ""), "not opened: " + said);
    });
    EXPECT_EQ(report, "");
  }
}

// The user who starts Find All under `taskset -c N prlimit --nofile=130:4096`
// does not lay out the copy's walk: the copy, now the user, has a
// descriptor limit of its own (soft as hard; at least the floor where root
// may raise a hard limit, as with CAP_SYS_RESOURCE) and may run on every
// CPU the test process may. A program it starts as root makes nothing
// others may write, whatever the user's umask.
TEST_F(RootCopyDrop, TheCopyKeepsNeitherTheUsersLimitsNorTheUsersCoresNorUmask) {
  const bool mayRaise = (statusOf("/proc/self/status").eff >> 24) & 1;
  cpu_set_t before;
  CPU_ZERO(&before);
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  const std::string report = zvtest::ChildReport([&](std::string& report) {
    struct rlimit users {};
    ::getrlimit(RLIMIT_NOFILE, &users);
    users = {130, std::min<rlim_t>(users.rlim_max, 4096)};
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ::umask(0);
    CHILD_EXPECT(::setrlimit(RLIMIT_NOFILE, &users) == 0 && ::sched_setaffinity(0, sizeof one, &one) == 0,
                 "the user's settings could not be made");
    if (!drop(report)) return;
    struct rlimit now {};
    ::getrlimit(RLIMIT_NOFILE, &now);
    CHILD_EXPECT(now.rlim_cur == now.rlim_max && now.rlim_cur >= (mayRaise ? 8192 : users.rlim_max),
                 "descriptors " + std::to_string(now.rlim_cur) + ":" + std::to_string(now.rlim_max));
    cpu_set_t after, both;
    CPU_ZERO(&after);
    ::sched_getaffinity(0, sizeof after, &after);
    CPU_AND(&both, &before, &after);
    CHILD_EXPECT(CPU_EQUAL(&both, &before), "runs on " + std::to_string(CPU_COUNT(&after)) + " of " +
                                                std::to_string(CPU_COUNT(&before)) + " CPUs");
    report += zvtest::ChildReport([](std::string& r) {
      if (!Privileges::RegainRootInChild()) r += "root's ids were not taken back\n";
      const mode_t mask = ::umask(0);
      if ((mask & 022) != 022) r += "a program started as root has the umask " + std::to_string(mask) + "\n";
    });
  });
  EXPECT_EQ(report, "");
}

TEST_F(RootCopyDrop, WithoutAUserToBecomeTheCopyDoesNotGoOn) {
  for (const char* value : {"", "abc", "-1", "12x", "3999999"}) {
    SCOPED_TRACE(value);
    const std::string report = zvtest::ChildReport([&](std::string& report) {
      ::setenv("PKEXEC_UID", value, 1);
      std::string why;
      CHILD_EXPECT(!RootRelaunch::BecomeInvokingUser(why), "became someone");
      CHILD_EXPECT(!why.empty(), "no reason given");
      CHILD_EXPECT(why.find('\n') == std::string::npos, "more than one line");
      CHILD_EXPECT(!Privileges::Dropped(), "counts as dropped");
    });
    EXPECT_EQ(report, "");
  }
}

}  // namespace
