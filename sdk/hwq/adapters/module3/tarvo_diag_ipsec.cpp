// IPsec offload of the 10 GbE family: the adapter's security associations programmed into the
// MAC's transmit SA table and its three receive tables (IP addresses, SPIs, keys), each entry
// moved through a command register.
#include "tarvo_security.h"

namespace {

constexpr HWQ_DEBUG_MASK kIpTrace = 0x18;
constexpr HWQ_DEBUG_MASK kIpRegisterTrace = 0x04;
constexpr HWQ_DEBUG_MASK kIpErrorTrace = 0x38;
constexpr HWQ_DEBUG_MASK kIpTimeoutTrace = 0x20;

constexpr uint32_t kIpTxEngine = 0x8800, kIpTxBuffer = 0x8808, kIpRxEngine = 0x8D00;
constexpr uint32_t kIpTxIndex = 0x8900, kIpTxSalt = 0x8904, kIpTxKey = 0x8908;
constexpr uint32_t kIpRxIndex = 0x8E00, kIpRxAddress = 0x8E04, kIpRxSpi = 0x8E14;
constexpr uint32_t kIpRxIpIndex = 0x8E18, kIpRxKey = 0x8E1C, kIpRxSalt = 0x8E2C;
constexpr uint32_t kIpRxMode = 0x8E30;
constexpr uint32_t kIpWrite = 0x80000000, kIpRead = 0x40000000;
// Table selectors are already in register position, at bits 1-2 of the receive index register.
constexpr uint32_t kIpTableAddress = 2, kIpTableSpi = 4, kIpTableKey = 6;

uint32_t IpSwap32(uint32_t v) {
  return v >> 24 | (v >> 8 & 0xFF00) | (v << 8 & 0xFF0000) | v << 24;
}

// Writes a command and polls until the MAC clears its bit; a time-out only traces.
void IpCommand(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint32_t command, uint32_t bit,
               const char* timeout) {
  TarvoDiagWrite(handle, reg, command);
  // Each round reads the bit first and then waits 10 microseconds, even when the bit was already
  // clear, so a command costs at least one delay. That adds up in the table scans below.
  for (uint32_t poll = 0; poll < TARVO_IPSEC_COMMAND_POLLS; ++poll) {
    const bool done = (TarvoDiagRead(handle, reg) & bit) == 0;
    HwqDelayMicroseconds(10);
    if (done) return;
  }
  HwqDebugPrint(kIpTimeoutTrace, "%s", timeout);
}

// Builds the command from the current register value so that bit 0, the receive enable set by
// IpSetEngines, survives. Old command bits, index (bits 3-12) and table (bits 1-2) are replaced.
// Writing SPI entry 5 with the engine on gives 0x80000000 | 0x28 | 4 | 1 = 0x8000002D.
uint32_t IpRxCommand(HWQ_ADAPTER_HANDLE handle, uint32_t index, uint32_t table, uint32_t bit) {
  return (TarvoDiagRead(handle, kIpRxIndex) & ~0xC0001FFEu) | (index & 0x3FF) << 3 | table | bit;
}

// An all-zero key marks the end of the used part of the SA table, for the set-up loop as well as
// for the count.
bool IpKeyIsZero(const HWQ_IPSEC_SA& sa) {
  for (uint32_t w = 0; w < 4; ++w)
    if (sa.Words[TARVO_SA_KEY + w] != 0) return false;
  return true;
}

}  // namespace

extern "C" {

// The data registers of the chosen table must be filled before this call, which moves them into
// entry Index.
void HwqIpSecStoreRxSaTableEntry(HWQ_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t Table) {
  IpCommand(Handle, kIpRxIndex, IpRxCommand(Handle, Index, Table, kIpWrite), kIpWrite,
            "Write Incomplete in HwqIpSecStoreRxSaTableEntry function");
}

// On completion the entry's contents are in the same data registers that a store takes its values
// from, so a load overwrites anything prepared there.
void HwqIpSecLoadRxSaTableEntry(HWQ_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t Table) {
  IpCommand(Handle, kIpRxIndex, IpRxCommand(Handle, Index, Table, kIpRead), kIpRead,
            "Read Incomplete in HwqIpSecLoadRxSaTableEntry function");
}

// Bits 0-2 of the transmit index register are kept, among them the enable bit; the transmit side
// has one table and needs no selector.
void HwqIpSecStoreTxSaTableEntry(HWQ_ADAPTER_HANDLE Handle, uint32_t Index) {
  const uint32_t command =
      (TarvoDiagRead(Handle, kIpTxIndex) & ~0xC0001FF8u) | (Index & 0x3FF) << 3 | kIpWrite;
  IpCommand(Handle, kIpTxIndex, command, kIpWrite,
            "Write Incomplete in HwqIpSecStoreTxSaTableEntry function");
}

}  // extern "C"

