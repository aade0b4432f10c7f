// COM apartments and object creation, BSTR and VARIANT, and the WMI client over the machine's
// WMI service with the NIC driver's provider.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <wbemcli.h>

#include "sim/machine/faults.h"
#include "sim/machine/machine.h"
#include "sim/standins/miniport.h"
#include "sim/testing/machine_folder.h"
#include "winplat/strings.h"

namespace {

// Gives each test a machine of its own with one network adapter. Faults are cleared both before
// and after a test, so that a call made to fail in one test can't fail in the next.
class Com : public ::testing::Test {
 protected:
  void SetUp() override {
    simtest::MachineDescription d;
    d.MachineName("comtest");
    d.Pci("0000:00:19.0")
        .Name("nic")
        .Vendor(0x8086)
        .Device(0x10D3)
        .Class(0x020000)
        .Bar(0, "mem32 128K registers");
    // The miniport is tied to the PCI function above by the same address, which Nic() also looks
    // up. Its friendly name is the InstanceName by which the WMI paths below reach the adapter.
    d.Miniport("0000:00:19.0")
        .DeviceName("ORVKX0019")
        .Guid("{3B9E5A10-7C42-4E8F-A1D3-000000000019}")
        .InstanceId("PCI\\VEN_8086&DEV_10D3&SUBSYS_00000000&REV_00\\3&1&0&C8")
        .Set("friendly name", "Orvik Adapter")
        .Set("driver desc", "Orvik Adapter Driver")
        .Set("driver key", "{4d36e972-e325-11ce-bfc1-08002be10318}\\0001");
    folder_.Open("com", d);
    sim::ClearFaults();
  }
  void TearDown() override { sim::ClearFaults(); }
  sim::Miniport* Nic() {
    return sim::Machine::Current().Get<sim::MiniportSet>().Find(0, 0, 0x19, 0);
  }

  // A connection to root\wmi on an initialised thread.
  IWbemServices* Connect() {
    // The checks here are EXPECT because gtest's ASSERT macros return without a value, which a
    // function with a result can't do. The caller must release the services and balance this call
    // with CoUninitialize.
    EXPECT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    IWbemLocator* locator = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                               reinterpret_cast<void**>(&locator)),
              S_OK);
    IWbemServices* services = nullptr;
    BSTR name = SysAllocString(WSTR("ROOT\\WMI"));
    EXPECT_EQ(
        locator->ConnectServer(name, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services),
        WBEM_S_NO_ERROR);
    SysFreeString(name);
    // The services pointer holds its own reference, so the locator isn't needed once connected.
    locator->Release();
    return services;
  }

  simtest::MachineFolder folder_;
};

// Successful calls are counted, whether they answer S_OK or S_FALSE, and each needs its own
// CoUninitialize. The call refused with RPC_E_CHANGED_MODE isn't counted, so two calls balance the
// three attempts.
TEST_F(Com, ApartmentsAreCountedPerThreadAndKeepTheirModel) {
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  CoUninitialize();
  CoUninitialize();
  // S_OK rather than S_FALSE shows that the count had reached zero, which also frees the thread to
  // choose the other model.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK) << "the apartment ended";
  CoUninitialize();
  CoUninitialize();  // one too many is harmless

  // Another thread has an apartment of its own.
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  // Starts as a failure, so S_OK can only have come from the thread.
  HRESULT other = E_FAIL;
  // The main thread is apartment-threaded at this moment. If the model were kept per process, the
  // thread's request for the multithreaded one would get RPC_E_CHANGED_MODE.
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID result) -> DWORD {
        *static_cast<HRESULT*>(result) = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        CoUninitialize();
        return 0;
      },
      &other, 0, nullptr);
  // The thread writes into a local variable of this test, so it must have ended before the value
  // is read.
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  EXPECT_EQ(other, S_OK);
  CoUninitialize();
}

