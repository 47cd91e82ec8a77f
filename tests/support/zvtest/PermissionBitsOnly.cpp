/*
 * Clears the two bits from the calling thread's effective set by reading, changing and writing
 * back its capabilities. The destructor reads the sets afresh and adds back just what mDropped
 * recorded.
 */
#include "zvtest/PermissionBitsOnly.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zvtest {
namespace {

constexpr unsigned kDacBits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

// The calling thread's sets (pid 0: this thread, not the process).
bool Get(__user_cap_data_struct (&data)[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capget, &header, data) == 0;
}

bool Set(__user_cap_data_struct (&data)[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

PermissionBitsOnly::PermissionBitsOnly() {
  __user_cap_data_struct data[2]{};
  if (!Get(data)) return;
  mDropped = data[0].effective & kDacBits;
  if (mDropped == 0) {
    mActive = true;
    return;
  }
  // The permitted set keeps both bits, which is what lets the destructor raise them again.
  data[0].effective &= ~kDacBits;
  mActive = Set(data);
  // Nothing was taken, so the destructor must have nothing to give back.
  if (!mActive) mDropped = 0;
}

PermissionBitsOnly::~PermissionBitsOnly() {
  if (mDropped == 0) return;
  __user_cap_data_struct data[2]{};
  if (!Get(data)) return;
  data[0].effective |= mDropped;
  Set(data);
}

}  // namespace zvtest
