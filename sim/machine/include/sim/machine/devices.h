// The device namespace of a simulated machine: the names that CreateFile opens besides files
// ("\\.\HWQ", "\\.\Global\EKONCHIF", a miniport's "\\.\{GUID}", a device interface path) and
// the device objects behind them.
//
// Every process of a machine builds its own namespace: stand-ins and drivers register device
// factories (process-wide, usually from a static initializer), and each machine's namespace runs
// them when it is first used. Devices that share state across processes keep it in the machine's
// state folder. A kernel loaded into a process (tests) registers its named devices here too; a
// name the process does not know is asked of the machine's kernel host (kernel_host.h), where the
// drivers of kernel services run for every process.
//
// Names are matched without regard to letter case. "\\.\", "\\?\", "\??\", "\DosDevices\" and
// "\GLOBAL??\" prefixes, each optionally followed by "Global\", all lead to the same DOS device
// name; names beginning with "\Device\" are native names, reached through symbolic links.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "sim/machine/identity.h"
#include "sim/machine/machine.h"

namespace sim {

// Which callers may open a device.
enum class DeviceSecurity {
  Everyone,
  AdministratorsOnly,  // administrators and local system
  SystemOnly,
};

struct DeviceOpenRequest {
  std::u16string name;  // the name as the caller gave it
  std::u16string
      remainder;  // what follows the device's own name ("\\.\HWQ\x" -> "\x"), usually empty
  uint32_t desired_access = 0;  // FILE_READ_DATA / FILE_WRITE_DATA ... after generic mapping
  uint32_t share_mode = 0;
  uint32_t flags_and_attributes = 0;
  Account account = Account::kAdministrator;
  uint32_t process_id = 0;
};

// How an overlapped request ends: its Win32 error and byte count, from any thread.
using IoDone = std::function<void(uint32_t error, uint32_t returned)>;

// One open instance of a device (what a file object is to a driver). Every operation answers a
// Win32 error code, 0 for success.
class DeviceFile {
 public:
  virtual ~DeviceFile() = default;
  // `in` is writable: with METHOD_NEITHER a driver answers in place in the caller's input record.
  // `*returned` is what DeviceIoControl reports as bytes returned, also on failure.
  virtual uint32_t IoControl(uint32_t code, void* in, uint32_t in_length, void* out,
                             uint32_t out_length, uint32_t* returned) = 0;
  virtual uint32_t Read(void* buffer, uint32_t length, uint32_t* done);
  virtual uint32_t Write(const void* buffer, uint32_t length, uint32_t* done);
  // An overlapped request: answers ERROR_IO_PENDING and calls `done` once it ends, or answers at
  // once (then `done` is never called). Devices that never pend answer synchronously.
  virtual uint32_t IoControlOverlapped(uint32_t code, void* in, uint32_t in_length, void* out,
                                       uint32_t out_length, uint32_t* returned, IoDone done) {
    (void)done;
    return IoControl(code, in, in_length, out, out_length, returned);
  }
  // Overlapped reads and writes, alike.
  virtual uint32_t ReadOverlapped(void* buffer, uint32_t length, uint32_t* done, IoDone on_end) {
    (void)on_end;
    return Read(buffer, length, done);
  }
  virtual uint32_t WriteOverlapped(const void* buffer, uint32_t length, uint32_t* done,
                                   IoDone on_end) {
    (void)on_end;
    return Write(buffer, length, done);
  }
  // CancelIo: the instance's pending requests end (ERROR_OPERATION_ABORTED).
  virtual void CancelPending() {}
  // The last handle to this instance was closed.
  virtual void Close() {}
};

class Device {
 public:
  virtual ~Device() = default;
  virtual DeviceSecurity Security() const { return DeviceSecurity::Everyone; }
  // Opens an instance; may refuse (ERROR_FILE_NOT_FOUND while the device's service is stopped,
  // ERROR_ACCESS_DENIED, ERROR_BUSY for an exclusive device, ...). The namespace has already
  // checked Security().
  virtual uint32_t Open(const DeviceOpenRequest& request, std::shared_ptr<DeviceFile>* file) = 0;
};

// A device whose every instance hands its requests to one function; for tests and small stand-ins.
using IoControlFunction =
    std::function<uint32_t(const DeviceOpenRequest& opener, uint32_t code, void* in,
                           uint32_t in_length, void* out, uint32_t out_length, uint32_t* returned)>;
std::shared_ptr<Device> MakeDevice(IoControlFunction io_control,
                                   DeviceSecurity security = DeviceSecurity::Everyone);

class DeviceNamespace : public MachineComponent {
 public:
  explicit DeviceNamespace(Machine& machine);
  ~DeviceNamespace() override;

  Machine& machine() { return machine_; }

  // Registers a device under a DOS name ("HWQ", "\\.\HWQ", "Global\EKONCHIF", "{GUID}", a device
  // interface path) or a native name ("\Device\ekoncore"). Replaces an existing device of that
  // name.
  void Register(const std::string& name, std::shared_ptr<Device> device);
  void Register(const std::u16string& name, std::shared_ptr<Device> device);
  void Unregister(const std::string& name);
  // A DOS name that leads to another name ("\??\EKONCORE" -> "\Device\ekoncore").
  void CreateLink(const std::string& link, const std::string& target);
  void DeleteLink(const std::string& link);

  // The device that a name leads to (longest registered name at a '\' boundary), or null.
  std::shared_ptr<Device> Resolve(const std::u16string& name, std::u16string* remainder = nullptr);
  bool Exists(const std::string& name);

  // Security check and Open. ERROR_FILE_NOT_FOUND for a name neither this namespace nor the
  // kernel host knows, ERROR_ACCESS_DENIED when the caller's account may not open the device.
  uint32_t Open(DeviceOpenRequest request, std::shared_ptr<DeviceFile>* file);

  // The canonical key of a name: upper case, prefixes removed, "\DEVICE\X" for native names.
  static std::u16string Key(const std::u16string& name);

 private:
  friend bool RegisterDeviceFactory(const std::string& name,
                                    std::function<void(DeviceNamespace& ns)> factory);
  // Factories run on first use, outside the machine's component lock, so that they may use other
  // components of the machine.
  void EnsureFactories();
  bool factories_run_ = false;  // guarded by the factory registry's lock
  Machine& machine_;
  std::mutex mutex_;
  std::map<std::u16string, std::shared_ptr<Device>> devices_;
  std::map<std::u16string, std::u16string> links_;
};

// Whether a Windows path names the device namespace rather than the file system.
bool IsDeviceName(const std::u16string& path);

// Registers a factory that fills every machine's namespace of this process (now for a namespace
// that already exists, later for each new one). Returns true, for use in static initializers:
//   static bool registered = sim::RegisterDeviceFactory("hwq", [](sim::DeviceNamespace& ns) {...});
bool RegisterDeviceFactory(const std::string& name,
                           std::function<void(DeviceNamespace& ns)> factory);

// The namespace of the current machine.
DeviceNamespace& Devices();

}  // namespace sim
