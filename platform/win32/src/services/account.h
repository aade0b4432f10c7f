// Who the calling process runs as, for the access checks of the registry and the service control
// manager (the machine's identity: SIM_ACCOUNT, else the description's [identity] account).
#pragma once
#include "sim/machine/identity.h"

namespace winplat {

// A plain user (or an administrator's filtered token) cannot write HKLM or administer services.
inline bool CallerIsPlainUser() {
  return !sim::Identity::IsAdministrator();
}

}  // namespace winplat
