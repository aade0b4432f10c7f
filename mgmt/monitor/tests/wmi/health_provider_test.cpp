// The health provider over stub instance classes: registered by its registrar thread and reached
// through WMI, and its requests, initialisation and events pointer called directly.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <windows.h>
#include <oleauto.h>
#include <wbemcli.h>
#include <wbemprov.h>

#include "health_data.h"
#include "health_wmi_provider.h"
#include "health_wmi_session.h"
#include "sim/machine/machine.h"
#include "sim/machine/services.h"
#include "sim/standins/mof_compiler.h"
#include "sim/testing/machine_folder.h"

namespace {

// Fans 1, 2 and 4; fan 2 without FanType (its flag clear), fan 4 with a present byte of 2.
struct FanRecord : HealthRecord {
  // FanPresent is a byte and not a bool so that a value such as 2 can reach the property writer
  // unchanged.
  BYTE FanIndex = 0, FanPresent = 0, FanType = 0;
};

// Its records skip index 3, which lets a test ask for a key lying between existing ones and expect
// it not to be found.
class StubFans final : public CHealthDataRecords<FanRecord> {
 public:
  StubFans() : CHealthDataRecords(u"FanInfo") {}

 protected:
  HRESULT CollectRecords(std::vector<FanRecord>* records) override {
    records->clear();
    for (int index : {1, 2, 4}) {
      FanRecord r;
      // The index fills the %d, so the last fan's key is KvtHealthWMI:FanInfo:4. Tests compare
      // these keys exactly, including case.
      SetRecordKey(&r, u"KvtHealthWMI:FanInfo:%d", index);
      r.FanIndex = static_cast<BYTE>(index);
      r.FanPresent = index == 4 ? 2 : 1;
      r.FanType = 3;
      // Each bit is the number PutProperties passes for that property: 3, 5 and 6. Fans 1 and 4
      // add 0x68, fan 2 adds 0x28 and so loses FanType. The OR keeps bits that were already set.
      r.flags |= 1u << 3 | 1u << 5 | (index == 2 ? 0 : 1u << 6);
      records->push_back(r);
    }
    return S_OK;
  }
  // The first argument of each put is the property's bit in the record's flags. With the bit clear
  // the property stays null, though the record holds a value: fan 2 has FanType 3 but is read back
  // as VT_NULL.
  HRESULT PutProperties(FanRecord* r, IWbemClassObject* instance) override {
    PropertyPutter put(instance, r->flags);
    put.Common(r);
    put.Uint8(3, u"FanIndex", r->FanIndex);
    put.Bool(5, u"FanPresent", r->FanPresent);
    put.Uint8(6, u"FanType", r->FanType);
    return put.Result();
  }
};

struct VersionRecord : HealthRecord {
  uint16_t major = 0;
  std::u16string name;
};

// Supplies a single record with a uint16 and a string, the two kinds of value the fan records do
// not put themselves.
class StubVersion final : public CHealthDataRecords<VersionRecord> {
 public:
  StubVersion() : CHealthDataRecords(u"DriverVersion") {}

 protected:
  HRESULT CollectRecords(std::vector<VersionRecord>* records) override {
    VersionRecord r;
    SetRecordKey(&r, u"KvtHealthWMI:DriverVersion:%d", 1);
    // The largest uint16. A reader taking it as a signed 16-bit number would see -1, so the test
    // can tell that 65535 arrives whole.
    r.major = 0xFFFF;
    r.name = u"Kvt Kavrel Monitor Service";
    r.flags |= 1u << 2 | 1u << 6;
    // assign replaces whatever the vector held, so collecting again still yields one record.
    records->assign(1, r);
    return S_OK;
  }
  HRESULT PutProperties(VersionRecord* r, IWbemClassObject* instance) override {
    PropertyPutter put(instance, r->flags);
    put.Common(r);
    put.Uint16(2, u"DriverMajorVersion", r->major);
    put.String(6, u"DriverName", &r->name);
    return put.Result();
  }
};

// A class of the MOF whose records cannot be collected: enumeration fails, instances are not
// found.
class StubBrokenLog final : public CHealthDataRecords<HealthRecord> {
 public:
  // EVLInfo exists in the MOF, so initialisation can succeed with this class in the table and the
  // failure shows up when records are collected.
  StubBrokenLog() : CHealthDataRecords(u"EVLInfo") {}

