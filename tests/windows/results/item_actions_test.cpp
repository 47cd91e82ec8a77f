// The item actions every results view shares, on a stand-in view over real
// found items of a fixture tree: questions above five rows, what reaches the
// desktop services, Delete Immediately (questions, identity re-check,
// reports), Move to Trash in batches with every failure reported, the copy
// forms' exact clipboard contents, labels and visibility, the context menu,
// Open With and the drag out.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QScopeGuard>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/Exceptions.h"
#include "core/Tr.h"
#include "fs/CFURL.h"
#include "fs/FileOps.h"
#include "fs/MacFSErrors.h"
#include "fs/Ref.h"
#include "fs/URLResource.h"
#include "platform/Syscalls.h"
#include "platform/Trash.h"
#include "results/FoundItem.h"
#include "search/SearchHit.h"
#include "tests/results/ResultsFixture.h"
#include "ui/AsyncDialog.h"
#include "ui/MyMenu.h"
#include "ui/MyMenuItem.h"
#include "ui/PlainText.h"
#include "windows/results/ItemActions.h"
#include "windows/results/ListActions.h"
#include "zvgui/FakeResultsView.h"
#include "zvgui/Wait.h"
#include "zvtest/Swapper.h"
#include "zvtest/TempTree.h"

namespace {

using ItemActions::Rows;

/// Lets every pool job the actions started end and their posted answers
/// run: after this, nothing started so far is still on its way.
void settle() {
  for (int i = 0; i < 3; ++i) {
    ItemActions::WaitForBackgroundWork();
    QCoreApplication::sendPostedEvents();
  }
}

bool exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

/// A window that records what the actions tell it.
class Host : public zvgui::FakeResultsHost {
 public:
  void UpdateIfItemsChanged(SharedItems items, bool invalidateRows, bool force) override {
    updates.push_back({items ? *items : std::vector<FoundItem::Ptr>(), invalidateRows, force});
  }
  struct Update {
    std::vector<FoundItem::Ptr> items;
    bool invalidateRows, force;
  };
  std::vector<Update> updates;
  /// Every item the window was told about, in order.
  std::vector<std::string> toldPaths() const {
    std::vector<std::string> out;
    for (const auto& u : updates)
      for (const auto& i : u.items) out.push_back(i->POSIXPath());
    return out;
  }
};

/// A list stand-in that asks above the threshold, as the lists do, and has
/// columns and the focus when told.
class View : public zvgui::FakeResultsView {
 public:
  using FakeResultsView::FakeResultsView;
  using FakeResultsView::SelectedItems;
  void SelectedItems(int threshold, const QString& verb, std::function<void(Rows)> done) override {
    Rows chosen = SelectedItems();
    if (threshold < 1 || int(chosen.size()) <= threshold) return done(chosen);
    asked.push_back(verb);
    ItemActions::ConfirmAction(*this, int(chosen.size()), verb, QString(),
                               [chosen, done](bool yes) { done(yes ? chosen : Rows()); });
  }
  std::vector<std::string> ShownColumnTypes() const override { return columns; }
  bool HasFocus() const override { return focused; }
  bool IsHierarchical() const override { return hierarchical; }
  bool ExpandSelectedRows(bool expand, bool deep) override {
    expansions.push_back({expand, deep});
    return canExpand;
  }

  void add(const FoundItem::Ptr& item, int indent = 0) {
    rows.push_back(std::make_shared<DisplayItem>(item, indent, this, false));
  }
  void selectAll() {
    for (int i = 0; i < ItemCount(); ++i) selected.insert(i);
  }

  std::vector<QString> asked;
  std::vector<std::string> columns;
  bool focused = true;
  bool hierarchical = false;
  bool canExpand = true;
  std::vector<std::pair<bool, bool>> expansions;
};

/// Records what reaches the desktop services (from any thread).
struct Recorder {
  std::mutex m;
  std::vector<std::vector<std::string>> opened;
  std::vector<std::string> openedWith;
  std::vector<std::vector<std::string>> revealed;
  std::vector<std::pair<std::string, bool>> infos;
  int32_t openStatus = 0;
  std::vector<std::string> unreadable;  // paths the program's user could not read: not opened
  bool fileManagerAway = false;         // nothing shows what reveal and properties ask for

  static std::vector<std::string> paths(const std::vector<FolderItem>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.NativePath());
    return out;
  }
  ItemActions::Services services() {
    ItemActions::Services s;
    s.open = [this](const std::vector<FolderItem>& files, const FolderItem& app,
                    std::vector<Files::ItemFailure>& notOpened) {
      std::lock_guard<std::mutex> g(m);
      std::vector<FolderItem> handedOver;
      for (const FolderItem& f : files) {
        if (std::find(unreadable.begin(), unreadable.end(), f.NativePath()) == unreadable.end())
          handedOver.push_back(f);
        else
          notOpened.emplace_back(f, MacFS::CodeFromErrno(EACCES), EACCES);
      }
      opened.push_back(paths(handedOver));
      openedWith.push_back(app.NativePath());
      return openStatus;
    };
    s.reveal = [this](const std::vector<FolderItem>& files, bool, std::function<void()> notShown) {
      std::lock_guard<std::mutex> g(m);
      revealed.push_back(paths(files));
      if (fileManagerAway) notShown();
    };
    s.showInfo = [this](const FolderItem& f, bool activate, std::function<void()> notShown) {
      std::lock_guard<std::mutex> g(m);
      infos.emplace_back(f.NativePath(), activate);
      if (fileManagerAway) notShown();
    };
    return s;
  }
  size_t openCount() {
    std::lock_guard<std::mutex> g(m);
    return opened.size();
  }
};

/// Answers every dialog with `answer` and keeps the texts it was shown.
struct Dialogs {
  explicit Dialogs(int answer) {
    UI::SetDialogResponderForTesting([this, answer](QDialog* d) -> std::optional<int> {
      if (auto* box = qobject_cast<QMessageBox*>(d)) {
        texts.push_back(box->text());
        informative.push_back(box->informativeText());
        details.push_back(box->detailedText());
      } else {
        texts.push_back(d->objectName());
        informative.emplace_back();
        details.emplace_back();
      }
      return answer;
    });
  }
  ~Dialogs() { UI::SetDialogResponderForTesting({}); }
  std::vector<QString> texts, informative, details;
};

class ItemActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ItemActions::SetServicesForTesting(rec.services());
    view.host = &host;
  }
  void TearDown() override {
    ItemActions::SetServicesForTesting({});
    ItemActions::SetQuickLookHooks({});
  }
  /// Files "f1" .. "fN" in the tree, each a row of the view, all selected.
  void files(int n, const std::string& prefix = "f") {
    for (int i = 1; i <= n; ++i) {
      const std::string rel = prefix + std::to_string(i);
      tree.file(rel, 1);
      view.add(rtest::ItemFor(tree.path(rel)));
    }
    view.selectAll();
  }

  zvtest::TempTree tree;
  Host host;
  View view;
  Recorder rec;
};

// ------------------------------------------------------------ questions and opening

TEST_F(ItemActionsTest, ConfirmationTextsFillTheCountVerbAndDetail) {
  const auto t = ItemActions::ConfirmationTexts(6, "Open", QString());
  EXPECT_EQ(t.message, "Are you sure to open 6 items?");
  EXPECT_EQ(t.explanation,
            "You have selected 6 items and chose to open them all. If this was not your intention, choose Cancel.");
  const auto d = ItemActions::ConfirmationTexts(3, "delete", ", including 1 folder, ");
  EXPECT_EQ(d.explanation,
            "You have selected 3 items, including 1 folder,  and chose to delete them all. If this was not your "
            "intention, choose Cancel.");
}

