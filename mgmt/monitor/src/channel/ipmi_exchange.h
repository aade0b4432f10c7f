// The two exchanges the engine makes through the host's channels: one IPMI command and one
// memory-data packet. Both run under the host block's locks (monitor_host_block.h).
#pragma once
#include <windows.h>

struct HealthEngineState;
struct EngineIpmiRequest;

// True when a reply with the request's sequence and command arrived.
bool SendIpmiRequest(HealthEngineState* engine, EngineIpmiRequest* request);
// Reads a reply packet of `received` bytes for the request with this sequence number: true when
// it answers the request, with its completion code and data handed out as SendIpmiRequest does.
bool DecodeIpmiReply(const BYTE* reply, DWORD received, WORD sequence, EngineIpmiRequest* request);
// True when the exchange succeeded and the reply's status is 0.
bool ExchangeMemoryData(void* request, void* reply, WORD requestLength, DWORD replySize);
