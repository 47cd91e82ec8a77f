#include "core/ThreadHandOff.h"

#include <pthread.h>

#include <QThreadPool>
#include <chrono>

#include "core/Exceptions.h"
#include "platform/Allocator.h"

namespace ThreadHandOff {
namespace detail {

void NameThread(const char* name) { pthread_setname_np(pthread_self(), name); }

void Failed(const char* name, const std::exception* e) {
  if (e) Exceptions::LogException(name, *e);
}

int64_t JobBegins() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

void JobEnded(int64_t began) {
  // A job this long has made or freed something large; a short one (a help
  // tag's text, a folder listed) leaves nothing worth a trim.
  constexpr auto kLong = std::chrono::milliseconds(5);
  const auto took = std::chrono::steady_clock::duration(JobBegins() - began);
  if (took >= kLong) Allocator::GiveBackThreadArena();
}

void Start(QThreadPool* pool, QRunnable* job) {
  Give(job);
  Give(pool);
  pool->start(job);
}

}  // namespace detail

void WaitForDone(QThreadPool* pool) {
  pool->waitForDone();
  Take(pool);
}

}  // namespace ThreadHandOff
