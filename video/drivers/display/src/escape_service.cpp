// The device's service objects, through which the driver's parts reach the escape registry, the
// notification sub-requests and the running of a registered escape's handler.
#include "escape.h"

#include "v310rkd.h"

namespace {

ULONG GetServiceObject(const DvServiceObject* self, void** object) {
  *object = self->object;
  return 0;
}

// Nothing is held for a caller: releasing gives nothing back.
ULONG ReturnZeroDdi(const DvServiceObject*) {
  return 0;
}

ULONG RunSubRequest(DvPdev* pdev, const DvEscapeCall* record) {
  const DvEscapeHandler handler = DvFindEscape(pdev, record->code);
  return handler != nullptr ? handler(pdev, record) : kDvEscapeNotMine;
}

const DvSubRequestService kSubRequestService = {&RunSubRequest};

}  // namespace

void DvInitServiceObjects(DvPdev* pdev) {
  DvEscapeState& e = pdev->escapes;
  e.registry_service =
      DvEscapeRegistryService{pdev, &DvRegisterEscape, &DvUnregisterEscape, &DvFindEscape};
  const auto make = [](const void* object) {
    return DvServiceObject{&GetServiceObject, &ReturnZeroDdi, const_cast<void*>(object)};
  };
  e.services.registry = make(&e.registry_service);
  e.services.notification = make(&kDvNotificationService);
  e.services.sub_request = make(&kSubRequestService);
}
