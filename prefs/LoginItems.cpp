/*
 * Reads, writes and searches the desktop's autostart entries through an in-memory list of them. A
 * search or an add loads the list from disk on first use; after that, changes made by other
 * programs show up only when FetchItems runs again. Adding and removing touch the disk first and
 * the list only on success. Exec values carry two layers of escaping, which execValueFor applies
 * and argumentsOf undoes in reverse order.
 */
#include "prefs/LoginItems.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "core/AppServices.h"

namespace LoginItems {
namespace {

std::vector<ItemPtr> gAllItems;
bool gDidFetch = false;

// The string-level escapes of a desktop-entry value (\s \n \t \r \\).
QString unescapeValue(const QString& v) {
  QString out;
  for (int i = 0; i < v.size(); ++i) {
    // A lone backslash at the end of the value is kept as it is.
    if (v[i] != '\\' || i + 1 >= v.size()) {
      out += v[i];
      continue;
    }
    const QChar n = v[++i];
    out += n == 's' ? QChar(' ') : n == 'n' ? QChar('\n') : n == 't' ? QChar('\t') : n == 'r' ? QChar('\r') : n;
  }
  return out;
}

// The arguments of an Exec line, unquoted ("%%" is "%"); the first is the
// program.
QStringList argumentsOf(const QString& execValue) {
  const QString exec = unescapeValue(execValue);
  QStringList out;
  QString arg;
  // inArg is tracked apart from the text so that an empty pair of quotes still yields an empty
  // argument.
  bool quoted = false, inArg = false;
  for (int i = 0; i < exec.size(); ++i) {
    const QChar c = exec[i];
    // Tested before the quote state, so a doubled percent sign collapses inside and outside quotes
    // alike.
    if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
      arg += '%';
      inArg = true;
      ++i;
    } else if (quoted) {
      if (c == '\\' && i + 1 < exec.size())
        arg += exec[++i];
      else if (c == '"')
        quoted = false;
      else
        arg += c;
    } else if (c == '"') {
      quoted = inArg = true;
    } else if (c.isSpace()) {
      if (inArg) out << arg;
      arg.clear();
      inArg = false;
    } else {
      arg += c;
      inArg = true;
    }
  }
  if (inArg) out << arg;
  return out;
}

// One argument of an Exec value: quoted (no character of it is a field code
// or a separator).
QString quotedArgument(const QString& arg) {
  QString q = "\"";
  for (QChar c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') q += '\\';
    if (c == '%') q += '%';
    q += c;
  }
  return q + "\"";
}

// An Exec value that starts `path` with `arguments` and nothing else, each
// quoted, then escaped as a desktop-entry string.
QString execValueFor(const QString& path, const QStringList& arguments) {
  QStringList quoted{quotedArgument(path)};
  for (const QString& a : arguments) quoted << quotedArgument(a);
  const QString q = quoted.join(' ');
  QString v;
  for (QChar c : q) {
    // The second layer doubles the backslashes of the first: the path /a$b is quoted as "/a\$b"
    // and stored as "/a\\$b".
    if (c == '\\')
      v += "\\\\";
    else if (c == '\n')
      v += "\\n";
    else if (c == '\t')
      v += "\\t";
    else if (c == '\r')
      v += "\\r";
    else
      v += c;
  }
  return v;
}

// The value of `key` in the [Desktop Entry] group.
QString valueOf(const QByteArray& text, const QByteArray& key) {
  bool inGroup = false;
  for (const QByteArray& raw : text.split('\n')) {
    const QByteArray line = raw.trimmed();
    if (line.startsWith('[')) {
      // Any other group header ends the search area, so the Exec of an action group is not taken
      // for the entry's own.
      inGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inGroup) continue;
    const int eq = line.indexOf('=');
    // The first exact match wins; a localized key such as Name[de] does not match Name. Only the
    // first equals sign separates, so the value may contain more.
    if (eq > 0 && line.left(eq).trimmed() == key) return QString::fromUtf8(line.mid(eq + 1).trimmed());
  }
  return QString();
}

bool startsWithCaseBlind(const QString& s, const QString& prefix) { return s.startsWith(prefix, Qt::CaseInsensitive); }

}  // namespace

// The user's config folder (in the root copy the invoking user's, whose
// HOME is root's there).
QString Folder() {
  return QFile::decodeName(QByteArray::fromStdString(App::ConfigFolder())) + QStringLiteral("/autostart");
}

