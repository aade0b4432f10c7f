// The health engine's table records. Their byte layouts are also the answers of the legacy data
// requests, so offsets, widths and unused bytes are fixed; multi-byte values are little-endian.
#pragma once
#include <windows.h>

#include <cstddef>

#pragma pack(push, 1)

struct SensorRecordHeader {
  BYTE present;
  WORD status;   // bit 0 present, 1 failed, 2 redundant, 4 no event masks, 5 degraded
  WORD control;  // bit 0 configured, 1 monitored, 2 redundancy-qualified (or enabled)
  BYTE index;
  BYTE kind;      // 1 thermal, supply, fan; 2 UID indicator and recovery timer
  WORD location;  // bits 0-4 location code, 5-9 OEM byte, 10 extension location flag
  WORD redundancy;
  WORD policy;
  char idString[16];  // thermal sensors only
};
static_assert(sizeof(SensorRecordHeader) == 29);
static_assert(offsetof(SensorRecordHeader, control) == 3);
static_assert(offsetof(SensorRecordHeader, location) == 7);
static_assert(offsetof(SensorRecordHeader, policy) == 11);
static_assert(offsetof(SensorRecordHeader, idString) == 13);

inline constexpr WORD kStatusPresent = 0x01, kStatusFailed = 0x02, kStatusRedundant = 0x04,
                      kStatusNoEventMasks = 0x10, kStatusDegraded = 0x20;
inline constexpr WORD kControlConfigured = 0x01, kControlMonitored = 0x02, kControlQualified = 0x04;

struct ThermalSensorRecord {
  SensorRecordHeader header;
  BYTE created;
  WORD capabilities;
  BYTE overThreshold;
  BYTE readingMark;
  BYTE readingSeen;
  BYTE temperature;
  BYTE thresholdValid;
  BYTE threshold;
  BYTE previousValid;
  BYTE previousTemperature;
};
static_assert(sizeof(ThermalSensorRecord) == 40);
static_assert(offsetof(ThermalSensorRecord, temperature) == 35);

struct PowerSupplyRecord {
  SensorRecordHeader header;
  BYTE created;
  WORD capabilities;  // bit 0 hot-pluggable, bit 1 power reading available
  WORD registerA;
  WORD registerB;
  BYTE present;
  BYTE unused37[8];
  DWORD powerMilliwatts;
  DWORD alertWord;
  BYTE alertSeverity;
  BYTE created54;
  BYTE unused55[2];
  BYTE index;
  BYTE alertDetail;
  BYTE unused59[113];
};
static_assert(sizeof(PowerSupplyRecord) == 172);
static_assert(offsetof(PowerSupplyRecord, powerMilliwatts) == 45);
static_assert(offsetof(PowerSupplyRecord, index) == 57);

struct FanRecord {
  SensorRecordHeader header;
  BYTE created;
  WORD capabilities;
  BYTE created32;
  BYTE created33;
  BYTE speedKnown;
  BYTE speedLevel;  // 0 stopped, 1 running, 2 full speed
  BYTE percentValid;
  BYTE percent;
  WORD sharedRedundancy;
};
static_assert(sizeof(FanRecord) == 40);
static_assert(offsetof(FanRecord, percent) == 37);

struct UidIndicatorRecord {
  SensorRecordHeader header;
  BYTE created;
  BYTE state;
  WORD capabilities;
  BYTE secondState;
};
static_assert(sizeof(UidIndicatorRecord) == 34);

struct WdrRecord {
  SensorRecordHeader header;
  BYTE created;
  BYTE timeoutMinutes;
};
static_assert(sizeof(WdrRecord) == 31);

struct PowerMeterRecord {
  SensorRecordHeader header;
  BYTE readingValid;
  LONG reading;
  LONG earlierReading;
};
static_assert(sizeof(PowerMeterRecord) == 38);

struct BladeStatus {
  BYTE valid;
  BYTE count;
  BYTE changeCounter;
  BYTE unused3;
  BYTE stateValid;
  BYTE state;  // 1 normal, 2 offset 2 asserted, 3 offset 1 asserted
  BYTE unused6[2];
};
static_assert(sizeof(BladeStatus) == 8);

struct ControllerIdentity {
  BYTE valid;
  BYTE started;
  BYTE status;  // 1 once started, 3 after a controller reset
  BYTE deviceId[15];
  BYTE ipv4[4];
};
static_assert(sizeof(ControllerIdentity) == 22);

struct OemRecordInfo {
  BYTE valid;
  BYTE bytes8to11[4];
  BYTE bytes12to15[4];
  char text[31];
  BYTE zero;
};
static_assert(sizeof(OemRecordInfo) == 41);

// Table headers: count, valid, then per table.
struct PowerSupplyTableHeader {
  BYTE count;
  BYTE valid;
  BYTE working;    // present and not failed
  BYTE redundant;  // 1 if any working supply is marked redundant
  BYTE highestIndex;
};
static_assert(sizeof(PowerSupplyTableHeader) == 5);

struct TableHeader3 {
  BYTE count;
  BYTE valid;
  BYTE highestIndex;
};
static_assert(sizeof(TableHeader3) == 3);

struct FanTableHeader {
  BYTE count;
  BYTE valid;
  BYTE unused;
  BYTE highestIndex;
};
static_assert(sizeof(FanTableHeader) == 4);

#pragma pack(pop)
