// The controller's recovery timer kept alive from D0 and through a crash dump, the first NMI's
// handling, and the management-log entry written at bug check.
#include "core_driver.h"

#include <ntstrsafe.h>

namespace {

using namespace health_core;

// Shared by the whole driver and never cleared here. After one break into the debugger,
// HandleNmiCore reports later NMIs as claimed too.
UCHAR g_nmi_claimed = 0;
// The largest timeout whose count fits in 16 bits: 139 * 60000 / 128 = 65156, while 140 would give
// 65625, above 65535.
constexpr UCHAR kMaxMinutes = 139;

// The flag must match the real type of child, since it picks the cast and the framework call. The
// parent must be the device.
PDEVICE_CONTEXT ContextOf(WDFOBJECT child, BOOLEAN timer) {
  WDFOBJECT parent = timer ? WdfTimerGetParentObject(static_cast<WDFTIMER>(child))
                           : WdfWorkItemGetParentObject(static_cast<WDFWORKITEM>(child));
  return WdfObjectGet_DEVICE_CONTEXT(static_cast<WDFDEVICE>(parent));
}

// Both count bytes go to one offset, so their order matters and another access must not come
// between them.
void Reload(PDEVICE_CONTEXT context) {
  WriteControllerRegister(context, kRegRecoveryControl, 0);
  WriteControllerRegister(context, kRegRecoveryCount, context->ReloadValue[0]);
  WriteControllerRegister(context, kRegRecoveryCount, context->ReloadValue[1]);
}

// Two reads of the same offset give the low byte and then the high one: 0x84 and 0xFE make 0xFE84,
// or 65156.
USHORT ReadCount(PDEVICE_CONTEXT context) {
  UCHAR low = ReadControllerRegister(context, kRegRecoveryCount);
  UCHAR high = ReadControllerRegister(context, kRegRecoveryCount);
  return static_cast<USHORT>(low | (high << 8));
}

// The state becomes kHeartbeatConfigured only if both variables are read with a zero status byte.
// Otherwise it stays unknown and the next HeartbeatWork pass tries again.
void ReadRecoveryConfiguration(PDEVICE_CONTEXT context) {
  PDRIVER_CONTEXT driver = WdfObjectGet_DRIVER_CONTEXT(WdfDeviceGetDriver(context->Device));
  WriteControllerRegister(context, kRegNmiControl, driver->WarningNmiEnabled ? 4 : 8);
  WriteControllerRegister(context, kRegRecoveryControl, 0);
  ULONG length = 0;
  UCHAR status_byte = 0x88;
  if (!NT_SUCCESS(ReadRomVariable("ZKHCPR", context->RecoveryConfig,
                                  sizeof(context->RecoveryConfig), &length, &status_byte)) ||
      status_byte != 0) {
    return;
  }
  if (context->RecoveryConfig[2] > kMaxMinutes) context->RecoveryConfig[2] = kMaxMinutes;
  // Converts minutes to 128 ms units. Ten minutes give 600000 / 128 = 4687, or 0x124F, stored as
  // 0x4F and 0x12.
  ULONG reload = context->RecoveryConfig[2] * 60000u / 128u;
  context->ReloadValue[0] = static_cast<UCHAR>(reload);
  context->ReloadValue[1] = static_cast<UCHAR>(reload >> 8);
  status_byte = 0x88;
  if (NT_SUCCESS(ReadRomVariable("ZKHSTS", &context->RecoveryStatus, 1, &length, &status_byte)) &&
      status_byte == 0) {
    context->HeartbeatState = kHeartbeatConfigured;
  }
}

void NmiRomCall(PDEVICE_CONTEXT context) {
  // KeTestSpinLock returns FALSE while the lock is held. The interrupted code may be the holder,
  // so waiting for it inside an NMI could hang forever; the call is skipped instead.
  if (!context->RomServiceEntry || KeTestSpinLock(&context->RomCallLock) == FALSE) return;
  RomCallRegisters in = {};
  in.eax = 0x0D02;
  RomCallRegisters out = {};
  // Preset to a failure with carry set, so a call that leaves the registers untouched isn't taken
  // for success.
  out.eax = 0x0100;
  out.carry = 1;
  CallRomService(&context->RomCallLock, context->RomServiceEntry, &in, &out);
  UCHAR al = static_cast<UCHAR>(out.eax);
  if (!(out.carry & 1) && (al == 0x27 || al == 0x2A)) {
    WriteControllerRegister(context, kRegRecoveryControl, 0);
  }
}

// Builds the entry in the caller's 256-byte buffer: length in bytes 0 and 1, the same local time
// at 12 and 18, and text from 28.
void WriteBugCheckLogEntry(PUCHAR entry) {
  RtlZeroMemory(entry, 256);
  LARGE_INTEGER system_time, local_time;
  KeQuerySystemTime(&system_time);
  ExSystemTimeToLocalTime(&system_time, &local_time);
  TIME_FIELDS fields;
  RtlTimeToTimeFields(&local_time, &fields);
  // The year is split into century and remainder, so 2024 becomes 20 and 24.
  UCHAR stamp[6] = {static_cast<UCHAR>(fields.Year / 100), static_cast<UCHAR>(fields.Year % 100),
                    static_cast<UCHAR>(fields.Month),      static_cast<UCHAR>(fields.Day),
                    static_cast<UCHAR>(fields.Hour),       static_cast<UCHAR>(fields.Minute)};
  entry[6] = 1;
  entry[7] = 0x0F;
  entry[8] = 14;
  entry[10] = 1;
  RtlCopyMemory(entry + 12, stamp, 6);
  RtlCopyMemory(entry + 18, stamp, 6);
  entry[24] = 1;
  auto text = reinterpret_cast<char*>(entry + 28);
  RtlStringCbPrintfA(
      text, 256 - 28, "Windows bug check, STOP: 0x%08lX (0x%p, 0x%p, 0x%p, 0x%p)",
      static_cast<ULONG>(KiBugCheckData[0]), reinterpret_cast<PVOID>(KiBugCheckData[1]),
      reinterpret_cast<PVOID>(KiBugCheckData[2]), reinterpret_cast<PVOID>(KiBugCheckData[3]),
      reinterpret_cast<PVOID>(KiBugCheckData[4]));
  size_t text_length = 0;
  RtlStringCbLengthA(text, 256 - 28, &text_length);
  // Counts the 28-byte header and the terminating NUL. A text of 100 characters gives 129, stored
  // as 0x81 and 0x00.
  USHORT length = static_cast<USHORT>(28 + text_length + 1);
  entry[0] = static_cast<UCHAR>(length);
  entry[1] = static_cast<UCHAR>(length >> 8);
  ULONG record = 0;
  UCHAR alt = 0, status_byte = 0;
  AddLogEntry(0, entry, &record, &alt, &status_byte);
}

}  // namespace