// Goes through the refusals first: no apartment, unknown class, unsupported interface, aggregation
// and a null result pointer. Only then is an object made and its reference count followed.
TEST_F(Com, ObjectCreation) {
  // Starts out non-null, so that the null check after the failed call shows that the call cleared
  // it.
  void* object = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(
      CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator, &object),
      CO_E_NOTINITIALIZED);
  EXPECT_EQ(object, nullptr);
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  const CLSID unknown = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemServices,
                             &object),
            E_NOINTERFACE);
  // This is no real object; the call must turn down aggregation without using the pointer.
  IUnknown* outer = reinterpret_cast<IUnknown*>(0x10);
  EXPECT_EQ(CoCreateInstance(CLSID_WbemLocator, outer, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(
      CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr),
      E_POINTER);
  ASSERT_EQ(
      CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
      S_OK);
  auto* unknownInterface = static_cast<IUnknown*>(object);
  IWbemLocator* locator = nullptr;
  // QueryInterface adds a reference to the same object. The releases therefore return 1 and then
  // 0, although they go through different interfaces.
  EXPECT_EQ(unknownInterface->QueryInterface(IID_IWbemLocator, reinterpret_cast<void**>(&locator)),
            S_OK);
  EXPECT_EQ(unknownInterface->Release(), 1u);
  EXPECT_EQ(locator->Release(), 0u);
  EXPECT_EQ(
      CoSetProxyBlanket(nullptr, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                        RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE),
      E_INVALIDARG);
  CoUninitialize();
}

// A BSTR carries its length with it, so it may hold zero characters that would end an ordinary
// string.
TEST_F(Com, BstrKeepsItsLength) {
  BSTR text = SysAllocString(WSTR("root\\wmi"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 8u);
  SysFreeString(text);
  const WCHAR embedded[] = {u'a', 0, u'b'};
  BSTR counted = SysAllocStringLen(embedded, 3);
  // Counting up to the first zero would give 1 here.
  EXPECT_EQ(SysStringLen(counted), 3u);
  // A terminator is added after the three counted characters, though the source array has none.
  EXPECT_EQ(counted[3], 0);
  SysFreeString(counted);
  // A null BSTR stands for an empty string: its length is 0 and freeing it does nothing.
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
}

TEST_F(Com, VariantConversions) {
  auto fromLong = [](LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
  };
  // The VARIANT returned owns its BSTR, so each caller has to pass it to VariantClear.
  auto fromText = [](const WCHAR* text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(text);
    return v;
  };
  VARIANT v = fromLong(42);
  // Source and destination are the same VARIANT, so the number must be read before the text takes
  // its place.
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK) << "in place";
  EXPECT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(v.bstrVal), u"42");
  VARIANT number;
  VariantInit(&number);
  EXPECT_EQ(VariantChangeType(&number, &v, 0, VT_UI4), S_OK);
  EXPECT_EQ(number.ulVal, 42u);
  VariantClear(&v);

  // The value column counts only for S_OK. 4294967295 is the largest unsigned 32-bit number, so
  // 4294967296 overflows, as -1 does for an unsigned byte; text that is no number at all is a type
  // mismatch instead.
  struct Case {
    const WCHAR* text;
    VARTYPE to;
    HRESULT result;
    LONGLONG value;
  } cases[] = {
      {WSTR(" -7 "), VT_I4, S_OK, -7},
      {WSTR("x"), VT_I4, DISP_E_TYPEMISMATCH, 0},
      {WSTR(""), VT_I4, DISP_E_TYPEMISMATCH, 0},
      {WSTR("4294967296"), VT_UI4, DISP_E_OVERFLOW, 0},
      {WSTR("4294967295"), VT_UI4, S_OK, 4294967295ll},
      {WSTR("-1"), VT_UI1, DISP_E_OVERFLOW, 0},
      {WSTR("True"), VT_BOOL, S_OK, VARIANT_TRUE},
      {WSTR("12"), VT_I8, S_OK, 12},
  };
  for (const Case& c : cases) {
    VARIANT text = fromText(c.text);
    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(VariantChangeType(&out, &text, 0, c.to), c.result) << winplat::ToUtf8(c.text);
    if (c.result == S_OK) {
      // Each target type keeps its result in a different member of the union. Widening to VT_I8
      // lets one comparison serve them all: "True" becomes VARIANT_TRUE, which is -1, and widens
      // to -1.
      VARIANT wide;
      VariantInit(&wide);
      ASSERT_EQ(VariantChangeType(&wide, &out, 0, VT_I8), S_OK);
      EXPECT_EQ(wide.llVal, c.value);
    } else {
      EXPECT_EQ(out.vt, VT_EMPTY) << "the destination is untouched";
    }
    VariantClear(&text);
  }

  VARIANT truth;
  VariantInit(&truth);
  truth.vt = VT_BOOL;
  truth.boolVal = VARIANT_TRUE;
  VARIANT text;
  VariantInit(&text);
  // VARIANT_ALPHABOOL asks for the word instead of a number.
  ASSERT_EQ(VariantChangeType(&text, &truth, VARIANT_ALPHABOOL, VT_BSTR), S_OK);
  EXPECT_EQ(std::u16string(text.bstrVal), u"True");
  VariantClear(&text);
  VARIANT null;
  VariantInit(&null);
  // VT_NULL and VT_EMPTY are not alike: null has no numeric value and is refused, while empty
  // converts to 0.
  null.vt = VT_NULL;
  EXPECT_EQ(VariantChangeType(&text, &null, 0, VT_I4), DISP_E_TYPEMISMATCH);
  VARIANT empty;
  VariantInit(&empty);
  ASSERT_EQ(VariantChangeType(&text, &empty, 0, VT_I4), S_OK);
  EXPECT_EQ(text.lVal, 0);
  VARIANT copy;
  VariantInit(&copy);
  VARIANT source = fromText(WSTR("copied"));
  ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
  // The copy must have a string of its own. Clearing the source before reading the copy would
  // expose a shared one.
  EXPECT_NE(copy.bstrVal, source.bstrVal);
  VariantClear(&source);
  EXPECT_EQ(std::u16string(copy.bstrVal), u"copied");
  VariantClear(&copy);
}

