// A decoupled provider published through the registrar and reached by the WMI client of this and
// of another process: requests on the service's threads, typed values, methods, events.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>
#include <oleauto.h>
#include <wbemcli.h>
#include <wbemprov.h>
#include <wmiutils.h>

#include "sim/machine/machine.h"
#include "sim/machine/programs.h"
#include "sim/machine/services.h"
#include "sim/standins/mof_compiler.h"
#include "sim/testing/machine_folder.h"
#include "winplat/strings.h"

namespace {

const char kDecoupledMof[] = R"(#pragma namespace("\\\\.\\root\\wmi")
instance of __Win32Provider as $P { Name = "DcTestProvider"; };
instance of __InstanceProviderRegistration { provider = $P; SupportsGet = TRUE;
  SupportsEnumeration = TRUE; };
[dynamic, provider("DcTestProvider")]
class Dc_Item {
  [key] string InstanceName;
  boolean Active;
  uint16 Level;
  uint8 Small;
  sint8 Tiny;
  sint16 Short;
  uint32 Count;
  uint8 Data[];
  string Note;
  [implemented] uint32 Poke([in] uint32 Value, [out] uint32 Echo);
};
class Dc_Event : WMIEvent { boolean Active; };
class Dc_FanEvent : Dc_Event { uint32 Code; };
class Dc_LightEvent : Dc_Event { uint32 State; };
)";

std::u16string W(const std::string& text) {
  return winplat::ToUtf16(text);
}

