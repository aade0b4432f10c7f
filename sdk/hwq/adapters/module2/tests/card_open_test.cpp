// Opening PCI-X 10 GbE cards: the thermal road's open without a device write, the slots the
// family fills, the EEPROM words, PCI-X detection and the bus-mode fix, the flash window limited
// by the EEPROM, and the opens that fail.
#include <gtest/gtest.h>

#include <set>

#include "../vandu_module.h"
#include "pcix_card_rig.h"

namespace {

using namespace pcixcard;

// The slots the family fills: the library's slot table, column of the PCI-X family.
const std::set<uint32_t> kFilledSlots = {
    0,   1,   2,   3,   4,   6,   7,   13,  14,  17,  20,  24,  25,  26,  27,  28,
    29,  46,  48,  49,  50,  54,  55,  56,  57,  58,  60,  61,  62,  63,  64,  65,
    74,  75,  76,  77,  78,  79,  80,  81,  82,  87,  89,  91,  93,  96,  99,  108,
    119, 120, 121, 124, 125, 126, 127, 128, 129, 132, 141, 153, 154, 155, 156, 161,
    164, 166, 180, 181, 184, 186, 193, 194, 198, 200, 203, 223, 224};

// Reads the operation table as an array of pointers, so an index is a slot's position. This holds
// only while the table consists of nothing but pointer-sized function pointers. Adding a slot in
// the middle shifts the numbers after it and with them kFilledSlots.
std::set<uint32_t> FilledSlots(HWQ_ADAPTER_HANDLE handle) {
  std::set<uint32_t> filled;
  const auto* slots = reinterpret_cast<void* const*>(&handle->Operations);
  for (uint32_t i = 0; i < sizeof(AdapterOperationTable) / sizeof(void*); ++i)
    if (slots[i] != nullptr) filled.insert(i);
  return filled;
}

// Joins the card fixture with a device id as the parameter, so the open test runs once for each id
// in the suite below.
class CardOpen : public PcixTest, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(CardOpen, TheThermalRoadMapsFillsAndReadsWithoutADeviceWrite) {
  UseCard({.device = GetParam()});
  // Switched on before the open, so writes made while opening are in the log.
  Card().Registers().EnableLog(true);
  HWQ_ADAPTER_HANDLE handle = OpenOk(kEepromUse);
  EXPECT_EQ(HwqGetMacType(handle), 0x20001u);
  EXPECT_TRUE(Writes().empty()) << "the open writes no register";
  // Configuration space is not part of the register log, so the bus-mode dword and the driver's
  // configuration writes are checked separately.
  EXPECT_EQ(Card().BusModeWrites(), 0u);
  EXPECT_TRUE(hwqtest::DriverConfigWrites().empty());
  EXPECT_EQ(FilledSlots(handle), kFilledSlots);
  EXPECT_EQ(FilledSlots(handle).size(), 77u);
  EXPECT_EQ(handle->Operations.InstallAdapterOperations, &_HwqVanduInstallAdapterOperations);
  EXPECT_EQ(handle->Operations.InitializeAdapter, &_HwqVanduInitializeAdapter);

  // Taken before the reads and compared again at the end, so it serves both as the expected values
  // and as proof that reading left the part unchanged.
  const std::vector<uint16_t> image = Eeprom();
  for (uint32_t word = 0; word < 64; ++word) {
    uint16_t value = 0;
    ASSERT_EQ(HwqReadEeprom16(handle, word, &value), HWQ_SUCCESS) << word;
    EXPECT_EQ(value, image[word]) << word;
  }
  EXPECT_EQ(Eeprom(), image) << "reading changed the EEPROM";
}

// std::to_string prints the id in decimal, so 0x1048 appears as Device4168 in test names and
// filters.
INSTANTIATE_TEST_SUITE_P(Devices, CardOpen, ::testing::Values(0x1048, 0x109E, 0x1A48, 0x1B48),
                         [](const auto& info) { return "Device" + std::to_string(info.param); });

TEST_F(PcixTest, EepromSizeAndIndexesAreChecked) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  uint32_t size = 0;
  ASSERT_EQ(HwqGetEepromSize(handle, &size), HWQ_SUCCESS);
  EXPECT_EQ(size, 64u);
  // A marker: the refused read must leave the caller's variable alone. Index 64 is the first one
  // past the 64 words.
  uint16_t value = 0x5555;
  EXPECT_EQ(HwqReadEeprom16(handle, 64, &value), HWQ_EEPROM_BAD_INDEX);
  EXPECT_EQ(value, 0x5555);
  EXPECT_EQ(HwqWriteEeprom16(handle, 64, 0x1234), HWQ_EEPROM_BAD_INDEX);
  uint16_t checksum = 0;
  // The calculation returns the value that belongs in word 63; on an intact card this is the value
  // already stored there.
  ASSERT_EQ(HwqCalculateEepromSwChecksum(handle, &checksum), HWQ_SUCCESS);
  EXPECT_EQ(checksum, Eeprom()[63]);
}

