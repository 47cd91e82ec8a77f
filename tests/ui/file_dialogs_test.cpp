// The program's file dialogs (File > Open, Save, the folder chooser), on a
// screen of 1600 x 1000: the user's places in the sidebar from a fixture
// home, Ctrl+H showing and hiding hidden files, the dialog centred over its
// window (or the active one) within the screen, Return doing what the
// accept button does, and an odd name listed escaped while what is chosen
// keeps it; the name field's label on its one line; saving over a file
// asks first, in a question of the dialog's own.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "core/Tr.h"
#include "search/FileTypes.h"
#include "search/SaveableSearchInfo.h"
#include "ui/AsyncDialog.h"
#include "ui/FileTypeChoice.h"
#include "ui/FolderChooser.h"
#include "ui/PrintedText.h"
#include "ui/SaveSearchDialogs.h"
#include "zvgui/Wait.h"
#include "zvtest/Environment.h"
#include "zvtest/TempTree.h"

namespace {

// The test's own screen: the offscreen platform reads it from this file.
// Set before main creates the application.
const bool kScreen = [] {
  ::setenv("QT_QPA_PLATFORM", "offscreen:configfile=" ZV_SOURCE_DIR "/tests/support/offscreen-1600x1000.json", 1);
  return true;
}();

const char* const kRightToLeft = "\xE2\x80\xAE";  // U+202E

QString qs(const std::string& bytes) { return QFile::decodeName(QByteArray::fromStdString(bytes)); }

// The dialogs as the program makes them.
QFileDialog* saveDialog(QWidget* window, const std::string& folder) {
  SaveableSearchInfo::SavePlan plan;
  plan.initialFolder = folder;
  plan.suggestedName = "My Search";
  return UI::MakeSaveSearchDialog(window, plan);
}
QFileDialog* openDialog(QWidget*, const std::string& folder) {  // File > Open: a dialog of the application
  auto* dialog = new QFileDialog(nullptr);
  FileTypeChoice::SetUpOpenDialog(dialog, FileTypes::SavedSearch());
  if (!folder.empty()) dialog->setDirectory(qs(folder));
  return dialog;
}
QFileDialog* folderChooser(QWidget* window, const std::string& folder) {
  QFileDialog* dialog = UI::MakeFolderChooser(window);
  if (!folder.empty()) UI::SetFolderChooserPlace(dialog, qs(folder));
  return dialog;
}
using Maker = std::function<QFileDialog*(QWidget*, const std::string&)>;
const struct {
  const char* name;
  Maker make;
} kDialogs[] = {{"save", saveDialog}, {"open", openDialog}, {"folder chooser", folderChooser}};

QAbstractButton* acceptButton(QFileDialog* dialog) {
  auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  return box ? box->button(dialog->acceptMode() == QFileDialog::AcceptOpen ? QDialogButtonBox::Open
                                                                           : QDialogButtonBox::Save)
             : nullptr;
}

// The names the dialog lists in `folder` (as far as its model has them),
// sorted, joined by " | ".
std::string listed(QFileDialog* dialog, const std::string& folder) {
  auto* model = dialog->findChild<QFileSystemModel*>();
  QStringList names;
  if (!model) return "(no model)";
  const QModelIndex parent = model->index(qs(folder));
  for (int row = 0; row < model->rowCount(parent); ++row) names << model->index(row, 0, parent).data().toString();
  names.sort();
  return names.join(" | ").toStdString();
}

std::string text(const QList<QUrl>& urls) {
  QStringList all;
  for (const QUrl& url : urls) all << url.toString();
  return all.join(" | ").toStdString();
}

// What a view paints for an index: the text its delegate puts in the item's
// style option.
struct DelegatePeek : QStyledItemDelegate {
  static std::string Text(const QAbstractItemView* view, const QModelIndex& index) {
    auto* delegate = qobject_cast<QStyledItemDelegate*>(view->itemDelegateForIndex(index));
    if (!delegate) return "(no styled delegate)";
    QStyleOptionViewItem option;
    (delegate->*(&DelegatePeek::initStyleOption))(&option, index);
    return option.text.toStdString();
  }
};

std::string printed(const std::string& bytes) { return UITools::PrintedName(bytes).toStdString(); }

TEST(FileDialogs, TheSidebarListsTheUsersPlacesFromItsHome) {
  ASSERT_TRUE(kScreen);
  zvtest::TempTree tree;
  const std::string odd = std::string("Odd") + kRightToLeft + "gnp.exe";
  tree.dir("home/Desktop").dir("home/Documents").dir("home/Music").dir("home/Projects").dir("home/" + odd);
  tree.text("home/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n");
  tree.text("home/.config/gtk-3.0/bookmarks", "file://" + tree.path("home/Projects") + "\nfile://" +
                                                  tree.path("home/Odd%E2%80%AEgnp.exe") + " Odd\nfile://" +
                                                  tree.path("home/gone") + "\n");
  const std::string home = tree.path("home");
  zvtest::SavedEnvironment env({{"HOME", home}, {"XDG_CONFIG_HOME", home + "/.config"}});
  QList<QUrl> want{QUrl(QStringLiteral("file:"))};
  for (const std::string& place :
       {home, home + "/Desktop", home + "/Documents", home + "/Music", home + "/Projects", home + "/" + odd})
    want << QUrl::fromLocalFile(qs(place));
  for (const auto& kind : kDialogs) {
    SCOPED_TRACE(kind.name);
    std::unique_ptr<QFileDialog> dialog(kind.make(nullptr, home));
    QList<QUrl> urls = dialog->sidebarUrls();
    urls = urls.mid(0, want.size());  // the machine's own mounts for its user may follow
    EXPECT_EQ(text(urls), text(want));
    // The odd name is shown escaped there too.
    auto* sidebar = dialog->findChild<QListView*>(QStringLiteral("sidebar"));
    ASSERT_TRUE(sidebar);
    const QModelIndex last = sidebar->model()->index(int(want.size()) - 1, 0);
    EXPECT_EQ(DelegatePeek::Text(sidebar, last), printed(odd));
  }
}

TEST(FileDialogs, CtrlHShowsAndHidesHiddenFiles) {
  zvtest::TempTree tree;
  tree.dir("f/.hidden-folder").file("f/.hidden.zvn").file("f/shown.zvn");
  const std::string folder = tree.path("f");
  QWidget window;
  window.resize(500, 300);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  for (const auto& kind : kDialogs) {
    SCOPED_TRACE(kind.name);
    QPointer<QFileDialog> dialog(kind.make(&window, folder));
    UI::Show(dialog, &window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    const bool folders = dialog->fileMode() == QFileDialog::Directory;
    const std::string plain = folders ? "" : "shown.zvn";
    const std::string all = folders ? ".hidden-folder" : ".hidden-folder | .hidden.zvn | shown.zvn";
    ZV_TRY_EQ(listed(dialog, folder), plain);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus && dialog->isAncestorOf(focus));
    QTest::keyClick(focus, Qt::Key_H, Qt::ControlModifier);
    ZV_TRY_EQ(listed(dialog, folder), all);
    QTest::keyClick(focus, Qt::Key_H, Qt::ControlModifier);
    ZV_TRY_EQ(listed(dialog, folder), plain);
    dialog->reject();
    ZV_TRY_VERIFY(dialog.isNull());
  }
}

// Centred over its window where that fits on the screen, moved in from
// the edges where it does not; a dialog of the whole application (File >
// Open) over the active window, not in the middle of the screen.
TEST(FileDialogs, ADialogOpensOverItsWindowWithinTheScreen) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_EQ(screen.size(), QSize(1600, 1000)) << "the test's screen was not set up";
  zvtest::TempTree tree;
  const QRect windows[] = {QRect(100, 150, 400, 200), QRect(500, 300, 700, 500), QRect(1150, 720, 420, 260),
                           QRect(40, 60, 1500, 900)};
  for (const QRect& at : windows) {
    for (const auto& kind : kDialogs) {
      SCOPED_TRACE(testing::Message() << kind.name << " over a window at " << at.x() << "," << at.y());
      QWidget window;
      window.setGeometry(at);
      window.show();
      window.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
      QPointer<QFileDialog> dialog(kind.make(&window, tree.root()));
      dialog->resize(620, 430);
      UI::Show(dialog, &window, nullptr);
      ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
      const QRect shown = dialog->frameGeometry();
      EXPECT_TRUE(screen.contains(shown)) << "past the screen's edge";
      EXPECT_TRUE(shown.intersects(window.frameGeometry())) << "not over its window";
      QRect centred(QPoint(), shown.size());
      centred.moveCenter(window.frameGeometry().center());
      if (screen.contains(centred)) {
        EXPECT_LE((shown.center() - window.frameGeometry().center()).manhattanLength(), 2)
            << "not centred on its window: " << shown.center().x() << "," << shown.center().y();
      }
      dialog->reject();
      ZV_TRY_VERIFY(dialog.isNull());
    }
  }
}