TEST_F(Com, ConnectingToNamespaces) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  IWbemLocator* locator = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                             reinterpret_cast<void**>(&locator)),
            S_OK);
  struct Case {
    const WCHAR* name;
    HRESULT result;
  } cases[] = {{WSTR("root\\wmi"), WBEM_S_NO_ERROR},
               {WSTR("\\\\.\\root\\cimv2"), WBEM_S_NO_ERROR},
               {WSTR("ROOT"), WBEM_S_NO_ERROR},
               {WSTR("root\\nothing"), WBEM_E_INVALID_NAMESPACE},
               {WSTR(""), WBEM_E_INVALID_NAMESPACE}};
  for (const Case& c : cases) {
    BSTR name = SysAllocString(c.name);
    IWbemServices* services = nullptr;
    EXPECT_EQ(
        locator->ConnectServer(name, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services),
        c.result);
    // A services pointer comes back exactly when the connection succeeds, so only then is there
    // something to release.
    EXPECT_EQ(services != nullptr, c.result == WBEM_S_NO_ERROR);
    if (services != nullptr) services->Release();
    SysFreeString(name);
  }
  BSTR name = SysAllocString(WSTR("root\\wmi"));
  BSTR user = SysAllocString(WSTR("someone"));
  IWbemServices* services = nullptr;
  // The namespace is valid here, so the refusal is due to the user name: WMI takes no credentials
  // for a local connection.
  EXPECT_EQ(locator->ConnectServer(name, user, nullptr, nullptr, 0, nullptr, nullptr, &services),
            WBEM_E_LOCAL_CREDENTIALS);
  // The same name connected in the loop above, so this failure can come only from the injected
  // fault.
  sim::FailCall("IWbemLocator::ConnectServer", static_cast<uint32_t>(WBEM_E_FAILED));
  EXPECT_EQ(locator->ConnectServer(name, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services),
            WBEM_E_FAILED);
  SysFreeString(user);
  SysFreeString(name);
  locator->Release();
  CoUninitialize();
}

