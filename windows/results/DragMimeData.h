#pragma once
// DragMimeData: the data a drag of found items carries, their file URLs made
// only when a drop target asks for them.
//
// A drag must start while the mouse button is still held, but a plain
// QMimeData wants its URLs at once, as a list of QUrl: for a million rows
// building that list took seconds on the event loop before the drag could
// start, and the platform then turned the list back into bytes at the drop.
// This data holds the items and says up front what it offers
// ("text/uri-list"); the bytes are made from the items' paths the first time
// a target asks, percent-encoded directly (each URL and CR LF), the same
// bytes the list of QUrl gave, and kept for the next ask. `urls()` parses
// them with Qt's own conversion of the bytes. Whatever a target asks, it asks
// after the drop, when it waits for the data anyway.
//
// GUI thread (as any QMimeData).
#include <QByteArray>
#include <QMimeData>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

class FoundItem;

class DragMimeData : public QMimeData {
 public:
  /// `items`: the dragged items in the order their URLs are listed; items
  /// without a file are left out of the URLs.
  using Items = std::vector<std::shared_ptr<FoundItem>>;
  explicit DragMimeData(std::shared_ptr<const Items> items);

  QStringList formats() const override;
  bool hasFormat(const QString& mimeType) const override;

  /// The "text/uri-list" bytes of `items` (each URL and CR LF). Any thread.
  static QByteArray UriList(const Items& items);

 protected:
  QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

 private:
  std::shared_ptr<const Items> mItems;  // never null
  mutable QByteArray mUriList;
  mutable bool mMade = false;
};
