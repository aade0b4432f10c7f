// The NIC component object: construction and the logging wrapper.
#include "component.h"
#include "wide_literal.h"

CComponent::CComponent() {
  GetComponentLogger()->Attach(log_, WSTR(""));
}

CComponent::~CComponent() {}

void CComponent::AttachLogger() {
  GetComponentLogger()->Attach(log_, COMPONENT_LOG_PREFIX);
}