// A provider as a service would hold one: instances spawned from the class it fetched in
// Initialize, found by the InstanceName key through the path parser.
class TestProvider final : public IWbemServices,
                           public IWbemProviderInit,
                           public IWbemEventProvider,
                           public IWbemShutdown {
 public:
  // An interface that is not listed leaves *out null and takes no reference.
  HRESULT QueryInterface(REFIID riid, void** out) override {
    *out = nullptr;
    // Four bases each bring their own IUnknown, so a cast to IUnknown would be ambiguous. Going
    // through IWbemServices gives every IUnknown query the same pointer, which COM uses to compare
    // object identity.
    if (riid == IID_IUnknown || riid == IID_IWbemServices)
      *out = static_cast<IWbemServices*>(this);
    else if (riid == IID_IWbemProviderInit)
      *out = static_cast<IWbemProviderInit*>(this);
    else if (riid == IID_IWbemEventProvider)
      *out = static_cast<IWbemEventProvider*>(this);
    else if (riid == IID_IWbemShutdown)
      *out = static_cast<IWbemShutdown*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  // The count is copied to a local because the object may be gone after delete. The atomic
  // decrement lets exactly one caller see zero.
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // Has to succeed before any request is served: Spawn and ExecMethodAsync use class_ without
  // checking it.
  HRESULT Initialize(LPWSTR, LONG, LPWSTR wszNamespace, LPWSTR, IWbemServices* pNamespace,
                     IWbemContext*, IWbemProviderInitSink* pInitSink) override {
    ++initializes;
    init_namespace = winplat::ToUtf8(wszNamespace);
    BSTR name = SysAllocString(u"dc_item");  // class names in any case
    // The reference received here is kept in class_ for the provider's lifetime and released in
    // the destructor.
    HRESULT hr = pNamespace->GetObject(name, 0, nullptr, &class_, nullptr);
    SysFreeString(name);
    // The outcome goes to the init sink as well as into the return value, so a class that cannot
    // be fetched is reported both ways.
    pInitSink->SetStatus(hr, 0);
    return hr;
  }
  HRESULT ProvideEvents(IWbemObjectSink* pSink, LONG) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events_ = pSink;
    // The sink is used long after this call returns, so the provider needs a reference of its own;
    // the destructor gives it back.
    events_->AddRef();
    return S_OK;
  }
  HRESULT Shutdown(LONG, ULONG, IWbemContext*) override {
    ++shutdowns;
    return S_OK;
  }

  HRESULT CreateInstanceEnumAsync(const BSTR strClass, LONG, IWbemContext*,
                                  IWbemObjectSink* sink) override {
    // Recorded before anything else, so refused requests leave their thread id too.
    NoteThread();
    if (!Same(strClass)) {
      sink->SetStatus(WBEM_STATUS_COMPLETE, WBEM_E_NOT_FOUND, nullptr, nullptr);
      return WBEM_E_NOT_FOUND;
    }
    // The two items differ where the tests look: 0xFFFF is the largest uint16, 65535, and Dc:2
    // gets no Note, so that property stays NULL. The tests index the result, so Dc:1 has to come
    // first.
    IWbemClassObject* items[2] = {Spawn("Dc:1", 0xFFFF, true), Spawn("Dc:2", 7, false)};
    HRESULT hr = sink->Indicate(2, items);
    // Indicate leaves the caller's references alone; a sink that keeps an object takes its own.
    // These releases drop the ones Spawn returned.
    for (IWbemClassObject* item : items) item->Release();
    // Completion carries the result of Indicate, so a sink that refuses the objects also sees the
    // enumeration end with that error.
    sink->SetStatus(WBEM_STATUS_COMPLETE, hr, nullptr, nullptr);
    return hr;
  }

  HRESULT GetObjectAsync(const BSTR strObjectPath, LONG, IWbemContext*,
                         IWbemObjectSink* sink) override {
    NoteThread();
    std::u16string key;
    // KeyOf is false for text that does not parse. A path that parses but has no InstanceName
    // leaves key empty and falls through to the not-found answer below.
    if (!KeyOf(strObjectPath, &key)) return WBEM_E_INVALID_OBJECT_PATH;
    if (key != u"Dc:1") return WBEM_E_NOT_FOUND;  // keys keep their case
    IWbemClassObject* item = Spawn("Dc:1", 0xFFFF, true);
    sink->Indicate(1, &item);
    item->Release();
    sink->SetStatus(WBEM_STATUS_COMPLETE, S_OK, nullptr, nullptr);
    return S_OK;
  }

  HRESULT ExecMethodAsync(const BSTR, const BSTR strMethodName, LONG, IWbemContext*,
                          IWbemClassObject* pInParams, IWbemObjectSink* sink) override {
    NoteThread();
    VARIANT value;
    VariantInit(&value);
    // The bool adds 0 or 1. Counting happens before the refusal below, so a test can tell a call
    // without an input object from one whose Value was NULL.
    input_objects += pInParams != nullptr;
    if (pInParams != nullptr && SUCCEEDED(pInParams->Get(u"Value", 0, &value, nullptr, nullptr)))
      null_inputs += value.vt == VT_NULL;
    // A uint32 parameter arrives as VT_I4. With no input object the variant is still VT_EMPTY, and
    // an unset Value is VT_NULL; both are refused, through the sink and the return value alike.
    if (pInParams == nullptr || value.vt != VT_I4) {
      sink->SetStatus(WBEM_STATUS_COMPLETE, WBEM_E_INVALID_PARAMETER, nullptr, nullptr);
      return WBEM_E_INVALID_PARAMETER;
    }
    std::u16string method = strMethodName;
    IWbemClassObject* out_class = nullptr;
    // The output object has to be an instance of the method's own output class, which declares
    // Echo and ReturnValue; it is obtained from the Dc_Item definition held in class_.
    class_->GetMethod(method.c_str(), 0, nullptr, &out_class);
    IWbemClassObject* out = nullptr;
    out_class->SpawnInstance(0, &out);
    out_class->Release();
    VARIANT echo;
    VariantInit(&echo);
    echo.vt = VT_I4;
    // An input of 41 comes back as 42, which shows that the value made the trip to the provider
    // and back.
    echo.lVal = value.lVal + 1;
    out->Put(u"Echo", 0, &echo, 0);
    // The same variant is reused without clearing because a VT_I4 owns no memory. The fixed 5
    // differs from the echoed value, so the two outputs cannot be mistaken for each other.
    echo.lVal = 5;
    out->Put(u"ReturnValue", 0, &echo, 0);
    sink->Indicate(1, &out);
    out->Release();
    sink->SetStatus(WBEM_STATUS_COMPLETE, S_OK, nullptr, nullptr);
    return S_OK;
  }

  // Raises an event of the class through the sink that ProvideEvents handed over.
  HRESULT Raise(const char16_t* class_name, const char16_t* property, LONG value) {
    // Held until Indicate has returned. The mutex is not recursive, so a sink must not call Raise
    // or ProvideEvents from inside its Indicate.
    std::lock_guard<std::mutex> lock(mutex_);
    // No sink exists until the service has called ProvideEvents, so a test has to get the provider
    // initialised before it raises anything.
    if (events_ == nullptr) return E_FAIL;
    IWbemClassObject* cls = nullptr;
    BSTR name = SysAllocString(class_name);
    IWbemServices* services = services_for_events;
    // Event classes are looked up by name through the client connection, since class_ holds just
    // Dc_Item. The fixture must have set services_for_events by now.
    HRESULT hr = services->GetObject(name, 0, nullptr, &cls, nullptr);
    SysFreeString(name);
    if (FAILED(hr)) return hr;
    IWbemClassObject* event = nullptr;
    cls->SpawnInstance(0, &event);
    cls->Release();
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    event->Put(property, 0, &v, 0);
    // The caller gets the delivery result, not merely confirmation that the event was built.
    hr = events_->Indicate(1, &event);
    event->Release();
    return hr;
  }

  // Atomic because the service's threads count while the test thread reads.
  std::atomic<int> initializes{0}, shutdowns{0};
  // Method calls that came with an input object, and with one whose Value was NULL.
  std::atomic<int> input_objects{0}, null_inputs{0};
  std::string init_namespace;
  // Guards threads, which request threads append to; a test takes it as well before reading the
  // list.
  std::mutex threads_mutex;
  std::vector<std::thread::id> threads;
  // Borrowed from the fixture without a reference, so it is valid only while the fixture keeps its
  // connection open.
  IWbemServices* services_for_events = nullptr;

 private:
  // Private, so the object can live only on the heap and end through Release. Either pointer is
  // null if Initialize or ProvideEvents did not run.
  ~TestProvider() {
    if (class_ != nullptr) class_->Release();
    if (events_ != nullptr) events_->Release();
  }
  void NoteThread() {
    std::lock_guard<std::mutex> lock(threads_mutex);
    threads.push_back(std::this_thread::get_id());
  }
  static bool Same(const BSTR name) {
    return name != nullptr &&
           winplat::EqualsNoCase(std::u16string(name), std::u16string(u"Dc_Item"));
  }
  // Parses the path with the WMI path object and copies the InstanceName value into key. The
  // result says whether the text parsed, not whether that key was present: Dc_Item.Other="x" gives
  // true and leaves key untouched.
  static bool KeyOf(const BSTR path_text, std::u16string* key) {
    IClassFactory* factory = nullptr;
    if (FAILED(CoGetClassObject(CLSID_WbemDefPath, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory))))
      return false;
    IWbemPath* path = nullptr;
    factory->CreateInstance(nullptr, IID_IWbemPath, reinterpret_cast<void**>(&path));
    factory->Release();
    // ACCEPT_ALL takes relative paths as well as those that carry a server and namespace.
    bool ok = SUCCEEDED(path->SetText(WBEMPATH_CREATE_ACCEPT_ALL, path_text));
    IWbemPathKeyList* keys = nullptr;
    if (ok) ok = SUCCEEDED(path->GetKeyList(&keys));
    ULONG count = 0;
    if (ok) keys->GetCount(&count);
    for (ULONG i = 0; ok && i < count; ++i) {
      char16_t name[64];
      // Reset on each pass because GetKey2 takes the buffer's capacity here and writes the name's
      // length back.
      ULONG size = 64;
      VARIANT value;
      ULONG type = 0;
      // The type is tested before bstrVal is read: a numeric key such as InstanceName=1 holds no
      // string pointer in the variant. The key's name matches in any case, while its value is
      // copied exactly.
      if (SUCCEEDED(keys->GetKey2(i, 0, &size, name, &value, &type)) && type == CIM_STRING &&
          winplat::EqualsNoCase(std::u16string(name), std::u16string(u"InstanceName"))) {
        *key = value.bstrVal;
        VariantClear(&value);
      }
    }
    // Still null when SetText or GetKeyList failed.
    if (keys != nullptr) keys->Release();
    path->Release();
    return ok;
  }
  // Builds one Dc_Item and returns it with a reference the caller must release. The values are put
  // in variant types that may differ from those read back, so the conversion to each property's
  // CIM type is exercised as well.
  IWbemClassObject* Spawn(const char* key, LONG level, bool with_note) {
    IWbemClassObject* item = nullptr;
    class_->SpawnInstance(0, &item);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(W(key).c_str());
    item->Put(u"InstanceName", 0, &v, 0);
    // Frees the string and resets the type, so the variant can be refilled. The plain numbers
    // below need no clearing between puts.
    VariantClear(&v);
    v.vt = VT_BOOL;
    v.boolVal = VARIANT_TRUE;
    item->Put(u"Active", 0, &v, 0);
    // Level is uint16 and travels as VT_I4 because 65535 does not fit a signed 16-bit variant.
    v.vt = VT_I4;
    v.lVal = level;
    item->Put(u"Level", 0, &v, 0);
    v.vt = VT_UI1;
    // Above 127, so reading the byte as signed would give -56 and show up in the typed checks.
    v.bVal = 200;
    item->Put(u"Small", 0, &v, 0);
    v.vt = VT_I4;
    // Negative values for the signed types: -100 fits sint8 and -30000 fits sint16. Both are put
    // as VT_I4 and come back as VT_I2.
    v.lVal = -100;
    item->Put(u"Tiny", 0, &v, 0);
    v.lVal = -30000;
    item->Put(u"Short", 0, &v, 0);
    v.vt = VT_BSTR;  // as text: larger than a LONG
    // The largest LONG is 2147483647, so 4000000000 is handed over as decimal text for the uint32
    // property.
    v.bstrVal = SysAllocString(u"4000000000");
    item->Put(u"Count", 0, &v, 0);
    VariantClear(&v);
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = SafeArrayCreateVector(VT_UI1, 0, 0);  // empty, not NULL
    item->Put(u"Data", 0, &v, 0);
    VariantClear(&v);
    // Skipping the put, rather than putting an empty string, is what leaves Note NULL.
    if (with_note) {
      v.vt = VT_BSTR;
      v.bstrVal = SysAllocString(u"noted");
      item->Put(u"Note", 0, &v, 0);
      VariantClear(&v);
    }
    return item;
  }

  // Everything else is not offered.
