// Tokens, SIDs and privileges of the simulated accounts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/machine/faults.h"
#include "sim/machine/identity.h"
#include "sim/machine/machine.h"
#include "sim/testing/machine_folder.h"

namespace {

// Tests choose their account through UseMachine. Because SIM_ACCOUNT overrides the account
// described there, the variable is removed both before and after each test.
class Security : public ::testing::Test {
 protected:
  void SetUp() override { ::unsetenv("SIM_ACCOUNT"); }
  void TearDown() override {
    ::unsetenv("SIM_ACCOUNT");
    // PrivilegeNamesAndValues and SidsCompareAndCopy finish shortly after a FailCall, so a fault
    // that remains must not reach the next test.
    sim::ClearFaults();
  }
  // May be called repeatedly within one test: the membership and privilege tables open a new
  // machine for each account they go through.
  void UseMachine(const std::string& account) {
    folder_.Open("security-test", simtest::MachineDescription().Account(account));
  }

  simtest::MachineFolder folder_;
};

// Owns one allocated SID and frees it when it goes out of scope, so a pointer taken from sid must
// not be used after that.
struct Sid {
  PSID sid = nullptr;
  Sid(BYTE authority, std::vector<DWORD> subs) {
    // The identifier authority is a six-byte big-endian number, so a small value belongs in the
    // last byte: 5 gives the same bytes as SECURITY_NT_AUTHORITY.
    SID_IDENTIFIER_AUTHORITY a = {{0, 0, 0, 0, 0, authority}};
    // The count must be taken before the resize, which pads the list with zeros. {32, 544} gives a
    // count of 2 and then eight values, of which the API uses the first two.
    const BYTE count = static_cast<BYTE>(subs.size());
    subs.resize(8);
    EXPECT_TRUE(AllocateAndInitializeSid(&a, count, subs[0], subs[1], subs[2], subs[3], subs[4],
                                         subs[5], subs[6], subs[7], &sid));
  }
  ~Sid() { FreeSid(sid); }
};

// Builds S-1-5-32-544 on the first call and hands out the same pointer afterwards. It stays
// allocated for the whole run, so callers must not free it.
PSID Administrators() {
  static PSID sid = [] {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID s = nullptr;
    AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0,
                             0, 0, 0, &s);
    return s;
  }();
  return sid;
}

