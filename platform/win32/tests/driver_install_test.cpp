// The device installer: driver lists of a device, the class installer with its co-installers and
// property changes, device node status, the driver update of newdev.dll and the driver store.
#include <cfgmgr32.h>
#include <devguid.h>
#include <gtest/gtest.h>
#include <newdev.h>
#include <setupapi.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/machine/faults.h"
#include "sim/machine/identity.h"
#include "sim/machine/machine.h"
#include "sim/machine/paths.h"
#include "sim/machine/programs.h"
#include "sim/machine/registry_store.h"
#include "sim/testing/machine_folder.h"
#include "sim/testing/pci_machine.h"
#include "winplat/strings.h"

namespace {

namespace fs = std::filesystem;

// The two functions of the test NIC: 01:00.0 driven by a miniport (driver installed), 01:00.1
// without driver.
const char kHwRev[] = "PCI\\VEN_8086&DEV_10FB&SUBSYS_00F88086&REV_01";
const char kHwSubsys[] = "PCI\\VEN_8086&DEV_10FB&SUBSYS_00F88086";
const char kHwClass[] = "PCI\\VEN_8086&DEV_10FB&CC_020000";
// Ends in a backslash, so an instance ID can be appended directly.
const char kEnumKey[] = "HKLM\\System\\CurrentControlSet\\Enum\\";
const char kClassKey[] = "HKLM\\System\\CurrentControlSet\\Control\\Class\\";

// Node status values of cfgmgr32: started with its driver loaded, disableable, NT enumerator and
// driver; and the problem bit.
constexpr ULONG kRunning = 0x0180200A;
// When this bit is set, the second result of CM_Get_DevNode_Status tells which problem the node
// has.
constexpr ULONG kHasProblem = 0x400;

// Describes the machine of these tests: a root, a port and the two functions of the NIC with the
// same IDs. The caller's extra lines are applied after these.
simtest::MachineDescription NicMachine(const simtest::DescriptionLines& extra = {}) {
  simtest::MachineDescription d;
  simtest::pci::Root(d);
  simtest::pci::SlotRootPort(d);
  simtest::pci::Nic(d).Subsystem(0x8086, 0x00F8).Revision(0x01).Bar(0, "mem64 128K registers");
  simtest::pci::NicSecondFunction(d)
      .Subsystem(0x8086, 0x00F8)
      .Revision(0x01)
      .Bar(0, "mem64 128K registers");
  // Just the first function gets a miniport. This is what makes the two otherwise equal functions
  // differ in having a driver.
  d.Miniport("0000:01:00.0").DeviceName("ORVKX0100").Guid("{11111111-2222-3333-4444-555555555555}");
  d.Set(extra);
  return d;
}

// Stops at the first zero, so of a list of strings it yields the first one.
std::string Wide8(const WCHAR* text) {
  return winplat::ToUtf8(text);
}

// A machine with the NIC; helpers over its registry, file system and device sets.
class DeviceInstallerTest : public ::testing::Test {
 protected:
  // A test may call this again to replace the machine from SetUp with one that has extra
  // description lines. Device sets and instance IDs should be taken after that.
  void OpenMachine(const simtest::DescriptionLines& extra = {}) {
    folder_.Open("devinst", NicMachine(extra));
  }
  void SetUp() override { OpenMachine(); }
  // An injected fault must not reach the next test.
  void TearDown() override { sim::ClearFaults(); }

  // Looked up on each use and not stored, because OpenMachine can change which machine is current.
  sim::Machine& machine() { return sim::Machine::Current(); }
  sim::RegistryStore& reg() { return machine().Get<sim::RegistryStore>(); }

