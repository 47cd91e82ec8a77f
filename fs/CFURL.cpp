/*
 * Turns items, references, paths and URL texts into one URL value and back into raw path bytes or
 * single parts. The routes that start from an item or a path build an encoded text with
 * FileURLText and give it to the text constructor, which checks it and resolves it against a base
 * if there is one. Queries for parts parse the stored text again with QUrl, while escapes in paths
 * and queries are decoded here byte by byte. Item, Kind and LabelName all go through Path(true),
 * so they answer empty for whatever Path rejects.
 */
#include "fs/CFURL.h"

#include <QByteArray>
#include <QUrl>
#include <climits>
#include <functional>
#include <unistd.h>

#include "fs/FileManager.h"
#include "platform/PercentEncoding.h"
#include "fs/IconNames.h"
#include "fs/URLResource.h"
#include "fs/Volumes.h"

namespace CoreFoundation {
namespace {

// StrictMode makes a text with a raw space or a broken escape invalid; the tolerant mode would
// repair it silently.
QUrl toQUrl(const std::string& encoded) {
  return QUrl::fromEncoded(QByteArray::fromStdString(encoded), QUrl::StrictMode);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent escapes to bytes, except escapes that decode to a byte in `keep`.
std::string percentDecode(const std::string& s, const std::string& keep = std::string()) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie inside the text, so a cut escape such as "%4" at the end is copied as
    // it stands, as is one with a non-hex digit. Decoded bytes are not scanned again: "%2541"
    // becomes "%41", not "A".
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        char c = static_cast<char>(hi * 16 + lo);
        if (keep.find(c) == std::string::npos) {
          out += c;
          i += 2;
          continue;
        }
      }
    }
    out += s[i];
  }
  return out;
}

std::string cwd() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string("/");
}

}  // namespace

std::string LocalPathOfURL(const QUrl& url) {
  if (!url.isLocalFile()) return {};
  // isLocalFile() looks only at the scheme; going through CFURL also applies Path()'s checks on
  // the host and on NUL bytes.
  const CFURL u(url.toEncoded().toStdString());
  return u.IsNULL() ? std::string() : u.Path();
}

std::string FileURLText(const std::string& absolutePath, bool isDirectory) {
  std::string out = "file://" + Platform::PercentEncodePath(absolutePath);
  if (isDirectory && (out.empty() || out.back() != '/')) out += '/';
  return out;
}

CFURL::CFURL(const std::string& text) : CFURL(nullptr, text) {}

CFURL::CFURL(const CFURL* base, const std::string& text) {
  if (text.empty()) return;
  QUrl rel = toQUrl(text);
  if (!rel.isValid()) return;
  mText = text;
  if (base && base->mValid) {
    // The base is copied, so the caller's object may go away; copies of this URL share that one
    // immutable base.
    mBase = std::make_shared<const CFURL>(*base);
    QUrl resolved = toQUrl(base->mAbsolute).resolved(rel);
    if (!resolved.isValid()) return;
    // QUrl re-encodes what it resolves (%41 becomes A); the query and the
    // fragment are taken over from the text as written so that they keep
    // their escapes, as the URL's own text does.
    size_t tail = text.find_first_of("?#");
    if (tail == std::string::npos || rel.isRelative() == false) {
      mAbsolute = rel.isRelative() ? resolved.toEncoded().toStdString() : text;
    } else {
      mAbsolute = resolved.toEncoded(QUrl::RemoveQuery | QUrl::RemoveFragment).toStdString() + text.substr(tail);
    }
  } else {
    mAbsolute = text;
  }
  // Set last, so each early return above leaves a NULL URL even when mText or mBase is already
  // filled; the accessors test mValid before using them.
  mValid = true;
}

CFURL::CFURL(const FolderItem& item) {
  if (item.IsNull()) return;
  std::string path = item.NativePath();
  if (path.empty() || path[0] != '/') path = cwd() + "/" + path;
  *this = CFURL(FileURLText(path, item.Directory()));
}

CFURL CFURL::CreateFromFSRef(const MacFS::Ref& ref) {
  if (!ref.IsValid() || !ref.Exists()) return CFURL();
  return CFURL(FileURLText(ref.Path(), ref.IsFolder()));
}

CFURL CFURL::CreateFromPOSIXPath(const std::string& path, bool isDirectory) {
  if (path.empty()) return CFURL();
  std::string abs = path[0] == '/' ? path : cwd() + "/" + path;
  return CFURL(FileURLText(abs, isDirectory));
}

