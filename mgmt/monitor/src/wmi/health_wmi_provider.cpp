// The health provider's COM object: initialisation, the three requests WMI sends it, and the
// events sink.
#include "health_wmi_provider.h"

#include <mutex>
#include <wmiutils.h>

// Guarded by g_eventProviderLock like the event provider. It carries no reference of its own;
// Release clears it when the object's count reaches zero.
KvtHealthWmiProvider* g_RegistrarProvider = nullptr;

namespace {

// The event provider pointer: the engine's threads raise events through it while WMI's threads
// may shut the provider down, so it is read and written under this lock only.
std::mutex g_eventProviderLock;
// A borrowed pointer: ProvideEvents sets it without a reference, and Shutdown or the last Release
// clears it.
KvtHealthWmiProvider* g_EventProvider = nullptr;

// Listed in holder order, because the constructor deals the names out one after another: holders 0
// to 5 take one each, holder 6 takes the memory board, DIMM and ECC names, and holder 7 takes the
// last. Moving a name gives it to another holder.
const WCHAR* const kEventClassNames[] = {WSTR("Kvt_FanEvent"),
                                         WSTR("Kvt_PowerSupplyEvent"),
                                         WSTR("Kvt_EVLUpdatedEvent"),
                                         WSTR("Kvt_TempSensorFailureEvent"),
                                         WSTR("Kvt_WDRStateChangeEvent"),
                                         WSTR("Kvt_UIDStateChangeEvent"),
                                         WSTR("Kvt_MemoryBoardEvent"),
                                         WSTR("Kvt_MemoryDIMMFailureEvent"),
                                         WSTR("Kvt_ECCThresholdEvent"),
                                         WSTR("Kvt_InitCompleteEvent")};

// Initialize fetches the holders in this order.
const int kFetchOrder[KvtHealthWmiProvider::kEventHolders] = {0, 4, 1, 2, 3, 5, 6, 7};

// Ends an asynchronous request: `hr` is the final status the client sees, and nothing may be
// indicated to the sink after it.
void Complete(IWbemObjectSink* sink, HRESULT hr) {
  sink->SetStatus(WBEM_STATUS_COMPLETE, hr, nullptr, nullptr);
}

// The system's path parser over a path's text.
struct ParsedPath {
  IClassFactory* factory = nullptr;
  IWbemPath* path = nullptr;
  // Releases whatever Open obtained, so the requests can return early at any step. Either pointer
  // may still be null after a failed Open.
  ~ParsedPath() {
    if (path != nullptr) path->Release();
    if (factory != nullptr) factory->Release();
  }
  // Must succeed before `path` is used. If only the factory was obtained, the destructor still
  // releases it.
  HRESULT Open() {
    HRESULT hr = CoGetClassObject(CLSID_WbemDefPath, CLSCTX_INPROC_SERVER, nullptr,
                                  IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    return factory->CreateInstance(nullptr, IID_IWbemPath, reinterpret_cast<void**>(&path));
  }
  // The class name (empty when the path has none).
  WideString ClassName(ULONG length, HRESULT* result) {
    // `length` is the length of the whole path text. The class name is a part of that text, so a
    // buffer of this size plus the terminating zero holds it.
    WideString name(length + 1, WCHAR(0));
    ULONG size = length + 1;
    *result = path->GetClassName(&size, name.data());
    if (FAILED(*result)) return WideString();
    // Cuts the padding zeros off, so the string's size matches its text.
    name.resize(std::char_traits<WCHAR>::length(name.c_str()));
    return name;
  }
};

// Counts up to the first zero and needs a non-null text; the callers check that first.
ULONG TextLength(const BSTR text) {
  return static_cast<ULONG>(std::char_traits<WCHAR>::length(text));
}

}  // namespace

// The reference is added while the lock is held. Release counts down under the same lock, so the
// object cannot reach zero between reading the pointer and AddRef. The caller must release the
// result.
KvtHealthWmiProvider* GetEventProvider() {
  std::lock_guard<std::mutex> lock(g_eventProviderLock);
  KvtHealthWmiProvider* provider = g_EventProvider;
  if (provider != nullptr) provider->AddRef();
  return provider;
}

// Takes no reference; a null `provider` withdraws the current one.
void SetRegistrarProvider(KvtHealthWmiProvider* provider) {
  std::lock_guard<std::mutex> lock(g_eventProviderLock);
  g_RegistrarProvider = provider;
}

bool RegistrarProviderPresent() {
  std::lock_guard<std::mutex> lock(g_eventProviderLock);
  return g_RegistrarProvider != nullptr;
}

KvtHealthWmiProvider::KvtHealthWmiProvider(const HealthDataClassTable& classes)
    : m_classTable(classes) {
  InitializeCriticalSection(&m_sinkLock);
  m_objects.reserve(30);
  // Runs on across the holders while `i` restarts for each: holder 5 takes name 5, holder 6 takes
  // names 6 to 8 and holder 7 takes name 9. The counts have to add up to the ten names in the
  // table.
  int name = 0;
  for (int holder = 0; holder < kEventHolders; ++holder) {
    EventClassHolder& h = m_eventClasses[holder];
    h.count = holder == 6 ? 3 : 1;  // the memory holder has three classes
    for (int i = 0; i < h.count; ++i) h.names[i] = SysAllocString(kEventClassNames[name++]);
  }
}

// Runs from the last Release, when both global pointers no longer name this object. Event classes
// may be null when Initialize never ran or stopped early.
KvtHealthWmiProvider::~KvtHealthWmiProvider() {
  DestroyObjects();
  if (m_services != nullptr) m_services->Release();
  if (m_eventSink != nullptr) m_eventSink->Release();
  for (EventClassHolder& h : m_eventClasses) {
    for (int i = 0; i < h.count; ++i) {
      if (h.classes[i] != nullptr) h.classes[i]->Release();
      SysFreeString(h.names[i]);
    }
  }
  DeleteCriticalSection(&m_sinkLock);
}

void KvtHealthWmiProvider::DestroyObjects() {
  for (CHealthData* object : m_objects) delete object;
  m_objects.clear();
}

// Each interface is a separate base with its own pointer, so the cast must name the one asked for.
// IUnknown is always answered through IWbemServices, which gives the object a single COM identity.
HRESULT KvtHealthWmiProvider::QueryInterface(REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  *ppvObject = nullptr;
  if (riid == IID_IUnknown || riid == IID_IWbemServices)
    *ppvObject = static_cast<IWbemServices*>(this);
  else if (riid == IID_IWbemProviderInit)
    *ppvObject = static_cast<IWbemProviderInit*>(this);
  else if (riid == IID_IWbemEventProvider)
    *ppvObject = static_cast<IWbemEventProvider*>(this);
  else if (riid == IID_IWbemShutdown)
    *ppvObject = static_cast<IWbemShutdown*>(this);
  else
    return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

// Must not take g_eventProviderLock: GetEventProvider calls this while holding it, and a
// std::mutex cannot be locked twice by one thread.
ULONG KvtHealthWmiProvider::AddRef() {
  return static_cast<ULONG>(++m_refs);
}

// Must not be called while holding g_eventProviderLock, which it takes itself.
ULONG KvtHealthWmiProvider::Release() {
  LONG left;
  {
    // Under the lock, so that GetEventProvider never revives an object being destroyed.
    std::lock_guard<std::mutex> lock(g_eventProviderLock);
    left = --m_refs;
    if (left == 0) {
      if (g_EventProvider == this) g_EventProvider = nullptr;
      if (g_RegistrarProvider == this) g_RegistrarProvider = nullptr;
    }
  }
  // Deletes after the lock is dropped, because the destructor releases WMI's objects and their
  // code should not run under it. From here on only the local count is used, since the members may
  // be gone.
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

// WMI class names ignore letter case, so "faninfo" finds FanInfo. The result still belongs to
// m_objects and is valid until the next DestroyObjects.
CHealthData* KvtHealthWmiProvider::FindObject(const OLECHAR* className) {
  for (CHealthData* object : m_objects) {
    if (_wcsicmp(object->ClassName(), className) == 0) return object;
  }
  return nullptr;
}

// Can run again on the same object: it drops the old instance classes and namespace pointer and
// builds everything anew. The first failure skips all remaining steps and is reported both to the
// init sink and as the result.
HRESULT KvtHealthWmiProvider::Initialize(LPWSTR, LONG, LPWSTR, LPWSTR, IWbemServices* pNamespace,
                                         IWbemContext* pCtx, IWbemProviderInitSink* pInitSink) {
  if (pInitSink == nullptr || pNamespace == nullptr) return WBEM_E_INVALID_PARAMETER;
  // Stays false until every class definition is loaded, and the requests and the event dispatch
  // test it before using them.
  m_ready = false;
  DestroyObjects();
  if (m_services != nullptr) m_services->Release();
  m_services = pNamespace;
  m_services->AddRef();
  HRESULT hr = S_OK;
  for (size_t i = 0; i < m_classTable.count && SUCCEEDED(hr); ++i) {
    CHealthData* object = m_classTable.factories[i]();
    if (object == nullptr) {
      hr = WBEM_E_OUT_OF_MEMORY;
      break;
    }
    hr = object->LoadClassDefinition(m_services, pCtx);
    // Added even when loading its definition failed, so that m_objects owns it and DestroyObjects
    // frees it.
    m_objects.push_back(object);
  }
  for (int f = 0; f < kEventHolders && SUCCEEDED(hr); ++f) {
    EventClassHolder& h = m_eventClasses[kFetchOrder[f]];
    for (int i = 0; i < h.count && SUCCEEDED(hr); ++i) {
      // A repeated Initialize finds the earlier definition here. The pointer is cleared after the
      // release so that a failed fetch does not leave the destructor a stale one.
      if (h.classes[i] != nullptr) h.classes[i]->Release();
      h.classes[i] = nullptr;
      hr = m_services->GetObject(h.names[i], 0, pCtx, &h.classes[i], nullptr);
      // A success without an object counts as a failure, so once m_ready is set no event class is
      // null.
      if (SUCCEEDED(hr) && h.classes[i] == nullptr) hr = WBEM_E_FAILED;
    }
  }
  // The classes created so far are kept until the next Initialize or the destructor; with m_ready
  // false no request reaches them.
  if (FAILED(hr)) {
    pInitSink->SetStatus(hr, 0);
    return hr;
  }
  m_ready = true;
  pInitSink->SetStatus(WBEM_S_INITIALIZED, 0);
  return S_OK;
}

// Replaces any earlier sink and makes this object the one that events go through, even if another
// provider held that role.
HRESULT KvtHealthWmiProvider::ProvideEvents(IWbemObjectSink* pSink, LONG) {
  if (pSink == nullptr) return WBEM_E_INVALID_PARAMETER;
  // The new sink gets its reference before the old one is released, so passing the same sink twice
  // cannot free it in between.
  pSink->AddRef();
  EnterCriticalSection(&m_sinkLock);
  IWbemObjectSink* previous = m_eventSink;
  m_eventSink = pSink;
  LeaveCriticalSection(&m_sinkLock);
  // Released outside the lock, because the sink's own code may run in the call.
  if (previous != nullptr) previous->Release();
  {
    std::lock_guard<std::mutex> lock(g_eventProviderLock);
    g_EventProvider = this;
  }
  Complete(pSink, S_OK);
  return S_OK;
}

// The reference is taken under the lock, so a ProvideEvents on another thread cannot release the
// sink before the caller holds it. The caller releases it; null means no consumer has asked for
// events.
IWbemObjectSink* KvtHealthWmiProvider::TakeEventSink() {
  EnterCriticalSection(&m_sinkLock);
  IWbemObjectSink* sink = m_eventSink;
  if (sink != nullptr) sink->AddRef();
  LeaveCriticalSection(&m_sinkLock);
  return sink;
}

// Only detaches this object from event raising, and only if it is still the current event
// provider. The sink is kept until it is replaced or the object is destroyed, so a raise already
// under way can finish.
HRESULT KvtHealthWmiProvider::Shutdown(LONG, ULONG, IWbemContext*) {
  std::lock_guard<std::mutex> lock(g_eventProviderLock);
  if (g_EventProvider == this) g_EventProvider = nullptr;
  return S_OK;
}

// `strFilter` is the class name. Apart from a missing sink, each outcome is reported twice, as the
// sink's final status and as the return value.
HRESULT KvtHealthWmiProvider::CreateInstanceEnumAsync(const BSTR strFilter, LONG, IWbemContext*,
                                                      IWbemObjectSink* pResponseHandler) {
  if (pResponseHandler == nullptr) return WBEM_E_INVALID_PARAMETER;
  if (m_services == nullptr || !m_ready) {
    Complete(pResponseHandler, WBEM_E_NOT_AVAILABLE);
    return WBEM_E_NOT_AVAILABLE;
  }
  CHealthData* object = strFilter != nullptr ? FindObject(strFilter) : nullptr;
  if (object == nullptr) {
    Complete(pResponseHandler, WBEM_E_NOT_FOUND);
    return WBEM_E_NOT_FOUND;
  }
  std::vector<IWbemClassObject*> instances;
  HRESULT hr = object->EnumerateInstances(&instances);
  // Instances built before a failure are released without being indicated.
  if (SUCCEEDED(hr) && !instances.empty())
    hr = pResponseHandler->Indicate(static_cast<LONG>(instances.size()), instances.data());
  // The sink takes its own references to what it keeps, so the ones from EnumerateInstances are
  // given back whether or not Indicate succeeded. A class without instances completes with success
  // and no Indicate.
  for (IWbemClassObject* instance : instances) instance->Release();
  Complete(pResponseHandler, hr);
  return hr;
}

// Splits the path into class and key and asks that class for the instance. For
// FanInfo.InstanceName="KvtHealthWMI:FanInfo:3" the class is FanInfo and the key is the quoted
// text. The class name ignores letter case, the key does not.
HRESULT KvtHealthWmiProvider::GetObjectAsync(const BSTR strObjectPath, LONG, IWbemContext*,
                                             IWbemObjectSink* pResponseHandler) {
  if (strObjectPath == nullptr || pResponseHandler == nullptr) return WBEM_E_INVALID_PARAMETER;
  if (m_services == nullptr || !m_ready) {
    Complete(pResponseHandler, WBEM_E_NOT_AVAILABLE);
    return WBEM_E_NOT_AVAILABLE;
  }
  // No part of the path is longer than the path itself, so this length sizes the name buffers
  // below.
  const ULONG length = TextLength(strObjectPath);
  ParsedPath parsed;
  HRESULT hr = parsed.Open();
  if (FAILED(hr)) return hr;
  hr = parsed.path->SetText(WBEMPATH_CREATE_ACCEPT_ALL, strObjectPath);
  if (FAILED(hr)) return hr;
  IWbemPathKeyList* keys = nullptr;
  hr = parsed.path->GetKeyList(&keys);
  if (FAILED(hr)) return hr;
  ULONG count = 0;
  hr = keys->GetCount(&count);
  WideString key;
  // Keys with another name or a non-string value are passed over. Without a matching key the text
  // stays empty, which equals no formatted instance key, so the lookup finds nothing.
  for (ULONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
    WideString name(length + 1, WCHAR(0));
    // The parser reads the buffer's size from here and writes the used size back, so it is set
    // afresh for each key.
    ULONG size = length + 1;
    VARIANT value;
    VariantInit(&value);
    ULONG type = 0;
    if (SUCCEEDED(keys->GetKey2(i, 0, &size, name.data(), &value, &type)) && type == CIM_STRING &&
        value.vt == VT_BSTR && _wcsicmp(name.c_str(), WSTR("InstanceName")) == 0)
      key = value.bstrVal;
    // Frees the key's BSTR, which has been copied into `key` by now; also needed for the keys
    // passed over.
    VariantClear(&value);
  }
  // A failed GetCount is tested only after this, so the key list is released on that path too.
  keys->Release();
  if (FAILED(hr)) return hr;
  WideString className = parsed.ClassName(length, &hr);
  if (FAILED(hr)) return hr;
  CHealthData* object = FindObject(className.c_str());
  if (object == nullptr) {
    Complete(pResponseHandler, WBEM_E_NOT_FOUND);
    return WBEM_E_NOT_FOUND;
  }
  IWbemClassObject* instance = nullptr;
  hr = object->GetInstance(key, &instance);
  if (FAILED(hr)) return hr;
  pResponseHandler->Indicate(1, &instance);
  Complete(pResponseHandler, S_OK);
  // Gives back the reference GetInstance handed out; the sink holds its own if it keeps the
  // instance.
  instance->Release();
  return S_OK;
}

// Only the class part of the path chooses the object; the key is not read, so a method acts on the
// class as a whole.
HRESULT KvtHealthWmiProvider::ExecMethodAsync(const BSTR strObjectPath, const BSTR strMethodName,
                                              LONG, IWbemContext*, IWbemClassObject* pInParams,
                                              IWbemObjectSink* pResponseHandler) {
  if (strObjectPath == nullptr || pResponseHandler == nullptr) return WBEM_E_INVALID_PARAMETER;
  if (m_services == nullptr || !m_ready) {
    Complete(pResponseHandler, WBEM_E_NOT_AVAILABLE);
    return WBEM_E_NOT_AVAILABLE;
  }
  ParsedPath parsed;
  HRESULT hr = parsed.Open();
  if (FAILED(hr)) return hr;
  parsed.path->SetText(WBEMPATH_CREATE_ACCEPT_ALL, strObjectPath);
  // Not tested on its own: a path whose class name cannot be read gives an empty name, FindObject
  // finds nothing for it, and the request ends with WBEM_E_INVALID_CLASS.
  HRESULT nameResult = S_OK;
  WideString className = parsed.ClassName(TextLength(strObjectPath), &nameResult);
  CHealthData* object = FindObject(className.c_str());
  hr = WBEM_E_INVALID_CLASS;
  if (object != nullptr) hr = object->ExecMethod(strMethodName, pInParams, pResponseHandler);
  // Comes after the method has returned, because output objects must reach the sink before the
  // final status.
  Complete(pResponseHandler, hr);
  return hr;
}

// Not offered.
HRESULT KvtHealthWmiProvider::OpenNamespace(const BSTR, LONG, IWbemContext*, IWbemServices**,
                                            IWbemCallResult**) {
  return WBEM_E_NOT_AVAILABLE;
}
// The served requests finish on the calling thread before they return, so there is no pending call
// to cancel.
HRESULT KvtHealthWmiProvider::CancelAsyncCall(IWbemObjectSink*) {
  return WBEM_E_NOT_AVAILABLE;
}
HRESULT KvtHealthWmiProvider::QueryObjectSink(LONG, IWbemObjectSink**) {
  return WBEM_E_NOT_AVAILABLE;
}
// Instances are served through GetObjectAsync only. The GetObject calls in Initialize go to WMI's
// namespace pointer, not to this method.
HRESULT KvtHealthWmiProvider::GetObject(const BSTR, LONG, IWbemContext*, IWbemClassObject**,
                                        IWbemCallResult**) {
  return WBEM_E_NOT_AVAILABLE;
}
HRESULT KvtHealthWmiProvider::PutClass(IWbemClassObject*, LONG, IWbemContext*, IWbemCallResult**) {
  return WBEM_E_NOT_AVAILABLE;
}
HRESULT KvtHealthWmiProvider::PutClassAsync(IWbemClassObject*, LONG, IWbemContext*,
                                            IWbemObjectSink*) {
  return WBEM_E_NOT_AVAILABLE;
}
HRESULT KvtHealthWmiProvider::DeleteClass(const BSTR, LONG, IWbemContext*, IWbemCallResult**) {
  return WBEM_E_NOT_AVAILABLE;
}
HRESULT KvtHealthWmiProvider::DeleteClassAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) {
  return WBEM_E_NOT_AVAILABLE;
}
HRESULT KvtHealthWmiProvider::CreateClassEnum(const BSTR, LONG, IWbemContext*,
                                              IEnumWbemClassObject**) {
  return WBEM_E_NOT_AVAILABLE;
}
HRESULT KvtHealthWmiProvider::PutInstance(IWbemClassObject*, LONG, IWbemContext*,
                                          IWbemCallResult**) {
  return WBEM_E_NOT_AVAILABLE;
}
HRESULT KvtHealthWmiProvider::PutInstanceAsync(IWbemClassObject*, LONG, IWbemContext*,
                                               IWbemObjectSink*) {
  return WBEM_E_NOT_AVAILABLE;
}
HRESULT KvtHealthWmiProvider::DeleteInstance(const BSTR, LONG, IWbemContext*, IWbemCallResult**) {
  return WBEM_E_NOT_AVAILABLE;
}
HRESULT KvtHealthWmiProvider::DeleteInstanceAsync(const BSTR, LONG, IWbemContext*,
                                                  IWbemObjectSink*) {
  return WBEM_E_NOT_AVAILABLE;
}
// Enumeration is served in its asynchronous form, CreateInstanceEnumAsync.
HRESULT KvtHealthWmiProvider::CreateInstanceEnum(const BSTR, LONG, IWbemContext*,
                                                 IEnumWbemClassObject**) {
  return WBEM_E_NOT_AVAILABLE;
}
HRESULT KvtHealthWmiProvider::ExecQuery(const BSTR, const BSTR, LONG, IWbemContext*,
                                        IEnumWbemClassObject**) {
  return WBEM_E_NOT_AVAILABLE;
}
// Queries are not evaluated here; a client reads instances by class or by path.
HRESULT KvtHealthWmiProvider::ExecQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*,
                                             IWbemObjectSink*) {
  return WBEM_E_NOT_AVAILABLE;
}
HRESULT KvtHealthWmiProvider::ExecNotificationQuery(const BSTR, const BSTR, LONG, IWbemContext*,
                                                    IEnumWbemClassObject**) {
  return WBEM_E_NOT_AVAILABLE;
}
HRESULT KvtHealthWmiProvider::ExecNotificationQueryAsync(const BSTR, const BSTR, LONG,
                                                         IWbemContext*, IWbemObjectSink*) {
  return WBEM_E_NOT_AVAILABLE;
}
// Methods run through ExecMethodAsync, which hands output and status to a sink.
HRESULT KvtHealthWmiProvider::ExecMethod(const BSTR, const BSTR, LONG, IWbemContext*,
                                         IWbemClassObject*, IWbemClassObject**, IWbemCallResult**) {
  return WBEM_E_NOT_AVAILABLE;
}