  // For paths known to map: value() throws when the Windows path has no place on the host. Exists
  // deals with that case itself.
  std::string Host(const std::string& windows) {
    return sim::MapWindowsPath(machine(), windows).value();
  }
  // Creates missing folders first and writes in binary, so the line ends of an INF stay as given.
  void WriteFile(const std::string& windows, const std::string& text) {
    fs::path p = Host(windows);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  // A missing file reads as an empty string, so callers that care must compare with text that is
  // not empty.
  std::string ReadFile(const std::string& windows) {
    std::ifstream in(Host(windows), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Exists(const std::string& windows) {
    auto host = sim::MapWindowsPath(machine(), windows);
    return host && fs::exists(*host);
  }

  // A set of every present device, and the data of the device whose first hardware ID starts
  // with the text (the nth such device).
  HDEVINFO AllDevices() {
    // With DIGCF_ALLCLASSES no class GUID is needed. The caller destroys the set.
    HDEVINFO set =
        SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    EXPECT_NE(set, INVALID_HANDLE_VALUE);
    return set;
  }
  // Walks the set from the start on each call and leaves the found device in data. Several devices
  // can share a hardware ID, which is why nth exists.
  bool FindDevice(HDEVINFO set, const std::string& prefix, SP_DEVINFO_DATA* data, int nth = 0) {
    data->cbSize = sizeof *data;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, data); ++i) {
      BYTE buffer[2048] = {};
      // A device without hardware IDs is passed over and does not end the search.
      if (!SetupDiGetDeviceRegistryPropertyW(set, data, SPDRP_HARDWAREID, nullptr, buffer,
                                             sizeof buffer, nullptr))
        continue;
      // The count goes down just on a matching prefix, since && stops before it otherwise. With
      // nth = 1 the first match turns it to 0 and is skipped, and the second is returned.
      if (Wide8(reinterpret_cast<WCHAR*>(buffer)).rfind(prefix, 0) == 0 && nth-- == 0) return true;
    }
    return false;
  }
  std::string InstanceId(HDEVINFO set, SP_DEVINFO_DATA* data) {
    WCHAR id[256] = {};
    EXPECT_TRUE(SetupDiGetDeviceInstanceIdW(set, data, id, 256, nullptr));
    return Wide8(id);
  }
  // The Driver value under the instance's Enum key names the subkey below Class. Without a driver
  // the value is missing and the path ends in a question mark, where no driver's values are
  // expected.
  std::string DriverKey(const std::string& instance) {
    return kClassKey + reg().GetString(kEnumKey + instance, "Driver").value_or("?");
  }

  simtest::MachineFolder folder_;
};

// ---- Driver lists --------------------------------------------------------------------------

class SetupDriverList : public DeviceInstallerTest {
 protected:
  // Builds the installed-driver list of a device as a snapshot of present devices does.
  bool BuildInstalled(HDEVINFO set, SP_DEVINFO_DATA* data) {
    // The parameters are read first and written back with one more flag, so the other settings of
    // the device are kept.
    SP_DEVINSTALL_PARAMS_W params{};
    params.cbSize = sizeof params;
    EXPECT_TRUE(SetupDiGetDeviceInstallParamsW(set, data, &params));
    params.FlagsEx |= 0x04000000;  // restrict the list to the installed driver
    EXPECT_TRUE(SetupDiSetDeviceInstallParamsW(set, data, &params));
    return SetupDiBuildDriverInfoList(set, data, SPDIT_COMPATDRIVER);
  }
};

// Builds installed-driver lists for three devices: the NIC with a driver from a package, the
// bridge with one from the system, and the second function with none.
TEST_F(SetupDriverList, InstalledDriverOfEachDevice) {
  HDEVINFO set = AllDevices();
  SP_DEVINFO_DATA nic{}, bare{}, bridge{};
  // Both functions have the same hardware ID, so just their order tells them apart: 0 is the one
  // with the miniport, 1 the bare one.
  ASSERT_TRUE(FindDevice(set, kHwRev, &nic, 0));
  ASSERT_TRUE(FindDevice(set, kHwRev, &bare, 1));
  ASSERT_TRUE(FindDevice(set, "PCI\\VEN_8086&DEV_0E00", &bridge));
  const std::string nic_id = InstanceId(set, &nic);
  // Written before the list is built, so the values checked below must come from the driver key.
  reg().SetString(DriverKey(nic_id), "DriverVersion", "12.5.1.3");
  reg().SetString(DriverKey(nic_id), "DriverDesc", "Orvik Ethernet 10G Adapter");

  // The NIC: its driver key's values, its published INF and section.
  ASSERT_TRUE(BuildInstalled(set, &nic));
  SP_DRVINFO_DATA_V2_W info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(SetupDiEnumDriverInfoW(set, &nic, SPDIT_COMPATDRIVER, 0, &info));
  EXPECT_EQ(info.DriverType, 2u);
  EXPECT_EQ(Wide8(info.Description), "Orvik Ethernet 10G Adapter");
  EXPECT_EQ(Wide8(info.ProviderName), "Orvik");
  // Four 16-bit fields from the top: 12, 5, 1 and 3 become 000C, 0005, 0001 and 0003.
  EXPECT_EQ(info.DriverVersion, 0x000C000500010003ull);
  // 6-15-2015 at midnight: 130788000000000000 ticks of 100 ns since 1601.
  EXPECT_EQ(uint64_t{info.DriverDate.dwHighDateTime} << 32 | info.DriverDate.dwLowDateTime,
            130788000000000000ull);
  // A list restricted to the installed driver has one entry, so index 1 is past its end.
  EXPECT_FALSE(SetupDiEnumDriverInfoW(set, &nic, SPDIT_COMPATDRIVER, 1, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));

  // The fixed 1584-byte detail record holds four characters of the IDs: filled as far as it
  // goes, answered as too small with the size needed.
  alignas(8) BYTE record[1584] = {};
  auto* detail = reinterpret_cast<SP_DRVINFO_DETAIL_DATA_W*>(record);
  // The size of the fixed structure, not of the buffer. It stays 1584 for the larger buffer below
  // too.
  detail->cbSize = 1584;
  DWORD need = 0;
  const std::string matching = reg().GetString(DriverKey(nic_id), "MatchingDeviceId").value();
  EXPECT_FALSE(SetupDiGetDriverInfoDetailW(set, &nic, &info, detail, sizeof record, &need));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // The IDs begin at byte 1576, and each character takes two bytes. The added 1 is the terminating
  // zero.
  EXPECT_EQ(need, 1576 + 2 * (matching.size() + 1));
  EXPECT_EQ(Wide8(detail->SectionName), "orvkx.ndi");
  EXPECT_EQ(Wide8(detail->InfFileName), "C:\\Windows\\INF\\oem3.inf");
  EXPECT_EQ(Wide8(detail->DrvDescription), "Orvik Ethernet 10G Adapter");
  // Exactly the size the failed call asked for, which must be enough.
  std::vector<BYTE> big(need);
  detail = reinterpret_cast<SP_DRVINFO_DETAIL_DATA_W*>(big.data());
  detail->cbSize = 1584;
  ASSERT_TRUE(SetupDiGetDriverInfoDetailW(set, &nic, &info, detail, need, nullptr));
  EXPECT_EQ(Wide8(detail->HardwareID), matching);
  // An installed driver is described by the one ID it was matched with, so there is no list of
  // compatible IDs.
  EXPECT_EQ(detail->CompatIDsLength, 0u);

  // Its install parameters: installed, not an inbox driver. The host bridge's driver came with
  // the system (0x100000).
  SP_DRVINSTALL_PARAMS dip{};
  dip.cbSize = sizeof dip;
  ASSERT_TRUE(SetupDiGetDriverInstallParamsW(set, &nic, &info, &dip));
  EXPECT_EQ(dip.Flags & 0x100000, 0u);
  // Each device in the set has its own list, so the bridge needs one built before it can be
  // enumerated.
  ASSERT_TRUE(BuildInstalled(set, &bridge));
  ASSERT_TRUE(SetupDiEnumDriverInfoW(set, &bridge, SPDIT_COMPATDRIVER, 0, &info));
  ASSERT_TRUE(SetupDiGetDriverInstallParamsW(set, &bridge, &info, &dip));
  EXPECT_EQ(dip.Flags & 0x100000, 0x100000u);

  // The function without driver: an empty list.
  ASSERT_TRUE(BuildInstalled(set, &bare));
  // Building the list succeeded; having no driver shows up at the first enumeration and not as a
  // build error.
  EXPECT_FALSE(SetupDiEnumDriverInfoW(set, &bare, SPDIT_COMPATDRIVER, 0, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));

  EXPECT_TRUE(SetupDiDestroyDriverInfoList(set, &nic, SPDIT_COMPATDRIVER));
  // The NIC had an entry at index 0 before its list was destroyed, so this failure shows that the
  // list is gone.
  EXPECT_FALSE(SetupDiEnumDriverInfoW(set, &nic, SPDIT_COMPATDRIVER, 0, &info));
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
}

// A complete package with two model lines for NTamd64 and one for NTamd64.10.0. Directory 11 is
// the system folder and 12 its drivers folder, which decides where the files are expected later.
// The file marked with @ is copied by name without a section of its own and so goes to
// DefaultDestDir. HKR entries land in the device's driver key.
const char kPackageInf[] =
    "; test driver package\r\n"
    "[Version]\r\n"
    "Signature   = \"$WINDOWS NT$\"\r\n"
    "Class       = Net\r\n"
    "ClassGUID   = {4d36e972-e325-11ce-bfc1-08002be10318}\r\n"
    "Provider    = %Maker%\r\n"
    "DriverVer   = 03/02/2017,3.4.0.9\r\n"
    "CatalogFile = kqx.cat\r\n"
    "\r\n"
    "[Manufacturer]\r\n"
    "%Maker% = Orvik, NTamd64, NTamd64.10.0\r\n"
    "\r\n"
    "[Orvik.NTamd64]\r\n"
    "%Desc10G% = KQX.ndi, PCI\\VEN_8086&DEV_10FB&SUBSYS_00F88086\r\n"
    "%DescAny% = KQX.ndi, PCI\\VEN_8086&DEV_1572, PCI\\VEN_8086&DEV_10FB\r\n"
    "\r\n"
    "[Orvik.NTamd64.10.0]\r\n"
    "%Desc2016% = KQX.ndi, PCI\\VEN_8086&DEV_10FB&SUBSYS_00F88086\r\n"
    "\r\n"
    "[KQX.ndi.NTamd64]\r\n"
    "AddReg    = kqx.reg\r\n"
    "CopyFiles = kqx.files, @kqxmsg.dll\r\n"
    "\r\n"
    "[KQX.ndi.NTamd64.Services]\r\n"
    "AddService = kqx, 2, kqx.service\r\n"
    "\r\n"
    "[KQX.ndi.NTamd64.CoInstallers]\r\n"
    "AddReg    = kqx.coinst.reg\r\n"
    "CopyFiles = kqx.coinst.files\r\n"
    "\r\n"
    "[kqx.coinst.reg]\r\n"
    "HKR,, CoInstallers32, 0x00010000, \"kqxco.dll,CoInstallerEntry\"\r\n"
    "\r\n"
    "[kqx.coinst.files]\r\n"
    "kqxco.dll\r\n"
    "\r\n"
    "[kqx.reg]\r\n"
    "HKR, Ndi, Service, 0, \"kqx\"\r\n"
    "HKR,, *JumboPacket, 0, \"1514\"\r\n"
    "\r\n"
    "[kqx.service]\r\n"
    "ServiceType   = 1\r\n"
    "StartType     = 3\r\n"
    "ErrorControl  = 1\r\n"
    "ServiceBinary = %12%\\kqx64x64.sys\r\n"
    "\r\n"
    "[kqx.files]\r\n"
    "kqx64x64.sys\r\n"
    "\r\n"
    "[DestinationDirs]\r\n"
    "DefaultDestDir   = 11\r\n"
    "kqx.files        = 12\r\n"
    "kqx.coinst.files = 11\r\n"
    "\r\n"
    "[Strings]\r\n"
    "Maker    = \"Orvik\"\r\n"
    "Desc10G  = \"Orvik Ethernet 10G 2P Server Adapter\"\r\n"
    "DescAny  = \"Orvik Ethernet 10G Adapter\"\r\n"
    "Desc2016 = \"Orvik Ethernet 10G Adapter (2016)\"\r\n";

TEST_F(SetupDriverList, CompatibleDriversFromTheInfFolder) {
  // Placed straight into the INF folder: this test is about searching there and installs nothing.
  WriteFile("C:\\Windows\\INF\\oem7.inf", kPackageInf);
  HDEVINFO set = AllDevices();
  SP_DEVINFO_DATA nic{};
  // The second function, which has no driver, so nothing it reports can come from an installed
  // one.
  ASSERT_TRUE(FindDevice(set, kHwRev, &nic, 1));
  SP_DRVINFO_DATA_V2_W info{};
  info.cbSize = sizeof info;
  // Before a selection is made, there is no driver to return.
  EXPECT_FALSE(SetupDiGetSelectedDriverW(set, &nic, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_DRIVER_SELECTED));
  // Without the installed-driver flag this searches the INF files for models that match the
  // device.
  ASSERT_TRUE(SetupDiBuildDriverInfoList(set, &nic, SPDIT_COMPATDRIVER));

  // Both models of the NTamd64 section (the 10.0 one does not apply to 6.3), the one naming the
  // device's second hardware ID first; the other matches only a compatible ID.
  std::vector<std::string> names;
  for (DWORD i = 0; SetupDiEnumDriverInfoW(set, &nic, SPDIT_COMPATDRIVER, i, &info); ++i)
    names.push_back(Wide8(info.Description));
  EXPECT_EQ(names, (std::vector<std::string>{"Orvik Ethernet 10G 2P Server Adapter",
                                             "Orvik Ethernet 10G Adapter"}));
  // Selects the entry with the lowest rank, which is also the first in the list.
  ASSERT_TRUE(SetupDiSelectBestCompatDrv(set, &nic));
  ASSERT_TRUE(SetupDiGetSelectedDriverW(set, &nic, &info));
  EXPECT_EQ(Wide8(info.Description), "Orvik Ethernet 10G 2P Server Adapter");
  EXPECT_EQ(Wide8(info.MfgName), "Orvik");
  EXPECT_EQ(info.DriverVersion, 0x0003000400000009ull);

  SP_DRVINSTALL_PARAMS dip{};
  dip.cbSize = sizeof dip;
  ASSERT_TRUE(SetupDiGetDriverInstallParamsW(set, &nic, &info, &dip));
  // Lower ranks are better matches. The last digit is the position in the device's ID list counted
  // from 0, so 1 is the second ID.
  EXPECT_EQ(dip.Rank, 0x0001u) << "the device's second hardware ID, the model's hardware ID";
  info.cbSize = sizeof info;
  ASSERT_TRUE(SetupDiEnumDriverInfoW(set, &nic, SPDIT_COMPATDRIVER, 1, &info));
  ASSERT_TRUE(SetupDiGetDriverInstallParamsW(set, &nic, &info, &dip));
  // Well above 0x0001, so any match between hardware IDs wins over this one.
  EXPECT_EQ(dip.Rank, 0x3001u) << "the device's second compatible ID, a model compatible ID";

  std::vector<BYTE> buffer(4096);
  auto* detail = reinterpret_cast<SP_DRVINFO_DETAIL_DATA_W*>(buffer.data());
  detail->cbSize = 1584;
  ASSERT_TRUE(SetupDiGetDriverInfoDetailW(set, &nic, &info, detail, 4096, nullptr));
  EXPECT_EQ(Wide8(detail->SectionName), "KQX.ndi.NTamd64");
  EXPECT_EQ(Wide8(detail->InfFileName), "C:\\Windows\\INF\\oem7.inf");
  EXPECT_EQ(Wide8(detail->HardwareID), "PCI\\VEN_8086&DEV_10FB");
  // Counted in characters from HardwareID. The ID has 21 characters and a zero, so the list of
  // compatible IDs starts at 22.
  EXPECT_EQ(detail->CompatIDsOffset, 22u);
  EXPECT_EQ(Wide8(detail->HardwareID + 22), "PCI\\VEN_8086&DEV_10FB");
  // One ID of 21 characters, its zero, and the zero that ends the list: 23.
  EXPECT_EQ(detail->CompatIDsLength, 23u);
  SetupDiDestroyDeviceInfoList(set);
}

TEST_F(SetupDriverList, CallerErrors) {
  HDEVINFO set = AllDevices();
  SP_DEVINFO_DATA nic{};
  ASSERT_TRUE(FindDevice(set, kHwRev, &nic));
  // Both structures keep cbSize 0 on purpose, because two of the cases below depend on it.
  SP_DEVINSTALL_PARAMS_W params{};
  SP_DRVINFO_DATA_V2_W info{};
  // One wrong call with its label and the error it must set.
  struct Case {
    const char* what;
    std::function<BOOL()> call;
    DWORD error;
  };
  // The calls run in this order on one set. No case builds a list successfully, which the later
  // cases without a list or a selected driver rely on.
  const Case cases[] = {
      {"install params cbSize 0",
       [&] { return SetupDiGetDeviceInstallParamsW(set, &nic, &params); },
       ERROR_INVALID_USER_BUFFER},
      {"not a set", [&] { return SetupDiBuildDriverInfoList(&params, &nic, SPDIT_COMPATDRIVER); },
       ERROR_INVALID_HANDLE},
      {"unknown list type", [&] { return SetupDiBuildDriverInfoList(set, &nic, 7); },
       ERROR_INVALID_PARAMETER},
      {"compatible list without a device",
       [&] { return SetupDiBuildDriverInfoList(set, nullptr, SPDIT_COMPATDRIVER); },
       ERROR_INVALID_PARAMETER},
      {"driver info cbSize 0",
       [&] { return SetupDiEnumDriverInfoW(set, &nic, SPDIT_COMPATDRIVER, 0, &info); },
       ERROR_INVALID_USER_BUFFER},
      {"no best driver without a list", [&] { return SetupDiSelectBestCompatDrv(set, &nic); },
       ERROR_NO_COMPAT_DRIVERS},
      {"detail of no selected driver",
       [&] { return SetupDiGetDriverInfoDetailW(set, &nic, nullptr, nullptr, 0, nullptr); },
       ERROR_NO_DRIVER_SELECTED},
  };
  for (const Case& c : cases) {
    // Clears the error first, so a code left by the case before cannot pass for this one.
    SetLastError(0);
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  // The arguments are good this time, so the error can come just from the injected fault.
  sim::FailCall("SetupDiBuildDriverInfoList", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_FALSE(SetupDiBuildDriverInfoList(set, &nic, SPDIT_COMPATDRIVER));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  SetupDiDestroyDeviceInfoList(set);
}

// ---- Class installer, property changes and node status ----------------------------------

class ClassInstaller : public DeviceInstallerTest {
 protected:
  // Stores the parameters of a property change and then runs the class installer on them. The
  // result and the last error are those of the installer call, which callers check. The stored
  // parameters stay with the device afterwards.
  BOOL ChangeState(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD state, DWORD scope) {
    SP_PROPCHANGE_PARAMS p{};
    p.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
    p.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
    p.StateChange = state;
    p.Scope = scope;
    p.HwProfile = 0;
    EXPECT_TRUE(SetupDiSetClassInstallParamsW(set, data, &p.ClassInstallHeader, sizeof p));
    return SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, set, data);
  }
  // Returns the status bits and the problem number. A failure to read them is reported here, so
  // callers can compare the pair directly.
  std::pair<ULONG, ULONG> Status(DEVINST node) {
    ULONG status = 0, problem = 0;
    EXPECT_EQ(CM_Get_DevNode_Status(&status, &problem, node, 0),
              static_cast<CONFIGRET>(CR_SUCCESS));
    return {status, problem};
  }

  // Installs the test co-installer as the NIC's and keeps it loaded, so that its record lasts.
  void RegisterTestCoInstaller(const std::string& instance, const std::string& entry) {
    sim::InstallFile(std::string(TEST_PROGRAM_DIR) + "/test_coinstaller.dll",
                     "C:\\Windows\\System32\\test_coinstaller.dll");
    // Holding the module keeps its static data. If the installer's own load and free were the only
    // ones, the record would be lost after each request.
    pinned_ = LoadLibraryW(u"C:\\Windows\\System32\\test_coinstaller.dll");
    ASSERT_NE(pinned_, nullptr);
    // Points into the DLL's memory, so it is good just until TearDown frees the module.
    calls_ = reinterpret_cast<std::vector<std::string>* (*)()>(
        GetProcAddress(pinned_, "TestCoInstallerCalls"))();
    // Sets what the co-installer returns for a given request from now on.
    answer_ = reinterpret_cast<void (*)(DI_FUNCTION, DWORD)>(
        GetProcAddress(pinned_, "TestCoInstallerAnswer"));
    // The installer finds co-installers through this value of the driver key, so it decides which
    // DLL and which entry are called.
    reg().SetMultiString(DriverKey(instance), "CoInstallers32", {entry});
  }
  // Hides the base version and so has to call it, or injected faults would stay.
  void TearDown() override {
    if (pinned_) FreeLibrary(pinned_);
    DeviceInstallerTest::TearDown();
  }

  HMODULE pinned_ = nullptr;
  std::vector<std::string>* calls_ = nullptr;
  void (*answer_)(DI_FUNCTION, DWORD) = nullptr;
};

TEST_F(ClassInstaller, DisableAndEnableThroughPropertyChange) {
  HDEVINFO set = AllDevices();
  SP_DEVINFO_DATA nic{}, bare{};
  ASSERT_TRUE(FindDevice(set, kHwRev, &nic, 0));
  ASSERT_TRUE(FindDevice(set, kHwRev, &bare, 1));
  const std::string id = InstanceId(set, &nic);

  EXPECT_EQ(Status(nic.DevInst), std::make_pair(kRunning, ULONG{0}));
  auto bare_status = Status(bare.DevInst);
  // Problem 28 counts just because this bit is set as well.
  EXPECT_EQ(bare_status.first & kHasProblem, kHasProblem);
  EXPECT_EQ(bare_status.second, 28u) << "no driver installed";

  // Disabled for the current profile: problem 22, seen by a new set as well.
  ASSERT_TRUE(ChangeState(set, &nic, DICS_DISABLE, DICS_FLAG_CONFIGSPECIFIC)) << GetLastError();
  auto disabled = Status(nic.DevInst);
  // Two bits in one check: the problem bit must be set and 0x8, the started bit, must be clear.
  EXPECT_EQ(disabled.first & (kHasProblem | 0x8), kHasProblem);
  EXPECT_EQ(disabled.second, 22u);
  DEVINST located = 0;
  // Puts the ID in lower case, so that finding the node proves the comparison ignores case.
  std::u16string lower = winplat::ToUtf16(winplat::ToLowerAscii(id));
  ASSERT_EQ(CM_Locate_DevNodeW(&located, lower.c_str(), 0), static_cast<CONFIGRET>(CR_SUCCESS));
  EXPECT_EQ(located, nic.DevInst) << "instance ids compare ignoring case";
  EXPECT_EQ(Status(located).second, 22u);

  // Enabled in the same scope in which it was disabled. The node must return to exactly its first
  // status.
  ASSERT_TRUE(ChangeState(set, &nic, DICS_ENABLE, DICS_FLAG_CONFIGSPECIFIC));
  EXPECT_EQ(Status(nic.DevInst), std::make_pair(kRunning, ULONG{0}));
  // All profiles: the instance key's ConfigFlags.
  ASSERT_TRUE(ChangeState(set, &nic, DICS_DISABLE, DICS_FLAG_GLOBAL));
  // Bit 0 of ConfigFlags marks the device as disabled in all hardware profiles.
  EXPECT_EQ(reg().GetDword(kEnumKey + id, "ConfigFlags").value_or(0) & 1, 1u);
  EXPECT_EQ(Status(nic.DevInst).second, 22u);
  ASSERT_TRUE(ChangeState(set, &nic, DICS_ENABLE, DICS_FLAG_GLOBAL));
  EXPECT_EQ(Status(nic.DevInst), std::make_pair(kRunning, ULONG{0}));

  // Parameters: none, a wrong size, a wrong header, an unknown scope.
  ASSERT_TRUE(SetupDiSetClassInstallParamsW(set, &nic, nullptr, 0));
  EXPECT_FALSE(SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, set, &nic));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_CLASSINSTALL_PARAMS));
  SP_PROPCHANGE_PARAMS p{};
  p.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
  p.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
  // The whole structure has 20 bytes, the 8 of the header and three values of 4, so 16 is too
  // short.
  EXPECT_FALSE(SetupDiSetClassInstallParamsW(set, &nic, &p.ClassInstallHeader, 16));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // cbSize must be that of the header, 8. The size of the whole structure is refused.
  p.ClassInstallHeader.cbSize = 20;
  EXPECT_FALSE(SetupDiSetClassInstallParamsW(set, &nic, &p.ClassInstallHeader, sizeof p));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
  // Scope 4 is accepted when the parameters are stored and refused when the installer acts on
  // them.
  EXPECT_FALSE(ChangeState(set, &nic, DICS_DISABLE, 4));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
  // None of the refused calls above may have touched the device.
  EXPECT_EQ(Status(nic.DevInst), std::make_pair(kRunning, ULONG{0}));

