// The legacy data-request dispatcher: finds the sub-code's builder, builds the item and stores it
// counted and cut at the start of the client's output.
#include <cstring>
#include <initializer_list>

#include "data_request_internal.h"
#include "engine/message_services.h"

namespace {

DataItemBuilder FindBuilder(WORD subCode) {
  for (const DataItemEntry* list : {kTableDataItems, kCommandDataItems, kMemoryDataItems})
    for (const DataItemEntry* e = list; e->subCode; ++e)
      if (e->subCode == subCode) return e->build;
  return nullptr;
}

}  // namespace

DWORD DispatchDataRequest(HealthEngineState* engine, const BYTE* request, DWORD inputLength,
                          BYTE* output, DWORD outputSize) {
  // An output without room for the data length would carry no answer yet report one.
  if (!engine || !request || !output || inputLength < 2 || outputSize < 2) return 1;
  LegacyDataRequest r = {};
  memcpy(&r, request, inputLength < sizeof r ? inputLength : sizeof r);
  const DataItemBuilder build = FindBuilder(r.subCode);
  if (!build) return 1;
  BYTE item[kLargestDataItem];
  const int size = build(engine, r, item);
  if (size < 0) return 1;
  StoreCountedReply(reinterpret_cast<const BYTE*>(&r), output, outputSize, static_cast<WORD>(size),
                    item);
  return 0;
}
