#include "ui/OffLoop.h"

#include <QThreadPool>

namespace UI {

QThreadPool* OffLoopPool() { return QThreadPool::globalInstance(); }

void WaitForOffLoopWork() { ThreadHandOff::WaitForDone(OffLoopPool()); }

}  // namespace UI
