// Library start-up and release: the process-wide tables, the registry and environment
// switches, the access mode, the resource view, the operating-system check and the kernel
// driver connection.
#include <windows.h>
#include <winreg.h>

#include "hwq_internal.h"
#include "hwqioctllib.h"
#include "winhwqlibrary.h"

extern "C" {
HWQ_LIBRARY_STATE g_HwqLibrary = {0, 1, 1};
}

namespace {

constexpr uint32_t kLibraryStartup = 0x4000;

// A switch under HKLM\Software\Orvik\SDK: four bytes of any type; a missing key or value, or
// one that does not fit four bytes, leaves the default.
uint32_t ReadSwitch(const char* name, uint32_t defaultValue) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Orvik\\SDK", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return defaultValue;
  }
  uint32_t value = 0;
  DWORD size = sizeof(value);
  DWORD type = 0;
  LSTATUS result =
      RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return result == ERROR_SUCCESS ? value : defaultValue;
}

}  // namespace

extern "C" {

uint32_t _HwqReadMapToUserSwitch(void) {
  return ReadSwitch("MapToUser", 1);
}

uint32_t _HwqReadDebugPrintSwitch(void) {
  return ReadSwitch("DebugPrint", 0);
}

uint32_t HwqReadLibrarySwitch(const char* Name, uint32_t Default) {
  return Name != nullptr ? ReadSwitch(Name, Default) : Default;
}

HWQ_STATUS HwqInitializeLibrary(void) {
  _HwqClearCallbackTable();
  _HwqClearHandleTable();
  g_HwqLibrary.ProcessId = GetCurrentProcessId();
  g_HwqLibrary.MapToUser = _HwqReadMapToUserSwitch();
  g_HwqLibrary.DirectAccess = g_HwqLibrary.MapToUser == 1;

  uint32_t mask = 0;
  if (_HwqReadDebugMaskFromEnvironment(&mask)) {
    HwqSetDebugMask(mask);
    HwqDebugPrint(kLibraryStartup, "Debug print enabled by system variable\n");
  }
  // The registry switch comes second and so wins over the environment.
  mask = _HwqReadDebugPrintSwitch();
  if (mask != 0) {
    HwqSetDebugMask(mask);
    HwqDebugPrint(kLibraryStartup, "Debug print enabled by registry parameter\n");
  }

  const bool translated = _HwqSystemUsesTranslatedResources();
  _HwqSetTranslatedResources(translated);
  HwqDebugPrint(kLibraryStartup, translated ? "System uses translated resources\n"
                                            : "System can use raw resources\n");
  _HwqClearDeviceIdOverrides();
  _HwqClearPciExpConfigStore();

  if (!OsVersionInfo(nullptr)) return HWQ_INCORRECT_OS;
  return _HwqOpenDriver();
}

HWQ_STATUS HwqReleaseLibrary(void) {
  (void)_HwqCloseDriver();
  return HWQ_SUCCESS;
}

}  // extern "C"
