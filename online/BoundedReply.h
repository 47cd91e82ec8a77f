#pragma once
// BoundedReply: what a network reply may cost, whatever the server does.
//
// A reply is read as it arrives into a body of at most `maxBytes`; one byte
// more aborts the request, so a reply that never ends holds no more than the
// limit (and Qt's read buffer, kept small here) however much is sent. The
// request also has an overall time limit: the transfer time-out of
// QNetworkRequest only measures silence, and a server that sends one byte
// now and then would keep it open for ever.
//
// Either limit aborts the reply, which then finishes with an error; the
// owner's finished handler asks tooLarge() and timedOut() why.
//
// Made on the reply's thread (the GUI thread here) and a child of the reply:
// it goes when the reply goes.
#include <QByteArray>
#include <QObject>
#include <QTimer>

class QNetworkReply;

namespace Online {

class BoundedReply : public QObject {
  Q_OBJECT
 public:
  BoundedReply(QNetworkReply* reply, qint64 maxBytes, int totalMs);

  /// The body read so far, and whatever is still waiting in the reply (call
  /// once the reply finished).
  const QByteArray& body();
  bool tooLarge() const { return mTooLarge; }
  bool timedOut() const { return mTimedOut; }

 private:
  void readSome();

  QNetworkReply* mReply;
  qint64 mMax;
  QByteArray mBody;
  QTimer mDeadline;
  bool mTooLarge = false;
  bool mTimedOut = false;
};

}  // namespace Online
