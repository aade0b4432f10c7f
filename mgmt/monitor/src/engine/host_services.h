// The host's implementations behind the engine's callback slots (shared by the table's files).
#pragma once
#include <windows.h>

#include "health_engine_callbacks.h"
#include "monitor_host_block.h"

DWORD HostDelayMicroseconds(DWORD microseconds);
DWORD HostCopyBytes(void* destination, const void* source, DWORD count);
int HostCompareBytes(const void* a, const void* b, DWORD count);
void* HostFillBytes(void* destination, int value, DWORD count);
char* HostCopyText(char* destination, const char* source);
char* HostAppendText(char* destination, const char* source);
DWORD HostTextLength(const char* text);
DWORD HostZeroBytes(void* destination, DWORD count);
bool HostGetLocalDateTime(BYTE* dateTime);
void* HostAllocateMemory(DWORD size);
void HostFreeMemory(void* block, DWORD size);
void* HostCreateLock();
void HostEnterLock(void* lock);
void HostLeaveLock(void* lock);
void HostDestroyLock(void* lock);
bool HostStartMemoryData();

bool HostRomCall(RomCallRegisters* registers);
void HostSignalDataChanged(DWORD unused);

void HostEngineLog(BYTE level, const char* format, ...);
// The alert raiser the table's fill was given and its test of a provider that takes events (null
// without them).
extern RaiseAlertEventFunction g_HostRaiseAlertEvent;
extern bool (*g_HostTakesEvents)();
bool HostReportAlert(HealthEngineState* engine, const BYTE* alert, BYTE index);
bool HostReportMemoryEvent(HealthEngineState* engine, const MemoryEventRecord* record,
                           const WORD* alertWord, BYTE index);

bool HostSmbiosPresent();
DWORD HostCountSmbiosStructures(BYTE type);
bool HostFindSmbiosStructure(BYTE type, WORD instance, const BYTE** structure);
const char* HostGetSmbiosString(const BYTE* structure, WORD number);
bool HostFindSmbiosStructureByHandle(WORD handle, const BYTE** structure);
