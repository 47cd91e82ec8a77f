/*
 * Builds icon objects from type codes, extensions, items, images or preview paths, and renders
 * them on demand into square pictures. Each factory merely records a source; AsPicture later hands
 * it to renderLocked, keeps the result and serves it until a setter or FreeCache drops it. One
 * mutex per icon guards that state, and the helpers ending in Locked expect the caller to hold it
 * already. Process-wide atomics hand out IDs and count live icons and held renderings.
 */
#include "fs/pictures/MacIcon.h"

#include <QImageReader>
#include <QFile>
#include <QPainter>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fs/pictures/Icons.h"
#include "platform/AttributeFile.h"

namespace {

// fetch_add returns the value before the addition, so the first icon gets ID 0.
std::atomic<int32_t> gID{0};
std::atomic<int32_t> gInstanceCount{0};
std::atomic<int32_t> gCachedCount{0};

// Packs four characters with the first in the highest byte: "fldr" becomes 0x666C6472. The array
// length of 5 counts the terminating NUL, so a literal of another length does not compile. Going
// through uint8_t keeps a char above 127 from sign-extending over the other bytes.
constexpr uint32_t fourCC(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint8_t(s[3]);
}

MacIcon::IconRef genericRef(bool folder) {
  MacIcon::IconRef r;
  r.folder = folder;
  r.names = folder ? std::vector<QString>{QStringLiteral("folder")}
                   : std::vector<QString>{QStringLiteral("unknown"), QStringLiteral("text-x-generic")};
  return r;
}

// A picture of the file itself when the thumbnail cache has none and Qt can
// read it (images): a regular file, opened without waiting, of at most
// kMaxPreviewBytes, as every file for an item's look (platform/AttributeFile):
// on a reader of the root copy the item itself, checked against the identity
// found, and what a link names as the user.
constexpr size_t kMaxPreviewBytes = size_t(64) << 20;

// The thumbnail cache is asked first, so the file itself is opened and decoded only on a miss. A
// file that cannot be opened or decoded gives a null image, which AsPicture does not cache.
QImage previewOf(const std::string& path, Platform::ItemIdentity found, int32_t size) {
  QImage t = Icons::Thumbnail(path, size);
  if (!t.isNull()) return t;
  int fd = Platform::OpenAttributeFile(AT_FDCWD, path.c_str(), kMaxPreviewBytes, Platform::FinalLink::Follow, found);
  if (fd < 0) return QImage();
  QFile f;
  QImage img;
  // DontCloseHandle leaves the descriptor to the close call below, which runs once whether or not
  // QFile could open it.
  if (f.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
    QImageReader reader(&f);
    if (reader.canRead()) {
      QSize s = reader.size();
      // Scaling inside the reader avoids building the full-size image: 4000x3000 at size 128 is
      // read as 128x96, then centred on the square by FitSquare. Smaller pictures are read as they
      // are.
      if (s.isValid() && (s.width() > size || s.height() > size))
        reader.setScaledSize(s.scaled(size, size, Qt::KeepAspectRatio));
      img = reader.read();
    }
    f.close();
  }
  ::close(fd);
  return img.isNull() ? img : Icons::FitSquare(img, size);
}

}  // namespace

MacIcon::MacIcon() {
  mID = gID.fetch_add(1);
  gInstanceCount.fetch_add(1);
}

// Delegating to the default constructor takes the ID and raises the instance count exactly once.
MacIcon::MacIcon(IconRef ref, int32_t transform) : MacIcon() {
  mIconRef = std::move(ref);
  mTransform = transform;
}

MacIcon::MacIcon(QImage image, int32_t transform) : MacIcon() {
  mImage = std::move(image);
  mTransform = transform;
}

MacIcon::~MacIcon() {
  std::lock_guard<std::mutex> lock(mMutex);
  // Dropping the rendering here keeps gCachedCount right when an icon dies with its cache filled.
  freeCacheLocked();
  gInstanceCount.fetch_sub(1);
}

MacIcon::Ptr MacIcon::Generic(int32_t transform) { return std::make_shared<MacIcon>(genericRef(false), transform); }

