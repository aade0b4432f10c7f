// Where a gigabit adapter's flash lies, the flash steps of the adapter open, and the serial flash
// bus: which NIC bits clock it, select it and carry its data, and how the module takes the bus
// from the NIC's firmware and gives it back.
#include "belmu_access.h"
#include "belmu_flash.h"

namespace {

// Distance of the flash from the start of the register BAR on parts that have no flash BAR of
// their own.
constexpr uint32_t kFlashWindowOffset = 0x20000;
// At 100 microseconds per poll this is a wait of about one second.
constexpr uint32_t kFlashGrantPolls = 10000;

// Parts that report their flash through an NVM configuration register: a size code in bits
// 8-10 or the adjustment bit 13 says a flash is there, behind the register BAR.
uint64_t AddressFromNvmConfig(HWQ_ADAPTER_HANDLE adapter, uint32_t config_register) {
  const uint32_t config = BelmuFlashRead(adapter, config_register);
  // A result of 0 means no flash. For example 0x0100 has size code 1 and 0x2000 has bit 13 set, so
  // both give an address, while 0x00FF gives none.
  if (((config >> 8) & 0x7) == 0 && (config & (1u << 13)) == 0) return 0;
  return adapter->RegisterSetPhysicalAddress + kFlashWindowOffset;
}

// Puts the bus in its idle state: chip select high, clock low and data out low.
void Deselect(HWQ_ADAPTER_HANDLE handle) {
  const HWQ_FLASH_INFO& f = handle->FlashInfo;
  uint32_t clock = BelmuFlashRead(handle, f.ClockRegister);
  clock |= f.ChipSelectMask;
  clock &= ~f.ClockMask;
  // With clock and data in one register a single write sets all three pins. On the G104 they are
  // in two registers, so the data pin needs its own read and write.
  if (f.DataRegister == f.ClockRegister) {
    clock &= ~f.DataOutMask;
    BelmuFlashWrite(handle, f.ClockRegister, clock);
    return;
  }
  BelmuFlashWrite(handle, f.ClockRegister, clock);
  BelmuFlashWrite(handle, f.DataRegister, BelmuFlashRead(handle, f.DataRegister) & ~f.DataOutMask);
}

// Clears first and sets second, so a bit named in both masks ends up set.
void ModifyFlashAddressBits(HWQ_ADAPTER_HANDLE handle, uint32_t offset, uint32_t set,
                            uint32_t clear) {
  BelmuFlashWrite(handle, offset, (BelmuFlashRead(handle, offset) & ~clear) | set);
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqBelmuSetFlashAddress(HWQ_ADAPTER_HANDLE Adapter, const HWQ_DEVICE* Device) {
  if (Adapter == nullptr || Device == nullptr) return HWQ_INVALID_PARAMETER;
  const uint32_t id = BelmuId(Adapter);
  uint64_t address = HwqGetDeviceResourceAddress(Device, 1, BELMU_MEMORY_RESOURCE);
  // The comparisons here and below rely on the numeric order of the ids. From the G131 on the
  // flash BAR is ignored, and the address follows from the id and NVM configuration registers.
  if (id >= BELMU_ID_G131) {
    address = 0;
    const uint32_t value = BelmuFlashRead(Adapter, BELMU_REG_FLASH_ID);
    if ((value & 0xFF) == 0xFF || value >= 0xFFFFFF00u) {
      Adapter->FlashInfo.FlashId = 0xFFFF;
    } else {
      const uint32_t maker = (value >> 8) & 0xFF;
      // For a register value of 0x25411F00 the maker is 0x1F and the part 0x41, giving the id
      // 0x1F41. With 0xBF in the maker byte the part would come from the top byte, 0x25.
      const uint32_t part = maker == 0xBF ? (value >> 24) & 0xFF : (value >> 16) & 0xFF;
      Adapter->FlashInfo.FlashId = static_cast<uint16_t>(maker << 8 | part);
      address = AddressFromNvmConfig(Adapter, BELMU_REG_NVM_CONFIG);
    }
  } else if ((id >= BELMU_ID_G126 && id <= BELMU_ID_G127_VF) || id == BELMU_ID_G116) {
    // On these parts memory resource 1 counts as the flash when resource 2 exists too; without it
    // the address is dropped.
    if (HwqGetDeviceResourceAddress(Device, 2, BELMU_MEMORY_RESOURCE) == 0) address = 0;
  } else if (id >= BELMU_ID_G128 && id <= BELMU_ID_G130) {
    address = AddressFromNvmConfig(
        Adapter, id == BELMU_ID_G128 ? BELMU_REG_NVM_CONFIG_G128 : BELMU_REG_NVM_CONFIG);
  } else if (id == BELMU_ID_H125) {
    address = HwqGetDeviceResourceAddress(Device, 0, BELMU_MEMORY_RESOURCE);
  }
  Adapter->FlashInfo.PhysicalAddress = address;
  // The address is stored even when it is 0, so an earlier value does not survive a failed
  // look-up.
  return address != 0 ? HWQ_SUCCESS : HWQ_FLASH_DOES_NOT_EXIST;
}

HWQ_STATUS _HwqBelmuMapChipsetFlashAtOpen(HWQ_ADAPTER_HANDLE Adapter, uint32_t InitFlags) {
  if (!BelmuIsChipsetLan(BelmuId(Adapter))) return HWQ_SUCCESS;
  // Without either flag the open does not touch the NVM, and success is returned so that the open
  // can go on.
  if ((InitFlags & (BELMU_INIT_NVM | BELMU_INIT_FULL)) == 0) return HWQ_SUCCESS;
  return HwqBelmuMapAndIdFlash(Adapter);
}

void _HwqBelmuSetUpFlashAtOpen(HWQ_ADAPTER_HANDLE Adapter, uint32_t InitFlags) {
  if (InitFlags & BELMU_INIT_FLASH) {
    HwqDebugPrint(BELMU_DEBUG_OPEN, "FLASH init specified. Detecting FLASH registers\n");
    _HwqBelmuSetSerialFlashRegisters(Adapter);
    _HwqBelmuSetFlswRegisters(Adapter);
    // The size is fetched for its side effect: the call maps and identifies the flash and fills
    // FlashInfo. The value itself is not used.
    uint32_t size = 0;
    (void)_HwqBelmuGetFlashSize(Adapter, &size);
    if (BelmuId(Adapter) == BELMU_ID_G131) _HwqG131SetFlashOperations(Adapter);
    return;
  }
  BelmuTraceAddress("Skipping flash identification. FLASH BAR = 0x%08X'%08X.\n",
                    Adapter->FlashInfo.PhysicalAddress);
  // Clears what identification would have filled, so nothing left from before is taken for a
  // flash. PhysicalAddress keeps the value that was found for the adapter.
  Adapter->FlashInfo.FlashId = 0;
  Adapter->FlashInfo.UsableSize = 0;
  Adapter->FlashInfo.PhysicalSize = 0;
  Adapter->FlashInfo.MappedWindow = nullptr;
  Adapter->FlashInfo.FamilyWord = 0;
}

void _HwqBelmuSetSerialFlashRegisters(HWQ_ADAPTER_HANDLE Adapter) {
  HWQ_FLASH_INFO& f = Adapter->FlashInfo;
  const uint32_t id = BelmuId(Adapter);
  // The G104 spreads the bus over CTRL_EXT and CTRL; the other parts keep all four pins in one FLA
  // register. DataInShift moves the input bit down to bit 0, so it must match DataInMask: 0x40000
  // is bit 18 and 0x8 is bit 3.
  if (id == BELMU_ID_G104) {
    f.ClockRegister = BELMU_FLASH_CTRL_EXT;
    f.ClockMask = 0x40;
    f.ChipSelectMask = 0x80;
    f.DataRegister = BELMU_FLASH_CTRL;
    f.DataOutMask = 0x80000;
    f.DataInMask = 0x40000;
    f.DataInShift = 18;
  } else {
    const uint32_t bus = id == BELMU_ID_G131 ? BELMU_REG_FLA_G131 : BELMU_REG_FLA;
    f.ClockRegister = bus;
    f.ClockMask = 0x1;
    f.ChipSelectMask = 0x2;
    f.DataRegister = bus;
    f.DataOutMask = 0x4;
    f.DataInMask = 0x8;
    f.DataInShift = 3;
  }
  f.BeforeAccess = _HwqBelmuAcquireSerialFlash;
  f.AfterAccess = _HwqBelmuReleaseSerialFlash;
}

void _HwqBelmuSetFlswRegisters(HWQ_ADAPTER_HANDLE Adapter) {
  HWQ_FLASH_INFO& f = Adapter->FlashInfo;
  // Zero means that the part has no flash sequencer registers; the G131 overrides it just below.
  f.SequencerControlRegister = 0;
  f.SequencerDataRegister = 0;
  f.SequencerByteCountRegister = 0;
  if (BelmuId(Adapter) == BELMU_ID_G131) {
    f.SequencerControlRegister = 0x12048;
    f.SequencerDataRegister = 0x1204C;
    f.SequencerByteCountRegister = 0x12050;
  }
}

void _HwqBelmuAcquireSerialFlash(HWQ_ADAPTER_HANDLE Handle) {
  if (BelmuId(Handle) == BELMU_ID_G104) {
    // The bus is made idle before the control bits change, so the switch does not start with the
    // chip selected.
    Deselect(Handle);
    ModifyFlashAddressBits(Handle, BELMU_FLASH_CTRL, 1u << 23, 1u << 22);
    ModifyFlashAddressBits(Handle, BELMU_FLASH_CTRL_EXT, (1u << 10) | (1u << 11), 0);
    ModifyFlashAddressBits(Handle, BELMU_FLASH_CTRL_EXT, 1u << 4, 0);
    return;
  }
  const uint32_t bus = Handle->FlashInfo.ClockRegister;
  ModifyFlashAddressBits(Handle, bus, BELMU_FLA_REQUEST, 0);
  // The firmware may keep the bus; the access goes on without the grant after the wait.
  for (uint32_t poll = 0; poll < kFlashGrantPolls; ++poll) {
    if (BelmuFlashRead(Handle, bus) & BELMU_FLA_GRANT) break;
    HwqDelayMicroseconds(100);
  }
  // Comes after the grant, since the pins may belong to the firmware until then.
  Deselect(Handle);
}

void _HwqBelmuReleaseSerialFlash(HWQ_ADAPTER_HANDLE Handle) {
  if (BelmuId(Handle) == BELMU_ID_G104) {
    Deselect(Handle);
    // Undoes the acquire in reverse order: bit 4, then the CTRL bit, then bits 10 and 11.
    ModifyFlashAddressBits(Handle, BELMU_FLASH_CTRL_EXT, 0, 1u << 4);
    ModifyFlashAddressBits(Handle, BELMU_FLASH_CTRL, 0, 1u << 23);
    ModifyFlashAddressBits(Handle, BELMU_FLASH_CTRL_EXT, 0, (1u << 10) | (1u << 11));
    return;
  }
  ModifyFlashAddressBits(Handle, Handle->FlashInfo.ClockRegister, 0, BELMU_FLA_REQUEST);
}

}  // extern "C"
