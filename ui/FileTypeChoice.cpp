/*
 * Decides by name and file kind whether an item fits a document type, and sets up open and save
 * dialogs for the same types. Accepts is the single test, used by AcceptedPaths for each URL of a
 * drag; the dialogs rely on name filters and file modes instead.
 */
#include "ui/FileTypeChoice.h"

#include <sys/stat.h>

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QMimeData>
#include <QUrl>
#include <cstring>

#include "fs/CFURL.h"
#include "ui/FileDialogs.h"

namespace FileTypeChoice {

namespace {

// Identity is the address, so callers must pass the objects that FileTypes hands out; a copy would
// match none of the special types.
bool sameType(const FileTypes::DocumentType& a, const FileTypes::DocumentType& b) { return &a == &b; }

std::string baseName(const std::string& path) {
  // "/a/b.zvn" gives "b.zvn", a path without a slash comes back whole, and one ending in a slash
  // gives an empty name.
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name of what a link leads to (its last component), or "" when it
// leads nowhere.
std::string targetName(const std::string& path) {
  // With a null buffer realpath allocates the result, which has to be freed once the name is
  // copied out.
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return {};
  std::string name = baseName(real);
  std::free(real);
  return name;
}

}  // namespace

bool Accepts(const FileTypes::DocumentType& type, const std::string& path) {
  if (path.empty()) return false;
  struct stat own;
  if (::lstat(path.c_str(), &own) != 0) return false;
  const bool isLink = S_ISLNK(own.st_mode);
  // Any and the alias type are answered before the link is followed, which is why a broken link
  // still passes for them.
  if (sameType(type, FileTypes::Any())) return true;
  if (sameType(type, FileTypes::SpecialAlias())) return isLink;
  struct stat st = own;
  if (isLink && ::stat(path.c_str(), &st) != 0) return false;  // a link to nothing
  if (sameType(type, FileTypes::SpecialFolder())) return S_ISDIR(st.st_mode);
  // A folder named "x.zvn" is refused here.
  if (S_ISDIR(st.st_mode) || std::strlen(type.extension) == 0) return false;
  // Either name is enough: a link "latest" that leads to "a.zvn" passes through its target's name.
  return FileTypes::HasExtension(type, baseName(path)) || (isLink && FileTypes::HasExtension(type, targetName(path)));
}

std::vector<std::string> AcceptedPaths(const QMimeData* data, const FileTypes::DocumentType& type) {
  std::vector<std::string> out;
  if (!data || !data->hasUrls()) return out;
  for (const QUrl& url : data->urls()) {
    std::string path = CoreFoundation::LocalPathOfURL(url);
    if (!path.empty() && Accepts(type, path)) out.push_back(std::move(path));
  }
  return out;
}

QString FolderChooserTitle() { return QStringLiteral("Choose a Folder"); }

QString NameFilter(const FileTypes::DocumentType& type) { return QString::fromStdString(FileTypes::NameFilter(type)); }

void SetUpOpenDialog(QFileDialog* dialog, const FileTypes::DocumentType& type) {
  UI::SetUpFileDialog(dialog);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  if (sameType(type, FileTypes::SpecialFolder())) {
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    // Qt's own folder chooser says "Directory" (title, field, type), a word a
    // Linux desktop does not show. A native dialog has words of its own.
    if (dialog->windowTitle().isEmpty() || dialog->windowTitle() == QFileDialog::tr("Find Directory"))
      dialog->setWindowTitle(FolderChooserTitle());
    dialog->setLabelText(QFileDialog::FileName, QStringLiteral("Folder:"));
    // The combo box is looked up by the object name Qt gives it; without it, or with several
    // filters listed, the text stays as it is.
    if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")); types && types->count() == 1)
      types->setItemText(0, QStringLiteral("Folders"));
    return;
  }
  dialog->setFileMode(QFileDialog::ExistingFile);
  // Any and the alias type take every item: no filter hides one.
  if (std::strlen(type.extension) > 0) dialog->setNameFilter(FileTypeChoice::NameFilter(type));
}

void SetUpSaveDialog(QFileDialog* dialog, const FileTypes::DocumentType& type) {
  UI::SetUpFileDialog(dialog);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  if (std::strlen(type.extension) == 0) return;
  dialog->setNameFilter(FileTypeChoice::NameFilter(type));
  // The early return for an empty extension keeps this step past the dot inside the string: ".zvn"
  // gives "zvn".
  dialog->setDefaultSuffix(QString::fromLatin1(type.extension + 1));  // without its dot
}

}  // namespace FileTypeChoice
