#pragma once
// CoreFoundation::CFURL — the URL value the item services pass around: made
// from a file item, a reference, a path or a URL text, asked for its text
// forms, the item it names, its parts, and three things a file manager shows
// of the item (kind, label name, icon).
//
// A URL that cannot be made is a NULL URL, never an error: every query then
// answers an empty text, a null item or a null image (AbsoluteURL a new NULL
// URL). File URLs are built from raw path bytes with percent escapes (never
// through a QString path, which would lose bytes that are not UTF-8), and
// Path() gives those bytes back exactly. A folder's URL ends in "/". A path
// that decodes to a NUL byte ("%00") names no file: the system would read it
// only up to the NUL, another file than the one the URL spells, so Path()
// answers nothing for it. Every file URL from outside (drops, the clipboard,
// D-Bus) is turned into a path here.
//
// Threads: a value; any thread. Kind() and Icon() read the file system.
// Icon() lives with the other pictures, in fs/pictures/Pictures.cpp.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "fs/FolderItem.h"
#include "fs/Ref.h"

class QImage;
class QUrl;

namespace CoreFoundation {

class CFURL {
 public:
  /// A NULL URL.
  CFURL() = default;
  /// The URL of `text` (absolute, or relative with no base); NULL when the
  /// text is empty or not a valid URL (spaces and other characters that
  /// must be escaped make it invalid, as they do for Core Foundation).
  explicit CFURL(const std::string& text);
  /// The URL of `text` relative to `base` (nullptr or a NULL base: no base).
  CFURL(const CFURL* base, const std::string& text);
  /// The file URL of an item (a folder's ends in "/"); NULL for a null item.
  explicit CFURL(const FolderItem& item);

  /// The file URL of a referenced item; NULL when it no longer exists.
  static CFURL CreateFromFSRef(const MacFS::Ref& ref);
  /// The file URL of a POSIX path (relative paths are taken from the
  /// working folder); `isDirectory` adds the final "/".
  static CFURL CreateFromPOSIXPath(const std::string& path, bool isDirectory);
  /// The file URL of a colon-separated path whose first part is a volume's
  /// name; NULL when no mounted volume has that name.
  static CFURL CreateFromHFSPath(const std::string& hfsPath, bool isDirectory);

  bool IsNULL() const { return !mValid; }
  explicit operator bool() const { return mValid; }

  /// The absolute URL's text; empty for NULL.
  std::string StringValue() const;
  /// The text as it was made (relative to the base when there is one).
  std::string RelativeURL() const;
  /// A new URL holding the absolute URL (a new NULL URL for NULL).
  CFURL AbsoluteURL() const;
  /// The base URL, nullopt when none (and for NULL).
  std::optional<CFURL> BaseURL() const;
  /// The item the URL names, no link resolved; a null item when it is not
  /// a file URL or is NULL.
  FolderItem Item() const;
  /// The file-system path: percent escapes decoded to raw bytes, no final
  /// "/" (except for "/"); resolved against the base when `resolveAgainstBase`.
  /// Empty for NULL and for URLs that are not file URLs.
  std::string Path(bool resolveAgainstBase = true) const;
  std::string UserName() const;
  std::string HostName() const;
  std::string Scheme() const;
  /// The query with its escapes decoded except those that decode to one of
  /// `leaveEscaped`; empty when there is no query (and for NULL).
  std::string QueryString(const std::string& leaveEscaped = std::string()) const;

  /// The item's kind as the MIME database describes it ("Plain text
  /// document", "Folder"); empty for NULL or a missing item.
  std::string Kind() const;
  /// The item's label name: its first colour tag ("Red" ...); empty when none.
  std::string LabelName() const;
  /// The item's icon at `size` pixels (theme icon of its MIME type, or a
  /// generic one); a null image for NULL. Made in fs/pictures: a caller
  /// links zv_fs_pictures (the walk and the driver do not).
  QImage Icon(int size = 32) const;

  /// Same absolute URL text.
  bool Equals(const CFURL& other) const;
  size_t Hash() const;
  friend bool operator==(const CFURL& a, const CFURL& b) { return a.Equals(b); }

 private:
  bool mValid = false;
  std::string mText;                   // as made
  std::string mAbsolute;               // resolved, encoded
  std::shared_ptr<const CFURL> mBase;  // the base, when made relative to one
};

/// The file URL text of a raw path: RFC 3986 unreserved bytes and "/" kept,
/// every other byte percent-encoded.
std::string FileURLText(const std::string& absolutePath, bool isDirectory);

/// The raw path a local file URL names (as CFURL::Path decodes it); empty for
/// any other URL and for a path that decodes to a NUL byte.
std::string LocalPathOfURL(const QUrl& url);

}  // namespace CoreFoundation
