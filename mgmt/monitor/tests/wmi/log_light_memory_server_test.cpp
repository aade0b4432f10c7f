// The management log, light, recovery timer and memory classes over the health engine running
// on the server's controller: methods called through WMI reach the controller model, and what
// the model and the server's firmware hold shows through the instances.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <windows.h>
#include <oleauto.h>
#include <wbemcli.h>

#include "engine/engine_calls.h"
#include "engine/health_engine_callbacks.h"
#include "engine/health_engine_host.h"
#include "engine/health_engine_state.h"
#include "health_data_classes.h"
#include "health_wmi_session.h"
#include "monitor/testing/monitor_machine.h"
#include "sim/hw/models/mgmt_controller.h"
#include "sim/machine/machine.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Start brings things up in the order machine, WMI connection, host, workers, registrar, and
// TearDown takes them down starting with the registrar and ending with the machine. Each test
// calls Start itself, because the machine description and the memory wait differ between tests.
class ClassesOnServer : public ::testing::Test {
 protected:
  // Its assertions return from Start alone, so a test wraps the call in ASSERT_NO_FATAL_FAILURE to
  // stop as well. With `memory` set, the engine's ROM calls go to the machine and Start also waits
  // for the memory status.
  void Start(const simtest::MachineDescription& d, bool memory) {
    machine_ = std::make_unique<monitortest::MonitorMachine>("healthcls-log",
                                                             monitortest::Backend::kDriver, d);
    ASSERT_NO_FATAL_FAILURE(healthtest::ConnectHealthNamespace(&services_));
    monitortest::StartHost();
    // Set before the workers start, so that they find this callback from their first ROM call on.
    if (memory) g_HealthEngineCallbacks.RomCall = monitortest::MachineRomCall;
    // Set once the host runs and before anything later can fail, so that TearDown stops the
    // workers and the host even if the wait below fails the test.
    started_ = true;
    const uint64_t start = machine_->NowMs();
    monitortest::StartWorkers();
    HealthEngineState& e = g_HealthEngine;
    // The engine's ready flag is read interlocked, the memory status under the table lock.
    auto spdComplete = [&] {
      // The workers are already running here, so the status byte is read under the lock and the
      // lock is left before the next sleep.
      EngineEnter(e.tableLock);
      const bool complete = e.memoryStatus[6] != 0;
      EngineLeave(e.tableLock);
      return complete;
    };
    // Polls every 100 ms for at most 120000 ms, measured on the machine's own clock. The memory
    // status counts only when `memory` is set.
    while ((!EngineReady(&e) || (memory && !spdComplete())) && machine_->NowMs() - start < 120000)
      Sleep(100);
    ASSERT_TRUE(EngineReady(&e));
    // Started after the engine is ready, so a request that reaches the provider finds a ready
    // engine. Registration itself happens on another thread, which is why the calls through WMI go
    // through Retrying.
    registrar_.Start(kHealthDataClasses);
  }
  // The order matters: the registrar ends first, the class objects and their instances go before
  // COM is left, and the services pointer is released before CoUninitialize. It also runs after a
  // Start that failed early; then the registrar has no thread to stop and started_ or services_
  // skips the rest.
  void TearDown() override {
    registrar_.Stop();
    requests_.Clear();
    if (started_) {
      monitortest::StopWorkers();
      monitortest::StopHost();
    }
    if (services_ != nullptr) services_->Release();
    CoUninitialize();
    machine_.reset();
  }

  sim::MgmtController& Controller() { return machine_->Controller(); }
  // The reference is to the one vector in requests_, and the next call releases its objects and
  // refills it. A test must finish with one class's instances before it asks for another's. The
  // services pointer is handed over here because it exists only after Start.
  const std::vector<IWbemClassObject*>& Enumerate(CHealthData* (*factory)()) {
    requests_.services = services_;
    return requests_.Enumerate(factory);
  }
  // A boolean property that is true reads as -1, the value of VARIANT_TRUE, so the tests compare
  // such properties with -1 and not 1.
  static long Number(IWbemClassObject* o, const char16_t* name) {
    return healthtest::PropertyNumber(o, name);
  }
  static std::u16string Key(IWbemClassObject* o) {
    return healthtest::PropertyText(o, u"InstanceName");
  }
  static Bytes ByteArray(IWbemClassObject* o, const char16_t* name) {
    return healthtest::PropertyBytes(o, name);
  }

