// Reset Preferences in the copy relaunched as root deletes the user's default
// search as the user, in the support folder held open through real folders:
// a support folder swapped for a link to one of root's folders, at whatever
// moment, never costs root a file. As root with PKEXEC_UID set, as pkexec
// leaves it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "app/ZelvaneApp.h"
#include "core/AppServices.h"
#include "search/SaveableSearchInfo.h"
#include "ui/AppShell.h"
#include "zvtest/Swapper.h"
#include "zvtest/TempTree.h"

namespace {

constexpr uid_t kUser = 65534;

bool exists(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

class RootCopyReset : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    ASSERT_EQ(::chown(t.root().c_str(), kUser, kUser), 0);  // the user may enter the tree
    t.dir("etc-like").chmod("etc-like", 0755).dir("data");  // etc-like stays root's
    t.text("etc-like/Default.zvn", "/\r-\r-\rTitle root's\r").chmod("etc-like/Default.zvn", 0644);
    ASSERT_EQ(::chown(t.path("data").c_str(), kUser, kUser), 0);
    const char* data = std::getenv("XDG_DATA_HOME");
    mOldData = data ? data : "";
    setenv("XDG_DATA_HOME", t.path("data").c_str(), 1);
    setenv("PKEXEC_UID", "65534", 1);
    ZelvaneApp::Environment env;
    env.modifiers = [] { return Qt::KeyboardModifiers(); };
    env.anotherInstanceRunning = [] { return false; };
    env.quitEventLoop = [] {};
    env.sparkleBridgeInit = [](int) { return false; };
    app = std::make_unique<ZelvaneApp>(env);
    App::Shell().hotkeyPerformStartupCheck = [this] { ++hotkeyChecks; };
  }
  void TearDown() override {
    app.reset();
    App::Shell() = App::ShellHooks{};
    unsetenv("PKEXEC_UID");
    if (!mOldData.empty()) setenv("XDG_DATA_HOME", mOldData.c_str(), 1);
  }
  // A link the user made (owned by the user, as a planted one would be).
  void userLink(const std::string& rel, const std::string& target) {
    t.link(rel, target);
    ASSERT_EQ(::lchown(t.path(rel).c_str(), kUser, kUser), 0);
  }

  zvtest::TempTree t;
  std::string mOldData;
  std::unique_ptr<ZelvaneApp> app;
  int hotkeyChecks = 0;
};

TEST_F(RootCopyReset, ResetPreferencesDeletesTheUsersDefaultSearchAndLeavesTheHotKeyAlone) {
  const std::string support = App::MyAppFolder();
  ASSERT_EQ(support, t.path("data/Zelvane"));
  t.text("data/Zelvane/Default.zvn", "/\r-\r-\rTitle mine\r");
  ASSERT_EQ(::chown(t.path("data/Zelvane/Default.zvn").c_str(), kUser, kUser), 0);
  app->ResetAllPrefs(true);
  EXPECT_FALSE(exists(t.path("data/Zelvane/Default.zvn")));
  EXPECT_EQ(hotkeyChecks, 0);  // the user's login item is not the root copy's to remove

  // A Default.zvn that is a link to root's file: the link goes, the file stays.
  userLink("data/Zelvane/Default.zvn", t.path("etc-like/Default.zvn"));
  app->ResetAllPrefs(true);
  EXPECT_FALSE(exists(t.path("data/Zelvane/Default.zvn")));
  EXPECT_TRUE(exists(t.path("etc-like/Default.zvn")));
}

TEST_F(RootCopyReset, ASupportFolderSwappedForALinkNeverCostsRootItsFile) {
  const std::string support = App::MyAppFolder();
  ASSERT_EQ(support, t.path("data/Zelvane"));
  userLink("data/swap", t.path("etc-like"));
  zvtest::Swapper swapper(support, t.path("data/swap"));
  int round = 0;
  for (; round < 1000 && exists(t.path("etc-like/Default.zvn")); ++round) app->ResetAllPrefs(true);
  EXPECT_GT(swapper.stop(), 0);
  EXPECT_TRUE(exists(t.path("etc-like/Default.zvn"))) << "deleted in round " << round;
}

}  // namespace
