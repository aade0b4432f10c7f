// Control manager and service handles of the process (SC_HANDLE values in the handle table).
#pragma once
#include <memory>
#include <string>

#include "core/object.h"
#include "sim/machine/services.h"
#include "windows.h"

namespace winplat::scm {

class ManagerObject : public Object {
 public:
  explicit ManagerObject(DWORD granted) : access(granted) {}
  const char* Kind() const override { return "SCManager"; }
  DWORD access;
};

// Each service handle counts in the machine's record of who holds the service open, so that a
// service marked for deletion goes when the last one, in any process, is closed.
class ServiceObject : public Object {
 public:
  ServiceObject(std::string machine_dir, std::string service_name, DWORD granted);
  ~ServiceObject() override;
  const char* Kind() const override { return "Service"; }
  void OnLastHandleClosed() override;

  std::string machine_dir;
  std::string name;
  DWORD access;

 private:
  bool released_ = false;
};

sim::ServiceManager& Manager();
SC_HANDLE Insert(std::shared_ptr<Object> object);
// The manager or service behind a handle with all of `rights`; sets the last error and answers null
// otherwise (ERROR_INVALID_HANDLE, ERROR_ACCESS_DENIED).
std::shared_ptr<ManagerObject> GetManager(SC_HANDLE handle, DWORD rights);
std::shared_ptr<ServiceObject> GetService(SC_HANDLE handle, DWORD rights);

// Generic rights mapped to service rights.
DWORD MapServiceAccess(DWORD desired);

// Fills a status record.
void ToStatus(const sim::ServiceStatus& in, LPSERVICE_STATUS out);

}  // namespace winplat::scm
