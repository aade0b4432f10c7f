// The interface between the setup engine and a component plug-in: the seven exported functions,
// the property ids of GetProperty and the install-status record of property 5. The engine and
// the plug-in both include this header.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

// What GetInterfaceVersion answers.
#define COMPONENT_INTERFACE_VERSION 100

// Property ids of GetProperty.
enum ComponentPropertyId {
  COMPONENT_PROPERTY_NAME = 1,
  COMPONENT_PROPERTY_DESCRIPTION = 2,
  COMPONENT_PROPERTY_CURRENT_VERSION = 3,
  COMPONENT_PROPERTY_PACKAGE_VERSION = 4,
  COMPONENT_PROPERTY_STATUS = 5,
  COMPONENT_PROPERTY_SILENT = 6,
  COMPONENT_PROPERTY_SILENT_7 = 7,
  COMPONENT_PROPERTY_FLAG_8 = 8,
  COMPONENT_PROPERTY_ENGINE_LOG = 9,
};

// Install status values of ComponentStatusRecord.
enum ComponentInstallStatus {
  COMPONENT_STATUS_INSTALLED_SAME = 1,
  COMPONENT_STATUS_INSTALLED_OLDER = 2,
  COMPONENT_STATUS_INSTALLED_NEWER = 3,
  COMPONENT_STATUS_NO_HARDWARE_INSTALLED = 4,
  COMPONENT_STATUS_NOT_INSTALLED = 5,
  COMPONENT_STATUS_NOT_APPLICABLE = 6,
  COMPONENT_STATUS_CANNOT_INSTALL = 7,
  COMPONENT_STATUS_UNKNOWN = 8,
};

#define COMPONENT_STATUS_MESSAGE_CHARS 1024

// The buffer of property 5.
struct ComponentStatusRecord {
  int32_t status;
  WCHAR message[COMPONENT_STATUS_MESSAGE_CHARS];
};
static_assert(offsetof(ComponentStatusRecord, message) == 4);
static_assert(sizeof(ComponentStatusRecord) == 2052);

// The seven exports, by name (ordinals 1 to 7 in this order).
typedef int (*ComponentGetCurrentVersionFn)(WCHAR* buffer, int capacity);
typedef int (*ComponentGetInterfaceVersionFn)(int* version);
typedef int (*ComponentGetPropertyFn)(int id, void* buffer, int size, void* extra);
typedef int (*ComponentGetVersionStatusFn)();
typedef int (*ComponentInstallFn)(int reserved1, void* reserved2, WCHAR* message, int reserved4,
                                  const WCHAR* language);
typedef int (*ComponentIsInstalledFn)();
typedef int (*ComponentIsOSSupportedFn)();

#define COMPONENT_EXPORT_GET_CURRENT_VERSION "GetCurrentVersion"
#define COMPONENT_EXPORT_GET_INTERFACE_VERSION "GetInterfaceVersion"
#define COMPONENT_EXPORT_GET_PROPERTY "GetProperty"
#define COMPONENT_EXPORT_GET_VERSION_STATUS "GetVersionStatus"
#define COMPONENT_EXPORT_INSTALL "Install"
#define COMPONENT_EXPORT_IS_INSTALLED "IsInstalled"
#define COMPONENT_EXPORT_IS_OS_SUPPORTED "IsOSSupported"
