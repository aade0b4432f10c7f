// COM apartments per thread, call security, proxy blankets and object creation.
#include <map>
#include <mutex>

#include "com/com_internal.h"

// Keeps an initialisation count per thread, a process-wide table from CLSID to creator function,
// and the process's authentication level. CoInitializeEx has to succeed on a thread before
// CoInitializeSecurity, CoCreateInstance or CoGetClassObject will do their work there. Creation
// looks up the creator, calls it, asks the new object for the wanted interface and drops the
// creator's reference. CoGetClassObject wraps the same creator in a factory that repeats those
// steps on demand. Injected faults are checked before state changes, so a failed call leaves the
// counts and the security setting as they were.
extern "C" const IID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace winplat::com {
namespace {

struct Apartment {
  int count = 0;
  DWORD model = 0;
};
// Each thread has its own count and model, so initialising one thread does nothing for another,
// and no lock is needed.
thread_local Apartment t_apartment;
std::atomic<bool> g_securitySet{false};
std::atomic<DWORD> g_authenticationLevel{RPC_C_AUTHN_LEVEL_DEFAULT};

// Orders GUIDs by their raw bytes in memory. The order has no meaning beyond being consistent,
// which is what std::map needs; it differs from the order of their text on a little-endian host.
struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const {
    return __builtin_memcmp(&a, &b, sizeof(GUID)) < 0;
  }
};

struct Classes {
  std::mutex mutex;
  std::map<GUID, std::function<IUnknown*()>, GuidLess> create;
};

// The function-local static is built on first use, so registration works whichever source file's
// initializers run first. The table is never deleted and so stays usable during static
// destruction.
Classes& ClassRegistry() {
  static Classes* classes = new Classes;  // used from static initializers
  return *classes;
}

}  // namespace

bool RegisterClass(const CLSID& clsid, std::function<IUnknown*()> create) {
  Classes& classes = ClassRegistry();
  std::lock_guard<std::mutex> lock(classes.mutex);
  // Registering a CLSID again replaces its creator; factories already handed out keep their own
  // copy of the earlier one.
  classes.create[clsid] = std::move(create);
  return true;
}

// Answers a copy made under the lock, so callers run the creator with the mutex released and a
// creator may itself use the registry.
std::function<IUnknown*()> RegisteredClass(const CLSID& clsid) {
  Classes& classes = ClassRegistry();
  std::lock_guard<std::mutex> lock(classes.mutex);
  auto it = classes.create.find(clsid);
  return it == classes.create.end() ? std::function<IUnknown*()>() : it->second;
}

bool ThreadInitialized() {
  return t_apartment.count > 0;
}

DWORD ProcessAuthenticationLevel() {
  return g_authenticationLevel.load();
}

}  // namespace winplat::com

using winplat::com::t_apartment;

HRESULT CoInitializeEx(LPVOID, DWORD dwCoInit) {
  if (auto fault = winplat::com::Fault("CoInitializeEx")) return *fault;
  // Only the apartment bit is compared; other flags in dwCoInit never cause a mode conflict.
  const DWORD model = dwCoInit & COINIT_APARTMENTTHREADED;
  if (t_apartment.count > 0) {
    if (t_apartment.model != model) return RPC_E_CHANGED_MODE;
    // S_FALSE is still a counted success: after two matching calls the count is 2, and one
    // CoUninitialize leaves the thread initialised with 1. RPC_E_CHANGED_MODE adds nothing, so it
    // must not be balanced.
    ++t_apartment.count;
    return S_FALSE;
  }
  t_apartment.count = 1;
  t_apartment.model = model;
  return S_OK;
}

HRESULT CoInitialize(LPVOID pvReserved) {
  return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize() {
  if (t_apartment.count > 0) --t_apartment.count;
}

HRESULT CoInitializeSecurity(PSECURITY_DESCRIPTOR, LONG, SOLE_AUTHENTICATION_SERVICE*, void*,
                             DWORD dwAuthnLevel, DWORD, void*, DWORD, void*) {
  if (auto fault = winplat::com::Fault("CoInitializeSecurity")) return *fault;
  if (!winplat::com::ThreadInitialized()) return CO_E_NOTINITIALIZED;
  // Once per process; later calls find it set.
  if (winplat::com::g_securitySet.exchange(true)) return RPC_E_TOO_LATE;
  winplat::com::g_authenticationLevel = dwAuthnLevel;
  return S_OK;
}

HRESULT CoSetProxyBlanket(IUnknown* pProxy, DWORD, DWORD, OLECHAR*, DWORD, DWORD,
                          RPC_AUTH_IDENTITY_HANDLE, DWORD) {
  if (auto fault = winplat::com::Fault("CoSetProxyBlanket")) return *fault;
  return pProxy != nullptr ? S_OK : E_INVALIDARG;
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (auto fault = winplat::com::Fault("CoCreateInstance")) return *fault;
  if (!winplat::com::ThreadInitialized()) return CO_E_NOTINITIALIZED;
  if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
  std::function<IUnknown*()> create = winplat::com::RegisteredClass(rclsid);
  if (!create) return REGDB_E_CLASSNOTREG;
  IUnknown* object = create();
  if (object == nullptr) return E_OUTOFMEMORY;
  // The object starts with one reference and a successful query adds the caller's. The Release
  // below removes the first, which also destroys the object when the interface is refused.
  HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

extern "C" const IID IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace winplat::com {
namespace {

// A registered class's factory.
class ClassFactory final : public IClassFactory {
 public:
  explicit ClassFactory(std::function<IUnknown*()> create) : create_(std::move(create)) {}
  HRESULT QueryInterface(REFIID riid, void** ppvObject) override {
    return QueryOneInterface<IClassFactory>(this, IID_IClassFactory, riid, ppvObject);
  }
  ULONG AddRef() override { return refs_.AddRef(); }
  ULONG Release() override {
    // The count is kept in a local because refs_ is gone once the object deletes itself.
    ULONG left = refs_.Release();
    if (left == 0) delete this;
    return left;
  }
  HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
    IUnknown* object = create_();
    if (object == nullptr) return E_OUTOFMEMORY;
    HRESULT hr = object->QueryInterface(riid, ppvObject);
    object->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  ~ClassFactory() = default;
  std::function<IUnknown*()> create_;
  RefCount refs_;
};

}  // namespace
}  // namespace winplat::com

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD, LPVOID, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (auto fault = winplat::com::Fault("CoGetClassObject")) return *fault;
  if (!winplat::com::ThreadInitialized()) return CO_E_NOTINITIALIZED;
  std::function<IUnknown*()> create = winplat::com::RegisteredClass(rclsid);
  if (!create) return REGDB_E_CLASSNOTREG;
  // The factory begins with one reference of its own, which Release gives up after the query, as
  // in CoCreateInstance.
  auto* factory = new winplat::com::ClassFactory(std::move(create));
  HRESULT hr = factory->QueryInterface(riid, ppv);
  factory->Release();
  return hr;
}