#define DC_NOT_AVAILABLE(...)    \
  override {                     \
    return WBEM_E_NOT_AVAILABLE; \
  }

 public:
  // Each use of the macro supplies the override and body for the declaration before it, and the
  // HRESULT that follows starts the next one. The synchronous calls are refused here too, so the
  // provider answers through its Async methods alone.
  HRESULT OpenNamespace(const BSTR, LONG, IWbemContext*, IWbemServices**, IWbemCallResult**)
      DC_NOT_AVAILABLE() HRESULT CancelAsyncCall(IWbemObjectSink*) DC_NOT_AVAILABLE() HRESULT
      QueryObjectSink(LONG, IWbemObjectSink**) DC_NOT_AVAILABLE() HRESULT
      GetObject(const BSTR, LONG, IWbemContext*, IWbemClassObject**, IWbemCallResult**)
          DC_NOT_AVAILABLE() HRESULT
      PutClass(IWbemClassObject*, LONG, IWbemContext*, IWbemCallResult**) DC_NOT_AVAILABLE() HRESULT
      PutClassAsync(IWbemClassObject*, LONG, IWbemContext*, IWbemObjectSink*)
          DC_NOT_AVAILABLE() HRESULT DeleteClass(const BSTR, LONG, IWbemContext*, IWbemCallResult**)
              DC_NOT_AVAILABLE() HRESULT
      DeleteClassAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) DC_NOT_AVAILABLE() HRESULT
      CreateClassEnum(const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**)
          DC_NOT_AVAILABLE() HRESULT
      CreateClassEnumAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*)
          DC_NOT_AVAILABLE() HRESULT
      PutInstance(IWbemClassObject*, LONG, IWbemContext*, IWbemCallResult**)
          DC_NOT_AVAILABLE() HRESULT
      PutInstanceAsync(IWbemClassObject*, LONG, IWbemContext*, IWbemObjectSink*)
          DC_NOT_AVAILABLE() HRESULT
      DeleteInstance(const BSTR, LONG, IWbemContext*, IWbemCallResult**) DC_NOT_AVAILABLE() HRESULT
      DeleteInstanceAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*)
          DC_NOT_AVAILABLE() HRESULT
      CreateInstanceEnum(const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**)
          DC_NOT_AVAILABLE() HRESULT
      ExecQuery(const BSTR, const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**)
          DC_NOT_AVAILABLE() HRESULT
      ExecQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*, IWbemObjectSink*)
          DC_NOT_AVAILABLE() HRESULT
      ExecNotificationQuery(const BSTR, const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**)
          DC_NOT_AVAILABLE() HRESULT
      ExecNotificationQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*, IWbemObjectSink*)
          DC_NOT_AVAILABLE() HRESULT
      ExecMethod(const BSTR, const BSTR, LONG, IWbemContext*, IWbemClassObject*, IWbemClassObject**,
                 IWbemCallResult**) DC_NOT_AVAILABLE()
