// Zelvane: the desktop application. Everything is in the zv_app library;
// see app/Launch.cpp for the order of start-up and quitting.
#include "app/Launch.h"
#include "platform/Allocator.h"
#include "platform/QuitSignals.h"

int main(int argc, char** argv) {
  Allocator::Tune();
  // Before any thread starts, so SIGTERM and SIGINT wait for the event loop.
  QuitSignals::Block();
  return Launch::Run(argc, argv);
}
