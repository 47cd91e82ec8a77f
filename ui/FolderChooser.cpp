#include "ui/FolderChooser.h"

#include <sys/stat.h>

#include <cstdint>

#include <QAbstractButton>
#include <QByteArray>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>

#include "core/AppServices.h"
#include "platform/Privileges.h"
#include "search/FileTypes.h"
#include "ui/FileTypeChoice.h"
#include "ui/RootCopyToolkit.h"

namespace UI {
namespace {

// The GUI thread of the root copy holds no right while a chooser is open:
// the toolkit loads what it needs lazily there (cursors at the first hover,
// the compose table at the first key, fonts), by names that come from the
// user's session, and none of that may be read with the right. The right
// to read is lent for a moment only: while the dialog is made (its
// listing thread starts then, and keeps it), and around the chooser's own
// looks at a folder and moves to one, which call into the model and the
// file system and nothing that loads a cursor, a font or a key table.
constexpr uint64_t kReadRight = Privileges::kDacReadSearch;

// A folder, or a link that leads to one, looked at with the right to read.
// Qt's dialog asks access(2) whether a typed path exists, which answers for
// the real user without any capability: in the root copy a folder inside
// one only root may enter reads as missing there.
bool namesFolder(const QString& path) {
  if (path.isEmpty()) return false;
  Privileges::Raise right(kReadRight);
  struct stat st;
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The root copy's chooser: Qt's dialog, whose listing thread reads with the
// right it was made with, and whose answers about a folder come from
// namesFolder instead of access(2) where Qt would refuse one only root may
// enter: Choose stays on for a typed folder, which is taken; the parent
// button and the "Look in" list go up into such folders. Where Qt's own
// handlers cannot be taken over (another Qt), they stay as they are.
class RootCopyFolderChooser : public QFileDialog {
 public:
  explicit RootCopyFolderChooser(QWidget* parent) : QFileDialog(parent) {
    setOption(QFileDialog::ReadOnly);
    FileTypeChoice::SetUpOpenDialog(this, FileTypes::SpecialFolder());
    // A link is not offered: the listing thread takes the status of what a
    // link leads to with the right, so a user's link in a folder of the
    // user's would show root's folder as a folder of the user's, and lead
    // the listing into it by a name the user chose. The links stay out of
    // the list (and of the name field's completion); a path typed through
    // one is still taken.
    setFilter(filter() | QDir::NoSymLinks);
    if (auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
      mChoose = buttons->button(QDialogButtonBox::Open);
    if (mChoose) mChoose->installEventFilter(this);
    // Qt turns Choose off at every change of a typed path it cannot find
    // (connected before this, so it has done so when this runs): one that
    // names a folder gets it back, as Return takes it.
    if (auto* typed = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
      connect(typed, &QLineEdit::textChanged, this, [this] { chooseNamedFolder(); });
    auto* up = findChild<QAbstractButton*>(QStringLiteral("toParentButton"));
    if (up && QObject::disconnect(up, SIGNAL(clicked()), this, SLOT(_q_navigateToParent()))) {
      mUp = up;
      connect(up, &QAbstractButton::clicked, this, [this] { goUp(); });
      up->installEventFilter(this);
    }
    mHistoryAtStart = history();
    auto* lookIn = findChild<QComboBox*>(QStringLiteral("lookInCombo"));
    if (lookIn && QObject::disconnect(lookIn, SIGNAL(textActivated(QString)), this, SLOT(_q_goToDirectory(QString))))
      connect(lookIn, &QComboBox::textActivated, this, [this](const QString& path) { goTo(path); });
  }

  // Qt's dialog keeps the folders it showed in its settings; the root copy's
  // toolkit has none (ui/RootCopyToolkit), and should one ever be kept, the
  // folders the administrator browsed, only root may enter, stay out of it.
  ~RootCopyFolderChooser() override {
    setHistory(mHistoryAtStart);
    setDirectory(QFile::decodeName(QByteArray::fromStdString(App::HomeFolder())));
  }

  // Qt's model enters a folder it has not listed only when access(2) finds
  // it: the deepest folder above the wanted one that it takes is entered,
  // then one listed level after another, until the wanted one or a level
  // that does not come (the user going elsewhere meanwhile ends it).
  void startIn(const QString& wanted) {
    moveTo(wanted);
    if (directory().absolutePath() == wanted || !wanted.startsWith(u'/') || !namesFolder(wanted)) return;
    auto* model = findChild<QFileSystemModel*>();
    if (!model) return;
    mWanted = wanted;
    if (!mDescending) {
      mDescending = true;
      connect(model, &QFileSystemModel::directoryLoaded, this, [this](const QString& loaded) {
        if (!mWanted.isEmpty() && loaded == directory().absolutePath()) descend();
      });
      connect(this, &QFileDialog::directoryEntered, this, [this] { mWanted.clear(); });
    }
    moveTo(QStringLiteral("/"));
    descend();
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
    // root may enter, typed before it was listed), and the parent button
    // off inside such a folder: on again when the path names a folder.
    if (event->type() == QEvent::EnabledChange) {
      if (watched == mChoose)
        chooseNamedFolder();
      else if (watched == mUp && !mUp->isEnabled() && !parentFolder().isEmpty())
        mUp->setEnabled(true);
    }
    return QFileDialog::eventFilter(watched, event);
  }

 private:
  // Choose on for a path that names a folder, which accept() takes.
  void chooseNamedFolder() {
    if (!mChoose || mChoose->isEnabled()) return;
    const QStringList files = selectedFiles();
    if (files.size() == 1 && namesFolder(files.front())) mChoose->setEnabled(true);
  }

  // The folder above the one shown, when it is one; empty at the top.
  QString parentFolder() const {
    const QString here = directory().absolutePath();
    if (!here.startsWith(u'/') || here == QStringLiteral("/")) return {};
    const qsizetype slash = here.lastIndexOf(u'/');
    const QString up = slash == 0 ? QStringLiteral("/") : here.left(slash);
    return namesFolder(up) ? up : QString();
  }

  // QFileDialog::setDirectory with the right to read: the model looks at
  // each part of a path it has not listed yet on this thread.
  void moveTo(const QString& folder) {
    Privileges::Raise right(kReadRight);
    setDirectory(folder);
  }

  void enter(const QString& folder) {
    moveTo(folder);
    emit directoryEntered(folder);
  }

  void goUp() {
    const QString up = parentFolder();
    if (!up.isEmpty())
      enter(up);
    else
      QMetaObject::invokeMethod(this, "_q_navigateToParent");
  }

  // Enters the wanted folder's parts below the one shown while Qt takes
  // them; stops at the first it does not take yet (listed later, the
  // listing's end comes here again).
  void descend() {
    for (;;) {
      const QString here = directory().absolutePath();
      if (here == mWanted || !mWanted.startsWith(here == QStringLiteral("/") ? here : here + u'/')) {
        mWanted.clear();
        return;
      }
      const qsizetype from = here == QStringLiteral("/") ? 1 : here.size() + 1;
      const qsizetype end = mWanted.indexOf(u'/', from);
      const QString next = end < 0 ? mWanted : mWanted.left(end);
      moveTo(next);
      if (directory().absolutePath() != next) return;
    }
  }

  void goTo(const QString& path) {
    if (path.startsWith(u'/') && namesFolder(path))
      enter(path);
    else
      QMetaObject::invokeMethod(this, "_q_goToDirectory", Q_ARG(QString, path));
  }

  QAbstractButton* mChoose = nullptr;
  QAbstractButton* mUp = nullptr;
  QStringList mHistoryAtStart;
  QString mWanted;
  bool mDescending = false;
};

}  // namespace

QFileDialog* MakeFolderChooser(QWidget* parent) {
  if (!App::RunsAsRoot()) {
    auto* dialog = new QFileDialog(parent);
    FileTypeChoice::SetUpOpenDialog(dialog, FileTypes::SpecialFolder());
    return dialog;
  }
  // Qt's dialog reads its settings while it is made: the root copy's
  // toolkit has none to read (ui/RootCopyToolkit).
  ConfineToolkitInRootCopy();
  // Made with the right to read, so that the listing thread of its model
  // starts with it; the GUI thread gives it back at once.
  Privileges::Raise right(kReadRight);
  return new RootCopyFolderChooser(parent);
}

void SetFolderChooserPlace(QFileDialog* chooser, const QString& folder, const QString& otherwise) {
  auto* rootCopys = dynamic_cast<RootCopyFolderChooser*>(chooser);
  const bool stands = rootCopys ? namesFolder(folder) : !folder.isEmpty() && QFileInfo(folder).isDir();
  const QString place = stands || otherwise.isEmpty() ? folder : otherwise;
  if (rootCopys)
    rootCopys->startIn(place);
  else
    chooser->setDirectory(place);
}

}  // namespace UI
