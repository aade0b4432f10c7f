// Kernel-driver services: simulated drivers registered by image file name, started and stopped
// by the control manager.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

#include "services_internal.h"
#include "services_manager.h"
#include "sim/machine/ini.h"
#include "sim/machine/kernel_host.h"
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

// Whether the image is a driver module that the kernel host can load (an ELF shared object).
bool IsDriverModule(const std::string& image) {
  std::string host = image;
  if (host.empty() || host[0] != '/') {
    auto mapped = MapWindowsPath(Machine::Current(), image);
    if (!mapped) return false;
    host = *mapped;
  }
  std::ifstream in(host, std::ios::binary);
  char magic[4] = {};
  return in.read(magic, 4) && std::memcmp(magic, "\x7f" "ELF", 4) == 0;
}

// A request to the kernel host about a driver image over `fd` (closed after): whether it answered.
bool AskKernelHost(int fd, uint32_t kind, const std::string& text, kernel_wire::Message* answer) {
  kernel_wire::Message m{
      kernel_wire::kMagic, kind, 0, 0, 0, 0, static_cast<uint32_t>(text.size()), 0};
  std::string payload;
  bool ok = kernel_wire::SendMessage(fd, m, text.data()) &&
            kernel_wire::ReceiveMessage(fd, answer, &payload) &&
            answer->kind == kernel_wire::kAnswer;
  ::close(fd);
  return ok;
}

// The driver module loads into the machine's kernel host, which starts for it.
KernelDriverHooks KernelHostDriver(const std::string& image) {
  auto host_pid = std::make_shared<int>(0);
  KernelDriverHooks hooks;
  hooks.start = [host_pid](const std::string& image_host_path) -> uint32_t {
    Machine& machine = Machine::Current();
    int fd = ConnectKernelHostStarting(machine);
    if (fd < 0) return ERROR_SERVICE_NO_THREAD;
    kernel_wire::Message answer{};
    if (!AskKernelHost(fd, kernel_wire::kStartDriver, image_host_path, &answer))
      return ERROR_SERVICE_NO_THREAD;
    *host_pid = static_cast<int>(answer.value);
    return answer.code;
  };
  hooks.stop = [image] {
    int fd = ConnectKernelHost(Machine::Current());
    if (fd < 0) return;  // no host: nothing is loaded
    kernel_wire::Message answer{};
    AskKernelHost(fd, kernel_wire::kStopDriver, FileNameOf(image), &answer);
  };
  hooks.process = [host_pid] { return *host_pid; };
  return hooks;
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
  {
    auto& t = Drivers();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.drivers.find(RegFoldCase(FileNameOf(image_file_name)));
    if (it != t.drivers.end()) {
      *hooks = it->second;
      return true;
    }
  }
  if (!IsDriverModule(image_file_name)) return false;
  *hooks = KernelHostDriver(image_file_name);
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
  if (!rc && hooks.process)
    if (int pid = hooks.process(); pid > 0) r.process = {pid, services::ProcessStartTime(pid)};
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
