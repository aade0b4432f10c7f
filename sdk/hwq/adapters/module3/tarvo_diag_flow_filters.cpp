// 5-tuple and flow-director receive filters of the 10 GbE family: the adapter's filter arrays
// programmed into the MAC's 5-tuple registers, and into the flow director's tables through the
// shared code (or written directly with the hashes computed here).
#include <cstring>
#include <initializer_list>

#include "shared/tarvo_fdir.h"
#include "tarvo_security.h"

namespace {

// Each base addresses a register array with one 32-bit register per filter entry, so entry n sits
// at base + 4 * n; entry 3 of the ports array is 0xE40C.
constexpr uint32_t kFtSource = 0xE000, kFtDestination = 0xE200, kFtPorts = 0xE400;
constexpr uint32_t kFtControl = 0xE600, kFtQueue = 0xE800;
// Bits 21-27 hold the 7-bit queue number. The other bits of the queue register are carried over by
// both the clear and the program path.
constexpr uint32_t kFtQueueField = 0x7Fu << 21;

uint32_t FfSwap32(uint32_t v) {
  return v >> 24 | (v >> 8 & 0xFF00) | (v << 8 & 0xFF0000) | v << 24;
}
uint16_t FfSwap16(uint16_t v) {
  return static_cast<uint16_t>(v >> 8 | v << 8);
}

// Control is zeroed before the addresses and ports, so an entry does not keep its control bits
// while its match fields are half erased. The queue register is read and written back because only
// its queue field belongs to this code.
void FfClearTuple(HWQ_ADAPTER_HANDLE handle, uint32_t n) {
  TarvoDiagWrite(handle, kFtQueue + 4 * n,
                 TarvoDiagRead(handle, kFtQueue + 4 * n) & ~kFtQueueField);
  for (uint32_t base : {kFtControl, kFtSource, kFtDestination, kFtPorts})
    TarvoDiagWrite(handle, base + 4 * n, 0);
}

void FfProgramTuple(HWQ_ADAPTER_HANDLE handle, uint32_t n, const HWQ_TUPLE_FILTER& f) {
  TarvoDiagWrite(handle, kFtSource + 4 * n, FfSwap32(f.SourceAddress));
  TarvoDiagWrite(handle, kFtDestination + 4 * n, FfSwap32(f.DestinationAddress));
  // Source port goes in the low half and destination port in the high half, both byte-swapped:
  // ports 20 and 21 become 0x1400 and 0x1500, giving 0x15001400.
  TarvoDiagWrite(handle, kFtPorts + 4 * n,
                 uint32_t{FfSwap16(f.SourcePort)} | uint32_t{FfSwap16(f.DestinationPort)} << 16);
  // The field named Queue supplies the low two bits here, the protocol; the receive queue comes
  // from Options[TARVO_TUPLE_QUEUE] further down. With protocol 0, mask 1, priority 0 and the bit
  // 31 option set, the register gets 0xC0000004.
  uint32_t control = (f.Queue & 3u) | (f.Options[TARVO_TUPLE_MASK] & 7u) << 2 |
                     (f.Options[TARVO_TUPLE_PRIORITY] & 0x1Fu) << 25 | 0x40000000;
  if (f.Options[TARVO_TUPLE_BIT31] == 1) control |= 0x80000000;
  TarvoDiagWrite(handle, kFtControl + 4 * n, control);
  const uint32_t queue = TarvoDiagRead(handle, kFtQueue + 4 * n) & ~kFtQueueField;
  TarvoDiagWrite(handle, kFtQueue + 4 * n,
                 queue | (f.Options[TARVO_TUPLE_QUEUE] & 0x7Fu) << 21);
}

// The record's words as the hashes read them.
void FfWords(const tarvo_fdir_input& input, uint32_t (&words)[14]) {
  memcpy(words, &input, sizeof(words));
}

// The family's flow types as the shared code numbers them; others pass unchanged (and are
// refused there).
uint8_t FfFlowType(uint8_t type) {
  switch (type) {
    case 0: return 2;
    case 1: return 1;
    case 2: return 3;
    case 10: return 18;
    case 11: return 17;
    case 12: return 19;
    case 13: return 16;
    default: return type;
  }
}

// Expects a zeroed input, because a zero address word is skipped rather than written. Only the
// first word of each address is taken over. Untouched carries the flow type and EtherType fills
// vlan_id.
void FfFillInput(const HWQ_FLOW_FILTER& f, tarvo_fdir_input& input) {
  if (f.SourceAddress[0] != 0) input.address_a[0] = FfSwap32(f.SourceAddress[0]);
  if (f.DestinationAddress[0] != 0) input.address_b[0] = FfSwap32(f.DestinationAddress[0]);
  input.port_a = FfSwap16(f.SourcePort);
  input.port_b = FfSwap16(f.DestinationPort);
  input.vlan_id = FfSwap16(f.EtherType);
  input.flow_type = FfFlowType(f.Untouched);
  // Flow type 13 carries no ports, so whatever the record holds there is dropped before it can
  // enter a hash.
  if (f.Untouched == 13) input.port_a = input.port_b = 0;
}

void FfAddDirect(HWQ_ADAPTER_HANDLE handle, uint32_t index, tarvo_fdir_input& input,
                 const tarvo_fdir_input& mask, bool perfect) {
  if (perfect) {
    // The hash is left in input.bkt_hash, which is why input is not const and why this call must
    // precede the register write. Index 5 with hash 0x1234 writes 0x00051234.
    tarvo_fdir_compute_perfect_hash_t102(&input, &mask);
    TarvoDiagWrite(handle, TARVO_FDIRHASH, index << 16 | input.bkt_hash);
  } else {
    uint32_t words[14];
    FfWords(input, words);
    uint32_t common = 0;
    for (uint32_t i = 1; i <= 10; ++i) common ^= words[i];
    TarvoDiagWrite(handle, TARVO_FDIRHASH,
                   tarvo_fdir_compute_signature_hash_t102(words[0], common));
  }
  // The command goes last, as it acts on the hash register written just before.
  TarvoDiagWrite(handle, TARVO_FDIRCMD, 2);
}

}  // namespace

