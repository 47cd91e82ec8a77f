// QuitSignals: termination signals reach the event loop as calls, the mask
// is put back when the watcher goes, and a forked child can clear it.
#include <algorithm>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/QuitSignals.h"
#include "zvtest/Try.h"

namespace {

bool Blocked(int sig) {
  sigset_t now;
  pthread_sigmask(SIG_BLOCK, nullptr, &now);
  return sigismember(&now, sig) == 1;
}

TEST(QuitSignalsTest, TerminationSignalsReachTheEventLoop) {
  ASSERT_FALSE(Blocked(SIGTERM));
  std::vector<int> got;
  {
    QuitSignals watcher([&](int sig) { got.push_back(sig); });
    ASSERT_TRUE(watcher.Installed());
    EXPECT_TRUE(Blocked(SIGTERM));
    EXPECT_TRUE(Blocked(SIGINT));
    QuitSignals second([](int) {});
    EXPECT_FALSE(second.Installed());  // one reader at a time
    ::raise(SIGTERM);
    ::raise(SIGINT);
    ZV_TRY_ASSERT_EQ(got.size(), size_t(2));
  }
  std::sort(got.begin(), got.end());  // pending signals are read lowest number first
  EXPECT_EQ(got, (std::vector<int>{SIGINT, SIGTERM}));
  // The mask is as it was, and no handler was ever installed.
  EXPECT_FALSE(Blocked(SIGTERM));
  EXPECT_FALSE(Blocked(SIGINT));
  struct sigaction now {};
  ::sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  // A new watcher works after the old one went.
  QuitSignals again([&](int sig) { got.push_back(sig); });
  ASSERT_TRUE(again.Installed());
  ::raise(SIGTERM);
  ZV_TRY_ASSERT_EQ(got.size(), size_t(3));
}

TEST(QuitSignalsTest, BlockedFromTheStartTheMaskStaysBlocked) {
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, nullptr, &before);
  QuitSignals::Block();
  {
    QuitSignals watcher([](int) {});
    ASSERT_TRUE(watcher.Installed());
  }
  EXPECT_TRUE(Blocked(SIGTERM));  // what main asked for stays
  EXPECT_TRUE(Blocked(SIGINT));
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

TEST(QuitSignalsTest, AForkedChildUnblocksThemBeforeExec) {
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, nullptr, &before);
  QuitSignals::Block();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    QuitSignals::UnblockInChild();
    sigset_t now;
    sigprocmask(SIG_BLOCK, nullptr, &now);
    ::_exit(sigismember(&now, SIGTERM) || sigismember(&now, SIGINT) ? 1 : 0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
