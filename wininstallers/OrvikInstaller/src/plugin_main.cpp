// The plug-in library: the one global component, the entry point and the seven exports that the
// setup engine calls.
#include <windows.h>

#include "component.h"
#include "component_plugin.h"
#include "component_logger.h"
#include "file_version.h"

namespace {

// Being a static object, it is constructed by the C runtime before the body of DllMain runs, so
// Init finds it ready.
CComponent g_component;
bool g_initialized = false;

}  // namespace

extern "C" BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    // The module handle is recorded before Init, so anything Init calls can already rely on it.
    // Both run under the loader lock.
    SetPluginModule(module);
    if (!g_initialized) {
      g_initialized = true;
      g_component.Init();
    }
  }
  // The load succeeds whatever Init did, since no result of it is looked at here.
  return TRUE;
}

extern "C" int GetCurrentVersion(WCHAR* buffer, int capacity) {
  return g_component.GetCurrentVersion(buffer, capacity);
}

// Answers 1 even for a null pointer, and does not touch the component.
extern "C" int GetInterfaceVersion(int* version) {
  if (version != nullptr) *version = COMPONENT_INTERFACE_VERSION;
  return 1;
}

extern "C" int GetProperty(int id, void* buffer, int size, void* extra) {
  return g_component.GetProperty(id, buffer, size, extra);
}

extern "C" int GetVersionStatus() {
  return g_component.GetVersionStatus();
}

extern "C" int Install(int reserved1, void* reserved2, WCHAR* message, int reserved4,
                       const WCHAR* language) {
  return g_component.Install(reserved1, reserved2, message, reserved4, language);
}

extern "C" int IsInstalled() {
  return g_component.IsInstalled();
}

extern "C" int IsOSSupported() {
  return g_component.IsOSSupported();
}
