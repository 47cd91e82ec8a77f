#include "online/ConfigOnlineChecker.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QJsonParseError>
#include <QUrlQuery>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>

#include "core/Algos.h"
#include "core/AppServices.h"
#include "core/Config.h"
#include "core/Exceptions.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"
#include "core/Tr.h"
#include "online/BoundedReply.h"
#include "online/UpdateChecker.h"
#include "platform/Syscalls.h"
#include "ui/AppShell.h"
#include "ui/MessageDialogs.h"
#include "ui/URLOpener.h"
#include "zv/Version.h"

namespace {

constexpr qint64 kMaxReplyBytes = 1 << 20;
const QDate kDayZero(1904, 1, 1);

QPointer<ConfigOnlineChecker> gChecker;
ConfigOnlineChecker::URLOpener gOpener;

// A JSON value as the preference store holds it; null for what it cannot.
PlistValue asSetting(const QJsonValue& v) {
  switch (v.type()) {
    case QJsonValue::Bool: return PlistValue(v.toBool());
    case QJsonValue::String: return PlistValue(v.toString());
    case QJsonValue::Double: {
      const double d = v.toDouble();
      if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15) return PlistValue(int64_t(d));
      return PlistValue(d);
    }
    default: return PlistValue();
  }
}

QJsonValue asJson(const PlistValue& v) {
  switch (v.kind()) {
    case PlistValue::Kind::Bool: return *v.BoolPtr();
    case PlistValue::Kind::Int: return double(*v.IntPtr());
    case PlistValue::Kind::UInt: return double(*v.UIntPtr());
    case PlistValue::Kind::Real: return *v.RealPtr();
    case PlistValue::Kind::String: return QString::fromStdString(*v.StringPtr());
    case PlistValue::Kind::Date: return v.ToDateTime().toString(Qt::ISODate);
    case PlistValue::Kind::Array: {
      QJsonArray a;
      for (const PlistValue& e : *v.ArrayPtr()) a.append(asJson(e));
      return a;
    }
    case PlistValue::Kind::Dict: {
      QJsonObject o;
      for (const auto& [k, e] : *v.DictPtr()) o.insert(QString::fromStdString(k), asJson(e));
      return o;
    }
    default: return QJsonValue::Null;
  }
}

// Keys that name an address the program fetches from. A reply never sets or
// removes them: whoever answers once must not choose where every later check
// goes.
bool namesFetchAddress(const QString& key) {
  for (const char* k : {PrefKey::NewsBaseURL, PrefKey::SUFeedURL, PrefKey::SUFeedURLOverride})
    if (key == QLatin1String(k)) return true;
  return false;
}

// A key as the log shows it: NUL and other control characters made visible.
std::string loggable(const QString& key) {
  QString out;
  for (QChar c : key)
    out += c.unicode() < 0x20 ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0')) : QString(c);
  return out.toStdString();
}

// Stores one setting a reply asked for (a null value removes the key).
// What is not allowed, or what the store cannot hold (a NUL in a key or a
// text), is skipped and logged: nothing from the network reaches the
// unexpected-error handler, and the other settings are still carried out.
void storeFromReply(const QString& key, const PlistValue& value, bool remove) {
  if (namesFetchAddress(key)) {
    Exceptions::LogToFile("News reply: refused to change " + loggable(key));
    return;
  }
  const std::string k = key.toStdString();
  if (k.empty() || !Plist::Storable(PlistValue(k)) || (!remove && !Plist::Storable(value))) {
    Exceptions::LogToFile("News reply: skipped a setting the preferences cannot hold: " + loggable(key));
    return;
  }
  if (remove)
    App::Prefs().Remove(k);
  else
    App::Prefs().SetValue(k, value);
}

