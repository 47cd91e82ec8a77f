// Desktop entries, Exec lines turned into argument vectors (never a shell),
// and the default and all applications of a MIME type from fixture
// mimeapps.list files.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <cerrno>
#include <cstdlib>
#include <unistd.h>

#include "platform/DesktopEntry.h"
#include "platform/MimeApps.h"
#include "zvtest/TempTree.h"

namespace {

using Words = std::vector<std::string>;

// The action group at the end has a Name of its own, so the name checks also prove that keys of a
// later group do not overwrite those of [Desktop Entry].
TEST(ItemsDesktopEntry, ParsesKeysLocaleAndEscapes) {
  std::string text =
      "# comment\n[Desktop Entry]\nType=Application\nName=Editor\nName[de]=Bearbeiter\n"
      "Name[de_AT]=Editor AT\nExec=edit --title \"My\\\\sFile\" %F\nIcon=editor\n"
      "MimeType=text/plain;text/x-csrc;\nNoDisplay=true\n[Desktop Action new]\nName=Other\n";
  // There is no Name[de_DE], so the lookup has to drop the encoding and the country before it
  // reaches Name[de]. With de_AT the exact key wins over the shorter one, and C falls back to the
  // plain Name.
  auto e = DesktopEntry::Parse(text, "de_DE.UTF-8");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->name, "Bearbeiter");
  EXPECT_EQ(DesktopEntry::Parse(text, "de_AT")->name, "Editor AT");
  EXPECT_EQ(DesktopEntry::Parse(text, "C")->name, "Editor");
  EXPECT_EQ(e->type, "Application");
  EXPECT_EQ(e->icon, "editor");
  // The semicolon after the last type ends the list and must not add an empty third word.
  EXPECT_EQ(e->mimeTypes, (Words{"text/plain", "text/x-csrc"}));
  EXPECT_TRUE(e->noDisplay);
  EXPECT_FALSE(DesktopEntry::Parse("[Other]\nName=x\n"));
}

TEST(ItemsDesktopEntry, SplitsExecByQuotingRules) {
  struct Case {
    const char* name;
    const char* exec;
    // nullopt means the whole line is refused, which is different from a line that splits into no
    // words.
    std::optional<Words> words;
  };
  const Case cases[] = {
      {"plain words", "app -a  -b", Words{"app", "-a", "-b"}},
      {"double quotes keep spaces", "\"/opt/my app/run\" --x", Words{"/opt/my app/run", "--x"}},
      {"escapes inside double quotes", "a \"q\\\"t \\$HOME \\\\\"", Words{"a", "q\"t $HOME \\"}},
      {"single quotes", "sh 'a b'", Words{"sh", "a b"}},
      {"shell characters stay plain", "app ; rm -rf ~ | x", Words{"app", ";", "rm", "-rf", "~", "|", "x"}},
      {"unclosed quote", "app \"open", std::nullopt},
      {"empty line", "   ", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DesktopEntry::SplitExec(c.exec), c.words);
  }
}

