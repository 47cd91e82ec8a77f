#pragma once
// Hooks by which the search engine reaches services of higher layers.
//
// The engine marks each searched device busy so that the attribute
// collectors of the results layer pause on it (unless the disk is solid
// state), and the results layer owns both the collectors and the disk probe.
// search/ may not include results/, so the results layer registers these
// hooks at start; until then the stubs below do nothing (MarkBusy) and answer
// "not solid state" (IsSolidState).
//
// Every function here may be called from any thread; a hook is replaced
// atomically and runs without any engine lock held.
#include <cstdint>
#include <functional>

namespace EngineHooks {

/// `CollectionManager.MarkBusy(device, busy)`. Nothing happens for the
/// device number 0xFFFFFFFF.
using MarkBusyFn = std::function<void(uint32_t device, bool busy)>;
/// The disk probe: whether the disk behind the device is solid state.
using DiskProbeFn = std::function<bool(uint32_t device)>;

/// Registers (or, with an empty function, removes) the hook.
void SetMarkBusy(MarkBusyFn fn);
void SetDiskProbe(DiskProbeFn fn);

/// Calls the registered hook; without one, does nothing.
void MarkBusy(uint32_t device, bool busy);
/// Calls the registered probe; without one, answers false.
bool IsSolidState(uint32_t device);

}  // namespace EngineHooks