TEST_F(PcixTest, PciXModeIsDetectedFromTheStatusRegister) {
  for (const char* pcix : {"yes", "no"}) {
    UseCard({.pcix = pcix});
    HWQ_ADAPTER_HANDLE handle = OpenOk();
    EXPECT_EQ(handle->PciXMode, std::string(pcix) == "yes" ? 1 : 0) << pcix;
    EXPECT_TRUE(hwqtest::Printed(
        std::string(pcix) == "yes" ? "PCI-X mode detected - adapter is in PCI-X mode"
                                   : "PCI-X mode is not detected - adapter is not in PCI-X mode"));
    Release(handle);
  }
}

TEST_F(PcixTest, DeviceEnableFixesTheBusModeDwordOnlyWhenItsBitsAreMissing) {
  struct Case {
    uint32_t before, after;
    unsigned writes;
  };
  // Bits 16-23 must contain 0x2E. 0x07 lacks 0x28 of it, so the byte is replaced; ORing would give
  // 0x2F. 0x2F and 0xFF already contain 0x2E and cause no write. The bytes around it, 0x12 and
  // 0x0034, survive.
  for (const Case c : {Case{0x12070034, 0x122E0034, 1}, Case{0x002F0000, 0x002F0000, 0},
                       Case{0x00FF0000, 0x00FF0000, 0}}) {
    UseCard();
    Card().ConfigWrite(0xE4, c.before);
    // Counted after the setup write above, so only the writes of the open remain in the
    // difference.
    const unsigned before = Card().BusModeWrites();
    HWQ_ADAPTER_HANDLE handle = OpenOk(kEepromUse | kEnable);
    EXPECT_EQ(Card().BusModeDword(), c.after) << std::hex << c.before;
    EXPECT_EQ(Card().BusModeWrites() - before, c.writes) << std::hex << c.before;
    // The message counts in dwords: configuration offset 0xE4 divided by 4 is 0x39.
    if (c.writes != 0) EXPECT_TRUE(hwqtest::Printed("Setting pci dword 0x39 = 0x122e0034"));
    Release(handle);
  }
}

// The 512K part is identified through the family's flash slots; the window is what the EEPROM
// allows: word 15 bits 9-10 when the checksum holds, 64K when it does not.
TEST_F(PcixTest, TheFlashWindowIsLimitedByTheEeprom) {
  struct Case {
    uint16_t word15;
    bool good_checksum;
    uint32_t window;
  };
  // The window is 0x10000 shifted left by bits 9-10 of word 15: 0x0400 gives 2 and so 0x40000.
  // With a bad checksum the same word yields 0x10000.
  for (const Case c :
       {Case{0x0000, true, 0x10000}, Case{0x0200, true, 0x20000}, Case{0x0400, true, 0x40000},
        Case{0x0600, true, 0x80000}, Case{0x0400, false, 0x10000}}) {
    UseCard();
    PokeEeprom(15, c.word15, c.good_checksum);
    // Leaving the checksum alone would not break it if word 15 already held the new value, so word
    // 63 is moved by one as well.
    if (!c.good_checksum) Card().Nvm().Write(63, static_cast<uint16_t>(Card().Nvm().Read(63) + 1));
    HWQ_ADAPTER_HANDLE handle = OpenOk(kEepromUse | kFlash);
    EXPECT_EQ(handle->FlashInfo.FlashId, 0xBFD7) << c.word15;
    // The physical size remains 512K in each case; only the usable size follows the EEPROM.
    EXPECT_EQ(handle->FlashInfo.PhysicalSize, 0x80000u);
    EXPECT_EQ(handle->FlashInfo.UsableSize, c.window) << c.word15 << " " << c.good_checksum;
    void* window = nullptr;
    uint64_t physical = 0;
    ASSERT_EQ(handle->Operations.GetFlashAddress(handle, &window, &physical), HWQ_SUCCESS);
    EXPECT_NE(window, nullptr);
    EXPECT_NE(physical, 0u);
    uint8_t byte = 0;
    // The last byte inside the window can be read and the one after it is refused, even where the
    // part itself is larger.
    EXPECT_EQ(HwqReadFlash8(handle, c.window - 1, &byte), HWQ_SUCCESS);
    EXPECT_NE(HwqReadFlash8(handle, c.window, &byte), HWQ_SUCCESS);
    Release(handle);
  }
}

// Identification writes byte 0x5555 of the flash: the window it maps reaches that byte.
TEST_F(PcixTest, FlashIdentificationReachesItsLastUnlockByte) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk(kEepromUse | kFlash);
  EXPECT_EQ(handle->FlashInfo.FlashId, 0xBFD7);
  // At least one id read shows that the flash id came from the part.
  EXPECT_EQ(Card().Flash().Stats().id_reads >= 1, true);
}

