// wnxekon3core: the management controller's core driver. Its framework contexts, the routines
// each file offers the others and the driver-wide state.
#pragma once
#include <ntddk.h>
#include <wdf.h>

#include "driver_text.h"
#include "health_core.h"
#include "interface_watch.h"

#define CORE_POOL_TAG 0x45524F43UL  // "CORE" in memory
#define IPMI_POOL_TAG 0x494D5049UL  // "IPMI" in memory

#ifndef STATUS_IPMI_COMPLETION_CODE
// IpmiPassthrough turns this status into success and hands the completion byte to its caller. The
// other requests in core_driver_requests.cpp let it through as a failure.
#define STATUS_IPMI_COMPLETION_CODE ((NTSTATUS)0xC0150026L)
#endif

typedef struct _DRIVER_CONTEXT {
  // DriverEntry sets this when the registry value EnableWarningNmi is present and nonzero. It
  // selects whether ReadRecoveryConfiguration writes 4 or 8 to the NMI control register.
  UCHAR WarningNmiEnabled;
} DRIVER_CONTEXT, *PDRIVER_CONTEXT;
WDF_DECLARE_CONTEXT_TYPE(DRIVER_CONTEXT)

typedef struct _DEVICE_CONTEXT {
  WDFDEVICE Device;
  // While this is zero, the SDR, OEM, init agent and passthrough requests fail with
  // STATUS_UNSUCCESSFUL, and so does HandleNmi.
  UCHAR Started;
  CM_PARTIAL_RESOURCE_DESCRIPTOR ControllerResource;
  volatile UCHAR* ControllerRegisters;
  LONG HealthCoreReferences;
  WDFQUEUE RouterQueue, NotifyQueue, DriverQueue, RedirectorQueue, PickupQueue, ParkedQueue,
      ForwardedQueue;
  LONGLONG LastServiceTick;
  WDFTIMER PurgeTimer;
  LONG NextRequestId;
  UCHAR ChangePending;
  WDFQUEUE WaiterQueue;
  KSPIN_LOCK RomCallLock;
  PVOID RomServiceCopy;
  PVOID RomServiceEntry;
  ULONG SmbiosTableAddress;
  ULONG SmbiosTableLength;
  PVOID SmbiosWmiBuffer;
  PUCHAR SmbiosTable;
  UCHAR UefiFirmware;
  // BugCheckDumpIoCallback finds the device context by subtracting this member's offset from the
  // record's address, so the record must stay embedded here and not become a pointer.
  KBUGCHECK_REASON_CALLBACK_RECORD BugCheckRecord;
  // Reserved ahead of time so that the bug check path needs no allocation. WriteBugCheckLogEntry
  // zeroes and fills exactly 256 bytes, so the two sizes must change together.
  UCHAR BugCheckLogEntry[256];
  UCHAR BugCheckLogged;
  KSPIN_LOCK NmiLock;
  // Set under NmiLock by the first NMI. Later ones then skip the register access and the ROM call.
  UCHAR NmiHandled;
  PVOID NmiCallbackHandle;
  PVOID RegisterNmiCallback;
  PVOID DeregisterNmiCallback;
  // Holds one of the kHeartbeat values. Only kHeartbeatArmed lets the timer be reloaded, both in
  // HeartbeatWork and during a crash dump.
  ULONG HeartbeatState;
  // Byte 2 is the timeout in minutes, which ReadRecoveryConfiguration caps before it computes
  // ReloadValue.
  UCHAR RecoveryConfig[8];
  // Compared with the character '1', not the number 1. Any other value keeps the heartbeat from
  // arming, or disarms it.
  UCHAR RecoveryStatus;
  // The 16-bit count to load, low byte first, in the order Reload writes it.
  UCHAR ReloadValue[2];
  // Set by the timer and cleared at the end of HeartbeatWork, so ticks that arrive during a pass
  // queue nothing.
  UCHAR HeartbeatQueued;
  // A nonzero value makes the next HeartbeatWork pass return to kHeartbeatUnknown and read the
  // recovery variables again.
  UCHAR HeartbeatReset;
  // Limits the half-second check for a running counter to the first dump callback.
  UCHAR DumpTimerSampled;
  KSPIN_LOCK HeartbeatLock;
  WDFTIMER HeartbeatTimer;
  WDFWORKITEM HeartbeatWorkItem;
  WDFWORKITEM SmbiosWorkItem;
  UCHAR Stopping;
  KEVENT RomReady;
  // Size of the controller window as mapped.
  SIZE_T ControllerWindowLength;
  // The published driver interface (kept for the query-interface answer).
  health_core::HealthCoreInterface PublishedInterface;
} DEVICE_CONTEXT, *PDEVICE_CONTEXT;
WDF_DECLARE_CONTEXT_TYPE(DEVICE_CONTEXT)

typedef struct _REQUEST_CONTEXT {
  ULONG ProcessId;
  ULONG ThreadId;
  ULONG RequestId;
  LONGLONG Deadline;
  PDEVICE_CONTEXT Context;
} REQUEST_CONTEXT, *PREQUEST_CONTEXT;
WDF_DECLARE_CONTEXT_TYPE(REQUEST_CONTEXT)

// Heartbeat states.
enum : ULONG { kHeartbeatUnknown = 0, kHeartbeatConfigured, kHeartbeatArmed, kHeartbeatStopped };

