/*
 * Works out which account the process runs as and gives that account's names and RID. Nothing is
 * cached: each query goes through Current, which reads SIM_ACCOUNT or else the machine description
 * and parses the text. SetProcessAccount writes the same variable, so later queries in this
 * process follow it.
 */
#include "sim/machine/identity.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

#include "sim/machine/machine.h"

namespace sim {

namespace {

void WarnOnce(const std::string& text) {
  static std::mutex mutex;
  static std::set<std::string> warned;
  std::lock_guard<std::mutex> lock(mutex);
  // insert reports true only for a text not seen before, so repeated queries print one line per
  // distinct bad value.
  if (warned.insert(text).second)
    std::fprintf(stderr,
                 "sim identity: account \"%s\" is not system, administrator, user or filtered; "
                 "running as user\n",
                 text.c_str());
}

}  // namespace

std::optional<Account> Identity::Parse(const std::string& text) {
  if (EqualsNoCase(text, "system")) return Account::kSystem;
  if (EqualsNoCase(text, "administrator")) return Account::kAdministrator;
  if (EqualsNoCase(text, "user")) return Account::kUser;
  if (EqualsNoCase(text, "filtered")) return Account::kFilteredAdministrator;
  return std::nullopt;
}

Account Identity::Current() {
  std::string text;
  // A variable that is set but empty counts as unset and falls through to the machine description.
  if (const char* env = std::getenv("SIM_ACCOUNT"); env && *env) {
    text = env;
  } else {
    text = Machine::Current().Description().Get("identity", "account", "administrator");
  }
  // Unrecognized text ends as a plain user, so a misspelled account does not gain administrator
  // rights.
  if (auto account = Parse(text)) return *account;
  WarnOnce(text);
  return Account::kUser;
}

bool Identity::IsAdministrator() {
  Account a = Current();
  // A filtered administrator is not counted here, although UserName and UserRid give it the
  // administrator's identity.
  return a == Account::kSystem || a == Account::kAdministrator;
}

bool Identity::IsLocalSystem() {
  return Current() == Account::kSystem;
}

void Identity::SetProcessAccount(Account account) {
  ::setenv("SIM_ACCOUNT", Name(account), 1);
}

// These words must stay ones that Parse accepts, since SetProcessAccount stores them for Current
// to read back.
const char* Identity::Name(Account account) {
  switch (account) {
    case Account::kSystem:
      return "system";
    case Account::kAdministrator:
      return "administrator";
    case Account::kUser:
      return "user";
    case Account::kFilteredAdministrator:
      return "filtered";
  }
  return "user";
}

const char* Identity::UserName(Account account) {
  switch (account) {
    case Account::kSystem:
      return "SYSTEM";
    case Account::kAdministrator:
    case Account::kFilteredAdministrator:
      return "Administrator";
    case Account::kUser:
      return "User";
  }
  return "User";
}

uint32_t Identity::UserRid(Account account) {
  switch (account) {
    case Account::kSystem:
      return 18;
    case Account::kAdministrator:
    case Account::kFilteredAdministrator:
      return 500;
    case Account::kUser:
      return 1001;
  }
  return 1001;
}

}  // namespace sim
