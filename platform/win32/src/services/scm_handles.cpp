/*
 * Ties SC_HANDLE values to the process's handle table and checks the rights granted to them.
 * Objects enter through Insert; GetManager and GetService find them again by type and compare the
 * access stored in them with what the caller needs. A ServiceObject registers with the service
 * manager when built and must give that registration back exactly once.
 */
#include "services/scm_handles.h"

#include "sim/machine/machine.h"

namespace winplat::scm {

ServiceObject::ServiceObject(std::string machine_dir_in, std::string service_name, DWORD granted)
    : machine_dir(std::move(machine_dir_in)), name(std::move(service_name)), access(granted) {
  // Uses the member, since the parameter was already moved from.
  Manager().AddHandle(name);
}

ServiceObject::~ServiceObject() {
  // Covers an object destroyed without its last handle being closed; released_ keeps the count
  // from dropping twice.
  if (!released_) sim::ReleaseServiceHandle(machine_dir, name);
}

void ServiceObject::OnLastHandleClosed() {
  released_ = true;
  sim::ReleaseServiceHandle(machine_dir, name);
}

sim::ServiceManager& Manager() {
  return sim::Machine::Current().Get<sim::ServiceManager>();
}

SC_HANDLE Insert(std::shared_ptr<Object> object) {
  return reinterpret_cast<SC_HANDLE>(InsertHandle(std::move(object)));
}

std::shared_ptr<ManagerObject> GetManager(SC_HANDLE handle, DWORD rights) {
  auto m = LookupHandleAs<ManagerObject>(reinterpret_cast<HANDLE>(handle));
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Every requested bit must be granted: access 5 with rights 3 leaves 1, which is not 3, so it is
  // denied. Rights of 0 pass.
  if ((m->access & rights) != rights) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return m;
}

std::shared_ptr<ServiceObject> GetService(SC_HANDLE handle, DWORD rights) {
  auto s = LookupHandleAs<ServiceObject>(reinterpret_cast<HANDLE>(handle));
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if ((s->access & rights) != rights) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return s;
}

DWORD MapServiceAccess(DWORD desired) {
  // Specific rights pass through unchanged, so GENERIC_READ | SERVICE_START yields the read set
  // plus SERVICE_START.
  DWORD out =
      desired & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
  if (desired & GENERIC_READ)
    out |= STANDARD_RIGHTS_READ | SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS |
           SERVICE_INTERROGATE | SERVICE_ENUMERATE_DEPENDENTS;
  if (desired & GENERIC_WRITE) out |= STANDARD_RIGHTS_WRITE | SERVICE_CHANGE_CONFIG;
  if (desired & GENERIC_EXECUTE)
    out |= STANDARD_RIGHTS_EXECUTE | SERVICE_START | SERVICE_STOP | SERVICE_PAUSE_CONTINUE |
           SERVICE_USER_DEFINED_CONTROL;
  if (desired & (GENERIC_ALL | MAXIMUM_ALLOWED)) out |= SERVICE_ALL_ACCESS;
  return out;
}

void ToStatus(const sim::ServiceStatus& in, LPSERVICE_STATUS out) {
  if (!out) return;
  out->dwServiceType = in.type;
  out->dwCurrentState = in.state;
  out->dwControlsAccepted = in.controls_accepted;
  out->dwWin32ExitCode = in.win32_exit_code;
  out->dwServiceSpecificExitCode = in.service_exit_code;
  out->dwCheckPoint = in.check_point;
  out->dwWaitHint = in.wait_hint;
}

}  // namespace winplat::scm
