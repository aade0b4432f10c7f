// The package definition, install and dependency files.
#include "basecomponent.h"

int CBaseComponent::FindPackageXml(WCHAR* name, int capacity) {
  (void)name;
  (void)capacity;
  return 0;
}
int CBaseComponent::ReadPackageXml(const WCHAR* file_name) {
  return file_name ? 0 : 4;
}
int CBaseComponent::ReadInstallXml(const WCHAR* file_name) {
  return file_name ? 0 : 4;
}
int CBaseComponent::GetName(WCHAR*, int, const WCHAR*) {
  return 0;
}
int CBaseComponent::GetDescription(WCHAR*, int, const WCHAR*) {
  return 0;
}
int CBaseComponent::GetPackageVersion(WCHAR*, int) {
  return 0;
}
int CBaseComponent::CheckDependencies(WCHAR*, int, const WCHAR*) {
  return 1;
}
CStr BuildHardwareId(const WCHAR*) {
  return CStr();
}
int IsContainedName(const WCHAR*) {
  return 0;
}
int32_t EditionMaskFromName(const WCHAR*) {
  return 0;
}
