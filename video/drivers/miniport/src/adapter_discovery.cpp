// Adapter discovery: HwFindAdapter's claim of the chip, its ranges, its board parameters and its
// interrupt, and the records the port driver is given for it.
#include <cstring>

#include "crtc.h"
#include "miniport.h"

namespace {

// Each port block appears once per access width, and the length counts accesses, not bytes: 12
// bytes, 6 words and 3 dwords all cover 0x3B0-0x3BB, as 32, 16 and 8 cover 0x3C0-0x3DF.
const EMULATOR_ACCESS_ENTRY kEmulatorEntries[6] = {
    {0x3B0, 12, Uchar, EMULATOR_READ_ACCESS | EMULATOR_WRITE_ACCESS, FALSE,
     reinterpret_cast<PVOID>(VgaTrapByte)},
    {0x3C0, 32, Uchar, EMULATOR_READ_ACCESS | EMULATOR_WRITE_ACCESS, FALSE,
     reinterpret_cast<PVOID>(VgaTrapByte)},
    {0x3B0, 6, Ushort, EMULATOR_READ_ACCESS | EMULATOR_WRITE_ACCESS, FALSE,
     reinterpret_cast<PVOID>(VgaTrapWord)},
    {0x3C0, 16, Ushort, EMULATOR_READ_ACCESS | EMULATOR_WRITE_ACCESS, FALSE,
     reinterpret_cast<PVOID>(VgaTrapWord)},
    {0x3B0, 3, Ulong, EMULATOR_READ_ACCESS | EMULATOR_WRITE_ACCESS, FALSE,
     reinterpret_cast<PVOID>(VgaTrapDword)},
    {0x3C0, 8, Ulong, EMULATOR_READ_ACCESS | EMULATOR_WRITE_ACCESS, FALSE,
     reinterpret_cast<PVOID>(VgaTrapDword)}};
// Static storage, because the port driver is given its address and may use it after HwFindAdapter
// returns.
EMULATOR_ACCESS_ENTRY g_EmulatorEntries[6];

// Releases what discovery claimed (step 17).
VP_STATUS FaFail(PVIDEO_PRIV_DEVICE_EXTENSION extension, VP_STATUS code) {
  ReleaseRangeMappings(extension);
  VideoPortVerifyAccessRanges(extension, 0, nullptr);
  // The mode lists are shared by the whole driver, so they go only when no adapter is counted.
  // FirstTime makes the next discovery load the settings again. A caller that has counted its
  // adapter must take it back first.
  if (g_V310.AdapterCount == 0) {
    FreeDriverModeLists();
    g_V310.FirstTime = TRUE;
  }
  return code;
}

// Mode 2 stores each row's low byte. Mode 3 stores 1 only if the low four bits are 1 and bits
// 12-15 are clear: 0x0F01 gives 1, 0x1001 gives 0. Other modes leave the array as it was.
void FaCopyMultiDesktop(void) {
  const VIDEO_PRIV_SETTINGS& s = g_V310.Settings;
  g_V310.MultiDesktop = static_cast<ULONG>(s.Value[kSettingMultiDesktop]);
  for (ULONG i = 0; i < V310_MAX_ADAPTERS; ++i) {
    const ULONG row = static_cast<ULONG>(s.Value[kSettingMultiClone + i]);
    if (g_V310.MultiDesktop == 2)
      g_V310.MultiDesktopEnable[i] = static_cast<UCHAR>(row);
    else if (g_V310.MultiDesktop == 3)
      g_V310.MultiDesktopEnable[i] = ((row & 0xF) == 1 && (row & 0xF000) == 0) ? 1 : 0;
  }
}

// Whether the adapter's interrupt is connected (step 14).
void FaDecideInterrupt(PVIDEO_PRIV_DEVICE_EXTENSION extension, PVIDEO_PORT_CONFIG_INFO config) {
  extension->UsesInterrupt = AcceptInterrupt(extension, config);
  if (extension->UsesInterrupt) ChipRawWriteReg32(extension->Hal, 0x1E1C, 0);
}

}  // namespace

