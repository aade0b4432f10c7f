// The decoupled registrar (wbemprov.h): publishes a provider object of this process through the
// machine's WMI service, which calls it on the service's own threads.
#include <memory>
#include <mutex>
#include <string>

#include "com/wmi_class_object.h"
#include "com/wmi_sinks.h"
#include "wbemprov.h"
#include "winplat/strings.h"

// Lets a provider object in this process answer the WMI service's requests. Register wraps the
// object in a ProviderBridge and hands it to the service under a scope and a name. Each request
// enters COM, initializes the provider if that is still to be done, and calls its asynchronous
// interface with a sink, whose recorded objects and status become the answer. UnRegister, or the
// registrar's last release, withdraws the registration.
extern "C" const CLSID CLSID_WbemDecoupledRegistrar = {
    0x4CFC7932, 0x0F9D, 0x4BEF, {0x9C, 0x32, 0x8E, 0xA2, 0xA6, 0xB5, 0x6F, 0xCB}};
extern "C" const IID IID_IWbemDecoupledRegistrar = {
    0x1005CBCF, 0xE64F, 0x4646, {0xBC, 0xD3, 0x3A, 0x08, 0x9D, 0x8A, 0x84, 0xB4}};
extern "C" const IID IID_IWbemProviderInit = {
    0x1BE41572, 0x91DD, 0x11D1, {0xAE, 0xB2, 0x00, 0xC0, 0x4F, 0xB6, 0x88, 0x20}};
extern "C" const IID IID_IWbemEventProvider = {
    0xE245105B, 0xB06E, 0x11D0, {0xAD, 0x61, 0x00, 0xC0, 0x4F, 0xD8, 0xFD, 0xFF}};
extern "C" const IID IID_IWbemShutdown = {
    0xB7B31DF9, 0xD515, 0x11D3, {0xA1, 0x1C, 0x00, 0x10, 0x5A, 0x1F, 0x51, 0x5A}};

namespace winplat::com {
namespace {

namespace wmi = sim::wmi;

sim::WmiService& RegistrarService() {
  return sim::Machine::Current().Get<sim::WmiService>();
}

// COM on the service's thread for one request.
struct ApartmentScope {
  ApartmentScope() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  ~ApartmentScope() { CoUninitialize(); }
};

// The service's requests turned into calls of the provider object's interfaces.
class ProviderBridge final : public wmi::DecoupledProvider {
 public:
  // The bridge holds its own reference, so the provider object stays alive even if the code that
  // registered it releases its own.
  ProviderBridge(IUnknown* object, std::string name_space)
      : object_(object), namespace_(std::move(name_space)) {
    object_->AddRef();
  }
  ~ProviderBridge() override {
    // Declared first so that COM stays initialized on this thread through the shutdown call and
    // the releases below.
    ApartmentScope apartment;
    IWbemShutdown* shutdown = nullptr;
    // Only a provider that was initialized is told to shut down, and one without the interface is
    // simply released.
    if (initialized_ && SUCCEEDED(object_->QueryInterface(IID_IWbemShutdown,
                                                          reinterpret_cast<void**>(&shutdown)))) {
      shutdown->Shutdown(0, 0, nullptr);
      shutdown->Release();
    }
    // The services object can exist even though initialization failed, so it is tested apart from
    // initialized_.
    if (services_ != nullptr) services_->Release();
    object_->Release();
  }

  uint32_t Enumerate(const std::string& class_name, std::vector<wmi::Properties>* out) override {
    return Call(out, [&](IWbemServices* provider, IWbemObjectSink* sink) {
      BSTR name = SysAllocString(ToUtf16(class_name).c_str());
      HRESULT hr = provider->CreateInstanceEnumAsync(name, 0, nullptr, sink);
      SysFreeString(name);
      return hr;
    });
  }

  uint32_t Get(const std::string& object_path, wmi::Properties* out) override {
    std::vector<wmi::Properties> objects;
    uint32_t status = Call(&objects, [&](IWbemServices* provider, IWbemObjectSink* sink) {
      BSTR path = SysAllocString(ToUtf16(object_path).c_str());
      HRESULT hr = provider->GetObjectAsync(path, 0, nullptr, sink);
      SysFreeString(path);
      return hr;
    });
    // A provider that reports success but delivers no object has not found it. If it delivers
    // several, the first is used.
    if (status == wmi::kOk && objects.empty()) return wmi::kNotFound;
    if (status == wmi::kOk) *out = std::move(objects[0]);
    return status;
  }

  uint32_t Exec(const std::string& object_path, const std::string& method,
                const wmi::Properties& in, wmi::Properties* out) override {
    std::vector<wmi::Properties> objects;
    uint32_t status = Call(&objects, [&](IWbemServices* provider, IWbemObjectSink* sink) {
      // The input object is an instance of the method's input parameters, as a caller fills it.
      IWbemClassObject* parameters = nullptr;
      // A method without inputs gets a null object. Inputs whose values are all NULL still make
      // the set non-empty, so the provider receives an object for them.
      if (!in.empty()) {
        wmi::ClassDefinition definition;
        definition.name = "__PARAMETERS";
        definition.properties = in;
        parameters = NewInstance(definition, in);
      }
      BSTR path = SysAllocString(ToUtf16(object_path).c_str());
      BSTR name = SysAllocString(ToUtf16(method).c_str());
      HRESULT hr = provider->ExecMethodAsync(path, name, 0, nullptr, parameters, sink);
      SysFreeString(name);
      SysFreeString(path);
      if (parameters != nullptr) parameters->Release();
      return hr;
    });
    // Call fills the list only on success, so a failure leaves out untouched, as does a method
    // that delivers no output object.
    if (!objects.empty()) *out = std::move(objects[0]);
    return status;
  }

