// Requests bridged to controllers on other buses with Send Message; their answers come back
// through message queue 0.
#include <cstring>

#include "controller_commands.h"
#include "engine_calls.h"
#include "message_services.h"

namespace {

// Together these bound the sleeping for one answer to 100 waits of 100 ms, about ten seconds.
constexpr int kAnswerWaits = 100;
constexpr DWORD kAnswerWaitMs = 100;
constexpr WORD kBridgedHeader = 8;  // channel, NetFn/LUN, checksum, address, sequence, command,
                                    // completion code ... checksum

volatile LONG g_BridgeSequence = 1;

// Two's complement of the byte sum, so the covered bytes plus the checksum add up to 0 modulo 256:
// 0x20 and 0x18 sum to 0x38 and give 0xC8.
BYTE Checksum(const BYTE* bytes, size_t count) {
  BYTE sum = 0;
  for (size_t i = 0; i < count; ++i) sum = static_cast<BYTE>(sum + bytes[i]);
  return static_cast<BYTE>(-sum);
}

}  // namespace

bool EnableMessageChannelReceive(HealthEngineState* engine, BYTE channel) {
  const BYTE request[2] = {static_cast<BYTE>(channel & 0x0F), 1};
  BYTE reply[2] = {};
  WORD length = 0;
  BYTE completion = 0;
  // The reply must echo both the channel and the enable byte; a zero completion code alone is not
  // taken as success.
  if (EngineCommand(engine, ipmi::kNetFnApp, ipmi::kEnableMessageChannelReceive, request, 2, reply,
                    2, &length, &completion) &&
      completion == 0 && length >= 2 && reply[0] == request[0] && reply[1] == request[1])
    return true;
  ENGINE_LOG(kLogDebug, "Failed ENABLE MESSAGE CHANNEL RECEIVE, channel %d\n", channel);
  return false;
}

bool SendIpmbRequest(HealthEngineState* engine, EngineIpmiRequest* r, const BridgeTarget& t) {
  // InterlockedIncrement returns the new value, so subtracting 1 gives concurrent callers
  // different numbers. Only the low six bits travel in the frame, and the sequence repeats after
  // 64 requests.
  const DWORD s = static_cast<DWORD>(InterlockedIncrement(&g_BridgeSequence) - 1);
  const BYTE channel = static_cast<BYTE>(t.channelAndLun >> 4);
  const BYTE lun = static_cast<BYTE>(t.channelAndLun & 0x03);
  const BYTE sequence = static_cast<BYTE>((s & 0x3F) << 2);
  // The frame has room for seven bytes before the data and one checksum after it, so the length
  // must be checked before the copy.
  if (r->dataLength > 1024) return false;
  BYTE frame[1024 + 8];
  frame[0] = channel;
  frame[1] = t.slaveAddress;
  frame[2] = static_cast<BYTE>(r->netFn << 2 | lun);
  frame[3] = Checksum(frame + 1, 2);
  frame[4] = ipmi::kControllerAddress;
  // The low two bits are the requester's LUN, 2, which the answer carries back in m[1].
  frame[5] = static_cast<BYTE>(sequence | 2);
  frame[6] = r->command;
  if (r->dataLength) memcpy(frame + 7, r->data, r->dataLength);
  // The second checksum starts at frame[4] and covers address, sequence and command plus the data,
  // hence 3 + dataLength bytes.
  frame[7 + r->dataLength] = Checksum(frame + 4, 3u + r->dataLength);
  BYTE completion = 0;
  if (!EngineCommand(engine, ipmi::kNetFnApp, ipmi::kSendMessage, frame,
                     static_cast<WORD>(r->dataLength + 8), nullptr, 0, nullptr, &completion) ||
      completion != 0) {
    ENGINE_LOG(kLogDebug, "Failed SEND MESSAGE (0x%X)\n", completion);
    return false;
  }
  for (int wait = 0; wait < kAnswerWaits; ++wait) {
    EngineDelayMs(kAnswerWaitMs);
    BYTE m[kMessageBytes];
    WORD length = 0;
    while (DequeueMessage(kQueueBridged, m, &length)) {
      // An answer has the request's NetFn plus one and LUN 2: NetFn 6 gives 0x18 | 6 = 0x1E.
      // Messages that differ in a compared field are dropped, so a late answer with another
      // sequence is not taken for this one.
      const bool matches = length >= kBridgedHeader && m[0] == channel &&
                           m[1] == static_cast<BYTE>(r->netFn << 2 | 6) && m[3] == t.slaveAddress &&
                           m[4] == static_cast<BYTE>(sequence | lun) && m[5] == r->command;
      if (!matches) {
        ENGINE_LOG(kLogDebug, "IPMB packet validation failed\n");
        continue;
      }
      WORD dataLength = static_cast<WORD>(length - kBridgedHeader);
      // A longer answer is cut to the caller's capacity, and replyLength reports the cut length.
      if (dataLength > r->replyCapacity) dataLength = r->replyCapacity;
      if (dataLength && r->reply) memcpy(r->reply, m + 7, dataLength);
      if (r->replyLength) *r->replyLength = dataLength;
      // True means only that an answer arrived; the caller must still look at the completion code
      // in it.
      if (r->completionCode) *r->completionCode = m[6];
      return true;
    }
  }
  ENGINE_LOG(kLogDebug, "GET MESSAGE timed out\n");
  return false;
}
