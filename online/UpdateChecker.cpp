/*
 * Runs update checks from the timer or from a caller. Both enter start, which screens the feed
 * address and sends at most one request at a time; finished turns the reply into an outcome, and
 * report records it, arms the timer again, tells the delegate and shows a dialog where one is due.
 * The next check time comes from the preferences together with the last attempt and the failure
 * count, which live only in memory. The free functions order versions, read the feed and decide
 * which addresses may be used.
 */
#include "online/UpdateChecker.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QXmlStreamReader>

#include "core/AppServices.h"
#include "core/Clock.h"
#include "core/Exceptions.h"
#include "core/PlistValue.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"
#include "core/Tr.h"
#include "online/BoundedReply.h"
#include "ui/MessageDialogs.h"
#include "ui/URLOpener.h"
#include "zv/Version.h"

namespace Online {
namespace {

constexpr qint64 kMaxReplyBytes = 1 << 20;
constexpr int64_t kDefaultIntervalSeconds = 86400;
constexpr int64_t kShortestIntervalSeconds = 3600;
// Repeated failures stretch the wait up to this many intervals.
constexpr int kLongestBackOff = 8;

UpdateChecker::PageOpener gPageOpener;

// Splits "1.10b2" into {"1", ".", "10", "b", "2"}: runs of digits and runs of
// anything else.
QStringList versionParts(const QString& v) {
  QStringList parts;
  QString run;
  int kind = -1;  // 0 digits, 1 other
  for (QChar c : v) {
    int k = c.isDigit() ? 0 : 1;
    if (k != kind && !run.isEmpty()) {
      parts << run;
      run.clear();
    }
    kind = k;
    run += c;
  }
  if (!run.isEmpty()) parts << run;
  return parts;
}

// Matches only a run that is exactly one of these characters. "1.0-beta2" splits into "1", ".",
// "0", "-beta", "2", so "-beta" is no separator and CompareVersions takes it for a pre-release
// tag.
bool isSeparator(const QString& part) { return part == "." || part == "-" || part == "_" || part == "+"; }

QDateTime now() {
  return QDateTime::fromMSecsSinceEpoch(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::Now().time_since_epoch()).count(), Qt::UTC);
}

// Host names reserved for examples and tests: they never serve anything.
bool isReservedHost(const QString& host) {
  const QString h = host.toLower();
  for (const char* reserved : {"example.org", "example.com", "example.net", "example", "invalid", "test"})
    if (h == QLatin1String(reserved) || h.endsWith(QLatin1Char('.') + QLatin1String(reserved))) return true;
  return false;
}

}  // namespace

int CompareVersions(const QString& a, const QString& b) {
  const QStringList pa = versionParts(a.trimmed()), pb = versionParts(b.trimmed());
  const qsizetype n = std::max(pa.size(), pb.size());
  for (qsizetype i = 0; i < n; ++i) {
    if (i >= pa.size() || i >= pb.size()) {
      // The longer one wins unless what it adds is a pre-release tag
      // ("1.0b2" comes before "1.0").
      const QStringList& longer = i >= pa.size() ? pb : pa;
      // The sign is the answer if the longer text wins. For "1.2" against "1.2.1" the first ends
      // at i = 3, sign is -1 and the next part "." is a separator, so the result is -1. For
      // "1.0b2" against "1.0" sign is 1, but the next part "b" flips it to -1.
      const int sign = i >= pa.size() ? -1 : 1;
      const QString& next = longer[i];
      const bool preRelease = !next[0].isDigit() && !isSeparator(next);
      return preRelease ? -sign : sign;
    }
    const QString& x = pa[i];
    const QString& y = pb[i];
    const bool dx = x[0].isDigit(), dy = y[0].isDigit();
    if (dx && dy) {
      // Compare as numbers without overflow: strip leading zeros, then by
      // length, then by text.
      QString sx = x, sy = y;
      while (sx.size() > 1 && sx[0] == '0') sx.remove(0, 1);
      while (sy.size() > 1 && sy[0] == '0') sy.remove(0, 1);
      // Without leading zeros more digits means a larger number, so "10" beats "9" although it
      // sorts lower as text.
      if (sx.size() != sy.size()) return sx.size() < sy.size() ? -1 : 1;
      if (int c = QString::compare(sx, sy); c != 0) return c < 0 ? -1 : 1;
      continue;
    }
    if (dx != dy) {
      // A number against a separator: the number is the longer version;
      // against a pre-release tag: the number wins.
      return dx ? 1 : -1;
    }
    // Case is ignored, so "1.0B2" and "1.0b2" are equal.
    if (int c = QString::compare(x, y, Qt::CaseInsensitive); c != 0) return c < 0 ? -1 : 1;
  }
  return 0;
}

