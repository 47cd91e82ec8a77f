// The volumes behind the where-choices without a folder, the "#n" place
// lines, the hidden-volume rule and the folders of a selection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/AppServices.h"
#include "core/SmartPreferences.h"
#include "fs/Volumes.h"
#include "search/SourceChoice.h"
#include "zvtest/Mountinfo.h"
#include "zvtest/TempTree.h"

namespace {

struct MountinfoScope {
  explicit MountinfoScope(const char* text) { MacFS::VolumeList::SetMountinfoForTesting(text); }
  ~MountinfoScope() { MacFS::VolumeList::SetMountinfoForTesting(""); }
};

TEST(SourceChoice, PlaceLinesNameOnlyTheFixedRows) {
  struct Case {
    const char* line;
    bool ok;
    int row;
  } cases[] = {
      {"#0", true, 0},    {"#1", true, 1},   {"#2", true, 2},  {"#3", true, 3},
      {"#4", true, 4},    {"#5", false, 0},  {"#9", false, 0}, {"#-1", false, 0},
      {"#", true, 0},     {"#1x", false, 0}, {"1", false, 0},  {"#99999999999", false, 0},
      {"/tmp", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    int row = -7;
    EXPECT_EQ(SourceChoice::ParseRowLine(c.line, row), c.ok);
    if (c.ok) {
      EXPECT_EQ(row, c.row);
    }
  }
}

TEST(SourceChoice, EachFixedRowTakesItsVolumesInMountOrder) {
  MountinfoScope scope(zvtest::mountinfo::kDesktop);
  // The tmpfs mounts are hidden volumes whose device string ("tmpfs") is no
  // path: the hidden-volume rule admits them. The bind mount and the
  // squashfs image name devices that are no mount points: refused.
  const std::vector<std::string> local = {"/", "/dev/shm", "/home", "/media/user/USB STICK", "/run"};
  const std::vector<std::string> network = {"/mnt/nfs", "/mnt/share", "/mnt/ssh"};
  const std::vector<std::string> all = {"/",        "/dev/shm",   "/home",    "/media/user/USB STICK",
                                        "/mnt/nfs", "/mnt/share", "/mnt/ssh", "/run"};
  EXPECT_EQ(SourceChoice::VolumesOfRow(SourceChoice::kAllDisks), all);
  EXPECT_EQ(SourceChoice::VolumesOfRow(SourceChoice::kLocalDisks), local);
  EXPECT_EQ(SourceChoice::VolumesOfRow(SourceChoice::kNetworkVolumes), network);
  EXPECT_EQ(SourceChoice::VolumesOfRow(SourceChoice::kFolderRow), local) << "the empty folder row is local disks";
  EXPECT_TRUE(SourceChoice::VolumesOfRow(SourceChoice::kFinderSelection).empty());
  EXPECT_TRUE(SourceChoice::VolumesOfRow(7).empty());
}

TEST(SourceChoice, NoNetworkVolumeGivesAnEmptyList) {
  MountinfoScope scope(zvtest::mountinfo::kContainer);
  EXPECT_TRUE(SourceChoice::VolumesOfRow(SourceChoice::kNetworkVolumes).empty());
  EXPECT_EQ(SourceChoice::VolumesOfRow(SourceChoice::kLocalDisks), (std::vector<std::string>{"/", "/dev", "/work"}));
  App::Prefs().SetValue("IgnoreHiddenVols", PlistValue(true));
  EXPECT_EQ(SourceChoice::VolumesOfRow(SourceChoice::kLocalDisks), (std::vector<std::string>{"/", "/work"}));
  App::Prefs().Remove("IgnoreHiddenVols");
}

TEST(SourceChoice, TheHiddenVolumeRule) {
  MountinfoScope scope(zvtest::mountinfo::kDesktop);
  SourceChoice::SetIgnoringHiddenRemoteVols(false);
  struct Case {
    const char* name;
    const char* device;
    bool remote;
    bool admitted;
  } cases[] = {
      {"the backups folder", "/Volumes/MobileBackups", false, true},
      {"/net", "/net", false, false},
      {"/home is refused by name", "/home", false, false},
      {"a device that is no path", "tmpfs", false, true},
      {"a path that is no mount point", "/dev/loop0", false, false},
      {"a mount point its parent lists", "/run", false, true},
      {"a pseudo file system is no mount point here", "/proc", false, false},
      {"the root folder: no last component", "/", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SourceChoice::UseHiddenVol(c.device, "vol", c.remote), c.admitted);
  }
  // Ignoring hidden remote volumes refuses them, but not local ones.
  SourceChoice::SetIgnoringHiddenRemoteVols(true);
  EXPECT_FALSE(SourceChoice::UseHiddenVol("tmpfs", "vol", true));
  EXPECT_TRUE(SourceChoice::UseHiddenVol("tmpfs", "vol", false));
  EXPECT_TRUE(SourceChoice::UseHiddenVol("/Volumes/MobileBackups", "vol", true));
  SourceChoice::SetIgnoringHiddenRemoteVols(false);
  // The preference refuses every hidden volume.
  App::Prefs().SetValue("IgnoreHiddenVols", PlistValue(true));
  EXPECT_FALSE(SourceChoice::UseHiddenVol("/Volumes/MobileBackups", "vol", false));
  EXPECT_FALSE(SourceChoice::UseHiddenVol("tmpfs", "vol", false));
  App::Prefs().Remove("IgnoreHiddenVols");
}

TEST(SourceChoice, TheFoldersOfASelection) {
  zvtest::TempTree tree;
  tree.file("a/one.txt").file("a/two.txt").dir("b").link("link-to-b", "b").file("b/three");
  const std::vector<std::string> folders = SourceChoice::FoldersOfSelection({
      tree.path("a/one.txt"),
      tree.path("a/two.txt"),  // same folder: once
      tree.path("link-to-b"),  // the link is resolved
      tree.path("gone"),       // missing: skipped
      "relative/path",         // not a path: skipped
  });
  char* real = ::realpath(tree.root().c_str(), nullptr);
  const std::string root(real);
  std::free(real);
  EXPECT_EQ(folders, (std::vector<std::string>{root + "/a", root + "/b"}));
  EXPECT_TRUE(SourceChoice::FoldersOfSelection({}).empty());
}

TEST(SourceChoice, SystemFileSystemsAreKnownByWhatTheyAre) {
  zvtest::TempTree tree;
  tree.dir("d").link("to-proc", "/proc/self");
  struct Case {
    std::string folder;
    bool system;
  } cases[] = {
      {"/proc", true},                // the mount itself
      {"/proc/self", true},           // a folder inside it, no mount point
      {tree.path("to-proc"), true},   // reached through a link
      {tree.path("d"), false},        // an ordinary folder
      {tree.path("missing"), false},  // nothing to look at: refused elsewhere
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(SourceChoice::OnSystemFileSystem(c.folder), c.system);
  }
}

}  // namespace
