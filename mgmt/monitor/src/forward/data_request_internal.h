// The dispatcher's parts: each sub-code's answer is built in a buffer of the item's full size and
// then stored, counted and cut, at the start of the client's output.
#pragma once
#include <windows.h>

#include "legacy_data_request.h"

// Room for the largest data item (an SMBIOS string can be longer than any table item).
inline constexpr DWORD kLargestDataItem = 4096;

// Builds one item into `item` (room for kLargestDataItem bytes): its size, or -1 when the request
// fails.
using DataItemBuilder = int (*)(HealthEngineState* engine, const LegacyDataRequest& request,
                                BYTE* item);

struct DataItemEntry {
  WORD subCode;
  DataItemBuilder build;
};

// The sub-codes answered from the tables, the light, the memory module and the SMBIOS table;
// each list ends with a zero sub-code.
extern const DataItemEntry kTableDataItems[];
extern const DataItemEntry kCommandDataItems[];
extern const DataItemEntry kMemoryDataItems[];
