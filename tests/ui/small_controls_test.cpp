// Icon tinting, the icon button, scoped hiding, control geometry and window
// fonts, and saving a search through the asynchronous dialogs.
#include <QFileDialog>
#include <QHeaderView>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTreeView>
#include <QWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/AppServices.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"
#include "core/Tr.h"
#include "search/SaveableSearchInfo.h"
#include "ui/AsyncDialog.h"
#include "ui/ControlGeometry.h"
#include "ui/CustomButton.h"
#include "ui/FlowSmallLabel.h"
#include "ui/IconTint.h"
#include "ui/PrintedText.h"
#include "ui/RectControlHider.h"
#include "ui/SmallCheckBox.h"
#include "ui/SaveSearchDialogs.h"
#include "zvgui/AtFontSizes.h"
#include "zvgui/Wait.h"
#include "zvgui/peers/RectControlHiderPeer.h"
#include "zvtest/TempTree.h"

namespace {

// Draws an opaque square on a transparent ground. At 16 x 16 it covers pixels 4 to 11, so (0, 0)
// is transparent and (8, 8) is coloured.
QImage icon(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32);
  // A new QImage holds uninitialised pixels; without this fill the border would not be reliably
  // transparent.
  img.fill(Qt::transparent);
  for (int y = h / 4; y < 3 * h / 4; ++y)
    for (int x = w / 4; x < 3 * w / 4; ++x) img.setPixelColor(x, y, QColor(200, 40, 40));
  return img;
}

TEST(IconTint, TransparentStaysTransparentAndOpaqueBlendsHalfWay) {
  // The caches outlive a single test, so each test that looks at them starts by emptying them.
  UITools::Icons::ClearCachesForTesting();
  const QImage src = icon(16, 16);
  const QImage dark = UITools::Icons::SelectedVersion(src);
  const QImage light = UITools::Icons::DisabledVersion(src);
  EXPECT_EQ(dark.pixelColor(0, 0).alpha(), 0);
  EXPECT_EQ(light.pixelColor(0, 0).alpha(), 0);
  const QColor d = dark.pixelColor(8, 8), l = light.pixelColor(8, 8);
  EXPECT_EQ(d.alpha(), 255);
  // The selected version goes half way to black: red 200 becomes 100.
  EXPECT_NEAR(d.red(), 100, 3);
  // The disabled version goes half way to white: red (200 + 255) / 2 = 227.5 and green (40 + 255)
  // / 2 = 147.5, hence the small tolerance.
  EXPECT_NEAR(l.red(), 228, 3);
  EXPECT_NEAR(l.green(), 147, 3);
  EXPECT_EQ(src.pixelColor(8, 8), QColor(200, 40, 40)) << "the source is untouched";
  EXPECT_TRUE(UITools::Icons::SelectedVersion(QImage()).isNull());
  // Copies of a QImage share their cacheKey, while a newly computed image would have another one.
  // Equal keys therefore prove that nothing was computed again.
  EXPECT_EQ(UITools::Icons::SelectedVersion(src).cacheKey(), dark.cacheKey()) << "served from the cache";
}

TEST(IconTint, TheCacheIsBounded) {
  UITools::Icons::ClearCachesForTesting();
  // Every call to icon() makes an image with its own cacheKey, so equal pixels still fill a new
  // entry each time and the loop runs 40 past the limit.
  for (size_t i = 0; i < UITools::Icons::kCacheLimit + 40; ++i) UITools::Icons::SelectedVersion(icon(8, 8));
  EXPECT_EQ(UITools::Icons::CachedCount(), UITools::Icons::kCacheLimit);
}

TEST(CustomButton, PressInsideReleaseInsideActs) {
  QWidget window;
  auto* button = new CustomButton(&window);
  // Set before the window opens, so this is the icon that gets painted; the width of 16 checked at
  // the end tells it from the later 32 px one.
  button->Icon = icon(16, 16);
  button->setGeometry(10, 10, 20, 20);
  window.show();
  button->Icon = icon(32, 32);  // after opening: not what is painted
  int actions = 0;
  QObject::connect(button, &QAbstractButton::clicked, [&] { ++actions; });
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(0, 10));
  EXPECT_EQ(actions, 0) << "the leftmost column does not count";
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(actions, 1);
  button->setEnabled(false);
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(actions, 1);
  EXPECT_EQ(button->PaintedImage().width(), 16);
}

