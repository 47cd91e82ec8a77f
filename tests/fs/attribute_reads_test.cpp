// Files read for an item's look (its desktop entry, the icon that names,
// the resource data beside it) in a folder anyone may write: a FIFO without
// a writer, a link to a device that never ends, a file far larger than any
// real one. Each read ends at once and gives the generic icon; nothing
// blocks or grows. Every case runs in a forked child with an alarm (and,
// outside AddressSanitizer, a limit on its address space), so that the old
// fault ends the child instead of the run.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "fs/FolderItem.h"
#include "fs/IconNames.h"
#include "fs/Ref.h"
#include "fs/ResourceFork.h"
#include "fs/pictures/MacIcon.h"
#include "zvtest/Sanitizers.h"
#include "zvtest/TempTree.h"

namespace {

// The item's icon as the attribute collector makes it.
QImage collectedIcon(const std::string& path) {
  auto ref = MacFS::Ref::FromPOSIXPathNotFollowingSymlink(path);
  if (!ref) return QImage();
  MacIcon::Ptr icon = MacIcon::NewIconFromFSRef(*ref, 0);
  icon->SetSize(32);
  return icon->AsPicture();
}

bool hasName(const std::vector<QString>& names, const char* name) {
  for (const QString& n : names)
    if (n == QLatin1String(name)) return true;
  return false;
}

// 0: the check held; 1: it did not; anything else: the child was ended
// (the alarm, or the address-space limit).
int inChild(const std::function<bool()>& check) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(5);
    if (!zvtest::kAddressSanitizer) {
      const rlimit limit{rlim_t(4) << 30, rlim_t(4) << 30};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

TEST(AttributeReads, NoReadForAnItemsLookBlocksGrowsOrTakesAnUnboundedFile) {
  zvtest::TempTree t;
  t.link("z.desktop", "/dev/zero");
  ASSERT_EQ(::mkfifo(t.path("f.desktop").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(t.path("pipe.png").c_str(), 0644), 0);
  t.link("zero.xpm", "/dev/zero");
  t.text("fifo-icon.desktop", "[Desktop Entry]\nType=Application\nName=a\nIcon=" + t.path("pipe.png") + "\n");
  t.text("zero-icon.desktop", "[Desktop Entry]\nType=Application\nName=b\nIcon=" + t.path("zero.xpm") + "\n");
  std::string big = "[Desktop Entry]\nType=Application\nName=c\nIcon=zv-too-large\n";
  while (big.size() < (2u << 20)) big += "# a comment line that no real entry would hold this many times\n";
  t.text("big.desktop", big);
  t.file("data");
  ASSERT_EQ(::mkfifo(t.path("._data").c_str(), 0644), 0);

  struct Case {
    const char* name;
    std::function<bool()> check;
  };
  const Case cases[] = {
      {"z.desktop, a link to /dev/zero",
       [&] {
         return !Icons::IconNamesForPath(t.path("z.desktop")).empty() && !collectedIcon(t.path("z.desktop")).isNull();
       }},
      {"f.desktop, a FIFO without a writer",
       [&] {
         return !Icons::IconNamesForPath(t.path("f.desktop")).empty() && !collectedIcon(t.path("f.desktop")).isNull();
       }},
      {"an entry whose icon is a FIFO", [&] { return !collectedIcon(t.path("fifo-icon.desktop")).isNull(); }},
      {"an entry whose icon is a link to /dev/zero",
       [&] { return !collectedIcon(t.path("zero-icon.desktop")).isNull(); }},
      {"an entry larger than any real one",
       [&] { return !hasName(Icons::IconNamesForPath(t.path("big.desktop")), "zv-too-large"); }},
      {"the AppleDouble file beside an item is a FIFO",
       [&] { return !ResourceForkReplacement::MacResourceFork::ReadForkBytes(t.path("data")).has_value(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inChild(c.check), 0) << "1: the read took what it should not; above 128: ended by a signal";
  }
}

}  // namespace
