// The copy relaunched with administrator rights: recognised by effective
// user 0 together with PKEXEC_UID/SUDO_UID, and every file it writes in the
// user's folders goes back to the user. These tests run only as root (CI and
// development do); they set the variables pkexec or sudo would leave.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

#include "core/AppServices.h"
#include "core/Exceptions.h"
#include "core/SmartPreferences.h"
#include "zvtest/TempTree.h"

namespace {

constexpr uid_t kUser = 65534;

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class RootCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    unsetenv("PKEXEC_UID");
    unsetenv("SUDO_UID");
    unsetenv("SUDO_GID");
  }
  void TearDown() override {
    unsetenv("PKEXEC_UID");
    unsetenv("SUDO_UID");
    unsetenv("SUDO_GID");
    Exceptions::ResetForTesting();
  }
  static uid_t ownerOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : uid_t(-1);
  }
};

TEST_F(RootCopyTest, APlainRootShellIsANormalCopy) {
  EXPECT_FALSE(App::RunsAsRoot());
  EXPECT_EQ(App::InvokingUid(), ::getuid());
  setenv("PKEXEC_UID", "65534", 1);
  EXPECT_TRUE(App::RunsAsRoot());
  EXPECT_EQ(App::InvokingUid(), kUser);
  unsetenv("PKEXEC_UID");
  setenv("SUDO_UID", "1234", 1);
  setenv("SUDO_GID", "99", 1);
  EXPECT_TRUE(App::RunsAsRoot());
  EXPECT_EQ(App::InvokingUid(), uid_t(1234));
  EXPECT_EQ(App::InvokingGid(), gid_t(99));
  setenv("SUDO_UID", "not a number", 1);
  EXPECT_FALSE(App::RunsAsRoot());
}

TEST_F(RootCopyTest, ThePreferenceFileGoesBackToTheUser) {
  zvtest::TempTree t;
  ASSERT_EQ(::chown(t.root().c_str(), kUser, kUser), 0);  // the user's own folder
  setenv("PKEXEC_UID", "65534", 1);
  SmartPreferences s(SmartPreferences::FilePath{t.path("conf/org.zelvane.Zelvane.plist")});
  s.SetValue("k", PlistValue(1));
  ASSERT_TRUE(s.Sync(false));
  EXPECT_EQ(ownerOf(t.path("conf")), kUser);  // a folder it had to make
  EXPECT_EQ(ownerOf(t.path("conf/org.zelvane.Zelvane.plist")), kUser);
  EXPECT_EQ(ownerOf(t.path("conf/org.zelvane.Zelvane.plist.lock")), kUser);
}

TEST_F(RootCopyTest, TheLogFileAndItsFolderGoBackToTheUser) {
  zvtest::TempTree t;  // the user's own folders, which the user can reach
  ASSERT_EQ(::chown(t.root().c_str(), kUser, kUser), 0);
  const std::string oldData = getenv("XDG_DATA_HOME");
  const std::string data = t.path("data");
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  setenv("PKEXEC_UID", "65534", 1);
  Exceptions::ResetForTesting();
  Exceptions::LogToFile("as root");
  EXPECT_EQ(ownerOf(data), kUser);
  EXPECT_EQ(ownerOf(data + "/Zelvane"), kUser);
  EXPECT_EQ(ownerOf(data + "/Zelvane/ZVN.log"), kUser);
  setenv("XDG_DATA_HOME", oldData.c_str(), 1);
}

TEST_F(RootCopyTest, ASymbolicLinkIsNeverFollowed) {
  zvtest::TempTree t;
  t.text("root-only", "secret");
  t.link("planted", t.path("root-only"));
  setenv("PKEXEC_UID", "65534", 1);
  EXPECT_FALSE(App::FixFileOwner(t.path("planted")));
  EXPECT_EQ(ownerOf(t.path("root-only")), uid_t(0));
  EXPECT_EQ(ownerOf(t.path("planted")), uid_t(0));
  EXPECT_TRUE(App::FixFileOwner(t.path("root-only")));  // a plain file is given away
  EXPECT_EQ(ownerOf(t.path("root-only")), kUser);
}

TEST_F(RootCopyTest, AFolderReplacedByALinkIsRefusedForTheLog) {
  zvtest::TempTree t;
  t.dir("elsewhere");
  t.dir("data");
  t.link("data/Zelvane", t.path("elsewhere"));
  const std::string oldData = getenv("XDG_DATA_HOME");
  setenv("XDG_DATA_HOME", t.path("data").c_str(), 1);
  setenv("PKEXEC_UID", "65534", 1);
  Exceptions::ResetForTesting();
  EXPECT_EQ(App::MyAppFolder(), "");
  Exceptions::LogToFile("must not land elsewhere");
  EXPECT_FALSE(std::filesystem::exists(t.path("elsewhere/ZVN.log")));
  setenv("XDG_DATA_HOME", oldData.c_str(), 1);
}