// The Administrators entry of the process token's groups, the way the NIC library's check reads
// them: the thread token first, the process token when the thread has none.
std::optional<DWORD> AdministratorsAttributes() {
  HANDLE token = nullptr;
  // TRUE asks for the access check to be made against the process rather than an impersonated
  // client. No test puts a token on the thread, so the fallback to the process token is the path
  // taken.
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_TOKEN));
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  }
  DWORD needed = 0;
  // The sizing call has to fail: with no buffer, its only result is the number of bytes needed.
  EXPECT_FALSE(GetTokenInformation(token, TokenGroups, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  std::vector<uint8_t> buffer(needed);
  DWORD again = 0;
  // One byte too few must be refused as well, and the full size reported again, so that a caller
  // can always allocate from the returned length.
  EXPECT_FALSE(GetTokenInformation(token, TokenGroups, buffer.data(), needed - 1, &again));
  EXPECT_EQ(again, needed);
  EXPECT_TRUE(GetTokenInformation(token, TokenGroups, buffer.data(), needed, &again));
  CloseHandle(token);
  // The group SIDs are reached through pointers in this buffer, so the comparison is done while
  // the buffer lives and only the attribute value is returned.
  auto* groups = reinterpret_cast<TOKEN_GROUPS*>(buffer.data());
  for (DWORD i = 0; i < groups->GroupCount; ++i) {
    if (EqualSid(groups->Groups[i].Sid, Administrators())) return groups->Groups[i].Attributes;
  }
  // No entry is a different answer from an entry with restricted attributes: "user" ends here,
  // while "filtered" returns SE_GROUP_USE_FOR_DENY_ONLY.
  return std::nullopt;
}

// Compares four views of the same account: the membership check, the raw group attributes, and the
// two Identity questions. A group that is present for deny only must not count as membership.
TEST_F(Security, AdministratorsMembershipFollowsTheAccount) {
  struct Case {
    const char* account;
    bool member;
    std::optional<DWORD> attributes;
    bool is_administrator, is_system;
  };
  const Case cases[] = {
      {"system", true,
       SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED | SE_GROUP_OWNER, true,
       true},
      {"administrator", true,
       SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED | SE_GROUP_OWNER, true,
       false},
      {"filtered", false, SE_GROUP_USE_FOR_DENY_ONLY, false, false},
      {"user", false, std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    UseMachine(c.account);
    // Starts from the opposite of the expected answer, so a call that succeeds without writing its
    // result is noticed.
    BOOL member = !c.member;
    ASSERT_TRUE(CheckTokenMembership(nullptr, Administrators(), &member)) << c.account;
    EXPECT_EQ(member != FALSE, c.member) << c.account;
    EXPECT_EQ(AdministratorsAttributes(), c.attributes) << c.account;
    EXPECT_EQ(sim::Identity::IsAdministrator(), c.is_administrator) << c.account;
    EXPECT_EQ(sim::Identity::IsLocalSystem(), c.is_system) << c.account;
  }
}

TEST_F(Security, TheEnvironmentOverridesTheDescribedAccount) {
  UseMachine("administrator");
  EXPECT_EQ(sim::Identity::Current(), sim::Account::kAdministrator);
  // The machine still describes an administrator, so the change seen next comes from the process
  // account alone, and the token check must follow it too.
  sim::Identity::SetProcessAccount(sim::Account::kUser);
  EXPECT_EQ(sim::Identity::Current(), sim::Account::kUser);
  BOOL member = TRUE;
  ASSERT_TRUE(CheckTokenMembership(nullptr, Administrators(), &member));
  EXPECT_FALSE(member);
  ::setenv("SIM_ACCOUNT", "superuser", 1);  // not an account: least privilege
  // An unknown name must not fall back to the described administrator; it gives the plain user
  // instead.
  EXPECT_EQ(sim::Identity::Current(), sim::Account::kUser);
}

TEST_F(Security, UserSidAndElevation) {
  UseMachine("system");
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  std::vector<uint8_t> buffer(256);
  DWORD length = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer.data(),
                                  static_cast<DWORD>(buffer.size()), &length));
  Sid local_system(5, {SECURITY_LOCAL_SYSTEM_RID});
  EXPECT_TRUE(EqualSid(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, local_system.sid));
  // The SID is stored right behind the structure. With 8-byte pointers that is 16 bytes for
  // TOKEN_USER plus 12 for S-1-5-18 (8 fixed bytes and one 4-byte subauthority), 28 in all.
  EXPECT_EQ(length, sizeof(TOKEN_USER) + GetLengthSid(local_system.sid));
  TOKEN_ELEVATION elevation{};
  ASSERT_TRUE(GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &length));
  EXPECT_EQ(elevation.TokenIsElevated, 1u);
  // Two bytes cannot hold the 4-byte TOKEN_ELEVATION. The call must fail and still put the
  // required size in length.
  EXPECT_FALSE(GetTokenInformation(token, TokenElevation, &elevation, 2, &length));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(length, sizeof(TOKEN_ELEVATION));
  CloseHandle(token);

  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token));
  EXPECT_FALSE(GetTokenInformation(token, TokenUser, buffer.data(),
                                   static_cast<DWORD>(buffer.size()), &length));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));  // opened without TOKEN_QUERY
  CloseHandle(token);
}

// Needs a handle opened with TOKEN_QUERY. The answer is false both for a privilege that is present
// but disabled and for one the token does not hold.
bool ShutdownEnabled(HANDLE token) {
  DWORD needed = 0;
  GetTokenInformation(token, TokenPrivileges, nullptr, 0, &needed);
  std::vector<uint8_t> buffer(needed);
  EXPECT_TRUE(GetTokenInformation(token, TokenPrivileges, buffer.data(), needed, &needed));
  auto* privileges = reinterpret_cast<TOKEN_PRIVILEGES*>(buffer.data());
  for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
    // 19 is the low part of the LUID for SeShutdownPrivilege, the value PrivilegeNamesAndValues
    // checks by name.
    if (privileges->Privileges[i].Luid.LowPart == 19)
      return privileges->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED;
  }
  return false;
}

