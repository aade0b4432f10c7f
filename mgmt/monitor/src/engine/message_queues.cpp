// The engine's message queues and the pump that empties the controller's receive buffer into
// them.
#include <cstring>

#include "controller_commands.h"
#include "engine_calls.h"
#include "message_services.h"

// Holds the engine state and moves controller messages into ring queues inside it.
// PollControllerMessages drains the controller and files each message by its first byte through
// EnqueueMessage, and DequeueMessage hands out the oldest one. Each queue has its own lock, and
// its storage is allocated when the first message arrives. EngineAttachHost clears the state, so
// it must run before EngineCreateQueueLocks. EngineReleaseQueues must run before EngineInvalidate,
// which overwrites the pointers.
HealthEngineState g_HealthEngine;

namespace {

constexpr BYTE kReceiveMessageAvailable = 0x01;

bool ValidQueue(BYTE queue) {
  return queue < kEngineMessageQueues;
}

}  // namespace

// A message longer than kMessageBytes is cut to that length. False means a bad argument, a failed
// allocation or a full queue; a full queue keeps its old messages and drops the new one.
bool EnqueueMessage(BYTE queue, const BYTE* message, WORD length) {
  if (!message || length == 0 || !ValidQueue(queue)) return false;
  HealthEngineState* e = &g_HealthEngine;
  if (length > kMessageBytes) length = kMessageBytes;
  EngineEnter(e->queueLocks[queue]);
  bool stored = false;
  if (!e->queues[queue]) {
    auto* q = static_cast<EngineMessageQueue*>(EngineAllocate(sizeof(EngineMessageQueue)));
    if (q) memset(q, 0, sizeof *q);
    e->queues[queue] = q;
  }
  EngineMessageQueue* q = e->queues[queue];
  // One slot stays free so that equal indices can mean empty. With readIndex 0 and writeIndex 63
  // the next index is 0, so the queue is full at 63 messages.
  if (q && (q->writeIndex + 1) % kMessageQueueEntries != q->readIndex) {
    EngineMessageEntry& entry = q->entries[q->writeIndex];
    entry.length = length;
    // DequeueMessage copies the whole array, so without this clear the bytes of an older message
    // would follow a shorter one.
    memset(entry.data, 0, sizeof entry.data);
    memcpy(entry.data, message, length);
    q->writeIndex = (q->writeIndex + 1) % kMessageQueueEntries;
    stored = true;
  }
  EngineLeave(e->queueLocks[queue]);
  return stored;
}

bool DequeueMessage(BYTE queue, BYTE* destination, WORD* length) {
  if (!destination || !length || !ValidQueue(queue)) return false;
  HealthEngineState* e = &g_HealthEngine;
  EngineEnter(e->queueLocks[queue]);
  bool taken = false;
  EngineMessageQueue* q = e->queues[queue];
  if (q && q->readIndex != q->writeIndex) {
    const EngineMessageEntry& entry = q->entries[q->readIndex];
    *length = entry.length;
    // The destination needs room for kMessageBytes, however short the message is.
    memcpy(destination, entry.data, kMessageBytes);
    q->readIndex = (q->readIndex + 1) % kMessageQueueEntries;
    taken = true;
  }
  EngineLeave(e->queueLocks[queue]);
  return taken;
}

// True means that a message for queue 0 or 7 arrived; the result of EnqueueMessage does not enter
// into it.
bool PollControllerMessages(HealthEngineState* engine) {
  BYTE flags = 0, completion = 0;
  WORD length = 0;
  if (!EngineCommand(engine, ipmi::kNetFnApp, ipmi::kGetMessageFlags, nullptr, 0, &flags, 1,
                     &length, &completion) ||
      completion != 0)
    return false;
  bool queued = false, controllerReset = false;
  while (flags & kReceiveMessageAvailable) {
    // The alert that set controllerReset is already queued. Returning here skips the clear command
    // below.
    if (controllerReset) return queued;
    BYTE message[kMessageBytes] = {};
    length = 0;
    completion = 0;
    const bool ok = EngineCommand(engine, ipmi::kNetFnApp, ipmi::kGetMessage, nullptr, 0, message,
                                  kMessageBytes, &length, &completion);
    if (!ok || completion != 0) {
      // A completion of "no data" is the normal end of the drain, so it is not logged.
      if (!ok || completion != ipmi::kCompletionNoData)
        ENGINE_LOG(kLogWarning, "Did not retrieve any message: 0x%02X\n", completion);
      // Only the other flags are left for the clear command: 0x09 becomes 0x08, while 0x01 becomes
      // 0 and nothing is sent.
      flags &= static_cast<BYTE>(~kReceiveMessageAvailable);
      break;
    }
    if (message[0] == kQueueBridged || message[0] == kQueueAlerts) {
      if (message[0] == kQueueAlerts && length >= 6 && message[1] == 1 &&
          ReadU16(message + 2) == 36 && ReadU16(message + 4) == 2)
        controllerReset = true;
      EnqueueMessage(message[0], message, length);
      queued = true;
    } else {
      ENGINE_LOG(kLogWarning, "Message has incorrect channel: 0x%x\n", message[0]);
    }
  }
  if (flags != 0) {
    EngineCommand(engine, ipmi::kNetFnApp, ipmi::kClearMessageFlags, &flags, 1, nullptr, 0, nullptr,
                  nullptr);
  }
  return queued;
}

// The clear also wipes queue and lock pointers without releasing them, so it must not run while
// the engine still holds any.
void EngineAttachHost(MonitorHostBlock* host) {
  memset(&g_HealthEngine, 0, sizeof g_HealthEngine);
  g_HealthEngine.host = host;
}

// Only null locks are created, so a second call keeps the existing ones.
void EngineCreateQueueLocks() {
  HealthEngineState* e = &g_HealthEngine;
  for (void*& lock : e->queueLocks)
    if (!lock && g_HealthEngineCallbacks.CreateLock) lock = g_HealthEngineCallbacks.CreateLock();
  if (!e->tableLock && g_HealthEngineCallbacks.CreateLock)
    e->tableLock = g_HealthEngineCallbacks.CreateLock();
}

// The locks are destroyed without being taken, so no other thread may still be using the queues.
void EngineReleaseQueues() {
  HealthEngineState* e = &g_HealthEngine;
  for (EngineMessageQueue*& q : e->queues) {
    EngineFree(q, sizeof(EngineMessageQueue));
    q = nullptr;
  }
  for (void*& lock : e->queueLocks) {
    if (lock && g_HealthEngineCallbacks.DestroyLock) g_HealthEngineCallbacks.DestroyLock(lock);
    lock = nullptr;
  }
  if (e->tableLock && g_HealthEngineCallbacks.DestroyLock)
    g_HealthEngineCallbacks.DestroyLock(e->tableLock);
  e->tableLock = nullptr;
}

void EngineStopMemoryData() {
  InterlockedExchange(&g_HealthEngine.memoryDataStop, 1);
}

// Afterwards the pointers are neither null nor usable, so null tests no longer protect a caller
// until EngineAttachHost clears the state again.
void EngineInvalidate() {
  memset(&g_HealthEngine, 0xFF, sizeof g_HealthEngine);
}
