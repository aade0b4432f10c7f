// The threads that drive the engine: the message pump, the 5-second monitor loop and the
// memory-data thread.
#include "worker_threads.h"

#include <cstring>

#include "alert_decoder.h"
#include "channel/channel_library.h"
#include "controller_commands.h"
#include "engine_calls.h"
#include "health_engine.h"
#include "memory_protection.h"
#include "message_services.h"
#include "monitor_host_block.h"

// Three thread procedures share g_HealthEngine, and each runs from its own slot in
// g_MonitorWorkers. The pump polls the controller while the channel is up; the monitor loop
// repairs the channel, initialises the engine, drains the alert queue and polls the sensors. The
// memory thread idles until a request flag is set, then reads the DIMMs' SPD images and announces
// them once the engine is ready. Stopping needs the flag set before the wake event is signalled,
// because the waits test the flag after waking.
MonitorWorkerThread g_MonitorWorkers[kWorkerCount];

namespace {

constexpr DWORD kPumpFirstWaitMs = 5000, kPumpBusyWaitMs = 100, kPumpStepMs = 1000,
                kPumpLongestWaitMs = 5000;
constexpr DWORD kLoopCycleMs = 5000;
// With 5-second cycles a full sensor poll comes about once a minute, while alerts are taken in
// every running cycle.
constexpr int kFullPollEvery = 12;
constexpr DWORD kMemoryIdleMs = 3000, kReadyStepMs = 1000, kReadyLimitMs = 300000;
constexpr DWORD kMemoryStopped = 1, kMemoryGaveUp = 3;

bool Stopping(const MonitorWorkerThread& w) {
  return w.stop != 0;
}

// Waits for the thread's wake event: true when the time ran out (the next cycle starts), false
// when the thread is to stop. A wake without the stop flag only makes it wait again.
bool WaitCycle(MonitorWorkerThread& w, DWORD ms) {
  for (;;) {
    const DWORD r = WaitForSingleObject(w.wake, ms);
    if (Stopping(w)) return false;
    if (r != WAIT_OBJECT_0) return true;
    // The event is manual-reset, so without this the next wait would return at once and the loop
    // would spin. The reset can also erase a stop signal that arrived just after the first test,
    // hence the second look at the flag.
    ResetEvent(w.wake);
    if (Stopping(w)) return false;
  }
}

ChannelObject* IpmiChannel() {
  return g_MonitorHost.ipmiChannel;
}

// The engine's start sequence after a reset; true when the engine runs.
bool Initialise(HealthEngineState* e) {
  EngineReset(e);
  PresetRecoveryTimer(e);
  BYTE value[8] = {}, status = 0;
  DWORD length = 0;
  // Read after the reset and the preset, so that a value from the ROM has the last word. If the
  // call fails or the status is not 0, the timeout stays as those two left it.
  if (ReadRomVariable(e, "ZKHCPR", value, 8, &status, &length) && status == 0) {
    EngineEnter(e->tableLock);
    e->wdr.timeoutMinutes = value[2];
    EngineLeave(e->tableLock);
  }
  BYTE enabled = 0;
  // The variable holds the text digit '1', not the number 1.
  if (ReadRomVariable(e, "ZKHSTS", &enabled, 1, &status, &length) && status == 0 &&
      enabled == '1') {
    EngineEnter(e->tableLock);
    e->wdr.header.control |= kControlQualified;
    EngineLeave(e->tableLock);
  }
  if (!ReadControllerIdentity(e)) return false;
  return EngineStart(e) == 1;
}

void TakeAlerts(HealthEngineState* e) {
  BYTE message[kMessageBytes];
  WORD length = 0;
  // Cleared before each message: the bytes past a short alert read as 0 in the decoder.
  for (memset(message, 0, sizeof message); DequeueMessage(kQueueAlerts, message, &length);
       memset(message, 0, sizeof message)) {
    // Byte 1 is the message type, and the decoder's input starts there. A rejected message still
    // passes through the loop's clearing step.
    if (message[1] != 1) {
      ENGINE_LOG(kLogWarning, "Invalid alert type: 0x%x\n", message[1]);
      continue;
    }
    InterlockedIncrement(&e->busyCount);
    DecodeAlert(e, message + 1);
    InterlockedDecrement(&e->busyCount);
  }
}

void FullPoll(HealthEngineState* e) {
  InterlockedIncrement(&e->busyCount);
  // The resetting flag is tested again after each poll, before the list is followed any further.
  for (SensorNode* n = e->pollList; n && !e->resetting; n = n->next)
    if (!PollSensorNode(e, n) || e->resetting) break;
  InterlockedDecrement(&e->busyCount);
  // Exchanging 0 for 0 is an atomic read. One signal covers the whole poll, however many bits are
  // set.
  if (InterlockedCompareExchange(&e->changeMask, 0, 0) != 0) {
    EngineSignalDataChanged(0);
    InterlockedExchange(&e->changeMask, 0);
  }
}

}  // namespace