  // Node errors.
  ULONG status = 0, problem = 0;
  // The status pointer is required, so the call fails although the node is good.
  EXPECT_EQ(CM_Get_DevNode_Status(nullptr, &problem, nic.DevInst, 0),
            static_cast<CONFIGRET>(CR_INVALID_POINTER));
  // A number that belongs to no node.
  EXPECT_EQ(CM_Get_DevNode_Status(&status, &problem, 0x7FFF, 0),
            static_cast<CONFIGRET>(CR_INVALID_DEVNODE));
  EXPECT_EQ(CM_Locate_DevNodeW(&located, u"PCI\\VEN_8086&DEV_10FB\\NOSUCH", 0),
            static_cast<CONFIGRET>(CR_NO_SUCH_DEVNODE));
  EXPECT_EQ(CM_Locate_DevNodeW(&located, u"PCI\\VEN_8086", 0),
            static_cast<CONFIGRET>(CR_NO_SUCH_DEVNODE))
      << "a prefix of an instance id names no node";
  SetupDiDestroyDeviceInfoList(set);
}

TEST_F(ClassInstaller, PlainUserCannotChangeDevices) {
  // Replaces the machine from SetUp with the same one run by a plain user.
  OpenMachine({{"identity", "account", "user"}});
  HDEVINFO set = AllDevices();
  SP_DEVINFO_DATA nic{};
  ASSERT_TRUE(FindDevice(set, kHwRev, &nic));
  EXPECT_FALSE(ChangeState(set, &nic, DICS_DISABLE, DICS_FLAG_CONFIGSPECIFIC));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // A plain user may still list devices and read their status; just the change was refused.
  EXPECT_EQ(Status(nic.DevInst), std::make_pair(kRunning, ULONG{0}));
  SetupDiDestroyDeviceInfoList(set);
}

