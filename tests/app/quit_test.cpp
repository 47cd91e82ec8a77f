// The end of a run after its event loop: a search thread that sits in a read
// the kernel never returns (a network or FUSE volume that stopped answering)
// does not hold the process; it ends with the loop's status, its preferences
// written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/Launch.h"
#include "core/AppServices.h"
#include "core/SmartPreferences.h"
#include "search/SearchCriteria.h"
#include "search/SearchSink.h"
#include "search/SearchSpec.h"
#include "search/SearchTask.h"
#include "zv/Version.h"
#include "zvgui/ReadHeldInTheKernel.h"
#include "zvtest/Environment.h"
#include "zvtest/TempTree.h"

namespace {

class QuietSink : public SearchSink {
 public:
  void AddFoundItems(const std::string&, std::vector<SearchHit>&&, bool, int32_t) override {}
  void NoteTarget(const std::string&, bool) override {}
  void UpdateCount(const std::string&, int64_t) override {}
  void SetFindResultOptions(std::shared_ptr<const SearchOptions>) override {}
  void SearchFinished(bool, std::vector<std::string>, bool) override {}
};

constexpr const char* kMark = "QuitTest.WrittenAtTheEnd";
constexpr const char* kReadFdVariable = "ZV_QUIT_TEST_HELD_READ_FD";

// Run in a process of its own (a new start of this test program), which the
// held thread would keep alive: the process must end by itself, with the
// status the loop ended with, and its preferences must be on the disk. The
// read is held on a pipe whose write end this process keeps until the child
// has ended, so the child's closing of its own descriptors does not let it
// go. The child's home is made in this test's tree, so nothing it leaves
// outlives the test. A wait without end in the child is cut by an alarm far
// beyond the bounds, which fails the test; no time is measured.
TEST(QuitAfterTheLoop, EndsWhileASearchThreadSitsInARead) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  zvtest::TempTree place;
  place.dir("homes").text("searched/held.txt", "a text with the needle in it");
  // The child runs this body again up to its statement: it takes the pipe
  // it inherited, named in the variable, and makes none of its own.
  const char* inherited = std::getenv(kReadFdVariable);
  int fds[2] = {-1, -1};
  if (!inherited) ASSERT_EQ(::pipe(fds), 0);  // inherited by the child, which execs
  const std::string readFd = inherited ? std::string(inherited) : std::to_string(fds[0]);
  zvtest::SavedEnvironment env({{"TMPDIR", place.path("homes")}, {kReadFdVariable, readFd}});
  EXPECT_EXIT(
      {
        ::alarm(120);
        zvgui::ReadHeldInTheKernel kernel(std::atoi(readFd.c_str()));
        auto sink = std::make_shared<QuietSink>();
        auto task = SearchTask::Create({place.path("searched")},
                                       {SearchSpec::Make(SearchCriteria::kFileContent, 0, "needle")}, sink);
        task->Run();
        kernel.WaitUntilHeld();
        task.reset();
        App::Prefs().SetValue(kMark, PlistValue(true));
        const int status = Launch::EndAfterTheLoop(7);
        std::_Exit(status == 7 ? 3 : 4);  // returned although a thread is held
      },
      ::testing::ExitedWithCode(7), "");
  ::close(fds[0]);
  ::close(fds[1]);

  // The child's preferences, in the home it made under this test's tree.
  const QStringList homes =
      QDir(QString::fromStdString(place.path("homes"))).entryList({QStringLiteral("zvtest-home-*")}, QDir::Dirs);
  ASSERT_EQ(homes.size(), 1) << homes.join(' ').toStdString();
  const std::string file = place.path("homes/" + homes[0].toStdString() + "/.config/" ZV_BUNDLE_ID ".plist");
  ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(file))) << file;
  SmartPreferences written(SmartPreferences::FilePath{file});
  EXPECT_TRUE(written.GetBool(kMark, false)) << "the preferences were written before the process ended";
}

}  // namespace
