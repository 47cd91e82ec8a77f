// The window's document: the export of the window into it, the title and
// the edited mark, Save, Save As and Save As Defaults with their dialogs,
// the File menu's commands, the messages, and a saved search restored into
// the window (its automatic start, and the question before a root relaunch).
#include "windows/find/FindWinInternal.h"

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <sys/stat.h>

#include "core/AppServices.h"
#include "core/Exceptions.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"
#include "core/Tr.h"
#include "platform/PathParts.h"
#include "platform/Privileges.h"
#include "search/SourceChoice.h"
#include "ui/AddChoiceButton.h"
#include "ui/AppShell.h"
#include "ui/AsyncDialog.h"
#include "ui/MenuBar.h"
#include "ui/MessageDialogs.h"
#include "ui/PlainText.h"
#include "ui/PrintedText.h"
#include "ui/SaveSearchDialogs.h"
#include "windows/find/FindCriteriaRows.h"
#include "windows/find/FindServices.h"

using namespace FindWinDetail;

namespace {

// Qt's placeholder of the edited mark in a window title.
const QString kEditedMark = QStringLiteral("[*]");

}  // namespace

// ------------------------------------------------------------------ documents

bool FindWin::exportDoc(bool strict) {
  SearchSpecList kept;
  for (int i = 0; i <= mRows->ChoiceMaxIdx(); ++i) {
    SearchSpecPtr spec;
    bool invalid = false;
    const bool valid = mRows->GetSearchDesc(i, spec, invalid);
    if (spec && (valid || !strict)) kept.push_back(spec);
  }
  // Rows of a document not made yet are its criteria all the same.
  for (const SearchSpecPtr& spec : mRows->PendingCriteria())
    if (spec) kept.push_back(spec);
  if (strict && kept.empty()) {
    showMessage(Tr::Invalid_or_empty_search());
    return false;
  }
  const int row = mWherePop->currentIndex();
  if (row < 0 || row >= mWherePop->count()) {
    FindServices::Beep();
    mWherePop->setCurrentIndex(SourceChoice::kLocalDisks);
    return false;
  }
  std::vector<std::string> paths;
  if (row == SourceChoice::kFolderRow && mFolderGroup) {
    paths = mFolderGroup->Items();
  } else if (row >= mFirstVolIdx) {
    paths.push_back(mWherePop->itemData(row).toByteArray().toStdString());
  } else {
    paths.push_back("#" + std::to_string(row));
  }
  mDoc->ArgsSearchPaths = std::move(paths);
  mDoc->ArgsSearchSpecs = std::move(kept);
  mDoc->UpdateArgs(false, false);
  return true;
}

QString FindWin::makeTitle(bool fromCriteria, bool shown) const {
  QString title;
  if (!mDoc->SavedSearchFile.empty() && !fromCriteria) {
    const std::string name = Platform::NameOf(mDoc->SavedSearchFile);
    title = shown ? UITools::PrintedName(name) : QString::fromStdString(name);
    if (title.endsWith(".zvn", Qt::CaseInsensitive)) title.chop(4);
  } else if (mFindBut->isEnabled() || fromCriteria) {
    title = QString::fromStdString(mRows->DescribeCriteria(false, true));
    if (shown) title = UITools::PrintedName(title);
  } else {
    // The where pop-up's row as it shows it (a folder's name printed), put
    // in last: a "$1" in a name is the name's own.
    title = Tr::Search_0_for_1()
                .replace("$1", QString::fromStdString(mRows->FirstSubjectName()))
                .replace("$0", mWherePop->currentText());
  }
  const QString root = Tr::Root();
  if (App::RunsAsRoot()) {
    if (!title.endsWith(root)) title += root;
  } else if (title.endsWith(root)) {
    title.chop(root.size());
  }
  return title;
}