 protected:
  HRESULT CollectRecords(std::vector<HealthRecord>*) override { return WBEM_E_FAILED; }
  HRESULT PutProperties(HealthRecord*, IWbemClassObject*) override { return S_OK; }
};

// Names a class the MOF does not define, which makes Initialize fail with WBEM_E_NOT_FOUND when it
// reaches this entry.
class StubMissing final : public CHealthDataRecords<HealthRecord> {
 public:
  StubMissing() : CHealthDataRecords(u"NoSuchClass") {}

 protected:
  HRESULT CollectRecords(std::vector<HealthRecord>*) override { return S_OK; }
  HRESULT PutProperties(HealthRecord*, IWbemClassObject*) override { return S_OK; }
};

CHealthData* NewFans() {
  return new StubFans;
}
CHealthData* NewVersion() {
  return new StubVersion;
}
CHealthData* NewBrokenLog() {
  return new StubBrokenLog;
}
CHealthData* NewMissing() {
  return new StubMissing;
}
// Plays a factory that could not create its object; Initialize is expected to report that as
// WBEM_E_OUT_OF_MEMORY.
CHealthData* NewNothing() {
  return nullptr;
}

// The tests pass the entry count next to the table, so the 3 in {kStubClasses, 3} has to follow a
// change to this list.
const HealthDataFactory kStubClasses[] = {NewVersion, NewFans, NewBrokenLog};
// The failing entry sits between two good ones, so initialisation has to fail after one class has
// already succeeded.
const HealthDataFactory kWithMissing[] = {NewVersion, NewMissing, NewFans};
const HealthDataFactory kWithNothing[] = {NewVersion, NewNothing};

// A sink recording what a request indicated and its final status.
class Sink final : public IWbemObjectSink, public IWbemProviderInitSink {
 public:
  // Refuses every interface, so code given this sink has to use the pointer it was passed.
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs; }
  // Counts but does not delete, because the object is a local of the test. It must therefore
  // outlive any provider that still holds it.
  ULONG Release() override { return --refs; }  // on the test's stack
  // The caller's references are good for the duration of the call, so one is added for each object
  // kept; the destructor gives them back.
  HRESULT Indicate(LONG count, IWbemClassObject** objects) override {
    indicated += count;
    for (LONG i = 0; i < count; ++i) {
      objects[i]->AddRef();
      kept.push_back(objects[i]);
    }
    return S_OK;
  }
  // The object sink and the provider init sink have different SetStatus signatures. Both overloads
  // record into the same two fields, so a test must read or reset them between requests.
  HRESULT SetStatus(LONG, HRESULT hr, BSTR, IWbemClassObject*) override {
    status = hr;
    ++statuses;
    return S_OK;
  }
  HRESULT SetStatus(LONG hr, LONG) override {
    status = hr;
    ++statuses;
    return S_OK;
  }
  ~Sink() {
    for (IWbemClassObject* o : kept) o->Release();
  }
  LONG refs = 1;
  int indicated = 0, statuses = 0;
  // A value none of the tests expects, so a status that was not sent cannot pass for S_OK, which
  // is 0.
  HRESULT status = 12345;
  std::vector<IWbemClassObject*> kept;
};

// The caller owns the returned string and frees it with SysFreeString.
BSTR Text(const char16_t* text) {
  return SysAllocString(text);
}

class HealthProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Open("healthprov", simtest::MachineDescription());
    ASSERT_NO_FATAL_FAILURE(Connect());
  }
  // Kept apart from SetUp so that the derived fixture can open its folder with another clock and
  // then connect in the same way.
  void Connect() {
    ASSERT_NO_FATAL_FAILURE(healthtest::ConnectHealthNamespace(&services_));
  }
  // The registrar is stopped first, while COM is still initialised, then the connection is
  // released and COM closed last. The null check covers a SetUp that failed before connecting.
  void TearDown() override {
    StopRegistrar();
    if (services_ != nullptr) services_->Release();
    CoUninitialize();
  }

  // The retry interval is in milliseconds; the default of 30000 is the 30 seconds that the
  // registrar test measures.
  void StartRegistrar(const HealthDataClassTable& classes, DWORD retry = 30000) {
    registrar_.Start(classes, retry);
  }
  void StopRegistrar() { registrar_.Stop(); }
  // Waits until the provider answers the class, or a few seconds (unless asked not to).
  HRESULT Query(const char16_t* query, std::vector<IWbemClassObject*>* out, bool wait = true) {
    // The strings serve all attempts and are freed after the loop. On success the objects are
    // appended to out with their references, and the caller releases them.
    BSTR wql = Text(u"WQL"), text = Text(query);
    IEnumWbemClassObject* items = nullptr;
    HRESULT hr = E_FAIL;
    // Up to 200 tries with 10,000 microseconds between them, about 2 seconds. With wait false
    // there is a single try, for tests where the moment of the answer matters.
    for (int i = 0; i < (wait ? 200 : 1); ++i) {
      hr = services_->ExecQuery(wql, text, 0, nullptr, &items);
      // Nothing but a load failure is retried, since the registrar thread may not have registered
      // yet; other errors are real answers and are returned at once.
      if (hr != WBEM_E_PROVIDER_LOAD_FAILURE) break;
      ::usleep(10000);
    }
    SysFreeString(wql);
    SysFreeString(text);
    if (FAILED(hr)) return hr;
    IWbemClassObject* object = nullptr;
    ULONG returned = 0;
    while (items->Next(WBEM_INFINITE, 1, &object, &returned) == S_OK) out->push_back(object);
    items->Release();
    return hr;
  }
  // The caller owns the VARIANT. One holding a string needs VariantClear, while those with numbers
  // or booleans own no memory and may be dropped.
  static VARIANT Get(IWbemClassObject* object, const char16_t* name) {
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(object->Get(name, 0, &v, nullptr, nullptr), S_OK);
    return v;
  }

  simtest::MachineFolder folder_;
  IWbemServices* services_ = nullptr;
  healthtest::RegistrarRun registrar_;
};