TEST(RectControlHider, NestedHidersShowOnceAndGiveTheFocusBack) {
  QWidget window;
  auto* list = new QTreeView(&window);
  auto* other = new QLineEdit(&window);
  QStandardItemModel model;
  // The rows start out of order, so "a" can reach row 0 only by a sort.
  for (const char* t : {"b", "c", "a"}) model.appendRow(new QStandardItem(t));
  list->setModel(&model);
  list->setSortingEnabled(false);
  // With sorting switched off the indicator moves no rows. It only records the column and order
  // for the sort at the end of the hiding.
  list->header()->setSortIndicator(0, Qt::AscendingOrder);
  window.show();
  window.activateWindow();
  list->setFocus();
  {
    // The flag asks for sorting when the list is shown again. This hider ends last, so its request
    // is the one checked below.
    RectControlHider outer(list, true);
    EXPECT_FALSE(list->isVisible());
    {
      RectControlHider inner(list, false);
      EXPECT_EQ(TestPeer<RectControlHider>::CountFor(list), 2);
    }
    EXPECT_FALSE(list->isVisible()) << "the inner end only lowers the count";
    // Moves the focus away while the list is hidden, so the list can have it afterwards only if
    // the hider gives it back.
    other->setFocus();
  }
  EXPECT_TRUE(list->isVisible());
  EXPECT_EQ(TestPeer<RectControlHider>::CountFor(list), 0);
  EXPECT_EQ(model.item(0)->text(), "a") << "the last hider asked for sorting";
  // On some platforms the window never becomes active and there is no focus widget; the check is
  // skipped then.
  if (QApplication::focusWidget()) {
    EXPECT_EQ(QApplication::focusWidget(), list);
  }

  auto* doomed = new QLineEdit(&window);
  {
    RectControlHider hider(doomed, true);
    // The control goes before its hider, whose destructor must not touch it. Deleting a child also
    // takes it out of its parent, so the window does not delete it again.
    delete doomed;
  }  // forgotten, no crash
}

TEST(ControlGeometry, ResizeFollowsTheLocks) {
  QWidget container;
  container.resize(200, 100);
  auto* both = new QWidget(&container);
  both->setGeometry(10, 10, 100, 20);
  // Locked on both sides, the control keeps its margins and stretches: 40 px more container makes
  // the width 100 into 140. The top lock keeps y.
  UITools::SetLocks(both, UITools::LockLeft | UITools::LockRight | UITools::LockTop);
  auto* right = new QWidget(&container);
  right->setGeometry(150, 10, 30, 20);
  // Locked only to the far edges, it moves and keeps its size: x 150 + 40 = 190, y 10 + 30 = 40.
  UITools::SetLocks(right, UITools::LockRight | UITools::LockBottom);
  auto* plain = new QWidget(&container);
  plain->setGeometry(10, 50, 30, 20);
  auto* inner = new QWidget(both);  // follows its resized parent
  inner->setGeometry(80, 0, 10, 10);
  // Its parent grows by 40 px, so the inner control moves from 80 to 120: the change is passed
  // down through resized children.
  UITools::SetLocks(inner, UITools::LockRight);
  auto* pages = new QStackedWidget(&container);
  pages->setGeometry(0, 0, 50, 50);
  UITools::SetLocks(pages, UITools::LockLeft | UITools::LockRight);
  auto* page = new QWidget;
  pages->addWidget(page);

  // Sets the container's size and moves the children by the difference to the old size, here 40
  // and 30 px.
  UITools::Resize(&container, 240, 130);
  EXPECT_EQ(container.size(), QSize(240, 130));
  EXPECT_EQ(both->geometry(), QRect(10, 10, 140, 20));
  EXPECT_EQ(right->geometry(), QRect(190, 40, 30, 20));
  EXPECT_EQ(plain->geometry(), QRect(10, 50, 30, 20));
  EXPECT_EQ(inner->x(), 120);
  EXPECT_EQ(pages->width(), 90);

  // From here on plain Qt resizes move the children too, starting from the present 240 px: 20 more
  // gives widths of 160, then 10 less gives 150.
  UITools::EnableEdgeLocking(&container);
  container.resize(260, 130);  // hidden: Qt sends the resize when it shows
  container.show();
  EXPECT_EQ(both->width(), 160);
  EXPECT_EQ(right->x(), 210);
  container.resize(250, 130);
  EXPECT_EQ(both->width(), 150);
  EXPECT_EQ(right->x(), 200);

  // The helpers accept a null control: reading gives 0 and setting does nothing.
  EXPECT_EQ(UITools::CtrlWidth(nullptr), 0);
  UITools::CtrlSetLeft(nullptr, 5);
  EXPECT_EQ(UITools::CtrlParent(both), &container);
  // A top-level widget has no parent control, so the answer is null.
  EXPECT_EQ(UITools::CtrlParent(&container), nullptr);
  const auto r = UITools::MyRect::WithWidthHeight(20, 100, 200, 8);
  // The right edge is left plus width, 20 + 200, one more than QRect::right() would give.
  EXPECT_EQ(r.right, 220);
  EXPECT_EQ(r.bottom, 108);
  EXPECT_EQ(r.Width(), 200);
  EXPECT_EQ(r.Height(), 8);
}