namespace {

// The transmit table entry has the same index as the SA in the adapter's array, unlike the receive
// side, which picks its own entries.
void IpStoreTxSa(HWQ_ADAPTER_HANDLE handle, uint32_t i, HWQ_IPSEC_SA& sa) {
  // Removal wipes key and salt in the adapter's own record, hence the non-const reference. Address
  // and SPI are left alone because IpRemoveRxSa needs them afterwards to find the receive entries.
  if (sa.Tail[TARVO_SA_REMOVE] == 1) {
    for (uint32_t w = 0; w < 4; ++w) sa.Words[TARVO_SA_KEY + w] = 0;
    sa.Words[TARVO_SA_SALT] = 0;
  }
  TarvoDiagWrite(handle, kIpTxSalt, sa.Words[TARVO_SA_SALT]);
  for (uint32_t w = 0; w < 4; ++w)
    TarvoDiagWrite(handle, kIpTxKey + 4 * w, sa.Words[TARVO_SA_KEY + w]);
  HwqIpSecStoreTxSaTableEntry(handle, i);
}

// The store takes the IP index register along with the SPI, so the caller must have the right
// index in kIpRxIpIndex beforehand, either written or left there by IpLoadSpi.
void IpWriteRxSpi(HWQ_ADAPTER_HANDLE handle, uint32_t index, uint32_t spi) {
  TarvoDiagWrite(handle, kIpRxSpi, IpSwap32(spi));
  HwqIpSecStoreRxSaTableEntry(handle, index, kIpTableSpi);
}

void IpWriteRxKey(HWQ_ADAPTER_HANDLE handle, uint32_t index, const HWQ_IPSEC_SA& sa, bool remove) {
  for (uint32_t w = 0; w < 4; ++w)
    TarvoDiagWrite(handle, kIpRxKey + 4 * w, remove ? 0 : sa.Words[TARVO_SA_KEY + w]);
  TarvoDiagWrite(handle, kIpRxSalt, remove ? 0 : sa.Words[TARVO_SA_SALT]);
  // Bits 0 and 2-4 are rebuilt and the others kept. A live SA gets 0x1 for mode 0, 0x5 for mode 1
  // and 0xD for mode 2, plus 0x10 with the bit 4 option; a removed one leaves these bits clear.
  uint32_t mode = TarvoDiagRead(handle, kIpRxMode) & ~0x1Du;
  if (!remove) {
    const uint32_t kind = sa.Words[TARVO_SA_MODE];
    if (sa.Tail[TARVO_SA_BIT4] != 0) mode |= 0x10;
    if (kind != 0) mode |= 0x4;
    if (kind == 2) mode |= 0x8;
    mode |= 0x1;
  }
  TarvoDiagWrite(handle, kIpRxMode, mode);
  HwqIpSecStoreRxSaTableEntry(handle, index, kIpTableKey);
}

// The IP table entry holding the address; *free gets the first empty entry (128: none).
bool IpFindAddress(HWQ_ADAPTER_HANDLE handle, const HWQ_IPSEC_SA& sa, uint32_t* index,
                   uint32_t* free) {
  *free = TARVO_IPSEC_IP_ENTRIES;
  // A match ends the scan early, so *free is complete only when the function returns false, and
  // *index is set only when it returns true.
  for (uint32_t k = 0; k < TARVO_IPSEC_IP_ENTRIES; ++k) {
    HwqIpSecLoadRxSaTableEntry(handle, k, kIpTableAddress);
    bool same = true, empty = true;
    for (uint32_t w = 0; w < 4; ++w) {
      const uint32_t word = IpSwap32(TarvoDiagRead(handle, kIpRxAddress + 4 * w));
      same = same && word == sa.Words[TARVO_SA_ADDRESS + w];
      empty = empty && word == 0;
    }
    if (same) {
      *index = k;
      return true;
    }
    if (empty && *free == TARVO_IPSEC_IP_ENTRIES) *free = k;
  }
  return false;
}

// Reads SPI table entry j: its SPI (host order) and the IP index it refers to.
void IpLoadSpi(HWQ_ADAPTER_HANDLE handle, uint32_t j, uint32_t* spi, uint32_t* ip_index) {
  HwqIpSecLoadRxSaTableEntry(handle, j, kIpTableSpi);
  *spi = IpSwap32(TarvoDiagRead(handle, kIpRxSpi));
  *ip_index = TarvoDiagRead(handle, kIpRxIpIndex);
}

// Places the address first, reusing its entry if it is already in the table, then looks for an SPI
// entry to update or a free one to fill. A full address table stops the function before any write.
HWQ_STATUS IpAddRxSa(HWQ_ADAPTER_HANDLE handle, const HWQ_IPSEC_SA& sa) {
  uint32_t ip_index = 0, free = 0;
  const bool existed = IpFindAddress(handle, sa, &ip_index, &free);
  if (!existed) {
    // A new address takes the first empty entry, so a later set-up without clearing the
    // tables never overwrites an address that SAs still refer to.
    if (free >= TARVO_IPSEC_IP_ENTRIES) {
      HwqDebugPrint(kIpErrorTrace,
                    "Ipaddress table is full. No more IP addresses will be added.\n");
      return HWQ_NOT_ENOUGH_SPACE;
    }
    ip_index = free;
    for (uint32_t w = 0; w < 4; ++w)
      TarvoDiagWrite(handle, kIpRxAddress + 4 * w, IpSwap32(sa.Words[TARVO_SA_ADDRESS + w]));
    TarvoDiagWrite(handle, kIpRxIpIndex, ip_index);
    HwqIpSecStoreRxSaTableEntry(handle, ip_index, kIpTableAddress);
  }
  const uint32_t new_spi = sa.Words[TARVO_SA_SPI];
  uint32_t first_free = TARVO_IPSEC_SA_ENTRIES;
  for (uint32_t j = 0; j < TARVO_IPSEC_SA_ENTRIES; ++j) {
    uint32_t spi = 0, refers = 0;
    IpLoadSpi(handle, j, &spi, &refers);
    // Only the first empty entry is remembered; the scan goes on because an entry to update may
    // still follow.
    if (spi == 0) {  // an empty entry refers to no address
      if (first_free == TARVO_IPSEC_SA_ENTRIES) first_free = j;
      continue;
    }
    if (refers != ip_index) continue;
    // For an address already in the table, an entry with another SPI is a different SA and stays.
    // For a newly placed address, an entry that refers to its index is left over from the slot's
    // former address, so it is taken over.
    if (spi != new_spi && existed) continue;
    // The IP index register still holds this entry's index from IpLoadSpi, equal to ip_index, so
    // it need not be written again before the store.
    if (spi != new_spi) IpWriteRxSpi(handle, j, new_spi);
    IpWriteRxKey(handle, j, sa, false);
    return HWQ_SUCCESS;
  }
  if (first_free >= TARVO_IPSEC_SA_ENTRIES) return HWQ_NOT_ENOUGH_SPACE;
  // The scan has left the index of the last entry it loaded in this register, so the right one
  // must be written before the SPI is stored.
  TarvoDiagWrite(handle, kIpRxIpIndex, ip_index);
  IpWriteRxSpi(handle, first_free, new_spi);
  IpWriteRxKey(handle, first_free, sa, false);
  return HWQ_SUCCESS;
}

// The caller's table keeps its other entries: only the receive tables' entries of this SPI
// are cleared (SPI table index and SA index are unrelated).
void IpRemoveRxSa(HWQ_ADAPTER_HANDLE handle, const HWQ_IPSEC_SA& sa) {
  uint32_t ip_index = 0, free = 0;
  if (!IpFindAddress(handle, sa, &ip_index, &free)) return;
  const uint32_t old_spi = sa.Words[TARVO_SA_SPI];
  // Counts the live SPI entries that refer to the address. The loop stops at two, since that
  // already shows the address is shared and must stay.
  uint32_t users = 0;
  for (uint32_t j = 0; j < TARVO_IPSEC_SA_ENTRIES && users < 2; ++j) {
    uint32_t spi = 0, refers = 0;
    IpLoadSpi(handle, j, &spi, &refers);
    if (spi != 0 && refers == ip_index) ++users;
  }
  // A single remaining user means the address goes too; with two or more, only SPI and key entries
  // are cleared.
  if (users == 1) {
    for (uint32_t w = 0; w < 4; ++w) TarvoDiagWrite(handle, kIpRxAddress + 4 * w, 0);
    HwqIpSecStoreRxSaTableEntry(handle, ip_index, kIpTableAddress);
  }
  // The scan does not stop at the first match, so duplicate entries for the same address and SPI
  // are all cleared.
  for (uint32_t j = 0; j < TARVO_IPSEC_SA_ENTRIES; ++j) {
    uint32_t spi = 0, refers = 0;
    IpLoadSpi(handle, j, &spi, &refers);
    if (spi == 0 || refers != ip_index || spi != old_spi) continue;
    // IpLoadSpi has just put the old index in this register; without the zero, the emptied entry
    // would keep referring to the address.
    TarvoDiagWrite(handle, kIpRxIpIndex, 0);
    IpWriteRxSpi(handle, j, 0);
    IpWriteRxKey(handle, j, sa, true);
  }
}

// Zeroes the data registers anew for each entry and stores them, as the hardware is cleared one
// entry at a time. The enable bits of both index registers are preserved by the store commands.
void IpClearTables(HWQ_ADAPTER_HANDLE handle) {
  for (uint32_t k = 0; k < TARVO_IPSEC_IP_ENTRIES; ++k) {
    for (uint32_t w = 0; w < 4; ++w) TarvoDiagWrite(handle, kIpRxAddress + 4 * w, 0);
    HwqIpSecStoreRxSaTableEntry(handle, k, kIpTableAddress);
  }
  const HWQ_IPSEC_SA zero = {};
  for (uint32_t i = 0; i < TARVO_IPSEC_SA_ENTRIES; ++i) {
    TarvoDiagWrite(handle, kIpRxIpIndex, 0);
    IpWriteRxSpi(handle, i, 0);
    IpWriteRxKey(handle, i, zero, true);
    TarvoDiagWrite(handle, kIpTxSalt, 0);
    for (uint32_t w = 0; w < 4; ++w) TarvoDiagWrite(handle, kIpTxKey + 4 * w, 0);
    HwqIpSecStoreTxSaTableEntry(handle, i);
  }
}

// Bits 30 and 31 are masked so that writing the register back cannot start a table read or write;
// bit 0 then switches the engine.
void IpSetEngines(HWQ_ADAPTER_HANDLE handle, bool tx, bool rx) {
  const uint32_t t = TarvoDiagRead(handle, kIpTxIndex) & ~0xC0000001u;
  TarvoDiagWrite(handle, kIpTxIndex, tx ? t | 1 : t);
  const uint32_t r = TarvoDiagRead(handle, kIpRxIndex) & ~0xC0000001u;
  TarvoDiagWrite(handle, kIpRxIndex, rx ? r | 1 : r);
}

}  // namespace

