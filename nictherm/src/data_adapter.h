// Card data publishing: one data adapter per supported card of the data area. It gathers the
// card's static identity through the hardware-access library and, every cycle of the data thread,
// publishes port-power, port and function records from its miniports into the card's entry.
#pragma once
#include <cstdint>

#include "miniport.h"
#include "optioncard_layout.h"
#include "sensor_adapter.h"

namespace nictherm {

inline constexpr uint32_t kMaxPorts = 4;
inline constexpr uint32_t kDataIntervalMs = 60000;
inline constexpr uint32_t kLockRetryMs = 100;
inline constexpr uint32_t kAdapterInitFlags = 0x20000000;

// Counter differences of one port in the last cycle.
enum : uint32_t { kTxFrames = 0, kTxOctets = 1, kRxFrames = 2, kRxOctets = 3 };

// Registry values of one function that feed its records; each null when absent.
struct RegistryValues {
  const WCHAR* NetworkAddress;
  const WCHAR* EnablePME;
  const WCHAR* TransmitBuffers;
  const WCHAR* ReceiveBuffers;
  const WCHAR* DriverVersion;
};

class OcbbAdapter : public OCAdapter {
 public:
  OcbbAdapter();
  ~OcbbAdapter() override;
  OcbbAdapter(const OcbbAdapter&) = delete;
  OcbbAdapter& operator=(const OcbbAdapter&) = delete;

  bool GatherStaticData();
  bool RefreshStaticData();
  // One data cycle; answers the milliseconds spent waiting for the card.
  uint32_t Update();
  void UpdatePort(uint32_t port, const NdisStatistics& s, uint64_t received, uint64_t transmitted);
  bool UpdateFunction(uint32_t port, const NdisStatistics& s, uint64_t received,
                      uint64_t transmitted);
  void ComputeBusUtilisation();
  // Binds function `function` anew when its slot is empty; true when a binding was made.
  bool RebindFunction(uint32_t function);

  uint16_t key = 0;
  uint16_t bus = 0;
  uint16_t device = 0;
  uint32_t interval_ms = kDataIntervalMs;
  MiniportInterface* miniports[kMaxPorts] = {};
  optioncard::BtcdRecord identity;
  optioncard::LopdPowerRecord power;
  optioncard::LopdPortRecord ports[kMaxPorts];
  optioncard::LopdFunctionRecord functions[kMaxPorts];
  uint64_t link_capacity = 0;  // transfers per second, 0 until known
  uint32_t link_changes[kMaxPorts] = {};
  uint32_t max_port_speed = 0;  // 100 (10 GbE) or 10 (gigabit)
  uint16_t port_count = 0;
  uint16_t functions_per_port = 0;
  uint64_t differences[kMaxPorts][4] = {};
};

// Gathers the static data and writes the identity record while the caller holds the card.
bool WriteIdentityLocked(OcbbAdapter* adapter);

// PCI Express link of function 0: speed (transfers per second) times negotiated width.
bool GetPcieLinkCapacity(uint16_t bus, uint16_t device, uint64_t* capacity);
// Capacity from a configuration space copy (64 dwords); false without a PCI Express capability.
bool LinkCapacityFromConfig(const uint32_t* config, uint64_t* capacity);

// Binds the data adapters' functions 0 to 3 to the present miniports.
void BindDataAdapters(OcbbAdapter* adapters, uint32_t count);
// Reads the registry values of the present LAN devices into the adapters' records.
void RefreshRegistryValues(OcbbAdapter* adapters, uint32_t count);
void ApplyRegistryValues(OcbbAdapter* adapter, uint32_t function, const RegistryValues& values);

// The maximum port speed code of a card's kind: 100 for the 10 GbE kinds 1 and 3, 10 for the
// gigabit kind 2, 0 for any other.
uint32_t MaximumPortSpeed(uint32_t kind);

// The service's data adapters and the data thread's cycle over them.
class DataAdapterSet : public AdapterSet<OcbbAdapter> {
 public:
  using AdapterSet::AdapterSet;

  // One adapter per entry of a data-card key list, with the port count, functions per port and
  // maximum port speed of its card's row (all 0 without a row), bound to the miniports.
  void Build(const CardKey* keys, uint32_t count);

  // Gathers every card's static data and writes its identity (the first identity pass).
  void RefreshStaticData();
  // The data cycle's interval in milliseconds: the first card's descriptor interval, or 60
  // seconds when it cannot be had or reads 0.
  uint32_t CycleInterval() const;
  // One data cycle: the registry values, then one update of every data card in order, each
  // after the run gate opens. Answers the wait before the next cycle.
  uint32_t RunCycle();
};

// The data thread: its parameter is the service's data adapter set. 1 without one, else 0.
DWORD WINAPI DataThread(LPVOID adapters);
// The wait before the next cycle: the interval less the time spent waiting, not below 0.
inline uint32_t NextDataWait(uint32_t interval_ms, uint32_t waited_ms) {
  return waited_ms < interval_ms ? interval_ms - waited_ms : 0;
}

}  // namespace nictherm
