#pragma once
// ThreadPriority: the scheduling weight of our own background threads.
//
// The GUI thread's turns share the cores with the threads that sort, build
// and let go of a million rows for it, and with the threads of Qt's global
// pool that a large fill of the raster engine is split over (the GUI thread
// waits for every one of them). At the same weight the scheduler gives a
// background thread that landed on the GUI thread's core an equal share:
// a turn of 15 ms of work took 30-40 ms of wall time, preempted four to six
// times for 3-5 ms each. A background thread therefore runs at nice
// `kBackgroundNice`: about a tenth of the GUI thread's weight, so a turn
// keeps its core while the background work still goes on at full speed on
// the cores nobody else wants (nice is a weight, not a rank: nothing
// starves).
//
// The nice value is the thread's own (Linux keeps it per thread) and a
// thread it starts inherits it: a background thread's helpers are
// background threads too. A thread cannot get its weight back (that needs a
// privilege), so only threads that stay in the background for good are
// lowered; a helper the GUI thread waits for (a join on the event loop) is
// never one of them. A thread a lowered one merely hands work to keeps its
// own weight; one it happens to start for someone else does not: a pool job
// that has Qt convert or scale a large picture may start some of the
// threads of Qt's global pool (which the GUI thread's fills wait for)
// lowered, until they end after 30 s idle.
namespace ThreadPriority {

/// The nice value of a background thread.
constexpr int kBackgroundNice = 10;

/// Lowers the calling thread to the background weight (nothing when it is
/// lower already). Any thread.
void Background();

/// The calling thread's nice value.
int Nice();

}  // namespace ThreadPriority
