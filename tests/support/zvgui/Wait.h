#pragma once
// Waiting for the event loop inside GoogleTest. QTest's QTRY_* macros report
// a timeout to QTest's own log, which a GoogleTest test does not read: there
// a failed QTRY_* only returns from the test, which then passes. These
// macros spin the event loop (QTest::qWaitFor, no sleeping) until the
// condition holds, and fail the test when it does not within the timeout.
#include <QCoreApplication>
#include <QtTest/QTest>
#include <gtest/gtest.h>

/// How long these waits give the loop. They end as soon as the condition
/// holds, so the limit only decides when a test fails: it is set for the
/// sanitizer builds on a busy two-core machine, where a window's slices of
/// work take many times their usual turn.
inline constexpr int kZvTryMs = 30000;

/// Waits up to kZvTryMs for `expr`; a fatal failure when it stays false.
#define ZV_TRY_VERIFY(expr) \
  ASSERT_TRUE(QTest::qWaitFor([&]() { return bool(expr); }, kZvTryMs)) << "timed out waiting for: " #expr
/// Waits up to kZvTryMs for `a == b`; a fatal failure showing both when they differ.
#define ZV_TRY_EQ(a, b)                                                  \
  do {                                                                   \
    (void)QTest::qWaitFor([&]() { return bool((a) == (b)); }, kZvTryMs); \
    ASSERT_EQ(a, b) << "timed out waiting for: " #a " == " #b;           \
  } while (0)

namespace zvgui {
/// Runs what the event loop already has to do — posted events, queued calls,
/// zero-delay timers and what they post in turn — without waiting for
/// anything that is not due yet. For checks that something did *not* happen.
inline void RunPendingEvents() {
  for (int i = 0; i < 4; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}
}  // namespace zvgui
