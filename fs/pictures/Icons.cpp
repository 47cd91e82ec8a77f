#include "fs/pictures/Icons.h"

#include <QBuffer>
#include <QByteArray>
#include <QCache>
#include <QCryptographicHash>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "core/AppServices.h"
#include "core/AsInvokingUser.h"
#include "platform/AttributeFile.h"

namespace Icons {
namespace {

using Platform::FinalLink;

// The bounds of what is read: a theme's index or a desktop's settings file
// holds some kilobytes, an icon or a thumbnail a few hundred.
constexpr size_t kMaxIndexBytes = 1u << 20;
constexpr size_t kMaxIconBytes = 16u << 20;
// An icon file (".icns") holds every size of an icon, up to 1024 pixels.
constexpr size_t kMaxIcnsBytes = 32u << 20;

// ---- icon themes

struct ThemeDir {
  std::string path;  // relative folder in the theme
  int size = 0, scale = 1, minSize = 0, maxSize = 0, threshold = 2;
  enum Kind { Fixed, Scalable, Threshold } kind = Threshold;
};

struct Theme {
  std::vector<std::string> bases;  // theme folders found (same name, several base dirs)
  std::vector<ThemeDir> dirs;
  std::vector<std::string> inherits;
};

std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

bool isDir(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> splitOn(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  std::istringstream in(s);
  while (std::getline(in, cur, sep)) {
    size_t b = cur.find_first_not_of(" \t"), e = cur.find_last_not_of(" \t\r");
    if (b != std::string::npos) out.push_back(cur.substr(b, e - b + 1));
  }
  return out;
}

std::vector<std::string> systemDataDirs() {
  return splitOn(envOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share"), ':');
}

// The root copy looks in the system's folders only: a theme of the user's
// is a set of files and links the user made, and what they lead to is
// nothing the copy should show.
std::vector<std::string> iconBaseDirs() {
  std::vector<std::string> bases;
  std::string home = envOr("HOME", "");
  if (!App::RunsAsRoot()) {
    if (!home.empty()) bases.push_back(home + "/.icons");
    bases.push_back(envOr("XDG_DATA_HOME", home + "/.local/share") + "/icons");
  }
  for (const std::string& d : systemDataDirs()) bases.push_back(d + "/icons");
  return bases;
}

std::vector<std::string> pixmapDirs() {
  std::vector<std::string> out;
  for (const std::string& d : systemDataDirs()) out.push_back(d + "/pixmaps");
  return out;
}

// key=value groups of an ini-like file.
std::map<std::string, std::map<std::string, std::string>> readIni(const std::string& path) {
  std::map<std::string, std::map<std::string, std::string>> groups;
  std::string text;
  if (Platform::ReadAttributeFile(AT_FDCWD, path.c_str(), kMaxIndexBytes, FinalLink::Follow, text) != 0) return groups;
  std::istringstream f(text);
  std::string line, group;
  while (std::getline(f, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      group = line.substr(1, line.find(']') - 1);
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string k = line.substr(0, eq), v = line.substr(eq + 1);
    while (!k.empty() && k.back() == ' ') k.pop_back();
    while (!v.empty() && v.front() == ' ') v.erase(0, 1);
    groups[group][k] = v;
  }
  return groups;
}

// The theme the user chose: KDE's kdeglobals, then GTK's settings.ini. They
// are the user's files, read with the user's rights (in the root copy too,
// where the name only picks among the system's themes).
std::string userThemeName() {
  App::AsInvokingUser asUser;
  if (!asUser.ok()) return {};
  std::string config = App::ConfigFolder();
  std::string name;
  auto kde = readIni(config + "/kdeglobals");
  auto gtk = readIni(config + "/gtk-3.0/settings.ini");
  if (kde.count("Icons") && kde["Icons"].count("Theme"))
    name = kde["Icons"]["Theme"];
  else if (gtk.count("Settings") && gtk["Settings"].count("gtk-icon-theme-name"))
    name = gtk["Settings"]["gtk-icon-theme-name"];
  return IsThemeName(name) ? name : std::string();
}

struct Cache {
  std::mutex mutex;
  bool loaded = false;
  std::vector<std::string> themeOrder;  // names, lookup order
  std::map<std::string, Theme> themes;
  std::map<std::pair<QString, int>, std::string> found;  // "" = not found
  // The files of every theme folder and pixmap folder, by folder path, read
  // once: a name is looked for in a few hundred folders, most of which lack
  // it, and a stat of each would cost the first paint of a list thousands
  // of system calls. Each file name tells whether the folder's entry said it
  // is a regular file (false: a link or an unknown type, looked at when
  // found).
  std::unordered_map<std::string, std::unordered_map<std::string, bool>> listed;
};

// Never destroyed: pool threads look icons up until the process ends, and a
// job still running at exit must not meet a cache the exit has torn down.
Cache& cache() {
  static Cache* c = new Cache;
  return *c;
}

const std::unordered_map<std::string, bool>& listing(Cache& c, const std::string& folder) {
  auto it = c.listed.find(folder);
  if (it != c.listed.end()) return it->second;
  std::unordered_map<std::string, bool>& files = c.listed[folder];
  if (DIR* d = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      if (e->d_type == DT_DIR || e->d_name[0] == '.') continue;
      files.emplace(e->d_name, e->d_type == DT_REG);
    }
    ::closedir(d);
  }
  return files;
}

// Whether `folder` holds a regular file `file` (a link to one counts).
bool listedFile(Cache& c, const std::string& folder, const std::string& file) {
  const std::unordered_map<std::string, bool>& files = listing(c, folder);
  auto it = files.find(file);
  if (it == files.end()) return false;
  return it->second || isFile(folder + "/" + file);
}

void loadTheme(Cache& c, const std::string& name, const std::vector<std::string>& bases, int depth) {
  if (depth > 10 || !IsThemeName(name) || c.themes.count(name)) return;
  Theme t;
  bool haveIndex = false;
  for (const std::string& b : bases) {
    std::string dir = b + "/" + name;
    if (!isDir(dir)) continue;
    t.bases.push_back(dir);
    if (haveIndex || !isFile(dir + "/index.theme")) continue;
    haveIndex = true;
    auto ini = readIni(dir + "/index.theme");
    auto& head = ini["Icon Theme"];
    t.inherits = splitOn(head["Inherits"], ',');
    std::vector<std::string> names = splitOn(head["Directories"], ',');
    for (const std::string& extra : splitOn(head["ScaledDirectories"], ',')) names.push_back(extra);
    for (const std::string& d : names) {
      auto& g = ini[d];
      ThemeDir td;
      td.path = d;
      td.size = std::atoi(g["Size"].c_str());
      td.scale = g.count("Scale") ? std::max(1, std::atoi(g["Scale"].c_str())) : 1;
      td.minSize = g.count("MinSize") ? std::atoi(g["MinSize"].c_str()) : td.size;
      td.maxSize = g.count("MaxSize") ? std::atoi(g["MaxSize"].c_str()) : td.size;
      td.threshold = g.count("Threshold") ? std::atoi(g["Threshold"].c_str()) : 2;
      const std::string& type = g["Type"];
      td.kind = type == "Fixed" ? ThemeDir::Fixed : type == "Scalable" ? ThemeDir::Scalable : ThemeDir::Threshold;
      if (td.size > 0) t.dirs.push_back(td);
    }
  }
  if (t.bases.empty()) return;
  c.themes[name] = t;
  c.themeOrder.push_back(name);
  for (const std::string& parent : t.inherits) loadTheme(c, parent, bases, depth + 1);
}

void ensureLoaded(Cache& c) {
  if (c.loaded) return;
  c.loaded = true;
  std::vector<std::string> bases = iconBaseDirs();
  std::string user = userThemeName();
  if (!user.empty()) loadTheme(c, user, bases, 0);
  // hicolor is every theme's last parent; the two common complete themes
  // follow so that MIME icons are found on systems without a chosen theme.
  for (const char* fallback : {"hicolor", "Adwaita", "breeze", "gnome"}) loadTheme(c, fallback, bases, 0);
  // Every folder a look-up may search, listed now: whoever loads the themes
  // first (the results window's warm-up, on a pool thread) reads them all.
  for (const std::string& name : c.themeOrder) {
    const Theme& t = c.themes[name];
    for (const ThemeDir& d : t.dirs)
      for (const std::string& base : t.bases) (void)listing(c, base + "/" + d.path);
  }
  for (const std::string& d : pixmapDirs()) (void)listing(c, d);
}

int distance(const ThemeDir& d, int size) {
  switch (d.kind) {
    case ThemeDir::Fixed: return std::abs(d.size * d.scale - size);
    case ThemeDir::Scalable:
      if (size < d.minSize * d.scale) return d.minSize * d.scale - size;
      if (size > d.maxSize * d.scale) return size - d.maxSize * d.scale;
      return 0;
    case ThemeDir::Threshold:
      if (size < (d.size - d.threshold) * d.scale) return d.minSize * d.scale - size;
      if (size > (d.size + d.threshold) * d.scale) return size - d.maxSize * d.scale;
      return 0;
  }
  return 0;
}

const std::vector<std::string>& extensions() {
  static const std::vector<std::string> exts = [] {
    std::vector<std::string> e{".png"};
    QList<QByteArray> fmts = QImageReader::supportedImageFormats();
    if (fmts.contains("svg")) e.push_back(".svg");
    if (fmts.contains("xpm")) e.push_back(".xpm");
    return e;
  }();
  return exts;
}

std::string findInTheme(Cache& c, const Theme& t, const std::string& name, int size) {
  std::string best;
  int bestDist = INT32_MAX;
  for (const ThemeDir& d : t.dirs) {
    int dist = distance(d, size);
    if (dist >= bestDist) continue;
    for (const std::string& base : t.bases) {
      const std::string folder = base + "/" + d.path;
      for (const std::string& ext : extensions()) {
        if (listedFile(c, folder, name + ext)) {
          best = folder + "/" + name + ext;
          bestDist = dist;
          break;
        }
      }
      if (bestDist == dist) break;
    }
    if (bestDist == 0) break;
  }
  return best;
}

std::string lookupFile(const QString& qname, int size) {
  Cache& c = cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  ensureLoaded(c);
  auto key = std::make_pair(qname, size);
  auto it = c.found.find(key);
  if (it != c.found.end()) return it->second;
  std::string name = qname.toStdString();
  std::string result;
  if (!name.empty() && name.find('/') == std::string::npos) {
    for (const std::string& themeName : c.themeOrder) {
      result = findInTheme(c, c.themes[themeName], name, size);
      if (!result.empty()) break;
    }
    if (result.empty()) {
      for (const std::string& d : pixmapDirs()) {
        for (const std::string& ext : extensions()) {
          if (listedFile(c, d, name + ext)) {
            result = d + "/" + name + ext;
            break;
          }
        }
        if (!result.empty()) break;
      }
    }
  }
  c.found[key] = result;
  return result;
}

// Decoded theme icons, by file and size: many items show the same few icon
// files, and decoding one is far dearer than a copy of the image (QImage
// copies share their pixels). Bounded by the pixels kept; any thread.
struct DecodedCache {
  std::mutex mutex;
  QCache<QString, QImage> images{16 * 1024};  // cost in kilobytes
};
DecodedCache& decoded() {
  static DecodedCache* c = new DecodedCache;  // never destroyed, as cache()
  return *c;
}

QImage decodeImage(const std::string& file, int size);

QImage loadImage(const std::string& file, int size) {
  const QString key = QString::number(size) + QLatin1Char('/') + QFile::decodeName(QByteArray::fromStdString(file));
  DecodedCache& c = decoded();
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (const QImage* img = c.images.object(key)) return *img;
  }
  QImage img = decodeImage(file, size);
  if (!img.isNull()) {
    std::lock_guard<std::mutex> lock(c.mutex);
    c.images.insert(key, new QImage(img), std::max<int>(1, int(img.sizeInBytes() / 1024)));
  }
  return img;
}

// The picture in a file of at most `maxBytes`, read as every attribute file
// is (platform/AttributeFile), decoded from memory; the file's extension
// is the format tried first.
QImage readPicture(const std::string& file, size_t maxBytes, FinalLink link, int svgSize) {
  std::string bytes;
  if (Platform::ReadAttributeFile(AT_FDCWD, file.c_str(), maxBytes, link, bytes) != 0) return QImage();
  QByteArray data = QByteArray::fromStdString(bytes);
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::ReadOnly)) return QImage();
  const size_t dot = file.rfind('.');
  const size_t slash = file.rfind('/');
  QByteArray ext;
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    ext = QByteArray::fromStdString(file.substr(dot + 1)).toLower();
  QImageReader reader(&buffer, ext);
  if (svgSize > 0 && (reader.format() == "svg" || ext == "svg")) reader.setScaledSize(QSize(svgSize, svgSize));
  return reader.read();
}

QImage decodeImage(const std::string& file, int size) {
  QImage img = readPicture(file, kMaxIconBytes, FinalLink::Follow, size);
  if (img.isNull()) return img;
  return FitSquare(img, size);
}

// The URI the thumbnail cache is keyed by: the escaping of GLib's
// g_filename_to_uri, which every thumbnailer uses.
std::string thumbnailUri(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  static const std::string allowed = "-._~!$&'()*+,;=:@/";
  std::string out = "file://";
  for (unsigned char ch : path) {
    if (std::isalnum(ch) || allowed.find(static_cast<char>(ch)) != std::string::npos) {
      out += static_cast<char>(ch);
    } else {
      out += '%';
      out += hex[ch >> 4];
      out += hex[ch & 15];
    }
  }
  return out;
}

uint32_t be32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

}  // namespace

