// What the file dialogs and drop targets take, by file type: one table of
// items against the five types, the dialogs each type sets up, and the
// drags a drop target takes or refuses.
#include <QFileDialog>
#include <QMimeData>
#include <QUrl>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "search/FileTypes.h"
#include "ui/FileTypeChoice.h"
#include "zvtest/TempTree.h"

namespace {

using FileTypes::DocumentType;

class FileTypeChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.dir("Folder").file("notes.txt").file("Text Editor.desktop").file("Reports.ZVN");
    link("Folder", "folder-link");
    // This link has no extension of its own, so it can count as an application only if the check
    // follows it to the target.
    link("Text Editor.desktop", "editor");
    link("Reports.ZVN", "search-link.zvn");
    // No item called gone is made. symlink does not need its target to exist, so this call
    // succeeds and leaves a dangling link.
    link("gone", "broken");
  }
  // Both names are resolved inside the tree. ASSERT_EQ returns from this helper only, so after a
  // failure SetUp still tries the other links; gtest then skips the test body, because SetUp had a
  // fatal failure.
  void link(const std::string& to, const std::string& name) {
    ASSERT_EQ(::symlink(tree.path(to).c_str(), tree.path(name).c_str()), 0);
  }
  zvtest::TempTree tree;
};

TEST_F(FileTypeChoiceTest, EachTypeTakesItsItems) {
  const DocumentType& any = FileTypes::Any();
  const DocumentType& folder = FileTypes::SpecialFolder();
  const DocumentType& alias = FileTypes::SpecialAlias();
  const DocumentType& app = FileTypes::AnyApplication();
  const DocumentType& search = FileTypes::SavedSearch();
  // One row per item, one expected answer per type. The folder, application and search columns
  // follow a link to its target, while the alias column looks at the link itself, so folder-link
  // is true under both folder and alias.
  struct Case {
    const char* item;
    bool any, folder, alias, app, search;
  } cases[] = {
      {"Folder", true, true, false, false, false},
      {"notes.txt", true, false, false, false, false},
      {"Text Editor.desktop", true, false, false, true, false},
      {"Reports.ZVN", true, false, false, false, true},  // extensions compare without case
      {"folder-link", true, true, true, false, false},   // a link to a folder is one
      {"editor", true, false, true, true, false},        // a link to an application, by its target's name
      {"search-link.zvn", true, false, true, false, true},
      {"broken", true, false, true, false, false},  // a link to nothing: only an alias
      {"missing", false, false, false, false, false},
  };
  for (const Case& c : cases) {
    const std::string path = tree.path(c.item);
    EXPECT_EQ(FileTypeChoice::Accepts(any, path), c.any) << c.item;
    EXPECT_EQ(FileTypeChoice::Accepts(folder, path), c.folder) << c.item;
    EXPECT_EQ(FileTypeChoice::Accepts(alias, path), c.alias) << c.item;
    EXPECT_EQ(FileTypeChoice::Accepts(app, path), c.app) << c.item;
    EXPECT_EQ(FileTypeChoice::Accepts(search, path), c.search) << c.item;
  }
  // An empty path names no item, so even the widest type refuses it.
  EXPECT_FALSE(FileTypeChoice::Accepts(any, ""));
}

TEST_F(FileTypeChoiceTest, ADragGivesTheLocalItemsOfTheTypeInItsOrder) {
  QMimeData data;
  // The web address ends in Folder like a real item of the tree, so it must drop out for not being
  // local, not for its name. The last URL is local but has nothing on disk.
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(tree.path("notes.txt"))),
                QUrl(QStringLiteral("https://example.org/Folder")),
                QUrl::fromLocalFile(QString::fromStdString(tree.path("Folder"))),
                QUrl::fromLocalFile(QString::fromStdString(tree.path("missing")))});
  EXPECT_EQ(FileTypeChoice::AcceptedPaths(&data, FileTypes::Any()),
            (std::vector<std::string>{tree.path("notes.txt"), tree.path("Folder")}));
  // One item of the wrong type does not spoil the drag: notes.txt is left out and Folder still
  // comes through.
  EXPECT_EQ(FileTypeChoice::AcceptedPaths(&data, FileTypes::SpecialFolder()),
            (std::vector<std::string>{tree.path("Folder")}));
  EXPECT_TRUE(FileTypeChoice::AcceptedPaths(&data, FileTypes::AnyApplication()).empty());
  // Paths as text are no list of items.
  QMimeData text;
  text.setText(QString::fromStdString(tree.path("Folder")));
  EXPECT_TRUE(FileTypeChoice::AcceptedPaths(&text, FileTypes::Any()).empty());
  EXPECT_TRUE(FileTypeChoice::AcceptedPaths(nullptr, FileTypes::Any()).empty());
}

// Setting up a dialog takes a type and no path, so no tree is needed. Each block has a fresh
// dialog, so an option set for one type cannot carry over to the next.
TEST(FileTypeDialogs, EachTypeSetsUpItsDialog) {
  {
    QFileDialog d;
    FileTypeChoice::SetUpOpenDialog(&d, FileTypes::SpecialFolder());
    EXPECT_EQ(d.acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(d.fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(d.testOption(QFileDialog::ShowDirsOnly));
    EXPECT_TRUE(d.testOption(QFileDialog::DontUseNativeDialog)) << "a native dialog may pass the screen's edge";
  }
  {
    QFileDialog d;
    FileTypeChoice::SetUpOpenDialog(&d, FileTypes::AnyApplication());
    EXPECT_EQ(d.fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(d.nameFilters(), QStringList{"Any Application (*.desktop)"});
    EXPECT_FALSE(d.testOption(QFileDialog::ShowDirsOnly));
  }
  {
    QFileDialog d;
    FileTypeChoice::SetUpOpenDialog(&d, FileTypes::SavedSearch());
    EXPECT_EQ(d.fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(d.nameFilters(), QStringList{"Zelvane's Saved Search (*.zvn)"});
    EXPECT_TRUE(d.testOption(QFileDialog::DontUseNativeDialog));
  }
  for (const DocumentType* type : {&FileTypes::Any(), &FileTypes::SpecialAlias()}) {
    QFileDialog d;
    // Read before the set-up, because the expected value is whatever filters Qt gives a new
    // dialog. An extension pattern could not describe an alias, which may have any name.
    const QStringList before = d.nameFilters();
    FileTypeChoice::SetUpOpenDialog(&d, *type);
    EXPECT_EQ(d.fileMode(), QFileDialog::ExistingFile) << type->name;
    EXPECT_EQ(d.nameFilters(), before) << type->name << ": nothing hidden";
  }
  {
    QFileDialog d;
    FileTypeChoice::SetUpSaveDialog(&d, FileTypes::SavedSearch());
    EXPECT_EQ(d.acceptMode(), QFileDialog::AcceptSave);
    // AnyFile accepts a name that does not exist yet, which saving a new search needs.
    EXPECT_EQ(d.fileMode(), QFileDialog::AnyFile);
    // Qt adds this suffix to a name typed without one, so report becomes report.zvn.
    EXPECT_EQ(d.defaultSuffix(), "zvn");
    EXPECT_EQ(d.nameFilters(), QStringList{"Zelvane's Saved Search (*.zvn)"});
    EXPECT_TRUE(d.testOption(QFileDialog::DontUseNativeDialog));
  }
}

}  // namespace
