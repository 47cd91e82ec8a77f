// The preview panel: an image, a text and an unknown file; one panel at a
// time, replaced rather than toggled; its own copy of the list; the close
// check waits until the panel was active once; a replaced panel's timer stops.
#include <QApplication>
#include <QImage>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <fstream>

#include "windows/results/QuickLookPanel.h"
#include "zvgui/Wait.h"
#include "zvtest/TempTree.h"

namespace {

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
  EXPECT_EQ(p->TextShown(), "first line\nsecond line\n");

  QuickLookPanel::ShowFiles({FolderItem(tree.path("blob.zvunknown"))}, nullptr);
  p = QuickLookPanel::Current();
  EXPECT_EQ(p->CurrentMode(), QuickLookPanel::Mode::Info);
  EXPECT_TRUE(p->InfoText().startsWith("blob.zvunknown\n")) << p->InfoText().toStdString();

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
  EXPECT_TRUE(first->CloseCheckRunning());
  files.clear();  // the caller's list changes: the panel's does not
  EXPECT_EQ(first->Files().size(), 2u);
  // Showing again replaces the panel; the old one's check stops at once.
  QuickLookPanel::ShowFiles({FolderItem(tree.path("b.txt"))}, nullptr);
  EXPECT_NE(QuickLookPanel::Current(), first.data());
  if (first) EXPECT_FALSE(first->CloseCheckRunning());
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
  if (!p->WasActive()) {
    p->checkClose();
    EXPECT_EQ(QuickLookPanel::Current(), p.data());
  }
  // Once active, losing the activation closes it.
  QApplication::setActiveWindow(p);
  ZV_TRY_VERIFY(p->WasActive());
  QApplication::setActiveWindow(&other);
  ZV_TRY_VERIFY(QuickLookPanel::Current() == nullptr);
}

}  // namespace
