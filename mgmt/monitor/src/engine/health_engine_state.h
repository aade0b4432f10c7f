// The health engine's one state record: its tables, the sensors' elements and nodes, and what
// the host's threads read and write in it.
#pragma once
#include <windows.h>

#include "engine_records.h"
#include "health_engine_callbacks.h"
#include "health_engine_host.h"
#include "memory_protection_state.h"

struct MonitorHostBlock;

inline constexpr int kThermalSensors = 64, kPowerSupplies = 8, kFans = 16, kContainers = 6;
inline constexpr int kSensorBuckets = 254;
inline constexpr int kSdrSize = 64;

// IPMI linear conversion factors of a full sensor record.
struct ConversionFactors {
  BYTE linearization;
  SHORT m;
  BYTE tolerance;
  SHORT b;
  signed char bExponent;
  WORD accuracy;
  BYTE accuracyExponent;
  signed char rExponent;
};

// The engine's copy of a sensor's record with what was derived from it (fields of all kinds).
struct SensorElement {
  BYTE sdr[kSdrSize];
  ConversionFactors factors;
  WORD policy;
  WORD redundantPolicy;
  BYTE previous;  // temperature, percentage, blade state or raw memory reading
  BYTE current;   // memory sensor: current raw reading
  BYTE i2cLink, i2cBus, i2cAddress, registerA, registerB;
  LONG previousReading;  // power meter
};

struct SensorNode;
struct PollStatus;
struct HealthEngineState;
struct PollContext {
  SensorNode* node;
  HealthEngineState* engine;
  PollStatus* status;
};
using PollFunction = void (*)(PollContext* context);

struct SensorNode {
  SensorNode* next;
  PollFunction poll;  // empty for containers
  BYTE* sdr;
  BYTE tableIndex;  // containers: their sensor number
  BYTE container;   // sensor number of the member's container, 0 for none
  BYTE allocated;
};

struct SensorNodeSetup {
  void (*first)(SensorNode* node);
  void (*second)(SensorNode* node);  // null: the kind is not polled
};

inline constexpr BYTE kPollDecoded = 0x01, kPollRedundancyKnown = 0x02, kPollNumeric = 0x04,
                      kPollRedundant = 0x08, kPollPresent = 0x10, kPollNotFailed = 0x20,
                      kPollDegraded = 0x40, kPollFailed = 0x80;

struct PollStatus {
  BYTE flags;
  LONG raw;  // -1 until a numeric reading arrives
  LONG converted;
};

struct EngineMessageQueue;

struct HealthEngineState {
  BYTE engineStatus;
  BYTE logValid;
  BYTE startMarker;
  DWORD lastLogRecord;
  BYTE lastLogSeverity;
  DWORD logChangeCount;
  WORD featureFlags;
  PowerSupplyTableHeader supplyHeader;
  PowerSupplyRecord supplies[kPowerSupplies];
  TableHeader3 thermalHeader;
  ThermalSensorRecord thermals[kThermalSensors];
  FanTableHeader fanHeader;
  FanRecord fans[kFans];
  TableHeader3 uidHeader;
  UidIndicatorRecord uid;
  BYTE memoryStatus[8];
  TableHeader3 wdrHeader;
  WdrRecord wdr;
  BladeStatus blade;
  ControllerIdentity identity;
  TableHeader3 powerMeterHeader;
  PowerMeterRecord powerMeter;
  BYTE memorySensorPresent;
  BYTE memorySensorCount;
  BYTE memorySensorRegistrations;
  OemRecordInfo oemInfo;
  BYTE containerCount;
  BYTE containers[kContainers][kSdrSize];
  BYTE savedGlobalEnables;
  WORD lastAlertClass;
  WORD lastAlertCode;
  volatile LONG runMarker;
  SensorNode* pollList;
  SensorNode* buckets[kSensorBuckets];
  volatile LONG busyCount;
  volatile BYTE resetting;
  BYTE sdrRepositoryInfo[14];
  SensorElement supplyElements[kPowerSupplies];
  SensorElement thermalElements[kThermalSensors];
  SensorElement fanElements[kFans];
  SensorElement uidElement;
  BYTE wdrPrepared;
  SensorElement bladeElement;
  SensorElement powerMeterElement;
  SensorElement memoryElement;
  // The memory-protection module's part; the DIMM count is the memory-data thread's walk.
  DWORD dimmCount;
  BYTE spdComplete[2];
  MemoryModuleState memory;
  volatile LONG memoryDataStop;
  ShutdownRequest shutdownRequest;
  MonitorHostBlock* host;
  volatile LONG changeMask;  // bit 1 thermal, bit 2 blade, bit 3 fan
  volatile LONG engineReady;  // other threads wait on it: interlocked reads and writes only
  BYTE memoryDataThroughChannel;
  // The controller's message queues and their locks.
  EngineMessageQueue* queues[kEngineMessageQueues];
  void* queueLocks[kEngineMessageQueues];
  // One lock around table writes and a reader's copy of a record; never held across an exchange.
  void* tableLock;
};

// Whether the engine has finished its start (an interlocked read).
inline bool EngineReady(const HealthEngineState* e) {
  return InterlockedCompareExchange(const_cast<volatile LONG*>(&e->engineReady), 0, 0) != 0;
}

inline constexpr LONG kChangeThermal = 0x02, kChangeBlade = 0x04, kChangeFan = 0x08;
