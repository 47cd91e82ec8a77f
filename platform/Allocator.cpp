#include "platform/Allocator.h"

#include <malloc.h>

namespace Allocator {

void Tune() {
  mallopt(M_MXFAST, 0);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 32 << 20);
}

}  // namespace Allocator
