// The bit-banged serial flash bus that a family describes in HWQ_FLASH_INFO: clocking, chip
// select, data bits, and the small transactions built on them (status read, write enable and
// disable, identification read, status-register write and unlock).
//
// Every clock edge is a read-modify-write of the whole register followed by a 1-microsecond
// delay. A part drives the first bit of an answer right after the last falling clock edge of
// the command, so the first bit of every answer is sampled without an extra clock.
#include "hwqflash.h"

namespace {

void SetRegisterBits(HWQ_ADAPTER_HANDLE handle, uint32_t offset, uint32_t mask, bool on) {
  uint32_t value = 0;
  (void)HwqReadMacRegister32(handle, offset, &value);
  (void)HwqWriteMacRegister32(handle, offset, on ? (value | mask) : (value & ~mask));
}

}  // namespace

extern "C" {

void _HwqSerialFlashRaiseClock(HWQ_ADAPTER_HANDLE Handle) {
  SetRegisterBits(Handle, Handle->FlashInfo.ClockRegister, Handle->FlashInfo.ClockMask, true);
  HwqDelayMicroseconds(1);
}

void _HwqSerialFlashLowerClock(HWQ_ADAPTER_HANDLE Handle) {
  SetRegisterBits(Handle, Handle->FlashInfo.ClockRegister, Handle->FlashInfo.ClockMask, false);
  HwqDelayMicroseconds(1);
}

void _HwqSerialFlashSetChipSelect(HWQ_ADAPTER_HANDLE Handle, uint8_t Value) {
  SetRegisterBits(Handle, Handle->FlashInfo.ClockRegister, Handle->FlashInfo.ChipSelectMask,
                  Value != 0);
}

void _HwqSerialFlashSetDataOut(HWQ_ADAPTER_HANDLE Handle, uint8_t Value) {
  SetRegisterBits(Handle, Handle->FlashInfo.DataRegister, Handle->FlashInfo.DataOutMask,
                  Value != 0);
}

uint8_t _HwqSerialFlashGetDataIn(HWQ_ADAPTER_HANDLE Handle) {
  const HWQ_FLASH_INFO& flash = Handle->FlashInfo;
  uint32_t value = 0;
  (void)HwqReadMacRegister32(Handle, flash.DataRegister, &value);
  return static_cast<uint8_t>(((value & flash.DataInMask) >> (flash.DataInShift & 31)) & 1);
}

void _HwqSerialFlashShiftOutBit(HWQ_ADAPTER_HANDLE Handle, uint8_t Bit) {
  _HwqSerialFlashSetDataOut(Handle, Bit);
  _HwqSerialFlashRaiseClock(Handle);
  _HwqSerialFlashLowerClock(Handle);
}

uint8_t _HwqSerialFlashShiftInBit(HWQ_ADAPTER_HANDLE Handle) {
  _HwqSerialFlashRaiseClock(Handle);
  _HwqSerialFlashLowerClock(Handle);
  return _HwqSerialFlashGetDataIn(Handle);
}

void _HwqSerialFlashShiftOutByte(HWQ_ADAPTER_HANDLE Handle, uint8_t Byte) {
  for (int bit = 7; bit >= 0; --bit) {
    _HwqSerialFlashShiftOutBit(Handle, static_cast<uint8_t>((Byte >> bit) & 1));
  }
}

void _HwqSerialFlashShiftOutAddress(HWQ_ADAPTER_HANDLE Handle, uint32_t Address) {
  _HwqSerialFlashShiftOutByte(Handle, static_cast<uint8_t>(Address >> 16));
  _HwqSerialFlashShiftOutByte(Handle, static_cast<uint8_t>(Address >> 8));
  _HwqSerialFlashShiftOutByte(Handle, static_cast<uint8_t>(Address));
}

uint8_t _HwqSerialFlashShiftInByte(HWQ_ADAPTER_HANDLE Handle, uint8_t FirstOfAnswer) {
  uint8_t byte = 0;
  for (int bit = 0; bit < 8; ++bit) {
    const uint8_t in = (bit == 0 && FirstOfAnswer) ? _HwqSerialFlashGetDataIn(Handle)
                                                   : _HwqSerialFlashShiftInBit(Handle);
    byte = static_cast<uint8_t>(byte << 1 | in);
  }
  return byte;
}

uint8_t _HwqSerialFlashReadStatus(HWQ_ADAPTER_HANDLE Handle) {
  _HwqSerialFlashSetChipSelect(Handle, 0);
  _HwqSerialFlashShiftOutByte(Handle, 0x05);
  const uint8_t status = _HwqSerialFlashShiftInByte(Handle, 1);
  _HwqSerialFlashSetChipSelect(Handle, 1);
  return status;
}

void _HwqSerialFlashWriteEnable(HWQ_ADAPTER_HANDLE Handle) {
  for (int frame = 0; frame < 2; ++frame) {
    _HwqSerialFlashSetChipSelect(Handle, 0);
    _HwqSerialFlashShiftOutByte(Handle, 0x06);
    _HwqSerialFlashSetChipSelect(Handle, 1);
  }
}

void _HwqSerialFlashWriteDisable(HWQ_ADAPTER_HANDLE Handle) {
  _HwqSerialFlashSetChipSelect(Handle, 0);
  _HwqSerialFlashShiftOutByte(Handle, 0x04);
  _HwqSerialFlashSetChipSelect(Handle, 1);
}

uint16_t _HwqSerialFlashReadId(HWQ_ADAPTER_HANDLE Handle) {
  const uint8_t high = _HwqSerialFlashShiftInByte(Handle, 1);
  const uint8_t low = _HwqSerialFlashShiftInByte(Handle, 0);
  return static_cast<uint16_t>(high << 8 | low);
}

void _HwqSerialFlashBeforeAccess(HWQ_ADAPTER_HANDLE Handle) {
  if (Handle->FlashInfo.BeforeAccess != nullptr) Handle->FlashInfo.BeforeAccess(Handle);
}

void _HwqSerialFlashAfterAccess(HWQ_ADAPTER_HANDLE Handle) {
  if (Handle->FlashInfo.AfterAccess != nullptr) Handle->FlashInfo.AfterAccess(Handle);
}

HWQ_STATUS _HwqSerialFlashWriteStatusRegister(HWQ_ADAPTER_HANDLE Handle, uint8_t Unlock) {
  if (!HwqIsHandleValid(Handle, __FILE__, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  HwqDebugPrint(0x10200, "Entering _HwqSerialFlashWriteStatusRegister - writing status register\n");
  // Auto-address-increment parts enable status writes with their own opcode.
  _HwqSerialFlashSetChipSelect(Handle, 0);
  _HwqSerialFlashShiftOutByte(Handle, Handle->FlashInfo.PartInfo.Kind == 1 ? 0x50 : 0x06);
  _HwqSerialFlashSetChipSelect(Handle, 1);
  _HwqSerialFlashSetChipSelect(Handle, 0);
  _HwqSerialFlashShiftOutByte(Handle, 0x01);
  // 0x02: every protection bit clear; 0xBE: protection and status-write protection set.
  _HwqSerialFlashShiftOutByte(Handle, Unlock == 1 ? 0x02 : 0xBE);
  _HwqSerialFlashSetChipSelect(Handle, 1);
  return HWQ_SUCCESS;
}

void _HwqSerialFlashUnlock(HWQ_ADAPTER_HANDLE Handle) {
  if (Handle == nullptr || Handle->FlashInfo.PartInfo.UnlockFlag != 1) return;
  _HwqSerialFlashBeforeAccess(Handle);
  (void)_HwqSerialFlashWriteStatusRegister(Handle, 1);
  _HwqSerialFlashAfterAccess(Handle);
  HwqDelayMilliseconds(10);
}

}  // extern "C"
