#include "core/ThreadHandOff.h"

#include <pthread.h>

#include <QThreadPool>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "core/Exceptions.h"
#include "platform/Allocator.h"
#include "platform/Privileges.h"

namespace ThreadHandOff {
namespace detail {

namespace {

// The pool jobs that read what a search found (its items' facts, previews,
// the files an action is about to touch). In the root copy only these have
// CAP_DAC_READ_SEARCH at rest; every other job runs with nothing, and an
// action that changes a found item raises more for that one call.
bool readsFoundItems(const char* name) {
  static constexpr const char* kReaders[] = {
      "zv-preview",    "zv-helptag",      "zv-changecheck", "zv-item-files",  "zv-context-menu", "zv-open",
      "zv-open-with",  "zv-delete-check", "zv-delete",      "zv-trash-check", "zv-trash-retry",  "zv-recycle",
      "zv-set-hidden", "zv-set-label",    "zv-make-alias",  "zv-copy-paths",  "zv-drag-moved"};
  for (const char* reader : kReaders)
    if (std::strcmp(reader, name) == 0) return true;
  return false;
}

}  // namespace

void NameThread(const char* name) {
  pthread_setname_np(pthread_self(), name);
  Privileges::AtRest(readsFoundItems(name) ? Privileges::Role::Reader : Privileges::Role::Other);
}

void Failed(const char* name, const std::exception* e) {
  if (e) Exceptions::LogException(name, *e);
}

int64_t JobBegins() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

void JobEnded(int64_t began) {
  Privileges::AtRest(Privileges::Role::Other);  // the idle pool thread holds nothing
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

bool WaitForDone(QThreadPool* pool, std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // 0 looks once; a negative count would wait without end.
  const int ms = int(std::clamp<int64_t>(left.count(), 0, INT32_MAX));
  if (!pool->waitForDone(ms)) return false;
  Take(pool);
  return true;
}

}  // namespace ThreadHandOff
