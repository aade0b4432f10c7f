// What the monitor's process and services ask of the channel library and the health engine's
// host side (src/channel, src/engine): one place, so that the services see none of their types.
#pragma once
#include <windows.h>

struct ServiceContext;
struct ShutdownRequest;

void LinkChannelLibraryStartup();
void LinkChannelLibraryCleanup();

// The monitor service's init steps over its host block (clear it and the engine's state, the
// core device, the channel objects with the stop event as their cancel event, the SMBIOS copy,
// the callback table with the shutdown slots, the queue locks, the five worker threads): 1 when
// started, 0 when a step failed (the stop releases what exists).
int LinkMonitorInit(ServiceContext* context, void (*requestShutdown)(ShutdownRequest*),
                    bool (*cancelShutdown)(ShutdownRequest*));
// The monitor host's state byte: 2 running, 3 stopping.
void LinkSetMonitorState(BYTE state);
// The stop's steps: the worker threads in their stop order, the queues and locks, the SMBIOS
// copy, the channel objects and the core device; the host block and the engine's state end
// filled with 0xFF bytes.
void LinkMonitorStop(ServiceContext* context);

// An event of the engine's source "wnxekon3" without insertion texts.
void LinkReportEngineEvent(DWORD eventId);

// The shutdown-pending flag that keeps the monitor loop from its full sensor poll.
void LinkSetShutdownPending(bool pending);
// The controller's ROM variable command: true when the command went through; *status is the
// controller's status byte and *length the value's length (reads).
bool LinkReadRomVariable(const char* name, BYTE* value, WORD size, BYTE* status, DWORD* length);
bool LinkWriteRomVariable(const char* name, const BYTE* value, WORD length, BYTE* status);