// Enables SeShutdownPrivilege as the management service and the NIC library do; answers the call's
// result and the last error after it.
std::pair<BOOL, DWORD> EnableShutdown(HANDLE token) {
  TOKEN_PRIVILEGES tp{};
  EXPECT_TRUE(LookupPrivilegeValueW(nullptr, u"SeShutdownPrivilege", &tp.Privileges[0].Luid));
  tp.PrivilegeCount = 1;
  tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // AdjustTokenPrivileges returns TRUE even when the token lacks the privilege, and only the last
  // error tells the cases apart. The marker value proves that the call sets ERROR_SUCCESS itself
  // instead of leaving an older value.
  SetLastError(12345);
  BOOL ok = AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr);
  return {ok, GetLastError()};
}

// The call succeeds for all four accounts. For "user" the last error is ERROR_NOT_ALL_ASSIGNED and
// the privilege stays off, so callers must look at both results.
TEST_F(Security, AdjustTokenPrivilegesReportsPrivilegesTheTokenLacks) {
  struct Case {
    const char* account;
    DWORD error;
    bool enabled;
  };
  const Case cases[] = {
      {"administrator", ERROR_SUCCESS, true},
      {"system", ERROR_SUCCESS, true},
      {"filtered", ERROR_SUCCESS, true},
      {"user", ERROR_NOT_ALL_ASSIGNED, false},
  };
  for (const auto& c : cases) {
    UseMachine(c.account);
    HANDLE token = nullptr;
    ASSERT_TRUE(
        OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
    auto [ok, error] = EnableShutdown(token);
    EXPECT_TRUE(ok) << c.account;
    EXPECT_EQ(error, c.error) << c.account;
    EXPECT_EQ(ShutdownEnabled(token), c.enabled) << c.account;
    CloseHandle(token);
  }
}

TEST_F(Security, PrivilegeChangesLastAndReportThePreviousState) {
  UseMachine("administrator");
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  // The name lookup inside EnableShutdown does not involve this handle; it is the adjustment that
  // needs the missing right.
  auto [ok, error] = EnableShutdown(token);  // opened without TOKEN_ADJUST_PRIVILEGES
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(token);

  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
  EXPECT_FALSE(ShutdownEnabled(token));
  TOKEN_PRIVILEGES tp{};
  tp.PrivilegeCount = 1;
  ASSERT_TRUE(LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &tp.Privileges[0].Luid));
  tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  TOKEN_PRIVILEGES previous{};
  DWORD length = 0;
  // Four bytes cannot hold the previous state. The size has to be checked before the change is
  // applied, or the caller would lose the old state while the privilege was already enabled.
  EXPECT_FALSE(
      AdjustTokenPrivileges(token, FALSE, &tp, 4, &previous, &length));  // too small for the answer
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(length, sizeof(TOKEN_PRIVILEGES));
  EXPECT_FALSE(ShutdownEnabled(token));  // nothing changed
  ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &tp, sizeof previous, &previous, &length));
  EXPECT_EQ(previous.PrivilegeCount, 1u);
  EXPECT_EQ(previous.Privileges[0].Luid.LowPart, 19u);
  // Zero attributes mean the privilege was present but disabled before this call, which is what a
  // caller needs to restore it later.
  EXPECT_EQ(previous.Privileges[0].Attributes, 0u);
  CloseHandle(token);

  // Another handle to the process token sees the change.
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  // The enabled state belongs to the process token, not to the handle that changed it, so it
  // outlives the closed handle.
  EXPECT_TRUE(ShutdownEnabled(token));
  CloseHandle(token);
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &token));
  // With TRUE as the second argument all privileges are disabled and the new state is ignored, so
  // a null pointer is allowed there.
  ASSERT_TRUE(AdjustTokenPrivileges(token, TRUE, nullptr, 0, nullptr, nullptr));
  EXPECT_FALSE(ShutdownEnabled(token));
  CloseHandle(token);
}