// A member's text the way the reply's fields are read: strings as they are,
// numbers in plain decimal, anything else empty.
QString text(const QJsonValue& v) {
  if (v.isString()) return v.toString();
  if (v.isDouble()) {
    const double d = v.toDouble();
    if (d == std::floor(d) && std::fabs(d) < 9.0e15) return QString::number(qint64(d));
    return QString::number(d);
  }
  if (v.isBool()) return v.toBool() ? "true" : "false";
  return QString();
}

}  // namespace

ConfigOnlineChecker::ConfigOnlineChecker() : mNet(new QNetworkAccessManager(this)) {
  setObjectName("ConfigOnlineChecker");
}

ConfigOnlineChecker* ConfigOnlineChecker::Shared() { return gChecker; }

void ConfigOnlineChecker::SetURLOpenerForTesting(URLOpener opener) { gOpener = std::move(opener); }

void ConfigOnlineChecker::ResetForTesting() {
  delete gChecker;
  gChecker = nullptr;
  gOpener = nullptr;
}

int64_t ConfigOnlineChecker::DayNumber(const QDateTime& local) {
  const QDateTime l = local.toLocalTime();
  return kDayZero.daysTo(l.date());
}

int64_t ConfigOnlineChecker::SupportFolderAge(const QDateTime& created) {
  if (!created.isValid()) return 0;
  const QDateTime l = created.toLocalTime();
  const double days = double(QDate(2000, 1, 1).daysTo(l.date())) + l.time().msecsSinceStartOfDay() / 86400000.0;
  return days > 0 ? int64_t(days) : 0;
}

bool ConfigOnlineChecker::CheckIfDue(const QDateTime& now) {
  return CheckIfDue(now, [] { CheckNow(); });
}

bool ConfigOnlineChecker::CheckIfDue(const QDateTime& now, const std::function<void()>& checkNow) {
  SmartPreferences& prefs = App::Prefs();
  if (!prefs.GetBool(PrefKey::PhoneHome, true)) return false;
  const int64_t today = DayNumber(now);
  const int64_t freq = prefs.GetInt(PrefKey::NewsCheckFreq, 5);
  if (freq <= 0) return false;
  const int64_t last = prefs.GetInt(PrefKey::NewsCheckLast, 0);
  if (!(freq < today - last)) return false;
  prefs.SetValue(PrefKey::NewsCheckLast, today);
  if (checkNow) checkNow();
  return true;
}

void ConfigOnlineChecker::CheckNow() {
  if (App::Prefs().GetInt(PrefKey::NewsCheckState, 0) < 0) return;
  if (!gChecker) gChecker = new ConfigOnlineChecker;
  gChecker->start();
}

QString ConfigOnlineChecker::baseURL() const {
  QString base = App::Prefs().GetQString(PrefKey::NewsBaseURL, Tr::website() + "Zelvane/");
  if (!base.endsWith('/')) base += '/';
  return Online::IsAllowedFetchURL(QUrl(base)) ? base : QString();
}

QUrl ConfigOnlineChecker::newsQuery() const {
  SmartPreferences& prefs = App::Prefs();
  const int64_t count = prefs.GetInt(PrefKey::NewsCheckCount, 0);

  // The build date's day number, rounded (the build is stamped with its day).
  const QDateTime built(QDate::fromString(ZV_BUILD_DATE, Qt::ISODate), QTime(0, 0));
  const qint64 builtDay = built.isValid() ? kDayZero.daysTo(built.date()) : 0;

  // The support folder's age; 0 when there is none or it has no birth time.
  int64_t age = 0;
  const std::string folder = App::MyAppFolder();
  if (!folder.empty()) {
    struct statx stx {};
    if (Platform::Statx(AT_FDCWD, folder.c_str(), 0, STATX_BTIME, &stx) == 0 && (stx.stx_mask & STATX_BTIME))
      age = SupportFolderAge(QDateTime::fromSecsSinceEpoch(stx.stx_btime.tv_sec));
  }

  QUrlQuery q;
  q.addQueryItem("v", QStringLiteral(ZV_SHORT_VERSION));
  q.addQueryItem("m", "0");
  q.addQueryItem("s", QString::number(prefs.GetInt(PrefKey::NewsCheckState, 0)));
  q.addQueryItem("c", QString::number(count));
  q.addQueryItem("i", QString::fromStdString(Config::UserID()));
  q.addQueryItem("b", QString::number(builtDay));
  q.addQueryItem("l", App::LangCode());
  q.addQueryItem("o", QString::number(Carbon::SystemVersionAsInt()));
  q.addQueryItem("d", QString::number(age));
  QUrl url(baseURL() + "news.php");
  // Every value is encoded completely, so no value can add a field.
  QString encoded;
  for (const auto& [k, v] : q.queryItems(QUrl::FullyDecoded)) {
    if (!encoded.isEmpty()) encoded += '&';
    encoded += k + '=' + QString::fromLatin1(QUrl::toPercentEncoding(v));
  }
  url.setQuery(encoded, QUrl::StrictMode);
  return url;
}

