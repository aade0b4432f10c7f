// Installs of PNP INF files on the present supported devices, through the dispatch by INF type.
#include <gtest/gtest.h>

#include <windows.h>

#include "base_component.h"
#include "devlist_fixture.h"

namespace {

using devlisttest::kId10G;
using devlisttest::kId40G;

class InfPnpInstallTest : public devlisttest::DevListMachine {
 protected:
  // The INF of the driver bound to the first device whose key starts with the PCI id.
  std::string InfOf(const std::string& pci_id) {
    // Follows the registry as Windows does: the device instance's Driver value names a subkey of
    // Class, and its InfPath names the INF. A device that is absent or has no driver gives an
    // empty string.
    for (const std::string& device :
         reg().SubkeyNames("HKLM\\System\\CurrentControlSet\\Enum\\PCI"))
      if (device.rfind(pci_id, 0) == 0) {
        const std::string key = "HKLM\\System\\CurrentControlSet\\Enum\\PCI\\" + device;
        // The loop returns in its first round, so the first instance decides for the device.
        for (const std::string& instance : reg().SubkeyNames(key)) {
          auto driver = reg().GetString(key + "\\" + instance, "Driver");
          if (!driver) return "";
          return reg()
              .GetString("HKLM\\System\\CurrentControlSet\\Control\\Class\\" + *driver, "InfPath")
              .value_or("");
        }
      }
    return "";
  }

  int Install(CBaseComponent* component, WCHAR* message, const char16_t* language = u"en") {
    component->SetInfFile(u"kqx64x64.inf", INF_TYPE_PNP);
    return component->Install(0, nullptr, message, 0, language);
  }
};

TEST_F(InfPnpInstallTest, UpdatesThePresentSupportedDevices) {
  // A fatal assertion inside a helper leaves just the helper. The macro makes the test stop as
  // well instead of going on without a package.
  ASSERT_NO_FATAL_FAILURE(WritePackage());
  CBaseComponent component;
  component.AddSupportedDevice(kId10G);
  component.AddSupportedDevice(kId40G);
  component.AddSupportedDevice(u"PCI\\VEN_8086&DEV_FFFF");  // not present
  WCHAR message[1024] = {};
  // The id that is not present does not spoil the result, as long as other devices are found.
  EXPECT_EQ(Install(&component, message), 1);
  EXPECT_EQ(message[0], 0);
  // Windows stores a package's INF under a name of its own, oem0.inf for the first one, so the
  // original file name does not show up here.
  EXPECT_EQ(InfOf("VEN_8086&DEV_10FB"), "oem0.inf");
  EXPECT_EQ(InfOf("VEN_8086&DEV_1572"), "oem0.inf");
  EXPECT_TRUE(Exists("C:\\RUVIZAVUV\\pnpdrvs\\kqx64x64.inf"));
}

TEST_F(InfPnpInstallTest, NoDevicesOrNoneFoundGiveTheirMessages) {
  ASSERT_NO_FATAL_FAILURE(WritePackage());
  // A null id leaves the list of supported devices empty, which has a message different from that
  // for ids that match no device. French has no text of its own and gets the English one.
  struct Case {
    const char16_t* id;
    const char16_t* language;
    std::u16string message;
  } cases[] = {
      {nullptr, u"en", u"No supported devices were specified."},
      {nullptr, u"ja", u"サポートされているデバイスが指定されていません。"},
      {u"PCI\\VEN_8086&DEV_FFFF", u"en", u"No devices were found to install."},
      {u"PCI\\VEN_8086&DEV_FFFF", u"fr", u"No devices were found to install."},
  };
  for (const Case& c : cases) {
    CBaseComponent component;
    if (c.id) component.AddSupportedDevice(c.id);
    WCHAR message[1024] = {};
    EXPECT_EQ(Install(&component, message, c.language), 0);
    EXPECT_EQ(std::u16string(message), c.message);
  }
  // None of the rounds may have bound a driver to the device that is present.
  EXPECT_EQ(InfOf("VEN_8086&DEV_1572"), "");
}

// The package without its model for the 40G device: an update of that device fails.
std::string PackageWithout40G() {
  std::string inf = devlisttest::kPackageInf;
  const std::string model = "%Desc40G% = KQX.ndi, PCI\\VEN_8086&DEV_1572&SUBSYS_00018086\r\n";
  // The line must match the fixture's INF exactly. If that text changes, the check reports it, and
  // the test below keeps from erasing at an invalid position, which would throw.
  size_t at = inf.find(model);
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) inf.erase(at, model.size());
  return inf;
}

