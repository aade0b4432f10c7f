// The health provider's custom actions, run by the installer's custom-action host on a machine
// whose WMI repository they fill and empty.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <windows.h>

#include "sim/machine/machine.h"
#include "sim/machine/paths.h"
#include "sim/machine/services.h"
#include "sim/standins/msi_host.h"
#include "sim/standins/wmi.h"
#include "sim/testing/machine_folder.h"

namespace fs = std::filesystem;

namespace {

// The provider's MOF file as the monitor service's package carries it: the provider, its data
// and event providers with their registrations, the two base classes and classes derived from
// them.
const char kHealthMof[] = R"(// health provider
#pragma namespace("\\\\.\\root\\wmi")
#pragma autorecover

instance of __Win32Provider as $Main {
  Name = "KvtHealthWmiProvider";
  CLSID = "{5A3C8D21-7E44-4B0A-9C61-2F0D1E6B7A10}";
  HostingModel = "Decoupled:Com";
};
instance of __Win32Provider as $Data { Name = "KvtHealthWmi_DataProvider"; };
instance of __Win32Provider as $Events { Name = "KvtHealthWmi_EventProvider"; };
instance of __InstanceProviderRegistration {
  provider = $Main; SupportsGet = TRUE; SupportsEnumeration = TRUE;
};
instance of __InstanceProviderRegistration { provider = $Data; SupportsGet = TRUE; };
instance of __MethodProviderRegistration { provider = $Main; };
instance of __MethodProviderRegistration { provider = $Data; };
instance of __EventProviderRegistration {
  provider = $Events;
  EventQueryList = {"select * from Kvt_HealthEvent"};
};

[dynamic, provider("KvtHealthWmiProvider"), abstract]
class Kvt_Health {
  [key, read] string InstanceName;
  [read] boolean Active;
};
[dynamic, provider("KvtHealthWmiProvider")]
class Kvt_HealthFan : Kvt_Health {
  [read] uint32 Speed;
  [implemented] void SetUid([in] boolean On);
};
class Kvt_HealthEvent : WMIEvent {
  [key] string InstanceName;
  uint32 Severity;
};
class Kvt_HealthPowerEvent : Kvt_HealthEvent { string Text; };
)";

// Another maker's provider in the same namespace, which the removal must keep.
const char kOtherMof[] = R"(#pragma namespace("\\\\.\\root\\wmi")
instance of __Win32Provider as $P { Name = "OtherVendorProvider"; };
instance of __InstanceProviderRegistration { provider = $P; SupportsGet = TRUE; };
instance of __EventProviderRegistration { provider = $P; };
class Other_Sensor { [key] string Name; uint32 Value; };
instance of Other_Sensor { Name = "inlet"; Value = 21; };
)";

// Gives each test a fresh machine holding the built custom-action library and two MOF files. Run
// and Compile go through the installer host, as the package would, while Values and ClassExists
// read the WMI repository directly. A check therefore does not depend on the client code under
// test, and still works after StopWmi.
class CustomActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_.Open("mgmt-ca", simtest::MachineDescription().VirtualClock());
    library_ = InstallFile("C:\\Program Files\\Kavrel\\wnxekon3ca.dll", ReadHost(CA_MODULE));
    InstallFile("C:\\Program Files\\Kavrel\\health.mof", kHealthMof);
    InstallFile("C:\\Program Files\\Kavrel\\other.mof", kOtherMof);
  }

  // A path that cannot be opened yields an empty string, not an error; the trouble then shows when
  // Run fails to load the library.
  static std::string ReadHost(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Maps the Windows path to its place on the host and writes there in binary mode, so the
  // library's bytes stay unchanged. It returns the Windows path, the form that the action host and
  // MOFFILE use.
  std::string InstallFile(const std::string& windows_path, const std::string& contents) {
    auto host = sim::MapWindowsPath(sim::Machine::Current(), windows_path);
    fs::create_directories(fs::path(*host).parent_path());
    std::ofstream(*host, std::ios::binary) << contents;
    return windows_path;
  }

  uint32_t Run(const char* action, const sim::msi::PropertyMap& properties = {}) {
    // Whether the action ran is checked apart from its result, so a library that fails to load is
    // not mistaken for an action that returned 1.
    sim::msi::ActionRun run = sim::msi::RunCustomAction(library_, action, properties);
    EXPECT_TRUE(run.ran) << run.error;
    return run.result;
  }

  // Takes a bare file name in the folder that SetUp filled; tests that need another path or no
  // property at all call Run themselves.
  uint32_t Compile(const char* file) {
    return Run("CompileMOF", {{"MOFFILE", std::string("C:\\Program Files\\Kavrel\\") + file}});
  }

  sim::WmiService& Wmi() { return sim::Machine::Current().Get<sim::WmiService>(); }

  // The texts of one property of every instance of a class in root\wmi.
  std::vector<std::string> Values(const char* class_name, const char* property) {
    std::vector<sim::wmi::Properties> instances;
    // A class without instances must still enumerate with status 0, so an empty list means none
    // are left and not that the query failed.
    EXPECT_EQ(Wmi().EnumerateInstances("root\\wmi", class_name, nullptr, &instances), 0u);
    std::vector<std::string> values;
    for (const auto& instance : instances) {
      const sim::wmi::Property* p = sim::wmi::FindProperty(instance, property);
      const std::string* text = p ? std::get_if<std::string>(&p->value) : nullptr;
      // A missing or non-text property keeps its place as "(none)", so the number of values stays
      // the number of instances.
      values.push_back(text ? *text : "(none)");
    }
    return values;
  }

  bool ClassExists(const char* name) { return Wmi().GetClass("root\\wmi", name, nullptr) == 0; }

  // Reports the stopped state for Winmgmt straight to the service manager; the repository's
  // contents stay as they were.
  void StopWmi() {
    sim::ServiceStatus stopped;
    stopped.state = sim::kServiceStopped;
    sim::Machine::Current().Get<sim::ServiceManager>().ReportStatus("Winmgmt", stopped);
  }

  simtest::MachineFolder machine_;
  std::string library_;
};