DWORD WINAPI MessagePumpThread(LPVOID) {
  MonitorWorkerThread& w = g_MonitorWorkers[kWorkerMessagePump];
  HealthEngineState* e = &g_HealthEngine;
  InterlockedExchange(&e->runMarker, 1);
  DWORD wait = kPumpFirstWaitMs;
  while (!Stopping(w)) {
    bool busy = false;
    if (ChanIsDown(IpmiChannel()) == 0 && !Stopping(w)) busy = PollControllerMessages(e);
    // Backs off while idle: after a busy poll the waits run 100, 1100, 2100, 3100, 4100 and then
    // 5000 ms. The starting value of 5000 makes a first idle poll wait the full 5 seconds.
    wait =
        busy ? kPumpBusyWaitMs
             : (wait + kPumpStepMs > kPumpLongestWaitMs ? kPumpLongestWaitMs : wait + kPumpStepMs);
    if (!WaitCycle(w, wait)) break;
  }
  return 0;
}

DWORD WINAPI MonitorLoopThread(LPVOID) {
  MonitorWorkerThread& w = g_MonitorWorkers[kWorkerMonitorLoop];
  HealthEngineState* e = &g_HealthEngine;
  InterlockedExchange(&e->runMarker, 1);
  int cycle = 0;
  bool needsInit = true;
  while (!Stopping(w)) {
    // A successful reconnect forces the whole start sequence again; a failed one leaves needsInit
    // as it was and is tried again next cycle.
    if (ChanIsDown(IpmiChannel()) == 1 && !Stopping(w) && ChanReconnect(IpmiChannel()) == 0)
      needsInit = true;
    bool ran = true;
    if (needsInit && !Stopping(w)) {
      if (Initialise(e))
        needsInit = false;
      else
        ran = false;
    }
    if (ran && !needsInit) {
      TakeAlerts(e);
      if (cycle == 0 && !g_MonitorHostFlags.shutdownPending) FullPoll(e);
      // Advances only in cycles with a running engine, so the first one after start does a full
      // poll. A poll skipped for a pending shutdown still uses up its turn.
      cycle = (cycle + 1) % kFullPollEvery;
    }
    if (!WaitCycle(w, kLoopCycleMs)) break;
  }
  return 0;
}

namespace {

// Walks the DIMM records and waits for the engine; kAgain when a new request restarts the walk.
enum class WalkOutcome { kDone, kAgain, kStopped, kGaveUp };

WalkOutcome WalkOnce(MonitorWorkerThread& w, HealthEngineState* e, volatile LONG& request) {
  // Cleared before the walk, so that a request arriving during it is noticed and restarts it.
  InterlockedExchange(&request, 0);
  for (DWORD i = 0; i < e->dimmCount && i < static_cast<DWORD>(kMaxDimms); ++i) {
    if (Stopping(w)) return WalkOutcome::kStopped;
    if (request) return WalkOutcome::kAgain;
    DimmRecord& d = e->memory.dimms[i];
    if (!d.present) continue;
    BYTE image[kSpdBytes];
    bool valid;
    // Retries every 3 seconds until the read succeeds, a new request comes or the thread is to
    // stop. The table lock is not held meanwhile; it is taken only to copy the finished image.
    while (!(valid = ReadSpdImage(e, d.board, d.module, image)) && !request && !Stopping(w))
      Sleep(kMemoryIdleMs);
    EngineEnter(e->tableLock);
    if (valid) memcpy(d.spd, image, sizeof image);
    d.spdValid = valid ? 1 : 0;
    EngineLeave(e->tableLock);
  }
  if (request) return WalkOutcome::kAgain;
  for (DWORD waited = 0; !EngineReady(e); waited += kReadyStepMs) {
    if (Stopping(w)) return WalkOutcome::kStopped;
    if (request) return WalkOutcome::kAgain;
    // Gives up after 301 one-second sleeps, as 300000 itself is not above the limit.
    if (waited > kReadyLimitMs) return WalkOutcome::kGaveUp;
    Sleep(kReadyStepMs);
  }
  return WalkOutcome::kDone;
}

}  // namespace

DWORD WINAPI MemoryDataThread(LPVOID) {
  MonitorWorkerThread& w = g_MonitorWorkers[kWorkerMemoryData];
  HealthEngineState* e = &g_HealthEngine;
  volatile LONG& request = g_MonitorHostFlags.memoryDataRequest;
  for (;;) {
    while (!request) {
      if (Stopping(w)) return kMemoryStopped;
      // This thread does not wait on its wake event, so an idle thread notices a stop only when
      // the sleep ends, up to 3 seconds later.
      Sleep(kMemoryIdleMs);
    }
    WalkOutcome outcome;
    while ((outcome = WalkOnce(w, e, request)) == WalkOutcome::kAgain) {
    }
    if (outcome == WalkOutcome::kStopped) return kMemoryStopped;
    if (outcome == WalkOutcome::kGaveUp) return kMemoryGaveUp;
    e->spdComplete[0] = e->spdComplete[1] = 1;
    MarkSpdComplete(e);
    EngineRaise(e, kEventInitComplete, 8);
    EngineSignalDataChanged(0);
    EngineRaise(e, kEventInitComplete, 12);
  }
}