// Sends three requests through one co-installer and then compares its record, which shows both the
// order of the calls and which request got a second call.
TEST_F(ClassInstaller, CoInstallersAroundTheDefaultAction) {
  HDEVINFO set = AllDevices();
  SP_DEVINFO_DATA nic{};
  ASSERT_TRUE(FindDevice(set, kHwRev, &nic));
  const std::string id = InstanceId(set, &nic);
  // An ASSERT inside the helper leaves just the helper. This wrapper ends the test as well, before
  // it could use null pointers.
  ASSERT_NO_FATAL_FAILURE(RegisterTestCoInstaller(id, "test_coinstaller.dll,CoInstallerEntry"));

  // A request without a default action reaches the co-installer and answers DO_DEFAULT.
  EXPECT_FALSE(SetupDiCallClassInstaller(DIF_ADDPROPERTYPAGE_ADVANCED, set, &nic));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DI_DO_DEFAULT));
  // A co-installer's error ends the request before the default action.
  answer_(DIF_PROPERTYCHANGE, ERROR_ACCESS_DENIED);
  EXPECT_FALSE(ChangeState(set, &nic, DICS_DISABLE, DICS_FLAG_CONFIGSPECIFIC));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // The node still runs, so the default action did not happen after the co-installer's error.
  EXPECT_EQ(Status(nic.DevInst), std::make_pair(kRunning, ULONG{0}));
  // Removal with post-processing: the co-installer sees the result and the node gone.
  answer_(DIF_REMOVE, ERROR_DI_POSTPROCESSING_REQUIRED);
  ASSERT_TRUE(SetupDiCallClassInstaller(DIF_REMOVE, set, &nic)) << std::hex << GetLastError();
  // The three lines marked pre follow the three requests above. Just the removal has a post line,
  // because there the co-installer asked for it; the refused property change ends after its first
  // call.
  EXPECT_EQ(*calls_, (std::vector<std::string>{"pre 0x23", "pre 0x12", "pre 0x05",
                                               "post 0x05 result 0x0 gone"}));
  DEVINST node = 0;
  // The ID was read before the removal, since the node can no longer be asked for it.
  EXPECT_EQ(CM_Locate_DevNodeW(&node, winplat::ToUtf16(id).c_str(), 0),
            static_cast<CONFIGRET>(CR_NO_SUCH_DEVNODE));
  SetupDiDestroyDeviceInfoList(set);
}

