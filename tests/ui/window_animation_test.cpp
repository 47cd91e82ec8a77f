// Window and control animation: smooth resizing that keeps the window's
// corner, the height the screens allow, progress marks, stopping, and
// targets registered during a run or destroyed in it.
#include <QGraphicsOpacityEffect>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <memory>

#include "ui/JaqCocoaAnimation.h"
#include "ui/WindowUtilities.h"
#include "zvgui/Wait.h"

namespace {

using WindowUtilities::ScreenArea;

std::unique_ptr<QWidget> Window() {
  auto w = std::make_unique<QWidget>();
  w->setGeometry(60, 80, 300, 200);
  w->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  return w;
}

TEST(WindowAnimation, ResizeSmoothlyKeepsTheTopLeftCorner) {
  auto w = Window();
  const QRect before = w->geometry();
  WindowUtilities::ResizeSmoothly(w.get(), 0, 32, 0.15);
  EXPECT_EQ(WindowUtilities::TargetGeometry(w.get()).height(), before.height() + 32);
  ZV_TRY_EQ(w->height(), before.height() + 32);
  EXPECT_EQ(w->geometry().topLeft(), before.topLeft());
  EXPECT_EQ(w->width(), before.width());
  // Two requests in a row add up, from where the first one aims.
  WindowUtilities::ResizeSmoothly(w.get(), 0, -32, 0.15);
  WindowUtilities::ResizeSmoothly(w.get(), 10, -32, 0.15);
  ZV_TRY_EQ(w->size(), QSize(before.width() + 10, before.height() - 32));
  EXPECT_EQ(w->geometry().topLeft(), before.topLeft());
  ZV_TRY_EQ(WindowUtilities::TargetGeometry(w.get()), w->geometry());
}

TEST(WindowAnimation, MaxVisibleHeightOnScreen) {
  const ScreenArea main{QRect(0, 0, 1280, 1000), QRect(0, 25, 1280, 875)};  // usable bottom 900
  const ScreenArea below{QRect(0, 1000, 1280, 1000), QRect(0, 1000, 1280, 1000)};
  const ScreenArea right{QRect(1280, 0, 1000, 1400), QRect(1280, 0, 1000, 1400)};
  struct Case {
    const char* name;
    QRect window;
    std::vector<ScreenArea> screens;
    int expected;
  } cases[] = {
      {"one screen", QRect(50, 100, 400, 200), {main}, 800},
      {"top above every screen", QRect(50, -300, 400, 200), {main}, 0},
      {"no screen at all", QRect(50, 100, 400, 200), {}, 0},
      // The screen below overlaps the window but does not hold its top.
      {"top decides the screen", QRect(50, 900, 400, 300), {main, below}, 0},
      // The screen at the right holds the top but not the window.
      {"no horizontal overlap", QRect(50, 100, 400, 200), {main, right}, 800},
      {"the lower bottom of two", QRect(1200, 100, 400, 200), {main, right}, 1300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WindowUtilities::MaxVisibleHeightOnScreen(c.window, c.screens), c.expected);
  }
}

TEST(WindowAnimation, MoveAndResizeOfAControlWithAProgressMark) {
  auto w = Window();
  auto* button = new QPushButton("b", w.get());
  button->setGeometry(10, 10, 50, 20);
  button->show();
  JaqCocoaAnimation anim;
  QSignalSpy marks(&anim, &JaqCocoaAnimation::AnimationReachedProgressMark);
  QSignalSpy finished(&anim, &JaqCocoaAnimation::AnimationFinished);
  std::vector<QString> order;
  QObject::connect(&anim, &JaqCocoaAnimation::AnimationReachedProgressMark, [&] { order.push_back("mark"); });
  QObject::connect(&anim, &JaqCocoaAnimation::AnimationFinished, [&] { order.push_back("end"); });
  anim.Move(button, 40, -65535);  // the top is not asked for
  anim.Resize(button, 80, -1);
  anim.Resize(button, -1, 30);
  ASSERT_TRUE(anim.StartAnimation(0.1, JaqCocoaAnimation::Linear, {0.5}));
  EXPECT_FALSE(anim.StartAnimation(0.1, JaqCocoaAnimation::Linear)) << "one run at a time";
  ZV_TRY_EQ(finished.count(), 1);
  EXPECT_EQ(finished.at(0).at(0).toBool(), false);
  ASSERT_EQ(marks.count(), 1);
  EXPECT_FLOAT_EQ(marks.at(0).at(0).toFloat(), 0.5f);
  EXPECT_EQ(order, (std::vector<QString>{"mark", "end"}));
  EXPECT_EQ(button->geometry(), QRect(40, 10, 80, 30));
  EXPECT_FALSE(anim.IsRunning());
}

TEST(WindowAnimation, StopEndsTheRunWhereItStandsAndLateRegistrationsAreDropped) {
  auto w = Window();
  auto* moved = new QPushButton("m", w.get());
  moved->setGeometry(0, 0, 40, 20);
  auto* late = new QPushButton("l", w.get());
  late->setGeometry(0, 50, 40, 20);
  JaqCocoaAnimation anim;
  QSignalSpy finished(&anim, &JaqCocoaAnimation::AnimationFinished);
  anim.StopAnimation();  // idle: nothing
  EXPECT_EQ(finished.count(), 0);
  anim.Move(moved, 200, 0);
  ASSERT_TRUE(anim.StartAnimation(10.0, JaqCocoaAnimation::Linear));
  // A target registered while the run goes on was never measured: it is
  // left alone, and dropped with the run.
  anim.Move(late, 300, 300);
  ZV_TRY_VERIFY(moved->x() > 0);
  anim.StopAnimation();
  ASSERT_EQ(finished.count(), 1);
  EXPECT_EQ(finished.at(0).at(0).toBool(), true);
  EXPECT_LT(moved->x(), 200);
  EXPECT_EQ(late->geometry(), QRect(0, 50, 40, 20));
  // The object is empty and usable again.
  ASSERT_TRUE(anim.StartAnimation(0.0, JaqCocoaAnimation::Linear));
  ZV_TRY_EQ(finished.count(), 2);
  EXPECT_EQ(late->geometry(), QRect(0, 50, 40, 20));
}

TEST(WindowAnimation, FadesAndATargetDestroyedDuringTheRun) {
  auto w = Window();
  auto* faded = new QPushButton("f", w.get());
  auto* doomed = new QPushButton("d", w.get());
  faded->show();
  JaqCocoaAnimation anim;
  QSignalSpy finished(&anim, &JaqCocoaAnimation::AnimationFinished);
  anim.FadeOut(faded);
  anim.Resize(doomed, 100, 100);
  ASSERT_TRUE(anim.StartAnimation(0.1, JaqCocoaAnimation::EaseInOut));
  delete doomed;
  ZV_TRY_EQ(finished.count(), 1);
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(faded->graphicsEffect());
  ASSERT_NE(effect, nullptr);
  EXPECT_DOUBLE_EQ(effect->opacity(), 0.0);
  EXPECT_FALSE(faded->isHidden()) << "a fade leaves the visibility alone";
  anim.FadeIn(faded);
  ASSERT_TRUE(anim.StartAnimation(0.05, JaqCocoaAnimation::EaseIn));
  ZV_TRY_EQ(finished.count(), 2);
  EXPECT_EQ(faded->graphicsEffect(), nullptr);
}

}  // namespace
