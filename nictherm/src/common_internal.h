// Helpers shared by the option-card library's files: node construction and the checked access to
// a card's sensor block and data entry.
#pragma once
#include <cstdint>

#include "common.h"

namespace nictherm {

optioncard::OcbbDescriptor InitialDescriptor();
SensorNode* NewSensorNode(uint16_t key, uint16_t bus, uint16_t device, uint64_t block_address, bool in_memory);
DataNode* NewDataNode(uint16_t key, uint16_t bus, uint16_t device, const SupportedDevice* row, uint64_t entry,
                      uint32_t entry_size, bool in_memory);
void AppendSensorNode(OptionCardContext* context, SensorNode* node);
void AppendDataNode(OptionCardContext* context, DataNode* node);
bool BuildSensorKeys(OptionCardContext* context);
bool BuildDataKeys(OptionCardContext* context);
void FreeNodes(OptionCardContext* context);

// Reads or writes `length` bytes at `address` of a data card (an address of one of its parts):
// in process memory in debug mode, else physical memory. A range that does not lie inside the
// card's entry is refused, and reported once per card.
bool ReadEntry(DataNode* node, uint64_t address, void* destination, uint32_t length);
bool WriteEntry(DataNode* node, uint64_t address, const void* source, uint32_t length);

}  // namespace nictherm
