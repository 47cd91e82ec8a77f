// The Services requests over the application's D-Bus service (a private bus
// from dbus-run-session): findByName puts the text into the frontmost find
// window as its one name criterion, findInside makes the existing files its
// places; both start the search unless Alt is held, and Shift adds places
// without starting. The command line of the file managers' service menus
// reaches the same requests.
#include <gtest/gtest.h>

#include "zvgui/Wait.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QMessageBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <memory>

#include "app/DBusService.h"
#include "app/Launch.h"
#include "app/SystemServices.h"
#include "app/ZelvaneApp.h"
#include "core/SmartPreferences.h"
#include "search/SaveableSearchInfo.h"
#include "search/SearchCriteria.h"
#include "search/SearchSpec.h"
#include "ui/AppShell.h"
#include "ui/AsyncDialog.h"
#include "windows/find/FindServices.h"
#include "windows/find/FindWin.h"
#include "zvtest/TempTree.h"
#include "AppFixture.h"

namespace {

// Checks requests at three depths: some tests send messages from a second bus connection through
// DBusService to the application, some call HandleServicesRequest directly, and the last two check
// only what Launch makes of argv and of a program path. Bus tests call serve() first and send
// through requester(), then wait for a recorded effect before they look at the window. Results are
// read from the window's CurrentSearchInfo and from the inherited records handedOver and dialogs,
// whose expected sizes grow with each request within a test.
class ServicesProviderTest : public zvapp::AppFixture {
 protected:
  // Gives "?" unless the window holds exactly one criterion and it is a name, so comparing with
  // "report" also proves that no second criterion was added beside it.
  static std::string nameOf(FindWin* w) {
    const SearchSpecList& specs = w->CurrentSearchInfo()->ArgsSearchSpecs;
    if (specs.size() != 1 || specs[0]->subj != SearchCriteria::kName) return "?";
    return SearchSpec::ObjectText(specs[0]->obj());
  }

  // The argument goes in as it is: a QString travels as one D-Bus string and a QStringList as an
  // array of strings, which lets one helper serve both findByName and findInside.
  static QDBusMessage call(const QString& method, const QVariant& arg) {
    QDBusMessage m =
        QDBusMessage::createMethodCall(QStringLiteral("org.zelvane.Zelvane"), QStringLiteral("/org/zelvane/Zelvane"),
                                       QStringLiteral("org.zelvane.Zelvane"), method);
    m << arg;
    return m;
  }

  /// The application's service on the session bus, for requests from
  /// requester(), a connection of its own.
  void serve() {
    // A failed ASSERT leaves only this helper, not the test that called it, which is why callers
    // wrap serve() in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "runs under dbus-run-session";
    service = std::make_unique<DBusService>(QDBusConnection::sessionBus(), app.get());
    // Owner is possible only while nobody else holds the name on this bus, so a service left over
    // from an earlier test would fail here.
    ASSERT_EQ(service->Register(), DBusService::Claim::Owner);
  }
  // Qt keeps connections by name: asking again for "requester" gives the same connection until
  // TearDown disconnects it.
  static QDBusConnection requester() {
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("requester"));
  }
  void TearDown() override {
    // The service was handed the bare pointer app.get(), so it goes before the base fixture is
    // torn down. In tests that never called serve() it is null and this does nothing.
    service.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("requester"));
    AppFixture::TearDown();
  }

  std::unique_ptr<DBusService> service;
};

TEST_F(ServicesProviderTest, FindByNameAndFindInsideOverTheBusFillAndStartTheWindow) {
  ASSERT_NO_FATAL_FAILURE(serve());
  QDBusConnection other = requester();

  FindWin* w = userWindow();
  // Sent without blocking because the service lives in this same thread: a blocking call would
  // hold up the event loop that has to deliver the request.
  other.asyncCall(call(QStringLiteral("findByName"), QStringLiteral("report")));
  ZV_TRY_EQ(handedOver.size(), size_t(1));
  EXPECT_EQ(FindWin::OpenWindows().size(), 1u) << "the frontmost window serves the request";
  EXPECT_EQ(nameOf(w), "report");
  EXPECT_EQ(w->CurrentSearchInfo()->ArgsSearchPaths, std::vector<std::string>{tree.path("a")})
      << "the places stay as the window had them";

  // Places: the existing ones, in order; a deleted one is skipped.
  other.asyncCall(
      call(QStringLiteral("findInside"), DBusService::UrisOf({tree.path("c"), tree.path("gone"), tree.path("b")})));
  // The count includes the search from findByName, so two means that this request started exactly
  // one more.
  ZV_TRY_EQ(handedOver.size(), size_t(2));
  EXPECT_EQ(w->CurrentSearchInfo()->ArgsSearchPaths, (std::vector<std::string>{tree.path("c"), tree.path("b")}));
  EXPECT_EQ(nameOf(w), "report") << "the criteria stay";
}

