// Zelvane: the desktop application. Everything is in the zv_app library;
// see app/Launch.cpp for the order of start-up and quitting.
#include <malloc.h>

#include "app/Launch.h"
#include "platform/QuitSignals.h"

int main(int argc, char** argv) {
  // The allocator keeps no fast bins: small blocks freed go back to its bins
  // at once, merged by the thread that frees them. The results window lets go
  // of a million rows on a pool thread; with fast bins the blocks waited
  // there, and the GUI thread's next large allocation merged them all (turns
  // of 10-20 ms while a tree refills).
  mallopt(M_MXFAST, 0);
  // Before any thread starts, so SIGTERM and SIGINT wait for the event loop.
  QuitSignals::Block();
  return Launch::Run(argc, argv);
}