  // Through WMI, waiting for the provider's registration.
  template <typename Call>
  HRESULT Retrying(Call call) {
    HRESULT hr = E_FAIL;
    // Up to 200 tries with 10 ms between them, about two seconds. Only a provider load failure is
    // tried again; any other result, including a failure a test expects, is returned at once. When
    // the tries run out, the load failure itself is returned.
    for (int i = 0; i < 200; ++i) {
      hr = call();
      if (hr != WBEM_E_PROVIDER_LOAD_FAILURE) break;
      ::usleep(10000);
    }
    return hr;
  }
  HRESULT GetPath(const char16_t* text, IWbemClassObject** object) {
    // The path stays allocated across all the tries and is freed after the last one. On success
    // the caller owns the object and releases it.
    BSTR path = SysAllocString(text);
    HRESULT hr = Retrying([&] { return services_->GetObject(path, 0, nullptr, object, nullptr); });
    SysFreeString(path);
    return hr;
  }
  // A method's input object with one value put (VT_I4 or VT_BSTR).
  IWbemClassObject* Input(const char16_t* cls, const char16_t* method, const char16_t* name,
                          const VARIANT& value) {
    // The way to an input object is class definition, then the method's input signature, then an
    // instance spawned from it. The definition comes from the MOF compiled in Start, so this read
    // does not go through Retrying.
    BSTR text = SysAllocString(cls);
    IWbemClassObject* definition = nullptr;
    EXPECT_EQ(services_->GetObject(text, 0, nullptr, &definition, nullptr), S_OK);
    SysFreeString(text);
    IWbemClassObject *signature = nullptr, *in = nullptr;
    EXPECT_EQ(definition->GetMethod(method, 0, &signature, nullptr), S_OK);
    EXPECT_EQ(signature->SpawnInstance(0, &in), S_OK);
    VARIANT copy;
    VariantInit(&copy);
    // A copy is put, so the caller keeps its own value and clears it itself; for a text,
    // VariantCopy allocates a second string, which the VariantClear below frees.
    VariantCopy(&copy, &value);
    // Type 0 leaves the property's type as the class declares it, which is what lets a VT_NULL
    // value be put as well.
    EXPECT_EQ(in->Put(name, 0, &copy, 0), S_OK);
    VariantClear(&copy);
    signature->Release();
    definition->Release();
    return in;
  }
  HRESULT Exec(const char16_t* object, const char16_t* method, IWbemClassObject* in,
               IWbemClassObject** out = nullptr) {
    // WMI takes the object path and the method name as BSTRs; both live until the last try is
    // over. A caller that passes no `out` gets the status alone.
    BSTR path = SysAllocString(object), name = SysAllocString(method);
    HRESULT hr =
        Retrying([&] { return services_->ExecMethod(path, name, 0, nullptr, in, out, nullptr); });
    SysFreeString(path);
    SysFreeString(name);
    return hr;
  }
  // The overload with one argument goes the other way from the one above: it wraps a number as a
  // VT_I4 value for Input. Such a value owns no memory, so callers need not clear it.
  static VARIANT Number(LONG n) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = n;
    return v;
  }
  // The light's set commands and the log's repair commands the controller received.
  size_t Sent(uint8_t command, uint8_t first) {
    // The byte compared depends on the command: the second request byte for 0x01, the first for
    // the others. Sent(0x02, 9) counts ROM requests that begin with 9, and Sent(0x01, 2) counts
    // light requests with 2 in second place. The size check keeps index 1 in range.
    size_t n = 0;
    for (const sim::IpmiExchange& x : Controller().Exchanges())
      if (x.netfn == 0x36 && x.command == command && x.request.size() > 1 &&
          x.request[command == 0x01 ? 1 : 0] == first)
        ++n;
    return n;
  }

  std::unique_ptr<monitortest::MonitorMachine> machine_;
  // True from the moment the host has started; TearDown stops the workers and the host only then.
  bool started_ = false;
  IWbemServices* services_ = nullptr;
  healthtest::ClassRequests requests_;
  healthtest::RegistrarRun registrar_;
};

