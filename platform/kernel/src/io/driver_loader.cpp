// The loader: a kernel service's start (the service manager's kernel-driver hook) loads the
// driver's image, calls DriverEntry with the service's registry path, adds and starts the devices
// it serves; its stop removes them, calls the unload routine, reports pool the driver left and
// unloads the image.
#include <dlfcn.h>

#include <cstdio>

#include "io_internal.h"
#include "sim/machine/services.h"
#include "winerror.h"
#include "winplat/kernel_sim.h"
#include "winplat/strings.h"

namespace winkernel {

NTSTATUS AddAndStartDevices(DriverRecord* driver);
void RemoveDevicesOf(DriverRecord* driver);
bool HasPresentDevice(DriverRecord* driver);

namespace {

struct LoadedDrivers : KernelPart {
  std::mutex mutex;
  std::map<std::string, DriverRecord*> by_image_name;  // folded file name
};

LoadedDrivers& Loaded() {
  return Kernel::Current().Part<LoadedDrivers>();
}

std::string FileNameOf(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return winplat::ToLowerAscii(slash == std::string::npos ? path : path.substr(slash + 1));
}

// The service whose image is this file.
std::string ServiceOfImage(const std::string& image_name) {
  auto& scm = sim::Machine::Current().Get<sim::ServiceManager>();
  for (const std::string& name : scm.ServiceNames()) {
    sim::ServiceConfig config;
    if (scm.GetConfig(name, &config)) continue;
    std::string image = config.image_path.empty() ? name + ".sys" : config.image_path;
    if (FileNameOf(image) == image_name) return name;
  }
  size_t dot = image_name.find('.');
  return image_name.substr(0, dot);
}

void FillStrings(DriverRecord* d, const std::string& service) {
  d->service = winplat::ToUtf16(service);
  d->name = u"\\Driver\\" + d->service;
  d->registry_path = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + d->service;
  d->object.Type = 4;
  d->object.Size = sizeof(DRIVER_OBJECT);
  d->object.DriverExtension = &d->extension;
  d->extension.DriverObject = &d->object;
  d->object.DriverName = {static_cast<USHORT>(d->name.size() * 2),
                          static_cast<USHORT>(d->name.size() * 2), d->name.data()};
  d->extension.ServiceKeyName = {static_cast<USHORT>(d->service.size() * 2),
                                 static_cast<USHORT>(d->service.size() * 2), d->service.data()};
}

// Guards the device counts and unload marks of every driver record.
std::mutex& ReferencesMutex() {
  static auto* m = new std::mutex;
  return *m;
}

// The image goes, and its record, once the driver has stopped and its last device is gone.
void FreeIfUnused(DriverRecord* d) {
  {
    std::lock_guard<std::mutex> lock(ReferencesMutex());
    if (!d->unloaded || d->devices > 0) return;
  }
  if (d->module) ::dlclose(d->module);
  delete d;
}

void ReportLeaks(DriverRecord* d) {
  if (d->image.empty()) return;
  for (const auto& a : OutstandingPool(d->image))
    std::fprintf(stderr, "kernel: %s left %zu bytes of pool with tag '%s' at unload\n",
                 winplat::ToUtf8(d->service).c_str(), a.bytes, TagText(a.tag).c_str());
}

}  // namespace

uint32_t StartDriverImage(const std::string& host_path) {
  std::string image_name = FileNameOf(host_path);
  {
    std::lock_guard<std::mutex> lock(Loaded().mutex);
    if (Loaded().by_image_name.count(image_name)) return ERROR_SERVICE_ALREADY_RUNNING;
  }
  void* module = ::dlopen(host_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::fprintf(stderr, "kernel: cannot load %s: %s\n", host_path.c_str(), ::dlerror());
    return ERROR_BAD_EXE_FORMAT;
  }
  auto entry = reinterpret_cast<PDRIVER_INITIALIZE>(::dlsym(module, "DriverEntry"));
  if (!entry) {
    ::dlclose(module);
    return ERROR_BAD_EXE_FORMAT;
  }
  auto* d = new DriverRecord;
  FillStrings(d, ServiceOfImage(image_name));
  d->image = host_path;
  d->module = module;
  d->object.DriverInit = entry;
  UNICODE_STRING path{static_cast<USHORT>(d->registry_path.size() * 2),
                      static_cast<USHORT>(d->registry_path.size() * 2), d->registry_path.data()};
  NTSTATUS status = entry(&d->object, &path);
  if (NT_SUCCESS(status)) status = AddAndStartDevices(d);
  if (!NT_SUCCESS(status)) {
    RemoveDevicesOf(d);
    if (d->object.DriverUnload && d->object.DeviceObject == nullptr)
      d->object.DriverUnload(&d->object);
    ReportLeaks(d);
    ::dlclose(module);
    delete d;
    return Win32ErrorOf(status) == 317 ? ERROR_GEN_FAILURE : Win32ErrorOf(status);
  }
  std::lock_guard<std::mutex> lock(Loaded().mutex);
  Loaded().by_image_name[image_name] = d;
  return ERROR_SUCCESS;
}

void StopDriverImage(const std::string& image_file_name) {
  std::string image_name = FileNameOf(image_file_name);
  DriverRecord* d = nullptr;
  {
    std::lock_guard<std::mutex> lock(Loaded().mutex);
    auto it = Loaded().by_image_name.find(image_name);
    if (it == Loaded().by_image_name.end()) return;
    d = it->second;
    Loaded().by_image_name.erase(it);
  }
  RemoveDevicesOf(d);
  auto drain = [d] {
    KeFlushQueuedDpcs();
    std::unique_lock<std::mutex> lock(sim::WaitMutex());
    while (d->running_work > 0 || d->dispatching > 0) sim::WaitForChange(lock, sim::kNoDeadline, d);
  };
  drain();  // work items the driver queued and requests inside it finish before it unloads
  if (d->object.DriverUnload) d->object.DriverUnload(&d->object);
  drain();
  PshedForgetPluginOf(d->image);
  ReportLeaks(d);
  {
    std::lock_guard<std::mutex> lock(ReferencesMutex());
    d->unloaded = true;
  }
  FreeIfUnused(d);  // else the last file open on one of its deleted devices lets it go
}

void AddDeviceReference(DriverRecord* driver) {
  std::lock_guard<std::mutex> lock(ReferencesMutex());
  ++driver->devices;
}

void ReleaseDeviceReference(DriverRecord* driver) {
  {
    std::lock_guard<std::mutex> lock(ReferencesMutex());
    --driver->devices;
  }
  FreeIfUnused(driver);
}

std::vector<std::string> LoadedDriverImages() {
  std::lock_guard<std::mutex> lock(Loaded().mutex);
  std::vector<std::string> names;
  for (const auto& [name, driver] : Loaded().by_image_name) names.push_back(name);
  return names;
}

NTSTATUS ArriveDevice(const std::string& service) {
  // Held throughout: the driver cannot unload while its devices are being added.
  std::lock_guard<std::mutex> lock(Loaded().mutex);
  for (const auto& [name, driver] : Loaded().by_image_name) {
    if (!winplat::EqualsNoCase(driver->service, winplat::ToUtf16(service))) continue;
    if (!driver->object.DriverExtension->AddDevice)
      return STATUS_NO_SUCH_DEVICE;  // a legacy driver
    if (HasPresentDevice(driver)) return STATUS_OBJECT_NAME_COLLISION;
    return AddAndStartDevices(driver);
  }
  return STATUS_NO_SUCH_DEVICE;
}

bool DriverLoaded(const std::string& image_file_name) {
  std::lock_guard<std::mutex> lock(Loaded().mutex);
  return Loaded().by_image_name.count(FileNameOf(image_file_name)) != 0;
}

void InstallDriverImage(const std::string& image_file_name) {
  std::string name = image_file_name;
  sim::RegisterKernelDriver(
      name, {[](const std::string& host_path) { return StartDriverImage(host_path); },
             [name]() { StopDriverImage(name); }});
}

}  // namespace winkernel