// Reads the stub values through the WMI connection, so the answers have passed from the records
// through PutProperties into WMI and back.
TEST_F(HealthProviderTest, ClassesAreServedThroughWmiWithTheirValuesAndKeys) {
  StartRegistrar({kStubClasses, 3});
  std::vector<IWbemClassObject*> fans;
  // The class is spelled in lower case on purpose: the query must still find FanInfo.
  ASSERT_EQ(Query(u"SELECT * FROM faninfo", &fans), S_OK);
  ASSERT_EQ(fans.size(), 3u);
  const char16_t* keys[] = {u"KvtHealthWMI:FanInfo:1", u"KvtHealthWMI:FanInfo:2",
                            u"KvtHealthWMI:FanInfo:4"};
  for (size_t i = 0; i < 3; ++i) {
    // The text is copied for the comparison before the VARIANT that owns it is cleared.
    VARIANT key = Get(fans[i], u"InstanceName");
    EXPECT_EQ(std::u16string(key.bstrVal), keys[i]);
    VariantClear(&key);
    EXPECT_EQ(Get(fans[i], u"Active").boolVal, VARIANT_TRUE);
  }
  EXPECT_EQ(Get(fans[1], u"FanType").vt, VT_NULL);  // flag clear
  VARIANT type = Get(fans[2], u"FanType");  // a later flag still put, as a uint8
  EXPECT_EQ(type.vt, VT_UI1);
  EXPECT_EQ(type.bVal, 3);
  VARIANT present = Get(fans[2], u"FanPresent");
  EXPECT_EQ(present.vt, VT_BOOL);
  EXPECT_EQ(present.boolVal, -1);  // stored as 2
  // FanLocale is a property the stub does not put at all, and it reads as null just like one whose
  // flag is clear.
  EXPECT_EQ(Get(fans[0], u"FanLocale").vt, VT_NULL);
  for (IWbemClassObject* f : fans) f->Release();

  std::vector<IWbemClassObject*> versions;
  ASSERT_EQ(Query(u"SELECT * FROM DriverVersion", &versions), S_OK);
  ASSERT_EQ(versions.size(), 1u);
  VARIANT major = Get(versions[0], u"DriverMajorVersion");
  // Automation has WMI hand a uint16 over as a 32-bit VT_I4, so 65535 stays positive.
  EXPECT_EQ(major.vt, VT_I4);
  EXPECT_EQ(major.lVal, 65535);
  versions[0]->Release();

  // Keys keep their case; class names need not.
  IWbemClassObject* fan = nullptr;
  BSTR path = Text(u"FANINFO.InstanceName=\"KvtHealthWMI:FanInfo:4\"");
  EXPECT_EQ(services_->GetObject(path, 0, nullptr, &fan, nullptr), S_OK);
  ASSERT_NE(fan, nullptr);
  EXPECT_EQ(Get(fan, u"FanIndex").bVal, 4);
  fan->Release();
  SysFreeString(path);
  // The key of fan 4 in lower case. The class part may vary in case, as the path above shows, but
  // the key must match exactly.
  path = Text(u"FanInfo.InstanceName=\"kvthealthwmi:faninfo:4\"");
  EXPECT_EQ(services_->GetObject(path, 0, nullptr, &fan, nullptr), WBEM_E_NOT_FOUND);
  SysFreeString(path);
  // Well formed, but the stub has fans 1, 2 and 4, so no record carries this key.
  path = Text(u"FanInfo.InstanceName=\"KvtHealthWMI:FanInfo:3\"");
  EXPECT_EQ(services_->GetObject(path, 0, nullptr, &fan, nullptr), WBEM_E_NOT_FOUND);
  SysFreeString(path);

  // A class the provider has no object for; a class whose records cannot be read.
  std::vector<IWbemClassObject*> none;
  // The MOF defines TempSensorInfo but kStubClasses has no factory for it. The answer is not
  // found, and no longer the load failure seen while no provider is registered.
  EXPECT_EQ(Query(u"SELECT * FROM TempSensorInfo", &none), WBEM_E_NOT_FOUND);
  // The collection error reaches the client of an enumeration unchanged, while the lookup by key
  // below turns the same failure into not found.
  EXPECT_EQ(Query(u"SELECT * FROM EVLInfo", &none), WBEM_E_FAILED);
  path = Text(u"EVLInfo.InstanceName=\"KvtHealthWMI:EVLInfo:1\"");
  EXPECT_EQ(services_->GetObject(path, 0, nullptr, &fan, nullptr), WBEM_E_NOT_FOUND);
  SysFreeString(path);
  EXPECT_TRUE(none.empty());
}

// On the machine's virtual clock: the registrar waits 30 seconds between attempts.
class HealthRegistrarTest : public HealthProviderTest {
 protected:
  // Replaces the base SetUp instead of extending it, because the clock mode has to be given when
  // the folder is opened.
  void SetUp() override {
    folder_.Open("healthreg", simtest::MachineDescription().VirtualClock());
    ASSERT_NO_FATAL_FAILURE(Connect());
  }
};

// The attempts are placed by virtual time: the first fails at about 0 s, WMI is back at 29 s, the
// query at 29.5 s still finds nothing and the one at 30.5 s succeeds.
TEST_F(HealthRegistrarTest, WithWmiStoppedTheRegistrationIsRetriedAfter30Seconds) {
  sim::ServiceManager& manager = sim::Machine::Current().Get<sim::ServiceManager>();
  sim::ServiceStatus status;
  status.state = sim::kServiceStopped;
  // Reported before the registrar starts, so that its first attempt already meets a stopped WMI.
  manager.ReportStatus("Winmgmt", status);
  StartRegistrar({kStubClasses, 3});
  Sleep(29000);
  // The failed attempt's provider is gone; no provider answers yet.
  EXPECT_EQ(g_RegistrarProvider, nullptr);
  status.state = sim::kServiceRunning;
  manager.ReportStatus("Winmgmt", status);
  Sleep(500);
  std::vector<IWbemClassObject*> fans;
  // Asked without waiting, as retries could run past the next attempt and hide that WMI's return
  // alone does not trigger a registration.
  EXPECT_EQ(Query(u"SELECT * FROM FanInfo", &fans, false), WBEM_E_PROVIDER_LOAD_FAILURE);
  Sleep(1000);  // past the 30 seconds: the next attempt, with a new provider, registers
  EXPECT_NE(g_RegistrarProvider, nullptr);
  ASSERT_EQ(Query(u"SELECT * FROM FanInfo", &fans, false), S_OK);
  EXPECT_EQ(fans.size(), 3u);
  for (IWbemClassObject* f : fans) f->Release();
  // Stopped here and not left to TearDown, so that the test can see the global pointer cleared.
  StopRegistrar();
  EXPECT_EQ(g_RegistrarProvider, nullptr);
}

