// The controller's receive-message buffer and the engine's 16 message queues, IPMB bridging, and
// the controller's OEM commands for the identification light, ROM variables and the management
// log.
#pragma once
#include <windows.h>

// Gives the engine one interface to the controller's messages, its light, its ROM variables and
// its log. Messages are taken in two steps: PollControllerMessages files what the controller
// holds, then DequeueMessage copies out one entry. ReadRomVariable and WriteRomVariable can return
// true with a nonzero status, so a caller must check both.
struct HealthEngineState;
struct EngineIpmiRequest;

inline constexpr int kMessageQueueEntries = 64;
inline constexpr int kMessageBytes = 257;

#pragma pack(push, 1)
// Packed to 2 + 257 + 1 = 260 bytes. The data past length is zero.
struct EngineMessageEntry {
  WORD length;
  BYTE data[kMessageBytes];
  BYTE pad;
};
// Both indices run from 0 to 63 and wrap. Equal indices mean empty, so zeroed memory is already a
// valid empty queue.
struct EngineMessageQueue {
  DWORD readIndex;
  DWORD writeIndex;
  EngineMessageEntry entries[kMessageQueueEntries];
};
#pragma pack(pop)
static_assert(sizeof(EngineMessageEntry) == 260);
// 8 bytes of indices plus 64 entries of 260 bytes make 16648.
static_assert(sizeof(EngineMessageQueue) == 16648);

// These are also the first byte of a received message, which PollControllerMessages uses directly
// as the queue index.
inline constexpr BYTE kQueueBridged = 0, kQueueAlerts = 7;

struct BridgeTarget {
  BYTE slaveAddress;
  // Channel 7 with LUN 2 is 0x72.
  BYTE channelAndLun;  // channel in bits 4-7, LUN in bits 0-1
};

bool PollControllerMessages(HealthEngineState* engine);
bool EnqueueMessage(BYTE queue, const BYTE* message, WORD length);
bool DequeueMessage(BYTE queue, BYTE* destination, WORD* length);
bool EnableMessageChannelReceive(HealthEngineState* engine, BYTE channel);
bool SendIpmbRequest(HealthEngineState* engine, EngineIpmiRequest* request,
                     const BridgeTarget& target);

bool UidCommand(HealthEngineState* engine, const BYTE* request, BYTE* reply, BYTE* reason);
bool GetUidState(BYTE* state, BYTE* secondValue, BYTE* reason);
bool SetUidState(BYTE newState, BYTE* state, BYTE* secondValue, BYTE* reason);

bool RomVariableCommand(HealthEngineState* engine, const BYTE* request, WORD requestLength,
                        BYTE* reply, WORD replySize);
bool ReadRomVariable(HealthEngineState* engine, const char* name, BYTE* destination, WORD size,
                     BYTE* status, DWORD* length);
bool WriteRomVariable(HealthEngineState* engine, const char* name, const BYTE* data,
                      WORD dataLength, BYTE* status, DWORD* value);
bool AddLogEntry(const BYTE* entry, BYTE* status, DWORD* flag, DWORD* newRecord, BYTE* request,
                 WORD requestSize);
bool ReadLogEntry(DWORD record, BYTE* destination, BYTE* status, DWORD* length, DWORD* value,
                  BYTE* request);
bool RepairLogEntry(HealthEngineState* engine, const BYTE* record, BYTE* status);
bool ClearLog(BYTE* status, BYTE* request);
void StoreCountedReply(const BYTE* request, BYTE* destination, DWORD destinationSize, WORD length,
                       const BYTE* source);
