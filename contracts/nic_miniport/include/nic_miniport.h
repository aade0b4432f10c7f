// The public header of the NIC maker's miniport driver: its device requests (the standard
// statistics query and the maker's private request), the query codes and the layouts of every
// answer that its clients read. The hardware-access library (the driver's stop and start, its
// device name, the link state) and the thermal service (statistics, thermal block, the maker's
// queries) include it as the driver's clients; the miniport (here its stand-in) answers with
// these layouts.
//
// All fields are little-endian. Names are k-prefixed constants in their own namespace so that
// this header can sit beside the platform's NDIS headers, whose names are macros.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>

namespace miniport_wire {

static_assert(std::endian::native == std::endian::little,
              "the layouts below are copied as they lie in memory");

// ---- Device I/O control codes ----
// In: the 32-bit OID; out: its value.
inline constexpr uint32_t kIoctlNdisQueryGlobalStats = 0x00170002;
// In and out: the header and the data area.
inline constexpr uint32_t kIoctlPrivateRequest = 0x00172800;

// ---- Standard queries (through kIoctlNdisQueryGlobalStats) ----
inline constexpr uint32_t kOidGenLinkSpeed = 0x00010107;            // 100 bit/s units
inline constexpr uint32_t kOidGenVendorDescription = 0x0001010D;    // NUL-terminated text
inline constexpr uint32_t kOidGenCurrentPacketFilter = 0x0001010E;  // 4 bytes
inline constexpr uint32_t kOidGenMaximumTotalSize = 0x00010111;     // 4 bytes
inline constexpr uint32_t kOidGenMediaConnectStatus = 0x00010114;   // 4 bytes, older coding
inline constexpr uint32_t kOidGenLinkState = 0x00010207;            // NdisLinkState
inline constexpr uint32_t kOidGenXmitOk = 0x00020101;
inline constexpr uint32_t kOidGenRcvOk = 0x00020102;
inline constexpr uint32_t kOidGenXmitError = 0x00020103;
inline constexpr uint32_t kOidGenRcvError = 0x00020104;
inline constexpr uint32_t kOidGenRcvNoBuffer = 0x00020105;
inline constexpr uint32_t kOidGenStatistics = 0x00020106;  // NdisStatisticsInfo
inline constexpr uint32_t kOidGenDirectedBytesXmit = 0x00020201;
inline constexpr uint32_t kOidGenDirectedFramesXmit = 0x00020202;
inline constexpr uint32_t kOidGenMulticastBytesXmit = 0x00020203;
inline constexpr uint32_t kOidGenMulticastFramesXmit = 0x00020204;
inline constexpr uint32_t kOidGenBroadcastBytesXmit = 0x00020205;
inline constexpr uint32_t kOidGenBroadcastFramesXmit = 0x00020206;
inline constexpr uint32_t kOidGenDirectedBytesRcv = 0x00020207;
inline constexpr uint32_t kOidGenDirectedFramesRcv = 0x00020208;
inline constexpr uint32_t kOidGenMulticastBytesRcv = 0x00020209;
inline constexpr uint32_t kOidGenMulticastFramesRcv = 0x0002020A;
inline constexpr uint32_t kOidGenBroadcastBytesRcv = 0x0002020B;
inline constexpr uint32_t kOidGenBroadcastFramesRcv = 0x0002020C;
inline constexpr uint32_t kOid8023PermanentAddress = 0x01010101;  // 6 bytes
inline constexpr uint32_t kOid8023CurrentAddress = 0x01010102;    // 6 bytes

// ---- The NIC maker's query codes (OID_ORVIK_...: SRIOV_QUEUE_INFO, THERMAL_SENSOR_DATA, ...) ----
inline constexpr uint32_t kFirstPrivateOid = 0xFF000000;
inline constexpr uint32_t kOidOrvikSriovQueueInfo = 0xFF020169;
inline constexpr uint32_t kOidOrvikThermalSensorData = 0xFF020170;
inline constexpr uint32_t kOidOrvikPcieErrors = 0xFF020171;
inline constexpr uint32_t kOidOrvikGetVmqQueueInfo = 0xFF020188;
inline constexpr uint32_t kOidOrvikDeviceName = 0xFF0201A9;
inline constexpr uint32_t kOidOrvikFcMode = 0xFF0201AB;
inline constexpr uint32_t kOidOrvikLinkStatusChangesCount = 0xFF0201BB;
inline constexpr uint32_t kOidOrvikAdapterFeaturesEnabled = 0xFF0201D9;
inline constexpr uint32_t kOidOrvikDriverStart = 0xFF0201F5;
inline constexpr uint32_t kOidOrvikDriverStop = 0xFF0201F6;

// ---- NTSTATUS values the miniport puts into a private request's status ----
inline constexpr uint32_t kStatusSuccess = 0;
inline constexpr uint32_t kStatusInvalidParameter = 0xC000000D;
inline constexpr uint32_t kStatusBufferTooSmall = 0xC0000023;
inline constexpr uint32_t kStatusNotSupported = 0xC00000BB;
inline constexpr uint32_t kStatusDeviceRemoved = 0xC00002B6;

// ---- Private request: header, then the query's data area ----
struct PrivateRequestHeader {
  uint32_t query_code;  // in: the query
  uint32_t status;      // in: 0; out: the miniport's NTSTATUS
  uint32_t length;      // in: 0; out: data bytes of the answer (the size needed when too small)
};
static_assert(sizeof(PrivateRequestHeader) == 12 &&
              offsetof(PrivateRequestHeader, query_code) == 0 &&
              offsetof(PrivateRequestHeader, status) == 4 &&
              offsetof(PrivateRequestHeader, length) == 8);
inline constexpr uint32_t kPrivateHeaderSize = sizeof(PrivateRequestHeader);

// Thermal block (the library's HWQ_THERMAL_DATA): three sensors; location 0 = no sensor there.
struct ThermalSensor {
  uint8_t location;
  uint8_t temperature;  // degrees Celsius
  uint8_t caution_threshold;
  uint8_t max_operating_threshold;
};
static_assert(sizeof(ThermalSensor) == 4);
struct ThermalData {
  ThermalSensor sensor[3];
};
static_assert(sizeof(ThermalData) == 12 && offsetof(ThermalData, sensor[1]) == 4 &&
              offsetof(ThermalData, sensor[2]) == 8);

// Data-area sizes the clients send (each is also the size of the answer).
inline constexpr uint32_t kThermalDataSize = 12;
inline constexpr uint32_t kFcModeSize = 4;  // flow-control mode in the first byte
inline constexpr uint32_t kLinkStatusChangesCountSize = 4;
inline constexpr uint32_t kAdapterFeaturesEnabledSize = 4;
inline constexpr uint32_t kVmqQueueInfoSize = 35336;
inline constexpr uint32_t kSriovQueueInfoSize = 36360;
inline constexpr uint32_t kPcieErrorsSize = 24;
inline constexpr uint32_t kDeviceNameSize = 260;         // single-byte text, NUL-terminated
inline constexpr uint32_t kDriverControlDataSize = 8;    // stop/start: 20-byte request in all
inline constexpr uint32_t kDriverControlAnswerSize = 4;  // 32-bit result, 0 = done

// Feature bits that the data publisher folds into its two feature flags.
inline constexpr uint32_t kFeaturesForFlagBit0 = 0x00000060;
inline constexpr uint32_t kFeaturesForFlagBit1 = 0x00301000;

struct VmqQueueInfo {
  uint32_t revision;
  uint16_t queue_count;
  uint16_t reserved;
  uint8_t queues[35328];  // per-queue records: the driver's own
};
static_assert(sizeof(VmqQueueInfo) == kVmqQueueInfoSize);
static_assert(offsetof(VmqQueueInfo, queue_count) == 4);

struct SriovQueueInfo {
  uint32_t revision;
  uint8_t function_count;
  uint8_t reserved[3];
  uint8_t functions[36352];  // per-function records: the driver's own
};
static_assert(sizeof(SriovQueueInfo) == kSriovQueueInfoSize);
static_assert(offsetof(SriovQueueInfo, function_count) == 4);

// PCI Express error registers, in the order the data publisher reads them (words 0 to 5).
struct PcieErrors {
  uint32_t error_capability;               // word 0
  uint32_t uncorrectable_status;           // word 1
  uint32_t uncorrectable_mask;             // word 2
  uint32_t correctable_status;             // word 3
  uint32_t correctable_mask;               // word 4
  uint32_t advanced_capabilities_control;  // word 5
};
static_assert(sizeof(PcieErrors) == kPcieErrorsSize);
static_assert(offsetof(PcieErrors, advanced_capabilities_control) == 20);

struct DriverControlRequest {
  PrivateRequestHeader header;
  uint8_t data[kDriverControlDataSize];
};
static_assert(sizeof(DriverControlRequest) == 20);

// ---- Standard answers ----
struct NdisObjectHeader {
  uint8_t type;
  uint8_t revision;
  uint16_t size;
};
static_assert(sizeof(NdisObjectHeader) == 4);
inline constexpr uint8_t kNdisObjectTypeDefault = 0x80;

struct NdisStatisticsInfo {
  NdisObjectHeader header;
  uint32_t supported_statistics;
  uint64_t in_discards;
  uint64_t in_errors;
  uint64_t in_octets;
  uint64_t in_unicast_packets;
  uint64_t in_multicast_packets;
  uint64_t in_broadcast_packets;
  uint64_t out_octets;
  uint64_t out_unicast_packets;
  uint64_t out_multicast_packets;
  uint64_t out_broadcast_packets;
  uint64_t out_errors;
  uint64_t out_discards;
  uint64_t in_unicast_octets;
  uint64_t in_multicast_octets;
  uint64_t in_broadcast_octets;
  uint64_t out_unicast_octets;
  uint64_t out_multicast_octets;
  uint64_t out_broadcast_octets;
};
// The 18 counters follow the header and the supported-statistics word without a gap.
static_assert(sizeof(NdisStatisticsInfo) == 152 &&
              offsetof(NdisStatisticsInfo, supported_statistics) == 4 &&
              offsetof(NdisStatisticsInfo, in_discards) == 8 &&
              offsetof(NdisStatisticsInfo, in_octets) == 24 &&
              offsetof(NdisStatisticsInfo, out_octets) == 56 &&
              offsetof(NdisStatisticsInfo, out_errors) == 88 &&
              offsetof(NdisStatisticsInfo, out_discards) == 96 &&
              offsetof(NdisStatisticsInfo, out_broadcast_octets) == 144);
inline constexpr uint8_t kNdisStatisticsInfoRevision = 1;
inline constexpr uint32_t kStatisticsAllValid = 0x003F87FF;  // every counter of the record

struct NdisLinkState {
  NdisObjectHeader header;
  uint32_t media_connect_state;  // kMediaConnectState*
  uint32_t media_duplex_state;   // kMediaDuplexState*
  uint32_t padding;
  uint64_t xmit_link_speed;  // bits per second
  uint64_t rcv_link_speed;   // bits per second
  uint32_t pause_functions;
  uint32_t auto_negotiation_flags;
};
static_assert(sizeof(NdisLinkState) == 40 && offsetof(NdisLinkState, media_connect_state) == 4 &&
              offsetof(NdisLinkState, media_duplex_state) == 8 &&
              offsetof(NdisLinkState, xmit_link_speed) == 16 &&
              offsetof(NdisLinkState, rcv_link_speed) == 24 &&
              offsetof(NdisLinkState, pause_functions) == 32 &&
              offsetof(NdisLinkState, auto_negotiation_flags) == 36);
inline constexpr uint8_t kNdisLinkStateRevision = 1;
inline constexpr uint32_t kMediaConnectStateConnected = 1;
inline constexpr uint32_t kMediaConnectStateDisconnected = 2;
inline constexpr uint32_t kMediaDuplexStateHalf = 1;
inline constexpr uint32_t kMediaDuplexStateFull = 2;
inline constexpr uint32_t kPauseFunctionsSendAndReceive = 3;
// Older coding of kOidGenMediaConnectStatus.
inline constexpr uint32_t kMediaStateConnected = 0;
inline constexpr uint32_t kMediaStateDisconnected = 1;

inline constexpr uint32_t kMacAddressSize = 6;

}  // namespace miniport_wire
