// Snapshots of the present devices: hardware IDs, installed drivers and the ID search.
#include <cstring>
#include <string>
#include <vector>

#include "devlist_fixture.h"
#include "utf8_text.h"
#include "win2000_device_list.h"

namespace {

using devlisttest::DevListMachine;

// The first hardware ID of a record.
std::string FirstId(W2KDEVINST* device) {
  BYTE buffer[2048] = {};
  if (!device->GetRegistryProperty(SPDRP_HARDWAREID, nullptr, buffer, sizeof buffer, nullptr))
    return "";
  return Utf8(reinterpret_cast<WCHAR*>(buffer));
}

W2KDEVINST* FindByFirstId(CWin2000DeviceList& list, const std::string& prefix) {
  for (int i = 0; i < list.GetCount(); ++i)
    if (FirstId(list.GetDevice(i)).rfind(prefix, 0) == 0) return list.GetDevice(i);
  return nullptr;
}

class DeviceListSnapshot : public DevListMachine {};

TEST_F(DeviceListSnapshot, EveryPresentDeviceWithItsInstalledDriver) {
  CWin2000DeviceList list;
  list.Build(1);
  // Host bridge, root port and the two NIC functions.
  ASSERT_EQ(list.GetCount(), 4);
  W2KDEVINST* nic = FindByFirstId(list, "PCI\\VEN_8086&DEV_10FB");
  W2KDEVINST* bare = FindByFirstId(list, "PCI\\VEN_8086&DEV_1572");
  W2KDEVINST* bridge = FindByFirstId(list, "PCI\\VEN_8086&DEV_0E00");
  ASSERT_TRUE(nic && bare && bridge);

  // The miniport's driver: its published INF and section, not a driver of the system.
  EXPECT_EQ(Utf8(nic->driver_detail.InfFileName), "C:\\Windows\\INF\\oem3.inf");
  EXPECT_EQ(Utf8(nic->driver_detail.SectionName), "orvkx.ndi");
  EXPECT_EQ(nic->TestDriverFlags(0x100000), 0u);
  EXPECT_EQ(bridge->TestDriverFlags(0x100000), 0x100000u);
  EXPECT_EQ(Utf8(bridge->driver_detail.InfFileName), "C:\\Windows\\INF\\machine.inf");

  // No driver: empty driver data.
  EXPECT_EQ(bare->TestDriverFlags(0xFFFFFFFF), 0u);
  EXPECT_EQ(bare->driver_info.cbSize, 0u);
  EXPECT_EQ(bare->driver_detail.InfFileName[0], 0);
  EXPECT_EQ(Utf8(bare->GetDriverVersionString().GetString()), "0.0.0.0");

  // A record without a set answers nothing.
  W2KDEVINST empty;
  EXPECT_EQ(empty.TestDriverFlags(0xFFFFFFFF), 0u);
  EXPECT_TRUE(empty.GetDriverVersionString().empty());
  BYTE buffer[16];
  EXPECT_FALSE(
      empty.GetRegistryProperty(SPDRP_HARDWAREID, nullptr, buffer, sizeof buffer, nullptr));

  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetDevice(0), nullptr);
}

TEST_F(DeviceListSnapshot, DriverVersionText) {
  CWin2000DeviceList probe;
  probe.Build(1);
  W2KDEVINST* nic = FindByFirstId(probe, "PCI\\VEN_8086&DEV_10FB");
  ASSERT_NE(nic, nullptr);
  WCHAR id[256] = {};
  ASSERT_TRUE(
      SetupDiGetDeviceInstanceIdW(nic->device_info_set, &nic->device_info_data, id, 256, nullptr));
  const std::string driver =
      reg().GetString("HKLM\\System\\CurrentControlSet\\Enum\\" + Utf8(id), "Driver").value();
  reg().SetString("HKLM\\System\\CurrentControlSet\\Control\\Class\\" + driver, "DriverVersion",
                  "12.15.1.65535");
  CWin2000DeviceList list;
  list.Build(1);
  nic = FindByFirstId(list, "PCI\\VEN_8086&DEV_10FB");
  ASSERT_NE(nic, nullptr);
  EXPECT_EQ(Utf8(nic->GetDriverVersionString().GetString()), "12.15.1.65535");
}

