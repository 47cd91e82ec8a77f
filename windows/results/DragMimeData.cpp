#include "windows/results/DragMimeData.h"

#include <string>

#include "results/FoundItem.h"

namespace {
const QString kUriList = QStringLiteral("text/uri-list");
}  // namespace

DragMimeData::DragMimeData(std::shared_ptr<const Items> items)
    : mItems(items ? std::move(items) : std::make_shared<const Items>()) {}

QStringList DragMimeData::formats() const {
  QStringList out = QMimeData::formats();
  if (!mItems->empty() && !out.contains(kUriList)) out << kUriList;
  return out;
}

bool DragMimeData::hasFormat(const QString& mimeType) const {
  if (!mItems->empty() && mimeType == kUriList) return true;
  return QMimeData::hasFormat(mimeType);
}

QByteArray DragMimeData::UriList(const Items& items) {
  QByteArray out;
  for (const auto& item : items) {
    if (!item) continue;
    // Made from the path's raw bytes with every byte outside the unreserved
    // set escaped: a parse by QUrl would give back the same text.
    const std::string url = item->URL();
    if (url.empty()) continue;
    out.append(url.data(), qsizetype(url.size()));
    out.append("\r\n", 2);
  }
  return out;
}

QVariant DragMimeData::retrieveData(const QString& mimeType, QMetaType type) const {
  if (!mItems->empty() && mimeType == kUriList) {
    if (!mMade) {
      mUriList = UriList(*mItems);
      mMade = true;
    }
    return mUriList;
  }
  return QMimeData::retrieveData(mimeType, type);
}