TEST(ControlGeometry, WindowFontsAndInputHeights) {
  QWidget window;
  auto* label = new QLabel("x", &window);
  auto* small = new FlowSmallLabel("y", &window);
  auto* input = new QLineEdit(&window);
  input->setGeometry(10, 40, 100, 22);
  auto* button = new QPushButton("b", &window);

  UITools::SetTextFonts(&window, "", 0, 10, 0, true, "", 11);
  EXPECT_EQ(small->font().pixelSize(), 10);
  // Growing from 22 to 26 moves the input up by half the difference, 2 px, so its middle stays at
  // 51.
  EXPECT_EQ(input->geometry(), QRect(10, 38, 100, 26));
  UITools::SetTextFonts(&window, "-", 13, 9, 14, false, "", 11);
  EXPECT_EQ(label->font().pixelSize(), 13);
  EXPECT_EQ(small->font().pixelSize(), 9);
  EXPECT_EQ(input->font().pixelSize(), 14);
  EXPECT_EQ(button->font().pixelSize(), 13);
  // The way back undoes both steps: 4 px lower in height and 2 px down.
  EXPECT_EQ(input->geometry(), QRect(10, 40, 100, 22));
  UITools::SetTextFonts(&window, "-", -1, -1, -1, false, "", 11);
  EXPECT_EQ(label->font().pixelSize(), 13) << "negative sizes keep";

  input->setGeometry(10, 40, 100, 30);
  UITools::SwitchControlHeight(input, 22, 26, false);
  // The shift is half the difference of the two given heights, (26 - 22) / 2 = 2. It does not
  // depend on the actual height of 30, which would give 4.
  EXPECT_EQ(input->geometry(), QRect(10, 42, 100, 22));
  UITools::SwitchControlHeight(input, 22, 26, false);
  // A control that already has the wanted height stays put, so repeated calls do not make it
  // drift.
  EXPECT_EQ(input->geometry(), QRect(10, 42, 100, 22));
  input->setGeometry(10, 40, 100, 26);
  UITools::SwitchControlHeight(input, 22, 26, true);
  EXPECT_EQ(input->height(), 26);
}

