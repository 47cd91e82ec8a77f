// In the root copy, a name the search finds in the user's folder that is a
// link to root's picture, text or desktop entry shows none of them: the
// icon grid's picture, the preview panel's text and picture and the desktop
// entry's icon are read through the link as the user, who may not read
// them. Root's own files found in root's folder, and the user's own
// through a link, still show. The drop is made in a forked child, as the
// root copy makes it at its start; it needs root, and the test skips
// without it.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QString>
#include <QTest>

#include <QDeadlineTimer>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "RootCopyReaders.h"
#include "fs/FolderItem.h"
#include "fs/IconNames.h"
#include "fs/pictures/Icons.h"
#include "fs/pictures/MacIcon.h"
#include "platform/Privileges.h"
#include "windows/results/QuickLookPanel.h"
#include "zvgui/peers/QuickLookPanelPeer.h"
#include "zvtest/ChildReport.h"
#include "zvtest/TempTree.h"

namespace {

constexpr uid_t kUser = 65534;

QRgb middle(const QImage& img) { return img.isNull() ? 0 : img.pixel(img.width() / 2, img.height() / 2); }
bool isRed(const QImage& img) { return !img.isNull() && middle(img) == qRgb(255, 0, 0); }
bool isBlue(const QImage& img) { return !img.isNull() && middle(img) == qRgb(0, 0, 255); }

// The grid's picture of a found item, as its collector makes it.
QImage gridPicture(const std::string& path) {
  return zvapp::OnReader([&] {
    MacIcon::Ptr icon = MacIcon::NewIconFromFileWithPreview(FolderItem(path));
    icon->SetSize(48);
    return icon->AsPicture();
  });
}

// The preview panel on a found item, once it has loaded what it shows.
struct Preview {
  QuickLookPanel::Mode mode = QuickLookPanel::Mode::Empty;
  QString text;
  QImage image;
};
Preview preview(const std::string& path) {
  QuickLookPanel::ShowFiles({FolderItem(path)}, nullptr);
  QuickLookPanel* p = QuickLookPanel::Current();
  Preview out;
  if (!p) return out;
  // A picture is decoded on a pool thread: wait for it or for the facts
  // shown instead.
  QDeadlineTimer deadline(20000);
  while (p->CurrentMode() == QuickLookPanel::Mode::Image && p->ImageShown().isNull() && !deadline.hasExpired())
    QTest::qWait(10);
  out.mode = p->CurrentMode();
  out.text = TestPeer<QuickLookPanel>::TextShown(*p);
  out.image = p->ImageShown().toImage();
  return out;
}

class RootCopyFoundLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the drop is made from root: run the test as root to check it";
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
    GTEST_SKIP() << "ThreadSanitizer runs a thread of its own in a forked child, which the drop refuses";
#endif
#endif
    ASSERT_EQ(::chown(t.root().c_str(), 0, 0), 0);
    ::chmod(t.root().c_str(), 0755);
    // Root's, in a folder only root may enter: a picture and a text the user
    // must never see, a desktop entry naming an icon, and root's own picture
    // and text, which the search finds there and shows.
    t.dir("vault");
    ASSERT_TRUE(zvapp::Solid(Qt::red).save(QString::fromStdString(t.path("vault/secret.png")), "PNG"));
    ASSERT_TRUE(zvapp::Solid(Qt::blue).save(QString::fromStdString(t.path("vault/own.png")), "PNG"));
    t.text("vault/secret.txt", "root's secret text\n").text("vault/own.txt", "root's own text\n");
    t.text("vault/entry.desktop", "[Desktop Entry]\nType=Application\nName=Root's\nIcon=zv-roots-entry-icon\n");
    for (const char* f :
         {"vault/secret.png", "vault/own.png", "vault/secret.txt", "vault/own.txt", "vault/entry.desktop"})
      t.chmod(f, 0600);
    t.chmod("vault", 0700);
    // The user's folder, where the search looks: links to each of root's,
    // and a link to the user's own picture.
    t.dir("home");
    ASSERT_TRUE(zvapp::Solid(Qt::blue).save(QString::fromStdString(t.path("home/mine.png")), "PNG"));
    t.link("home/lp-pic.png", t.path("vault/secret.png"))
        .link("home/lp-notes.txt", t.path("vault/secret.txt"))
        .link("home/lp-entry.desktop", t.path("vault/entry.desktop"))
        .link("home/to-mine.png", "mine.png");
    for (const std::string& p : t.list())
      if (p.rfind("home", 0) == 0) ASSERT_EQ(::lchown(t.path(p).c_str(), kUser, kUser), 0) << p;
    ASSERT_EQ(::chown(t.path("home").c_str(), kUser, kUser), 0);
  }

  bool start(std::string& report) {
    ::setenv("HOME", t.path("home").c_str(), 1);
    if (!zvapp::DropAsTheRootCopy(kUser, report)) return false;
    Icons::ClearCache();
    return true;
  }

  zvtest::TempTree t;
};

TEST_F(RootCopyFoundLinks, ALinkShowsOnlyWhatTheUserCouldRead) {
  const std::string report = zvtest::ChildReport(
      [&](std::string& report) {
        if (!start(report)) return;
        // The icon grid.
        if (isRed(gridPicture(t.path("home/lp-pic.png")))) report += "the grid shows root's picture through a link\n";
        if (!isBlue(gridPicture(t.path("vault/own.png")))) report += "the grid no longer shows root's own picture\n";
        if (!isBlue(gridPicture(t.path("home/to-mine.png"))))
          report += "the grid no longer shows the user's picture through a link\n";
        // The desktop entry a found link leads to.
        for (const QString& n :
             zvapp::OnReader([&] { return Icons::IconNamesForPath(t.path("home/lp-entry.desktop")); }))
          if (n == QLatin1String("zv-roots-entry-icon")) report += "root's desktop entry read through a link\n";
        // The preview panel.
        const Preview notes = preview(t.path("home/lp-notes.txt"));
        if (notes.text.contains(QLatin1String("secret"))) report += "the preview shows root's text through a link\n";
        const Preview pic = preview(t.path("home/lp-pic.png"));
        if (isRed(pic.image)) report += "the preview shows root's picture through a link\n";
        if (preview(t.path("vault/own.txt")).text != QLatin1String("root's own text\n"))
          report += "the preview no longer shows root's own text\n";
        if (!isBlue(preview(t.path("vault/own.png")).image.scaled(48, 48)))
          report += "the preview no longer shows root's own picture\n";
        if (!isBlue(preview(t.path("home/to-mine.png")).image.scaled(48, 48)))
          report += "the preview no longer shows the user's picture through a link\n";
        QuickLookPanel::Close();
      },
      120);
  EXPECT_EQ(report, "");
}

}  // namespace
