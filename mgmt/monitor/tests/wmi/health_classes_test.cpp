// The provider's controller, status, cooling and power classes over the health engine's tables:
// each class's instances and values for table contents set by the test, and the classes served
// through WMI by the registrar's provider.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <windows.h>
#include <oleauto.h>
#include <wbemcli.h>

#include "engine/health_engine_host.h"
#include "engine/health_engine_state.h"
#include "health_data_classes.h"
#include "health_wmi_session.h"
#include "sim/testing/machine_folder.h"

namespace {

// Feeds the classes from a global engine structure that each test fills by hand; no engine thread
// runs. Most tests set table headers and records and then call Enumerate, which runs a class
// directly. The last test starts the registrar and goes through WMI instead. Valid bytes, counts
// and highest indexes decide how many instances appear, so a test has to set them along with the
// records.
class HealthClassesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // All-zero tables have no valid byte and no counts, so a test starts without fans, sensors,
    // supplies or a meter. The structure is global and would otherwise keep the previous test's
    // values.
    std::memset(static_cast<void*>(&g_HealthEngine), 0, sizeof g_HealthEngine);
    folder_.Open("healthcls", simtest::MachineDescription());
    ASSERT_NO_FATAL_FAILURE(healthtest::ConnectHealthNamespace(&services_));
  }
  // Instances are released first and the provider is stopped before the services pointer and COM
  // go away. Stop also runs in tests that never started the registrar.
  void TearDown() override {
    requests_.Clear();
    registrar_.Stop();
    if (services_ != nullptr) services_->Release();
    CoUninitialize();
    std::memset(static_cast<void*>(&g_HealthEngine), 0, sizeof g_HealthEngine);
  }

  // The services pointer is handed over on each call, since it is only known after SetUp has
  // connected. Each call's result replaces the one in requests_.instances.
  const std::vector<IWbemClassObject*>& Enumerate(CHealthData* (*factory)()) {
    requests_.services = services_;
    return requests_.Enumerate(factory);
  }

  static VARTYPE Type(IWbemClassObject* o, const char16_t* name) {
    return healthtest::PropertyType(o, name);
  }
  static long Number(IWbemClassObject* o, const char16_t* name) {
    return healthtest::PropertyNumber(o, name);
  }
  static std::u16string Text(IWbemClassObject* o, const char16_t* name) {
    return healthtest::PropertyText(o, name);
  }
  // Copies a byte array property into ints, so a failed comparison prints numbers instead of
  // characters. A property of another type fails the expectation and gives an empty vector.
  static std::vector<int> ByteArray(IWbemClassObject* o, const char16_t* name) {
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(o->Get(name, 0, &v, nullptr, nullptr), S_OK);
    std::vector<int> bytes;
    EXPECT_EQ(v.vt, VT_ARRAY | VT_UI1);
    if (v.vt == (VT_ARRAY | VT_UI1)) {
      const auto* data = static_cast<const BYTE*>(v.parray->pvData);
      for (ULONG i = 0; i < v.parray->rgsabound[0].cElements; ++i) bytes.push_back(data[i]);
    }
    VariantClear(&v);
    return bytes;
  }

  // GetObject through WMI, waiting for the provider's registration.
  HRESULT GetPath(const char16_t* text, IWbemClassObject** object) {
    BSTR path = SysAllocString(text);
    HRESULT hr = E_FAIL;
    // Registration may not be finished at the first call, so a provider load failure is tried
    // again up to 200 times with 10 ms between, about two seconds in all. Other results,
    // WBEM_E_NOT_FOUND among them, return at once, which lets tests check for missing keys without
    // delay.
    for (int i = 0; i < 200; ++i) {
      *object = nullptr;
      hr = services_->GetObject(path, 0, nullptr, object, nullptr);
      if (hr != WBEM_E_PROVIDER_LOAD_FAILURE) break;
      ::usleep(10000);
    }
    SysFreeString(path);
    return hr;
  }

  simtest::MachineFolder folder_;
  IWbemServices* services_ = nullptr;
  healthtest::ClassRequests requests_;
  healthtest::RegistrarRun registrar_;
};

