// The preview panel: an image, a text, a PDF document and an unknown file;
// pictures made on pool threads that come back after the panel moved on or
// closed are dropped; one panel at a time, replaced rather than toggled; its
// own copy of the list; the close check waits until the panel was active
// once; a replaced panel's timer stops; where a panel opens for its window.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QScreen>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>

#include "windows/results/QuickLookPanel.h"
#include "zvgui/Wait.h"
#include "zvgui/peers/QuickLookPanelPeer.h"
#include "zvtest/TempTree.h"

namespace {

// Holds every preview job at its start until released (also when a check
// fails first, so no pool thread is left waiting).
class HeldJobs {
 public:
  HeldJobs() {
    TestPeer<QuickLookPanel>::SetPreviewGate([this, open = mOpen.get_future().share()] {
      ++mEntered;
      open.wait();
    });
  }
  ~HeldJobs() {
    Release();
    TestPeer<QuickLookPanel>::SetPreviewGate(nullptr);
  }
  int Entered() const { return mEntered; }
  void Release() {
    if (!mReleased) mOpen.set_value();
    mReleased = true;
  }

 private:
  std::promise<void> mOpen;
  std::atomic<int> mEntered{0};
  bool mReleased = false;
};

// A PDF document of `pages` pages (A6, a line of text on each).
void writePdf(const std::string& path, int pages) {
  QPdfWriter pdf(QString::fromStdString(path));
  pdf.setPageSize(QPageSize(QPageSize::A6));
  QPainter g(&pdf);
  for (int i = 0; i < pages; ++i) {
    if (i > 0) pdf.newPage();
    g.drawText(QPointF(100, 200), QString("page %1").arg(i + 1));
  }
}

class QuickLookTest : public ::testing::Test {
 protected:
  void TearDown() override {
    QuickLookPanel::Close();
    QuickLookPanel::Close();  // twice: nothing
    ZV_TRY_VERIFY(QuickLookPanel::Current() == nullptr);
  }
  zvtest::TempTree tree;
};

TEST_F(QuickLookTest, PreviewsAnImageATextAndAnUnknownFile) {
  QImage img(1600, 900, QImage::Format_RGB32);
  img.fill(Qt::darkCyan);
  ASSERT_TRUE(img.save(QString::fromStdString(tree.path("photo.png"))));
  tree.file("notes.txt", 0);
  { std::ofstream(tree.path("notes.txt")) << "first line\nsecond line\n"; }
  tree.file("blob.zvunknown", 0);
  { std::ofstream(tree.path("blob.zvunknown"), std::ios::binary) << std::string("\x01\x02\x03\x00\xff", 5); }

  QuickLookPanel::ShowFiles({FolderItem(tree.path("photo.png"))}, nullptr);
  QuickLookPanel* p = QuickLookPanel::Current();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->CurrentMode(), QuickLookPanel::Mode::Image);
  ZV_TRY_VERIFY(!p->ImageShown().isNull());
  EXPECT_LE(p->ImageShown().width(), 760);  // scaled to fit
  EXPECT_EQ(p->ImageShown().width() * 900 / 1600, p->ImageShown().height());

  QuickLookPanel::ShowFiles({FolderItem(tree.path("notes.txt"))}, nullptr);
  p = QuickLookPanel::Current();
  EXPECT_EQ(p->CurrentMode(), QuickLookPanel::Mode::Text);
  EXPECT_EQ(TestPeer<QuickLookPanel>::TextShown(*p), "first line\nsecond line\n");

  QuickLookPanel::ShowFiles({FolderItem(tree.path("blob.zvunknown"))}, nullptr);
  p = QuickLookPanel::Current();
  EXPECT_EQ(p->CurrentMode(), QuickLookPanel::Mode::Info);
  EXPECT_TRUE(TestPeer<QuickLookPanel>::InfoText(*p).startsWith("blob.zvunknown\n"))
      << TestPeer<QuickLookPanel>::InfoText(*p).toStdString();

  QuickLookPanel::ShowFiles({}, nullptr);  // an empty list opens an empty panel
  EXPECT_EQ(QuickLookPanel::Current()->CurrentMode(), QuickLookPanel::Mode::Empty);
  EXPECT_TRUE(QuickLookPanel::Current()->Files().empty());
}

