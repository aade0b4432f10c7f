// Identity data from the EEPROM and configuration space: SAN MAC address, MSI-X count,
// world-wide-name prefixes, FCoE boot status, device capabilities and the NVM version words.
#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../shared/tarvo_common.h"
#include "../shared/tarvo_eeprom.h"
#include "tenge_rig.h"

namespace tenge {
namespace {

using ::testing::ElementsAre;

// The tests plant words in a simulated EEPROM image, or values in configuration space and
// registers, then call one reader of the shared code and check what it hands back. SetUp has to
// initialise the shared code before anything else, because the readers work through the operation
// tables that this fills in. The image ends at word 0xFF, so a pointer near the end makes a later
// word's read fail, which several tests use to tell a tolerated failure from a reported one.
class DeviceInfoTest : public TengeRig {
 protected:
  void SetUp() override {
    TengeRig::SetUp();
    ASSERT_EQ(tarvo_init_shared_code(hw()), TARVO_SUCCESS);  // T102, EEPROM read register
    // Drops the accesses logged by the initialisation, so WritesTo later sees only what the test
    // itself caused.
    ClearAccesses();
  }
};

TEST_F(DeviceInfoTest, SanMacAddressOfEachPort) {
  // Word 0x28 points to the address block. Each port owns three words with the low byte first:
  // 0x1B00 gives 00 1B, and port 1 starts at 0x80 + 3 = 0x83.
  image[0x28] = 0x0080;
  image[0x80] = 0x1B00;
  image[0x81] = 0x0221;
  image[0x82] = 0x0403;
  image[0x83] = 0x1B00;
  image[0x84] = 0x1221;
  image[0x85] = 0x1413;
  uint8_t address[6] = {};
  EXPECT_EQ(tarvo_get_san_mac_addr(hw(), address), TARVO_SUCCESS);
  EXPECT_THAT(address, ElementsAre(0x00, 0x1B, 0x21, 0x02, 0x03, 0x04));
  Poke(reg::kStatus, 1 << 2);  // function 1: the next three words
  EXPECT_EQ(tarvo_get_san_mac_addr(hw(), address), TARVO_SUCCESS);
  EXPECT_THAT(address, ElementsAre(0x00, 0x1B, 0x21, 0x12, 0x13, 0x14));
}

TEST_F(DeviceInfoTest, WithoutAFullSanMacAddressAllBytesAreFF) {
  uint8_t address[6] = {};
  for (uint16_t pointer : {uint16_t(0xFFFF), uint16_t(0)}) {
    image[0x28] = pointer;
    // Cleared each round, so the FF bytes must come from this call and not from the previous
    // pointer value.
    std::fill(std::begin(address), std::end(address), 0);
    EXPECT_EQ(tarvo_get_san_mac_addr(hw(), address), TARVO_SUCCESS);
    EXPECT_THAT(address, ElementsAre(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF));
  }
  // 0xFE + 2 is 0x100, one past the last word. Two reads succeed, yet no partial address is
  // returned and the status is still success.
  image[0x28] = 0x00FE;  // the third word lies beyond the EEPROM
  EXPECT_EQ(tarvo_get_san_mac_addr(hw(), address), TARVO_SUCCESS);
  EXPECT_THAT(address, ElementsAre(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF));
  EXPECT_TRUE(
      hwqtest::Printed("tarvo_get_san_mac_addr_generic: eeprom read at offset 256 failed\n"));
}

TEST_F(DeviceInfoTest, SanMacAddressIsWrittenOnlyWhereThePointerLeads) {
  // Sends writes through the EEPROM write register, the one the next check watches.
  hw()->eeprom.ops.write = tarvo_write_eewr_generic;
  uint8_t address[6] = {0x00, 0x1B, 0x21, 0xAA, 0xBB, 0xCC};
  image[0x28] = 0xFFFF;
  EXPECT_EQ(tarvo_set_san_mac_addr(hw(), address), TARVO_ERR_NO_SAN_ADDR_PTR);
  EXPECT_TRUE(WritesTo(reg::kEewr).empty());
  image[0x28] = 0x0090;
  Poke(reg::kStatus, 1 << 2);
  EXPECT_EQ(tarvo_set_san_mac_addr(hw(), address), TARVO_SUCCESS);
  // Function 1 skips three words, 0x90 + 3 = 0x93, and bytes 0x21, 0xAA pack into 0xAA21. Port 0's
  // first word at 0x90 has to stay untouched.
  EXPECT_EQ(image[0x93], 0x1B00);
  EXPECT_EQ(image[0x94], 0xAA21);
  EXPECT_EQ(image[0x95], 0xCCBB);
  EXPECT_EQ(image[0x90], 0);
}

TEST_F(DeviceInfoTest, MsixCountFromTheCapabilityCappedByGeneration) {
  // The field holds the table size minus one: 0x3F means 64, and 0x009 means 10. All eleven size
  // bits set would mean 2048, which the cap brings back to 64.
  hwqtest::PokeConfig(hwqtest::kTestAddress, 0x72, 2, 0x003F);
  EXPECT_EQ(tarvo_get_pcie_msix_count_generic(hw()), 64);
  hwqtest::PokeConfig(hwqtest::kTestAddress, 0x72, 2, 0x8FFF);
  EXPECT_EQ(tarvo_get_pcie_msix_count_generic(hw()), 64);
  hwqtest::PokeConfig(hwqtest::kTestAddress, 0x72, 2, 0x0009);
  EXPECT_EQ(tarvo_get_pcie_msix_count_generic(hw()), 10);
  hw()->mac.type = tarvo_mac_t101;
  // This MAC type keeps the capability word at 0x62 instead of 0x72 and caps the count at 19.
  hwqtest::PokeConfig(hwqtest::kTestAddress, 0x62, 2, 0x003F);
  EXPECT_EQ(tarvo_get_pcie_msix_count_generic(hw()), 19);
  // The virtual function type gets 1 although both configuration words still hold larger counts.
  hw()->mac.type = tarvo_mac_t102_vf;
  EXPECT_EQ(tarvo_get_pcie_msix_count_generic(hw()), 1);
}

TEST_F(DeviceInfoTest, WorldWideNamePrefixes) {
  uint16_t node = 0;
  uint16_t port = 0;
  image[0x27] = 0xFFFF;
  EXPECT_EQ(tarvo_get_wwn_prefix(hw(), &node, &port), TARVO_SUCCESS);
  EXPECT_EQ(node, 0xFFFF);
  EXPECT_EQ(port, 0xFFFF);
  image[0x27] = 0x00A0;
  // Within the block, word 0 carries the valid bit, word 7 the node prefix and word 8 the port
  // prefix: 0xA0 + 7 = 0xA7.
  image[0xA7] = 0x1000;
  image[0xA8] = 0x2000;
  EXPECT_EQ(tarvo_get_wwn_prefix(hw(), &node, &port), TARVO_SUCCESS);
  EXPECT_EQ(node, 0xFFFF) << "prefixes not marked valid";
  image[0xA0] = 0x0001;
  EXPECT_EQ(tarvo_get_wwn_prefix(hw(), &node, &port), TARVO_SUCCESS);
  EXPECT_EQ(node, 0x1000);
  EXPECT_EQ(port, 0x2000);
  // A failed read of the first prefix still reads the second.
  image[0x27] = 0x00F8;
  // With the block at 0xF8, the prefix at +7 is the last word, 0xFF, and the one at +8 is offset
  // 256, which fails and leaves 0xFFFF.
  image[0xF8] = 0x0001;
  image[0xFF] = 0x3000;
  EXPECT_EQ(tarvo_get_wwn_prefix(hw(), &node, &port), TARVO_SUCCESS);
  EXPECT_EQ(node, 0x3000);
  EXPECT_EQ(port, 0xFFFF);
  EXPECT_TRUE(hwqtest::Printed("tarvo_get_wwn_prefix_generic: eeprom read at offset 256 failed\n"));
}

TEST_F(DeviceInfoTest, FcoeBootStatus) {
  uint16_t status = 0;
  EXPECT_EQ(tarvo_get_fcoe_boot_status(hw(), &status), TARVO_SUCCESS);
  EXPECT_EQ(status, 0xFFFF);
  // Bit 5 of word 0x33 is set before the pointer in word 0x17 is followed. Bit 0 of the block's
  // first word is the status, so 0x0002 below gives 0.
  image[0x33] = 0x0020;
  image[0x17] = 0x00C0;
  image[0xC0] = 0x0001;
  EXPECT_EQ(tarvo_get_fcoe_boot_status(hw(), &status), TARVO_SUCCESS);
  EXPECT_EQ(status, 1);
  image[0xC0] = 0x0002;
  EXPECT_EQ(tarvo_get_fcoe_boot_status(hw(), &status), TARVO_SUCCESS);
  EXPECT_EQ(status, 0);
  image[0x17] = 0x0100;  // beyond the EEPROM: the read's error
  // Unlike the SAN address and the prefixes, a failed read is returned to the caller here, and the
  // output still goes back to 0xFFFF.
  EXPECT_EQ(tarvo_get_fcoe_boot_status(hw(), &status), TARVO_ERR_EEPROM);
  EXPECT_EQ(status, 0xFFFF);
}

TEST_F(DeviceInfoTest, DeviceCapabilitiesWord) {
  image[0x2C] = 0x0005;
  uint16_t caps = 0;
  EXPECT_EQ(tarvo_get_device_caps(hw(), &caps), TARVO_SUCCESS);
  EXPECT_EQ(caps, 5);
}

TEST_F(DeviceInfoTest, EtrackIdHalvesFollowBit15OfWord2E) {
  tarvo_nvm_version version;
  // With bit 15 set, word 0x2E is the high half, giving 0x8001 then 0x2345. With it clear the
  // halves swap, giving 0x2345 then 0x0001.
  image[0x2D] = 0x2345;
  image[0x2E] = 0x8001;
  tarvo_get_nvm_version(hw(), &version);
  EXPECT_EQ(version.etrack_id, 0x80012345u);
  image[0x2E] = 0x0001;
  tarvo_get_nvm_version(hw(), &version);
  EXPECT_EQ(version.etrack_id, 0x23450001u);
  tarvo_get_nvm_version(hw(), nullptr);  // nothing to fill
}

TEST_F(DeviceInfoTest, VersionRecordOfAT104) {
  NewRecord(0x1528);
  // NewRecord replaces the hardware record, so it needs its own initialisation before use.
  ASSERT_EQ(tarvo_init_shared_code(hw()), TARVO_SUCCESS);
  image[0x18] = 0x1234;  // major 1, minor 0x23, id 4
  // Split like word 0x18 into 4, 8 and 4 bits: F, 0F, E.
  image[0x19] = 0xF0FE;
  image[0x29] = 0xA00B;
  image[0x2A] = 0x5A5A;
  // The pointer 0x10 plus 0x83 leads to word 0x93. The build number straddles both words: low byte
  // 03 and high byte 04 make 0x0304.
  image[0x17] = 0x0010;
  image[0x93] = 0x0203;  // boot version words +0x83 and +0x84
  image[0x94] = 0x0405;
  phy.Poke(0x1E, 0x20, 0x0A0B);
  tarvo_nvm_version version;
  // A non-zero fill exposes a field that the call neither sets nor clears.
  std::memset(&version, 0x77, sizeof(version));
  tarvo_get_nvm_version(hw(), &version);
  EXPECT_EQ(version.image_major, 1);
  EXPECT_EQ(version.image_minor, 0x23);
  EXPECT_EQ(version.image_id, 4);
  EXPECT_EQ(version.second_image_major, 0xF);
  EXPECT_EQ(version.second_image_minor, 0x0F);
  EXPECT_EQ(version.second_image_id, 0xE);
  EXPECT_EQ(version.word29_high, 0xA);
  EXPECT_EQ(version.word29_low, 0xB);
  EXPECT_EQ(version.word2a, 0x5A5A);
  EXPECT_EQ(version.phy_fw_high, 0x0A);
  EXPECT_EQ(version.phy_fw_low, 0x0B);
  EXPECT_EQ(version.boot_version_valid, 1);
  EXPECT_EQ(version.boot_major, 2);
  EXPECT_EQ(version.boot_build, 0x0304);
  EXPECT_EQ(version.boot_patch, 5);

  // A boot word of 0 leaves the boot fields zero; a T102 has no image fields.
  image[0x94] = 0;
  // The record is reused without clearing it, so the zeros show that the call resets fields left
  // from the earlier result.
  tarvo_get_nvm_version(hw(), &version);
  EXPECT_EQ(version.boot_version_valid, 0);
  EXPECT_EQ(version.boot_build, 0);
  NewRecord(0x10FB);
  ASSERT_EQ(tarvo_init_shared_code(hw()), TARVO_SUCCESS);
  tarvo_get_nvm_version(hw(), &version);
  EXPECT_EQ(version.image_major, 0);
  EXPECT_EQ(version.image_minor, 0);
}

TEST_F(DeviceInfoTest, APhyFirmwareVersionThatCannotBeReadCountsAsFFFF) {
  // A missing operation is treated like a failed read: 0xFFFF, split into two bytes of 0xFF.
  hw()->phy.ops.get_firmware_version = nullptr;
  tarvo_nvm_version version;
  tarvo_get_nvm_version(hw(), &version);
  EXPECT_EQ(version.phy_fw_high, 0xFF);
  EXPECT_EQ(version.phy_fw_low, 0xFF);
}

}  // namespace
}  // namespace tenge
