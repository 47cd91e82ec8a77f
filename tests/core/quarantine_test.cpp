// Where the running program actually lives: its executable from
// /proc/self/exe (an executable replaced while running is found again) and
// the installation from the layout bin/ and libexec/zelvane/.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/QuarantineHandling.h"
#include "zvtest/TempTree.h"

namespace {

TEST(QuarantineHandlingTest, NothingIsEverTranslocatedOrQuarantined) {
  EXPECT_FALSE(QuarantineHandling::IsAppRunningTranslocated());
  EXPECT_FALSE(QuarantineHandling::IsAppQuarantined());
  EXPECT_TRUE(QuarantineHandling::MakeSureAppIsNotTranslocated());
}

TEST(QuarantineHandlingTest, TheInstallationComesFromTheLayout) {
  const struct {
    const char* executable;
    const char* location;
  } cases[] = {
      {"/usr/bin/zelvane", "/usr"},
      {"/opt/zv/bin/zelvane", "/opt/zv"},
      {"/usr/libexec/zelvane/ZelvaneHotkey", "/usr"},
      {"/home/me/src/zelvane/build/app/zelvane", "/home/me/src/zelvane/build/app"},
      {"/zelvane", "/"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(QuarantineHandling::LocationOfExecutable(c.executable), c.location) << c.executable;
  EXPECT_FALSE(QuarantineHandling::AppExecutable().empty());
  EXPECT_EQ(QuarantineHandling::AppExecutable()[0], '/');
}

TEST(QuarantineHandlingTest, AnExecutableReplacedWhileRunningIsFoundAgain) {
  zvtest::TempTree t;
  t.text("bin/zelvane", "#!/bin/sh\n");
  ASSERT_EQ(::chmod(t.path("bin/zelvane").c_str(), 0755), 0);
  EXPECT_EQ(QuarantineHandling::ExecutableFromLinkTarget(t.path("bin/zelvane") + " (deleted)"), t.path("bin/zelvane"));
  // Gone for good: the kernel's name is all there is.
  EXPECT_EQ(QuarantineHandling::ExecutableFromLinkTarget(t.path("bin/gone") + " (deleted)"),
            t.path("bin/gone") + " (deleted)");
  EXPECT_EQ(QuarantineHandling::ExecutableFromLinkTarget("relative/zelvane"), "");
}

}  // namespace
