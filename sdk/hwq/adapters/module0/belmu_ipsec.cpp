// IPsec set-up of the gigabit module: the adapter's security associations programmed into the
// G127's transmit slots and receive table, and removed from them on a delete request.
#include "belmu_access.h"
#include "belmu_ipsec.h"

#include "belmu_link.h"

namespace {

// The set-up walks the adapter's association table in order, writes each entry to the transmit
// slot of the same index, then either adds it to the receive table or looks it up there for
// removal. A slot's old SPI and address are read before they are overwritten, because a delete
// finds its receive entry by them. The receive table signals a busy bit, so the code waits on it
// around its commands, and the first failure ends the walk. The functions at the end answer
// questions about size, count and feature support.
constexpr HWQ_DEBUG_MASK kIpsecTrace = 0x18;
constexpr HWQ_DEBUG_MASK kIpsecRegisterWrites = 0x04;
constexpr HWQ_DEBUG_MASK kMatchTrace = 0x100000;

constexpr uint32_t kRxIndex = 0xB400, kRxSpi = 0xB404, kRxCommand = 0xB408, kRxSalt = 0xB40C;
constexpr uint32_t kRxAddress = 0xB410, kIpsecRxKey = 0xB420, kControl = 0xB430;
constexpr uint32_t kTxIndex = 0xB450, kTxSpi = 0xB454, kTxAddress = 0xB460;
// Bit 31 has two meanings: written to kRxIndex it requests a read, and read from kRxCommand it
// means busy.
constexpr uint32_t kReadCommand = 1u << 31, kWriteCommand = 1u << 30, kBusy = 1u << 31;
constexpr uint32_t kPollMicroseconds = 100;
constexpr uint32_t kTableEntries = 256;

uint32_t ReceiveCount(HWQ_ADAPTER_HANDLE adapter) {
  // The count sits in bits 8-16, nine bits wide so that a full table fits: 0x10000 >> 8 gives 256,
  // which an eight-bit mask would turn into 0.
  return (BelmuMacRead(adapter, kRxCommand) >> 8) & 0x1FF;
}

bool AddressIsZero(const HWQ_IPSEC_SA& sa) {
  for (uint32_t w = 0; w < 4; ++w)
    if (sa.Words[BELMU_SA_ADDRESS + w] != 0) return false;
  return true;
}

// Waits while the receive table is busy; a table that stays busy is a time-out, not a hang.
HWQ_STATUS WaitWhileBusy(HWQ_ADAPTER_HANDLE adapter) {
  for (uint32_t poll = 0; poll < BELMU_IPSEC_BUSY_POLLS; ++poll) {
    if ((BelmuMacRead(adapter, kRxCommand) & kBusy) == 0) return HWQ_SUCCESS;
    // A delay follows each busy reading, so the wait gives up after 1000 polls of 100 us, about
    // 100 ms.
    HwqDelayMicroseconds(kPollMicroseconds);
  }
  HwqDebugPrint(kMatchTrace, "IPsec receive table still busy after %u us\n",
                BELMU_IPSEC_BUSY_POLLS * kPollMicroseconds);
  return HWQ_TIMEOUT_ERROR;
}

// Removes the receive entry that holds the transmit slot's previous SPI and address.
HWQ_STATUS RemoveReceiveEntry(HWQ_ADAPTER_HANDLE adapter, uint32_t old_spi,
                              const uint32_t (&old_address)[4]) {
  const uint32_t count = ReceiveCount(adapter);
  for (uint32_t j = 0; j < count; ++j) {
    // The entry has to be selected and given time to load before its SPI and address registers are
    // read.
    BelmuMacWrite(adapter, kRxIndex, (BelmuMacRead(adapter, kRxIndex) & ~0xFFu) | j | kReadCommand);
    HwqDelayMicroseconds(kPollMicroseconds);
    if (BelmuMacRead(adapter, kRxSpi) != old_spi) continue;
    bool same = true;
    // An equal SPI is not enough; the four address words must agree too, and the first difference
    // ends the comparison.
    for (uint32_t w = 0; w < 4 && same; ++w)
      same = BelmuMacRead(adapter, kRxAddress + 4 * w) == old_address[w];
    if (!same) continue;
    HwqDebugPrint(kMatchTrace, "Found a match to delete from Rx SA entry\n");
    BelmuMacClear(adapter, kRxCommand, kWriteCommand);
    return HWQ_SUCCESS;
  }
  HwqDebugPrint(kMatchTrace, "Error Found no match in Rx table\n");
  return HWQ_INVALID_PARAMETER;
}

HWQ_STATUS AddReceiveEntry(HWQ_ADAPTER_HANDLE adapter, const HWQ_IPSEC_SA& sa) {
  HWQ_STATUS status = WaitWhileBusy(adapter);
  if (status != HWQ_SUCCESS) return status;
  for (uint32_t w = 0; w < 4; ++w)
    BelmuMacWrite(adapter, kRxAddress + 4 * w, sa.Words[BELMU_SA_ADDRESS + w]);
  BelmuMacWrite(adapter, kRxSpi, sa.Words[BELMU_SA_SPI]);
  // Salt and key pass through BelmuByteSwap32, while the address and SPI are written as the table
  // stores them.
  BelmuMacWrite(adapter, kRxSalt, BelmuByteSwap32(sa.Words[BELMU_SA_SALT]));
  for (uint32_t w = 0; w < 4; ++w)
    BelmuMacWrite(adapter, kIpsecRxKey + 4 * w, BelmuByteSwap32(sa.Words[BELMU_SA_KEY + w]));
  const uint32_t mode = sa.Words[BELMU_SA_MODE];
  // Bits 2-4 are rebuilt and the others kept: mode 1 gives 0x04, mode 2 gives 0x0C, and the
  // receive flag adds 0x10, so mode 2 with the flag gives 0x1C.
  uint32_t command = BelmuMacRead(adapter, kRxCommand) & ~0x1Cu;
  if (sa.Tail[BELMU_SA_RECEIVE_FLAG] != 0) command |= 0x10;
  if (mode != 0) command |= 0x04;
  if (mode == 2) command |= 0x08;
  // The write command goes last, once the address, SPI, salt and key it applies to are loaded.
  BelmuMacWrite(adapter, kRxCommand, command | kWriteCommand);
  return HWQ_SUCCESS;
}

// One association into transmit slot i and the receive table (or out of them).
HWQ_STATUS ProgramEntry(HWQ_ADAPTER_HANDLE adapter, uint32_t i, HWQ_IPSEC_SA& sa) {
  const bool remove = sa.Tail[BELMU_SA_DELETE] == 1;
  // Selects the slot that the transmit registers below refer to; the caller keeps i under 256, so
  // it fits the low byte.
  BelmuMacWrite(adapter, kTxIndex, (BelmuMacRead(adapter, kTxIndex) & ~0xFFu) | i);
  if (remove) {
    // This changes the adapter's own table through the reference, so the removed association stays
    // zeroed there.
    for (uint32_t w = 0; w < 4; ++w) sa.Words[BELMU_SA_ADDRESS + w] = 0;
  }
  uint32_t old_address[4];
  for (uint32_t w = 0; w < 4; ++w) {
    old_address[w] = BelmuMacRead(adapter, kTxAddress + 4 * w);
    BelmuMacWrite(adapter, kTxAddress + 4 * w, sa.Words[BELMU_SA_ADDRESS + w]);
  }
  if (remove) sa.Words[BELMU_SA_SPI] = 0;
  const uint32_t old_spi = BelmuMacRead(adapter, kTxSpi);
  BelmuMacWrite(adapter, kTxSpi, sa.Words[BELMU_SA_SPI]);

  HWQ_STATUS status =
      remove ? RemoveReceiveEntry(adapter, old_spi, old_address) : AddReceiveEntry(adapter, sa);
  if (status != HWQ_SUCCESS) return status;
  return WaitWhileBusy(adapter);
}

}  // namespace