// Return in the name field does what the accept button does: takes what
// it would take, and nothing while it is off (no question of its own).
TEST(FileDialogs, ReturnDoesWhatTheAcceptButtonDoes) {
  zvtest::TempTree tree;
  tree.dir("f/sub").file("f/file.txt").file("f/old.zvn").link("f/to-sub", tree.path("f/sub"));
  const std::string folder = tree.path("f");
  const struct {
    const char* dialog;
    std::string typed;
  } cases[] = {
      {"folder chooser", "sub"},
      {"folder chooser", tree.path("f/sub")},
      {"folder chooser", tree.path("f/to-sub")},
      {"folder chooser", tree.path("f/to-sub/")},
      {"folder chooser", tree.path("f/missing")},
      {"folder chooser", tree.path("f/file.txt")},
      {"folder chooser", "~nobody-here/x"},
      {"save", ""},
      {"save", "new"},
      {"save", tree.path("f/sub")},
      {"open", "old.zvn"},
      {"open", "missing.zvn"},
      {"open", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dialog) + ": \"" + c.typed + "\"");
    Maker make;
    for (const auto& kind : kDialogs)
      if (std::string(kind.name) == c.dialog) make = kind.make;
    std::unique_ptr<QFileDialog> dialog(make(nullptr, folder));
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QAbstractButton* accept = acceptButton(dialog.get());
    ASSERT_TRUE(name && accept);
    name->clear();
    QTest::keyClicks(name, qs(c.typed));
    const bool on = accept->isEnabled();
    QString asked;
    QTimer::singleShot(0, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        asked = box->text();
        box->reject();
      }
    });
    int finished = -1;
    QObject::connect(dialog.get(), &QDialog::finished, [&](int result) { finished = result; });
    QTest::keyClick(name, Qt::Key_Return);
    zvgui::RunPendingEvents();
    EXPECT_TRUE(asked.isEmpty()) << "asked: " << asked.toStdString();
    if (on) {
      EXPECT_TRUE(finished == QDialog::Accepted || dialog->directory().absolutePath() != qs(folder))
          << "Return neither took it nor went there";
    } else {
      EXPECT_EQ(finished, -1) << "Return took what the button refuses";
      EXPECT_EQ(dialog->directory().absolutePath(), qs(folder));
    }
  }
}