// The small size the preferences give is the size at the designed font
// (9 pt): the small print grows and shrinks with the application font, as
// its other text does; what the preference holds is never changed.
TEST(ControlGeometry, TheSmallSizeFollowsTheApplicationFont) {
  // The preferences are shared by the whole process; the guard removes the value even when a check
  // ends the test early.
  const auto restore = qScopeGuard([] { App::Prefs().Remove(PrefKey::SmallFontSize); });
  struct Case {
    int points, stored, expected;
  };
  // The expected size is stored size x points / 9, rounded: 10 x 17 / 9 = 18.9 gives 19, 10 x 7 /
  // 9 = 7.8 gives 8, and 12 x 17 / 9 = 22.7 gives 23.
  const Case cases[] = {
      {9, 0, 10},  {17, 0, 19},  {12, 0, 13}, {7, 0, 8},  // 0: nothing stored, the default 10
      {9, 12, 12}, {17, 12, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.points << " pt, stored " << c.stored);
    if (c.stored)
      App::Prefs().SetValue(PrefKey::SmallFontSize, int64_t(c.stored));
    else
      App::Prefs().Remove(PrefKey::SmallFontSize);
    // The widgets are made inside the callback so that they take up the application font in force
    // there.
    zvgui::AtFontSizes({c.points}, [&](int) {
      QWidget window;
      auto* small = new FlowSmallLabel("y", &window);
      auto* check = new SmallCheckBox("z", &window);
      auto* label = new QLabel("x", &window);
      UITools::SetTextFontsFromPrefs(&window);
      EXPECT_EQ(small->font().pixelSize(), c.expected);
      EXPECT_EQ(check->font().pixelSize(), c.expected);
      EXPECT_EQ(label->font().pointSize(), c.points) << "the normal size is the desktop's";
    });
  }
}

// ---- saving a search

struct ResponderScope {
  // Installs an answer for dialogs that holds for the whole process, so that no test waits for a
  // user.
  explicit ResponderScope(UI::DialogResponder r) { UI::SetDialogResponderForTesting(std::move(r)); }
  // The responders capture locals of their test by reference; one left installed would refer to
  // variables that are gone.
  ~ResponderScope() { UI::SetDialogResponderForTesting({}); }
};

// The copy relaunched as root saves with its user's identity: its dialog
// opens in that user's documents folder (as the user's own list names it),
// else in the user's home, never in root's, where nothing could be saved.
TEST(SaveSearch, TheRootCopysDialogOpensInTheUsersDocuments) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  // A user of this system whose home folder exists (the system's own users
  // have one: /usr/sbin, /bin, ...).
  uid_t user = 0;
  std::string usersHome;
  ::setpwent();
  // Zero means "none found yet" and also ends no search early, since uid 0 itself is passed over.
  // The first match stops the loop.
  for (const passwd* pw = ::getpwent(); pw && !user; pw = ::getpwent()) {
    struct stat st {};
    if (pw->pw_uid != 0 && pw->pw_dir && ::stat(pw->pw_dir, &st) == 0 && S_ISDIR(st.st_mode) &&
        std::string(pw->pw_dir) != "/") {
      user = pw->pw_uid;
      // Copied at once, because the passwd record belongs to the C library and the next call may
      // overwrite it.
      usersHome = pw->pw_dir;
    }
  }
  ::endpwent();
  if (!user) GTEST_SKIP() << "no user with a home folder here";
  zvtest::TempTree tree;
  ASSERT_EQ(::chown(tree.root().c_str(), user, user), 0);
  tree.dir("conf").dir("My Papers");
  for (const char* d : {"conf", "My Papers"}) ASSERT_EQ(::chown(tree.path(d).c_str(), user, user), 0);
  const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(tree.path("conf")));
  // pkexec sets this variable to the uid of the user who called it, so the process now looks like
  // the copy relaunched as root.
  qputenv("PKEXEC_UID", QByteArray::number(user));
  // Builds a new dialog on each call, so the folder is looked up again after the list has been
  // written.
  const auto dialogFolder = [] {
    std::unique_ptr<QFileDialog> dialog(UI::MakeSaveSearchDialog(nullptr, SaveableSearchInfo::SavePlan{}));
    return dialog->directory().absolutePath().toStdString();
  };
  EXPECT_EQ(dialogFolder(), usersHome) << "no list of the user's folders: the user's home";
  // The desktop entry comes first, so taking simply the first folder in the list would fail the
  // check.
  tree.text("conf/user-dirs.dirs",
            "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"" + tree.path("My Papers") + "\"\n");
  ASSERT_EQ(::chown(tree.path("conf/user-dirs.dirs").c_str(), user, user), 0);
  EXPECT_EQ(dialogFolder(), tree.path("My Papers"));
  // Other tests in this process must not run under the borrowed identity.
  qunsetenv("PKEXEC_UID");
  qputenv("XDG_CONFIG_HOME", oldConfig);
}

