// Which PCI functions the 40 GbE family takes and the MAC types it gives them: the shared code's
// device-id table, the library's type codes, the test platforms and another vendor.
#include <gtest/gtest.h>

#include <cstring>

#include "../dumra_module.h"

namespace {

struct IdCase {
  uint16_t vendor;
  uint16_t device;
  int32_t result;          // of dumra_set_mac_type
  uint32_t shared_type;    // dumra_hw.mac_type after it
  HWQ_MAC_TYPE library;    // _HwqDumraGetMacTypeFromPci
  bool test_platform;
};

const IdCase kIdCases[] = {
    {0x8086, 0x1572, 0, 2, 0x50001, false}, {0x8086, 0x1573, 0, 2, 0x50001, false},
    {0x8086, 0x1574, 0, 2, 0x50001, false}, {0x8086, 0x157F, 0, 2, 0x50001, false},
    {0x8086, 0x1583, 0, 2, 0x50001, false}, {0x8086, 0x1589, 0, 2, 0x50001, false},
    {0x8086, 0xFAFA, 0, 2, 0x50001, false}, {0x8086, 0x154B, 0, 2, 0x50001, true},
    {0x8086, 0x1571, 0, 3, 0x50064, false}, {0x8086, 0xFAFB, 0, 3, 0x50064, false},
    {0x8086, 0x154C, 0, 3, 0x50064, true},  {0x8086, 0x37D0, 0, 4, 0x50003, false},
    {0x8086, 0x37D1, 0, 4, 0x50003, false}, {0x8086, 0x37D2, 0, 4, 0x50003, false},
    {0x8086, 0xF0A2, 0, 4, 0x50003, true},  {0x8086, 0x37CD, 0, 5, 0, false},
    {0x8086, 0x37D9, 0, 5, 0, false},       {0x8086, 0xF0A3, 0, 5, 0, true},
    {0x8086, 0xF0A4, 0, 5, 0, false},       {0x8086, 0x157E, 0, 6, 0, false},
    {0x8086, 0x37D3, 0, 6, 0, false},       {0x8086, 0x10FB, 0, 6, 0, false},
    {0x8087, 0x1572, -11, 0, 0, false},
};

TEST(FortygeMacType, DeviceIdTable) {
  for (const IdCase& c : kIdCases) {
    dumra_hw hw;
    std::memset(&hw, 0, sizeof hw);
    hw.vendor_id = c.vendor;
    hw.device_id = c.device;
    EXPECT_EQ(dumra_set_mac_type(&hw), c.result) << std::hex << c.device;
    EXPECT_EQ(static_cast<uint32_t>(hw.mac_type), c.shared_type) << std::hex << c.device;
    EXPECT_EQ(_HwqDumraGetMacTypeFromPci(c.vendor, c.device, 0x8086, 1, 2), c.library)
        << std::hex << c.device;
    EXPECT_EQ(_HwqDumraIsDeviceSupported(c.vendor, c.device, 0x8086, 1, 2), c.library != 0);
  }
}

// Another vendor leaves the MAC type as it was.
TEST(FortygeMacType, AnotherVendorKeepsTheType) {
  dumra_hw hw;
  std::memset(&hw, 0, sizeof hw);
  hw.mac_type = dumra_mac_q104;
  hw.vendor_id = 0x8087;
  hw.device_id = 0x1572;
  EXPECT_EQ(dumra_set_mac_type(&hw), -11);
  EXPECT_EQ(hw.mac_type, dumra_mac_q104);
}

// The family entry reads the ids from the configuration header.
TEST(FortygeMacType, FamilyEntryReadsTheHeader) {
  uint8_t header[256] = {};
  header[0x00] = 0x86;
  header[0x01] = 0x80;
  header[0x02] = 0xD0;
  header[0x03] = 0x37;
  EXPECT_EQ(_HwqDumraGetMacTypeFromHeader(header), 0x50003u);
  EXPECT_TRUE(_HwqDumraIsDeviceSupportedByHeader(header));
  header[0x02] = 0xCD;  // a Q104 virtual function: not this open's
  EXPECT_FALSE(_HwqDumraIsDeviceSupportedByHeader(header));
  EXPECT_EQ(_HwqDumraGetMacTypeFromHeader(nullptr), 0u);
}

}  // namespace
