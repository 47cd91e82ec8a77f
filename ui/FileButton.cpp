#include "ui/FileButton.h"

#include <algorithm>
#include <string_view>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPixmap>
#include <QPointer>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionButton>

#include "core/Tr.h"
#include "fs/Applications.h"
#include "fs/CFURL.h"
#include "fs/pictures/MacIcon.h"
#include "ui/AsyncDialog.h"
#include "ui/FileTypeChoice.h"
#include "ui/PrintedText.h"
#include "platform/Ascii.h"

namespace {
using Platform::EndsWithAsciiCaseBlind;
}  // namespace

FileButton::FileButton(QWidget* parent) : QPushButton(parent) {
  setText(QString());  // the designed caption goes; the file gives the caption
  setIconSize(QSize(16, 16));
  setFocusPolicy(Qt::TabFocus);
  connect(this, &QPushButton::clicked, this, &FileButton::choose);
}

QString FileButton::CaptionFor(const FolderItem& file) {
  if (file.IsNull()) return {};
  // A desktop entry's name (anyone may write one) and a file's name are
  // shown as every name is.
  const std::string name = file.Name();
  if (EndsWithAsciiCaseBlind(name, ".desktop")) {
    const std::string shown = LaunchServices::DisplayNameForURL(CoreFoundation::CFURL(file));
    if (!shown.empty() && !EndsWithAsciiCaseBlind(shown, ".desktop")) return UITools::PrintedName(shown);
    return UITools::PrintedName(std::string_view(name).substr(0, name.size() - 8));
  }
  if (EndsWithAsciiCaseBlind(name, ".app"))
    return UITools::PrintedName(std::string_view(name).substr(0, name.size() - 4));
  return UITools::PrintedName(name);
}

void FileButton::SetTheFile(const FolderItem& file) {
  mTheFile = file;
  mCaption = CaptionFor(file);
  if (!file.IsNull()) {
    MacIcon::Ptr icon = MacIcon::NewIconFromFolderItem(file, false, 0);
    icon->SetSize(16);
    setIcon(QIcon(QPixmap::fromImage(icon->AsPicture())));
  } else {
    setIcon(QIcon());
  }
  showCaption();
  emit ValueChanged();
}

void FileButton::resizeEvent(QResizeEvent* event) {
  QPushButton::resizeEvent(event);
  showCaption();
}

void FileButton::showCaption() {
  // The style centres icon and text together: a caption wider than the room
  // beside the icon would push both out over the button's edges.
  QStyleOptionButton option;
  initStyleOption(&option);
  option.text = mCaption;
  int room = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).width();
  if (!icon().isNull()) room -= iconSize().width() + 4;
  // "&" doubled after the cut, so that a name shows it and makes no
  // shortcut of the letter after it.
  const QString shown = UITools::MenuEntryText(fontMetrics().elidedText(mCaption, Qt::ElideRight, std::max(room, 0)));
  if (text() != shown) setText(shown);
}

QFileDialog* FileButton::MakeDialog() {
  auto* dialog = new QFileDialog(window(), Tr::SelectAppTitle());
  FileTypeChoice::SetUpOpenDialog(dialog, FileTypes::AnyApplication());
  dialog->setLabelText(QFileDialog::LookIn, Tr::Choose_Application());
  if (!mTheFile.IsNull()) {
    dialog->setDirectory(QFile::decodeName(QByteArray::fromStdString(mTheFile.Parent().NativePath())));
    dialog->selectFile(QFile::decodeName(QByteArray::fromStdString(mTheFile.Name())));
  } else {
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation))
      if (QDir(dir).exists()) {
        dialog->setDirectory(dir);
        break;
      }
  }
  return dialog;
}

void FileButton::choose() {
  QFileDialog* dialog = MakeDialog();
  QPointer<QFileDialog> guard(dialog);
  UI::Show(dialog, this, [this, guard](int result) {
    if (result != QDialog::Accepted || !guard) return;
    const QStringList files = guard->selectedFiles();
    if (files.isEmpty()) return;
    const QByteArray path = QFile::encodeName(files.first());
    SetTheFile(FolderItem(std::string(path.constData(), size_t(path.size()))));
  });
}