// At the designed font, with room, the name field's label keeps its one
// line (it wraps only where the dialog is too narrow for it).
TEST(FileDialogs, TheNameLabelKeepsItsLineWhereThereIsRoom) {
  zvtest::TempTree tree;
  QWidget window;
  window.setGeometry(300, 200, 700, 500);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  for (const auto& kind : kDialogs) {
    SCOPED_TRACE(kind.name);
    QPointer<QFileDialog> dialog(kind.make(&window, tree.root()));
    UI::Show(dialog, &window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    auto* label = dialog->findChild<QLabel*>(QStringLiteral("fileNameLabel"));
    ASSERT_TRUE(label);
    const QFontMetrics fm = label->fontMetrics();
    const int flags = Qt::TextShowMnemonic | (label->wordWrap() ? Qt::TextWordWrap : 0);
    const QRect needed = fm.boundingRect(QRect(0, 0, label->contentsRect().width(), 10000), flags, label->text());
    EXPECT_EQ(needed.height(), fm.height()) << "\"" << label->text().toStdString() << "\" not on one line";
    EXPECT_GE(label->contentsRect().height(), fm.height());
    dialog->reject();
    ZV_TRY_VERIFY(dialog.isNull());
  }
}

std::string contents(const std::string& path) {
  QFile file(qs(path));
  return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "(unreadable)";
}

// Saving over a file asks first, in a question of the dialog's own: the
// click on Save comes back with the question shown, window-modal on the
// dialog (Qt's own question ran a loop of its own inside the click), the
// name printed, Cancel the default. Cancel leaves the dialog open and the
// file as it was, Replace saves over it, and a window closed while it asks
// takes the dialog and the question with it, writing nothing.
TEST(FileDialogs, SavingOverAFileAsksFirstWithoutALoopOfItsOwn) {
  zvtest::TempTree tree;
  const std::string name = std::string("old ") + kRightToLeft + "nvz.zvn";
  const std::string file = tree.path("f/" + name);
  tree.text("f/" + name, "old");
  auto info = std::make_shared<SaveableSearchInfo>();
  info->SetTitleAndArgs("kept", {"#1", "-", "0\t9\tbig", "-"});
  info->SavedSearchFile = file;

  // Clicks `button`; a question shown modally while the click still runs
  // (in a loop inside it) is noted and closed, so that the test goes on.
  QString askedInside;
  QObject guard;
  const auto click = [&](QAbstractButton* button) {
    bool clicking = true;
    QTimer::singleShot(0, &guard, [&askedInside, &clicking] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!clicking || !box) return;
      askedInside = box->text();
      box->reject();
    });
    button->click();
    clicking = false;
    zvgui::RunPendingEvents();
  };
  // Saves as `file` through the window's dialog, then clicks Save; returns
  // the question it shows.
  const auto saveOver = [&](QWidget* window, int& finished, bool& written) -> QPointer<QMessageBox> {
    UI::SaveSearch(window, info, true, false, false, [&finished, &written](bool w, bool) {
      ++finished;
      written = w;
    });
    QPointer<QFileDialog> dialog;
    [&] { ZV_TRY_VERIFY((dialog = window->findChild<QFileDialog*>()) && dialog->isVisible()); }();
    if (!dialog) return nullptr;
    dialog->selectFile(qs(file));
    click(acceptButton(dialog));
    EXPECT_TRUE(askedInside.isEmpty()) << "asked inside the click: " << askedInside.toStdString();
    auto* question = dialog->findChild<QMessageBox*>(QStringLiteral("ReplaceQuestion"));
    if (!question) return nullptr;
    EXPECT_TRUE(dialog->isVisible());
    [&] { ZV_TRY_VERIFY(question->isVisible()); }();
    EXPECT_EQ(question->windowModality(), Qt::WindowModal);
    EXPECT_EQ(question->text(), Tr::Replace_0().replace("^0", UITools::PrintedName(name)));
    EXPECT_EQ(question->defaultButton(), question->escapeButton());
    EXPECT_EQ(question->defaultButton() ? question->defaultButton()->text() : QString(), Tr::Cancel());
    return question;
  };

  auto window = std::make_unique<QWidget>();
  window->resize(700, 500);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  int finished = 0;
  bool written = false;
  QPointer<QMessageBox> question = saveOver(window.get(), finished, written);
  ASSERT_TRUE(question) << "no question of the dialog's own";
  QTest::keyClick(question->focusWidget() ? question->focusWidget() : question.data(), Qt::Key_Escape);
  ZV_TRY_VERIFY(question.isNull());
  zvgui::RunPendingEvents();
  QPointer<QFileDialog> dialog = window->findChild<QFileDialog*>();
  ASSERT_TRUE(dialog && dialog->isVisible()) << "Cancel closed the dialog";
  EXPECT_EQ(finished, 0);
  EXPECT_EQ(contents(file), "old");

  click(acceptButton(dialog));
  question = dialog->findChild<QMessageBox*>(QStringLiteral("ReplaceQuestion"));
  ASSERT_TRUE(question);
  QAbstractButton* replace = nullptr;
  for (QAbstractButton* b : question->buttons())
    if (b->text() == Tr::Replace()) replace = b;
  ASSERT_TRUE(replace);
  replace->click();
  ZV_TRY_EQ(finished, 1);
  EXPECT_TRUE(written);
  EXPECT_NE(contents(file), "old");
  EXPECT_NE(contents(file).find("big"), std::string::npos);
  ZV_TRY_VERIFY(dialog.isNull());

  // The window goes while the question is open: nothing more happens.
  tree.text("f/" + name, "old");
  question = saveOver(window.get(), finished, written);
  ASSERT_TRUE(question);
  dialog = window->findChild<QFileDialog*>();
  window.reset();
  EXPECT_TRUE(question.isNull() && dialog.isNull());
  zvgui::RunPendingEvents();
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(contents(file), "old");
  EXPECT_EQ(UI::OpenDialogCount(), 0);
}

