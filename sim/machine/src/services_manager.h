// The inside of ServiceManager, shared by its source files. Functions named ...Locked, and those
// that take a config, expect the caller to hold the machine's service lock.
#pragma once
#include <string>

#include "services_internal.h"
#include "sim/machine/registry_store.h"
#include "sim/machine/services.h"

namespace sim {

struct ServiceManager::Impl {
  explicit Impl(Machine& machine);

  Machine& machine;
  std::string dir;

  RegistryStore& Registry();
  // Real milliseconds to wait for a service program's dispatcher or handler.
  int TimeoutMs();

  uint32_t FindLocked(const std::string& name, std::string* spelled);
  uint32_t ReadConfig(const std::string& name, ServiceConfig* config);
  uint32_t WriteConfig(const ServiceConfig& config, bool create);
  services::Record Effective(const std::string& name);
  void TryRemove(const std::string& name);
  void ReleaseHandleLocked(const std::string& name) { ReleaseHandleIn(dir, name); }
  static void ReleaseHandleIn(const std::string& machine_dir, const std::string& name);

  // %NAME% references of an image path, from the environment (SystemRoot and windir default to the
  // machine's Windows folder).
  std::string ExpandImagePath(const std::string& text);
  // The host file of an image's Windows path: ERROR_PATH_NOT_FOUND when its folder is missing,
  // ERROR_FILE_NOT_FOUND when the file is.
  uint32_t MapImage(const std::string& windows_path, std::string* host_path);

  // Kernel drivers (services_start.cpp). StartDriver is entered with the lock held in `lock` and
  // lets go of it while the driver's start routine runs.
  uint32_t StartDriver(const ServiceConfig& config, std::unique_ptr<FileLock>& lock);
  uint32_t StopDriver(const ServiceConfig& config, ServiceStatus* status);
};

}  // namespace sim
