// The 10 GbE family's flash: mapping, detection and the size limit the controller configures,
// the erase opcodes, the serial-flash bus description, sizes and identity, the write-enable
// field, ownership shared with the firmware and the flash mode of the T106 class.
#include <cstring>

#include "tarvo_i_flash.h"

namespace {

// Finds the flash behind a memory window, keeps what it learns in Handle->FlashInfo and answers
// size, id and address queries from there. _HwqTarvoInitializeFlash does the work, and the query
// functions call it first, so detection happens on demand. Serial access is bracketed: ownership
// shared with the firmware is taken first, then the bus is requested, and the two are given back
// in reverse order. On types above T104 the mode read from the registers decides whether the
// window stays mapped or the host-interface operations take over.
constexpr HWQ_DEBUG_MASK kFlashOpenTrace = HWQ_TARVO_TRACE_FLASH | HWQ_TARVO_TRACE_OPEN;
constexpr uint32_t kFlashProbeBytes = 0x5555;
constexpr uint32_t kFlop = 0x1013C;
constexpr uint32_t kFlashSizeT102 = 0x110F4;
constexpr uint32_t kFlashSizeT106 = 0x11048;
constexpr uint32_t kFlaClock = 0x1, kFlaChipSelect = 0x2, kFlaDataOut = 0x4, kFlaDataIn = 0x8;
constexpr uint32_t kFlaRequest = 0x10, kFlaGrant = 0x20, kFlaHostIfMode = 0x40;
constexpr uint32_t kFlaBusy = 0x40000000;
constexpr uint32_t kEecWriteEnableField = 0x30, kEecWriteEnable = 0x20, kEecWriteDisable = 0x10;
constexpr uint32_t kEecFlashPresent = 0x100;
constexpr uint32_t kGrantPolls = 10000, kGrantPollUs = 100;
constexpr uint32_t kOwnershipAttempts = 10, kOwnershipRetryMs = 800;
constexpr uint32_t kFlashSemaphoreMask = 0x1;  // the software/firmware EEPROM and flash bit

uint32_t FlaRegister(HWQ_ADAPTER_HANDLE handle) {
  return tarvo_registers(TarvoHw(handle))->flash_access_reg;
}
uint32_t EecRegister(HWQ_ADAPTER_HANDLE handle) {
  return tarvo_registers(TarvoHw(handle))->eeprom_control_reg;
}

bool IsFlashHandle(HWQ_ADAPTER_HANDLE handle) {
  return _HwqTarvoIsValid(handle);
}

// 64 KB x 2^n.
uint32_t SizeOfCode(uint32_t n) {
  // The low three bits alone count, so callers shift the field down without masking it: 0 gives
  // 0x10000, 3 gives 0x80000 and 7 gives 0x800000.
  return 0x10000u << (n & 7);
}

// The size the controller (or its EEPROM) allows the flash.
uint32_t FlashSizeLimit(HWQ_ADAPTER_HANDLE handle) {
  const HWQ_MAC_TYPE type = handle->MacType;
  if (type == HWQ_TARVO_T101) {
    // The size is found through a pointer stored in the EEPROM, so a bad checksum falls back to 64
    // KB instead of following it.
    if (HwqVerifyEepromChecksum(handle) != HWQ_SUCCESS) return 0x10000;
    const uint16_t block = TarvoDeviceEepromWord(handle, 6);
    return SizeOfCode(TarvoDeviceEepromWord(handle, block + 7u) >> 8);
  }
  if (type == HWQ_TARVO_T102 || type == HWQ_TARVO_T104) {
    const uint32_t reg = HwqReadMacRegister(handle, kFlashSizeT102);
    uint32_t size = SizeOfCode(reg >> 8);
    // With bit 13 clear, 128 KB at the end is not offered. A register of 0x0300 gives 0x80000 -
    // 0x20000 = 0x60000, while a size of 0x20000 or less stays as it is.
    if ((reg & 0x2000) == 0 && size > 0x20000) size -= 0x20000;
    return size;
  }
  const uint32_t reg = HwqReadMacRegister(handle, kFlashSizeT106);
  uint32_t size = SizeOfCode(reg >> 6);
  // Here the reduction can reach zero: 0xC0 has code 3 and gives 0x80000 - 0x40000 = 0x40000, but
  // 0x80 has code 2 and gives 0, which leaves nothing to map.
  if ((reg & 0x4) == 0) size = size > 0x40000 ? size - 0x40000 : 0;
  return size;
}

HWQ_STATUS NameStatus(HWQ_ADAPTER_HANDLE handle) {
  return HwqLookupFlashName(handle->FlashInfo.FlashId, nullptr);
}

void SerialBeginAccessRoutine(HWQ_ADAPTER_HANDLE handle) {
  _HwqTarvoSerialFlashBeginAccess(handle);
}
// BeforeAccess and AfterAccess take routines without a result, so the release status ends here.
void SerialEndAccessRoutine(HWQ_ADAPTER_HANDLE handle) {
  (void)_HwqTarvoSerialFlashEndAccess(handle);
}

}  // namespace

