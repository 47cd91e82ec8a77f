#pragma once
// UITools::Icons — the pressed and the disabled look of an icon: the icon's
// colours blended about half-way towards black (SelectedVersion) or white
// (DisabledVersion). The tint is drawn "source atop", so every pixel keeps
// its own alpha: transparent stays transparent, the outline never changes.
//
// Results are cached by the image's identity (QImage::cacheKey), so an icon
// painted again and again is tinted once; each cache keeps at most
// kCacheLimit entries and drops the least recently used one beyond that.
//
// Thread-safe (QImage only; the caches sit behind a mutex), so the file-icon
// code may ask for a dimmed icon off the GUI thread.
#include <QColor>
#include <QImage>
#include <cstddef>

namespace UITools::Icons {

inline constexpr size_t kCacheLimit = 256;

/// A layer of the colour at half alpha, width x height.
QImage MakeTintImage(int width, int height, const QColor& colour);
/// The source with the tint layer drawn atop it (alpha kept).
QImage TintedImage(const QImage& source, const QImage& tint);
/// Darkened copy; null for null.
QImage SelectedVersion(const QImage& image);
/// Lightened copy; null for null.
QImage DisabledVersion(const QImage& image);
/// Entries held by the two caches (tests).
size_t CachedCount();
void ClearCachesForTesting();

}  // namespace UITools::Icons
