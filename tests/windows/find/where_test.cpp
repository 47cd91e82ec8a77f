// The where pop-up: its fixed rows, the volume rows of the mount table with
// their slow marks, the default choice, volumes that go away, folder choices.
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QUrl>

#include "FindWinFixture.h"
#include "zvgui/peers/FindWinPeer.h"
#include "zvtest/Mountinfo.h"
#include "zvtest/TempTree.h"

namespace {

QStringList Rows(QComboBox* pop) {
  QStringList out;
  for (int i = 0; i < pop->count(); ++i) out << pop->itemText(i);
  return out;
}

int RowOfMount(QComboBox* pop, const std::string& mountPoint) {
  for (int i = 0; i < pop->count(); ++i)
    if (pop->itemData(i).toByteArray().toStdString() == mountPoint) return i;
  return -1;
}

TEST_F(FindWinTest, WherePopListsTheFixedRowsThenOneRowPerVisibleVolume) {
  MacFS::VolumeList::SetMountinfoForTesting(zvtest::mountinfo::kDesktop);
  FindWin w;
  QComboBox* pop = w.wherePop();
  const QStringList rows = Rows(pop);
  ASSERT_GE(rows.size(), 6);
  EXPECT_EQ(rows.mid(0, 5), (QStringList{"on all disks", "on local disks", "on network volumes", "in copied files",
                                         "inside folder..."}));
  EXPECT_EQ(TestPeer<FindWin>::FirstVolIdx(w), 6) << "a separator follows the fixed rows";

  struct Case {
    const char* mount;
    const char* text;
  } cases[] = {
      {"/home", "on home"},
      {"/media/user/USB STICK", "on USB STICK"},
      {"/mnt/nfs", "on nfs (slow)"},  // network volumes have no fast search
      {"/mnt/share", "on share (slow)"},
      {"/mnt/ssh", "on ssh (slow)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mount);
    const int row = RowOfMount(pop, c.mount);
    ASSERT_GE(row, TestPeer<FindWin>::FirstVolIdx(w));
    EXPECT_EQ(pop->itemText(row), c.text);
  }
  // Hidden volumes (tmpfs, squashfs, a bind mount) and pseudo file systems get no row.
  for (const char* hidden : {"/dev/shm", "/run", "/snap/core/1", "/srv/userbind", "/proc"}) {
    EXPECT_EQ(RowOfMount(pop, hidden), -1) << hidden;
  }
  EXPECT_EQ(pop->count() - TestPeer<FindWin>::FirstVolIdx(w), 6) << Rows(pop).join("|").toStdString();
  // The default choice is the first volume row.
  EXPECT_EQ(pop->currentIndex(), TestPeer<FindWin>::FirstVolIdx(w));
  EXPECT_EQ(pop->itemData(pop->currentIndex()).toByteArray().toStdString(), "/");
}

TEST_F(FindWinTest, AVolumeThatUnmountsDisappearsAfterVolsListHasChanged) {
  FindVolumes::SetCacheLifetimeForTesting(0);
  MacFS::VolumeList::SetMountinfoForTesting(zvtest::mountinfo::kDesktop);
  FindWin w;
  QComboBox* pop = w.wherePop();
  ASSERT_GE(RowOfMount(pop, "/mnt/share"), 0);
  const int selected = RowOfMount(pop, "/home");
  pop->setCurrentIndex(selected);

  std::string text = zvtest::mountinfo::kDesktop;
  const std::string line = "31 22 0:51 / /mnt/share rw,relatime shared:51 - cifs //nas/share rw,vers=3.0\n";
  text.erase(text.find(line), line.size());
  MacFS::VolumeList::SetMountinfoForTesting(text);
  FindWin::VolsListHasChanged();  // as the search thread calls it
  ZV_TRY_EQ(RowOfMount(pop, "/mnt/share"), -1);
  EXPECT_EQ(pop->currentIndex(), selected) << "the selection follows the row index";
}

TEST_F(FindWinTest, ASelectionBeyondTheShorterListFallsBackToLocalDisks) {
  FindVolumes::SetCacheLifetimeForTesting(0);
  MacFS::VolumeList::SetMountinfoForTesting(zvtest::mountinfo::kDesktop);
  FindWin w;
  QComboBox* pop = w.wherePop();
  pop->setCurrentIndex(pop->count() - 1);
  MacFS::VolumeList::SetMountinfoForTesting(zvtest::mountinfo::kContainer);
  FindWin::VolsListHasChanged();
  ZV_TRY_EQ(pop->count(), TestPeer<FindWin>::FirstVolIdx(w) + 2);  // "/" and "/work"
  EXPECT_EQ(pop->currentIndex(), 1);
}

TEST_F(FindWinTest, ChoosingAFolderShowsInsideAndItsName) {
  zvtest::TempTree tree;
  tree.dir("Documents").dir("Pictures").file("Pictures/a.jpg");
  FindWin w;
  QComboBox* pop = w.wherePop();

  // The folder chooser (row 4): folders only.
  responder = [&](QDialog* d) -> std::optional<int> {
    auto* chooser = qobject_cast<QFileDialog*>(d);
    if (!chooser) return QDialog::Rejected;
    EXPECT_EQ(chooser->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(chooser->testOption(QFileDialog::ShowDirsOnly));
    chooser->setOption(QFileDialog::DontUseNativeDialog, true);
    chooser->setDirectory(QString::fromStdString(tree.root()));
    chooser->selectFile(QString::fromStdString(tree.path("Documents")));
    return QDialog::Accepted;
  };
  pop->setCurrentIndex(4);
  emit pop->activated(4);
  ZV_TRY_EQ(pop->itemText(4), QString("inside: Documents"));
  EXPECT_EQ(pop->currentIndex(), 4);
  EXPECT_FALSE(w.IsVirgin());

  // A dropped file stands for its folder; two files of one folder give it once.
  w.DropOnWherePop({tree.path("Pictures/a.jpg"), tree.path("Pictures")}, false);
  EXPECT_EQ(pop->itemText(4), "inside: Pictures");
  // Added to the current choice: the new folder first, then the old ones.
  w.DropOnWherePop({tree.path("Documents")}, true);
  EXPECT_EQ(pop->itemText(4), "inside: Documents, Pictures");
  // Nothing usable dropped: nothing changes.
  w.DropOnWherePop({tree.path("missing")}, false);
  EXPECT_EQ(pop->itemText(4), "inside: Documents, Pictures");
}

// The folder chooser opens in the home folder (never the program's working
// folder), then where a folder was last chosen, in any find window; it is
// titled with the word a Linux desktop uses.
TEST_F(FindWinTest, TheFolderChooserOpensWhereAFolderWasLastChosen) {
  zvtest::TempTree tree;
  tree.dir("work").dir("work/a").dir("elsewhere");
  TestPeer<FindWin>::ForgetFolderChooserPlace();
  struct WorkingFolderBack {
    QString cwd = QDir::currentPath();
    ~WorkingFolderBack() { QDir::setCurrent(cwd); }
  } back;
  ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(tree.path("elsewhere"))));
  std::vector<QString> openedIn;
  QString title;
  responder = [&](QDialog* d) -> std::optional<int> {
    auto* chooser = qobject_cast<QFileDialog*>(d);
    if (!chooser) return QDialog::Rejected;
    openedIn.push_back(chooser->directory().absolutePath());
    title = chooser->windowTitle();
    EXPECT_EQ(chooser->labelText(QFileDialog::FileName), "Folder:");
    // The user goes to "work" and picks "a" there.
    chooser->setDirectory(QString::fromStdString(tree.path("work")));
    chooser->selectFile(QString::fromStdString(tree.path("work/a")));
    return QDialog::Accepted;
  };
  FindWin first;
  emit first.wherePop()->activated(4);
  ZV_TRY_EQ(first.wherePop()->itemText(4), QString("inside: a"));
  FindWin second;
  emit second.wherePop()->activated(4);
  ZV_TRY_EQ(second.wherePop()->itemText(4), QString("inside: a"));
  ASSERT_EQ(openedIn.size(), 2u);
  EXPECT_EQ(openedIn[0], QDir::homePath());
  EXPECT_EQ(openedIn[1], QDir(QString::fromStdString(tree.path("work"))).absolutePath());
  EXPECT_EQ(title, "Choose a Folder");
  EXPECT_FALSE(title.contains("Directory"));
}

TEST_F(FindWinTest, TheRootVolumeAddedToFoldersIsNamedByItsVolumeName) {
  MacFS::VolumeList::SetMountinfoForTesting(zvtest::mountinfo::kDesktop);
  zvtest::TempTree tree;
  tree.dir("Documents");
  FindWin w;
  QComboBox* pop = w.wherePop();
  const int rootRow = RowOfMount(pop, "/");
  ASSERT_GE(rootRow, TestPeer<FindWin>::FirstVolIdx(w));
  const QString rootName = pop->itemText(rootRow).mid(QString("on ").size());
  w.DropOnWherePop({tree.path("Documents")}, false);
  w.DropOnWherePop({"/"}, true);
  EXPECT_EQ(pop->itemText(4), "inside: " + rootName + ", Documents");
}

TEST_F(FindWinTest, ADropIsAListOfUrlsNeverText) {
  zvtest::TempTree tree;
  tree.dir("one").dir("two");
  FindWin w;
  w.show();
  QComboBox* pop = w.wherePop();
  const int before = pop->currentIndex();
  auto drop = [&](QMimeData* data) {
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(pop, &enter);
    return enter.isAccepted();
  };
  auto dropAll = [&](QMimeData* data) {
    drop(data);
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(pop, &event);
  };
  // Text with a path on each line is not a list of files.
  QMimeData text;
  text.setText(QString::fromStdString(tree.path("one") + "\n" + tree.path("two")));
  EXPECT_FALSE(drop(&text)) << "refused at the drag's enter";
  dropAll(&text);
  EXPECT_EQ(pop->currentIndex(), before);
  EXPECT_EQ(pop->itemText(4), "inside folder...");
  QMimeData urls;
  urls.setUrls({QUrl::fromLocalFile(QString::fromStdString(tree.path("one"))),
                QUrl::fromLocalFile(QString::fromStdString(tree.path("two")))});
  // Remote and missing items are no places to search.
  QMimeData remote;
  remote.setUrls({QUrl(QStringLiteral("https://example.org/one")),
                  QUrl::fromLocalFile(QString::fromStdString(tree.path("missing")))});
  EXPECT_FALSE(drop(&remote));
  EXPECT_TRUE(drop(&urls));
  dropAll(&urls);
  EXPECT_EQ(pop->currentIndex(), 4);
  EXPECT_EQ(pop->itemText(4), "inside: one, two");
}

// A file manager that is told Shift is down while the drag is over the
// pop-up offers only a move from then on: the pop-up takes the drop with
// the action offered at each move, so the drop still lands; a drag of no
// places is refused at every move too.
TEST_F(FindWinTest, ADragOverThePopUpIsTakenWithTheActionOfferedNow) {
  zvtest::TempTree tree;
  tree.dir("one");
  FindWin w;
  w.show();
  QComboBox* pop = w.wherePop();
  QMimeData urls;
  urls.setUrls({QUrl::fromLocalFile(QString::fromStdString(tree.path("one")))});
  QMimeData text;
  text.setText(QString::fromStdString(tree.path("one")));
  struct Case {
    QMimeData* data;
    Qt::DropActions offered;  // at the move
    bool taken;
    Qt::DropAction action;
  };
  for (const Case& c :
       {Case{&urls, Qt::CopyAction | Qt::MoveAction, true, Qt::CopyAction},
        Case{&urls, Qt::MoveAction, true, Qt::MoveAction}, Case{&text, Qt::MoveAction, false, Qt::IgnoreAction}}) {
    SCOPED_TRACE(testing::Message() << "urls " << (c.data == &urls) << ", offered " << int(c.offered));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, c.data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(pop, &enter);
    QDragMoveEvent move(QPoint(6, 6), c.offered, c.data, Qt::LeftButton, Qt::NoModifier);
    move.setDropAction(Qt::CopyAction);  // what the enter was taken with
    QCoreApplication::sendEvent(pop, &move);
    EXPECT_EQ(move.isAccepted(), c.taken);
    if (c.taken) EXPECT_EQ(move.dropAction(), c.action);
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(pop, &leave);
  }
}

TEST_F(FindWinTest, TheWindowsMenuItems) {
  FindWin w;
  for (const char* item : {"FileClose", "FileSave", "FileSaveAs"}) EXPECT_TRUE(w.MenuItemEnabled(item)) << item;
  EXPECT_FALSE(w.MenuItemEnabled("FindRemoveChoice")) << "one row";
  EXPECT_FALSE(w.MenuItemEnabled("EditCut")) << "not the window's";
  EXPECT_FALSE(w.HandleMenuItem("EditCut"));
  // Save As Defaults only once the window differs from the saved defaults.
  QTest::keyClicks(w.rows()->objText(), "x");
  EXPECT_TRUE(w.MenuItemEnabled("FileSaveAsDefaults"));
  EXPECT_TRUE(w.HandleMenuItem("FileSaveAsDefaults"));
  EXPECT_FALSE(w.MenuItemEnabled("FileSaveAsDefaults")) << "saved as the defaults";
}

TEST_F(FindWinTest, DroppingAVolumeRootSelectsItsRow) {
  MacFS::VolumeList::SetMountinfoForTesting(zvtest::mountinfo::kDesktop);
  FindWin w;
  w.wherePop()->setCurrentIndex(1);
  w.DropOnWherePop({"/"}, false);
  EXPECT_EQ(w.wherePop()->currentIndex(), RowOfMount(w.wherePop(), "/"));
  EXPECT_EQ(w.wherePop()->itemText(4), "inside folder...") << "the folder row keeps its text";
}

}  // namespace
