// The [video] section of a machine's description: its drivers' images and the miniport's service
// (installed when the machine is made) and the machine host's start of that service.
#include "sim/standins/video_desktop.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "sim/machine/ini.h"
#include "sim/machine/machine_host.h"
#include "sim/machine/paths.h"
#include "sim/machine/services.h"
#include "sim/machine/text_parts.h"

namespace sim {

namespace {

// Never returns, so callers need no branch after it. An absent display key, for example, gives
// "machine description [video] display: missing".
[[noreturn]] void VdFail(const std::string& key, const std::string& what) {
  throw std::runtime_error("machine description [video] " + key + ": " + what);
}

// A plain file name: no folder, nothing that leaves the build's or the machine's driver folders.
std::string VdImageName(const IniSection& section, const std::string& key) {
  // Trimming comes first, so a value of blanks alone counts as missing.
  const std::string value = TrimBlanks(section.Get(key, ""));
  if (value.empty()) VdFail(key, "missing");
  // The name is later appended to folder paths, so "sub/vidtest.sys" or "C:vidtest.sys" is refused
  // here.
  if (value.find_first_of("/\\:") != std::string::npos || value == "." || value == "..")
    VdFail(key, "\"" + value + "\" is not a plain file name");
  return value;
}

// Gives an empty string when the path cannot be mapped. VdCopy skips an empty target and the
// existence checks treat it as a missing image.
std::string VdMiniportPath(Machine& machine, const VideoDesktop& d) {
  auto path = MapWindowsPath(machine, "C:\\Windows\\System32\\drivers\\" + d.miniport);
  return path ? *path : std::string();
}

// The build's module of that name: a driver of the product or the simulation, else a test's.
std::filesystem::path VdBuiltModule(const std::string& name) {
  namespace fs = std::filesystem;
  // The order matters: a module in drivers hides one of the same name in test-programs. When
  // neither folder has it, the result is an empty path.
  for (const char* folder : {"drivers", "test-programs"}) {
    fs::path p = fs::path(SIM_BINARY_DIR) / folder / name;
    if (fs::exists(p)) return p;
  }
  return {};
}

// An existing target is kept, never overwritten. Errors from creating the folder or copying are
// not raised, so callers that depend on the image check for it afterwards.
void VdCopy(const std::filesystem::path& from, const std::string& to) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (from.empty() || to.empty() || fs::exists(to)) return;
  fs::create_directories(fs::path(to).parent_path(), error);
  fs::copy_file(from, to, fs::copy_options::skip_existing, error);
}

void InstallVideoDrivers(Machine& machine) {
  const std::optional<VideoDesktop> d = ReadVideoDesktop(machine);
  if (!d) return;
  VdCopy(VdBuiltModule(d->miniport), VdMiniportPath(machine, *d));
  VdCopy(VdBuiltModule(d->display), VideoDisplayImagePath(machine, *d));
  ServiceManager& manager = machine.Get<ServiceManager>();
  // Checked after the copies, so that no service is created for a miniport whose image did not
  // arrive. A missing display image does not prevent creation.
  if (manager.Find(d->service) == 0 || !std::filesystem::exists(VdMiniportPath(machine, *d)))
    return;
  ServiceConfig config;
  config.name = d->service;
  config.type = kServiceKernelDriver;
  config.start = 1;  // system start: the machine host starts it
  // Relative to the Windows folder, as kernel driver image paths may be, and naming the same file
  // as VdMiniportPath.
  config.image_path = "System32\\drivers\\" + d->miniport;
  config.display_name = "Video miniport";
  manager.Create(config);
}

// In the machine host: starts the miniport's service once the kernel answers.
void RunVideoMiniport(Machine& machine, const std::atomic<bool>& stop) {
  const std::optional<VideoDesktop> d = ReadVideoDesktop(machine);
  if (!d) return;
  if (!std::filesystem::exists(VdMiniportPath(machine, *d))) {
    std::cerr << "video: the miniport " << d->miniport
              << " is not in the build; the screen stays as the firmware left it\n";
    return;
  }
  ServiceManager& manager = machine.Get<ServiceManager>();
  uint32_t error = 0;
  // Early starts may fail, so up to 50 attempts are made, 100 ms apart, for about five seconds in
  // all. A stop request ends the loop before the next attempt.
  for (int attempt = 0; attempt < 50 && !stop.load(); ++attempt) {
    // Asked before each start, so a service that something else has started counts as success.
    if (VideoMiniportRunning(machine, *d)) return;
    error = manager.Start(d->service);
    if (error == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Holds the last attempt's error. It is still 0 when stop was set before the first attempt, and
  // nothing is printed then.
  if (error)
    std::cerr << "video: the miniport's service " << d->service << " did not start (error " << error
              << ")\n";
}

// These constants exist for their initializers, which register both functions while the program's
// static objects are set up.
const bool kVideoDriversInstalled =
    RegisterMachineInitializer(117, "video drivers", InstallVideoDrivers);
const bool kVideoHostService = RegisterMachineHostService(
    {"video miniport",
     [](Machine& machine) { return machine.Description().Section("video") != nullptr; },
     RunVideoMiniport});

}  // namespace

std::optional<VideoDesktop> ReadVideoDesktop(Machine& machine) {
  // A missing section is a valid machine without video and gives nullopt. Once the section exists,
  // a missing or malformed required key throws.
  const IniSection* section = machine.Description().Section("video");
  if (!section) return std::nullopt;
  VideoDesktop d;
  d.service = TrimBlanks(section->Get("service", ""));
  if (d.service.empty() || d.service.find_first_of("/\\") != std::string::npos)
    VdFail("service", "missing or not a service name");
  d.miniport = VdImageName(*section, "miniport");
  d.display = VdImageName(*section, "display");
  if (const std::string* mode = section->Find("mode")) {
    unsigned w = 0, h = 0, b = 0, f = 0;
    char extra = 0;
    // The count tells the forms apart: "640x480x32" gives 3, "640x480x32 60" gives 4, and
    // "640x480x32 60 x" gives 5 through the extra character and is refused.
    const int n = std::sscanf(mode->c_str(), " %ux%ux%u %u %c", &w, &h, &b, &f, &extra);
    if ((n != 3 && n != 4) || w == 0 || h == 0 || w > 4096 || h > 4096 ||
        (b != 8 && b != 16 && b != 24 && b != 32) || f > 240)
      VdFail("mode", "\"" + *mode + "\" is not WIDTHxHEIGHTxBITS [REFRESH]");
    d.width = w, d.height = h, d.bits = b, d.frequency = n == 4 ? f : 0;
  }
  return d;
}

std::string VideoDisplayImagePath(Machine& machine, const VideoDesktop& desktop) {
  auto path = MapWindowsPath(machine, "C:\\Windows\\System32\\" + desktop.display);
  return path ? *path : std::string();
}

bool VideoMiniportRunning(Machine& machine, const VideoDesktop& desktop) {
  ServiceStatus status;
  // The state is read only after the query returned 0, because status is not filled in here
  // beforehand.
  return machine.Get<ServiceManager>().QueryStatus(desktop.service, &status) == 0 &&
         status.state == kServiceRunning;
}

}  // namespace sim
