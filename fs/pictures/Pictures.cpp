// The pictures of the item services: the icon a URL names and the icons of
// one or several items for the workspace. Declared with their services
// (fs/CFURL.h, fs/Workspace.h); made here so that only what draws links QtGui.
#include <QImage>
#include <QPainter>
#include <algorithm>

#include "fs/CFURL.h"
#include "fs/Workspace.h"
#include "fs/pictures/Icons.h"

namespace CoreFoundation {

QImage CFURL::Icon(int size) const {
  std::string p = Path(true);
  if (p.empty()) return QImage();
  return Icons::ImageForPath(p, size);
}

}  // namespace CoreFoundation

namespace Cocoa::NSWorkspace {

QImage IconForFile(const FolderItem& item, int size) {
  if (item.IsNull()) return QImage();
  return Icons::ImageForPath(item.NativePath(), size);
}

QImage IconForFiles(const std::vector<FolderItem>& items, int size) {
  if (items.empty()) return Icons::GenericImage(false, size);
  if (items.size() == 1) return IconForFile(items.front(), size);
  size = std::max(1, size);
  QImage out(size, size, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter p(&out);
  const int shown = static_cast<int>(std::min<size_t>(items.size(), 3));
  const int step = std::max(1, size / 8);
  const int inner = std::max(1, size - step * (shown - 1));
  // Drawn back to front so that the first item ends up on top.
  for (int i = shown - 1; i >= 0; --i)
    p.drawImage(step * i, step * (shown - 1 - i), IconForFile(items[static_cast<size_t>(i)], inner));
  p.end();
  return out;
}

}  // namespace Cocoa::NSWorkspace
