// The flash slots of a gigabit adapter, by library MAC id, the init flags' flash access mode and
// the G131's flash mode. The G131's sequencer operations come later, when its flash is mapped.
#include "belmu_flash.h"

namespace {

// Init flag that selects access through I/O space instead of the mapped window.
constexpr uint32_t kFlashViaIo = 0x200;

// PCI-X mode of the bus, as the open found it.
bool OnPciXBus(HWQ_ADAPTER_HANDLE adapter) {
  return adapter->PciXMode != 0;
}

void FillAccessors(HWQ_ADAPTER_HANDLE adapter, AdapterOperationTable& t, uint32_t id,
                   uint32_t flags) {
  // The G103 is moved to I/O access on a PCI-X bus even without the flag.
  if ((flags & kFlashViaIo) || (id == BELMU_ID_G103 && OnPciXBus(adapter))) {
    t.ReadFlash32 = _HwqBelmuIoReadFlash32;
    t.ReadFlash16 = _HwqBelmuIoReadFlash16;
    t.ReadFlash8 = _HwqBelmuIoReadFlash8;
    t.WriteFlash32 = _HwqBelmuIoWriteFlash32;
    t.WriteFlash16 = _HwqBelmuIoWriteFlash16;
    t.WriteFlash8 = _HwqBelmuIoWriteFlash8;
    return;
  }
  t.ReadFlash32 = HwqMemReadFlash32;
  t.ReadFlash16 = HwqMemReadFlash16;
  t.ReadFlash8 = HwqMemReadFlash8;
  t.WriteFlash32 = HwqMemWriteFlash32;
  t.WriteFlash16 = HwqMemWriteFlash16;
  t.WriteFlash8 = HwqMemWriteFlash8;
}

// Must run after FillAccessors, because for chipset LANs it replaces all six read and write slots,
// and for the G118 the three write slots.
void FillErase(AdapterOperationTable& t, uint32_t id) {
  // Tested first, so an id from G126 up keeps the accessors already chosen, even if
  // BelmuIsChipsetLan would also accept it.
  if (id >= BELMU_ID_G126) {
    t.EraseFlashImage = _HwqBelmuEraseFlashImage;
    t.EraseFlashRegion = HwqGenericEraseFlashRegion;
  } else if (BelmuIsChipsetLan(id)) {
    t.ReadFlash32 = _HwqBelmuChipsetReadFlash32;
    t.ReadFlash16 = _HwqBelmuChipsetReadFlash16;
    t.ReadFlash8 = _HwqBelmuChipsetReadFlash8;
    t.WriteFlash32 = _HwqBelmuChipsetWriteFlash32;
    t.WriteFlash16 = _HwqBelmuChipsetWriteFlash16;
    t.WriteFlash8 = _HwqBelmuChipsetWriteFlash8;
    t.EraseFlashImage = _HwqBelmuChipsetEraseFlashImage;
    t.EraseFlashRegion = _HwqBelmuChipsetEraseFlashRegion;
  } else if (id == BELMU_ID_G104 || id >= BELMU_ID_G109) {
    t.EraseFlashImage = HwqSerialFlashEraseChip;
    t.EraseFlashRegion = HwqGenericEraseFlashRegion;
    // Only writes go through serial commands here; reads keep the accessors chosen before.
    if (id == BELMU_ID_G118) {
      t.WriteFlash8 = HwqSerialWriteFlash8;
      t.WriteFlash16 = HwqSerialWriteFlash16;
      t.WriteFlash32 = HwqSerialWriteFlash32;
    }
  } else {
    t.EraseFlashImage = HwqParallelEraseFlashImage;
    t.EraseFlashRegion = HwqParallelEraseFlashRegion;
  }
}

// No flash behind the adapter: every flash access and write slot empty.
void EmptyFlashAccess(AdapterOperationTable& t) {
  // The slots for information, size and id are not cleared, so they can still be called on an
  // adapter without flash.
  t.ReadFlash32 = nullptr;
  t.ReadFlash16 = nullptr;
  t.ReadFlash8 = nullptr;
  t.WriteFlash32 = nullptr;
  t.WriteFlash16 = nullptr;
  t.WriteFlash8 = nullptr;
  t.EraseFlashImage = nullptr;
  t.EraseFlashRegion = nullptr;
  t.WriteFlashImage = nullptr;
  t.WriteFlashRegion = nullptr;
  t.FlashWriteEnable = nullptr;
  t.FlashWriteDisable = nullptr;
  t.IsFlashModuleSupported = nullptr;
  t.GetFlashModuleSize = nullptr;
  t.ReadFlashModule = nullptr;
  t.UpdateFlashModule = nullptr;
  t.WriteSharedFlashImageEx = nullptr;
  t.VerifyFlash = nullptr;
}

}  // namespace

extern "C" {

// Fills the table from general to specific, with later steps overwriting earlier ones, so the
// order of the blocks matters.
void _HwqBelmuInstallFlashOperations(HWQ_ADAPTER_HANDLE Adapter, uint32_t Flags) {
  if (Adapter == nullptr) return;
  AdapterOperationTable& t = Adapter->Operations;
  const uint32_t id = BelmuId(Adapter);
  // For the G132 these slots keep whatever the table already held.
  if (id != BELMU_ID_G132) {
    t.GetFlashInformation = _HwqBelmuGetFlashInformation;
    t.GetFlashSize = _HwqBelmuGetFlashSize;
    t.GetFlashId = _HwqBelmuGetFlashId;
    t.GetFlashName = nullptr;
    t.VerifyFlash = HwqGenericVerifyFlash;
    t.GetEepromFlashSize = _HwqBelmuGetEepromFlashSize;
  }
  FillAccessors(Adapter, t, id, Flags);
  FillErase(t, id);
  t.WriteFlashImage = HwqGenericWriteFlashImage;
  t.FlashWriteEnable = _HwqBelmuFlashWriteEnable;
  t.FlashWriteDisable = _HwqBelmuFlashWriteDisable;
  t.GetFlashAddress = _HwqBelmuGetFlashAddress;
  t.GetFlashImageStartOffset = _HwqBelmuGetFlashImageStartOffset;
  t.ReservedFlashOperationA = nullptr;
  // Replaces the serial chip erase that FillErase may have set, so it has to follow that call.
  if (id == BELMU_ID_G115) t.EraseFlashImage = _HwqBelmuEraseN101FlashImage;
  if (id == BELMU_ID_G116) {
    // Erase and write are replaced as a pair, so that both leave the first 8192 bytes, the shadow
    // RAM, with their contents.
    t.EraseFlashImage = _HwqBelmuEraseFlashAboveShadowRam;
    t.WriteFlashImage = _HwqBelmuWriteFlashImageAboveShadowRam;
  }
  // Installed before the mode is asked for below.
  if (id >= BELMU_ID_G131) {
    t.GetFlashMode = _HwqG131GetFlashMode;
    t.GetModuleFromComboImage = _HwqG131GetModuleFromComboImage;
  }
  // Comes last because it clears slots filled above. The same adapters get sizes of 0 from
  // HwqBelmuMapAndIdFlash: the G130, and the G131 in mode 2. The mode is sampled here once, so a
  // later change does not bring the slots back.
  if (id == BELMU_ID_G130 || id == BELMU_ID_G132 ||
      (id == BELMU_ID_G131 && HwqGetFlashMode(Adapter) == 2)) {
    EmptyFlashAccess(t);
  }
}

}  // extern "C"