TEST_F(ClassInstaller, RemovingADeviceInUseWaitsForTheRestart) {
  // The description marks the device as in use, by its hardware ID.
  OpenMachine({{"device installer", "in use", kHwRev}});
  HDEVINFO set = AllDevices();
  SP_DEVINFO_DATA nic{};
  ASSERT_TRUE(FindDevice(set, kHwRev, &nic));
  const std::string id = InstanceId(set, &nic);
  ASSERT_NO_FATAL_FAILURE(RegisterTestCoInstaller(id, "test_coinstaller.dll,CoInstallerEntry"));
  answer_(DIF_REMOVE, ERROR_DI_POSTPROCESSING_REQUIRED);
  // Removal still succeeds. That it is not complete shows in the status and in the reboot flag,
  // not in the result.
  ASSERT_TRUE(SetupDiCallClassInstaller(DIF_REMOVE, set, &nic));
  // The driver is still loaded (0x2) and a restart is needed (0x100).
  EXPECT_EQ(calls_->back(), "post 0x05 result 0x0 status 0x" + std::to_string(kRunning | 0x100));
  SP_DEVINSTALL_PARAMS_W params{};
  params.cbSize = sizeof params;
  ASSERT_TRUE(SetupDiGetDeviceInstallParamsW(set, &nic, &params));
  // The caller learns of the restart from the device's install parameters, so these have to be
  // read after the request.
  EXPECT_EQ(params.Flags & DI_NEEDREBOOT, static_cast<DWORD>(DI_NEEDREBOOT));
  SetupDiDestroyDeviceInfoList(set);
}

