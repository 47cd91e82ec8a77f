// The special-folders sheet: which paths are volumes, filling from rules
// without touching them, the two boxes, adding (file, alias, duplicate,
// drop), removing, and what OK and Cancel hand back.
#include <QFontMetricsF>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QToolButton>
#include <QUrl>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "zvgui/Wait.h"
#include "zvtest/Environment.h"
#include "zvtest/Mountinfo.h"
#include "zvtest/TempTree.h"

#include "core/Tr.h"
#include "fs/Volumes.h"
#include "prefs/VolumesSheet.h"
#include "ui/AsyncDialog.h"
#include "ui/FlowPushButton.h"
#include "ui/OffLoop.h"

namespace {

using H = SpecialFolderHandling;

// Drives a sheet through its widgets and its own methods, then compares the rows of the list, the
// rules it holds in Paths() and the group it hands to its callback. A fixed mount table is
// installed before a test body runs, so what counts as a volume does not depend on the machine.
// The callback passed by present() stores the outcome in members of the fixture, which tests read
// after waiting for the answer count. The row helpers dereference the sheet pointer, so present()
// has to come first.
class VolumesSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MacFS::VolumeList::SetMountinfoForTesting(zvtest::mountinfo::kDesktop);
    parent = std::make_unique<QWidget>();
    parent->resize(500, 400);
    parent->show();
  }
  void TearDown() override {
    parent.reset();
    // The table is set through a static call and would outlive this fixture, so the desktop table
    // is replaced here before later tests run.
    MacFS::VolumeList::SetMountinfoForTesting("");
  }
  VolumesSheet* present(const SpecialFolderRules* rules) {
    // The callback counts its calls instead of setting a flag, so a second answer would show.
    // Moving the group into the fixture lets a test inspect it after the sheet has closed.
    sheet = VolumesSheet::Present(parent.get(), rules, [this](bool ok, std::unique_ptr<SpecialFolderGroup> g) {
      ++answers;
      accepted = ok;
      result = std::move(g);
    });
    return sheet;
  }
  QTreeWidgetItem* row(int i) { return sheet->lb->topLevelItem(i); }
  int rows() { return sheet->lb->topLevelItemCount(); }
  // Asks for the raw role because checkState() reads Unchecked both for an empty box and for a
  // column that has no box.
  bool hasSlowBox(int i) { return row(i)->data(2, Qt::CheckStateRole).isValid(); }

  std::unique_ptr<QWidget> parent;
  // Plain pointer that owns nothing; a test that deletes the sheet itself sets this back to null.
  VolumesSheet* sheet = nullptr;
  int answers = 0;
  bool accepted = false;
  std::unique_ptr<SpecialFolderGroup> result;
};

// Two grounds make a path a volume here: being a mount point in the table, or being a name
// directly below /Volumes. So /Volumes/Backup passes, while /Volumes and /Volumes/Backup/Photos do
// not. One trailing slash makes no difference.
TEST_F(VolumesSheetTest, OnlyTheRootAndMountPointsAreVolumes) {
  const std::pair<const char*, bool> cases[] = {
      {"/", true},
      {"/home", true},
      {"/home/", true},
      {"/mnt/nfs", true},
      {"/media/user/USB STICK", true},
      {"/mnt/nfs/projects", false},  // below a mount point: a folder, not a volume
      {"/home/user", false},
      {"/mnt", false},
      {"/Volumes/Backup", true},  // a volume rule kept while it is not mounted
      {"/Volumes/Backup/", true},
      {"/Volumes/Backup/Photos", false},
      {"/Volumes", false},
      {"/Users", false},
      {"/proc", false},  // a pseudo file system is no volume
      {"", false},
  };
  for (const auto& [path, volume] : cases) EXPECT_EQ(VolumesSheet::isPOSIXPathAVolume(path), volume) << path;
}

