// The controller's OEM requests the driver makes itself (NetFn 0x36, command 2): named ROM
// variables, the management log, and the chassis control's diagnostic interrupt.
#include "core_driver.h"

#include "core_bytes.h"

namespace {

using namespace health_core;

constexpr UCHAR kOemNetFn = 0x36;
constexpr UCHAR kOemCommand = 2;
enum : UCHAR {
  kSubReadVariable = 4,
  kSubWriteVariable = 5,
  kSubReadRecord = 6,
  kSubAddEntry = 7,
  kSubReadEntry = 8,
  kSubRepairEntry = 9,
  kSubClearLog = 10
};
// Constant whatever the entry's size: the entry starts at byte 11, which leaves 256 bytes for it,
// and the unused rest is sent as zeros.
constexpr ULONG kReadEntryRequestLength = 267;

// The name's length with its NUL, or 0 when it has none within `limit` bytes.
ULONG NameLength(const char* name, ULONG limit) {
  for (ULONG i = 0; i < limit; ++i) {
    if (name[i] == 0) return i + 1;
  }
  return 0;
}

// One OEM request: the answer's first byte must echo the sub-op and the answer hold `minimum`.
NTSTATUS OemRequest(const UCHAR* request, ULONG length, PUCHAR answer, ULONG capacity,
                    PULONG answer_length, ULONG minimum) {
  NTSTATUS status = SendIpmiRequest(kOemNetFn, kOemCommand, request, length, answer, capacity,
                                    answer_length, nullptr);
  if (!NT_SUCCESS(status)) return status;
  // The length is tested first, so an empty answer is refused before its first byte is looked at.
  if (*answer_length < minimum || answer[0] != request[0]) return STATUS_DATA_ERROR;
  return STATUS_SUCCESS;
}

// Reads of sub-ops 4 and 6: status at answer byte 1, the value from byte 4.
NTSTATUS ReadValue(const UCHAR* request, ULONG length, PUCHAR destination, ULONG capacity,
                   PULONG out_length, PUCHAR status_byte) {
  *status_byte = 0x88;
  if (out_length) *out_length = 0;
  UCHAR answer[kIpmiBufferSize];
  ULONG answer_length = 0;
  NTSTATUS status = OemRequest(request, length, answer, sizeof(answer), &answer_length, 4);
  if (!NT_SUCCESS(status)) return status;
  *status_byte = answer[1];
  // OemRequest has ensured at least 4 bytes, so the subtraction cannot wrap. An answer of 20 bytes
  // holds 16 of value; with a capacity of 10, only 10 are copied and reported, without an error.
  ULONG available = answer_length > sizeof(answer) ? sizeof(answer) - 4 : answer_length - 4;
  ULONG copied = available < capacity ? available : capacity;
  if (copied) RtlCopyMemory(destination, answer + 4, copied);
  if (out_length) *out_length = copied;
  return STATUS_SUCCESS;
}

}  // namespace

// The request is the sub-op, the 16-bit capacity and the name with its NUL. The returned status
// tells whether the exchange worked, while StatusByte carries the controller's verdict and stays
// 0x88 when no valid answer came.
NTSTATUS ReadRomVariable(const char* Name, PUCHAR Destination, ULONG Capacity, PULONG Length,
                         PUCHAR StatusByte) {
  *StatusByte = 0x88;
  ULONG name_length = NameLength(Name, kIpmiDataMax - 3);
  if (name_length == 0) return STATUS_INVALID_PARAMETER;
  UCHAR request[kIpmiDataMax];
  request[0] = kSubReadVariable;
  // Without the cap, a capacity of 0x10000 would be sent as 0.
  PutU16(request + 1, Capacity > 0xFFFF ? 0xFFFF : Capacity);
  RtlCopyMemory(request + 3, Name, name_length);
  return ReadValue(request, 3 + name_length, Destination, Capacity, Length, StatusByte);
}

