// The engine's reset and start sequence, the controller identity, and the sensor nodes.
#include <cstring>

#include "controller_commands.h"
#include "engine_calls.h"
#include "health_engine.h"
#include "memory_protection.h"

namespace {

// Clears the engine's tables, brings monitoring up and manages the sensor nodes that polling works
// on. EngineStart reads the sensor repository, initialises and enables the features, marks filled
// tables valid and announces each stage, setting engineReady only near the end. RegisterSensorNode
// places copies of a node in a bucket chosen by sensor number and, if wanted, in the poll list;
// EngineReset frees both. busyCount links the two sides: start raises it around feature work, and
// reset waits for it to fall.
constexpr int kResetWaits = 61;
constexpr BYTE kSmbiosMemoryType = 219;

void FreeList(SensorNode** head) {
  for (SensorNode* n = *head; n;) {
    // The link is read before the node is freed, since the node cannot be touched afterwards.
    SensorNode* next = n->next;
    EngineFree(n, sizeof *n);
    n = next;
  }
  *head = nullptr;
}

// The nodes stay linked, but PollSensorNode returns 0 for a node without a poll function, so no
// new poll starts through it.
void StopPolls(SensorNode* n) {
  for (; n; n = n->next) n->poll = nullptr;
}

// The result is false in every case, so EngineStart can log and return failure in one statement.
bool StartFailed(const char* reason) {
  if (reason) ENGINE_LOG(kLogWarning, "%s", reason);
  return false;
}

}  // namespace

void EngineReset(HealthEngineState* e) {
  e->resetting = 1;
  for (SensorNode* head : e->buckets) StopPolls(head);
  StopPolls(e->pollList);
  // Nodes are freed only after this wait, because work in progress may still hold one. The wait
  // ends as soon as busyCount is 0 and lasts at most 61 delays of 1000 ms.
  for (int i = 0; i < kResetWaits && e->busyCount != 0; ++i) EngineDelayMs(1000);
  for (SensorNode*& head : e->buckets) FreeList(&head);
  FreeList(&e->pollList);
  // The tables are cleared under one hold of the lock, so another holder does not see them half
  // empty. The recovery timer's record and the controller identity are not cleared here.
  EngineEnter(e->tableLock);
  e->containerCount = 0;
  memset(e->containers, 0, sizeof e->containers);
  memset(e->supplyElements, 0, sizeof e->supplyElements);
  memset(e->thermalElements, 0, sizeof e->thermalElements);
  memset(e->fanElements, 0, sizeof e->fanElements);
  memset(&e->uidElement, 0, sizeof e->uidElement);
  memset(&e->bladeElement, 0, sizeof e->bladeElement);
  memset(&e->memoryElement, 0, sizeof e->memoryElement);
  memset(&e->supplyHeader, 0, sizeof e->supplyHeader);
  memset(e->supplies, 0, sizeof e->supplies);
  memset(&e->thermalHeader, 0, sizeof e->thermalHeader);
  memset(e->thermals, 0, sizeof e->thermals);
  memset(&e->fanHeader, 0, sizeof e->fanHeader);
  memset(e->fans, 0, sizeof e->fans);
  memset(&e->uidHeader, 0, sizeof e->uidHeader);
  memset(&e->uid, 0, sizeof e->uid);
  memset(&e->powerMeterHeader, 0, sizeof e->powerMeterHeader);
  memset(&e->powerMeter, 0, sizeof e->powerMeter);
  memset(&e->blade, 0, sizeof e->blade);
  e->memorySensorPresent = 0;
  e->memorySensorCount = 0;
  e->memorySensorRegistrations = 0;
  EngineLeave(e->tableLock);
  e->resetting = 0;
}

// This fills the record and its count but leaves the table's valid byte alone. EngineStart sets
// that byte and raises code 9 when it finds the count nonzero, so the preset has to come first.
void PresetRecoveryTimer(HealthEngineState* e) {
  EngineEnter(e->tableLock);
  WdrRecord& w = e->wdr;
  w.header.present = 1;
  w.header.status |= kStatusPresent;
  w.header.control |= kControlConfigured | kControlMonitored;
  w.header.index = 1;
  w.header.kind = 2;
  // Only the five location code bits are cleared: 0x0425 becomes 0x0420.
  w.header.location &= static_cast<WORD>(~0x1F);
  w.created = 1;
  e->wdrHeader.count = 1;
  if (e->wdrHeader.highestIndex < w.header.index) e->wdrHeader.highestIndex = w.header.index;
  e->wdrPrepared = 1;
  EngineLeave(e->tableLock);
}