TEST(SaveSearch, TheDialogThenTheQuestionThenTheWrite) {
  zvtest::TempTree tree;
  const std::string target = tree.path("My Search.zvn");
  QStringList asked;
  int autoStartAnswer = 1;
  ResponderScope scope([&](QDialog* d) -> std::optional<int> {
    if (auto* fd = qobject_cast<QFileDialog*>(d)) {
      asked << "file";
      // Stands in for the user's choice of a file before the dialog is accepted.
      fd->selectFile(QString::fromStdString(target));
      return QDialog::Accepted;
    }
    if (qobject_cast<QMessageBox*>(d)) {
      asked << "question";
      // Read through the reference at each question, so changing the variable later changes the
      // answer.
      return autoStartAnswer;
    }
    return std::nullopt;
  });
  QWidget window;
  auto info = std::make_shared<SaveableSearchInfo>();
  info->SetTitle("My Search");
  int calls = 0;
  bool written = false, saved = false;
  UI::SaveSearch(&window, info, true, false, true, [&](bool w, bool s) {
    ++calls;
    written = w;
    saved = s;
  });
  // The dialogs are asynchronous, so SaveSearch may return before the callback has run; this waits
  // while events are processed.
  QTRY_COMPARE(calls, 1);
  EXPECT_EQ(asked, QStringList({"file", "question"}));
  EXPECT_TRUE(written);
  EXPECT_TRUE(saved);
  EXPECT_EQ(info->SavedSearchFile, target);
  EXPECT_TRUE(info->SavedAutoStart);
  EXPECT_EQ(::access(target.c_str(), F_OK), 0);

  // Cancel at the question: nothing changes.
  autoStartAnswer = 2;
  asked.clear();
  // Reset after the first save, or the check that Cancel leaves it alone would prove nothing.
  info->SavedAutoStart = false;
  UI::SaveSearch(&window, info, true, false, true, [&](bool w, bool) {
    ++calls;
    written = w;
  });
  // Cancelling still calls back, with written false, so a caller can rely on getting an answer.
  QTRY_COMPARE(calls, 2);
  EXPECT_FALSE(written);
  EXPECT_FALSE(info->SavedAutoStart);

  // A document with a file saves without asking.
  asked.clear();
  UI::SaveSearch(&window, info, false, false, true, [&](bool w, bool) {
    ++calls;
    written = w;
  });
  // Checked without waiting: with no dialog to show, the callback runs before SaveSearch returns.
  EXPECT_EQ(calls, 3);
  EXPECT_TRUE(written);
  EXPECT_TRUE(asked.isEmpty());
}

// A failed save names its file as every name is shown.
TEST(SaveSearch, AFailedSaveNamesTheFilePrinted) {
  zvtest::TempTree tree;
  const std::string file = tree.path("odd \xE2\x80\xAEnvz.txt");
  tree.dir("odd \xE2\x80\xAEnvz.txt");  // a folder where the file would go: the write fails
  QString said;
  ResponderScope scope([&](QDialog* d) -> std::optional<int> {
    if (auto* box = qobject_cast<QMessageBox*>(d)) said = box->text();
    return 1;
  });
  QWidget window;
  auto info = std::make_shared<SaveableSearchInfo>();
  info->SetTitle("odd");
  // With a file already set and the first flag false, no file dialog comes up and the write goes
  // straight to this path.
  info->SavedSearchFile = file;
  // Starts as true, so the false checked below must come from the callback.
  bool written = true;
  UI::SaveSearch(&window, info, false, false, false, [&](bool w, bool) { written = w; });
  EXPECT_FALSE(written);
  // The message box may appear only after the callback, so its text is waited for.
  ZV_TRY_VERIFY(!said.isEmpty());
  EXPECT_EQ(said, Tr::Save_failed_to() + UITools::PrintedName(file));
}

}  // namespace
