#include "ui/FolderChooser.h"

#include <sys/stat.h>

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFile>
#include <QFileDialog>

#include "core/AppServices.h"
#include "platform/Privileges.h"
#include "search/FileTypes.h"
#include "ui/FileTypeChoice.h"

namespace UI {
namespace {

int gHolders = 0;

// The GUI thread's right to read rests on the open choosers: taken by the
// first, given back by the last. Every scope the GUI thread takes meanwhile
// (Privileges::Scoped, App::AsInvokingUser) puts back what it found, this
// right included, at its end.
void holdReadRight() {
  if (gHolders++ == 0 && Privileges::Dropped())
    Privileges::SetThreadEffective(Privileges::ThreadEffective() | Privileges::kDacReadSearch);
}

void releaseReadRight() {
  if (gHolders > 0 && --gHolders == 0 && Privileges::Dropped())
    Privileges::SetThreadEffective(Privileges::ThreadEffective() & ~Privileges::kDacReadSearch);
}

// A folder, or a link that leads to one, looked at with the rights in force
// on this thread. Qt's dialog asks access(2) whether a typed path exists,
// which answers for the real user without any capability: in the root copy
// a folder inside one only root may enter reads as missing there.
bool namesFolder(const QString& path) {
  struct stat st;
  return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The root copy's chooser: Qt's dialog, whose listing thread reads with the
// right it was made with, and whose answers about a typed folder come from
// namesFolder instead of access(2): Choose stays on for it, and it is taken.
class RootCopyFolderChooser : public QFileDialog {
 public:
  explicit RootCopyFolderChooser(QWidget* parent) : QFileDialog(parent) {
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::ReadOnly);
    FileTypeChoice::SetUpOpenDialog(this, FileTypes::SpecialFolder());
    if (auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
      mChoose = buttons->button(QDialogButtonBox::Open);
    if (mChoose) mChoose->installEventFilter(this);
  }

 protected:
  void accept() override {
    const QStringList files = selectedFiles();
    if (files.size() == 1 && namesFolder(files.front())) {
      emit filesSelected(files);
      emit fileSelected(files.front());
      QDialog::accept();
      return;
    }
    QFileDialog::accept();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // Qt turns Choose off for a folder its model does not know (one only
    // root may enter, typed before it was listed): on again when the
    // typed or selected path names a folder.
    if (watched == mChoose && event->type() == QEvent::EnabledChange && !mChoose->isEnabled()) {
      const QStringList files = selectedFiles();
      if (files.size() == 1 && namesFolder(files.front())) mChoose->setEnabled(true);
    }
    return QFileDialog::eventFilter(watched, event);
  }

 private:
  QAbstractButton* mChoose = nullptr;
};

}  // namespace

QFileDialog* MakeFolderChooser(QWidget* parent) {
  if (!App::RunsAsRoot()) {
    auto* dialog = new QFileDialog(parent);
    FileTypeChoice::SetUpOpenDialog(dialog, FileTypes::SpecialFolder());
    return dialog;
  }
  // Made under the right, so that the listing thread of its model starts
  // with it.
  holdReadRight();
  auto* dialog = new RootCopyFolderChooser(parent);
  QObject::connect(dialog, &QObject::destroyed, [] { releaseReadRight(); });
  return dialog;
}

int FolderChoosersHoldingReadRight() { return gHolders; }

}  // namespace UI