constexpr VARTYPE kNull = VT_NULL;

// Fills in counts and a device ID but neither valid bytes nor the started flag. The six table
// classes must then stay empty, while the status and version classes still give one instance each.
TEST_F(HealthClassesTest, BeforeTheFirstStartOnlyStatusAndVersionHaveInstances) {
  // Counts without the valid byte show nothing.
  g_HealthEngine.fanHeader.highestIndex = 2;
  g_HealthEngine.fans[0].header.index = 1;
  g_HealthEngine.thermalHeader.count = 1;
  g_HealthEngine.supplyHeader.count = 1;
  g_HealthEngine.powerMeterHeader.count = 1;
  g_HealthEngine.identity.deviceId[0] = 0x20;  // read, but the engine has not started
  for (auto factory : {NewBmcDeviceInfo, NewBmcLanParametersInfo, NewFanInfo, NewTempSensorInfo,
                       NewPowerSupplyInfo, NewPowerMeterInfo})
    EXPECT_TRUE(Enumerate(factory).empty());

  ASSERT_EQ(Enumerate(NewDataStoreStatus).size(), 1u);
  IWbemClassObject* store = requests_.instances[0];
  EXPECT_EQ(Text(store, u"InstanceName"), u"KvtHealthWMI:DataStoreStatus:1");
  // Booleans read back as VARIANT_TRUE, which is -1, and not as 1. The tests in this file expect
  // -1 for true throughout.
  EXPECT_EQ(Number(store, u"Active"), -1);
  for (const char16_t* name : {u"DataAvailable", u"RMPInitCompleteNoSPD", u"RMPInitComplete"}) {
    // The type is checked as well as the value: false has to be a real VT_BOOL and not a property
    // left null.
    EXPECT_EQ(Type(store, name), VT_BOOL) << std::string(name, name + 3);
    EXPECT_EQ(Number(store, name), 0);
  }

  ASSERT_EQ(Enumerate(NewDriverVersion).size(), 1u);
  IWbemClassObject* version = requests_.instances[0];
  EXPECT_EQ(Text(version, u"InstanceName"), u"KvtHealthWMI:DriverVersion:1");
  EXPECT_EQ(Type(version, u"DriverMajorVersion"), VT_I4);
  EXPECT_EQ(Number(version, u"DriverMajorVersion"), 3);
  EXPECT_EQ(Number(version, u"DriverMinorVersion"), 9);
  EXPECT_EQ(Number(version, u"DriverBuildRevision"), 0);
  EXPECT_EQ(Number(version, u"DriverBootlegRevision"), 0);
  EXPECT_EQ(Text(version, u"DriverName"), u"Kvt Kavrel Monitor Service");
}

// Sets the three flags in combinations that separate the outputs. RMPInitCompleteNoSPD needs only
// the initialised flag in these cases, RMPInitComplete follows the SPD flag, and DataAvailable
// appears only when the engine is ready too.
TEST_F(HealthClassesTest, DataIsAvailableOnlyWhenEngineAndMemoryDataAreComplete) {
  struct Case {
    BYTE ready, initialised, spd;
    // In order: SPD still missing, so only the NoSPD flag is true; memory complete but the engine
    // not ready, so both memory flags are true and data is still unavailable; everything set, so
    // all three are true.
    long available, noSpd, complete;
  } cases[] = {{1, 1, 0, 0, -1, 0}, {0, 1, 1, 0, -1, -1}, {1, 1, 1, -1, -1, -1}};
  for (const Case& c : cases) {
    g_HealthEngine.engineReady = c.ready;
    g_HealthEngine.memory.initialised = c.initialised;
    g_HealthEngine.memory.spdComplete = c.spd;
    ASSERT_EQ(Enumerate(NewDataStoreStatus).size(), 1u);
    EXPECT_EQ(Number(requests_.instances[0], u"DataAvailable"), c.available) << int(c.ready);
    EXPECT_EQ(Number(requests_.instances[0], u"RMPInitCompleteNoSPD"), c.noSpd);
    EXPECT_EQ(Number(requests_.instances[0], u"RMPInitComplete"), c.complete);
  }
}

