// The engine's simple receive filters: VLAN filtering, virtualization pools and receive
// addresses, storing of bad packets, promiscuous modes, and the packet and CRC error counters.
#include <initializer_list>

#include "tarvo_diag.h"

namespace {

constexpr uint32_t kTgVlanControl = 0x5088, kTgVlanTable = 0xA000;

// Changes only the named bits, by reading the register and writing it back; the other bits keep
// their values.
void TarvoSet(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint32_t bits, bool on) {
  const uint32_t value = TarvoDiagRead(handle, reg);
  TarvoDiagWrite(handle, reg, on ? value | bits : value & ~bits);
}

// The table lies in two ranges, and the upper one is also offset by the full index: entry 15 is at
// 0x5478, entry 16 at 0xA280. The high word of an entry follows 4 bytes later.
uint32_t TarvoRarLow(uint32_t index) {
  return index <= 15 ? 0x5400 + 8 * index : 0xA200 + 8 * index;
}

}  // namespace

extern "C" {

uint32_t _HwqTarvoGetReceiveAddressCount(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqTarvoIsValid(Handle)) return 0;
  return tarvo_get_num_rx_addrs(TarvoHw(Handle));
}

HWQ_STATUS _HwqTarvoSetupVlanFiltering(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  const bool t101 = Handle->MacType == HWQ_TARVO_T101;
  uint32_t control = TarvoDiagRead(Handle, kTgVlanControl);
  if (Enable) {
    // Sets bit 30, clears bit 29 and replaces the low 16 bits with 0x8100. T101 also needs bit 31
    // here, while later MACs take a bit in each receive queue's control register further down.
    control = (control | 1u << 30) & ~(1u << 29);
    control = (control & 0xFFFF0000) | 0x8100;
    if (t101) control |= 1u << 31;
  } else {
    control &= ~(3u << 29);
    if (t101) control &= ~(1u << 31);
  }
  TarvoDiagWrite(Handle, kTgVlanControl, control);
  if (Handle->MacType >= HWQ_TARVO_T102) {
    const uint32_t queues = TarvoContext(Handle)->RxQueueCount;
    for (uint32_t q = 0; q < queues; ++q)
      TarvoSet(Handle, TarvoRxRegister(q, TARVO_QREG_CONTROL), 1u << 30, Enable != 0);
  }
  if (Enable) {
    // The 128 words hold one bit for each of the 4096 VLAN numbers. All are admitted first, then
    // two words are overwritten, so the order matters: word 1 shuts out VLANs 32 to 63, and word
    // 127 leaves only the odd numbers from 4064 to 4095.
    for (uint32_t i = 0; i < 128; ++i) TarvoDiagWrite(Handle, kTgVlanTable + 4 * i, 0xFFFFFFFF);
    TarvoDiagWrite(Handle, kTgVlanTable + 4, 0);
    TarvoDiagWrite(Handle, kTgVlanTable + 0x1FC, 0xAAAAAAAA);
  } else {
    (void)tarvo_clear_vfta(TarvoHw(Handle));
  }
  return HWQ_SUCCESS;
}

// Looks only at the table bit, not at whether filtering is switched on. VLAN 33 is bit 1 of word
// 1. Numbers above 4095 wrap round, so 4096 reads the bit of VLAN 0.
bool _HwqTarvoIsVlanEnabled(HWQ_ADAPTER_HANDLE Handle, uint32_t Vlan) {
  if (!_HwqTarvoIsValid(Handle)) return false;
  const uint32_t entry = TarvoDiagRead(Handle, kTgVlanTable + 4 * ((Vlan >> 5) & 0x7F));
  return (entry >> (Vlan & 0x1F) & 1) != 0;
}