CFURL CFURL::CreateFromHFSPath(const std::string& hfsPath, bool isDirectory) {
  size_t colon = hfsPath.find(':');
  std::string volName = hfsPath.substr(0, colon);
  if (volName.empty()) return CFURL();
  MacFS::VolumeList vols = MacFS::VolumeList::Current();
  const MacFS::Volume* vol = nullptr;
  // Several volumes can share a name: the first match is taken, and a later one replaces it only
  // if it is the boot volume. vol points into vols, which therefore has to outlive it.
  for (const MacFS::Volume& v : vols.volumes())
    if (v.name == volName && (!vol || v.isBoot)) vol = &v;
  if (!vol) return CFURL();
  // The root mount becomes an empty prefix because each part below brings its own "/"; otherwise
  // the path would start with "//".
  std::string path = vol->mountPoint == "/" ? std::string() : vol->mountPoint;
  if (colon != std::string::npos) {
    std::string rest = hfsPath.substr(colon + 1);
    size_t start = 0;
    while (start < rest.size()) {
      size_t end = rest.find(':', start);
      if (end == std::string::npos) end = rest.size();
      std::string part = rest.substr(start, end - start);
      // In a colon-separated path ":" divides and "/" is an ordinary name character, the reverse
      // of POSIX. With volume "Data" mounted at "/mnt/d", "Data:a/b:c" becomes "/mnt/d/a:b/c".
      for (char& c : part)
        if (c == '/') c = ':';
      // Empty parts are skipped, so doubled or trailing colons add nothing.
      if (!part.empty()) path += "/" + part;
      start = end + 1;
    }
  }
  // Reached when only the root volume was named.
  if (path.empty()) path = "/";
  return CFURL(FileURLText(path, isDirectory));
}

std::string CFURL::StringValue() const { return mValid ? mAbsolute : std::string(); }

std::string CFURL::RelativeURL() const { return mValid ? mText : std::string(); }

CFURL CFURL::AbsoluteURL() const { return mValid ? CFURL(mAbsolute) : CFURL(); }

std::optional<CFURL> CFURL::BaseURL() const {
  if (!mValid || !mBase) return std::nullopt;
  return *mBase;
}

FolderItem CFURL::Item() const {
  std::string p = Path(true);
  return p.empty() ? FolderItem() : FolderItem(p);
}

std::string CFURL::Path(bool resolveAgainstBase) const {
  if (!mValid) return {};
  // mText is what the caller wrote and mAbsolute the resolved form; they differ only for a
  // relative text with a valid base.
  QUrl u = toQUrl(resolveAgainstBase ? mAbsolute : mText);
  if (u.isRelative() && !resolveAgainstBase) {
    // A relative text stands for a relative path.
    std::string p = percentDecode(u.path(QUrl::FullyEncoded).toStdString());
    if (p.find('\0') != std::string::npos) return {};
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
  }
  // A relative text without a base has no scheme even in mAbsolute, so it ends here with an empty
  // path.
  if (u.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0) return {};
  std::string host = u.host().toStdString();
  if (!host.empty() && host != "localhost") return {};
  // The path is taken still encoded and decoded by percentDecode, because QUrl's own decoding
  // yields a QString, which cannot carry bytes that are not UTF-8.
  std::string p = percentDecode(u.path(QUrl::FullyEncoded).toStdString());
  if (p.find('\0') != std::string::npos) return {};
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string CFURL::UserName() const {
  return mValid ? toQUrl(mAbsolute).userName(QUrl::FullyDecoded).toStdString() : std::string();
}

std::string CFURL::HostName() const {
  return mValid ? toQUrl(mAbsolute).host(QUrl::FullyDecoded).toStdString() : std::string();
}

std::string CFURL::Scheme() const { return mValid ? toQUrl(mAbsolute).scheme().toStdString() : std::string(); }

std::string CFURL::QueryString(const std::string& leaveEscaped) const {
  if (!mValid) return {};
  QUrl u = toQUrl(mAbsolute);
  if (!u.hasQuery()) return {};
  // Decoding an escaped "&" would make it look like a separator: with leaveEscaped "&", the query
  // "a%26b%20c" comes back as "a%26b c".
  return percentDecode(u.query(QUrl::FullyEncoded).toStdString(), leaveEscaped);
}

std::string CFURL::Kind() const {
  std::string p = Path(true);
  if (p.empty()) return {};
  return Icons::KindOfPath(p);
}

std::string CFURL::LabelName() const {
  std::string p = Path(true);
  if (p.empty()) return {};
  return Cocoa::SimpleNSURL::LabelTagOf(p);
}

bool CFURL::Equals(const CFURL& other) const {
  if (mValid != other.mValid) return false;
  return !mValid || mAbsolute == other.mAbsolute;
}

size_t CFURL::Hash() const { return mValid ? std::hash<std::string>()(mAbsolute) : 0; }

}  // namespace CoreFoundation
