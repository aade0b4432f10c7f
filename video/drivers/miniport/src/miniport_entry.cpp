// The driver's entry: registration with the port driver, with the full initialisation data and
// then, for a port driver that refuses it, the older 80-byte form.
#include <cstring>

#include "miniport.h"

namespace {
ULONG g_EntryContext;  // the port driver keeps its own records in the driver object
PDRIVER_UNLOAD g_PortUnload;  // the port driver's unload routine, run after the driver's own

void V310DriverUnload(PDRIVER_OBJECT driver) {
  ReleaseDriverPool();
  if (g_PortUnload != nullptr) g_PortUnload(driver);
}
}  // namespace

extern "C" V310_ENTRY_RESULT DriverEntry(V310_ENTRY_ARGUMENTS) {
  VIDEO_HW_INITIALIZATION_DATA init;
  std::memset(&init, 0, sizeof init);
  init.HwInitDataSize = sizeof init;
  init.AdapterInterfaceType = PCIBus;
  init.HwDeviceExtensionSize = sizeof(VIDEO_PRIV_DEVICE_EXTENSION);
  init.HwFindAdapter = HwFindAdapter;
  init.HwInitialize = HwInitialize;
  init.HwInterrupt = HwInterrupt;
  init.HwStartIO = HwStartIO;
  init.HwResetHw = HwResetHw;
  init.HwSetPowerState = HwSetPowerState;
  init.HwGetPowerState = HwGetPowerState;
  init.HwGetVideoChildDescriptor = HwGetVideoChildDescriptor;
  init.HwQueryInterface = HwQueryInterface;
  LinkAdapterList();
  g_V310.AdapterCount = 0;
  g_V310.InitialiseCounter = 0;
  g_V310.FirstTime = TRUE;
  g_V310.InterfaceLevel = 0x501;
  ULONG status = VideoPortInitialize(context1, context2, &init, &g_EntryContext);
  if (status != 0) {
    g_V310.InterfaceLevel = 0x500;
    init.HwInitDataSize = V310_OLDER_INIT_DATA_SIZE;
    status = VideoPortInitialize(context1, context2, &init, &g_EntryContext);
  }
  if (status == 0) {
    // The port driver's routine stays in the chain, after the driver frees what it held.
    PDRIVER_OBJECT driver = static_cast<PDRIVER_OBJECT>(context1);
    g_PortUnload = driver->DriverUnload;
    driver->DriverUnload = V310DriverUnload;
  }
  return static_cast<V310_ENTRY_RESULT>(status);
}
