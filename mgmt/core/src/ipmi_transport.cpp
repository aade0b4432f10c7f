// Every IPMI request of the driver: framed into the request buffer, exchanged over the channel
// at passive level or through the channel driver's kernel interface at raised IRQL, checked.
#include "core_driver.h"

#include "core_bytes.h"

#include "chif_channel.h"

namespace {

// Builds one request at a time in a shared nonpaged buffer, has it exchanged, and accepts the
// reply only if its header fits the request. StartIpmiTransport must succeed before requests are
// sent, and StopIpmiTransport undoes it. Passive-level senders queue on this mutex, which covers
// both buffers and the sequence number until the reply has been copied out.
KMUTEX g_ipmi_lock;
PUCHAR g_request_buffer = nullptr;
PUCHAR g_answer_buffer = nullptr;
USHORT g_ipmi_sequence = 0;
PINTERFACE_WATCH g_chif_watch = nullptr;
CHANNEL_RECORD* g_ipmi_channel = nullptr;

NTSTATUS ExchangeOverInterface() {
  // Fails at once instead of waiting, since a raised-IRQL caller cannot block.
  if (!TryUseWatchedInterface(g_chif_watch)) return STATUS_UNSUCCESSFUL;
  auto iface = reinterpret_cast<chif::KernelInterface*>(g_chif_watch->Interface);
  NTSTATUS status =
      iface->exchange(iface->context, g_request_buffer, g_answer_buffer, kIpmiBufferSize);
  // These two statuses earn one reset and one repeat. If the reset fails, the first exchange's
  // status is returned.
  if (status == STATUS_PIPE_BROKEN || status == STATUS_DEVICE_BUSY) {
    if (NT_SUCCESS(iface->reset(iface->context))) {
      status = iface->exchange(iface->context, g_request_buffer, g_answer_buffer, kIpmiBufferSize);
    }
  }
  EndUseWatchedInterface(g_chif_watch);
  return status;
}

}  // namespace

NTSTATUS StartIpmiTransport(PDRIVER_OBJECT DriverObject) {
  KeInitializeMutex(&g_ipmi_lock, 0);
  g_ipmi_sequence = 0;
  // Nonpaged because the buffers are also touched at raised IRQL, where a page fault cannot be
  // served.
  g_request_buffer =
      static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, kIpmiBufferSize, IPMI_POOL_TAG));
  g_answer_buffer =
      static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, kIpmiBufferSize, IPMI_POOL_TAG));
  if (!g_request_buffer || !g_answer_buffer) return STATUS_INSUFFICIENT_RESOURCES;
  NTSTATUS status = RegisterInterfaceWatch(DriverObject, &kChifInterfaceClass,
                                           &kChifKernelInterface, sizeof(chif::KernelInterface),
                                           chif::kKernelInterfaceVersion, &g_chif_watch);
  if (!NT_SUCCESS(status)) return status;
  return CreateChannel(&g_ipmi_channel);
}

void StopIpmiTransport() {
  // Each pointer is tested, so a partly completed start can be stopped too. The buffers go last,
  // after the channel and the watch.
  if (g_ipmi_channel) CloseChannel(g_ipmi_channel);
  g_ipmi_channel = nullptr;
  if (g_chif_watch) UnregisterInterfaceWatch(g_chif_watch);
  g_chif_watch = nullptr;
  if (g_request_buffer) ExFreePoolWithTag(g_request_buffer, IPMI_POOL_TAG);
  if (g_answer_buffer) ExFreePoolWithTag(g_answer_buffer, IPMI_POOL_TAG);
  g_request_buffer = g_answer_buffer = nullptr;
}

NTSTATUS SendIpmiRequest(UCHAR NetFn, UCHAR Command, const UCHAR* Data, ULONG Length, PUCHAR Answer,
                         ULONG Capacity, PULONG AnswerLength, PUCHAR CompletionCode) {
  if (AnswerLength) *AnswerLength = 0;
  // Callers keep to the buffer; a longer request is refused rather than cut.
  if (Length > kIpmiDataMax) return STATUS_INVALID_PARAMETER;
  if (!g_request_buffer || !g_answer_buffer) return STATUS_DEVICE_NOT_READY;
  // Read once, so that taking the mutex, choosing the route and releasing the mutex all agree.
  BOOLEAN passive = KeGetCurrentIrql() == PASSIVE_LEVEL;
  if (passive) KeWaitForSingleObject(&g_ipmi_lock, Executive, KernelMode, FALSE, nullptr);

  PutU16(g_request_buffer, static_cast<USHORT>(Length + kIpmiHeaderSize));
  PutU16(g_request_buffer + 2, g_ipmi_sequence++);
  PutU16(g_request_buffer + 4, 0);
  PutU16(g_request_buffer + 6, 1);
  // The NetFn sits above two low bits left zero: 0x06 is sent as 0x18, and its reply must carry
  // 0x07, as 0x1C.
  g_request_buffer[8] = static_cast<UCHAR>(NetFn << 2);
  g_request_buffer[9] = Command;
  if (Length) RtlCopyMemory(g_request_buffer + kIpmiHeaderSize, Data, Length);

  NTSTATUS status = passive ? ExchangeOverChannel(g_ipmi_channel, g_request_buffer, g_answer_buffer)
                            : ExchangeOverInterface();
  if (NT_SUCCESS(status)) {
    USHORT length = GetU16(g_answer_buffer);
    // The lower bound keeps the subtraction below from wrapping; the upper one keeps the copy
    // inside the answer buffer.
    if (length < chif::kIpmiReplyMinLength || length > kIpmiBufferSize ||
        (g_answer_buffer[8] >> 2) != ((NetFn + 1) & 0x3F) || (g_answer_buffer[8] & 3) != 0 ||
        g_answer_buffer[9] != Command) {
      status = STATUS_DATA_ERROR;
    } else {
      ULONG data_length = length - chif::kIpmiReplyMinLength;
      // The full data length is reported even when Capacity cuts the copy: 15 bytes into room for
      // 4 still gives 15.
      if (AnswerLength) *AnswerLength = data_length;
      if (Answer)
        RtlCopyMemory(Answer, g_answer_buffer + 11,
                      Capacity < data_length ? Capacity : data_length);
      if (CompletionCode) *CompletionCode = g_answer_buffer[10];
      // The outputs are already filled here, so the caller can read the code despite the failure
      // status.
      if (g_answer_buffer[10] != 0) status = STATUS_IPMI_COMPLETION_CODE;
    }
  }
  if (passive) KeReleaseMutex(&g_ipmi_lock, FALSE);
  return status;
}
