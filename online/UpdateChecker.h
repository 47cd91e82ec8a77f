#pragma once
// Online::UpdateChecker: the update framework of this system, built in.
//
// It reads an appcast (an RSS feed whose items describe releases), picks the
// newest release and compares it with the running version. A newer release
// is offered to the user as a link to its page; nothing downloaded is ever
// run or installed. The application reaches it only through the bridge in
// online/SparkleUpdater.h, which installs itself as the checker's delegate and
// answers its questions (the feed address, whether a check may run) and its
// notices (found, not found, alert about to show, alert shown).
//
// Checks are interactive (the user chose "Check for Updates…": every outcome
// is shown) or in the background (scheduled; only a newer release is shown).
// Automatic checks run when "SUEnableAutomaticChecks" is true, at most once per
// "SUScheduledCheckInterval" seconds (default one day), counted from
// "SULastCheckTime" (a date, written after every check that asked or whose
// address was refused). A check that failed waits its interval as well, and
// each further failure in a row doubles the wait (up to eight intervals).
// While the feed address is a placeholder (empty, or a host reserved for
// examples) update checks are not configured: a scheduled check does nothing
// and logs nothing, and the user who asks is told so.
//
// Safety: the feed address must be https, or http to a loopback address
// (tests), and so must each address it redirects to; every request has an overall time limit (30 s, however slowly the
// answer trickles in), the reply is limited to 1 MiB while it is read
// (BoundedReply); a release page is opened only when it is an http or https
// address. Times come from Clock::Now().
//
// Threads: GUI thread only (QNetworkAccessManager and the alerts live there).
#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <optional>

class QNetworkAccessManager;
#include <QNetworkReply>
#include <QNetworkRequest>

namespace Online {

class BoundedReply;

/// One release of the appcast.
struct AppcastItem {
  QString title;
  QString version;       ///< sparkle:version (the build number); compared first
  QString shortVersion;  ///< sparkle:shortVersionString (shown to users)
  QString link;          ///< the release page
};

/// Parses an appcast and returns its newest release (by version, then short
/// version); nothing when the text is not an RSS feed or has no usable item.
/// `error` receives a short reason then.
std::optional<AppcastItem> NewestAppcastItem(const QByteArray& xml, QString* error = nullptr);

/// Compares two version texts part by part: runs of digits compare as
/// numbers, other runs as text, and a missing part counts as less
/// ("1.2" < "1.2.1" < "1.10"; "1.0b2" < "1.0"). Returns <0, 0 or >0.
int CompareVersions(const QString& a, const QString& b);

/// Whether a feed or news address may be fetched: https, or http only to a
/// loopback host; never a name reserved for examples and tests (example.org,
/// .invalid, .test ...), so the built-in placeholder hosts send nothing.
bool IsAllowedFetchURL(const QUrl& url);
/// Whether an address names nothing real: empty, invalid, without a host,
/// or a host reserved for examples and tests (the built-in placeholders).
bool IsPlaceholderURL(const QUrl& url);
/// Whether a page may be handed to the desktop to open: http or https.
bool IsAllowedPageURL(const QUrl& url);

/// A GET or POST request for `url` whose redirects wait for a verdict: each
/// hop is followed only when FollowAllowedRedirects allows it.
QNetworkRequest FetchRequest(const QUrl& url);
/// Follows each redirect of `reply` (made from a FetchRequest) only to an
/// address IsAllowedFetchURL allows, as the first request's was; any other
/// ends the reply (OperationCanceledError) before it is asked, and is logged.
void FollowAllowedRedirects(QNetworkReply* reply);

class UpdateChecker : public QObject {
  Q_OBJECT
 public:
  /// What the checker asks and tells its delegate.
  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual QString feedURLString() = 0;  ///< empty: use "SUFeedURL"
    virtual QString downloadPath() = 0;   ///< never used: nothing is downloaded
    virtual bool mayCheckForUpdates() = 0;
    virtual void didFindValidUpdate(const AppcastItem& item) = 0;
    virtual void didNotFindUpdate() = 0;
    virtual void willShowModalAlert() = 0;
    virtual void didShowModalAlert() = 0;
  };

  /// How a check ended (for the alerts and for tests).
  enum class Outcome { NotStarted, Busy, Found, NotFound, Failed, TimedOut, NotConfigured };

  /// The one shared checker, made on first use on the GUI thread.
  static UpdateChecker* SharedUpdater();

  Delegate* delegate() const { return mDelegate; }
  void setDelegate(Delegate* d) { mDelegate = d; }

  /// An interactive check: every outcome is shown to the user. Asked while
  /// a check runs, it answers Busy at once and the running check's outcome
  /// is shown to the user when it ends.
  void checkForUpdates();
  /// A background check: only a newer release is shown.
  void checkForUpdatesInBackground();

  /// The running version compared with the feed's releases ("0.1.0"; tests
  /// set another).
  QString currentVersion() const { return mCurrentVersion; }
  void setCurrentVersion(const QString& v) { mCurrentVersion = v; }

  /// Test seam: the overall time limit of a request.
  void setTimeoutMs(int ms) { mTimeoutMs = ms; }
  /// Opens a release page; the default hands it to UITools::OpenURL, which
  /// says once when no browser starts.
  using PageOpener = std::function<void(const QUrl&)>;
  static void SetPageOpenerForTesting(PageOpener opener);

  /// The time of the next automatic check, or nothing when automatic checks
  /// are off. Re-read from the preferences on every call.
  std::optional<QDateTime> nextScheduledCheck() const;
  /// When the armed schedule runs the next background check (nothing when it
  /// is not armed); a check due now is put a few seconds off.
  std::optional<QDateTime> scheduledFor() const { return mScheduledFor; }
  /// Test seam: runs what the schedule runs when it comes due.
  void fireScheduleForTesting();

 signals:
  /// Emitted when a check ends (also when it could not start).
  void checkFinished(Online::UpdateChecker::Outcome outcome, bool interactive);

 private:
  UpdateChecker();
  void scheduledCheck();
  QUrl feedURL() const;
  void start(bool interactive);
  void finished(QNetworkReply* reply, BoundedReply* bounded, bool interactive);
  void report(Outcome outcome, bool interactive, const AppcastItem& item, const QString& why);
  void scheduleNext();

  Delegate* mDelegate = nullptr;
  QNetworkAccessManager* mNet = nullptr;
  QPointer<QNetworkReply> mOpen;
  bool mOpenInteractive = false;  ///< whether the user asked for the check running (or asked while it ran)
  QTimer mSchedule;
  std::optional<QDateTime> mScheduledFor;
  QDateTime mLastAttempt;  ///< the last background or interactive check, in this run
  int mFailures = 0;       ///< failed checks in a row
  QString mCurrentVersion;
  int mTimeoutMs = 30000;
};

}  // namespace Online