TEST_F(VolumesSheetTest, FillingShowsTheRulesAndLeavesThemAlone) {
  SpecialFolderGroup rules;
  rules.Add("/mnt/nfs", H::SearchSlowly);
  rules.Add("/home/user/Private", H::Exclude);
  rules.Add("/", H::Exclude);
  rules.Add("/mnt/nfs/projects", H::SearchSlowly);  // not a volume: refused
  // Taken before the sheet exists, so the comparison at the end covers both filling the list and
  // accepting it.
  const PlistValue before = rules.Export();
  present(&rules);
  ZV_TRY_VERIFY(sheet->isVisible());
  EXPECT_EQ(sheet->windowTitle(), "Source Selection");
  EXPECT_EQ(sheet->Label2->text(), "Exclude: These will be skipped in searches.");
  EXPECT_TRUE(sheet->Label3->text().startsWith("Slow: Use on network volumes"));
  // Four rules were added but three rows appear, in path order and not in the order of adding.
  ASSERT_EQ(rows(), 3);
  EXPECT_EQ(row(0)->text(0), "/");
  EXPECT_EQ(row(1)->text(0), "/home/user/Private");
  EXPECT_EQ(row(2)->text(0), "/mnt/nfs");
  EXPECT_EQ(row(0)->checkState(1), Qt::Checked);
  // The root's rule is Exclude, yet it has a Slow box: the box depends on the path being a volume,
  // not on the current rule.
  EXPECT_TRUE(hasSlowBox(0));
  EXPECT_FALSE(hasSlowBox(1)) << "a folder gets no Slow box";
  EXPECT_EQ(row(2)->checkState(2), Qt::Checked);
  EXPECT_EQ(row(2)->checkState(1), Qt::Unchecked);
  EXPECT_FALSE(sheet->subRowBut->isEnabled());

  QTest::mouseClick(sheet->acceptBut, Qt::LeftButton);
  ZV_TRY_EQ(answers, 1);
  EXPECT_TRUE(accepted);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->POSIXPaths(), (std::vector<std::string>{"/", "/home/user/Private", "/mnt/nfs"}));
  EXPECT_EQ(rules.Export(), before) << "the rules given are never changed";
}

TEST_F(VolumesSheetTest, ATrailingSlashIsHiddenButKeptInTheTag) {
  present(nullptr);
  ASSERT_TRUE(sheet->addPath("/home/me/", H::Exclude));
  EXPECT_EQ(row(0)->text(0), "/home/me");
  // The rules are keyed by the exact string, so the tag has to keep the slash that the visible
  // text drops.
  EXPECT_EQ(VolumesSheet::RowTag(row(0)), "/home/me/");
  EXPECT_FALSE(sheet->addPath("/home/me/", H::Exclude)) << "the rules already hold it";
  EXPECT_FALSE(sheet->addPath("/home/me/docs", H::SearchSlowly)) << "Slow only for volumes";
  EXPECT_EQ(rows(), 1);
  // A lookup by the visible text "/home/me" would miss the rule "/home/me/" and leave it at
  // Exclude.
  row(0)->setCheckState(1, Qt::Unchecked);
  EXPECT_EQ(sheet->Paths().Type("/home/me/"), H::None) << "updated through the tag";
  row(0)->setSelected(true);
  sheet->removeSelected();
  EXPECT_EQ(sheet->Paths().Count(), 0u);
}

TEST_F(VolumesSheetTest, TheTwoBoxesExcludeEachOtherAndAnEmptyRowStays) {
  present(nullptr);
  ASSERT_TRUE(sheet->addPath("/mnt/share", H::Exclude));
  // Qt reports a check state set from code as an item change too, so no mouse click is needed. The
  // rule must end at SearchSlowly, not at the None that an unchecked Exclude box alone would give.
  row(0)->setCheckState(2, Qt::Checked);
  EXPECT_EQ(row(0)->checkState(1), Qt::Unchecked);
  EXPECT_EQ(sheet->Paths().Type("/mnt/share"), H::SearchSlowly);
  row(0)->setCheckState(1, Qt::Checked);
  EXPECT_EQ(row(0)->checkState(2), Qt::Unchecked);
  EXPECT_EQ(sheet->Paths().Type("/mnt/share"), H::Exclude);
  row(0)->setCheckState(1, Qt::Unchecked);
  EXPECT_EQ(rows(), 1);
  EXPECT_EQ(sheet->Paths().Type("/mnt/share"), H::None);
  // A rule of type None still counts as an entry, whereas removing the row takes the entry away.
  EXPECT_EQ(sheet->Paths().Count(), 1u);
}

