// The [kernel service <name>] sections: the images copied and the services created when the
// machine is made, and the machine host's start of those that should run.
#include "sim/machine/described_kernel_services.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "sim/machine/ini.h"
#include "sim/machine/machine_host.h"
#include "sim/machine/paths.h"
#include "sim/machine/registry_store.h"
#include "sim/machine/services.h"
#include "sim/machine/text_parts.h"

namespace sim {

namespace {

// An array rather than a pointer, because the reader uses sizeof on it to cut the prefix off a
// section name. The trailing space belongs to the prefix.
constexpr char kSectionPrefix[] = "kernel service ";

// Ends the reading at the first bad entry by throwing, so a caller of the reader gets either the
// whole list or none of it.
[[noreturn]] void KsFail(const IniSection& section, const std::string& key,
                         const std::string& what) {
  throw std::runtime_error("machine description [" + section.name + "] " + key + ": " + what);
}

// Empty when the Windows path maps to nothing. Installing then skips the service, and the host
// reports its image as absent, since an empty path does not exist.
std::string KsImageTarget(Machine& machine, const DescribedKernelService& service) {
  auto path = MapWindowsPath(machine, "C:\\Windows\\System32\\drivers\\" + service.image);
  return path ? *path : std::string();
}

// The build's driver module of that name: the product's and the simulation's drivers first.
std::filesystem::path KsBuiltImage(const std::string& image) {
  namespace fs = std::filesystem;
  // The first folder that holds the file wins, so an image in "drivers" hides one of the same name
  // in "test-programs".
  for (const char* folder : {"drivers", "test-programs"}) {
    const fs::path candidate = fs::path(SIM_BINARY_DIR) / folder / image;
    if (fs::exists(candidate)) return candidate;
  }
  return {};
}

// The interfaces that the driver registered at its first start, for each device instance whose
// service it is: their keys stay in the registry, where SetupAPI lists them.
void KsAddInterfaces(RegistryStore& registry, const DescribedKernelService& service) {
  const std::string enum_key = "HKLM\\System\\CurrentControlSet\\Enum";
  const std::string classes_key = "HKLM\\System\\CurrentControlSet\\Control\\DeviceClasses";
  for (const std::string& enumerator : registry.SubkeyNames(enum_key)) {
    const std::string bus = enum_key + "\\" + enumerator;
    for (const std::string& device : registry.SubkeyNames(bus)) {
      for (const std::string& instance : registry.SubkeyNames(bus + "\\" + device)) {
        const auto owner = registry.GetString(bus + "\\" + device + "\\" + instance, "Service");
        // Instances without a Service value are passed over. The names are compared without regard
        // to case.
        if (!owner || !EqualsNoCase(*owner, service.name)) continue;
        const std::string id = enumerator + "\\" + device + "\\" + instance;
        // A backslash would split the key name into several keys, so '#' stands in for it. An
        // instance ROOT\DEV\0000 gives the key ##?#ROOT#DEV#0000#{guid} and the symbolic link
        // \\?\ROOT#DEV#0000#{guid}.
        std::string body = id;
        for (char& c : body)
          if (c == '\\') c = '#';
        for (const std::string& guid : service.interfaces) {
          const std::string key = classes_key + "\\" + guid + "\\##?#" + body + "#" + guid;
          // An interface key that is already there keeps its values.
          if (registry.KeyExists(key)) continue;
          registry.CreateKey(key + "\\#");
          registry.SetString(key, "DeviceInstance", id);
          registry.SetString(key + "\\#", "SymbolicLink", "\\\\?\\" + body + "#" + guid);
        }
      }
    }
  }
}

// Copies the image first and creates the service only if the file is then in place. Bad sections
// throw out of here, through the reader.
void InstallDescribedKernelServices(Machine& machine) {
  namespace fs = std::filesystem;
  ServiceManager& manager = machine.Get<ServiceManager>();
  for (const DescribedKernelService& service : ReadDescribedKernelServices(machine)) {
    const std::string target = KsImageTarget(machine, service);
    const fs::path built = KsBuiltImage(service.image);
    std::error_code error;
    // An image already in the machine is kept, not replaced by the built one. Copy errors are not
    // reported here: the existence test below decides whether the service is created.
    if (!target.empty() && !built.empty() && !fs::exists(target)) {
      fs::create_directories(fs::path(target).parent_path(), error);
      fs::copy_file(built, target, fs::copy_options::skip_existing, error);
    }
    // Find answering 0 means the service is already known, so its configuration and interfaces
    // stay as they are.
    if (manager.Find(service.name) == 0 || target.empty() || !fs::exists(target)) continue;
    KsAddInterfaces(machine.Get<RegistryStore>(), service);
    ServiceConfig config;
    config.name = service.name;
    config.type = kServiceKernelDriver;
    config.start = service.running ? 1 : 3;  // system start, or demand start
    config.image_path = "System32\\drivers\\" + service.image;
    config.display_name = service.display_name;
    manager.Create(config);
  }
}

// A failed query counts as not running.
bool KsRunning(ServiceManager& manager, const std::string& name) {
  ServiceStatus status;
  return manager.QueryStatus(name, &status) == 0 && status.state == kServiceRunning;
}

// In the machine host: starts each running service in turn once the kernel answers (its socket
// may take a moment to appear).
void RunDescribedKernelServices(Machine& machine, const std::atomic<bool>& stop) {
  ServiceManager& manager = machine.Get<ServiceManager>();
  for (const DescribedKernelService& service : ReadDescribedKernelServices(machine)) {
    if (!service.running) continue;
    if (!std::filesystem::exists(KsImageTarget(machine, service))) {
      std::cerr << "kernel service " << service.name << ": its image " << service.image
                << " is not in the build; the service is left out\n";
      continue;
    }
    uint32_t error = 0;
    // At most 50 tries with 100 ms between them, so about five seconds per service plus the time
    // spent in Start. Services are handled one after another, so a slow one delays those behind
    // it. Once stop is set, no further start is tried.
    for (int attempt = 0; attempt < 50 && !stop.load(); ++attempt) {
      if (KsRunning(manager, service.name)) break;
      error = manager.Start(service.name);
      if (error == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The state is asked again because error can be stale: if the first try fails and the second
    // finds the service running, the loop ends with the first error still set.
    if (error && !KsRunning(manager, service.name))
      std::cerr << "kernel service " << service.name << ": did not start (error " << error << ")\n";
  }
}

// After the channel interface driver (116), which the core driver reaches.
const bool kDescribedServicesInstalled =
    RegisterMachineInitializer(118, "described kernel services", InstallDescribedKernelServices);
const bool kDescribedServicesHostService = RegisterMachineHostService(
    {"described kernel services",
     [](Machine& machine) {
       // The host service is needed only if at least one described service should run.
       for (const DescribedKernelService& s : ReadDescribedKernelServices(machine))
         if (s.running) return true;
       return false;
     },
     RunDescribedKernelServices});

}  // namespace

// Parses the description afresh on each call and keeps nothing between calls.
std::vector<DescribedKernelService> ReadDescribedKernelServices(Machine& machine) {
  std::vector<DescribedKernelService> services;
  for (const IniSection* section : machine.Description().SectionsWithPrefix(kSectionPrefix)) {
    DescribedKernelService s;
    // sizeof counts the terminating zero, hence the - 1: 15 characters are cut, and "kernel
    // service foo" leaves "foo".
    s.name = TrimBlanks(section->name.substr(sizeof(kSectionPrefix) - 1));
    if (s.name.empty() || s.name.find_first_of("/\\") != std::string::npos)
      KsFail(*section, "name", "\"" + s.name + "\" is not a service name");
    s.image = TrimBlanks(section->Get("image", ""));
    if (s.image.empty()) KsFail(*section, "image", "missing");
    // The image is appended to the drivers folder and to the build's folders, so it must not be
    // able to name a place outside them.
    if (s.image.find_first_of("/\\:") != std::string::npos || s.image == "." || s.image == "..")
      KsFail(*section, "image", "\"" + s.image + "\" is not a plain file name");
    const std::string start = TrimBlanks(section->Get("start", "running"));
    if (!EqualsNoCase(start, "running") && !EqualsNoCase(start, "installed"))
      KsFail(*section, "start", "\"" + start + "\" is not running or installed");
    s.running = EqualsNoCase(start, "running");
    s.display_name = TrimBlanks(section->Get("display_name", s.name));
    std::string list = section->Get("interfaces", "");
    // An empty list runs no pass. A comma directly at the end is accepted, since at then equals
    // the size, but "{...},,{...}" yields an empty entry, which fails the check below.
    for (size_t at = 0; at < list.size();) {
      size_t comma = list.find(',', at);
      if (comma == std::string::npos) comma = list.size();
      const std::string guid = TrimBlanks(list.substr(at, comma - at));
      // 38 characters are 32 hex digits, 4 hyphens and 2 braces. The text goes into the registry
      // key names as written, braces included.
      if (guid.size() != 38 || guid.front() != '{' || guid.back() != '}')
        KsFail(*section, "interfaces", "\"" + guid + "\" is not a {GUID}");
      s.interfaces.push_back(guid);
      at = comma + 1;
    }
    services.push_back(std::move(s));
  }
  return services;
}

}  // namespace sim