TEST_F(QuickLookTest, OnePanelWithItsOwnListAndAStaleOnesTimerStopped) {
  tree.file("a.txt", 3);
  tree.file("b.txt", 3);
  std::vector<FolderItem> files{FolderItem(tree.path("a.txt")), FolderItem(tree.path("b.txt"))};
  QuickLookPanel::ShowFiles(files, nullptr);
  QPointer<QuickLookPanel> first = QuickLookPanel::Current();
  ASSERT_TRUE(first);
  EXPECT_TRUE(TestPeer<QuickLookPanel>::CloseCheckRunning(*first));
  files.clear();  // the caller's list changes: the panel's does not
  EXPECT_EQ(first->Files().size(), 2u);
  // Showing again replaces the panel; the old one's check stops at once.
  QuickLookPanel::ShowFiles({FolderItem(tree.path("b.txt"))}, nullptr);
  EXPECT_NE(QuickLookPanel::Current(), first.data());
  if (first) {
    EXPECT_FALSE(TestPeer<QuickLookPanel>::CloseCheckRunning(*first));
  }
  ZV_TRY_VERIFY(first.isNull());
}

TEST_F(QuickLookTest, TheCloseCheckWaitsUntilThePanelWasActive) {
  tree.file("a.txt", 3);
  QWidget other;
  other.show();
  QuickLookPanel::ShowFiles({FolderItem(tree.path("a.txt"))}, nullptr);
  QPointer<QuickLookPanel> p = QuickLookPanel::Current();
  ASSERT_TRUE(p);
  // Another window is active and the panel never was: it stays open.
  other.activateWindow();
  QApplication::setActiveWindow(&other);
  if (!TestPeer<QuickLookPanel>::WasActive(*p)) {
    p->checkClose();
    EXPECT_EQ(QuickLookPanel::Current(), p.data());
  }
  // Once active, losing the activation closes it.
  QApplication::setActiveWindow(p);
  ZV_TRY_VERIFY(TestPeer<QuickLookPanel>::WasActive(*p));
  QApplication::setActiveWindow(&other);
  ZV_TRY_VERIFY(QuickLookPanel::Current() == nullptr);
}

TEST_F(QuickLookTest, PreviewsTheFirstPagesOfAPdfDocument) {
  if (!QuickLookPanel::PdfSupported()) GTEST_SKIP() << "built without Qt PDF";
  writePdf(tree.path("two.pdf"), 2);
  writePdf(tree.path("many.pdf"), QuickLookPanel::kPdfPages + 3);
  QuickLookPanel::ShowFiles({FolderItem(tree.path("two.pdf"))}, nullptr);
  QuickLookPanel* p = QuickLookPanel::Current();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->CurrentMode(), QuickLookPanel::Mode::Pdf);
  ZV_TRY_EQ(p->PdfPagesShown(), 2);
  const QPixmap two = TestPeer<QuickLookPanel>::PdfShown(*p);
  EXPECT_EQ(two.width(), 760);
  EXPECT_GT(two.height(), 2 * 760);  // two portrait pages

  p->PreviewFile(FolderItem(tree.path("many.pdf")));
  EXPECT_EQ(p->PdfPagesShown(), 0);
  ZV_TRY_EQ(p->PdfPagesShown(), QuickLookPanel::kPdfPages);

  // Not a document after all: the large icon with name, size and kind.
  { std::ofstream(tree.path("broken.pdf")) << "%PDF-1.4 and nothing more"; }
  p->PreviewFile(FolderItem(tree.path("broken.pdf")));
  ZV_TRY_VERIFY(p->CurrentMode() == QuickLookPanel::Mode::Info);
  EXPECT_TRUE(TestPeer<QuickLookPanel>::InfoText(*p).startsWith("broken.pdf\n"))
      << TestPeer<QuickLookPanel>::InfoText(*p).toStdString();
}

