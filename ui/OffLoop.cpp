#include "ui/OffLoop.h"

#include <QThreadPool>

namespace UI {

QThreadPool* OffLoopPool() {
  // Not Qt's global pool: the raster engine splits a large fill or an image
  // conversion over that pool's threads and waits for them on the event
  // loop, and our jobs (a million rows let go of, a sort's keys freed) hold
  // a thread for hundreds of milliseconds. A paint behind them waited that
  // long with the GUI thread idle. Like the global pool, this one waits for
  // its jobs when it goes, at the program's end.
  static QThreadPool pool;
  return &pool;
}

void WaitForOffLoopWork() { ThreadHandOff::WaitForDone(OffLoopPool()); }

}  // namespace UI