bool IsThemeName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::vector<std::string> SystemIconFolders() {
  std::vector<std::string> out;
  for (const std::string& d : systemDataDirs()) out.push_back(d + "/icons");
  return out;
}

std::vector<std::string> SystemPixmapFolders() { return pixmapDirs(); }

QImage ImageForIconNames(const std::vector<QString>& names, int size) {
  size = std::max(1, size);
  // Names and paths come from the icon themes and from desktop entries, which
  // anyone who can write a searched folder may have written: in the root
  // copy they are read with the invoking user's rights, never with its right
  // to read every file.
  App::AsInvokingUser asUser;
  if (!asUser.ok()) return QImage();
  for (const QString& n : names) {
    if (n.isEmpty()) continue;
    if (n.startsWith(QLatin1Char('/'))) {  // an entry may name its icon by path
      QImage img = loadImage(n.toStdString(), size);
      if (!img.isNull()) return img;
      continue;
    }
    std::string file = lookupFile(n, size);
    if (file.empty()) continue;
    QImage img = loadImage(file, size);
    if (!img.isNull()) return img;
  }
  return QImage();
}

QImage ImageForPath(const std::string& path, int size) {
  QImage img = ImageForIconNames(IconNamesForPath(path), size);
  if (!img.isNull()) return img;
  struct stat st;
  bool folder = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  return GenericImage(folder, size);
}

