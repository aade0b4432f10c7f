// The service database lock: a record in the machine's state (state/services/database.lock:
// owner process, its start, the time it was taken, the account's name), so that every process of
// the machine sees who holds it; the lock of a process that ended is gone.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/object.h"
#include "core/platform_internal.h"
#include "services/scm_handles.h"
#include "sim/machine/identity.h"
#include "sim/machine/machine.h"
#include "winplat/strings.h"

namespace {

// Stored as one line of text, "pid taken owner", with the owner last because it may contain
// spaces.
struct LockRecord {
  pid_t pid = 0;
  long long taken = 0;  // seconds since 1970, host clock
  std::string owner;
};

std::string RecordPath(sim::Machine& machine) {
  return machine.StatePath("services/database.lock");
}

// Signal 0 delivers nothing and only tests for the process; EPERM means that it exists but belongs
// to another user. Zero and negative ids are refused first because kill takes them as process
// groups.
bool Alive(pid_t pid) {
  return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// False means that no lock is in force: the record is missing, unreadable or left by a process
// that ended. The fields may be partly filled even then, so use them only after true.
bool ReadRecord(sim::Machine& machine, LockRecord* record) {
  std::ifstream in(RecordPath(machine));
  if (!(in >> record->pid >> record->taken)) return false;
  std::getline(in >> std::ws, record->owner);
  return Alive(record->pid);
}

class DatabaseLock : public winplat::Object {
 public:
  explicit DatabaseLock(std::string machine_dir) : machine_dir_(std::move(machine_dir)) {}
  const char* Kind() const override { return "ServiceDatabaseLock"; }
  const std::string& machine_dir() const { return machine_dir_; }

 private:
  std::string machine_dir_;
};

}  // namespace

SC_LOCK LockServiceDatabase(SC_HANDLE hSCManager) {
  WINPLAT_FAULT_POINT("LockServiceDatabase", nullptr);
  if (!winplat::scm::GetManager(hSCManager, SC_MANAGER_LOCK)) return nullptr;
  sim::Machine& machine = sim::Machine::Current();
  std::filesystem::create_directories(machine.StatePath("services"));
  // Held until the function returns, so that two processes cannot both find no lock and both write
  // a record. The folder is created first because the guard file lies in it.
  sim::FileLock guard(RecordPath(machine) + ".guard", true);
  LockRecord existing;
  // The calling process counts as alive too, so a second lock from the same process is refused
  // like any other.
  if (ReadRecord(machine, &existing)) {
    SetLastError(ERROR_SERVICE_DATABASE_LOCKED);
    return nullptr;
  }
  {
    // Truncating replaces what a dead owner left behind. The inner block closes the stream, and so
    // flushes the record, before the handle is handed out.
    std::ofstream out(RecordPath(machine), std::ios::trunc);
    out << ::getpid() << " " << static_cast<long long>(::time(nullptr)) << " "
        << ".\\" << sim::Identity::UserName(sim::Identity::Current()) << "\n";
  }
  HANDLE handle = winplat::InsertHandle(std::make_shared<DatabaseLock>(machine.Dir()));
  return reinterpret_cast<SC_LOCK>(handle);
}

BOOL UnlockServiceDatabase(SC_LOCK ScLock) {
  WINPLAT_FAULT_POINT("UnlockServiceDatabase", FALSE);
  auto lock = winplat::LookupHandleAs<DatabaseLock>(reinterpret_cast<HANDLE>(ScLock));
  if (!lock) {
    SetLastError(ERROR_INVALID_SERVICE_LOCK);
    return FALSE;
  }
  sim::Machine& machine = sim::Machine::Current();
  {
    sim::FileLock guard(RecordPath(machine) + ".guard", true);
    LockRecord record;
    // The record is removed only when it carries this process's id; otherwise it stays, and the
    // handle is still closed with success.
    if (ReadRecord(machine, &record) && record.pid == ::getpid()) {
      std::error_code ec;
      std::filesystem::remove(RecordPath(machine), ec);
    }
  }
  winplat::RemoveHandle(reinterpret_cast<HANDLE>(ScLock));
  return TRUE;
}

BOOL QueryServiceLockStatusW(SC_HANDLE hSCManager, LPQUERY_SERVICE_LOCK_STATUSW lpLockStatus,
                             DWORD cbBufSize, LPDWORD pcbBytesNeeded) {
  WINPLAT_FAULT_POINT("QueryServiceLockStatusW", FALSE);
  if (!winplat::scm::GetManager(hSCManager, SC_MANAGER_QUERY_LOCK_STATUS)) return FALSE;
  if (pcbBytesNeeded == nullptr) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  sim::Machine& machine = sim::Machine::Current();
  LockRecord record;
  bool locked;
  {
    sim::FileLock guard(RecordPath(machine) + ".guard", false);
    locked = ReadRecord(machine, &record);
  }
  std::u16string owner = locked ? winplat::ToUtf16(record.owner) : std::u16string();
  // An owner of 5 characters needs the structure plus 6 * sizeof(WCHAR) bytes; with no lock, the
  // structure plus one terminator.
  DWORD needed =
      static_cast<DWORD>(sizeof(QUERY_SERVICE_LOCK_STATUSW) + (owner.size() + 1) * sizeof(WCHAR));
  *pcbBytesNeeded = needed;
  // The size was stored above, so a first call with a null buffer learns how much to allocate.
  if (lpLockStatus == nullptr || cbBufSize < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // The owner's text lies right behind the structure in the caller's buffer, and lpLockOwner
  // points there, so it lasts as long as that buffer.
  auto* text = reinterpret_cast<WCHAR*>(lpLockStatus + 1);
  owner.copy(text, owner.size());
  text[owner.size()] = 0;
  lpLockStatus->fIsLocked = locked ? 1 : 0;
  lpLockStatus->lpLockOwner = text;
  long long now = static_cast<long long>(::time(nullptr));
  // A host clock set back gives 0 instead of wrapping: taken 1000 and now 990 would otherwise
  // become a huge unsigned duration.
  lpLockStatus->dwLockDuration =
      locked && now > record.taken ? static_cast<DWORD>(now - record.taken) : 0;
  return TRUE;
}