extern "C" {

void _HwqBelmuSetIpsecEnableBits(HWQ_ADAPTER_HANDLE Adapter, uint8_t First, uint8_t Second) {
  // Both bits change in one update and bit 2 is kept; First 1 with Second 0 leaves 0x1 in the low
  // two bits.
  BelmuMacUpdate(Adapter, kControl, 0x3, (First != 0 ? 0x1u : 0) | (Second != 0 ? 0x2u : 0));
}

HWQ_STATUS _HwqBelmuSetupIpsec(HWQ_ADAPTER_HANDLE Adapter, uint8_t LoadDefaults, uint8_t Enable) {
  if (Adapter == nullptr) return HWQ_INVALID_PARAMETER;
  if (BelmuId(Adapter) != BELMU_ID_G127) {
    // Switching IPsec off on a part without it counts as done, so callers need not check the part
    // first.
    return Enable != 0 ? HWQ_FEATURE_NOT_SUPPORTED : HWQ_SUCCESS;
  }
  if (LoadDefaults == 1) (void)HwqSetDefaultIpsecSaTable(Adapter);
  HWQ_IPSEC_SA_TABLE& table = Adapter->IpsecSaTable;
  if (Enable == 0) {
    BelmuMacClear(Adapter, kControl, 0x3);
    return HWQ_SUCCESS;
  }
  // An Enable value other than 0 or 1 is accepted and does nothing.
  if (Enable != 1 || table.FamilyBytes[BELMU_IPSEC_SKIP] == 1) return HWQ_SUCCESS;

  HwqDebugPrint(kIpsecTrace, "Initializing IpSec configuration settings:\n");
  uint32_t index = 0;
  (void)HwqDebugMaskPushIfSet(kIpsecTrace, kIpsecRegisterWrites, &index, 1);
  _HwqBelmuSetIpsecEnableBits(Adapter, table.FamilyBytes[BELMU_IPSEC_ENABLE_FIRST],
                              table.FamilyBytes[BELMU_IPSEC_ENABLE_SECOND]);
  if (table.FamilyBytes[BELMU_IPSEC_OPTION] == 1) BelmuMacSet(Adapter, kControl, 0x4);

  HWQ_STATUS status = HWQ_SUCCESS;
  uint32_t entries = HwqGetIpsecSaTableSize(Adapter);
  if (entries > kTableEntries) entries = kTableEntries;
  for (uint32_t i = 0; table.Entries != nullptr && i < entries; ++i) {
    HWQ_IPSEC_SA& sa = table.Entries[i];
    // The first all-zero address ends the list, so used entries must be contiguous from index 0.
    if (AddressIsZero(sa)) break;
    status = ProgramEntry(Adapter, i, sa);
    // Leaves the loop instead of returning, so the debug mask pushed above is still popped.
    if (status != HWQ_SUCCESS) break;
  }
  (void)HwqDebugMaskPopTo(kIpsecTrace, index);
  if (status == HWQ_SUCCESS) HwqDebugPrint(kIpsecTrace, "IPSec initialization complete.\n");
  return status;
}

uint32_t _HwqBelmuGetIpsecSaTableSize(HWQ_ADAPTER_HANDLE Handle) {
  // This relies on the numeric order of the part ids: G127 and every higher id report 256.
  return Handle != nullptr && BelmuId(Handle) >= BELMU_ID_G127 ? kTableEntries : 0;
}

uint32_t _HwqBelmuGetIpsecSaCount(HWQ_ADAPTER_HANDLE Handle) {
  return ReceiveCount(Handle);
}

bool _HwqBelmuIsFamilyFeatureSupported(HWQ_ADAPTER_HANDLE Handle) {
  const uint32_t id = BelmuId(Handle);
  return id == BELMU_ID_H121 || id >= BELMU_ID_G127;
}

}  // extern "C"