void FindWin::setTitle(const QString& title) {
  QString t = title;
  t.remove(kEditedMark);
  if (App::RunsAsRoot() && !t.endsWith(Tr::Root())) t += Tr::Root();
  // The edited mark shows where the placeholder stands.
  t += kEditedMark;
  if (windowTitle() != t) setWindowTitle(t);
}

QString FindWin::Title() const { return QString(windowTitle()).remove(kEditedMark); }

std::string FindWin::SavedSearchFile() const { return mDoc ? mDoc->SavedSearchFile : std::string(); }

SaveableSearchInfoPtr FindWin::CurrentSearchInfo() {
  exportDoc(false);
  return mDoc;
}

void FindWin::doSave(bool saveAs, bool asDefaults) {
  // A failed export must not save the previous state as if it were this one.
  if (!exportDoc(false)) return;
  mDoc->SetTitle(makeTitle(saveAs).toStdString());
  const bool needsDialog = !asDefaults && (saveAs || mDoc->SavedSearchFile.empty());
  if (!needsDialog) {
    finishSave(saveAs, asDefaults, std::string(), 0);
    return;
  }
  // The results window's dialog: it opens in the folder of the document's
  // file, or among the user's documents, never in the process's current
  // folder.
  QFileDialog* chooser = UI::MakeSaveSearchDialog(this, mDoc->PlanSave(true, false));
  chooser->setObjectName("SaveSearchDialog");
  QPointer<QFileDialog> guard(chooser);
  UI::Show(chooser, this, [this, guard, saveAs](int result) {
    if (mClosing || result != QDialog::Accepted || !guard || guard->selectedFiles().isEmpty()) return;
    const std::string chosen = QFile::encodeName(guard->selectedFiles().first()).toStdString();
    if (!mFindBut->isEnabled()) {
      finishSave(saveAs, false, chosen, 3);
      return;
    }
    // Auto Start answers Return and Cancel Esc, whatever order the
    // desktop gives the buttons.
    QMessageBox* box = UITools::MakeMessageDialog(
        this, QStringLiteral("ask"), Tr::Auto_Start(), Tr::Cancel(), Tr::Just_Open(), Tr::Do_you_want_to_start_the(),
        Tr::You_can_choose_what_shal() + "\n" + Tr::Either_it_just_opens_the());
    box->setObjectName("AutoStartQuestion");
    box->setWindowTitle(Tr::Zelvane_Save());
    QPointer<QMessageBox> question(box);
    UI::Show(box, this, [this, chosen, saveAs, question](int result) {
      if (mClosing) return;
      const int answer = UITools::MessageDialogCode(question.data(), result);
      finishSave(saveAs, false, chosen, answer == 1 || answer == 3 ? answer : 2);
    });
  });
}

void FindWin::finishSave(bool saveAs, bool asDefaults, const std::string& chosen, int autoStartAnswer) {
  SaveableSearchInfo::SaveUi ui;
  ui.chooseFile = [chosen](const std::string&, const std::string&, std::string& out) {
    out = chosen;
    return !chosen.empty();
  };
  ui.askAutoStart = [autoStartAnswer] { return autoStartAnswer; };
  QPointer<FindWin> self(this);
  ui.showSaveFailed = [self](const std::string& message) {
    // It names the file: a path of any length, printed, cut in its middle.
    if (self) self->showMessage(UITools::ListedNames({UITools::PrintedName(message)}, QString()));
  };
  bool saved = false;
  if (!mDoc->DoSave(saveAs, asDefaults, ui, mFindBut->isEnabled(), saved)) return;
  if (saved) {
    setTitle(makeTitle(false, true));
    SetUserEnteredData(false);
  }
  updateControlsState();
}

