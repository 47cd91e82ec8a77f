// The main of every GoogleTest executable: isolate the environment first,
// then create the QCoreApplication that timers and queued calls need. The
// temporary home is removed when the tests end.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "zvtest/Environment.h"
#include "zvtest/Try.h"

int main(int argc, char** argv) {
  zvtest::IsolateEnvironment();
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  return zvtest::QtChecksFailed() ? 1 : status;
}