MacIcon::Ptr MacIcon::NewIconFromOSInfo(uint32_t creator, uint32_t type, int32_t transform) {
  (void)creator;  // no creator-specific icons here: the type decides
  if (type == fourCC("fldr")) return std::make_shared<MacIcon>(genericRef(true), transform);
  IconRef r;
  if (type == fourCC("APPL"))
    r.names = {QStringLiteral("application-x-executable")};
  else if (type == fourCC("TEXT") || type == fourCC("utxt"))
    r.names = {QStringLiteral("text-plain")};
  else
    return Generic(transform);
  // The generic names go last, as fallbacks: 'APPL' tries application-x-executable, then unknown,
  // then text-x-generic.
  std::vector<QString> tail = genericRef(false).names;
  r.names.insert(r.names.end(), tail.begin(), tail.end());
  return std::make_shared<MacIcon>(std::move(r), transform);
}

MacIcon::Ptr MacIcon::NewIconFromOSInfo(uint32_t type, int32_t transform) {
  return NewIconFromOSInfo(fourCC("macs"), type, transform);
}

MacIcon::Ptr MacIcon::NewIconFromExtension(const std::string& extension, int32_t transform) {
  IconRef r;
  r.names = Icons::IconNamesForExtension(extension);
  return std::make_shared<MacIcon>(std::move(r), transform);
}

