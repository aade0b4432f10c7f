// Finding the miniport instances through SetupAPI (LAN interfaces, bus numbers, addresses) and
// reading the driver's registry values into the data records, on a server's Plug and Play image.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "data_adapter.h"
#include "miniport.h"
#include "nictherm_test_support.h"
#include "sim/testing/pci_machine.h"
#include "winplat/strings.h"

#include <ndisguid.h>
#include <setupapi.h>

namespace {

using namespace nictherm;
using namespace nicthermtest;

// A 10 GbE function with a miniport, a two-function gigabit card with miniports (one with a
// malformed value) and a gigabit function without one.
MachineDescription BindingServer() {
  MachineDescription d;
  d.VirtualClock();
  simtest::pci::Root(d);
  NetworkFunction(d, "0000:03:00.0", 0x10FB, 0x000C);
  NetworkFunction(d, "0000:04:00.0", 0x1521);
  NetworkFunction(d, "0000:04:00.1", 0x1521);
  NetworkFunction(d, "0000:06:00.0", 0x1521);
  Miniport(d, "0000:03:00.0", "ORVKX0300")
      .Set("driver version", "3.14.206.0")
      .Set("network address", "0011223344AA")
      .Set("enable pme", "1")
      .Set("transmit buffers", "512")
      .Set("receive buffers", "1024");
  Miniport(d, "0000:04:00.0", "ORVKG0400").Set("driver version", "12.15.22.300");
  Miniport(d, "0000:04:00.1", "ORVKG0401")
      .Set("driver version", "1.2")
      .Set("transmit buffers", "lots");
  return d;
}

struct Seen {
  std::string path;
  DWORD bus, device, function;
};

bool Collect(void* context, const MiniportInstance& instance) {
  static_cast<std::vector<Seen>*>(context)->push_back(
      {winplat::ToUtf8(instance.interface_path), instance.bus, instance.device, instance.function});
  return true;
}

bool StopAtFirst(void* context, const MiniportInstance& instance) {
  Collect(context, instance);
  return false;
}

class BindingTest : public ::testing::Test {
 protected:
  nicthermtest::TestMachine machine_{BindingServer()};
};

TEST_F(BindingTest, EveryPresentLanInterfaceWithItsLocation) {
  std::vector<Seen> seen;
  ASSERT_TRUE(EnumerateMiniports(Collect, &seen));
  ASSERT_EQ(seen.size(), 3u);  // 06:00.0 has no miniport, so no LAN interface
  std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) {
    return std::tie(a.bus, a.device, a.function) < std::tie(b.bus, b.device, b.function);
  });
  EXPECT_EQ(seen[0].bus, 3u);
  EXPECT_EQ(seen[1].bus, 4u);
  EXPECT_EQ(seen[2].function, 1u);
  for (const auto& s : seen) {
    sim::Miniport* m = nicthermtest::MiniportAt(s.bus, s.device, s.function);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(winplat::ToLowerAscii(s.path), winplat::ToLowerAscii(m->InterfacePath()));
    // The path opens the miniport and leads to its own device.
    MiniportInterface mi(winplat::ToUtf16(s.path).c_str(), nullptr);
    EXPECT_EQ(winplat::ToUtf8(mi.DevicePath()), m->DevicePath());
  }

  std::vector<Seen> first;
  ASSERT_TRUE(EnumerateMiniports(StopAtFirst, &first));
  EXPECT_EQ(first.size(), 1u);
  EXPECT_FALSE(EnumerateMiniports(nullptr, nullptr));
}

