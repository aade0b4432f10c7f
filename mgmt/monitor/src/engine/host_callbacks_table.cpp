// The callback table the service fills once per start, and the host's shared records.
#include <cstring>

#include "channel/ipmi_exchange.h"
#include "host_services.h"

// Holds the engine's callback table and the host's shared records, and connects the table to the
// host's functions. The fill takes the shutdown and event functions from its caller and the rest
// from the host and the IPMI channel. It must run before the engine calls through the table.
HealthEngineCallbacks g_HealthEngineCallbacks;
MonitorHostBlock g_MonitorHost;
MonitorHostFlags g_MonitorHostFlags;
RaiseAlertEventFunction g_HostRaiseAlertEvent = nullptr;
bool (*g_HostTakesEvents)() = nullptr;

void FillHealthEngineCallbacks(HealthEngineCallbacks* t, RequestShutdownSlot requestShutdown,
                               CancelShutdownSlot cancelShutdown,
                               const HealthEventDispatch* events) {
  // Slots not assigned below stay null, which the engine takes as absent.
  memset(t, 0, sizeof *t);
  t->DelayMicroseconds = HostDelayMicroseconds;
  t->CopyBytes = HostCopyBytes;
  t->CompareBytes = HostCompareBytes;
  t->FillBytes = HostFillBytes;
  t->CopyText = HostCopyText;
  t->AppendText = HostAppendText;
  t->TextLength = HostTextLength;
  t->ZeroBytes = HostZeroBytes;
  t->RequestShutdown = requestShutdown;
  t->CancelShutdown = cancelShutdown;
  t->RomCall = HostRomCall;
  t->SignalDataChanged = HostSignalDataChanged;
  t->GetLocalDateTime = HostGetLocalDateTime;
  t->ReportMemoryEvent = HostReportMemoryEvent;
  t->EngineLog = HostEngineLog;
  t->SmbiosPresent = HostSmbiosPresent;
  t->CountSmbiosStructures = HostCountSmbiosStructures;
  t->FindSmbiosStructure = HostFindSmbiosStructure;
  t->GetSmbiosString = HostGetSmbiosString;
  t->FindSmbiosStructureByHandle = HostFindSmbiosStructureByHandle;
  t->AllocateMemory = HostAllocateMemory;
  t->FreeMemory = HostFreeMemory;
  t->ReportAlert = HostReportAlert;
  t->CreateLock = HostCreateLock;
  t->EnterLock = HostEnterLock;
  t->LeaveLock = HostLeaveLock;
  t->DestroyLock = HostDestroyLock;
  t->SendIpmiRequest = SendIpmiRequest;
  t->StartMemoryData = HostStartMemoryData;
  t->ExchangeMemoryData = ExchangeMemoryData;
  t->RaiseEngineEvent = events ? events->raiseEngineEvent : nullptr;
  // These two have no slot in the table, so they go to globals for the host's own alert code. A
  // later fill without events resets them, leaving no pointer from an earlier start.
  g_HostRaiseAlertEvent = events ? events->raiseAlertEvent : nullptr;
  g_HostTakesEvents = events ? events->takesEvents : nullptr;
}