extern "C" {

uint32_t _HwqTarvoGetIpsecSaTableSize(HWQ_ADAPTER_HANDLE Handle) {
  return Handle != nullptr && Handle->MacType >= HWQ_TARVO_T102 ? TARVO_IPSEC_SA_ENTRIES : 0;
}

bool _HwqTarvoGetSecurityOffloadCapability(HWQ_ADAPTER_HANDLE Handle) {
  return Handle != nullptr && (Handle->Capabilities & 0x00020000) != 0;
}

// Stops at the first entry whose key and salt are both zero and includes that entry in the result:
// with entries 0 and 1 filled and 2 empty it returns 3. A table with no such entry returns its
// full size.
uint32_t _HwqTarvoGetIpsecSaCount(HWQ_ADAPTER_HANDLE Handle) {
  if (Handle == nullptr || Handle->IpsecSaTable.Entries == nullptr) return 0;
  const uint32_t size = HwqGetIpsecSaTableSize(Handle);
  for (uint32_t i = 0; i < size; ++i) {
    const HWQ_IPSEC_SA& sa = Handle->IpsecSaTable.Entries[i];
    if (IpKeyIsZero(sa) && sa.Words[TARVO_SA_SALT] == 0) return i + 1;
  }
  return size;
}

HWQ_STATUS _HwqTarvoSetupIpsec(HWQ_ADAPTER_HANDLE Handle, bool Defaults, bool Enable) {
  if (Handle == nullptr) return HWQ_INVALID_PARAMETER;
  // Older MACs and virtual functions have nothing to switch off, so a disable succeeds while an
  // enable is refused.
  if (Handle->MacType < HWQ_TARVO_T102 || Handle->MacType == HWQ_TARVO_VIRTUAL_FUNCTION)
    return Enable ? HWQ_FEATURE_NOT_SUPPORTED : HWQ_SUCCESS;
  if (Defaults) (void)HwqSetDefaultIpsecSaTable(Handle);
  HWQ_IPSEC_SA_TABLE& table = Handle->IpsecSaTable;
  if (!Enable) {
    IpSetEngines(Handle, false, false);
    return HWQ_SUCCESS;
  }
  // With the skip byte set, the engine registers below are still written, but SA tables and enable
  // bits are left alone; the SA array may then be null.
  const bool skip = table.FamilyBytes[TARVO_IPSEC_SKIP] != 0;
  if (!skip && table.Entries == nullptr) return HWQ_INITIALIZATION_FAILED;
  TarvoDiagWrite(Handle, kIpTxEngine, 4);
  TarvoDiagWrite(Handle, kIpTxBuffer, 0x15);
  TarvoDiagWrite(Handle, kIpRxEngine, 0);
  if (skip) return HWQ_SUCCESS;

  HwqDebugPrint(kIpTrace, "Initializing IpSec configuration settings:\n");
  // The mark ties the push below to the pop near the end of the function, so no return may be
  // added between them.
  uint32_t mark = 0;
  (void)HwqDebugMaskPushIfSet(kIpTrace, kIpRegisterTrace, &mark, 1);
  IpSetEngines(Handle, table.FamilyBytes[TARVO_IPSEC_TX_ENABLE] != 0,
               table.FamilyBytes[TARVO_IPSEC_RX_ENABLE] != 0);
  // Without this the receive tables keep the SAs of earlier set-ups, and IpAddRxSa adds to them or
  // updates them.
  if (table.FamilyBytes[TARVO_IPSEC_CLEAR_FIRST] != 0) IpClearTables(Handle);
  HWQ_STATUS status = HWQ_SUCCESS;
  const uint32_t count = HwqGetIpsecSaTableSize(Handle);
  for (uint32_t i = 0; i < count; ++i) {
    HWQ_IPSEC_SA& sa = table.Entries[i];
    // Entries after the first zero key are not looked at, so the used SAs must be contiguous from
    // entry 0. An SA to be removed needs a nonzero key to be reached.
    if (IpKeyIsZero(sa)) break;
    const bool remove = sa.Tail[TARVO_SA_REMOVE] == 1;
    IpStoreTxSa(Handle, i, sa);
    if (remove) {
      IpRemoveRxSa(Handle, sa);
      continue;
    }
    const HWQ_STATUS added = IpAddRxSa(Handle, sa);
    if (added == HWQ_INVALID_PARAMETER)
      HwqDebugPrint(kIpErrorTrace, "Invalid parameter at index = %d\n", static_cast<int>(i));
    // A failed SA does not end the loop; the first failure becomes the return value.
    if (added != HWQ_SUCCESS && status == HWQ_SUCCESS) status = added;
  }
  (void)HwqDebugMaskPopTo(kIpTrace, mark);
  HwqDebugPrint(kIpTrace, "IpSec initialization complete.\n");
  return status;
}

}  // extern "C"