TEST_F(Security, PrivilegeNamesAndValues) {
  UseMachine("administrator");
  LUID luid{};
  // Privilege names are matched without regard to case.
  ASSERT_TRUE(LookupPrivilegeValueW(nullptr, u"seshutdownprivilege", &luid));
  EXPECT_EQ(luid.LowPart, 19u);
  EXPECT_EQ(luid.HighPart, 0);
  ASSERT_TRUE(LookupPrivilegeValueA("", SE_DEBUG_NAME, &luid));
  EXPECT_EQ(luid.LowPart, 20u);
  EXPECT_FALSE(LookupPrivilegeValueA(nullptr, "SeFlyingPrivilege", &luid));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SUCH_PRIVILEGE));

  luid.LowPart = 10;
  DWORD length = 0;
  EXPECT_FALSE(LookupPrivilegeNameA(nullptr, &luid, nullptr, &length));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // A failed call reports the size with the terminating zero, 22 for this name; the successful
  // call below reports 21, the characters alone.
  EXPECT_EQ(length, sizeof("SeLoadDriverPrivilege"));
  std::string name(length, '\0');
  ASSERT_TRUE(LookupPrivilegeNameA(nullptr, &luid, name.data(), &length));
  EXPECT_EQ(length, sizeof("SeLoadDriverPrivilege") - 1);
  EXPECT_STREQ(name.c_str(), "SeLoadDriverPrivilege");

  // The name is valid and was found above in another spelling, so the failure can come only from
  // the injected fault.
  sim::FailCall("LookupPrivilegeValueW", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_FALSE(LookupPrivilegeValueW(nullptr, u"SeShutdownPrivilege", &luid));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
}

TEST_F(Security, CheckTokenMembershipWantsAnImpersonationToken) {
  UseMachine("administrator");
  HANDLE primary = nullptr;
  // TOKEN_DUPLICATE is needed for the DuplicateToken call below. The process token is a primary
  // token, which the membership check refuses when it is passed explicitly.
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &primary));
  BOOL member = FALSE;
  EXPECT_FALSE(CheckTokenMembership(primary, Administrators(), &member));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_IMPERSONATION_TOKEN));
  HANDLE impersonation = nullptr;
  ASSERT_TRUE(DuplicateToken(primary, SecurityIdentification, &impersonation));
  ASSERT_TRUE(CheckTokenMembership(impersonation, Administrators(), &member));
  EXPECT_TRUE(member);
  Sid users(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS});
  ASSERT_TRUE(CheckTokenMembership(impersonation, users.sid, &member));
  EXPECT_TRUE(member);
  Sid local_system(5, {SECURITY_LOCAL_SYSTEM_RID});
  // member is still TRUE from the check before, so the call must really write FALSE. A null token
  // is accepted here, unlike the primary token above.
  ASSERT_TRUE(CheckTokenMembership(nullptr, local_system.sid, &member));
  EXPECT_FALSE(member);
  CloseHandle(impersonation);
  CloseHandle(primary);

  HANDLE thread_token = nullptr;
  EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &thread_token));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_TOKEN));
  EXPECT_FALSE(CheckTokenMembership(nullptr, nullptr, &member));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(Security, SidsCompareAndCopy) {
  UseMachine("administrator");
  Sid a(5, {32, 544});
  Sid b(5, {32, 544});
  Sid c(5, {32, 545});
  Sid world(1, {0});
  EXPECT_TRUE(EqualSid(a.sid, b.sid));
  EXPECT_FALSE(EqualSid(a.sid, c.sid));
  EXPECT_FALSE(EqualSid(a.sid, world.sid));
  // A SID has 8 fixed bytes and 4 for each subauthority: 8 + 2 * 4 = 16, which is also the size of
  // copy below. Passing 12 is therefore one subauthority short.
  EXPECT_EQ(GetLengthSid(a.sid), 16u);
  EXPECT_TRUE(IsValidSid(a.sid));
  uint8_t copy[16];
  EXPECT_FALSE(CopySid(12, copy, a.sid));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  ASSERT_TRUE(CopySid(sizeof copy, copy, a.sid));
  EXPECT_TRUE(EqualSid(copy, a.sid));

  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID sid = nullptr;
  // A SID made by this call has at most eight subauthorities, so a count of nine is refused.
  EXPECT_FALSE(AllocateAndInitializeSid(&nt, 9, 0, 0, 0, 0, 0, 0, 0, 0, &sid));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  sim::FailCall("AllocateAndInitializeSid", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_FALSE(AllocateAndInitializeSid(&nt, 2, 32, 544, 0, 0, 0, 0, 0, 0, &sid));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  // sid was null before both failed calls, and neither may leave a pointer in it.
  EXPECT_EQ(sid, nullptr);
}

}  // namespace
