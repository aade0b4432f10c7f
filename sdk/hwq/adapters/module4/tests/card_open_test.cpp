// Opening queue-pair 10 GbE cards as the thermal service does (init flags 0x20000000) on a
// machine whose card is the queue-pair NIC model: the devices the family takes, the operation
// slots it fills, the register window and the indirect windows, the PHY set-up of the open, blank
// parts, a thousand opens, and an open that fails half-way.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "../krosk_module.h"
#include "qpair_card_rig.h"

namespace {

using namespace qpcard;

// The file's tests run as a suite of their own.
class QpOpen : public QpCardTest {};

// The header the family's device test reads: vendor at 0, device at 2.
std::vector<uint8_t> Header(uint16_t vendor, uint16_t device) {
  std::vector<uint8_t> header(256, 0);
  header[0] = static_cast<uint8_t>(vendor);
  header[1] = static_cast<uint8_t>(vendor >> 8);
  header[2] = static_cast<uint8_t>(device);
  header[3] = static_cast<uint8_t>(device >> 8);
  return header;
}

TEST(QpFamilyDevices, TakesVendor1678Devices0100And0110Only) {
  struct Case {
    uint16_t vendor, device;
    HWQ_MAC_TYPE type;
  } cases[] = {{0x1678, 0x0100, 0x40001}, {0x1678, 0x0110, 0x40001}, {0x1678, 0x0101, 0},
               {0x8086, 0x0100, 0},       {0x8086, 0x0110, 0},       {0x1678, 0x0000, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(_HwqKroskGetMacTypeFromPci(c.vendor, c.device), c.type) << c.vendor << c.device;
    EXPECT_EQ(_HwqKroskIsDeviceSupported(Header(c.vendor, c.device).data()), c.type != 0);
    HWQ_PCI_IDS ids = {c.vendor, c.device, 0x1234, 0x5678, 0x07};
    EXPECT_EQ(Module4EntryPoints.ModuleIsDeviceIdSupported(&ids), c.type != 0);
  }
  EXPECT_FALSE(_HwqKroskIsDeviceSupported(nullptr));
}

TEST_F(QpOpen, OpensBothPortsOnTheThermalRoad) {
  UseCard();
  for (uint32_t port : {0u, 1u}) {
    HWQ_ADAPTER_HANDLE handle = OpenOk(kThermalRoad, port == 0 ? kPort0 : kPort1);
    EXPECT_EQ(HwqGetMacType(handle), kMacType);
    EXPECT_EQ(HwqGetModuleIndex(handle), 4u);
    EXPECT_NE(handle->RegisterSetAddress, nullptr);
    EXPECT_EQ(handle->IoPortBase, 0u);
    // The PHY of section 2: type 4 in both bytes of word 12, addresses 0 and 1 in word 56.
    EXPECT_EQ(HwqGetPhyAddress(handle), port);
    EXPECT_EQ(HwqGetTxQueueCount(handle), 1u);
    uint32_t frame = 0;
    ASSERT_EQ(HwqGetMaximumFrameSize(handle, &frame), HWQ_SUCCESS);
    EXPECT_EQ(frame, 2048u);
    HWQ_LINK_SETTINGS settings{};
    ASSERT_EQ(HwqGetLinkSettings(handle, &settings), HWQ_SUCCESS);
    EXPECT_EQ(settings.Size, 28u);
    EXPECT_EQ(settings.AutoNegEnabled, 1);
    EXPECT_EQ(settings.AutoNegAdvertisedSpeedDuplex, 0x80u);
    EXPECT_EQ(settings.ForcedSpeedDuplex, 0xFFFFu);
    EXPECT_EQ(settings.LoopbackMode, 0u);
    EXPECT_EQ(handle->HardwareInitialized, 0);
  }
}

// Without the PHY flag the type is not identified and nothing is advertised.
TEST_F(QpOpen, OpenWithoutThePhyFlagAdvertisesNothing) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk(0);
  HWQ_LINK_SETTINGS settings{};
  ASSERT_EQ(HwqGetLinkSettings(handle, &settings), HWQ_SUCCESS);
  EXPECT_EQ(settings.AutoNegAdvertisedSpeedDuplex, 0u);
  uint32_t capabilities = 1;
  ASSERT_EQ(HwqGetLinkCapabilities(handle, &capabilities), HWQ_SUCCESS);
  EXPECT_EQ(capabilities, 0u);
  EXPECT_TRUE(Card().MdioFrames().empty());
}

// The 64 slots of the family, always the same set, whatever the flags.
TEST_F(QpOpen, FillsExactlyTheFamilysSlots) {
  const std::set<size_t> expected = {
      0,   1,   2,   3,   4,   13,  14,  17,  24,  25,  26,  27,  28,  29,  46,  48,
      49,  50,  54,  55,  57,  58,  61,  63,  64,  74,  75,  76,  79,  80,  81,  82,
      87,  89,  91,  93,  96,  99,  109, 110, 111, 119, 120, 121, 122, 129, 132, 141,
      153, 154, 155, 171, 172, 176, 177, 180, 184, 186, 193, 223, 232, 249, 252, 253};
  ASSERT_EQ(expected.size(), 64u);
  UseCard();
  for (uint32_t flags : {0u, kThermalRoad, kThermalRoad | kFlash | kFullUse}) {
    HWQ_ADAPTER_HANDLE handle = OpenOk(flags);
    void* slots[HWQ_OPERATION_SLOT_COUNT];
    std::memcpy(slots, &handle->Operations, sizeof(slots));
    std::set<size_t> filled;
    for (size_t i = 0; i < HWQ_OPERATION_SLOT_COUNT; ++i)
      if (slots[i] != nullptr) filled.insert(i);
    EXPECT_EQ(filled, expected) << std::hex << flags;
    Release(handle);
  }
}

TEST_F(QpOpen, DirectRegistersEndAt4092) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk(0);
  Function().Registers().Poke(4092, 0xA5A55A5A);
  ClearLogs();
  uint32_t value = 0;
  EXPECT_EQ(HwqReadMacRegister32(handle, 4092, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0xA5A55A5Au);
  EXPECT_EQ(HwqWriteMacRegister32(handle, 4092, 0x12345678), HWQ_SUCCESS);
  EXPECT_EQ(Function().Registers().Peek(4092), 0x12345678u);
  ClearLogs();
  for (uint32_t offset : {4093u, 4094u, 4096u, 0xFFFFFFFCu}) {
    EXPECT_EQ(HwqReadMacRegister32(handle, offset, &value), 0xC86A2006u) << offset;
    EXPECT_EQ(HwqWriteMacRegister32(handle, offset, 1), 0xC86A2006u) << offset;
  }
  EXPECT_TRUE(Log().empty()) << "a refused offset reached the window";
  EXPECT_EQ(HwqReadMacRegister32(handle, 0, nullptr), HWQ_INVALID_PARAMETER);
}

// Port 1 uses window 1 (0x58/0x5C), but window 0 (0x50/0x54) for the MDIO command register.
TEST_F(QpOpen, IndirectAccessGoesThroughThePortsWindow) {
  UseCard();
  struct Case {
    uint32_t address, reg;
    uint64_t window;
  } cases[] = {{kPort0, 0x6000, 0x50}, {kPort0, 0x2084, 0x50}, {kPort1, 0x6000, 0x58},
               {kPort1, 0x2084, 0x50}, {kPort1, 0x2210, 0x58}};
  for (const Case& c : cases) {
    HWQ_ADAPTER_HANDLE handle = OpenOk(0, c.address);
    const unsigned f = c.address == kPort0 ? 0 : 1;
    ClearLogs();
    uint32_t value = 0;
    if (c.reg == 0x2084) {
      ASSERT_EQ(HwqReadIndirectRegister32(handle, c.reg, &value), HWQ_SUCCESS);
      ASSERT_EQ(Log(f).size(), 2u);
      EXPECT_EQ(Log(f)[0], sim::LoggedWrite(c.window, 4, 0x2084));
      EXPECT_EQ(Log(f)[1].offset, c.window + 4);
      EXPECT_FALSE(Log(f)[1].write);
    } else {
      ASSERT_EQ(HwqWriteIndirectRegister32(handle, c.reg, 0x1234), HWQ_SUCCESS);
      ASSERT_EQ(HwqReadIndirectRegister32(handle, c.reg, &value), HWQ_SUCCESS);
      EXPECT_EQ(value, 0x1234u);
      const std::vector<sim::RegisterAccess> expected = {
          sim::LoggedWrite(c.window, 4, c.reg), sim::LoggedWrite(c.window + 4, 4, 0x1234),
          sim::LoggedWrite(c.window, 4, c.reg), sim::LoggedRead(c.window + 4, 4, 0x1234)};
      EXPECT_EQ(Log(f), expected) << std::hex << c.reg;
    }
    Release(handle);
  }
}

// MDIO frames of a clause-22 read and write, as the PHY's bus address, register and value
// place them.
uint32_t C22Read(uint32_t phy, uint32_t reg) {
  return 0x60000000 | phy << 23 | reg << 18 | 0x20000;
}
uint32_t C22Write(uint32_t phy, uint32_t reg, uint16_t value) {
  return 0x50000000 | phy << 23 | reg << 18 | 0x20000 | value;
}

// PHY type 2: the open resets the PHY core and restarts autonegotiation, which drops the port's
// link for a while; the sequence is the 1 Gb set-up's.
TEST_F(QpOpen, ThermalOpenOnPhyType2RunsTheGigabitSetUp) {
  CardOptions options;
  options.phy_type = "2";
  UseCard(options);
  for (uint32_t port : {0u, 1u}) {
    const uint16_t r0 = 0x1140, r4 = 0x01E1, r9 = 0x0300;  // the PHY's registers before
    const uint32_t before = static_cast<uint32_t>(Card().MdioFrames().size());
    OpenOk(kThermalRoad, port == 0 ? kPort0 : kPort1);
    const std::vector<uint32_t> all = Card().MdioFrames();
    const std::vector<uint32_t> frames(all.begin() + before, all.end());
    const uint32_t a = port;
    const std::vector<uint32_t> expected = {
        C22Read(a, 1),
        C22Write(a, 23, 0xB000),
        C22Write(a, 0, 0x8000),  // PHY core reset
        C22Read(a, 0),
        C22Read(a, 0),
        C22Write(a, 0, static_cast<uint16_t>((r0 & 0xBFFF) | 0x1140)),  // restart autoneg
        C22Read(a, 0),
        C22Read(a, 23),
        C22Read(a, 30),
        C22Read(a, 25),
        C22Write(a, 25, 0xFFEE),
        C22Read(a, 25),
        C22Read(a, 4),
        C22Write(a, 4, static_cast<uint16_t>((r4 & 0x3C1F) | 0xC000)),
        C22Read(a, 4),
        C22Read(a, 9),
        C22Write(a, 9, static_cast<uint16_t>(r9 & 0xFEFF)),
        C22Read(a, 9),
    };
    EXPECT_EQ(frames, expected) << "port " << port;
    // The interface mode of the port's bank: bits 2-4 replaced by 0x4.
    EXPECT_EQ(Card().IndirectPeek(0x2004 + 0x200 * port) & 0x1C, 0x4u);
  }
}

// PHY types 4 to 9: the interface mode goes into indirect 0x2004 itself, for either port.
TEST_F(QpOpen, ThermalOpenOnTenGigabitTypesSetsTheInterfaceMode) {
  for (const char* type : {"4", "9", "3", "10"}) {
    CardOptions options;
    options.phy_type = type;
    UseCard(options);
    Card().IndirectPoke(0x2004, 0xFFFFFFE3);
    OpenOk(kThermalRoad, kPort1);
    const bool mode = std::string(type) == "4" || std::string(type) == "9";
    EXPECT_EQ(Card().IndirectPeek(0x2004), mode ? 0xFFFFFFF7u : 0xFFFFFFE3u) << type;
    EXPECT_EQ(Card().IndirectPeek(0x2204), 0u) << type;
    EXPECT_TRUE(Card().MdioFrames().empty()) << type;
  }
}

TEST_F(QpOpen, BlankEepromOrFlashLeavesStartAndResetIdle) {
  for (int blank = 0; blank < 2; ++blank) {
    CardOptions options;
    options.eeprom_blank = blank == 0;
    options.flash_blank = blank == 1;
    UseCard(options);
    HWQ_ADAPTER_HANDLE handle = OpenOk(kFullUse | kThermalRoad);
    EXPECT_EQ(handle->InitFlags & kFullUse, 0u);
    ClearLogs();
    EXPECT_EQ(HwqStartAdapter(handle), HWQ_SUCCESS);
    EXPECT_TRUE(Log().empty()) << "start touched the hardware";
    EXPECT_EQ(HwqResetAdapter(handle), HWQ_SUCCESS);
    // Only the stop: transmit and receive off in the port's bank.
    EXPECT_EQ(IndirectWrites(),
              (std::vector<std::pair<uint32_t, uint32_t>>{{0x2000, 0}, {0x200C, 0}}));
    EXPECT_EQ(WrittenOffsets(), (std::vector<uint32_t>{0x50, 0x54, 0x50, 0x54}));
    EXPECT_EQ(handle->HardwareInitialized, 0);
    Release(handle);
  }
}

TEST_F(QpOpen, AThousandOpensAndReleasesLeaveNothingBehind) {
  UseCard();
  const int mappings = hwqtest::OutstandingMappings();
  for (int i = 0; i < 1000; ++i) {
    HWQ_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(Open(i % 100 == 0 ? kThermalRoad : 0, &handle, i % 2 ? kPort1 : kPort0),
              HWQ_SUCCESS)
        << i;
    uint16_t word = 0;
    if (i % 100 == 0) ASSERT_EQ(HwqReadEeprom16(handle, kSection2 + 2, &word), HWQ_SUCCESS);
    Release(handle);
  }
  EXPECT_EQ(hwqtest::OutstandingAllocations(), 0);
  EXPECT_EQ(hwqtest::OutstandingMappings(), mappings);
}

// A function of the family without its register BAR: the open fails after the context was made,
// before the release slot exists; the context goes with the failure.
TEST_F(QpOpen, AnOpenWithoutRegisterWindowFreesItsContext) {
  hwqtest::ResetPlatform();
  simtest::MachineDescription d;
  d.Pci("08:00.0").Vendor(0x1678).Device(0x0100).Class(0x020000);
  hwqtest::UseMachine(d);
  hwqtest::SetDirectAccessMode(false);
  HWQ_ADAPTER_HANDLE handle = nullptr;
  EXPECT_EQ(Open(kThermalRoad, &handle, HwqMakePciAddress(0, 8, 0, 0)), 0xC86A2002u);
  EXPECT_TRUE(hwqtest::Printed("Register set address is NULL. Cannot continue init\n"));
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->ModuleContext, nullptr);
  Release(handle);
  EXPECT_EQ(hwqtest::OutstandingAllocations(), 0);
}

}  // namespace

