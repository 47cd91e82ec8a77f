// The user's places the file dialogs list: the folders of "user-dirs.dirs",
// GTK's bookmarks, the volumes mounted for the user, and the places of a
// fixture home as they are kept (folders the user may list, each once).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/UserPlaces.h"
#include "platform/Mountinfo.h"
#include "zvtest/Environment.h"
#include "zvtest/TempTree.h"

namespace {

using Folders = std::vector<std::string>;

TEST(UserPlaces, AUserDirsTextNamesItsFolders) {
  const std::string text =
      "# written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
      "  XDG_DOCUMENTS_DIR=\"/srv/papers\"\n"
      "XDG_MUSIC_DIR=\"$HOME/My \\\"Music\\\"\"\n"
      "XDG_PICTURES_DIR=\"$HOME/Pictures\n"  // no closing quote: not taken
      "XDG_VIDEOS_DIR=\"relative\"\n"
      "XDG_DOWNLOAD_DIR=\"$HOME/Old\"\n"
      "XDG_DOWNLOAD_DIR=\"$HOME\"\n"
      "XDG_TEMPLATES_DIRX=\"/nowhere\"\n";
  const struct {
    const char* key;
    const char* folder;
  } cases[] = {
      {"XDG_DESKTOP_DIR", "/home/u/Desktop"},
      {"XDG_DOCUMENTS_DIR", "/srv/papers"},
      {"XDG_MUSIC_DIR", "/home/u/My \"Music\""},
      {"XDG_PICTURES_DIR", ""},
      {"XDG_VIDEOS_DIR", ""},
      {"XDG_DOWNLOAD_DIR", "/home/u"},
      {"XDG_TEMPLATES_DIR", ""},
      {"XDG_PUBLICSHARE_DIR", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(App::UserDirOf(text, c.key, "/home/u"), c.folder) << c.key;
}

TEST(UserPlaces, ABookmarksTextNamesLocalFoldersOnly) {
  const std::string text =
      "file:///home/u/Projects\n"
      "file:///home/u/With%20Blank%C3%A9 Label with blanks\n"
      "file://localhost/srv/shared/\r\n"
      "sftp://host/home/u\n"
      "file://otherhost/x\n"
      "file:///bad%2\n"
      "file:///nul%00name\n"
      "file:///raw%FFbyte\n"
      "\n"
      "file:///";
  EXPECT_EQ(App::BookmarkedFolders(text), (Folders{"/home/u/Projects", "/home/u/With Blank\xC3\xA9", "/srv/shared",
                                                   "/raw\xFF"
                                                   "byte",
                                                   "/"}));
}

Platform::MountEntry mount(const std::string& point, const std::string& type, const std::string& source = "/dev/sdb1") {
  Platform::MountEntry m;
  m.mountPoint = point;
  m.fsType = type;
  m.source = source;
  return m;
}

TEST(UserPlaces, ThePlacesComeInOrderEachOnce) {
  App::PlaceSources s;
  s.home = "/home/u";
  s.userName = "u";
  s.userDirs =
      "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\nXDG_DOWNLOAD_DIR=\"$HOME/\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n"
      "XDG_TEMPLATES_DIR=\"$HOME/Templates\"\nXDG_VIDEOS_DIR=\"$HOME/Documents\"\n";
  s.oldBookmarks = "file:///old/mark\n";
  s.mounts = {mount("/", "ext4"),
              mount("/proc", "proc", "proc"),
              mount("/media/u/STICK", "vfat"),
              mount("/media/cdrom", "iso9660"),
              mount("/media/.hidden/x", "ext4"),
              mount("/run/media/u/Disk", "ext4"),
              mount("/run/media/other/Disk", "ext4"),
              mount("/home/u/mnt/pics", "fuse.sshfs", "u@host:/pics"),
              mount("/home/u/.cache/doc", "fuse.portal", "portal"),
              mount("/mnt/data", "ext4"),
              mount("/media", "tmpfs", "tmpfs")};
  // No gtk-3.0 file: the older bookmarks.
  EXPECT_EQ(App::CandidatePlaces(s),
            (Folders{"/home/u", "/home/u/Desktop", "/home/u/Documents", "/home/u/Music", "/old/mark", "/media/u/STICK",
                     "/media/cdrom", "/run/media/u/Disk", "/home/u/mnt/pics"}));
  // A gtk-3.0 file, even an empty one, is the list; a desktop the text
  // names; a bookmark of a place already listed.
  s.bookmarks = "file:///home/u/Music\nfile:///home/u/Projects\n";
  s.userDirs += "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
  s.mounts.clear();
  EXPECT_EQ(App::CandidatePlaces(s),
            (Folders{"/home/u", "/home/u/Schreibtisch", "/home/u/Documents", "/home/u/Music", "/home/u/Projects"}));
  s.bookmarks = "";
  EXPECT_EQ(App::CandidatePlaces(s).size(), 4u);
}

TEST(UserPlaces, APlaceOnANetworkMountOtherThanTheHomesIsLeftOut) {
  const std::vector<Platform::MountEntry> mounts = {
      mount("/", "ext4", "/dev/sda1"), mount("/mnt/nas", "nfs4", "nas:/export"),
      mount("/mnt/nas/local", "ext4", "/dev/sdc1"), mount("/net/home", "nfs", "server:/home")};
  const struct {
    const char* path;
    const char* home;
    bool out;
  } cases[] = {
      {"/mnt/nas/films", "/home/u", true},
      {"/mnt/nas", "/home/u", true},
      {"/mnt/nas/local/x", "/home/u", false},
      {"/mnt/nasty", "/home/u", false},
      {"/net/home/u/Documents", "/net/home/u", false},  // the home's own mount
      {"/mnt/nas/films", "/net/home/u", true},
      {"/home/u/Music", "/home/u", false},
  };
  for (const auto& c : cases) EXPECT_EQ(App::OnOtherNetworkMount(c.path, mounts, c.home), c.out) << c.path;
}

// A fixture home: the places kept are folders the user may list, in order,
// each once; what is missing, a file, or a folder the user may not list is
// left out.
TEST(UserPlaces, TheFixtureHomesPlacesAreItsFolders) {
  zvtest::TempTree tree;
  tree.dir("home/Desktop").dir("home/Documents").dir("home/Music").dir("home/Projects").dir("elsewhere");
  tree.file("home/Pictures").dir("home/Locked").chmod("home/Locked", 0);
  tree.link("home/Linked", tree.path("elsewhere"));
  tree.text("home/.config/user-dirs.dirs",
            "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n"
            "XDG_PICTURES_DIR=\"$HOME/Pictures\"\nXDG_VIDEOS_DIR=\"$HOME/Videos\"\n");
  tree.text("home/.config/gtk-3.0/bookmarks", "file://" + tree.path("home/Projects") + "\nfile://" +
                                                  tree.path("home/Linked") + " Linked\nfile://" +
                                                  tree.path("home/Locked") + "\nfile://" + tree.path("gone") + "\n");
  const std::string home = tree.path("home");
  zvtest::SavedEnvironment env({{"HOME", home}, {"XDG_CONFIG_HOME", home + "/.config"}});
  Folders want{home, home + "/Desktop", home + "/Documents", home + "/Music", home + "/Projects", home + "/Linked"};
  if (::geteuid() == 0) want.push_back(home + "/Locked");  // root may list it
  Folders got = App::UserPlaces();
  // The machine's own mounts for its user may follow.
  got.resize(std::min(got.size(), want.size()));
  EXPECT_EQ(got, want);
}

}  // namespace
