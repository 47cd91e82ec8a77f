// The about window, the rate prompt, the information window's placement and
// fitting, and the hyperlink label.
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest/QTest>
#include <cstdlib>
#include <vector>
#include <gtest/gtest.h>

#include "core/AppServices.h"
#include "core/SmartPreferences.h"
#include "ui/AboutWin.h"
#include "ui/InfoWindow.h"
#include "ui/PleaseRateThisAppWin.h"
#include "ui/ShowURLText.h"
#include "zv/Version.h"
#include "zvgui/AtFontSizes.h"
#include "zvgui/peers/ShowURLTextPeer.h"

namespace {

// Follows one window through its life: shown, asked for again, closed, then made anew by the next
// Instance call. Each stage relies on the one before it.
TEST(AboutWin, OneWindowRaisedAgainWithItsTexts) {
  AboutWin::ShowInstance();
  AboutWin* first = AboutWin::Instance();
  // Asserted rather than expected, because the lines below dereference the pointer.
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(first->windowTitle(), "About Zelvane");
  EXPECT_EQ(first->size(), QSize(294, 440));
  EXPECT_EQ(first->versionLbl->text(), QStringLiteral("v") + ZV_SHORT_VERSION);
  EXPECT_EQ(first->thanksLbl->text(), "Many Thanks To:");
  EXPECT_EQ(first->Label1->text(), "Zelvane");
  // Compared with the version of Qt loaded at run time, so the test does not depend on a
  // particular release.
  EXPECT_TRUE(first->veskLbl->text().endsWith(QLatin1Char(' ') + QString::fromLatin1(qVersion())));
  EXPECT_FALSE(first->appIcon->pixmap().isNull()) << "the generic icon when the icon file is missing";
  EXPECT_EQ(first->appIcon->pixmap().width(), 64);

  AboutWin::ShowInstance();
  EXPECT_EQ(AboutWin::Instance(), first) << "a second request reaches the same window";
  int aboutWindows = 0;
  // Counting the top-level widgets would also reveal a stray second window that Instance() does
  // not return.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<AboutWin*>(w)) ++aboutWindows;
  EXPECT_EQ(aboutWindows, 1);

  // The QPointer turns null when the window is destroyed. That may need the event loop to run,
  // hence the wait; first must not be used after it.
  QPointer<AboutWin> gone(first);
  EXPECT_TRUE(first->FileClose());
  QTRY_VERIFY(gone.isNull());
  AboutWin* fresh = AboutWin::Instance();
  // Not compared with first: the new window may be given the freed address.
  EXPECT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->versionLbl->text(), QStringLiteral("v") + ZV_SHORT_VERSION);
  // A picture is written only when ZV_SCREENSHOT_DIR is set; ordinary runs leave no file behind.
  if (const char* dir = std::getenv("ZV_SCREENSHOT_DIR")) {
    QDir().mkpath(dir);
    EXPECT_TRUE(fresh->grab().save(QDir(dir).filePath("about-window.png")));
  }
  fresh->close();
}

// At the designed font the designed box and its 11-px texts; at a larger
// font the texts grow with it (the small ones too) and the box around them:
// every text whole, none over another, all inside the box, the box on its
// screen.
TEST(AboutWin, ItsTextsFollowTheFont) {
  zvgui::AtFontSizes({9, 17}, [](int points) {
    AboutWin* about = AboutWin::Instance();
    const int body = points == 9 ? 11 : 21;  // 11 x 17 / 9, rounded
    if (points == 9) {
      EXPECT_EQ(about->size(), QSize(294, 440));
      EXPECT_EQ(about->credits->geometry(), QRect(20, 167, 254, 188));
      EXPECT_EQ(about->Label3->geometry(), QRect(20, 408, 254, 20));
    }
    // Listed from top to bottom, because the loop below checks each text against the one after it.
    // A label added to the window belongs at its vertical place in this list.
    const std::vector<QLabel*> texts = {about->Label1,  about->versionLbl, about->thanksLbl, about->credits,
                                        about->veskLbl, about->Label5,     about->Label3};
    // Label1 is left out here, so its pixel size is not tied to the body size. The cast gives the
    // braced list the single element type that a range-for needs.
    for (QLabel* t : {about->versionLbl, about->thanksLbl, about->credits, about->veskLbl, about->Label5,
                      static_cast<QLabel*>(about->Label3)})
      EXPECT_EQ(t->font().pixelSize(), body) << t->text().toStdString();
    const QRect inside(QPoint(0, 0), about->size());
    for (size_t i = 0; i < texts.size(); ++i) {
      const QLabel* t = texts[i];
      SCOPED_TRACE(t->text().toStdString());
      EXPECT_TRUE(inside.contains(t->geometry()));
      ASSERT_TRUE(t->wordWrap()) << "measured by its wrapped height";
      EXPECT_GE(t->height(), t->heightForWidth(t->width())) << "lines cut";
      if (i + 1 < texts.size()) {
        // The line boxes may touch at the designed font, as designed; a grown
        // text keeps clear of the next.
        const int next = texts[i + 1]->y();
        EXPECT_LE(t->y() + t->heightForWidth(t->width()), next) << "over the next text";
      }
    }
    EXPECT_LE(about->width(), QGuiApplication::primaryScreen()->availableGeometry().width());
    EXPECT_LE(about->height(), QGuiApplication::primaryScreen()->availableGeometry().height());
    // Waiting for the window to be destroyed makes the next font size start with a newly built
    // one, not one laid out for the size before.
    QPointer<AboutWin> gone(about);
    about->FileClose();
    QTRY_VERIFY(gone.isNull());
  });
}