QImage GenericImage(bool folder, int size) {
  size = std::max(1, size);
  QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  if (folder) {
    QPainterPath tab;
    tab.addRoundedRect(QRectF(s * 0.06, s * 0.18, s * 0.4, s * 0.2), s * 0.04, s * 0.04);
    p.fillPath(tab, QColor(0x5B, 0x8F, 0xC9));
    QPainterPath body;
    body.addRoundedRect(QRectF(s * 0.06, s * 0.28, s * 0.88, s * 0.58), s * 0.06, s * 0.06);
    p.fillPath(body, QColor(0x7A, 0xAE, 0xE6));
  } else {
    QPainterPath page;
    page.moveTo(s * 0.2, s * 0.06);
    page.lineTo(s * 0.62, s * 0.06);
    page.lineTo(s * 0.82, s * 0.26);
    page.lineTo(s * 0.82, s * 0.94);
    page.lineTo(s * 0.2, s * 0.94);
    page.closeSubpath();
    p.fillPath(page, Qt::white);
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), std::max(1.0, s / 32)));
    p.drawPath(page);
    QPainterPath fold;
    fold.moveTo(s * 0.62, s * 0.06);
    fold.lineTo(s * 0.62, s * 0.26);
    fold.lineTo(s * 0.82, s * 0.26);
    p.drawPath(fold);
  }
  p.end();
  return img;
}

