// A search from the Find button on: the button's captions, the start (the
// document exported, the root relaunch, the task made and run), the status
// line and counter the search's queued calls update, and the state of the
// controls while it runs and after.
#include "windows/find/FindWinInternal.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>

#include "core/AppServices.h"
#include "core/Config.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"
#include "core/Tr.h"
#include "fs/Volumes.h"
#include "results/FindResults.h"
#include "search/SearchTask.h"
#include "ui/AddChoiceButton.h"
#include "ui/AppShell.h"
#include "ui/PrintedText.h"
#include "windows/find/FindCriteriaRows.h"
#include "windows/find/FindServices.h"

using namespace FindWinDetail;

namespace {

bool IsMountPoint(const std::string& path) {
  const MacFS::VolumeList list = MacFS::VolumeList::Current();
  for (const MacFS::Volume& v : list.volumes())
    if (v.mountPoint == path) return true;
  return false;
}

}  // namespace

// ------------------------------------------------------------------ starting

void FindWin::PushFindButton() { mFindBut->click(); }

void FindWin::updateFindButton() {
  if (App::RunsAsRoot()) {
    mFindAsRoot = true;
  } else {
    const bool alt = (QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier) != 0;
    mFindAsRoot = alt != App::Prefs().GetBool(PrefKey::AlwaysFindAll, false);
  }
  if (mFindButIsStop) return;
  // Find All in a session where no root copy can open a window (pure
  // Wayland, no pkexec) says so instead of starting nothing silently.
  const bool unavailable = findAllUnavailable();
  mFindBut->setText(unavailable ? Tr::Find_All_unavailable() : mFindButCaptions[mFindAsRoot ? 1 : 0]);
  if (!App::RunsAsRoot()) mFindBut->setToolTip(unavailable ? Tr::Find_All_needs_X11() : Tr::Hold_down_the_Option_al());
  fitCountLineIfOver();
}

bool FindWin::findAllUnavailable() const { return mFindAsRoot && !App::RunsAsRoot() && !App::CanRelaunchAsRoot(); }

void FindWin::findButAction() {
  if (mFindButIsStop) {
    mFindBut->setEnabled(false);
    if (mTask) mTask->Stop(false);
    return;
  }
  updateFindButton();
  if (findAllUnavailable()) {
    // Said at the press, not only in the caption and its help tag.
    showMessage(Tr::Find_All_not_started(), Tr::Find_All_needs_X11());
    return;
  }
  doFind(mFindAsRoot);
}

void FindWin::doFind(bool asRoot) {
  if (mClosing) return;
  if (mRows->Building()) {
    // A document's automatic start waits for its last row.
    mStartWhenBuilt = true;
    mFindStartTimerAsRoot = asRoot;
    return;
  }
  if (!exportDoc(false)) return;
  const QString title = makeTitle(true);
  SaveableSearchInfoPtr copy = SaveableSearchInfo::CloneForResultsWin(title.toStdString(), mDoc->Args(), true);
  copy->DoSaveAsRecent();
  if (asRoot && !App::RunsAsRoot()) {
    copy->UpdateArgs(false, true);
    // The window stays idle either way; the shell closes it or quits once
    // the root copy runs.
    App::RelaunchAsRoot(this, copy->Args(), App::GetUnpw());
    return;
  }
  if (mDoc->SavedSearchFile.empty()) SetUserEnteredData(false);
  performFind();
}

bool FindWin::GetSearchSpecs(SearchSpecList& specs, bool quiet) {
  specs.clear();
  for (int i = 0; i <= mRows->ChoiceMaxIdx(); ++i) {
    SearchSpecPtr spec;
    bool invalid = false;
    if (mRows->GetSearchDesc(i, spec, invalid) || quiet) {
      specs.push_back(spec);
    } else if (invalid) {
      showMessage(Tr::A_search_criteria_is_not());
      return false;
    }
  }
  if (quiet) return true;
  if (specs.empty()) {
    showMessage(Tr::The_search_criteria_is_n());
    return false;
  }
  return true;
}