using Strings = std::vector<std::string>;

TEST_F(CustomActionTest, CompileThenRemoveLeavesNoneOfTheProvidersNamesAndKeepsAnother) {
  // Compiled first, so the other maker's entries head each list; the expected values follow the
  // order of storing.
  ASSERT_EQ(Compile("other.mof"), 0u);
  ASSERT_EQ(Compile("health.mof"), 0u);
  EXPECT_EQ(Values("__Win32Provider", "Name"),
            (Strings{"OtherVendorProvider", "KvtHealthWmiProvider", "KvtHealthWmi_DataProvider",
                     "KvtHealthWmi_EventProvider"}));
  // The aliases $P, $Main and $Data are stored as relative paths, the form in which the removal
  // has to find the names.
  EXPECT_EQ(Values("__InstanceProviderRegistration", "provider"),
            (Strings{"__Win32Provider.Name=\"OtherVendorProvider\"",
                     "__Win32Provider.Name=\"KvtHealthWmiProvider\"",
                     "__Win32Provider.Name=\"KvtHealthWmi_DataProvider\""}));
  // One of the two belongs to the other provider and one to $Events.
  EXPECT_EQ(Values("__EventProviderRegistration", "provider").size(), 2u);
  // Both belong to the health provider, which is why this list is empty after the removal while
  // the others keep one entry.
  EXPECT_EQ(Values("__MethodProviderRegistration", "provider").size(), 2u);
  for (const char* name :
       {"Kvt_Health", "Kvt_HealthFan", "Kvt_HealthEvent", "Kvt_HealthPowerEvent", "Other_Sensor"})
    EXPECT_TRUE(ClassExists(name)) << name;

  EXPECT_EQ(Run("UninstallMOF"), 0u);

  // Equality with a single entry checks both sides at once: the three health providers are gone
  // and the other one is kept.
  EXPECT_EQ(Values("__Win32Provider", "Name"), Strings{"OtherVendorProvider"});
  EXPECT_EQ(Values("__InstanceProviderRegistration", "provider"),
            Strings{"__Win32Provider.Name=\"OtherVendorProvider\""});
  EXPECT_EQ(Values("__EventProviderRegistration", "provider"),
            Strings{"__Win32Provider.Name=\"OtherVendorProvider\""});
  EXPECT_TRUE(Values("__MethodProviderRegistration", "provider").empty());
  // The base classes go with the classes derived from them.
  for (const char* name :
       {"Kvt_Health", "Kvt_HealthFan", "Kvt_HealthEvent", "Kvt_HealthPowerEvent"})
    EXPECT_FALSE(ClassExists(name)) << name;
  EXPECT_TRUE(ClassExists("Other_Sensor"));
  EXPECT_EQ(Values("Other_Sensor", "Name"), Strings{"inlet"});

  // A second removal finds nothing to do and still succeeds.
  EXPECT_EQ(Run("UninstallMOF"), 0u);
  EXPECT_EQ(Values("__Win32Provider", "Name"), Strings{"OtherVendorProvider"});
}

