// The two exchanges the engine makes through the host's channels: one IPMI command and one
// memory-data packet. Both run under the host block's locks (monitor_host_block.h).
#pragma once
#include <windows.h>

struct HealthEngineState;
struct EngineIpmiRequest;

// True when a reply with the request's sequence and command arrived.
bool SendIpmiRequest(HealthEngineState* engine, EngineIpmiRequest* request);
// True when the exchange succeeded and the reply's status is 0.
bool ExchangeMemoryData(void* request, void* reply, WORD requestLength, DWORD replySize);
