// MoveFileEx's deferred form and the in-use test of running images, over the simulated machine's
// restart list (sim/machine/restart.h).
#include "files/deferred_moves.h"

#include "core/platform_internal.h"
#include "files/paths.h"
#include "sim/machine/identity.h"
#include "sim/machine/restart.h"
#include "winplat/strings.h"

namespace winplat {

BOOL DeferMoveToRestart(LPCWSTR existing, LPCWSTR target, DWORD flags) {
  // The session manager's list is machine-wide: Windows keeps it for administrators.
  if (!sim::Identity::IsAdministrator()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (flags & MOVEFILE_COPY_ALLOWED) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  sim::PendingFileOperation op;
  op.from = ToUtf8(FullPathName(existing));
  if (target && *target) op.to = ToUtf8(FullPathName(target));
  op.replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
  sim::AddPendingFileOperation(sim::Machine::Current(), op);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

bool InUseAsImage(const std::string& host_path) {
  return sim::IsImageOfRunningService(sim::Machine::Current(), host_path);
}

}  // namespace winplat