TEST_F(ItemActionsTest, FiveRowsOpenWithoutAQuestionSixAskAndCancelOpensNothing) {
  files(5);
  {
    Dialogs dialogs(1);
    ItemActions::HandleSelected(view, ItemAction::Open);
    ZV_TRY_EQ(rec.openCount(), 1u);
    EXPECT_TRUE(dialogs.texts.empty());
    EXPECT_EQ(rec.opened[0].size(), 5u);
    EXPECT_EQ(rec.opened[0][0], tree.path("f1"));
    EXPECT_EQ(rec.openedWith[0], "");
  }
  tree.file("f6", 1);
  view.add(rtest::ItemFor(tree.path("f6")));
  view.selectAll();
  {
    Dialogs dialogs(2);  // Cancel
    ItemActions::HandleSelected(view, ItemAction::Open);
    ZV_TRY_EQ(dialogs.texts.size(), 1u);
    EXPECT_EQ(dialogs.texts[0], "Are you sure to open 6 items?");
    ZV_TRY_EQ(UI::OpenDialogCount(), 0);
    settle();
    EXPECT_EQ(rec.openCount(), 1u);
  }
  {
    Dialogs dialogs(1);
    ItemActions::HandleSelected(view, ItemAction::Open);
    ZV_TRY_EQ(rec.openCount(), 2u);
    EXPECT_EQ(rec.opened[1].size(), 6u);
  }
}

TEST_F(ItemActionsTest, VanishedFilesAreSkippedAndFailuresToOpenAreShown) {
  files(3);
  ASSERT_EQ(::unlink(tree.path("f2").c_str()), 0);
  ItemActions::HandleSelected(view, ItemAction::Reveal);
  ItemActions::HandleSelected(view, ItemAction::GetInfo);
  ZV_TRY_EQ(rec.infos.size(), 2u);
  ZV_TRY_EQ(rec.revealed.size(), 1u);
  EXPECT_EQ(rec.revealed[0], (std::vector<std::string>{tree.path("f1"), tree.path("f3")}));
  // One properties window per file; the file manager comes forward once, after the last.
  EXPECT_EQ(rec.infos[0], std::make_pair(tree.path("f1"), false));
  EXPECT_EQ(rec.infos[1], std::make_pair(tree.path("f3"), true));

  struct Case {
    int32_t status;
    QString text;
  };
  for (const Case& c : {Case{1, "The chosen application does not exist"},
                        Case{-10814, "Opening the selected items failed with error -10814"}}) {
    rec.openStatus = c.status;
    Dialogs dialogs(1);
    ItemActions::HandleSelected(view, ItemAction::Open);
    ZV_TRY_EQ(dialogs.texts.size(), 1u);
    EXPECT_EQ(dialogs.texts[0], c.text);
  }
  // Every file gone: nothing is opened or revealed.
  ::unlink(tree.path("f1").c_str());
  ::unlink(tree.path("f3").c_str());
  rec.openStatus = 0;
  const size_t before = rec.openCount();
  ItemActions::HandleSelected(view, ItemAction::Open);
  ItemActions::HandleSelected(view, ItemAction::Reveal);
  settle();
  EXPECT_EQ(rec.openCount(), before);
  EXPECT_EQ(rec.revealed.size(), 1u);
}

// In the copy relaunched as root a file that goes to the program run as the
// invoking user, which that user cannot read, is handed to no program: one
// alert names those files and why, with the status of the open when it
// failed too, and the other files open.
TEST_F(ItemActionsTest, FilesTheProgramsUserCannotReadAreNamedInOneAlertAndTheOthersOpen) {
  files(4);
  rec.unreadable = {tree.path("f2"), tree.path("f4")};
  const QString reason = Tr::NotOpenedAsUser().left(Tr::NotOpenedAsUser().indexOf("$0"));
  struct Case {
    int32_t status;
    QString first;  // the alert's first line
  };
  for (const Case& c : {Case{0, reason}, Case{1, Tr::ChosenAppDoesNotExist()}}) {
    SCOPED_TRACE(c.status);
    rec.openStatus = c.status;
    const size_t before = rec.openCount();
    Dialogs dialogs(1);
    ItemActions::HandleSelected(view, ItemAction::Open);
    ZV_TRY_EQ(dialogs.texts.size(), 1u);
    ASSERT_EQ(rec.openCount(), before + 1);
    EXPECT_EQ(rec.opened.back(), (std::vector<std::string>{tree.path("f1"), tree.path("f3")}));
    const QString shown = dialogs.texts[0] + "\n" + dialogs.informative[0];
    EXPECT_TRUE(shown.startsWith(c.first)) << shown.toStdString();
    const qsizetype at = shown.indexOf(reason);
    ASSERT_GE(at, 0) << shown.toStdString();
    EXPECT_TRUE(shown.indexOf(QString::fromLocal8Bit(std::strerror(EACCES)), at) > at) << shown.toStdString();
    for (const char* name : {"f2", "f4"})
      EXPECT_TRUE(shown.contains("\n" + QString::fromStdString(tree.path(name)))) << name;
    for (const char* name : {"f1", "f3"}) EXPECT_FALSE(shown.contains(QString::fromStdString(tree.path(name)))) << name;
    settle();
    EXPECT_EQ(dialogs.texts.size(), 1u) << "one alert";
  }
  rec.openStatus = 0;
  rec.unreadable.clear();
}

// Show in File Manager and Properties that nothing showed say so, once per
// action however many files it asked for.
TEST_F(ItemActionsTest, RevealAndPropertiesThatNothingShowedSaySoOnce) {
  files(3);
  rec.fileManagerAway = true;
  ItemActions::SetServicesForTesting(rec.services());
  for (ItemAction action : {ItemAction::GetInfo, ItemAction::Reveal}) {
    SCOPED_TRACE(int(action));
    Dialogs dialogs(1);
    ItemActions::HandleSelected(view, action);
    ZV_TRY_EQ(dialogs.texts.size(), 1u);
    settle();
    EXPECT_EQ(dialogs.texts.size(), 1u);
    EXPECT_EQ(dialogs.texts[0], Tr::ModificationFailure_Title());
    EXPECT_EQ(dialogs.informative[0], Tr::FileManagerDidNotShow());
  }
  EXPECT_EQ(rec.infos.size(), 3u);
  EXPECT_EQ(rec.revealed.size(), 1u);
}

TEST_F(ItemActionsTest, ExpandBeepsOnAViewWithoutRowsAndNeverAsks) {
  files(7);
  Dialogs dialogs(1);
  ItemActions::HandleSelected(view, ItemAction::Expand);
  ItemActions::HandleSelected(view, ItemAction::Collapse);
  ASSERT_EQ(view.expansions.size(), 2u);
  EXPECT_EQ(view.expansions[0], std::make_pair(true, true));
  EXPECT_EQ(view.expansions[1], std::make_pair(false, true));
  view.canExpand = false;  // the grid: a beep, nothing else
  ItemActions::HandleSelected(view, ItemAction::Expand);
  EXPECT_EQ(view.expansions.size(), 3u);
  EXPECT_TRUE(dialogs.texts.empty());
}

// ------------------------------------------------------------ Delete Immediately

TEST_F(ItemActionsTest, DeleteAsksForAFolderOrMoreThanFiveFilesAndRefusingChangesNothing) {
  files(5);
  {
    Dialogs dialogs(1);
    ItemActions::DeleteItems(view);
    ZV_TRY_VERIFY(!exists(tree.path("f5")));
    EXPECT_TRUE(dialogs.texts.empty());
    ZV_TRY_EQ(host.updates.size(), 1u);
    EXPECT_EQ(host.updates[0].items.size(), 5u);
    EXPECT_FALSE(host.updates[0].force);
  }
  view.rows.clear();
  view.selected.clear();
  host.updates.clear();
  tree.file("folder/inside", 1);
  files(2, "g");
  view.add(rtest::ItemFor(tree.path("folder")));
  view.selectAll();
  {
    Dialogs dialogs(2);  // refused
    ItemActions::DeleteItems(view);
    ZV_TRY_EQ(dialogs.texts.size(), 1u);
    EXPECT_EQ(dialogs.texts[0], "Are you sure to delete 3 items?");
    EXPECT_TRUE(dialogs.informative[0].contains(", including 1 folder, "));
    ZV_TRY_EQ(UI::OpenDialogCount(), 0);
    settle();
    EXPECT_TRUE(exists(tree.path("folder/inside")));
    EXPECT_TRUE(exists(tree.path("g1")));
    EXPECT_TRUE(host.updates.empty());
  }
  {
    Dialogs dialogs(1);
    ItemActions::DeleteItems(view);
    ZV_TRY_VERIFY(!exists(tree.path("folder")));
    EXPECT_FALSE(exists(tree.path("g2")));
    ZV_TRY_EQ(host.updates.size(), 1u);
  }
}

