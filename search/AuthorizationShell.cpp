// The start through pkexec: posix_spawn (no shell, no fork of this threaded
// process), a new session (no controlling terminal, so pkexec's own text
// agent never prompts in a terminal nobody watches, and a closed terminal
// sends the root copy no hang-up), standard input a socket we write with
// MSG_NOSIGNAL (a program that never reads cannot raise SIGPIPE here),
// standard output and error one pipe we read for the readiness line.
#include "search/AuthorizationShell.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <string>
#include <utility>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/Exceptions.h"

extern char** environ;

namespace {

// One started program: feeds its input, reads its output for the readiness
// line, answers once, and reaps the child when it ends. Lives on its own
// (child of the QCoreApplication) until the child is reaped, however long
// the root copy runs.
class Run final : public QObject {
 public:
  Run(pid_t pid, int inFd, int outFd, std::string input, AuthorizationShell::Done done)
      : QObject(QCoreApplication::instance()),
        mPid(pid),
        mInFd(inFd),
        mOutFd(outFd),
        mInput(std::move(input)),
        mDone(std::move(done)) {
    setObjectName("AuthorizationShell.run");
    if (mInput.empty()) {
      closeInput();
    } else {
      mInN = new QSocketNotifier(mInFd, QSocketNotifier::Write, this);
      connect(mInN, &QSocketNotifier::activated, this, [this] { writeSome(); });
    }
    mOutN = new QSocketNotifier(mOutFd, QSocketNotifier::Read, this);
    connect(mOutN, &QSocketNotifier::activated, this, [this] { readSome(); });
    const int pidfd = int(::syscall(SYS_pidfd_open, mPid, 0));
    if (pidfd >= 0) {
      mPidFd = pidfd;
      mPidN = new QSocketNotifier(mPidFd, QSocketNotifier::Read, this);
      connect(mPidN, &QSocketNotifier::activated, this, [this] { reap(); });
    } else {
      // Kernels without pidfd: look now and then.
      auto* poll = new QTimer(this);
      poll->setInterval(500);
      connect(poll, &QTimer::timeout, this, [this] { reap(); });
      poll->start();
    }
  }
  ~Run() override {
    closeInput();
    closeOutput();
    if (mPidFd >= 0) ::close(mPidFd);
  }

