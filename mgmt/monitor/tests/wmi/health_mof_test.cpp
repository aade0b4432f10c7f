// The health provider's MOF compiled into a machine's repository: its classes, their types and
// methods, the registrations, and what deleting the two base classes leaves.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/machine/machine.h"
#include "sim/standins/mof_compiler.h"
#include "sim/standins/wmi.h"
#include "sim/testing/machine_folder.h"

namespace {

namespace wmi = sim::wmi;

// The values are WMI's CIMTYPE codes. 0x2000 is the array flag, so a uint8 array reads 0x2000 | 17
// = 0x2011.
constexpr uint32_t kString = 8, kBoolean = 11, kUint8 = 17, kUint16 = 18, kUint32 = 19,
                   kUint8Array = 0x2000 | 17;

// gtest builds a new fixture for each test, so the folder is opened and the MOF compiled again
// before every body. The last test deletes classes and relies on this to leave the others alone.
class HealthMofTest : public ::testing::Test {
 protected:
  // The folder is opened before the compile, which writes into the machine that is current at that
  // moment. A failed compile ends SetUp with a fatal failure, so gtest skips the test body; the
  // message gives the MOF line and the compiler's error.
  void SetUp() override {
    folder_.Open("healthmof", simtest::MachineDescription());
    std::ifstream in(HEALTH_MOF_FILE);
    std::stringstream text;
    text << in.rdbuf();
    sim::mof::CompileResult r = sim::mof::Compile(sim::Machine::Current(), text.str(), "");
    ASSERT_TRUE(r.ok) << r.line << ": " << r.error;
  }
  static sim::WmiService& Wmi() { return sim::Machine::Current().Get<sim::WmiService>(); }
  // EXPECT is used because gtest's ASSERT macros need a function returning void. When the class is
  // missing the test goes on with an empty definition, so callers check a list's size with ASSERT
  // before indexing into it.
  static wmi::ClassDefinition Class(const char* name) {
    wmi::ClassDefinition c;
    EXPECT_EQ(Wmi().GetClass("root\\WMI", name, &c), wmi::kOk) << name;
    return c;
  }
  // Returns 0 for a property the class lacks. None of the type constants is 0, so a missing
  // property fails the comparison just as a wrong type does.
  static uint32_t TypeOf(const wmi::ClassDefinition& c, const char* name) {
    const wmi::Property* p = wmi::FindProperty(c.properties, name);
    return p != nullptr ? p->type : 0;
  }