TEST_F(ClassInstaller, CoInstallersLoadOnlyFromTheSystemFolder) {
  HDEVINFO set = AllDevices();
  SP_DEVINFO_DATA nic{};
  ASSERT_TRUE(FindDevice(set, kHwRev, &nic));
  const std::string id = InstanceId(set, &nic);
  // The DLL is put in the Windows folder as well as in the system folder. Entries that point
  // outside the system folder therefore fail because of the place and not because the file is
  // missing.
  sim::InstallFile(std::string(TEST_PROGRAM_DIR) + "/test_coinstaller.dll",
                   "C:\\Windows\\test_coinstaller.dll");
  sim::InstallFile(std::string(TEST_PROGRAM_DIR) + "/test_coinstaller.dll",
                   "C:\\Windows\\System32\\test_coinstaller.dll");
  // A relative climb, a full path, a rooted path, a missing file, a missing entry point and no
  // entry point at all. Each must give the same error.
  for (const char* entry :
       {"..\\test_coinstaller.dll,CoInstallerEntry", "C:\\Windows\\test_coinstaller.dll",
        "\\Windows\\test_coinstaller.dll,CoInstallerEntry", "missing.dll,CoInstallerEntry",
        "test_coinstaller.dll,NoSuchEntry", "test_coinstaller.dll"}) {
    reg().SetMultiString(DriverKey(id), "CoInstallers32", {entry});
    // No parameters were set, which alone would give ERROR_NO_CLASSINSTALL_PARAMS. The other error
    // shows that co-installers are loaded before the default action.
    EXPECT_FALSE(SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, set, &nic)) << entry;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_COINSTALLER)) << entry;
  }
  SetupDiDestroyDeviceInfoList(set);
}

// ---- The driver update ---------------------------------------------------------------------

class UpdateDriver : public ClassInstaller {
 protected:
  // The package in C:\pkg: the INF, the driver, its message library and the co-installer.
  void WritePackage(const std::string& inf = kPackageInf) {
    // Tests may pass a changed INF, while the files next to it stay the same.
    WriteFile("C:\\pkg\\kqx64x64.inf", inf);
    WriteFile("C:\\pkg\\kqx64x64.sys", "driver 3.4.0.9");
    WriteFile("C:\\pkg\\kqxmsg.dll", "messages");
    // The test co-installer under the name the INF's CoInstallers32 entry uses.
    sim::InstallFile(std::string(TEST_PROGRAM_DIR) + "/test_coinstaller.dll", "C:\\pkg\\kqxco.dll");
  }
  // The entry point as programs reach it: newdev.dll from the system folder.
  UpdateDriverForPlugAndPlayDevicesW_Fn Entry() {
    // Kept in a member so that TearDown can free it. The returned function is good until then.
    newdev_ = LoadLibraryW(u"C:\\Windows\\System32\\newdev.dll");
    EXPECT_NE(newdev_, nullptr) << GetLastError();
    if (!newdev_) return nullptr;
    return reinterpret_cast<UpdateDriverForPlugAndPlayDevicesW_Fn>(
        GetProcAddress(newdev_, "UpdateDriverForPlugAndPlayDevicesW"));
  }
  // Frees newdev.dll first and leaves the co-installer and the faults to the base class.
  void TearDown() override {
    if (newdev_) FreeLibrary(newdev_);
    ClassInstaller::TearDown();
  }
  // Instance IDs of both functions in the order of the set. It asks for the nth match until there
  // is none, with a set of its own, so it can be called before and after an update.
  std::vector<std::string> NicInstances() {
    HDEVINFO set = AllDevices();
    std::vector<std::string> ids;
    SP_DEVINFO_DATA d{};
    for (int n = 0; FindDevice(set, kHwRev, &d, n); ++n) ids.push_back(InstanceId(set, &d));
    SetupDiDestroyDeviceInfoList(set);
    return ids;
  }
  HMODULE newdev_ = nullptr;
};