HWQ_STATUS _HwqTarvoGetPoolConfiguration(HWQ_ADAPTER_HANDLE Handle, uint32_t* Pools,
                                         uint32_t* QueuesPerPool, uint8_t* Flag) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  uint32_t pools = 1, queues = 1;
  uint8_t flag = 1;
  if (Handle->MacType == HWQ_TARVO_T101) {
    pools = 16;
    queues = 8;
    flag = 0;
  } else if (Handle->MacType >= HWQ_TARVO_T102 && Handle->MacType <= HWQ_TARVO_T106EM_A) {
    pools = 64;
    queues = 2;
  }
  if (Pools != nullptr) *Pools = pools;
  if (QueuesPerPool != nullptr) *QueuesPerPool = queues;
  if (Flag != nullptr) *Flag = flag;
  return HWQ_SUCCESS;
}

// Enabling switches the mode on, then deals the receive addresses out to the pools and, with RSS
// active on later MACs, writes the RSS mode for each pool. Disabling resets the mode registers but
// leaves the address assignments as they are.
HWQ_STATUS _HwqTarvoSetupVirtualization(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  const bool t101 = Handle->MacType == HWQ_TARVO_T101;
  const HWQ_RSS_SETTINGS& rss = Handle->RssSettings;
  const bool rss_on = rss.Enabled != 0 && rss.Mode != 0;
  if (!Enable) {
    if (t101) {
      TarvoSet(Handle, 0x581C, 1, false);
      TarvoSet(Handle, 0x2F00, 0x20, false);
    } else {
      TarvoSet(Handle, 0x5818, 8, false);
      for (uint32_t reg : {0x51B0u, 0x51E0u, 0x51E4u}) TarvoDiagWrite(Handle, reg, 0);
    }
    return HWQ_SUCCESS;
  }
  if (t101) {
    // One bit is set and another cleared in a single write, which TarvoSet cannot do.
    TarvoDiagWrite(Handle, 0x581C, (TarvoDiagRead(Handle, 0x581C) | 1) & ~2u);
    TarvoSet(Handle, 0x2F00, 0x20, true);
  } else {
    uint32_t bits = 8;
    // With RSS on, only modes 4 and 2 have a value here; any other mode gives 0 and the register
    // is left untouched.
    if (rss_on) bits = rss.Mode == 4 ? 0xA : rss.Mode == 2 ? 0xB : 0;
    if (bits != 0) TarvoSet(Handle, 0x5818, bits, true);
    TarvoDiagWrite(Handle, 0x51B0, 1);
    TarvoDiagWrite(Handle, 0x51E0, 0xFFFFFFFF);
    TarvoDiagWrite(Handle, 0x51E4, 0xFFFFFFFF);
  }
  uint32_t pools = 1;
  (void)_HwqTarvoGetPoolConfiguration(Handle, &pools, nullptr, nullptr);
  const uint32_t addresses = HwqGetReceiveAddressCount(Handle);
  for (uint32_t i = 0; i < addresses; ++i) {
    // Addresses go round the pools in turn: with 64 pools, address 70 belongs to pool 6.
    const uint32_t p = i % pools;
    if (t101) {
      // T101 stores the pool as a number from bit 18 up, whereas later MACs use a 64-bit mask
      // split over two registers.
      TarvoSet(Handle, TarvoRarLow(i) + 4, p << 18, true);
    } else if (p < 32) {
      TarvoDiagWrite(Handle, 0xA600 + 8 * i, 1u << p);
      TarvoDiagWrite(Handle, 0xA604 + 8 * i, 0);
    } else {
      // Pool 35 becomes bit 3 of the upper half. The other half is zeroed so that the address
      // belongs to this one pool only.
      TarvoDiagWrite(Handle, 0xA604 + 8 * i, 1u << (p - 32));
      TarvoDiagWrite(Handle, 0xA600 + 8 * i, 0);
    }
  }
  // The registers form two ranges, the second again offset by the full index, so pool 16 is at
  // 0xEA40. The mode goes into the top three bits: mode 2 gives 0x40000000.
  if (!t101 && rss_on)
    for (uint32_t i = 0; i < pools; ++i)
      TarvoDiagWrite(Handle, i < 16 ? 0x5480 + 4 * i : 0xEA00 + 4 * i, (rss.Mode & 7) << 29);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoSetReceiveAddress(HWQ_ADAPTER_HANDLE Handle, uint8_t* Address, uint32_t Index) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Address == nullptr) return HWQ_INVALID_PARAMETER;
  // A refused entry (the shared code's -32 for an index past the table) is answered as every
  // refused argument of this family is, with 1: a shared-code status never reaches the caller.
  return tarvo_set_rar(TarvoHw(Handle), Index, Address, 0, 1) == TARVO_SUCCESS
             ? HWQ_SUCCESS
             : HWQ_INVALID_PARAMETER;
}

