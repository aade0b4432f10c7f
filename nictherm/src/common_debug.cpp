// Debug mode: option cards invented in process memory for the miniports that are present.
#include <cstdlib>

#include "common.h"
#include "common_internal.h"

namespace nictherm {

// Gives each supported location one sensor node and one data node, keyed by the same index and
// appended to the current in-memory context. A location that is not supported is skipped but still
// uses up its index: with cards found at 0 and 2, the keys are 0x1000 and 0x100, then 0x1002 and
// 0x102. Running out of memory empties the context but leaves it current.
bool OptionCardLibrary::CreateDebugOptionCards(const uint16_t* buses, const uint16_t* devices,
                                               uint32_t count) {
  if (!ContextValid() || !context_->InMemory || buses == nullptr || devices == nullptr)
    return false;
  if (count == 0) return true;
  if (count > kMaxDebugCards) return false;
  OptionCardContext* context = context_;
  for (uint32_t i = 0; i < count; ++i) {
    const SupportedDevice* row = FindSupportedDevice(buses[i], devices[i]);
    if (row == nullptr) continue;
    SensorNode* sensor =
        NewSensorNode(static_cast<uint16_t>(i | kSensorKeyMark), buses[i], devices[i], 0, true);
    DataNode* data = sensor == nullptr
                         ? nullptr
                         : NewDataNode(static_cast<uint16_t>(i | kDataKeyMark), buses[i],
                                       devices[i], row, 0, kDebugEntrySize, true);
    if (data == nullptr) {
      // This sensor node is not in the context's list yet, so FreeNodes would not reach it.
      if (sensor != nullptr) {
        std::free(sensor->MemoryBlock);
        delete sensor;
      }
      FreeNodes(context);
      error_ = kCommonNoMemory;
      return false;
    }
    AppendSensorNode(context, sensor);
    ++context->SensorNodeCount;
    AppendDataNode(context, data);
    ++context->DataNodeCount;
  }
  if (!BuildSensorKeys(context) || !BuildDataKeys(context)) {
    FreeNodes(context);
    error_ = kCommonNoMemory;
    return false;
  }
  return true;
}

}  // namespace nictherm