TEST_F(ItemActionsTest, DeleteCountsOnlyFilesThatStillExist) {
  files(7);
  ::unlink(tree.path("f6").c_str());
  ::unlink(tree.path("f7").c_str());
  Dialogs dialogs(2);
  ItemActions::DeleteItems(view);
  ZV_TRY_VERIFY(!exists(tree.path("f1")));
  ZV_TRY_EQ(host.updates.size(), 1u);
  EXPECT_TRUE(dialogs.texts.empty());           // 5 files: no question
  EXPECT_EQ(host.updates[0].items.size(), 7u);  // the vanished ones are reported too
}

TEST_F(ItemActionsTest, DeleteLeavesAnItemReplacedAfterItWasFoundAndReportsIt) {
  tree.file("doc.txt", 3).file("other.txt", 1);
  view.add(rtest::ItemFor(tree.path("doc.txt")));
  view.add(rtest::ItemFor(tree.path("other.txt")));
  view.selectAll();
  // Someone replaces the found file with another one of the same name.
  ASSERT_EQ(::rename(tree.path("doc.txt").c_str(), tree.path("doc.old").c_str()), 0);
  tree.text("doc.txt", "not what was found");
  Dialogs dialogs(1);
  ItemActions::DeleteItems(view);
  ZV_TRY_EQ(dialogs.texts.size(), 1u);
  EXPECT_TRUE(exists(tree.path("doc.txt")));
  EXPECT_TRUE(exists(tree.path("doc.old")));
  EXPECT_FALSE(exists(tree.path("other.txt")));
  EXPECT_EQ(dialogs.texts[0], "There was an error (code -43)\n\n" + QString::fromStdString(tree.path("doc.txt")));
  EXPECT_EQ(dialogs.details[0], QString::fromStdString(tree.path("doc.txt")));
  // The window hears of both items after the report.
  ZV_TRY_EQ(host.updates.size(), 1u);
  EXPECT_EQ(host.updates[0].items.size(), 2u);
}

TEST_F(ItemActionsTest, DeleteAsRootAlwaysAsksAndSaysSo) {
  files(1);
  ItemActions::Services s = rec.services();
  s.runsAsRoot = [] { return true; };
  ItemActions::SetServicesForTesting(s);
  Dialogs dialogs(2);
  ItemActions::DeleteItems(view);
  ZV_TRY_EQ(dialogs.texts.size(), 1u);
  EXPECT_EQ(dialogs.texts[0], "Are you sure to delete 1 items?");
  EXPECT_TRUE(dialogs.informative[0].endsWith(Tr::DeleteAsRoot()));
  ZV_TRY_EQ(UI::OpenDialogCount(), 0);
  settle();
  EXPECT_TRUE(exists(tree.path("f1")));
}

TEST(ItemActionsReport, DeleteReportTexts) {
  const std::vector<std::string> three{"/a", "/b", "/c"};
  // Every file failed: the text alone.
  EXPECT_EQ(ItemActions::DeleteFailureReport(-5000, three, 3),
            "There was an error (code -5000): Permission denied. Try \"Move to Trash\" or using \"Find All\" instead.");
  EXPECT_EQ(ItemActions::DeleteFailureReport(102, {"/a"}, 2),
            "There was an error (code 102): File is Locked. Try \"Move to Trash\" instead.\n\n/a");
  const std::vector<std::string> seven{"/1", "/2", "/3", "/4", "/5", "/6", "/7"};
  EXPECT_EQ(ItemActions::DeleteFailureReport(-36, seven, 8),
            "There was an error (code -36)\n\n/1\n/2\n/3\n/4\n/5\n...");
}

TEST(ItemActionsReport, DeleteReportCutsLongPathsInTheirMiddle) {
  const std::string folder = "/" + std::string(5200, 'd');
  const std::vector<std::string> failed{folder + "/one.txt", folder + "/two.txt"};
  const QString report = ItemActions::DeleteFailureReport(-36, failed, 3);
  const QStringList lines = report.split('\n');
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines[0], "There was an error (code -36)");
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(lines[2 + i].size(), UITools::kListedNameChars + 1);
    EXPECT_TRUE(lines[2 + i].startsWith("/ddd"));
    EXPECT_TRUE(lines[2 + i].endsWith(QString::fromStdString("dd/" + std::string(i ? "two" : "one") + ".txt")));
    EXPECT_TRUE(lines[2 + i].contains(QChar(0x2026)));
  }
}

TEST(ItemActionsReport, FailureReportGroupsByReasonAndListsTenOfEach) {
  std::vector<Files::ItemFailure> failures;
  for (int i = 1; i <= 25; ++i)
    failures.push_back({FolderItem("/denied/" + std::to_string(i)), MacFS::CodeFromErrno(EACCES), EACCES});
  failures.insert(failures.begin() + 3,
                  {FolderItem("/" + std::string(5200, 'x') + "/ro"), MacFS::CodeFromErrno(EROFS), EROFS});
  const QString report = ItemActions::FailureReport(failures);
  const QStringList parts = report.split("\n\n");
  ASSERT_EQ(parts.size(), 2);
  const QStringList denied = parts[0].split('\n');
  ASSERT_EQ(denied.size(), 12);
  EXPECT_EQ(denied[0], QString::fromStdString(Files::FailureText(failures[0])));
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(denied[i], "/denied/" + QString::number(i));
  EXPECT_EQ(denied[11], "and 15 more");
  const QStringList readOnly = parts[1].split('\n');
  ASSERT_EQ(readOnly.size(), 2);
  EXPECT_EQ(readOnly[0], QString::fromStdString(Files::FailureText(failures[3])));
  EXPECT_LE(readOnly[1].size(), UITools::kListedNameChars + 1);
  EXPECT_TRUE(readOnly[1].endsWith("xx/ro"));
  EXPECT_EQ(ItemActions::FailureReport({}), QString());
  // -120 is the trash's "no Trash folder"; elsewhere it is what its errno says.
  const std::vector<Files::ItemFailure> notDir{{FolderItem("/a/file/b"), MacFS::CodeFromErrno(ENOTDIR), ENOTDIR}};
  EXPECT_TRUE(ItemActions::FailureReport(notDir, Files::TrashFailureText).contains(Tr::VolumeHasNoTrashFolder()));
  EXPECT_TRUE(ItemActions::FailureReport(notDir).contains(QString::fromLocal8Bit(std::strerror(ENOTDIR))));
}

// Names from outside are listed one a line as text: a right-to-left
// override, a line feed, a tab, an escape or a byte of no UTF-8 in a name
// is shown escaped, so that no name turns round or splits into what reads
// as another item.
TEST(ItemActionsReport, NamesAreListedOneALineWithTheirControlCharactersShown) {
  struct Case {
    const char* name;
    std::string path;
    QString shown;
  };
  for (const Case& c : {
           Case{"a right-to-left override", "/h/abc \xE2\x80\xAEtxt.exe", "/h/abc \\u202Etxt.exe"},
           Case{"a line feed", "/h/a\n/etc/shadow", "/h/a\\u000A/etc/shadow"},
           Case{"a tab and a carriage return", "/h/a\tb\rc", "/h/a\\u0009b\\u000Dc"},
           Case{"an escape", "/h/\x1B[2Jx", "/h/\\u001B[2Jx"},
           Case{"a byte of no UTF-8", "/h/caf\xE9", "/h/caf\\xE9"},
           Case{"plain words", "/h/Caf\xC3\xA9 menu.pdf", QString::fromUtf8("/h/Caf\xC3\xA9 menu.pdf")},
       }) {
    SCOPED_TRACE(c.name);
    const std::vector<Files::ItemFailure> failures{{FolderItem(c.path), MacFS::CodeFromErrno(EACCES), EACCES},
                                                   {FolderItem("/h/next"), MacFS::CodeFromErrno(EACCES), EACCES}};
    const QStringList lines = ItemActions::FailureReport(failures).split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1], c.shown);
    EXPECT_EQ(lines[2], "/h/next");
    const QStringList deleted = ItemActions::DeleteFailureReport(-36, {c.path, "/h/next"}, 3).split('\n');
    ASSERT_EQ(deleted.size(), 4);
    EXPECT_EQ(deleted[2], c.shown);
  }
}

// ------------------------------------------------------------ Move to Trash