HWQ_STATUS _HwqTarvoGetReceiveAddress(HWQ_ADAPTER_HANDLE Handle, uint32_t Index, uint8_t* Address,
                                      uint64_t* Pool, uint8_t* Valid) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  // The index is checked before the register offsets are derived from it, so an index past the
  // table reads nothing.
  if (Index >= HwqGetReceiveAddressCount(Handle)) return HWQ_INVALID_PARAMETER;
  const uint32_t low = TarvoDiagRead(Handle, TarvoRarLow(Index));
  const uint32_t high = TarvoDiagRead(Handle, TarvoRarLow(Index) + 4);
  if (Address != nullptr) {
    // The first address byte is the lowest one: 02:11:22:33:44:55 is held as 0x33221102 in the low
    // word, with 0x5544 at the bottom of the high word.
    for (unsigned b = 0; b < 4; ++b) Address[b] = static_cast<uint8_t>(low >> (8 * b));
    Address[4] = static_cast<uint8_t>(high);
    Address[5] = static_cast<uint8_t>(high >> 8);
  }
  if (Valid != nullptr) *Valid = static_cast<uint8_t>(high >> 31);
  // The meaning of the result depends on the MAC: T101 gives a pool number, the others a bit mask.
  // Pool 3 reads as 3 on T101 and as 8 elsewhere.
  if (Pool != nullptr) {
    *Pool = Handle->MacType == HWQ_TARVO_T101
                ? (high >> 18) & 0xF
                : uint64_t{TarvoDiagRead(Handle, 0xA604 + 8 * Index)} << 32 |
                      TarvoDiagRead(Handle, 0xA600 + 8 * Index);
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoSetStoreBadPacket(HWQ_ADAPTER_HANDLE Handle, uint8_t Store) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  TarvoSet(Handle, TARVO_DIAG_FCTRL, 2, Store != 0);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoSetPromiscuousMode(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  // Clearing all three mode bits first makes the new mode replace the old one, so mode 0 switches
  // them all off.
  uint32_t value = TarvoDiagRead(Handle, TARVO_DIAG_FCTRL) & ~0x700u;
  if (Mode & 4) value |= 0x400;
  // The two low mode bits cross over: 2 sets 0x100 and 1 sets 0x200.
  if (Mode & 2) value |= 0x100;
  if (Mode & 1) value |= 0x200;
  TarvoDiagWrite(Handle, TARVO_DIAG_FCTRL, value);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoUpdateAdapterStatistics(HWQ_ADAPTER_HANDLE Handle, uint8_t Transmitted,
                                            uint8_t Received) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_TARVO_CONTEXT* context = TarvoContext(Handle);
  // Adds to the running total in the context. A direction that is not asked for is neither read
  // nor changed.
  if (Transmitted) context->Statistics[81] += TarvoDiagRead(Handle, 0x40D4);
  if (Received) context->Statistics[80] += TarvoDiagRead(Handle, 0x40D0);
  return HWQ_SUCCESS;
}

// Returns the low 32 bits of the accumulated total, not the increase since the last call. An
// invalid handle also gives 0, so 0 alone does not prove that no errors were counted.
uint32_t _HwqTarvoGetHwStatFailures(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqTarvoIsValid(Handle)) return 0;
  HWQ_TARVO_CONTEXT* context = TarvoContext(Handle);
  context->Statistics[0] += TarvoDiagRead(Handle, 0x4000);
  return static_cast<uint32_t>(context->Statistics[0]);
}

}  // extern "C"
