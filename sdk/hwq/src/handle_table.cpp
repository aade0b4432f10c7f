// The process-wide table of open adapters. A handle is valid exactly while it is one of the
// 128 entries; opening and releasing is done by one thread at a time, so the table takes no
// lock.
#include <cstring>

#include "hwq_internal.h"

namespace {
HWQ_ADAPTER_STRUCTURE* g_HandleTable[HWQ_HANDLE_TABLE_SIZE];
}

extern "C" {

bool HwqIsHandleValid(HWQ_ADAPTER_HANDLE Handle, const char* SourceFile, uint32_t Line) {
  (void)SourceFile;
  (void)Line;
  if (Handle == nullptr) return false;
  for (HWQ_ADAPTER_STRUCTURE* entry : g_HandleTable) {
    if (entry == Handle) return true;
  }
  return false;
}

HWQ_ADAPTER_STRUCTURE* HwqHandleToAdapter(HWQ_ADAPTER_HANDLE Handle) {
  return Handle;
}

HWQ_STATUS _HwqAllocateAdapterSlot(HWQ_DEVICE_LOCATION Location, HWQ_ADAPTER_STRUCTURE** Record) {
  if (Record == nullptr) return HWQ_INVALID_PARAMETER;
  for (HWQ_ADAPTER_STRUCTURE*& entry : g_HandleTable) {
    if (entry != nullptr) continue;
    auto* record = static_cast<HWQ_ADAPTER_STRUCTURE*>(
        HwqAllocateMemory(sizeof(HWQ_ADAPTER_STRUCTURE), __FILE__, __LINE__));
    if (record == nullptr) return HWQ_RESOURCE_ALLOCATION_FAILED;
    memset(record, 0, sizeof(*record));
    auto* priv = static_cast<AdapterPrivateOperationTable*>(
        HwqAllocateMemory(sizeof(AdapterPrivateOperationTable), __FILE__, __LINE__));
    if (priv == nullptr) {
      HwqFreeMemory(record, __FILE__, __LINE__);
      return HWQ_RESOURCE_ALLOCATION_FAILED;
    }
    memset(priv, 0, sizeof(*priv));
    record->PrivateOperations = priv;
    record->Location = Location;
    entry = record;
    *Record = record;
    return HWQ_SUCCESS;
  }
  return HWQ_NO_SLOT_AVAILABLE;
}

bool _HwqFreeAdapterSlot(HWQ_ADAPTER_STRUCTURE* Record) {
  if (Record == nullptr) return false;
  for (HWQ_ADAPTER_STRUCTURE*& entry : g_HandleTable) {
    if (entry != Record) continue;
    entry = nullptr;
    // The arrays that the settings functions allocated for the adapter go with it.
    HwqFreeMemory(Record->IpsecSaTable.Entries, __FILE__, __LINE__);
    HwqFreeMemory(Record->TupleFilterConfiguration.Entries, __FILE__, __LINE__);
    HwqFreeMemory(Record->FlowFilterConfiguration.Entries, __FILE__, __LINE__);
    HwqFreeMemory(Record->PrivateOperations, __FILE__, __LINE__);
    HwqFreeMemory(Record, __FILE__, __LINE__);
    return true;
  }
  return false;
}

void _HwqClearOperationTable(HWQ_ADAPTER_STRUCTURE* Record) {
  if (Record != nullptr) memset(&Record->Operations, 0, sizeof(Record->Operations));
}

void _HwqClearHandleTable(void) {
  memset(g_HandleTable, 0, sizeof(g_HandleTable));
}

}  // extern "C"