void FindWin::performFind() {
  SearchSpecList specs;
  if (!GetSearchSpecs(specs, false)) return;
  std::vector<std::string> targets = chosenSourceVolumes().value_or(std::vector<std::string>());
  if (targets.empty()) {
    targets = fallbackSources();
    if (targets.empty()) showMessage(Tr::There_are_no_disks_chose() + "\n\n" + Tr::You_need_to_choose_on_wh());
  }
  mFindTotalCount = 0;
  mFoldersNotRead = 0;
  if (targets.empty()) {
    mLastResults.reset();
    updateFindStatusSafe(0, std::string(), true, std::string(), 0);
    updateControlsState();
    return;
  }
  const int generation = ++mGeneration;
  mLastResults = std::make_shared<FindResults>();
  FindSearchRun::Receiver receiver;
  receiver.tick = [this](int gen, const std::optional<FindStatus>& status, int64_t examined) {
    statusTick(gen, status, examined);
  };
  receiver.finished = [this](int gen, bool stopped) { searchFinished(gen, stopped); };
  mRun = std::make_shared<FindSearchRun>(mLastResults, generation, this, std::move(receiver));
  // Making the task hands the options to the result set through the run.
  mTask = SearchTask::Create(targets, specs, mRun);
  mLastResults->didSearchSubFolder = targets.size() == 1 && !IsMountPoint(targets.front());
  updateFindStatusSafe(0, std::string(), true, std::string(), 0);
  updateControlsState();
  mTask->Run();
  emit searchStarted();
}

// ------------------------------------------------------------------ progress

void FindWin::statusTick(int generation, const std::optional<FindStatus>& status, int64_t examined) {
  if (generation != mGeneration || mClosing || !mTask) return;
  mFindTotalCount = examined;
  if (status) {
    updateFindStatusSafe(status->count, status->target, status->fast, status->item, status->changes);
  } else if (mLastResults) {
    mCounterTxt->setText(QString::number(mLastResults->Count()) + " / " + QString::number(mFindTotalCount));
    fitCountLineIfOver();
  }
}

void FindWin::updateFindStatusSafe(int32_t count, const std::string& target, bool fast, const std::string& item,
                                   int32_t changes) {
  if (mClosing) return;
  mShowLastCount = false;
  if (count == 0) {
    mChangeCntTxt->hide();
    if (changes < 0) mShowLastCount = true;
  }
  if (count >= 0) {
    QString text = QString::number(count);
    if (mFindTotalCount > 0) text += " / " + QString::number(mFindTotalCount);
    mCounterTxt->setText(text);
    fitCountLineIfOver();
  } else {
    mChangeCntTxt->hide();
  }
  QString targetText;
  if (!target.empty()) {
    targetText = NameOfPath(target);
    if (!fast) targetText = Tr::slow().trimmed() + " " + targetText;
  }
  if (mCurrentTargetTxt->text() != targetText) mCurrentTargetTxt->setText(targetText);
  if (Config::ShowCatalogChanges() && changes >= 0) {
    const QString text = changes > 0 ? "(" + QString::number(changes + 1) + ")" : QString();
    if (mChangeCntTxt->text() != text) {
      mChangeCntTxt->setText(text);
      if (changes == 1) {
        mChangeCntTxt->show();
        FindServices::Beep();
      }
    }
  }
  const QString itemText = UITools::PrintedName(item);
  if (mFoundItemTxt->text() != itemText) mFoundItemTxt->setText(itemText);
}