 private:
  // Runs one provider call from start to finish. The request receives the provider's services
  // interface and a sink, both borrowed: Call releases them itself, so the request must not.
  template <typename Request>
  uint32_t Call(std::vector<wmi::Properties>* out, Request request) {
    ApartmentScope apartment;
    if (!EnsureInitialized()) return wmi::kProviderLoadFailure;
    IWbemServices* provider = nullptr;
    if (FAILED(object_->QueryInterface(IID_IWbemServices, reinterpret_cast<void**>(&provider))))
      return wmi::kProviderNotCapable;
    // This reference keeps the sink readable after the request returns, whatever the provider does
    // with its own.
    auto* sink = new RecordingSink;
    HRESULT hr = request(provider, sink);
    provider->Release();
    // The call's answer, or the failure it reported to the sink.
    if (SUCCEEDED(hr) && FAILED(sink->Status())) hr = sink->Status();
    if (SUCCEEDED(hr)) *out = sink->Objects();
    sink->Release();
    return SUCCEEDED(hr) ? wmi::kOk : static_cast<uint32_t>(hr);
  }

  // Initialize once, then ProvideEvents; a failed Initialize is tried again on the next request.
  bool EnsureInitialized() {
    // The lock is held through Initialize, so requests arriving together on several threads wait,
    // and only one of them initializes the provider.
    std::lock_guard<std::mutex> lock(mutex_);
    if (initialized_) return true;
    IWbemProviderInit* init = nullptr;
    if (FAILED(object_->QueryInterface(IID_IWbemProviderInit, reinterpret_cast<void**>(&init))))
      return false;
    // Kept after a failed attempt, so a retry passes the same services object instead of making
    // another.
    if (services_ == nullptr) services_ = NewServices(namespace_);
    auto* sink = new InitSink;
    // Initialize takes a pointer to writable text, so it gets a local copy that lives until the
    // call returns.
    std::u16string name_space = ToUtf16(namespace_);
    HRESULT hr = init->Initialize(nullptr, 0, name_space.data(), nullptr, services_, nullptr, sink);
    init->Release();
    // Both the return value and the status sent to the sink must succeed, since a provider can
    // accept the call and then report a failure.
    const bool ok = SUCCEEDED(hr) && SUCCEEDED(sink->Status());
    sink->Release();
    if (!ok) return false;
    // From here on the provider counts as ready. Events are optional: a missing event interface,
    // or a failure from ProvideEvents, does not fail the request.
    initialized_ = true;
    IWbemEventProvider* events = nullptr;
    if (SUCCEEDED(
            object_->QueryInterface(IID_IWbemEventProvider, reinterpret_cast<void**>(&events)))) {
      auto* events_sink = new EventsSink(namespace_);
      events->ProvideEvents(events_sink, 0);
      events_sink->Release();  // the provider holds it as long as it needs it
      events->Release();
    }
    return true;
  }

  IUnknown* object_;
  std::string namespace_;
  std::mutex mutex_;
  bool initialized_ = false;
  IWbemServices* services_ = nullptr;
};

// Holds at most one registration at a time. A non-empty name_ means one is active, and mutex_
// guards that state in Register and UnRegister.
class Registrar final : public IWbemDecoupledRegistrar {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppvObject) override {
    return QueryOneInterface<IWbemDecoupledRegistrar>(this, IID_IWbemDecoupledRegistrar, riid,
                                                      ppvObject);
  }
  ULONG AddRef() override { return refs_.AddRef(); }
  ULONG Release() override {
    ULONG left = refs_.Release();
    if (left == 0) delete this;
    return left;
  }

  HRESULT Register(LONG, IWbemContext*, LPCWSTR, LPCWSTR, LPCWSTR a_Scope, LPCWSTR a_Registration,
                   IUnknown* pIUnknown) override {
    if (auto fault = Fault("IWbemDecoupledRegistrar::Register")) return *fault;
    // An empty registration name is refused because an empty name_ stands for not registered. The
    // scope may be empty, but not null.
    if (a_Scope == nullptr || a_Registration == nullptr || a_Registration[0] == 0 ||
        pIUnknown == nullptr)
      return WBEM_E_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!name_.empty()) return WBEM_E_ALREADY_EXISTS;
    const std::string scope = ToUtf8(a_Scope), name = ToUtf8(a_Registration);
    // The service shares ownership of the bridge. The names are stored only after it accepts, so a
    // refused registration leaves this object free to try again.
    uint32_t status = RegistrarService().RegisterDecoupled(
        scope, name, std::make_shared<ProviderBridge>(pIUnknown, scope));
    if (status != wmi::kOk) return static_cast<HRESULT>(status);
    scope_ = scope;
    name_ = name;
    return S_OK;
  }

  HRESULT UnRegister() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (name_.empty()) return WBEM_E_NOT_FOUND;
    RegistrarService().UnregisterDecoupled(scope_, name_);
    // Clearing the name allows a new Register and keeps the destructor from withdrawing the
    // registration a second time.
    name_.clear();
    return S_OK;
  }

 private:
  // Withdraws a registration still active at the last release, so a provider stays published no
  // longer than its registrar lives.
  ~Registrar() {
    if (!name_.empty()) RegistrarService().UnregisterDecoupled(scope_, name_);
  }
  std::mutex mutex_;
  std::string scope_, name_;
  RefCount refs_;
};

// Registers the registrar's factory during static initialization, so the CLSID can be created
// without a setup call.
const bool kRegistrarRegistered =
    RegisterClass(CLSID_WbemDecoupledRegistrar, []() -> IUnknown* { return new Registrar; });

}  // namespace
}  // namespace winplat::com