extern "C" {

// Kind 1 sizes the tuple filter array and kind 2 the flow filter array in the set-up functions
// below. A null handle or a MAC older than T102 gets 0, as does an unknown kind.
uint32_t _HwqTarvoGetMaxFilterCount(HWQ_ADAPTER_HANDLE Handle, uint32_t Kind) {
  if (Handle == nullptr || Handle->MacType < HWQ_TARVO_T102) return 0;
  switch (Kind) {
    case 0: return 8;
    case 1: return 128;
    case 2: return 8191;
    default: return 0;
  }
}

HWQ_STATUS _HwqTarvoSetupTupleFilters(HWQ_ADAPTER_HANDLE Handle, bool Enable) {
  if (Handle == nullptr) return HWQ_INVALID_PARAMETER;
  HwqDebugPrint(HWQ_TARVO_TRACE_ENTRY, "In function _HwqTarvoSetupTupleFilters\n");
  const uint32_t count = HwqGetMaxFilterCount(Handle, 1);
  const HWQ_TUPLE_FILTER_CONFIGURATION& config = Handle->TupleFilterConfiguration;
  if (!Enable) {
    for (uint32_t n = 0; n < count; ++n) FfClearTuple(Handle, n);
    return HWQ_SUCCESS;
  }
  // Checked before the first write, so a missing array leaves the registers as they were. The
  // array must hold count entries, since the loop below takes its bound from the filter limit and
  // not from the configuration.
  if (config.Entries == nullptr) return HWQ_INITIALIZATION_FAILED;
  if (config.Settings[TARVO_TUPLE_CLEAR_ALL_FIRST] == 1)
    for (uint32_t n = 0; n < count; ++n) FfClearTuple(Handle, n);
  for (uint32_t n = 0; n < count; ++n) {
    const HWQ_TUPLE_FILTER& f = config.Entries[n];
    // A clear option of 1 erases the entry. An option of 0 programs it only if the source address
    // is nonzero; in the remaining cases the registers keep their earlier contents.
    if (f.Options[TARVO_TUPLE_CLEAR] == 1)
      FfClearTuple(Handle, n);
    else if (f.Options[TARVO_TUPLE_CLEAR] == 0 && f.SourceAddress != 0)
      FfProgramTuple(Handle, n, f);
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoSetTupleFilterDefaults(HWQ_ADAPTER_HANDLE Handle) {
  const uint32_t count = HwqGetMaxFilterCount(Handle, 1);
  if (count == 0) return HWQ_FEATURE_NOT_SUPPORTED;
  const uint32_t bytes = count * static_cast<uint32_t>(sizeof(HWQ_TUPLE_FILTER));
  auto* items = static_cast<HWQ_TUPLE_FILTER*>(HwqAllocateMemory(bytes, __FILE__, __LINE__));
  if (items == nullptr) return HWQ_RESOURCE_ALLOCATION_FAILED;
  // Entries after the first stay all zero, so set-up sees a zero source address and skips them.
  memset(items, 0, bytes);
  HWQ_TUPLE_FILTER& first = items[0];
  first.SourceAddress = 20;
  first.DestinationAddress = 21;
  first.SourcePort = 20;
  first.DestinationPort = 21;
  first.Queue = 0;  // protocol
  first.Options[TARVO_TUPLE_QUEUE] = 1;
  first.Options[TARVO_TUPLE_PRIORITY] = 0;
  first.Options[TARVO_TUPLE_MASK] = 1;
  first.Options[TARVO_TUPLE_BIT31] = 1;
  // With the clear option at 1, a set-up erases entry 0 instead of programming the values above;
  // setting the option to 0 makes them take effect.
  first.Options[TARVO_TUPLE_CLEAR] = 1;
  HWQ_TUPLE_FILTER_CONFIGURATION config = {};
  config.Entries = items;
  config.Settings[TARVO_TUPLE_CLEAR_ALL_FIRST] = 1;
  const HWQ_STATUS status = HwqConfigureTupleFilters(Handle, &config, 1);
  // The array is released whatever the configure call returned, so nothing may go on using
  // config.Entries after this point.
  HwqFreeMemory(items, __FILE__, __LINE__);
  return status;
}

HWQ_STATUS _HwqTarvoSetupFlowDirectorFilters(HWQ_ADAPTER_HANDLE Handle, bool Enable) {
  tarvo_hw* hw = TarvoHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_PARAMETER;
  HwqDebugPrint(HWQ_TARVO_TRACE_ENTRY, "In function _HwqTarvoSetupFlowDirectorFilters\n");
  const HWQ_FLOW_FILTER_CONFIGURATION& config = Handle->FlowFilterConfiguration;
  if (!Enable) return static_cast<HWQ_STATUS>(tarvo_reinit_fdir_tables_t102(hw));
  if (config.Entries == nullptr) return HWQ_INITIALIZATION_FAILED;

  const bool perfect = config.Settings[TARVO_FLOW_PERFECT] == 1;
  // The Valid word of entry 0 doubles as the switch for cloud mode, and is looked at only in
  // perfect mode. Being nonzero, it does not stop entry 0 from being handled as a filter in the
  // loop.
  const bool cloud = perfect && config.Entries[0].Valid == TARVO_FLOW_CLOUD_MODE_WORD;
  tarvo_fdir_input mask;
  // Address and port fields stay all ones. The fields zeroed below drop out of the mask even
  // though the filter input may fill them.
  memset(&mask, 0xFF, sizeof(mask));
  mask.vlan_id = 0;
  mask.flow_type = 0;
  mask.flex_bytes = 0;
  mask.bkt_hash = 0;  // a mask never carries a hash
  if (config.Settings[TARVO_FLOW_REINITIALIZE] != 0) {
    const int32_t reinit = tarvo_reinit_fdir_tables_t102(hw);
    if (reinit != TARVO_SUCCESS) return static_cast<HWQ_STATUS>(reinit);
  }
  if (perfect)
    (void)tarvo_init_fdir_perfect_t102(hw, TARVO_FDIR_ALLOCATION, cloud);
  else
    (void)tarvo_init_fdir_signature_t102(hw, TARVO_FDIR_ALLOCATION);

  HWQ_STATUS status = HWQ_SUCCESS;
  const uint32_t count = HwqGetMaxFilterCount(Handle, 2);
  // The position in the array is also the filter's index in the hardware, so moving an entry
  // changes the identity of its filter. Entries with Valid 0 are passed over without using up an
  // index.
  for (uint32_t i = 0; i < count; ++i) {
    const HWQ_FLOW_FILTER& f = config.Entries[i];
    if (f.Valid == 0) continue;
    tarvo_fdir_input input = {};
    FfFillInput(f, input);
    if (f.Options[TARVO_FLOW_ACTION] == 1) {
      FfAddDirect(Handle, i, input, mask, perfect);
      continue;
    }
    int32_t result = TARVO_SUCCESS;
    if (perfect) {
      // The shared code takes the mask through a writable pointer, so each filter gets a fresh
      // copy and cannot alter the mask of the next one.
      tarvo_fdir_input filter_mask = mask;
      result = tarvo_fdir_add_perfect_filter_t102(hw, &input, &filter_mask,
                                                  static_cast<uint16_t>(i), f.Queue, cloud);
    } else {
      uint32_t words[14];
      FfWords(input, words);
      uint32_t common = 0;
      for (uint32_t w = 1; w < 14; ++w) common ^= words[w];
      tarvo_fdir_add_signature_filter_t102(hw, words[0], common, f.Queue);
      // The shared code only reports a flow type it cannot take; the caller learns it here.
      const uint32_t kind = input.flow_type & 0xF;
      // Type 13 was mapped to 16, whose low four bits are 0, so it is reported as a configuration
      // error; type 10 was mapped to 18, which gives 2 and passes.
      if (kind == 0 || kind == 4 || kind > 7) result = TARVO_ERR_CONFIG;
    }
    // The first failure is kept as the return value while the remaining filters are still tried.
    if (result != TARVO_SUCCESS && status == HWQ_SUCCESS) status = static_cast<HWQ_STATUS>(result);
  }
  return status;
}

}  // extern "C"
