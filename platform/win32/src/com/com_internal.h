// The COM runtime's class registry and the helpers its objects share.
#pragma once
#include <atomic>
#include <functional>
#include <optional>

#include "objbase.h"
#include "sim/machine/faults.h"

namespace winplat::com {

// Makes CoCreateInstance create objects of a class: `create` answers a new object with one
// reference. Returns true, for static initializers.
bool RegisterClass(const CLSID& clsid, std::function<IUnknown*()> create);

// What creates objects of a registered class; empty for a class not registered.
std::function<IUnknown*()> RegisteredClass(const CLSID& clsid);

// Whether the calling thread has initialised COM.
bool ThreadInitialized();

// The authentication level the process's call security set (CoInitializeSecurity), which the
// servers it calls see; RPC_C_AUTHN_LEVEL_DEFAULT until it sets one.
DWORD ProcessAuthenticationLevel();

// The fault a test injected into a COM call, as its HRESULT.
inline std::optional<HRESULT> Fault(const char* api) {
  if (auto error = ::sim::CheckFault(api)) return static_cast<HRESULT>(*error);
  return std::nullopt;
}

// QueryInterface of an object with one interface besides IUnknown.
template <typename Interface>
HRESULT QueryOneInterface(Interface* self, REFIID wanted, REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  *ppvObject = nullptr;
  if (riid != IID_IUnknown && riid != wanted) return E_NOINTERFACE;
  self->AddRef();
  *ppvObject = self;
  return S_OK;
}

// Reference counting of the runtime's objects.
class RefCount {
 public:
  ULONG AddRef() { return ++count_; }
  ULONG Release() { return --count_; }

 private:
  std::atomic<ULONG> count_{1};
};

}  // namespace winplat::com
