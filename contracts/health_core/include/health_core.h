// The management controller's core driver wnxekon3core: its control codes (the monitor's and the
// older health clients'), the forwarded-request packet, the ROM-call registers, the version and
// log blocks, the driver interface it publishes and its WMI version block. The driver, the monitor
// and the tests include it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace health_core {

// CTL_CODE, as the Windows headers build a device I/O control code.
constexpr uint32_t CtlCode(uint32_t device_type, uint32_t function, uint32_t method,
                           uint32_t access) {
  return (device_type << 16) | (access << 14) | (function << 2) | method;
}
inline constexpr uint32_t kMethodBuffered = 0, kMethodOutDirect = 2, kAnyAccess = 0;
inline constexpr uint32_t kCoreDeviceType = 0x22, kLegacyDeviceType = 7;
constexpr uint32_t CoreCode(uint32_t function) {
  return CtlCode(kCoreDeviceType, function, kMethodBuffered, kAnyAccess);
}
constexpr uint32_t LegacyCode(uint32_t function, uint32_t method = kMethodBuffered) {
  return CtlCode(kLegacyDeviceType, function, method, kAnyAccess);
}
constexpr uint32_t CodeFunction(uint32_t code) { return (code >> 2) & 0xFFF; }
constexpr uint32_t CodeDeviceType(uint32_t code) { return code >> 16; }

// The monitor's codes (device type 0x22).
inline constexpr uint32_t kIoctlCoreGetVersion = CoreCode(0xBB8);
inline constexpr uint32_t kIoctlCoreGetForwardedRequest = CoreCode(0xBB9);
inline constexpr uint32_t kIoctlCoreCompleteForwardedRequest = CoreCode(0xBBA);
inline constexpr uint32_t kIoctlCoreRomCall = CoreCode(0xBBB);
inline constexpr uint32_t kIoctlCorePulseDiagnosticInterrupt = CoreCode(0xBBC);
inline constexpr uint32_t kIoctlCoreGetBufferSize = CoreCode(0xBBD);
inline constexpr uint32_t kIoctlCoreReadBuffer = CoreCode(0xBBE);
inline constexpr uint32_t kIoctlCoreSignalDataChanged = CoreCode(0xBBF);
static_assert(kIoctlCoreGetVersion == 0x222EE0 && kIoctlCoreGetForwardedRequest == 0x222EE4);
static_assert(kIoctlCoreCompleteForwardedRequest == 0x222EE8 && kIoctlCoreRomCall == 0x222EEC);
static_assert(kIoctlCorePulseDiagnosticInterrupt == 0x222EF0);
static_assert(kIoctlCoreGetBufferSize == 0x222EF4 && kIoctlCoreReadBuffer == 0x222EF8);
static_assert(kIoctlCoreSignalDataChanged == 0x222EFC);

