/*
 * Blends a half-transparent layer of one colour over an icon and keeps the result for the next
 * request. SelectedVersion and DisabledVersion share one path, tinted(), which looks in the cache
 * it is given and on a miss builds the layer, paints it and stores the copy. One mutex guards both
 * caches; TintCache takes no lock itself, so its callers must hold gLock.
 */
#include "ui/IconTint.h"

#include <QPainter>
#include <list>
#include <mutex>
#include <unordered_map>

namespace UITools::Icons {

namespace {

// A small LRU cache keyed by the untinted image's cacheKey.
class TintCache {
 public:
  bool Find(qint64 key, QImage& out) {
    auto it = mIndex.find(key);
    if (it == mIndex.end()) return false;
    // splice relinks the node without invalidating iterators, so the one held in mIndex stays
    // valid.
    mOrder.splice(mOrder.begin(), mOrder, it->second);
    out = it->second->second;
    return true;
  }
  void Put(qint64 key, const QImage& image) {
    auto it = mIndex.find(key);
    // The old node goes first: left in the list, its later eviction would erase the index entry of
    // the newer one.
    if (it != mIndex.end()) mOrder.erase(it->second);
    mOrder.emplace_front(key, image);
    mIndex[key] = mOrder.begin();
    while (mOrder.size() > kCacheLimit) {
      mIndex.erase(mOrder.back().first);
      mOrder.pop_back();
    }
  }
  size_t Size() const { return mOrder.size(); }
  void Clear() {
    mOrder.clear();
    mIndex.clear();
  }

 private:
  std::list<std::pair<qint64, QImage>> mOrder;
  std::unordered_map<qint64, std::list<std::pair<qint64, QImage>>::iterator> mIndex;
};

std::mutex gLock;
TintCache gSelected;
TintCache gDisabled;

QImage tinted(const QImage& image, const QColor& colour, TintCache& cache) {
  if (image.isNull()) return {};
  // Held during the painting too, so two threads asking for one icon do not both tint it.
  std::lock_guard<std::mutex> lock(gLock);
  QImage out;
  if (cache.Find(image.cacheKey(), out)) return out;
  out = TintedImage(image, MakeTintImage(image.width(), image.height(), colour));
  cache.Put(image.cacheKey(), out);
  return out;
}

}  // namespace

QImage MakeTintImage(int width, int height, const QColor& colour) {
  QImage layer(std::max(0, width), std::max(0, height), QImage::Format_ARGB32_Premultiplied);
  QColor half = colour;
  // 0x80 is 128 of 255, so an opaque channel of 200 becomes about 100 under black and about 228
  // under white.
  half.setAlpha(0x80);
  layer.fill(half);
  return layer;
}

QImage TintedImage(const QImage& source, const QImage& tint) {
  if (source.isNull()) return {};
  QImage out = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter p(&out);
  // Source atop: the layer lands only where the icon has paint, in
  // proportion to its alpha, so transparent pixels stay transparent.
  p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
  p.drawImage(0, 0, tint);
  p.end();
  return out;
}

QImage SelectedVersion(const QImage& image) { return tinted(image, Qt::black, gSelected); }

QImage DisabledVersion(const QImage& image) { return tinted(image, Qt::white, gDisabled); }

size_t CachedCount() {
  std::lock_guard<std::mutex> lock(gLock);
  return gSelected.Size() + gDisabled.Size();
}

void ClearCachesForTesting() {
  std::lock_guard<std::mutex> lock(gLock);
  gSelected.Clear();
  gDisabled.Clear();
}

}  // namespace UITools::Icons
