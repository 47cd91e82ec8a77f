// Starting a process under ThreadSanitizer (linked into every test
// executable of the ThreadSanitizer build only).
//
// QProcess starts its child with clone(CLONE_VM | CLONE_VFORK): the child
// runs on the parent's memory, the parent waiting, until it execs. clang 16's
// runtime takes every clone for a fork: it does its after-fork bookkeeping in
// the child, and since that child shares the parent's memory, on the parent's
// own thread state, which the parent then finds already attached and stops
// on ("CHECK failed: ... !thr->slot"). The runtime turns vfork() into a fork
// for the same reason; here a clone that shares the memory to exec gets a
// copy of it instead. The child only execs (or writes why it could not to
// the pipe QProcess watches), so it behaves the same, and the runtime models
// the start as the fork it now is. Any other clone passes through unchanged.
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

extern "C" int __interceptor_clone(int (*fn)(void*), void* stack, int flags, void* arg, pid_t* parentTid, void* tls,
                                   pid_t* childTid);

// The runtime's own clone is a weak alias of __interceptor_clone: this one
// is the one every library of the process calls.
extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
  va_list more;
  va_start(more, arg);
  auto* parentTid = va_arg(more, pid_t*);
  void* tls = va_arg(more, void*);
  auto* childTid = va_arg(more, pid_t*);
  va_end(more);
  if ((flags & CLONE_VM) && (flags & CLONE_VFORK) && !(flags & CLONE_THREAD)) flags &= ~(CLONE_VM | CLONE_VFORK);
  return __interceptor_clone(fn, stack, flags, arg, parentTid, tls, childTid);
}
