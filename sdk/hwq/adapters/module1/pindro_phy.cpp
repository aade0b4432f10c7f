// The 10/100 family's PHY access through the MDI control register: one MDI operation, the PHY
// register slots, the PHY identifier and the PHY-based MAC types, and the MDI/MDI-X set-up.
#include "pindro_module.h"

namespace {

// Bits 26, 27 and 28 of the MDI register, just above the PHY address in bits 21 to 25, the
// register number in bits 16 to 20 and the data in bits 0 to 15.
constexpr uint32_t kPhyWrite = 0x04000000, kPhyRead = 0x08000000, kPhyReady = 1u << 28;
// With 20 microseconds before each poll, an operation is given up after about 2 ms.
constexpr uint32_t kPhyPolls = 100;

struct PhyMacType {
  uint32_t id;
  HWQ_MAC_TYPE type;
};
// Ids are matched on all 32 bits. Type 0 stands for no match in the search, so no row may use it.
constexpr PhyMacType kPhyMacTypes[] = {
    {0x00154061, 0x1000E}, {0x004DD061, 0x1000E}, {0x031002A8, 0x1000E},
    {0x032002A8, 0x1000F}, {0x033002A8, 0x10010},
};

}  // namespace

// Both ids also map to type 0x1000E, but so does 0x031002A8, so the MAC type cannot replace this
// test.
bool _HwqPindroIsGroupAPhy(uint32_t PhyId) {
  return PhyId == 0x00154061 || PhyId == 0x004DD061;
}

extern "C" {

// Builds the operation in one word: reading register 2 of PHY 1 writes 0x08000000 | 0x00020000 |
// 0x00200000 = 0x08220000. The masks keep an oversized register or PHY number out of the
// neighbouring fields. After a timeout, which is traced, the result is the low half of the last
// value polled.
uint16_t _HwqPindroMdioCtrl(HWQ_ADAPTER_HANDLE Handle, uint32_t PhyAddress, uint32_t Opcode,
                            uint32_t Register, uint16_t Data) {
  (void)HwqWriteMacRegister32(Handle, HWQ_PINDRO_MDI,
                              Opcode | Data | (Register & 0x1F) << 16 | (PhyAddress & 0x1F) << 21);
  uint32_t value = 0;
  bool ready = false;
  for (uint32_t i = 0; i < kPhyPolls; ++i) {
    HwqDelayMicroseconds(20);
    (void)HwqReadMacRegister32(Handle, HWQ_PINDRO_MDI, &value);
    if (value & kPhyReady) {
      ready = true;
      break;
    }
  }
  if (!ready) HwqDebugPrint(HWQ_PINDRO_TRACE, "_HwqPindroMdioCtrl: PHY operation timed out!!!\n");
  // The cast keeps the data in bits 0 to 15 and drops the ready flag and the other fields.
  return static_cast<uint16_t>(value);
}

uint32_t _HwqPindroGetPhyAddress(HWQ_ADAPTER_HANDLE Handle) {
  return _HwqPindroIsFibre(Handle) ? 0 : 1;
}

HWQ_STATUS _HwqPindroReadPhyRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                       uint16_t* Value) {
  if (!HwqIsHandleValid(Handle, __FILE__, __LINE__) || Value == nullptr)
    return HWQ_INVALID_PARAMETER;
  *Value = _HwqPindroMdioCtrl(Handle, _HwqPindroGetPhyAddress(Handle), kPhyRead, Register, 0);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqPindroWritePhyRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                        uint16_t Value) {
  if (!HwqIsHandleValid(Handle, __FILE__, __LINE__)) return HWQ_INVALID_PARAMETER;
  (void)_HwqPindroMdioCtrl(Handle, _HwqPindroGetPhyAddress(Handle), kPhyWrite, Register, Value);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqPindroGetPhyId(HWQ_ADAPTER_HANDLE Handle, uint32_t* PhyId) {
  if (!HwqIsHandleValid(Handle, __FILE__, __LINE__) || PhyId == nullptr)
    return HWQ_INVALID_PARAMETER;
  // Registers 2 and 3 are the standard PHY identifier pair: 0x0015 and 0x4061 give 0x00154061.
  uint16_t high = 0, low = 0;
  (void)HwqReadPhyRegister16(Handle, 2, &high);
  (void)HwqReadPhyRegister16(Handle, 3, &low);
  *PhyId = uint32_t{high} << 16 | low;
  return HWQ_SUCCESS;
}

bool _HwqPindroGetMacTypeFromPhy(HWQ_ADAPTER_HANDLE Handle, HWQ_MAC_TYPE* MacType) {
  uint16_t value = 0;
  // Bit 15 of register 27 must be set before the id is looked up; on this exit MacType is left
  // unwritten.
  if (HwqReadPhyRegister16(Handle, 27, &value) != HWQ_SUCCESS || (value & 0x8000) == 0)
    return false;
  uint32_t id = 0;
  (void)HwqGetPhyId(Handle, &id);
  HWQ_MAC_TYPE type = 0;
  for (const PhyMacType& row : kPhyMacTypes)
    if (row.id == id) type = row.type;
  // An unlisted id stores 0 here and returns false.
  if (MacType != nullptr) *MacType = type;
  return type != 0;
}

void _HwqPindroSetupMdiMdix(HWQ_ADAPTER_HANDLE Handle) {
  if (Handle->RevisionId < 0x0F) return;
  uint16_t word3 = 0, reg28 = 0;
  (void)HwqReadEeprom16(Handle, 3, &word3);
  (void)HwqReadPhyRegister16(Handle, 28, &reg28);
  // Copies bit 7 of EEPROM word 3 and keeps the other bits of register 28: 0x0001 with word 0x0080
  // becomes 0x0081, and 0x0081 with word 0x0000 becomes 0x0001.
  reg28 = static_cast<uint16_t>((reg28 & ~0x80) | (word3 & 0x80));
  (void)HwqWritePhyRegister16(Handle, 28, reg28);
}

}  // extern "C"
