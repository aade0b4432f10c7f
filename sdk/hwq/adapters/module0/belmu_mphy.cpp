// The G130's mPHY: register access through the MAC's mPHY control register, the GbE-mode and
// loopback sequences, and the settings script that the NVM carries for the mPHY.
#include "belmu_link.h"
#include "shared/sorvel_phy.h"

namespace {

// The settings script also uses this value as an address: a record that names it triggers the
// control register write.
constexpr uint32_t kMphyAccessEnable = 0x50000000;  // written to the mPHY control register
constexpr uint16_t kAddressRecord = 9, kDataRecord = 900;

bool IsValidMphyHandle(HWQ_ADAPTER_HANDLE handle, uint32_t line) {
  return HwqIsHandleValid(handle, "belmu_mphy", line);
}

}  // namespace

extern "C" {

// Only the low 16 bits of the 32-bit result reach the caller, and Value is left untouched on
// failure.
HWQ_STATUS _HwqBelmuReadMphyRegister(HWQ_ADAPTER_HANDLE Handle, uint32_t Address, uint16_t* Value) {
  if (!IsValidMphyHandle(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t data = 0;
  if (sorvel_read_phy_reg_mphy(BelmuHw(Handle), Address, &data) != SORVEL_SUCCESS) {
    HwqDebugPrint(0xC0, "Could not read mPHY data\n");
    return HWQ_MPHY_READ_FAILED;
  }
  *Value = static_cast<uint16_t>(data);  // the slot's record holds the low half
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuWriteMphyRegister(HWQ_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t Value,
                                      uint8_t Option) {
  if (!IsValidMphyHandle(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (sorvel_write_phy_reg_mphy(BelmuHw(Handle), Address, Value, Option != 0) != SORVEL_SUCCESS) {
    HwqDebugPrint(0x140, "Could not write mPHY data\n");
    return HWQ_MPHY_WRITE_FAILED;
  }
  return HWQ_SUCCESS;
}

// Each step runs only if the one before it succeeded, so the first failure is what the caller
// gets. Writes already made stay in place.
HWQ_STATUS _HwqBelmuSetMphyGbeMode(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_STATUS status = HwqWriteMphyRegister(Handle, 0x40000015, 0x13061A20, 0);
  if (status == HWQ_SUCCESS) status = HwqWriteMphyRegister(Handle, 0x40000024, 0x1E00001C, 0);
  if (status == HWQ_SUCCESS) status = HwqWriteMacRegister32(Handle, 0x24, kMphyAccessEnable);
  return status;
}

// Builds on GbE mode, which has to succeed first. The control register is then written again after
// the extra mPHY write.
HWQ_STATUS _HwqBelmuSetMphyLoopback(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_STATUS status = HwqSetMphyGbeMode(Handle);
  if (status == HWQ_SUCCESS) status = HwqWriteMphyRegister(Handle, 0x40000004, 0x600770, 0);
  if (status == HWQ_SUCCESS) status = HwqWriteMacRegister32(Handle, 0x24, kMphyAccessEnable);
  return status;
}

HWQ_STATUS _HwqBelmuLoadMphySettingsFromNvm(HWQ_ADAPTER_HANDLE Handle) {
  if (!IsValidMphyHandle(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  uint16_t pointer = 0;
  HWQ_STATUS status = HwqReadEeprom16(Handle, 0x27, &pointer);
  if (status != HWQ_SUCCESS) return status;
  // An NVM without a script holds 0 or 0xFFFF here, which counts as success with nothing to load.
  if (pointer == 0 || pointer == 0xFFFF) return HWQ_SUCCESS;
  uint16_t length = 0;
  status = HwqReadEeprom16(Handle, pointer, &length);
  if (status != HWQ_SUCCESS) return status;
  // Records start two words after the length word's address. With pointer 0x100 and length 6, end
  // is 0x108 and the records start at 0x102 and 0x105. The sum is 32 bits wide so that it cannot
  // wrap.
  const uint32_t end = uint32_t{pointer} + length + 2;
  uint32_t address = 0;
  uint8_t option = 0;
  bool have_address = false;
  // The second condition keeps all three words of a record within 16-bit word addresses.
  for (uint32_t word = uint32_t{pointer} + 2; word < end && word + 2 < 0x10000; word += 3) {
    uint16_t record[3] = {};
    for (uint32_t i = 0; i < 3; ++i) {
      status = HwqReadEeprom16(Handle, word + i, &record[i]);
      if (status != HWQ_SUCCESS) return status;
    }
    if (have_address) {
      // The record after an address record carries its data.
      have_address = false;
      // Whatever its tag, this record uses up the pending address; without the data tag nothing is
      // written.
      if (record[0] == kDataRecord) {
        const uint32_t value = uint32_t{record[2]} << 16 | record[1];
        status = HwqWriteMphyRegister(Handle, address, value, option);
        if (status != HWQ_SUCCESS) return status;
      }
      continue;
    }
    if (record[0] != kAddressRecord) continue;
    address = uint32_t{record[2]} << 16 | record[1];
    option = 1;
    // A low half with its top two bits set selects option 0, and those bits are not part of the
    // address. The record {9, 0xC015, 0x4000} gives address 0x40000015 with option 0; {9, 0x0015,
    // 0x4000} gives the same address with option 1.
    if (record[1] >= 0xC000) {
      address &= ~0xC000u;
      option = 0;
    }
    if (address == kMphyAccessEnable) (void)HwqWriteMacRegister32(Handle, 0x24, kMphyAccessEnable);
    have_address = true;
  }
  return HWQ_SUCCESS;
}

}  // extern "C"
