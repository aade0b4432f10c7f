// Access tokens of the simulated accounts: opening, querying, membership and privileges.
#include <cstring>

#include "core/platform_internal.h"
#include "process/process_object.h"
#include "security/security_internal.h"
#include "sim/machine/machine.h"
#include "sync/wait.h"
#include "threads/thread_object.h"
#include "winplat/strings.h"

namespace winplat {

namespace {

// The local accounts' domain (S-1-5-21-a-b-c).
constexpr DWORD kDomain[3] = {3623811015u, 3361044348u, 30300820u};
constexpr DWORD kMandatoryGroup =
    SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;

// The Windows pseudo handle values are -4 for the process token, -5 for the thread token and -6
// for the effective token; ResolveToken compares against them before it tries a handle lookup.
HANDLE PseudoToken(intptr_t value) {
  return reinterpret_cast<HANDLE>(value);
}

// Pseudo token handles allow queries only.
constexpr DWORD kPseudoTokenAccess = TOKEN_QUERY | TOKEN_QUERY_SOURCE;

// Makes a new token object with its own access mask on each call, but the tokens made here for one
// account share the PrivilegeSet from ProcessPrivileges. A privilege enabled through one handle
// thus shows through the others.
std::shared_ptr<TokenObject> ProcessToken(sim::Account account, DWORD access) {
  auto token = std::make_shared<TokenObject>();
  token->account = account;
  token->type = TokenPrimary;
  token->access = (access & MAXIMUM_ALLOWED) ? static_cast<DWORD>(TOKEN_ALL_ACCESS) : access;
  token->privileges = ProcessPrivileges(account);
  return token;
}

// The token a handle names, if it grants `access`; null with the last error set otherwise.
std::shared_ptr<TokenObject> ResolveToken(HANDLE handle, DWORD access) {
  std::shared_ptr<TokenObject> token;
  // With no impersonation the effective token is the process token, so -4 and -6 resolve alike, to
  // a temporary object that needs no closing.
  if (handle == PseudoToken(-4) || handle == PseudoToken(-6)) {
    token = ProcessToken(sim::Identity::Current(), kPseudoTokenAccess);
  } else if (handle == PseudoToken(-5)) {
    SetLastError(ERROR_NO_TOKEN);  // threads never impersonate here
    return nullptr;
  } else {
    token = LookupHandleAs<TokenObject>(handle);
  }
  if (!token) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Every requested bit must be granted. A pseudo handle asked for TOKEN_ADJUST_PRIVILEGES or
  // TOKEN_DUPLICATE fails here, since it carries query rights alone.
  if ((token->access & access) != access) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return token;
}

// Copies bytewise because the caller's buffer, or an offset inside it, need not be aligned for T.
template <class T>
void StoreField(uint8_t* at, const T& value) {
  std::memcpy(at, &value, sizeof value);
}

// Writes a fixed-size answer, or fails with the needed length.
template <class T>
BOOL AnswerFixed(const T& value, LPVOID information, DWORD length, PDWORD return_length) {
  *return_length = sizeof(T);
  // The needed size is already stored, so a first call with no buffer can be used to learn it.
  if (!information || length < sizeof(T)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  StoreField(static_cast<uint8_t*>(information), value);
  return TRUE;
}

// Packs the answer as a TOKEN_USER followed directly by the SID bytes. With 64-bit pointers an
// account SID of 28 bytes needs 16 + 28 = 44 bytes, the system SID 16 + 12 = 28.
BOOL AnswerUser(const TokenObject& token, LPVOID information, DWORD length, PDWORD return_length) {
  SidBytes sid = UserSid(token.account);
  DWORD needed = static_cast<DWORD>(sizeof(TOKEN_USER) + sid.size());
  *return_length = needed;
  if (!information || length < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* out = static_cast<uint8_t*>(information);
  std::memcpy(out + sizeof(TOKEN_USER), sid.data(), sid.size());
  // The pointer refers into the caller's own buffer, so it stays good only while that buffer stays
  // in place.
  SID_AND_ATTRIBUTES user{out + sizeof(TOKEN_USER), 0};
  StoreField(out, user);
  return TRUE;
}

// Lays out the count, then the array of entries, then the SIDs packed one after another. For the
// system account with 64-bit pointers that is 8 + 3 * 16 + (16 + 12 + 12) = 96 bytes.
BOOL AnswerGroups(const TokenObject& token, LPVOID information, DWORD length,
                  PDWORD return_length) {
  auto groups = TokenGroupsOf(token.account);
  // Uses offsetof because padding may sit between the count and the pointer-aligned array, and
  // sizeof(TOKEN_GROUPS) would already include one entry.
  const size_t array_offset = offsetof(TOKEN_GROUPS, Groups);
  size_t needed = array_offset + groups.size() * sizeof(SID_AND_ATTRIBUTES);
  for (const auto& g : groups) needed += g.sid.size();
  *return_length = static_cast<DWORD>(needed);
  if (!information || length < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* out = static_cast<uint8_t*>(information);
  StoreField(out, static_cast<DWORD>(groups.size()));
  // Two cursors run side by side: entries have a fixed stride, while sid_offset starts just past
  // the last entry and moves on by each SID's own length.
  size_t sid_offset = array_offset + groups.size() * sizeof(SID_AND_ATTRIBUTES);
  for (size_t i = 0; i < groups.size(); ++i) {
    std::memcpy(out + sid_offset, groups[i].sid.data(), groups[i].sid.size());
    SID_AND_ATTRIBUTES entry{out + sid_offset, groups[i].attributes};
    StoreField(out + array_offset + i * sizeof(SID_AND_ATTRIBUTES), entry);
    sid_offset += groups[i].sid.size();
  }
  return TRUE;
}

// Holds the lock from sizing to the last entry, so the count, the size check and the entries
// describe one state. The set can still change between a caller's size query and its second call.
BOOL AnswerPrivileges(TokenObject& token, LPVOID information, DWORD length, PDWORD return_length) {
  std::lock_guard<std::mutex> lock(token.privileges->mutex);
  const auto& held = token.privileges->attributes;
  const size_t array_offset = offsetof(TOKEN_PRIVILEGES, Privileges);
  size_t needed = array_offset + held.size() * sizeof(LUID_AND_ATTRIBUTES);
  *return_length = static_cast<DWORD>(needed);
  if (!information || length < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* out = static_cast<uint8_t*>(information);
  StoreField(out, static_cast<DWORD>(held.size()));
  size_t offset = array_offset;
  for (const auto& [luid, attributes] : held) {
    LUID_AND_ATTRIBUTES entry{{luid, 0}, attributes};
    StoreField(out + offset, entry);
    offset += sizeof entry;
  }
  return TRUE;
}

}  // namespace

// The system account gets the short S-1-5-18; the others get a domain SID of five sub-authorities
// ending in the account's RID.
SidBytes UserSid(sim::Account account) {
  if (account == sim::Account::kSystem) return MakeSid(5, {SECURITY_LOCAL_SYSTEM_RID});
  return MakeSid(5, {SECURITY_NT_NON_UNIQUE, kDomain[0], kDomain[1], kDomain[2],
                     sim::Identity::UserRid(account)});
}

std::vector<TokenGroupEntry> TokenGroupsOf(sim::Account account) {
  const SidBytes everyone = MakeSid(1, {SECURITY_WORLD_RID});
  const SidBytes administrators =
      MakeSid(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS});
  const SidBytes users = MakeSid(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS});
  const SidBytes interactive = MakeSid(5, {SECURITY_INTERACTIVE_RID});
  const SidBytes authenticated = MakeSid(5, {SECURITY_AUTHENTICATED_USER_RID});
  switch (account) {
    case sim::Account::kSystem:
      return {{administrators, kMandatoryGroup | SE_GROUP_OWNER},
              {everyone, kMandatoryGroup},
              {authenticated, kMandatoryGroup}};
    case sim::Account::kAdministrator:
      return {{everyone, kMandatoryGroup},
              {administrators, kMandatoryGroup | SE_GROUP_OWNER},
              {users, kMandatoryGroup},
              {interactive, kMandatoryGroup},
              {authenticated, kMandatoryGroup}};
    // Administrators stays listed but lacks SE_GROUP_ENABLED, so it shows in the group list and
    // yet gives no membership in AccountHasSid.
    case sim::Account::kFilteredAdministrator:
      return {{everyone, kMandatoryGroup},
              {administrators, SE_GROUP_USE_FOR_DENY_ONLY},
              {users, kMandatoryGroup},
              {interactive, kMandatoryGroup},
              {authenticated, kMandatoryGroup}};
    case sim::Account::kUser:
      return {{everyone, kMandatoryGroup},
              {users, kMandatoryGroup},
              {interactive, kMandatoryGroup},
              {authenticated, kMandatoryGroup}};
  }
  return {};
}

bool AccountHasSid(sim::Account account, const void* sid) {
  if (SidEquals(UserSid(account).data(), sid)) return true;
  for (const auto& group : TokenGroupsOf(account)) {
    if ((group.attributes & SE_GROUP_ENABLED) && !(group.attributes & SE_GROUP_USE_FOR_DENY_ONLY) &&
        SidEquals(group.sid.data(), sid))
      return true;
  }
  return false;
}

namespace {

// This mutex guards the map alone; the contents of a set are guarded by that set's own mutex.
struct PrivilegeSets {
  std::mutex mutex;
  std::map<sim::Account, std::shared_ptr<PrivilegeSet>> by_account;
};

PrivilegeSets& Sets() {
  static auto* sets = new PrivilegeSets;  // outlives static destructors
  return *sets;
}

// A process that opens another machine (a test) starts over with that machine's tokens.
const bool g_reset_on_close = sim::RegisterMachineCloseHook([] {
  // Tokens still open keep their old set through the shared pointer; the next ProcessPrivileges
  // call starts from InitialPrivileges again.
  std::lock_guard<std::mutex> lock(Sets().mutex);
  Sets().by_account.clear();
});

}  // namespace

std::shared_ptr<PrivilegeSet> ProcessPrivileges(sim::Account account) {
  auto& sets = Sets();
  std::lock_guard<std::mutex> lock(sets.mutex);
  // operator[] inserts a null pointer for a new account. Filling it under the same lock keeps two
  // threads from creating separate sets.
  auto& set = sets.by_account[account];
  if (!set) {
    set = std::make_shared<PrivilegeSet>();
    set->attributes = InitialPrivileges(account);
  }
  return set;
}

bool IsPrivilegeEnabled(const char* name) {
  auto luid = PrivilegeLuid(ToUtf16(name));
  if (!luid) return false;
  auto set = ProcessPrivileges(sim::Identity::Current());
  std::lock_guard<std::mutex> lock(set->mutex);
  auto it = set->attributes.find(*luid);
  return it != set->attributes.end() && (it->second & SE_PRIVILEGE_ENABLED);
}

}  // namespace winplat

using namespace winplat;

// The requested access is recorded on the token and enforced later, when ResolveToken compares it
// with what each call needs.
BOOL OpenProcessToken(HANDLE process, DWORD desired_access, PHANDLE token) {
  WINPLAT_FAULT_POINT("OpenProcessToken", FALSE);
  if (!token) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  sim::Account account;
  if (process == CurrentProcessPseudoHandle()) {
    account = sim::Identity::Current();
  } else if (auto child = LookupHandleAs<ProcessObject>(process)) {
    account = child->account;
  } else {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *token = InsertHandle(ProcessToken(account, desired_access));
  return TRUE;
}

// Fails on every path: a valid thread ends in ERROR_NO_TOKEN, the usual cue for callers to fall
// back to OpenProcessToken.
BOOL OpenThreadToken(HANDLE thread, DWORD desired_access, BOOL open_as_self, PHANDLE token) {
  WINPLAT_FAULT_POINT("OpenThreadToken", FALSE);
  (void)desired_access;
  (void)open_as_self;
  if (!token) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (thread != CurrentThreadPseudoHandle() && !LookupHandleAs<ThreadObject>(thread)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  SetLastError(ERROR_NO_TOKEN);
  return FALSE;
}

BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS information_class,
                         LPVOID information, DWORD information_length, PDWORD return_length) {
  WINPLAT_FAULT_POINT("GetTokenInformation", FALSE);
  if (!return_length) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto object = ResolveToken(token, TOKEN_QUERY);
  if (!object) return FALSE;
  sim::Account account = object->account;
  switch (information_class) {
    case TokenUser:
      return AnswerUser(*object, information, information_length, return_length);
    case TokenGroups:
      return AnswerGroups(*object, information, information_length, return_length);
    case TokenPrivileges:
      return AnswerPrivileges(*object, information, information_length, return_length);
    case TokenType:
      return AnswerFixed(static_cast<DWORD>(object->type), information, information_length,
                         return_length);
    // The filtered administrator reports Limited here and 0 for TokenElevation; the full
    // administrator reports Default and 1.
    case TokenElevationType: {
      DWORD type = account == sim::Account::kFilteredAdministrator ? TokenElevationTypeLimited
                                                                   : TokenElevationTypeDefault;
      return AnswerFixed(type, information, information_length, return_length);
    }
    case TokenElevation: {
      TOKEN_ELEVATION elevation{
          (account == sim::Account::kSystem || account == sim::Account::kAdministrator) ? 1u : 0u};
      return AnswerFixed(elevation, information, information_length, return_length);
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
}

BOOL CheckTokenMembership(HANDLE token, PSID sid_to_check, PBOOL is_member) {
  WINPLAT_FAULT_POINT("CheckTokenMembership", FALSE);
  if (!is_member || !SidIsValid(sid_to_check)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  sim::Account account;
  // A null token means the account the process runs as now.
  if (!token) {
    account = sim::Identity::Current();
  } else {
    auto object = ResolveToken(token, TOKEN_QUERY);
    if (!object) return FALSE;
    // A handle from OpenProcessToken is primary and is refused here; DuplicateToken turns it into
    // one that passes.
    if (object->type != TokenImpersonation) {
      SetLastError(ERROR_NO_IMPERSONATION_TOKEN);
      return FALSE;
    }
    account = object->account;
  }
  *is_member = AccountHasSid(account, sid_to_check) ? TRUE : FALSE;
  return TRUE;
}

// Works in three steps under one lock: collect the changes, save the old attributes if asked, then
// apply. TRUE does not mean that every privilege was set; callers must also look for
// ERROR_NOT_ALL_ASSIGNED in the last error.
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disable_all_privileges, PTOKEN_PRIVILEGES new_state,
                           DWORD buffer_length, PTOKEN_PRIVILEGES previous_state,
                           PDWORD return_length) {
  WINPLAT_FAULT_POINT("AdjustTokenPrivileges", FALSE);
  // The previous state reveals the token's privileges, so asking for it also needs query access.
  DWORD access = TOKEN_ADJUST_PRIVILEGES | (previous_state ? TOKEN_QUERY : 0);
  auto object = ResolveToken(token, access);
  if (!object) return FALSE;
  if (!disable_all_privileges && !new_state) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(object->privileges->mutex);
  auto& held = object->privileges->attributes;

  // What the call asks for: LUID -> new attributes; privileges the token lacks are not assigned.
  std::map<DWORD, DWORD> changes;
  bool not_all_assigned = false;
  if (disable_all_privileges) {
    for (const auto& [luid, attributes] : held)
      if (attributes & SE_PRIVILEGE_ENABLED)
        changes[luid] = attributes & ~static_cast<DWORD>(SE_PRIVILEGE_ENABLED);
  } else {
    for (DWORD i = 0; i < new_state->PrivilegeCount; ++i) {
      const LUID_AND_ATTRIBUTES& entry = new_state->Privileges[i];
      // Privileges are held by the low part of the LUID, so a non-zero high part can match
      // nothing.
      auto it = entry.Luid.HighPart == 0 ? held.find(entry.Luid.LowPart) : held.end();
      if (it == held.end()) {
        not_all_assigned = true;
        continue;
      }
      if (entry.Attributes & SE_PRIVILEGE_REMOVED) {
        changes[it->first] = SE_PRIVILEGE_REMOVED;
      } else {
        // Only the enabled bit moves. Attributes 3 (enabled and enabled by default) become 1 on
        // disable; an entry already in the wanted state records no change and so adds nothing to
        // previous_state.
        DWORD enabled = entry.Attributes & SE_PRIVILEGE_ENABLED;
        if ((it->second & SE_PRIVILEGE_ENABLED) != enabled)
          changes[it->first] = (it->second & ~static_cast<DWORD>(SE_PRIVILEGE_ENABLED)) | enabled;
      }
    }
  }

  if (previous_state) {
    // Two changes need 4 + 2 * 12 = 28 bytes. Too small a buffer returns before anything is
    // applied, so the token is unchanged.
    DWORD needed = static_cast<DWORD>(offsetof(TOKEN_PRIVILEGES, Privileges) +
                                      changes.size() * sizeof(LUID_AND_ATTRIBUTES));
    if (return_length) *return_length = needed;
    if (buffer_length < needed) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    previous_state->PrivilegeCount = static_cast<DWORD>(changes.size());
    DWORD i = 0;
    // Reads held before the loop below overwrites it, which gives a state that can be passed back
    // as new_state to undo enabling or disabling.
    for (const auto& [luid, attributes] : changes)
      previous_state->Privileges[i++] = {{luid, 0}, held[luid]};
  }
  for (const auto& [luid, attributes] : changes) {
    if (attributes == SE_PRIVILEGE_REMOVED) {
      held.erase(luid);
    } else {
      held[luid] = attributes;
    }
  }
  SetLastError(not_all_assigned ? ERROR_NOT_ALL_ASSIGNED : ERROR_SUCCESS);
  return TRUE;
}

// Makes an impersonation copy with fixed rights: it can be queried and used in
// CheckTokenMembership, but lacks the access to be adjusted or duplicated again.
BOOL DuplicateToken(HANDLE existing_token, SECURITY_IMPERSONATION_LEVEL impersonation_level,
                    PHANDLE duplicate_token) {
  WINPLAT_FAULT_POINT("DuplicateToken", FALSE);
  if (!duplicate_token) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (impersonation_level < SecurityAnonymous || impersonation_level > SecurityDelegation) {
    SetLastError(ERROR_BAD_IMPERSONATION_LEVEL);
    return FALSE;
  }
  auto source = ResolveToken(existing_token, TOKEN_DUPLICATE);
  if (!source) return FALSE;
  auto copy = std::make_shared<TokenObject>();
  copy->account = source->account;
  copy->type = TokenImpersonation;
  copy->level = impersonation_level;
  copy->access = TOKEN_IMPERSONATE | TOKEN_QUERY;
  // A separate set, so later changes to the source do not reach the copy.
  copy->privileges = std::make_shared<PrivilegeSet>();
  {
    std::lock_guard<std::mutex> lock(source->privileges->mutex);
    copy->privileges->attributes = source->privileges->attributes;
  }
  *duplicate_token = InsertHandle(copy);
  return TRUE;
}
