// Sub-codes answered by the memory-protection module's queries: each fills a zeroed record of its
// full size (board and module numbers first) and fails while the module has no data.
#include <cstring>

#include "data_request_internal.h"
#include "le_store.h"
#include "engine/health_engine_state.h"
#include "engine/memory_protection.h"

namespace {

using MemoryQuery = DWORD (*)(HealthEngineState* engine, BYTE* record);

// `inputs`: 0 none, 1 the board (instance), 2 the board and the module (second instance).
template <MemoryQuery Query, DWORD Size, int Inputs>
int Memory(HealthEngineState* e, const LegacyDataRequest& r, BYTE* item) {
  if (e->memoryStatus[0] != 1) return -1;  // memory data available
  memset(item, 0, Size);
  if (Inputs >= 1) WriteU32(item, r.instance);
  if (Inputs >= 2) WriteU32(item + 4, r.secondInstance);
  return Query(e, item) == 0 ? static_cast<int>(Size) : -1;
}

}  // namespace

const DataItemEntry kMemoryDataItems[] = {
    {1700, Memory<QueryMemoryConfiguration, kMemoryConfigurationSize, 0>},
    {1701, Memory<QueryMemoryStatus, kMemoryStatusSize, 0>},
    {1702, Memory<QueryBoardInfo, kBoardInfoSize, 1>},
    {1705, Memory<QueryBoardStatus, kBoardStatusSize, 1>},
    {1706, Memory<QueryDimmInfo, kDimmInfoSize, 2>},
    {1707, Memory<QueryDimmStatus, kDimmStatusSize, 2>},
    {0, nullptr},
};
