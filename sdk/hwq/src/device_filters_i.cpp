// Settings records with arrays: the IPsec SA table and the 5-tuple and flow filter
// configurations. The adapter keeps its own copy of each array; the generators fill ten
// filters whose addresses and ports do not collide with the caller's filters.
#include <cstring>

#include "hwq_dispatch.h"
#include "core_checks.h"

namespace {

constexpr uint32_t kPrimeSteps[8] = {1, 7, 11, 13, 17, 19, 23, 29};
constexpr uint32_t kGenerated = 10;

void* Allocate(uint64_t bytes) {
  if (bytes == 0 || bytes > 0xFFFFFFFFu) return nullptr;
  void* block = HwqAllocateMemory(static_cast<uint32_t>(bytes), __FILE__, __LINE__);
  if (block != nullptr) memset(block, 0, static_cast<size_t>(bytes));
  return block;
}

// The adapter's array for a configuration: the existing one, or a new one when asked to
// allocate. Answers false when an array was wanted and could not be allocated.
template <typename Entry>
bool AdapterArray(Entry*& array, uint32_t count, bool allocate) {
  if (array == nullptr && allocate && count != 0) {
    array = static_cast<Entry*>(Allocate(static_cast<uint64_t>(count) * sizeof(Entry)));
    if (array == nullptr) return false;
  }
  return true;
}

bool TupleCollides(const HWQ_TUPLE_FILTER* entries, uint32_t count, uint32_t a, uint32_t b) {
  for (uint32_t i = 0; i < count; ++i) {
    const HWQ_TUPLE_FILTER& e = entries[i];
    if (e.SourceAddress == a || e.DestinationAddress == b || e.SourcePort == (a & 0xFFFF) ||
        e.DestinationPort == (b & 0xFFFF)) {
      return true;
    }
  }
  return false;
}

bool FlowCollides(const HWQ_FLOW_FILTER* entries, uint32_t count, uint32_t a, uint32_t b) {
  for (uint32_t i = 0; i < count; ++i) {
    const HWQ_FLOW_FILTER& e = entries[i];
    if (e.SourceAddress[0] == a || e.DestinationAddress[0] == b || e.SourcePort == a ||
        e.DestinationPort == b) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" {

HWQ_STATUS HwqSetIpsecSaTable(HWQ_ADAPTER_HANDLE Handle, const HWQ_IPSEC_SA_TABLE* Table) {
  if (!_HwqHandleIsOpen(Handle) || Table == nullptr) return HWQ_INVALID_PARAMETER;
  const uint32_t count = HwqGetIpsecSaTableSize(Handle);
  HWQ_IPSEC_SA* entries = Handle->IpsecSaTable.Entries;
  if (!AdapterArray(entries, count, true)) return HWQ_RESOURCE_ALLOCATION_FAILED;
  Handle->IpsecSaTable = *Table;
  Handle->IpsecSaTable.Entries = entries;
  if (Table->Entries != nullptr && entries != nullptr) {
    memcpy(entries, Table->Entries, static_cast<size_t>(count) * sizeof(HWQ_IPSEC_SA));
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS HwqGetIpsecSaTable(HWQ_ADAPTER_HANDLE Handle, HWQ_IPSEC_SA_TABLE* Table) {
  if (!_HwqHandleIsOpen(Handle) || Table == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_IPSEC_SA* callerEntries = Table->Entries;
  *Table = Handle->IpsecSaTable;
  Table->Entries = callerEntries;
  const uint32_t count = HwqGetIpsecSaTableSize(Handle);
  if (callerEntries != nullptr && Handle->IpsecSaTable.Entries != nullptr) {
    memcpy(callerEntries, Handle->IpsecSaTable.Entries,
           static_cast<size_t>(count) * sizeof(HWQ_IPSEC_SA));
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS HwqConfigureTupleFilters(HWQ_ADAPTER_HANDLE Handle,
                                    const HWQ_TUPLE_FILTER_CONFIGURATION* Config,
                                    uint8_t Allocate) {
  const uint32_t count = HwqGetMaxFilterCount(Handle, 1);
  if (!_HwqHandleIsOpen(Handle) || Config == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_TUPLE_FILTER* entries = Handle->TupleFilterConfiguration.Entries;
  if (!AdapterArray(entries, count, Allocate == 1)) return HWQ_RESOURCE_ALLOCATION_FAILED;
  HWQ_TUPLE_FILTER_CONFIGURATION& own = Handle->TupleFilterConfiguration;
  own = *Config;
  own.Entries = entries;
  if (Allocate != 1) return HWQ_SUCCESS;
  if (Config->Entries == nullptr) return HWQ_INVALID_PARAMETER;
  if (entries != nullptr) {
    memcpy(entries, Config->Entries, static_cast<size_t>(count) * sizeof(HWQ_TUPLE_FILTER));
  }
  uint32_t made = 0;
  for (uint32_t j = 0; made < kGenerated && j <= 1999; ++j) {
    const uint32_t base = 30 * j + 30;
    const uint32_t a = base + kPrimeSteps[j % 8];
    const uint32_t b = base + kPrimeSteps[(j + 1) % 8];
    if (TupleCollides(Config->Entries, count, a, b)) continue;
    HWQ_TUPLE_FILTER& filter = own.Generated[made];
    filter.SourceAddress = a;
    filter.DestinationAddress = b;
    filter.SourcePort = static_cast<uint16_t>(a);
    filter.DestinationPort = static_cast<uint16_t>(b);
    filter.Queue = Handle->MacType >= 64 ? 0 : static_cast<uint8_t>(made % 3);
    ++made;
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS HwqGetTupleFilterConfiguration(HWQ_ADAPTER_HANDLE Handle,
                                          HWQ_TUPLE_FILTER_CONFIGURATION* Config) {
  if (!_HwqHandleIsOpen(Handle) || Config == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_TUPLE_FILTER* callerEntries = Config->Entries;
  *Config = Handle->TupleFilterConfiguration;
  Config->Entries = callerEntries;
  const uint32_t count = HwqGetMaxFilterCount(Handle, 1);
  if (callerEntries != nullptr && Handle->TupleFilterConfiguration.Entries != nullptr) {
    memcpy(callerEntries, Handle->TupleFilterConfiguration.Entries,
           static_cast<size_t>(count) * sizeof(HWQ_TUPLE_FILTER));
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS HwqConfigureFlowFilters(HWQ_ADAPTER_HANDLE Handle,
                                   const HWQ_FLOW_FILTER_CONFIGURATION* Config, uint8_t Allocate) {
  const uint32_t count = HwqGetMaxFilterCount(Handle, 2);
  if (!_HwqHandleIsOpen(Handle) || Config == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_FLOW_FILTER* entries = Handle->FlowFilterConfiguration.Entries;
  if (!AdapterArray(entries, count, Allocate == 1)) return HWQ_RESOURCE_ALLOCATION_FAILED;
  HWQ_FLOW_FILTER_CONFIGURATION& own = Handle->FlowFilterConfiguration;
  own = *Config;
  own.Entries = entries;
  if (Allocate != 1) return HWQ_SUCCESS;
  if (Config->Entries == nullptr) return HWQ_INVALID_PARAMETER;
  if (entries != nullptr) {
    memcpy(entries, Config->Entries, static_cast<size_t>(count) * sizeof(HWQ_FLOW_FILTER));
  }
  uint32_t made = 0;
  for (uint32_t j = 0; made < kGenerated && j <= 7999; ++j) {
    const uint32_t base = 30 * j + 30;
    const uint32_t a = (base + kPrimeSteps[j % 8]) & 0xFFFF;
    const uint32_t b = (base + kPrimeSteps[(j + 1) % 8]) & 0xFFFF;
    if (FlowCollides(Config->Entries, count, a, b)) continue;
    HWQ_FLOW_FILTER& filter = own.Generated[made];
    filter.Valid = 1;
    filter.SourceAddress[3] = a;
    filter.DestinationAddress[3] = b;
    filter.SourcePort = static_cast<uint16_t>(a);
    filter.DestinationPort = static_cast<uint16_t>(b);
    filter.EtherType = 0x800;
    filter.Queue = static_cast<uint8_t>(made % 3);
    ++made;
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS HwqGetFlowFilterConfiguration(HWQ_ADAPTER_HANDLE Handle,
                                         HWQ_FLOW_FILTER_CONFIGURATION* Config) {
  if (!_HwqHandleIsOpen(Handle) || Config == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_FLOW_FILTER* callerEntries = Config->Entries;
  *Config = Handle->FlowFilterConfiguration;
  Config->Entries = callerEntries;
  const uint32_t count = HwqGetMaxFilterCount(Handle, 2);
  if (callerEntries != nullptr && Handle->FlowFilterConfiguration.Entries != nullptr) {
    memcpy(callerEntries, Handle->FlowFilterConfiguration.Entries,
           static_cast<size_t>(count) * sizeof(HWQ_FLOW_FILTER));
  }
  return HWQ_SUCCESS;
}

}  // extern "C"
