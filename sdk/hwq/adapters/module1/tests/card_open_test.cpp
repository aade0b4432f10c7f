// Opening 10/100 controllers: the device table and the MAC-type rules, one device per generation
// with the slots the family fills, the EEPROM measured, full and plain opens, the flash window
// (and the mini-PCI expansion ROM BAR), the register window's bounds and I/O-port mode.
#include <gtest/gtest.h>

#include <set>

#include "../pindro_module.h"
#include "fast_card_rig.h"

namespace {

using namespace fastcard;

// The slots the family fills: the library's slot table, column of the 10/100 family.
const std::set<uint32_t> kFilledSlots = {
    0,   1,   2,   3,   4,   6,   7,   13,  14,  15,  16,  17,  18,  19,  20,  24,
    25,  26,  27,  28,  29,  46,  48,  49,  50,  54,  55,  56,  57,  58,  61,  63,
    64,  74,  75,  76,  77,  78,  79,  80,  81,  82,  87,  89,  91,  93,  94,  95,
    96,  99,  119, 120, 121, 124, 125, 126, 127, 128, 129, 132, 141, 153, 154, 155,
    156, 161, 164, 166, 180, 181, 184, 186, 193, 196, 197, 223, 254};

// The operation table is read as a flat array of pointers, so a slot number is a position in that
// table: with 8-byte pointers slot 10 lies at byte offset 80. A member inserted into the table
// shifts the numbers of those after it, and kFilledSlots then has to change too.
std::set<uint32_t> FilledSlots(HWQ_ADAPTER_HANDLE handle) {
  std::set<uint32_t> filled;
  const auto* slots = reinterpret_cast<void* const*>(&handle->Operations);
  for (uint32_t i = 0; i < sizeof(AdapterOperationTable) / sizeof(void*); ++i)
    if (slots[i] != nullptr) filled.insert(i);
  return filled;
}

// Builds a 256-byte PCI configuration header in the card's little-endian order: vendor 0x8086
// becomes 0x86 at offset 0 and 0x80 at offset 1. The device id follows at offset 2 and the
// revision at offset 8; the other bytes stay zero.
std::vector<uint8_t> Header(uint16_t vendor, uint16_t device, uint8_t revision) {
  std::vector<uint8_t> h(256, 0);
  h[0] = static_cast<uint8_t>(vendor);
  h[1] = static_cast<uint8_t>(vendor >> 8);
  h[2] = static_cast<uint8_t>(device);
  h[3] = static_cast<uint8_t>(device >> 8);
  h[8] = revision;
  return h;
}

// In the generation 0 rows the MAC type is 0x10000 plus the PCI revision, so revision 0x0E gives
// 0x1000E. In the rows of generation 2 and up, revision 0x01 gives 0x10011, so there the type does
// not follow the revision.
TEST(FastDevices, TheTableGivesTheGenerationAndTheMacType) {
  struct Case {
    uint16_t device;
    uint8_t revision;
    uint32_t generation;
    HWQ_MAC_TYPE type;
  };
  for (const Case c : {Case{0x1229, 0x08, 0, 0x10008}, Case{0x1229, 0x0E, 0, 0x1000E},
                       Case{0x1229, 0x0F, 0, 0x1000F}, Case{0x1029, 0x10, 0, 0x10010},
                       Case{0x1209, 0x11, 0, 0x10011}, Case{0x2449, 0x01, 2, 0x10011},
                       Case{0x1038, 0x01, 3, 0x10011}, Case{0x103E, 0x01, 4, 0x10011},
                       Case{0x1057, 0x01, 5, 0x10011}, Case{0x106B, 0x01, 6, 0x10011},
                       Case{0x10FE, 0x01, 7, 0x10011}}) {
    HWQ_PINDRO_DEVICE_ENTRY entry = {};
    ASSERT_TRUE(_HwqPindroLookupDeviceId(c.device, &entry)) << c.device;
    EXPECT_EQ(entry.Generation, c.generation) << c.device;
    EXPECT_EQ(_HwqPindroGetMacTypeFromPci(Header(0x8086, c.device, c.revision).data()), c.type)
        << c.device << " " << int(c.revision);
  }
  EXPECT_TRUE(_HwqPindroIsDeviceSupported(Header(0x8086, 0x1229, 1).data()));
  EXPECT_FALSE(_HwqPindroIsDeviceSupported(Header(0x10EC, 0x1229, 1).data()))
      << "the lookup compares device ids only; the device test adds the vendor";
  // The entry pointer is optional: with null the lookup still answers whether the id is known.
  EXPECT_TRUE(_HwqPindroLookupDeviceId(0x1229, nullptr));
  EXPECT_FALSE(_HwqPindroLookupDeviceId(0x1228, nullptr));
  EXPECT_FALSE(_HwqPindroIsDeviceSupported(nullptr));
  HWQ_PCI_IDS ids = {0x8086, 0x1091, 0x8086, 0x0001, 1};
  char name[128] = {};
  uint32_t size = sizeof(name);
  ASSERT_EQ(HwqGetAdapterNameByIds(&ids, name, &size), HWQ_SUCCESS);
  EXPECT_STREQ(name, "Orvik 10/100 Network Connection");
}

class GenerationOpen : public FastTest, public ::testing::WithParamInterface<uint16_t> {};

// Opens with the EEPROM flag alone, once for each device id listed below. The words read through
// the library are compared with the model's own copy, so the expected values do not depend on the
// library's EEPROM code.
TEST_P(GenerationOpen, OpensFillsTheSlotsAndMeasuresTheEeprom) {
  UseCard({.device = GetParam()});
  HWQ_ADAPTER_HANDLE handle = OpenOk(kEepromUse);
  EXPECT_EQ(FilledSlots(handle), kFilledSlots);
  EXPECT_EQ(PindroContext(handle)->EepromSize, 256u);
  // This open leaves autonegotiation off, while the full open below turns it on. The advertised
  // value 15 is all four speed and duplex bits, 1 + 2 + 4 + 8, and 0xFFFF stands for no forced
  // speed.
  EXPECT_EQ(handle->LinkSettings.AutoNegEnabled, 0);
  EXPECT_EQ(handle->LinkSettings.AutoNegAdvertisedSpeedDuplex, 15u);
  EXPECT_EQ(handle->LinkSettings.ForcedSpeedDuplex, 0xFFFFu);
  EXPECT_EQ(handle->MaximumFrameSize, 1518u);
  EXPECT_EQ(PindroContext(handle)->ReceiveRing, nullptr) << "no rings without the full flag";
  const std::vector<uint16_t> image = Eeprom();
  // Word 255 is the last one of the 256-word part, so a size measured too small would show up here
  // as well.
  for (uint32_t word : {0u, 1u, 2u, 3u, 8u, 9u, 255u}) {
    uint16_t value = 0;
    ASSERT_EQ(HwqReadEeprom16(handle, word, &value), HWQ_SUCCESS) << word;
    EXPECT_EQ(value, image[word]) << word;
  }
}

// The id is printed in decimal in the test name, so device 0x1229 runs as Device4649; a test
// filter has to use that form.
INSTANTIATE_TEST_SUITE_P(OnePerGeneration, GenerationOpen,
                         ::testing::Values(0x1229, 0x2449, 0x1031, 0x1039, 0x1050, 0x1064, 0x1091),
                         [](const auto& info) { return "Device" + std::to_string(info.param); });

TEST_F(FastTest, AFullOpenAllocatesTheRingsAndTheDumpArea) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk(kEepromUse | kFull);
  HWQ_PINDRO_CONTEXT* context = PindroContext(handle);
  uint32_t count = 0;
  ASSERT_EQ(HwqGetRxDescriptorCount(handle, &count), HWQ_SUCCESS);
  EXPECT_EQ(count, 256u);
  ASSERT_EQ(HwqGetTxDescriptorCount(handle, &count), HWQ_SUCCESS);
  EXPECT_EQ(count, 64u);
  EXPECT_NE(context->DumpArea, nullptr);
  // The controller takes 32-bit addresses, so the dump area and the first receive descriptor both
  // have to lie below 4 GB.
  EXPECT_LT(context->DumpAreaPhysical, 0xFFFFFFFFull);
  EXPECT_LT(context->ReceiveRing[0].PhysicalAddress, 0x100000000ull);
  EXPECT_EQ(handle->LinkSettings.AutoNegEnabled, 1);
}