TEST_F(VolumesSheetTest, RemovingTakesEverySelectedRowAndNothingWithoutASelection) {
  present(nullptr);
  for (const char* p : {"/a", "/b", "/c", "/d", "/e"}) ASSERT_TRUE(sheet->addPath(p, H::Exclude));
  // Nothing selected: no change, but Backspace is still consumed.
  EXPECT_FALSE(sheet->subRowBut->isEnabled());
  EXPECT_TRUE(sheet->lb_KeyDown(Qt::Key_Backspace));
  sheet->lb_ContextualMenuAction("remove");
  sheet->lb_ContextualMenuAction("reveal");
  EXPECT_EQ(rows(), 5);
  EXPECT_FALSE(sheet->lb_KeyDown(Qt::Key_A));

  // Rows 0 and 2 are /a and /c. Once /a is gone /c moves up to index 1, so removing by the old
  // indexes would take /d instead. What stays is /b, /d and /e.
  row(0)->setSelected(true);
  row(2)->setSelected(true);
  EXPECT_TRUE(sheet->subRowBut->isEnabled());
  QTest::mouseClick(sheet->subRowBut, Qt::LeftButton);
  EXPECT_EQ(rows(), 3);
  EXPECT_FALSE(sheet->subRowBut->isEnabled());

  row(0)->setSelected(true);
  sheet->lb->setFocus();
  QTest::keyClick(sheet->lb, Qt::Key_Delete);
  EXPECT_EQ(rows(), 2);

  // Delete has taken /b, so the rows are /d and /e and this selects /e.
  row(1)->setSelected(true);
  std::unique_ptr<QMenu> menu(sheet->lb_ConstructContextualMenu());
  ASSERT_EQ(menu->actions().size(), 3);
  EXPECT_EQ(menu->actions()[0]->text(), "Show in File Manager");
  EXPECT_TRUE(menu->actions()[1]->isSeparator());
  EXPECT_EQ(menu->actions()[2]->text(), "Remove");
  // The action's data carries the command string, separate from the caption the user sees.
  sheet->lb_ContextualMenuAction(menu->actions()[2]->data().toString());
  ASSERT_EQ(rows(), 1);
  EXPECT_EQ(row(0)->text(0), "/d");
  EXPECT_EQ(sheet->Paths().POSIXPaths(), std::vector<std::string>{"/d"});
}

// This test's bus has no file manager and its desktop no application to open
// a folder with: showing the selected folders shows nothing, and that is
// said once for the request however many folders it asked for, and not at
// all once the sheet is gone.
TEST_F(VolumesSheetTest, ShowingFoldersThatNothingShowedSaysSoOnce) {
  zvtest::TempTree tree;
  tree.dir("a").dir("b").dir("c").dir("xdg/config").dir("xdg/data");
  // User and system lookup directories all point at empty folders, so no installed application can
  // be found to open a folder.
  const zvtest::SavedEnvironment noApplications({{"XDG_CONFIG_HOME", tree.path("xdg/config")},
                                                 {"XDG_CONFIG_DIRS", tree.path("xdg/config")},
                                                 {"XDG_DATA_HOME", tree.path("xdg/data")},
                                                 {"XDG_DATA_DIRS", tree.path("xdg/data")}});
  std::vector<std::pair<QString, QString>> shown;
  UI::SetDialogResponderForTesting([&shown](QDialog* d) -> std::optional<int> {
    auto* box = qobject_cast<QMessageBox*>(d);
    if (!box) return std::nullopt;  // the sheet itself
    shown.emplace_back(box->text(), box->informativeText());
    return QMessageBox::Ok;
  });
  // Scope guard that removes the responder even when an assertion leaves the test early. The
  // pointer only has to be non-null, since unique_ptr skips its deleter for null. Declared after
  // the vector, it is destroyed first, so the responder never outlives what it captures.
  const std::unique_ptr<void, void (*)(void*)> responderGone(&shown,
                                                             [](void*) { UI::SetDialogResponderForTesting({}); });
  present(nullptr);
  for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(sheet->addPath(tree.path(name), H::Exclude));
  for (int i = 0; i < rows(); ++i) row(i)->setSelected(true);

  sheet->lb_ContextualMenuAction("reveal");
  ZV_TRY_EQ(shown.size(), 1u);
  // The first alert may arrive while other folders are still being tried; finishing that work and
  // its events gives a second alert the chance to show up.
  UI::WaitForOffLoopWork();
  zvgui::RunPendingEvents();
  EXPECT_EQ(shown.size(), 1u) << "one request, one alert";
  EXPECT_EQ(shown[0].first, Tr::ModificationFailure_Title());
  EXPECT_EQ(shown[0].second, Tr::FileManagerDidNotShow());

  // Asked again and closed before the answers come: nothing is said.
  sheet->lb_ContextualMenuAction("reveal");
  // Deleted while the request may still be under way, so late answers must cope with a sheet that
  // no longer exists.
  delete sheet;
  sheet = nullptr;
  UI::WaitForOffLoopWork();
  zvgui::RunPendingEvents();
  EXPECT_EQ(shown.size(), 1u);
}

