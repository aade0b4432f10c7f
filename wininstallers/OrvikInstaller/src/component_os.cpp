// The NIC component's OS support: the newer server releases by class, the rest by the package.
#include "component.h"

int CComponent::IsOSSupported() {
  AttachLogger();
  return CBaseComponent::IsOSSupported();
}
