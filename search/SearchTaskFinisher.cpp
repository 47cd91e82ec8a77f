#include "search/SearchTaskFinisher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <deque>
#include <mutex>

#include "core/Clock.h"
#include "core/Exceptions.h"
#include "core/LongCall.h"
#include "search/SearchTask.h"

namespace EngineMailbox {
namespace {

// Lives on the event loop's thread; one queued call of drain() per Post
// wakes it, and each wake drains the queue. The wake is a by-name queued
// call, so Qt makes and frees its event itself and nothing of it is shared
// with our code. Never freed: it must outlive every search thread, and a
// process-long object has no teardown order to get wrong.
class Mailbox : public QObject {
  Q_OBJECT
 public:
  void Post(std::function<void()> call) {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mQueue.push_back(std::move(call));
    }
    QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
  }

 public slots:
  void drain() {
    for (;;) {
      std::function<void()> call;
      {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mQueue.empty()) break;
        call = std::move(mQueue.front());
        mQueue.pop_front();
      }
      const Clock::SteadyPoint start = Clock::SteadyNow();
      Exceptions::Guard(call);
      call = nullptr;  // captured references go here, on the event loop
      // A slice due meanwhile runs in the next pass, not in this one's turn.
      LongCall::Ended(start);
    }
  }

 private:
  std::mutex mMutex;
  std::deque<std::function<void()>> mQueue;
};

std::mutex gMakeMutex;
Mailbox* gMailbox = nullptr;

Mailbox* Get() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return nullptr;
  std::lock_guard<std::mutex> lock(gMakeMutex);
  if (!gMailbox) {
    gMailbox = new Mailbox;
    if (gMailbox->thread() != app->thread()) gMailbox->moveToThread(app->thread());
  }
  return gMailbox;
}

}  // namespace

void Prepare() { Get(); }

bool Post(std::function<void()> call) {
  Mailbox* box = Get();
  if (!box) return false;
  box->Post(std::move(call));
  return true;
}

}  // namespace EngineMailbox

SearchTaskFinisher::SearchTaskFinisher(std::weak_ptr<SearchTask> task) : mTaskRef(std::move(task)) {
  // One call on the event loop at its next pass: what a one-shot timer of
  // period 0 gives.
  EngineMailbox::Post([ref = mTaskRef] {
    if (std::shared_ptr<SearchTask> t = ref.lock()) t->Finish();
  });
}

#include "SearchTaskFinisher.moc"