// Lays a raw device ID answer into the identity record and checks how its bytes are split into
// properties. A second pass changes three of the bytes to show the opposite flags.
TEST_F(HealthClassesTest, DeviceIdentityAndLanAddressComeFromTheControllersAnswers) {
  ControllerIdentity& id = g_HealthEngine.identity;
  // Without this flag both identity classes have no instances, as the first test shows for a
  // device ID that is set but not started.
  id.started = 1;
  // Device ID, revision, firmware 1 and 2, IPMI version, support, manufacturer, product, aux.
  const BYTE answer[15] = {0x20, 0x83, 0x85, 0x10, 0x51, 0xA5, 0x0B, 0x11,
                           0x22, 0x33, 0x44, 0x01, 0x02, 0x03, 0x04};
  // The fifteen bytes go in as one block starting at deviceId, so an index into the answer above
  // is also the index into deviceId.
  std::memcpy(id.deviceId, answer, 15);
  const BYTE address[4] = {192, 168, 7, 42};
  std::memcpy(id.ipv4, address, 4);

  ASSERT_EQ(Enumerate(NewBmcDeviceInfo).size(), 1u);
  IWbemClassObject* d = requests_.instances[0];
  EXPECT_EQ(Text(d, u"InstanceName"), u"KvtHealthWMI:BMCDeviceInfo:1");
  EXPECT_EQ(Number(d, u"BmcDeviceId"), 0x20);
  // Byte 1 is 0x83: the low four bits give revision 3 and bit 7 gives SDR support.
  EXPECT_EQ(Number(d, u"BmcDeviceRevision"), 3);
  EXPECT_EQ(Number(d, u"BmcSupportsSDR"), -1);
  // Byte 2 is 0x85: the low seven bits give major version 5, and bit 7 is reported separately as
  // availability.
  EXPECT_EQ(Number(d, u"BmcFirmwareRevisionMajor"), 5);
  EXPECT_EQ(Number(d, u"BmcDeviceAvailable"), 0);         // bit 7 set: not in normal operation
  EXPECT_EQ(Number(d, u"BmcFirmwareRevisionMinor"), 16);  // 0x10 as received, not as BCD
  // Byte 4 is 0x51 with the major version in the low half, so it reads as 1.5 and not 5.1.
  EXPECT_EQ(Number(d, u"BmcIPMIRevisionMajor"), 1);
  EXPECT_EQ(Number(d, u"BmcIPMIRevisionMinor"), 5);
  // 0xA5: sensor, SEL, event generator and chassis.
  const std::pair<const char16_t*, long> support[] = {
      {u"BmcOptionalDeviceSupportSensor", -1},
      {u"BmcOptionalDeviceSupportSDRRep", 0},
      {u"BmcOptionalDeviceSupportSel", -1},
      {u"BmcOptionalDeviceSupportFru", 0},
      {u"BmcOptionalDeviceSupportEventReceiver", 0},
      {u"BmcOptionalDeviceSupportEventGenerator", -1},
      {u"BmcOptionalDeviceSupportBridge", 0},
      {u"BmcOptionalDeviceSupportChassis", -1}};
  // 0xA5 has bits 0, 2, 5 and 7 set, and the table above lists the properties in bit order from
  // bit 0, so exactly those four are true.
  for (const auto& [name, value] : support)
    EXPECT_EQ(Number(d, name), value) << std::string(name + 25, name + 30);
  // The last nine bytes are split 3, 2 and 4, in the order received and without being joined into
  // numbers.
  EXPECT_EQ(ByteArray(d, u"BmcManufacturerId"), (std::vector<int>{0x0B, 0x11, 0x22}));
  EXPECT_EQ(ByteArray(d, u"BmcProductId"), (std::vector<int>{0x33, 0x44}));
  EXPECT_EQ(ByteArray(d, u"VendorSpecificId"), (std::vector<int>{1, 2, 3, 4}));

  // The other halves of the bytes: a device in normal operation, IPMI 2.0, no SDRs.
  id.deviceId[1] = 0x01;
  // Same low bits as 0x85 but with bit 7 clear: the major version stays 5 and the device becomes
  // available.
  id.deviceId[2] = 0x05;
  // Low half 2 and high half 0, read as version 2.0.
  id.deviceId[4] = 0x02;
  ASSERT_EQ(Enumerate(NewBmcDeviceInfo).size(), 1u);
  d = requests_.instances[0];
  EXPECT_EQ(Number(d, u"BmcSupportsSDR"), 0);
  EXPECT_EQ(Number(d, u"BmcFirmwareRevisionMajor"), 5);
  EXPECT_EQ(Number(d, u"BmcDeviceAvailable"), -1);
  EXPECT_EQ(Number(d, u"BmcIPMIRevisionMajor"), 2);
  EXPECT_EQ(Number(d, u"BmcIPMIRevisionMinor"), 0);

  ASSERT_EQ(Enumerate(NewBmcLanParametersInfo).size(), 1u);
  IWbemClassObject* lan = requests_.instances[0];
  EXPECT_EQ(Text(lan, u"InstanceName"), u"KvtHealthWMI:BMCLanParametersInfo:1");
  EXPECT_EQ(Number(lan, u"BmcNetworkId"), 192);
  EXPECT_EQ(Number(lan, u"BmcHostId0"), 168);
  EXPECT_EQ(Number(lan, u"BmcHostId1"), 7);
  EXPECT_EQ(Number(lan, u"BmcHostId2"), 42);
}

