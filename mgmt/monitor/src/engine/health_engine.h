// The health engine's operations: reset and start, the sensor nodes and polls, the repository
// walk and the feature initialisation. Each takes the engine state first; a non-zero byte is
// success.
#pragma once
#include <windows.h>

#include "health_engine_state.h"

// Start-up and nodes.
void EngineReset(HealthEngineState* engine);
BYTE ReadControllerIdentity(HealthEngineState* engine);
BYTE EngineStart(HealthEngineState* engine);
BYTE RegisterSensorNode(HealthEngineState* engine, BYTE* sdr, BYTE tableIndex,
                        SensorNode* templateNode, const SensorNodeSetup& setup);
BYTE AppendSensorNode(HealthEngineState* engine, SensorNode** head, const SensorNode* templateNode);
BYTE PollSensorNode(HealthEngineState* engine, SensorNode* node);
void SummarizePowerSupplies(HealthEngineState* engine);
// The host's preset of the recovery-timer table before every start.
void PresetRecoveryTimer(HealthEngineState* engine);

// Readings.
void ReadSensor(PollContext* context, const ConversionFactors* factors);
LONG ConvertReading(LONG raw, const ConversionFactors* factors);
void ReadSupplyRegister(HealthEngineState* engine, BYTE supply, BYTE reg, BYTE* output);
ConversionFactors DecodeConversionFactors(const BYTE* sdr);

// Node kinds: each setup pair sets the kind's poll function.
extern const SensorNodeSetup kPowerSupplySetup;
extern const SensorNodeSetup kPowerSupplySetupPolled;
extern const SensorNodeSetup kThermalSetup;
extern const SensorNodeSetup kFanSetup;
extern const SensorNodeSetup kPowerMeterSetup;
extern const SensorNodeSetup kUidSetup;
extern const SensorNodeSetup kBladeSetup;
extern const SensorNodeSetup kMemorySetup;
extern const SensorNodeSetup kContainerSetup;

// Repository walk and features.
BYTE GetSdrExtension(HealthEngineState* engine, WORD recordId, BYTE* extension);
BYTE ParseSdrRepository(HealthEngineState* engine, const BYTE* repositoryInfo);
BYTE HandleSdrRecord(HealthEngineState* engine, const BYTE* record, WORD length, WORD recordId);
BYTE InitFeatures(HealthEngineState* engine);
BYTE EvaluateContainer(HealthEngineState* engine, SensorNode* container);
BYTE EnableFeatures(HealthEngineState* engine);

// A member's record head (control and status words, policy word) and element (its plain and
// redundant policy words, conversion factors); null for a member without them.
struct MemberFields {
  SensorRecordHeader* header;
  SensorElement* element;
  bool hasPolicy;  // thermal sensors, fans and supplies
};
BYTE ResolveMemberFields(HealthEngineState* engine, SensorNode* node, MemberFields* fields);

// SDR record bytes the engine reads.
namespace sdr {
inline constexpr int kType = 3, kLength = 4, kOwner = 5, kOwnerLun = 6, kNumber = 7, kEntityId = 8,
                     kEntityInstance = 9, kSensorType = 12, kReadingType = 13, kAssertionMask = 14,
                     kDeassertionMask = 16, kReadingMask = 18, kUnits1 = 20, kBaseUnit = 21,
                     kFactors = 23, kMaximumReading = 34, kUpperCritical = 37, kOemByte = 46,
                     kIdString = 48;
}  // namespace sdr