// Reads the feed in one pass and keeps the best item so far, so the order of releases in the feed
// matters only between equal ones.
std::optional<AppcastItem> NewestAppcastItem(const QByteArray& xml, QString* error) {
  QXmlStreamReader r(xml);
  std::optional<AppcastItem> best;
  bool sawRss = false;
  while (!r.atEnd()) {
    r.readNext();
    if (!r.isStartElement()) continue;
    if (r.name() == u"rss") sawRss = true;
    if (r.name() != u"item") continue;
    AppcastItem item;
    // Stays inside the item until its end tag; the atEnd test stops the loop when the feed breaks
    // off or is malformed.
    while (!(r.isEndElement() && r.name() == u"item") && !r.atEnd()) {
      r.readNext();
      if (!r.isStartElement()) continue;
      // This is the local name without its prefix, so "sparkle:version" arrives here as "version".
      const auto name = r.name();
      if (name == u"enclosure") {
        const auto attrs = r.attributes();
        for (const auto& a : attrs) {
          // Attributes fill only what is still empty, while the child elements below overwrite. A
          // non-empty version element therefore wins whether it stands before or after the
          // enclosure.
          if (a.name() == u"version" && item.version.isEmpty()) item.version = a.value().toString();
          if (a.name() == u"shortVersionString" && item.shortVersion.isEmpty())
            item.shortVersion = a.value().toString();
        }
      } else if (name == u"title") {
        item.title = r.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
      } else if (name == u"link") {
        item.link = r.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
      } else if (name == u"version") {
        item.version = r.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
      } else if (name == u"shortVersionString") {
        item.shortVersion = r.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
      }
    }
    // Either version stands in for the other, so both are filled after these two lines; an item
    // with neither is skipped.
    if (item.version.isEmpty()) item.version = item.shortVersion;
    if (item.shortVersion.isEmpty()) item.shortVersion = item.version;
    if (item.version.isEmpty()) continue;
    // Strictly greater, so the first of several equal releases is kept.
    if (!best || CompareVersions(item.version, best->version) > 0 ||
        (CompareVersions(item.version, best->version) == 0 &&
         CompareVersions(item.shortVersion, best->shortVersion) > 0))
      best = item;
  }
  // Tested before the result is used: a feed that breaks off gives nothing, even if whole items
  // were read before the error.
  if (r.hasError()) {
    if (error) *error = r.errorString();
    return std::nullopt;
  }
  if (!sawRss) {
    if (error) *error = QStringLiteral("not an RSS feed");
    return std::nullopt;
  }
  if (!best && error) *error = QStringLiteral("no release in the feed");
  return best;
}

// An unusable address counts as a placeholder too. That lets start report NotConfigured for it,
// apart from a real host with a refused scheme, which is a failure.
bool IsPlaceholderURL(const QUrl& url) {
  return url.isEmpty() || !url.isValid() || url.host().isEmpty() || isReservedHost(url.host());
}

bool IsAllowedFetchURL(const QUrl& url) {
  // The built-in placeholders stay silent until a real host is configured.
  if (IsPlaceholderURL(url)) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == "https") return true;
  if (scheme != "http") return false;
  if (url.host() == "localhost") return true;
  QHostAddress addr(url.host());
  return !addr.isNull() && addr.isLoopback();
}

// Wider than the rule for fetching: http to any host passes, since the page is opened outside this
// program and not read here.
bool IsAllowedPageURL(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() && (scheme == "https" || scheme == "http");
}

