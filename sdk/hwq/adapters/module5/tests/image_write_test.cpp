// Whole shadow-RAM images: 2048-word updates, word writes when the firmware refuses a chunk, the
// device's pointer words, MAC addresses, PF allocation and feature configuration carried into a
// new image, the image-aware reads and the MAC address places.
#include <gtest/gtest.h>

#include <vector>

#include "../dumra_module.h"
#include "fortyge_card_rig.h"

namespace {

using namespace fortygecard;

// A suite of its own, so that the card suites run side by side.
class CardImageTest : public CardTest {};

std::vector<uint32_t> ShadowRamUpdateLengths(sim::FortygeFunction& function) {
  std::vector<uint32_t> lengths;
  for (const auto& c : function.Commands())
    if (c.opcode == 0x0703 && c.params[1] == 0) lengths.push_back(c.params[2] | c.params[3] << 8);
  return lengths;
}

// The card's own image with other identity data: other MAC addresses, PF allocation, features.
sim::FortygeCardIdentity OtherIdentity(uint16_t map_version) {
  sim::FortygeCardIdentity other;
  other.generation = sim::FortygeGeneration::kQ104;
  other.map_version = map_version;
  for (unsigned port = 0; port < 4; ++port)
    other.mac[port] = {0x02, 0x11, 0x22, 0x33, 0x44, static_cast<uint8_t>(0x50 + port)};
  other.serial = "SN40G00001";
  other.product = "Test 40G Adapter";
  other.features = {0x0A0A, 0x0B0B};
  other.pf_allocation = {0x9, 0x8, 0x7, 0x6};
  other.oem_technology = 0x005A;
  return other;
}

TEST_F(CardImageTest, SharedImageGoesIn2048WordChunks) {
  UseCard(0x37D0);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  std::vector<uint16_t> image = ShadowRam();
  for (uint32_t w = 0x1000; w < 0x7000; ++w) image[w] = static_cast<uint16_t>(w * 3);
  image[0x09] = 0x1234;  // a pointer word: the device's own is kept
  Function().ClearCommands();
  ASSERT_EQ(HwqWriteSharedEepromImage(handle, image.data(), 32768, 1, 0, nullptr), HWQ_SUCCESS);
  std::vector<uint32_t> expected(16, 4096);
  expected.push_back(2);  // the checksum word
  EXPECT_EQ(ShadowRamUpdateLengths(Function()), expected);
  const std::vector<uint16_t> after = ShadowRam();
  EXPECT_EQ(after[0x09], 0x8030);
  EXPECT_EQ(after[0x1234], static_cast<uint16_t>(0x1234 * 3));
  EXPECT_EQ(HwqVerifyEepromChecksum(handle), HWQ_SUCCESS);

  // A 3000-word image: 2048 words, then the 952 left. (The write above put the device's pointer
  // word into the caller's image.)
  EXPECT_EQ(image[0x09], 0x8030);
  image[0x09] = 0x1234;
  Function().ClearCommands();
  ASSERT_EQ(HwqWriteSharedEepromImage(handle, image.data(), 3000, 1, 1, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(ShadowRamUpdateLengths(Function()), (std::vector<uint32_t>{4096, 1904, 2}));
  EXPECT_EQ(ShadowRam()[0x09], 0x1234);  // skip-pointers: the image's word went in
}

// A chunk the firmware refuses (it holds a read-only word) is written word by word; the
// read-only word is skipped and the write still succeeds.
TEST_F(CardImageTest, RefusedChunkFallsBackToWordWrites) {
  CardOptions options;
  options.sr_words = "2048";
  UseCard(0x1572, options);
  Function().Card().SetReadOnlyWords({0x300});
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  std::vector<uint16_t> image = ShadowRam();
  std::vector<uint16_t> current = image;
  image[0x300] = 0x1111;
  image[0x6F0] = 0x2222;
  image[0x6F1] = 0x3333;
  Function().ClearCommands();
  ASSERT_EQ(HwqWriteEepromImage(handle, image.data(), 2048, 1, current.data()), HWQ_SUCCESS);
  // The refused chunk, then only the three changed words (the read-only one refused), then the
  // checksum.
  EXPECT_EQ(ShadowRamUpdateLengths(Function()), (std::vector<uint32_t>{4096, 2, 2, 2, 2}));
  const std::vector<uint16_t> after = ShadowRam();
  EXPECT_EQ(after[0x300], current[0x300]);
  EXPECT_EQ(after[0x6F0], 0x2222);
  EXPECT_EQ(after[0x6F1], 0x3333);
  EXPECT_EQ(HwqVerifyEepromChecksum(handle), HWQ_SUCCESS);
}

// A new image written with its MAC addresses kept: every address place (PF, LAN, BMC, SAN, port,
// PCIe serial, 40Gb fields) gets the device's address back, so an image that differs only in them
// leaves the shadow RAM as it was.
TEST_F(CardImageTest, ImageWriteKeepsTheDevicesMacAddresses) {
  CardOptions options;
  options.map_version = "0x2048";
  UseCard(0x37D0, options);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  const std::vector<uint16_t> before = ShadowRam();
  sim::FortygeCardIdentity other = OtherIdentity(0x2048);
  other.features = {0x0011, 0x0022};
  other.pf_allocation = {0x0101, 0x0202, 0x0303, 0x0404};
  other.oem_technology = 0x00A5;
  std::vector<uint16_t> image = sim::BuildFortygeShadowRam(other);
  ASSERT_NE(image, before);
  ASSERT_EQ(HwqWriteEepromImage(handle, image.data(), 32768, 0, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(ShadowRam(), before);

  // The addresses by index, as the device holds them.
  uint8_t address[6] = {};
  ASSERT_EQ(HwqReadMacAddressByIndex(handle, 4, address, 1), HWQ_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(address, address + 6),
            (std::vector<uint8_t>{0x02, 0x00, 0x4F, 0xB4, 0x00, 0x01}));
  ASSERT_EQ(HwqReadMacAddressByIndex(handle, 3, address, 0), HWQ_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(address, address + 6),
            (std::vector<uint8_t>{0x02, 0x00, 0x4F, 0xB4, 0x00, 0x00}));
  const uint8_t fresh[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
  ASSERT_EQ(HwqWriteMacAddressByIndex(handle, 3, const_cast<uint8_t*>(fresh), 2), HWQ_SUCCESS);
  ASSERT_EQ(HwqReadMacAddressByIndex(handle, 3, address, 2), HWQ_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(address, address + 6), std::vector<uint8_t>(fresh, fresh + 6));
  EXPECT_EQ(ShadowRam()[0x7E4], 0xEEDD);  // port 2's third word in the second port section
  ASSERT_EQ(HwqWriteMacAddressByIndex(handle, 1, const_cast<uint8_t*>(fresh), 5), HWQ_SUCCESS);
  EXPECT_EQ(ShadowRam()[0x701 + 15], 0xAA02);  // SAN index 5 at word 0x28's table + 1 + 3 x 5
  EXPECT_EQ(HwqWriteMacAddressByIndex(handle, 6, const_cast<uint8_t*>(fresh), 0),
            HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqReadMacAddressByIndex(handle, 0, address, 16), HWQ_INVALID_PARAMETER);
}

struct OffsetCase {
  const char* name;
  uint16_t mac_type_q102;  // 1: a Q102 adapter, 0: a Q104
  uint16_t map_version;
  uint32_t type, index;
  HWQ_STATUS status;
  uint32_t first, second;
};

// The places by map version and MAC model, computed in a hand-made image.
TEST_F(CardImageTest, MacAddressPlacesFollowTheMapVersion) {
  UseCard(0x1572);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  std::vector<uint16_t> image(0x1000, 0);
  image[0x28] = 0x0100;  // SAN table
  image[0x3B] = 0x0200;  // the early port table
  image[0x07] = 0x0300;  // directory: port sections at 0x400 + 0x10 and 0x500
  image[0x300 + 0x0B] = 0x400;
  image[0x300 + 0x0C] = 0x10;
  image[0x300 + 0x0D] = 0x500;
  image[0x48] = 0x0600;
  image[0x618] = 0x20;  // PF table: first address at 0x618 + 0x20 + 1
  image[0x2B] = 0x2001;
  const OffsetCase cases[] = {
      {"SAN 2", 1, 0x2048, 1, 2, HWQ_SUCCESS, 0x107, 0},
      {"port 1, directory", 1, 0x2048, 3, 1, HWQ_SUCCESS, 0x412, 0x502},
      {"port 1, map 0x1016", 1, 0x1016, 3, 1, HWQ_SUCCESS, 0x412, 0x502},
      {"port 1, map 0x1090", 1, 0x1090, 3, 1, HWQ_SUCCESS, 0x200 + 2 + 0x43, 0x200 + 2 + 0x4E},
      {"port 0, map 0x1099", 1, 0x1099, 3, 0, HWQ_SUCCESS, 0x258, 0x263},
      {"port 1, Q104 map 0x1090", 0, 0x1090, 3, 1, HWQ_SUCCESS, 0x412, 0x502},
      {"LAN 2", 1, 0x2048, 4, 2, HWQ_SUCCESS, 0x618 + 0x20 + 1 + 8, 0},
      {"PF table on an old Q102 map", 1, 0x2010, 0, 0, HWQ_EEPROM_BAD_IMAGE, 0, 0},
      {"PF table on an old Q104 map", 0, 0x2010, 0, 0, HWQ_SUCCESS, 0x639, 0},
      {"type 6", 1, 0x2048, 6, 0, HWQ_INVALID_PARAMETER, 0, 0},
      {"PF 16", 1, 0x2048, 0, 16, HWQ_INVALID_PARAMETER, 0, 0},
      {"port 4", 1, 0x2048, 3, 4, HWQ_INVALID_PARAMETER, 0, 0},
      {"PCIe serial 1", 1, 0x2048, 5, 1, HWQ_INVALID_PARAMETER, 0, 0},
  };
  for (const OffsetCase& c : cases) {
    handle->MacType = c.mac_type_q102 ? kCodeQ102 : kCodeQ104;
    image[0x29] = c.map_version;
    uint32_t first = 0, second = 0;
    EXPECT_EQ(_HwqDumraGetMacAddressOffset(handle, c.type, c.index, &first, &second, image.data(),
                                           static_cast<uint32_t>(image.size())),
              c.status)
        << c.name;
    if (c.status != HWQ_SUCCESS) continue;
    EXPECT_EQ(first, c.first) << c.name;
    if (c.type == 3) EXPECT_EQ(second, c.second) << c.name;
  }
  handle->MacType = kCodeQ102;
  // A place beyond the image is refused.
  uint16_t word = 0;
  EXPECT_EQ(_HwqDumraReadImageOrShadowRam16(handle, 0x1000, &word, image.data(), 0x1000),
            HWQ_EEPROM_BAD_INDEX);
  image[0x29] = 0x2048;
  const uint8_t address[6] = {1, 2, 3, 4, 5, 6};
  image[0x300 + 0x0D] = 0x1000;
  EXPECT_EQ(_HwqDumraWritePortMacAddress(handle, address, 0, image.data(), 0x1000),
            HWQ_EEPROM_BAD_INDEX);
  // The map version words: 0xFFFF is unreadable, a second word of 0xFFFF reads as 0.
  uint16_t map = 0, second = 7;
  EXPECT_EQ(_HwqDumraGetNvmMapVersion(handle, nullptr, nullptr, image.data(), 0x1000),
            HWQ_INVALID_PARAMETER);
  image[0x2B] = 0xFFFF;
  ASSERT_EQ(_HwqDumraGetNvmMapVersion(handle, &map, &second, image.data(), 0x1000), HWQ_SUCCESS);
  EXPECT_EQ(map, 0x2048);
  EXPECT_EQ(second, 0);
  image[0x29] = 0xFFFF;
  EXPECT_EQ(_HwqDumraGetNvmMapVersion(handle, &map, nullptr, image.data(), 0x1000),
            HWQ_FLASH_BAD_INDEX);
}

// PF allocation and feature configuration come from the device into the image; places the image's
// words compute outside the image are refused.
TEST_F(CardImageTest, PfAllocationAndFeaturesComeFromTheDevice) {
  CardOptions options;
  options.map_version = "0x2048";
  UseCard(0x37D0, options);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  std::vector<uint16_t> image = sim::BuildFortygeShadowRam(OtherIdentity(0x2048));
  const uint32_t words = static_cast<uint32_t>(image.size());
  ASSERT_EQ(_HwqDumraPreservePfAllocation(handle, image.data(), words), HWQ_SUCCESS);
  EXPECT_EQ(image[0x604], 0x00A5);
  EXPECT_EQ(std::vector<uint16_t>(image.begin() + 0x626, image.begin() + 0x62A),
            (std::vector<uint16_t>{0x0101, 0x0202, 0x0303, 0x0404}));
  ASSERT_EQ(_HwqDumraPreserveFeatureConfiguration(handle, image.data(), words), HWQ_SUCCESS);
  EXPECT_EQ(image[0x902], 0x0011);
  EXPECT_EQ(image[0x904], 0x0022);

  // A length that differs keeps the image's allocation; a section outside the image is refused.
  image[0x625] = 3;
  image[0x626] = 0x7777;
  ASSERT_EQ(_HwqDumraPreservePfAllocation(handle, image.data(), words), HWQ_SUCCESS);
  EXPECT_EQ(image[0x626], 0x7777);
  image[0x625] = 4;
  EXPECT_EQ(_HwqDumraPreservePfAllocation(handle, image.data(), 0x628), HWQ_FLASH_BAD_IMAGE);
  image[0x48] = 0xFFF0;
  EXPECT_EQ(_HwqDumraPreservePfAllocation(handle, image.data(), words), HWQ_FLASH_BAD_IMAGE);
}

// The feature list: its pointer, its length, room for the entries.
TEST_F(CardImageTest, FeatureListBoundsAndRoom) {
  UseCard(0x37D0);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  std::vector<uint16_t> image(0x1100, 0);
  uint8_t entries[4 * 4] = {};
  uint32_t count = 4;
  for (uint16_t pointer : {0xFFFF, 0x7FFF}) {
    image[0x49] = pointer;
    EXPECT_EQ(_HwqDumraReadFeatureWordsFromImage(handle, image.data(), 0x1100, entries, &count),
              HWQ_FEATURE_NOT_ENABLED_IN_HW);
    EXPECT_EQ(count, 0u);
  }
  image[0x49] = 0x8002;  // 2 x 2048 words
  image[0x1000] = 6;
  for (uint16_t w = 0; w < 6; ++w) image[0x1001 + w] = static_cast<uint16_t>(0x0100 + w);
  count = 2;
  EXPECT_EQ(_HwqDumraReadFeatureWordsFromImage(handle, image.data(), 0x1100, entries, &count),
            HWQ_NOT_ENOUGH_SPACE);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(std::vector<uint8_t>(entries, entries + 8),
            (std::vector<uint8_t>{0x01, 0x00, 0x01, 0x01, 0x01, 0x02, 0x01, 0x03}));
  count = 4;
  EXPECT_EQ(_HwqDumraReadFeatureWordsFromImage(handle, image.data(), 0x1004, entries, &count),
            HWQ_FLASH_BAD_IMAGE);
  EXPECT_EQ(count, 1u);
  const std::vector<uint16_t> kept = image;
  EXPECT_EQ(_HwqDumraWriteFeatureWordsToImage(handle, image.data(), 0x1100, entries, 4),
            HWQ_INVALID_PARAMETER);
  EXPECT_EQ(image, kept);
  EXPECT_EQ(_HwqDumraWriteFeatureWordsToImage(handle, image.data(), 0x1100, entries, 2),
            HWQ_SUCCESS);
  EXPECT_EQ(image[0x1000], 4);
  // The card of map version 0x1010 has no feature list to preserve.
  EXPECT_EQ(_HwqDumraPreserveFeatureConfiguration(handle, image.data(), 0x1100),
            HWQ_FEATURE_NOT_ENABLED_IN_HW);
}

}  // namespace
