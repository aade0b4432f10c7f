// Receive-side scaling (redirection table and hash key), the eight queue groups of the
// multiple-queue tests, receive addresses by index and by pool, and the number of virtual
// functions the device offers.
#include <cstring>

#include "tarvo_diag.h"

namespace {

// The hash key that the operating system's published receive-side scaling documentation gives
// for verifying hashes.
constexpr uint8_t kTgRssKey[40] = {0x6D, 0x5A, 0x56, 0xDA, 0x25, 0x5B, 0x0E, 0xC2, 0x41, 0x67,
                                   0x25, 0x3D, 0x43, 0xA3, 0x8F, 0xB0, 0xD0, 0xCA, 0x2B, 0xCB,
                                   0xAE, 0x7B, 0x30, 0xB4, 0x77, 0xCB, 0x2D, 0xA3, 0x80, 0x30,
                                   0xF2, 0x0C, 0x6A, 0x42, 0xB7, 0x3B, 0xBE, 0xAC, 0x01, 0xFA};

}  // namespace

extern "C" {

// Reports how many queues the redirection table may spread over. With scaling enabled and a
// nonzero mode, that is the mode itself, which must be 2 or 4; otherwise it is 16. T101 succeeds
// with 0 queues and does not write TableSize, so callers should initialise it.
HWQ_STATUS _HwqTarvoGetRssHwSpecs(HWQ_ADAPTER_HANDLE Handle, uint32_t* Queues,
                                  uint32_t* TableSize) {
  if (!_HwqTarvoIsValid(Handle) || Queues == nullptr || TableSize == nullptr)
    return HWQ_INVALID_PARAMETER;
  *Queues = 0;
  if (Handle->MacType == HWQ_TARVO_T101) return HWQ_SUCCESS;
  *TableSize = 128;
  const HWQ_RSS_SETTINGS& rss = Handle->RssSettings;
  if (rss.Enabled == 1 && rss.Mode != 0) {
    if (rss.Mode != 2 && rss.Mode != 4) return HWQ_INVALID_PARAMETER;
    *Queues = rss.Mode;
  } else {
    *Queues = 16;
  }
  return HWQ_SUCCESS;
}

// A queue count of 0 (T101, or a refused queues-per-pool count) fills the table as with one
// queue: every entry points at queue 0 instead of dividing by zero.
void _HwqTarvoFillRssRedirectionTable(HWQ_ADAPTER_HANDLE Handle) {
  // Each register holds four entries, so 32 registers cover 128 entries and the 128 registers of
  // T106 and later cover 512.
  const uint32_t registers = Handle->MacType >= HWQ_TARVO_T106 ? 128 : 32;
  uint32_t queues = 0, size = 0;
  (void)HwqGetRssHwSpecs(Handle, &queues, &size);
  if (queues == 0) queues = 1;
  for (uint32_t i = 0; i < registers; ++i) {
    uint32_t value = 0;
    // Entries are dealt out to the queues in turn, one byte each with the lowest entry in the low
    // byte. With 4 queues each register reads 0x03020100.
    for (uint32_t k = 0; k < 4; ++k) value |= (((4 * i + k) % queues) & 0xF) << (8 * k);
    // The table lies in two separate ranges. The second base is chosen so that i needs no
    // adjustment: register 32 is at 0xEE80.
    TarvoDiagWrite(Handle, i < 32 ? 0x5C00 + 4 * i : 0xEE00 + 4 * i, value);
  }
}

// Enabling writes the table first, then the mode and the key, and sets bit 13 of 0x5000 last.
// Disabling clears the whole of 0x5818, including any queue mode set by
// _HwqTarvoSetupMultipleQueues.
HWQ_STATUS _HwqTarvoEnableRss(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (!Enable) {
    TarvoDiagWrite(Handle, 0x5818, 0);
    TarvoDiagWrite(Handle, 0x5000, TarvoDiagRead(Handle, 0x5000) & ~(1u << 13));
    return HWQ_SUCCESS;
  }
  _HwqTarvoFillRssRedirectionTable(Handle);
  HwqDelayMilliseconds(100);
  uint32_t mrqc = TarvoDiagRead(Handle, 0x5818);
  const uint32_t mode = mrqc & 0xFFFF;
  // Modes 0xA and 0xB are left as they are, since setting bit 0 would turn 0xA into 0xB.
  if (mode != 0xA && mode != 0xB) mrqc |= 1;
  TarvoDiagWrite(Handle, 0x5818, mrqc | 0x00338000);
  for (uint32_t i = 0; i < 10; ++i) {
    uint32_t word = 0;
    // The key is packed four bytes to a register, the first byte of each group in the low 8 bits.
    for (uint32_t k = 0; k < 4; ++k) word |= uint32_t{kTgRssKey[4 * i + k]} << (8 * k);
    TarvoDiagWrite(Handle, 0x5C80 + 4 * i, word);
  }
  TarvoDiagWrite(Handle, 0x5000, TarvoDiagRead(Handle, 0x5000) | 1u << 13);
  return HWQ_SUCCESS;
}

uint32_t _HwqTarvoGetRssRedirectionEntry(HWQ_ADAPTER_HANDLE Handle, uint32_t Entry) {
  if (!_HwqTarvoIsValid(Handle)) return 0;
  // Only the first 128 entries can be read, and a larger index wraps round. Entry 5 is in the
  // register at 0x5C04, bits 8 to 11.
  const uint32_t reg = TarvoDiagRead(Handle, 0x5C00 + 4 * ((Entry & 0x7F) / 4));
  return (reg >> (8 * (Entry % 4))) & 0xF;
}

HWQ_STATUS _HwqTarvoSetupMultipleQueues(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable, void* Groups) {
  if (!_HwqTarvoIsValid(Handle) || Groups == nullptr) return HWQ_INVALID_PARAMETER;
  *static_cast<uint32_t*>(Groups) = 8;
  const bool t101 = Handle->MacType == HWQ_TARVO_T101;
  // Changes only the given bits and keeps the rest of the register.
  auto set = [&](uint32_t reg, uint32_t bits, bool on) {
    const uint32_t v = TarvoDiagRead(Handle, reg);
    TarvoDiagWrite(Handle, reg, on ? v | bits : v & ~bits);
  };
  // Turning the groups off frees the receive resources and then makes queue 0 current in both
  // directions.
  if (!Enable) {
    (void)_HwqTarvoSetTxFifoSize(Handle, 0);
    (void)_HwqTarvoSetRxFifoSize(Handle, 0);
    if (t101) {
      set(0x3D00, 0x40, true);
      set(0x50A0, 0x80000000, false);
    } else {
      set(0x2430, 0x40, true);
      TarvoDiagWrite(Handle, 0x3020, 0);
      TarvoDiagWrite(Handle, 0xC800, 0);
    }
    (void)HwqFreeReceiveResources(Handle);
    (void)HwqSetCurrentTxQueue(Handle, 0);
    (void)HwqSetCurrentRxQueue(Handle, 0);
    return HWQ_SUCCESS;
  }
  (void)_HwqTarvoSetTxFifoSize(Handle, 1);
  (void)_HwqTarvoSetRxFifoSize(Handle, 1);
  if (t101) {
    set(0x3D00, 0x40, false);
    set(0x50A0, 0x80000000, true);
  } else {
    set(0x2430, 0x40, false);
    set(0x5818, 2, true);
    set(0x8120, 0xD, true);
  }
  (void)HwqSetTxDescriptorType(Handle, 0);
  (void)HwqSetRxDescriptorType(Handle, 1);
  HWQ_STATUS status = HWQ_SUCCESS;
  for (uint32_t i = 0; i < 8; ++i) {
    uint32_t tx = 0, rx = 0;
    if (t101) {
      tx = 4 * i;
      rx = 8 * i;
    } else {
      // Transmit groups are of unequal size on these devices: they start at queues 0, 32, 64, 80,
      // 96, 104, 112 and 120. Receive groups are evenly spaced, 16 apart.
      tx = i < 2 ? 32 * i : i < 4 ? 64 + 16 * (i - 2) : 64 + 8 * i;
      rx = 16 * i;
    }
    (void)HwqSetCurrentTxQueue(Handle, tx);
    status = HwqSetCurrentRxQueue(Handle, rx);
  }
  if (!t101) {
    TarvoDiagWrite(Handle, 0x3020, 0xFAC688);
    TarvoDiagWrite(Handle, 0xC800, 0xFAC688);
  }
  return status;
}

HWQ_STATUS _HwqTarvoSetReceiveAddressByIndex(HWQ_ADAPTER_HANDLE Handle, uint32_t Index,
                                             uint8_t* Address) {
  if (!_HwqTarvoIsValid(Handle) || Address == nullptr) return HWQ_INVALID_PARAMETER;
  // The index is checked against the device's own address count before the entry is written.
  if (Index >= _HwqTarvoGetReceiveAddressCount(Handle)) return HWQ_INVALID_PARAMETER;
  (void)tarvo_set_rar(TarvoHw(Handle), Index, Address, 0, 1);
  return HWQ_SUCCESS;
}

bool _HwqTarvoIsMacAddressInPool(HWQ_ADAPTER_HANDLE Handle, uint8_t* Address, uint32_t Pool) {
  if (!_HwqTarvoIsValid(Handle) || Address == nullptr) return false;
  uint32_t pools = 0, per_pool = 1;
  uint8_t flag = 0;
  (void)HwqGetPoolConfiguration(Handle, &pools, &per_pool, &flag);
  // A pool size of 0 would make the divisions below fail, so it is treated as 1.
  if (per_pool == 0) per_pool = 1;
  const uint32_t count = HwqGetReceiveAddressCount(Handle);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t entry[6] = {};
    uint64_t word = 0;
    uint8_t valid = 0;
    if (HwqGetReceiveAddress(Handle, i, entry, &word, &valid) != HWQ_SUCCESS || !valid) continue;
    bool member = false;
    if (Handle->MacType == HWQ_TARVO_T101) {
      // On T101 the word is a pool number to compare with; on the other types it is a mask with
      // one bit per pool.
      member = word == Pool || word == Pool % per_pool;
    } else {
      // The flag decides how Pool maps to a bit. With 4 per pool, Pool 6 tests bit 1 if it is set
      // and bit 2 if not. The limit of 64 below keeps the shift within the word.
      const uint32_t bit = flag ? Pool / per_pool : Pool % per_pool;
      member = bit < 64 && (word >> bit & 1) != 0;
    }
    if (member && memcmp(entry, Address, 6) == 0) return true;
  }
  return false;
}

uint32_t _HwqTarvoGetNumOfSupportedVfs(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqTarvoIsValid(Handle) || Handle->MacType == HWQ_TARVO_T101) return 0;
  HWQ_DEVICE_LOCATION location = Handle->Location;
  uint32_t value = 0;
  // A failed read gives 0, which callers cannot tell from a device that offers no virtual
  // functions.
  if (HwqReadPciConfig32(location, 0x5B, &value) != HWQ_SUCCESS) return 0;
  return value >> 16;
}

}  // extern "C"
