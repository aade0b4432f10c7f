// The library's kernel driver as the machine sees it: the kernel service's start and stop for the
// driver's four image names, the device "\Device\HWQ" with its DOS name "HWQ" (administrators
// only), and the image files that a machine's description asks for.
//
// Description:
//   [hwq driver]
//   files = zrtw64e.sys, zrtw64.sys    image files to place (any of the four names, or "all")
//   version = 1.3.1.0                  their file version (default 1.3.1.0)
//   folder = C:\Windows\System32\Drivers   where they go (default)
#include <unistd.h>

#include <atomic>
#include <stdexcept>

#include "hwq_driver_internal.h"
#include "sim/machine/devices.h"
#include "sim/machine/fileinfo.h"
#include "sim/machine/services.h"
#include "sim/machine/text_parts.h"
#include "winerror.h"
#include "winplat/strings.h"

namespace sim {

namespace {

// One open instance of "\\.\HWQ". It holds its machine's folder, not the machine: a handle that
// outlives a test's machine answers as a stale handle.
class HwqDeviceFile : public DeviceFile {
 public:
  // A handle still open when the process ends is not closed here (the machine may be gone by
  // then): the driver no longer counts the handles of an ended process.
  HwqDeviceFile(std::string machine_dir, uint32_t process_id)
      : dir_(std::move(machine_dir)), caller_{process_id} {}

  uint32_t IoControl(uint32_t code, void* in, uint32_t in_length, void* out, uint32_t out_length,
                     uint32_t* returned) override {
    HwqDriver* driver = Driver();
    if (!driver) {
      if (returned) *returned = 0;
      return ERROR_INVALID_HANDLE;
    }
    return driver->IoControl(code, in, in_length, out, out_length, returned, caller_);
  }
  void Close() override {
    if (closed_) return;
    closed_ = true;
    if (HwqDriver* driver = Driver()) driver->Close(caller_);
  }

 private:
  // The driver of the open machine when it is this handle's machine. Taken once per machine:
  // a request costs a comparison of machine serials, not a lookup of the machine's folder and
  // component.
  HwqDriver* Driver() {
    Machine& machine = Machine::Current();
    if (serial_.load(std::memory_order_acquire) != machine.Serial()) {
      HwqDriver* driver = machine.Dir() == dir_ ? &machine.Get<HwqDriver>() : nullptr;
      driver_.store(driver, std::memory_order_relaxed);
      serial_.store(machine.Serial(), std::memory_order_release);
      return driver;
    }
    return driver_.load(std::memory_order_relaxed);
  }

  std::string dir_;
  HwqDriverCaller caller_;
  bool closed_ = false;
  // Several threads may send requests through one handle.
  std::atomic<uint64_t> serial_{0};  // of the machine driver_ was taken from; 0: none yet
  std::atomic<HwqDriver*> driver_{nullptr};
};

class HwqDevice : public Device {
 public:
  explicit HwqDevice(std::string machine_dir) : dir_(std::move(machine_dir)) {}
  DeviceSecurity Security() const override { return DeviceSecurity::AdministratorsOnly; }
  uint32_t Open(const DeviceOpenRequest& request, std::shared_ptr<DeviceFile>* file) override {
    Machine& machine = Machine::Current();
    if (machine.Dir() != dir_) return ERROR_FILE_NOT_FOUND;
    HwqDriverCaller caller{request.process_id ? request.process_id
                                              : static_cast<uint32_t>(::getpid())};
    uint32_t rc = machine.Get<HwqDriver>().Open(caller);
    if (rc) return rc;
    *file = std::make_shared<HwqDeviceFile>(dir_, caller.process_id);
    return ERROR_SUCCESS;
  }

 private:
  std::string dir_;
};

const bool kDevice = RegisterDeviceFactory("hwq", [](DeviceNamespace& ns) {
  ns.Register("\\Device\\HWQ", std::make_shared<HwqDevice>(ns.machine().Dir()));
  ns.CreateLink("HWQ", "\\Device\\HWQ");
});

// The kernel service's start and stop, for every image name the driver is shipped under.
const bool kService = [] {
  for (const char* image : kHwqDriverImages) {
    KernelDriverHooks hooks;
    hooks.start = [](const std::string& host_path) {
      return Machine::Current().Get<HwqDriver>().Start(host_path);
    };
    hooks.stop = [] { Machine::Current().Get<HwqDriver>().Stop(); };
    RegisterKernelDriver(image, std::move(hooks));
  }
  return true;
}();

// The image files a description asks for.
const bool kImages = RegisterMachineInitializer(110, "HWQ driver images", [](Machine& machine) {
  const IniSection* section = machine.Description().Section("hwq driver");
  if (!section) return;
  auto fail = [](const std::string& what) {
    throw std::runtime_error("machine description [hwq driver]: " + what);
  };
  std::string version_text = section->Get("version", "1.3.1.0");
  auto version = ParseFileVersion(version_text);
  if (!version) fail("version \"" + version_text + "\" is not a.b.c.d");
  std::string folder = section->Get("folder", "C:\\Windows\\System32\\Drivers");
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();

  std::vector<std::string> files;
  std::string list = section->Get("files", "");
  for (size_t start = 0; start <= list.size();) {
    size_t comma = list.find(',', start);
    std::string item = TrimBlanks(
        list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    start = comma == std::string::npos ? list.size() + 1 : comma + 1;
    if (item.empty()) continue;
    if (EqualsNoCase(item, "all")) {
      for (const char* image : kHwqDriverImages) files.push_back(image);
      continue;
    }
    bool known = false;
    for (const char* image : kHwqDriverImages) known = known || EqualsNoCase(item, image);
    if (!known) fail("files: \"" + item + "\" is not one of the driver's image names");
    files.push_back(item);
  }
  if (files.empty()) fail("files names no image");

  VersionDescription description;
  description.file_version = *version;
  description.strings = {{"CompanyName", "Orvik"},
                         {"FileDescription", "Orvik hardware access driver"},
                         {"ProductName", "Orvik hardware access library"}};
  for (const auto& file : files) CreateVersionedFile(machine, folder + "\\" + file, description);
});

}  // namespace

namespace hwqdrv {

std::optional<std::pair<uint16_t, uint16_t>> ImageVersion(const std::string& host_path) {
  auto version = ReadHostFileVersion(host_path);
  if (!version) return std::nullopt;
  return std::make_pair(version->major, version->minor);
}

}  // namespace hwqdrv

}  // namespace sim
