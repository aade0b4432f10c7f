// The monitor's registrar thread: keeps the health provider registered with WMI.
#include <windows.h>
#include <objbase.h>

#include "health_wmi_provider.h"

// Registers the provider and retries until that works, then idles until told to stop. The context
// must outlive the thread, which reads it on every pass.
DWORD WINAPI WmiRegistrarThread(LPVOID context) {
  auto* state = static_cast<WmiRegistrarContext*>(context);
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
    CoUninitialize();
    return 0;
  }
  HRESULT hr =
      CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                           RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_DYNAMIC_CLOAKING, nullptr);
  // RPC_E_TOO_LATE means the process already has its COM security set; the thread carries on with
  // those settings.
  if (FAILED(hr) && hr != RPC_E_TOO_LATE) {
    CoUninitialize();
    return 0;
  }
  IWbemDecoupledRegistrar* registrar = nullptr;
  while (!state->stop.load()) {
    // A registrar that is not null has registered successfully, so later passes go straight to the
    // wait.
    if (registrar == nullptr) {
      hr = CoCreateInstance(CLSID_WbemDecoupledRegistrar, nullptr, CLSCTX_INPROC_SERVER,
                            IID_IWbemDecoupledRegistrar, reinterpret_cast<void**>(&registrar));
      if (SUCCEEDED(hr)) {
        auto* provider = new KvtHealthWmiProvider(state->classes);
        SetRegistrarProvider(provider);
        provider->AddRef();
        IUnknown* unknown = nullptr;
        hr = provider->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown));
        if (SUCCEEDED(hr)) {
          hr = registrar->Register(0, nullptr, nullptr, nullptr, WSTR("root\\WMI"),
                                   WSTR("KvtHealthWmiProvider"), unknown);
          unknown->Release();
        }
        // A provider that could not be registered goes: the next pass makes a new one.
        if (FAILED(hr)) provider->Release();
      }
      // Back to null, so the next pass starts over.
      if (FAILED(hr) && registrar != nullptr) {
        registrar->Release();
        registrar = nullptr;
      }
    }
    // A signalled wake event ends the loop at once; a time-out leads back to the stop flag.
    if (WaitForSingleObject(state->wake, state->retryMilliseconds) == WAIT_OBJECT_0) break;
  }
  // Unregistering comes first, while the provider still exists, and all COM releases come before
  // CoUninitialize.
  if (registrar != nullptr) {
    registrar->UnRegister();
    registrar->Release();
  }
  if (g_RegistrarProvider != nullptr) g_RegistrarProvider->Release();
  CoUninitialize();
  return 0;
}
