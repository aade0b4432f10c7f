// The monitor's answers to the older health clients' requests that the core driver forwards:
// each works in place on the forwarded packet (status, count and data area).
#pragma once
#include <windows.h>

#include "health_core.h"

struct HealthEngineState;

// Makes a fetched packet safe to answer in place: both lengths at most the data area, and the
// data area beyond the input (`fetched` bytes of the packet arrived) cleared, so that nothing of
// an earlier request or answer in the buffer reaches this client.
void PrepareForwardedPacket(health_core::ForwardedRequestPacket* packet, DWORD fetched);

// Answers the packet by its legacy code; any other code leaves it as fetched (the driver's preset
// failure, no data).
void AnswerForwardedPacket(HealthEngineState* engine, health_core::ForwardedRequestPacket* packet);

void AnswerDriverInfo(HealthEngineState* engine, health_core::ForwardedRequestPacket* packet);
void AnswerWdrSwitch(HealthEngineState* engine, health_core::ForwardedRequestPacket* packet);
void AnswerDataRequest(HealthEngineState* engine, health_core::ForwardedRequestPacket* packet);
