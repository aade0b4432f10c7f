// Receive filters that the offload set-up switches on: the ethertype filters of congestion
// notification (BCN), receive-side scaling, and the 5-tuple filters.
#include <cstring>

#include "belmu_link.h"

namespace {

// Programs the gigabit module's receive filtering through MAC registers: ethertype filters with
// their congestion notification registers, the receive-side scaling table and key, and the 5-tuple
// filters. The offload switch reaches three of the set-up routines through its table, passing an
// adapter and an enable byte. Tuple set-up walks the configuration kept on the adapter, one item
// per hardware filter, while the default routine builds such a configuration and hands it to the
// public configure call. Queue and filter counts also come from public calls, and a count of zero
// is handled wherever it would be a divisor.
constexpr uint32_t kFilterEthertype0 = 0x5CB0, kBcnControl = 0xB200, kBcnQueue = 0x35A4;
constexpr uint32_t kRedirection0 = 0x5C00, kRssKey0 = 0x5C80, kMultipleQueues = 0x5818;
constexpr uint32_t kReceiveChecksum = 0x5000;
constexpr uint32_t kTupleControl0 = 0x59E0, kTuplePort0 = 0x5A80, kTupleMask0 = 0x5AA0;
constexpr uint16_t kBcnEthertype = 0x8886;
constexpr uint8_t kProtocolNumbers[] = {6, 17, 132};  // TCP, UDP, SCTP

// Any constant key serves the diagnostic engine.
constexpr uint8_t kRssKey[40] = {0x17, 0x52, 0x8D, 0xC8, 0x03, 0x3E, 0x79, 0xB4, 0xEF, 0x2A,
                                 0x65, 0xA0, 0xDB, 0x16, 0x51, 0x8C, 0xC7, 0x02, 0x3D, 0x78,
                                 0xB3, 0xEE, 0x29, 0x64, 0x9F, 0xDA, 0x15, 0x50, 0x8B, 0xC6,
                                 0x01, 0x3C, 0x77, 0xB2, 0xED, 0x28, 0x63, 0x9E, 0xD9, 0x14};

// Field offsets of a 5-tuple item (HWQ_TUPLE_FILTER) as this family reads it.
enum TupleOption : uint32_t {
  // Lands at bit 16 and up of the control register.
  kPriority = 0,
  // Bit 4 turns into control bit 28 and bit 3 into port register bit 17; the other bits are
  // ignored.
  kFlags = 1,
  // Shifted to bits 29 to 31 of the port register, so just its low three bits count.
  kPortTopBits = 2,
  kControlBit8 = 3,
  // 1 clears the filter and 0 programs it; any other value leaves the filter as it is.
  kDelete = 4
};

// Zeroes the control word, but keeps bits 17 to 27 of the port register and removes the port and
// the top bits around them.
void ClearTupleFilter(HWQ_ADAPTER_HANDLE adapter, uint32_t i) {
  BelmuMacWrite(adapter, kTupleControl0 + 4 * i, 0);
  BelmuMacWrite(adapter, kTuplePort0 + 4 * i,
                BelmuMacRead(adapter, kTuplePort0 + 4 * i) & 0x0FFE0000);
  BelmuMacClear(adapter, kTupleMask0 + 4 * i, 0x7FFFF);
}

// The item's control values are ORed onto the register and just bit 28 is dropped first, so they
// stand alone only if the filter was cleared beforehand.
void ProgramTupleFilter(HWQ_ADAPTER_HANDLE adapter, uint32_t i, const HWQ_TUPLE_FILTER& item) {
  const uint8_t* options = item.Options;
  const uint8_t selector = item.Queue;
  // The item's Queue field selects the protocol here, not a receive queue: 1 gives 17 (UDP), and 3
  // or more gives protocol 0.
  const uint32_t protocol = selector < sizeof kProtocolNumbers ? kProtocolNumbers[selector] : 0;
  uint32_t control = BelmuMacRead(adapter, kTupleControl0 + 4 * i) & ~(1u << 28);
  control |= protocol | uint32_t{options[kPriority]} << 16;
  if (options[kFlags] & 0x10) control |= 1u << 28;
  if (options[kControlBit8] == 1) control |= 1u << 8;
  BelmuMacWrite(adapter, kTupleControl0 + 4 * i, control);

  const uint16_t port = item.DestinationPort;
  // The register takes the port with its two bytes exchanged: port 80 is 0x0050 and goes in as
  // 0x5000.
  const uint32_t swapped = static_cast<uint32_t>((port >> 8) | ((port & 0xFF) << 8));
  uint32_t port_reg = (BelmuMacRead(adapter, kTuplePort0 + 4 * i) & 0x0FFC0000) | swapped |
                      uint32_t{options[kPortTopBits]} << 29;
  if (options[kFlags] & 0x08) port_reg |= 1u << 17;
  BelmuMacWrite(adapter, kTuplePort0 + 4 * i, port_reg);
  BelmuMacSet(adapter, kTupleMask0 + 4 * i, 0x81FFF);
}

}  // namespace