// Writes one fan record at a table position that is independent of the fan's index, so tests can
// place fans out of order. It leaves the header alone: the caller sets the valid byte and the
// highest index.
void PutFan(int position, BYTE index, WORD status, WORD redundancy, WORD shared,
            WORD capabilities) {
  FanRecord& f = g_HealthEngine.fans[position];
  f.header.index = index;
  f.header.kind = 1;
  f.header.status = status;
  // Reported as 3 by FanLocale, so the bits above the code must not reach the property.
  f.header.location = 0x0123;  // location code 3 under OEM bits
  f.header.redundancy = redundancy;
  f.sharedRedundancy = shared;
  f.capabilities = capabilities;
  f.speedLevel = 2;
}

// Places fans 4, 1 and 2 at positions 0, 1 and 2. Instances have to come out in index order with
// index 3 missing, so neither the table position nor a running count can serve as the key.
TEST_F(HealthClassesTest, FansAreKeyedByTheirIndexesWithGapsLeftOut) {
  g_HealthEngine.fanHeader.valid = 1;
  // This is the highest index, not the number of fans: three records exist, and a bound of 3 would
  // miss fan 4.
  g_HealthEngine.fanHeader.highestIndex = 4;
  PutFan(0, 4, 0x0001, 0, 0, 0);
  // Carries everything the value table below checks: 0x1041 is the fan's own redundancy word,
  // 0x0883 the shared one, and the two bits of 0x0084 give hot plug and block redundancy.
  PutFan(1, 1, 0x0001, 0x1041, 0x0883, 0x0084);
  PutFan(2, 2, 0x0027, 0, 0, 0);
  const auto& fans = Enumerate(NewFanInfo);
  ASSERT_EQ(fans.size(), 3u);
  EXPECT_EQ(Text(fans[0], u"InstanceName"), u"KvtHealthWMI:FanInfo:1");
  EXPECT_EQ(Text(fans[1], u"InstanceName"), u"KvtHealthWMI:FanInfo:2");
  EXPECT_EQ(Text(fans[2], u"InstanceName"), u"KvtHealthWMI:FanInfo:4");
  EXPECT_EQ(Number(fans[2], u"FanIndex"), 4);

  IWbemClassObject* one = fans[0];
  // Both words split alike: bit 0 capable, then the number for redundancy from bit 1, the group
  // from bit 6 and the number to run from bit 11. For 0x1041 that gives 0, 1 and 2; for 0x0883 it
  // gives 1, 2 and 1.
  const std::pair<const char16_t*, long> values[] = {
      {u"FanChassis", 0},
      {u"FanIndex", 1},
      {u"FanLocale", 3},
      {u"FanPresent", -1},
      {u"FanType", 1},
      {u"FanSpeed", 2},
      {u"FanRedundant", 0},
      {u"FanPhysicallyFailed", 0},
      {u"FanHotPlug", -1},
      {u"FanRedCapable", -1},
      {u"FanRedGroupId", 1},
      {u"FanMinReqForRedundancy", 0},
      {u"FanMinReqToRun", 2},  // redundancy word 0x1041
      {u"FanSharedGroupingCapable", -1},
      {u"FanSharedRedGroupId", 2},
      {u"FanSharedMinReqForRedundancy", 1},
      {u"FanSharedMinReqToRun", 1},  // 0x0883
      {u"FanBlockRedundancy", -1},
      {u"FanBlockPhysicallyDegraded", 0}};
  for (const auto& [name, value] : values)
    EXPECT_EQ(Number(one, name), value) << std::string(name, name + 12);
  // Status 0x27: present, failed, redundant, degraded.
  EXPECT_EQ(Number(fans[1], u"FanRedundant"), -1);
  // 0x27 is bits 0, 1, 2 and 5, and failed is bit 1. Fan 1, whose status is only 0x0001, shows all
  // of these but present as false.
  EXPECT_EQ(Number(fans[1], u"FanPhysicallyFailed"), -1);
  EXPECT_EQ(Number(fans[1], u"FanBlockPhysicallyDegraded"), -1);
  // This fan's capability word is 0, so hot plug is false even though its status has several bits
  // set.
  EXPECT_EQ(Number(fans[1], u"FanHotPlug"), 0);

  // The records and the valid byte are still there. A highest index of 0 alone is enough to leave
  // no instances.
  g_HealthEngine.fanHeader.highestIndex = 0;
  EXPECT_TRUE(Enumerate(NewFanInfo).empty());
}

