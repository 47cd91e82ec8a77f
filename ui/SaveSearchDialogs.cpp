/*
 * Carries a save from its plan through up to two dialogs to the write. SaveSearch asks the search
 * for a plan and, if that needs no chooser, writes straight away; otherwise each dialog's callback
 * starts the next step. Both routes end in finish, which does the write, reports a failure and
 * calls done. The plan and the shared pointer are copied into the callbacks, since SaveSearch has
 * returned by the time they run.
 */
#include "ui/SaveSearchDialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QWidget>

#include "core/AppServices.h"
#include "core/Tr.h"
#include "search/FileTypes.h"
#include "ui/AsyncDialog.h"
#include "ui/FileDialogs.h"
#include "ui/FileTypeChoice.h"
#include "ui/MessageDialogs.h"
#include "ui/PlainText.h"
#include "ui/PrintedText.h"

namespace UI {

namespace {

using Done = std::function<void(bool, bool)>;

// An empty chosen path and an answer of 0 mean that the chooser or the auto-start question was not
// used. A failure without a message shows no box, yet done still hears that nothing was written.
void finish(QWidget* window, const SaveableSearchInfoPtr& info, const SaveableSearchInfo::SavePlan& plan,
            const std::string& chosen, int answer, bool asDefault, const Done& done) {
  bool saved = false;
  std::string failMessage;
  const bool written = info->FinishSave(plan, chosen, answer, asDefault, saved, &failMessage);
  // It names the file: a path of any length, printed, cut in its middle.
  if (!written && !failMessage.empty())
    UITools::ShowMsg(window, UITools::ListedNames({UITools::PrintedName(failMessage)}, QString()), QString(), window);
  if (done) done(written, saved);
}

// Paths go back in the file system's own encoding, matching the decodeName used when the dialog's
// folder is set.
std::string toBytes(const QString& path) {
  const QByteArray b = QFile::encodeName(path);
  return std::string(b.constData(), size_t(b.size()));
}

}  // namespace

QFileDialog* MakeSaveSearchDialog(QWidget* window, const SaveableSearchInfo::SavePlan& plan) {
  QFileDialog* dialog = NewSaveDialog(window, Tr::Zelvane_Save());
  FileTypeChoice::SetUpSaveDialog(dialog, FileTypes::SavedSearch());
  dialog->setLabelText(QFileDialog::FileName, Tr::Save_this_Search());
  if (!plan.initialFolder.empty()) {
    dialog->setDirectory(QFile::decodeName(QByteArray::fromStdString(plan.initialFolder)));
  } else {
    // Never saved: the user's documents, not wherever the process started
    // (nor root's home in the root copy, where the user's identity could
    // save nothing).
    dialog->setDirectory(QFile::decodeName(QByteArray::fromStdString(App::DocumentsFolder())));
  }
  dialog->selectFile(QString::fromStdString(plan.suggestedName));
  return dialog;
}

void SaveSearch(QWidget* window, SaveableSearchInfoPtr info, bool saveAs, bool asDefault, bool askAutoStart,
                Done done) {
  if (!info) return;
  const SaveableSearchInfo::SavePlan plan = info->PlanSave(saveAs, asDefault);
  // Here done runs before SaveSearch returns, and askAutoStart has no effect.
  if (!plan.needsChooser) {
    finish(window, info, plan, std::string(), 0, asDefault, done);
    return;
  }
  QFileDialog* dialog = MakeSaveSearchDialog(window, plan);
  // Both pointers are guarded because the dialog or the window may be destroyed before a callback
  // runs.
  QPointer<QFileDialog> guard(dialog);
  QPointer<QWidget> win(window);
  UI::Show(dialog, window, [=](int result) {
    // An accepted dialog with no file selected counts as cancelled.
    if (result != QDialog::Accepted || !guard || guard->selectedFiles().isEmpty()) {
      if (done) done(false, false);
      return;
    }
    const std::string chosen = toBytes(guard->selectedFiles().first());
    if (!askAutoStart) {
      finish(win, info, plan, chosen, 0, asDefault, done);
      return;
    }
    UITools::ShowMessageDialog(
        win, QStringLiteral("ask"), Tr::Auto_Start(), Tr::Cancel(), Tr::Just_Open(), Tr::Do_you_want_to_start_the(),
        Tr::You_can_choose_what_shal() + QLatin1Char('\n') + Tr::Either_it_just_opens_the(), win, [=](int answer) {
          // Only "Auto Start" (1) and "Just Open" (3) go on to the write, and the number itself is
          // handed to FinishSave.
          if (answer != 1 && answer != 3) {  // cancelled: nothing changes
            if (done) done(false, false);
            return;
          }
          finish(win, info, plan, chosen, answer, asDefault, done);
        });
  });
}

}  // namespace UI
