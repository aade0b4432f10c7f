// The manageability code's writes to the firmware through the host-interface
// RAM (checksum, enable check, RAM write, command header, DHCP information) and
// its reading of what the firmware wants (mode, cookie, pass-through).
#include "gigabit_mng_rig.h"
#include "gigabit_rig_registers.h"

namespace gbmng {
namespace {

using sim::LoggedRead;
using sim::LoggedWrite;

// The tests follow data to the firmware through the host-interface RAM, and then the firmware's
// state back to the driver. On the way out, an enable check waits for the previous command, the
// data is written behind an eight-byte header while its bytes are summed, the header goes in with
// the final checksum, and the command bit in HICR hands it over. On the way back, the firmware
// mode, the cookie in RAM, the NVM and MANC decide on packet filtering and pass-through. RAM
// contents are preset by Poke, which is not logged, so the access logs hold the shared code's own
// traffic.
class HostIfTest : public MngRig {
 protected:
  // Starts a command as the host would, so that C reads set until the firmware
  // takes it.
  void CommandPending() {
    // A real register write starts the HICR model, which clears the command bit after
    // kCommandPolls reads. Poke would only store the bits, and the command would stay pending.
    regs().Write(gbreg::kHicr, 4, gbreg::kHicrEnable | gbreg::kHicrCommand);
    ClearAccesses();
  }
};

TEST_F(HostIfTest, ChecksumIsTheTwosComplementOfTheByteSum) {
  // The first three bytes sum to 6, giving 0xFA. The two 0x80 bytes sum to 0x100, whose low byte
  // is 0 and so is its complement. All six sum to 0x205, and 0x05 gives 0xFB.
  const uint8_t bytes[] = {0x01, 0x02, 0x03, 0xFF, 0x80, 0x80};
  const struct {
    const uint8_t* data;
    uint32_t length;
    uint8_t expected;
  } cases[] = {
      {bytes, 3, 0xFA},     {bytes, 0, 0x00},     {nullptr, 3, 0x00},
      {bytes + 3, 1, 0x01}, {bytes + 4, 2, 0x00}, {bytes, 6, 0xFB},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sorvel_calculate_checksum(c.data, c.length), c.expected) << c.length;
}

TEST_F(HostIfTest, EnableCheckRefusesWithoutArcOrHostInterface) {
  hw()->mac.arc_subsystem_valid = false;
  EXPECT_EQ(sorvel_mng_enable_host_if(hw()), SORVEL_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_TRUE(hwqtest::Printed("sorvel_mng_enable_host_if_generic: ARC subsystem not valid.\n"));
  // The ARC flag is tested before any register is read.
  EXPECT_TRUE(Log().empty());

  hw()->mac.arc_subsystem_valid = true;
  Poke(gbreg::kHicr, 0);
  EXPECT_EQ(sorvel_mng_enable_host_if(hw()), SORVEL_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_TRUE(
      hwqtest::Printed("sorvel_mng_enable_host_if_generic: SORVEL_HOST_EN bit disabled.\n"));
}

TEST_F(HostIfTest, EnableCheckWaitsTenMillisecondsForThePreviousCommand) {
  EXPECT_EQ(sorvel_mng_enable_host_if(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(Sleeps(), 0);

  // Taken by the firmware within the budget.
  CommandPending();
  EXPECT_EQ(sorvel_mng_enable_host_if(hw()), SORVEL_SUCCESS);
  // The read that checks the enable bit already counts towards the model's three, so only two
  // polls follow it.
  EXPECT_EQ(Reads(gbreg::kHicr), int(kCommandPolls));

  // Never taken: ten polls, then the time-out.
  Poke(gbreg::kHicr, gbreg::kHicrEnable | gbreg::kHicrCommand);
  ClearAccesses();
  const uint64_t start = NowUs();
  EXPECT_EQ(sorvel_mng_enable_host_if(hw()), SORVEL_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_EQ(Reads(gbreg::kHicr), 11);  // the enable bit, then ten polls
  EXPECT_EQ(NowUs() - start, 10000u);
  EXPECT_TRUE(
      hwqtest::Printed("sorvel_mng_enable_host_if_generic: Previous "
                       "command timeout failed .\n"));
}

TEST_F(HostIfTest, RamWritePacksBytesLowFirstAndZeroPadsTheTail) {
  // The filler makes zero padding visible: bytes 5 to 7 after the data must turn from 0xEE to 0.
  FillRam(0, Words(8, 0xEEEEEEEE));
  const uint8_t data[] = {0x11, 0x22, 0x33, 0x44, 0x55};
  uint8_t sum = 0x10;  // running sums carry on
  EXPECT_EQ(sorvel_mng_host_if_write(hw(), data, 5, 8, &sum), SORVEL_SUCCESS);
  // An aligned start needs no read of the old contents, so the log holds the two writes and
  // nothing else.
  EXPECT_EQ(Log(), (std::vector<sim::RegisterAccess>{LoggedWrite(0x8808, 4, 0x44332211),
                                                     LoggedWrite(0x880C, 4, 0x00000055)}));
  // The five bytes sum to 0xFF; with the 0x10 already in the sum that is 0x10F, which leaves 0x0F
  // in eight bits.
  EXPECT_EQ(sum, uint8_t(0x10 + 0x11 + 0x22 + 0x33 + 0x44 + 0x55));
}

TEST_F(HostIfTest, RamWriteInsideADwordKeepsItsLeadingBytes) {
  FillRam(2, {0xA3A2A1A0, 0xB3B2B1B0});
  const uint8_t data[] = {0x11, 0x22, 0x33, 0x44, 0x55};
  uint8_t sum = 0;
  EXPECT_EQ(sorvel_mng_host_if_write(hw(), data, 5, 10, &sum), SORVEL_SUCCESS);
  // Offset 10 is byte 2 of dword 2, so 0xA0 and 0xA1 stay and 0x11 and 0x22 go above them. The
  // remaining three bytes start the next dword, whose top byte is padded with zero and loses 0xB3.
  EXPECT_EQ(Ram(2, 2), (Words{0x2211A1A0, 0x00554433}));
  // The bytes kept from RAM are not part of the sum; only the caller's data is.
  EXPECT_EQ(sum, uint8_t(0x11 + 0x22 + 0x33 + 0x44 + 0x55));

  // Fewer bytes than the dword has room for: only those bytes change.
  FillRam(2, {0xA3A2A1A0, 0xB3B2B1B0});
  sum = 0;
  EXPECT_EQ(sorvel_mng_host_if_write(hw(), data, 1, 9, &sum), SORVEL_SUCCESS);
  // Zero padding must not reach the bytes after the data here: 0xA2 and 0xA3 survive.
  EXPECT_EQ(Ram(2, 2), (Words{0xA3A211A0, 0xB3B2B1B0}));
  EXPECT_EQ(sum, 0x11);
}

TEST_F(HostIfTest, RamWriteRefusesEmptyOrOversizedData) {
  Bytes data(0x700, 0x01);
  uint8_t sum = 0;
  EXPECT_EQ(sorvel_mng_host_if_write(hw(), data.data(), 0, 8, &sum), SORVEL_ERR_PARAM);
  // The bound applies to offset plus length: 8 + 0x6F1 is 0x6F9 and is refused, as is 0x6F8 + 1,
  // while 8 + 0x6F0 = 0x6F8 is accepted below.
  EXPECT_EQ(sorvel_mng_host_if_write(hw(), data.data(), 0x6F1, 8, &sum), SORVEL_ERR_PARAM);
  EXPECT_EQ(sorvel_mng_host_if_write(hw(), data.data(), 1, 0x6F8, &sum), SORVEL_ERR_PARAM);
  EXPECT_EQ(sorvel_mng_host_if_write(hw(), data.data(), 0xFFFF, 0xFFFF, &sum), SORVEL_ERR_PARAM);
  EXPECT_EQ(sorvel_mng_host_if_write(hw(), nullptr, 4, 8, &sum), SORVEL_ERR_PARAM);
  EXPECT_TRUE(Writes().empty());
  // The data bytes are all 1, so a sum still at 0 shows that refused calls add nothing to it.
  EXPECT_EQ(sum, 0);
  // Right up to the cookie is allowed.
  EXPECT_EQ(sorvel_mng_host_if_write(hw(), data.data(), 0x6F0, 8, &sum), SORVEL_SUCCESS);
  EXPECT_EQ(RamWrites().back(), 0x8800u + 0x6F4);
}

TEST_F(HostIfTest, CommandHeaderChecksumCoversHeaderAndFlushesEachDword) {
  sorvel_host_mng_command_header header{};
  header.command_id = 0x40;
  header.checksum = 0x25;  // the data's running sum
  header.command_length = 0x0102;
  EXPECT_EQ(sorvel_mng_write_cmd_header(hw(), &header), SORVEL_SUCCESS);
  // The field goes in holding the data's sum and comes out holding the final checksum: 0x40 + 0x25
  // + 0x02 + 0x01 is 0x68, and its complement is 0x98.
  const uint8_t expected = uint8_t(0 - (0x40 + 0x25 + 0x02 + 0x01));
  EXPECT_EQ(header.checksum, expected);
  // Each dword is followed by a read of the status register, which pushes the posted write out to
  // the device before the next one. The length sits in the upper half of the second dword.
  EXPECT_EQ(Log(), (std::vector<sim::RegisterAccess>{
                       LoggedWrite(0x8800, 4, 0x00000040u | uint32_t(expected) << 8),
                       LoggedRead(gbreg::kStatus, 4, 0), LoggedWrite(0x8804, 4, 0x01020000),
                       LoggedRead(gbreg::kStatus, 4, 0)}));
}

TEST_F(HostIfTest, DhcpInformationGoesAfterAHeaderWhoseChecksumZeroesTheWhole) {
  const uint8_t data[] = {0xC0, 0xA8, 0x01, 0x02, 0x07, 0x00};
  EXPECT_EQ(sorvel_mng_write_dhcp_info(hw(), data, sizeof(data)), SORVEL_SUCCESS);
  // Four dwords hold the 8 header bytes, 6 data bytes and 2 bytes of padding. No reply is set, so
  // the firmware model leaves them as written.
  const Words ram = Ram(0, 4);
  EXPECT_EQ(ram[0] & 0xFF, 0x40u);
  EXPECT_EQ(ram[1], 0x00060000u);  // length in bytes 6-7
  EXPECT_EQ(ram[2], 0x0201A8C0u);
  EXPECT_EQ(ram[3], 0x00000007u);
  // The data sums to 0x72 in eight bits; with command 0x40 and length 6 that is 0xB8, so the
  // header's checksum is 0x48 and the whole adds up to 0x100. The padding is zero and does not
  // disturb this.
  uint8_t total = 0;
  for (int i = 0; i < 4; ++i)
    for (int b = 0; b < 4; ++b) total = uint8_t(total + (ram[i] >> (8 * b)));
  EXPECT_EQ(total, 0);
  // The data, then the header, then the hand-off to the firmware.
  EXPECT_EQ(RamWrites(), (std::vector<uint64_t>{0x8808, 0x880C, 0x8800, 0x8804}));
  EXPECT_EQ(WritesTo(gbreg::kHicr), (Words{gbreg::kHicrEnable | gbreg::kHicrCommand}));
}

TEST_F(HostIfTest, DhcpInformationStopsAtTheFirstFailure) {
  const uint8_t data[4] = {};
  Poke(gbreg::kHicr, 0);
  EXPECT_EQ(sorvel_mng_write_dhcp_info(hw(), data, 4), SORVEL_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_TRUE(Writes().empty());

  Poke(gbreg::kHicr, gbreg::kHicrEnable);
  Bytes big(0x6F1, 1);
  EXPECT_EQ(sorvel_mng_write_dhcp_info(hw(), big.data(), uint16_t(big.size())), SORVEL_ERR_PARAM);
  EXPECT_EQ(sorvel_mng_write_dhcp_info(hw(), data, 0), SORVEL_ERR_PARAM);
  // After a refused RAM write neither the header nor the command bit may follow, or the firmware
  // would act on stale contents.
  EXPECT_TRUE(Writes().empty());
}

TEST_F(HostIfTest, ManageabilityModeIsFirmwareModeThree) {
  for (uint32_t mode = 0; mode < 8; ++mode) {
    // The valid bit is set for every mode, so the comparison has to ignore it.
    SetFirmwareMode(mode, true);
    EXPECT_EQ(sorvel_check_mng_mode_generic(hw()), mode == 3) << mode;
  }
}

// Puts the firmware in manageability mode, without which the cookie is not read at all, and lets
// each test place its own cookie in RAM.
class CookieTest : public MngRig {
 protected:
  // Places a cookie in the RAM; its checksum is made right unless a wrong one
  // is given.
  void PlaceCookie(uint32_t signature, uint8_t status, int checksum = -1) {
    sorvel_mng_cookie cookie{};
    cookie.signature = signature;
    cookie.status = status;
    cookie.vlan_id = 0x0123;
    cookie.checksum = 0;
    // The checksum is taken over all 16 bytes with its own field still zero; stored there, it
    // brings the byte sum to zero.
    cookie.checksum =
        checksum >= 0 ? uint8_t(checksum)
                      : sorvel_calculate_checksum(reinterpret_cast<const uint8_t*>(&cookie), 16);
    Words words(4);
    std::memcpy(words.data(), &cookie, 16);
    // The cookie's offset is in bytes and FillRam counts in dwords.
    FillRam(gbreg::kCookieOffset / 4, words);
  }
  void SetUp() override {
    MngRig::SetUp();
    SetFirmwareMode(gbreg::kFirmwareModeManageability);
  }
};

TEST_F(CookieTest, ValidCookieDecidesFiltering) {
  PlaceCookie(gbreg::kCookieSignature, 0x01);
  EXPECT_TRUE(sorvel_enable_tx_pkt_filtering(hw()));
  EXPECT_TRUE(hw()->mac.tx_pkt_filtering);
  EXPECT_EQ(hw()->mng_cookie.vlan_id, 0x0123);
  EXPECT_EQ(hw()->mng_cookie.checksum,
            0);  // the copy holds the checksum byte cleared
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(Reads(0x8EF0 + 4 * i), 1);

  // Every status bit except the lowest is set, so bit 0 alone decides.
  PlaceCookie(gbreg::kCookieSignature, 0xFE);
  EXPECT_FALSE(sorvel_enable_tx_pkt_filtering(hw()));
  EXPECT_FALSE(hw()->mac.tx_pkt_filtering);
}

TEST_F(CookieTest, MissingOrDamagedCookieMeansFiltering) {
  // Rebuilds the cookie that PlaceCookie writes for status 0, with the same VLAN, so that adding
  // one to its checksum is sure to give a wrong one.
  const uint8_t good_for_status_0 = [] {
    sorvel_mng_cookie c{};
    c.signature = gbreg::kCookieSignature;
    c.vlan_id = 0x0123;
    return sorvel_calculate_checksum(reinterpret_cast<const uint8_t*>(&c), 16);
  }();
  PlaceCookie(gbreg::kCookieSignature, 0x00, uint8_t(good_for_status_0 + 1));
  // Status 0 in a believed cookie would turn filtering off, so true can only come from the
  // fallback.
  EXPECT_TRUE(sorvel_enable_tx_pkt_filtering(hw()));
  EXPECT_TRUE(hw()->mac.tx_pkt_filtering);
  // The checksum is right this time, which leaves the signature as the only fault.
  PlaceCookie(0x12345678, 0x00);
  EXPECT_TRUE(sorvel_enable_tx_pkt_filtering(hw()));
}

TEST_F(CookieTest, NoFilteringOutsideManageabilityModeOrWithoutHostInterface) {
  PlaceCookie(gbreg::kCookieSignature, 0x01);
  SetFirmwareMode(gbreg::kFirmwareModePassThrough);
  // Starting from true shows that the call itself clears the flag.
  hw()->mac.tx_pkt_filtering = true;
  EXPECT_FALSE(sorvel_enable_tx_pkt_filtering(hw()));
  EXPECT_FALSE(hw()->mac.tx_pkt_filtering);
  EXPECT_TRUE(RamWrites().empty());
  EXPECT_EQ(Reads(0x8EF0), 0);

  SetFirmwareMode(gbreg::kFirmwareModeManageability);
  Poke(gbreg::kHicr, 0);
  EXPECT_FALSE(sorvel_enable_tx_pkt_filtering(hw()));
  EXPECT_EQ(Reads(0x8EF0), 0);

  // An empty manageability slot answers "not in manageability mode".
  Poke(gbreg::kHicr, gbreg::kHicrEnable);
  // The cookie is still valid and asks for filtering, so only the empty slot can make the answer
  // false.
  hw()->mac.ops.check_mng_mode = nullptr;
  EXPECT_FALSE(sorvel_enable_tx_pkt_filtering(hw()));
}

TEST_F(HostIfTest, PassThroughFollowsFirmwareModeOrNvmOrManc) {
  constexpr uint32_t kFilter = gbreg::kMancMacFilter;
  constexpr uint32_t kGated = gbreg::kFactpsClockGated;
  // Firmware presence and the MANC filter bit are needed in every row. A MAC with FWSM then needs
  // mode 2 and an ungated clock; g116 and g117 need an ungated clock and the right NVM word; the
  // g109 rows need MANC bit 0 set and bit 1 clear. In the NVM word 0x4000 and 0x5FFF pass but
  // 0x6000 does not, so the low 13 bits do not matter and bit 13 must be clear.
  const struct {
    const char* what;
    bool asf;
    bool has_fwsm;
    sorvel_mac_type type;
    uint32_t manc;
    uint32_t factps;
    uint32_t fwsm_mode;
    uint16_t nvm_word;
    bool nvm_fails;
    bool expected;
  } cases[] = {
      {"no firmware", false, true, sorvel_g129, kFilter, 0, 2, 0, false, false},
      {"no filter", true, true, sorvel_g129, 0, 0, 2, 0, false, false},
      {"fwsm pass-through", true, true, sorvel_g129, kFilter, 0, 2, 0, false, true},
      {"fwsm clock gated", true, true, sorvel_g129, kFilter, kGated, 2, 0, false, false},
      {"fwsm other mode", true, true, sorvel_g129, kFilter, 0, 3, 0, false, false},
      {"nvm pass-through", true, false, sorvel_g116, kFilter, 0, 0, 0x4000, false, true},
      {"nvm g117", true, false, sorvel_g117, kFilter, 0, 0, 0x5FFF, false, true},
      {"nvm other mode", true, false, sorvel_g116, kFilter, 0, 0, 0x6000, false, false},
      {"nvm clock gated", true, false, sorvel_g116, kFilter, kGated, 0, 0x4000, false, false},
      {"nvm unreadable", true, false, sorvel_g117, kFilter, 0, 0, 0x4000, true, false},
      {"smbus only", true, false, sorvel_g109, kFilter | 0x1, 0, 0, 0, false, true},
      {"smbus and asf", true, false, sorvel_g109, kFilter | 0x3, 0, 0, 0, false, false},
      {"neither", true, false, sorvel_g109, kFilter, 0, 0, 0, false, false},
  };
  // Every input is set again for each row, so nothing carries over from the row before.
  for (const auto& c : cases) {
    hw()->mac.asf_firmware_present = c.asf;
    hw()->mac.has_fwsm = c.has_fwsm;
    hw()->mac.type = c.type;
    Poke(gbreg::kManc, c.manc);
    Poke(gbreg::kFactps, c.factps);
    SetFirmwareMode(c.fwsm_mode);
    nvm_[0x0F] = c.nvm_word;
    // ReadNvm returns its error before copying anything, so the unreadable row answers false
    // although its word would pass.
    nvm_fails_ = c.nvm_fails;
    EXPECT_EQ(sorvel_enable_mng_pass_thru(hw()), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace gbmng
