// The I2C operations the miniport hands other drivers through its query interface: open (a
// handle and the clock limited to 100 kHz) and access (one transaction on the board's port 1,
// or on a head's own display data channel), each under the port driver's device lock.
#include "i2c.h"

namespace {

#define IF_CLOCK_LIMIT 100000u

// A second-head device shares the hardware layer of the adapter's first device.
BOOLEAN IfSecondHead(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  return extension->Hal != nullptr && extension->Hal->Owner != nullptr &&
         extension->Hal->Owner != extension;
}

NTSTATUS IfAccess(PVOID device, I2cTransaction* transaction, ULONG port) {
  PVIDEO_PRIV_DEVICE_EXTENSION extension = static_cast<PVIDEO_PRIV_DEVICE_EXTENSION>(device);
  if (extension == nullptr || extension->Hal == nullptr || transaction == nullptr)
    return STATUS_UNSUCCESSFUL;
  VideoPortAcquireDeviceLock(extension);
  NTSTATUS result = STATUS_SUCCESS;
  if (transaction->dwCookie == 0) {
    transaction->Status = I2C_STATUS_ERROR;
    result = STATUS_UNSUCCESSFUL;
  } else {
    I2cTransaction copy = *transaction;
    I2cTransfer(extension->Hal, port, &copy);
    transaction->Data = copy.Data;
    transaction->Status = copy.Status;
    if (extension->Hal->Status != 0) result = STATUS_UNSUCCESSFUL;
  }
  VideoPortReleaseDeviceLock(extension);
  return result;
}

}  // namespace

NTSTATUS I2cInterfaceOpen(PVOID device, ULONG acquire, I2cTransaction* transaction) {
  PVIDEO_PRIV_DEVICE_EXTENSION extension = static_cast<PVIDEO_PRIV_DEVICE_EXTENSION>(device);
  if (extension == nullptr || transaction == nullptr) return STATUS_UNSUCCESSFUL;
  VideoPortAcquireDeviceLock(extension);
  transaction->Status = I2C_STATUS_OK;
  if (acquire == 0) {
    transaction->dwCookie = 0;
  } else {
    if (transaction->ClockRate > IF_CLOCK_LIMIT) transaction->ClockRate = IF_CLOCK_LIMIT;
    transaction->dwCookie = extension->AdapterNumber + 1;  // never 0
  }
  VideoPortReleaseDeviceLock(extension);
  return STATUS_SUCCESS;
}

NTSTATUS I2cInterfaceAccess(PVOID device, I2cTransaction* transaction) {
  return IfAccess(device, transaction, 1);
}

NTSTATUS I2cInterfaceAccessSecond(PVOID device, I2cTransaction* transaction) {
  PVIDEO_PRIV_DEVICE_EXTENSION extension = static_cast<PVIDEO_PRIV_DEVICE_EXTENSION>(device);
  const ULONG port = extension != nullptr && IfSecondHead(extension) ? 5 : 0;
  return IfAccess(device, transaction, port);
}