QImage Thumbnail(const std::string& path, int size) {
  // Everything here, the file's own status too, is read as the invoking
  // user: the path may be a link the user planted, whose target's times and
  // owner are not the user's to learn with the right.
  App::AsInvokingUser asUser;
  if (!asUser.ok()) return QImage();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return QImage();
  std::string abs = path;
  if (abs.empty() || abs[0] != '/') {
    char buf[4096];
    if (!::getcwd(buf, sizeof buf)) return QImage();
    abs = std::string(buf) + "/" + path;
  }
  QByteArray md5 =
      QCryptographicHash::hash(QByteArray::fromStdString(thumbnailUri(abs)), QCryptographicHash::Md5).toHex();
  // The cache is the user's folder, whose pictures the user writes: in the
  // root copy it dresses only a file the invoking user owns (and could
  // change anyway); any other file is shown from itself. Being read as
  // that user, a link planted there reaches only what the user could read.
  if (App::RunsAsRoot() && st.st_uid != App::InvokingUid()) return QImage();
  const std::string cacheFolder = App::CacheFolder();
  if (cacheFolder.empty()) return QImage();
  std::string base = cacheFolder + "/thumbnails/";
  struct Flavour {
    const char* dir;
    int px;
  };
  const Flavour flavours[] = {{"normal", 128}, {"large", 256}, {"x-large", 512}, {"xx-large", 1024}};
  // The smallest flavour at least as large as asked, then the others downwards.
  std::vector<const Flavour*> order;
  for (const Flavour& f : flavours)
    if (f.px >= size) order.push_back(&f);
  for (int i = 3; i >= 0; --i)
    if (flavours[i].px < size) order.push_back(&flavours[i]);
  for (const Flavour* f : order) {
    std::string file = base + f->dir + "/" + md5.toStdString() + ".png";
    QImage img = readPicture(file, kMaxIconBytes, FinalLink::Refuse, 0);
    if (img.isNull()) continue;
    if (img.text(QStringLiteral("Thumb::MTime")).toLongLong() != static_cast<long long>(st.st_mtime)) continue;
    return FitSquare(img, size);
  }
  return QImage();
}