#undef DC_NOT_AVAILABLE

          private : std::atomic<ULONG> refs_{1};
  // Guards events_, which ProvideEvents sets and Raise reads, possibly on different threads.
  std::mutex mutex_;
  // Read without a lock by the request methods, which relies on Initialize having finished before
  // the first request arrives.
  IWbemClassObject* class_ = nullptr;
  IWbemObjectSink* events_ = nullptr;
};

// A subscriber's sink: what it was indicated and its final status.
class EventRecorder final : public IWbemObjectSink {
 public:
  HRESULT QueryInterface(REFIID riid, void** out) override {
    *out = nullptr;
    // A single interface base, so both identifiers lead to the same pointer.
    if (riid != IID_IUnknown && riid != IID_IWbemObjectSink) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IWbemObjectSink*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  // Stores the class name of each object and keeps no object, so it takes no references on them.
  // __CLASS is the event's actual class: a query on Dc_Event records Dc_FanEvent, not the base
  // name.
  HRESULT Indicate(LONG count, IWbemClassObject** objects) override {
    std::lock_guard<std::mutex> lock(mutex);
    for (LONG i = 0; i < count; ++i) {
      VARIANT name;
      objects[i]->Get(u"__CLASS", 0, &name, nullptr, nullptr);
      classes.push_back(winplat::ToUtf8(name.bstrVal));
      VariantClear(&name);
    }
    return S_OK;
  }
  HRESULT SetStatus(LONG, HRESULT hResult, BSTR, IWbemClassObject*) override {
    // Keeps the latest status. It starts as S_OK, so a cancelled subscription shows as a change to
    // WBEM_E_CALL_CANCELLED.
    status = hResult;
    return S_OK;
  }
  // Guards classes against events delivered from several threads.
  std::mutex mutex;
  std::vector<std::string> classes;
  std::atomic<HRESULT> status{S_OK};

 private:
  ~EventRecorder() = default;
  std::atomic<ULONG> refs_{1};
};

// Gives each test a simulated machine with the test classes compiled, COM initialised, a client
// connection and a provider that is not yet registered. Tests that need the provider reachable
// call RegisterProvider themselves.
class WmiDecoupledTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first because the MOF compile on the next line works on the current machine, which
    // this folder sets up.
    folder_.Open("wmidc", simtest::MachineDescription());
    ASSERT_TRUE(sim::mof::Compile(sim::Machine::Current(), kDecoupledMof, "root\\wmi").ok);
    // S_OK exactly: S_FALSE would mean COM was already initialised on this thread, that is, an
    // earlier test did not balance its call.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // The new object starts with a count of one, and that reference belongs to the fixture until
    // TearDown.
    provider_ = new TestProvider;
    services_ = Connect();
    provider_->services_for_events = services_;
  }
  void TearDown() override {
    // Null in tests that register through registrars of their own or not at all. Unregistering
    // comes before the connection and the provider are released, so the service stops using the
    // provider first.
    if (registrar_ != nullptr) {
      registrar_->UnRegister();
      registrar_->Release();
    }
    if (services_ != nullptr) services_->Release();
    provider_->Release();
    // Last, after every COM pointer the fixture holds has been released.
    CoUninitialize();
  }

  static IWbemServices* Connect() {
    IWbemLocator* locator = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                               reinterpret_cast<void**>(&locator)),
              S_OK);
    IWbemServices* services = nullptr;
    // Differs in case from the root\wmi the classes were compiled into; namespace names match in
    // any case.
    BSTR ns = SysAllocString(u"root\\WMI");
    EXPECT_EQ(locator->ConnectServer(ns, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services),
              S_OK);
    SysFreeString(ns);
    locator->Release();
    return services;
  }
  static HRESULT NewRegistrar(IWbemDecoupledRegistrar** out) {
    return CoCreateInstance(CLSID_WbemDecoupledRegistrar, nullptr, CLSCTX_INPROC_SERVER,
                            IID_IWbemDecoupledRegistrar, reinterpret_cast<void**>(out));
  }
  HRESULT Register(IWbemDecoupledRegistrar* registrar) {
    IUnknown* unknown = nullptr;
    // QueryInterface adds a reference for this pointer, which is released once Register has
    // returned, whatever the result.
    provider_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown));
    HRESULT hr =
        registrar->Register(0, nullptr, nullptr, nullptr, u"root\\WMI", u"DcTestProvider", unknown);
    unknown->Release();
    return hr;
  }
  // Returns void because the ASSERT macros leave the function with a plain return.
  void RegisterProvider() {
    ASSERT_EQ(NewRegistrar(&registrar_), S_OK);
    ASSERT_EQ(Register(registrar_), S_OK);
  }
  // Every instance a query answers, by its InstanceName.
  std::vector<IWbemClassObject*> Query(const char16_t* query, HRESULT* result) {
    BSTR wql = SysAllocString(u"WQL"), text = SysAllocString(query);
    IEnumWbemClassObject* items = nullptr;
    *result = services_->ExecQuery(wql, text, 0, nullptr, &items);
    SysFreeString(wql);
    SysFreeString(text);
    std::vector<IWbemClassObject*> objects;
    // A failed query leaves items null, so the enumerator must not be touched; the caller gets an
    // empty list and reads the reason from result.
    if (FAILED(*result)) return objects;
    IWbemClassObject* object = nullptr;
    ULONG returned = 0;
    while (items->Next(WBEM_INFINITE, 1, &object, &returned) == S_OK) objects.push_back(object);
    // Drops the enumerator alone. Each collected object still carries the reference Next gave it,
    // and the caller has to release it.
    items->Release();
    return objects;
  }
  HRESULT GetObject(const char16_t* path, IWbemClassObject** out) {
    BSTR text = SysAllocString(path);
    HRESULT hr = services_->GetObject(text, 0, nullptr, out, nullptr);
    SysFreeString(text);
    return hr;
  }

  simtest::MachineFolder folder_;
  TestProvider* provider_ = nullptr;
  IWbemServices* services_ = nullptr;
  IWbemDecoupledRegistrar* registrar_ = nullptr;
};

