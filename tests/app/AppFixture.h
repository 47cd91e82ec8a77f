#pragma once
// The application opened as at start-up (no window of the user's yet), for
// the tests of what reaches its find windows from outside: Services
// requests, D-Bus calls, saved searches. Dialogs are answered at once and
// recorded (onDialog); a search handed to a results window is recorded
// instead of shown.
#include <gtest/gtest.h>

#include "zvgui/Wait.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <memory>
#include <string>
#include <vector>

#include "app/ZelvaneApp.h"
#include "core/SmartPreferences.h"
#include "search/SaveableSearchInfo.h"
#include "ui/AppShell.h"
#include "ui/AsyncDialog.h"
#include "windows/find/FindServices.h"
#include "windows/find/FindWin.h"
#include "zvtest/TempTree.h"

namespace zvapp {

class AppFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    App::Prefs().RemoveAll();
    ZelvaneApp::Environment env;
    env.modifiers = [this] { return modifiers; };
    env.anotherInstanceRunning = [] { return false; };
    env.quitEventLoop = [] {};
    app = std::make_unique<ZelvaneApp>(env);
    app->RegisterHooks();
    bool opened = false;
    app->Event_Open([&] { opened = true; });
    ZV_TRY_VERIFY(opened);
    FindServices::SetOpenResultsHook(
        [this](std::shared_ptr<FindResults>, std::shared_ptr<SaveableSearchInfo> d) { handedOver.push_back(d); });
    UI::SetDialogResponderForTesting([this](QDialog* d) -> std::optional<int> {
      onDialog(d);
      return QDialog::Accepted;
    });
    tree.file("a/report.txt").file("b/report.txt").file("c/report.txt");
  }
  void TearDown() override {
    for (FindWin* w : FindWin::OpenWindows()) delete w;
    QCoreApplication::sendPostedEvents();
    FindServices::SetOpenResultsHook({});
    UI::SetDialogResponderForTesting({});
    App::SetFindWindowOpener(nullptr);
    App::Shell() = App::ShellHooks{};
    app.reset();
    for (QWidget* w : QApplication::topLevelWidgets()) delete w;
    App::Prefs().RemoveAll();
    SaveableSearchInfo::ClearRecents();
  }

  /// Each dialog asked: its name, and an alert's explanation.
  virtual void onDialog(QDialog* d) {
    dialogs.push_back(d->objectName());
    if (auto* box = qobject_cast<QMessageBox*>(d)) told = box->informativeText();
  }

  /// A find window showing a saved search of `places` for "zzz", not started.
  FindWin* windowWith(const std::vector<std::string>& places) {
    auto* w = new FindWin;
    std::vector<std::string> lines = places;
    lines.insert(lines.end(), {"-", "0\t9\tzzz", "-", "NoAutoStart"});
    auto doc = std::make_shared<SaveableSearchInfo>();
    doc->SetTitleAndArgs("", lines);
    w->DoFindFromSavedInfo(doc, true, false, false);
    return w;
  }
  /// A find window searching folder a for "zzz", as the user left it.
  FindWin* userWindow() { return windowWith({tree.path("a")}); }

  std::unique_ptr<ZelvaneApp> app;
  Qt::KeyboardModifiers modifiers;
  std::vector<std::shared_ptr<SaveableSearchInfo>> handedOver;
  std::vector<QString> dialogs;
  QString told;
  zvtest::TempTree tree;
};

}  // namespace zvapp