// Framework timer callbacks run at DISPATCH_LEVEL by default, so the variable reads and register
// work are left to the work item.
void HeartbeatTimerFunc(WDFTIMER Timer) {
  PDEVICE_CONTEXT context = ContextOf(Timer, TRUE);
  if (!context->HeartbeatQueued) {
    context->HeartbeatQueued = 1;
    WdfWorkItemEnqueue(context->HeartbeatWorkItem);
  }
}

void HeartbeatWork(WDFWORKITEM WorkItem) {
  PDEVICE_CONTEXT context = ContextOf(WorkItem, FALSE);
  // Handled first, so that the same pass also reads the configuration again.
  if (context->HeartbeatReset) {
    context->HeartbeatReset = 0;
    context->HeartbeatState = kHeartbeatUnknown;
  }
  // Done before the spin lock is taken, because the lock raises the IRQL to DISPATCH_LEVEL for as
  // long as it is held.
  if (context->HeartbeatState == kHeartbeatUnknown) ReadRecoveryConfiguration(context);
  KIRQL irql;
  KeAcquireSpinLock(&context->HeartbeatLock, &irql);
  // Arming falls through to the Reload below, so the first reload happens in the same pass.
  if (context->HeartbeatState == kHeartbeatConfigured && context->RecoveryStatus == '1') {
    context->HeartbeatState = kHeartbeatArmed;
  } else if (context->HeartbeatState == kHeartbeatArmed && context->RecoveryStatus != '1') {
    WriteControllerRegister(context, kRegRecoveryControl, 0);
    context->HeartbeatState = kHeartbeatConfigured;
  }
  if (context->HeartbeatState == kHeartbeatArmed) Reload(context);
  KeReleaseSpinLock(&context->HeartbeatLock, irql);
  // Cleared last, so the timer can't queue another pass while this one is still using the state.
  context->HeartbeatQueued = 0;
}

