/*
 * Gives a machine its device names: a table of devices and links that registration fills and Open
 * searches. Names go through Key first, so the different spellings of one name meet in one entry.
 * Device factories sit in a registry shared by the process; a namespace runs them the first time
 * its table is used, and a factory registered later is run at once on the namespaces that have
 * already done so. Open resolves the name, checks the caller's account and asks the device for a
 * file; a name not found here is passed to the machine host, unless this process is the host.
 */
#include "sim/machine/devices.h"

#include <unistd.h>

#include <cstdlib>
#include <set>
#include <vector>

#include "sim/machine/kernel_host.h"
#include "sim/machine/machine_host.h"
#include "winerror.h"
#include "winplat/strings.h"

namespace sim {

namespace {

// The mutex guards both lists and also each namespace's factories_run_ flag, so that a new factory
// and a namespace's first use cannot miss each other. live holds the namespaces that exist now:
// the constructor adds and the destructor removes.
struct FactoryRegistry {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::function<void(DeviceNamespace&)>>> factories;
  std::set<DeviceNamespace*> live;
};

FactoryRegistry& DeviceFactories() {
  // Made on the first call, whichever static initializer comes first, and never deleted, so a
  // namespace destroyed late in the process's exit can still lock it.
  static FactoryRegistry* registry = new FactoryRegistry;  // used from static initializers
  return *registry;
}

bool StartsWith(const std::u16string& text, const std::u16string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// One open handle on a FunctionDevice. It shares the function with the device, so the handle keeps
// working after the device is unregistered, and it keeps its own copy of the open request to pass
// with each control call.
class FunctionDeviceFile : public DeviceFile {
 public:
  FunctionDeviceFile(std::shared_ptr<IoControlFunction> fn, DeviceOpenRequest opener)
      : fn_(std::move(fn)), opener_(std::move(opener)) {}
  uint32_t IoControl(uint32_t code, void* in, uint32_t in_length, void* out, uint32_t out_length,
                     uint32_t* returned) override {
    return (*fn_)(opener_, code, in, in_length, out, out_length, returned);
  }

 private:
  std::shared_ptr<IoControlFunction> fn_;
  DeviceOpenRequest opener_;
};

class FunctionDevice : public Device {
 public:
  FunctionDevice(IoControlFunction fn, DeviceSecurity security)
      : fn_(std::make_shared<IoControlFunction>(std::move(fn))), security_(security) {}
  DeviceSecurity Security() const override { return security_; }
  uint32_t Open(const DeviceOpenRequest& request, std::shared_ptr<DeviceFile>* file) override {
    *file = std::make_shared<FunctionDeviceFile>(fn_, request);
    // Opening cannot be refused here; the account was checked by DeviceNamespace::Open before this
    // call.
    return ERROR_SUCCESS;
  }

 private:
  std::shared_ptr<IoControlFunction> fn_;
  DeviceSecurity security_;
};

bool Permits(DeviceSecurity security, Account account) {
  switch (security) {
    case DeviceSecurity::Everyone:
      return true;
    case DeviceSecurity::AdministratorsOnly:
      return account == Account::kSystem || account == Account::kAdministrator;
    case DeviceSecurity::SystemOnly:
      return account == Account::kSystem;
  }
  // Reached only by a value outside the enumeration, which is refused.
  return false;
}

}  // namespace

// The answer of a device that does not override reading: nothing transferred and an error. done
// may be null.
uint32_t DeviceFile::Read(void*, uint32_t, uint32_t* done) {
  if (done) *done = 0;
  return ERROR_INVALID_FUNCTION;
}

uint32_t DeviceFile::Write(const void*, uint32_t, uint32_t* done) {
  if (done) *done = 0;
  return ERROR_INVALID_FUNCTION;
}

std::shared_ptr<Device> MakeDevice(IoControlFunction io_control, DeviceSecurity security) {
  return std::make_shared<FunctionDevice>(std::move(io_control), security);
}

std::u16string DeviceNamespace::Key(const std::u16string& name) {
  std::u16string s = winplat::ToUpper(name);
  for (auto& c : s)
    if (c == u'/') c = u'\\';
  static const std::u16string prefixes[] = {u"\\\\.\\", u"\\\\?\\", u"\\??\\", u"\\DOSDEVICES\\",
                                            u"\\GLOBAL??\\"};
  bool dos = false;
  for (const auto& p : prefixes) {
    if (StartsWith(s, p)) {
      s = s.substr(p.size());
      dos = true;
      break;
    }
  }
  if (!dos && StartsWith(s, u"\\DEVICE\\")) return s;
  // 7 is the length of GLOBAL and its backslash: \\.\Global\Foo also becomes FOO.
  if (StartsWith(s, u"GLOBAL\\")) s = s.substr(7);
  while (!s.empty() && s.back() == u'\\') s.pop_back();
  return s;
}

// Tells device paths from file paths. \\.\COM1 is a device; \\.\C: and \\?\C:\dir name a drive and
// are not.
bool IsDeviceName(const std::u16string& path) {
  std::u16string s = winplat::ToUpper(path);
  for (auto& c : s)
    if (c == u'/') c = u'\\';
  auto drive_follows = [&](size_t at) {
    return s.size() >= at + 2 && s[at + 1] == u':' && s[at] >= u'A' && s[at] <= u'Z' &&
           (s.size() == at + 2 || s[at + 2] == u'\\');
  };
  for (const std::u16string prefix : {u"\\\\.\\", u"\\\\?\\", u"\\??\\"}) {
    if (StartsWith(s, prefix)) return !drive_follows(prefix.size());
  }
  return StartsWith(s, u"\\DEVICE\\") || StartsWith(s, u"\\DOSDEVICES\\") ||
         StartsWith(s, u"\\GLOBAL??\\");
}

DeviceNamespace::DeviceNamespace(Machine& machine) : machine_(machine) {
  auto& registry = DeviceFactories();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.live.insert(this);
}

void DeviceNamespace::EnsureFactories() {
  auto& registry = DeviceFactories();
  std::vector<std::function<void(DeviceNamespace&)>> factories;
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (factories_run_) return;
    // Set before the factories run, because their own calls to Register come back here and must
    // return at once instead of starting over.
    factories_run_ = true;
    for (auto& f : registry.factories) factories.push_back(f.second);
  }
  // Run on a copy and outside the lock: a factory that registers a device locks the same mutex
  // again through EnsureFactories.
  for (auto& f : factories) f(*this);
}

DeviceNamespace::~DeviceNamespace() {
  auto& registry = DeviceFactories();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.live.erase(this);
}

void DeviceNamespace::Register(const std::string& name, std::shared_ptr<Device> device) {
  Register(winplat::ToUtf16(name), std::move(device));
}

void DeviceNamespace::Register(const std::u16string& name, std::shared_ptr<Device> device) {
  EnsureFactories();
  std::lock_guard<std::mutex> lock(mutex_);
  devices_[Key(name)] = std::move(device);
}

void DeviceNamespace::Unregister(const std::string& name) {
  EnsureFactories();
  std::lock_guard<std::mutex> lock(mutex_);
  devices_.erase(Key(winplat::ToUtf16(name)));
}

void DeviceNamespace::CreateLink(const std::string& link, const std::string& target) {
  EnsureFactories();
  std::lock_guard<std::mutex> lock(mutex_);
  links_[Key(winplat::ToUtf16(link))] = Key(winplat::ToUtf16(target));
}

void DeviceNamespace::DeleteLink(const std::string& link) {
  EnsureFactories();
  std::lock_guard<std::mutex> lock(mutex_);
  links_.erase(Key(winplat::ToUtf16(link)));
}

// Finds the device by the longest registered prefix of the name. With DISK linked to \DEVICE\HD0,
// the name \\.\Disk\a\1 is tried as DISK\A\1, DISK\A and DISK; the link is followed and the
// remainder is \A\1, in upper case as the key is. On failure remainder is left as it was.
std::shared_ptr<Device> DeviceNamespace::Resolve(const std::u16string& name,
                                                 std::u16string* remainder) {
  EnsureFactories();
  std::lock_guard<std::mutex> lock(mutex_);
  std::u16string key = Key(name);
  std::u16string rest;
  // Links may lead to links; a bounded number of steps guards against cycles.
  for (int hops = 0; hops < 16 && !key.empty(); ++hops) {
    std::u16string prefix = key;
    std::u16string tail;
    bool followed = false;
    while (true) {
      if (auto it = devices_.find(prefix); it != devices_.end()) {
        if (remainder) *remainder = tail + rest;
        return it->second;
      }
      if (auto it = links_.find(prefix); it != links_.end()) {
        // The part cut off before this link goes in front of what earlier links left over, which
        // keeps the remainder in the name's order.
        rest = tail + rest;
        key = it->second;
        followed = true;
        break;
      }
      size_t cut = prefix.rfind(u'\\');
      if (cut == std::u16string::npos || cut == 0) break;
      // Stops at \DEVICE\HD0, whose last backslash is at 7, so that the bare \DEVICE is never
      // looked up.
      if (StartsWith(prefix, u"\\DEVICE\\") && cut < 8) break;
      tail = prefix.substr(cut) + tail;
      prefix = prefix.substr(0, cut);
    }
    if (!followed) break;
  }
  return nullptr;
}

bool DeviceNamespace::Exists(const std::string& name) {
  return Resolve(winplat::ToUtf16(name)) != nullptr;
}

uint32_t DeviceNamespace::Open(DeviceOpenRequest request, std::shared_ptr<DeviceFile>* file) {
  file->reset();
  if (request.process_id == 0) request.process_id = static_cast<uint32_t>(::getpid());
  auto device = Resolve(request.name, &request.remainder);
  if (!device) {
    // A name of the machine's kernel, which runs in the machine host for every process.
    if (IsMachineHostProcess()) return ERROR_FILE_NOT_FOUND;
    // Only other processes come this far; the host asking itself would find nothing new.
    return OpenKernelHostDevice(machine_, request, file);
  }
  if (!Permits(device->Security(), request.account)) return ERROR_ACCESS_DENIED;
  uint32_t error = device->Open(request, file);
  // A device that reports success must also hand over a file, so callers may use *file whenever
  // the result is ERROR_SUCCESS.
  if (error == ERROR_SUCCESS && !*file) return ERROR_GEN_FAILURE;
  if (error != ERROR_SUCCESS) file->reset();
  return error;
}

// Returns true so that a static initializer can make the call. Namespaces whose factories have not
// run yet are left out here; they find the new one in the registry on first use.
bool RegisterDeviceFactory(const std::string& name,
                           std::function<void(DeviceNamespace& ns)> factory) {
  auto& registry = DeviceFactories();
  std::vector<DeviceNamespace*> live;
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.factories.emplace_back(name, factory);
    for (auto* ns : registry.live)
      if (ns->factories_run_) live.push_back(ns);
  }
  for (auto* ns : live) factory(*ns);
  return true;
}

DeviceNamespace& Devices() {
  return Machine::Current().Get<DeviceNamespace>();
}

}  // namespace sim
