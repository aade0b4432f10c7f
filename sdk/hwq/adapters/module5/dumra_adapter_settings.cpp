// The adapter's stored transmit-offload request and the device-wide number of a queue. The request
// is the core's 36-byte data-path record as this family lays it out: requested offload bits at
// byte 0, header lengths and kinds up to byte 11, the maximum segment size at 20, the segmentation
// length at 24, the changed flag at 29, the outer IP and tunnel header lengths at 32 and 33.
#include "dumra_module.h"

namespace {

constexpr uint32_t kRequestedOffloads = 0, kSegmentLength = 24, kChangedFlag = 29;

// The bytes a new request may change without the stored one counting as changed.
bool DumraSettingsByteIgnored(uint32_t at) {
  return at == kRequestedOffloads || at == kRequestedOffloads + 1 || at == kSegmentLength ||
         at == kSegmentLength + 1 || at == kChangedFlag;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqDumraStoreAdapterSettings(HWQ_ADAPTER_HANDLE Handle,
                                         HWQ_DATA_PATH_SETTINGS* Settings) {
  if (DumraContext(Handle) == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Settings == nullptr) return HWQ_INVALID_PARAMETER;
  const HWQ_DATA_PATH_SETTINGS kept = Handle->DataPathSettings;
  Handle->DataPathSettings = *Settings;
  for (uint32_t at = 0; at < sizeof kept.Bytes; ++at) {
    if (DumraSettingsByteIgnored(at) || kept.Bytes[at] == Settings->Bytes[at]) continue;
    Handle->DataPathSettings.Bytes[kChangedFlag] = 1;
    break;
  }
  return HWQ_SUCCESS;
}

uint32_t _HwqDumraGetGlobalQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  return context != nullptr ? Queue + context->BaseQueue : Queue;
}

}  // extern "C"