TEST_F(ServicesProviderTest, AltShowsTheSearchWithoutStartingItAndShiftAddsPlaces) {
  modifiers = Qt::AltModifier;
  // The name is in capitals here and in mixed case in the other tests, and both are accepted. An
  // empty answer means no error.
  EXPECT_EQ(app->HandleServicesRequest(QStringLiteral("FINDBYNAME"), QStringLiteral("report"), {}), QString());
  ASSERT_EQ(FindWin::OpenWindows().size(), 1u) << "a new window when none is open";
  FindWin* w = FindWin::OpenWindows().front();
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(nameOf(w), "report");
  EXPECT_TRUE(w->CurrentSearchInfo()->ArgsNoAutoStart);
  EXPECT_FALSE(w->Searching());

  // The window from the Alt request has to go, so that the Shift request below meets a single
  // window whose only place is a.
  delete w;
  w = userWindow();
  modifiers = Qt::ShiftModifier;
  EXPECT_EQ(app->HandleServicesRequest(QStringLiteral("findInside"), QString(), {tree.path("b")}), QString());
  EXPECT_EQ(w->CurrentSearchInfo()->ArgsSearchPaths, (std::vector<std::string>{tree.path("a"), tree.path("b")}));
  EXPECT_FALSE(w->Searching());
  // A start could still be queued when the call returns, so events run for a moment before the
  // record is checked. It being empty covers the Alt request above as well.
  QTest::qWait(20);
  EXPECT_TRUE(handedOver.empty());
}

TEST_F(ServicesProviderTest, FindInsidePlacesThatDoNotExistStartNoSearchButSaySo) {
  int beeps = 0;
  // The hook captures the local counter by reference, so it is replaced by an empty one before the
  // test returns.
  FindServices::SetBeepHook([&] { ++beeps; });
  FindWin* w = userWindow();
  // The answer is empty although no search starts: a missing place is reported by the beep and the
  // dialog, not to the requester as an error.
  EXPECT_EQ(app->HandleServicesRequest(QStringLiteral("findInside"), QString(), {tree.path("gone")}), QString());
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(dialogs, std::vector<QString>{QStringLiteral("missingServicesPlaces")});
  EXPECT_EQ(told, QString::fromStdString(tree.path("gone"))) << "the message names the place";
  EXPECT_FALSE(w->Searching());
  EXPECT_EQ(w->CurrentSearchInfo()->ArgsSearchPaths, std::vector<std::string>{tree.path("a")})
      << "the window's places stay";
  zvgui::RunPendingEvents();
  EXPECT_TRUE(handedOver.empty()) << "nothing was searched";
  FindServices::SetBeepHook({});
}

// Places given but all refused (no local file, a NUL inside) are no request
// for "everywhere": nothing is searched and the user is told, as for places
// that do not exist.
TEST_F(ServicesProviderTest, FindInsideOverTheBusWhosePlacesAreAllRefusedSearchesNothing) {
  ASSERT_NO_FATAL_FAILURE(serve());
  QDBusConnection other = requester();
  FindWin* w = userWindow();
  // In a URI %00 decodes to a NUL byte, which would end a C path early: "/tmp%00/etc" would be
  // read as plain "/tmp". The third case mixes both reasons for refusal in one request.
  const QStringList cases[] = {{QStringLiteral("http://example.org/tmp")},
                               {QStringLiteral("file:///tmp%00/etc")},
                               {QStringLiteral("https://example.org/"), QStringLiteral("file:///a%00b")}};
  size_t n = 0;
  for (const QStringList& uris : cases) {
    SCOPED_TRACE(uris.join(' ').toStdString());
    other.asyncCall(call(QStringLiteral("findInside"), uris));
    ++n;
    // The dialogs add up over the loop, so the second request is done when there are two. Waiting
    // here also keeps told from being read before it belongs to this request.
    ZV_TRY_EQ(dialogs.size(), n);
    EXPECT_EQ(dialogs.back(), QStringLiteral("missingServicesPlaces"));
    EXPECT_EQ(told, uris.join('\n')) << "the message names what was given";
  }
  zvgui::RunPendingEvents();
  EXPECT_TRUE(handedOver.empty()) << "nothing was searched";
  EXPECT_FALSE(w->Searching());
  EXPECT_EQ(w->CurrentSearchInfo()->ArgsSearchPaths, std::vector<std::string>{tree.path("a")})
      << "the window's places stay";
}

