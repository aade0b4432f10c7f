// The table of platform services through which the health engine reaches the host: memory,
// text, locks, time, SMBIOS, ROM calls, the controller exchanges, logging and events. The engine
// tests a slot for null before it calls it.
#pragma once
#include <windows.h>

#include <cstdint>

struct HealthEngineState;
struct MemoryEventRecord;

// A shutdown the controller orders, as the alert decoder fills it for the shutdown service.
struct ShutdownRequest {
  DWORD reason;     // 1 lost cooling, 2 too hot, 3 shutdown requested, 4 too few supplies
  DWORD alertCode;  // 0x82, 0x83, 0x84, 0x88
  BYTE abortable;
  WORD timeoutSeconds;
  BYTE reboot;
};

// The 32-byte register block of a system ROM service call.
struct RomCallRegisters {
  DWORD eax;  // AL sub-function, AH function
  DWORD ebx;
  DWORD ecx;
  DWORD edx;
  DWORD esi;
  DWORD edi;
  DWORD reserved;
  DWORD carry;  // bit 0 set: the ROM function failed
};
static_assert(sizeof(RomCallRegisters) == 32);

// One IPMI command as the engine describes it; the host's SendIpmiRequest carries it out.
struct EngineIpmiRequest {
  BYTE netFn;  // unshifted
  BYTE command;
  const void* data;
  WORD dataLength;
  void* reply;
  WORD replyCapacity;
  WORD* replyLength;     // out: bytes after the completion code
  BYTE* completionCode;  // out
};

struct HealthEngineCallbacks {
  DWORD (*DelayMicroseconds)(DWORD microseconds);  // 0
  DWORD (*CopyBytes)(void* destination, const void* source, DWORD count);
  int (*CompareBytes)(const void* a, const void* b, DWORD count);
  void* (*FillBytes)(void* destination, int value, DWORD count);
  char* (*CopyText)(char* destination, const char* source);
  char* (*AppendText)(char* destination, const char* source);  // 5
  DWORD (*TextLength)(const char* text);
  DWORD (*ZeroBytes)(void* destination, DWORD count);
  void (*RequestShutdown)(ShutdownRequest* request);
  void* slot9;
  bool (*CancelShutdown)(ShutdownRequest* request);  // 10
  bool (*RomCall)(RomCallRegisters* registers);
  void (*SignalDataChanged)(DWORD unused);
  void* slot13;
  void* slot14;
  bool (*GetLocalDateTime)(BYTE* dateTime6);  // 15
  bool (*ReportMemoryEvent)(HealthEngineState* engine, const MemoryEventRecord* record,
                            const WORD* alertWord, BYTE index);
  void (*EngineLog)(BYTE level, const char* format, ...);
  bool (*SmbiosPresent)();
  DWORD (*CountSmbiosStructures)(BYTE type);
  bool (*FindSmbiosStructure)(BYTE type, WORD instance, const BYTE** structure);  // 20
  const char* (*GetSmbiosString)(const BYTE* structure, WORD number);
  bool (*FindSmbiosStructureByHandle)(WORD handle, const BYTE** structure);
  void* slots23to30[8];
  void* (*AllocateMemory)(DWORD size);  // 31
  void (*FreeMemory)(void* block, DWORD size);
  void* slot33;
  void* slot34;
  bool (*ReportAlert)(HealthEngineState* engine, const BYTE* alert, BYTE index);  // 35
  void* slots36to42[7];
  void* (*CreateLock)();  // 43
  void (*EnterLock)(void* lock);
  void (*LeaveLock)(void* lock);
  void (*DestroyLock)(void* lock);
  bool (*SendIpmiRequest)(HealthEngineState* engine, EngineIpmiRequest* request);
  void* slot48;
  bool (*StartMemoryData)();
  // 50: the engine's event dispatch to the health provider: the memory event's record (or null),
  // the type's value a (init-complete code, recovery timer entry) and the event type. 0 when
  // raised or when no provider takes events, 0xC0000001 when raising failed.
  DWORD (*RaiseEngineEvent)(HealthEngineState* engine, const void* record, DWORD a, DWORD type);
  bool (*ExchangeMemoryData)(void* request, void* reply, WORD requestLength, DWORD replySize);
};
static_assert(sizeof(HealthEngineCallbacks) == 52 * sizeof(void*));

extern HealthEngineCallbacks g_HealthEngineCallbacks;

// The two shutdown slots belong to the shutdown service, which passes them in.
using RequestShutdownSlot = void (*)(ShutdownRequest* request);
using CancelShutdownSlot = bool (*)(ShutdownRequest* request);

// The health provider's two event dispatch functions, which the service passes in: the engine's
// (slot 50) and the one through which ReportAlert raises the sensor, log and light events (its
// HRESULT is not used).
using RaiseEngineEventSlot = DWORD (*)(HealthEngineState* engine, const void* record, DWORD value,
                                       DWORD type);
using RaiseAlertEventFunction = LONG (*)(HealthEngineState* engine, const BYTE* alert, DWORD value,
                                         DWORD type);
struct HealthEventDispatch {
  RaiseEngineEventSlot raiseEngineEvent;
  RaiseAlertEventFunction raiseAlertEvent;
  // Whether a provider takes events now (a consumer asked for them and the service runs on):
  // ReportAlert raises, and asks the controller for the light's state, only then.
  bool (*takesEvents)();
};

// Writes every slot of the table; without a dispatch slot 50 stays null and alerts raise nothing.
void FillHealthEngineCallbacks(HealthEngineCallbacks* table, RequestShutdownSlot requestShutdown,
                               CancelShutdownSlot cancelShutdown,
                               const HealthEventDispatch* events = nullptr);

// The SMBIOS copy: loaded at init or at the first slot call that needs it, freed at stop.
void LoadSmbiosTable();
void FreeSmbiosTable();

// Events of the source "wnxekon3": up to eight narrow insertion texts ended by null.
void ReportEngineEvent(DWORD eventId, ...);
void ReportEngineEventNumber(DWORD eventId, int number);
