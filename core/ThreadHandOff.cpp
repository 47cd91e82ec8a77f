#include "core/ThreadHandOff.h"

#include <pthread.h>

#include <QThreadPool>

#include "core/Exceptions.h"

namespace ThreadHandOff {
namespace detail {

void NameThread(const char* name) { pthread_setname_np(pthread_self(), name); }

void Failed(const char* name, const std::exception* e) {
  if (e) Exceptions::LogException(name, *e);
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
