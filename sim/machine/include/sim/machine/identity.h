// Who the calling process is on the simulated machine.
//
// The machine's description names the account its processes run as ([identity] account = system,
// administrator, user or filtered); the environment variable SIM_ACCOUNT overrides it for one
// process and the children it starts (so a test can start a plain-user child). "filtered" is an
// administrator's filtered token: the Administrators group is present for deny only. An account
// text that is not one of these four counts as "user", the least privilege, with a warning.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace sim {

enum class Account { kSystem, kAdministrator, kUser, kFilteredAdministrator };

class Identity {
 public:
  // The account of the calling process.
  static Account Current();
  // True when the process holds the Administrators group enabled: local system or an administrator.
  static bool IsAdministrator();
  static bool IsLocalSystem();

  // Makes this process, and the processes it starts from now on, run as `account`.
  static void SetProcessAccount(Account account);

  static std::optional<Account> Parse(const std::string& text);
  static const char* Name(Account account);  // "system", "administrator", "user", "filtered"
  static const char* UserName(
      Account account);  // the account's user name: "SYSTEM", "Administrator", ...
  // The relative identifier of the account's user SID (S-1-5-18 for system, else S-1-5-21-...-rid).
  static uint32_t UserRid(Account account);
};

}  // namespace sim