TEST_F(RootCopyTest, SomeoneElsesFolderIsNeverWrittenTo) {
  zvtest::TempTree t;
  ASSERT_EQ(::chown(t.root().c_str(), kUser, kUser), 0);
  t.dir("etc-like");  // root's
  t.link("conf", t.path("etc-like"));
  setenv("PKEXEC_UID", "65534", 1);
  SmartPreferences s(SmartPreferences::FilePath{t.path("conf/org.zelvane.Zelvane.plist")});
  s.SetValue("k", PlistValue(1));
  EXPECT_FALSE(s.Sync(false));
  EXPECT_TRUE(s.Dirty());
  EXPECT_TRUE(std::filesystem::is_empty(t.path("etc-like")));

  // Nor is a folder made inside it.
  SmartPreferences deeper(SmartPreferences::FilePath{t.path("etc-like/new/p.plist")});
  deeper.SetValue("k", PlistValue(1));
  EXPECT_FALSE(deeper.Sync(false));
  EXPECT_TRUE(std::filesystem::is_empty(t.path("etc-like")));

  // The same folder as a normal copy is fine.
  unsetenv("PKEXEC_UID");
  EXPECT_TRUE(s.Sync(false));
}

// A name in the user's folder that is a hard link to one of root's files
// (where the system lets anyone link what they cannot read) or a FIFO: the
// root copy neither reads nor writes root's file, nor gives it away, and is
// never blocked.
TEST_F(RootCopyTest, AHardLinkOrAFifoInTheUsersFolderIsNeitherReadNorWrittenAsRoot) {
  zvtest::TempTree t;
  ASSERT_EQ(::chown(t.root().c_str(), kUser, kUser), 0);
  t.dir("etc-like").dir("data").dir("data/Zelvane").dir("conf");  // etc-like stays root's
  for (const char* d : {"data", "data/Zelvane", "conf"}) ASSERT_EQ(::chown(t.path(d).c_str(), kUser, kUser), 0);
  const std::string secretPlist =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Secret</key>"
      "<string>root's</string></dict></plist>\n";
  t.text("etc-like/log", "root's log\n").chmod("etc-like/log", 0600);
  t.text("etc-like/plist", secretPlist).chmod("etc-like/plist", 0600);
  ASSERT_EQ(::link(t.path("etc-like/log").c_str(), t.path("data/Zelvane/ZVN.log").c_str()), 0);
  ASSERT_EQ(::link(t.path("etc-like/plist").c_str(), t.path("conf/org.zelvane.Zelvane.plist").c_str()), 0);
  const std::string oldData = getenv("XDG_DATA_HOME");
  setenv("XDG_DATA_HOME", t.path("data").c_str(), 1);
  setenv("PKEXEC_UID", "65534", 1);
  Exceptions::ResetForTesting();

  Exceptions::LogToFile("as root");
  SmartPreferences prefs(SmartPreferences::FilePath{t.path("conf/org.zelvane.Zelvane.plist")});
  EXPECT_FALSE(prefs.HasKey("Secret"));
  EXPECT_EQ(contents(t.path("etc-like/log")), "root's log\n");
  EXPECT_EQ(ownerOf(t.path("etc-like/log")), uid_t(0));
  EXPECT_EQ(ownerOf(t.path("etc-like/plist")), uid_t(0));

  ASSERT_EQ(::unlink(t.path("data/Zelvane/ZVN.log").c_str()), 0);
  ASSERT_EQ(::mkfifo(t.path("data/Zelvane/ZVN.log").c_str(), 0644), 0);
  ASSERT_EQ(::chown(t.path("data/Zelvane/ZVN.log").c_str(), kUser, kUser), 0);
  auto logging = std::async(std::launch::async, [] { Exceptions::LogToFile("into a FIFO"); });
  const bool done = logging.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!done) {  // release the blocked writer so that the test can end
    const int r = ::open(t.path("data/Zelvane/ZVN.log").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    logging.wait();
    if (r >= 0) ::close(r);
  }
  EXPECT_TRUE(done);
  setenv("XDG_DATA_HOME", oldData.c_str(), 1);
}

TEST_F(RootCopyTest, ANormalCopyChangesNoOwner) {
  zvtest::TempTree t;
  t.text("f", "x");
  EXPECT_TRUE(App::FixFileOwner(t.path("f")));
  EXPECT_EQ(ownerOf(t.path("f")), ::getuid());
}

}  // namespace
