// The WMI locator (CLSID_WbemLocator) and a namespace's services over the machine's WMI service.
#include <string>
#include <vector>

#include "com/wmi_class_object.h"
#include "com/wmi_enumerator.h"
#include "com/wmi_subscriptions.h"
#include "sim/machine/ini.h"
#include "winplat/strings.h"

// Answers WMI client calls by translating them into calls on the machine's WMI service.
// ConnectServer checks the caller and the namespace and returns a Services object bound to that
// namespace, which passes its name with each request. COM strings go in as UTF-8, and results come
// back wrapped as class objects or an enumerator that the caller must release. A service status
// other than kOk reaches the caller unchanged as the HRESULT.
extern "C" const CLSID CLSID_WbemLocator = {
    0x4590F811, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
extern "C" const IID IID_IWbemLocator = {
    0xDC12A687, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
extern "C" const IID IID_IWbemServices = {
    0x9556DC99, 0x828C, 0x11CF, {0xA3, 0x7E, 0x00, 0xAA, 0x00, 0x32, 0x40, 0xC7}};

namespace winplat::com {
namespace {

namespace wmi = sim::wmi;

// Looked up again on each call, so a Services object keeps no pointer to the service and follows
// whatever machine is current.
sim::WmiService& Service() {
  return sim::Machine::Current().Get<sim::WmiService>();
}

// A null string becomes an empty one, so a method that must refuse null tests the pointer before
// it converts.
std::string BstrUtf8(const OLECHAR* text) {
  return text != nullptr ? winplat::ToUtf8(text) : std::string();
}

// "SELECT * FROM <class>", the one form of query served; any letter case and spacing.
bool SelectAllFrom(const std::string& query, std::string* class_name) {
  std::vector<std::string> words;
  std::string word;
  // The space added to the query closes the last word, which is pushed only when a separator
  // follows it.
  for (char c : query + " ") {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  // Exactly four words are required, so a WHERE clause is refused, and so is "SELECT *FROM X",
  // which splits into three. The class name keeps its letter case, and class_name is left alone on
  // failure.
  if (words.size() != 4 || !sim::EqualsNoCase(words[0], "SELECT") || words[1] != "*" ||
      !sim::EqualsNoCase(words[2], "FROM"))
    return false;
  *class_name = words[3];
  return true;
}

// One namespace's view of the service. Its only state is the namespace name and the reference
// count, and the private destructor leaves Release as the way to destroy it.
class Services final : public IWbemServices {
 public:
  explicit Services(std::string name_space) : namespace_(std::move(name_space)) {}

  HRESULT QueryInterface(REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    if (riid == IID_IUnknown || riid == IID_IWbemServices) {
      AddRef();
      *ppvObject = static_cast<IWbemServices*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return refs_.AddRef(); }
  ULONG Release() override {
    ULONG left = refs_.Release();
    if (left == 0) delete this;
    return left;
  }

  HRESULT OpenNamespace(const BSTR strNamespace, LONG, IWbemContext*,
                        IWbemServices** ppWorkingNamespace, IWbemCallResult** ppResult) override {
    if (ppResult != nullptr) *ppResult = nullptr;
    if (ppWorkingNamespace == nullptr || strNamespace == nullptr) return WBEM_E_INVALID_PARAMETER;
    *ppWorkingNamespace = nullptr;
    // Namespaces nest by backslash: opening "cimv2" from "root" looks for "root\cimv2". The name
    // is relative to this object, so a full path from the root would be appended as well.
    const std::string child = namespace_ + "\\" + BstrUtf8(strNamespace);
    if (!Service().NamespaceExists(child)) return WBEM_E_INVALID_NAMESPACE;
    *ppWorkingNamespace = new Services(child);
    return WBEM_S_NO_ERROR;
  }

  HRESULT GetObject(const BSTR strObjectPath, LONG, IWbemContext*, IWbemClassObject** ppObject,
                    IWbemCallResult** ppCallResult) override {
    // Outputs are cleared before the first check, so a failed call leaves null rather than a stale
    // pointer. The work is finished on return, so the call result stays null on success too.
    if (ppCallResult != nullptr) *ppCallResult = nullptr;
    if (ppObject != nullptr) *ppObject = nullptr;
    if (auto fault = Fault("IWbemServices::GetObject")) return *fault;
    if (strObjectPath == nullptr) return WBEM_E_INVALID_PARAMETER;
    std::string class_name, key_name, key_value;
    if (!wmi::ParseObjectPath(BstrUtf8(strObjectPath), &class_name, &key_name, &key_value)) {
      return WBEM_E_INVALID_OBJECT_PATH;
    }
    wmi::ClassDefinition definition;
    // The class is fetched even when an instance is wanted, because the key check and NewInstance
    // both need its definition.
    uint32_t status = Service().GetClass(namespace_, class_name, &definition);
    if (status != wmi::kOk) return static_cast<HRESULT>(status);
    ClassObject* object;
    // A path without a key names the class itself, and its object has no values.
    if (key_name.empty()) {
      object = new ClassObject(std::move(definition), ClassObject::Genus::kClass, {});
    } else {
      // The key in the path must be the class's own key property, in any letter case. A path keyed
      // on another property is refused here, before an instance is looked up.
      if (!sim::EqualsNoCase(key_name, definition.key)) return WBEM_E_INVALID_OBJECT_PATH;
      wmi::Properties values;
      status = Service().GetInstance(namespace_, class_name, key_value, &values);
      if (status != wmi::kOk) return static_cast<HRESULT>(status);
      object = NewInstance(definition, values);
    }
    // A caller may pass no output pointer just to learn whether the object exists. The new
    // object's reference then has no owner and must be dropped here.
    if (ppObject != nullptr) {
      *ppObject = object;
    } else {
      object->Release();
    }
    return WBEM_S_NO_ERROR;
  }

  HRESULT ExecMethod(const BSTR strObjectPath, const BSTR strMethodName, LONG, IWbemContext*,
                     IWbemClassObject* pInParams, IWbemClassObject** ppOutParams,
                     IWbemCallResult** ppCallResult) override {
    if (ppCallResult != nullptr) *ppCallResult = nullptr;
    if (ppOutParams != nullptr) *ppOutParams = nullptr;
    if (auto fault = Fault("IWbemServices::ExecMethod")) return *fault;
    if (strObjectPath == nullptr || strMethodName == nullptr) return WBEM_E_INVALID_PARAMETER;
    // The caller's parameters, NULL ones included, so that an object whose values are all NULL
    // still reaches the provider as an object; only this runtime's objects carry them.
    wmi::Properties in;
    // A null input leaves the set empty, and ProviderBridge::Exec turns an empty set into a null
    // input object.
    if (pInParams != nullptr) in = static_cast<ClassObject*>(pInParams)->Values();
    wmi::Properties out;
    uint32_t status = Service().ExecMethod(namespace_, BstrUtf8(strObjectPath),
                                           BstrUtf8(strMethodName), in, &out);
    if (status != wmi::kOk) return static_cast<HRESULT>(status);
    // The output values serve as both the property definitions and the values of the result. A
    // method with no outputs succeeds with a null object, so callers must test the pointer as well
    // as the status.
    if (ppOutParams != nullptr && !out.empty()) {
      wmi::ClassDefinition definition;
      definition.name = "__PARAMETERS";
      definition.properties = out;
      *ppOutParams = new ClassObject(std::move(definition), ClassObject::Genus::kInstance, out);
    }
    return WBEM_S_NO_ERROR;
  }

  // Not offered.
  HRESULT CancelAsyncCall(IWbemObjectSink* pSink) override {
    // The sink pointer identifies what to cancel: it must be the one given to
    // ExecNotificationQueryAsync. A sink with nothing to cancel gives WBEM_E_NOT_FOUND.
    if (pSink == nullptr) return WBEM_E_INVALID_PARAMETER;
    return CancelSubscriptions(pSink) ? WBEM_S_NO_ERROR : WBEM_E_NOT_FOUND;
  }
  HRESULT QueryObjectSink(LONG, IWbemObjectSink**) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT GetObjectAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT PutClass(IWbemClassObject*, LONG, IWbemContext*, IWbemCallResult**) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT PutClassAsync(IWbemClassObject*, LONG, IWbemContext*, IWbemObjectSink*) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT DeleteClass(const BSTR strClass, LONG, IWbemContext*,
                      IWbemCallResult** ppCallResult) override {
    if (ppCallResult != nullptr) *ppCallResult = nullptr;
    if (auto fault = Fault("IWbemServices::DeleteClass")) return *fault;
    // An empty name is refused like a null one, so the service is asked only about a named class.
    // Its status is the method's result, success included.
    if (strClass == nullptr || strClass[0] == 0) return WBEM_E_INVALID_PARAMETER;
    return static_cast<HRESULT>(Service().DeleteClass(namespace_, BstrUtf8(strClass)));
  }
  HRESULT DeleteClassAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT CreateClassEnum(const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT CreateClassEnumAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT PutInstance(IWbemClassObject*, LONG, IWbemContext*, IWbemCallResult**) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT PutInstanceAsync(IWbemClassObject*, LONG, IWbemContext*, IWbemObjectSink*) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT DeleteInstance(const BSTR strObjectPath, LONG, IWbemContext*,
                         IWbemCallResult** ppCallResult) override {
    if (ppCallResult != nullptr) *ppCallResult = nullptr;
    if (auto fault = Fault("IWbemServices::DeleteInstance")) return *fault;
    // The path is not parsed here as it is in GetObject. Anything but null or empty goes to the
    // service, whose status decides the result.
    if (strObjectPath == nullptr || strObjectPath[0] == 0) return WBEM_E_INVALID_PARAMETER;
    return static_cast<HRESULT>(Service().DeleteInstance(namespace_, BstrUtf8(strObjectPath)));
  }
  HRESULT DeleteInstanceAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT CreateInstanceEnum(const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT CreateInstanceEnumAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT ExecQuery(const BSTR strQueryLanguage, const BSTR strQuery, LONG, IWbemContext*,
                    IEnumWbemClassObject** ppEnum) override {
    if (ppEnum != nullptr) *ppEnum = nullptr;
    if (auto fault = Fault("IWbemServices::ExecQuery")) return *fault;
    // Unlike GetObject, this needs the output pointer, since the enumerator is the whole result.
    if (strQueryLanguage == nullptr || strQuery == nullptr || ppEnum == nullptr)
      return WBEM_E_INVALID_PARAMETER;
    if (!sim::EqualsNoCase(BstrUtf8(strQueryLanguage), "WQL")) return WBEM_E_INVALID_QUERY_TYPE;
    std::string class_name;
    if (!SelectAllFrom(BstrUtf8(strQuery), &class_name)) return WBEM_E_INVALID_QUERY;
    wmi::ClassDefinition definition;
    std::vector<wmi::Properties> instances;
    uint32_t status = Service().EnumerateInstances(namespace_, class_name, &definition, &instances);
    if (status != wmi::kOk) return static_cast<HRESULT>(status);
    // Each new instance comes with one reference, which the enumerator takes over, so nothing is
    // released here. A class without instances still succeeds, with an enumerator whose first
    // request for an object returns WBEM_S_FALSE.
    std::vector<IWbemClassObject*> objects;
    for (const wmi::Properties& values : instances)
      objects.push_back(NewInstance(definition, values));
    *ppEnum = new ObjectEnumerator(std::move(objects));
    return WBEM_S_NO_ERROR;
  }
  HRESULT ExecQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT ExecNotificationQuery(const BSTR, const BSTR, LONG, IWbemContext*,
                                IEnumWbemClassObject**) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT ExecNotificationQueryAsync(const BSTR strQueryLanguage, const BSTR strQuery, LONG,
                                     IWbemContext*, IWbemObjectSink* pResponseHandler) override {
    if (auto fault = Fault("IWbemServices::ExecNotificationQueryAsync")) return *fault;
    if (strQueryLanguage == nullptr || strQuery == nullptr || pResponseHandler == nullptr)
      return WBEM_E_INVALID_PARAMETER;
    if (!sim::EqualsNoCase(BstrUtf8(strQueryLanguage), "WQL")) return WBEM_E_INVALID_QUERY_TYPE;
    std::string class_name;
    // Event queries are held to the same four-word form as ExecQuery, so one with a WITHIN or
    // WHERE clause is refused. The class named in the query and this object's namespace together
    // say what is subscribed to.
    if (!SelectAllFrom(BstrUtf8(strQuery), &class_name)) return WBEM_E_INVALID_QUERY;
    return Subscribe(namespace_, class_name, pResponseHandler);
  }
  HRESULT ExecMethodAsync(const BSTR, const BSTR, LONG, IWbemContext*, IWbemClassObject*,
                          IWbemObjectSink*) override {
    return WBEM_E_NOT_SUPPORTED;
  }

 private:
  ~Services() = default;
  std::string namespace_;
  RefCount refs_;
};

}  // namespace

// Gives other files a Services object while the class stays private here. It does not check that
// the namespace exists, as ConnectServer and OpenNamespace do. The caller must release the result.
IWbemServices* NewServices(const std::string& name_space) {
  return new Services(name_space);
}

namespace {

// The entry point for clients. It keeps nothing about a connection, so one locator can connect any
// number of times, to different namespaces.
class Locator final : public IWbemLocator {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    if (riid == IID_IUnknown || riid == IID_IWbemLocator) {
      AddRef();
      *ppvObject = static_cast<IWbemLocator*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return refs_.AddRef(); }
  ULONG Release() override {
    ULONG left = refs_.Release();
    if (left == 0) delete this;
    return left;
  }

  HRESULT ConnectServer(const BSTR strNetworkResource, const BSTR strUser, const BSTR strPassword,
                        const BSTR, LONG, const BSTR, IWbemContext*,
                        IWbemServices** ppNamespace) override {
    if (ppNamespace == nullptr) return WBEM_E_INVALID_PARAMETER;
    *ppNamespace = nullptr;
    if (auto fault = Fault("IWbemLocator::ConnectServer")) return *fault;
    // The local machine takes no credentials: the caller's own identity is used.
    if ((strUser != nullptr && strUser[0] != 0) ||
        (strPassword != nullptr && strPassword[0] != 0)) {
      return WBEM_E_LOCAL_CREDENTIALS;
    }
    // An unreachable service is reported as the RPC error in HRESULT form, not as a WMI code, and
    // before the namespace is looked at.
    if (!Service().Reachable()) return HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
    // The level is noted before the namespace check, so an attempt that names an unknown namespace
    // still leaves its mark.
    Service().NoteClientAuthenticationLevel(ProcessAuthenticationLevel());
    const std::string name_space = BstrUtf8(strNetworkResource);
    // There is no default namespace: a null or empty resource fails just as an unknown one does.
    if (name_space.empty() || !Service().NamespaceExists(name_space))
      return WBEM_E_INVALID_NAMESPACE;
    *ppNamespace = new Services(name_space);
    return WBEM_S_NO_ERROR;
  }

 private:
  ~Locator() = default;
  RefCount refs_;
};

// The constant exists for its initializer, which registers the factory during static
// initialization, before any client asks for the CLSID.
const bool kLocatorRegistered =
    RegisterClass(CLSID_WbemLocator, []() -> IUnknown* { return new Locator; });

}  // namespace
}  // namespace winplat::com
