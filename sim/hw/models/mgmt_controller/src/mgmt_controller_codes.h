// The controller's NetFns, commands and completion codes, and the answer helpers its command
// files share.
#pragma once
#include <cstdint>
#include <vector>

#include "sim/hw/models/mgmt_controller.h"

namespace sim {

// NetFn (request) and the commands the controller answers.
inline constexpr uint8_t kMcNetFnChassis = 0x00, kMcNetFnSensor = 0x04, kMcNetFnApp = 0x06,
                         kMcNetFnStorage = 0x0A, kMcNetFnTransport = 0x0C, kMcNetFnOem = 0x36;
inline constexpr uint8_t kMcSetGlobalEnables = 0x2E, kMcGetGlobalEnables = 0x2F,
                         kMcGetChannelInfo = 0x42, kMcGetLanConfig = 0x02,
                         kMcClearMessageFlags = 0x30, kMcGetMessageFlags = 0x31,
                         kMcEnableChannelReceive = 0x32, kMcGetMessage = 0x33,
                         kMcSendMessage = 0x34, kMcMasterWriteRead = 0x52;
inline constexpr uint8_t kMcGetDeviceId = 0x01, kMcChassisControl = 0x02,
                         kMcGetSensorReading = 0x2D, kMcGetSdrInfo = 0x20, kMcReserveSdr = 0x22,
                         kMcGetSdr = 0x23, kMcAddSdr = 0x24, kMcDeleteSdr = 0x26,
                         kMcPartialAddSdr = 0x25, kMcClearSdr = 0x27, kMcRunInitAgent = 0x2C;
// OEM commands.
inline constexpr uint8_t kMcOemUid = 0x01, kMcOemRomStore = 0x02, kMcOemLoadNotification = 0x03,
                         kMcOemSdrExtension = 0x05, kMcOemSpdRead = 0x07;

// Completion codes.
inline constexpr uint8_t kMcQueueEmpty = 0x80, kMcNakOnWrite = 0x83, kMcInvalidCommand = 0xC1,
                         kMcReservationCancelled = 0xC5, kMcLengthInvalid = 0xC7,
                         kMcLengthTooLong = 0xC8, kMcOutOfRange = 0xC9, kMcNotPresent = 0xCB,
                         kMcInvalidField = 0xCC;

// The controller's own slave address on the IPMB.
inline constexpr uint8_t kMcOwnAddress = 0x20;

inline IpmiAnswer McCode(uint8_t code) {
  IpmiAnswer a;
  a.completion = code;
  return a;
}

inline IpmiAnswer McData(std::vector<uint8_t> data) {
  IpmiAnswer a;
  a.data = std::move(data);
  return a;
}

// Get Sensor Reading's answer: event messages and scanning enabled, reading available (0xC0);
// the second state byte's bit 7 is reserved and reads as 1.
inline std::vector<uint8_t> McReadingBytes(const SensorReadingValue& v) {
  return {v.reading, 0xC0, static_cast<uint8_t>(v.state),
          static_cast<uint8_t>(0x80 | v.state >> 8)};
}

inline uint16_t McU16(const std::vector<uint8_t>& d, size_t at) {
  return static_cast<uint16_t>(d[at] | d[at + 1] << 8);
}

inline uint32_t McU32(const std::vector<uint8_t>& d, size_t at) {
  return static_cast<uint32_t>(d[at] | d[at + 1] << 8 | d[at + 2] << 16) |
         static_cast<uint32_t>(d[at + 3]) << 24;
}

inline void McPut16(std::vector<uint8_t>& d, uint16_t v) {
  d.push_back(static_cast<uint8_t>(v));
  d.push_back(static_cast<uint8_t>(v >> 8));
}

inline void McPut32(std::vector<uint8_t>& d, uint32_t v) {
  for (int i = 0; i < 4; ++i) d.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Two's-complement checksum: the bytes and the checksum sum to 0 modulo 256.
inline uint8_t McChecksum(const uint8_t* bytes, size_t n) {
  uint8_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  return static_cast<uint8_t>(-sum);
}

}  // namespace sim