TEST_F(ServicesProviderTest, AnUnknownMessageIsNamedAndAnswered) {
  // No window is open beforehand, so the one counted below was made by the request itself, even
  // though its name is then not recognised.
  EXPECT_EQ(app->HandleServicesRequest(QStringLiteral("findEverything"), QString(), {}),
            SystemServices::UnknownMessage());
  EXPECT_EQ(dialogs, std::vector<QString>{QStringLiteral("unknownServicesMessage")});
  EXPECT_EQ(FindWin::OpenWindows().size(), 1u) << "the window made for it remains";
}

TEST_F(ServicesProviderTest, TheServiceMenusCommandLineNamesTheRequest) {
  // The arguments live in std::string objects because argv needs writable char pointers, and these
  // stay valid only while the strings are unchanged. The last one starts with a dash and yet
  // counts as a place, which makes three paths.
  std::string a0 = "zelvane", a1 = "--find-inside", a2 = "/srv/one", a3 = "rel dir", a4 = "-x.zvn";
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data()};
  const Launch::ServicesArgs inside = Launch::ServicesRequestArgs(5, argv);
  EXPECT_EQ(inside.name, "findInside");
  ASSERT_EQ(inside.paths.size(), 3u);
  EXPECT_EQ(inside.paths[0], "/srv/one");
  // The absolute form depends on the directory the test runs in, so only its two ends are checked:
  // a leading slash, and the final r showing that the name with a space stayed whole.
  EXPECT_EQ(inside.paths[1].back(), 'r');
  EXPECT_EQ(inside.paths[1][0], '/') << "made absolute";
  EXPECT_TRUE(Launch::DocumentArgs(5, argv).empty()) << "the places are no documents";

  std::string b1 = "--find-by-name", b2 = "report";
  char* argv2[] = {a0.data(), b1.data(), b2.data()};
  const Launch::ServicesArgs byName = Launch::ServicesRequestArgs(3, argv2);
  EXPECT_EQ(byName.name, "findByName");
  EXPECT_EQ(byName.text, "report");
  // Without a request option the same path gives an empty request name and is taken as a document
  // instead.
  char* argv3[] = {a0.data(), a2.data()};
  EXPECT_EQ(Launch::ServicesRequestArgs(2, argv3).name, "");
  EXPECT_EQ(Launch::DocumentArgs(2, argv3), std::vector<std::string>{"/srv/one"});
}

// An installed copy has no search driver beside it: its no-display line
// names none (a build tree's names the one built there).
TEST(LaunchLines, TheNoDisplayLineNamesOnlyWhatTheCopyHas) {
  QTemporaryDir prefix;
  ASSERT_TRUE(prefix.isValid());
  ASSERT_TRUE(QDir(prefix.path()).mkpath(QStringLiteral("bin")));
  const QString exe = prefix.path() + QStringLiteral("/bin/zelvane");
  QFile f(exe);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // Taken before the bench directory exists, so at this point the prefix looks like an installed
  // copy.
  const std::string installed = Launch::NoDisplayMessage(exe.toStdString());
  EXPECT_EQ(installed.find("zvsearch"), std::string::npos) << installed;
  EXPECT_NE(installed.find("zelvane --help"), std::string::npos) << installed;

  ASSERT_TRUE(QDir(prefix.path()).mkpath(QStringLiteral("app")));
  ASSERT_TRUE(QDir(prefix.path()).mkpath(QStringLiteral("bench/zvsearch")));
  const QString driver = prefix.path() + QStringLiteral("/bench/zvsearch/zvsearch");
  ASSERT_TRUE(QFile::copy(exe, driver));
  QFile::setPermissions(driver, QFile::ReadOwner | QFile::ExeOwner);
  // Only the app directory was made, not a program in it, so the driver has to be found from the
  // path alone.
  const std::string built = Launch::NoDisplayMessage((prefix.path() + QStringLiteral("/app/zelvane")).toStdString());
  // The expected path is the canonical one, since the temporary directory may be reached through a
  // symbolic link. canonicalFilePath() is empty for a missing file, so the driver must have been
  // copied by now.
  EXPECT_NE(built.find(QFileInfo(driver).canonicalFilePath().toStdString() + " <saved search.zvn>"), std::string::npos)
      << built;
}

}  // namespace