// The value follows directly after the name's NUL. STATUS_SUCCESS only means that a valid answer
// came: a refusal by the controller shows in StatusByte, and Stored is then 0.
NTSTATUS WriteRomVariable(const char* Name, const UCHAR* Value, ULONG Length, PULONG Stored,
                          PUCHAR StatusByte) {
  *StatusByte = 0x88;
  if (Stored) *Stored = 0;
  ULONG name_length = NameLength(Name, kIpmiDataMax - 3);
  // NameLength returns at most kIpmiDataMax - 3, so the subtraction cannot wrap, and header, name
  // and value together fit the request buffer.
  if (name_length == 0 || Length > kIpmiDataMax - 3 - name_length) {
    return STATUS_INVALID_PARAMETER;
  }
  UCHAR request[kIpmiDataMax];
  request[0] = kSubWriteVariable;
  PutU16(request + 1, Length);
  RtlCopyMemory(request + 3, Name, name_length);
  if (Length) RtlCopyMemory(request + 3 + name_length, Value, Length);
  UCHAR answer[16];
  ULONG answer_length = 0;
  NTSTATUS status =
      OemRequest(request, 3 + name_length + Length, answer, sizeof(answer), &answer_length, 4);
  if (!NT_SUCCESS(status)) return status;
  *StatusByte = answer[1];
  if (Stored) *Stored = answer[1] == 0 ? GetU16(answer + 2) : 0;
  return STATUS_SUCCESS;
}

NTSTATUS ReadLogRecord(USHORT Record, PUCHAR Destination, ULONG Capacity, PULONG Length,
                       PUCHAR StatusByte) {
  UCHAR request[5];
  request[0] = kSubReadRecord;
  PutU16(request + 1, Capacity > 0xFFFF ? 0xFFFF : Capacity);
  PutU16(request + 3, Record);
  return ReadValue(request, sizeof(request), Destination, Capacity, Length, StatusByte);
}

// Entry begins with its own 16-bit length, which also says how many bytes are sent. On an answer
// status of 1, the record number is returned and also written into bytes 2 to 5 of Entry, so the
// buffer must hold at least six bytes. RecordNumber is left alone otherwise, and the caller should
// set it beforehand.
NTSTATUS AddLogEntry(USHORT Parameter, PUCHAR Entry, PULONG RecordNumber, PUCHAR AltSuccess,
                     PUCHAR StatusByte) {
  *StatusByte = 0x88;
  *AltSuccess = 0;
  USHORT length = GetU16(Entry);
  if (length > kLogEntryMax) return STATUS_INVALID_PARAMETER;
  UCHAR request[5 + kLogEntryMax];
  request[0] = kSubAddEntry;
  PutU16(request + 1, length);
  PutU16(request + 3, Parameter);
  RtlCopyMemory(request + 5, Entry, length);
  UCHAR answer[16];
  ULONG answer_length = 0;
  // Eight bytes are needed because the record number sits at 4 to 7.
  NTSTATUS status = OemRequest(request, 5 + length, answer, sizeof(answer), &answer_length, 8);
  if (!NT_SUCCESS(status)) return status;
  if (answer[1] == 1) {
    *StatusByte = 0;
    *AltSuccess = 1;
    *RecordNumber = GetU32(answer + 4);
    RtlCopyMemory(Entry + 2, answer + 4, 4);
  } else {
    *StatusByte = answer[1];
  }
  return STATUS_SUCCESS;
}