TEST(ItemsDesktopEntry, ExpandsFieldCodesIntoWholeArguments) {
  DesktopEntry::Entry e;
  e.name = "Ed";
  e.icon = "ed-icon";
  e.path = "/apps/ed.desktop";
  // A space and a command substitution in the names would show up as extra or changed words if an
  // expanded argument were split or interpreted again.
  const Words files{"/tmp/a b.txt", "/tmp/$(reboot);.txt"};
  struct Case {
    const char* name;
    const char* exec;
    // One inner vector per program start: two files give one vector with %F but two with %f.
    std::vector<Words> argvs;
  };
  // %i grows into two words, while %c is replaced inside its word. A deprecated code takes its
  // word with it instead of leaving an empty argument.
  const std::vector<Case> cases = {
      {"%F gives all files as separate words", "ed %F", {{"ed", "/tmp/a b.txt", "/tmp/$(reboot);.txt"}}},
      {"%f starts once per file",
       "ed --open %f",
       {{"ed", "--open", "/tmp/a b.txt"}, {"ed", "--open", "/tmp/$(reboot);.txt"}}},
      {"%U gives file URLs", "ed %U", {{"ed", "file:///tmp/a%20b.txt", "file:///tmp/%24%28reboot%29%3B.txt"}}},
      {"%i %c %k and %%",
       "ed %i --name=%c %k 100%% %F",
       {{"ed", "--icon", "ed-icon", "--name=Ed", "/apps/ed.desktop", "100%", "/tmp/a b.txt", "/tmp/$(reboot);.txt"}}},
      {"deprecated codes vanish", "ed %d %m %F", {{"ed", "/tmp/a b.txt", "/tmp/$(reboot);.txt"}}},
      {"no file code appends the files", "ed --new", {{"ed", "--new", "/tmp/a b.txt", "/tmp/$(reboot);.txt"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e.exec = c.exec;
    EXPECT_EQ(DesktopEntry::ExpandExec(e, files), c.argvs);
  }
  // Without files the program still starts once, and the %f word is dropped.
  e.exec = "ed %f";
  EXPECT_EQ(DesktopEntry::ExpandExec(e, {}), (std::vector<Words>{{"ed"}}));
}

TEST(ItemsDesktopEntry, SpawnPassesRawBytesWithoutShell) {
  zvtest::TempTree t;
  // The byte 0xFF never occurs in valid UTF-8, so cp finds this file only if the path reaches it
  // without a text conversion.
  const std::string src = t.path(std::string("a $(x) \xFF;b"));
  t.text(std::string("a $(x) \xFF;b"), "data");
  // The result is an errno value, so a program that cannot be found is reported even though the
  // start is detached.
  EXPECT_EQ(DesktopEntry::SpawnDetached({"zv-no-such-program-anywhere"}), ENOENT);
  ASSERT_EQ(DesktopEntry::SpawnDetached({"cp", src, t.path("copy")}), 0);
  // A result of 0 says only that cp was started; the copy appears at some later moment and has to
  // be waited for.
  ASSERT_TRUE(QTest::qWaitFor([&] { return ::access(t.path("copy").c_str(), F_OK) == 0; }, 10000));
  EXPECT_NE(::access(t.path("x").c_str(), F_OK), 0);  // nothing ran the $(x)
}

// A fixture of installed applications and association files.
struct AppsFixture {
  zvtest::TempTree t;
  MimeApps::Dirs dirs;
  AppsFixture() {
    // `extra` is appended after the MimeType line as it stands, so each key in it needs its own
    // newline.
    auto app = [&](const std::string& rel, const std::string& name, const std::string& mimes,
                   const std::string& extra = "") {
      t.text(rel, "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=/bin/true %F\nMimeType=" + mimes + "\n" +
                      extra);
    };
    app("data/applications/gedit.desktop", "Gedit", "text/plain;");
    // The ID of an entry in a subfolder joins the folders with dashes, here kde-kwrite.desktop,
    // and the lists below must use that form.
    app("data/applications/kde/kwrite.desktop", "KWrite", "text/plain;text/x-csrc;");
    app("sys/applications/vim.desktop", "Vim", "text/plain;");
    // Has the same ID as the Gedit entry in the data folder, which hides it; it must therefore not
    // turn up under its own name.
    app("sys/applications/gedit.desktop", "Shadowed", "image/png;");
    app("sys/applications/emacs.desktop", "Emacs", "text/x-csrc;");
    app("sys/applications/gone.desktop", "Gone", "text/plain;", "Hidden=true\n");
    app("sys/applications/notthere.desktop", "Missing", "text/plain;", "TryExec=/nonexistent/zv-program\n");
    app("sys/applications/viewer.desktop", "Viewer", "image/png;");
    t.text("config/mimeapps.list",
           "[Default Applications]\ntext/plain=notthere.desktop;vim.desktop;\n"
           "[Added Associations]\ntext/plain=emacs.desktop;\n"
           "[Removed Associations]\ntext/plain=kde-kwrite.desktop;\n");
    t.text("sys/applications/mimeapps.list",
           "[Default Applications]\ntext/x-csrc=emacs.desktop\n[Added Associations]\ntext/plain=viewer.desktop;\n");
    // This list ranks above the one in sys/applications. Nothing is written below etc-xdg, so that
    // folder adds no associations.
    dirs.configHome = t.path("config");
    dirs.configDirs = {t.path("etc-xdg")};
    dirs.dataHome = t.path("data");
    dirs.dataDirs = {t.path("sys")};
  }
};

TEST(ItemsMimeApps, DefaultAndAllApplicationsForTextFile) {
  AppsFixture f;
  MimeApps::Database db(f.dirs);
  const Words plain{"text/plain"};
  // The first default that is installed and launchable: notthere's TryExec fails.
  EXPECT_EQ(db.DefaultApp(plain), "vim.desktop");
  // Added associations in file order, then installed entries in ID order;
  // kwrite removed, the hidden entry and the one whose program is missing left out.
  EXPECT_EQ(db.AppsFor(plain), (Words{"emacs.desktop", "viewer.desktop", "gedit.desktop", "vim.desktop"}));
  // The first data folder wins for an ID.
  ASSERT_TRUE(db.Find("gedit.desktop"));
  EXPECT_EQ(db.Find("gedit.desktop")->name, "Gedit");
  // The removal in mimeapps.list only cuts the tie to text/plain; looking the entry up by its ID
  // still works.
  EXPECT_EQ(db.Find("kde-kwrite.desktop")->name, "KWrite");
}

TEST(ItemsMimeApps, SubtypeFallsBackToItsAncestors) {
  AppsFixture f;
  MimeApps::Database db(f.dirs);
  // The type itself comes first and its ancestor after it; the order decides which type's
  // applications lead.
  const Words csrc{"text/x-csrc", "text/plain"};
  // The default for the exact type wins although it stands in the lower-ranking list and
  // text/plain has a default in the higher one.
  EXPECT_EQ(db.DefaultApp(csrc), "emacs.desktop");
  // text/x-csrc gives emacs and kwrite, whose removal holds for text/plain only. Then text/plain
  // adds viewer, gedit and vim; its emacs is already listed and is not repeated.
  EXPECT_EQ(db.AppsFor(csrc),
            (Words{"emacs.desktop", "kde-kwrite.desktop", "viewer.desktop", "gedit.desktop", "vim.desktop"}));
  EXPECT_EQ(db.DefaultApp({"application/x-unknown-zv"}), "");
}

TEST(ItemsMimeApps, SharedSnapshotIsReadAgainAfterAChange) {
  AppsFixture f;
  // Old folder times, so that the change below is seen whatever the
  // resolution of the file system's clock.
  f.t.mtime("data/applications", 1000000).mtime("sys/applications", 1000000).mtime("data/applications/kde", 1000000);
  auto first = MimeApps::Database::Current(f.dirs);
  EXPECT_EQ(MimeApps::Database::Current(f.dirs), first);
  EXPECT_EQ(first->Find("zv-new.desktop"), nullptr);
  // A new file changes the time of the folder that holds it, not of the folders above, so the
  // change is visible only if subfolders are checked too.
  f.t.text("data/applications/kde/zv-new.desktop", "[Desktop Entry]\nType=Application\nName=New\nExec=/bin/true\n");
  auto second = MimeApps::Database::Current(f.dirs);
  EXPECT_NE(second, first);
  EXPECT_NE(second->Find("kde-zv-new.desktop"), nullptr);
  EXPECT_EQ(first->Find("kde-zv-new.desktop"), nullptr);  // a snapshot never changes
}

TEST(ItemsMimeApps, DirsFollowTheEnvironment) {
  ::setenv("XDG_CURRENT_DESKTOP", "KDE:GNOME", 1);
  MimeApps::Dirs d = MimeApps::DirsFromEnvironment();
  ::unsetenv("XDG_CURRENT_DESKTOP");
  // Both variables must be set when the test runs, because a std::string cannot be compared with a
  // null pointer.
  EXPECT_EQ(d.configHome, std::getenv("XDG_CONFIG_HOME"));
  EXPECT_EQ(d.dataHome, std::getenv("XDG_DATA_HOME"));
  // Desktop names are split at the colon and lower-cased, and keep their order.
  EXPECT_EQ(d.desktops, (Words{"kde", "gnome"}));
  MimeApps::Database db(d);
  // Stops here if the list is too short, since indexes up to 2 are read below.
  ASSERT_GE(db.ListFiles().size(), 3u);
  EXPECT_EQ(db.ListFiles()[0], d.configHome + "/kde-mimeapps.list");
  // The lists of the two desktops come before the general one of the same folder, which puts it at
  // index 2.
  EXPECT_EQ(db.ListFiles()[2], d.configHome + "/mimeapps.list");
}

}  // namespace
