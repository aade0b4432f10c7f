// The legacy requests the driver answers itself by asking the controller: ROM variables, the
// management log, the sensor data record repository, two OEM commands and the IPMI passthrough.
#include "core_driver.h"

#include "core_bytes.h"

namespace {

using namespace health_core;

// The IPMI Storage network function, under which the repository commands below are sent.
constexpr UCHAR kStorageNetFn = 0x0A;
enum : UCHAR {
  kGetSdrRepositoryInfo = 0x20,
  kReserveSdrRepository = 0x22,
  kGetSdr = 0x23,
  kAddSdr = 0x24,
  kDeleteSdr = 0x26,
  kClearSdrRepository = 0x27,
  kRunInitAgent = 0x2C
};

// For buffered control codes both pointers refer to the same system buffer, so input that is still
// needed must be copied before anything is written to out. A side that wasn't asked for stays null
// with length zero.
struct Buffers {
  PUCHAR in = nullptr;
  PUCHAR out = nullptr;
  size_t in_length = 0;
  size_t out_length = 0;
};

// A minimum of zero skips that side. On success the lengths are the real buffer sizes, at least
// the minimum, which is what lets callers subtract a header size without wrapping.
NTSTATUS Retrieve(WDFREQUEST request, size_t min_in, size_t min_out, Buffers* b) {
  NTSTATUS status = STATUS_SUCCESS;
  if (min_in) {
    status = WdfRequestRetrieveInputBuffer(request, min_in, reinterpret_cast<PVOID*>(&b->in),
                                           &b->in_length);
    if (!NT_SUCCESS(status)) return status;
  }
  if (min_out) {
    status = WdfRequestRetrieveOutputBuffer(request, min_out, reinterpret_cast<PVOID*>(&b->out),
                                            &b->out_length);
  }
  return status;
}

// A private copy of the input, NUL-terminated one byte past it, so a name without its NUL inside
// the input is seen as such.
PUCHAR CopyInput(const Buffers& b) {
  // The caller must free the copy with CORE_POOL_TAG. A null return means the allocation failed.
  auto copy =
      static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, b.in_length + 1, CORE_POOL_TAG));
  if (copy) {
    RtlCopyMemory(copy, b.in, b.in_length);
    copy[b.in_length] = 0;
  }
  return copy;
}

BOOLEAN HasNul(const UCHAR* text, size_t limit) {
  for (size_t i = 0; i < limit; ++i) {
    if (text[i] == 0) return TRUE;
  }
  return FALSE;
}

// The input is a NUL-terminated name. The reply is the status byte widened to 32 bits, the value's
// length at offset 4 and the value from offset 8, so the minimum of 9 leaves room for at least one
// value byte.
NTSTATUS ReadVariableRequest(WDFREQUEST request, ULONG* info) {
  Buffers b;
  NTSTATUS status = Retrieve(request, 1, 9, &b);
  if (!NT_SUCCESS(status)) return status;
  if (!HasNul(b.in, b.in_length)) return STATUS_INVALID_PARAMETER;
  // The value is written to b.out + 8, which can overlap the name when both buffers are the same
  // memory, so the lookup uses a copy.
  PUCHAR name = CopyInput(b);
  if (!name) return STATUS_SUCCESS;
  ULONG length = 0;
  // This is what the caller sees if ReadRomVariable returns without setting a status byte.
  UCHAR status_byte = 0x88;
  status = ReadRomVariable(reinterpret_cast<char*>(name), b.out + 8,
                           static_cast<ULONG>(b.out_length - 8), &length, &status_byte);
  ExFreePoolWithTag(name, CORE_POOL_TAG);
  // Written whatever the outcome, so the reply fields are filled even when the status is a
  // failure.
  PutU32(b.out, status_byte);
  PutU32(b.out + 4, length);
  *info = static_cast<ULONG>(b.out_length);
  return status;
}