extern "C" {

// Maps the flash twice: a small window to identify the part, then one of the final size. The
// status is success even if the second mapping fails, so callers must look at UsableSize and
// MappedWindow, as _HwqTarvoGetMappedFlashAddress does.
HWQ_STATUS _HwqTarvoInitializeFlash(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_FLASH_INFO& flash = Handle->FlashInfo;
  // Without the flash flag no register is touched, and the fields are reset so that a query cannot
  // report values from an earlier detection.
  if ((Handle->InitFlags & HWQ_TARVO_INIT_FLASH) == 0) {
    flash.UsableSize = 0;
    flash.PhysicalSize = 0;
    flash.FlashId = 0xFFFF;
    flash.PartInfo.Id = 0xFFFF;
    return HWQ_FLASH_DOES_NOT_EXIST;
  }
  const HWQ_MAC_TYPE type = Handle->MacType;
  if (flash.MappedWindow != nullptr) return HWQ_SUCCESS;
  // These types may drop their window at the end of this function, so a nonzero UsableSize is the
  // sign that detection is done. Mode 2 is excluded and goes through detection again.
  if (type >= HWQ_TARVO_T106 && _HwqT106GetFlashMode(Handle) != 2 && flash.UsableSize != 0)
    return HWQ_SUCCESS;
  const uint64_t physical = flash.PhysicalAddress;
  HwqDebugPrint(kFlashOpenTrace, "Flash Address: %08X'%08X\n",
                static_cast<uint32_t>(physical >> 32), static_cast<uint32_t>(physical));
  if (physical == 0) return HWQ_FLASH_DOES_NOT_EXIST;

  uint32_t length = kFlashProbeBytes;
  void* mapped = nullptr;
  HWQ_STATUS status = HwqMmapAddress(&mapped, physical, &length);
  if (status != HWQ_SUCCESS) return status;
  // The probe window is stored before detection runs, so that detection can reach the part through
  // FlashInfo.
  flash.MappedWindow = mapped;
  flash.UsableSize = length;

  // The mode is read once and kept for the later decision about the window. The 3 for older types
  // is a value that _HwqT106GetFlashMode does not return.
  const uint32_t mode = type >= HWQ_TARVO_T106 ? _HwqT106GetFlashMode(Handle) : 3;
  // In mode 0 the part is identified by a firmware command. T106EM_A goes that way whatever its
  // mode.
  if ((type > HWQ_TARVO_T104 && mode == 0) || type == HWQ_TARVO_T106EM_A)
    (void)_HwqT106DetectFlash(Handle);
  else
    (void)HwqDetectFlash(Handle);
  HwqDebugPrint(kFlashOpenTrace, "Flash ID: %04X Size: %08X\n", flash.FlashId, flash.PhysicalSize);
  (void)_HwqTarvoProgramFlashOpcodes(Handle);
  (void)HwqUnmapAddress(mapped, physical, length);
  // The probe window is gone, and a stale pointer here would make the next call return early with
  // an address that is no longer mapped.
  flash.MappedWindow = nullptr;

  uint32_t size = flash.PhysicalSize;
  // The smaller of the two sizes is mapped: a 0x200000 part with a limit of 0x100000 gets a
  // 0x100000 window. PhysicalSize keeps the detected value.
  const uint32_t limit = FlashSizeLimit(Handle);
  if (limit < size) {
    HwqDebugPrint(kFlashOpenTrace,
                  "Physical flash size is larger than EEPROM setting - setting flash size to %d\n",
                  limit);
    size = limit;
  }
  length = size;
  mapped = nullptr;
  status = size != 0 ? HwqMmapAddress(&mapped, physical, &length) : HWQ_FLASH_DOES_NOT_EXIST;
  if (status == HWQ_SUCCESS) {
    flash.MappedWindow = mapped;
    flash.UsableSize = length;
  } else {
    flash.UsableSize = 0;
  }

  // Outside mode 4 the window is given up once the operations are installed. UsableSize then comes
  // from PhysicalSize, and when nonzero it also stops the next call from detecting again, except
  // in mode 2.
  if (type > HWQ_TARVO_T104 && mode != 4) {
    _HwqT106InstallFlashOperations(Handle);
    if (flash.MappedWindow != nullptr) (void)HwqUnmapAddress(flash.MappedWindow, physical, length);
    flash.MappedWindow = nullptr;
    flash.UsableSize = flash.PhysicalSize;
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoProgramFlashOpcodes(HWQ_ADAPTER_HANDLE Handle) {
  const HWQ_FLASH_PART& part = Handle->FlashInfo.PartInfo;
  // Types after T102 erase by the small sector and the earlier ones by the large sector, so the
  // low opcode byte depends on the type.
  const uint8_t low = Handle->MacType > HWQ_TARVO_T102 ? part.SmallSectorEraseOpcode
                                                       : part.LargeSectorEraseOpcode;
  const uint32_t value = uint32_t{part.ChipEraseOpcode} << 8 | low;
  // The chip-erase opcode sits in bits 8-15 and the sector opcode in bits 0-7, so 0xC7 and 0x20
  // make 0xC720. The register is written only when it differs.
  if (HwqReadMacRegister(Handle, kFlop) != value) {
    (void)HwqWriteMacRegister32(Handle, kFlop, value);
    HwqDebugPrint(HWQ_TARVO_TRACE_FLASH, "Wrote %X to FLOP register\n", value);
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoInitializeSerialFlashInterface(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_FLASH_INFO& flash = Handle->FlashInfo;
  flash.ClockRegister = 0;
  flash.ClockMask = 0;
  flash.ChipSelectMask = 0;
  flash.DataRegister = 0;
  flash.DataOutMask = 0;
  flash.DataInMask = 0;
  flash.DataInShift = 0;
  // The sequencer registers stay zero, since this description drives the part by its clock, select
  // and data bits in one register.
  flash.SequencerControlRegister = 0;
  flash.SequencerDataRegister = 0;
  flash.SequencerByteCountRegister = 0;
  flash.BeforeAccess = SerialBeginAccessRoutine;
  flash.AfterAccess = SerialEndAccessRoutine;
  const uint32_t fla = FlaRegister(Handle);
  flash.ClockRegister = fla;
  flash.ClockMask = kFlaClock;
  flash.ChipSelectMask = kFlaChipSelect;
  flash.DataRegister = fla;
  flash.DataOutMask = kFlaDataOut;
  flash.DataInMask = kFlaDataIn;
  // Shifting by 3 brings the data-in bit, mask 0x8, down to bit 0.
  flash.DataInShift = 3;
  return HWQ_SUCCESS;
}

void _HwqTarvoSerialFlashBeginAccess(HWQ_ADAPTER_HANDLE Handle) {
  const HWQ_STATUS owned = HwqAcquireFlashOwnership(Handle, 0);
  // An adapter with no ownership operation reports not implemented, which counts as permission to
  // go on.
  if (owned != HWQ_SUCCESS && owned != HWQ_NOT_IMPLEMENTED) return;
  const uint32_t fla = FlaRegister(Handle);
  (void)HwqWriteMacRegister32(Handle, fla, HwqReadMacRegister(Handle, fla) | kFlaRequest);
  // The grant is polled up to 10000 times at 100 microseconds, about one second in all.
  for (uint32_t i = 0; i < kGrantPolls; ++i) {
    if ((HwqReadMacRegister(Handle, fla) & kFlaGrant) != 0) break;
    HwqDelayMicroseconds(kGrantPollUs);
  }
  // Chip select high (deselected), data out low, clock low.
  uint32_t value = HwqReadMacRegister(Handle, fla);
  value = (value | kFlaChipSelect) & ~(kFlaDataOut | kFlaClock);
  (void)HwqWriteMacRegister32(Handle, fla, value);
}

// Undoes _HwqTarvoSerialFlashBeginAccess in reverse: the bus request is dropped while ownership is
// still held, and then ownership is released.
HWQ_STATUS _HwqTarvoSerialFlashEndAccess(HWQ_ADAPTER_HANDLE Handle) {
  const uint32_t fla = FlaRegister(Handle);
  (void)HwqWriteMacRegister32(Handle, fla, HwqReadMacRegister(Handle, fla) & ~kFlaRequest);
  return HwqReleaseFlashOwnership(Handle);
}

HWQ_STATUS _HwqTarvoGetMappedFlashAddress(HWQ_ADAPTER_HANDLE Handle, void** Address,
                                          uint64_t* Size) {
  if (!IsFlashHandle(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Address == nullptr) return HWQ_INVALID_PARAMETER;
  (void)_HwqTarvoInitializeFlash(Handle);
  const HWQ_FLASH_INFO& flash = Handle->FlashInfo;
  // A null window is normal where initialization left the flash to the host interface, so such
  // adapters have a size but no address to give.
  if (flash.FlashId == 0 || flash.UsableSize == 0 || flash.MappedWindow == nullptr)
    return HWQ_FLASH_DOES_NOT_EXIST;
  *Address = flash.MappedWindow;
  if (Size != nullptr) *Size = flash.UsableSize;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoGetFlashSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size) {
  if (!IsFlashHandle(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Size == nullptr) return HWQ_INVALID_PARAMETER;
  (void)_HwqTarvoInitializeFlash(Handle);
  *Size = Handle->FlashInfo.UsableSize;
  // The result is that of the name lookup for the detected id, not of the initialization. The size
  // has been stored by then even if the lookup fails.
  return NameStatus(Handle);
}

HWQ_STATUS _HwqTarvoGetFlashId(HWQ_ADAPTER_HANDLE Handle, uint16_t* Id) {
  if (!IsFlashHandle(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Id == nullptr) return HWQ_INVALID_PARAMETER;
  (void)_HwqTarvoInitializeFlash(Handle);
  *Id = Handle->FlashInfo.FlashId;
  return NameStatus(Handle);
}

HWQ_STATUS _HwqTarvoGetFlashInformation(HWQ_ADAPTER_HANDLE Handle, HWQ_FLASH_INFO* Info) {
  if (!IsFlashHandle(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Info == nullptr) return HWQ_INVALID_PARAMETER;
  (void)_HwqTarvoInitializeFlash(Handle);
  // This is a snapshot: its window pointer refers to the adapter's own mapping and is good only as
  // long as that mapping stays.
  std::memcpy(Info, &Handle->FlashInfo, sizeof(*Info));
  return NameStatus(Handle);
}

// The tests run in order and the first match wins: 2 when the present bit is clear, 0 when the
// host-interface bit is set, 1 when the firmware status reads as zero, and 4 otherwise.
uint32_t _HwqT106GetFlashMode(HWQ_ADAPTER_HANDLE Handle) {
  if ((HwqReadMacRegister(Handle, EecRegister(Handle)) & kEecFlashPresent) == 0) return 2;
  if ((HwqReadMacRegister(Handle, FlaRegister(Handle)) & kFlaHostIfMode) != 0) return 0;
  uint32_t firmware = 1;
  if (_HwqTarvoGetFirmwareStatus(Handle, &firmware) == HWQ_SUCCESS && firmware == 0) return 1;
  return 4;
}

HWQ_STATUS _HwqTarvoFlashWriteEnable(HWQ_ADAPTER_HANDLE Handle) {
  // Both bits of the field are cleared before one is set, so enable and disable never stand
  // together: 0x110 becomes 0x120. Bits outside the field are kept.
  const uint32_t eec = EecRegister(Handle);
  (void)HwqWriteMacRegister32(
      Handle, eec, (HwqReadMacRegister(Handle, eec) & ~kEecWriteEnableField) | kEecWriteEnable);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoFlashWriteDisable(HWQ_ADAPTER_HANDLE Handle) {
  const uint32_t eec = EecRegister(Handle);
  (void)HwqWriteMacRegister32(
      Handle, eec, (HwqReadMacRegister(Handle, eec) & ~kEecWriteEnableField) | kEecWriteDisable);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoAcquireFlashOwnership(HWQ_ADAPTER_HANDLE Handle, uint8_t) {
  tarvo_hw* hw = TarvoHw(Handle);
  for (uint32_t attempt = 0; attempt < kOwnershipAttempts; ++attempt) {
    // The busy bit is tested before the semaphore is asked for, so a running flash operation costs
    // an attempt without taking the semaphore. A missing operation fails each attempt too.
    if ((HwqReadMacRegister(Handle, FlaRegister(Handle)) & kFlaBusy) == 0 &&
        hw->mac.ops.acquire_swfw_sync != nullptr &&
        hw->mac.ops.acquire_swfw_sync(hw, kFlashSemaphoreMask) == TARVO_SUCCESS)
      return HWQ_SUCCESS;
    // Ten waits of 800 ms mean that a failing call blocks for about 8 seconds, the last wait
    // included.
    HwqDelayMilliseconds(kOwnershipRetryMs);
  }
  HwqDebugPrint(HWQ_TARVO_TRACE_FLASH, "Error: Unable to acquire SW semaphore\n");
  return HWQ_TIMEOUT_ERROR;
}

HWQ_STATUS _HwqTarvoReleaseFlashOwnership(HWQ_ADAPTER_HANDLE Handle) {
  tarvo_hw* hw = TarvoHw(Handle);
  if (hw->mac.ops.release_swfw_sync != nullptr)
    hw->mac.ops.release_swfw_sync(hw, kFlashSemaphoreMask);
  return HWQ_SUCCESS;
}

uint32_t _HwqTarvoGetEepromFlashSize(HWQ_ADAPTER_HANDLE Handle) {
  const HWQ_MAC_TYPE type = Handle->MacType;
  if (type == HWQ_TARVO_T101 || type == HWQ_TARVO_T102) {
    if (HwqVerifyEepromChecksum(Handle) != HWQ_SUCCESS) return 0x10000;
    // Word 6 holds the start of a block and the size word is the eighth in it: a pointer of 0x20
    // leads to word 0x27.
    const uint16_t word = TarvoDeviceEepromWord(Handle, TarvoDeviceEepromWord(Handle, 6) + 7u);
    uint32_t size = SizeOfCode(word >> 8);
    if (type == HWQ_TARVO_T102 && (word & 0x2000) == 0 && size > 0x20000) size -= 0x20000;
    return size;
  }
  if (type >= HWQ_TARVO_T104) {
    // From T104 on the size code comes from word 0, without the checksum test made for the older
    // types.
    uint32_t size = SizeOfCode(TarvoDeviceEepromWord(Handle, 0) >> 8);
    if (type > HWQ_TARVO_T104 && (HwqReadMacRegister(Handle, kFlashSizeT106) & 0x4) == 0)
      size = size > 0x40000 ? size - 0x40000 : 0;
    if (type == HWQ_TARVO_T104) {
      const uint16_t word = TarvoDeviceEepromWord(Handle, TarvoDeviceEepromWord(Handle, 6) + 7u);
      if ((word & 0x2000) == 0 && size > 0x20000) size -= 0x20000;
    }
    return size;
  }
  return 0x10000;
}

}  // extern "C"
