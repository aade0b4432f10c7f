// SIDs, privileges and tokens of the simulated accounts.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/object.h"
#include "sim/machine/identity.h"
#include "windows.h"

namespace winplat {

// ---- SIDs
using SidBytes = std::vector<uint8_t>;
SidBytes MakeSid(uint8_t authority, std::initializer_list<DWORD> sub_authorities);
bool SidIsValid(const void* sid);
DWORD SidLength(const void* sid);  // of a valid SID
bool SidEquals(const void* a, const void* b);

// ---- Privileges (LUIDs are the well-known low parts; the high part is 0)
std::optional<DWORD> PrivilegeLuid(const std::u16string& name);
const char* PrivilegeName(DWORD luid);  // null when unknown
// The privileges an account's token holds, with their attributes when the process starts.
std::map<DWORD, DWORD> InitialPrivileges(sim::Account account);

// ---- Accounts
struct TokenGroupEntry {
  SidBytes sid;
  DWORD attributes;
};
SidBytes UserSid(sim::Account account);
std::vector<TokenGroupEntry> TokenGroupsOf(sim::Account account);
// Whether the account's token holds the SID as its user or as an enabled group (not deny-only).
bool AccountHasSid(sim::Account account, const void* sid);

// ---- Tokens
struct PrivilegeSet {
  std::mutex mutex;
  std::map<DWORD, DWORD> attributes;  // held privileges by LUID
};

class TokenObject : public Object {
 public:
  const char* Kind() const override { return "Token"; }
  sim::Account account = sim::Account::kUser;
  TOKEN_TYPE type = TokenPrimary;
  SECURITY_IMPERSONATION_LEVEL level = SecurityAnonymous;
  DWORD access = 0;
  std::shared_ptr<PrivilegeSet> privileges;
};

// The primary token's privileges of this process while it runs as `account`; changes made through
// AdjustTokenPrivileges stay for the process's life.
std::shared_ptr<PrivilegeSet> ProcessPrivileges(sim::Account account);

// Whether the calling process holds the privilege enabled (ExitWindowsEx and kin ask this).
bool IsPrivilegeEnabled(const char* name);

}  // namespace winplat