// The output buffer works both ways here: the caller places the value's length at offset 4 and the
// value at offset 8, and the first eight bytes are then overwritten with the result.
NTSTATUS WriteVariableRequest(WDFREQUEST request, ULONG* info) {
  Buffers b;
  NTSTATUS status = Retrieve(request, 1, 8, &b);
  if (!NT_SUCCESS(status)) return status;
  ULONG length = GetU32(b.out + 4);
  // Retrieve guaranteed at least 8 output bytes, so the subtraction can't wrap. With a 20-byte
  // output buffer the value may be at most 12 bytes long.
  if (!HasNul(b.in, b.in_length) || length > b.out_length - 8) return STATUS_INVALID_PARAMETER;
  ULONG stored = 0;
  UCHAR status_byte = 0x88;
  status =
      WriteRomVariable(reinterpret_cast<char*>(b.in), b.out + 8, length, &stored, &status_byte);
  PutU32(b.out, status_byte);
  PutU32(b.out + 4, stored);
  *info = 8;
  return status;
}

// Everything comes from the input: the length at offset 0, a 256-byte name field at 4 and the
// value from 260. The minimum of 261 is 4 + 256 plus one value byte.
NTSTATUS WriteVariableExRequest(WDFREQUEST request, ULONG* info) {
  Buffers b;
  NTSTATUS status = Retrieve(request, 261, 8, &b);
  if (!NT_SUCCESS(status)) return status;
  ULONG length = GetU32(b.in);
  // The NUL must lie within the name field itself, otherwise the name would run on into the value.
  // An input of 270 bytes allows a value of up to 10.
  if (!HasNul(b.in + 4, 256) || length > b.in_length - 260) return STATUS_INVALID_PARAMETER;
  PUCHAR copy = CopyInput(b);
  if (!copy) return STATUS_SUCCESS;
  ULONG stored = 0;
  UCHAR status_byte = 0x88;
  status = WriteRomVariable(reinterpret_cast<char*>(copy + 4), copy + 260, length, &stored,
                            &status_byte);
  ExFreePoolWithTag(copy, CORE_POOL_TAG);
  PutU32(b.out, status_byte);
  PutU32(b.out + 4, stored);
  *info = 8;
  return status;
}

// Runs the log request on local copies and writes the reply. Add, repair and clear requests then
// go on to RedirectorQueue instead of being completed, which *moved tells HandleDriverRequest.
NTSTATUS AddLogEntryRequest(PDEVICE_CONTEXT context, WDFREQUEST request, ULONG* info,
                            BOOLEAN* moved) {
  Buffers b;
  NTSTATUS status = Retrieve(request, sizeof(LogRequestBlock), sizeof(LogRequestBlock), &b);
  if (!NT_SUCCESS(status)) return status;
  LogRequestBlock block;
  // The length and class checked below are then the same ones HandleLogRequest works with, even
  // after the output is written.
  RtlCopyMemory(&block, b.in, sizeof(block));
  // The class is in the low 16 bits. The high 16 bits carry the mark that is added below.
  ULONG log_class = block.class_word & 0xFFFF;
  // An entry starts with its own 16-bit length. Only the classes that use an entry are checked, so
  // a clear request may carry anything there.
  if (GetU16(block.entry) > kLogEntryMax &&
      (log_class == kLogClassAdd || log_class == kLogClassRead || log_class == kLogClassRepair)) {
    return STATUS_INVALID_PARAMETER;
  }
  LogRequestBlock reply;
  // Starting from a copy of the request returns every field that HandleLogRequest leaves alone
  // unchanged.
  RtlCopyMemory(&reply, &block, sizeof(reply));
  HandleLogRequest(&block, &reply, reply.entry);
  if (log_class == kLogClassAdd || log_class == kLogClassRepair || log_class == kLogClassClear) {
    // Repeats the class in the high half as a mark on the forwarded block. A class of 3 with an
    // empty high half, for example, becomes 0x00030003.
    reply.class_word |= log_class << 16;
  }
  RtlCopyMemory(b.out, &reply, sizeof(reply));
  *info = sizeof(LogRequestBlock);
  if (log_class == kLogClassAdd || log_class == kLogClassRepair || log_class == kLogClassClear) {
    // This must come before the forward: once the request is in the other queue, its new owner may
    // complete it at any moment.
    WdfRequestSetInformation(request, sizeof(LogRequestBlock));
    status = WdfRequestForwardToIoQueue(request, context->RedirectorQueue);
    if (NT_SUCCESS(status)) {
      *moved = TRUE;
      return STATUS_PENDING;
    }
    // A failed forward leaves the request here, so moved stays FALSE and HandleDriverRequest
    // completes it with this status.
    return status;
  }
  return STATUS_SUCCESS;
}

