#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for the online tests: it records each
// request and answers through a handler, or stays silent when the handler
// answers nothing (for time-out tests), or sends a chunked reply that never
// ends (for the limits of reading). Runs on the test's event loop.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <optional>

namespace zvonline {

struct HttpRequest {
  QByteArray method;
  QByteArray target;                     ///< path and query as sent
  QMap<QByteArray, QByteArray> headers;  ///< names lower-case
  QByteArray body;
};

struct HttpResponse {
  int status = 200;
  QByteArray body;
  QByteArray contentType = "application/json";
  /// When set, the body is ignored and the reply is chunked and endless:
  /// `chunk` every `everyMs` ms (0: as fast as the client takes it).
  std::optional<int> everyMs{};
  QByteArray chunk{};
  /// When not empty, sent as the Location header (a redirect with a 3xx status).
  QByteArray location{};
};

class LocalHttpServer : public QObject {
 public:
  using Handler = std::function<std::optional<HttpResponse>(const HttpRequest&)>;

  explicit LocalHttpServer(Handler handler) : mHandler(std::move(handler)) {
    mServer.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&mServer, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = mServer.nextPendingConnection()) {
        s->setParent(this);
        QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s); });
      }
    });
  }

  /// "http://127.0.0.1:<port>/"
  QString base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(mServer.serverPort()); }
  const QList<HttpRequest>& requests() const { return mRequests; }
  /// Bytes of body sent in endless replies, and whether the client closed one.
  qint64 streamed() const { return mStreamed; }
  bool streamClosed() const { return mStreamClosed; }

 private:
  void onData(QTcpSocket* s) {
    QByteArray& buf = mBuffers[s];
    buf += s->readAll();
    const qsizetype end = buf.indexOf("\r\n\r\n");
    if (end < 0) return;
    HttpRequest req;
    const QList<QByteArray> lines = buf.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    req.method = first.value(0);
    req.target = first.value(1);
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const qsizetype colon = lines[i].indexOf(':');
      if (colon < 0) continue;
      const QByteArray name = lines[i].left(colon).trimmed().toLower();
      const QByteArray value = lines[i].mid(colon + 1).trimmed();
      req.headers[name] = value;
      if (name == "content-length") length = value.toLongLong();
    }
    if (buf.size() < end + 4 + length) return;  // wait for the whole body
    req.body = buf.mid(end + 4, length);
    mBuffers.remove(s);
    mRequests << req;
    const std::optional<HttpResponse> resp = mHandler(req);
    if (!resp) return;  // silent: the client must time out
    if (resp->everyMs) {
      stream(s, *resp);
      return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(resp->status) + " X\r\nContent-Type: " + resp->contentType +
                     (resp->location.isEmpty() ? QByteArray() : "\r\nLocation: " + resp->location) +
                     "\r\nContent-Length: " + QByteArray::number(resp->body.size()) + "\r\nConnection: close\r\n\r\n" +
                     resp->body;
    s->write(out);
    s->disconnectFromHost();
  }

  void stream(QTcpSocket* s, const HttpResponse& resp) {
    s->write("HTTP/1.1 " + QByteArray::number(resp.status) + " X\r\nContent-Type: " + resp.contentType +
             "\r\nTransfer-Encoding: chunked\r\n\r\n");
    const QByteArray chunk = QByteArray::number(resp.chunk.size(), 16) + "\r\n" + resp.chunk + "\r\n";
    const qint64 payload = resp.chunk.size();
    auto* timer = new QTimer(s);
    auto send = [this, s, chunk, payload] {
      // Paced by the client: a new chunk only once the last one left.
      if (s->state() != QAbstractSocket::ConnectedState || s->bytesToWrite() > 0) return;
      s->write(chunk);
      mStreamed += payload;
    };
    QObject::connect(timer, &QTimer::timeout, s, send);
    QObject::connect(s, &QAbstractSocket::disconnected, this, [this, timer] {
      timer->stop();
      mStreamClosed = true;
    });
    send();
    timer->start(*resp.everyMs);
  }

  Handler mHandler;
  qint64 mStreamed = 0;
  bool mStreamClosed = false;
  QTcpServer mServer;
  QList<HttpRequest> mRequests;
  QMap<QTcpSocket*, QByteArray> mBuffers;
};

}  // namespace zvonline