namespace {

using namespace qpcard;

// The product's default access: mapped registers as plain memory, brought up to date by the
// model at each driver request (every polling loop delays). The thermal road works in it.
TEST_F(QpOpen, ThermalRoadWorksWithDirectRegisterAccess) {
  for (const char* type : {"4", "2"}) {
    CardOptions options;
    options.phy_type = type;
    UseCard(options);
    hwqtest::SetDirectAccessMode(true);
    const std::vector<uint16_t> image = Eeprom();
    for (uint32_t address : {kPort0, kPort1}) {
      HWQ_ADAPTER_HANDLE handle = OpenOk(kThermalRoad, address);
      EXPECT_EQ(HwqGetMacType(handle), kMacType);
      for (uint32_t word : {0u, kSection2 + 2, kSection2 + 5, kSection2 + 63, 1023u}) {
        uint16_t value = 0;
        ASSERT_EQ(HwqReadEeprom16(handle, word, &value), HWQ_SUCCESS) << word;
        EXPECT_EQ(value, image[word]) << type << " word " << word;
      }
      uint8_t mac[6] = {};
      ASSERT_EQ(HwqReadAdapterMacAddress(handle, mac), HWQ_SUCCESS);
      EXPECT_EQ(mac[5], address == kPort0 ? 0x10 : 0x11);
      Release(handle);
    }
    hwqtest::SetDirectAccessMode(false);
  }
}

}  // namespace
