// The preferences window and its special-folders sheet at a small and a
// large desktop font, on a small (540 x 720) and a large (1600 x 1000)
// screen: every label, check box, radio button, button and box title shows
// its text whole, inside the window (or the part of it that scrolls), and
// the window stays within its screen.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <cstdlib>

#include "zvgui/Wait.h"
#include "zvgui/peers/HotkeyRecorderPeer.h"

#include "core/AppServices.h"
#include "core/SmartPreferences.h"
#include "prefs/HotkeyRecorder.h"
#include "prefs/PrefsWin.h"
#include "prefs/VolumesSheet.h"
#include "ui/FlowPushButton.h"

namespace {

// The test's own screens: the offscreen platform reads them from this file.
// Set before main creates the application.
const bool kScreens = [] {
  ::setenv("QT_QPA_PLATFORM", "offscreen:configfile=" ZV_SOURCE_DIR "/tests/support/offscreen-540x720-1600x1000.json",
           1);
  return true;
}();

// What keeps `w` from showing its text whole, or empty. What lies in a
// scrolled part of the window counts as shown when it lies inside that part
// and the part is no wider than its view.
std::string cut(const QWidget* window, const QWidget* w) {
  const QWidget* within = window;
  for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
    if (auto* area = qobject_cast<const QScrollArea*>(p)) {
      if (area->widget()->width() > area->viewport()->width()) return "in a part wider than its view";
      within = area->widget();
    }
  const QRect inside(w->mapTo(within, QPoint()), w->size());
  if (!within->rect().contains(inside)) return "reaches past the window's edge";
  if (auto* group = qobject_cast<const QGroupBox*>(w)) {
    const int title = QFontMetrics(group->font()).horizontalAdvance(group->title()) + 16;
    return title <= group->width() ? "" : "its title is wider than the box";
  }
  if (w->hasHeightForWidth()) {
    if (w->heightForWidth(w->width()) > w->height()) return "its wrapped text is taller than it";
    if (w->minimumSizeHint().width() > w->width()) return "narrower than its least width";
    // No single word wider than the line.
    const QString text = qobject_cast<const QLabel*>(w) ? qobject_cast<const QLabel*>(w)->text()
                                                        : qobject_cast<const QAbstractButton*>(w)->text();
    for (const QString& word : text.split(QLatin1Char(' ')))
      if (w->fontMetrics().horizontalAdvance(word) > w->width()) return "a word wider than it";
    return "";
  }
  if (auto* button = qobject_cast<const QPushButton*>(w)) {
    const QSize text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
    if (text.width() + 8 > w->width() || text.height() > w->height()) return "its caption does not fit";
    return "";
  }
  const QSize hint = w->sizeHint();
  if (hint.width() > w->width()) return "narrower than its text";
  if (hint.height() > w->height()) return "lower than its text";
  return "";
}

class PrefsFit : public ::testing::Test {
 protected:
  void SetUp() override {
    App::Prefs().RemoveAll();
    TestPeer<HotkeyRecorder>::SetAgentPath("/bin/true");
    HotkeyRecorder::mChosenHotkey.reset();
    HotkeyRecorder::gDidCheck = true;
    PrefsWin::Hooks().updaterAvailable = [] { return true; };
    saved = QApplication::font();
  }
  void TearDown() override {
    if (PrefsWin* w = PrefsWin::Existing()) w->close();
    ZV_TRY_VERIFY(PrefsWin::Existing() == nullptr);
    QApplication::setFont(saved);
    PrefsWin::Hooks() = {};
    App::Prefs().RemoveAll();
  }
  // The preferences window shown near the top left of `avail` with the
  // application's font at `points`.
  PrefsWin* showOn(const QRect& avail, int points) {
    QFont font = saved;
    font.setPointSize(points);
    QApplication::setFont(font);
    PrefsWin* w = PrefsWin::Instance();
    w->move(avail.topLeft() + QPoint(20, 20));
    PrefsWin::ShowInstance();
    return w;
  }
  QFont saved;
};

TEST_F(PrefsFit, AtAnyFontEveryTextShowsWholeAndTheWindowStaysWithinItsScreen) {
  ASSERT_TRUE(kScreens);
  const QList<QScreen*> screens = QGuiApplication::screens();
  ASSERT_EQ(screens.size(), 2) << "the test's screens were not set up";
  for (QScreen* screen : screens) {
    for (int points : {9, 17}) {
      const QRect avail = screen->availableGeometry();
      SCOPED_TRACE(testing::Message() << points << " pt on " << avail.width() << " x " << avail.height());
      PrefsWin* w = showOn(avail, points);
      ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
      EXPECT_TRUE(avail.contains(w->frameGeometry())) << "the window past its screen's edge";
      EXPECT_GE(w->width(), PrefsWin::kWidth) << "narrower than designed";
      // On the large screen it all fits: nothing scrolls, nothing wraps.
      if (avail.height() >= 1000) {
        auto* area = w->findChild<QScrollArea*>();
        ASSERT_NE(area, nullptr);
        EXPECT_FALSE(area->verticalScrollBar()->isVisible()) << "a scroll bar where it all fits";
        for (QCheckBox* c : w->findChildren<QCheckBox*>())
          if (c->isVisibleTo(w))
            EXPECT_LE(c->sizeHint().width(), c->width()) << c->objectName().toStdString() << " wraps";
      }
      int checked = 0;
      for (QWidget* c : w->findChildren<QWidget*>()) {
        if (!c->isVisibleTo(w)) continue;
        const bool text = qobject_cast<QLabel*>(c) || qobject_cast<QAbstractButton*>(c) || qobject_cast<QGroupBox*>(c);
        if (!text) continue;
        if (auto* l = qobject_cast<QLabel*>(c); l && l->text().isEmpty()) continue;
        ++checked;
        const std::string why = cut(w, c);
        EXPECT_EQ(why, "") << c->objectName().toStdString() << " \"" << c->property("text").toString().toStdString()
                           << "\" " << c->width() << " x " << c->height();
      }
      EXPECT_GE(checked, 20) << "the window's texts were not found";
      w->close();
      ZV_TRY_VERIFY(PrefsWin::Existing() == nullptr);
    }
  }
}

TEST_F(PrefsFit, TheSpecialFoldersSheetShowsItsHeadingAndButtonsWholeAtAnyFont) {
  ASSERT_TRUE(kScreens);
  const QList<QScreen*> screens = QGuiApplication::screens();
  ASSERT_EQ(screens.size(), 2) << "the test's screens were not set up";
  for (QScreen* screen : screens) {
    for (int points : {9, 17}) {
      const QRect avail = screen->availableGeometry();
      SCOPED_TRACE(testing::Message() << points << " pt on " << avail.width() << " x " << avail.height());
      PrefsWin* w = showOn(avail, points);
      ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
      QPointer<VolumesSheet> sheet = VolumesSheet::Present(w, nullptr, nullptr);
      ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
      EXPECT_TRUE(avail.contains(sheet->frameGeometry())) << "the sheet past its screen's edge";
      EXPECT_GE(sheet->width(), VolumesSheet::kMinWidth);
      EXPECT_GE(sheet->height(), VolumesSheet::kMinHeight);
      const QFontMetrics heading(sheet->Label1->font());
      EXPECT_GE(sheet->Label1->height(), heading.height()) << "the heading lower than its line";
      // Where the screen has room, the heading keeps to one line.
      if (avail.width() >= 1000)
        EXPECT_LE(heading.horizontalAdvance(sheet->Label1->text()), sheet->Label1->contentsRect().width())
            << "the heading wraps on a wide screen";
      for (QWidget* c : std::initializer_list<QWidget*>{sheet->Label1, sheet->Label2, sheet->Label3, sheet->cancelBut,
                                                        sheet->acceptBut}) {
        const std::string why = cut(sheet, c);
        EXPECT_EQ(why, "") << c->objectName().toStdString() << " \"" << c->property("text").toString().toStdString()
                           << "\" " << c->width() << " x " << c->height();
      }
      for (QToolButton* b : {sheet->addRowBut, sheet->subRowBut}) {
        EXPECT_GE(b->height(), b->fontMetrics().height()) << b->objectName().toStdString() << " lower than its text";
        EXPECT_TRUE(sheet->rect().contains(b->geometry())) << b->objectName().toStdString();
      }
      // The list between the texts and the buttons, at least its designed
      // height.
      EXPECT_GT(sheet->lb->y(), sheet->Label3->geometry().bottom());
      EXPECT_LT(sheet->lb->geometry().bottom(), sheet->acceptBut->y());
      EXPECT_GE(sheet->lb->height(), 125);
      sheet->cancelBut->click();
      ZV_TRY_VERIFY(sheet.isNull() || !sheet->isVisible());
      w->close();
      ZV_TRY_VERIFY(PrefsWin::Existing() == nullptr);
    }
  }
}

}  // namespace