TEST(FileDialogs, AnOddNameIsShownEscapedAndChosenAsItIs) {
  zvtest::TempTree tree;
  const std::string odd = std::string("odd") + kRightToLeft + "txt.zvn";
  tree.dir("f").file("f/" + odd).file("f/plain.zvn");
  const std::string folder = tree.path("f");
  ASSERT_NE(printed(odd), odd);
  for (const auto& kind : kDialogs) {
    if (std::string(kind.name) == "folder chooser") continue;
    SCOPED_TRACE(kind.name);
    std::unique_ptr<QFileDialog> dialog(kind.make(nullptr, folder));
    ZV_TRY_EQ(listed(dialog.get(), folder), odd + " | plain.zvn");
    auto* model = dialog->findChild<QFileSystemModel*>();
    const QModelIndex index = model->index(qs(tree.path("f/" + odd)));
    ASSERT_TRUE(index.isValid());
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(dialog->findChild<QListView*>("listView")),
                                    static_cast<QAbstractItemView*>(dialog->findChild<QTreeView*>("treeView"))}) {
      ASSERT_TRUE(view);
      EXPECT_EQ(DelegatePeek::Text(view, index), printed(odd)) << view->objectName().toStdString();
      EXPECT_EQ(DelegatePeek::Text(view, model->index(qs(tree.path("f/plain.zvn")))), "plain.zvn");
    }
    dialog->selectFile(qs(odd));
    EXPECT_EQ(dialog->selectedFiles().join(" | ").toStdString(), tree.path("f/" + odd));
    EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text().toStdString(), odd);
  }
}

