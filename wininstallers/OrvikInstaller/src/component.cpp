// The NIC component object: construction and the logging wrapper.
#include "component.h"

CComponent::CComponent() {
  GetComponentLogger()->Attach(log_, u"");
}

CComponent::~CComponent() {}

void CComponent::AttachLogger() {
  GetComponentLogger()->Attach(log_, COMPONENT_LOG_PREFIX);
}
