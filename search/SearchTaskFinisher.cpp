#include "search/SearchTaskFinisher.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "search/SearchTask.h"

SearchTaskFinisher::SearchTaskFinisher(std::weak_ptr<SearchTask> task) : mTaskRef(std::move(task)) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  // A queued call to the application object runs on the event loop's thread
  // at its next pass, which is what a one-shot timer of period 0 gives.
  QMetaObject::invokeMethod(
      app,
      [ref = mTaskRef] {
        if (std::shared_ptr<SearchTask> t = ref.lock()) t->Finish();
      },
      Qt::QueuedConnection);
}