TEST_F(PcixTest, ACardWithoutFlashStillOpens) {
  UseCard({.flash = false});
  HWQ_ADAPTER_HANDLE handle = OpenOk(kEepromUse | kFlash);
  // A missing flash part does not fail the open; an id of 0 is how the adapter record shows it.
  EXPECT_EQ(handle->FlashInfo.FlashId, 0);
  void* window = nullptr;
  EXPECT_EQ(handle->Operations.GetFlashAddress(handle, &window, nullptr), HWQ_FLASH_DOES_NOT_EXIST);
  uint8_t byte = 0;
  EXPECT_NE(HwqReadFlash8(handle, 0, &byte), HWQ_SUCCESS);
}

// An open that fails before its release slot exists takes nothing with it: the adapter record
// is left without a context, so no later release has anything to free.
class FailedOpen : public PcixTest {
 protected:
  // An opened adapter whose family part was released again, to be opened anew by hand.
  HWQ_ADAPTER_HANDLE Bare() {
    HWQ_ADAPTER_HANDLE handle = OpenOk();
    // Called through the slot, so only the family's part is released. The adapter record itself
    // survives and can be handed to the family again.
    EXPECT_EQ(handle->Operations.ReleaseAdapter(handle), HWQ_SUCCESS);
    // With the table emptied, a release slot found after the failed open could only have been put
    // there by that open.
    handle->Operations = {};
    return handle;
  }
};

TEST_F(FailedOpen, WithoutARegisterSet) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = Bare();
  // Taken after Bare, so the comparison at the end covers only what the failed open allocated.
  const int before = hwqtest::OutstandingAllocations();
  HWQ_DEVICE device = {};  // a device record without resources
  EXPECT_EQ(_HwqVanduInitializeAdapter(hwqtest::Location(kCard), &device, &handle, kEepromUse),
            HWQ_ADAPTER_INIT_FAILED);
  EXPECT_EQ(handle->ModuleContext, nullptr);
  EXPECT_EQ(handle->Operations.ReleaseAdapter, nullptr);
  EXPECT_TRUE(hwqtest::Printed("Register set address is NULL. Cannot continue init"));
  EXPECT_EQ(hwqtest::OutstandingAllocations(), before) << "the context is freed";
}

TEST_F(FailedOpen, ForAnUnsupportedDeviceId) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = Bare();
  const int before = hwqtest::OutstandingAllocations();
  // Replaces the id in the surviving record with one that the family does not support.
  handle->DeviceId = 0x1049;
  HWQ_DEVICE device = {};
  EXPECT_EQ(_HwqVanduInitializeAdapter(hwqtest::Location(kCard), &device, &handle, kEepromUse),
            HWQ_ADAPTER_INIT_FAILED);
  // The device record is as empty as in the test before, so the MAC type of 0 is the expectation
  // particular to a refused id.
  EXPECT_EQ(handle->MacType, 0u);
  EXPECT_EQ(handle->ModuleContext, nullptr);
  EXPECT_EQ(hwqtest::OutstandingAllocations(), before) << "the context is freed";
}

TEST_F(FailedOpen, WithoutArguments) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = Bare();
  HWQ_DEVICE device = {};
  // One pointer is null in each call while the other is good, so each check is tried by itself.
  EXPECT_EQ(_HwqVanduInitializeAdapter(hwqtest::Location(kCard), nullptr, &handle, 0),
            HWQ_INVALID_PARAMETER);
  EXPECT_EQ(_HwqVanduInitializeAdapter(hwqtest::Location(kCard), &device, nullptr, 0),
            HWQ_INVALID_PARAMETER);
}

TEST(PcixDevices, TheFourDevicesOfTheMakerAreSupported) {
  // Builds a 256-byte configuration header with only the vendor and device ids set, low byte first
  // as PCI stores them: 0x8086 becomes 0x86, 0x80.
  auto header = [](uint16_t vendor, uint16_t device) {
    std::vector<uint8_t> h(256, 0);
    h[0] = static_cast<uint8_t>(vendor);
    h[1] = static_cast<uint8_t>(vendor >> 8);
    h[2] = static_cast<uint8_t>(device);
    h[3] = static_cast<uint8_t>(device >> 8);
    return h;
  };
  for (uint16_t device : {0x1048, 0x109E, 0x1A48, 0x1B48})
    EXPECT_TRUE(_HwqVanduIsDeviceSupported(header(0x8086, device).data())) << device;
  // A neighbouring device id from the right vendor, then a supported device id from another
  // vendor: both ids have to match.
  EXPECT_FALSE(_HwqVanduIsDeviceSupported(header(0x8086, 0x1049).data()));
  EXPECT_FALSE(_HwqVanduIsDeviceSupported(header(0x10EC, 0x1048).data()));
  EXPECT_FALSE(_HwqVanduIsDeviceSupported(nullptr));
  HWQ_PCI_IDS ids = {0x8086, 0x1A48, 0x8086, 0xA01F, 1};
  char name[128] = {};
  // Goes in as the capacity of the name buffer.
  uint32_t size = sizeof(name);
  ASSERT_EQ(HwqGetAdapterNameByIds(&ids, name, &size), HWQ_SUCCESS);
  EXPECT_STREQ(name, "Orvik 10 Gigabit PCI-X Server Adapter");
}

}  // namespace
