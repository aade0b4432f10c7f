// The option-card context: start (library, SMBIOS anchors, both areas), release, the debug
// context, and finding a card's node by its key.
#include <cstdlib>
#include <new>

#include "common.h"
#include "common_internal.h"
#include "hwq.h"

namespace nictherm {

OptionCardContext* g_OptionCards = nullptr;

namespace {

OptionCardContext* NewContext(bool in_memory) {
  OptionCardContext* context = new (std::nothrow) OptionCardContext{};
  if (context == nullptr) return nullptr;
  context->Marker = kContextMarker;
  context->InMemory = in_memory;
  return context;
}

}  // namespace

bool ContextValid() { return g_OptionCards != nullptr && g_OptionCards->Marker == kContextMarker; }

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

bool InitializeCommon() {
  g_OptionCards = nullptr;
  if (HwqInitializeLibrary() != HWQ_SUCCESS) {
    g_CommonError = kCommonNoPhysicalMemory;
    return false;
  }
  OptionCardContext* context = NewContext(false);
  if (context == nullptr) {
    g_CommonError = kCommonNoMemory;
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

  if (ReadOcsdArea(context, sensor)) {
    context->SensorIntervalAddress = sensor + offsetof(optioncard::OcsdHeader, interval_seconds);
  } else if (g_CommonError == kCommonNoAddress || g_CommonError == kCommonOcsdHeader) {
    context->SensorIntervalAddress = 0;  // no usable sensor area: the service goes on without it
  } else {
    FreeContext(context);
    HwqReleaseLibrary();
    return false;
  }

  if (!ReadOcbbArea(context, data) && g_CommonError != kCommonNoAddress && g_CommonError != kCommonOcbbHeader) {
    FreeContext(context);
    HwqReleaseLibrary();
    return false;
  }
  g_OptionCards = context;
  return true;
}

bool CreateDebugContext() {
  OptionCardContext* context = NewContext(true);
  if (context == nullptr) {
    g_CommonError = kCommonNoMemory;
    return false;
  }
  g_OptionCards = context;
  return true;
}

bool ReleaseCommon() {
  if (!ContextValid()) return false;
  FreeContext(g_OptionCards);
  g_OptionCards = nullptr;
  HwqReleaseLibrary();
  return true;
}

SensorNode* FindSensorNode(uint16_t key) {
  if (!ContextValid() || (key & kSensorKeyMark) == 0) return nullptr;
  for (SensorNode* n = g_OptionCards->SensorNodes; n != nullptr; n = n->Next)
    if (n->Key == key) return n;
  return nullptr;
}

DataNode* FindDataNode(uint16_t key) {
  if (!ContextValid() || (key & kDataKeyMark) == 0) return nullptr;
  for (DataNode* n = g_OptionCards->DataNodes; n != nullptr; n = n->Next)
    if (n->Key == key) return n;
  return nullptr;
}

}  // namespace nictherm