QNetworkRequest FetchRequest(const QUrl& url) {
  QNetworkRequest req(url);
  // Qt's own policies look only at the scheme of a hop (https to http):
  // the address rule is applied here, to every hop.
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  return req;
}

void FollowAllowedRedirects(QNetworkReply* reply) {
  QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
    // A relative target takes its scheme and host from the reply's address; an absolute one is
    // unchanged. The rule is thus applied to a complete address.
    const QUrl next = reply->url().resolved(target);
    if (IsAllowedFetchURL(next)) {
      emit reply->redirectAllowed();
      return;
    }
    Exceptions::LogToFile("Refusing a redirect to " + next.toDisplayString().toStdString());
    // Ends the reply with an error, which UpdateChecker::finished reports as a failed check.
    reply->abort();
  });
}

UpdateChecker* UpdateChecker::SharedUpdater() {
  // The pointer clears itself if the checker is deleted, and the next call then makes a new one.
  static QPointer<UpdateChecker> shared;
  if (!shared) shared = new UpdateChecker;
  return shared;
}

UpdateChecker::UpdateChecker() : mNet(new QNetworkAccessManager(this)), mCurrentVersion(ZV_SHORT_VERSION) {
  setObjectName("UpdateChecker");
  // Each delay is worked out anew by scheduleNext, so the timer must not repeat by itself.
  mSchedule.setSingleShot(true);
  connect(&mSchedule, &QTimer::timeout, this, &UpdateChecker::scheduledCheck);
  scheduleNext();
}

void UpdateChecker::fireScheduleForTesting() {
  // Stopped first so that the armed timer does not run a second check later.
  mSchedule.stop();
  scheduledCheck();
}

void UpdateChecker::scheduledCheck() {
  // The timer has fired, so nothing is armed now. The check arms it again, or, if one is already
  // running, that check's report does; as root it stays unarmed.
  mScheduledFor.reset();
  start(false);
}

// Asked anew for each check, so a changed callback or preference takes effect at the next one. The
// delegate's answer goes before the preference.
QUrl UpdateChecker::feedURL() const {
  QString feed = mDelegate ? mDelegate->feedURLString() : QString();
  if (feed.isEmpty()) feed = App::Prefs().GetQString(PrefKey::SUFeedURL, QString());
  return QUrl(feed);
}

void UpdateChecker::SetPageOpenerForTesting(PageOpener opener) { gPageOpener = std::move(opener); }

// The due time is the latest of now, the stored check time plus one interval, and this run's last
// attempt plus its stretched interval.
std::optional<QDateTime> UpdateChecker::nextScheduledCheck() const {
  SmartPreferences& prefs = App::Prefs();
  if (!prefs.GetBool(PrefKey::SUEnableAutomaticChecks, false)) return std::nullopt;
  int64_t interval = prefs.GetInt(PrefKey::SUScheduledCheckInterval, kDefaultIntervalSeconds);
  // Zero, negative and very small settings are raised to one hour.
  if (interval < kShortestIntervalSeconds) interval = kShortestIntervalSeconds;
  const QDateTime current = now();
  QDateTime due = current;
  const PlistValue last = prefs.CFValue(PrefKey::SULastCheckTime);
  if (last.kind() == PlistValue::Kind::Date) {
    // A stored time in the future, as after the clock was set back, is ignored; otherwise it could
    // hold checks off for long.
    const QDateTime lastTime = last.ToDateTime();
    if (lastTime.isValid() && lastTime <= current) due = std::max(current, lastTime.addSecs(interval));
  }
  // A check that did not get an answer (or found nothing to ask) waits its
  // interval too, longer after each failure in a row.
  if (mLastAttempt.isValid() && mLastAttempt <= current) {
    // One to five failures in a row give 1, 2, 4, 8 and 8 intervals. With a one-day interval,
    // three failures put the due time four days after the last attempt. The inner limit of 30
    // keeps the shift within an int.
    const int backOff = mFailures == 0 ? 1 : std::min(1 << std::min(mFailures - 1, 30), kLongestBackOff);
    due = std::max(due, mLastAttempt.addSecs(interval * backOff));
  }
  return due;
}