VP_STATUS HwFindAdapter(PVOID hw_extension, PVOID, PWSTR, PVIDEO_PORT_CONFIG_INFO config,
                        PUCHAR again) {
  PVIDEO_PRIV_DEVICE_EXTENSION extension = static_cast<PVIDEO_PRIV_DEVICE_EXTENSION>(hw_extension);
  *again = FALSE;
  if (g_V310.AdapterCount >= V310_MAX_ADAPTERS) return ERROR_DEV_NOT_EXIST;
  if (g_V310.AdapterCount == 0) g_V310.FirstExtension = extension;
  ResolveOptionalPortFunctions(extension, config);
  RecordEvent(extension, 1);
  // The HAL state lives inside the extension and points back to it. These links come before any
  // HAL call, since the range functions reach the extension through Owner.
  extension->Hal = &extension->HalStorage;
  extension->Hal->Owner = extension;
  extension->Hal->PortExtension = extension;
  // FirstTime is cleared only when the load succeeds, so a failed load is tried again with the
  // next adapter.
  if (g_V310.FirstTime && LoadDriverSettings(extension)) g_V310.FirstTime = FALSE;
  FaCopyMultiDesktop();
  extension->Settings = g_V310.Settings;
  if (g_V310.InterfaceLevel < 0x500 || config->Length < 128) return ERROR_INVALID_PARAMETER;
  if (extension->Services.CreateSecondaryDisplay != nullptr) g_V310.InterfaceLevel = 0x501;
  extension->InterfaceLevel = g_V310.InterfaceLevel;

  // This call is needed for the slot number, which the configuration read below uses. The ranges
  // it stores are wiped later by BuildAccessRanges.
  if (VideoPortGetAccessRanges(extension, 0, nullptr, V310_ACCESS_RANGES, extension->Ranges,
                               nullptr, nullptr, &extension->SlotNumber) != NO_ERROR)
    return ERROR_DEV_NOT_EXIST;
  ULONG ids = 0;
  if (VideoPortGetBusData(extension, PCIConfiguration, extension->SlotNumber, &ids, 0, 4) != 4)
    return ERROR_INVALID_PARAMETER;
  // The vendor is the low half and the device the high half: 0x0521102B gives 0x102B and 0x0521.
  extension->VendorId = static_cast<USHORT>(ids);
  extension->DeviceId = static_cast<USHORT>(ids >> 16);
  extension->BusNumber = config->SystemIoBusNumber;
  PHAL state = extension->Hal;
  state->VendorId = extension->VendorId;
  state->DeviceId = extension->DeviceId;

  // Identify the chip; one this driver does not serve is found here and refused at start.
  CheckChipId(state);
  ULONG revision = 0, subsystem = 0;
  ChipRawReadConfig32(state, 8, &revision);
  state->Revision = revision & 0xFF;
  if (!IsChipInClass(extension, 0x1F)) ChipRawReadConfig32(state, 0x2C, &subsystem);
  state->SubsystemId = subsystem;
  // Bits 16-23 of this dword are the PCI sub-class, and zero marks a VGA-compatible display
  // function. BuildAccessRanges depends on the flag, so it is set first.
  if (((revision >> 16) & 0xFF) == 0) state->StateBits |= HAL_STATE_VGA_FUNCTION;
  // Mask 0x180 admits devices 0x0520, 0x0533 and 0x0521. Another chip still takes an adapter
  // number and returns success, but gets no ranges, mapping or list node.
  if (!IsChipInClass(extension, 0x180)) {
    VideoPortVerifyAccessRanges(extension, 0, nullptr);
    extension->Unsupported = TRUE;
    extension->AdapterNumber = g_V310.AdapterCount++;
    return NO_ERROR;
  }
  state->Status = 0;
  // Neither result is checked here because failures stay in the status: VerifyUsedAccessRanges
  // returns at once on one, and the test below it skips the mapping.
  BuildAccessRanges(extension);
  VerifyUsedAccessRanges(extension);
  if (HalGood(state->Status)) {
    PVOID registers = MapAccessRange(state, state->RegisterAperture, 0x4000);
    extension->RegisterBase = extension->ByteAccessBase = static_cast<PUCHAR>(registers);
  }
  if (HalFailed(state->Status) || extension->RegisterBase == nullptr)
    return FaFail(extension, ERROR_INVALID_PARAMETER);

  // From here the adapter is counted, so a later failure has to undo the increment.
  extension->AdapterNumber = g_V310.AdapterCount++;
  ULONG version = 0;
  ReadPins(state, state->PinsCache, &version);
  if (HalGood(state->Status)) {
    state->PinsCached = 1;
    state->CachedBiosVersion = version;
    extension->BiosDataValid = TRUE;
  } else {
    // Unreadable board parameters are not fatal. The status is cleared because HAL functions
    // return early on a failed one, and BiosDataValid records the loss.
    state->Status = 0;
    state->PinsCached = 0;
    extension->BiosDataValid = FALSE;
  }
  FaDecideInterrupt(extension, config);
  state->InterruptConfig = extension->UsesInterrupt;
  ResetInterruptSources(extension);
  config->Master = TRUE;
  if (ClaimAdapterNode(extension) == nullptr) {
    *again = FALSE;
    // Uncounting comes before FaFail, which frees the shared mode lists only if the count is back
    // to zero.
    --g_V310.AdapterCount;
    return FaFail(extension, ERROR_INVALID_PARAMETER);
  }
  extension->MonitorPowerQueried = QueryMonitorPowerCapability(extension);
  if (extension->VgaSaveAreaMapped) {
    std::memcpy(g_EmulatorEntries, kEmulatorEntries, sizeof g_EmulatorEntries);
    config->NumEmulatorAccessEntries = 6;
    config->EmulatorAccessEntries = g_EmulatorEntries;
    // The context is this adapter's extension, while the entry table itself is the same for all
    // adapters.
    config->EmulatorAccessEntriesContext = reinterpret_cast<ULONG_PTR>(extension);
    config->HardwareStateSize = 0x40618;
  } else {
    config->NumEmulatorAccessEntries = 0;
    config->EmulatorAccessEntries = nullptr;
    config->EmulatorAccessEntriesContext = 0;
    config->HardwareStateSize = 0;
  }
  // The same 0xA0000-0xBFFFF window that AddVgaAccessRanges claims.
  config->VdmPhysicalVideoMemoryAddress.QuadPart = 0xA0000;
  config->VdmPhysicalVideoMemoryLength = 0x20000;
  // This is the extension of the first list node, which need not be the adapter just found.
  g_V310.CurrentExtension = g_V310.First->Extension;
  if (g_V310.CurrentExtension != nullptr) g_V310.CurrentExtension->PanShifted = TRUE;
  g_V310.PublishedAdapters = g_V310.AdapterCount;
  extension->LastPowerState = 8;
  ResetRequestTable(&extension->Requests);
  RegisterRequestHandler(&extension->Requests, extension, 0x232444, EventObjectRequest);
  RegisterRequestHandler(&extension->Requests, extension, 0x232448, EventObjectRequest);
  RegisterRequestHandler(&extension->Requests, extension, 0x23244C, EventObjectRequest);
  // The records are prepared before HotPlugRequest is registered, so no request can reach it
  // through the table earlier.
  PrepareHotPlugRecords(extension);
  RegisterRequestHandler(&extension->Requests, extension, 0x232404, HotPlugRequest);
  RegisterRequestHandler(&extension->Requests, extension, 0x232408, HotPlugRequest);
  RegisterRequestHandler(&extension->Requests, extension, 0x23240C, HotPlugRequest);
  ClearPendingInterrupts(extension);
  return NO_ERROR;
}