TEST_F(ItemActionsTest, TrashHandsOverBatchesOfFiveHundredOneAfterAnotherAndReportsEveryFailure) {
  files(1200);
  struct Trash {
    std::vector<size_t> batches;
    int inFlight = 0, maxInFlight = 0;
    std::vector<std::string> retried;
  };
  auto trash = std::make_shared<Trash>();
  ItemActions::Services s = rec.services();
  const std::string refused1 = tree.path("f7"), refused2 = tree.path("f1100");
  s.trashBatch = [trash, refused1, refused2](
                     const std::vector<FolderItem>& batch,
                     std::function<void(std::vector<FolderItem>, std::vector<FolderItem>)> done) {
    trash->batches.push_back(batch.size());
    trash->maxInFlight = std::max(trash->maxInFlight, ++trash->inFlight);
    std::vector<FolderItem> moved, notMoved;
    for (const auto& f : batch)
      (f.NativePath() == refused1 || f.NativePath() == refused2 ? notMoved : moved).push_back(f);
    QMetaObject::invokeMethod(
        qApp,
        [trash, done, moved, notMoved] {
          --trash->inFlight;
          done(moved, notMoved);
        },
        Qt::QueuedConnection);
  };
  s.trashRetry = [trash](const std::vector<FolderItem>& files) {
    std::vector<Files::ItemFailure> failures;
    for (const auto& f : files) {
      trash->retried.push_back(f.NativePath());
      failures.push_back(Files::ItemFailure{f, -5000, EACCES});
    }
    return failures;
  };
  ItemActions::SetServicesForTesting(s);
  Dialogs dialogs(1);
  ItemActions::MoveToTrash(view);
  ZV_TRY_EQ(dialogs.texts.size(), 1u);
  EXPECT_EQ(trash->batches, (std::vector<size_t>{500, 500, 200}));
  EXPECT_EQ(trash->maxInFlight, 1);
  EXPECT_EQ(trash->retried, (std::vector<std::string>{refused1, refused2}));
  // One report at the end names every file that stayed, under one reason
  // for the failures of both batches.
  EXPECT_EQ(dialogs.texts[0], QString::fromStdString(Files::TrashFailureText({FolderItem(), -5000, EACCES}) + "\n" +
                                                     refused1 + "\n" + refused2));
  // The window heard of all 1,200 items, the refused ones included.
  const auto told = host.toldPaths();
  EXPECT_EQ(told.size(), 1200u);
  EXPECT_NE(std::find(told.begin(), told.end(), refused2), told.end());
}

// Files in a folder 5,000 bytes deep, each replaced by another of its name
// after it was found: neither the trash nor the delete touches them, and
// the one report of each names them cut in their middle, so that it fits
// the screen with its button.
std::vector<std::string> replacedDeepFiles(zvtest::TempTree& tree, View& view, int n) {
  std::vector<std::string> names;
  for (int i = 1; i <= n; ++i) names.push_back("replaced" + std::to_string(i) + ".txt");
  const std::string deep = tree.deepChain("deep", 25, std::string(203, 'd'), names);
  EXPECT_GT(deep.size(), size_t(5000));
  for (const std::string& name : names) view.add(rtest::ItemFor(deep + "/" + name));
  view.selectAll();
  const int fd = Platform::OpenFolderPath(deep);
  EXPECT_GE(fd, 0);
  for (const std::string& name : names) {
    EXPECT_EQ(::renameat(fd, name.c_str(), fd, (name + ".found").c_str()), 0);
    const int f = ::openat(fd, name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    EXPECT_GE(f, 0);
    ::close(f);
  }
  ::close(fd);
  return names;
}

void expectCutPaths(const QStringList& lines, const std::vector<std::string>& names, const std::string& root) {
  ASSERT_EQ(size_t(lines.size()), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_LE(lines[qsizetype(i)].size(), UITools::kListedNameChars + 1);
    // The start of the path, as much of it as the alert's width leaves.
    const QString head = lines[qsizetype(i)].section(QChar(0x2026), 0, 0), top = QString::fromStdString(root);
    EXPECT_TRUE(head.size() > 4 && (head.startsWith(top) || top.startsWith(head))) << head.toStdString();
    EXPECT_TRUE(lines[qsizetype(i)].endsWith(QString::fromStdString("/" + names[i])));
  }
}

TEST_F(ItemActionsTest, TheTrashReportOfLongPathsIsBounded) {
  const std::vector<std::string> names = replacedDeepFiles(tree, view, 6);
  ItemActions::SetServicesForTesting({});  // the real trash of the test home
  Dialogs dialogs(1);
  ItemActions::MoveToTrash(view);
  ZV_TRY_EQ(dialogs.texts.size(), 1u);
  QStringList lines = dialogs.texts[0].split('\n');
  ASSERT_EQ(lines.size(), 7);
  EXPECT_TRUE(lines.takeFirst().endsWith(Tr::ItemReplacedSinceFound()));
  expectCutPaths(lines, names, tree.root());
  EXPECT_LT(dialogs.texts[0].size(), 7 * (UITools::kListedNameChars + 200));
}

TEST_F(ItemActionsTest, TheDeleteReportOfLongPathsIsBounded) {
  std::vector<std::string> names = replacedDeepFiles(tree, view, 6);
  tree.file("plain.txt", 1);
  view.add(rtest::ItemFor(tree.path("plain.txt")));
  view.selectAll();
  Dialogs dialogs(1);  // yes to the question, then the report
  ItemActions::DeleteItems(view);
  ZV_TRY_EQ(dialogs.texts.size(), 2u);
  EXPECT_FALSE(exists(tree.path("plain.txt")));
  QStringList lines = dialogs.texts[1].split('\n');
  ASSERT_EQ(lines.size(), 8);
  EXPECT_EQ(lines.takeFirst(), "There was an error (code -43)");
  EXPECT_EQ(lines.takeFirst(), "");
  EXPECT_EQ(lines.takeLast(), "...");
  names.pop_back();
  expectCutPaths(lines, names, tree.root());
}

TEST_F(ItemActionsTest, TrashOfVanishedItemsReportsThemAtOnce) {
  files(2);
  ::unlink(tree.path("f1").c_str());
  ::unlink(tree.path("f2").c_str());
  int batches = 0;
  ItemActions::Services s = rec.services();
  s.trashBatch = [&batches](const std::vector<FolderItem>&, auto) { ++batches; };
  ItemActions::SetServicesForTesting(s);
  ItemActions::MoveToTrash(view);
  ZV_TRY_EQ(host.updates.size(), 1u);
  EXPECT_EQ(host.updates[0].items.size(), 2u);
  EXPECT_EQ(batches, 0);
}

TEST_F(ItemActionsTest, TrashMovesAFoundLinkItselfIntoTheRealTrash) {
  tree.file("target.txt", 2).link("link", tree.path("target.txt"));
  view.add(rtest::ItemFor(tree.path("link")));
  view.selectAll();
  ItemActions::SetServicesForTesting({});  // the real trash of the test home
  ItemActions::MoveToTrash(view);
  ZV_TRY_VERIFY(!exists(tree.path("link")));
  EXPECT_TRUE(exists(tree.path("target.txt")));
  ZV_TRY_EQ(host.updates.size(), 1u);
}

// Items deeper than PATH_MAX (25 folders of 203-byte names): trashed and
// deleted where they are, through their folder, never taken for vanished.
TEST_F(ItemActionsTest, ItemsBeyondPathMaxAreTrashedAndDeletedWhereTheyAre) {
  const std::vector<std::string> names = {"deepleaf.txt", "-deepdash.txt", "line\nfeed.txt"};
  const std::string name(203, 'd');
  auto inDeepFolder = [](const std::string& deep, const std::string& leaf) {
    const int fd = Platform::OpenFolderPath(deep);
    struct stat st;
    const bool there = fd >= 0 && ::fstatat(fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (fd >= 0) ::close(fd);
    return there;
  };
  auto found = [&](const std::string& deep) {
    std::vector<FoundItem::Ptr> items;
    for (const std::string& n : names) items.push_back(rtest::ItemFor(deep + "/" + n));
    return items;
  };
  const std::string deep = tree.deepChain("deep", 25, name, names);
  ASSERT_GT(deep.size(), size_t(PATH_MAX));
  ItemActions::SetServicesForTesting({});  // the real trash of the test home
  auto trashed = found(deep);
  for (const auto& item : trashed) view.add(item);
  view.selectAll();
  ItemActions::MoveToTrash(view);
  ZV_TRY_EQ(host.updates.size(), 1u);
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(inDeepFolder(deep, n));
    EXPECT_TRUE(exists(Trash::HomeTrash() + "/files/" + n));
  }
  for (const auto& item : trashed) {
    item->MarkMoved();  // the window's check: gone now
    EXPECT_FALSE(item->Exists());
  }

  tree.deepChain("deep", 25, name, names);
  auto deleted = found(deep);
  View deleting;
  deleting.host = &host;
  for (const auto& item : deleted) deleting.add(item);
  deleting.selectAll();
  Dialogs dialogs(1);
  ItemActions::DeleteItems(deleting);
  ZV_TRY_EQ(host.updates.size(), 2u);
  EXPECT_TRUE(dialogs.texts.empty()) << dialogs.texts[0].toStdString();
  for (const std::string& n : names) EXPECT_FALSE(inDeepFolder(deep, n)) << n;
}

// ------------------------------------------------------------ copy

TEST_F(ItemActionsTest, CopyModesPutExactlyTheirTextAndURLs) {
  tree.file("a b.txt", 1).file("dir/c", 1);
  view.add(rtest::ItemFor(tree.path("a b.txt")), 2);
  view.add(rtest::ItemFor(tree.path("dir")), 70);
  view.selectAll();
  view.columns = {"name", "size"};
  const QString a = QString::fromStdString(tree.path("a b.txt")), d = QString::fromStdString(tree.path("dir"));
  const QByteArray aURL = QUrl::fromLocalFile(a).toEncoded();
  const QByteArray dURL = QUrl::fromLocalFile(d).toEncoded() + "/";

  std::unique_ptr<QMimeData> m(ItemActions::ClipboardData(view.SelectedItems(), ItemActions::CopyPaths, false));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->data("text/plain"), (a + "\n" + d).toUtf8());
  EXPECT_FALSE(m->hasFormat("text/uri-list"));

  m.reset(ItemActions::ClipboardData(view.SelectedItems(), ItemActions::CopyURLs, false));
  EXPECT_FALSE(m->hasFormat("text/plain"));
  EXPECT_EQ(m->data("text/uri-list"), aURL + "\r\n" + dURL + "\r\n");
  EXPECT_EQ(m->data("x-special/gnome-copied-files"), "copy\n" + aURL + "\n" + dURL);
  EXPECT_TRUE(m->hasUrls());
  EXPECT_EQ(m->urls(), (QList<QUrl>{QUrl::fromEncoded(aURL), QUrl::fromEncoded(dURL)}));

  m.reset(ItemActions::ClipboardData(view.SelectedItems(), ItemActions::CopyNames, false));
  EXPECT_EQ(m->data("text/plain"), "a b.txt\ndir");
  m.reset(ItemActions::ClipboardData(view.SelectedItems(), ItemActions::CopyNames, true));
  EXPECT_EQ(m->data("text/plain"), "\t\ta b.txt\n" + QByteArray(64, '\t') + "dir");

  m.reset(ItemActions::ClipboardData(view.SelectedItems(), ItemActions::CopyAllColumns, true));
  const QList<QByteArray> lines = m->data("text/plain").split('\n');
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[0].startsWith("a b.txt\t"));  // no indent outside the names mode
  EXPECT_EQ(lines[0].count('\t'), 1);
  EXPECT_EQ(m->data("text/uri-list"), aURL + "\r\n" + dURL + "\r\n");
}