// Object paths relative to the connected namespace. The key value holds the class name again and
// ends in 1 for a class with a single instance.
constexpr char16_t kEvl[] = u"EVLInfo.InstanceName=\"KvtHealthWMI:EVLInfo:1\"";
constexpr char16_t kLight[] = u"UIDLightInfo.InstanceName=\"KvtHealthWMI:UIDLightInfo:1\"";

TEST_F(ClassesOnServer, TheLogIsReadClearedAndRepairedInTheController) {
  ASSERT_NO_FATAL_FAILURE(Start(monitortest::MonitorServerDescription(), false));
  // The server's first entry as the controller holds it (record number 1 at bytes 2-5).
  IWbemClassObject* evl = nullptr;
  ASSERT_EQ(GetPath(kEvl, &evl), S_OK);
  ASSERT_EQ(Controller().LogEntries().size(), 1u);
  EXPECT_EQ(ByteArray(evl, u"EVLData"), Controller().LogEntries()[0]);
  // With one entry in the log, the size of the whole log is that entry's 42 bytes.
  EXPECT_EQ(Number(evl, u"EVLSize"), 42);
  evl->Release();

  // A NULL note through WMI: its input object still reaches the class; the text is the prefix.
  VARIANT note;
  VariantInit(&note);
  note.vt = VT_NULL;
  IWbemClassObject* in = Input(u"EVLInfo", u"ClearEVL", u"AdminNote", note);
  EXPECT_EQ(Exec(kEvl, u"ClearEVL", in), S_OK);
  in->Release();
  // One entry again, not zero: the clear removes the old one and the note about the clear is added
  // after it.
  ASSERT_EQ(Controller().LogEntries().size(), 1u);
  const Bytes plain = Controller().LogEntries()[0];
  // The text starts at byte 28 and ends before a closing zero byte, so the entry must be longer
  // than 28 bytes for the range below to be valid.
  ASSERT_GT(plain.size(), 28u);
  EXPECT_EQ(std::string(plain.begin() + 28, plain.end() - 1),
            "Kvt Health WMI method provider: EVLInfo::ClearEVL()");

  // A note of 300 characters: the text is cut to 226 bytes, the length field holds 255.
  note.vt = VT_BSTR;
  note.bstrVal = SysAllocString(std::u16string(300, u'n').c_str());
  in = Input(u"EVLInfo", u"ClearEVL", u"AdminNote", note);
  // Input has put its own copy, so the 300-character string can be freed before the method runs.
  VariantClear(&note);
  EXPECT_EQ(Exec(kEvl, u"ClearEVL", in), S_OK);
  in->Release();
  std::vector<Bytes> log = Controller().LogEntries();
  ASSERT_EQ(log.size(), 1u);
  const Bytes& e = log[0];
  // 28 bytes before the text, 226 bytes of text and the closing zero make 255.
  ASSERT_EQ(e.size(), 255u);
  EXPECT_EQ(e[0], 255);
  // Byte 7 is the entry's state: 2 when the note is added, 6 once RepairRecord has marked it
  // below.
  EXPECT_EQ(e[7], 2);
  const std::string text(e.begin() + 28, e.end() - 1);
  EXPECT_EQ(text.size(), 226u);
  // The prefix is 51 characters and " [" brings it to 53, so 173 of the 300 characters fit. The
  // closing bracket is cut off, which is why the last character is an n.
  EXPECT_EQ(text.substr(0, 54), "Kvt Health WMI method provider: EVLInfo::ClearEVL() [n");
  EXPECT_EQ(text.back(), 'n');

  // The note's record is marked repaired; a record the controller does not hold is not.
  const LONG record = e[2] | e[3] << 8 | e[4] << 16 | e[5] << 24;
  in = Input(u"EVLInfo", u"RepairRecord", u"RecordId", Number(record));
  EXPECT_EQ(Exec(kEvl, u"RepairRecord", in), S_OK);
  in->Release();
  ASSERT_EQ(Controller().LogEntries().size(), 1u);
  EXPECT_EQ(Controller().LogEntries()[0][7], 6);
  // Forgets the successful repair above, so that the count below covers the refused call alone.
  Controller().ClearExchanges();
  in = Input(u"EVLInfo", u"RepairRecord", u"RecordId", Number(record + 50));
  // The method name is matched in any letter case, so the failure comes from the missing record
  // and not from the name.
  EXPECT_EQ(Exec(kEvl, u"repairrecord", in), WBEM_E_FAILED);
  in->Release();
  EXPECT_EQ(Sent(0x02, 9), 0u) << "no repair command";

  // Busy nine times, then answered; busy ten times fails the read; 0x87 first: an empty log.
  Controller().ForceRomStatus(8, 0x8A, 9);
  // Asks a class object directly, without WMI. The nine busy answers are used up inside this one
  // read, which then gets the entry on its tenth try.
  ASSERT_EQ(Enumerate(NewEvlInfo).size(), 1u);
  EXPECT_EQ(Number(requests_.instances[0], u"EVLSize"), 255);
  Controller().ForceRomStatus(8, 0x8A, 10);
  std::vector<IWbemClassObject*> none;
  // The object is the one the Enumerate above made. It is called directly because Enumerate itself
  // expects S_OK.
  EXPECT_EQ(requests_.classes.back()->EnumerateInstances(&none), WBEM_E_FAILED);
  EXPECT_TRUE(none.empty());
  Controller().ForceRomStatus(8, 0x87, 1);
  ASSERT_EQ(Enumerate(NewEvlInfo).size(), 1u);
  // An empty log still gives its single instance, with size 0 and an empty array instead of a NULL
  // one.
  EXPECT_EQ(Number(requests_.instances[0], u"EVLSize"), 0);
  EXPECT_TRUE(ByteArray(requests_.instances[0], u"EVLData").empty());
}