// Only the flash flag is passed, yet the EEPROM size is filled in as it is with the EEPROM flag.
TEST_F(FastTest, AFlashOpenMeasuresTheEepromEvenWithoutTheEepromFlag) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk(kFlash);
  EXPECT_EQ(PindroContext(handle)->EepromSize, 256u);
  // A 128K part is mapped for 64K; the description keeps its full size.
  EXPECT_EQ(handle->FlashInfo.FlashId, 0xBFD5);
  EXPECT_EQ(handle->FlashInfo.PhysicalSize, 0x20000u);
  EXPECT_EQ(handle->FlashInfo.UsableSize, 0x10000u);
  uint8_t byte = 0;
  // Offset 0xFFFF is the last byte of the 64K window. Offset 0x10000 exists in the 128K part but
  // lies outside the mapping, so the read has to be refused.
  EXPECT_EQ(HwqReadFlash8(handle, 0xFFFF, &byte), HWQ_SUCCESS);
  EXPECT_NE(HwqReadFlash8(handle, 0x10000, &byte), HWQ_SUCCESS);
}

TEST_F(FastTest, NoFlashStillOpens) {
  UseCard({.flash = false});
  HWQ_ADAPTER_HANDLE handle = OpenOk(kFlash);
  // A missing flash is reported by a zero id and a zero usable size, not by a failed open; callers
  // have to check these before using the flash.
  EXPECT_EQ(handle->FlashInfo.FlashId, 0);
  EXPECT_EQ(handle->FlashInfo.UsableSize, 0u);
}