TEST_F(QuickLookTest, APictureForAPanelThatMovedOnOrClosedIsDropped) {
  writePdf(tree.path("doc.pdf"), 1);
  QImage img(300, 200, QImage::Format_RGB32);
  img.fill(Qt::darkRed);
  ASSERT_TRUE(img.save(QString::fromStdString(tree.path("photo.png"))));
  { std::ofstream(tree.path("notes.txt")) << "plain\n"; }
  const std::string slow = QuickLookPanel::PdfSupported() ? "doc.pdf" : "photo.png";

  {
    // The panel moves on to a text while the first file is still rendering.
    HeldJobs held;
    QuickLookPanel::ShowFiles({FolderItem(tree.path(slow))}, nullptr);
    QuickLookPanel* p = QuickLookPanel::Current();
    ASSERT_NE(p, nullptr);
    ZV_TRY_EQ(held.Entered(), 1);
    p->PreviewFile(FolderItem(tree.path("notes.txt")));
    EXPECT_EQ(p->CurrentMode(), QuickLookPanel::Mode::Text);
    const int dropped = TestPeer<QuickLookPanel>::DroppedPreviews();
    held.Release();
    ZV_TRY_EQ(TestPeer<QuickLookPanel>::DroppedPreviews(), dropped + 1);
    EXPECT_EQ(p->CurrentMode(), QuickLookPanel::Mode::Text);
    EXPECT_EQ(TestPeer<QuickLookPanel>::TextShown(*p), "plain\n");
    EXPECT_EQ(p->PdfPagesShown(), 0);
    EXPECT_TRUE(p->ImageShown().isNull());
  }
  {
    // The panel closes while an image and (when built with it) a PDF are
    // being made.
    HeldJobs held;
    QuickLookPanel::ShowFiles({FolderItem(tree.path("photo.png"))}, nullptr);
    QuickLookPanel::ShowFiles({FolderItem(tree.path(slow))}, nullptr);
    QPointer<QuickLookPanel> p = QuickLookPanel::Current();
    ZV_TRY_EQ(held.Entered(), 2);
    QuickLookPanel::Close();
    ZV_TRY_VERIFY(p.isNull());
    const int dropped = TestPeer<QuickLookPanel>::DroppedPreviews();
    held.Release();
    ZV_TRY_EQ(TestPeer<QuickLookPanel>::DroppedPreviews(), dropped + 2);
  }
}

}  // namespace

TEST(QuickLookPlace, ThePanelOpensOnTheScreenHoldingMostOfItsWindow) {
  const QRect left(0, 0, 1600, 1000), right(1600, 0, 1280, 800);
  const QSize panel(800, 600);
  struct Case {
    const char* what;
    QRect window;
    std::vector<QRect> screens;
    QPoint at;
  };
  const Case cases[] = {
      {"centred on a window in the middle", QRect(300, 200, 1001, 601), {left}, QPoint(400, 200)},
      {"a window at the top-left corner, its frame off the screen", QRect(-5, -18, 760, 460), {left}, QPoint(0, 0)},
      {"a window at the bottom-right corner", QRect(1300, 800, 760, 460), {left}, QPoint(800, 400)},
      {"mostly on the right screen", QRect(1500, 100, 760, 460), {left, right}, QPoint(1600, 29)},
      {"mostly on the left screen", QRect(1200, 100, 760, 460), {left, right}, QPoint(800, 29)},
      {"a panel larger than the screen keeps its top-left on it",
       QRect(0, 0, 300, 200),
       {QRect(0, 0, 640, 480)},
       QPoint(0, 0)},
      {"a window on no screen goes to the first", QRect(5000, 5000, 400, 300), {left, right}, QPoint(800, 400)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(QuickLookPanel::PlaceOnScreen(c.window, panel, c.screens), c.at);
  }
}

TEST_F(QuickLookTest, APanelForAWindowAtTheTopLeftCornerOpensOnTheScreen) {
  struct Host : ResultsViewHost {
    QWidget window;
    void RefreshCurrentView(bool) override {}
    QWidget* HostWidget() override { return &window; }
    void UpdateIfItemsChanged(SharedItems, bool, bool) override {}
  } host;
  host.window.setGeometry(-5, -18, 700, 400);
  tree.file("a.txt", 3);
  QuickLookPanel::ShowFiles({FolderItem(tree.path("a.txt"))}, &host);
  QuickLookPanel* p = QuickLookPanel::Current();
  ASSERT_NE(p, nullptr);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_GE(p->pos().x(), screen.left());
  EXPECT_GE(p->pos().y(), screen.top());
}