// Controller registers (byte offsets in the window).
enum : ULONG { kRegRecoveryCount = 88, kRegRecoveryControl = 91, kRegNmiControl = 92 };

// ---- Device (core_device.cpp) ---------------------------------------------------------------
EVT_WDF_DRIVER_DEVICE_ADD CoreDeviceAdd;
// Writes a single byte. The 16-bit recovery count therefore takes two writes to the same offset,
// low byte first.
void WriteControllerRegister(PDEVICE_CONTEXT Context, ULONG Offset, UCHAR Value);
UCHAR ReadControllerRegister(PDEVICE_CONTEXT Context, ULONG Offset);

// ---- Router (core_router.cpp) ---------------------------------------------------------------
EVT_WDF_IO_QUEUE_IO_DEVICE_CONTROL RouteRequest;
// Milliseconds per tick, whole.
ULONG MillisecondsPerTick();
LONGLONG CurrentTick();

// ---- Redirector (core_redirector.cpp) ------------------------------------------------------
EVT_WDF_IO_QUEUE_IO_DEVICE_CONTROL HandleRedirectorRequest;
EVT_WDF_IO_QUEUE_IO_DEVICE_CONTROL HandleNotifyRequest;
EVT_WDF_TIMER PurgeTimerFunc;

// ---- Driver-served requests (core_driver_requests.cpp, core_controller_requests.cpp) --------
EVT_WDF_IO_QUEUE_IO_DEVICE_CONTROL HandleDriverRequest;
// Success needs two checks: the returned status and a zero StatusByte. Callers here preset
// StatusByte to 0x88 so that an unset byte doesn't look like success.
NTSTATUS ReadRomVariable(const char* Name, PUCHAR Destination, ULONG Capacity, PULONG Length,
                         PUCHAR StatusByte);
NTSTATUS WriteRomVariable(const char* Name, const UCHAR* Value, ULONG Length, PULONG Stored,
                          PUCHAR StatusByte);
NTSTATUS ReadLogRecord(USHORT Record, PUCHAR Destination, ULONG Capacity, PULONG Length,
                       PUCHAR StatusByte);
NTSTATUS AddLogEntry(USHORT Parameter, PUCHAR Entry, PULONG RecordNumber, PUCHAR AltSuccess,
                     PUCHAR StatusByte);
void HandleLogRequest(const health_core::LogRequestBlock* Request,
                      health_core::LogRequestBlock* Reply, PUCHAR Entry);
NTSTATUS PulseDiagnosticInterrupt(PDEVICE_CONTEXT Context);

// ---- IPMI transport (ipmi_transport.cpp, chif_channel.cpp) ----------------------------------
enum : ULONG { kIpmiBufferSize = 1024, kIpmiHeaderSize = 10, kIpmiDataMax = 1014 };
// DriverEntry calls this after InitChannelLibrary has succeeded, and teardown runs in the reverse
// order.
NTSTATUS StartIpmiTransport(PDRIVER_OBJECT DriverObject);
void StopIpmiTransport();
// CompletionCode may be null, as the SDR requests pass it. Callers compare AnswerLength with what
// they need or with their capacity before they rely on the answer.
NTSTATUS SendIpmiRequest(UCHAR NetFn, UCHAR Command, const UCHAR* Data, ULONG Length, PUCHAR Answer,
                         ULONG Capacity, PULONG AnswerLength, PUCHAR CompletionCode);
NTSTATUS InitChannelLibrary(PDRIVER_OBJECT DriverObject);
void ShutdownChannelLibrary();
struct CHANNEL_RECORD;
NTSTATUS CreateChannel(CHANNEL_RECORD** Record);
NTSTATUS CloseChannel(CHANNEL_RECORD* Record);
NTSTATUS ExchangeOverChannel(CHANNEL_RECORD* Record, const UCHAR* Request, PUCHAR Answer);
BOOLEAN ChannelLibraryReady();

// ---- System ROM and SMBIOS (core_rom_smbios.cpp) --------------------------------------------
EVT_WDF_WORKITEM SmbiosWork;
BOOLEAN FindSmbiosRecord(PDEVICE_CONTEXT Context, UCHAR Type, ULONG Index, PUCHAR* Record);
void CallRomService(PKSPIN_LOCK Lock, PVOID Entry, const health_core::RomCallRegisters* Input,
                    health_core::RomCallRegisters* Output);
NTSTATUS RomCallRequest(PDEVICE_CONTEXT Context, WDFREQUEST Request);

// ---- Heartbeat, NMI and bug check (core_heartbeat.cpp) --------------------------------------
EVT_WDF_TIMER HeartbeatTimerFunc;
EVT_WDF_WORKITEM HeartbeatWork;
NMI_CALLBACK NmiCallback;
KBUGCHECK_REASON_CALLBACK_ROUTINE BugCheckDumpIoCallback;
BOOLEAN HandleNmiCore(PDEVICE_CONTEXT Context);
NTSTATUS HandleNmi(PVOID Context, PVOID, PVOID, PVOID);

// ---- Interface and WMI block (core_interface_wmi.cpp) ---------------------------------------
NTSTATUS RegisterCoreWmiBlock(PDEVICE_CONTEXT Context);
NTSTATUS PublishHealthCoreInterface(PDEVICE_CONTEXT Context);
