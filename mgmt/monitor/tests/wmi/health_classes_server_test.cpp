// The provider's controller, status, cooling and power classes over the health engine running on
// the server's controller: what the engine read from the server shows through each class.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <windows.h>
#include <oleauto.h>
#include <wbemcli.h>

#include "engine/health_engine_host.h"
#include "engine/health_engine_state.h"
#include "health_data_classes.h"
#include "health_wmi_session.h"
#include "monitor/testing/monitor_machine.h"

namespace {

// Runs the whole engine on the simulated server and reads its tables through the provider's
// classes. SetUp returns only once the engine reports ready, so tests find the tables already
// filled by the worker threads. Enumerate gives the instances of one class, and the static helpers
// read single properties from them.
class HealthClassesOnServer : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = std::make_unique<monitortest::MonitorMachine>("healthcls-server",
                                                             monitortest::Backend::kDriver);
    ASSERT_NO_FATAL_FAILURE(healthtest::ConnectHealthNamespace(&services_));
    monitortest::StartHost();
    // Set as soon as the host exists, so TearDown also stops it when the readiness check below
    // fails.
    started_ = true;
    // Readiness is polled every 100 ms for up to 120 seconds of the machine's clock. Running out
    // of time ends the test at the assertion after the loop.
    const uint64_t start = machine_->NowMs();
    monitortest::StartWorkers();
    while (!EngineReady(&g_HealthEngine) && machine_->NowMs() - start < 120000) Sleep(100);
    ASSERT_TRUE(EngineReady(&g_HealthEngine));
  }
  // The order matters: instances are released before the services pointer and COM, the workers
  // stop before the host whose locks they use, and the machine goes last because all of them run
  // on it. It also runs after a failed SetUp, hence the checks.
  void TearDown() override {
    requests_.Clear();
    if (started_) {
      monitortest::StopWorkers();
      monitortest::StopHost();
    }
    if (services_ != nullptr) services_->Release();
    CoUninitialize();
    machine_.reset();
  }

  // The results are also reached through requests_.instances, which holds the latest enumeration.
  // Read one class's instances before asking for the next.
  const std::vector<IWbemClassObject*>& Enumerate(CHealthData* (*factory)()) {
    requests_.services = services_;
    return requests_.Enumerate(factory);
  }
  static VARIANT Get(IWbemClassObject* o, const char16_t* name) {
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(o->Get(name, 0, &v, nullptr, nullptr), S_OK);
    return v;
  }
  static long Number(IWbemClassObject* o, const char16_t* name) {
    return healthtest::PropertyNumber(o, name);
  }
  static std::u16string Key(IWbemClassObject* o) {
    return healthtest::PropertyText(o, u"InstanceName");
  }
  static VARTYPE Type(IWbemClassObject* o, const char16_t* name) {
    return healthtest::PropertyType(o, name);
  }
  // Gives the length of a byte array property. A property of another type yields 999, which fails
  // the comparison instead of reading an array that is not there.
  static ULONG Elements(IWbemClassObject* o, const char16_t* name) {
    VARIANT v = Get(o, name);
    ULONG n = v.vt == (VT_ARRAY | VT_UI1) ? v.parray->rgsabound[0].cElements : 999;
    VariantClear(&v);
    return n;
  }

  std::unique_ptr<monitortest::MonitorMachine> machine_;
  bool started_ = false;
  IWbemServices* services_ = nullptr;
  healthtest::ClassRequests requests_;
};