// Unlike fans, sensors are numbered by table position plus one. The second sensor has index 5 but
// must appear as number 2.
TEST_F(HealthClassesTest, TemperatureInstancesNumberTheSensorsNotTheirIndexes) {
  TableHeader3& h = g_HealthEngine.thermalHeader;
  h.count = 2;
  h.valid = 1;
  ThermalSensorRecord* t = g_HealthEngine.thermals;
  t[0].header.index = 1;
  // Bits 0 and 1, present and failed, with the same meaning as in the fan status.
  t[0].header.status = 0x0003;
  t[0].header.location = 0x0042;  // code 2
  t[0].header.policy = 0x0026;    // graceful, blow-out, immediate power-off
  t[0].temperature = 31;
  t[0].threshold = 70;
  // Any nonzero value has to come out as true: the stored 3 is expected as -1 and not as 3.
  t[0].overThreshold = 3;
  t[1].header.index = 5;
  t[1].header.status = 0x0001;
  // The value is passed through as 255. The class neither hides the sensor nor turns the reading
  // into null.
  t[1].temperature = 255;  // not read yet
  t[1].threshold = 85;
  const auto& temps = Enumerate(NewTempSensorInfo);
  ASSERT_EQ(temps.size(), 2u);
  EXPECT_EQ(Text(temps[0], u"InstanceName"), u"KvtHealthWMI:TempSensorInfo:1");
  const std::pair<const char16_t*, long> first[] = {{u"TempChassis", 0},
                                                    {u"TempNumber", 1},
                                                    {u"TempPresent", -1},
                                                    {u"TempLocale", 2},
                                                    {u"TempCelsius", 31},
                                                    {u"TempThreshold", 70},
                                                    {u"TempOverThreshold", -1},
                                                    {u"TempPhysicallyFailed", -1},
                                                    {u"TempShutdownGracefully", -1},
                                                    {u"TempBlowout", -1},
                                                    {u"TempImmediatePowerOff", -1}};
  for (const auto& [name, value] : first)
    EXPECT_EQ(Number(temps[0], name), value) << std::string(name, name + 12);
  EXPECT_EQ(Text(temps[1], u"InstanceName"), u"KvtHealthWMI:TempSensorInfo:2");
  // The number matches the one in the instance name, not the record's index 5.
  EXPECT_EQ(Number(temps[1], u"TempNumber"), 2);
  EXPECT_EQ(Number(temps[1], u"TempCelsius"), 255);
  EXPECT_EQ(Number(temps[1], u"TempThreshold"), 85);
  // This record's over-threshold and policy fields were left at zero by SetUp, so both flags are
  // false. The result does not come from comparing 255 with the threshold of 85.
  EXPECT_EQ(Number(temps[1], u"TempOverThreshold"), 0);
  EXPECT_EQ(Number(temps[1], u"TempShutdownGracefully"), 0);

  // A count beyond the table's 64 entries ends at its last position.
  h.count = 70;
  // Gives each table entry an index of its own, 1 to 64, so the entries not set above count as
  // sensors too.
  for (int i = 0; i < kThermalSensors; ++i) t[i].header.index = static_cast<BYTE>(i + 1);
  EXPECT_EQ(Enumerate(NewTempSensorInfo).size(), 64u);
}