TEST_F(DeviceListSnapshot, ByClassInTheFixedOrder) {
  CWin2000DeviceList list;
  list.Build(0);
  // The network class comes before the system class; the function without driver has no class.
  std::vector<std::string> firsts;
  for (int i = 0; i < list.GetCount(); ++i) firsts.push_back(FirstId(list.GetDevice(i)));
  ASSERT_EQ(firsts.size(), 3u);
  EXPECT_EQ(firsts[0], "PCI\\VEN_8086&DEV_10FB&SUBSYS_00F88086&REV_01");
  EXPECT_EQ(firsts[1].rfind("PCI\\VEN_8086&DEV_0E00", 0), 0u);
}

TEST_F(DeviceListSnapshot, HardwareIdsAndTheirSize) {
  CWin2000DeviceList list;
  list.Build(1);
  int index = -1;
  for (int i = 0; i < list.GetCount(); ++i)
    if (FirstId(list.GetDevice(i)).rfind("PCI\\VEN_8086&DEV_10FB", 0) == 0) index = i;
  ASSERT_GE(index, 0);
  const std::u16string ids = std::u16string(u"PCI\\VEN_8086&DEV_10FB&SUBSYS_00F88086&REV_01") +
                             u'\0' + u"PCI\\VEN_8086&DEV_10FB&SUBSYS_00F88086" + u'\0' +
                             u"PCI\\VEN_8086&DEV_10FB&CC_020000" + u'\0' +
                             u"PCI\\VEN_8086&DEV_10FB&CC_0200" + u'\0' + u'\0';
  const DWORD bytes = static_cast<DWORD>(ids.size() * 2);
  DWORD size = 0;
  EXPECT_EQ(list.GetHardwareIds(index, nullptr, &size), 0);
  EXPECT_EQ(size, bytes);
  std::vector<BYTE> small(bytes - 2);
  size = bytes - 2;
  EXPECT_EQ(list.GetHardwareIds(index, small.data(), &size), 0);
  EXPECT_EQ(size, bytes);
  std::vector<BYTE> buffer(bytes);
  EXPECT_EQ(list.GetHardwareIds(index, buffer.data(), &size), 1);
  EXPECT_EQ(std::memcmp(buffer.data(), ids.data(), bytes), 0);
  size = 100;
  EXPECT_EQ(list.GetHardwareIds(list.GetCount(), buffer.data(), &size), 0);
  EXPECT_EQ(list.GetHardwareIds(-1, buffer.data(), &size), 0);
}

TEST_F(DeviceListSnapshot, FindHardwareIdsByPrefix) {
  CWin2000DeviceList list;
  list.Build(1);
  struct Case {
    const char16_t* prefix;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      // Compared in upper case; the first ID without a revision or class part.
      {u"pci\\ven_8086&dev_1",
       {"PCI\\VEN_8086&DEV_10FB&SUBSYS_00F88086", "PCI\\VEN_8086&DEV_1572&SUBSYS_00018086"}},
      {u"DEV_1572", {"PCI\\VEN_8086&DEV_1572&SUBSYS_00018086"}},
      // Only IDs with a class part hold it: none is taken.
      {u"PCI\\VEN_8086&DEV_10FB&CC_0200", {}},
      {u"&SUBSYS_00F88086", {"PCI\\VEN_8086&DEV_10FB&SUBSYS_00F88086"}},
      {u"PCI\\VEN_1234", {}},
  };
  for (const Case& c : cases) {
    WCHAR** found = list.FindHardwareIds(c.prefix);
    std::vector<std::string> got;
    for (WCHAR** item = found; item && *item; ++item) got.push_back(Utf8(*item));
    EXPECT_EQ(got, c.found) << Utf8(c.prefix);
    EXPECT_EQ(found == nullptr, c.found.empty());
    CWin2000DeviceList::FreeStringArray(found);
  }
}

TEST_F(DeviceListSnapshot, SetupFailuresLeaveDriverDataEmpty) {
  // A driver list that cannot be built: every device is still listed, without driver data.
  sim::FailCall("SetupDiBuildDriverInfoList", ERROR_NOT_ENOUGH_MEMORY);
  CWin2000DeviceList list;
  list.Build(1);
  ASSERT_EQ(list.GetCount(), 4);
  for (int i = 0; i < list.GetCount(); ++i) {
    EXPECT_EQ(list.GetDevice(i)->driver_info.cbSize, 0u);
    EXPECT_EQ(list.GetDevice(i)->TestDriverFlags(0xFFFFFFFF), 0u);
  }
  sim::ClearFaults();
  // No set at all: an empty snapshot.
  sim::FailCall("SetupDiGetClassDevsW", ERROR_NOT_ENOUGH_MEMORY);
  CWin2000DeviceList none;
  none.Build(1);
  EXPECT_EQ(none.GetCount(), 0);
}

}  // namespace
