#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QWidget>
#include <filesystem>

#include "ui/AppShell.h"
#include "ui/FinderAppleEvents.h"

namespace {

// Without a registered shell every service answers neutrally and nothing
// breaks: the windows can be built and tested on their own.
TEST(AppShellTest, UnregisteredServicesAnswerNeutrally) {
  App::Shell() = App::ShellHooks{};
  App::SetFindWindowOpener(nullptr);
  App::CheckToQuit();
  EXPECT_EQ(App::ActivationCount(), 0);
  EXPECT_FALSE(App::GotRelaunchedAsRoot());
  EXPECT_FALSE(App::GetUnpw().has_value());
  EXPECT_EQ(App::RelaunchAsRoot(nullptr, {"x"}, std::nullopt), App::RelaunchResult::NotStarted);
  EXPECT_FALSE(App::SparkleReady());
  EXPECT_FALSE(App::CheckForUpdatesNow());
  EXPECT_FALSE(App::HotkeyIsListening());
  EXPECT_FALSE(App::UserNotificationCenter().DeliverNotification({}));
  EXPECT_FALSE(App::HandleOpenDoc("/nonexistent.zvn", false, false));
  EXPECT_EQ(App::OpenFindWindow({}), nullptr);
  QWidget w;
  App::PositionWindow(&w, QStringLiteral("FindWin"), QStringLiteral("Untitled"));
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Untitled"));
}

TEST(AppShellTest, RegisteredServicesAndTheFindWindowOpenerAreCalled) {
  App::Shell() = App::ShellHooks{};
  int quits = 0;
  App::Shell().checkToQuit = [&] { ++quits; };
  App::Shell().activationCount = [] { return 7; };
  App::CheckToQuit();
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(App::ActivationCount(), 7);

  QWidget window;
  std::vector<App::FindWindowRequest> seen;
  App::SetFindWindowOpener([&](const App::FindWindowRequest& r) {
    seen.push_back(r);
    return &window;
  });
  App::openNewFindWindow();  // no shell hook: an empty window through the opener
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].search, nullptr);
  EXPECT_TRUE(seen[0].inNewWindow);
  App::SetFindWindowOpener(nullptr);
  App::Shell() = App::ShellHooks{};
}

// The source of the Services selection: the last view that became active;
// deactivating another view leaves it; a destroyed view is no source.
TEST(AppShellTest, SelectionProviderFollowsTheActiveView) {
  auto a = std::make_unique<QObject>();
  QObject b;
  App::SetSelectionProvider(
      a.get(), [] { return std::vector<std::string>{"/a"}; }, true);
  App::SetSelectionProvider(&b, nullptr, false);
  EXPECT_EQ(App::SelectionProvider(), a.get());
  EXPECT_EQ(App::SelectionProviderPaths(), std::vector<std::string>{"/a"});
  App::SetSelectionProvider(
      &b, [] { return std::vector<std::string>{"/b"}; }, true);
  EXPECT_EQ(App::SelectionProviderPaths(), std::vector<std::string>{"/b"});
  App::SetSelectionProvider(
      a.get(), [] { return std::vector<std::string>{"/a"}; }, true);
  a.reset();
  EXPECT_EQ(App::SelectionProvider(), nullptr);
  EXPECT_TRUE(App::SelectionProviderPaths().empty());
}

// The clipboard's file URIs stand in for the file manager's selection; the
// raw bytes of a name that is not UTF-8 survive the percent-encoding.
TEST(FinderAppleEventsTest, TheSelectionIsTheClipboardsFileURIs) {
  const std::string dir = std::filesystem::temp_directory_path() / "zv-finder-sel";
  std::filesystem::create_directories(dir);
  const std::string odd = dir + "/caf\xE9 file.txt";
  {
    FILE* f = std::fopen(odd.c_str(), "w");
    std::fclose(f);
  }

  struct Case {
    QString format;
    QByteArray data;
    std::string selection;
    std::string frontWin;
  };
  const std::vector<Case> cases = {
      {"text/uri-list", "# comment\r\nfile://" + QByteArray(dir.c_str()) + "/caf%E9%20file.txt\r\nhttp://x/y\r\n", odd,
       dir},
      {"text/uri-list", "file://" + QByteArray(dir.c_str()) + "\nfile:///tmp\n", dir + "\n/tmp", dir},
      {"x-special/gnome-copied-files", "copy\nfile://" + QByteArray(dir.c_str()) + "/caf%E9%20file.txt", odd, dir},
      {"text/plain", "file:///tmp", "", ""},
  };
  for (const Case& c : cases) {
    auto* mime = new QMimeData;
    mime->setData(c.format, c.data);
    QGuiApplication::clipboard()->setMimeData(mime);
    EXPECT_EQ(FinderAppleEvents::GetFinderSelection(), c.selection) << c.data.toStdString();
    EXPECT_EQ(FinderAppleEvents::GetFinderFrontWin(), c.frontWin) << c.data.toStdString();
  }
  QGuiApplication::clipboard()->clear();
  std::filesystem::remove_all(dir);
}

}  // namespace