TEST_F(ClassesOnServer, TheLightSwitchesInTheControllerAndTheTimerShowsTheRomsSetting) {
  ASSERT_NO_FATAL_FAILURE(Start(monitortest::MonitorServerDescription(), false));
  // The class and the controller number the light's states differently: 4 is 2 in the controller,
  // 1 is 1, and 2 is 0. The last case leaves the controller at 0, which the refused request
  // further down must not change.
  struct Case {
    long wmi;
    int controller;
  } cases[] = {{4, 2}, {1, 1}, {2, 0}};
  for (const Case& c : cases) {
    IWbemClassObject* in =
        Input(u"UIDLightInfo", u"SetUIDState", u"UIDLightNewState", Number(c.wmi));
    IWbemClassObject* out = nullptr;
    EXPECT_EQ(Exec(kLight, u"SetUIDState", in, &out), S_OK);
    in->Release();
    EXPECT_EQ(Controller().UidState(), c.controller) << c.wmi;
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Number(out, u"UIDLightResultState"), c.wmi);
    out->Release();
    IWbemClassObject* light = nullptr;
    ASSERT_EQ(GetPath(kLight, &light), S_OK);
    // Read back through a separate request, so the controller's number has to be turned into the
    // WMI number again.
    EXPECT_EQ(Number(light, u"UIDLightState"), c.wmi);
    light->Release();
  }
  // Drops the light commands of the three cases, which would otherwise be counted below.
  Controller().ClearExchanges();
  IWbemClassObject* in = Input(u"UIDLightInfo", u"SetUIDState", u"UIDLightNewState", Number(3));
  // 3 has no counterpart in the controller, and the method refuses it before it sends a command.
  EXPECT_EQ(Exec(kLight, u"SetUIDState", in), WBEM_E_INVALID_PARAMETER);
  in->Release();
  EXPECT_EQ(Sent(0x01, 2), 0u) << "nothing sent";
  EXPECT_EQ(Controller().UidState(), 0);

  // ZKHCPR's time-out of 10 minutes; ZKHSTS "1": the timer is enabled.
  IWbemClassObject* timer = nullptr;
  ASSERT_EQ(GetPath(u"WDRInfo.InstanceName=\"KvtHealthWMI:WDRInfo:1\"", &timer), S_OK);
  EXPECT_EQ(Number(timer, u"WDRTimeOut"), 10);
  EXPECT_EQ(Number(timer, u"WDRIsEnabled"), -1);
  timer->Release();
}

