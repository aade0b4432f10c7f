// The machine of the device-list and driver-package tests: a NIC whose first function (8086:10FB)
// runs on its miniport's driver and whose second (8086:1572) has no driver, and a driver package
// for both in C:\pkg.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "sim/machine/faults.h"
#include "sim/machine/machine.h"
#include "sim/machine/paths.h"
#include "sim/machine/registry_store.h"
#include "sim/testing/machine_folder.h"
#include "sim/testing/pci_machine.h"
#include "winplat/strings.h"

namespace devlisttest {

// Describes a simulated machine and gives tests a fixture to work on it. SetUp opens the machine
// before each test, and a test can open another one with extra description lines. The helpers
// reach its registry and files by Windows paths, which Host maps to real files. WritePackage lays
// out the package and makes its folder current, so it has to run before anything is staged or
// installed.
inline simtest::MachineDescription NicMachine(const simtest::DescriptionLines& extra = {}) {
  simtest::MachineDescription d;
  simtest::pci::Root(d);
  simtest::pci::SlotRootPort(d);
  simtest::pci::Nic(d).Subsystem(0x8086, 0x00F8).Revision(0x01).Bar(0, "mem64 128K registers");
  d.Pci("01:00.1")
      .Vendor(0x8086)
      .Device(0x1572)
      .Class(0x020000)
      .Subsystem(0x8086, 0x0001)
      .Revision(0x02)
      .Bar(0, "mem64 128K registers");
  d.Miniport("0000:01:00.0").DeviceName("ORVKX0100").Guid("{11111111-2222-3333-4444-555555555555}");
  d.Set(extra);
  return d;
}

// The hardware IDs of the NIC's two functions.
inline const char16_t kId10G[] = u"PCI\\VEN_8086&DEV_10FB&SUBSYS_00F88086";
// Both IDs leave out the revision, so they equal the model lines of kPackageInf character for
// character.
inline const char16_t kId40G[] = u"PCI\\VEN_8086&DEV_1572&SUBSYS_00018086";

// Covers the ways a file gets into the package: two catalog keys, a CopyFiles entry naming a
// section, one naming a file directly with @, and a line with a separate source name. For that
// line PranelKQX.src is staged, not PranelKQX.dll. Tests replace parts of this text by exact match
// and length, so a change here must be carried over to them.
inline const char kPackageInf[] =
    "[Version]\r\n"
    "Signature   = \"$WINDOWS NT$\"\r\n"
    "Class       = Net\r\n"
    "ClassGUID   = {4d36e972-e325-11ce-bfc1-08002be10318}\r\n"
    "Provider    = %Maker%\r\n"
    "DriverVer   = 03/02/2017,3.4.0.9\r\n"
    "CatalogFile = kqx64x64.cat\r\n"
    "CatalogFile.ntamd64 = kqx64amd.cat\r\n"
    "\r\n"
    "[Manufacturer]\r\n"
    "%Maker% = Orvik, NTamd64\r\n"
    "\r\n"
    "[Orvik.NTamd64]\r\n"
    "%Desc10G% = KQX.ndi, PCI\\VEN_8086&DEV_10FB&SUBSYS_00F88086\r\n"
    "%Desc40G% = KQX.ndi, PCI\\VEN_8086&DEV_1572&SUBSYS_00018086\r\n"
    "\r\n"
    "[KQX.ndi.NTamd64]\r\n"
    "CopyFiles = kqx.files, @kqxmsg.dll\r\n"
    "\r\n"
    "[KQX.ndi.NTamd64.Services]\r\n"
    "AddService = kqx, 2, kqx.service\r\n"
    "\r\n"
    "[kqx.service]\r\n"
    "ServiceType   = 1\r\n"
    "StartType     = 3\r\n"
    "ErrorControl  = 1\r\n"
    "ServiceBinary = %12%\\kqx64x64.sys\r\n"
    "\r\n"
    "[kqx.files]\r\n"
    "kqx64x64.sys\r\n"
    "PranelKQX.dll, PranelKQX.src\r\n"
    "\r\n"
    "[DestinationDirs]\r\n"
    "DefaultDestDir = 11\r\n"
    "kqx.files      = 12\r\n"
    "\r\n"
    "[Strings]\r\n"
    "Maker   = \"Orvik\"\r\n"
    "Desc10G = \"Orvik Ethernet 10G 2P Server Adapter\"\r\n"
    "Desc40G = \"Orvik Ethernet 40G Server Adapter\"\r\n";

class DevListMachine : public ::testing::Test {
 protected:
  void OpenMachine(const simtest::DescriptionLines& extra = {}) {
    folder_.Open("devlist", NicMachine(extra));
  }
  void SetUp() override { OpenMachine(); }
  // A failure planned for a call that never comes, such as a third update, must not reach the next
  // test.
  void TearDown() override { sim::ClearFaults(); }

  sim::Machine& machine() { return sim::Machine::Current(); }
  sim::RegistryStore& reg() { return machine().Get<sim::RegistryStore>(); }
  // Needs a path that the machine can map; Exists answers false for one it cannot.
  std::string Host(const std::string& windows) {
    return sim::MapWindowsPath(machine(), windows).value();
  }
  void WriteFile(const std::string& windows, const std::string& text) {
    std::filesystem::path p = Host(windows);
    std::filesystem::create_directories(p.parent_path());
    // Binary mode keeps the INF's line ends as given, so that tests can compare whole files.
    std::ofstream(p, std::ios::binary) << text;
  }
  std::string ReadFile(const std::string& windows) {
    // A missing file reads as empty text, so comparing with real contents also shows that the file
    // is there.
    std::ifstream in(Host(windows), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Exists(const std::string& windows) {
    auto host = sim::MapWindowsPath(machine(), windows);
    return host && std::filesystem::exists(*host);
  }
  // The package files beside the INF, and the package's folder as the current folder.
  void WritePackage(const std::string& inf = kPackageInf) {
    // Each of the other files holds its own name, which tells the copies apart. No compressed
    // twins are written.
    WriteFile("C:\\pkg\\kqx64x64.inf", inf);
    for (const char* f :
         {"kqx64x64.cat", "kqx64amd.cat", "kqx64x64.sys", "kqxmsg.dll", "PranelKQX.src"})
      WriteFile(std::string("C:\\pkg\\") + f, std::string("contents of ") + f);
    // CopyPackageFiles takes its sources from the current folder. A failed assertion leaves only
    // this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\pkg"));
  }

  simtest::MachineFolder folder_;
};

}  // namespace devlisttest
