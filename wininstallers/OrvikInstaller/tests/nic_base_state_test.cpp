// The base component's installed state and pending removal by the INF's service, and the present
// device records with the driver installed on each device.
#include "nic_fixture.h"

namespace {

using namespace nictest;

// The service entry makes orvsvc a demand-start kernel driver in the drivers folder. The tests
// only write this text as a package file and register the service separately, so they can have the
// INF name a service that does not exist yet.
const char kInf[] =
    "[Version]\r\nSignature = \"$Windows NT$\"\r\nClass = Net\r\n"
    "ClassGUID = {4d36e972-e325-11ce-bfc1-08002be10318}\r\n"
    "[Install.Services]\r\nAddService = orvsvc, 2, orvsvc.service\r\n"
    "[orvsvc.service]\r\nServiceType = 1\r\nStartType = 3\r\nErrorControl = 1\r\n"
    "ServiceBinary = %12%\\orvsvc.sys\r\n";

// Device node of the service's legacy driver. The tests write StatusFlags 0x40008 here to make the
// service look marked for deletion, and delete the key to take that back.
const char kLegacyDevice[] = "HKLM\\System\\CurrentControlSet\\Enum\\Root\\LEGACY_ORVSVC\\0000";

// A component whose install file named a service.
class NamedServiceComponent : public CBaseComponent {
 public:
  // Sets the protected base member directly, so that no install file has to be written and parsed.
  void SetServiceName(const char16_t* name) { service_name_ = name; }
};

class NicBaseStateTest : public NicTest {
 protected:
  // The first adapter has a miniport and so a driver, the second has neither, which gives the
  // device records both cases.
  void SetUp() override { Open({k10G, kOther}); }
  // Registers the service without starting it. Demand start is stored as Start = 3, the value the
  // first test changes and later puts back.
  void CreateService(const char16_t* name) {
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service =
        CreateServiceW(scm, name, name, SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                       SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, u"System32\\drivers\\orvsvc.sys",
                       nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(service, nullptr);
    CloseServiceHandle(service);
    CloseServiceHandle(scm);
  }
  std::string ServiceKey(const std::string& name) {
    return "HKLM\\System\\CurrentControlSet\\Services\\" + name;
  }
};

TEST_F(NicBaseStateTest, InstalledByTheInfsService) {
  NamedServiceComponent component;
  component.SetSwKeyPath(u"C:\\pkg\\version.dll");
  // No INF: the version key file decides.
  component.SetInfFile(u"missing.inf", INF_TYPE_LEGACY);
  // The key file does not exist yet, so the fallback answers 0 first and 1 once the file is
  // written.
  EXPECT_EQ(component.IsInstalled(), 0);
  WriteFile("C:\\pkg\\version.dll", "v");
  EXPECT_EQ(component.IsInstalled(), 1);

  WriteFile("C:\\pkg\\orv.inf", kInf);
  component.SetInfFile(u"orv.inf", INF_TYPE_LEGACY);
  EXPECT_EQ(component.IsInstalled(), 0) << "the INF's service does not exist";
  CreateService(u"orvsvc");
  EXPECT_EQ(component.IsInstalled(), 1);
  // Start 4 means disabled: the service is still registered but no longer counts as installed.
  reg().SetDword(ServiceKey("orvsvc"), "Start", 4);
  EXPECT_EQ(component.IsInstalled(), 0) << "disabled";
  // Back to demand start first, so that only the legacy device's flags can cause the next 0.
  reg().SetDword(ServiceKey("orvsvc"), "Start", 3);
  reg().SetDword(kLegacyDevice, "StatusFlags", 0x40008);
  EXPECT_EQ(component.IsInstalled(), 0) << "marked for deletion";
  reg().DeleteTree(kLegacyDevice);

  // The install file's service name comes before the INF's.
  component.SetServiceName(u"othersvc");
  // No service of this name was created, so the answer is 0 although orvsvc itself is in order.
  EXPECT_EQ(component.IsInstalled(), 0);
  component.SetServiceName(u"");

  // A PNP INF with class and class GUID: the service must run the present supported devices.
  component.SetInfFile(u"orv.inf", INF_TYPE_PNP);
  EXPECT_EQ(component.IsInstalled(), 1) << "no supported devices";
  component.AddSupportedDevice(WideId(k10G).c_str());
  EXPECT_EQ(component.IsInstalled(), 0) << "the service has no device";
  // Under Enum, Windows lists the devices a service drives: Count holds their number and the
  // values are named from "0". One entry with the adapter's instance ID therefore ties orvsvc to
  // the supported adapter.
  reg().SetDword(ServiceKey("orvsvc") + "\\Enum", "Count", 1);
  reg().SetString(ServiceKey("orvsvc") + "\\Enum", "0", Instances("VEN_8086&DEV_10FB").at(0));
  EXPECT_EQ(component.IsInstalled(), 1);

  // An INF without services: the version key file again.
  WriteFile("C:\\pkg\\plain.inf", "[Version]\r\nSignature = \"$Windows NT$\"\r\n");
  component.SetInfFile(u"plain.inf", INF_TYPE_LEGACY);
  EXPECT_EQ(component.IsInstalled(), 1);
  // The services are unchanged, so a change from 1 to 0 here can only come from the key file.
  DeleteFileW(u"C:\\pkg\\version.dll");
  EXPECT_EQ(component.IsInstalled(), 0);
}

TEST_F(NicBaseStateTest, MarkedForRemovalByTheInfsFirstService) {
  NamedServiceComponent component;
  EXPECT_EQ(component.IsMarkedForRemoval(), 0);  // no INF
  WriteFile("C:\\pkg\\orv.inf", kInf);
  component.SetInfFile(u"orv.inf", INF_TYPE_LEGACY);
  EXPECT_EQ(component.IsMarkedForRemoval(), 0);
  CreateService(u"orvsvc");
  EXPECT_EQ(component.IsMarkedForRemoval(), 0);
  // The service's legacy device waits for removal.
  reg().SetDword(kLegacyDevice, "StatusFlags", 0x40008);
  EXPECT_EQ(component.IsMarkedForRemoval(), 1);
  // This service does not exist, so the answer would turn to 0 if the name took precedence as it
  // does in IsInstalled.
  component.SetServiceName(u"othersvc");  // not used here
  EXPECT_EQ(component.IsMarkedForRemoval(), 1);
  reg().DeleteTree(kLegacyDevice);
  EXPECT_EQ(component.IsMarkedForRemoval(), 0);
}

TEST_F(NicBaseStateTest, PresentDevicesCarryTheirInstalledDriver) {
  CBaseComponent component;
  // Fills the list that FindPresentDevice searches, so it has to come first.
  component.BuildPresentDeviceList(0);
  PresentDeviceRecord nic;
  ASSERT_EQ(component.FindPresentDevice(WideId(k10G).c_str(), &nic), 1);
  EXPECT_EQ(nic.has_driver_data, 1);
  EXPECT_EQ(winplat::ToUtf8(nic.driver_inf_name), "C:\\Windows\\INF\\oem3.inf");
  EXPECT_EQ(nic.driver_install_flags & 0x100000, 0u);
  PresentDeviceRecord bridge;
  // The bridge may be listed by subsystem or by class code. The second lookup runs only when the
  // first finds nothing.
  ASSERT_EQ(component.FindPresentDevice(u"PCI\\VEN_8086&DEV_0E00&SUBSYS_00000000", &bridge) ||
                component.FindPresentDevice(u"PCI\\VEN_8086&DEV_0E00&CC_060000", &bridge),
            1);
  PresentDeviceRecord other;
  ASSERT_EQ(component.FindPresentDevice(WideId(kOther).c_str(), &other), 1);
  // The card is found although nothing drives it, and its driver fields must then be zero and
  // empty.
  EXPECT_EQ(other.has_driver_data, 0);
  EXPECT_EQ(other.driver_install_flags, 0u);
  EXPECT_EQ(other.driver_inf_name[0], 0);
}

}  // namespace