// Three supplies separate the two conditions for the register properties: the first has the power
// reading and the link, the second only the link, the third only the power reading. Only the first
// may show register contents.
TEST_F(HealthClassesTest, SupplyRegistersExistOnlyForMeteredSuppliesWithAnI2cLink) {
  PowerSupplyTableHeader& h = g_HealthEngine.supplyHeader;
  h.count = 3;
  h.valid = 1;
  h.highestIndex = 3;
  PowerSupplyRecord* s = g_HealthEngine.supplies;
  // Bit 1 is the one that marks a metered supply: it is set for the first and third. Bit 0 goes
  // with hot plug.
  const WORD capabilities[3] = {0x0003, 0x0001, 0x0002};
  const BYTE links[3] = {1, 1, 0};
  for (int i = 0; i < 3; ++i) {
    s[i].header.index = static_cast<BYTE>(i + 1);
    // Bits 0 and 2: present and redundant, not failed.
    s[i].header.status = 0x0005;
    s[i].header.redundancy = 0x1041;
    s[i].capabilities = capabilities[i];
    // All bits set, to be read as 65535 and not as -1: the word has to be widened without its
    // sign.
    s[i].registerA = 0xFFFF;
    s[i].registerB = 0x1234;
    // Differs by supply, 250000 to 250002, so a value taken from the wrong record would show.
    s[i].powerMilliwatts = 250000u + i;
    s[i].alertDetail = 7;
    // The link is kept in a separate table, matched to the supply record by position.
    g_HealthEngine.supplyElements[i].i2cLink = links[i];
  }
  const auto& supplies = Enumerate(NewPowerSupplyInfo);
  ASSERT_EQ(supplies.size(), 3u);
  IWbemClassObject* first = supplies[0];
  EXPECT_EQ(Text(first, u"InstanceName"), u"KvtHealthWMI:PowerSupplyInfo:1");
  // The redundancy word 0x1041 splits as it does for fans: capable, group 1, 0 for redundancy and
  // 2 to run. The supported number and the maximum ID come from the table header, not from the
  // record.
  const std::pair<const char16_t*, long> values[] = {
      {u"PowerSupplyNumber", 1},
      {u"NumPowerSuppliesSupportedByChassis", 3},
      {u"PowerSupplyPresent", -1},
      {u"PowerSupplyIsRedundant", -1},
      {u"MaximumPowerSupplyID", 3},
      {u"PowerSupplyIsHotPlug", -1},
      {u"PowerSupplyIsPowerMetered", -1},
      {u"PowerSupplyFailed", 0},
      {u"PowerSupplyRedCapable", -1},
      {u"PowerSupplyRedGroupId", 1},
      {u"PowerSupplyMinReqForRedundancy", 0},
      {u"PowerSupplyMinReqToRun", 2},
      {u"PowerSupplyMilliPower", 250000},
      {u"PowerSupplyHasErrorWarningRegisters", -1},
      {u"PowerSupplyShutdownRegisterContents", 65535},
      {u"PowerSupplyWarningRegisterContents", 0x1234},
      {u"PowerSupplyFailureReason", 7}};
  for (const auto& [name, value] : values)
    EXPECT_EQ(Number(first, name), value) << std::string(name + 11, name + 24);
  EXPECT_EQ(Type(first, u"PowerSupplyShutdownRegisterContents"), VT_I4);

  // Without a power reading; metered but without a link.
  for (IWbemClassObject* other : {supplies[1], supplies[2]}) {
    // Null, not false: a supply that lacks either condition leaves all three properties unset,
    // including the flag that says whether registers exist.
    EXPECT_EQ(Type(other, u"PowerSupplyHasErrorWarningRegisters"), kNull);
    EXPECT_EQ(Type(other, u"PowerSupplyShutdownRegisterContents"), kNull);
    EXPECT_EQ(Type(other, u"PowerSupplyWarningRegisterContents"), kNull);
    EXPECT_EQ(Number(other, u"PowerSupplyFailureReason"), 7);  // later flags still put
    EXPECT_EQ(Number(other, u"MaximumPowerSupplyID"), 3);
    EXPECT_EQ(Number(other, u"NumPowerSuppliesSupportedByChassis"), 3);
  }
  EXPECT_EQ(Number(supplies[2], u"PowerSupplyNumber"), 3);
}

