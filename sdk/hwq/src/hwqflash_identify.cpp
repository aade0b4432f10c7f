// Flash part identification: the JEDEC identification command with its refinements, the three
// older identification commands, detection, and parallel (JEDEC autoselect) identification.
#include "hwqflash.h"

namespace {

// The size a JEDEC answer gives for a row whose size is 0. A capacity byte of 32 or more
// names no size this library can hold: the size is unknown (0).
uint32_t SizeFromCapacity(uint8_t manufacturer, uint8_t capacity) {
  if (manufacturer == 0x1F) return static_cast<uint32_t>(capacity) * 0x20000u;
  return capacity < 32 ? (1u << capacity) : 0;
}

// One older identification frame: the opcode, optionally three zero bytes, a 16-bit answer.
uint16_t LegacyId(HWQ_ADAPTER_HANDLE handle, uint8_t opcode, bool address) {
  _HwqSerialFlashSetChipSelect(handle, 0);
  _HwqSerialFlashShiftOutByte(handle, opcode);
  if (address) _HwqSerialFlashShiftOutAddress(handle, 0);
  const uint16_t id = _HwqSerialFlashReadId(handle);
  _HwqSerialFlashSetChipSelect(handle, 1);
  return id;
}

}  // namespace

extern "C" {

bool _HwqSerialFlashReadJedecId(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size, uint16_t* FlashId,
                                const HWQ_FLASH_PART** Row) {
  _HwqSerialFlashBeforeAccess(Handle);
  _HwqSerialFlashSetChipSelect(Handle, 0);
  _HwqSerialFlashShiftOutByte(Handle, 0x9F);
  const uint8_t manufacturer = _HwqSerialFlashShiftInByte(Handle, 1);
  const uint8_t deviceType = _HwqSerialFlashShiftInByte(Handle, 0);
  const uint8_t capacity = _HwqSerialFlashShiftInByte(Handle, 0);
  _HwqSerialFlashSetChipSelect(Handle, 1);
  _HwqSerialFlashAfterAccess(Handle);

  uint16_t id = static_cast<uint16_t>(manufacturer << 8 | deviceType);
  const HWQ_FLASH_PART* row = nullptr;
  bool matched = HwqGetFlashPartInfo(&id, &row);
  // Family ids that the capacity byte refines into a part.
  if (matched && id == 0x2020) {
    if (capacity == 0x10) {
      id = 0x20FC;
    } else if (capacity == 0x11) {
      id = 0x20FD;
    } else if (capacity >= 0x12 && capacity <= 0x17) {
      id = 0x20FE;
    }
    matched = HwqGetFlashPartInfo(&id, &row);
  } else if (matched && id == 0x2080) {
    if (capacity == 0x15) id = 0x20FB;
    matched = HwqGetFlashPartInfo(&id, &row);
  }
  const uint32_t size = row->Size != 0 ? row->Size : SizeFromCapacity(manufacturer, capacity);
  if (Size != nullptr) *Size = size;
  if (FlashId != nullptr) *FlashId = id;
  if (Row != nullptr) *Row = row;
  return matched;
}

bool _HwqSerialFlashReadLegacyId(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size, uint16_t* FlashId,
                                 const HWQ_FLASH_PART** Row) {
  struct Command {
    uint8_t Opcode;
    bool Address;
  };
  static const Command kCommands[] = {{0x90, true}, {0xAB, true}, {0x15, false}};
  _HwqSerialFlashBeforeAccess(Handle);
  const HWQ_FLASH_PART* row = nullptr;
  uint16_t id = 0;
  bool matched = false;
  for (const Command& command : kCommands) {
    id = LegacyId(Handle, command.Opcode, command.Address);
    if (HwqGetFlashPartInfo(&id, &row)) {
      matched = true;
      break;
    }
  }
  _HwqSerialFlashAfterAccess(Handle);
  if (!matched) return false;
  if (Size != nullptr) *Size = row->Size;
  if (FlashId != nullptr) *FlashId = id;
  if (Row != nullptr) *Row = row;
  return true;
}

HWQ_STATUS HwqDetectFlash(HWQ_ADAPTER_HANDLE Handle) {
  if (!HwqIsHandleValid(Handle, __FILE__, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  uint32_t size = 0;
  uint16_t id = HWQ_GENERIC_FLASH_ID;
  const HWQ_FLASH_PART* row = nullptr;
  if (_HwqSerialFlashReadJedecId(Handle, &size, &id, &row) ||
      _HwqSerialFlashReadLegacyId(Handle, &size, &id, &row)) {
    return HwqSetFlashInformation(Handle, row, size);
  }
  // The failed look-up left the generic id; the rest of the part information stays as it was.
  Handle->FlashInfo.FlashId = HWQ_GENERIC_FLASH_ID;
  Handle->FlashInfo.PartInfo.Id = HWQ_GENERIC_FLASH_ID;
  return HWQ_FLASH_DOES_NOT_EXIST;
}

HWQ_STATUS _HwqGetFlashIdAndSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size, uint16_t* FlashId) {
  if (!HwqIsHandleValid(Handle, __FILE__, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Size == nullptr || FlashId == nullptr) return HWQ_INVALID_PARAMETER;
  HwqDebugPrint(0x10200, "Entering _HwqGetFlashIdAndSize - Issuing Parallel Flash ID Command\n");
  (void)HwqFlashWriteEnable(Handle);
  (void)HwqWriteFlash8(Handle, 0x5555, 0xAA);
  (void)HwqWriteFlash8(Handle, 0x2AAA, 0x55);
  (void)HwqWriteFlash8(Handle, 0x5555, 0x90);
  HwqDelayMicroseconds(10);
  uint8_t manufacturer = 0;
  uint8_t device = 0;
  (void)HwqReadFlash8(Handle, 0, &manufacturer);
  (void)HwqReadFlash8(Handle, 1, &device);
  const uint16_t id = static_cast<uint16_t>(manufacturer << 8 | device);
  // Back to reading the array.
  (void)HwqWriteFlash8(Handle, 0x5555, 0xAA);
  (void)HwqWriteFlash8(Handle, 0x2AAA, 0x55);
  (void)HwqWriteFlash8(Handle, 0x5555, 0xF0);
  HwqDelayMicroseconds(10);
  (void)HwqFlashWriteDisable(Handle);
  const uint32_t size = _HwqGetParallelFlashSize(id);
  if (size == 0) HwqDebugPrint(0x80000, "Flash ID 0x%04x not recognized\n", id);
  *FlashId = id;
  *Size = size;
  return HWQ_SUCCESS;
}

}  // extern "C"
