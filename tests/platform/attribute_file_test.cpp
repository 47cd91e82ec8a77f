// The one reader of files for an item's look: a regular file within the
// bound is read; a FIFO, a device, a refused link, a larger file are not,
// and the open never waits.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

#include "platform/AttributeFile.h"
#include "zvtest/TempTree.h"

namespace {

using Platform::FinalLink;

TEST(AttributeFile, ReadsRegularFilesWithinTheBoundAndNothingElse) {
  zvtest::TempTree t;
  t.text("plain", "0123456789").link("to-plain", t.path("plain")).link("to-zero", "/dev/zero");
  ASSERT_EQ(::mkfifo(t.path("fifo").c_str(), 0644), 0);
  struct Case {
    const char* name;
    std::string path;
    size_t max;
    FinalLink link;
    bool wantCut;
    int error;
    std::string text;
    bool cut;
  };
  const Case cases[] = {
      {"a regular file", t.path("plain"), 64, FinalLink::Refuse, false, 0, "0123456789", false},
      {"exactly the bound", t.path("plain"), 10, FinalLink::Refuse, false, 0, "0123456789", false},
      {"over the bound", t.path("plain"), 4, FinalLink::Refuse, false, EFBIG, "", false},
      {"over the bound, cut", t.path("plain"), 4, FinalLink::Refuse, true, 0, "0123", true},
      {"a link followed", t.path("to-plain"), 64, FinalLink::Follow, false, 0, "0123456789", false},
      {"a link refused", t.path("to-plain"), 64, FinalLink::Refuse, false, ELOOP, "", false},
      {"a FIFO without a writer", t.path("fifo"), 64, FinalLink::Follow, false, EINVAL, "", false},
      {"a link to /dev/zero", t.path("to-zero"), 64, FinalLink::Follow, true, EINVAL, "", false},
      {"a folder", t.root(), 64, FinalLink::Follow, false, EINVAL, "", false},
      {"missing", t.path("none"), 64, FinalLink::Follow, false, ENOENT, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "left over";
    bool cut = false;
    EXPECT_EQ(Platform::ReadAttributeFile(AT_FDCWD, c.path.c_str(), c.max, c.link, out, c.wantCut ? &cut : nullptr),
              c.error);
    EXPECT_EQ(out, c.text);
    EXPECT_EQ(cut, c.cut);
  }
}

}  // namespace
