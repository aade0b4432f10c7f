// Module slots 7 to 9: stubs that support no device and never pass the validity check.
#include "hwq_internal.h"

namespace {

// Fills unused slots with one shared table whose functions hold no state and touch no hardware.
// Device tests answer no, opening and location queries report a wrong module, and release and
// device information succeed without doing anything. Only naming by ids does real work, looking in
// the single row below.
const HWQ_BRANDING_ROW kStubBranding[] = {
    {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFF, 0, "Unknown Device", ""},
};

bool StubIsDeviceSupported(const HWQ_DEVICE_LOCATION*) {
  return false;
}
bool StubIsDeviceIdSupported(const HWQ_PCI_IDS*) {
  return false;
}
HWQ_STATUS StubGetMacType(const HWQ_DEVICE_LOCATION*, HWQ_MAC_TYPE* type) {
  if (type != nullptr) *type = 0;
  return HWQ_WRONG_MODULE_FOR_DEVICE;
}
HWQ_STATUS StubInitializeAdapter(HWQ_DEVICE_LOCATION, HWQ_DEVICE*, HWQ_ADAPTER_HANDLE*, uint32_t) {
  return HWQ_WRONG_MODULE_FOR_DEVICE;
}
HWQ_STATUS StubGetAdapterName(const HWQ_DEVICE_LOCATION*, char*, uint32_t*) {
  return HWQ_WRONG_MODULE_FOR_DEVICE;
}
HWQ_STATUS StubGetAdapterNameByIds(const HWQ_PCI_IDS* ids, char* buffer, uint32_t* size) {
  if (ids == nullptr || buffer == nullptr || size == nullptr) return HWQ_INVALID_PARAMETER;
  // The count of 1 must follow the length of kStubBranding.
  return _HwqCopyBrandingName(_HwqFindBrandingName(ids, nullptr, kStubBranding, 1), buffer, size);
}
bool StubIsPresent() {
  return false;
}
uint32_t StubGetValiditySignature() {
  return 0;
}
HWQ_STATUS StubRelease(void*, void*) {
  return HWQ_SUCCESS;
}
HWQ_STATUS StubGetDeviceInformation(const HWQ_DEVICE_LOCATION*, HWQ_DEVICE*) {
  return HWQ_SUCCESS;
}

}  // namespace

// Entries are matched by position, so their order must follow the fields of ModuleEntryPoints. The
// extern keeps this const object visible to the registry.
extern "C" const ModuleEntryPoints ModuleStubEntryPoints = {
    StubIsDeviceSupported, StubIsDeviceIdSupported, StubGetMacType, StubInitializeAdapter,
    StubGetAdapterName,    StubGetAdapterNameByIds, StubIsPresent,  StubGetValiditySignature,
    StubRelease,           StubGetDeviceInformation};