void ConfigOnlineChecker::start() {
  SmartPreferences& prefs = App::Prefs();
  const QUrl url = newsQuery();
  prefs.SetValue(PrefKey::NewsCheckCount, prefs.GetInt(PrefKey::NewsCheckCount, 0) + 1);
  if (baseURL().isEmpty()) {
    Exceptions::LogToFile("News check: the base address is not an allowed address");
    return;
  }
  send(url, nullptr);
}

void ConfigOnlineChecker::send(const QUrl& url, const QByteArray* postBody) {
  // The copy running as root reads the user's settings: it asks no server.
  if (App::RunsAsRoot()) return;
  if (mOpen) {
    // A new request closes and drops the one still open.
    QNetworkReply* old = mOpen;
    mOpen = nullptr;
    old->disconnect(this);
    old->abort();
    old->deleteLater();
  }
  QNetworkRequest req = Online::FetchRequest(url);
  req.setTransferTimeout(mTimeoutMs);
  QNetworkReply* reply;
  if (postBody) {
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    reply = mNet->post(req, *postBody);
  } else {
    reply = mNet->get(req);
  }
  Online::FollowAllowedRedirects(reply);
  mOpen = reply;
  auto* bounded = new Online::BoundedReply(reply, kMaxReplyBytes, mTimeoutMs);
  connect(reply, &QNetworkReply::finished, this, [this, reply, bounded] { pageReceived(reply, bounded); });
}

void ConfigOnlineChecker::pageReceived(QNetworkReply* reply, Online::BoundedReply* bounded) {
  reply->deleteLater();
  if (mOpen == reply) mOpen = nullptr;
  const QUrl url = reply->request().url();
  const bool cut = bounded->timedOut() || bounded->tooLarge();
  const int status =
      !cut && (reply->error() == QNetworkReply::NoError || reply->error() >= QNetworkReply::ContentAccessDenied)
          ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()
          : 0;
  if (cut)
    Exceptions::LogToFile(std::string("News check: ") +
                          (bounded->timedOut() ? "no whole answer in time" : "the answer is too large"));
  if (status == 200 && !App::IsQuitting()) handleReply(url.toString(QUrl::FullyEncoded), bounded->body());
  emit requestFinished(url, status);
}

