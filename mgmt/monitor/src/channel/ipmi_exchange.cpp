// IPMI commands and memory-data packets through the host's two channel objects.
#include "ipmi_exchange.h"

#include <cstring>

#include "channel_internal.h"
#include "channel_library.h"
#include "chif_channel.h"
#include "engine/health_engine_callbacks.h"
#include "engine/health_engine_state.h"
#include "engine/monitor_host_block.h"

namespace {

// Builds packets in the host's buffers or the caller's, exchanges them over the matching channel
// and checks what comes back. IPMI requests run under ipmiLock, which also covers the shared
// buffers, the sequence number and the failure count; memory-data requests run under
// memoryDataLock and get one retry after a reconnect.
constexpr DWORD kIpmiReplySize = 512;
// The lost event is raised exactly when the count reaches this number, so a long outage reports it
// once. The restored event follows only after an outage that reached it.
constexpr DWORD kFailuresBeforeEvent = 10;
constexpr DWORD kEventCommunicationLost = 0x4102004E;
constexpr DWORD kEventCommunicationRestored = 0x4102004F;

void PutU16(BYTE* at, WORD value) {
  at[0] = static_cast<BYTE>(value);
  at[1] = static_cast<BYTE>(value >> 8);
}
WORD GetU16(const BYTE* at) {
  return static_cast<WORD>(at[0] | at[1] << 8);
}

bool SendLocked(MonitorHostBlock* host, EngineIpmiRequest* r) {
  BYTE* request = host->ipmiRequest;
  BYTE* reply = host->ipmiReply;
  memset(request, 0, kHostPacketSize);
  memset(reply, 0, kHostPacketSize);
  const WORD sequence = host->ipmiSequence;
  // Numbers run up to 64 and then start again at 1. A request refused below still uses one up.
  host->ipmiSequence = static_cast<WORD>(sequence >= 64 ? 1 : sequence + 1);
  // The data must fit the packet; a longer request is refused, not cut.
  if (r->dataLength > kHostPacketSize - sizeof(chif::IpmiPacketHeader)) return false;
  PutU16(request, static_cast<WORD>(r->dataLength + sizeof(chif::IpmiPacketHeader)));
  PutU16(request + 2, sequence);
  PutU16(request + 4, 0);
  PutU16(request + 6, 1);
  // The network function takes the upper six bits, so 0x06 is sent as 0x18 with the low two bits
  // zero.
  request[8] = static_cast<BYTE>(r->netFn << 2);
  request[9] = r->command;
  if (r->dataLength) memcpy(request + 10, r->data, r->dataLength);
  if (!host->ipmiAvailable) return false;

  DWORD received = 0;
  DWORD result = ChanTransactReceived(host->ipmiChannel, request, reply, kIpmiReplySize, &received);
  if (result != 0) {
    if (++host->ipmiFailures == kFailuresBeforeEvent)
      ReportEngineEvent(kEventCommunicationLost, nullptr);
    return false;
  }
  // An undecodable reply fails the request but leaves the failure count unchanged.
  if (!DecodeIpmiReply(reply, received, sequence, r)) return false;
  if (host->ipmiFailures >= kFailuresBeforeEvent)
    ReportEngineEvent(kEventCommunicationRestored, nullptr);
  host->ipmiFailures = 0;
  return true;
}

DWORD MemoryTransact(MonitorHostBlock* host, BYTE* request, BYTE* reply, WORD length,
                     DWORD replySize) {
  PutU16(request, length);
  // Each attempt takes a new number, so a late reply to the first one is skipped as stale during
  // the retry.
  PutU16(request + 2, host->memoryDataSequence++);
  PutU16(request + 4, chif::kMemoryDataKind);
  PutU16(request + 6, 0);
  DWORD result = ChanTransact(host->memoryDataChannel, request, reply, replySize);
  if (result != 0) return result;
  DWORD status = 0;
  memcpy(&status, reply + chif::kMemoryDataStatusOffset, sizeof status);
  // The exchange can succeed while the reply carries a non-zero status; that too is a failure.
  return status == 0 ? 0 : ERROR_INVALID_DATA;
}

}  // namespace

bool DecodeIpmiReply(const BYTE* reply, DWORD received, WORD sequence, EngineIpmiRequest* r) {
  if (received < 10 || GetU16(reply + 2) != sequence || reply[9] != r->command) return false;
  // The data length is bounded by what arrived (a short reply may say more than it brings); a
  // length field with no room for the completion code is no reply.
  DWORD length = GetU16(reply);
  if (received < length) length = received;
  if (length < chif::kIpmiReplyMinLength) return false;
  WORD dataLength = static_cast<WORD>(length - chif::kIpmiReplyMinLength);
  BYTE completion = reply[10];
  // With room for 16 bytes and 20 arriving, the caller gets the first 16, a length of 16 and
  // completion code 0xC6 in place of the reply's own.
  if (dataLength > r->replyCapacity) {
    completion = 0xC6;
    dataLength = r->replyCapacity;
  }
  if (dataLength && r->reply) memcpy(r->reply, reply + 11, dataLength);
  if (r->replyLength) *r->replyLength = dataLength;
  if (r->completionCode) *r->completionCode = completion;
  return true;
}

bool SendIpmiRequest(HealthEngineState* engine, EngineIpmiRequest* request) {
  MonitorHostBlock* host = engine && engine->host ? engine->host : nullptr;
  if (!host || !request) return false;
  EnterCriticalSection(&host->ipmiLock);
  bool ok = SendLocked(host, request);
  LeaveCriticalSection(&host->ipmiLock);
  return ok;
}

bool ExchangeMemoryData(void* request, void* reply, WORD requestLength, DWORD replySize) {
  MonitorHostBlock* host = &g_MonitorHost;
  // The reply's status lies at offset 8 and the header must fit the request.
  if (!request || !reply || replySize < 12 || requestLength < sizeof(chif::MemoryDataHeader))
    return false;
  BYTE* q = static_cast<BYTE*>(request);
  BYTE* a = static_cast<BYTE*>(reply);
  EnterCriticalSection(&host->memoryDataLock);
  DWORD result = MemoryTransact(host, q, a, requestLength, replySize);
  // Only a channel that is down is reconnected and tried again. A non-zero status over a working
  // channel is final, as repeating the request would not mend a connection.
  if (result != 0 && ChanIsDown(host->memoryDataChannel) == 1 &&
      ChanReconnect(host->memoryDataChannel) == 0)
    result = MemoryTransact(host, q, a, requestLength, replySize);
  LeaveCriticalSection(&host->memoryDataLock);
  return result == 0;
}