NTSTATUS ReadLogEntryRequest(WDFREQUEST request, ULONG* info) {
  Buffers b;
  NTSTATUS status = Retrieve(request, 4, 9, &b);
  if (!NT_SUCCESS(status)) return status;
  USHORT record = GetU16(b.in);
  // The record number has to be read before this, because zeroing the output also wipes the input
  // when they share a buffer.
  RtlZeroMemory(b.out, b.out_length);
  ULONG length = 0;
  UCHAR status_byte = 0x88;
  status =
      ReadLogRecord(record, b.out + 8, static_cast<ULONG>(b.out_length - 8), &length, &status_byte);
  // A nonzero status byte, including the untouched 0x88, gives a reply with one zero data byte: 8
  // + 1 = 9 bytes, the minimum output size.
  if (status_byte != 0) {
    length = 1;
    b.out[8] = 0;
  }
  PutU32(b.out, status_byte);
  PutU32(b.out + 4, length);
  *info = 8 + length;
  return status;
}

// A storage request whose answer must hold `minimum` bytes; copies at most `capacity`.
NTSTATUS Storage(UCHAR command, const UCHAR* data, ULONG length, PUCHAR answer, ULONG capacity,
                 ULONG minimum, PULONG answer_length) {
  ULONG got = 0;
  NTSTATUS status =
      SendIpmiRequest(kStorageNetFn, command, data, length, answer, capacity, &got, nullptr);
  // Reported even on failure, before the check for a short answer.
  if (answer_length) *answer_length = got;
  // A successful exchange can still return too little. If 10 bytes arrive where the repository
  // information needs 14, the caller gets STATUS_DATA_ERROR.
  if (NT_SUCCESS(status) && got < minimum) status = STATUS_DATA_ERROR;
  return status;
}

// Writes the two-byte reservation ID straight to the given address. Callers pass the start of
// their request data, where the ID belongs.
NTSTATUS Reserve(PUCHAR reservation) {
  return Storage(kReserveSdrRepository, nullptr, 0, reservation, 2, 2, nullptr);
}

void Pause1s() {
  LARGE_INTEGER delay;
  // A negative value is a relative delay in 100 ns units, so 10,000,000 of them make one second.
  // The wait requires an IRQL of APC_LEVEL or lower.
  delay.QuadPart = -10000000;
  KeDelayExecutionThread(KernelMode, FALSE, &delay);
}

// Starts the erase, then asks for its progress up to four times, one second apart, under the same
// reservation. The calling thread can be held for about four seconds plus the exchanges.
NTSTATUS ClearSdrRepository() {
  UCHAR data[6];
  NTSTATUS status = Reserve(data);
  if (!NT_SUCCESS(status)) return status;
  // These three bytes spell CLR in ASCII, the confirmation that IPMI requires before it erases the
  // repository.
  data[2] = 0x43;
  data[3] = 0x4C;
  data[4] = 0x52;
  for (int i = 0; i < 5; ++i) {
    if (i) Pause1s();
    // 0xAA starts the erase and 0x00 only asks for its status, so the later rounds don't start it
    // again.
    data[5] = i == 0 ? 0xAA : 0x00;
    UCHAR answer[4];
    ULONG got = 0;
    status = Storage(kClearSdrRepository, data, sizeof(data), answer, sizeof(answer), 1, &got);
    if (!NT_SUCCESS(status)) return status;
    // IPMI reports 0 here while the erase is in progress and 1 once it has completed.
    if (answer[0] & 0x07) return STATUS_SUCCESS;
  }
  return STATUS_UNSUCCESSFUL;
}

// Polls like ClearSdrRepository: 1 starts the agent, 0 asks for its state, and bit 0 of the answer
// is set when initialization is complete.
NTSTATUS RunInitAgent() {
  for (int i = 0; i < 5; ++i) {
    if (i) Pause1s();
    UCHAR data = i == 0 ? 1 : 0;
    UCHAR answer[4];
    ULONG got = 0;
    NTSTATUS status = Storage(kRunInitAgent, &data, 1, answer, sizeof(answer), 1, &got);
    if (!NT_SUCCESS(status)) return status;
    if (answer[0] & 0x01) return STATUS_SUCCESS;
  }
  return STATUS_UNSUCCESSFUL;
}

