// The device installer's machine side: node state kept in the registry, devices in use, and the
// driver store's published names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sim/hw/pnp.h"
#include "sim/machine/machine.h"
#include "sim/machine/paths.h"
#include "sim/machine/registry_store.h"
#include "sim/standins/device_installer.h"
#include "sim/testing/machine_folder.h"
#include "sim/testing/pci_machine.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a machine with one NIC behind a root port and a miniport bound to it. A test
// calls Open first, with any description lines of its own, before it uses machine() or NicId().
class DeviceInstallerState : public ::testing::Test {
 protected:
  void Open(const simtest::DescriptionLines& extra = {}) {
    simtest::MachineDescription d;
    simtest::pci::Root(d);
    simtest::pci::SlotRootPort(d);
    simtest::pci::Nic(d).Subsystem(0x8086, 0x00F8).Revision(0x01).Bar(0, "mem64 128K registers");
    d.Miniport("0000:01:00.0")
        .DeviceName("ORVKX0100")
        .Guid("{11111111-2222-3333-4444-555555555555}");
    // The test's own lines are added after the common description.
    d.Set(extra);
    folder_.Open("devinst-state", d);
  }
  sim::Machine& machine() { return sim::Machine::Current(); }
  // The id as the Plug and Play manager holds it, which the tests compare with the registry's
  // spelling.
  std::string NicId() {
    return machine().Get<sim::PnpManager>().Find(simtest::pci::kAdapter)->instance_id;
  }
  // Writes a file outside the driver store and answers its host path, the form that
  // PublishDriverPackage takes.
  std::string HostFile(const std::string& name, const std::string& text) {
    fs::path p = folder_.path() / "host" / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  simtest::MachineFolder folder_;
};

TEST_F(DeviceInstallerState, NodeStateFollowsTheRegistry) {
  // Written in lower case on purpose, and as a whole hardware ID, to exercise the comparison in
  // IsDeviceInUse.
  Open({{"device installer", "in use", "pci\\ven_8086&dev_10fb&subsys_00f88086"}});
  const std::string id = NicId();
  sim::DeviceNodeState s = sim::GetDeviceNodeState(machine(), id);
  EXPECT_TRUE(s.exists);
  // Loaded 0x2, started 0x8, disableable 0x2000 and the two NT bits 0x00800000 and 0x01000000; the
  // root-enumerated bit 0x1 is absent for a PCI function.
  EXPECT_EQ(s.status, 0x0180200Au);
  EXPECT_EQ(s.problem, 0u);
  EXPECT_TRUE(sim::IsDeviceInUse(machine(), id)) << "hardware IDs compare whole, ignoring case";

  // Disabled for the current profile, then for all: problem 22 either way.
  sim::SetDeviceDisabled(machine(), id, true, false);
  s = sim::GetDeviceNodeState(machine(), id);
  // The mask picks problem (0x400), started (0x8) and loaded (0x2), so the result shows that the
  // problem bit is set and the other two are gone.
  EXPECT_EQ(s.status & 0x40A, 0x400u);
  EXPECT_EQ(s.problem, 22u);
  // The profile's flag is cleared first, so that the problem 22 checked next can come only from
  // the flag for all profiles.
  sim::SetDeviceDisabled(machine(), id, false, false);
  sim::SetDeviceDisabled(machine(), id, true, true);
  EXPECT_EQ(sim::GetDeviceNodeState(machine(), id).problem, 22u);
  sim::SetDeviceDisabled(machine(), id, false, true);
  EXPECT_EQ(sim::GetDeviceNodeState(machine(), id).problem, 0u);

  // The instance id in any letter case; a prefix of it names nothing.
  std::string lower = id;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(sim::FindDeviceInstance(machine(), lower), id);
  // One character short in the last part: the first two levels match, but no instance key has that
  // name.
  EXPECT_FALSE(sim::FindDeviceInstance(machine(), id.substr(0, id.size() - 1)));
  // Three well-formed parts, but the middle one is only the beginning of the device's key name,
  // which goes on with the subsystem.
  EXPECT_FALSE(sim::GetDeviceNodeState(machine(), "PCI\\VEN_8086&DEV_10FB\\0").exists);
}

TEST_F(DeviceInstallerState, PublishedNamesOfTheDriverStore) {
  Open();
  // The miniport's driver key gives oem3.inf: that name is taken although its file is missing.
  const std::string inf = HostFile("a/pkg.inf", "[Version]\r\nSignature=\"$Windows NT$\"\r\n");
  const std::string sys = HostFile("a/pkg.sys", "driver");
  std::vector<std::string> names;
  for (int i = 0; i < 5; ++i) {
    // Each round appends a line, so the contents are new and need a new name. The temporary stream
    // closes at the end of the statement, which puts the text on disk before publishing reads it.
    std::ofstream(inf, std::ios::app) << "; revision " << i << "\r\n";
    auto name = sim::PublishDriverPackage(machine(), inf, {sys});
    ASSERT_TRUE(name);
    names.push_back(*name);
  }
  // Five packages take the lowest free numbers, stepping from 2 to 4 over the reserved oem3.
  EXPECT_EQ(names,
            (std::vector<std::string>{"oem0.inf", "oem1.inf", "oem2.inf", "oem4.inf", "oem5.inf"}));
  // The same contents keep their name.
  EXPECT_EQ(sim::PublishDriverPackage(machine(), inf, {sys}), "oem5.inf");
  // Upper case works because the name is lowered before the database lookup.
  auto folder = sim::DriverPackageFolder(machine(), "OEM5.INF");
  ASSERT_TRUE(folder);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the hash open.
  EXPECT_EQ(folder->rfind("C:\\Windows\\System32\\DriverStore\\FileRepository\\pkg.inf_amd64_", 0),
            0u);
  EXPECT_EQ(sim::PublishedInfName(machine(), *folder + "\\pkg.inf"), "oem5.inf");
  EXPECT_EQ(sim::PublishedInfName(machine(), "C:\\Windows\\INF\\OEM5.inf"), "oem5.inf");
  // The name is reserved by the driver key, yet it has neither a database entry nor a file to lead
  // to a package.
  EXPECT_FALSE(sim::PublishedInfName(machine(), "C:\\Windows\\INF\\oem3.inf"));
  EXPECT_TRUE(fs::exists(*sim::MapWindowsPath(machine(), *folder + "\\pkg.sys")));

  EXPECT_EQ(sim::RemoveDriverPackage(machine(), "oem5.inf"), 0u);
  // The first removal took the entry, the file and the folder, so the second one answers
  // ERROR_FILE_NOT_FOUND (2).
  EXPECT_EQ(sim::RemoveDriverPackage(machine(), "oem5.inf"), 2u);
  EXPECT_FALSE(fs::exists(*sim::MapWindowsPath(machine(), "C:\\Windows\\INF\\oem5.inf")));
  // The entry is gone and the INF can no longer be read, so neither way of finding the name
  // succeeds.
  EXPECT_FALSE(sim::PublishedInfName(machine(), *folder + "\\pkg.inf"));
}

TEST_F(DeviceInstallerState, AStoreLaidOutByFilesAlone) {
  Open();
  // A package placed in the store as Windows setup leaves it, with its published copy.
  const std::string text = "[Version]\r\nSignature=\"$Windows NT$\"\r\n; oobe\r\n";
  // Both files get the same text and no database entry is written, so the lookups below can
  // connect them only by contents.
  for (const char* path : {"C:\\Windows\\System32\\DriverStore\\FileRepository\\"
                           "wnxoobe.inf_amd64_0123\\wnxoobe.inf",
                           "C:\\Windows\\INF\\oem12.inf"}) {
    fs::path host = *sim::MapWindowsPath(machine(), path);
    fs::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary) << text;
  }
  EXPECT_EQ(sim::PublishedInfName(machine(),
                                  "C:\\Windows\\System32\\DriverStore\\"
                                  "FileRepository\\wnxoobe.inf_amd64_0123\\wnxoobe.inf"),
            "oem12.inf");
  // The reverse direction: from the published name to the folder whose INF has equal contents.
  EXPECT_EQ(sim::DriverPackageFolder(machine(), "oem12.inf"),
            "C:\\Windows\\System32\\DriverStore\\FileRepository\\wnxoobe.inf_amd64_0123");
  // Removal works without an entry too, since the folder is found by contents while the published
  // copy still exists.
  EXPECT_EQ(sim::RemoveDriverPackage(machine(), "oem12.inf"), 0u);
  EXPECT_FALSE(fs::exists(*sim::MapWindowsPath(machine(), "C:\\Windows\\INF\\oem12.inf")));
  EXPECT_FALSE(fs::exists(*sim::MapWindowsPath(
      machine(), "C:\\Windows\\System32\\DriverStore\\FileRepository\\wnxoobe.inf_amd64_0123")));
}

}  // namespace
