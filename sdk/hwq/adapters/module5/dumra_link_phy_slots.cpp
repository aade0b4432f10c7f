// The slots of the link, PHY, I2C and alternate-RAM side, filled for every 40 GbE function by
// the module's slot filler.
#include "../shared/phy_nvm.h"
#include "dumra_link_phy.h"

namespace {

constexpr uint16_t kLpOutsidePhyFlashDevices[] = {0x1586, 0x1589};

// Boards whose outside PHY has a flash of its own: the shared outside-PHY flash functions, and
// this module's frames around them where the firmware must hand the PHY over.
void LpInstallPhyFlash(AdapterOperationTable& ops) {
  ops.PreparePhyFlash = _HwqNvrPhyPreparePhyFlash;
  ops.ReleasePhyFlash = _HwqNvrPhyReleasePhyFlash;
  ops.WritePhyFlash8 = _HwqDumraWritePhyFlash8;
  ops.WritePhyFlash16 = _HwqWritePhyFlash16;
  ops.WritePhyFlash32 = _HwqWritePhyFlash32;
  ops.WritePhyFlashImage = _HwqDumraWritePhyFlashImage;
  ops.ReadPhyFlash8 = _HwqDumraReadPhyFlash8;
  ops.ReadPhyFlash16 = _HwqReadPhyFlash16;
  ops.ReadPhyFlash32 = _HwqReadPhyFlash32;
  ops.ReadPhyFlashImage = _HwqDumraReadPhyFlashImage;
  ops.ErasePhyFlash = _HwqDumraErasePhyFlash;
  ops.DetectPhyFlash = _HwqDumraDetectPhyFlash;
}

}  // namespace

extern "C" {

void _HwqDumraInstallLinkPhyOperations(HWQ_ADAPTER_STRUCTURE* Adapter) {
  AdapterOperationTable& ops = Adapter->Operations;
  ops.ResetLink = _HwqDumraResetLink;
  ops.GetLinkState = _HwqDumraGetLinkState;
  ops.GetLinkSettings = _HwqDumraGetLinkSettings;
  ops.GetLinkCapabilities = _HwqDumraGetLinkCapabilities;
  ops.IsLinkStatusChanged = _HwqDumraIsLinkStatusChanged;
  ops.GetMediaType = _HwqDumraGetMediaType;
  ops.GetSupportedPhysicalLayer = _HwqDumraGetSupportedPhysicalLayer;
  ops.GetLinkMode = _HwqDumraGetLinkMode;
  ops.SetLinkMode = _HwqDumraSetLinkMode;
  ops.GetSupportedLinkMode = _HwqDumraGetSupportedLinkMode;
  ops.GetPhyAddress = _HwqDumraGetPhyAddress;
  ops.SetPhyAddress = _HwqDumraSetPhyAddress;
  ops.GetPhyId = _HwqDumraGetPhyId;
  ops.ReadPhyRegister16 = _HwqDumraReadPhyRegister16;
  ops.ReadPhyRegister16Ex = _HwqDumraReadPhyRegister16Ex;
  ops.WritePhyRegister16 = _HwqDumraWritePhyRegister16;
  ops.WritePhyRegister16Ex = _HwqDumraWritePhyRegister16Ex;
  ops.GetPhyFirmwareVersion = _HwqNvrPhyGetExternalPhyFirmwareVersion;
  ops.ReadI2CEeprom8 = _HwqDumraReadI2CEeprom8;
  ops.WriteI2CEeprom8 = _HwqDumraWriteI2CEeprom8;
  ops.ReadI2CByte = _HwqDumraReadI2CByte;
  ops.ReadI2CByteByMdioPort = _HwqDumraReadI2CByteByMdioPort;
  ops.WriteI2CByte = _HwqDumraWriteI2CByte;
  ops.GetSfpType = _HwqDumraGetSfpType;
  if (Adapter->InitFlags != 0) {
    ops.ReadAltRam32 = _HwqDumraReadAltRam32;
    ops.WriteAltRam32 = _HwqDumraWriteAltRam32;
    ops.ReadAltRam = _HwqDumraReadAltRam;
    ops.WriteAltRam = _HwqDumraWriteAltRam;
    ops.GetAltRamSize = _HwqDumraGetAltRamSize;
  }
  for (uint16_t device : kLpOutsidePhyFlashDevices)
    if (Adapter->DeviceId == device) LpInstallPhyFlash(ops);
}

}  // extern "C"
