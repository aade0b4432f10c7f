// The base component's answers about the running system: supported OS, disk space, hardware,
// installed state, pending removal and versions.
#include "basecomponent.h"

int CBaseComponent::IsOSSupported() {
  return 1;
}
int CBaseComponent::HasDiskSpace(const WCHAR*) {
  return 1;
}
int CBaseComponent::IsHardwarePresent() {
  return 1;
}
int CBaseComponent::IsInstalled() {
  return 0;
}
int CBaseComponent::IsMarkedForRemoval() {
  return 0;
}
int CBaseComponent::GetVersionStatus() {
  return 0;
}
int CBaseComponent::GetCurrentVersion(WCHAR*, int) {
  return 0;
}
int CBaseComponent::Is64BitOs() {
  return 0;
}
int CBaseComponent::BuildPresentDeviceList(int) {
  return 1;
}
int CBaseComponent::FindPresentDevice(const WCHAR*, PresentDeviceRecord*) {
  return 0;
}
int CBaseComponent::HasPnpInstances(const WCHAR*) {
  return 1;
}