// The order matters: the refused call with the mode off must not use up the one showing allowed
// per run. For the same reason this test needs a process in which the prompt has not yet been
// shown this way.
TEST(RatePrompt, OnlyInTheTestModeOnceAndInert) {
  App::Prefs().SetValue("LocalizationTestMode", false);
  EXPECT_FALSE(PleaseRateThisAppWin::ShowIfInTestMode());
  App::Prefs().SetValue("LocalizationTestMode", true);
  EXPECT_TRUE(PleaseRateThisAppWin::ShowIfInTestMode());
  EXPECT_FALSE(PleaseRateThisAppWin::ShowIfInTestMode()) << "once per run";

  PleaseRateThisAppWin* prompt = PleaseRateThisAppWin::Instance();
  EXPECT_TRUE(prompt->isVisible());
  EXPECT_EQ(prompt->windowTitle(), "Please rate Zelvane");
  EXPECT_EQ(prompt->size(), QSize(503, 148));
  EXPECT_TRUE(prompt->Label2->text().startsWith("Do you like Zelvane? \n\nIf so,"));
  EXPECT_EQ(prompt->rateNowBut->text(), "Rate Now");
  EXPECT_EQ(prompt->maybeLaterBut->text(), "Maybe Later");
  EXPECT_EQ(prompt->doNotRateBut->text(), "Do Not Rate");
  const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
  // QRect::right() is the last column inside, one less than left plus width, hence the + 1 on both
  // sides. On a screen area 800 wide starting at 0, the window must end at 770 and so start at
  // 267.
  EXPECT_EQ(prompt->geometry().right() + 1, avail.right() + 1 - 30);
  EXPECT_EQ(prompt->geometry().top(), avail.top() + 30);

  for (QPushButton* b : {prompt->rateNowBut, prompt->maybeLaterBut, prompt->doNotRateBut}) b->click();
  EXPECT_TRUE(prompt->isVisible()) << "the buttons do nothing";
  EXPECT_EQ(prompt->size(), QSize(503, 148));
  prompt->FileClose();
  // The preferences are reached through App::Prefs() by other tests too, so the mode is switched
  // off again.
  App::Prefs().SetValue("LocalizationTestMode", false);
}

// At the designed font the designed size; at a large one every button shows
// its whole caption and line, the text its wrapped lines, all inside the
// window.
TEST(RatePrompt, FitsItsFont) {
  zvgui::AtFontSizes({9, 17}, [](int points) {
    // Taken from Instance() directly, since ShowIfInTestMode shows the prompt just once per run
    // and another test may have used that up.
    PleaseRateThisAppWin* prompt = PleaseRateThisAppWin::Instance();
    const QRect inside(QPoint(0, 0), prompt->size());
    if (points == 9) EXPECT_EQ(prompt->size(), QSize(503, 148));
    EXPECT_GE(prompt->Label2->height(), prompt->Label2->heightForWidth(prompt->Label2->width()));
    EXPECT_TRUE(inside.contains(prompt->Label2->geometry()));
    for (QPushButton* b : {prompt->rateNowBut, prompt->maybeLaterBut, prompt->doNotRateBut}) {
      SCOPED_TRACE(b->text().toStdString());
      EXPECT_GE(b->height(), b->fontMetrics().height() + 8);
      EXPECT_GE(b->width(), b->sizeHint().width());
      EXPECT_TRUE(inside.contains(b->geometry()));
      EXPECT_GT(b->y(), prompt->Label2->geometry().bottom());
    }
    // From left to right: Do Not Rate, Maybe Later, Rate Now. As right() is the last column inside
    // a button, the strict comparison lets neighbours touch but not overlap.
    EXPECT_LT(prompt->doNotRateBut->geometry().right(), prompt->maybeLaterBut->x());
    EXPECT_LT(prompt->maybeLaterBut->geometry().right(), prompt->rateNowBut->x());
    QPointer<PleaseRateThisAppWin> gone(prompt);
    prompt->FileClose();
    QTRY_VERIFY(gone.isNull());
  });
}