void UpdateChecker::scheduleNext() {
  // Stopped before the preference is read, so turning automatic checks off leaves no timer armed.
  mSchedule.stop();
  mScheduledFor = nextScheduledCheck();
  if (!mScheduledFor) return;
  // A check due now still waits a little, so start-up is not slowed.
  const qint64 ms = std::clamp<qint64>(now().msecsTo(*mScheduledFor), 10'000, 24LL * 3600 * 1000);
  // Replaced by the time the timer is really set for, which the clamp may have moved.
  mScheduledFor = now().addMSecs(ms);
  mSchedule.start(int(ms));
}

void UpdateChecker::checkForUpdates() { start(true); }
void UpdateChecker::checkForUpdatesInBackground() { start(false); }

// The order of the tests matters: root and a running check are dealt with before the delegate is
// asked, and the address is screened before any request is made. The root and busy exits leave the
// schedule and the failure count alone.
void UpdateChecker::start(bool interactive) {
  // The copy running as root reads the user's settings: it asks no server.
  if (App::RunsAsRoot()) {
    emit checkFinished(Outcome::NotStarted, interactive);
    return;
  }
  if (mOpen) {
    // The user asked while a check runs: that check's outcome is theirs,
    // shown to them as their own check's would be.
    if (interactive) mOpenInteractive = true;
    emit checkFinished(Outcome::Busy, interactive);
    return;
  }
  // Only a background check can be postponed; the user's own goes ahead.
  if (!interactive && mDelegate && !mDelegate->mayCheckForUpdates()) {
    // Counted as an attempt so that the next try waits an interval and not just the ten-second
    // minimum. The failure count and the stored check time stay as they were.
    mLastAttempt = now();
    scheduleNext();
    emit checkFinished(Outcome::NotStarted, interactive);
    return;
  }
  const QUrl url = feedURL();
  // Without a real address there is nothing to ask: no request and no log
  // line; a scheduled check looks again one interval later.
  if (IsPlaceholderURL(url)) {
    report(Outcome::NotConfigured, interactive, {}, {});
    return;
  }
  // A real host with a refused scheme counts as a failure, so it is logged and lengthens the wait.
  if (!IsAllowedFetchURL(url)) {
    report(Outcome::Failed, interactive, {}, "refusing feed address " + url.toDisplayString());
    return;
  }
  QNetworkRequest req = FetchRequest(url);
  // Qt's limit restarts whenever data moves, so a slow trickle could go on past it; the same limit
  // is therefore given to BoundedReply as well.
  req.setTransferTimeout(mTimeoutMs);
  req.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral(ZV_APP_NAME "/" ZV_SHORT_VERSION));
  QNetworkReply* reply = mNet->get(req);
  FollowAllowedRedirects(reply);
  mOpen = reply;
  mOpenInteractive = interactive;
  auto* bounded = new BoundedReply(reply, kMaxReplyBytes, mTimeoutMs);
  connect(reply, &QNetworkReply::finished, this,
          [this, reply, bounded] { finished(reply, bounded, mOpenInteractive); });
}

void UpdateChecker::finished(QNetworkReply* reply, BoundedReply* bounded, bool interactive) {
  // Deferred because this runs inside the reply's own signal.
  reply->deleteLater();
  // Cleared before reporting, so a check started from a notice or a signal handler is not turned
  // away as Busy.
  if (mOpen == reply) mOpen = nullptr;
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // Asked before the general error, so a reply that ran out of time gets its own outcome and
  // message whatever error it carries.
  if (bounded->timedOut()) {
    report(Outcome::TimedOut, interactive, {}, "no whole answer in time");
    return;
  }
  if (bounded->tooLarge()) {
    report(Outcome::Failed, interactive, {}, "reply too large");
    return;
  }
  // Anything but 200 fails, including other success codes and a reply without a status, which
  // reads as 0.
  if (reply->error() != QNetworkReply::NoError || status != 200) {
    report(Outcome::Failed, interactive, {}, reply->errorString());
    return;
  }
  const QByteArray body = bounded->body();
  QString why;
  const auto item = NewestAppcastItem(body, &why);
  if (!item) {
    report(Outcome::Failed, interactive, {}, why);
    return;
  }
  // Both texts must be newer. With 0.1.0 running, a release with version "2045" and short version
  // "0.1.0" passes the first test but not the second, so it is not offered.
  const bool newer =
      CompareVersions(item->version, mCurrentVersion) > 0 && CompareVersions(item->shortVersion, mCurrentVersion) > 0;
  report(newer ? Outcome::Found : Outcome::NotFound, interactive, *item, {});
}

