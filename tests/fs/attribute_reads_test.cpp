// Files read for an item's look (its desktop entry, the icon that names,
// the resource data beside it) in a folder anyone may write: a FIFO without
// a writer, a link to a device that never ends, a file far larger than any
// real one. Each read ends at once and gives the generic icon; nothing
// blocks or grows. Every case runs in a forked child with an alarm (and,
// outside AddressSanitizer, a limit on its address space), so that the old
// fault ends the child instead of the run.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
#include "fs/pictures/Icons.h"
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

// Opening a device can be an act of its own (a watchdog armed, a serial
// line's modem lines changed): no look at an item opens one, nor a FIFO,
// whatever name leads there. An inotify watch on each sees every open; the
// device is made with mknod where that is allowed (the null device), the
// FIFO stands in everywhere.
TEST(AttributeReads, NoLookAtAnItemOpensADeviceOrAFifo) {
  zvtest::TempTree t;
  ASSERT_EQ(::mkfifo(t.path("pipe").c_str(), 0644), 0);
  std::vector<std::string> targets{t.path("pipe")};
  if (::mknod(t.path("null-device").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0)
    targets.push_back(t.path("null-device"));
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  for (const std::string& target : targets) ASSERT_GE(::inotify_add_watch(watch, target.c_str(), IN_OPEN), 0);
  std::vector<std::string> names;
  for (size_t i = 0; i < targets.size(); ++i) {
    const std::string n = std::to_string(i);
    for (const char* name : {"picture.png", "lat.desktop", "pty.icns", "notes.txt"}) {
      t.link(n + name, targets[i]);
      names.push_back(t.path(n + name));
    }
    t.file(n + "data").link("._" + n + "data", targets[i]);
    names.push_back(targets[i]);
  }
  std::string report;
  for (const std::string& path : names) {
    (void)Icons::IconNamesForPath(path);
    (void)Icons::KindOfPath(path);
    (void)collectedIcon(path);
    MacIcon::Ptr preview = MacIcon::NewIconFromFileWithPreview(FolderItem(path));
    preview->SetSize(32);
    (void)preview->AsPicture();
    (void)Icons::ImageFromIcnsFile(path);
    if (auto ref = MacFS::Ref::FromPOSIXPathNotFollowingSymlink(path)) (void)ref->GetKindText();
    alignas(inotify_event) char buf[4096];
    for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;)
      for (ssize_t off = 0; off < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + off);
        if (e->mask & IN_OPEN) report += "opened through " + path + "\n";
        off += ssize_t(sizeof(inotify_event) + e->len);
      }
  }
  for (size_t i = 0; i < targets.size(); ++i)
    (void)ResourceForkReplacement::MacResourceFork::ReadForkBytes(t.path(std::to_string(i) + "data"));
  alignas(inotify_event) char buf[4096];
  for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;)
    if (n > 0) report += "opened through the resource data beside an item\n";
  ::close(watch);
  EXPECT_EQ(report, "");
}

}  // namespace