TEST_F(ItemActionsTest, CopyWithoutFocusOrSelectionLeavesTheClipboardAsItWas) {
  QApplication::clipboard()->setText("kept");
  files(2);
  view.focused = false;
  EXPECT_FALSE(ItemActions::EditCopy(view, ItemActions::CopyPaths));
  view.focused = true;
  view.selected.clear();
  EXPECT_FALSE(ItemActions::EditCopy(view, ItemActions::CopyPaths));
  // Nothing to copy in this mode (items without a file): untouched too.
  auto gone = rtest::ItemFor(tree.path("never-there"));
  View other(&host);
  other.add(gone);
  other.selectAll();
  EXPECT_FALSE(ItemActions::EditCopy(other, ItemActions::CopyURLs));
  EXPECT_EQ(QApplication::clipboard()->text(), "kept");
  view.selectAll();
  EXPECT_TRUE(ItemActions::HandleMenuCommand(view, "EditCopyPaths"));
  EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdString(tree.path("f1") + "\n" + tree.path("f2")));
}

TEST_F(ItemActionsTest, ALargeCopyIsMadeOffTheEventLoopInRowOrder) {
  files(1500);
  QApplication::clipboard()->setText("before");
  EXPECT_TRUE(ItemActions::EditCopy(view, ItemActions::CopyPaths));
  ZV_TRY_VERIFY(QApplication::clipboard()->text() != "before");
  const QStringList lines = QApplication::clipboard()->text().split('\n');
  ASSERT_EQ(lines.size(), 1500);
  EXPECT_EQ(lines[0].toStdString(), tree.path("f1"));
  EXPECT_EQ(lines[1499].toStdString(), tree.path("f1500"));
}

// ------------------------------------------------------------ labels and visibility

TEST_F(ItemActionsTest, SettingALabelKeepsTheOtherTags) {
  files(1);
  const std::string p = tree.path("f1");
  const std::string tags = "Project X,Red";
  if (::setxattr(p.c_str(), "user.xdg.tags", tags.data(), tags.size(), 0) != 0)
    GTEST_SKIP() << "no user extended attributes here";
  ItemActions::HandleSelected(view, LabelAction(4));  // blue
  ZV_TRY_EQ(host.updates.size(), 1u);
  EXPECT_TRUE(host.updates[0].invalidateRows);
  EXPECT_FALSE(host.updates[0].force);
  EXPECT_EQ(Cocoa::SimpleNSURL::LabelTagOf(p), "Blue");
  // The label column shows the new tags when the window is told (a painted
  // cell shows them as last read).
  ASSERT_EQ(host.updates[0].items.size(), 1u);
  EXPECT_EQ(host.updates[0].items[0]->KnownLabelOrTags(), "Blue, Project X");
  char buf[256];
  const ssize_t n = ::getxattr(p.c_str(), "user.xdg.tags", buf, sizeof buf);
  ASSERT_GT(n, 0);
  EXPECT_NE(std::string(buf, size_t(n)).find("Project X"), std::string::npos);
}

// A label that cannot be set (a link carries no user attributes; a file
// replaced since it was found is left alone) is counted in one report.
TEST_F(ItemActionsTest, LabelsThatCouldNotBeSetAreCountedInOneReport) {
  tree.file("target.txt", 1).link("link", tree.path("target.txt")).file("doc.txt", 1).file("fine.txt", 1);
  if (!tree.xattr("fine.txt", "user.zv.probe", "1")) GTEST_SKIP() << "no user extended attributes here";
  for (const char* n : {"link", "doc.txt", "fine.txt"}) view.add(rtest::ItemFor(tree.path(n)));
  view.selectAll();
  ASSERT_EQ(::rename(tree.path("doc.txt").c_str(), tree.path("doc.old").c_str()), 0);
  tree.file("doc.txt", 2);
  Dialogs dialogs(1);
  ItemActions::HandleSelected(view, LabelAction(2));
  ZV_TRY_EQ(host.updates.size(), 1u);
  EXPECT_EQ(host.updates[0].items.size(), 3u);
  ASSERT_EQ(dialogs.texts.size(), 1u);
  EXPECT_EQ(dialogs.texts[0], Tr::ModificationFailure_Title());
  EXPECT_TRUE(dialogs.informative[0].startsWith("2 item(s) could not be changed."));
}