// The first name contains two listed names, so the removal asks twice for the same instance to be
// deleted; the second request finds nothing and its result is ignored. The second name, "Kvt", is
// only a part of the listed names and must stay, because the search looks for a listed name inside
// the stored one and not the reverse.
TEST_F(CustomActionTest, ANameHoldingTwoListedNamesIsRemovedOnce) {
  InstallFile("C:\\Program Files\\Kavrel\\both.mof",
              "#pragma namespace(\"root\\\\wmi\")\n"
              "instance of __Win32Provider { Name = "
              "\"KvtHealthWmiProvider.KvtHealthWmi_DataProvider\"; };\n"
              "instance of __Win32Provider { Name = \"Kvt\"; };\n");
  ASSERT_EQ(Compile("both.mof"), 0u);
  EXPECT_EQ(Run("UninstallMOF"), 0u);
  EXPECT_EQ(Values("__Win32Provider", "Name"), Strings{"Kvt"});
}

// Result 1 is kept for a MOFFILE that cannot be read. Once the property has been read, an empty
// path, a missing file or text that does not compile still gives 0, since the compiler's status is
// not passed on.
TEST_F(CustomActionTest, TheMofFilePropertyDecidesTheResult) {
  struct Case {
    const char* what;
    sim::msi::PropertyMap properties;
    uint32_t result;
  } cases[] = {
      {"absent", {{"OTHER", "C:\\Program Files\\Kavrel\\health.mof"}}, 1},
      {"empty", {{"MOFFILE", ""}}, 0},
      {"missing file", {{"MOFFILE", "C:\\Program Files\\Kavrel\\none.mof"}}, 0},
      {"a text that is no MOF", {{"MOFFILE", "C:\\Program Files\\Kavrel\\wnxekon3ca.dll"}}, 0},
  };
  // The cases share one machine, so the checks after each also show that no earlier case left a
  // class or provider behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Run("CompileMOF", c.properties), c.result);
    EXPECT_FALSE(ClassExists("Kvt_Health"));
    EXPECT_TRUE(Values("__Win32Provider", "Name").empty());
  }
}

// Each removal step gives up when its connection fails, and CompileMOF ignores a compile that
// fails, so both return 0. The health file is compiled beforehand so that an unwanted deletion
// would show.
TEST_F(CustomActionTest, WithTheWmiServiceStoppedNothingChangesAndTheActionsSucceed) {
  ASSERT_EQ(Compile("health.mof"), 0u);
  StopWmi();
  EXPECT_EQ(Run("UninstallMOF"), 0u);
  EXPECT_EQ(Run("CompileMOF", {{"MOFFILE", "C:\\Program Files\\Kavrel\\other.mof"}}), 0u);
  // The repository still holds what the first compile stored, and nothing more.
  EXPECT_EQ(
      Values("__Win32Provider", "Name"),
      (Strings{"KvtHealthWmiProvider", "KvtHealthWmi_DataProvider", "KvtHealthWmi_EventProvider"}));
  EXPECT_TRUE(ClassExists("Kvt_Health"));
  // Its absence shows that the second compile stored nothing, although the action reported
  // success.
  EXPECT_FALSE(ClassExists("Other_Sensor"));
}

TEST_F(CustomActionTest, CompileKeepsTheDefaultAuthenticationLevelAndTheRecoveryList) {
  ASSERT_EQ(Compile("health.mof"), 0u);
  // RPC_C_AUTHN_LEVEL_DEFAULT is 0; RPC_C_AUTHN_LEVEL_NONE (1) would leave the calls to the WMI
  // service unauthenticated.
  EXPECT_EQ(Wmi().LastClientAuthenticationLevel(), 0u);
  // Option 0x10: the file does not join the repository's automatic recovery list.
  HKEY key = nullptr;
  LSTATUS opened =
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Wbem\\CIMOM", 0, KEY_READ, &key);
  // A missing key passes as well, for then there is no recovery list. Where the key exists, the
  // value itself must be absent.
  if (opened == ERROR_SUCCESS) {
    EXPECT_NE(RegQueryValueExW(key, u"Autorecover MOFs", nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
}

// Starts from a filled repository, because a step that wrongly removed something would go
// unnoticed on an empty one. The count of 3 is the number of __Win32Provider instances in the
// health file.
TEST_F(CustomActionTest, TheSequenceStepsDoNothing) {
  ASSERT_EQ(Compile("health.mof"), 0u);
  for (const char* action : {"PreInstall", "PostInstall", "PreUninstall", "PostUninstall"}) {
    SCOPED_TRACE(action);
    EXPECT_EQ(Run(action), 0u);
    EXPECT_EQ(Values("__Win32Provider", "Name").size(), 3u);
  }
}

}  // namespace
