// The option-card context: start (library, SMBIOS anchors, both areas), release, the debug
// context, and finding a card's node by its key.
#include <cstdlib>
#include <new>

#include "common.h"
#include "common_internal.h"
#include "hwq.h"

namespace nictherm {

namespace {

// Builds, publishes and frees the option-card context. InitializeCommon fills a context held in a
// local and sets context_ only after both areas are dealt with, so the key lookups never walk a
// half-read list. The debug path instead publishes an empty context, which CreateDebugOptionCards
// fills later. Once HwqInitializeLibrary has succeeded, each failing path here calls
// HwqReleaseLibrary, and ReleaseCommon does so for a context that became current.
OptionCardContext* NewContext(bool in_memory) {
  OptionCardContext* context = new (std::nothrow) OptionCardContext{};
  if (context == nullptr) return nullptr;
  context->Marker = kContextMarker;
  context->InMemory = in_memory;
  return context;
}

}  // namespace

OptionCardLibrary::~OptionCardLibrary() {
  FreeContext(context_);
  context_ = nullptr;
}

bool OptionCardLibrary::ContextValid() const {
  return context_ != nullptr && context_->Marker == kContextMarker;
}

// Empties the context but leaves it allocated and its marker intact, so CreateDebugOptionCards can
// drop a partial set and keep the context current. Nodes come from new and their blocks from
// calloc, hence delete and free; cards in physical memory have null blocks, which free ignores.
void FreeNodes(OptionCardContext* context) {
  for (SensorNode* n = context->SensorNodes; n != nullptr;) {
    SensorNode* next = n->Next;
    std::free(n->MemoryBlock);
    delete n;
    n = next;
  }
  for (DataNode* n = context->DataNodes; n != nullptr;) {
    DataNode* next = n->Next;
    std::free(n->MemoryEntry);
    delete n;
    n = next;
  }
  context->SensorNodes = nullptr;
  context->DataNodes = nullptr;
  std::free(context->SensorKeys);
  std::free(context->DataKeys);
  context->SensorKeys = nullptr;
  context->DataKeys = nullptr;
  context->SensorNodeCount = 0;
  context->DataNodeCount = 0;
}

void FreeContext(OptionCardContext* context) {
  if (context == nullptr) return;
  FreeNodes(context);
  context->Marker = 0;
  delete context;
}

bool OptionCardLibrary::InitializeCommon() {
  context_ = nullptr;
  if (HwqInitializeLibrary() != HWQ_SUCCESS) {
    error_ = kCommonNoPhysicalMemory;
    return false;
  }
  OptionCardContext* context = NewContext(false);
  if (context == nullptr) {
    error_ = kCommonNoMemory;
    HwqReleaseLibrary();
    return false;
  }
  uint64_t sensor = 0, data = 0;
  if (!FindOptionCardAreas(&sensor, &data)) {
    FreeContext(context);
    HwqReleaseLibrary();
    return false;
  }
  context->SensorAreaAddress = sensor;
  context->DataAreaAddress = data;

  // ReadOcsdArea sets error_ on each false return, so the code tested below is always this call's
  // own.
  if (ReadOcsdArea(context, sensor)) {
    context->SensorIntervalAddress = sensor + offsetof(optioncard::OcsdHeader, interval_seconds);
  } else if (error_ == kCommonNoAddress || error_ == kCommonOcsdHeader) {
    context->SensorIntervalAddress = 0;  // no usable sensor area: the service goes on without it
  } else {
    FreeContext(context);
    HwqReleaseLibrary();
    return false;
  }

  // A missing address or damaged header leaves the data list empty and the start still succeeds,
  // with error_ keeping the code. An unreadable entry or failed allocation ends the start, and
  // FreeContext also frees the nodes appended so far.
  if (!ReadOcbbArea(context, data) && error_ != kCommonNoAddress && error_ != kCommonOcbbHeader) {
    FreeContext(context);
    HwqReleaseLibrary();
    return false;
  }
  context_ = context;
  return true;
}

bool OptionCardLibrary::CreateDebugContext() {
  OptionCardContext* context = NewContext(true);
  if (context == nullptr) {
    error_ = kCommonNoMemory;
    return false;
  }
  context_ = context;
  return true;
}

bool OptionCardLibrary::StartDebugContext() {
  if (HwqInitializeLibrary() != HWQ_SUCCESS) {
    error_ = kCommonNoPhysicalMemory;
    return false;
  }
  if (CreateDebugContext()) return true;
  HwqReleaseLibrary();
  return false;
}

bool OptionCardLibrary::ReleaseCommon() {
  if (!ContextValid()) return false;
  FreeContext(context_);
  context_ = nullptr;
  HwqReleaseLibrary();
  return true;
}

// The mark bit keeps the two key spaces apart: index 2 is 0x1002 as a sensor key and 0x102 as a
// data key, so either finder refuses the other's key without a search.
SensorNode* OptionCardLibrary::FindSensorNode(uint16_t key) const {
  if (!ContextValid() || (key & kSensorKeyMark) == 0) return nullptr;
  for (SensorNode* n = context_->SensorNodes; n != nullptr; n = n->Next)
    if (n->Key == key) return n;
  return nullptr;
}

DataNode* OptionCardLibrary::FindDataNode(uint16_t key) const {
  if (!ContextValid() || (key & kDataKeyMark) == 0) return nullptr;
  for (DataNode* n = context_->DataNodes; n != nullptr; n = n->Next)
    if (n->Key == key) return n;
  return nullptr;
}

}  // namespace nictherm