// The dialogs choose files; they neither delete nor rename any. Qt's own
// dialog offers both (its context menu, the Delete key in its lists) and
// asks about them, or tells of a failure, in message boxes of loops of
// their own: nothing of that is left, and the file stays.
TEST(FileDialogs, NoDialogDeletesOrRenamesAFile) {
  zvtest::TempTree tree;
  tree.dir("f/sub").file("f/keep.zvn");
  const std::string folder = tree.path("f");
  for (const auto& kind : kDialogs) {
    SCOPED_TRACE(kind.name);
    std::unique_ptr<QFileDialog> dialog(kind.make(nullptr, folder));
    dialog->show();
    ZV_TRY_VERIFY(listed(dialog.get(), folder).find("sub") != std::string::npos);
    for (const char* name : {"qt_delete_action", "qt_rename_action"}) {
      auto* action = dialog->findChild<QAction*>(QLatin1String(name));
      EXPECT_TRUE(!action || !action->isVisible()) << name;
    }
    auto* model = dialog->findChild<QFileSystemModel*>();
    const std::string target = std::string(kind.name) == "folder chooser" ? "f/sub" : "f/keep.zvn";
    const QModelIndex index = model->index(qs(tree.path(target)));
    ASSERT_TRUE(index.isValid());
    for (const char* viewName : {"listView", "treeView"}) {
      auto* view = dialog->findChild<QAbstractItemView*>(QLatin1String(viewName));
      ASSERT_TRUE(view);
      view->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      QString asked;
      QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
          asked = box->text();
          box->reject();
        }
      });
      // What the Delete key does with the list in front: every shortcut
      // of the view's that the key would reach.
      for (auto* shortcut : view->findChildren<QShortcut*>(Qt::FindDirectChildrenOnly))
        if (shortcut->isEnabled() && QKeySequence::keyBindings(QKeySequence::Delete).contains(shortcut->key()))
          emit shortcut->activated();
      zvgui::RunPendingEvents();
      EXPECT_TRUE(asked.isEmpty()) << viewName << " asked: " << asked.toStdString();
      EXPECT_TRUE(QFileInfo::exists(qs(tree.path(target)))) << viewName;
    }
  }
}

}  // namespace
