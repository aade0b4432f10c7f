// The NIC component's operations: driver install flow, installed state and versions by the NIC
// driver files.
#include "component.h"

int CComponent::Install(int reserved1, void* reserved2, WCHAR* message, int reserved4,
                        const WCHAR* language) {
  AttachLogger();
  GetComponentLogger()->LogVerbose("component.cpp", __LINE__,
                                   u"NIC install flow is not available.\r\n");
  (void)reserved1;
  (void)reserved2;
  (void)message;
  (void)reserved4;
  (void)language;
  return 0;
}

int CComponent::GetCurrentVersion(WCHAR* buffer, int capacity) {
  AttachLogger();
  return CBaseComponent::GetCurrentVersion(buffer, capacity);
}

int CComponent::IsInstalled() {
  AttachLogger();
  return CBaseComponent::IsInstalled();
}

int CComponent::GetVersionStatus() {
  AttachLogger();
  return CBaseComponent::GetVersionStatus();
}
