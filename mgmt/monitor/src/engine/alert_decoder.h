// The decoder of the controller's alert messages (queue 7): table changes, events and the
// shutdown orders.
#pragma once
#include <windows.h>

struct HealthEngineState;

// The alert message from its type byte on. Bytes past the received message must read as 0.
void DecodeAlert(HealthEngineState* engine, const BYTE* alert);

// Alert message bytes the decoder reads (little-endian fields).
namespace alert {
inline constexpr int kType = 0, kClass = 1, kCode = 3, kLogRecord = 5, kWord7 = 7, kSensor = 9,
                     kBladeSensor = 11, kSeverity = 13, kData = 14, kSupplyDetail = 18,
                     kTemperature = 19;
inline constexpr int kMinimumBytes = 23;  // the longest field read ends at byte 22
}  // namespace alert