// Follows the path of a WMI method call: get the class, ask it for the method's in-parameters,
// spawn an instance of them, fill in the values and run the method on an adapter named by its key.
TEST_F(Com, ClassesInstancesAndTheirValues) {
  IWbemServices* services = Connect();
  ASSERT_NE(services, nullptr);
  IWbemClassObject* object = nullptr;
  BSTR path = SysAllocString(WSTR("OrvkLan_AdapterStop"));
  ASSERT_EQ(services->GetObject(path, 0, nullptr, &object, nullptr), WBEM_S_NO_ERROR);
  SysFreeString(path);
  VARIANT value;
  VariantInit(&value);
  ASSERT_EQ(object->Get(WSTR("__CLASS"), 0, &value, nullptr, nullptr), WBEM_S_NO_ERROR);
  EXPECT_EQ(std::u16string(value.bstrVal), u"OrvkLan_AdapterStop");
  VariantClear(&value);

  IWbemClassObject* in = nullptr;
  IWbemClassObject* out = nullptr;
  ASSERT_EQ(object->GetMethod(WSTR("WmiAdapterStop"), 0, &in, &out), WBEM_S_NO_ERROR);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(out, nullptr) << "the method has no out-parameters";
  in->Release();
  EXPECT_EQ(object->GetMethod(WSTR("Missing"), 0, &in, &out), WBEM_E_NOT_FOUND);
  // The variable still held the pointer released above, so null shows that the failed call cleared
  // it.
  EXPECT_EQ(in, nullptr);
  ASSERT_EQ(object->GetMethod(WSTR("wmiadapterstop"), 0, &in, nullptr), WBEM_S_NO_ERROR)
      << "names match without regard to case";
  IWbemClassObject* parameters = nullptr;
  // GetMethod gives the definition of the parameters; the values go into an instance spawned from
  // it, after which the definition can be released.
  ASSERT_EQ(in->SpawnInstance(0, &parameters), WBEM_S_NO_ERROR);
  in->Release();

  // Values for CIM unsigned 32-bit: integers or decimal text, in range.
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(WSTR("1"));
  EXPECT_EQ(parameters->Put(WSTR("Type"), 0, &text, CIM_UINT32), WBEM_S_NO_ERROR);
  VariantClear(&text);
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(WSTR("one"));
  EXPECT_EQ(parameters->Put(WSTR("Version"), 0, &text, CIM_UINT32), WBEM_E_TYPE_MISMATCH);
  VariantClear(&text);
  VARIANT negative;
  VariantInit(&negative);
  negative.vt = VT_I4;
  negative.lVal = -1;
  // -1 has no unsigned 32-bit form, and the refusal leaves Version unset for the steps below.
  EXPECT_EQ(parameters->Put(WSTR("Version"), 0, &negative, CIM_UINT32), WBEM_E_TYPE_MISMATCH);
  EXPECT_EQ(parameters->Put(WSTR("Version"), 0, &negative, CIM_STRING), WBEM_E_TYPE_MISMATCH);
  EXPECT_EQ(parameters->Put(WSTR("Unknown"), 0, &negative, CIM_UINT32), WBEM_E_NOT_FOUND);
  CIMTYPE type = 0;
  ASSERT_EQ(parameters->Get(WSTR("Type"), 0, &value, &type, nullptr), WBEM_S_NO_ERROR);
  EXPECT_EQ(type, CIM_UINT32);
  EXPECT_EQ(value.vt, VT_I4) << "unsigned 32-bit values come back as VT_I4";
  EXPECT_EQ(value.lVal, 1);
  ASSERT_EQ(parameters->Get(WSTR("Size"), 0, &value, nullptr, nullptr), WBEM_S_NO_ERROR);
  EXPECT_EQ(value.vt, VT_NULL) << "not set";

  // Methods run on an instance named by its key.
  VARIANT four;
  VariantInit(&four);
  four.vt = VT_I4;
  four.lVal = 4;
  // A type of 0 leaves the property's own type in force.
  ASSERT_EQ(parameters->Put(WSTR("Version"), 0, &four, 0), WBEM_S_NO_ERROR);
  ASSERT_EQ(parameters->Put(WSTR("Size"), 0, &four, CIM_UINT32), WBEM_S_NO_ERROR);
  BSTR method = SysAllocString(WSTR("WmiAdapterStop"));
  BSTR instance = SysAllocString(WSTR("OrvkLan_AdapterStop.InstanceName=\"Orvik Adapter\""));
  // Version is 4 at this point, so the call reaches the parameter check and fails there.
  EXPECT_EQ(services->ExecMethod(instance, method, 0, nullptr, parameters, nullptr, nullptr),
            WBEM_E_INVALID_METHOD_PARAMETERS)
      << "the driver takes version 1 only";
  // With Version now 1 the parameters are acceptable. The next three refusals are therefore due to
  // the method name, the instance name and the missing closing quote in the path.
  four.lVal = 1;
  parameters->Put(WSTR("Version"), 0, &four, 0);
  four.lVal = 4;
  BSTR wrong = SysAllocString(WSTR("WmiAdapterStart"));
  EXPECT_EQ(services->ExecMethod(instance, wrong, 0, nullptr, parameters, nullptr, nullptr),
            WBEM_E_INVALID_METHOD);
  BSTR nobody = SysAllocString(WSTR("OrvkLan_AdapterStop.InstanceName=\"Nobody\""));
  EXPECT_EQ(services->ExecMethod(nobody, method, 0, nullptr, parameters, nullptr, nullptr),
            WBEM_E_NOT_FOUND);
  BSTR broken = SysAllocString(WSTR("OrvkLan_AdapterStop.InstanceName=\"Orvik Adapter"));
  EXPECT_EQ(services->ExecMethod(broken, method, 0, nullptr, parameters, nullptr, nullptr),
            WBEM_E_INVALID_OBJECT_PATH);
  // Checked just before the valid call, to show that none of the refused ones stopped the adapter.
  EXPECT_FALSE(Nic()->Stopped());
  EXPECT_EQ(services->ExecMethod(instance, method, 0, nullptr, parameters, nullptr, nullptr),
            WBEM_S_NO_ERROR);
  EXPECT_TRUE(Nic()->Stopped());

  // The instance itself.
  IWbemClassObject* adapter = nullptr;
  ASSERT_EQ(services->GetObject(instance, 0, nullptr, &adapter, nullptr), WBEM_S_NO_ERROR);
  // Active still reads true although the adapter was stopped just above.
  ASSERT_EQ(adapter->Get(WSTR("Active"), 0, &value, nullptr, nullptr), WBEM_S_NO_ERROR);
  EXPECT_EQ(value.vt, VT_BOOL);
  EXPECT_EQ(value.boolVal, VARIANT_TRUE);
  ASSERT_EQ(adapter->Get(WSTR("__GENUS"), 0, &value, nullptr, nullptr), WBEM_S_NO_ERROR);
  // __GENUS is 2 for an instance and 1 for a class.
  EXPECT_EQ(value.lVal, 2);
  // Only a class can spawn instances, and this object is itself an instance.
  EXPECT_EQ(adapter->SpawnInstance(0, &in), WBEM_E_INVALID_OPERATION);
  adapter->Release();
  object->Release();
  EXPECT_EQ(services->GetObject(nobody, 0, nullptr, &adapter, nullptr), WBEM_E_NOT_FOUND);
  BSTR missingClass = SysAllocString(WSTR("NoSuchClass"));
  EXPECT_EQ(services->GetObject(missingClass, 0, nullptr, &object, nullptr), WBEM_E_NOT_FOUND);

  for (BSTR b : {method, instance, wrong, nobody, broken, missingClass}) SysFreeString(b);
  // The interface pointers are released before CoUninitialize, while the apartment they belong to
  // still exists.
  parameters->Release();
  services->Release();
  CoUninitialize();
}

}  // namespace