void FetchItems() {
  // Set even when the folder is missing or empty, so an empty list does not cause a new read at
  // each search.
  gDidFetch = true;
  gAllItems.clear();
  QDir dir(Folder());
  const QStringList files = dir.entryList({"*.desktop"}, QDir::Files, QDir::Name);
  for (const QString& name : files) {
    QFile f(dir.filePath(name));
    if (!f.open(QIODevice::ReadOnly)) continue;
    const QByteArray text = f.read(64 * 1024);
    auto item = std::make_shared<LoginItem>();
    item->file = f.fileName();
    item->arguments = argumentsOf(valueOf(text, "Exec"));
    if (!item->arguments.isEmpty()) item->path = item->arguments.takeFirst();
    item->displayName = unescapeValue(valueOf(text, "Name"));
    item->bundleID = valueOf(text, "X-Zelvane-BundleID");
    // Only the last suffix is cut: org.foo.bar.desktop gives org.foo.bar.
    if (item->bundleID.isEmpty()) item->bundleID = QFileInfo(name).completeBaseName();
    gAllItems.push_back(item);
  }
}

bool AddFolderItem(const QString& program, const QString& bundleID, const QString& name, const QStringList& arguments) {
  if (!gDidFetch) FetchItems();
  // The identifier becomes a file name, so a slash in it would lead to another folder.
  if (program.isEmpty() || bundleID.isEmpty() || bundleID.contains('/')) return false;
  if (!QDir().mkpath(Folder())) return false;
  QSaveFile f(Folder() + "/" + bundleID + ".desktop");
  if (!f.open(QIODevice::WriteOnly)) return false;
  QByteArray text = "[Desktop Entry]\nType=Application\nName=" + name.toUtf8() +
                    "\nExec=" + execValueFor(program, arguments).toUtf8() +
                    "\nX-Zelvane-BundleID=" + bundleID.toUtf8() + "\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
  f.write(text);
  // Until the commit succeeds, an earlier file of this name stays untouched.
  if (!f.commit()) return false;
  auto item = std::make_shared<LoginItem>(LoginItem{f.fileName(), program, name, bundleID, arguments});
  // The write replaced any file of the same name, so its old item must leave the list too.
  std::erase_if(gAllItems, [&](const ItemPtr& i) { return i->file == item->file; });
  gAllItems.push_back(item);
  return true;
}

// A file that is already gone counts as removed. The list is searched by pointer, so the item has
// to come from the current snapshot for the list to follow.
bool RemoveItem(const ItemPtr& item) {
  if (!item) return false;
  if (QFile::exists(item->file) && !QFile::remove(item->file)) return false;
  std::erase(gAllItems, item);
  return true;
}

std::vector<ItemPtr> ItemsMatching(const QString& path, const QString& bundleID, const QString& namePrefix) {
  if (!gDidFetch) FetchItems();
  std::vector<ItemPtr> out;
  for (const ItemPtr& i : gAllItems) {
    QString name = QFileInfo(i->path).fileName();
    // Entries without a usable program name are compared by their display name instead.
    if (name.trimmed().isEmpty()) name = i->displayName;
    const bool byPath = !path.isEmpty() && !i->path.isEmpty() && i->path == path;
    const bool byID = !bundleID.isEmpty() && i->bundleID.compare(bundleID, Qt::CaseInsensitive) == 0;
    const bool byName = !namePrefix.isEmpty() && startsWithCaseBlind(name, namePrefix);
    if (byPath || byID || byName) out.push_back(i);
  }
  return out;
}

bool HasFolderItem(const QString& path, const QString& bundleID, bool& needsUpdate) {
  if (path.isEmpty()) return false;
  const auto full = ItemsMatching(path, bundleID, QFileInfo(path).fileName());
  const auto atPath = ItemsMatching(path, QString(), QString());
  if (full.empty()) {
    needsUpdate = false;
    return false;
  }
  // Up to date means a single match overall, found by path. One entry at the path plus one
  // matching only by identifier gives sizes 2 and 1: an update is needed, yet the result is true.
  // A lone match elsewhere gives 1 and 0: an update is needed and the result is false.
  needsUpdate = !(full.size() == 1 && atPath.size() == 1 && full[0]->path == atPath[0]->path);
  return !atPath.empty();
}

void RemoveMatching(const QString& path, const QString& bundleID, const QString& namePrefix) {
  // ItemsMatching returns its own vector, so RemoveItem can erase from the list during the loop.
  // An entry whose file cannot be deleted stays listed, and the loop goes on.
  for (const ItemPtr& i : ItemsMatching(path, bundleID, namePrefix)) RemoveItem(i);
}

}  // namespace LoginItems