// Follows one update through all it leaves behind: the published INF, the stored package, the
// copied files, the service, the driver keys, the node status and the co-installer calls.
TEST_F(UpdateDriver, BindsEveryMatchingDeviceAndPublishesThePackage) {
  WritePackage();
  auto update = Entry();
  ASSERT_NE(update, nullptr);
  // Keep the co-installer's module loaded under the name the package gives it.
  sim::InstallFile(std::string(TEST_PROGRAM_DIR) + "/test_coinstaller.dll",
                   "C:\\Windows\\System32\\kqxco.dll");
  // Loaded before the update, so the installer's own load uses the same module and its calls end
  // up in this record.
  pinned_ = LoadLibraryW(u"C:\\Windows\\System32\\kqxco.dll");
  ASSERT_NE(pinned_, nullptr);
  calls_ = reinterpret_cast<std::vector<std::string>* (*)()>(
      GetProcAddress(pinned_, "TestCoInstallerCalls"))();

  // Starts as TRUE so that the FALSE expected below proves the call wrote it.
  BOOL reboot = TRUE;
  ASSERT_TRUE(update(nullptr, u"PCI\\VEN_8086&DEV_10FB&SUBSYS_00F88086", u"C:\\pkg\\kqx64x64.inf",
                     INSTALLFLAG_FORCE, &reboot))
      << std::hex << GetLastError();
  EXPECT_FALSE(reboot);

  // Published as oem0.inf with its package in the store.
  EXPECT_EQ(ReadFile("C:\\Windows\\INF\\oem0.inf"), kPackageInf);
  WCHAR published[MAX_PATH] = {};
  DWORD need = 0;
  fs::path repository = Host("C:\\Windows\\System32\\DriverStore\\FileRepository");
  ASSERT_TRUE(fs::is_directory(repository));
  // This update added the one package in the store, so the first entry is the right one. The
  // folder's name has a part that varies, and for that reason just its start is checked.
  std::string package = fs::directory_iterator(repository)->path().filename().string();
  EXPECT_EQ(package.rfind("kqx64x64.inf_amd64_", 0), 0u) << package;
  for (const char* file : {"kqx64x64.inf", "kqx64x64.sys", "kqxmsg.dll", "kqxco.dll"})
    EXPECT_TRUE(fs::exists(repository / package / file)) << file;
  const std::u16string in_store = winplat::ToUtf16(
      "C:\\Windows\\System32\\DriverStore\\FileRepository\\" + package + "\\kqx64x64.inf");
  // Finds the published name from the copy in the store, which ties the two places together.
  ASSERT_TRUE(SetupGetInfPublishedNameW(in_store.c_str(), published, MAX_PATH, &need));
  EXPECT_EQ(Wide8(published), "C:\\Windows\\INF\\oem0.inf");

  // Files by DestinationDirs, the service, the driver key.
  EXPECT_EQ(ReadFile("C:\\Windows\\System32\\drivers\\kqx64x64.sys"), "driver 3.4.0.9");
  // Named with @ in CopyFiles, so it went to the default directory, 11.
  EXPECT_TRUE(Exists("C:\\Windows\\System32\\kqxmsg.dll"));
  // The INF wrote %12% in the path; the service gets the folder it stands for.
  EXPECT_EQ(reg().GetString("HKLM\\System\\CurrentControlSet\\Services\\kqx", "ImagePath"),
            "C:\\Windows\\System32\\drivers\\kqx64x64.sys");
  EXPECT_EQ(reg().GetDword("HKLM\\System\\CurrentControlSet\\Services\\kqx", "Type"), 1u);
  const std::vector<std::string> ids = NicInstances();
  // Both functions match the ID, the one that had another driver and the one that had none.
  ASSERT_EQ(ids.size(), 2u);
  for (const std::string& id : ids) {
    const std::string key = DriverKey(id);
    EXPECT_EQ(reg().GetString(key, "InfPath"), "oem0.inf") << id;
    EXPECT_EQ(reg().GetString(key, "InfSection"), "KQX.ndi.NTamd64");
    EXPECT_EQ(reg().GetString(key, "DriverDesc"), "Orvik Ethernet 10G 2P Server Adapter");
    EXPECT_EQ(reg().GetString(key, "DriverVersion"), "3.4.0.9");
    // Stored in lower case although the INF and the caller wrote upper case.
    EXPECT_EQ(reg().GetString(key, "MatchingDeviceId"), "pci\\ven_8086&dev_10fb&subsys_00f88086");
    EXPECT_EQ(reg().GetString(key + "\\Ndi", "Service"), "kqx");
    // The service name goes to the instance's Enum key too, which links the device to its driver.
    EXPECT_EQ(reg().GetString(kEnumKey + id, "Service"), "kqx");
    DEVINST node = 0;
    ASSERT_EQ(CM_Locate_DevNodeW(&node, winplat::ToUtf16(id).c_str(), 0),
              static_cast<CONFIGRET>(CR_SUCCESS));
    EXPECT_EQ(Status(node), std::make_pair(kRunning, ULONG{0})) << "the bare function runs now";
  }
  // The new co-installer from the request after its registration, on each device.
  const std::vector<std::string> per_device = {"pre 0x20", "pre 0x02", "pre 0x1E", "pre 0x0C"};
  // The four requests come twice, all for one device and then all for the other, so eight lines in
  // total.
  std::vector<std::string> expected = per_device;
  expected.insert(expected.end(), per_device.begin(), per_device.end());
  EXPECT_EQ(*calls_, expected);

  // The same package again keeps its published name; without force an equal driver stays.
  ASSERT_TRUE(update(nullptr, u"PCI\\VEN_8086&DEV_10FB&SUBSYS_00F88086", u"C:\\pkg\\kqx64x64.inf",
                     INSTALLFLAG_FORCE, &reboot));
  // A second copy would have been published as oem1.inf.
  EXPECT_FALSE(Exists("C:\\Windows\\INF\\oem1.inf"));
  // Without the force flag just a better driver is installed. Both devices have this very one
  // already, so none is left to update.
  EXPECT_FALSE(update(nullptr, u"PCI\\VEN_8086&DEV_10FB&SUBSYS_00F88086", u"C:\\pkg\\kqx64x64.inf",
                      0, &reboot));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
}

TEST_F(UpdateDriver, TheDevicesSettingsOutliveTheUpdate) {
  WritePackage();
  auto update = Entry();
  ASSERT_NE(update, nullptr);
  // Read before the update, because the first device's key must be known in order to prepare it.
  const std::vector<std::string> ids = NicInstances();
  ASSERT_FALSE(ids.empty());
  // An administrator's address in the driver key before the update.
  const std::string key = DriverKey(ids[0]);
  // The INF says nothing about this value, so the update must leave it alone. DriverVersion on the
  // next line is one that the update must replace.
  reg().SetString(key, "NetworkAddress", "02004FB40111");
  reg().SetString(key, "DriverVersion", "1.0.0.0");
  BOOL reboot = FALSE;
  ASSERT_TRUE(update(nullptr, u"PCI\\VEN_8086&DEV_10FB&SUBSYS_00F88086", u"C:\\pkg\\kqx64x64.inf",
                     INSTALLFLAG_FORCE, &reboot))
      << std::hex << GetLastError();
  // The device keeps its driver key. A fresh one would have lost the address.
  EXPECT_EQ(DriverKey(ids[0]), key);
  EXPECT_EQ(reg().GetString(key, "NetworkAddress"), "02004FB40111");
  EXPECT_EQ(reg().GetString(key, "DriverVersion"), "3.4.0.9");
  // The new package's co-installer is registered.
  const auto co = reg().GetValue(key, "CoInstallers32");
  ASSERT_TRUE(co.has_value());
  EXPECT_EQ(sim::RegDataToMultiString(co->data),
            std::vector<std::string>{"kqxco.dll,CoInstallerEntry"});
}

TEST_F(UpdateDriver, DeviceInUseAsksForARestart) {
  // The in-use line must be there before the package is written, because opening a machine
  // replaces the one the files would have gone to.
  OpenMachine({{"device installer", "in use", kHwRev}});
  WritePackage();
  auto update = Entry();
  ASSERT_NE(update, nullptr);
  BOOL reboot = FALSE;
  // Being in use is no failure: the update returns TRUE and asks for the restart through the last
  // argument.
  ASSERT_TRUE(update(nullptr, u"PCI\\VEN_8086&DEV_10FB&SUBSYS_00F88086", u"C:\\pkg\\kqx64x64.inf",
                     INSTALLFLAG_FORCE, &reboot));
  EXPECT_TRUE(reboot);
}

