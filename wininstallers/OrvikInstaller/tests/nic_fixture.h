// What the NIC component's tests share: a machine with the network adapters a test lists (with a
// miniport each, so that they expose the LAN interface), the package folder C:\pkg as the host
// program's folder and current folder, the driver packages of the three 10 GbE families and the
// service files there, and the verbose log.
#pragma once
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "component.h"
#include "os_version.h"
#include "plugin_fixture.h"
#include "sim/machine/faults.h"
#include "sim/machine/fileinfo.h"
#include "sim/machine/registry_store.h"
#include "sim/standins/device_installer.h"
#include "sim/testing/pci_machine.h"
#include "winplat/strings.h"

namespace nictest {

using namespace plugintest;

// Hardware IDs of the adapters the tests use (vendor, device, subsystem).
struct Adapter {
  uint16_t device;
  uint16_t subsystem;
  uint16_t vendor = 0x8086;
  uint16_t subsystem_vendor = 0x8086;
  bool miniport = true;  // drives it, so it has a driver and the LAN interface
};

inline const Adapter k10G = {0x10FB, 0x00F8};        // the 10 GbE server adapter (kqx)
inline const Adapter k10GCopper = {0x1528, 0x00D1};  // 10 GbE copper (jqz)
inline const Adapter k10GVf = {0x10ED, 0x00F8};      // 10 GbE virtual function (qzv)
inline const Adapter k1G = {0x1521, 0x00A1};         // the gigabit server adapter (tambrovenk)
inline const Adapter k40G = {0x1572, 0x0001};        // 40 GbE (wenta)
inline const Adapter kNoAgent = {0x10D6, 0x00C0};    // the model without thermal agent
inline const Adapter kOther = {0x4000, 0x00C3, 0x1678, 0x8086,
                               false};  // another maker's card, no driver

inline std::string HardwareId(const Adapter& a) {
  char text[64];
  std::snprintf(text, sizeof text, "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%04X%04X", a.vendor, a.device,
                a.subsystem, a.subsystem_vendor);
  return text;
}
inline std::u16string WideId(const Adapter& a) {
  return winplat::ToUtf16(HardwareId(a));
}

// Host bridge, a root port to bus 1 and the adapters as functions 0 to 7 of bus 1.
inline simtest::MachineDescription Machine(const std::vector<Adapter>& adapters,
                                           const simtest::DescriptionLines& extra = {}) {
  simtest::MachineDescription d;
  simtest::pci::Root(d);
  simtest::pci::SlotRootPort(d);
  for (size_t i = 0; i < adapters.size(); ++i) {
    const Adapter& a = adapters[i];
    const std::string at = "01:00." + std::to_string(i);
    d.Pci(at)
        .Vendor(a.vendor)
        .Device(a.device)
        .Class(0x020000)
        .Subsystem(a.subsystem_vendor, a.subsystem)
        .Revision(0x01)
        .Bar(0, "mem64 128K registers");
    if (!a.miniport) continue;
    char guid[64];
    std::snprintf(guid, sizeof guid, "{1111111%zu-2222-3333-4444-555555555555}", i);
    d.Miniport("0000:" + at).DeviceName("ORVKX010" + std::to_string(i)).Guid(guid);
  }
  d.Set(extra);
  return d;
}

// A driver package INF of one family ("kqx", "qzv", "jqz") with models for each hardware ID.
inline std::string FamilyInf(const std::string& code, const std::vector<std::string>& ids) {
  const std::string os = "64x64";
  std::string models;
  // The update names an adapter by its first hardware ID, which carries the revision.
  for (const std::string& id : ids)
    for (const std::string& model : {id, id + "&REV_01"})
      models += "%Desc% = " + code + ".ndi, " + model + "\r\n";
  return "[Version]\r\n"
         "Signature   = \"$WINDOWS NT$\"\r\n"
         "Class       = Net\r\n"
         "ClassGUID   = {4d36e972-e325-11ce-bfc1-08002be10318}\r\n"
         "Provider    = %Maker%\r\n"
         "DriverVer   = 03/02/2017,4.1.0.7\r\n"
         "CatalogFile = " +
         code + os +
         ".cat\r\n"
         "\r\n[Manufacturer]\r\n%Maker% = Orvik, NTamd64\r\n"
         "\r\n[Orvik.NTamd64]\r\n" +
         models + "\r\n[" + code + ".ndi.NTamd64]\r\nCopyFiles = " + code +
         ".files\r\n"
         "\r\n[" +
         code + ".ndi.NTamd64.Services]\r\nAddService = " + code + ", 2, " + code +
         ".service\r\n"
         "\r\n[" +
         code +
         ".service]\r\nServiceType = 1\r\nStartType = 3\r\nErrorControl = 1\r\n"
         "ServiceBinary = %12%\\" +
         code + os +
         ".sys\r\n"
         "\r\n[" +
         code + ".files]\r\n" + code + os +
         ".sys\r\n"
         "\r\n[DestinationDirs]\r\nDefaultDestDir = 12\r\n"
         "\r\n[Strings]\r\nMaker = \"Orvik\"\r\nDesc = \"Orvik Ethernet " +
         code + " Adapter\"\r\n";
}

// The files of a 10 GbE package on Windows Server 2012 R2, in the staging lists' order.
inline std::vector<std::string> StagingFiles(const std::string& code) {
  std::string label = code;
  for (char& c : label) c = static_cast<char>(c - 'a' + 'A');
  return {"Pranel" + label + ".dll", code + "64x64.cat", code + "64x64.din", code + "64x64.inf",
          code + "64x64.sys",        code + "msg.dll",   "Trovasp36.dll"};
}

// A component whose thermal service installation is recorded instead of carried out.
class TestComponent : public CComponent {
 public:
  int service_calls = 0;
  int service_answer = 1;
  int service_reboot = 0;

