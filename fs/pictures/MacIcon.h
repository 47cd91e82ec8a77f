#pragma once
// MacIcon — the icon of a file or folder, of a file type or extension, of an
// icon file (".icns"), of an image, or the preview thumbnail of a file,
// rendered on request into a square QImage of the icon's current size and
// kept as a cache until the size or the transform changes.
//
// The sources stand where the Mac had Icon Services: an IconRef here is the
// list of theme icon names for the item or type (Icons.h finds them in the
// icon theme), or the picture decoded from an icon file, with the drawn
// generic icons as the last resort. Rendering gives QImages only, so icons
// can be made and rendered on the attribute-collector threads as well as on
// the event loop.
//
// Identity numbers: every constructed icon and every fresh rendering takes
// the next number; a view compares the number it drew with ID() to know when
// to draw again. The counters are process-wide atomics; one icon may be used
// from several threads (its state sits behind its own mutex).
#include <QImage>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fs/CFURL.h"
#include "fs/FolderItem.h"
#include "fs/Ref.h"

class MacIcon {
 public:
  /// The platform icon: theme names tried in order, or a decoded icon
  /// family picture; `folder` chooses the drawn generic fallback.
  struct IconRef {
    std::vector<QString> names;
    QImage family;
    bool folder = false;
    bool IsValid() const { return !names.empty() || !family.isNull(); }
  };
  using Ptr = std::shared_ptr<MacIcon>;

  /// An icon without source: size 32, transform 0, a new ID.
  MacIcon();
  MacIcon(IconRef ref, int32_t transform);
  MacIcon(QImage image, int32_t transform);
  ~MacIcon();
  MacIcon(const MacIcon&) = delete;
  MacIcon& operator=(const MacIcon&) = delete;

  // ---- factories (never null unless said)
  /// The icon of a type code (and creator): 'fldr' a folder, 'APPL' an
  /// application, 'TEXT' text, anything else the generic document.
  static Ptr NewIconFromOSInfo(uint32_t creator, uint32_t type, int32_t transform);
  static Ptr NewIconFromOSInfo(uint32_t type, int32_t transform);
  static Ptr NewIconFromExtension(const std::string& extension, int32_t transform);
  /// The item's own icon; the generic icon for an empty or vanished reference.
  static Ptr NewIconFromFSRef(const MacFS::Ref& ref, int32_t transform);
  /// With `generic`, the folder icon for a folder and the generic icon for
  /// anything else, without reading the item; the generic icon for a null
  /// or missing item.
  static Ptr NewIconFromFolderItem(const FolderItem& item, bool generic, int32_t transform);
  /// The picture in an icon file; the generic icon for a null or missing
  /// item; an icon without source when the file holds no picture.
  static Ptr NewIconFromicnsFile(const FolderItem& item, int32_t transform);
  /// An image icon (a null image gives an icon without source).
  static Ptr NewIconFromNSImage(const QImage& image, int32_t transform);
  /// The URL's icon through an image; nullptr for a NULL URL.
  static Ptr NewIconFromURL(const CoreFoundation::CFURL& url, int32_t transform);
  /// The preview thumbnail of a file, taken at the first rendering; size 0
  /// until set. nullptr for a null item.
  static Ptr NewIconFromFileWithPreview(const FolderItem& item);
  /// The generic document icon.
  static Ptr Generic(int32_t transform);

  /// The rendering at the current size (see the class comment); null only
  /// when a preview icon's file has no thumbnail (nothing is cached then and
  /// the next call asks again).
  QImage AsPicture();
  int32_t Size() const;
  /// n differs: the size becomes max(n, 1) and the cache is dropped.
  void SetSize(int32_t n);
  int32_t Transform() const;
  /// t differs: stored, cache dropped. 1 renders disabled.
  void SetTransform(int32_t t);
  /// n differs: with a cached rendering, keep it and draw it scaled to the new
  /// size until it is dropped; without one, as SetSize.
  void SetScaledSize(int32_t n);
  void FreeCache();
  int32_t ID() const;
  /// Whether the point hits the icon's opaque pixels in the square at
  /// (left, top) of the current size; false for image and preview icons.
  bool ContainsPoint(int32_t x, int32_t y) { return ContainsPoint(0, 0, x, y); }
  bool ContainsPoint(int32_t left, int32_t top, int32_t x, int32_t y);

  static int32_t InstanceCount();
  static int32_t CachedCount();

 private:
  QImage renderLocked(int32_t size) const;
  void freeCacheLocked();
  void setNewIDLocked();

  mutable std::mutex mMutex;
  QImage mCached;
  bool mHasCache = false;
  IconRef mIconRef;
  QImage mImage;
  std::string mPreviewPath;
  uint64_t mPreviewDev = 0, mPreviewIno = 0;  ///< the found item's identity, when known
  int32_t mSize = 32;
  int32_t mTransform = 0;
  double mScaledSize = 0;
  int32_t mID = 0;
};