extern "C" {

// A null handle or an unknown kind gives 0, which turns the loops over tuple filters into no-ops.
// Kind 0 counts ethertype filters, kind 1 the 5-tuple filters.
uint32_t _HwqBelmuGetMaxFilterCount(HWQ_ADAPTER_HANDLE Handle, uint32_t Kind) {
  if (Handle == nullptr) return 0;
  const uint32_t id = BelmuId(Handle);
  if (Kind == 0) return 8;
  if (Kind == 1) return id >= BELMU_ID_G128 ? 8 : 0;
  return 0;
}

HWQ_STATUS _HwqBelmuSetupBcnFilter(HWQ_ADAPTER_HANDLE Handle, uint8_t Queue, uint8_t Filter,
                                   uint16_t Ethertype, uint8_t Enable) {
  if (!HwqIsHandleValid(Handle, "belmu_filters", __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (BelmuId(Handle) != BELMU_ID_G127) return HWQ_NOT_IMPLEMENTED;
  const uint32_t queues = HwqGetRxQueueCount(Handle);
  const uint32_t filters = HwqGetMaxFilterCount(Handle, 0);
  // Out-of-range queues wrap instead of failing: with 4 queues, 5 becomes 1. The zero test
  // prevents a division by zero.
  const uint32_t queue = queues != 0 ? Queue % queues : 0;
  uint32_t word = 0;
  // Any value but 1 disables: both congestion registers are zeroed, and the chosen filter gets the
  // zero word below.
  if (Enable != 1) {
    BelmuMacWrite(Handle, kBcnControl, 0);
    BelmuMacWrite(Handle, kBcnQueue, 0);
  } else if (Ethertype == kBcnEthertype) {
    BelmuMacWrite(Handle, kBcnControl, 0x88860001);
    BelmuMacWrite(Handle, kBcnQueue, 3);
    HwqDebugPrint(0x100000, "Queue %d and filter %d for BCN\n", Queue, Filter);
    // The upper half holds the queue and control bits, the lower half the ethertype: queue 1 gives
    // 0xB4018886. Other ethertypes use 0xA400 as the base instead.
    word = (queue + 0xB400) << 16 | kBcnEthertype;
  } else {
    word = (queue + 0xA400) << 16 | Ethertype;
  }
  // The filter number wraps too: with 8 filters, 10 selects filter 2 at 0x5CB8.
  const uint32_t index = filters != 0 ? Filter % filters : 0;
  BelmuMacWrite(Handle, kFilterEthertype0 + 4 * index, word);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuGetRssHwSpecs(HWQ_ADAPTER_HANDLE Handle, uint32_t* Queues,
                                  uint32_t* TableSize) {
  if (!HwqIsHandleValid(Handle, "belmu_filters", __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Queues == nullptr || TableSize == nullptr) return HWQ_INVALID_PARAMETER;
  // With scaling already enabled, the answer is zero queues and TableSize is not written, so
  // callers should initialise it.
  if (Handle->RssSettings.Enabled != 0) {
    *Queues = 0;
    return HWQ_SUCCESS;
  }
  const uint32_t id = BelmuId(Handle);
  *Queues = id == BELMU_ID_G131 ? 4 : id == BELMU_ID_G132 ? 2 : 8;
  *TableSize = 128;
  return HWQ_SUCCESS;
}

uint32_t _HwqBelmuGetRssRedirectionEntry(HWQ_ADAPTER_HANDLE Handle, uint32_t Index) {
  // Four entries share a register, one per byte. Index 6 reads 0x5C04 and takes byte 2; the mask
  // wraps indexes past 127.
  const uint32_t reg = BelmuMacRead(Handle, kRedirection0 + (Index & 0x7C));
  return (reg >> (8 * (Index & 3))) & 0xF;
}

HWQ_STATUS _HwqBelmuSetupBcn(HWQ_ADAPTER_HANDLE Adapter, uint8_t Enable) {
  // Disabling on another id is no error, since there is nothing to undo; only enabling is refused.
  if (BelmuId(Adapter) != BELMU_ID_G127) return Enable != 0 ? HWQ_FEATURE_NOT_SUPPORTED : 0;
  if (Enable == 1) {
    BelmuMacSet(Adapter, 0x18, 1u << 29);
    // Bit 31 is dropped along with the old low two bits before both low bits are set.
    BelmuMacWrite(Adapter, kBcnQueue, (BelmuMacRead(Adapter, kBcnQueue) & 0x7FFFFFFC) | 3);
    BelmuMacSet(Adapter, kBcnControl, 0x88860000);
  } else {
    BelmuMacClear(Adapter, 0x18, 1u << 29);
    BelmuMacWrite(Adapter, kBcnQueue, BelmuMacRead(Adapter, kBcnQueue) & 0x7FFFFFFC);
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuSetupRss(HWQ_ADAPTER_HANDLE Adapter, uint8_t Enable) {
  if (Enable != 1) {
    BelmuMacWrite(Adapter, kMultipleQueues, 0);
    BelmuMacClear(Adapter, kReceiveChecksum, 1u << 13);
    return HWQ_SUCCESS;
  }
  uint32_t queues = 0, table = 0;
  (void)HwqGetRssHwSpecs(Adapter, &queues, &table);
  for (uint32_t i = 0; i < 32; ++i) {
    uint32_t reg = 0;
    for (uint32_t b = 0; b < 4; ++b) {
      // Entries cycle through the queues: with 8 queues the first two registers become 0x03020100
      // and 0x07060504. Zero queues sends each entry to queue 0.
      const uint32_t entry = queues != 0 ? ((4 * i + b) % queues) & 0xF : 0;
      reg |= entry << (8 * b);
    }
    BelmuMacWrite(Adapter, kRedirection0 + 4 * i, reg);
  }
  HwqDelayMilliseconds(100);
  BelmuMacSet(Adapter, kMultipleQueues, 0x330002);
  for (uint32_t i = 0; i < 10; ++i) {
    // Key bytes are packed lowest first, so byte 4 * i ends up in bits 0 to 7.
    const uint32_t word = uint32_t{kRssKey[4 * i]} | uint32_t{kRssKey[4 * i + 1]} << 8 |
                          uint32_t{kRssKey[4 * i + 2]} << 16 | uint32_t{kRssKey[4 * i + 3]} << 24;
    BelmuMacWrite(Adapter, kRssKey0 + 4 * i, word);
  }
  BelmuMacSet(Adapter, kReceiveChecksum, 1u << 13);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuSetupTupleFilters(HWQ_ADAPTER_HANDLE Adapter, uint8_t Enable) {
  HwqDebugPrint(BELMU_DEBUG_ENTRY, "In function _HwqBelmuSetupTupleFilters\n");
  const uint32_t count = HwqGetMaxFilterCount(Adapter, 1);
  const HWQ_TUPLE_FILTER_CONFIGURATION& config = Adapter->TupleFilterConfiguration;
  if (Enable == 0) {
    for (uint32_t i = 0; i < count; ++i) ClearTupleFilter(Adapter, i);
    return HWQ_SUCCESS;
  }
  if (Enable != 1 || config.Entries == nullptr) return HWQ_INITIALIZATION_FAILED;
  if (config.Settings[0] == 1) {
    for (uint32_t i = 0; i < count; ++i) ClearTupleFilter(Adapter, i);
  }
  // Items are matched to filters by position, so Entries must hold at least as many items as there
  // are filters.
  for (uint32_t i = 0; i < count; ++i) {
    const HWQ_TUPLE_FILTER& item = config.Entries[i];
    if (item.Options[kDelete] == 1) {
      ClearTupleFilter(Adapter, i);
    } else if (item.Options[kDelete] == 0 && item.DestinationPort != 0) {
      ProgramTupleFilter(Adapter, i, item);
    }
  }
  return HWQ_SUCCESS;
}

void _HwqBelmuSetDefaultTupleFilters(HWQ_ADAPTER_HANDLE Adapter) {
  const uint32_t count = HwqGetMaxFilterCount(Adapter, 1);
  if (count == 0) return;
  auto* items = static_cast<HWQ_TUPLE_FILTER*>(HwqAllocateMemory(
      count * static_cast<uint32_t>(sizeof(HWQ_TUPLE_FILTER)), __FILE__, __LINE__));
  if (items == nullptr) return;
  // The zero fill matters for items after the first: delete 0 with port 0 makes tuple set-up skip
  // them.
  memset(items, 0, count * sizeof(HWQ_TUPLE_FILTER));
  HWQ_TUPLE_FILTER& first = items[0];
  first.SourceAddress = 20;
  first.DestinationAddress = 21;
  first.SourcePort = 20;
  first.DestinationPort = 21;
  first.Queue = 0;  // TCP
  first.Options[kPriority] = 1;
  first.Options[kFlags] = 0;
  first.Options[kPortTopBits] = 1;
  first.Options[kControlBit8] = 1;
  first.Options[kDelete] = 1;  // the default item clears filter 0
  HWQ_TUPLE_FILTER_CONFIGURATION config = {};
  config.Entries = items;
  config.Settings[0] = 1;  // clear every filter first
  (void)HwqConfigureTupleFilters(Adapter, &config, 1);
  HwqFreeMemory(items, __FILE__, __LINE__);
}

}  // extern "C"
