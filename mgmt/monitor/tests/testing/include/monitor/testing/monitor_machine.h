// A server for the monitor's channel and engine tests: virtual time, the server's management
// controller (without memory protection) and the channel interface driver loaded into this
// process's kernel, with its current device or only its legacy interface, and the service's
// device-access layer with its notification window; and the host the service builds around the
// engine (host block, channels, callback table, worker threads).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

#include "sim/testing/machine_description.h"
#include "sim/testing/machine_folder.h"

namespace sim {
class MgmtController;
}
struct EngineIpmiRequest;
struct HealthEngineState;
struct RomCallRegisters;

namespace monitortest {

enum class Backend { kDriver, kLegacy };
inline const char* BackendName(Backend b) {
  return b == Backend::kDriver ? "Driver" : "Legacy";
}

// With more ROM variables than the server's own, when given.
simtest::MachineDescription MonitorServerDescription(
    const std::vector<simtest::PciFunction::RomVariable>& more_rom_variables = {});

// The server with memory protection: modules 0 and 1 of board 1 (4096 MB) and module 0 of
// board 2 (8192 MB), DDR3 with their SPD images (MemorySpdImage 1, 2, 3) in the controller,
// memory boards (board 2's flag bit 2 set), advanced ECC, ROM status 0; memory data through the
// memory-data channel (`channel`) or the ROM's memory services (MachineRomCall).
simtest::MachineDescription MemoryServerDescription(bool channel);
// A module's 256-byte SPD image from `seed` (CAS latency 9 at byte 16).
std::vector<uint8_t> MemorySpdImage(uint8_t seed);
// The ROM slot as the core driver serves it: the machine's ROM service.
bool MachineRomCall(RomCallRegisters* registers);

class MonitorMachine {
 public:
  // Opens the machine and loads the channel driver (none when `load_driver` is false).
  MonitorMachine(const std::string& name, Backend backend, bool load_driver = true);
  MonitorMachine(const std::string& name, Backend backend, const simtest::MachineDescription& d,
                 bool load_driver = true);
  ~MonitorMachine();
  MonitorMachine(const MonitorMachine&) = delete;
  MonitorMachine& operator=(const MonitorMachine&) = delete;

  // Loads the driver later (a test that starts without a back-end).
  void LoadDriver();
  // The driver's channel device goes away (the legacy control device stays), and comes back.
  bool RemoveChannelDevice();
  bool RestoreChannelDevice();
  // Whether the device layer's notification window runs.
  bool Window() const { return window_; }
  sim::MgmtController& Controller();
  uint64_t NowMs() const;

 private:
  void Open(const std::string& name, const simtest::MachineDescription& d, bool load_driver);
  Backend backend_;
  bool loaded_ = false;
  bool window_ = false;
  simtest::MachineFolder folder_;
};

// The parts of the service's init and stop that concern the engine: the host block, both
// channel objects, the callback table (with a recording event slot), the queue locks.
void StartHost();
void StopHost();
// The three engine threads, as the service starts and stops them.
void StartWorkers();
void StopWorkers();

// Answers an engine request as the host's exchange does: the data cut to the reply buffer with
// completion code 0xC6 when it is longer. True.
bool AnswerRequest(EngineIpmiRequest* request, uint8_t completion, const uint8_t* data,
                   size_t size);

// The engine alone in the process, for tests, fuzzing and benchmarks: a cleared state with its
// run marker set and a callback table whose controller exchange and log are the caller's, whose
// delays do not sleep and which has no SMBIOS table, ROM calls or data-changed signal.
using EngineSendSlot = bool (*)(HealthEngineState* engine, EngineIpmiRequest* request);
using EngineLogSlot = void (*)(BYTE level, const char* format, ...);
void UseEngineInProcess(EngineSendSlot send, EngineLogSlot log);

// The engine events seen through the recording slot: (type, code) in order.
struct EngineEvent {
  uint32_t type, code;
  bool operator==(const EngineEvent&) const = default;
};
std::vector<EngineEvent> EngineEvents();
void ClearEngineEvents();

}  // namespace monitortest