BOOLEAN HandleNmiCore(PDEVICE_CONTEXT Context) {
  KLOCK_QUEUE_HANDLE handle;
  // This form doesn't raise the IRQL, so the caller must already be at DISPATCH_LEVEL or above. It
  // makes processors that take the NMI together go through one at a time.
  KeAcquireInStackQueuedSpinLockAtDpcLevel(&Context->NmiLock, &handle);
  if (!Context->NmiHandled) {
    Context->NmiHandled = 1;
    if (ReadControllerRegister(Context, kRegNmiControl) & 0x08) {
      // Comes before the breakpoint, which can hold the machine for any length of time.
      WriteControllerRegister(Context, kRegRecoveryControl, 0);
      if (KD_DEBUGGER_ENABLED && !KD_DEBUGGER_NOT_PRESENT) {
        DbgBreakPoint();
        g_nmi_claimed |= 1;
      }
    }
    NmiRomCall(Context);
  }
  KeReleaseInStackQueuedSpinLockFromDpcLevel(&handle);
  return g_nmi_claimed;
}

BOOLEAN NmiCallback(PVOID Context, BOOLEAN Handled) {
  // Combining with Handled keeps a claim already made by another NMI handler.
  return static_cast<BOOLEAN>(Handled | HandleNmiCore(static_cast<PDEVICE_CONTEXT>(Context)));
}

NTSTATUS HandleNmi(PVOID Context, PVOID, PVOID, PVOID) {
  auto context = static_cast<PDEVICE_CONTEXT>(Context);
  if (!context->Started) return STATUS_UNSUCCESSFUL;
  HandleNmiCore(context);
  return STATUS_SUCCESS;
}

// Runs many times while the dump is written, and each call reloads an armed timer so that a long
// dump doesn't let it expire.
void BugCheckDumpIoCallback(KBUGCHECK_CALLBACK_REASON, PKBUGCHECK_REASON_CALLBACK_RECORD Record,
                            PVOID ReasonSpecificData, ULONG) {
  PDEVICE_CONTEXT context = CONTAINING_RECORD(Record, DEVICE_CONTEXT, BugCheckRecord);
  if (!context->DumpTimerSampled) {
    context->DumpTimerSampled = 1;
    USHORT first = ReadCount(context);
    // The stall is 512 ms, or four 128 ms units, so a running counter should show a different
    // value afterwards.
    KeStallExecutionProcessor(512000);
    // An unchanged count means the timer isn't running, and kHeartbeatStopped keeps the rest of
    // the dump from reloading it.
    if (ReadCount(context) == first) context->HeartbeatState = kHeartbeatStopped;
  }
  if (context->HeartbeatState == kHeartbeatArmed) Reload(context);
  auto io = static_cast<PKBUGCHECK_DUMP_IO>(ReasonSpecificData);
  // The header type and the flag together limit this to one log entry per crash, however many
  // callbacks follow.
  if (io && io->Type == KbDumpIoHeader && !context->BugCheckLogged) {
    WriteBugCheckLogEntry(context->BugCheckLogEntry);
    context->BugCheckLogged = 1;
  }
}