TEST_F(WmiDecoupledTest, RegistrationNeedsARunningServiceAndAFreeName) {
  sim::ServiceManager& services = sim::Machine::Current().Get<sim::ServiceManager>();
  sim::ServiceStatus status;
  status.state = sim::kServiceStopped;
  // Marks the service as stopped in the simulated service manager, so registering has nobody to
  // answer it.
  services.ReportStatus("Winmgmt", status);
  IWbemDecoupledRegistrar* registrar = nullptr;
  ASSERT_EQ(NewRegistrar(&registrar), S_OK);
  EXPECT_EQ(Register(registrar), static_cast<HRESULT>(0x800706BA));  // RPC_S_SERVER_UNAVAILABLE
  // The failed attempt must leave nothing behind to unregister.
  EXPECT_EQ(registrar->UnRegister(), WBEM_E_NOT_FOUND);
  status.state = sim::kServiceRunning;
  services.ReportStatus("Winmgmt", status);
  // The same registrar is tried again, so an earlier failure does not spoil it.
  EXPECT_EQ(Register(registrar), S_OK);
  IWbemDecoupledRegistrar* second = nullptr;
  ASSERT_EQ(NewRegistrar(&second), S_OK);
  EXPECT_EQ(Register(second), WBEM_E_ALREADY_EXISTS);
  // This registrar already holds a registration, yet the missing provider name is what gets
  // reported.
  EXPECT_EQ(registrar->Register(0, nullptr, nullptr, nullptr, u"root\\WMI", nullptr,
                                static_cast<IWbemServices*>(provider_)),
            WBEM_E_INVALID_PARAMETER);
  // Unregistered, the name is free again and the provider is shut down.
  EXPECT_EQ(registrar->UnRegister(), S_OK);
  EXPECT_EQ(Register(second), S_OK);
  EXPECT_EQ(second->UnRegister(), S_OK);
  second->Release();
  registrar->Release();
}

TEST_F(WmiDecoupledTest, AnUnregisteredProviderCannotBeLoaded) {
  HRESULT hr = S_OK;
  // The class itself exists, since SetUp compiled it; what is missing is a registered provider
  // behind it, and the query says so at once.
  Query(u"SELECT * FROM Dc_Item", &hr);
  EXPECT_EQ(hr, WBEM_E_PROVIDER_LOAD_FAILURE);
}