// The request holds a 16-bit data length, the NetFn, the command and the data from offset 4. The
// reply has the same shape, with the answer's length, the response NetFn and the completion code.
// Both buffers must hold at least 4 bytes, which the caller's Retrieve ensures.
NTSTATUS IpmiPassthrough(const Buffers& b, ULONG* info) {
  ULONG requested = GetU16(b.in);
  // The stated length is cut to what was really sent: 20 requested in a 12-byte input gives n = 8.
  ULONG n = requested < b.in_length - 4 ? requested : static_cast<ULONG>(b.in_length - 4);
  // Bounds the copy into the stack array. The limit is the 1024-byte transport buffer less its
  // 10-byte header.
  if (n > kIpmiDataMax) return STATUS_INVALID_PARAMETER;
  UCHAR netfn = b.in[2], command = b.in[3];
  UCHAR data[kIpmiDataMax];
  RtlCopyMemory(data, b.in + 4, n);  // the answer overwrites the request in the same buffer
  ULONG capacity = static_cast<ULONG>(b.out_length - 4);
  ULONG answer_length = 0;
  UCHAR completion = 0;
  NTSTATUS status = SendIpmiRequest(netfn, command, data, n, capacity ? b.out + 4 : nullptr,
                                    capacity, &answer_length, &completion);
  // A completion code is still an answer from the controller, so the request succeeds and the code
  // goes back in byte 3.
  if (status == STATUS_IPMI_COMPLETION_CODE) status = STATUS_SUCCESS;
  if (!NT_SUCCESS(status)) return status;
  // The header gives the full answer length even if less fits. A 30-byte answer with a capacity of
  // 16 reports 30 but returns 4 + 16 = 20 bytes.
  ULONG copied = answer_length < capacity ? answer_length : capacity;
  b.out[0] = static_cast<UCHAR>(answer_length);
  b.out[1] = static_cast<UCHAR>(answer_length >> 8);
  // An IPMI response uses the request's NetFn plus one, so 0x0A is answered as 0x0B.
  b.out[2] = static_cast<UCHAR>(netfn + 1);
  b.out[3] = completion;
  *info = 4 + copied;
  return STATUS_SUCCESS;
}

NTSTATUS NeedsStarted(PDEVICE_CONTEXT context) {
  return context->Started ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

}  // namespace