QImage ImageFromIcnsFile(const std::string& path) {
  std::string data;
  if (Platform::ReadAttributeFile(AT_FDCWD, path.c_str(), kMaxIcnsBytes, FinalLink::Follow, data) != 0) return QImage();
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  if (data.size() < 8 || data.compare(0, 4, "icns") != 0) return QImage();
  size_t total = std::min<size_t>(be32(p + 4), data.size());
  QImage best;
  for (size_t off = 8; off + 8 <= total;) {
    uint32_t len = be32(p + off + 4);
    if (len < 8 || off + len > total) break;
    const unsigned char* body = p + off + 8;
    size_t bodyLen = len - 8;
    static const unsigned char png[] = {0x89, 'P', 'N', 'G'};
    if (bodyLen > 8 && std::equal(png, png + 4, body)) {
      QImage img = QImage::fromData(body, static_cast<int>(bodyLen), "PNG");
      if (!img.isNull() && img.width() > best.width()) best = img;
    }
    off += len;
  }
  return best;
}

QImage FitSquare(const QImage& img, int size) {
  size = std::max(1, size);
  if (img.width() == size && img.height() == size) return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QImage scaled = img.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QImage out(size, size, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.drawImage((size - scaled.width()) / 2, (size - scaled.height()) / 2, scaled);
  p.end();
  return out;
}

QImage DisabledVersion(const QImage& img) {
  if (img.isNull()) return img;
  QImage out = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter p(&out);
  p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
  p.fillRect(out.rect(), QColor(255, 255, 255, 128));
  p.end();
  return out;
}

void ClearCache() {
  Cache& c = cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.loaded = false;
  c.themeOrder.clear();
  c.themes.clear();
  c.found.clear();
  c.listed.clear();
  std::lock_guard<std::mutex> lock2(decoded().mutex);
  decoded().images.clear();
}

}  // namespace Icons
