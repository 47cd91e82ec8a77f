/*
 * Derives a MIME type from a path, and from that type the kind text and the icon names, all
 * through one shared database object. MimeTypeNameOfPath settles folders, links and special files
 * by lstat and opens only what remains; KindOfPath and IconNamesForPath start from its answer and
 * return empty when it is empty. IconNamesForExtension touches no file.
 */
#include "fs/IconNames.h"

#include <QFile>
#include <QMimeDatabase>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AttributeFile.h"
#include "platform/DesktopEntry.h"

namespace Icons {
namespace {

QMimeDatabase& mimeDb() {
  static QMimeDatabase db;  // thread-safe by Qt's contract
  return db;
}

}  // namespace

QString MimeTypeNameOfPath(const std::string& path) {
  struct stat st;
  // A link is typed as itself, not as its target; a failed lstat gives the empty name that callers
  // test for.
  if (::lstat(path.c_str(), &st) != 0) return QString();
  if (S_ISDIR(st.st_mode)) return QStringLiteral("inode/directory");
  if (S_ISLNK(st.st_mode)) return QStringLiteral("inode/symlink");
  if (S_ISFIFO(st.st_mode)) return QStringLiteral("inode/fifo");
  if (S_ISSOCK(st.st_mode)) return QStringLiteral("inode/socket");
  if (S_ISBLK(st.st_mode)) return QStringLiteral("inode/blockdevice");
  if (S_ISCHR(st.st_mode)) return QStringLiteral("inode/chardevice");
  size_t slash = path.rfind('/');
  QString name =
      QFile::decodeName(QByteArray::fromStdString(slash == std::string::npos ? path : path.substr(slash + 1)));
  // The content is read through our own descriptor: a QString path could not
  // name a file whose name is not valid UTF-8.
  // Only a regular file is read (what lstat saw may have been swapped for a
  // FIFO or a device since), and only its first bytes are.
  int fd = Platform::OpenAttributeFile(AT_FDCWD, path.c_str(), SIZE_MAX, Platform::FinalLink::Refuse);
  // Without a descriptor the type rests on the name alone, so an unreadable "a.txt" still gets
  // one.
  if (fd < 0) return mimeDb().mimeTypeForFile(name, QMimeDatabase::MatchExtension).name();
  QFile f;
  QString result;
  if (f.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
    result = mimeDb().mimeTypeForFileNameAndData(name, &f).name();
  else
    result = mimeDb().mimeTypeForFile(name, QMimeDatabase::MatchExtension).name();
  // DontCloseHandle leaves the descriptor open here, so it is closed separately once the QFile has
  // let go.
  f.close();
  ::close(fd);
  return result;
}

std::string KindOfPath(const std::string& path) {
  QString type = MimeTypeNameOfPath(path);
  if (type.isEmpty()) return {};
  return mimeDb().mimeTypeForName(type).comment().toStdString();
}

std::vector<QString> IconNamesForPath(const std::string& path) {
  std::vector<QString> names;
  QString type = MimeTypeNameOfPath(path);
  if (type.isEmpty()) return names;
  if (type == QLatin1String("inode/directory")) {
    names = {QStringLiteral("folder"), QStringLiteral("inode-directory")};
    return names;
  }
  // The size test keeps the subtraction from wrapping: "a.desktop" has 9 characters, so the
  // compare starts at 1. The entry's own icon goes ahead of the type's.
  if (path.size() > 8 && path.compare(path.size() - 8, 8, ".desktop") == 0) {
    if (auto e = DesktopEntry::Read(path); e && !e->icon.empty()) names.push_back(QString::fromStdString(e->icon));
  }
  QMimeType mt = mimeDb().mimeTypeForName(type);
  if (mt.isValid()) {
    names.push_back(mt.iconName());
    names.push_back(mt.genericIconName());
  }
  names.push_back(QStringLiteral("unknown"));
  names.push_back(QStringLiteral("text-x-generic"));
  return names;
}

std::vector<QString> IconNamesForExtension(const std::string& extension) {
  std::vector<QString> names;
  // "txt" is looked up as "x.txt"; when several types match, each adds its two names.
  QList<QMimeType> types = mimeDb().mimeTypesForFileName(QStringLiteral("x.") + QString::fromUtf8(extension.c_str()));
  for (const QMimeType& mt : types) {
    names.push_back(mt.iconName());
    names.push_back(mt.genericIconName());
  }
  names.push_back(QStringLiteral("unknown"));
  names.push_back(QStringLiteral("text-x-generic"));
  return names;
}

}  // namespace Icons