// Each case leaves a status and a byte count, and the request is completed once at the end. Where
// both apply, buffer sizes are checked before Started, so a short buffer is reported even when the
// device isn't started.
void HandleDriverRequest(WDFQUEUE Queue, WDFREQUEST Request, size_t, size_t, ULONG IoControlCode) {
  PDEVICE_CONTEXT context = WdfObjectGet_DEVICE_CONTEXT(WdfIoQueueGetDevice(Queue));
  ULONG info = 0;
  BOOLEAN moved = FALSE;
  NTSTATUS status = STATUS_SUCCESS;
  Buffers b;
  switch (IoControlCode) {
    case kIoctlHealthReadRomVariable:
    case kIoctlHealthReadRomVariableEx:
      status = ReadVariableRequest(Request, &info);
      break;
    case kIoctlHealthWriteRomVariable:
      status = WriteVariableRequest(Request, &info);
      break;
    case kIoctlHealthWriteRomVariableEx:
      status = WriteVariableExRequest(Request, &info);
      break;
    case kIoctlHealthAddLogEntry:
      status = AddLogEntryRequest(context, Request, &info, &moved);
      break;
    case kIoctlHealthReadLogEntry:
      status = ReadLogEntryRequest(Request, &info);
      break;
    case kIoctlHealthGetSdrRepositoryInfo:
      status = Retrieve(Request, 0, 14, &b);
      if (NT_SUCCESS(status)) status = NeedsStarted(context);
      if (NT_SUCCESS(status)) {
        status = Storage(kGetSdrRepositoryInfo, nullptr, 0, b.out, 14, 14, nullptr);
        if (NT_SUCCESS(status)) info = 14;
      }
      break;
    case kIoctlHealthGetSdr:
      status = Retrieve(Request, 6, 6, &b);
      if (NT_SUCCESS(status)) status = NeedsStarted(context);
      if (NT_SUCCESS(status)) {
        // In IPMI terms these are the reservation ID, record ID, offset and number of bytes to
        // read. They are copied because the answer may land on the same memory.
        UCHAR data[6];
        RtlCopyMemory(data, b.in, 6);
        ULONG got = 0;
        // The minimum is zero because the answer's size depends on the record and on the count
        // requested.
        status = Storage(kGetSdr, data, 6, b.out, static_cast<ULONG>(b.out_length), 0, &got);
        if (NT_SUCCESS(status)) info = got < b.out_length ? got : static_cast<ULONG>(b.out_length);
      }
      break;
    case kIoctlHealthAddSdr:
      status = Retrieve(Request, 5, 2, &b);
      if (NT_SUCCESS(status)) status = NeedsStarted(context);
      // This must precede the copy into the fixed 1014-byte array. The minimum input of 5 is the
      // size of an SDR header.
      if (NT_SUCCESS(status) && b.in_length > kIpmiDataMax) status = STATUS_INVALID_PARAMETER;
      if (NT_SUCCESS(status)) {
        UCHAR data[kIpmiDataMax];
        RtlCopyMemory(data, b.in, b.in_length);
        status = Storage(kAddSdr, data, static_cast<ULONG>(b.in_length), b.out, 2, 2, nullptr);
        if (NT_SUCCESS(status)) info = 2;
      }
      break;
    case kIoctlHealthDeleteSdr:
      status = Retrieve(Request, 2, 2, &b);
      if (NT_SUCCESS(status)) status = NeedsStarted(context);
      if (NT_SUCCESS(status)) {
        UCHAR data[4];
        // The record ID goes in bytes 2 and 3 before Reserve fills bytes 0 and 1, so both survive
        // even if input and output share a buffer.
        RtlCopyMemory(data + 2, b.in, 2);
        status = Reserve(data);
        if (NT_SUCCESS(status)) status = Storage(kDeleteSdr, data, 4, b.out, 2, 2, nullptr);
        if (NT_SUCCESS(status)) info = 2;
      }
      break;
    case kIoctlHealthClearSdrRepository:
      status = Retrieve(Request, 0, 1, &b);
      if (NT_SUCCESS(status)) status = NeedsStarted(context);
      if (NT_SUCCESS(status)) status = ClearSdrRepository();
      if (NT_SUCCESS(status)) info = 1;
      break;
    case kIoctlHealthOemCommand5:
    case kIoctlHealthOemCommand5Long: {
      // The two codes differ only in how much input is sent. Both need a 64-byte answer.
      ULONG n = IoControlCode == kIoctlHealthOemCommand5 ? 2 : 66;
      status = Retrieve(Request, n, 64, &b);
      if (NT_SUCCESS(status)) status = NeedsStarted(context);
      if (NT_SUCCESS(status)) {
        UCHAR data[66];
        RtlCopyMemory(data, b.in, n);
        ULONG got = 0;
        status = SendIpmiRequest(0x36, 5, data, n, b.out, 64, &got, nullptr);
        if (NT_SUCCESS(status) && got < 64) status = STATUS_DATA_ERROR;
        if (NT_SUCCESS(status)) info = 64;
      }
      break;
    }
    case kIoctlHealthRunInitAgent:
      status = Retrieve(Request, 0, 1, &b);
      if (NT_SUCCESS(status)) status = NeedsStarted(context);
      if (NT_SUCCESS(status)) status = RunInitAgent();
      if (NT_SUCCESS(status)) info = 1;
      break;
    case kIoctlHealthIpmiPassthrough:
      status = Retrieve(Request, 4, 4, &b);
      if (NT_SUCCESS(status)) status = NeedsStarted(context);
      if (NT_SUCCESS(status)) status = IpmiPassthrough(b, &info);
      break;
    case kIoctlCorePulseDiagnosticInterrupt:
      status = PulseDiagnosticInterrupt(context);
      break;
    default:
      status = STATUS_INVALID_DEVICE_REQUEST;
      break;
  }
  // A forwarded request belongs to its new queue, and completing it here as well would complete it
  // twice.
  if (moved) return;
  WdfRequestCompleteWithInformation(Request, status, info);
}
