// The main of every GoogleTest executable: isolate the environment first,
// then create the QCoreApplication that timers and queued calls need. The
// temporary home is removed when the tests end.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "zvtest/Environment.h"

int main(int argc, char** argv) {
  zvtest::IsolateEnvironment();
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
