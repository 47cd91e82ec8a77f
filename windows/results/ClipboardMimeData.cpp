/*
 * Answers for the two file formats from ready-made bytes and leaves every other format to
 * QMimeData.
 */
#include "windows/results/ClipboardMimeData.h"

namespace {
const QString kClipboardUriList = QStringLiteral("text/uri-list");
const QString kClipboardGnome = QStringLiteral("x-special/gnome-copied-files");
}  // namespace

ClipboardMimeData::ClipboardMimeData(QByteArray uriList, QByteArray gnome)
    : mUriList(std::move(uriList)), mGnome(std::move(gnome)) {}

QStringList ClipboardMimeData::formats() const {
  QStringList out = QMimeData::formats();
  // mUriList alone decides for both formats: while it is empty, mGnome is not offered even if it
  // holds bytes.
  if (!mUriList.isEmpty()) out << kClipboardUriList << kClipboardGnome;
  return out;
}

bool ClipboardMimeData::hasFormat(const QString& mimeType) const {
  if (!mUriList.isEmpty() && (mimeType == kClipboardUriList || mimeType == kClipboardGnome)) return true;
  return QMimeData::hasFormat(mimeType);
}

// The bytes go out as a QByteArray whatever `type` asks for; QMimeData's typed getters convert the
// result.
QVariant ClipboardMimeData::retrieveData(const QString& mimeType, QMetaType type) const {
  if (!mUriList.isEmpty()) {
    if (mimeType == kClipboardUriList) return mUriList;
    if (mimeType == kClipboardGnome) return mGnome;
  }
  return QMimeData::retrieveData(mimeType, type);
}