TEST_F(WmiDecoupledTest, InstancesComeTypedByTheClassFromTheServiceThreads) {
  RegisterProvider();
  HRESULT hr = S_OK;
  std::vector<IWbemClassObject*> items = Query(u"select * from dc_item", &hr);
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(items.size(), 2u);
  // One query, one Initialize; the count would rise if the service set the provider up again for
  // the same registration.
  EXPECT_EQ(provider_->initializes.load(), 1);
  EXPECT_EQ(provider_->init_namespace, "root\\WMI");  // the registration's scope
  VARIANT v;
  CIMTYPE type = 0;
  ASSERT_EQ(items[0]->Get(u"InstanceName", 0, &v, nullptr, nullptr), S_OK);
  EXPECT_EQ(std::u16string(v.bstrVal), u"Dc:1");
  VariantClear(&v);
  ASSERT_EQ(items[0]->Get(u"Active", 0, &v, &type, nullptr), S_OK);
  EXPECT_EQ(v.vt, VT_BOOL);
  // VARIANT_TRUE is -1, not 1.
  EXPECT_EQ(v.boolVal, -1);
  ASSERT_EQ(items[0]->Get(u"Level", 0, &v, &type, nullptr), S_OK);
  EXPECT_EQ(type, CIM_UINT16);
  // CIM_UINT16 comes back in a VT_I4, which holds 65535 without turning it negative.
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 65535);
  // Each integer type as WMI gives it: uint8 VT_UI1, sint8 and sint16 VT_I2, uint32 VT_I4.
  struct Typed {
    const char16_t* name;
    CIMTYPE type;
    VARTYPE vt;
    long value;
  };
  // Count was put as 4000000000; as a signed 32-bit value that is 4000000000 - 4294967296 =
  // -294967296.
  for (const Typed& t :
       {Typed{u"Small", CIM_UINT8, VT_UI1, 200}, Typed{u"Tiny", CIM_SINT8, VT_I2, -100},
        Typed{u"Short", CIM_SINT16, VT_I2, -30000},
        Typed{u"Count", CIM_UINT32, VT_I4, static_cast<long>(-294967296)}}) {
    SCOPED_TRACE(winplat::ToUtf8(t.name));
    ASSERT_EQ(items[0]->Get(t.name, 0, &v, &type, nullptr), S_OK);
    EXPECT_EQ(type, t.type);
    EXPECT_EQ(v.vt, t.vt);
    if (v.vt == VT_UI1) EXPECT_EQ(v.bVal, t.value);
    if (v.vt == VT_I2) EXPECT_EQ(v.iVal, t.value);
    if (v.vt == VT_I4) EXPECT_EQ(v.lVal, t.value);  // 4000000000 as a LONG, as WMI gives it
  }
  ASSERT_EQ(items[0]->Get(u"Data", 0, &v, &type, nullptr), S_OK);
  EXPECT_EQ(type, CIM_UINT8 | CIM_FLAG_ARRAY);
  ASSERT_EQ(v.vt, VT_ARRAY | VT_UI1);  // empty, not NULL
  EXPECT_EQ(v.parray->rgsabound[0].cElements, 0u);
  VariantClear(&v);
  ASSERT_EQ(items[1]->Get(u"Note", 0, &v, nullptr, nullptr), S_OK);
  EXPECT_EQ(v.vt, VT_NULL);  // never put
  for (IWbemClassObject* item : items) item->Release();
  std::lock_guard<std::mutex> lock(provider_->threads_mutex);
  ASSERT_FALSE(provider_->threads.empty());
  // The request was noted on a thread other than the one that made the query.
  EXPECT_NE(provider_->threads[0], std::this_thread::get_id());
}

TEST_F(WmiDecoupledTest, GetObjectKeepsTheKeysCaseAndTakesAnyCaseOfTheClass) {
  RegisterProvider();
  IWbemClassObject* item = nullptr;
  // The class name is in the wrong case but the key is exact, so the object is found.
  EXPECT_EQ(GetObject(u"DC_ITEM.InstanceName=\"Dc:1\"", &item), S_OK);
  ASSERT_NE(item, nullptr);
  VARIANT v;
  item->Get(u"__RELPATH", 0, &v, nullptr, nullptr);
  // The path is rebuilt from the class definition, so it shows Dc_Item as declared rather than
  // DC_ITEM as asked.
  EXPECT_EQ(std::u16string(v.bstrVal), u"Dc_Item.InstanceName=\"Dc:1\"");
  VariantClear(&v);
  item->Release();
  item = nullptr;
  // DC:1 differs from Dc:1 in case alone, which is enough to miss.
  EXPECT_EQ(GetObject(u"Dc_Item.InstanceName=\"DC:1\"", &item), WBEM_E_NOT_FOUND);
  EXPECT_EQ(item, nullptr);
  // The closing quote is missing, so this counts as a malformed path, not as an unknown key.
  EXPECT_EQ(GetObject(u"Dc_Item.InstanceName=\"Dc:1", &item), WBEM_E_INVALID_OBJECT_PATH);
}

