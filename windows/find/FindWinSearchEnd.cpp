// A search's end on the event loop: nothing found (the notification or the
// beep), the results limits and their window-modal question, the cut to
// "Show only N" off the loop, and the hand-over to a results window or the
// "Pass Results" application.
#include "windows/find/FindWin.h"

#include <QMessageBox>
#include <QPushButton>

#include "core/AppServices.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"
#include "core/Tr.h"
#include "results/FindResults.h"
#include "search/SearchOptions.h"
#include "search/SearchTask.h"
#include "ui/AppShell.h"
#include "ui/AsyncDialog.h"
#include "ui/FinderAppleEvents.h"
#include "ui/MessageDialogs.h"
#include "ui/OffLoop.h"
#include "windows/find/FindServices.h"

// ------------------------------------------------------------------ the end

void FindWin::searchFinished(int generation, bool stopped) {
  if (generation != mGeneration) return;
  const int32_t networked = mRun ? mRun->NetworkedCount() : 0;
  const int64_t notRead = mTask ? mTask->FolderErrors() : 0;
  mTask.reset();
  mRun.reset();
  if (mClosing) return;
  mFoldersNotRead = notRead;
  // Whoever drops the set last (a Cancel, a closed window) frees it off the
  // GUI thread.
  std::shared_ptr<FindResults> results = FreedInBackground(std::move(mLastResults));
  mLastResults.reset();
  if (!results) return;
  const int32_t count = results->Count();
  updateFindStatusSafe(count == 0 ? 0 : -1, std::string(), true, std::string(), -1);
  updateControlsState();

  if (count == 0) {
    if (!stopped) nothingFound();
    emit searchEnded();
    return;
  }

  SmartPreferences& prefs = App::Prefs();
  const int64_t limitNet = prefs.GetInt(PrefKey::ResultsLimitNetwork, 1000);
  const int64_t limitAll = prefs.GetInt(PrefKey::ResultsLimit, 20000);
  const bool testMode = prefs.GetBool(PrefKey::LocalizationTestMode, false);
  // The run counted the network items as they came.
  const bool netExceeded = limitNet >= 1 && limitNet < count && limitNet < networked;
  const bool allExceeded = limitAll >= 1 && limitAll < count;
  bool ask = testMode || netExceeded || allExceeded;
  std::shared_ptr<const SearchOptions> options = results->Options();
  if (!testMode && options && options->limitAmount > 0) ask = false;
  if (!ask) {
    handOver(results);
    return;
  }
  const int64_t offered = netExceeded ? limitNet : limitAll;
  const QString informative =
      Tr::Your_search_found_0_ite().replace("^0", QString::number(count)) + "\n\n" + Tr::Do_you_really_want_to_se();
  const QString showOnlyText = Tr::Show_only_0().replace("^0", QString::number(offered));
  // One question per window: a later search's results take the place of
  // those the standing question was about.
  mManyItemsPending = {results, offered};
  if (mManyItemsBox) {
    mManyItemsBox->setInformativeText(informative);
    mManyItemsBox->button(QMessageBox::No)->setText(showOnlyText);
    return;
  }
  using B = UITools::AlertButton;
  QMessageBox* box = UITools::MakeAlert(this, QMessageBox::Question, Tr::Many_items_found(),
                                        {{QMessageBox::Yes, Tr::Show_All(), B::Default},
                                         {QMessageBox::No, showOnlyText},
                                         {QMessageBox::Cancel, Tr::Cancel(), B::Escape}},
                                        Tr::Many_items_found(), informative);
  mManyItemsBox = box;
  box->setObjectName("ManyItemsFound");
  // Closing the window while the question waits drops this completion (or
  // finds the window closing): the results are dropped, as for Cancel.
  UI::Show(box, this, [this](int answer) {
    auto [pending, pendingOffered] = std::move(mManyItemsPending);
    mManyItemsPending = {};
    if (mClosing) return;
    if (answer == QMessageBox::Yes) {
      handOver(pending);
    } else if (answer == QMessageBox::No) {
      showOnly(pending, pendingOffered);
    } else {
      emit searchEnded();
    }
  });
}

void FindWin::nothingFound() {
  SmartPreferences& prefs = App::Prefs();
  const bool beepPref = prefs.GetBool(PrefKey::BeepWhenNothingFound, true);
  if (prefs.GetBool(PrefKey::NotifyWhenNothingFound, true)) {
    App::UserNotification note;
    note.title = QStringLiteral("Zelvane");
    note.informativeText = Tr::NothingFound();
    note.actionButtonTitle = Tr::OK();
    const std::string sound = prefs.GetString(PrefKey::NothingFoundSound, "Purr");
    note.hasSound = !sound.empty();
    if (note.hasSound) note.userInfo.insert("soundName", QString::fromStdString(sound));
    // No notification service answered, or the one there failed: the beep
    // rule applies.
    if (beepPref) note.undelivered = [] { FindServices::Beep(); };
    if (!App::UserNotificationCenter().DeliverNotification(note) && beepPref) FindServices::Beep();
  } else if (beepPref) {
    FindServices::Beep();
  }
}

void FindWin::showOnly(std::shared_ptr<FindResults> results, int64_t count) {
  // Cutting a large set frees most of its items: that happens on a pool
  // thread, and the hand-over follows on the event loop.
  UI::OffLoop(
      "zv-results-cut", this,
      [results = std::move(results), count]() mutable {
        results->SetCount(int32_t(count));
        return std::move(results);
      },
      [this](std::shared_ptr<FindResults> cut) {
        if (mClosing) return;  // as for Cancel
        handOver(std::move(cut));
      });
}

void FindWin::handOver(std::shared_ptr<FindResults> results) {
  std::shared_ptr<const SearchOptions> options = results->Options();
  if (options && options->passToApp) {
    // The start reads the desktop's application entries and the files' types:
    // off the loop. A start that failed is said once, as Open With says it.
    UI::OffLoop(
        "zv-pass-results", this,
        [items = results->AllFolderItems(), app = FolderItem(*options->passToApp)] {
          return FinderAppleEvents::OpenItemsWith(items, app, false);
        },
        [this](int32_t status) {
          if (status == 0 || mClosing) return;
          UITools::ShowMsg(
              this, status == 1 ? Tr::ChosenAppDoesNotExist() : Tr::OpeningFailedWithError() + QString::number(status),
              QString(), this);
        });
  } else {
    const QString title = makeTitle(true);
    SaveableSearchInfoPtr copy = SaveableSearchInfo::CloneForResultsWin(title.toStdString(), mDoc->Args(), false);
    FindServices::OpenResults(std::move(results), std::move(copy));
  }
  emit searchEnded();
}