TEST_F(UpdateDriver, ErrorsLeaveTheDevicesAlone) {
  WritePackage();
  // The signature is not one that setup accepts, so the file is not a usable INF.
  WriteFile("C:\\pkg\\bad.inf", "[Version]\r\nSignature=\"$Unknown$\"\r\n");
  std::string climbing = kPackageInf;
  // Replaces 25 characters: 11 for the section name, 2 for the line end and 12 for the file name.
  // The new name leads out of the package folder.
  climbing.replace(climbing.find("[kqx.files]\r\nkqx64x64.sys"), 25, "[kqx.files]\r\n..\\evil.sys");
  WriteFile("C:\\pkg\\climb.inf", climbing);
  // This is where the climbing name leads. The file exists, so the refusal is about the name and
  // not about a missing file.
  WriteFile("C:\\evil.sys", "outside the package");
  auto update = Entry();
  ASSERT_NE(update, nullptr);
  const std::vector<std::string> ids = NicInstances();
  // What the first device uses now, compared again after all the failures.
  const std::string driver_before = reg().GetString(DriverKey(ids[0]), "InfPath").value_or("");

  struct Case {
    const char16_t* id;
    const char16_t* inf;
    DWORD flags;
    DWORD error;
  };
  // In order: an ID the INF lists but no device has, an ID the devices have but the INF does not
  // list, a missing file, a path without a folder, an unknown flag, the bad signature, the
  // climbing name and an empty ID. The flag 1 is INSTALLFLAG_FORCE, so none of these fails for
  // lack of a better driver.
  const Case cases[] = {
      {u"PCI\\VEN_8086&DEV_1572", u"C:\\pkg\\kqx64x64.inf", 1, ERROR_NO_SUCH_DEVINST},
      {u"PCI\\VEN_8086&DEV_10FB&CC_020000", u"C:\\pkg\\kqx64x64.inf", 1, ERROR_NO_COMPAT_DRIVERS},
      {u"PCI\\VEN_8086&DEV_10FB&SUBSYS_00F88086", u"C:\\pkg\\missing.inf", 1, ERROR_FILE_NOT_FOUND},
      {u"PCI\\VEN_8086&DEV_10FB&SUBSYS_00F88086", u"kqx64x64.inf", 1, ERROR_INVALID_PARAMETER},
      {u"PCI\\VEN_8086&DEV_10FB&SUBSYS_00F88086", u"C:\\pkg\\kqx64x64.inf", 8, ERROR_INVALID_FLAGS},
      {u"PCI\\VEN_8086&DEV_10FB&SUBSYS_00F88086", u"C:\\pkg\\bad.inf", 1, ERROR_WRONG_INF_STYLE},
      {u"PCI\\VEN_8086&DEV_10FB&SUBSYS_00F88086", u"C:\\pkg\\climb.inf", 1, ERROR_INVALID_NAME},
      {u"", u"C:\\pkg\\kqx64x64.inf", 1, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    // Set to TRUE for each case, because a failing call must clear it too.
    BOOL reboot = TRUE;
    SetLastError(0);
    EXPECT_FALSE(update(nullptr, c.id, c.inf, c.flags, &reboot)) << Wide8(c.id);
    EXPECT_EQ(GetLastError(), c.error) << Wide8(c.inf);
    EXPECT_FALSE(reboot);
  }
  EXPECT_EQ(reg().GetString(DriverKey(ids[0]), "InfPath").value_or(""), driver_before);
  EXPECT_FALSE(Exists("C:\\Windows\\System32\\evil.sys"));
  // The driver file of the good package is absent as well: no failing case got as far as copying.
  EXPECT_FALSE(Exists("C:\\Windows\\System32\\drivers\\kqx64x64.sys"));
  EXPECT_EQ(ReadFile("C:\\evil.sys"), "outside the package");

  // A co-installer that refuses the installation: the device keeps its driver.
  sim::InstallFile(std::string(TEST_PROGRAM_DIR) + "/test_coinstaller.dll",
                   "C:\\Windows\\System32\\kqxco.dll");
  // Pinned for the answer set next. If the module were unloaded in between, the co-installer would
  // start again with its default answers.
  pinned_ = LoadLibraryW(u"C:\\Windows\\System32\\kqxco.dll");
  reinterpret_cast<void (*)(DI_FUNCTION, DWORD)>(GetProcAddress(pinned_, "TestCoInstallerAnswer"))(
      DIF_INSTALLDEVICE, ERROR_FILE_HASH_NOT_IN_CATALOG);
  BOOL reboot = FALSE;
  // The same arguments succeed in the other tests, so this failure comes from the co-installer's
  // answer alone.
  EXPECT_FALSE(update(nullptr, u"PCI\\VEN_8086&DEV_10FB&SUBSYS_00F88086", u"C:\\pkg\\kqx64x64.inf",
                      1, &reboot));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_HASH_NOT_IN_CATALOG));
  EXPECT_EQ(reg().GetString(DriverKey(ids[0]), "InfPath").value_or(""), driver_before);

  // Injected failure of the entry point itself.
  sim::FailCall("UpdateDriverForPlugAndPlayDevicesW", ERROR_AUTHENTICODE_PUBLISHER_NOT_TRUSTED);
  // Calls the linked function directly and not through newdev.dll, and the injected fault answers
  // before the arguments matter.
  EXPECT_FALSE(UpdateDriverForPlugAndPlayDevicesW(nullptr, u"PCI\\VEN_8086&DEV_10FB",
                                                  u"C:\\pkg\\kqx64x64.inf", 1, &reboot));
  // The number of the error injected above, written out to pin the value that programs see.
  EXPECT_EQ(GetLastError(), 0xE0000243u);
}

TEST_F(UpdateDriver, PlainUserIsRefused) {
  OpenMachine({{"identity", "account", "user"}});
  WritePackage();
  BOOL reboot = FALSE;
  // The package and the ID are good, so just the account can cause the refusal.
  EXPECT_FALSE(UpdateDriverForPlugAndPlayDevicesW(
      nullptr, u"PCI\\VEN_8086&DEV_10FB&SUBSYS_00F88086", u"C:\\pkg\\kqx64x64.inf", 1, &reboot));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // The refusal comes before anything is published.
  EXPECT_FALSE(Exists("C:\\Windows\\INF\\oem0.inf"));
}

TEST_F(UpdateDriver, UninstallingAPublishedInf) {
  WritePackage();
  BOOL reboot = FALSE;
  ASSERT_TRUE(UpdateDriverForPlugAndPlayDevicesW(nullptr, u"PCI\\VEN_8086&DEV_10FB&SUBSYS_00F88086",
                                                 u"C:\\pkg\\kqx64x64.inf", 1, &reboot));
  // Both functions still use this INF. Without the force flag that protects it.
  EXPECT_FALSE(SetupUninstallOEMInfW(u"oem0.inf", 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INF_IN_USE_BY_DEVICES));
  // Just a plain file name is accepted. This path leads to the right file and is still refused,
  // even with force.
  EXPECT_FALSE(SetupUninstallOEMInfW(u"..\\INF\\oem0.inf", SUOI_FORCEDELETE, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Force does not hide a missing file.
  EXPECT_FALSE(SetupUninstallOEMInfW(u"oem9.inf", SUOI_FORCEDELETE, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // Forced this time, and found although the name is in upper case.
  ASSERT_TRUE(SetupUninstallOEMInfW(u"OEM0.INF", SUOI_FORCEDELETE, nullptr));
  EXPECT_FALSE(Exists("C:\\Windows\\INF\\oem0.inf"));
  // The stored package goes together with the published INF.
  EXPECT_TRUE(fs::is_empty(Host("C:\\Windows\\System32\\DriverStore\\FileRepository")));
  WCHAR name[MAX_PATH];
  // With the file gone, there is no published name to look up either.
  EXPECT_FALSE(SetupGetInfPublishedNameW(u"C:\\Windows\\INF\\oem0.inf", name, MAX_PATH, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