TEST_F(WmiDecoupledTest, MethodsTakeTypedParametersAndAnswerTheOutputObject) {
  RegisterProvider();
  IWbemClassObject* cls = nullptr;
  ASSERT_EQ(GetObject(u"Dc_Item", &cls), S_OK);
  IWbemClassObject *in_class = nullptr, *out_class = nullptr;
  ASSERT_EQ(cls->GetMethod(u"Poke", 0, &in_class, &out_class), S_OK);
  ASSERT_NE(in_class, nullptr);
  ASSERT_NE(out_class, nullptr);
  CIMTYPE type = 0;
  // The null value pointer asks for the type alone. The uint32 comes from the method's declared
  // return type, since ReturnValue is not written in the MOF.
  EXPECT_EQ(out_class->Get(u"ReturnValue", 0, nullptr, &type, nullptr), S_OK);
  EXPECT_EQ(type, CIM_UINT32);
  IWbemClassObject* in = nullptr;
  ASSERT_EQ(in_class->SpawnInstance(0, &in), S_OK);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"x");
  EXPECT_EQ(in->Put(u"Value", 0, &v, 0), WBEM_E_TYPE_MISMATCH);  // typed by the class
  VariantClear(&v);
  v.vt = VT_I4;
  v.lVal = 41;
  ASSERT_EQ(in->Put(u"Value", 0, &v, 0), S_OK);
  BSTR path = SysAllocString(u"Dc_Item.InstanceName=\"Dc:2\""), method = SysAllocString(u"Poke");
  IWbemClassObject* out = nullptr;
  ASSERT_EQ(services_->ExecMethod(path, method, 0, nullptr, in, &out, nullptr), S_OK);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->Get(u"Echo", 0, &v, nullptr, nullptr), S_OK);
  EXPECT_EQ(v.lVal, 42);
  ASSERT_EQ(out->Get(u"ReturnValue", 0, &v, nullptr, nullptr), S_OK);
  EXPECT_EQ(v.lVal, 5);
  out->Release();
  // Without its parameter the provider's refusal reaches the caller.
  EXPECT_EQ(services_->ExecMethod(path, method, 0, nullptr, nullptr, &out, nullptr),
            WBEM_E_INVALID_PARAMETER);
  // The refused call had no input object, so the count still stands at one from the successful
  // call.
  EXPECT_EQ(provider_->input_objects.load(), 1);
  // An input object whose values are all NULL still reaches the provider as an object.
  IWbemClassObject* empty = nullptr;
  ASSERT_EQ(in_class->SpawnInstance(0, &empty), S_OK);
  EXPECT_EQ(services_->ExecMethod(path, method, 0, nullptr, empty, &out, nullptr),
            WBEM_E_INVALID_PARAMETER);
  // Two objects have now arrived, and one of them had a NULL Value. An empty object passed on as
  // no object would have left both counters behind.
  EXPECT_EQ(provider_->input_objects.load(), 2);
  EXPECT_EQ(provider_->null_inputs.load(), 1);
  empty->Release();
  SysFreeString(path);
  SysFreeString(method);
  for (IWbemClassObject* o : {cls, in_class, out_class, in}) o->Release();
}

TEST_F(WmiDecoupledTest, SubscribersGetTheirClassesEventsUntilTheyCancel) {
  RegisterProvider();
  HRESULT hr = S_OK;
  for (IWbemClassObject* item : Query(u"SELECT * FROM Dc_Item", &hr))  // the service
    item->Release();                                                   // initialises the provider
  ASSERT_EQ(hr, S_OK);
  auto* fans = new EventRecorder;
  auto* all = new EventRecorder;
  BSTR wql = SysAllocString(u"WQL");
  BSTR fan_query = SysAllocString(u"SELECT * FROM Kvt_Nothing");
  // Refused because no such class exists. The recorder was not subscribed, so it can be used for
  // the real query below.
  EXPECT_EQ(services_->ExecNotificationQueryAsync(wql, fan_query, 0, nullptr, fans),
            WBEM_E_INVALID_CLASS);
  SysFreeString(fan_query);
  fan_query = SysAllocString(u"SELECT * FROM Dc_FanEvent");
  BSTR all_query = SysAllocString(u"SELECT * FROM Dc_Event");
  ASSERT_EQ(services_->ExecNotificationQueryAsync(wql, fan_query, 0, nullptr, fans), S_OK);
  ASSERT_EQ(services_->ExecNotificationQueryAsync(wql, all_query, 0, nullptr, all), S_OK);
  // Delivery is expected to be complete when Raise returns: the lists are compared straight
  // afterwards, with no wait.
  EXPECT_EQ(provider_->Raise(u"Dc_FanEvent", u"Code", 5), S_OK);
  EXPECT_EQ(provider_->Raise(u"Dc_LightEvent", u"State", 1), S_OK);
  // The light event must not appear here, since Dc_LightEvent is a sibling of Dc_FanEvent and not
  // derived from it.
  EXPECT_EQ(fans->classes, std::vector<std::string>{"Dc_FanEvent"});
  EXPECT_EQ(all->classes, (std::vector<std::string>{"Dc_FanEvent", "Dc_LightEvent"}));
  EXPECT_EQ(services_->CancelAsyncCall(fans), S_OK);
  EXPECT_EQ(fans->status.load(), WBEM_E_CALL_CANCELLED);
  // The first cancel ended the subscription, so a second finds nothing under this sink.
  EXPECT_EQ(services_->CancelAsyncCall(fans), WBEM_E_NOT_FOUND);
  EXPECT_EQ(provider_->Raise(u"Dc_FanEvent", u"Code", 6), S_OK);
  // The third event reaches just the subscription still open: fans stays at 1 while all goes from
  // 2 to 3.
  EXPECT_EQ(fans->classes.size(), 1u);
  EXPECT_EQ(all->classes.size(), 3u);
  EXPECT_EQ(services_->CancelAsyncCall(all), S_OK);
  SysFreeString(wql);
  SysFreeString(fan_query);
  SysFreeString(all_query);
  // Gives up the reference each recorder was created with.
  fans->Release();
  all->Release();
}