// Carries out one log request and reports the outcome in the second byte of class_word, from which
// `failed` is derived at the end. 0x89 stands for a refused entry or an unknown class. The other
// preset values remain when the exchange fails; otherwise the byte comes from the controller's
// answer.
void HandleLogRequest(const LogRequestBlock* Request, LogRequestBlock* Reply, PUCHAR Entry) {
  RtlMoveMemory(Reply, Request, kPacketHeaderSize);
  auto header = reinterpret_cast<PUCHAR>(&Reply->class_word);
  // Taken before the status byte is written: that byte is part of the class, and would change it
  // if Request and Reply were one block.
  ULONG log_class = Request->class_word & 0xFFFF;
  header[1] = 0x89;
  UCHAR answer[kIpmiBufferSize];
  ULONG answer_length = 0;
  switch (log_class) {
    case kLogClassAdd: {
      ULONG record = 0;
      UCHAR alt = 0, status_byte = 0x88;
      if (GetU16(Entry) > kLogEntryMax) break;  // refused: the status byte stays 0x89
      // The result can be ignored, because status_byte keeps 0x88 when the exchange fails.
      AddLogEntry(static_cast<USHORT>(Request->parameter1), Entry, &record, &alt, &status_byte);
      Reply->parameter1 = alt;
      Reply->parameter3 = record;
      header[1] = status_byte;
      break;
    }
    case kLogClassRead: {
      UCHAR request[kReadEntryRequestLength] = {};
      request[0] = kSubReadEntry;
      PutU16(request + 1, 3);
      PutU16(request + 3, Request->parameter1);
      PutU16(request + 5, Request->parameter2);
      PutU32(request + 7, Request->parameter3);
      USHORT n = GetU16(Entry);
      if (n > kLogEntryMax) break;
      RtlCopyMemory(request + 11, Entry, n);
      header[1] = 0x87;
      if (NT_SUCCESS(
              OemRequest(request, sizeof(request), answer, sizeof(answer), &answer_length, 36))) {
        // The claimed length is cut twice, to the entry's maximum and to what really arrived. The
        // minimum of 36 keeps the subtraction from wrapping: a 40-byte answer that claims 50
        // yields at most 32.
        ULONG d = GetU16(answer + 2);
        if (d > kLogEntryMax) d = kLogEntryMax;
        // Only the bytes that follow the answer's header are copied.
        if (d > answer_length - 8) d = answer_length - 8;
        Reply->parameter2 = d;
        Reply->parameter3 = GetU32(answer + 4);
        header[1] = answer[1];
        RtlCopyMemory(Entry, answer + 8, d);
      }
      break;
    }
    case kLogClassRepair: {
      USHORT n = GetU16(Entry);
      if (n > kLogEntryMax) break;
      UCHAR request[3 + kLogEntryMax];
      request[0] = kSubRepairEntry;
      PutU16(request + 1, n);
      RtlCopyMemory(request + 3, Entry, n);
      header[1] = 0x87;
      // Calls SendIpmiRequest directly, so the sub-op echo is not checked here, and two bytes are
      // enough to read the status.
      if (NT_SUCCESS(SendIpmiRequest(kOemNetFn, kOemCommand, request, 3 + n, answer, sizeof(answer),
                                     &answer_length, nullptr)) &&
          answer_length >= 2) {
        header[1] = answer[1];
      }
      break;
    }
    case kLogClassClear: {
      UCHAR request[4] = {kSubClearLog, 1, 0, static_cast<UCHAR>(Request->parameter1)};
      header[1] = 0x8A;
      if (NT_SUCCESS(
              OemRequest(request, sizeof(request), answer, sizeof(answer), &answer_length, 4))) {
        header[1] = answer[1];
      }
      break;
    }
    default:
      break;
  }
  Reply->failed = header[1] != 0 ? 1 : 0;
}

// Chassis control with the value 4. It is refused outside the span between CoreD0Entry and
// CoreD0Exit, and no answer data is asked for.
NTSTATUS PulseDiagnosticInterrupt(PDEVICE_CONTEXT Context) {
  if (!Context->Started) return STATUS_UNSUCCESSFUL;
  const UCHAR pulse = 0x04;
  ULONG answer_length = 0;
  return SendIpmiRequest(0x00, 0x02, &pulse, 1, nullptr, 0, &answer_length, nullptr);
}
