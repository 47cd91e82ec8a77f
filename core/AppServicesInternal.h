#pragma once
// What core's own modules need of the application hooks (not for other layers).
#include "core/AppServices.h"

namespace App::detail {
/// The registered crash-dialog hook, or an empty function.
CrashDialogHook CurrentCrashDialogHook();
/// The registered asynchronous crash-dialog hook, or an empty function.
CrashDialogAsyncHook CurrentCrashDialogAsyncHook();
}  // namespace App::detail
