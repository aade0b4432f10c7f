// Kernel-driver services: simulated drivers registered by image file name, started and stopped
// by the control manager.
#include <filesystem>
#include <map>
#include <mutex>

#include "services_internal.h"
#include "services_manager.h"
#include "sim/machine/ini.h"
#include "sim/machine/paths.h"
#include "winerror.h"

namespace fs = std::filesystem;

namespace sim {

namespace {

struct DriverTable {
  std::mutex mutex;
  std::map<std::string, KernelDriverHooks> drivers;  // by folded file name
};

DriverTable& Drivers() {
  static DriverTable* table = new DriverTable;  // drivers may unregister from static destructors
  return *table;
}

std::string FileNameOf(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void RegisterKernelDriver(const std::string& image_file_name, KernelDriverHooks hooks) {
  auto& t = Drivers();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.drivers[RegFoldCase(FileNameOf(image_file_name))] = std::move(hooks);
}

void UnregisterKernelDriver(const std::string& image_file_name) {
  auto& t = Drivers();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.drivers.erase(RegFoldCase(FileNameOf(image_file_name)));
}

namespace services {

bool FindKernelDriver(const std::string& image_file_name, KernelDriverHooks* hooks) {
  auto& t = Drivers();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.drivers.find(RegFoldCase(FileNameOf(image_file_name)));
  if (it == t.drivers.end()) return false;
  *hooks = it->second;
  return true;
}

}  // namespace services

uint32_t ServiceManager::Impl::StartDriver(const ServiceConfig& c,
                                           std::unique_ptr<FileLock>& lock) {
  // A driver without an image path loads from the drivers folder under its service name.
  std::string image = c.image_path.empty() ? "System32\\drivers\\" + c.name + ".sys"
                                           : ExpandImagePath(c.image_path);
  uint32_t rc = MapImage(image, &image);
  if (rc) return rc;
  KernelDriverHooks hooks;
  if (!services::FindKernelDriver(image, &hooks) || !hooks.start) return ERROR_BAD_EXE_FORMAT;

  services::Record r = services::ReadRecord(dir, c.name);
  r.status = ServiceStatus{c.type, kServiceStartPending, 0, 0, 0, 0, 0, 0, 0};
  r.process = services::SelfProcess();  // a starter that dies mid-start leaves the driver stopped
  services::WriteRecord(dir, c.name, r);
  lock.reset();  // the driver's start routine may use the control manager itself

  rc = hooks.start(image);

  lock = std::make_unique<FileLock>(services::LockFile(dir), true);
  r = services::ReadRecord(dir, c.name);
  r.process = {};
  r.status = ServiceStatus{
      c.type, rc ? kServiceStopped : kServiceRunning, rc || !hooks.stop ? 0u : 0x1u, rc, 0, 0, 0, 0,
      0};
  if (!rc) services::RememberImage(image, &r);
  services::WriteRecord(dir, c.name, r);
  if (rc) TryRemove(c.name);
  return rc;
}

uint32_t ServiceManager::Impl::StopDriver(const ServiceConfig& c, ServiceStatus* status) {
  std::string image = c.image_path.empty() ? "System32\\drivers\\" + c.name + ".sys"
                                           : ExpandImagePath(c.image_path);
  KernelDriverHooks hooks;
  if (!services::FindKernelDriver(image, &hooks) || !hooks.stop)
    return ERROR_INVALID_SERVICE_CONTROL;
  hooks.stop();
  FileLock lock(services::LockFile(dir), true);
  services::Record r = services::ReadRecord(dir, c.name);
  r.status = ServiceStatus{c.type, kServiceStopped, 0, 0, 0, 0, 0, 0, 0};
  r.process = {};
  services::WriteRecord(dir, c.name, r);
  if (status) *status = r.status;
  TryRemove(c.name);
  return ERROR_SUCCESS;
}

}  // namespace sim
