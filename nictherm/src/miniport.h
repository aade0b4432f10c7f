// The client side of the NIC miniport drivers: the standard statistics queries and the NIC maker's
// private queries through device I/O requests (layouts in nic_miniport.h), for drivers of the
// current model (MiniportInterface) and of the older one (MiniportInterfaceNDIS51). Every query
// is refused while the service is paused.
#pragma once
#include <cstdint>

#include "hwq.h"
#include "nic_miniport.h"
#include "service_events.h"

#include <windows.h>

namespace nictherm {

using NdisStatistics = miniport_wire::NdisStatisticsInfo;
using NdisLinkState = miniport_wire::NdisLinkState;

inline constexpr DWORD kMiniportPathChars = 260;
inline constexpr uint32_t kAddressBufferSize = 32;

// Error codes that the private request hands back (Win32 numbers).
inline constexpr uint32_t kQueryNotSupported = 50;  // ERROR_NOT_SUPPORTED: status 0xC00000BB
inline constexpr uint32_t kQueryFailed = 31;        // ERROR_GEN_FAILURE: any other status
inline constexpr uint32_t kQueryNoMemory = 8;       // ERROR_NOT_ENOUGH_MEMORY

class MiniportInterface {
 public:
  // Opens the LAN interface path and asks the miniport for its device name. Queries are sent
  // only while the service's run gate is open (never without the service's events).
  MiniportInterface(const WCHAR* interface_path, const ServiceEvents* events);
  virtual ~MiniportInterface() = default;
  virtual bool QueryStatistics(NdisStatistics* statistics);
  // The transmit link speed comes back in units of 100 bits per second.
  virtual bool QueryLinkState(NdisLinkState* state);

  bool QueryPermanentAddress(uint8_t (&address)[kAddressBufferSize]);
  bool QueryCurrentAddress(uint8_t (&address)[kAddressBufferSize]);
  bool QueryMaximumTotalSize(uint32_t* size);
  bool QueryPacketFilter(uint32_t* filter);
  bool QueryReceiveOk(uint64_t* frames);
  bool QueryTransmitOk(uint64_t* frames);

  // The NIC maker's private request on the miniport's own device.
  bool PrivateRequest(uint32_t query_code, void* buffer, uint32_t size, uint32_t* bytes_returned,
                      uint32_t* length_reported, uint32_t* error_code);
  bool QueryThermalData(HWQ_THERMAL_DATA* thermal);

  const WCHAR* InterfacePath() const { return interface_path_; }
  const WCHAR* DevicePath() const { return device_path_; }

 protected:
  // One standard query through IOCTL_NDIS_QUERY_GLOBAL_STATS on the interface path. Refused
  // without sending for the maker's codes, while paused, or without a usable path; the failure
  // line names the query unless `quiet`. The bytes returned and the last error go to the outs.
  bool QueryOid(uint32_t oid, const char* oid_name, void* out, uint32_t size,
                DWORD* bytes_returned = nullptr, DWORD* error = nullptr, bool quiet = false);
  bool RunGateOpen() const { return events_ != nullptr && events_->RunGateOpen(); }

  WCHAR interface_path_[kMiniportPathChars];
  WCHAR device_path_[kMiniportPathChars];
  const ServiceEvents* events_;
};

// Miniports of the older driver model answer only the individual counters.
class MiniportInterfaceNDIS51 : public MiniportInterface {
 public:
  MiniportInterfaceNDIS51(const WCHAR* interface_path, const ServiceEvents* events)
      : MiniportInterface(interface_path, events) {}
  bool QueryStatistics(NdisStatistics* statistics) override;
  bool QueryLinkState(NdisLinkState* state) override;
};

// The interface object for the operating system's driver model; null when it cannot be made.
MiniportInterface* CreateMiniportInterface(const WCHAR* interface_path,
                                           const ServiceEvents* events);

// True when `name` (the device name a miniport reported) is a plain device name: not empty, no
// "\", "/", ":" and no "..".
bool IsPlainDeviceName(const char* name, size_t length);

// ---- Binding to miniport instances -----------------------------------------------------------
struct MiniportInstance {
  const WCHAR* interface_path;
  DWORD bus;
  DWORD device;    // upper 16 bits of the address
  DWORD function;  // lower 16 bits of the address
};

// Calls `visit` for every present LAN interface whose detail and location can be read, until it
// answers false. False when the interface list cannot be had.
typedef bool (*MiniportVisitor)(void* context, const MiniportInstance& instance);
bool EnumerateMiniports(MiniportVisitor visit, void* context);

}  // namespace nictherm