TEST(InfoWindow, AdjustLabelHeightFitsTheWindowToTheWrappedText) {
  InfoWindow window;
  window.resize(300, 200);
  auto* label = new QLabel(&window);
  label->setGeometry(10, 10, 120, 84);
  label->setWordWrap(true);
  label->setText("A text long enough to wrap over several lines of a narrow label, and then some more words.");
  // Measures the text independently of the window, at the label's width of 120 and with a height
  // too large to limit it.
  const QRectF box = QFontMetricsF(label->font()).boundingRect(QRectF(0, 0, 120, 1e6), Qt::TextWordWrap, label->text());
  const int needed = int(std::lround(box.height() * 1.15));
  window.AdjustLabelHeight(label);
  // The window changes by the difference between the needed height and the label's old 84. A text
  // box 100 high needs 115 with the factor 1.15, giving a window of 200 + 115 - 84 = 231.
  EXPECT_EQ(window.height(), 200 + needed - 84);
}

TEST(ShowURLText, ColoursCursorAndWhatAClickOpens) {
  QList<QUrl> opened;
  // Records the addresses instead of opening them. The lambda refers to the local list, so the
  // opener is reset at the end of the test, before that list is gone.
  TestPeer<ShowURLText>::SetOpener([&](const QUrl& u) { opened << u; });
  QWidget window;
  auto* link = new ShowURLText("Web site", "https://zelvane.example.org/", &window);
  link->setGeometry(10, 10, 120, 20);
  // Green is set first so that the check below can tell the label's own colour from one merely
  // left in place.
  QPalette designed = link->palette();
  designed.setColor(QPalette::WindowText, Qt::green);
  link->setPalette(designed);
  window.show();
  // rgb() carries alpha in its top byte; the mask drops it, so opaque green 0xFF00FF00 would
  // compare as 0x00FF00.
  EXPECT_EQ(link->TextColour().rgb() & 0xFFFFFF, ShowURLText::kRestColour) << "the design's colour is replaced";
  EXPECT_EQ(link->toolTip(), "https://zelvane.example.org/");
  EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);

  QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(0, 10));
  EXPECT_TRUE(opened.isEmpty()) << "the leftmost column does not count";

  // Press and release are sent apart so that the pressed colour can be seen between them. The
  // release at x 200 lies beyond the label's width of 120.
  QTest::mousePress(link, Qt::LeftButton, {}, QPoint(20, 10));
  EXPECT_EQ(link->TextColour().rgb() & 0xFFFFFF, ShowURLText::kPressedColour);
  QTest::mouseMove(link, QPoint(200, 10));
  QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(200, 10));
  EXPECT_EQ(link->TextColour().rgb() & 0xFFFFFF, ShowURLText::kRestColour);
  EXPECT_TRUE(opened.isEmpty()) << "released outside";

  QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(20, 10));
  // Asserted, because reading opened[0] from an empty list would be out of range.
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0], QUrl("https://zelvane.example.org/"));

  link->Action = [] { return true; };
  QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(20, 10));
  EXPECT_EQ(opened.size(), 1) << "the owner handled the click";
  // Cleared before the address checks: an Action still returning true would keep the count at 1
  // whatever the scheme, and the file check would prove nothing.
  link->Action = nullptr;

  link->URL = "file:///etc/passwd";
  QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(20, 10));
  EXPECT_EQ(opened.size(), 1) << "only http, https and mailto are opened";
  EXPECT_EQ(link->toolTip(), "https://zelvane.example.org/") << "the tool tip stays as opened";
  link->URL = "mailto:help@zelvane.example.org";
  QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(20, 10));
  // The count moving on to 2 shows that the link still works after the refused address.
  EXPECT_EQ(opened.size(), 2);
  TestPeer<ShowURLText>::SetOpener({});
}

}  // namespace