void UpdateChecker::report(Outcome outcome, bool interactive, const AppcastItem& item, const QString& why) {
  // Every check that asked (or was refused) counts for the schedule; one that
  // found nothing to ask counts only for this run.
  mLastAttempt = now();
  const bool failed = outcome == Outcome::Failed || outcome == Outcome::TimedOut;
  // Any outcome other than a failure or a timeout ends the row, NotConfigured included.
  mFailures = failed ? mFailures + 1 : 0;
  if (outcome != Outcome::NotConfigured) {
    App::Prefs().SetCFValue(PrefKey::SULastCheckTime, PlistValue::FromDateTime(mLastAttempt));
    App::Prefs().Sync(true);
  }
  // Must follow the updates above: the next time is worked out from the attempt, the failure count
  // and the stored date.
  scheduleNext();
  if (outcome == Outcome::Found && mDelegate) mDelegate->didFindValidUpdate(item);
  if (outcome == Outcome::NotFound && mDelegate) mDelegate->didNotFindUpdate();
  if (failed && !why.isEmpty()) Exceptions::LogToFile("Update check failed: " + why.toStdString());

  // A background check that finds nothing or fails shows no dialog; a failure leaves only its log
  // line.
  const bool show = outcome == Outcome::Found || interactive;
  if (show) {
    QString message, explanation, action = Tr::OK(), cancel, link;
    QString icon = "note";
    if (outcome == Outcome::Found) {
      message = Tr::Update_Available_Title();
      explanation = Tr::Update_Available_Msg().replace("$0", item.shortVersion).replace("$1", mCurrentVersion);
      // A release whose link is missing or not a web address is still announced, but with OK alone
      // and no page to open.
      if (IsAllowedPageURL(QUrl(item.link))) {
        link = item.link;
        action = Tr::Visit_Website();
        cancel = Tr::Cancel();
      }
    } else if (outcome == Outcome::NotFound) {
      message = Tr::Update_None_Title();
      explanation = Tr::Update_None_Msg().replace("$0", mCurrentVersion);
    } else if (outcome == Outcome::NotConfigured) {
      message = Tr::Update_NotConfigured_Title();
      explanation = Tr::Update_NotConfigured_Msg();
    } else {
      icon = "stop";
      message = Tr::Update_Error_Title();
      explanation = outcome == Outcome::TimedOut ? Tr::Update_Timeout_Msg() : Tr::Update_Error_Msg();
    }
    if (mDelegate) mDelegate->willShowModalAlert();
    // The answer may come after the checker is gone, hence the guarded pointer. The delegate is
    // read again in the callback because the bridge may have withdrawn it meanwhile.
    QPointer<UpdateChecker> self(this);
    UITools::ShowMessageDialog(nullptr, icon, action, cancel, QString(), message, explanation, this,
                               [self, link](int code) {
                                 if (self && self->mDelegate) self->mDelegate->didShowModalAlert();
                                 // Without a link, as for every outcome but Found, no answer opens
                                 // anything.
                                 if (link.isEmpty() || code != 1 || App::RunsAsRoot()) return;
                                 const QUrl url(link);
                                 // A browser that cannot be started is said once.
                                 if (gPageOpener)
                                   gPageOpener(url);
                                 else
                                   UITools::OpenURL(url);
                               });
  }
  // Comes last, so listeners see the new schedule and the stored check time.
  emit checkFinished(outcome, interactive);
}

}  // namespace Online
