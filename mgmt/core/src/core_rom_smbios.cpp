// The system ROM's register-level service and the SMBIOS tables: discovery after every entry to
// D0 (the firmware's WMI table block, the UEFI flag, the entry point's table address, the "$CRU"
// record), the permitted calls, and the monitor's ROM-call request.
#include "core_driver.h"

#include "core_bytes.h"

namespace {

using namespace health_core;

// The firmware's raw SMBIOS tables block.
const GUID kSmbiosWmiBlock = {
    0x8F680850, 0xA584, 0x11D1, {0xBF, 0x38, 0x00, 0xA0, 0xC9, 0x06, 0x29, 0x10}};
constexpr ULONG kWnodeFixedInstanceSize = 0x10;
constexpr ULONG kOffsetInstanceTable = 60;
constexpr ULONG kRomAreaCap = 0x100000;  // a service area larger than 1 MiB is not believed

// Byte 0: the highest function; byte F: the highest sub-function of function F.
const UCHAR kRomCallAllowed[17] = {16, 0, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0};

void Wait1s() {
  LARGE_INTEGER delay;
  delay.QuadPart = -10000000;
  KeDelayExecutionThread(KernelMode, FALSE, &delay);
}

void RomCallThunk(const RomCallRegisters* in, RomCallRegisters* out, PVOID entry) {
  ULONG a = in->eax, b = in->ebx, c = in->ecx, d = in->edx, si = in->esi, di = in->edi;
  UCHAR carry = 0;
  _disable();
  // The red zone is stepped over before the call pushes its return address; the registers the
  // calling convention preserves are either named or saved around the call.
  __asm__ volatile(
      "lea -128(%%rsp), %%rsp\n\t"
      "push %%r12\n\tpush %%r13\n\tpush %%r14\n\tpush %%r15\n\t"
      "call *%[entry]\n\t"
      "pop %%r15\n\tpop %%r14\n\tpop %%r13\n\tpop %%r12\n\t"
      "setc %[carry]\n\t"
      "lea 128(%%rsp), %%rsp"
      : "+a"(a), "+b"(b), "+c"(c), "+d"(d), "+S"(si), "+D"(di), [carry] "=q"(carry)
      : [entry] "r"(entry)
      : "memory", "cc", "r8", "r9", "r10", "r11");
  _enable();
  out->eax = a;
  out->ebx = b;
  out->ecx = c;
  out->edx = d;
  out->esi = si;
  out->edi = di;
  out->carry = carry ? 1 : 0;
}

void QuerySmbiosTables(PDEVICE_CONTEXT context) {
  PVOID block = nullptr;
  NTSTATUS status;
  for (;;) {
    Wait1s();
    // Some kernel headers declare the block's GUID writable; the call only reads it.
    status = IoWMIOpenBlock(const_cast<GUID*>(&kSmbiosWmiBlock), WMIGUID_QUERY, &block);
    if (NT_SUCCESS(status)) break;
    if (context->Stopping) break;
  }
  if (NT_SUCCESS(status)) {
    ULONG size = 0;
    status = IoWMIQueryAllData(block, &size, nullptr);
    if (status == STATUS_BUFFER_TOO_SMALL && size >= sizeof(WNODE_ALL_DATA)) {
      context->SmbiosWmiBuffer = ExAllocatePoolWithTag(NonPagedPool, size, CORE_POOL_TAG);
      if (context->SmbiosWmiBuffer) {
        ULONG got = size;
        status = IoWMIQueryAllData(block, &got, context->SmbiosWmiBuffer);
        auto node = static_cast<PWNODE_ALL_DATA>(context->SmbiosWmiBuffer);
        auto bytes = static_cast<PUCHAR>(context->SmbiosWmiBuffer);
        if (NT_SUCCESS(status) && got <= size && got >= kOffsetInstanceTable + 8 &&
            node->InstanceCount == 1 && !(node->WnodeHeader.Flags & kWnodeFixedInstanceSize)) {
          ULONG offset = GetU32(bytes + kOffsetInstanceTable);
          ULONG length = GetU32(bytes + kOffsetInstanceTable + 4);
          // The instance, and the table it announces, must lie inside the answer.
          if (offset <= got && length <= got - offset && length >= 8) {
            ULONG table_size = GetU32(bytes + offset + 4);
            if (table_size <= length - 8) {
              context->SmbiosTable = bytes + offset + 8;
              context->SmbiosTableLength = table_size;
            }
          }
        }
      }
    }
    ObDereferenceObject(block);
  }

  PUCHAR bios = nullptr;
  if (FindSmbiosRecord(context, 0, 0, &bios) && bios[1] >= 20) {
    context->UefiFirmware = (bios[0x13] >> 3) & 1;
  }
  if (!context->UefiFirmware) {
    PHYSICAL_ADDRESS start;
    start.QuadPart = 0xF0000;
    auto area = static_cast<PUCHAR>(MmMapIoSpace(start, 0x10000, MmNonCached));
    if (area) {
      for (ULONG at = 0; at + 28 <= 0x10000; at += 16) {
        if (area[at] == '_' && area[at + 1] == 'S' && area[at + 2] == 'M' && area[at + 3] == '_') {
          context->SmbiosTableAddress = GetU32(area + at + 24);
          break;
        }
      }
      MmUnmapIoSpace(area, 0x10000);
    }
  }
}

void FindRomService(PDEVICE_CONTEXT context) {
  PUCHAR record = nullptr;
  for (ULONG index = 0;; ++index) {
    if (!FindSmbiosRecord(context, 212, index, &record)) return;
    if (record[1] >= 24 && record[4] == '$' && record[5] == 'C' && record[6] == 'R' &&
        record[7] == 'U') {
      break;
    }
  }
  ULONGLONG base = (static_cast<ULONGLONG>(GetU32(record + 12)) << 32) | GetU32(record + 8);
  ULONGLONG length = GetU32(record + 16);
  ULONGLONG offset = GetU32(record + 20);
  if (base < 0x100000) {
    ULONGLONG a = base & 0xFFFF;
    base -= a;
    length += a;
    offset += a;
  }
  // The entry must lie inside its area and the area under a generous cap.
  if (length == 0 || length > kRomAreaCap || offset >= length) return;
  PHYSICAL_ADDRESS physical;
  physical.QuadPart = static_cast<LONGLONG>(base);
  PVOID mapped = MmMapIoSpace(physical, static_cast<SIZE_T>(length), MmNonCached);
  if (!mapped) return;
  context->RomServiceCopy =
      ExAllocatePoolWithTag(NonPagedPoolExecute, static_cast<SIZE_T>(length), CORE_POOL_TAG);
  if (context->RomServiceCopy) {
    RtlCopyMemory(context->RomServiceCopy, mapped, static_cast<SIZE_T>(length));
    context->RomServiceEntry = static_cast<PUCHAR>(context->RomServiceCopy) + offset;
  }
  MmUnmapIoSpace(mapped, static_cast<SIZE_T>(length));
}

}  // namespace