// The root copy's items are the objects its search found. After the search
// the invoking user (another thread) moves the found file's folder away and
// puts a link to one of root's folders, holding a file of the same name, in
// its place; the window's change check may run before the action, or the
// user keeps exchanging the folder and the link while the check and the
// action run. Move to Trash, Delete Immediately, Make Invisible and a label
// never reach root's file: it stays where it is, untrashed, undeleted, not
// listed in its folder's ".hidden", without a tag; Open never hands its path
// to a program.
TEST_F(ItemActionsTest, TheRootCopysActionsNeverReachWhatTheFoundPathNamesLater) {
  FoundItemBase::gKeepFoundIdentity = true;
  auto keep = qScopeGuard([] { FoundItemBase::gKeepFoundIdentity = false; });
  enum class Act { Trash, Delete, Hide, Label, Open };
  enum class User { Swapped, SwappedThenChecked, Racing };
  const bool xattrs = tree.file("probe", 1).xattr("probe", "user.zv.probe", "1");
  for (Act act : {Act::Trash, Act::Delete, Act::Hide, Act::Label, Act::Open}) {
    for (User user : {User::Swapped, User::SwappedThenChecked, User::Racing}) {
      if (act == Act::Label && !xattrs) continue;
      SCOPED_TRACE(int(act) * 10 + int(user));
      zvtest::TempTree t;
      t.file("utree/d/victim.conf", 5).file("roots/victim.conf", 77).link("utree/swap", t.path("roots"));
      View v(nullptr);
      Host h;
      v.host = &h;
      auto item = rtest::ItemFor(t.path("utree/d/victim.conf"));
      v.add(item);
      v.selectAll();
      Recorder opened;
      // The real trash of the test home; a recorder of what would be opened.
      ItemActions::SetServicesForTesting(act == Act::Open ? opened.services() : ItemActions::Services{});
      Dialogs dialogs(1);
      std::optional<zvtest::Swapper> racing;
      if (user == User::Racing) {
        racing.emplace(t.path("utree/d"), t.path("utree/swap"));
        item->HasChanged(0);
      } else {
        std::thread([&] {
          ::rename(t.path("utree/d").c_str(), t.path("utree/d.real").c_str());
          ::symlink(t.path("roots").c_str(), t.path("utree/d").c_str());
        }).join();
        if (user == User::SwappedThenChecked) item->HasChanged(0);
      }
      switch (act) {
        case Act::Trash: ItemActions::MoveToTrash(v); break;
        case Act::Delete: ItemActions::DeleteItems(v); break;
        case Act::Hide: ItemActions::HandleSelected(v, ItemAction::Hide); break;
        case Act::Label: ItemActions::HandleSelected(v, LabelAction(2)); break;
        case Act::Open: ItemActions::HandleSelected(v, ItemAction::Open); break;
      }
      if (act != Act::Open) ZV_TRY_EQ(h.updates.size(), 1u);
      settle();
      if (racing) racing->stop();
      struct stat st {};
      EXPECT_EQ(::lstat(t.path("roots/victim.conf").c_str(), &st), 0) << "root's file was moved or deleted";
      EXPECT_FALSE(S_ISREG(st.st_mode) && st.st_size != 77);
      EXPECT_FALSE(exists(t.path("roots/.hidden")));
      char buf[64];
      EXPECT_LT(::lgetxattr(t.path("roots/victim.conf").c_str(), "user.xdg.tags", buf, sizeof buf), 0);
      // Nothing is opened (while racing, the user's file may be, where the
      // path led to it when it was checked).
      if (user != User::Racing) EXPECT_EQ(opened.openCount(), 0u);
    }
  }
}

TEST_F(ItemActionsTest, MakeInvisibleChangesOnlyVisibleItemsAndAlwaysTellsTheWindow) {
  files(2);
  ItemActions::HandleSelected(view, ItemAction::Hide);
  ZV_TRY_EQ(host.updates.size(), 1u);
  EXPECT_EQ(host.updates[0].items.size(), 2u);
  EXPECT_TRUE(host.updates[0].force);
  std::ifstream hidden(tree.path(".hidden"));
  std::string all((std::istreambuf_iterator<char>(hidden)), {});
  EXPECT_NE(all.find("f1"), std::string::npos);
  EXPECT_NE(all.find("f2"), std::string::npos);
  // Already invisible: nothing to change, the window is still told.
  ItemActions::HandleSelected(view, ItemAction::Hide);
  ZV_TRY_EQ(host.updates.size(), 2u);
  EXPECT_TRUE(host.updates[1].items.empty());
}

TEST_F(ItemActionsTest, MakeAliasNamesLinksAfterTheirItemsAndNeverReplacesAPlainFile) {
  tree.file("a.txt", 1).file("b.txt", 1).file("c.txt", 1).file("target.txt", 1).link("link", tree.path("target.txt"));
  tree.dir("out").file("out/a.txt", 1).file("out/b.txt", 1).file("out/b.txt alias", 1).file("out/c.txt", 1);
  tree.link("out/c.txt alias", "/nowhere");
  for (const char* n : {"a.txt", "b.txt", "c.txt", "link"}) view.add(rtest::ItemFor(tree.path(n)));
  view.selectAll();
  ItemActions::Services s = rec.services();
  s.chooseFolder = [&](QWidget*, std::function<void(FolderItem)> chosen) { chosen(FolderItem(tree.path("out"))); };
  ItemActions::SetServicesForTesting(s);
  std::vector<std::string> logged;
  Exceptions::SetSystemLogObserverForTesting([&logged](int, const std::string& line) { logged.push_back(line); });
  Dialogs dialogs(1);
  ItemActions::HandleSelected(view, ItemAction::MakeAlias);
  settle();
  Exceptions::SetSystemLogObserverForTesting({});
  auto linkTarget = [&](const std::string& rel) {
    char buf[4096];
    const ssize_t n = ::readlink(tree.path(rel).c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
  };
  EXPECT_EQ(linkTarget("out/a.txt alias"), tree.path("a.txt"));      // the name was taken
  EXPECT_EQ(linkTarget("out/b.txt alias"), "");                      // a plain file stays
  EXPECT_EQ(linkTarget("out/c.txt alias"), tree.path("c.txt"));      // an earlier alias is replaced
  EXPECT_EQ(linkTarget("out/target.txt"), tree.path("target.txt"));  // a link's alias is its target's
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], "Error creating alias: A non-alias file exists already at " + tree.path("out/b.txt alias"));
  // ... and said on the screen.
  ZV_TRY_EQ(dialogs.texts.size(), 1u);
  EXPECT_TRUE(dialogs.informative[0].endsWith("\n" + QString::fromStdString(tree.path("out/b.txt alias"))));
  // Cancelled: nothing is made.
  s.chooseFolder = [](QWidget*, std::function<void(FolderItem)> chosen) { chosen(FolderItem()); };
  ItemActions::SetServicesForTesting(s);
  ::unlink(tree.path("out/a.txt alias").c_str());
  ItemActions::HandleSelected(view, ItemAction::MakeAlias);
  settle();
  EXPECT_FALSE(exists(tree.path("out/a.txt alias")));
}

