// File operations deferred to the machine's next start, and images that running services keep in
// use.
#pragma once
#include <string>

#include "windows.h"

namespace winplat {

// MoveFileEx with MOVEFILE_DELAY_UNTIL_REBOOT: records the move (or, without a target, the
// deletion) for the next start. Only an administrator or the system may ask for it.
BOOL DeferMoveToRestart(LPCWSTR existing, LPCWSTR target, DWORD flags);

// Whether the host file is the image of a running service of the machine.
bool InUseAsImage(const std::string& host_path);

}  // namespace winplat
