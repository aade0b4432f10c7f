// Helpers shared by the option-card library's files: node construction and the checked access to
// a card's sensor block and data entry.
#pragma once
#include <cstdint>

#include "common.h"

namespace nictherm {

optioncard::OcbbDescriptor InitialDescriptor();
SensorNode* NewSensorNode(uint16_t key, uint16_t bus, uint16_t device, uint64_t block_address,
                          bool in_memory);
DataNode* NewDataNode(uint16_t key, uint16_t bus, uint16_t device, const SupportedDevice* row,
                      uint64_t entry, uint32_t entry_size, bool in_memory);
void AppendSensorNode(OptionCardContext* context, SensorNode* node);
void AppendDataNode(OptionCardContext* context, DataNode* node);
bool BuildSensorKeys(OptionCardContext* context);
bool BuildDataKeys(OptionCardContext* context);
void FreeNodes(OptionCardContext* context);

}  // namespace nictherm
