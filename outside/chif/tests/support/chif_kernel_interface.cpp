/*
 * Acts as a client driver of the channel. A Plug and Play request fetches the function table,
 * whose entries are then called at raised IRQL. The query must succeed first, because both calls
 * use the context and pointers it fills in.
 */
#include "chif_kernel_interface.h"

#include <ntddk.h>

#include <algorithm>

namespace chiftest {

int32_t QueryChifKernelInterface(uint16_t size, uint16_t version, chif::KernelInterface* out) {
  static const GUID kInterface = {
      0x3963E5EB, 0x5B69, 0x4156, {0xBC, 0x68, 0x26, 0x13, 0x52, 0x5F, 0x7A, 0x82}};
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"\\Device\\EKONCHIF");
  PFILE_OBJECT file = nullptr;
  PDEVICE_OBJECT device = nullptr;
  NTSTATUS status = IoGetDeviceObjectPointer(&name, FILE_ALL_ACCESS, &file, &device);
  if (!NT_SUCCESS(status)) return status;
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IO_STATUS_BLOCK io{};
  PIRP irp = IoBuildSynchronousFsdRequest(IRP_MJ_PNP, device, nullptr, 0, nullptr, &done, &io);
  if (!irp) {
    ObDereferenceObject(file);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  // Plug and Play requests start as not supported, so an interface that no driver answers comes
  // back as a failure.
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
  stack->MinorFunction = IRP_MN_QUERY_INTERFACE;
  stack->Parameters.QueryInterface.InterfaceType = &kInterface;
  stack->Parameters.QueryInterface.Size = size;
  stack->Parameters.QueryInterface.Version = version;
  stack->Parameters.QueryInterface.Interface = reinterpret_cast<PINTERFACE>(out);
  status = IoCallDriver(device, irp);
  // When pending, the result arrives in io; returning earlier would let completion write to a dead
  // stack frame.
  if (status == STATUS_PENDING) {
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    status = io.Status;
  }
  ObDereferenceObject(file);
  return status;
}

int32_t ExchangeAtDispatch(const chif::KernelInterface& iface, const std::vector<uint8_t>& request,
                           std::vector<uint8_t>* answer, uint32_t capacity) {
  // Sized before the IRQL goes up, so the buffer is not allocated at DISPATCH_LEVEL.
  answer->assign(capacity, 0);
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  const int32_t status = iface.exchange(iface.context, request.data(), answer->data(), capacity);
  KeLowerIrql(old);
  // The first two bytes give the length, low byte first: 0x1A 0x00 trims the answer to 26 bytes,
  // and a length above capacity is cut to capacity.
  if (NT_SUCCESS(status) && answer->size() >= 2)
    answer->resize(std::min<size_t>(capacity, (*answer)[0] | (*answer)[1] << 8));
  return status;
}

int32_t ResetAtDispatch(const chif::KernelInterface& iface) {
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  const int32_t status = iface.reset(iface.context);
  KeLowerIrql(old);
  return status;
}

}  // namespace chiftest
