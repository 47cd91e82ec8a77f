#pragma once
// ViewHandle: a results view as a collector thread may refer to it.
//
// Weak references across threads: a view cannot be referred to from a
// collector thread through a widget pointer. Each view owns a `ViewHandle`,
// a small shared object that collector threads may hold and test at any
// time; the view clears it when it goes away, and only the GUI thread turns
// it back into the view.
#include <atomic>

class FileListBoxInterface;

/// A weak, thread-safe reference to one view (see the file comment).
class ViewHandle {
 public:
  explicit ViewHandle(FileListBoxInterface* view) : mView(view) {}
  ViewHandle(const ViewHandle&) = delete;
  ViewHandle& operator=(const ViewHandle&) = delete;

  /// The view still exists. Any thread; from a thread other than the GUI
  /// thread the answer may be stale by the time it is used, which is why
  /// only the GUI thread dereferences the handle.
  bool Alive() const { return mView.load(std::memory_order_acquire) != nullptr; }
  /// The view, or null once it went away. GUI thread only.
  FileListBoxInterface* View() const { return mView.load(std::memory_order_acquire); }
  /// The view goes away. GUI thread only (the view's destructor).
  void Clear() { mView.store(nullptr, std::memory_order_release); }

 private:
  std::atomic<FileListBoxInterface*> mView;
};