TEST_F(ClassesOnServer, TheMemoryClassesShowTheServersBoardsModulesAndSpdImages) {
  ASSERT_NO_FATAL_FAILURE(Start(monitortest::MemoryServerDescription(false), true));
  const auto& dimms = Enumerate(NewMemoryDimmInfo);
  ASSERT_EQ(dimms.size(), 3u);
  // Boards count from 1 and modules from 0, and the key is made of both. Each module has its own
  // seed, so an SPD image attached to the wrong module fails the comparison.
  const struct {
    const char16_t* key;
    long board, module, size;
    uint8_t seed;
  } modules[] = {{u"KvtHealthWMI:MemoryDIMMInfo:BOARD 1:DIMM 0", 1, 0, 4096, 1},
                 {u"KvtHealthWMI:MemoryDIMMInfo:BOARD 1:DIMM 1", 1, 1, 4096, 2},
                 {u"KvtHealthWMI:MemoryDIMMInfo:BOARD 2:DIMM 0", 2, 0, 8192, 3}};
  for (size_t i = 0; i < 3; ++i) {
    IWbemClassObject* d = dimms[i];
    EXPECT_EQ(Key(d), modules[i].key);
    EXPECT_EQ(Number(d, u"CartID"), modules[i].board);
    EXPECT_EQ(Number(d, u"CPUID"), 0);
    EXPECT_EQ(Number(d, u"ModuleID"), modules[i].module);
    EXPECT_EQ(Number(d, u"Size"), modules[i].size);
    EXPECT_EQ(Number(d, u"MemType"), 0x18) << "DDR3 in SMBIOS";
    EXPECT_EQ(Number(d, u"Speed"), 1333);
    EXPECT_EQ(Number(d, u"Present"), 1);
    EXPECT_EQ(Number(d, u"ValidSPD"), 1);
    EXPECT_EQ(Number(d, u"Banks"), 8);
    EXPECT_EQ(Number(d, u"ECC"), 8);
    EXPECT_EQ(Number(d, u"CASLatency"), 9);
    EXPECT_EQ(ByteArray(d, u"spd"), monitortest::MemorySpdImage(modules[i].seed))
        << "read from the controller";
  }

  // This releases the module objects and refills the same vector, so `dimms` must not be used as
  // the module list from here on.
  const auto& boards = Enumerate(NewMemoryBoardInfo);
  ASSERT_EQ(boards.size(), 2u);
  EXPECT_EQ(Key(boards[0]), u"KvtHealthWMI:MemoryBoardInfo:BOARD 1");
  EXPECT_EQ(Key(boards[1]), u"KvtHealthWMI:MemoryBoardInfo:BOARD 2");
  EXPECT_EQ(Number(boards[0], u"NumModules"), 2);
  EXPECT_EQ(Number(boards[1], u"NumModules"), 1);
  // Board 1 adds up two modules of 4096, board 2 has one of 8192, so both totals are 8192.
  EXPECT_EQ(Number(boards[0], u"MemorySizeTotal"), 8192);
  EXPECT_EQ(Number(boards[1], u"MemorySizeTotal"), 8192);
  EXPECT_EQ(Number(boards[0], u"Removable"), 1);
  EXPECT_EQ(Number(boards[1], u"Removable"), 0) << "board flag bit 2";

  const auto& memory = Enumerate(NewResMemInfo);
  ASSERT_EQ(memory.size(), 1u);
  IWbemClassObject* r = memory[0];
  EXPECT_EQ(Number(r, u"NumberCartridges"), 2);
  EXPECT_EQ(healthtest::PropertyType(r, u"NumberCPUs"), VT_NULL);
  EXPECT_EQ(Number(r, u"NumberModules"), 2);
  // The sum over all three modules: 4096 + 4096 + 8192.
  EXPECT_EQ(Number(r, u"MemorySizeTotal"), 16384);
  EXPECT_EQ(Number(r, u"MemorySubsystemStatus"), 11) << "advanced ECC, ROM status 0";
  EXPECT_EQ(Number(r, u"SupportsAdvancedEcc"), -1);
  EXPECT_EQ(Number(r, u"ConfiguredForAdvancedEcc"), -1);

  // The same module through WMI, by its key.
  IWbemClassObject* dimm = nullptr;
  // The class name in the path may be in lower case; the key is written exactly as the instance
  // gives it.
  ASSERT_EQ(
      GetPath(u"memorydimminfo.InstanceName=\"KvtHealthWMI:MemoryDIMMInfo:BOARD 2:DIMM 0\"", &dimm),
      S_OK);
  EXPECT_EQ(Number(dimm, u"Size"), 8192);
  dimm->Release();
}