// The result is 1 only if the device id was read and the global enables were read, written and
// read again. A failed channel or LAN query does not affect it and leaves the stored address
// unchanged.
BYTE ReadControllerIdentity(HealthEngineState* e) {
  BYTE reply[15] = {}, completion = 0;
  WORD length = 0;
  bool result = false;
  if (EngineCommand(e, ipmi::kNetFnApp, ipmi::kGetDeviceId, nullptr, 0, reply, 15, &length,
                    &completion) &&
      completion == 0) {
    EngineEnter(e->tableLock);
    memcpy(e->identity.deviceId, reply, 15);
    EngineLeave(e->tableLock);
    result = true;
  }
  const BYTE channelInUse = 0x0E;
  BYTE info[9] = {};
  // Channel 2 is used if the query fails; otherwise the low four bits of the first reply byte
  // count, so 0x81 gives channel 1.
  BYTE channel = 2;
  completion = 0;
  if (EngineCommand(e, ipmi::kNetFnApp, ipmi::kGetChannelInfo, &channelInUse, 1, info, 9, &length,
                    &completion) &&
      completion == 0)
    channel = info[0] & 0x0F;
  const BYTE lanRequest[4] = {channel, 3, 0, 0};
  BYTE lan[5] = {};
  completion = 0;
  // The first reply byte is the parameter revision and the address follows it, so five bytes are
  // needed before four are copied from lan + 1.
  if (EngineCommand(e, ipmi::kNetFnTransport, ipmi::kGetLanParameters, lanRequest, 4, lan, 5,
                    &length, &completion) &&
      completion == 0 && length >= 5) {
    EngineEnter(e->tableLock);
    memcpy(e->identity.ipv4, lan + 1, 4);
    EngineLeave(e->tableLock);
  }
  BYTE enables = 0;
  completion = 0;
  if (EngineCommand(e, ipmi::kNetFnApp, ipmi::kGetGlobalEnables, nullptr, 0, &enables, 1, &length,
                    &completion) &&
      completion == 0) {
    e->savedGlobalEnables = enables;
    // Bit 0 is added and the other enables are kept: 0x08 is written back as 0x09.
    const BYTE set = static_cast<BYTE>(enables | 0x01);
    completion = 0;
    if (!EngineCommand(e, ipmi::kNetFnApp, ipmi::kSetGlobalEnables, &set, 1, nullptr, 0, &length,
                       &completion) ||
        completion != 0)
      result = false;
  } else {
    result = false;
  }
  completion = 0;
  // The second read replaces the saved value with what the controller reports after the write.
  if (EngineCommand(e, ipmi::kNetFnApp, ipmi::kGetGlobalEnables, nullptr, 0, &enables, 1, &length,
                    &completion) &&
      completion == 0)
    e->savedGlobalEnables = enables;
  else
    result = false;
  return result ? 1 : 0;
}

// A failure returns 0 and leaves engineReady at 0, but whatever was set or announced before it
// stays in place.
BYTE EngineStart(HealthEngineState* e) {
  const HealthEngineCallbacks& host = g_HealthEngineCallbacks;
  InterlockedExchange(&e->engineReady, 0);
  e->memoryDataThroughChannel = 0;
  const BYTE* smbios = nullptr;
  // Byte 1 of an SMBIOS structure is its length, so byte 16 is read only from a structure of at
  // least 20 bytes. Without one, memoryDataThroughChannel remains 0.
  if (host.SmbiosPresent && host.FindSmbiosStructure && host.SmbiosPresent() &&
      host.FindSmbiosStructure(kSmbiosMemoryType, 0, &smbios) && smbios[1] >= 20)
    e->memoryDataThroughChannel = smbios[16] & 1;
  e->engineStatus = 2;
  e->logValid = 1;
  e->startMarker = 1;
  e->featureFlags |= 7;
  EngineRaise(e, kEventInitComplete, 0);

  BYTE completion = 0;
  WORD length = 0;
  // A failed exchange leaves no completion code to log, so it is handled apart from a command that
  // the controller answered with an error.
  if (!EngineCommand(e, ipmi::kNetFnStorage, ipmi::kGetSdrRepositoryInfo, nullptr, 0,
                     e->sdrRepositoryInfo, sizeof e->sdrRepositoryInfo, &length, &completion)) {
    ENGINE_LOG(kLogWarning, "Get SDR Repository Info failed, parse skipped");
    return StartFailed("Cannot parse repository - monitoring disabled");
  }
  if (completion != 0) {
    ENGINE_LOG(kLogWarning, "Get SDR Repository Info failed: 0x%X", completion);
    ENGINE_LOG(kLogWarning, "Get SDR Repository Info failed, parse skipped");
    return StartFailed("Cannot parse repository - monitoring disabled");
  }
  if (!ParseSdrRepository(e, e->sdrRepositoryInfo))
    return StartFailed("Cannot parse repository - monitoring disabled");
  // The raised count makes EngineReset wait until this work is over. It is lowered before the
  // result is tested, so a failure does not leave it raised.
  InterlockedIncrement(&e->busyCount);
  BYTE ok = InitFeatures(e);
  InterlockedDecrement(&e->busyCount);
  if (!ok) return StartFailed("Cannot init features - monitoring disabled");
  InterlockedIncrement(&e->busyCount);
  ok = EnableFeatures(e);
  InterlockedDecrement(&e->busyCount);
  if (!ok) return StartFailed("Cannot enable features - monitoring disabled");

  struct {
    BYTE* count;
    BYTE* valid;
    DWORD code;
  } tables[] = {
      {&e->thermalHeader.count, &e->thermalHeader.valid, 1},
      {&e->supplyHeader.count, &e->supplyHeader.valid, 2},
      {&e->fanHeader.count, &e->fanHeader.valid, 3},
      {&e->powerMeterHeader.count, &e->powerMeterHeader.valid, 4},
      {&e->uidHeader.count, &e->uidHeader.valid, 5},
      {&e->blade.count, &e->blade.valid, 6},
  };
  for (auto& t : tables) {
    // An empty table is neither marked valid nor announced.
    if (!*t.count) continue;
    *t.valid = 1;
    EngineRaise(e, kEventInitComplete, t.code);
  }

  BYTE load[9] = {1, 0, 0, 0, 0x80, 0, 0, 0, 0};
  BYTE reply[4] = {};
  completion = 0;
  // No answer or an error code ends the start here, after the filled tables have already been
  // marked valid.
  if (!EngineCommand(e, ipmi::kNetFnOem, ipmi::kOemLoadNotification, load, 9, reply, 4, &length,
                     &completion) ||
      completion != 0)
    return StartFailed("Ekon did not respond to load notification");
  // Bit 6 announces the memory-protection module; without it the module stays as it was.
  if (reply[0] & 0x40) {
    e->memory.featureAnnounced = 1;
    InitMemoryModule(e);
  }
  EngineRaise(e, kEventInitComplete, 7);
  if (e->wdrHeader.count) {
    e->wdrHeader.valid = 1;
    EngineRaise(e, kEventInitComplete, 9);
  }
  e->identity.valid = 1;
  e->identity.started = 1;
  e->identity.status = 1;
  EngineRaise(e, kEventInitComplete, 10);
  // The flag is set before the last event and the data signal, so a listener that reacts to them
  // finds the engine ready.
  InterlockedExchange(&e->engineReady, 1);
  EngineRaise(e, kEventInitComplete, 11);
  EngineSignalDataChanged(32);
  return 1;
}

