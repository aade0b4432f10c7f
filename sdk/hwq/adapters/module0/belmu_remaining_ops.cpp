// The gigabit module's remaining small slots: data-path settings, receive addresses by index,
// the pool test of a station address, chip identification, capabilities, MSI-X facts, the
// virtual-function counts of the G127 and the PF/VF mailbox.
#include <cstring>

#include "belmu_link.h"
#include "shared/sorvel_api.h"
#include "shared/sorvel_mbx.h"

namespace {

// These slots answer small questions about one adapter or change one setting, and none calls
// another directly. What they share is the handle, the chip id and the shared hw structure behind
// it. Chip differences are settled by comparing ids both for equality and by order, so the numeric
// order of the BELMU_ID constants is part of the logic. Register, PCI configuration and mailbox
// access is left to helpers, whose results are translated to HWQ_STATUS or, in places,
// deliberately dropped with a cast.
constexpr uint32_t kFuseLow = 0x5B7C, kFuseHigh = 0x5B80, kMailboxVfBits = 0xC80;

// The line comes in as an argument because __LINE__ expands where it is written; used here, it
// would give the same number for every slot.
bool IsValidRemainingOpsHandle(HWQ_ADAPTER_HANDLE handle, uint32_t line) {
  return HwqIsHandleValid(handle, "belmu_remaining", line);
}

// Cuts width bits out of the fuse starting at bit first, then passes them through HwqReverseBits,
// so record fields are not the raw fuse bits. For first 12 and width 10 the mask is 0x3FF over
// bits 12 to 21.
uint32_t Field(uint64_t fuse, uint32_t first, uint32_t width) {
  const uint32_t bits = static_cast<uint32_t>((fuse >> first) & ((uint64_t{1} << width) - 1));
  return HwqReverseBits(bits, width);
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqBelmuStoreAdapterSettings(HWQ_ADAPTER_HANDLE Handle,
                                         HWQ_DATA_PATH_SETTINGS* Settings) {
  if (!IsValidRemainingOpsHandle(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Settings == nullptr) return HWQ_INVALID_PARAMETER;
  // The old record must be copied before the next line overwrites it, or the comparison would find
  // no difference.
  const HWQ_DATA_PATH_SETTINGS old = Handle->DataPathSettings;
  Handle->DataPathSettings = *Settings;
  // Bytes 0-1, the changed byte itself and, from the G126 on, bytes 24-25 do not count.
  const bool server = BelmuId(Handle) >= BELMU_ID_G126;
  bool changed = false;
  for (uint32_t i = 2; i < sizeof old.Bytes; ++i) {
    if (i == 29 || (server && (i == 24 || i == 25))) continue;
    if (old.Bytes[i] != Settings->Bytes[i]) changed = true;
  }
  // The byte is only ever set here. With no counted difference it keeps whatever the caller's
  // record held. A change in byte 24 alone sets it on chips before G126 but not from G126 on.
  if (changed) Handle->DataPathSettings.Bytes[29] = 1;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuSetReceiveAddressByIndex(HWQ_ADAPTER_HANDLE Handle, uint32_t Index,
                                             uint8_t* Address) {
  if (!IsValidRemainingOpsHandle(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  const uint32_t id = BelmuId(Handle);
  // The highest accepted index is 23 on G127 and from G128 on, and 7 on the others.
  const uint32_t entries = id == BELMU_ID_G127 || id >= BELMU_ID_G128 ? 24 : 8;
  if (Address == nullptr || Index >= entries) return HWQ_INVALID_PARAMETER;
  (void)sorvel_rar_set(BelmuHw(Handle), Address, Index);
  return HWQ_SUCCESS;
}

// An invalid handle or a null address gives false, the same answer as an address that was not
// found.
bool _HwqBelmuIsMacAddressInPool(HWQ_ADAPTER_HANDLE Handle, uint8_t* Address, uint32_t Pool) {
  if (!IsValidRemainingOpsHandle(Handle, __LINE__) || Address == nullptr) return false;
  uint32_t pools = 0, per_pool = 0;
  uint8_t mask_mode = 0;
  (void)HwqGetPoolConfiguration(Handle, &pools, &per_pool, &mask_mode);
  const uint32_t count = HwqGetReceiveAddressCount(Handle);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t entry[6] = {};
    uint64_t pool = 0;
    uint8_t valid = 0;
    if (HwqGetReceiveAddress(Handle, i, entry, &pool, &valid) != HWQ_SUCCESS || !valid) continue;
    // An entry matches by the full pool number or by its remainder. With four per pool, a request
    // for pool 5 accepts entries marked 5 or 1. The zero test guards the division when the
    // configuration call supplied no count.
    const bool pool_matches = pool == Pool || (per_pool != 0 && pool == Pool % per_pool);
    if (pool_matches && memcmp(entry, Address, 6) == 0) return true;
  }
  return false;
}

// HWQ_NOT_IMPLEMENTED has three causes: a chip before G126, an all-zero fuse, or a Field1 outside
// 6 to 12. The first two leave the record untouched; the last leaves it filled in with Valid at 0,
// so callers should test the status or Valid before using the fields.
HWQ_STATUS _HwqBelmuReadChipIdentification(HWQ_ADAPTER_HANDLE Handle,
                                           HWQ_CHIP_IDENTIFICATION* Record) {
  if (!IsValidRemainingOpsHandle(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Record == nullptr) return HWQ_INVALID_PARAMETER;
  if (BelmuId(Handle) < BELMU_ID_G126) return HWQ_NOT_IMPLEMENTED;
  const uint64_t fuse =
      uint64_t{BelmuMacRead(Handle, kFuseHigh)} << 32 | BelmuMacRead(Handle, kFuseLow);
  if (fuse == 0) return HWQ_NOT_IMPLEMENTED;
  memset(Record, 0, sizeof(*Record));
  Record->FuseValue = fuse;
  Record->Field0 = static_cast<uint8_t>(Field(fuse, 0, 2));
  Record->Field1 = static_cast<uint8_t>(Field(fuse, 2, 4));
  Record->Field2 = static_cast<uint8_t>(Field(fuse, 6, 6));
  Record->Field3 = static_cast<uint16_t>(Field(fuse, 12, 10));
  // Fourteen bits are split into the upper ten and the lower four: 0x1235 gives Field4 0x123 and
  // Field4Low 5.
  const uint32_t wide = Field(fuse, 22, 14);
  Record->Field4 = wide / 16;
  Record->Field4Low = static_cast<uint8_t>(wide & 0xF);
  // Each seven-bit field holds a six-bit number with a flag above it, so 0x45 gives the number 5
  // and the flag 1.
  const uint32_t fifth = Field(fuse, 36, 7), sixth = Field(fuse, 43, 7);
  Record->Field5 = static_cast<uint8_t>(fifth & 0x3F);
  Record->Field5Flag = static_cast<uint8_t>((fifth >> 6) & 1);
  Record->Field6 = static_cast<uint8_t>(sixth & 0x3F);
  Record->Field6Flag = static_cast<uint8_t>((sixth >> 6) & 1);
  Record->Bit50 = static_cast<uint8_t>((fuse >> 50) & 1);
  if (Record->Field1 < 6 || Record->Field1 > 12) return HWQ_NOT_IMPLEMENTED;
  Record->Valid = 1;
  return HWQ_SUCCESS;
}

// Starts from a common base and adds bits by chip, then replaces the stored capabilities as a
// whole. If G127 sorts below G128, it gathers 0x4000, 0x88000 and 0x8010000 on top of 0x2055 and
// ends at 0x809E055. Chips before G113 return with the stored value unchanged.
HWQ_STATUS _HwqBelmuInitializeCapabilities(HWQ_ADAPTER_HANDLE Handle) {
  if (!IsValidRemainingOpsHandle(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  const uint32_t id = BelmuId(Handle);
  if (id < BELMU_ID_G113) return HWQ_NOT_IMPLEMENTED;
  uint32_t caps = 0x2055;
  if (id == BELMU_ID_H121 || id == BELMU_ID_H122 || id == BELMU_ID_H123 || id == BELMU_ID_G127) {
    caps |= 0x4000;
  }
  if (id == BELMU_ID_G127) caps |= 0x8000 | 0x80000;
  if (id == BELMU_ID_G116 || id == BELMU_ID_H121) caps |= 0x10000;
  if (id == BELMU_ID_G127 || id >= BELMU_ID_G128) caps |= 0x8010000;
  if (id >= BELMU_ID_G128) caps |= 0x1000000 | 0x4000000 | 0x400000 | 0x200000;
  if (id == BELMU_ID_G128 || id == BELMU_ID_G129 || id == BELMU_ID_G130) caps |= 0x40000;
  Handle->Capabilities = caps;
  return HWQ_SUCCESS;
}

// The order of tests matters: G126, G116 and the ids from G131 on have to be caught before the
// G127 comparison and the 25-bit mask that ends the function. A result of 0 means no vectors.
uint32_t _HwqBelmuGetMsixVectorMask(HWQ_ADAPTER_HANDLE Handle) {
  const uint32_t id = BelmuId(Handle);
  if (id == BELMU_ID_G126) return 0xC0000F0F;
  if (id == BELMU_ID_G116 || id >= BELMU_ID_G131) return 0x1F;
  if (id < BELMU_ID_G127) return 0;
  return 0x1FFFFFF;
}

uint32_t _HwqBelmuGetMsixRegisterSetSize(HWQ_ADAPTER_HANDLE Handle) {
  const uint32_t id = BelmuId(Handle);
  return id == BELMU_ID_G116 || id >= BELMU_ID_G126 ? BELMU_MSIX_REGION_BYTES : 0;
}

// Without a hw structure the count is 0, so a loop over the addresses simply does not run.
uint32_t _HwqBelmuGetReceiveAddressCount(HWQ_ADAPTER_HANDLE Handle) {
  sorvel_hw* hw = BelmuHw(Handle);
  return hw != nullptr ? hw->mac.rar_entry_count : 0;
}

HWQ_STATUS _HwqBelmuReadVendorConfigDword(HWQ_ADAPTER_HANDLE Handle, uint32_t* Value) {
  if (!IsValidRemainingOpsHandle(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  // A chip other than G127 gets the same status as a null pointer.
  if (Value == nullptr || BelmuId(Handle) != BELMU_ID_G127) return HWQ_INVALID_PARAMETER;
  return HwqReadPciConfig32(Handle->Location, 92, Value);
}

// The count is the smaller of two limits: the upper half of a configuration dword and one function
// per 65536 of flash size. A dword of 0x00080000 allows 8, but a flash size of 262144 allows 4, so
// the result is 4. Zero also stands for an invalid handle.
uint32_t _HwqBelmuGetNumOfSupportedVfs(HWQ_ADAPTER_HANDLE Handle) {
  if (!IsValidRemainingOpsHandle(Handle, __LINE__)) return 0;
  uint32_t sriov = 0;
  (void)HwqReadPciConfig32(Handle->Location, 91, &sriov);
  const uint32_t in_config = sriov >> 16;
  const uint32_t in_flash = HwqGetEepromFlashSize(Handle) / 65536;
  if (in_flash == 0) {
    HwqDebugPrint(0x100000,
                  " _HwqBelmuGetNumOfSupportedVfs: Flash did not have any memory for VFs.");
  }
  return in_config < in_flash ? in_config : in_flash;
}

HWQ_STATUS _HwqBelmuSendMailboxMessage(HWQ_ADAPTER_HANDLE Handle, HWQ_MAILBOX_MESSAGE* Message) {
  if (!IsValidRemainingOpsHandle(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Message == nullptr) return HWQ_INVALID_PARAMETER;
  // The payload holds 16 words: a longer length is the caller's error, not a longer copy.
  if (Message->PayloadWords > 16) return HWQ_INVALID_PARAMETER;
  // Any failure of the shared mailbox write is reported as a timeout.
  return sorvel_write_mbx(BelmuHw(Handle), Message->Payload, Message->PayloadWords,
                          Message->MailboxNumber) == SORVEL_SUCCESS
             ? HWQ_SUCCESS
             : HWQ_TIMEOUT_ERROR;
}

HWQ_STATUS _HwqBelmuReceiveMailboxMessage(HWQ_ADAPTER_HANDLE Handle, HWQ_MAILBOX_MESSAGE* Message) {
  if (!IsValidRemainingOpsHandle(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Message == nullptr) return HWQ_INVALID_PARAMETER;
  // PayloadWords is an input here too: it says how many words to read into the 16-word payload.
  if (Message->PayloadWords > 16) return HWQ_INVALID_PARAMETER;
  const uint32_t bit = 1u << (Message->MailboxNumber % 32);
  // The bit is tested before each one-millisecond delay, so a message already waiting is taken at
  // once and an absent one blocks the caller for about a second. Once the bit is seen, the mailbox
  // is read a single time; a failed read is not retried.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    if (BelmuMacRead(Handle, kMailboxVfBits) & bit) {
      return sorvel_read_mbx(BelmuHw(Handle), Message->Payload, Message->PayloadWords,
                             Message->MailboxNumber) == SORVEL_SUCCESS
                 ? HWQ_SUCCESS
                 : HWQ_TIMEOUT_ERROR;
    }
    HwqDelayMilliseconds(1);
  }
  return HWQ_TIMEOUT_ERROR;
}

}  // extern "C"