// The older health clients' codes (device type 7).
inline constexpr uint32_t kIoctlHealthGetDriverInfo = LegacyCode(0x832);
inline constexpr uint32_t kIoctlHealthWaitChange = LegacyCode(0x836, kMethodOutDirect);
inline constexpr uint32_t kIoctlHealthSignalChange = LegacyCode(0x837);
inline constexpr uint32_t kIoctlHealthDisableWdr = LegacyCode(0x83C);
inline constexpr uint32_t kIoctlHealthEnableWdr = LegacyCode(0x83D);
inline constexpr uint32_t kIoctlHealthReadRomVariable = LegacyCode(0x83F, kMethodOutDirect);
inline constexpr uint32_t kIoctlHealthWriteRomVariable = LegacyCode(0x840, kMethodOutDirect);
inline constexpr uint32_t kIoctlHealthGetVersionText = LegacyCode(0x847);
inline constexpr uint32_t kIoctlHealthReadPhysical = LegacyCode(0x855);
inline constexpr uint32_t kIoctlHealthDataRequest = LegacyCode(0x878);
inline constexpr uint32_t kIoctlHealthAddLogEntry = LegacyCode(0x883);
inline constexpr uint32_t kIoctlHealthReadRomVariableEx = LegacyCode(0x884);
inline constexpr uint32_t kIoctlHealthWriteRomVariableEx = LegacyCode(0x885);
inline constexpr uint32_t kIoctlHealthReadLogEntry = LegacyCode(0x886);
inline constexpr uint32_t kIoctlHealthGetSdrRepositoryInfo = LegacyCode(0x893);
inline constexpr uint32_t kIoctlHealthGetSdr = LegacyCode(0x894);
inline constexpr uint32_t kIoctlHealthAddSdr = LegacyCode(0x895);
inline constexpr uint32_t kIoctlHealthDeleteSdr = LegacyCode(0x896);
inline constexpr uint32_t kIoctlHealthClearSdrRepository = LegacyCode(0x897);
inline constexpr uint32_t kIoctlHealthOemCommand5 = LegacyCode(0x898);
inline constexpr uint32_t kIoctlHealthOemCommand5Long = LegacyCode(0x899);
inline constexpr uint32_t kIoctlHealthRunInitAgent = LegacyCode(0x89A);
inline constexpr uint32_t kIoctlHealthIpmiPassthrough = LegacyCode(0x89C);
// Device-type-7 codes above this function number go to the monitor unchanged.
inline constexpr uint32_t kLegacyOpenRangeAbove = 0x89D;
static_assert(kIoctlHealthGetDriverInfo == 0x720C8 && kIoctlHealthWaitChange == 0x720DA);
static_assert(kIoctlHealthSignalChange == 0x720DC && kIoctlHealthDisableWdr == 0x720F0);
static_assert(kIoctlHealthEnableWdr == 0x720F4 && kIoctlHealthReadRomVariable == 0x720FE);
static_assert(kIoctlHealthWriteRomVariable == 0x72102 && kIoctlHealthGetVersionText == 0x7211C);
static_assert(kIoctlHealthReadPhysical == 0x72154 && kIoctlHealthDataRequest == 0x721E0);
static_assert(kIoctlHealthAddLogEntry == 0x7220C && kIoctlHealthReadRomVariableEx == 0x72210);
static_assert(kIoctlHealthWriteRomVariableEx == 0x72214 && kIoctlHealthReadLogEntry == 0x72218);
static_assert(kIoctlHealthGetSdrRepositoryInfo == 0x7224C && kIoctlHealthGetSdr == 0x72250);
static_assert(kIoctlHealthAddSdr == 0x72254 && kIoctlHealthDeleteSdr == 0x72258);
static_assert(kIoctlHealthClearSdrRepository == 0x7225C && kIoctlHealthOemCommand5 == 0x72260);
static_assert(kIoctlHealthOemCommand5Long == 0x72264 && kIoctlHealthRunInitAgent == 0x72268);
static_assert(kIoctlHealthIpmiPassthrough == 0x72270);

// Names of the device.
inline constexpr char16_t kLegacyDevicePath[] = u"\\\\.\\EKONCORE";
inline constexpr char16_t kOldLegacyDevicePath[] = u"\\\\.\\ZpkHlth";

struct Guid {
  uint32_t data1;
  uint16_t data2, data3;
  uint8_t data4[8];
};
static_assert(sizeof(Guid) == 16);
// GUID_DEVINTERFACE_HEALTH_CORE, the monitor's face of the device.
inline constexpr Guid kDeviceInterfaceHealthCore = {
    0xAAB1FFB0, 0x1268, 0x42C8, {0x95, 0xA3, 0x6A, 0xC8, 0x8A, 0x15, 0x9D, 0x19}};
// GUID_DEVINTERFACE_HEALTH_LEGACY, the older clients' face.
inline constexpr Guid kDeviceInterfaceHealthLegacy = {
    0x1CACF810, 0x33E6, 0x11D3, {0x9F, 0xB1, 0x00, 0x80, 0x5F, 0xA6, 0x03, 0x01}};
// GUID_HEALTH_CORE_INTERFACE, the driver interface other drivers query.
inline constexpr Guid kHealthCoreInterfaceType = {
    0x378720F8, 0x11DA, 0x4976, {0x99, 0x5C, 0x01, 0x26, 0x65, 0x17, 0x02, 0x19}};
// GUID_HEALTH_CORE_WMI_VERSION, the WMI version block.
inline constexpr Guid kWmiVersionBlock = {
    0x6217AB43, 0x9B82, 0x4174, {0x8F, 0x56, 0xB4, 0x90, 0x02, 0xFD, 0x79, 0x6B}};

