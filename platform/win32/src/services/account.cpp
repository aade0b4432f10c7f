/*
 * Picks the account the caller runs as: a non-empty SIM_ACCOUNT wins over the machine description,
 * and a name other than user, system or LocalSystem means administrator.
 */
#include "services/account.h"

#include <cstdlib>

#include "sim/ini.h"
#include "sim/machine.h"

namespace winplat {

Account CallerAccount() {
  std::string name;
  if (const char* env = std::getenv("SIM_ACCOUNT"); env && *env) name = env;
  else name = sim::Machine::Current().Description().Get("identity", "account", "administrator");
  if (sim::EqualsNoCase(name, "user")) return Account::kUser;
  if (sim::EqualsNoCase(name, "system") || sim::EqualsNoCase(name, "LocalSystem")) return Account::kSystem;
  return Account::kAdministrator;
}

}  // namespace winplat