  simtest::MachineFolder folder_;
};

// The 14 classes expected to have InstanceName as their key. The last test expects them all gone
// once both base classes are deleted.
const char* const kInstanceClasses[] = {
    "WDRInfo",         "BMCDeviceInfo", "BMCLanParametersInfo", "DataStoreStatus", "DriverVersion",
    "FanInfo",         "EVLInfo",       "MemoryBoardInfo",      "MemoryDIMMInfo",  "PowerMeterInfo",
    "PowerSupplyInfo", "ResMemInfo",    "TempSensorInfo",       "UIDLightInfo"};
const char* const kEventClasses[] = {"Kvt_FanEvent",
                                     "Kvt_PowerSupplyEvent",
                                     "Kvt_EVLUpdatedEvent",
                                     "Kvt_TempSensorFailureEvent",
                                     "Kvt_WDRStateChangeEvent",
                                     "Kvt_UIDStateChangeEvent",
                                     "Kvt_MemoryBoardEvent",
                                     "Kvt_MemoryDIMMFailureEvent",
                                     "Kvt_ECCThresholdEvent",
                                     "Kvt_InitCompleteEvent"};

// The key is compared for the instance classes alone; for the event classes the test checks just
// the types of InstanceName and Active. Failures are not fatal, so one run reports every class
// that differs.
TEST_F(HealthMofTest, InstanceAndEventClassesCarryTheKeyAndTheirTypes) {
  for (const char* name : kInstanceClasses) {
    wmi::ClassDefinition c = Class(name);
    EXPECT_EQ(c.key, "InstanceName") << name;
    EXPECT_EQ(TypeOf(c, "InstanceName"), kString) << name;
    EXPECT_EQ(TypeOf(c, "Active"), kBoolean) << name;
  }
  for (const char* name : kEventClasses) {
    wmi::ClassDefinition c = Class(name);
    EXPECT_EQ(TypeOf(c, "InstanceName"), kString) << name;
    EXPECT_EQ(TypeOf(c, "Active"), kBoolean) << name;
  }
  // Types as the classes list them: a sample of each kind.
  struct Case {
    // A row needs the class as well as the property, since the same name can have two types:
    // WDRTimeOut is a uint8 in WDRInfo and a uint32 in Kvt_WDRStateChangeEvent.
    const char* cls;
    const char* property;
    uint32_t type;
  } cases[] = {
      {"WDRInfo", "WDRTimeOut", kUint8},
      {"Kvt_WDRStateChangeEvent", "WDRTimeOut", kUint32},
      {"BMCDeviceInfo", "BmcManufacturerId", kUint8Array},
      {"BMCDeviceInfo", "BmcDeviceAvailable", kBoolean},
      {"DriverVersion", "DriverMajorVersion", kUint16},
      {"DriverVersion", "DriverName", kString},
      {"FanInfo", "FanBlockPhysicallyDegraded", kBoolean},
      {"EVLInfo", "EVLSize", kUint32},
      {"EVLInfo", "EVLData", kUint8Array},
      {"MemoryDIMMInfo", "spd", kUint8Array},
      {"MemoryBoardInfo", "partName", kUint8Array},
      {"PowerSupplyInfo", "PowerSupplyShutdownRegisterContents", kUint16},
      {"PowerSupplyInfo", "PowerSupplyMilliPower", kUint32},
      {"ResMemInfo", "NumberCPUs", kUint32},
      {"ResMemInfo", "VemloLockstep", kBoolean},
      {"TempSensorInfo", "TempCelsius", kUint8},
      {"UIDLightInfo", "UIDLightState", kUint8},
      {"Kvt_FanEvent", "FanEventType", kUint8},
      {"Kvt_MemoryDIMMFailureEvent", "CPUNumber", kUint8},
      {"Kvt_InitCompleteEvent", "InitCompleteHealthTotal", kBoolean},
      {"Kvt_ECCThresholdEvent", "ReachedWarrantyThreshold", kBoolean},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TypeOf(Class(c.cls), c.property), c.type) << c.cls << "." << c.property;
  // Property counts with InstanceName and Active.
  EXPECT_EQ(Class("BMCDeviceInfo").properties.size(), 21u);
  // The size takes in the two common properties, so 21 here means 19 of the class's own. Adding or
  // removing a property in the MOF has to be matched in these numbers.
  EXPECT_EQ(Class("FanInfo").properties.size(), 21u);
  EXPECT_EQ(Class("MemoryDIMMInfo").properties.size(), 21u);
  EXPECT_EQ(Class("PowerSupplyInfo").properties.size(), 19u);
  EXPECT_EQ(Class("ResMemInfo").properties.size(), 53u);
  EXPECT_EQ(Class("TempSensorInfo").properties.size(), 13u);
  EXPECT_EQ(Class("Kvt_FanEvent").properties.size(), 22u);
  EXPECT_EQ(Class("Kvt_InitCompleteEvent").properties.size(), 16u);
}

// Both directions are covered: the other 12 instance classes must have an empty method list, and
// the two exceptions must have exactly the methods and leading parameters named here.
TEST_F(HealthMofTest, OnlyTheLightAndTheLogHaveMethods) {
  for (const char* name : kInstanceClasses) {
    const std::string cls = name;
    // Skipped here because their methods are checked one by one below.
    if (cls == "EVLInfo" || cls == "UIDLightInfo") continue;
    EXPECT_TRUE(Class(name).methods.empty()) << name;
  }
  wmi::ClassDefinition light = Class("UIDLightInfo");
  // Fatal on a mismatch, because the next lines index into the list and would read past its end.
  ASSERT_EQ(light.methods.size(), 1u);
  EXPECT_EQ(light.methods[0].name, "SetUIDState");
  ASSERT_EQ(light.methods[0].in.size(), 1u);
  EXPECT_EQ(light.methods[0].in[0].name, "UIDLightNewState");
  EXPECT_EQ(light.methods[0].in[0].type, kUint8);
  ASSERT_EQ(light.methods[0].out.size(), 1u);
  EXPECT_EQ(light.methods[0].out[0].name, "UIDLightResultState");
  wmi::ClassDefinition log = Class("EVLInfo");
  ASSERT_EQ(log.methods.size(), 2u);
  // Methods are compared by position, so ClearEVL has to come before RepairRecord in the
  // definition; swapping them fails the test even with the same contents.
  EXPECT_EQ(log.methods[0].name, "ClearEVL");
  EXPECT_EQ(log.methods[0].in[0].name, "AdminNote");
  EXPECT_EQ(log.methods[0].in[0].type, kString);
  EXPECT_EQ(log.methods[1].name, "RepairRecord");
  EXPECT_EQ(log.methods[1].in[0].name, "RecordId");
  EXPECT_EQ(log.methods[1].in[0].type, kUint32);
  EXPECT_TRUE(log.methods[1].out.empty());
}

// The order matters: registrations and the FanInfo enumeration are checked while the classes still
// exist, and the deletions come last.
TEST_F(HealthMofTest, TheProvidersAreRegisteredAndTheBaseClassesTakeTheirClassesAlong) {
  std::vector<wmi::Properties> providers;
  ASSERT_EQ(Wmi().EnumerateInstances("root\\WMI", "__Win32Provider", nullptr, &providers),
            wmi::kOk);
  std::vector<std::string> names;
  for (const wmi::Properties& p : providers)
    names.push_back(std::get<std::string>(wmi::FindProperty(p, "Name")->value));
  // Vector equality compares order too, so the three providers must be enumerated in this
  // sequence.
  EXPECT_EQ(names, (std::vector<std::string>{"KvtHealthWmiProvider", "KvtHealthWmi_DataProvider",
                                             "KvtHealthWmi_EventProvider"}));
  // Two instances of each of the three kinds make six registrations in all. The result vector is
  // declared inside the loop, so one kind's instances do not add to the next count.
  for (const char* registration : {"__InstanceProviderRegistration", "__MethodProviderRegistration",
                                   "__EventProviderRegistration"}) {
    std::vector<wmi::Properties> found;
    ASSERT_EQ(Wmi().EnumerateInstances("root\\WMI", registration, nullptr, &found), wmi::kOk);
    EXPECT_EQ(found.size(), 2u) << registration;
  }
  // No process holds the provider: its classes cannot be enumerated.
  std::vector<wmi::Properties> fans;
  // 0x80041013 is WBEM_E_PROVIDER_LOAD_FAILURE. The class is known to the repository, so the
  // answer differs from the kNotFound expected after the deletions.
  EXPECT_EQ(Wmi().EnumerateInstances("root\\WMI", "FanInfo", nullptr, &fans), 0x80041013u);
  // Just the two bases are named; the loops below then show that the classes derived from them
  // went too. A class moved out from under its base in the MOF would survive and fail there.
  EXPECT_EQ(Wmi().DeleteClass("root\\WMI", "Kvt_Health"), wmi::kOk);
  EXPECT_EQ(Wmi().DeleteClass("root\\WMI", "Kvt_HealthEvent"), wmi::kOk);
  // The definition is not wanted, so a null pointer is passed and the status alone is compared.
  for (const char* name : kInstanceClasses)
    EXPECT_EQ(Wmi().GetClass("root\\WMI", name, nullptr), wmi::kNotFound) << name;
  for (const char* name : kEventClasses)
    EXPECT_EQ(Wmi().GetClass("root\\WMI", name, nullptr), wmi::kNotFound) << name;
}

}  // namespace
