/*
 * Builds the simulated server that monitor tests run on and starts the monitor's host and worker
 * threads inside the test process. A MonitorMachine opens the machine, the device layer and, if
 * asked, the channel driver. StartHost then fills the global host block and engine callbacks, and
 * StartWorkers runs the threads over them. Shutdown goes the other way: StopWorkers, StopHost,
 * then the machine's destructor. UseEngineInProcess instead prepares the engine for direct calls
 * with the test's own send and log functions.
 */
#include "monitor/testing/monitor_machine.h"

#include <cstring>
#include <mutex>

#include "channel/channel_library.h"
#include "device/device_layer.h"
#include "engine/health_engine_callbacks.h"
#include "engine/health_engine_host.h"
#include "engine/health_engine.h"
#include "engine/health_engine_state.h"
#include "engine/monitor_host_block.h"
#include "engine/worker_threads.h"
#include "sim/firmware/rom_service.h"
#include "sim/hw/models/mgmt_controller.h"
#include "sim/machine/clock.h"
#include "sim/machine/machine.h"
#include "sim/testing/mgmt_server_fixture.h"
#include "sim/testing/pci_machine.h"
#include "chif_kernel_controls.h"
#include "monitor/testing/monitor_device_controls.h"

namespace monitortest {

namespace {

// Guards g_events, which engine threads may append to while a test reads it.
std::mutex g_events_mutex;
std::vector<EngineEvent> g_events;

// Takes the place of the engine's event callback and keeps only type and code. The arguments
// arrive as code, type but are stored as type, code.
DWORD RecordEvent(HealthEngineState*, const void*, DWORD code, DWORD type) {
  std::lock_guard<std::mutex> lock(g_events_mutex);
  g_events.push_back({type, code});
  return 0;
}

}  // namespace

simtest::MachineDescription MonitorServerDescription(
    const std::vector<simtest::PciFunction::RomVariable>& more_rom_variables) {
  simtest::MachineDescription d;
  d.VirtualClock().MemorySize("16M");
  simtest::pci::HostBridge(d);
  simtest::PciFunction& controller =
      simtest::ServerController(d.Pci("00:0b.0").Vendor(0x1234).Device(0x5678).Class(0x0C0700));
  controller.ControllerLoadReply(0);
  if (!more_rom_variables.empty()) {
    // Starts from the fixture's own variables and appends the extra ones, so the controller gets
    // the combined list. With no extras the controller's setting is left alone.
    auto variables = simtest::ServerControllerFixture().rom_variables;
    variables.insert(variables.end(), more_rom_variables.begin(), more_rom_variables.end());
    controller.ControllerRomVariables(variables);
  }
  return d;
}

// Byte i is seed + 3 * i modulo 256, so seed 2 gives 2, 5, 8 and so on. Byte 16 is set afterwards
// and does not depend on the seed.
std::vector<uint8_t> MemorySpdImage(uint8_t seed) {
  std::vector<uint8_t> b(256);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(seed + i * 3);
  b[16] = 9;  // CAS latency of a DDR3 module
  return b;
}

simtest::MachineDescription MemoryServerDescription(bool channel) {
  simtest::MachineDescription d;
  d.VirtualClock().MemorySize("16M");
  simtest::pci::HostBridge(d);
  simtest::ServerController(d.Pci("00:0b.0").Vendor(0x1234).Device(0x5678).Class(0x0C0700))
      .ControllerLoadReply(0x40)
      .ControllerSpd(
          {{1, 0, MemorySpdImage(1)}, {1, 1, MemorySpdImage(2)}, {2, 0, MemorySpdImage(3)}});
  // The SMBIOS list, the ROM service's module list and the SPD list above name the same three
  // modules, 1:0, 1:1 and 2:0.
  d.Set({{"smbios", "memory_modules", "1:0:4096, 1:1:4096, 2:0:8192"},
         {"smbios", "memory_channel", channel ? "yes" : "no"},
         {"rom service", "configured_mode", "1"},
         {"rom service", "subsystem_status", "0"},
         {"rom service", "board_groups", "0x0201"},
         {"rom service", "boards", "1:0:0, 2:0:0x04"},
         {"rom service", "modules", "1:0:0x09:0:0, 1:1:0x09:0:0, 2:0:0x0B:0:0"}});
  return d;
}

bool MachineRomCall(RomCallRegisters* r) {
  sim::RomRegisters in;
  in.eax = r->eax, in.ebx = r->ebx, in.ecx = r->ecx, in.edx = r->edx, in.esi = r->esi,
  in.edi = r->edi;
  const sim::RomRegisters out = sim::Machine::Current().Get<sim::RomService>().Call(in);
  r->eax = out.eax, r->ebx = out.ebx, r->ecx = out.ecx, r->edx = out.edx, r->esi = out.esi,
  r->edi = out.edi, r->carry = out.carry ? 1 : 0;
  return true;
}

MonitorMachine::MonitorMachine(const std::string& name, Backend backend, bool load_driver)
    : backend_(backend) {
  Open(name, MonitorServerDescription(), load_driver);
}

MonitorMachine::MonitorMachine(const std::string& name, Backend backend,
                               const simtest::MachineDescription& d, bool load_driver)
    : backend_(backend) {
  Open(name, d, load_driver);
}

// Shared by both constructors. The machine has to be open before the device layer starts, because
// everything after it works on the current machine.
void MonitorMachine::Open(const std::string& name, const simtest::MachineDescription& d,
                          bool load_driver) {
  folder_.Open(name, d);
  // The service's device layer: its window follows the channel device's removal and arrival.
  StartDeviceAccess();
  window_ = StartDeviceNotificationWindow() != FALSE;
  // Loaded after the notification window is up, so the window already exists when the device
  // arrives or, for kLegacy, is removed.
  if (load_driver) LoadDriver();
}

void MonitorMachine::LoadDriver() {
  chiftest::InstallChifHere();
  chiftest::StartChif();
  loaded_ = true;
  // The legacy backend keeps the driver loaded but takes its device away, leaving the monitor
  // without the channel device. RestoreChannelDevice brings it back.
  if (backend_ == Backend::kLegacy) RemoveChannelDevice();
}

bool MonitorMachine::RemoveChannelDevice() {
  return chiftest::RemoveChifDevice(false);
}

bool MonitorMachine::RestoreChannelDevice() {
  return ArriveChannelDevice();
}

// The device layer stops before the driver it watches. The driver is stopped only if LoadDriver
// ran.
MonitorMachine::~MonitorMachine() {
  StopDeviceAccess();
  if (loaded_) chiftest::StopChif();
}

sim::MgmtController& MonitorMachine::Controller() {
  return *sim::FindMgmtControllerModels(sim::Machine::Current())->First();
}

uint64_t MonitorMachine::NowMs() const {
  return sim::Clock::Current().NowMilliseconds();
}

// Sets up the global host block in dependency order: the block is cleared and attached to the
// engine, the channel library is started before channels are created, and the locks exist before
// any worker runs. Call it before StartWorkers and pair it with StopHost.
void StartHost() {
  MonitorHostBlock* host = &g_MonitorHost;
  memset(host, 0, sizeof *host);
  host->state = 1;
  host->ipmiSequence = 1;
  EngineAttachHost(host);
  InitializeCriticalSection(&host->coreDeviceLock);
  ChannelLibraryStartup();
  ChanCreate(&host->ipmiChannel, kChannelKindIpmi);
  InitializeCriticalSection(&host->ipmiLock);
  host->ipmiAvailable = 1;
  LoadSmbiosTable();
  FillHealthEngineCallbacks(&g_HealthEngineCallbacks, nullptr, nullptr);
  // Must follow the fill above, which sets up the whole callback table.
  g_HealthEngineCallbacks.RaiseEngineEvent = RecordEvent;
  host->memoryDataSequence = 1;
  ChanCreate(&host->memoryDataChannel, kChannelKindMemoryData);
  InitializeCriticalSection(&host->memoryDataLock);
  EngineCreateQueueLocks();
  g_MonitorHostFlags = {};
  // Drops events recorded under an earlier host, so a test sees only its own.
  ClearEngineEvents();
}

// Call only after StopWorkers, because the locks and channels released here are the ones the
// threads use. The engine and its queues go first, and the channel library is cleaned up after
// both channels are closed.
void StopHost() {
  MonitorHostBlock* host = &g_MonitorHost;
  EngineReset(&g_HealthEngine);
  EngineReleaseQueues();
  FreeSmbiosTable();
  ChanClose(host->ipmiChannel);
  DeleteCriticalSection(&host->ipmiLock);
  DeleteCriticalSection(&host->coreDeviceLock);
  ChanClose(host->memoryDataChannel);
  DeleteCriticalSection(&host->memoryDataLock);
  ChannelLibraryCleanup();
  EngineInvalidate();
  // The block holds no usable pointer or lock from here on. StartHost zeroes it before the next
  // use.
  memset(host, 0xFF, sizeof *host);
}

void StartWorkers() {
  // A procedure's position is its slot in g_MonitorWorkers, so this order has to agree with the
  // kWorker constants StopWorkers uses.
  LPTHREAD_START_ROUTINE procedures[] = {MessagePumpThread, MonitorLoopThread, MemoryDataThread};
  for (int i = 0; i < 3; ++i) {
    MonitorWorkerThread& w = g_MonitorWorkers[i];
    w.stop = 0;
    w.wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    w.thread = CreateThread(nullptr, 0, procedures[i], nullptr, 0, nullptr);
  }
}

// Stops the threads one at a time, waiting for each before the next, with the message pump last.
// Slots without a thread are skipped, so a second call does nothing.
void StopWorkers() {
  for (int i : {kWorkerMonitorLoop, kWorkerMemoryData, kWorkerMessagePump}) {
    MonitorWorkerThread& w = g_MonitorWorkers[i];
    if (!w.thread) continue;
    // The stop flag is set before the wake event, so a thread that wakes finds it.
    InterlockedExchange(&w.stop, 1);
    if (i == kWorkerMemoryData) EngineStopMemoryData();
    SetEvent(w.wake);
    WaitForSingleObject(w.thread, 30000);
    CloseHandle(w.thread);
    CloseHandle(w.wake);
    w.thread = w.wake = nullptr;
  }
}

// Fills in a reply as a fake send function would. A reply larger than the buffer is cut and its
// completion code replaced: 20 bytes for a capacity of 16 copy 16, report length 16 and give 0xC6.
// Null output pointers are skipped one by one.
bool AnswerRequest(EngineIpmiRequest* request, uint8_t completion, const uint8_t* data,
                   size_t size) {
  uint8_t code = completion;
  if (size > request->replyCapacity) {
    size = request->replyCapacity;
    code = 0xC6;
  }
  if (size && request->reply) std::memcpy(request->reply, data, size);
  if (request->replyLength) *request->replyLength = static_cast<WORD>(size);
  if (request->completionCode) *request->completionCode = code;
  return true;
}

namespace {
// Returns the requested time at once, so engine delays cost the test nothing.
DWORD NoDelay(DWORD microseconds) {
  return microseconds;
}
}  // namespace

// Clears the engine and installs the test's functions without a host block or threads. The three
// callbacks set to null at the end are withdrawn after the fill, so the order matters.
void UseEngineInProcess(EngineSendSlot send, EngineLogSlot log) {
  std::memset(&g_HealthEngine, 0, sizeof g_HealthEngine);
  g_HealthEngine.runMarker = 1;
  FillHealthEngineCallbacks(&g_HealthEngineCallbacks, nullptr, nullptr);
  g_HealthEngineCallbacks.SendIpmiRequest = send;
  g_HealthEngineCallbacks.EngineLog = log;
  g_HealthEngineCallbacks.DelayMicroseconds = NoDelay;
  g_HealthEngineCallbacks.SmbiosPresent = nullptr;
  g_HealthEngineCallbacks.SignalDataChanged = nullptr;
  g_HealthEngineCallbacks.RomCall = nullptr;
}

// Returns a copy taken under the lock, so the caller can walk it while events keep coming.
std::vector<EngineEvent> EngineEvents() {
  std::lock_guard<std::mutex> lock(g_events_mutex);
  return g_events;
}

void ClearEngineEvents() {
  std::lock_guard<std::mutex> lock(g_events_mutex);
  g_events.clear();
}

}  // namespace monitortest