// Calls the provider's methods directly, first uninitialised and then initialised, and checks both
// the returned code and, where it matters, what reached the sink.
TEST_F(HealthProviderTest, RequestsBeforeInitializeAndUnservedOperations) {
  auto* provider = new KvtHealthWmiProvider({kStubClasses, 3});
  // Takes the test's own reference, which the Release at the end gives back.
  provider->AddRef();
  Sink sink;
  BSTR cls = Text(u"FanInfo"), path = Text(u"FanInfo.InstanceName=\"KvtHealthWMI:FanInfo:1\"");
  BSTR method = Text(u"SetUIDState");
  // The refusal is given twice, as the return value and as the sink's status, so a client waiting
  // on the sink also learns of it.
  EXPECT_EQ(provider->CreateInstanceEnumAsync(cls, 0, nullptr, &sink), WBEM_E_NOT_AVAILABLE);
  EXPECT_EQ(sink.status, WBEM_E_NOT_AVAILABLE);
  EXPECT_EQ(provider->GetObjectAsync(path, 0, nullptr, &sink), WBEM_E_NOT_AVAILABLE);
  EXPECT_EQ(provider->ExecMethodAsync(path, method, 0, nullptr, nullptr, &sink),
            WBEM_E_NOT_AVAILABLE);
  // The provider is still uninitialised, yet a null sink or path gives invalid parameter: the
  // arguments are checked before readiness.
  EXPECT_EQ(provider->CreateInstanceEnumAsync(cls, 0, nullptr, nullptr), WBEM_E_INVALID_PARAMETER);
  EXPECT_EQ(provider->GetObjectAsync(nullptr, 0, nullptr, &sink), WBEM_E_INVALID_PARAMETER);
  EXPECT_EQ(provider->CreateClassEnumAsync(cls, 0, nullptr, &sink), WBEM_E_NOT_FOUND);
  EXPECT_EQ(provider->PutInstanceAsync(nullptr, 0, nullptr, &sink), WBEM_E_NOT_AVAILABLE);
  EXPECT_EQ(provider->GetObject(cls, 0, nullptr, nullptr, nullptr), WBEM_E_NOT_AVAILABLE);
  // Initialize needs both the namespace and the init sink; each is left out in turn. These
  // refusals do not spoil the object, as the full call below succeeds.
  EXPECT_EQ(provider->Initialize(nullptr, 0, nullptr, nullptr, services_, nullptr, nullptr),
            WBEM_E_INVALID_PARAMETER);
  EXPECT_EQ(provider->Initialize(nullptr, 0, nullptr, nullptr, nullptr, nullptr, &sink),
            WBEM_E_INVALID_PARAMETER);

  // Initialised: the classes without methods, an unknown class, a malformed path.
  ASSERT_EQ(provider->Initialize(nullptr, 0, nullptr, nullptr, services_, nullptr, &sink), S_OK);
  EXPECT_EQ(sink.status, WBEM_S_INITIALIZED);
  EXPECT_TRUE(provider->Ready());
  // After initialisation every event class slot of every holder must be filled; a null would mean
  // a class that was not fetched.
  for (int h = 0; h < KvtHealthWmiProvider::kEventHolders; ++h)
    for (int i = 0; i < provider->EventClasses(h).count; ++i)
      EXPECT_NE(provider->EventClasses(h).classes[i], nullptr) << h;
  EXPECT_EQ(provider->EventClasses(6).count, 3);
  sink.statuses = 0;
  EXPECT_EQ(provider->ExecMethodAsync(path, method, 0, nullptr, nullptr, &sink),
            WBEM_E_NOT_AVAILABLE);
  EXPECT_EQ(sink.status, WBEM_E_NOT_AVAILABLE);
  BSTR other = Text(u"TempSensorInfo.InstanceName=\"x\"");
  // A class without an object gives invalid class for a method call but not found for
  // GetObjectAsync, whereas FanInfo, which has an object but no methods, gives not available.
  EXPECT_EQ(provider->ExecMethodAsync(other, method, 0, nullptr, nullptr, &sink),
            WBEM_E_INVALID_CLASS);
  EXPECT_EQ(provider->GetObjectAsync(other, 0, nullptr, &sink), WBEM_E_NOT_FOUND);
  sink.statuses = 0;
  // The closing quote is missing, so the path cannot be parsed.
  BSTR bad = Text(u"FanInfo.InstanceName=\"open");
  EXPECT_EQ(provider->GetObjectAsync(bad, 0, nullptr, &sink), WBEM_E_INVALID_PARAMETER);
  EXPECT_EQ(sink.statuses, 0);  // nothing sent
  // A path without an InstanceName key asks for the empty key.
  BSTR keyless = Text(u"FanInfo");
  EXPECT_EQ(provider->GetObjectAsync(keyless, 0, nullptr, &sink), WBEM_E_NOT_FOUND);
  // Cleared so that the count below belongs to this one request.
  sink.indicated = 0;
  EXPECT_EQ(provider->GetObjectAsync(path, 0, nullptr, &sink), S_OK);
  EXPECT_EQ(sink.indicated, 1);
  EXPECT_EQ(sink.status, S_OK);
  for (BSTR b : {cls, path, method, other, bad, keyless}) SysFreeString(b);
  provider->Release();
}