// The table has room for one meter, so instance 1 is served from position 0 whatever index the
// record carries and whatever the count says.
TEST_F(HealthClassesTest, ThePowerMeterHasOneInstanceWithItsReading) {
  g_HealthEngine.powerMeterHeader.count = 1;
  g_HealthEngine.powerMeterHeader.valid = 1;
  g_HealthEngine.powerMeter.header.index = 9;  // not 1: position 0 serves instance 1
  g_HealthEngine.powerMeter.reading = 345;
  ASSERT_EQ(Enumerate(NewPowerMeterInfo).size(), 1u);
  EXPECT_EQ(Text(requests_.instances[0], u"InstanceName"), u"KvtHealthWMI:PowerMeterInfo:1");
  EXPECT_EQ(Number(requests_.instances[0], u"PowerMeterReading"), 345);
  // The count claims more than the table holds, and the enumeration still ends after one instance.
  g_HealthEngine.powerMeterHeader.count = 2;  // a second meter has no entry
  EXPECT_EQ(Enumerate(NewPowerMeterInfo).size(), 1u);
}

// Goes through WMI instead of calling the class directly. It shows that the class name in a path
// matches in either case, while the key value must match exactly.
TEST_F(HealthClassesTest, TheRegisteredProviderServesTheClassesByKeyWithItsCase) {
  g_HealthEngine.fanHeader.valid = 1;
  g_HealthEngine.fanHeader.highestIndex = 4;
  PutFan(0, 1, 1, 0, 0, 0);
  PutFan(1, 2, 1, 0, 0, 0);
  PutFan(2, 4, 1, 0, 0, 0);
  // Everything the provider serves is set up before it is registered, so its first request already
  // sees the fans.
  registrar_.Start(kHealthDataClasses);
  IWbemClassObject* fan = nullptr;
  // Lower-case class name with the exact key: the fan is found. Its index 4 lies beyond the number
  // of fans, so the key is matched by index here as well.
  ASSERT_EQ(GetPath(u"faninfo.InstanceName=\"KvtHealthWMI:FanInfo:4\"", &fan), S_OK);
  ASSERT_NE(fan, nullptr);
  EXPECT_EQ(Number(fan, u"FanIndex"), 4);
  fan->Release();
  // Only the case of the key differs from the request above, and that alone makes it not found.
  EXPECT_EQ(GetPath(u"FanInfo.InstanceName=\"kvthealthwmi:faninfo:4\"", &fan), WBEM_E_NOT_FOUND);
  // Index 3 is the gap in the table and below the highest index, so it must be reported as missing
  // and not as an empty fan.
  EXPECT_EQ(GetPath(u"FanInfo.InstanceName=\"KvtHealthWMI:FanInfo:3\"", &fan), WBEM_E_NOT_FOUND);
  IWbemClassObject* version = nullptr;
  // The version class needs no table data, so it is served by key even with an engine that never
  // started.
  ASSERT_EQ(GetPath(u"DriverVersion.InstanceName=\"KvtHealthWMI:DriverVersion:1\"", &version),
            S_OK);
  EXPECT_EQ(Number(version, u"DriverMinorVersion"), 9);
  version->Release();
}

}  // namespace