TEST_F(InfPnpInstallTest, AFailedUpdateGivesRowSeven) {
  ASSERT_NO_FATAL_FAILURE(WritePackage(PackageWithout40G()));
  CBaseComponent component;
  component.AddSupportedDevice(kId40G);
  WCHAR message[1024] = {};
  EXPECT_EQ(Install(&component, message), 0);
  // rfind with position 0 tests for a prefix, so any text that follows the message's first
  // sentence is left open.
  EXPECT_EQ(std::u16string(message).rfind(u"Installation failed on at least one device.", 0), 0u);
}

// A component whose present-device records carry the installed driver's data.
class PresentComponent : public CBaseComponent {
 public:
  // Fills the record directly instead of searching the machine, so a test can choose the flags and
  // the INF of the installed driver. The list is replaced, not extended, and holds this one device
  // afterwards.
  void SetPresent(const char16_t* id, DWORD flags, const char16_t* inf) {
    PresentDeviceRecord record;
    record.hardware_id = id;
    record.has_driver_data = 1;
    record.driver_install_flags = flags;
    wcsncpy_s(record.driver_inf_name, PRESENT_DEVICE_INF_CHARS, inf, _TRUNCATE);
    present_devices_.assign(1, record);
  }
};

TEST_F(InfPnpInstallTest, NoOverwriteLeavesADeviceThatRunsThePackagesService) {
  ASSERT_NO_FATAL_FAILURE(WritePackage());
  {
    // The first install runs in a block of its own and binds oem0.inf to the device. The cases
    // below use that file as the INF of the installed driver.
    CBaseComponent first;
    first.AddSupportedDevice(kId40G);
    WCHAR message[1024] = {};
    ASSERT_EQ(Install(&first, message), 1);
  }
  ASSERT_EQ(InfOf("VEN_8086&DEV_1572"), "oem0.inf");
  WriteFile("C:\\Windows\\INF\\other.inf",
            "[Version]\r\nSignature=\"$Windows NT$\"\r\n[S]\r\nAddService = othersvc, 2, X\r\n");
  // The second package has no model for the device: a device that is not left alone fails.
  ASSERT_NO_FATAL_FAILURE(WritePackage(PackageWithout40G()));
  // A result of 1 means that the device was left alone, and 0 that an update was tried and failed.
  // Leaving it alone takes the switch, an installed INF with the package's service and no 0x100000
  // flag; each of the last three cases breaks one of these conditions.
  struct Case {
    const char* name;
    const char16_t* switches;
    DWORD flags;
    const char16_t* installed_inf;
    int result;
  } cases[] = {
      {"same service", u"zpksetup.exe /no_overwrite", 0, u"C:\\Windows\\INF\\oem0.inf", 1},
      {"without the switch", u"zpksetup.exe", 0, u"C:\\Windows\\INF\\oem0.inf", 0},
      {"driver of the system", u"zpksetup.exe /NO_OVERWRITE", 0x100000,
       u"C:\\Windows\\INF\\oem0.inf", 0},
      {"other service", u"zpksetup.exe /no_overwrite", 0, u"C:\\Windows\\INF\\other.inf", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PresentComponent second;
    second.InitFromCommandLine(c.switches);
    second.AddSupportedDevice(kId40G);
    second.SetPresent(kId40G, c.flags, c.installed_inf);
    WCHAR message[1024] = {};
    EXPECT_EQ(Install(&second, message), c.result);
    // The message must be empty exactly when the result is 1.
    EXPECT_EQ(message[0] == 0, c.result == 1);
  }
}

}  // namespace
