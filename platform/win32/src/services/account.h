// Who the calling process runs as, for the access checks of the registry and the service control
// manager: SIM_ACCOUNT in the environment ("system", "administrator" or "user"), else the machine
// description's [identity] account, else an administrator.
#pragma once

namespace winplat {

enum class Account { kSystem, kAdministrator, kUser };

Account CallerAccount();
inline bool CallerIsPlainUser() { return CallerAccount() == Account::kUser; }

}  // namespace winplat