// The copy relaunched as root makes the links in a folder of its user's
// with the user's identity, and never through a link planted on the way to
// one of root's folders.
TEST_F(ItemActionsTest, TheRootCopysLinksAreTheUsersAndNeverGoThroughAPlantedLink) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  constexpr uid_t kUser = 65534;
  tree.file("a.txt", 1).dir("out").dir("etc-like").link("planted", tree.path("etc-like"));
  ASSERT_EQ(::chown(tree.root().c_str(), kUser, kUser), 0);
  ASSERT_EQ(::chown(tree.path("out").c_str(), kUser, kUser), 0);
  ASSERT_EQ(::lchown(tree.path("planted").c_str(), kUser, kUser), 0);
  view.add(rtest::ItemFor(tree.path("a.txt")));
  view.selectAll();
  ::setenv("PKEXEC_UID", "65534", 1);
  auto unset = qScopeGuard([] { ::unsetenv("PKEXEC_UID"); });
  Dialogs dialogs(1);
  for (const char* chosen : {"out", "planted"}) {
    ItemActions::Services s = rec.services();
    s.chooseFolder = [&](QWidget*, std::function<void(FolderItem)> done) { done(FolderItem(tree.path(chosen))); };
    ItemActions::SetServicesForTesting(s);
    ItemActions::HandleSelected(view, ItemAction::MakeAlias);
    settle();
  }
  // The refused folder is named, the one used is not.
  ZV_TRY_EQ(dialogs.texts.size(), 1u);
  EXPECT_TRUE(dialogs.informative[0].endsWith("\n" + QString::fromStdString(tree.path("planted"))));
  struct stat st {};
  ASSERT_EQ(::lstat(tree.path("out/a.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(st.st_uid, kUser);
  EXPECT_TRUE(std::filesystem::is_empty(tree.path("etc-like")));
}

// The root copy links an item it found in a folder only root may enter: the
// item is read with the job's right to read, the link made in a folder of
// the user's as the user, in one of root's as root.
TEST_F(ItemActionsTest, TheRootCopyLinksAnItemOnlyRootMayReach) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the item must be root's, in a folder only root may enter";
  constexpr uid_t kUser = 65534;
  tree.dir("vault").file("vault/secret.txt", 1).chmod("vault/secret.txt", 0600).chmod("vault", 0700);
  tree.dir("out").dir("etc-like");
  ASSERT_EQ(::chown(tree.path("out").c_str(), kUser, kUser), 0);
  view.add(rtest::ItemFor(tree.path("vault/secret.txt")));
  view.selectAll();
  ::setenv("PKEXEC_UID", "65534", 1);
  auto unset = qScopeGuard([] { ::unsetenv("PKEXEC_UID"); });
  Dialogs dialogs(1);
  struct Row {
    const char* chosen;
    uid_t owner;
  };
  for (const Row& r : {Row{"out", kUser}, Row{"etc-like", 0}}) {
    SCOPED_TRACE(r.chosen);
    ItemActions::Services s = rec.services();
    s.chooseFolder = [&](QWidget*, std::function<void(FolderItem)> done) { done(FolderItem(tree.path(r.chosen))); };
    ItemActions::SetServicesForTesting(s);
    ItemActions::HandleSelected(view, ItemAction::MakeAlias);
    settle();
    const std::string link = tree.path(std::string(r.chosen) + "/secret.txt");
    char buf[4096];
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    EXPECT_EQ(n > 0 ? std::string(buf, size_t(n)) : std::string(), tree.path("vault/secret.txt"));
    struct stat st {};
    EXPECT_TRUE(::lstat(link.c_str(), &st) == 0 && st.st_uid == r.owner);
  }
  EXPECT_TRUE(dialogs.texts.empty()) << "a link was not made";
}

// Every link Create Symbolic Link in… could not make is named in one report,
// with why: a chosen folder that is gone or is no folder, a link's name taken
// by a plain file, a folder the user may not write.
TEST_F(ItemActionsTest, EveryLinkNotMadeIsNamedInOneReportWithWhy) {
  tree.file("a.txt", 1).file("b.txt", 1).file("plain", 1);
  tree.dir("taken").file("taken/a.txt", 1).file("taken/a.txt alias", 1).dir("readonly").chmod("readonly", 0555);
  for (const char* n : {"a.txt", "b.txt"}) view.add(rtest::ItemFor(tree.path(n)));
  view.selectAll();
  struct Case {
    const char* folder;
    int err;
    std::vector<std::string> named;  // below the tree
  };
  const Case cases[] = {{"gone", ENOENT, {"gone"}},
                        {"plain", ENOTDIR, {"plain"}},
                        {"taken", EEXIST, {"taken/a.txt alias"}},
                        {"readonly", EACCES, {"readonly/a.txt", "readonly/b.txt"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    if (c.err == EACCES && ::geteuid() == 0) continue;  // root writes into any folder
    ItemActions::Services s = rec.services();
    s.chooseFolder = [&](QWidget*, std::function<void(FolderItem)> done) { done(FolderItem(tree.path(c.folder))); };
    ItemActions::SetServicesForTesting(s);
    Dialogs dialogs(1);
    ItemActions::HandleSelected(view, ItemAction::MakeAlias);
    settle();
    ZV_TRY_EQ(dialogs.texts.size(), 1u);
    EXPECT_EQ(dialogs.texts[0], Tr::ModificationFailure_Title());
    QString expected = QStringLiteral("There was an error (code %1): %2")
                           .arg(MacFS::CodeFromErrno(c.err))
                           .arg(QString::fromLocal8Bit(std::strerror(c.err)));
    for (const std::string& n : c.named) expected += "\n" + QString::fromStdString(tree.path(n));
    EXPECT_EQ(dialogs.informative[0], expected);
  }
  struct stat st {};
  ASSERT_EQ(::lstat(tree.path("taken/b.txt").c_str(), &st), 0);  // the other link was made
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// ------------------------------------------------------------ menus

std::vector<std::pair<QString, int>> menuItems(QMenu* menu) {
  std::vector<std::pair<QString, int>> out;
  for (QAction* a : menu->actions()) {
    if (a->isSeparator()) {
      out.emplace_back("-", 0);
    } else if (auto* item = qobject_cast<MenuUtilities::MyMenuItem*>(a)) {
      out.emplace_back(a->text(), item->Tag());
    } else {
      out.emplace_back(a->text(), -1);  // a submenu
    }
  }
  return out;
}

TEST_F(ItemActionsTest, ContextMenuOffersWhatTheSelectionAllows) {
  tree.file("plain", 1).dir("folder");
  view.add(rtest::ItemFor(tree.path("plain")));
  view.add(rtest::ItemFor(tree.path("folder")));
  view.add(rtest::ItemFor(tree.path("plain")));
  view.selected = {0};
  std::unique_ptr<QMenu> menu(ItemActions::BuildContextMenu(view));
  ASSERT_TRUE(menu);
  using V = std::vector<std::pair<QString, int>>;
  EXPECT_EQ(menuItems(menu.get()), (V{{"Open", 1},
                                      {"Open With", -1},
                                      {"Show in File Manager", 2},
                                      {"Properties", 3},
                                      {"Move to Trash", 5},
                                      {"Delete Immediately", 6},
                                      {"Create Symbolic Link in…", 9},
                                      {"Set Label", -1},
                                      {"Make Invisible", 7},
                                      {"-", 0}}));
  // Label submenu: none first without a swatch, red is 106.
  auto* labels = menu->findChild<QMenu*>("SetLabelMenu");
  ASSERT_TRUE(labels);
  const auto labelItems = menuItems(labels);
  ASSERT_EQ(labelItems.size(), 8u);
  EXPECT_EQ(labelItems[0].second, 100);
  EXPECT_TRUE(labels->actions()[0]->icon().isNull());
  EXPECT_EQ(labelItems[1].second, 106);
  EXPECT_FALSE(labels->actions()[1]->icon().isNull());

  // In the tree, with a folder selected: Expand All and Collapse All after a separator; Quick Look when available.
  view.hierarchical = true;
  view.selected = {0, 1};
  ItemActions::SetQuickLookHooks({[] { return true; }, {}});
  menu.reset(ItemActions::BuildContextMenu(view));
  const auto items = menuItems(menu.get());
  EXPECT_EQ(items[4], std::make_pair(QString("Preview"), 4));
  ASSERT_GE(items.size(), 4u);
  EXPECT_EQ(items[items.size() - 4], std::make_pair(QString("-"), 0));
  EXPECT_EQ(items[items.size() - 3], std::make_pair(QString("Expand All"), 20));
  EXPECT_EQ(items[items.size() - 2], std::make_pair(QString("Collapse All"), 21));

  // Nothing selected: no menu.
  view.selected.clear();
  EXPECT_EQ(ItemActions::BuildContextMenu(view), nullptr);
}

TEST_F(ItemActionsTest, ContextClickOnAnUnselectedRowSelectsItAloneAndKeepsASelectedOnesSelection) {
  files(4);
  view.selected = {0, 1, 2};
  EXPECT_TRUE(ItemActions::HandleContextClick(view, 1, QPoint(10, 10)));
  EXPECT_EQ(view.selected, (std::set<int>{0, 1, 2}));
  EXPECT_TRUE(ItemActions::HandleContextClick(view, 3, QPoint(10, 10)));
  EXPECT_EQ(view.selected, (std::set<int>{3}));
  EXPECT_FALSE(ItemActions::HandleContextClick(view, 9, QPoint(10, 10)));
  for (QMenu* m : host.widget.findChildren<QMenu*>("ItemContextMenu")) m->close();
}

TEST_F(ItemActionsTest, MenuItemsOfASelection) {
  files(1);
  auto names = ItemActions::EnabledMenuItems(view);
  EXPECT_NE(std::find(names.begin(), names.end(), "ResultsMoveToTrash"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "ResultsQuickLook"), names.end());
  EXPECT_TRUE(ItemActions::MenuItemEnabled(view, "resultsdeleteimmediately"));
  view.selected.clear();
  EXPECT_TRUE(ItemActions::EnabledMenuItems(view).empty());
}

TEST_F(ItemActionsTest, ViewsReachTheActionsThroughTheirEntryPoint) {
  files(1);
  ItemActions::InstallHandlers();
  ListActions::HandleSelected(view, ItemAction::Reveal);
  ZV_TRY_EQ(rec.revealed.size(), 1u);
  EXPECT_TRUE(ListActions::Copy(view, ItemActions::CopyPaths));
  EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdString(tree.path("f1")));
  ListActions::Install({});
}

// ------------------------------------------------------------ drag out

TEST_F(ItemActionsTest, DragCarriesTheFileURLsInRowOrderAndAMoveTellsTheWindow) {
  files(3);
  view.selected = {2, 0};
  QList<QUrl> urls;
  QPoint hotSpot;
  QSize picture;
  int answer = Qt::CopyAction;
  ItemActions::Services s = rec.services();
  s.runDrag = [&](QDrag* drag) {
    urls = drag->mimeData()->urls();
    hotSpot = drag->hotSpot();
    picture = drag->pixmap().size();
    return answer;
  };
  ItemActions::SetServicesForTesting(s);
  ItemActions::DragSelectedItemsLater(view, QPoint(5, 5));
  EXPECT_TRUE(urls.isEmpty());  // not before the event that asked has returned
  ZV_TRY_EQ(urls.size(), 2);
  EXPECT_EQ(urls[0].toLocalFile().toStdString(), tree.path("f1"));
  EXPECT_EQ(urls[1].toLocalFile().toStdString(), tree.path("f3"));
  EXPECT_EQ(hotSpot, QPoint(picture.width() / 2, picture.height() / 2));
  EXPECT_TRUE(host.updates.empty());  // a copy leaves the items where they are
  answer = Qt::MoveAction;
  ItemActions::DragSelectedItems(view, QPoint(5, 5));
  // The moved items' list is made on a pool thread and handed to the
  // window's check from there.
  ZV_TRY_EQ(host.updates.size(), 1u);
  EXPECT_EQ(host.toldPaths(), (std::vector<std::string>{tree.path("f1"), tree.path("f3")}));
  EXPECT_FALSE(host.updates[0].force);
  EXPECT_FALSE(host.updates[0].invalidateRows);
}

// ------------------------------------------------------------ Open With

/// Two applications for plain text in the test home (the second the
/// default), and a third inside a backup folder; undone when it goes.
struct FakeApps {
  FakeApps() {
    ::mkdir(apps.c_str(), 0700);
    entry(apps + "/zz-writer.desktop", "ZZ Writer");
    entry(apps + "/aa-editor.desktop", "AA Editor");
    backup.dir("Backups.backupdb/share/applications");
    entry(backup.path("Backups.backupdb/share/applications/mm-old.desktop"), "MM Old");
    ::setenv("XDG_DATA_DIRS", (backup.path("Backups.backupdb/share") + ":" + oldDirs).c_str(), 1);
    std::ofstream(mimeapps) << "[Default Applications]\ntext/plain=zz-writer.desktop\n";
  }
  ~FakeApps() {
    ::setenv("XDG_DATA_DIRS", oldDirs.c_str(), 1);
    ::unlink(mimeapps.c_str());
    ::unlink((apps + "/zz-writer.desktop").c_str());
    ::unlink((apps + "/aa-editor.desktop").c_str());
  }
  static void entry(const std::string& path, const std::string& name) {
    std::ofstream(path) << "[Desktop Entry]\nType=Application\nName=" << name
                        << "\nExec=true %F\nIcon=zv-test\nMimeType=text/plain;\n";
  }
  const std::string apps = std::string(std::getenv("XDG_DATA_HOME")) + "/applications";
  const std::string mimeapps = std::string(std::getenv("XDG_CONFIG_HOME")) + "/mimeapps.list";
  const std::string oldDirs = std::getenv("XDG_DATA_DIRS");
  zvtest::TempTree backup;
};

TEST_F(ItemActionsTest, OpenWithListsTheDefaultFirstAndLeavesOutBackupCopies) {
  FakeApps fake;
  tree.text("notes.txt", "some text\n");
  const auto entries = ItemActions::OpenWithEntries(FolderItem(tree.path("notes.txt")), false);
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[0].title, "ZZ Writer (default)");
  EXPECT_EQ(entries[0].icon, "zv-test");
  std::vector<QString> ours;
  for (const auto& e : entries) {
    EXPECT_EQ(e.app.NativePath().find(".backupdb"), std::string::npos);
    if (e.app.NativePath().rfind(fake.apps, 0) == 0) ours.push_back(e.title);
  }
  EXPECT_EQ(ours, (std::vector<QString>{"ZZ Writer (default)", "AA Editor"}));
  // With Alt held every entry shows its path.
  const auto withPaths = ItemActions::OpenWithEntries(FolderItem(tree.path("notes.txt")), true);
  ASSERT_FALSE(withPaths.empty());
  EXPECT_EQ(withPaths[0].title, "ZZ Writer (default) (" + QString::fromStdString(fake.apps) + "/zz-writer.desktop)");
}

TEST_F(ItemActionsTest, OpenWithSubmenuFillsWhenOpenedAndOpensTheSelectionWithTheChosenApplication) {
  FakeApps fake;
  tree.text("notes.txt", "some text\n").text("more.txt", "more\n");
  view.add(rtest::ItemFor(tree.path("notes.txt")));
  view.add(rtest::ItemFor(tree.path("more.txt")));
  view.selectAll();
  std::unique_ptr<QMenu> menu(ItemActions::BuildContextMenu(view));
  auto* openWith = menu->findChild<QMenu*>("OpenWithMenu");
  ASSERT_TRUE(openWith);
  ASSERT_EQ(openWith->actions().size(), 1);  // the placeholder
  EXPECT_FALSE(openWith->actions()[0]->isEnabled());
  emit openWith->aboutToShow();
  ZV_TRY_VERIFY(openWith->actions().size() >= 3 && openWith->actions()[0]->isEnabled());
  EXPECT_EQ(openWith->actions()[0]->text(), "ZZ Writer (default)");
  EXPECT_TRUE(openWith->actions()[1]->isSeparator());
  openWith->actions()[0]->trigger();
  ZV_TRY_EQ(rec.openCount(), 1u);
  EXPECT_EQ(rec.opened[0], (std::vector<std::string>{tree.path("notes.txt"), tree.path("more.txt")}));
  EXPECT_EQ(rec.openedWith[0], fake.apps + "/zz-writer.desktop");
}

}  // namespace

namespace {

// A picture of the context menu with its label submenu beside it; with
// ZV_SCREENSHOT_DIR set it is saved there as "item-context-menu.png" (run
// under Xvfb with QT_QPA_PLATFORM=xcb for the desktop's look).
TEST_F(ItemActionsTest, ContextMenuPicture) {
  tree.file("report.pdf", 1).dir("Projects");
  view.add(rtest::ItemFor(tree.path("report.pdf")));
  view.add(rtest::ItemFor(tree.path("Projects")));
  view.selectAll();
  view.hierarchical = true;
  std::unique_ptr<QMenu> menu(ItemActions::BuildContextMenu(view));
  ASSERT_TRUE(menu);
  QMenu* labels = menu->findChild<QMenu*>("SetLabelMenu");
  ASSERT_TRUE(labels);
  menu->adjustSize();
  labels->adjustSize();
  const QPixmap main = menu->grab(), sub = labels->grab();
  ASSERT_FALSE(main.isNull());
  QPixmap both(main.width() + sub.width() + 8, std::max(main.height(), sub.height()));
  both.fill(Qt::white);
  {
    QPainter p(&both);
    p.drawPixmap(0, 0, main);
    p.drawPixmap(main.width() + 8, 0, sub);
  }
  EXPECT_GT(both.height(), 200);
  if (const char* dir = std::getenv("ZV_SCREENSHOT_DIR")) {
    EXPECT_TRUE(both.save(QString(dir) + "/item-context-menu.png"));
  }
}

}  // namespace
