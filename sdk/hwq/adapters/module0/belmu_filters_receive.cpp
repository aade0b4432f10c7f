// The receive filter: receive addresses, VLAN filtering, promiscuous modes, bad-packet storing,
// virtualization pools and the two-queue mode of the G127.
#include "belmu_access.h"
#include "belmu_filters.h"
#include "shared/sorvel_api.h"
#include "shared/sorvel_mac_generic.h"
#include "shared/sorvel_osdep.h"

namespace {

// Controls which frames the gigabit adapter accepts and how they are spread over pools and queues.
// The receive-address entries are shared state: one routine stores addresses there, virtualization
// adds pool and valid bits to the same high registers, and the read routine decodes both. VLAN
// filtering, promiscuous mode and bad-packet storing each change their own bits of the receive
// control register and must preserve the others. Multiple-queue set-up works on FIFO sizes and
// descriptor types before it selects queues.
constexpr uint32_t kDeviceControl = 0x0000, kFiltersExtendedControl = 0x0018;
constexpr uint32_t kVlanFilterTable = 0x5600;
constexpr uint32_t kAddressValid = 0x80000000;

// Entry i's low register; the high one follows it.
uint32_t AddressLow(uint32_t index) {
  // The entries lie in two banks with a gap between them: entry 15 is at 0x5478, entry 16 at
  // 0x54E0.
  return index < 16 ? 0x5400 + 8 * index : 0x5460 + 8 * index;
}

// The shared code's receive-address entry count, which slot GetReceiveAddressCount reports.
uint32_t EntryCount(HWQ_ADAPTER_HANDLE handle) {
  return BelmuHw(handle)->mac.rar_entry_count;
}

// Never returns 0, so virtualization set-up can divide by it.
uint32_t PoolCount(uint32_t id) {
  if (id == BELMU_ID_H121) return 2;
  if (id == BELMU_ID_G126) return 4;
  if (id == BELMU_ID_G127) return 8;
  if (id == BELMU_ID_G128 || id == BELMU_ID_G129 || id == BELMU_ID_G130) return 8;
  return 1;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqBelmuSetReceiveAddress(HWQ_ADAPTER_HANDLE Handle, uint8_t* Address, uint32_t Index) {
  if (!HwqIsHandleValid(Handle, "belmu_i", __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Address == nullptr || Index >= EntryCount(Handle)) return HWQ_INVALID_PARAMETER;
  (void)sorvel_rar_set(BelmuHw(Handle), Address, Index);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuGetReceiveAddress(HWQ_ADAPTER_HANDLE Handle, uint32_t Index, uint8_t* Address,
                                      uint64_t* Pool, uint8_t* Valid) {
  if (!HwqIsHandleValid(Handle, "belmu_i", __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Address == nullptr || Index >= EntryCount(Handle)) return HWQ_INVALID_PARAMETER;
  const uint32_t low = BelmuReadReg(Handle, AddressLow(Index));
  const uint32_t high = BelmuReadReg(Handle, AddressLow(Index) + 4);
  // The address is stored lowest byte first: 00:11:22:33:44:55 reads as 0x33221100 here, with
  // 0x5544 in the low half of the high register.
  for (unsigned i = 0; i < 4; ++i) Address[i] = static_cast<uint8_t>(low >> (8 * i));
  Address[4] = static_cast<uint8_t>(high);
  Address[5] = static_cast<uint8_t>(high >> 8);
  const uint32_t field = (high >> 18) & 0xFF;
  if (Pool != nullptr) {
    // Above id 61 the field is taken as a bit mask and the highest set bit is reported: 0x05 gives
    // pool 2. An empty mask gives 0, the same answer as pool 0. Lower ids return the field
    // unchanged.
    if (BelmuId(Handle) > 61) {
      uint64_t highest = 0;
      for (uint32_t bit = 0; bit < 8; ++bit)
        if (field >> bit & 1) highest = bit;
      *Pool = highest;
    } else {
      *Pool = field;
    }
  }
  if (Valid != nullptr) *Valid = (high & kAddressValid) != 0 ? 1 : 0;
  return HWQ_SUCCESS;
}

bool _HwqBelmuIsVlanEnabled(HWQ_ADAPTER_HANDLE Handle, uint32_t VlanId) {
  if (BelmuContext(Handle) == nullptr) return false;
  // Chipset parts answer true without a table lookup, matching the set-up routine, which never
  // fills a table for them.
  if (BelmuIsChipsetLan(BelmuId(Handle))) return true;
  // One bit per VLAN, 32 to a register: VLAN 100 is bit 4 of the register at 0x560C. The mask
  // keeps larger ids inside the 128 words.
  uint32_t reg = kVlanFilterTable + 4 * ((VlanId >> 5) & 0x7F);
  if (BelmuHw(Handle)->mac.type < 2) reg = sorvel_translate_register_g101(reg);
  return (BelmuReadReg(Handle, reg) >> (VlanId & 31) & 1) != 0;
}

HWQ_STATUS _HwqBelmuSetupVlanFiltering(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  if (!HwqIsHandleValid(Handle, "belmu_i", __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  const uint32_t id = BelmuId(Handle);
  // Chipset parts get this control bit too, but stop before the filter table.
  BelmuModifyReg(Handle, kDeviceControl, Enable ? 0 : 1u << 30, Enable ? 1u << 30 : 0);
  if (BelmuIsChipsetLan(id)) return HWQ_SUCCESS;
  if (Enable) {
    BelmuModifyReg(Handle, BELMU_REG_RCTL, 1u << 19, 1u << 18);
    sorvel_hw* hw = BelmuHw(Handle);
    for (uint32_t word = 0; word < 128; ++word) sorvel_write_vfta_generic(hw, word, 0xFFFFFFFF);
    // Must follow the loop, which opens every word. This closes VLANs 32 to 63, and the next write
    // leaves only the odd ids from 4065 to 4095 open in the last word.
    sorvel_write_vfta_generic(hw, 1, 0);
    sorvel_write_vfta_generic(hw, 127, 0xAAAAAAAA);
  } else {
    BelmuModifyReg(Handle, BELMU_REG_RCTL, 1u << 18, 0);
    sorvel_clear_vfta(BelmuHw(Handle));
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuSetPromiscuousMode(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode) {
  if (!HwqIsHandleValid(Handle, "belmu_i", __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  // All three mode bits are cleared first, so the modes replace each other: mode 5 sets bits 15
  // and 3, and mode 0 turns all three off.
  uint32_t rctl = BelmuReadReg(Handle, BELMU_REG_RCTL) & ~((1u << 15) | (1u << 4) | (1u << 3));
  if (Mode & 4) rctl |= 1u << 15;
  if (Mode & 2) rctl |= 1u << 4;
  if (Mode & 1) rctl |= 1u << 3;
  BelmuWriteReg(Handle, BELMU_REG_RCTL, rctl);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuSetStoreBadPacket(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  if (!HwqIsHandleValid(Handle, "belmu_i", __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  BelmuModifyReg(Handle, BELMU_REG_RCTL, Enable ? 0 : 0x4, Enable ? 0x4 : 0);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuGetPoolConfiguration(HWQ_ADAPTER_HANDLE Handle, uint32_t* Pools,
                                         uint32_t* QueuesPerPool, uint8_t* MaskMode) {
  // Works from the device id alone, and null outputs are simply skipped.
  const uint32_t id = BelmuId(Handle);
  if (Pools != nullptr) *Pools = PoolCount(id);
  if (QueuesPerPool != nullptr) *QueuesPerPool = id == BELMU_ID_H121 || id == BELMU_ID_G127 ? 2 : 1;
  if (MaskMode != nullptr) *MaskMode = id == BELMU_ID_H121 || id == BELMU_ID_G127 ? 0 : 1;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuSetupVirtualization(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  if (!HwqIsHandleValid(Handle, "belmu_i", __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  const uint32_t id = BelmuId(Handle);
  if (!Enable) {
    // The mode field is two bits wide on H121 and three elsewhere. Pool bits in the address
    // entries are left alone.
    BelmuModifyReg(Handle, BELMU_REG_MRQC, id == BELMU_ID_H121 ? 0x3 : 0x7, 0);
    return HWQ_SUCCESS;
  }
  if (id == BELMU_ID_H121) {
    BelmuModifyReg(Handle, BELMU_REG_MRQC, 0x3, 0x2);
  } else {
    BelmuModifyReg(Handle, BELMU_REG_MRQC, 0x7, 0x3);
    BelmuWriteReg(Handle, 0x581C, 0);
  }
  const uint32_t pools = PoolCount(id);
  const uint32_t entries = EntryCount(Handle);
  for (uint32_t i = 0; i < entries; ++i) {
    // Entries are dealt out to the pools in turn: with 8 pools, entry 9 belongs to pool 1.
    const uint32_t p = i % pools;
    // G126 and H121 store the pool as a number, the others as a mask: pool 2 is 0x80000 in the
    // first form and 0x100000 in the second.
    const uint32_t bits = id == BELMU_ID_G126 || id == BELMU_ID_H121 ? p << 18 : 1u << (p + 18);
    if (id >= BELMU_ID_G126 || id == BELMU_ID_H121)
      BelmuModifyReg(Handle, AddressLow(i) + 4, 0, bits | kAddressValid);
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuSetupMultipleQueues(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable, void* Count) {
  if (!HwqIsHandleValid(Handle, "belmu_i", __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  const uint32_t count = 2;
  // Count must point to a 32-bit integer; it receives 2 even when the call disables the mode or
  // the id is not G127.
  if (Count != nullptr) *static_cast<uint32_t*>(Count) = count;
  // Ids other than G127 take the disabling path even when enabling is asked for, and still get
  // success.
  if (!Enable || BelmuId(Handle) != BELMU_ID_G127) {
    (void)HwqFreeReceiveResources(Handle);
    (void)HwqSetCurrentTxQueue(Handle, 0);
    (void)HwqSetCurrentRxQueue(Handle, 0);
    return HWQ_SUCCESS;
  }
  HwqDebugPrint(0x18, "Setting TX FIFO size to 2 buffers of 20K\n");
  // Each half of the word holds one buffer's size in K: 0x14 is 20, and 0x20 in the receive
  // register is 32.
  BelmuWriteReg(Handle, 0x3404, 0x140014);
  HwqDebugPrint(0x18, "Setting RX FIFO size to 2 buffers of 32K\n");
  BelmuWriteReg(Handle, 0x2404, 0x200020);
  BelmuModifyReg(Handle, kFiltersExtendedControl, 0, 1u << 29);
  BelmuModifyReg(Handle, BELMU_REG_MRQC, 0, 0x1);
  (void)HwqSetTxDescriptorType(Handle, 1);
  (void)HwqSetRxDescriptorType(Handle, 1);
  HWQ_STATUS status = HWQ_SUCCESS;
  for (uint32_t i = 0; i < count; ++i) {
    // Selects queues 0 and 8, which leaves queue 8 current. The returned status is that of the
    // last receive queue selection.
    status = HwqSetCurrentTxQueue(Handle, i * 8);
    status = HwqSetCurrentRxQueue(Handle, i * 8);
  }
  return status;
}

}  // extern "C"