TEST_F(VolumesSheetTest, AddedItemsAreFoldersExcludedAndDuplicatesAreRefused) {
  // Under a canonical folder, so resolved links compare with tree paths.
  zvtest::TempTree tree(std::filesystem::canonical(std::filesystem::temp_directory_path()).string());
  tree.dir("Projects");
  tree.dir("Music");
  tree.text("Projects/notes.txt", "x");
  tree.link("Link to Music", tree.path("Music"));
  tree.link("Link to notes", tree.path("Projects/notes.txt"));
  present(nullptr);

  sheet->addItem(FolderItem(tree.path("Projects/notes.txt")));
  ASSERT_EQ(rows(), 1);
  EXPECT_EQ(VolumesSheet::RowTag(row(0)), tree.path("Projects")) << "a file stands for its folder";
  EXPECT_EQ(row(0)->checkState(1), Qt::Checked);

  sheet->addItem(FolderItem(tree.path("Link to Music")));
  ASSERT_EQ(rows(), 2);
  EXPECT_EQ(VolumesSheet::RowTag(row(1)), tree.path("Music")) << "an alias stands for its target";

  // Two steps apply here: the link leads to Projects/notes.txt, and that file stands for Projects,
  // which is row 0.
  sheet->addItem(FolderItem(tree.path("Link to notes")));
  EXPECT_EQ(rows(), 2) << "the folder of the linked file is listed already";
  sheet->addItem(FolderItem());
  EXPECT_EQ(rows(), 2);

  // Dropping three folders of which one is listed adds two.
  tree.dir("A");
  tree.dir("B");
  // The listed folder sits between the new ones, so a refusal must not end the loop: 2 rows + 3
  // dropped - 1 duplicate = 4.
  sheet->lb_DropObject({tree.path("A"), tree.path("Projects"), tree.path("B")});
  EXPECT_EQ(rows(), 4);
}

TEST_F(VolumesSheetTest, DroppingFoldersOnTheListAddsThem) {
  zvtest::TempTree tree;
  tree.dir("Dropped");
  present(nullptr);
  ZV_TRY_VERIFY(sheet->isVisible());
  // Drag and drop events do not own their mime data, so it must live until both are handled and is
  // deleted by hand.
  auto* mime = new QMimeData;
  mime->setUrls({QUrl::fromLocalFile(QString::fromStdString(tree.path("Dropped")))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  // Item views receive drag events on their viewport, not on the outer widget.
  QCoreApplication::sendEvent(sheet->lb->viewport(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(sheet->lb->viewport(), &drop);
  EXPECT_TRUE(drop.isAccepted());
  delete mime;
  ASSERT_EQ(rows(), 1);
  EXPECT_EQ(VolumesSheet::RowTag(row(0)), tree.path("Dropped"));
}

TEST_F(VolumesSheetTest, CancelHandsBackNothing) {
  SpecialFolderGroup rules;
  rules.Add("/home/user/Private", H::Exclude);
  present(&rules);
  // Gives the sheet a change to discard; without it, unchanged rules would prove little.
  sheet->addPath("/other", H::Exclude);
  QTest::mouseClick(sheet->cancelBut, Qt::LeftButton);
  ZV_TRY_EQ(answers, 1);
  EXPECT_FALSE(accepted);
  EXPECT_FALSE(result);
  EXPECT_EQ(rules.POSIXPaths(), std::vector<std::string>{"/home/user/Private"});
}

TEST_F(VolumesSheetTest, NoRulesGiveAnEmptyListAndOkHandsBackWhatWasAdded) {
  present(nullptr);
  EXPECT_EQ(rows(), 0);
  ASSERT_TRUE(sheet->addPath("/mnt/nfs", H::SearchSlowly));
  // Return on the sheet has to act like a click on OK.
  QTest::keyClick(sheet, Qt::Key_Return);
  ZV_TRY_EQ(answers, 1);
  EXPECT_TRUE(accepted);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->Type("/mnt/nfs"), H::SearchSlowly);
}

TEST_F(VolumesSheetTest, TheBoxColumnsAreAsWideAsTheirHeadingsAndTheButtonsAsTheirCaptions) {
  present(nullptr);
  ZV_TRY_VERIFY(sheet->isVisible());
  const QFontMetricsF m(sheet->lb->font());
  // The fractional text width is rounded up before the margin: an advance of 47.2 gives 48 + 15 =
  // 63.
  EXPECT_EQ(sheet->lb->columnWidth(1), int(std::ceil(m.horizontalAdvance("Exclude"))) + 15);
  EXPECT_EQ(sheet->lb->columnWidth(2), int(std::ceil(m.horizontalAdvance("Slow"))) + 15);
  EXPECT_GE(sheet->acceptBut->width(), 80);
  EXPECT_GE(sheet->cancelBut->width(), 80);
  // QRect::right() is left + width - 1, so adding 1 gives the true edge.
  EXPECT_EQ(sheet->acceptBut->geometry().right() + 1, 363);
  EXPECT_LT(sheet->cancelBut->geometry().right(), sheet->acceptBut->x());
  const QRect list = sheet->lb->geometry();
  sheet->resize(sheet->width() + 100, sheet->height() + 50);
  // The list keeps its top left corner and takes up all the growth, while the OK button moves with
  // the right edge: 363 + 100 = 463.
  EXPECT_EQ(sheet->lb->geometry(), list.adjusted(0, 0, 100, 50));
  EXPECT_EQ(sheet->acceptBut->geometry().right() + 1, 463);
}

}  // namespace