 private:
  void writeSome() {
    while (mWritten < mInput.size()) {
      const ssize_t n = ::send(mInFd, mInput.data() + mWritten, mInput.size() - mWritten, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // the notifier calls again
      if (n <= 0) break;                                               // the reader is gone
      mWritten += size_t(n);
    }
    closeInput();
  }

  void readSome() {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(mOutFd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) {
        // End of output: the program pointed it elsewhere, or it (or pkexec)
        // ended. Without the line, the answer is what the exit says: the
        // end of output may be seen a moment before the child can be reaped,
        // so the answer waits for the reap, a few seconds at most (a program
        // that closed its output and runs on never says it is ready).
        if (!mLine.empty()) takeLine();
        closeOutput();
        if (!mAnswered && !mReaped) {
          QTimer::singleShot(kReapWaitMs, this, [this] {
            if (mAnswered) return;
            reap();
            if (!mReaped) answer(notReady(AuthorizationShell::Outcome::Silent));
          });
        }
        finishIfDone();
        return;
      }
      for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] == '\n') {
          takeLine();
        } else if (mLine.size() < 4096) {
          mLine += buf[i];
        }
      }
    }
  }

  void takeLine() {
    if (mLine == AuthorizationShell::kReadyLine) {
      AuthorizationShell::Answer a;
      a.outcome = AuthorizationShell::Outcome::Ready;
      answer(std::move(a));
    } else if (!mAnswered && mOutput.size() < 4096) {
      mOutput += mLine + "\n";
    } else if (!mAnswered && mLine.find_first_not_of(" \t\r") != std::string::npos) {
      ++mLinesLeftOut;  // kept out of the output, counted for whoever shows it
    }
    mLine.clear();
  }

  AuthorizationShell::Answer notReady(AuthorizationShell::Outcome outcome) const {
    AuthorizationShell::Answer a;
    a.outcome = outcome;
    a.output = mOutput;
    a.linesLeftOut = mLinesLeftOut;
    return a;
  }

  // What the exit of a child that never said it was ready tells (pkexec(1)).
  AuthorizationShell::Answer fromExit() const {
    using O = AuthorizationShell::Outcome;
    if (!mReaped) return notReady(O::Silent);
    if (WIFEXITED(mStatus)) {
      const int code = WEXITSTATUS(mStatus);
      AuthorizationShell::Answer a = notReady(code == 126 ? O::Dismissed : code == 127 ? O::NotAuthorized : O::Ended);
      a.exitStatus = code;
      return a;
    }
    AuthorizationShell::Answer a = notReady(O::Ended);
    if (WIFSIGNALED(mStatus)) a.signal = WTERMSIG(mStatus);
    return a;
  }

  void answer(AuthorizationShell::Answer a) {
    if (mAnswered) return;
    mAnswered = true;
    if (!a.Ready() && !mOutput.empty()) Exceptions::SystemDebugLog("administrator start: " + mOutput);
    if (mDone) {
      auto done = std::move(mDone);
      mDone = nullptr;
      Exceptions::Guard([&] { done(a); });
    }
  }

  void reap() {
    if (mReaped) return;
    int status = 0;
    const pid_t r = ::waitpid(mPid, &status, WNOHANG);
    if (r == 0) return;
    mReaped = true;
    mStatus = r == mPid ? status : 0;
    if (mPidN) mPidN->setEnabled(false);
    // Output still buffered in the pipe is read before the answer is final.
    if (mOutFd >= 0) readSome();
    finishIfDone();
  }

  void finishIfDone() {
    if (mReaped && mOutFd < 0) {
      answer(fromExit());
      deleteLater();
    }
  }

  void closeInput() {
    if (mInN) {
      mInN->setEnabled(false);
      mInN->deleteLater();
      mInN = nullptr;
    }
    if (mInFd >= 0) {
      ::close(mInFd);
      mInFd = -1;
    }
  }

  void closeOutput() {
    if (mOutN) {
      mOutN->setEnabled(false);
      mOutN->deleteLater();
      mOutN = nullptr;
    }
    if (mOutFd >= 0) {
      ::close(mOutFd);
      mOutFd = -1;
    }
  }

  static constexpr int kReapWaitMs = 3000;

  pid_t mPid;
  int mStatus = 0;  // the wait status once reaped
  int mInFd;
  int mOutFd;
  int mPidFd = -1;
  std::string mInput;
  size_t mWritten = 0;
  std::string mLine;
  std::string mOutput;
  size_t mLinesLeftOut = 0;
  AuthorizationShell::Done mDone;
  bool mAnswered = false;
  bool mReaped = false;
  QSocketNotifier* mInN = nullptr;
  QSocketNotifier* mOutN = nullptr;
  QSocketNotifier* mPidN = nullptr;
};

}  // namespace

AuthorizationShell::AuthorizationShell(const std::string& user, const std::string& password) {
  SetUsernameAndPassword(user, password);
}

AuthorizationShell::~AuthorizationShell() = default;

void AuthorizationShell::SetUsernameAndPassword(const std::string&, const std::string&) {
  // pkexec takes no credentials from its caller: nothing is kept.
}

bool AuthorizationShell::Authorize() {
  if (mIsLive) return false;
  if (mProgram.empty()) mProgram = QStandardPaths::findExecutable(QStringLiteral("pkexec")).toStdString();
  if (mProgram.empty()) mStartError = ENOENT;
  return !mProgram.empty();
}

std::vector<std::string> AuthorizationShell::ArgumentVector(const std::string& toolPath,
                                                            const std::vector<std::string>& args) const {
  std::vector<std::string> argv{mProgram, "--disable-internal-agent", toolPath};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

bool AuthorizationShell::AuthorizeAndExecute(const std::string& toolPath, const std::vector<std::string>& args,
                                             const std::string& input, Done done) {
  if (mIsLive) return false;
  mStartError = 0;
  if (!Authorize()) return false;
  if (toolPath.empty() || toolPath[0] != '/') return false;  // pkexec wants an absolute path

  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) {
    mStartError = errno;
    return false;
  }
  if (::pipe2(out, O_CLOEXEC) != 0) {
    mStartError = errno;
    ::close(in[0]);
    ::close(in[1]);
    return false;
  }
  // The child reads in[1] and writes out[1].
  const std::vector<std::string> argvStrings = ArgumentVector(toolPath, args);
  std::vector<char*> argv;
  for (const std::string& a : argvStrings) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[1], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, out[1], 2);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, mProgram.c_str(), &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(in[1]);
  ::close(out[1]);
  if (rc != 0) {
    mStartError = rc;
    ::close(in[0]);
    ::close(out[0]);
    return false;
  }
  ::fcntl(in[0], F_SETFL, ::fcntl(in[0], F_GETFL) | O_NONBLOCK);
  ::fcntl(out[0], F_SETFL, ::fcntl(out[0], F_GETFL) | O_NONBLOCK);
  mIsLive = true;
  new Run(pid, in[0], out[0], input, std::move(done));
  return true;
}