BYTE AppendSensorNode(HealthEngineState*, SensorNode** head, const SensorNode* templateNode) {
  auto* node = static_cast<SensorNode*>(EngineAllocate(sizeof(SensorNode)));
  if (!node) return 0;
  *node = *templateNode;
  // The template may carry a link from elsewhere, so the copy's link is cleared before it becomes
  // the tail. Nodes keep the order in which they were added.
  node->next = nullptr;
  node->allocated = 1;
  SensorNode** at = head;
  while (*at) at = &(*at)->next;
  *at = node;
  return 1;
}

// The caller's node serves only as a template. setup.first prepares it for the bucket copy, and
// setup.second, if given, adjusts the same node before the poll list gets its own copy; separate
// copies let EngineReset free each list independently.
BYTE RegisterSensorNode(HealthEngineState* e, BYTE* sdr, BYTE tableIndex, SensorNode* node,
                        const SensorNodeSetup& setup) {
  if (e->runMarker != 1) return 0;
  node->tableIndex = tableIndex;
  node->sdr = sdr;
  setup.first(node);
  const BYTE number = sdr[sdr::kNumber];
  // The sensor number is used as the bucket index, so it must be below kSensorBuckets. By this
  // point setup.first has already run.
  if (number >= kSensorBuckets) return 0;
  BYTE ok = AppendSensorNode(e, &e->buckets[number], node);
  if (setup.second) {
    setup.second(node);
    // The append comes before the test of ok, so the poll list gets its node even if the bucket
    // append failed; the result is 1 only if both succeeded.
    ok = static_cast<BYTE>(AppendSensorNode(e, &e->pollList, node) && ok);
  }
  return ok;
}

BYTE PollSensorNode(HealthEngineState* e, SensorNode* node) {
  if (!node || !node->poll) return 0;
  PollStatus status = {};
  // The context points at a local status, so a poll function must not keep it after returning.
  PollContext context = {node, e, &status};
  node->poll(&context);
  return status.flags & kPollFailed ? 0 : 1;
}

// A supply counts as working when its present byte and present status bit are set and its failed
// bit is clear. Three present supplies with one failed give working 2, and a redundant mark on the
// failed one is ignored.
void SummarizePowerSupplies(HealthEngineState* e) {
  BYTE working = 0, redundant = 0;
  for (int i = 0; i < kPowerSupplies; ++i) {
    const PowerSupplyRecord& s = e->supplies[i];
    if (!s.header.present) continue;
    if ((s.header.status & kStatusPresent) && !(s.header.status & kStatusFailed)) {
      ++working;
      if (s.header.status & kStatusRedundant) redundant = 1;
    }
  }
  // The totals are stored only after the loop, so the header does not pass through partial counts.
  e->supplyHeader.working = working;
  e->supplyHeader.redundant = redundant;
}
