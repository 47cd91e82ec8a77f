#pragma once
// ConfigOnlineChecker: the periodic news and configuration check.
//
// Every few days, when the application becomes active, it asks the news
// service ("news.php" under the base address) for a message, sending a
// query that describes this installation. The reply is a JSON object whose
// members are commands carried out in a fixed order: "set" (store or remove
// preferences), "showdlg" (a dialog whose answer may be stored), a
// notification, "showURL" (open a web page), and "get" (send the values of
// named preferences back in a POST to "news.php?reply=<code>").
//
// Safety: the base address is a setting ("NewsBaseURL"); it must be https, or
// http to a loopback address (tests). Query values are percent-encoded. Every
// request has an overall time limit of 30 s, and a reply is read only up to
// 1 MiB: one byte more drops it (BoundedReply).
// Only http and https addresses are opened. A "set" value that the store
// cannot hold (an object, an array, a text or key with a NUL) is skipped and
// logged, and the rest is carried out; a reply never sets or removes a key
// that names an address the program fetches from ("NewsBaseURL",
// "SUFeedURL", "SUFeedURLOverride"). A reply that is not JSON, or a status
// other than 200, changes nothing.
//
// Qt's network access delivers its events on the event loop by itself, so
// there is no poll timer: one request is open at a time, and a new one
// closes and drops the one still open.
//
// GUI thread only; no threads, no locks.
#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <cstdint>
#include <functional>

class QNetworkAccessManager;
namespace Online {
class BoundedReply;
}
#include <QNetworkReply>

class ConfigOnlineChecker : public QObject {
  Q_OBJECT
 public:
  /// The activation's part of the schedule: when "PhoneHome" (default true),
  /// "NewsCheckFreq" (default 5) > 0 and more than that many day numbers
  /// passed since "NewsCheckLast", writes today's day number to
  /// "NewsCheckLast" and calls CheckNow. `now` is local time. Returns whether
  /// the check was due. The second form runs `checkNow` (when set) instead.
  static bool CheckIfDue(const QDateTime& now);
  static bool CheckIfDue(const QDateTime& now, const std::function<void()>& checkNow);

  /// Runs one check unless "NewsCheckState" is below 0; makes the one checker
  /// on first use.
  static void CheckNow();

  /// The one checker (nullptr before the first CheckNow that got past its
  /// state test).
  static ConfigOnlineChecker* Shared();

  /// Counts the request ("NewsCheckCount"), builds the query and sends the GET.
  void start();

  /// The base address ("NewsBaseURL", default the project's own host
  /// + "/Zelvane/"), always ending in "/". Empty when the setting is not an
  /// allowed address.
  QString baseURL() const;

  /// The GET's full address for the given field values (in the fixed order
  /// v, m, s, c, i, b, l, o, d), percent-encoded.
  QUrl newsQuery() const;

  /// Carries out a reply to the request for `url` (the POST's answers carry
  /// "reply=" and never answer "get").
  void handleReply(const QString& url, const QByteArray& body);

  /// Whether a request is open.
  bool requestOpen() const { return mOpen != nullptr; }

  /// Day number of a local date-time: days since 1904-01-01 00:00 local time,
  /// fraction dropped.
  static int64_t DayNumber(const QDateTime& local);
  /// Whole days from 2000-01-01 00:00 local time to `created`, never below 0;
  /// 0 for an invalid date.
  static int64_t SupportFolderAge(const QDateTime& created);

  /// Test seams: the overall time limit of a request, the opener of web pages (default
  /// UITools::OpenURL, which says once when no browser starts), the build date-time sent as "b".
  void setTimeoutMs(int ms) { mTimeoutMs = ms; }
  using URLOpener = std::function<void(const QUrl&)>;
  static void SetURLOpenerForTesting(URLOpener opener);
  static void ResetForTesting();

 signals:
  /// A request ended: `status` is the HTTP status, 0 for a network error or
  /// a time-out. Emitted after the reply was handled (or dropped).
  void requestFinished(const QUrl& url, int status);
  /// Everything of one reply was carried out (after its dialog, if any).
  void replyHandled(const QString& url);

 private:
  ConfigOnlineChecker();
  void send(const QUrl& url, const QByteArray* postBody);
  void pageReceived(QNetworkReply* reply, Online::BoundedReply* bounded);
  void continueAfterDialog(const QString& url, const QJsonObject& reply);
  void openURL(const QUrl& url);

  QNetworkAccessManager* mNet = nullptr;
  QPointer<QNetworkReply> mOpen;
  int mTimeoutMs = 30000;
};