BOOLEAN FindSmbiosRecord(PDEVICE_CONTEXT Context, UCHAR Type, ULONG Index, PUCHAR* Record) {
  *Record = nullptr;
  if (!Context->SmbiosTable) return FALSE;
  PUCHAR table = Context->SmbiosTable;
  ULONG length = Context->SmbiosTableLength;
  ULONG at = 0, count = 0;
  // A structure shorter than its header, or one whose strings run past the table, ends the walk.
  while (at + 4 <= length) {
    UCHAR formatted = table[at + 1];
    if (formatted < 4 || at + formatted > length) return FALSE;
    if (table[at] == Type) {
      if (count == Index) {
        *Record = table + at;
        return TRUE;
      }
      ++count;
    }
    ULONG next = at + formatted;
    while (next + 1 < length && !(table[next] == 0 && table[next + 1] == 0)) ++next;
    if (next + 1 >= length) return FALSE;
    at = next + 2;
  }
  return FALSE;
}

void SmbiosWork(WDFWORKITEM WorkItem) {
  PDEVICE_CONTEXT context =
      WdfObjectGet_DEVICE_CONTEXT(static_cast<WDFDEVICE>(WdfWorkItemGetParentObject(WorkItem)));
  QuerySmbiosTables(context);
  FindRomService(context);
  // The work item is left for D0 exit to flush and delete: deleted here, the device's removal
  // right after RomReady could free it while this callback still runs.
  KeSetEvent(&context->RomReady, IO_NO_INCREMENT, FALSE);
}

void CallRomService(PKSPIN_LOCK Lock, PVOID Entry, const RomCallRegisters* Input,
                    RomCallRegisters* Output) {
  UCHAR al = static_cast<UCHAR>(Input->eax), ah = static_cast<UCHAR>(Input->eax >> 8);
  if (ah == 0 || ah > kRomCallAllowed[0] || al == 0 || al > kRomCallAllowed[ah]) return;
  KIRQL caller = KeGetCurrentIrql();
  KIRQL ignored;
  if (caller < DISPATCH_LEVEL) KeRaiseIrql(DISPATCH_LEVEL, &ignored);
  KLOCK_QUEUE_HANDLE handle;
  KeAcquireInStackQueuedSpinLockAtDpcLevel(Lock, &handle);
  KIRQL before_high;
  KeRaiseIrql(HIGH_LEVEL, &before_high);
  RomCallThunk(Input, Output, Entry);
  KeLowerIrql(before_high);
  KeReleaseInStackQueuedSpinLockFromDpcLevel(&handle);
  if (caller < DISPATCH_LEVEL) KeLowerIrql(caller);
}

NTSTATUS RomCallRequest(PDEVICE_CONTEXT Context, WDFREQUEST Request) {
  PVOID input = nullptr, output = nullptr;
  NTSTATUS status =
      WdfRequestRetrieveInputBuffer(Request, sizeof(RomCallRegisters), &input, nullptr);
  if (NT_SUCCESS(status)) {
    status = WdfRequestRetrieveOutputBuffer(Request, sizeof(RomCallRegisters), &output, nullptr);
  }
  if (!NT_SUCCESS(status)) return status;
  RomCallRegisters copy;
  RtlCopyMemory(&copy, input, sizeof(copy));
  KeWaitForSingleObject(&Context->RomReady, Executive, KernelMode, FALSE, nullptr);
  auto out = static_cast<RomCallRegisters*>(output);
  out->carry |= 1;
  out->eax = (out->eax & ~0xFF00u) | 0x0100u;
  if (Context->RomServiceEntry) {
    CallRomService(&Context->RomCallLock, Context->RomServiceEntry, &copy, out);
  }
  WdfRequestSetInformation(Request, sizeof(RomCallRegisters));
  return STATUS_SUCCESS;
}