TEST_F(ClassesOnServer, AllFourteenClassesAnswerQueriesThroughWmi) {
  ASSERT_NO_FATAL_FAILURE(Start(monitortest::MemoryServerDescription(false), true));
  // Instances by class: fans 1 and 2, supplies 1 and 2, boards 1 and 2, three modules; the
  // class names in any letter case.
  struct {
    const char16_t* query;
    ULONG instances;
  } classes[] = {
      {u"SELECT * FROM WDRInfo", 1},
      {u"SELECT * FROM BMCDeviceInfo", 1},
      {u"SELECT * FROM BMCLanParametersInfo", 1},
      {u"SELECT * FROM DataStoreStatus", 1},
      {u"SELECT * FROM DriverVersion", 1},
      {u"SELECT * FROM FanInfo", 2},
      {u"SELECT * FROM evlinfo", 1},
      {u"SELECT * FROM MemoryBoardInfo", 2},
      {u"SELECT * FROM MEMORYDIMMINFO", 3},
      {u"SELECT * FROM PowerMeterInfo", 1},
      {u"SELECT * FROM PowerSupplyInfo", 2},
      {u"SELECT * FROM ResMemInfo", 1},
      {u"SELECT * FROM TempSensorInfo", 0},
      {u"SELECT * FROM UIDLightInfo", 1},
  };
  // The workers may still change the thermal table, so its count is read under the table lock.
  EngineEnter(g_HealthEngine.tableLock);
  // Index 12 is the TempSensorInfo row, whose 0 is just a placeholder; the number of sensors comes
  // from the engine's own table. A row added or moved above it needs this index changed too.
  classes[12].instances = g_HealthEngine.thermalHeader.count;
  EngineLeave(g_HealthEngine.tableLock);
  BSTR wql = SysAllocString(u"WQL");
  for (auto& c : classes) {
    BSTR query = SysAllocString(c.query);
    IEnumWbemClassObject* found = nullptr;
    EXPECT_EQ(Retrying([&] { return services_->ExecQuery(wql, query, 0, nullptr, &found); }), S_OK)
        << std::string(c.query, c.query + std::char_traits<char16_t>::length(c.query));
    ULONG count = 0;
    // Takes one object at a time until Next returns something other than S_OK or no object. If the
    // query failed, `found` is still null and the loop does not run, so the count stays 0.
    for (IWbemClassObject* o = nullptr; found != nullptr;) {
      ULONG returned = 0;
      if (found->Next(WBEM_INFINITE, 1, &o, &returned) != S_OK || returned == 0) break;
      o->Release();
      ++count;
    }
    if (found != nullptr) found->Release();
    EXPECT_EQ(count, c.instances) << std::string(
        c.query, c.query + std::char_traits<char16_t>::length(c.query));
    SysFreeString(query);
  }
  SysFreeString(wql);
}

}  // namespace
