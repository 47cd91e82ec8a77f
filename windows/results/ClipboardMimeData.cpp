#include "windows/results/ClipboardMimeData.h"

namespace {
const QString kUriList = QStringLiteral("text/uri-list");
const QString kGnome = QStringLiteral("x-special/gnome-copied-files");
}  // namespace

ClipboardMimeData::ClipboardMimeData(QByteArray uriList, QByteArray gnome)
    : mUriList(std::move(uriList)), mGnome(std::move(gnome)) {}

QStringList ClipboardMimeData::formats() const {
  QStringList out = QMimeData::formats();
  if (!mUriList.isEmpty()) out << kUriList << kGnome;
  return out;
}

bool ClipboardMimeData::hasFormat(const QString& mimeType) const {
  if (!mUriList.isEmpty() && (mimeType == kUriList || mimeType == kGnome)) return true;
  return QMimeData::hasFormat(mimeType);
}

QVariant ClipboardMimeData::retrieveData(const QString& mimeType, QMetaType type) const {
  if (!mUriList.isEmpty()) {
    if (mimeType == kUriList) return mUriList;
    if (mimeType == kGnome) return mGnome;
  }
  return QMimeData::retrieveData(mimeType, type);
}