MacIcon::Ptr MacIcon::NewIconFromFSRef(const MacFS::Ref& ref, int32_t transform) {
  if (!ref.IsValid()) return Generic(transform);
  std::vector<QString> names = Icons::IconNamesForPath(ref.Path());
  if (names.empty()) return Generic(transform);  // vanished
  IconRef r;
  r.names = std::move(names);
  struct stat st;
  // stat follows links, so a link to a folder also falls back to the drawn folder shape. If stat
  // fails, the document shape is used.
  r.folder = ::stat(ref.Path().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  return std::make_shared<MacIcon>(std::move(r), transform);
}

MacIcon::Ptr MacIcon::NewIconFromFolderItem(const FolderItem& item, bool generic, int32_t transform) {
  if (item.IsNull() || !item.Exists()) return Generic(transform);
  if (generic) return item.Directory() ? NewIconFromOSInfo(fourCC("fldr"), transform) : Generic(transform);
  return NewIconFromFSRef(MacFS::Ref::FromKnown(item.NativePath(), 0, 0), transform);
}

MacIcon::Ptr MacIcon::NewIconFromicnsFile(const FolderItem& item, int32_t transform) {
  if (item.IsNull() || !item.Exists()) return Generic(transform);
  IconRef r;
  r.family = Icons::ImageFromIcnsFile(item.NativePath());
  if (r.family.isNull()) return std::make_shared<MacIcon>();  // no source: renders empty
  auto icon = std::make_shared<MacIcon>(std::move(r), transform);
  return icon;
}

MacIcon::Ptr MacIcon::NewIconFromNSImage(const QImage& image, int32_t transform) {
  return std::make_shared<MacIcon>(image, transform);
}

MacIcon::Ptr MacIcon::NewIconFromURL(const CoreFoundation::CFURL& url, int32_t transform) {
  if (url.IsNULL()) return nullptr;
  // The picture is fetched once at 256 pixels; later renderings scale that copy to the icon's
  // size.
  return NewIconFromNSImage(url.Icon(256), transform);
}

MacIcon::Ptr MacIcon::NewIconFromFileWithPreview(const FolderItem& item) {
  if (item.IsNull()) return nullptr;
  auto icon = std::make_shared<MacIcon>();
  std::lock_guard<std::mutex> lock(icon->mMutex);
  icon->mPreviewPath = item.NativePath();
  icon->mPreviewDev = item.Device();
  icon->mPreviewIno = item.Inode();
  // Set directly because SetSize would raise 0 to 1.
  icon->mSize = 0;
  return icon;
}

// Sources are tried in a fixed order: preview path, image, then icon reference. The transform is
// not applied to previews. The caller holds mMutex.
QImage MacIcon::renderLocked(int32_t size) const {
  if (!mPreviewPath.empty()) return previewOf(mPreviewPath, {mPreviewDev, mPreviewIno}, size);
  if (!mImage.isNull()) {
    QImage img = Icons::FitSquare(mImage, size);
    return mTransform == 1 ? Icons::DisabledVersion(img) : img;
  }
  // At least one pixel, since a QImage of zero width or height is null. An icon without source
  // returns this transparent canvas.
  QImage img(std::max(1, size), std::max(1, size), QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  if (mIconRef.IsValid()) {
    QImage drawn = !mIconRef.family.isNull() ? Icons::FitSquare(mIconRef.family, size)
                                             : Icons::ImageForIconNames(mIconRef.names, size);
    // Reached when no theme has one of the names, so a valid reference still draws something.
    if (drawn.isNull()) drawn = Icons::GenericImage(mIconRef.folder, size);
    img = mTransform == 1 ? Icons::DisabledVersion(drawn) : drawn;
  }
  return img;
}

QImage MacIcon::AsPicture() {
  std::lock_guard<std::mutex> lock(mMutex);
  // Serving the cache, scaled or not, leaves the ID unchanged; only the fresh rendering below
  // takes a new one.
  if (mHasCache) {
    if (mScaledSize <= 0) return mCached;
    QImage out(std::max(1, mSize), std::max(1, mSize), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    int h = mCached.height();
    p.drawImage(QRect(0, 0, mSize, mSize), mCached, QRect(0, 0, h, h));
    p.end();
    return out;
  }
  QImage fresh = renderLocked(mSize);
  setNewIDLocked();
  mScaledSize = 0;
  // A null preview is left uncached, so the next call tries again, though the ID has already moved
  // on.
  if (!fresh.isNull()) {
    mCached = fresh;
    mHasCache = true;
    gCachedCount.fetch_add(1);
  }
  return fresh;
}

int32_t MacIcon::Size() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mSize;
}

void MacIcon::SetSize(int32_t n) {
  std::lock_guard<std::mutex> lock(mMutex);
  if (n == mSize) return;
  mScaledSize = 0;
  mSize = std::max(n, 1);
  // The kept picture has the old size, so the next AsPicture must render again.
  freeCacheLocked();
}

int32_t MacIcon::Transform() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mTransform;
}

void MacIcon::SetTransform(int32_t t) {
  std::lock_guard<std::mutex> lock(mMutex);
  if (t == mTransform) return;
  mTransform = t;
  freeCacheLocked();
}

void MacIcon::SetScaledSize(int32_t n) {
  std::unique_lock<std::mutex> lock(mMutex);
  if (n == mSize) return;
  if (!mHasCache) {
    // SetSize locks the same non-recursive mutex, so calling it with the lock held would deadlock.
    // Another thread may change the icon in between.
    lock.unlock();
    SetSize(n);
    return;
  }
  mSize = std::max(n, 1);
  mScaledSize = double(n) / double(mSize);
}

void MacIcon::FreeCache() {
  std::lock_guard<std::mutex> lock(mMutex);
  freeCacheLocked();
}

void MacIcon::freeCacheLocked() {
  // Returning early without a cache pairs each decrement with the increment in AsPicture, so
  // repeated calls do not skew the count.
  if (!mHasCache) return;
  mCached = QImage();
  mHasCache = false;
  gCachedCount.fetch_sub(1);
}

void MacIcon::setNewIDLocked() { mID = gID.fetch_add(1); }

int32_t MacIcon::ID() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mID;
}

bool MacIcon::ContainsPoint(int32_t left, int32_t top, int32_t x, int32_t y) {
  std::lock_guard<std::mutex> lock(mMutex);
  if (!mIconRef.IsValid() || !mImage.isNull() || !mPreviewPath.empty()) return false;
  const int32_t size = std::max(1, mSize);
  // Both edges are inclusive: with left 10 and size 32, x may run from 10 to 41, giving pixel
  // columns 0 to 31. This must precede the pixel read, which needs coordinates inside the image.
  if (x < left || y < top || x > left + size - 1 || y > top + size - 1) return false;
  // The hit test ignores the icon's own transform, as the system's does.
  QImage shape = !mIconRef.family.isNull() ? Icons::FitSquare(mIconRef.family, size)
                                           : Icons::ImageForIconNames(mIconRef.names, size);
  if (shape.isNull()) shape = Icons::GenericImage(mIconRef.folder, size);
  // Partly transparent pixels count as hits too; only alpha 0 misses.
  return qAlpha(shape.pixel(x - left, y - top)) > 0;
}

int32_t MacIcon::InstanceCount() { return gInstanceCount.load(); }
int32_t MacIcon::CachedCount() { return gCachedCount.load(); }
