// The main of every widget test executable: isolate the environment, then
// create a QApplication on the offscreen platform (unless the caller chose
// another one, e.g. xcb under Xvfb). GoogleTest runs the tests; QTest's event
// helpers are used inside them. The temporary home is removed at exit.
#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

#include "zvtest/Environment.h"
#include "zvtest/Try.h"

int main(int argc, char** argv) {
  zvtest::IsolateEnvironment();
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  return zvtest::QtChecksFailed() ? 1 : status;
}