// Bit 0 of an expansion ROM BAR is its enable bit. The open writes the BAR once with that bit set
// and the release writes the earlier value back, which makes two writes. With 0xFE000001 the bit
// is already set, so a second open and release add none and the count stays at two.
TEST_F(FastTest, TheMiniPciExpansionRomBarIsSwitchedOnAndRestored) {
  UseCard({.subsystem = 0x2010});
  Card().SetRomBar(0);
  HWQ_ADAPTER_HANDLE handle = OpenOk(kFlash | kEnable);
  const uint32_t flash_bar = hwqtest::PeekConfig(kCard, 0x18, 4);
  ASSERT_EQ(Card().RomBarWrites().size(), 1u);
  EXPECT_EQ(Card().RomBarWrites()[0], flash_bar | 1);
  Release(handle);
  ASSERT_EQ(Card().RomBarWrites().size(), 2u);
  EXPECT_EQ(Card().RomBarWrites()[1], 0u) << "the earlier value, bit 0 clear";
  // A BAR already switched on is left alone at open and release.
  Card().SetRomBar(0xFE000001);
  handle = OpenOk(kFlash | kEnable);
  Release(handle);
  EXPECT_EQ(Card().RomBarWrites().size(), 2u);
}

TEST_F(FastTest, TheRegisterWindowIs32Bytes) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  uint8_t byte = 0;
  uint16_t word = 0;
  uint32_t dword = 0;
  // These two accesses end exactly at the edge of the window: the byte at 31 is the last one, and
  // the dword at 28 covers bytes 28 to 31.
  EXPECT_EQ(HwqReadMacRegister8(handle, 31, &byte), HWQ_SUCCESS);
  EXPECT_EQ(HwqReadMacRegister32(handle, 28, &dword), HWQ_SUCCESS);
  EXPECT_EQ(HwqReadMacRegister8(handle, 32, &byte), HWQ_INVALID_MAC_REGISTER);
  EXPECT_EQ(HwqReadMacRegister16(handle, 32, &word), HWQ_INVALID_MAC_REGISTER);
  EXPECT_EQ(HwqReadMacRegister32(handle, 32, &dword), HWQ_INVALID_MAC_REGISTER);
  EXPECT_EQ(HwqWriteMacRegister8(handle, 32, 0), HWQ_INVALID_MAC_REGISTER);
  // An access that starts inside and ends outside the window.
  EXPECT_EQ(HwqReadMacRegister32(handle, 29, &dword), HWQ_INVALID_MAC_REGISTER);
  // The bound has to take in the width of the access: a word at 31 covers 31 and 32, and a check
  // of the offset alone would let it through.
  EXPECT_EQ(HwqReadMacRegister16(handle, 31, &word), HWQ_INVALID_MAC_REGISTER);
  EXPECT_EQ(HwqWriteMacRegister32(handle, 30, 0), HWQ_INVALID_MAC_REGISTER);
}

