#include "online/BoundedReply.h"

#include <QNetworkReply>

namespace Online {
namespace {
// Qt's own buffer in front of ours: small, so that it adds little to the bound.
constexpr qint64 kReadBufferBytes = 64 * 1024;
}  // namespace

BoundedReply::BoundedReply(QNetworkReply* reply, qint64 maxBytes, int totalMs)
    : QObject(reply), mReply(reply), mMax(maxBytes) {
  setObjectName("BoundedReply");
  reply->setReadBufferSize(kReadBufferBytes);
  connect(reply, &QIODevice::readyRead, this, &BoundedReply::readSome);
  mDeadline.setSingleShot(true);
  connect(&mDeadline, &QTimer::timeout, this, [this] {
    if (mReply->isFinished()) return;
    mTimedOut = true;
    mReply->abort();
  });
  connect(reply, &QNetworkReply::finished, &mDeadline, &QTimer::stop);
  mDeadline.start(totalMs);
}

void BoundedReply::readSome() {
  if (mTooLarge) return;
  // Read to one byte past the limit: a body exactly at the limit is whole.
  const QByteArray more = mReply->read(mMax + 1 - mBody.size());
  mBody += more;
  if (mBody.size() > mMax) {
    mTooLarge = true;
    mBody.clear();
    mBody.squeeze();
    mReply->abort();
  }
}

const QByteArray& BoundedReply::body() {
  if (!mTooLarge && mReply->bytesAvailable() > 0) readSome();
  return mBody;
}

}  // namespace Online
