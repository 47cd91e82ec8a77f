#pragma once
// Carries the end of a search from the search thread to the event loop.
//
// The search thread makes one when its run ends (unless the search was
// cancelled) and keeps it in the task. Making it posts one queued call to the
// application's event loop; that call runs `SearchTask::Finish` once, unless
// the task has been freed by then. The finisher holds the task only weakly,
// so it never keeps a task alive and the two form no cycle.
//
// Threads: constructed on any thread (normally the search thread); the
// finishing step always runs on the thread of QCoreApplication's event loop.
// Without a QCoreApplication nothing is posted and Finish never runs.
#include <memory>

class SearchTask;

class SearchTaskFinisher {
 public:
  explicit SearchTaskFinisher(std::weak_ptr<SearchTask> task);
  SearchTaskFinisher(const SearchTaskFinisher&) = delete;
  SearchTaskFinisher& operator=(const SearchTaskFinisher&) = delete;

 private:
  // Written once, before the call is posted; the posted call holds its own
  // copy, so nothing of this object is shared between threads.
  std::weak_ptr<SearchTask> mTaskRef;
};
