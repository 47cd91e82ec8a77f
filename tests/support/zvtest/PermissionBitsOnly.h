#pragma once
// PermissionBitsOnly — while it lives, the calling thread and every thread it
// starts meet the permission bits as a normal user does: root's capabilities
// that pass over them (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) are taken out
// of the thread's effective set and given back at the end. Capabilities are
// a thread's own and a new thread inherits its creator's, so a search started
// meanwhile finds a folder of mode 000 unreadable, in process, without a
// fork. Threads that already ran (pools) keep theirs. Without those
// capabilities (not root) it changes nothing.
namespace zvtest {

class PermissionBitsOnly {
 public:
  PermissionBitsOnly();
  ~PermissionBitsOnly();
  PermissionBitsOnly(const PermissionBitsOnly&) = delete;
  PermissionBitsOnly& operator=(const PermissionBitsOnly&) = delete;

  /// Whether the bits now decide (the capabilities were dropped or never held).
  bool Active() const { return mActive; }

 private:
  unsigned mDropped = 0;  // the effective bits taken out (first word)
  bool mActive = false;
};

}  // namespace zvtest
