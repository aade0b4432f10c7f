// The sensor area's interval and the rewrite of one card's sensor block.
#include <cstring>

#include "common.h"
#include "sensor_fill.h"

namespace nictherm {

namespace {

constexpr uint32_t kDebugSensorIntervalMs = 60000;

}  // namespace

uint32_t OptionCardLibrary::GetSensorInterval() const {
  if (!ContextValid()) return 0;
  if (context_->InMemory) return kDebugSensorIntervalMs;
  if (context_->SensorIntervalAddress == 0) return 0;
  optioncard::Le32 seconds;
  if (ReadPhysicalMemory(&seconds, context_->SensorIntervalAddress, sizeof(seconds)) != HWQ_SUCCESS)
    return 0;
  // Milliseconds in 32 bits, as the wait takes them; a larger interval waits as long as it can.
  uint64_t ms = static_cast<uint64_t>(seconds.Get()) * 1000;
  return ms >= 0xFFFFFFFFu ? 0xFFFFFFFEu : static_cast<uint32_t>(ms);
}

bool OptionCardLibrary::UpdateSensorRecord(uint16_t key, const HWQ_THERMAL_DATA& thermal) {
  SensorNode* node = FindSensorNode(key);
  if (node == nullptr) return false;
  optioncard::OcsdSensorEntry block[optioncard::kSensorsPerCard];
  static_assert(sizeof(block) == optioncard::kSensorBlockSize);
  if (node->MemoryBlock != nullptr) {
    std::memcpy(block, node->MemoryBlock, sizeof(block));
  } else if (ReadPhysicalMemory(block, node->BlockAddress, sizeof(block)) != HWQ_SUCCESS) {
    return false;
  }
  FillSensorEntries(node->Bus, node->Device, thermal, block);
  if (node->MemoryBlock != nullptr) {
    std::memcpy(node->MemoryBlock, block, sizeof(block));
    return true;
  }
  return WritePhysicalMemory(node->BlockAddress, block, sizeof(block)) == HWQ_SUCCESS;
}

}  // namespace nictherm