TEST_F(HealthClassesOnServer, TheEnginesTablesShowThroughTheClasses) {
  ASSERT_EQ(Enumerate(NewBmcDeviceInfo).size(), 1u);
  EXPECT_EQ(Key(requests_.instances[0]), u"KvtHealthWMI:BMCDeviceInfo:1");
  // Compared with the engine's own table instead of a constant, so the check follows whatever the
  // controller answered.
  EXPECT_EQ(Number(requests_.instances[0], u"BmcDeviceId"), g_HealthEngine.identity.deviceId[0]);
  EXPECT_EQ(Elements(requests_.instances[0], u"BmcManufacturerId"), 3u);
  EXPECT_EQ(Elements(requests_.instances[0], u"BmcProductId"), 2u);
  EXPECT_EQ(Elements(requests_.instances[0], u"VendorSpecificId"), 4u);
  EXPECT_EQ(Enumerate(NewBmcLanParametersInfo).size(), 1u);

  // The server's memory data is not read here: the engine alone does not make data available.
  ASSERT_EQ(Enumerate(NewDataStoreStatus).size(), 1u);
  EXPECT_EQ(Number(requests_.instances[0], u"DataAvailable"), 0);
  ASSERT_EQ(Enumerate(NewDriverVersion).size(), 1u);
  EXPECT_EQ(Number(requests_.instances[0], u"DriverMinorVersion"), 9);

  // Fans 1 and 2 with redundancy word 0x0845: capable, 2 for redundancy, group 1, 1 to run.
  const auto& fans = Enumerate(NewFanInfo);
  // An assertion, not an expectation, because the lines below index both entries.
  ASSERT_EQ(fans.size(), 2u);
  EXPECT_EQ(Key(fans[0]), u"KvtHealthWMI:FanInfo:1");
  EXPECT_EQ(Key(fans[1]), u"KvtHealthWMI:FanInfo:2");
  for (IWbemClassObject* fan : fans) {
    // True reads as -1, the value of VARIANT_TRUE. The expected numbers follow from 0x0845: bit 0
    // is set for capable, the bits from 1 up hold 2, bit 6 gives group 1 and bit 11 gives 1 to
    // run.
    EXPECT_EQ(Number(fan, u"FanRedCapable"), -1);
    EXPECT_EQ(Number(fan, u"FanMinReqForRedundancy"), 2);
    EXPECT_EQ(Number(fan, u"FanRedGroupId"), 1);
    EXPECT_EQ(Number(fan, u"FanMinReqToRun"), 1);
    EXPECT_EQ(Type(fan, u"FanPresent"), VT_BOOL);
  }

  // Supply 1 is metered with its registers on an I2C link; supply 2 has no power reading.
  const auto& supplies = Enumerate(NewPowerSupplyInfo);
  ASSERT_EQ(supplies.size(), 2u);
  EXPECT_EQ(Key(supplies[1]), u"KvtHealthWMI:PowerSupplyInfo:2");
  EXPECT_EQ(Number(supplies[0], u"PowerSupplyHasErrorWarningRegisters"), -1);
  // Only the type is checked for the registers: VT_I4 shows that a value was put, while the second
  // supply leaves the same properties VT_NULL.
  EXPECT_EQ(Type(supplies[0], u"PowerSupplyShutdownRegisterContents"), VT_I4);
  EXPECT_EQ(Type(supplies[0], u"PowerSupplyWarningRegisterContents"), VT_I4);
  for (const char16_t* name :
       {u"PowerSupplyHasErrorWarningRegisters", u"PowerSupplyShutdownRegisterContents",
        u"PowerSupplyWarningRegisterContents"})
    EXPECT_EQ(Type(supplies[1], name), VT_NULL);
  for (IWbemClassObject* supply : supplies)
    EXPECT_EQ(Number(supply, u"NumPowerSuppliesSupportedByChassis"), 2);

  const auto& temps = Enumerate(NewTempSensorInfo);
  // The expected number comes from the engine's table, so the test does not depend on how many
  // sensors the server has.
  EXPECT_EQ(temps.size(), g_HealthEngine.thermalHeader.count);
  ASSERT_FALSE(temps.empty());
  EXPECT_EQ(Key(temps[0]), u"KvtHealthWMI:TempSensorInfo:1");
  EXPECT_EQ(Number(temps[0], u"TempNumber"), 1);

  EXPECT_EQ(Enumerate(NewPowerMeterInfo).size(), 1u);
}

}  // namespace
