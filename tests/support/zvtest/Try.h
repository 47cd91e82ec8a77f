#pragma once
// Waiting for a condition inside a GoogleTest test, the way QTRY_* does:
// the event loop runs (QTest::qWait in 10 ms steps) until the condition
// holds or the time is up; then the condition is asserted with GoogleTest.
//
// Use these instead of QTRY_VERIFY/QTRY_COMPARE in GoogleTest tests: a
// failing QTRY_* outside a QTest run records nothing and silently returns
// from the test body, so the test passes without having run to its end.
#include <QDeadlineTimer>
#include <QTest>
#include <cstdio>
#include <gtest/gtest.h>

#define ZV_TRY_ASSERT_TIMEOUT(cond, ms)                               \
  do {                                                                \
    QDeadlineTimer zvTryDeadline_(ms);                                \
    while (!(cond) && !zvTryDeadline_.hasExpired()) QTest::qWait(10); \
    ASSERT_TRUE(cond) << "still false after " << (ms) << " ms";       \
  } while (false)

#define ZV_TRY_ASSERT(cond) ZV_TRY_ASSERT_TIMEOUT(cond, 30000)
#define ZV_TRY_ASSERT_EQ(a, b)              \
  ZV_TRY_ASSERT_TIMEOUT((a) == (b), 30000); \
  ASSERT_EQ(a, b)

namespace zvtest {
/// Whether a QTest check (QVERIFY, QCOMPARE, QTRY_*) failed in this run.
/// Outside a QTest run such a failure only returns from the test body; the
/// test mains fail the whole executable on it, so it is never lost.
inline bool QtChecksFailed() {
  if (!QTest::currentTestFailed()) return false;
  std::fprintf(stderr,
               "A QVERIFY/QCOMPARE/QTRY_* check failed inside a test: it returned silently from the test body "
               "without a GoogleTest failure. Use ZV_TRY_ASSERT* (zvtest/Try.h) or GoogleTest's checks.\n");
  return true;
}
}  // namespace zvtest
