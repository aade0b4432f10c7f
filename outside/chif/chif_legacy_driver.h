// The channel driver's legacy devices: the control device "\\.\Global\ZpkCiAO0", which opens
// channels, and one channel device per channel, which takes the doorbell. Their device extensions
// begin with a kind that is never 0 (the Plug and Play device's extension begins with 0).
#pragma once
#include <ntddk.h>

namespace chifstandin {

NTSTATUS LegacyCreateDevices(PDRIVER_OBJECT driver);
void LegacyDeleteDevices();
bool IsLegacyDevice(PDEVICE_OBJECT device);
// Create, cleanup, close and device control of a legacy device; other requests are refused.
NTSTATUS LegacyDispatch(PDEVICE_OBJECT device, PIRP irp);

}  // namespace chifstandin
