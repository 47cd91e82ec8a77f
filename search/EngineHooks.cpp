#include "search/EngineHooks.h"

#include "core/HookSlot.h"

namespace EngineHooks {
namespace {

// Called from the walk threads of every search: a hook runs outside the
// slot's lock, so it may itself register hooks or block without stalling
// other searches.
HookSlot<MarkBusyFn> gMarkBusy;
HookSlot<DiskProbeFn> gDiskProbe;

}  // namespace

void SetMarkBusy(MarkBusyFn fn) { gMarkBusy.Set(std::move(fn)); }

void SetDiskProbe(DiskProbeFn fn) { gDiskProbe.Set(std::move(fn)); }

void MarkBusy(uint32_t device, bool busy) {
  if (device == 0xFFFFFFFFu) return;
  gMarkBusy.Call(device, busy);
}

bool IsSolidState(uint32_t device) { return gDiskProbe.CallOr(false, device); }

}  // namespace EngineHooks