void ConfigOnlineChecker::handleReply(const QString& url, const QByteArray& body) {
  if (body.trimmed().isEmpty()) return;
  QJsonParseError err;
  const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject()) return;  // not JSON: nothing happens
  const QJsonObject reply = doc.object();
  SmartPreferences& prefs = App::Prefs();

  // "set": store or remove each key, in the order the object gives them.
  if (reply.contains("set")) {
    const QJsonValue set = reply.value("set");
    if (!set.isObject()) return;
    const QJsonObject keys = set.toObject();
    for (auto it = keys.begin(); it != keys.end(); ++it) {
      if (it.value().isNull()) {
        storeFromReply(it.key(), PlistValue(), true);
        continue;
      }
      const PlistValue value = asSetting(it.value());
      if (value.IsNull()) {
        Exceptions::LogToFile("News reply: skipped the setting of unsupported type for " + loggable(it.key()));
        continue;
      }
      storeFromReply(it.key(), value, false);
    }
    prefs.SaveSoon();
  }

  // "showdlg": the rest of the reply waits for the user's answer.
  if (reply.contains("showdlg")) {
    const QJsonValue dlgValue = reply.value("showdlg");
    if (!dlgValue.isObject()) return;
    const QJsonObject dlg = dlgValue.toObject();
    const QString but1 = text(dlg.value("but1")), but2 = text(dlg.value("but2")), but3 = text(dlg.value("but3"));
    if (!dlg.contains("title") || dlg.value("title").isNull()) return;  // required: the handling ends here
    const QString title = text(dlg.value("title"));
    const QString descr = text(dlg.value("descr"));
    const QString storeKey = text(dlg.value("set"));

    QPointer<ConfigOnlineChecker> self(this);
    UITools::ShowMessageDialog(nullptr, "note", but1, but2, but3, title, descr, this,
                               [self, storeKey, url, reply](int code) {
                                 // 1 action, 2 cancel, 3 alternate; 0 (closed without a
                                 // button) stores nothing.
                                 if (!storeKey.isEmpty() && code >= 1 && code <= 3) {
                                   storeFromReply(storeKey, PlistValue(int64_t(code)), false);
                                   App::Prefs().SaveSoon();
                                 }
                                 if (self) self->continueAfterDialog(url, reply);
                               });
    return;
  }
  continueAfterDialog(url, reply);
}

void ConfigOnlineChecker::continueAfterDialog(const QString& url, const QJsonObject& reply) {
  // "showNotification"
  if (reply.contains("showNotification")) {
    const QJsonValue nv = reply.value("showNotification");
    if (!nv.isObject()) {
      emit replyHandled(url);
      return;
    }
    const QJsonObject n = nv.toObject();
    App::UserNotification note;
    note.title = text(n.value("title"));
    note.subtitle = text(n.value("subTitle"));
    note.informativeText = text(n.value("infoText"));
    if (n.contains("userInfo")) {
      if (!n.value("userInfo").isObject()) {
        emit replyHandled(url);
        return;
      }
      note.userInfo = n.value("userInfo").toObject().toVariantMap();
    }
    App::UserNotificationCenter().DeliverNotification(note);
  }

  // "showURL"
  if (reply.contains("showURL")) openURL(QUrl(text(reply.value("showURL"))));

  // "get": only for the answer to the GET, never for the answer to a POST.
  if (reply.contains("get") && !url.contains("reply=")) {
    const QJsonValue gv = reply.value("get");
    if (!gv.isArray()) {
      emit replyHandled(url);
      return;
    }
    QJsonObject answer;
    for (const QJsonValue& k : gv.toArray()) {
      const QString key = text(k);
      answer.insert(key, asJson(App::Prefs().CFValue(key.toStdString())));
    }
    const QString code = reply.contains("getreply") ? text(reply.value("getreply")) : QStringLiteral("0");
    const QString base = baseURL();
    if (!base.isEmpty()) {
      const QUrl post(base + "news.php?reply=" + QString::fromLatin1(QUrl::toPercentEncoding(code)));
      const QByteArray body = QJsonDocument(answer).toJson(QJsonDocument::Compact);
      send(post, &body);
    }
  }
  emit replyHandled(url);
}

void ConfigOnlineChecker::openURL(const QUrl& url) {
  if (App::RunsAsRoot()) return;  // no browser as root
  if (!Online::IsAllowedPageURL(url)) {
    Exceptions::LogToFile("News reply: refused to open " + url.toDisplayString().toStdString());
    return;
  }
  // A browser that cannot be started is said once.
  if (gOpener)
    gOpener(url);
  else
    UITools::OpenURL(url);
}