bool FindWin::MenuItemEnabled(const QString& name) const {
  using Menu::Is;
  namespace N = Menu::Name;
  if (Is(name, N::FileClose) || Is(name, N::FileSave) || Is(name, N::FileSaveAs)) return true;
  if (Is(name, N::FileSaveAsDefaults)) return CanSaveAsDefaults();
  // Rows are added and removed only while no search runs.
  if (Is(name, N::FindAddChoice)) return !mTask && mAddChoiceBut->isEnabled();
  if (Is(name, N::FindRemoveChoice)) return !mTask && mRows->CanRemoveFocusedChoice();
  return false;
}

bool FindWin::HandleMenuItem(const QString& name) {
  using Menu::Is;
  namespace N = Menu::Name;
  if (Is(name, N::FileClose)) {
    close();
    return false;
  }
  if (Is(name, N::FileSave)) {
    FileSave();
    return true;
  }
  if (Is(name, N::FileSaveAs)) {
    FileSaveAs();
    return true;
  }
  if (Is(name, N::FileSaveAsDefaults)) {
    FileSaveAsDefaults();
    return true;
  }
  if (Is(name, N::FindAddChoice)) return !mTask && mRows->FindAddChoice();
  if (Is(name, N::FindRemoveChoice)) return !mTask && mRows->FindRemoveChoice();
  return false;
}

void FindWin::showMessage(const QString& message, const QString& explanation) {
  // Paths and a document's names reach these texts: shown as written.
  QMessageBox* box = UITools::MakeAlert(
      this, QMessageBox::Warning, Tr::Zelvane(),
      {{QMessageBox::Ok, {}, UITools::AlertButton::Default | UITools::AlertButton::Escape}}, message, explanation);
  box->setObjectName("FindWinMessage");
  // An alert on the window comes after the window, as every sheet does: on
  // a window not yet shown it would be mapped first and come up behind it.
  if (!isVisible()) show();
  UI::Show(box, this, [](int) {});
}

bool FindWin::rebuildUI(const std::vector<std::string>& paths, const SearchSpecList& specs) {
  bool ok = true;
  std::vector<std::string> missing;
  // The where pop-up changes under a raised counter: the nesting stays as
  // it was, whatever an outer step holds.
  std::optional<FindCriteriaRows::Suppress> placing(std::in_place, mRows);
  if (!paths.empty()) {
    if (!paths.front().empty() && paths.front()[0] == '#') {
      int row = -1;
      // An index outside the fixed rows is refused, never used.
      if (SourceChoice::ParseRowLine(paths.front(), row)) {
        mIgnoreEvents = true;
        mWherePop->setCurrentIndex(row);
        mIgnoreEvents = false;
      } else {
        ok = false;
        missing.push_back(paths.front());
      }
    } else {
      // The places are what the search will read: in the root copy this
      // thread looks at them with the search's right to read, no more. Each
      // is read once, and the group takes what was read: looked at again
      // without the right, a folder only root may reach would seem missing
      // and stand for its parent, a wider place than the document names.
      SearchSourcesGroup group;
      {
        Privileges::Scoped reading(Privileges::kDacReadSearch);
        for (const std::string& p : paths) {
          struct stat st {};
          if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            group.AddFolder(p, st);
          } else {
            ok = false;
            missing.push_back(p);
          }
        }
      }
      if (group.ItemCount() > 0) SetWhereFolder(std::move(group), false);
    }
    if (!ok) {
      // The missing places, named as every list names them.
      QStringList names;
      for (const std::string& m : missing) names << UITools::PrintedName(m);
      showMessage(Tr::The_chosen_volume_does_n() + ": " + UITools::ListedNames(names, ", "));
    }
  }
  placing.reset();
  mSuppressControlsUpdates = true;
  mRows->SetCriteria(specs);
  mSuppressControlsUpdates = false;
  updateControlsState();
  return ok;
}

