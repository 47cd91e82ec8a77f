/*
 * Puts recorders behind the program's process-wide hooks, so that a find-window test can see what
 * a window asked for without a results window, a sound or a dialog. SetUp installs lambdas that
 * append to the fixture's members, the test body drives the window and reads those members, and
 * TearDown takes the hooks out again. The lambdas hold `this`, so none may stay installed once the
 * fixture is gone.
 */
#pragma once
// Shared set-up of the find-window tests: the find window's services
// replaced by recorders, no dialog left to show, a fresh volume cache.
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/AppServices.h"
#include "core/SmartPreferences.h"
#include "fs/Volumes.h"
#include "results/FindResults.h"
#include "search/SaveableSearchInfo.h"
#include "ui/AppShell.h"
#include "ui/AsyncDialog.h"
#include "windows/find/FindServices.h"
#include "windows/find/FindVolumes.h"
#include "windows/find/FindWin.h"
#include "windows/find/FindCriteriaRows.h"
#include "zvgui/Wait.h"

class FindWinTest : public ::testing::Test {
 protected:
  /// A notification centre that records and answers as told.
  struct FakeCenter : App::NotificationCenter {
    // Must be set before the centre is handed out: DeliverNotification follows it without a check.
    FindWinTest* test = nullptr;
    bool DeliverNotification(const App::UserNotification& note) override {
      test->notices.push_back(note);
      return test->notifyDelivers;
    }
  };

  struct Opened {
    std::shared_ptr<FindResults> results;
    std::shared_ptr<SaveableSearchInfo> doc;
  };

  void SetUp() override {
    FindVolumes::ResetForTesting();
    FindServices::SetOpenResultsHook([this](std::shared_ptr<FindResults> r, std::shared_ptr<SaveableSearchInfo> d) {
      opened.push_back({std::move(r), std::move(d)});
    });
    center.test = this;
    App::Shell().userNotificationCenter = [this]() -> App::NotificationCenter& { return center; };
    App::Shell().checkToQuit = [this] { ++quitChecks; };
    FindServices::SetBeepHook([this] { ++beeps; });
    // The name is noted before the answer, so `dialogs` also counts a dialog left open. A
    // `responder` that returns nullopt leaves it shown for the test to answer.
    UI::SetDialogResponderForTesting([this](QDialog* d) -> std::optional<int> {
      dialogs.push_back(d->objectName());
      return responder ? responder(d) : std::optional<int>(QDialog::Rejected);
    });
  }

  void TearDown() override {
    // Windows a test made with new and left open end here; one on the test's stack is already
    // gone.
    for (FindWin* w : FindWin::OpenWindows()) delete w;
    // Deliver what the windows posted (their quit checks) while the
    // recorders still listen.
    QCoreApplication::sendPostedEvents();
    UI::SetDialogResponderForTesting({});
    FindServices::SetOpenResultsHook({});
    App::Shell().userNotificationCenter = nullptr;
    App::Shell().checkToQuit = nullptr;
    FindServices::SetBeepHook({});
    MacFS::VolumeList::SetMountinfoForTesting("");
    FindVolumes::SetCacheLifetimeForTesting(2000);
    FindVolumes::ResetForTesting();
    App::Prefs().RemoveAll();
    SaveableSearchInfo::ClearRecents();
  }

  /// A window searching `folder` for names containing `name`.
  FindWin* MakeWindow(const std::string& folder, const QString& name) {
    // The caller need not delete the window, since TearDown does.
    auto* w = new FindWin;
    w->DropOnWherePop({folder}, false);
    auto* rows = w->rows();
    QTest::keyClicks(rows->objText(), name);
    return w;
  }

  std::vector<Opened> opened;
  FakeCenter center;
  std::vector<App::UserNotification> notices;
  bool notifyDelivers = true;
  int beeps = 0;
  int quitChecks = 0;
  std::vector<QString> dialogs;
  std::function<std::optional<int>(QDialog*)> responder;
};

/// The sorted paths of a result set.
inline std::vector<std::string> PathsOf(const FindResults& results) {
  std::vector<std::string> out;
  for (const FolderItem& f : results.AllFolderItems()) out.push_back(f.NativePath());
  // Sorted so that a comparison does not depend on the order of finding.
  std::sort(out.begin(), out.end());
  return out;
}
