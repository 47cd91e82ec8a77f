#pragma once
// AuthorizationShell — starts one program with administrator (root) rights.
// The application uses it for one thing: starting a second copy of its own
// executable as root for a search with administrator rights.
//
// On Linux the authorization is polkit's: the shell runs `pkexec` (found on
// PATH) directly — no shell — with the program and its arguments, and pkexec
// asks the user through the session's authentication agent. The application
// never asks for, stores or sees an administrator password: pkexec takes
// none from its caller, so the user name and password of the constructor are
// not kept (GetUnpw has none to give anyway).
//
// Unlike a blocking authorization call, the start is asynchronous: the event
// loop keeps running while the authentication dialog is up. The started
// program gets `input` on its standard input (then end of file) and answers
// with one line, kReadyLine, on its standard output once it is up; it then
// points its standard output and error at /dev/null. The shell's `done`
// runs once on the event loop with an Answer: Ready after that line;
// otherwise, once the output has ended and the child has been reaped, what
// its exit says (pkexec(1): 126 the user dismissed the authentication
// dialog, 127 not authorized or pkexec failed — the program not found among
// them; any other status or a signal is the program's own, which ended
// before it was ready). Whatever pkexec or the program printed before the
// answer is kept in the Answer (and logged) for the caller to show.
//
// The shell starts one program at most and never stops it: the program runs
// on when the shell goes or the application quits. The child is reaped on
// the event loop (a pidfd) when it ends while this process runs.
//
// GUI thread (the event loop's) only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AuthorizationShell {
 public:
  /// The line the started program writes on its standard output when it is up.
  static constexpr const char* kReadyLine = "zelvane-ready";

  AuthorizationShell(const std::string& user, const std::string& password);
  ~AuthorizationShell();
  AuthorizationShell(const AuthorizationShell&) = delete;
  AuthorizationShell& operator=(const AuthorizationShell&) = delete;

  /// Kept for the callers' form; pkexec takes no credentials, so nothing is
  /// stored (see the file's note).
  void SetUsernameAndPassword(const std::string& user, const std::string& password);

  /// Finds the authorization program (pkexec on PATH). False when there is
  /// none or a program was already started by this shell.
  bool Authorize();

  /// The argument vector that starts `toolPath` with `args` through pkexec
  /// (its first element the pkexec path Authorize found).
  std::vector<std::string> ArgumentVector(const std::string& toolPath, const std::vector<std::string>& args) const;

  /// How a start ended.
  enum class Outcome {
    Ready,          ///< the program said it runs
    Dismissed,      ///< the authentication dialog was dismissed (pkexec's 126)
    NotAuthorized,  ///< not authorized, or pkexec could not run the program (pkexec's 127)
    Ended,          ///< the program ended before it was ready (`exitStatus` or `signal`)
    Silent,         ///< its output ended without the line and it did not end soon after
  };
  struct Answer {
    Outcome outcome = Outcome::Ended;
    int exitStatus = -1;      ///< for Ended: the exit status; -1 when a signal ended it
    int signal = 0;           ///< for Ended: the signal that ended it, 0 none
    std::string output;       ///< what pkexec or the program printed before (its first lines, about 4 KiB)
    size_t linesLeftOut = 0;  ///< lines printed after those, not blank, left out of `output`
    bool Ready() const { return outcome == Outcome::Ready; }
  };
  using Done = std::function<void(const Answer& answer)>;
  /// Authorizes and starts the tool with the arguments as root, writing
  /// `input` to its standard input. True when pkexec was started (`done`
  /// follows later, once); false when it could not be (nothing follows), or
  /// when this shell already started a program.
  bool AuthorizeAndExecute(const std::string& toolPath, const std::vector<std::string>& args, const std::string& input,
                           Done done);

  /// True once a program was started by this shell.
  bool IsLive() const { return mIsLive; }

  /// Why the last AuthorizeAndExecute could not start pkexec: its errno
  /// (ENOENT when there is no pkexec on PATH); 0 when it did, or when it
  /// refused for another reason (a relative tool path, a shell already live).
  int StartError() const { return mStartError; }

  /// The authorization program found by Authorize ("" none).
  const std::string& AuthorizationProgram() const { return mProgram; }

 private:
  std::string mProgram;
  bool mIsLive = false;
  int mStartError = 0;
};