 protected:
  int InstallThermalService(int* reboot) override {
    ++service_calls;
    *reboot = service_reboot;
    return service_answer;
  }
};

class NicTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The components of a test are gone: the wrapper must not write to their logs.
    GetComponentLogger()->Attach(nullptr, u"");
    sim::ClearFaults();
    ::unsetenv("SIM_IMAGE_PATH");
  }

  // Opens the machine; the package folder is the host program's and the current folder.
  void Open(const std::vector<Adapter>& adapters, const simtest::DescriptionLines& extra = {}) {
    Open(Machine(adapters, extra));
  }
  void Open(const simtest::MachineDescription& d) {
    folder_.Open(::testing::UnitTest::GetInstance()->current_test_info()->name(), d);
    ReloadOsVersionInfo();
    ::setenv("SIM_IMAGE_PATH", "C:\\pkg\\zpksetup.exe", 1);
    WriteFile("C:\\pkg\\readme.txt", "package");
    ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\pkg"));
  }

  // Every file of a 10 GbE package: the three families' lists and the service files.
  void WriteTenGigPackage() {
    const std::vector<std::pair<std::string, std::vector<std::string>>> families = {
        {"qzv", {HardwareId(k10GVf)}},
        {"kqx", {HardwareId(k10G), "PCI\\VEN_8086&DEV_10FB&SUBSYS_00F98086"}},
        {"jqz", {HardwareId(k10GCopper)}}};
    for (const auto& [code, ids] : families)
      for (const std::string& f : StagingFiles(code))
        WriteFile("C:\\pkg\\" + f,
                  f == code + "64x64.inf" ? FamilyInf(code, ids) : "contents of " + f);
    WriteFile("C:\\pkg\\zrtw64e.sys", "driver");
    WriteFile("C:\\pkg\\nictherm.exe", "service");
  }

  // A component of a 10 GbE package (its version file names the kqx driver), verbose.
  void MakeTenGig(CBaseComponent* component) {
    component->InitFromCommandLine(u"zpksetup.exe /verbose_log");
    component->SetSwKeyPath(u"C:\\Windows\\System32\\drivers\\kqx64x64.sys");
    for (const Adapter& a : {k10G, k10GCopper, k10GVf})
      component->AddSupportedDevice(WideId(a).c_str());
  }

  std::string Verbose(CBaseComponent& component) {
    return ReadFile(LogFolder() + winplat::ToUtf8(component.GetLog()->GetVerboseLogName()));
  }
  std::string Shared() { return ReadFile(LogFolder() + "zpksetup.log"); }

  sim::RegistryStore& reg() { return sim::Machine::Current().Get<sim::RegistryStore>(); }

  // The instance keys of the adapters whose PCI key begins with the id ("VEN_8086&DEV_10FB").
  std::vector<std::string> Instances(const std::string& pci_id) {
    std::vector<std::string> out;
    const std::string root = "HKLM\\System\\CurrentControlSet\\Enum\\PCI";
    for (const std::string& device : reg().SubkeyNames(root))
      if (device.rfind(pci_id, 0) == 0)
        for (const std::string& instance : reg().SubkeyNames(root + "\\" + device))
          out.push_back("PCI\\" + device + "\\" + instance);
    return out;
  }
  // The INF of the driver bound to an instance ("" without).
  std::string InfOf(const std::string& instance) {
    auto driver = reg().GetString("HKLM\\System\\CurrentControlSet\\Enum\\" + instance, "Driver");
    if (!driver) return "";
    return reg()
        .GetString("HKLM\\System\\CurrentControlSet\\Control\\Class\\" + *driver, "InfPath")
        .value_or("");
  }

  simtest::MachineFolder folder_;
};

// How often `needle` occurs in `text`.
inline int Occurrences(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

}  // namespace nictest