// One table holds a class WMI does not know, the other a factory returning null. Each failure must
// come back from Initialize, reach the sink with the same code and leave the provider not ready.
TEST_F(HealthProviderTest, InitializeStopsAtTheFirstClassThatFails) {
  struct Case {
    const HealthDataFactory* table;
    size_t count;
    HRESULT expected;
  } cases[] = {{kWithMissing, 3, WBEM_E_NOT_FOUND}, {kWithNothing, 2, WBEM_E_OUT_OF_MEMORY}};
  for (const Case& c : cases) {
    auto* provider = new KvtHealthWmiProvider({c.table, c.count});
    provider->AddRef();
    Sink sink;
    EXPECT_EQ(provider->Initialize(nullptr, 0, nullptr, nullptr, services_, nullptr, &sink),
              c.expected);
    EXPECT_EQ(sink.status, c.expected);
    EXPECT_FALSE(provider->Ready());
    provider->Release();
  }
}

// Follows the global event provider through its life: null at first, set by ProvideEvents, cleared
// by Shutdown, set again, and cleared by the final Release.
TEST_F(HealthProviderTest, EventsGoThroughTheProviderUntilShutdownOrTheLastRelease) {
  auto* provider = new KvtHealthWmiProvider({kStubClasses, 3});
  provider->AddRef();
  Sink sink;
  EXPECT_EQ(GetEventProvider(), nullptr);
  EXPECT_EQ(provider->ProvideEvents(nullptr, 0), WBEM_E_INVALID_PARAMETER);
  ASSERT_EQ(provider->ProvideEvents(&sink, 0), S_OK);
  EXPECT_EQ(sink.status, S_OK);
  // GetEventProvider hands out a reference, and so does TakeEventSink. Both are released below;
  // otherwise the Release at the end would not be the last.
  KvtHealthWmiProvider* raising = GetEventProvider();
  ASSERT_EQ(raising, provider);
  IWbemObjectSink* events = raising->TakeEventSink();
  EXPECT_EQ(events, &sink);
  events->Release();
  raising->Release();
  EXPECT_EQ(provider->Shutdown(0, 0, nullptr), S_OK);
  EXPECT_EQ(GetEventProvider(), nullptr);
  // ProvideEvents works again after Shutdown, which sets the pointer anew for the second way of
  // clearing it.
  ASSERT_EQ(provider->ProvideEvents(&sink, 0), S_OK);
  // The global pointer holds no counted reference of its own, so this Release destroys the
  // provider and has to clear the pointer on the way.
  provider->Release();  // the last reference
  EXPECT_EQ(GetEventProvider(), nullptr);
}

}  // namespace