// The packet of one client request handed to the monitor and its answer coming back.
inline constexpr uint32_t kPacketSize = 4096;
inline constexpr uint32_t kPacketHeaderSize = 32;
inline constexpr uint32_t kPacketDataMax = kPacketSize - kPacketHeaderSize;
struct ForwardedRequestPacket {
  uint32_t request_id;
  uint32_t zero;
  uint32_t io_control_code;
  uint32_t input_length;   // at most kPacketDataMax
  uint32_t output_length;  // at most kPacketDataMax
  uint32_t status;         // preset 0xC0000001; the monitor's NTSTATUS for the client
  uint32_t bytes_returned;
  uint32_t reserved;
  uint8_t data[kPacketDataMax];
};
static_assert(sizeof(ForwardedRequestPacket) == 4096);
static_assert(offsetof(ForwardedRequestPacket, io_control_code) == 8);
static_assert(offsetof(ForwardedRequestPacket, input_length) == 12);
static_assert(offsetof(ForwardedRequestPacket, output_length) == 16);
static_assert(offsetof(ForwardedRequestPacket, status) == 20);
static_assert(offsetof(ForwardedRequestPacket, bytes_returned) == 24);
static_assert(offsetof(ForwardedRequestPacket, data) == 32);

// The registers of one system ROM call; AL is byte 0 of eax, AH byte 1.
struct RomCallRegisters {
  uint32_t eax, ebx, ecx, edx, esi, edi;
  uint32_t reserved;
  uint32_t carry;  // bit 0: the carry flag on return
};
static_assert(sizeof(RomCallRegisters) == 32);
static_assert(offsetof(RomCallRegisters, edi) == 20 && offsetof(RomCallRegisters, carry) == 28);

// Version answer of the core driver (and of the error plug-in).
struct DriverVersionBlock {
  uint32_t major;
  uint32_t minor;
  uint32_t zero[2];
  char name[16];
  char version_text[128];
};
static_assert(sizeof(DriverVersionBlock) == 160);
static_assert(offsetof(DriverVersionBlock, name) == 16);
static_assert(offsetof(DriverVersionBlock, version_text) == 32);

// A management-log request; the answer overwrites it in the same buffer.
inline constexpr uint32_t kLogClassAdd = 0xE800, kLogClassRead = 0xE801, kLogClassRepair = 0xE802,
                          kLogClassClear = 0xE803;
inline constexpr uint32_t kLogEntryMax = 256;
struct LogRequestBlock {
  uint32_t class_word;  // answer: byte 1 the status byte, bytes 2-3 the class again
  uint32_t parameter1;
  uint32_t parameter2;
  uint32_t parameter3;
  uint8_t unused[12];
  uint32_t failed;  // 1 when the status byte is non-zero
  uint8_t entry[kLogEntryMax];
};
static_assert(sizeof(LogRequestBlock) == 288);
static_assert(offsetof(LogRequestBlock, parameter3) == 12);
static_assert(offsetof(LogRequestBlock, failed) == 28 && offsetof(LogRequestBlock, entry) == 32);

// The driver interface (size 48, version 1); the routines take the interface's context.
inline constexpr uint16_t kHealthCoreInterfaceSize = 48, kHealthCoreInterfaceVersion = 1;
struct HealthCoreInterface {
  uint16_t size;
  uint16_t version;
  void* context;
  void (*reference)(void* context);
  void (*dereference)(void* context);
  int32_t (*pulse_diagnostic_interrupt)(void* context);
  int32_t (*handle_nmi)(void* context, void* unused1, void* unused2, void* unused3);
};
static_assert(sizeof(HealthCoreInterface) == 48);
static_assert(offsetof(HealthCoreInterface, context) == 8);
static_assert(offsetof(HealthCoreInterface, pulse_diagnostic_interrupt) == 32);
static_assert(offsetof(HealthCoreInterface, handle_nmi) == 40);

// The WMI version block: one instance of 1560 bytes; each string a u16 length that reads 512 and
// 512 bytes of UTF-16 text padded with zeros.
struct WmiString {
  uint16_t length;
  char16_t text[256];
};
static_assert(sizeof(WmiString) == 514);
struct WmiVersionBlock {
  uint32_t major, minor, zero[2];
  WmiString version_text;
  WmiString file_name;
  WmiString description;
  uint8_t unused[2];
};
static_assert(sizeof(WmiVersionBlock) == 1560);
static_assert(offsetof(WmiVersionBlock, version_text) == 16);
static_assert(offsetof(WmiVersionBlock, file_name) == 530);
static_assert(offsetof(WmiVersionBlock, description) == 1044);

}  // namespace health_core