TEST_F(FastTest, IoPortModeReachesTheSameWindow) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  // Changing the mode swaps the accessors in the handle's operation table, so later calls, the
  // EEPROM read among them, go through the I/O ports without the caller doing anything different.
  ASSERT_EQ(HwqSetRegisterAccessMode(handle, 1, 0), HWQ_SUCCESS);
  EXPECT_EQ(handle->Operations.ReadMacRegister8, &_HwqPindroReadPortRegister8);
  ASSERT_EQ(HwqWriteMacRegister32(handle, 0x04, 0x12345678), HWQ_SUCCESS);
  // Peek looks at the model's registers directly, so a write and a read that were wrong in the
  // same way could not hide each other.
  EXPECT_EQ(Card().Registers().Peek(0x04), 0x12345678u);
  uint16_t value = 0;
  ASSERT_EQ(HwqReadEeprom16(handle, 8, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x1234) << "the EEPROM through the I/O window";
  uint32_t dword = 0;
  EXPECT_EQ(HwqReadMacRegister32(handle, 29, &dword), HWQ_INVALID_MAC_REGISTER);
  ASSERT_EQ(HwqSetRegisterAccessMode(handle, 0, 0), HWQ_SUCCESS);
  EXPECT_EQ(handle->Operations.ReadMacRegister8, &_HwqPindroReadMacRegister8);
}

TEST_F(FastTest, IoAccessWithoutAnIoBarFails) {
  UseCard({.io = false});
  // The open itself succeeds without an I/O BAR. The failure appears at the first register access,
  // for reads and writes alike.
  HWQ_ADAPTER_HANDLE handle = OpenOk(kEepromUse | 0x4);
  uint8_t byte = 0;
  EXPECT_EQ(HwqReadMacRegister8(handle, 0, &byte), HWQ_IO_FAILURE);
  EXPECT_EQ(HwqWriteMacRegister8(handle, 0, 0), HWQ_IO_FAILURE);
}

TEST_F(FastTest, MediaTypeAndCapabilitiesFollowTheBoard) {
  UseCard({.subsystem_vendor = 0x0E11, .subsystem = 0xB0E1, .fibre = true});
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  uint32_t capabilities = 0;
  ASSERT_EQ(HwqGetLinkCapabilities(handle, &capabilities), HWQ_SUCCESS);
  // The fibre board offers 100 full alone, bit 8, where the default board below offers all four
  // modes, 15.
  EXPECT_EQ(capabilities, 8u);
  EXPECT_EQ(HwqGetMediaType(handle), 1u);
  EXPECT_EQ(handle->Operations.GetPhyAddress(handle), 0u);
  uint32_t id = 0;
  ASSERT_EQ(HwqGetPhyId(handle, &id), HWQ_SUCCESS);
  EXPECT_EQ(id, 0x02A80150u) << "the fibre board's PHY answers at address 0";
  Release(handle);
  UseCard();
  handle = OpenOk();
  ASSERT_EQ(HwqGetLinkCapabilities(handle, &capabilities), HWQ_SUCCESS);
  EXPECT_EQ(capabilities, 15u);
  EXPECT_EQ(HwqGetMediaType(handle), 0u);
  EXPECT_EQ(handle->Operations.GetModuleIndex(handle), 1u);
}

}  // namespace