void FindWin::updateControlsState() {
  if (mRows->SuppressUpdates() > 0 || mSuppressControlsUpdates || mClosing) return;
  if (mRows->Building() && !mTask) {
    // Rows of a document are still being made: nothing starts and no row is
    // added until the last is there (rowsBuilt updates every control then,
    // once, rather than once per row).
    mFindBut->setEnabled(false);
    mAddChoiceBut->setEnabled(false);
    return;
  }
  const bool running = mTask != nullptr;
  mStatusStack->setCurrentIndex(running ? 0 : 1);
  if (running) {
    mFindButIsStop = true;
    mFindBut->setText(mFindButCaptions[2]);
    mFindBut->setEnabled(true);
  } else {
    mFindButIsStop = false;
    updateFindButton();
    // Rows whose subject is no longer offered go first.
    mRows->UpdateRows();
    bool anyValid = false, anyInvalid = false;
    SearchSpecList specs;
    for (int i = 0; i <= mRows->ChoiceMaxIdx(); ++i) {
      SearchSpecPtr spec;
      bool invalid = false;
      if (mRows->GetSearchDesc(i, spec, invalid)) {
        anyValid = true;
        specs.push_back(spec);
      } else if (invalid) {
        anyInvalid = true;
      }
      mRows->SetRowInvalid(i, invalid);
    }
    mFindBut->setEnabled(anyValid && !anyInvalid && SearchSpec::ValidateCombinations(specs));
  }
  mWherePop->setEnabled(!running);
  mAddChoiceBut->setEnabled(!running);
  mRows->SetAddEnabled(!running);
  for (int i = 0; i <= mRows->ChoiceMaxIdx(); ++i) mRows->ChoiceEnable(i, !running);
  if (running != mLastFindInProgress) {
    // Disabling the rows moved the focus on to the Stop button (or let it
    // go): a place the user did not choose, which takes no typing.
    QWidget* focus = focusWidget();
    if (!running && (!focus || focus == mFindBut || !focus->isEnabled())) mRows->SetObjFocus(mRows->LastFocusIdx());
    mLastFindInProgress = running;
  }
  mRows->UpdateHelpLabel(-1);
  showHelp();
  fitCountLine();
  setWindowModified(mUserEnteredData && mDoc && !mDoc->SavedSearchFile.empty());
  mRows->UpdateScrollbar();
}

void FindWin::fitCountLine() {
  // The line under the rows: Add Choice, while a search runs the busy bar and
  // the count, then Find, as wide as its widest caption. Where the window is
  // too narrow for all of it (a large font on a small screen), the Find
  // button gives way first, to the width of the caption it shows, then the
  // busy bar, then the "Items Found:" caption; the count and the buttons stay
  // whole.
  if (!mCountLine || !layout()) return;
  const bool running = mTask != nullptr, counting = running || mShowLastCount;
  const QMargins margins = layout()->contentsMargins();
  const int room = width() - margins.left() - margins.right();
  const auto fits = [this, room] {
    mCountLine->invalidate();
    return mCountLine->minimumSize().width() <= room;
  };
  mFindBut->setMinimumWidth(mFindButWidth);
  mBusy->setVisible(running);
  mItemsFoundTxt->setVisible(counting);
  mCounterTxt->setVisible(counting);
  if (fits()) return;
  mFindBut->setMinimumWidth(mFindBut->fontMetrics().horizontalAdvance(mFindBut->text()) + 32);
  if (fits()) return;
  mBusy->hide();
  if (fits()) return;
  mItemsFoundTxt->hide();
  // Without the caption the bar may have room again.
  if (running) {
    mBusy->show();
    if (!fits()) mBusy->hide();
  }
}

void FindWin::fitCountLineIfOver() {
  if (!mCountLine || !layout()) return;
  const QMargins margins = layout()->contentsMargins();
  if (mCountLine->minimumSize().width() > width() - margins.left() - margins.right()) fitCountLine();
}

void FindWin::keepAddAndFindLast() {
  // A new control joins the Tab order at its end, and Find was made before
  // the add button: the rows come first, then the add button, then Find.
  // Two moves, whatever the number of rows.
  QWidget::setTabOrder(mRows->LastTabStop(), mAddChoiceBut);
  QWidget::setTabOrder(mAddChoiceBut, mFindBut);
}

void FindWin::rowsBuilt() {
  if (mClosing) return;
  keepAddAndFindLast();
  updateControlsState();
  if (!mStartWhenBuilt) return;
  mStartWhenBuilt = false;
  if (mFindBut->isEnabled()) doFind(mFindStartTimerAsRoot);
}

void FindWin::showHelp() {
  // One line under the rows; the tooltip keeps the line breaks. After a
  // search that had to pass over folders it could not read, the line says
  // how many instead: its results are not all there is.
  const QString help = mFoldersNotRead > 0 ? Tr::Folders_not_read_0().replace("^0", QString::number(mFoldersNotRead))
                                           : mRows->HelpText();
  QString line = help;
  line.replace(QRegularExpression("\r\n|\r|\n"), QStringLiteral(" "));
  if (mHelpLbl->text() != line) mHelpLbl->setText(line);
  if (mHelpLbl->toolTip() != help) mHelpLbl->setToolTip(help);
}
