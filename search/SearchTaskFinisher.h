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
#include <functional>
#include <memory>

class SearchTask;

/// The engine's one road from its threads to the event loop: Post queues a
/// call that runs on the event loop's thread, in order. The queue sits
/// behind a std::mutex, so everything the posting thread wrote before Post
/// is visible to the call (also to ThreadSanitizer, which cannot see into
/// Qt's own locks). Post returns false, dropping the call, when there is no
/// QCoreApplication. Prepare (event loop) makes the mailbox on that thread
/// ahead of the first Post; any thread may call Post.
namespace EngineMailbox {
void Prepare();
bool Post(std::function<void()> call);
}  // namespace EngineMailbox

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