void FindWin::DoFindFromSavedInfo(SaveableSearchInfoPtr doc, bool clearModified, bool forceStart, bool asTemplate) {
  if (!doc) return;
  // Only the root copy's own hand-over may name the file it came from.
  doc->ParseArgs(false, forceStart && App::RunsAsRoot());
  mDoc = doc;
  if (!mDoc->ArgsSavedPath.empty() && mDoc->SavedSearchFile.empty()) {
    mDoc->SavedSearchFile = mDoc->ArgsSavedPath;
    mDoc->SavedAutoStart = !mDoc->ArgsNoAutoStart;
  }
  if (mDoc->ArgsRunAsRoot && !App::RunsAsRoot() && App::Prefs().GetBool(PrefKey::RestartAppForRoot, false)) {
    // A document never elevates by itself: the window shows the search, not
    // started, and asks; only the user's yes starts the root copy, with the
    // lines as loaded. A refused or cancelled relaunch leaves it so.
    const std::vector<std::string> lines = mDoc->Args();
    mDoc->SavedAutoStart = false;
    restoreRest(clearModified, false, asTemplate);
    if (!mDoc->ArgsHasBadItems) askToRunAsRoot(lines);
    return;
  }
  restoreRest(clearModified, forceStart, asTemplate);
}

void FindWin::askToRunAsRoot(std::optional<std::vector<std::string>> lines) {
  using B = UITools::AlertButton;
  QMessageBox* box = UITools::MakeAlert(
      this, QMessageBox::Question, Tr::Zelvane(),
      {{QMessageBox::Yes, mFindButCaptions.value(1)}, {QMessageBox::Cancel, Tr::Cancel(), B::Default | B::Escape}},
      Tr::Search_asks_for_root(), Tr::Search_asks_for_root_msg());
  box->setObjectName("RunAsRootQuestion");
  UI::Show(box, this, [this, lines](int answer) {
    if (mClosing || answer != QMessageBox::Yes || Searching()) return;
    if (lines)
      App::RelaunchAsRoot(this, *lines, App::GetUnpw());
    else
      doFind(true);
  });
}

void FindWin::restoreRest(bool clearModified, bool forceStart, bool asTemplate) {
  const bool rebuilt = rebuildUI(mDoc->ArgsSearchPaths, mDoc->ArgsSearchSpecs);
  if (!rebuilt || mDoc->ArgsNoAutoStart) {
    if (forceStart)
      Exceptions::SystemDebugLog(std::string("Cancelling forced run") +
                                 (mDoc->ArgsNoAutoStart ? " (no-autostart)" : ""));
    mDoc->SavedAutoStart = false;
    forceStart = false;
  }
  if (clearModified) {
    if (rebuilt) {
      SetUserEnteredData(false);
      if (asTemplate) mDoc->ResetDefaultsSeed();
    }
    updateControlsState();
  }
  if (!mDoc->SavedSearchFile.empty()) setTitle(makeTitle(false, true));
  show();
  raise();
  mRows->SetObjFocus(0);
  // An alert the document already raised (a place that no longer exists)
  // stays in front and keeps the keys; else the window takes them.
  QDialog* alert = nullptr;
  for (QDialog* d : findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
    if (d->isVisible() && d->windowModality() != Qt::NonModal) alert = d;
  if (alert) {
    alert->raise();
    alert->activateWindow();
  } else {
    activateWindow();
  }
  if (mDoc->ArgsHasBadItems) {
    showMessage(Tr::BadSavedSearch().replace(
        "^0", UITools::ListedNames({UITools::PrintedName(mDoc->SavedSearchFile)}, QString())));
    return;
  }
  // A long document's rows are still being made: whether Find may be
  // pressed is known once they are (doFind waits for them).
  if ((mDoc->SavedAutoStart || forceStart) && (mFindBut->isEnabled() || mRows->Building())) {
    mFindStartTimerAsRoot = mDoc->ArgsRunAsRoot && !App::RunsAsRoot();
    if (mFindStartTimerAsRoot) {
      // Starting by itself as root is not for a document to decide.
      askToRunAsRoot(std::nullopt);
      return;
    }
    mFindStartTimer.start();
  }
}