TEST_F(BindingTest, RegistryValuesReachTheFunctionsOfTheirCard) {
  OcbbAdapter adapters[2];
  adapters[0].bus = 3;
  adapters[1].bus = 4;
  RefreshRegistryValues(adapters, 2);

  const auto& ten = adapters[0].functions[0];
  EXPECT_EQ(std::string(ten.funcvers, 12), "3.14.206.0  ");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ten.macadmn), 8),
            std::string("\0\0\0\x11\x22\x33\x44\xAA", 8));
  EXPECT_EQ(ten.txdscqsz.Get(), 512);
  EXPECT_EQ(ten.rxdscqsz.Get(), 1024);
  EXPECT_EQ(adapters[0].ports[0].wqlflag, 1);

  EXPECT_EQ(std::string(adapters[1].functions[0].funcvers, 12),
            std::string(12, ' '));  // 12 characters: too long
  EXPECT_EQ(std::string(adapters[1].functions[1].funcvers, 12), "1.2         ");
  EXPECT_EQ(adapters[1].functions[1].txdscqsz.Get(), 0);  // present but not a number
  EXPECT_EQ(adapters[1].ports[1].wqlflag, 0);
  // A function of no adapter's card stays untouched.
  EXPECT_EQ(std::string(adapters[1].functions[2].funcvers, 12), std::string(12, '\0'));
}

// Sets a value in the driver key of the LAN device at (bus, device, function), as an
// administrator's tool would.
void SetDriverValue(DWORD bus, DWORD address, const WCHAR* name, DWORD type, const void* data,
                    DWORD size) {
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_NDIS_LAN_CLASS, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  bool done = false;
  for (DWORD i = 0; !done; ++i) {
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof(device);
    if (!SetupDiEnumDeviceInfo(set, i, &device)) break;
    DWORD b = 0, a = 0;
    SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_BUSNUMBER, nullptr,
                                      reinterpret_cast<PBYTE>(&b), 4, nullptr);
    SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_ADDRESS, nullptr,
                                      reinterpret_cast<PBYTE>(&a), 4, nullptr);
    if (b != bus || a != address) continue;
    HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_ALL_ACCESS);
    ASSERT_NE(key, INVALID_HANDLE_VALUE);
    EXPECT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    done = true;
  }
  SetupDiDestroyDeviceInfoList(set);
  EXPECT_TRUE(done);
}

TEST_F(BindingTest, RegistryStringsAreReadWithABoundAndTerminated) {
  // A version stored without its terminating zero, an address far longer than any read takes,
  // a queue size of another type and a wake-up switch without a terminator either.
  const WCHAR version[] = {u'4', u'.', u'5'};
  SetDriverValue(4, 0x0000, u"DriverVersion", REG_SZ, version, sizeof(version));
  std::u16string long_address(4000, u'A');
  SetDriverValue(4, 0x0000, u"NetworkAddress", REG_SZ, long_address.data(),
                 static_cast<DWORD>(long_address.size() * sizeof(WCHAR)));
  const DWORD buffers = 64;
  SetDriverValue(4, 0x0000, u"*TransmitBuffers", REG_DWORD, &buffers, sizeof(buffers));
  const WCHAR pme[] = {u'1'};
  SetDriverValue(4, 0x0000, u"EnablePME", REG_SZ, pme, sizeof(pme));
  // A version that fills the whole read, with no room left for a terminator.
  std::u16string long_version(255, u'9');
  SetDriverValue(4, 0x0001, u"DriverVersion", REG_SZ, long_version.data(),
                 static_cast<DWORD>(long_version.size() * sizeof(WCHAR)));

  OcbbAdapter adapter;
  adapter.bus = 4;
  adapter.functions[0].txdscqsz.Set(7);
  RefreshRegistryValues(&adapter, 1);
  const auto& f0 = adapter.functions[0];
  EXPECT_EQ(std::string(f0.funcvers, 12), "4.5         ");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f0.macadmn), 8), std::string(8, '\0'));
  EXPECT_EQ(f0.txdscqsz.Get(), 7);  // not a string: as if absent
  EXPECT_EQ(adapter.ports[0].wqlflag, 1);
  EXPECT_EQ(std::string(adapter.functions[1].funcvers, 12), std::string(12, ' '));  // too long
}

}  // namespace