TEST_F(WmiDecoupledTest, AnotherProcessOfTheMachineReachesTheProvider) {
  RegisterProvider();
  sim::InstallFile(std::string(TEST_PROGRAM_DIR) + "/wmi_child", "C:\\Tools\\wmi_child.exe");
  std::u16string command = u"C:\\Tools\\wmi_child.exe count dc_item";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, so it gets the string's own mutable buffer
  // instead of a literal.
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                             nullptr, nullptr, &si, &pi));
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  // The child reports its count as the exit code, and the provider enumerates two items.
  EXPECT_EQ(code, 2u);
  // The counter belongs to the provider object in this process, so a value of one shows that this
  // object was set up for the child's request.
  EXPECT_EQ(provider_->initializes.load(), 1);
}

// Paths as the parser reads them: the class, each key's name, value and CIM type.
TEST(WmiPathTest, ParsesClassesAndKeysAndRefusesMalformedPaths) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  IWbemPath* path = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_WbemDefPath, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemPath,
                             reinterpret_cast<void**>(&path)),
            S_OK);
  // Covers a bare class, a full path with an escaped quote, and two keys. The refused texts are an
  // unclosed quote, a key without a name, a number beyond 64 bits, an empty path and a space
  // inside the class name.
  struct Case {
    const char16_t* text;
    bool ok;
    const char16_t* class_name;
    ULONG keys;
  } cases[] = {
      {u"FanInfo", true, u"FanInfo", 0},
      {u"FanInfo.InstanceName=\"KvtHealthWMI:FanInfo:1\"", true, u"FanInfo", 1},
      {u"\\\\.\\root\\WMI:FanInfo.InstanceName='a\\'b'", true, u"FanInfo", 1},
      {u"Pair.A=1,B=\"x\"", true, u"Pair", 2},
      {u"FanInfo.InstanceName=\"open", false, nullptr, 0},
      {u"FanInfo.=1", false, nullptr, 0},
      {u"FanInfo.N=99999999999999999999", false, nullptr, 0},
      {u"", false, nullptr, 0},
      {u"Fan Info", false, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(winplat::ToUtf8(c.text));
    HRESULT hr = path->SetText(WBEMPATH_CREATE_ACCEPT_ALL, c.text);
    EXPECT_EQ(SUCCEEDED(hr), c.ok);
    char16_t name[32];
    ULONG size = 32;
    if (!c.ok) {
      // One path object serves all the cases, so a refused text must also drop the previous one:
      // after the unclosed quote, the class Pair from the case before must not be returned.
      EXPECT_TRUE(FAILED(path->GetClassName(&size, name)));
      continue;
    }
    ASSERT_EQ(path->GetClassName(&size, name), S_OK);
    EXPECT_EQ(std::u16string(name), c.class_name);
    IWbemPathKeyList* keys = nullptr;
    ASSERT_EQ(path->GetKeyList(&keys), S_OK);
    ULONG count = 0;
    keys->GetCount(&count);
    EXPECT_EQ(count, c.keys);
    keys->Release();
  }
  // Key values and types; a name buffer too small is refused with the size it needs.
  ASSERT_EQ(path->SetText(WBEMPATH_CREATE_ACCEPT_ALL, u"Pair.A=-7,Bee=\"x\\\"y\""), S_OK);
  IWbemPathKeyList* keys = nullptr;
  ASSERT_EQ(path->GetKeyList(&keys), S_OK);
  char16_t name[8];
  ULONG size = 8, type = 0;
  VARIANT v;
  ASSERT_EQ(keys->GetKey2(0, 0, &size, name, &v, &type), S_OK);
  EXPECT_EQ(type, static_cast<ULONG>(CIM_SINT32));
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, -7);
  // size was overwritten by the previous call and has to state the buffer's capacity again.
  size = 8;
  ASSERT_EQ(keys->GetKey2(1, 0, &size, name, &v, &type), S_OK);
  EXPECT_EQ(std::u16string(name), u"Bee");
  EXPECT_EQ(type, static_cast<ULONG>(CIM_STRING));
  EXPECT_EQ(std::u16string(v.bstrVal), u"x\"y");
  VariantClear(&v);
  // Bee needs three characters and a terminator, so a capacity of 3 is one short and the call
  // reports 4.
  size = 3;
  EXPECT_EQ(keys->GetKey2(1, 0, &size, name, nullptr, nullptr), WBEM_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 4u);
  // Two keys have indexes 0 and 1, so 2 is out of range.
  EXPECT_EQ(keys->GetKey2(2, 0, &size, name, nullptr, nullptr), WBEM_E_INVALID_PARAMETER);
  keys->Release();
  path->Release();
  CoUninitialize();
}

}  // namespace
