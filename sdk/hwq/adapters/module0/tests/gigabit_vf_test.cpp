// The gigabit virtual-function family: its set-up, its own MAC operations, the reset handshake
// with the PF and the messages it sends, against the PF stand-in of the mailbox rig.
#include <algorithm>
#include <array>

#include "gigabit_mailbox_rig.h"
#include "gigabit_rig_registers.h"

namespace {

using mbxrig::MailboxRig;
using mbxrig::Words;
using sim::LoggedWrite;

// Tests a virtual function that owns almost no hardware and has to ask the PF for most things. The
// peer of the rig plays the PF: its answer function turns each message received into a reply, and
// the tests swap that function to get acceptance, refusal or silence. A successful reset arms the
// mailbox by giving it a non-zero timeout, and the later messages depend on that; a wait that runs
// out sets the timeout back to 0. Tests that need no reset start from a record that is already
// armed.
constexpr uint16_t kVfTestG127Vf = 0x10CA;
constexpr uint16_t kG129Vf = 0x1520;
constexpr std::array<uint8_t, 6> kPermanent = {0x00, 0x1B, 0x21, 0xAA, 0xBB, 0xCC};

// The PF's answers as its driver gives them: an acknowledged reset with the permanent address,
// every other message acknowledged with CTS set.
std::optional<Words> StandardPf(const Words& message) {
  // Only the type bits are compared, because the header word also carries flags and a count.
  const uint32_t type = message.at(0) & SORVEL_VT_MSGTYPE_MASK;
  if (type == SORVEL_VF_RESET) {
    const std::array<uint8_t, 6>& a = kPermanent;
    // The address travels low byte first: 00 1B 21 AA becomes 0xAA211B00, and BB CC becomes
    // 0x0000CCBB. CTS is left out here, since the reset accepts only a reply without it.
    return Words{SORVEL_VF_RESET | SORVEL_VT_MSGTYPE_ACK,
                 uint32_t{a[0]} | uint32_t{a[1]} << 8 | uint32_t{a[2]} << 16 | uint32_t{a[3]} << 24,
                 uint32_t{a[4]} | uint32_t{a[5]} << 8};
  }
  // Echoes the message with the two flags added, so its type and payload come back unchanged.
  Words reply = message;
  reply[0] |= SORVEL_VT_MSGTYPE_ACK | SORVEL_VT_MSGTYPE_CTS;
  return reply;
}

class GigabitVf : public MailboxRig {};

TEST_F(GigabitVf, SetUpGivesBothVfTypesTheVfFamily) {
  for (uint16_t device : {kVfTestG127Vf, kG129Vf}) {
    SCOPED_TRACE(device);
    *hw() = sorvel_hw{};
    // The fresh record has lost its adapter and register window, and the set-up below needs both.
    hw()->adapter = adapter_;
    hw()->hw_addr = window_;
    // Left from earlier: the parameter operations must set these.
    hw()->mac.asf_firmware_present = true;
    hw()->mac.adaptive_ifs = true;
    hw()->phy.media_type = sorvel_media_type_copper;
    SetUpAs(device);
    const sorvel_hw& rec = *hw();
    EXPECT_EQ(rec.mac.type, device == kVfTestG127Vf ? sorvel_g127_vf : sorvel_g129_vf);
    EXPECT_EQ(rec.mac.ops.init_params, &sorvel_init_mac_params_vf);
    EXPECT_EQ(rec.nvm.ops.init_params, &sorvel_init_nvm_params_vf);
    EXPECT_EQ(rec.phy.ops.init_params, &sorvel_init_phy_params_vf);
    EXPECT_EQ(rec.mbx.ops.init_params, &sorvel_init_mbx_params_vf);
    EXPECT_EQ(rec.phy.media_type, sorvel_media_type_unknown);
    EXPECT_FALSE(rec.mac.asf_firmware_present);
    EXPECT_FALSE(rec.mac.arc_subsystem_valid);
    EXPECT_FALSE(rec.mac.adaptive_ifs);
    // 128 registers of 32 bits make a table of 4096 bits, which is why the multicast hashes
    // further down have 12 bits.
    EXPECT_EQ(rec.mac.mta_reg_count, 128);
    EXPECT_EQ(rec.mac.rar_entry_count, 1);
    EXPECT_EQ(static_cast<uint32_t>(rec.phy.type), 14u);
    EXPECT_EQ(rec.nvm.type, sorvel_nvm_none);
    EXPECT_EQ(rec.mac.ops.reset_hw, &sorvel_reset_hw_vf);
    EXPECT_EQ(rec.mac.ops.init_hw, &sorvel_init_hw_vf);
    EXPECT_EQ(rec.mac.ops.check_for_link, &sorvel_check_for_link_vf);
    EXPECT_EQ(rec.mac.ops.setup_link, &sorvel_setup_link_vf);
    EXPECT_EQ(rec.mac.ops.get_bus_info, &sorvel_get_bus_info_pcie_vf);
    EXPECT_EQ(rec.mac.ops.get_link_up_info, &sorvel_get_link_up_info_vf);
    EXPECT_EQ(rec.mac.ops.update_mc_addr_list, &sorvel_update_mc_addr_list_vf);
    EXPECT_EQ(rec.mac.ops.rar_set, &sorvel_set_mac_addr_vf);
    EXPECT_EQ(rec.mac.ops.read_mac_addr, &sorvel_restore_mac_addr_vf);
  }
}

TEST_F(GigabitVf, NoPhyAndNoNvmOfItsOwn) {
  SetUpAs(kG129Vf);
  EXPECT_EQ(sorvel_acquire_phy(hw()), SORVEL_ERR_PHY);
  // The NVM acquire gives the PHY error code too, so the code does not say which of the two was
  // asked for.
  EXPECT_EQ(hw()->nvm.ops.acquire(hw()), SORVEL_ERR_PHY);
  sorvel_release_phy(hw());
  uint16_t value = 0x5A5A;
  // Acquiring fails, yet reading reports success and leaves the output as it was. A caller must
  // not take this success as proof of data.
  EXPECT_EQ(sorvel_read_phy_reg(hw(), 2, &value), SORVEL_SUCCESS);
  EXPECT_EQ(value, 0x5A5A) << "a null operation: no data";
  uint16_t words[2] = {0x1111, 0x2222};
  EXPECT_EQ(sorvel_read_nvm(hw(), 0, 2, words), SORVEL_SUCCESS);
  EXPECT_EQ(words[0], 0x1111);
  EXPECT_EQ(sorvel_setup_link(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(Log().empty()) << "none of it reaches the hardware";

  // Asked after the log was checked, so the test makes no claim about whether this query reads a
  // register.
  EXPECT_EQ(sorvel_get_bus_info(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->bus.type, sorvel_bus_type_reserved);
  EXPECT_EQ(hw()->bus.speed, sorvel_bus_speed_2500);
}

TEST_F(GigabitVf, LinkSpeedAndDuplexFromTheDeviceStatus) {
  SetUpAs(kVfTestG127Vf);
  struct Case {
    uint32_t status;
    uint16_t speed;
    uint16_t duplex;
    const char* speed_line;
    const char* duplex_line;
  };
  // Bit 0 gives the duplex and bits 7 and 6 the speed. 0x83 has bits 7 and 0: 1000, full. 0xC2 has
  // bits 7 and 6, and bit 7 wins: 1000, half. 0x41 has bits 6 and 0: 100, full. 0x02 has none of
  // the three: 10, half. Bit 1 is clear in the third row and does not change the answer.
  const Case cases[] = {
      {0x00000083, 1000, 2, "1000 Mbs, ", "Full Duplex"},
      {0x000000C2, 1000, 1, "1000 Mbs, ", "Half Duplex"},
      {0x00000041, 100, 2, "100 Mbs, ", "Full Duplex"},
      {0x00000002, 10, 1, "10 Mbs, ", "Half Duplex"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    Forget();
    SetStatus(c.status);
    uint16_t speed = 0;
    uint16_t duplex = 0;
    EXPECT_EQ(sorvel_get_link_up_info(hw(), &speed, &duplex), SORVEL_SUCCESS);
    EXPECT_EQ(speed, c.speed);
    EXPECT_EQ(duplex, c.duplex);
    EXPECT_TRUE(hwqtest::Printed(std::string("sorvel_get_link_up_info_vf: ") + c.speed_line));
    EXPECT_TRUE(hwqtest::Printed(c.duplex_line));
  }
  uint16_t speed = 0;
  // Calls the family operation directly; a missing output pointer is refused as an invalid
  // argument.
  EXPECT_EQ(sorvel_get_link_up_info_vf(hw(), &speed, nullptr), SORVEL_ERR_INVALID_ARGUMENT);
}

TEST_F(GigabitVf, ResetLearnsThePermanentAddressAndArmsTheMailbox) {
  SetUpAs(kVfTestG127Vf);
  // The answer must be in place before the reset, which sends its message and waits for the reply
  // in the same call.
  peer_.answer = StandardPf;
  regs_->Poke(gbreg::kCtrl, 0x00000040);

  EXPECT_EQ(sorvel_reset_hw(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(hwqtest::Printed("sorvel_reset_hw_vf: Issuing a function level reset to MAC"));
  // The reset bit is added to the 0x40 already in the register, and this is the first write made
  // to the device.
  EXPECT_EQ(Writes().front(), LoggedWrite(gbreg::kCtrl, 4, 0x04000040));
  EXPECT_EQ(peer_.resets, 1);
  EXPECT_EQ(peer_.received, (std::vector<Words>{{SORVEL_VF_RESET}}));
  EXPECT_EQ(std::vector<uint8_t>(hw()->mac.perm_addr, hw()->mac.perm_addr + 6),
            std::vector<uint8_t>(kPermanent.begin(), kPermanent.end()));
  // A non-zero timeout is what marks the mailbox as usable for the later messages.
  EXPECT_EQ(hw()->mbx.timeout, 2000u);
  EXPECT_EQ(hw()->mbx.rsts, 1u) << "the reset-done indication was seen once";
  const std::vector<uint32_t> delays = DelaysUs();
  EXPECT_EQ(std::count(delays.begin(), delays.end(), 5u), 1) << "one wait for the reset";
  EXPECT_EQ(std::count(delays.begin(), delays.end(), 10000u), 1) << "10 ms for the PF";
  EXPECT_EQ(peer_.acks_from_vf, 1) << "the reply was read and acknowledged";
}

TEST_F(GigabitVf, ResetFailures) {
  // A reply that is not an acknowledged reset.
  SetUpAs(kVfTestG127Vf);
  peer_.answer = [](const Words&) { return Words{SORVEL_VF_RESET | SORVEL_VT_MSGTYPE_NACK, 1, 2}; };
  EXPECT_EQ(sorvel_reset_hw(hw()), SORVEL_ERR_MAC_INIT);
  EXPECT_EQ(hw()->mac.perm_addr[1], 0);

  // An acknowledgement with CTS is not the reset reply either.
  peer_.answer = [](const Words&) {
    // The header has to match exactly. An extra flag makes the reply as unacceptable as a NACK.
    return Words{SORVEL_VF_RESET | SORVEL_VT_MSGTYPE_ACK | SORVEL_VT_MSGTYPE_CTS, 1, 2};
  };
  EXPECT_EQ(sorvel_reset_hw(hw()), SORVEL_ERR_MAC_INIT);
  // Had the payload words 1 and 2 been copied as an address, this byte would be 1.
  EXPECT_EQ(hw()->mac.perm_addr[0], 0);

  // A PF that never answers: the posted read runs out of polls.
  Forget();
  peer_.answer = nullptr;
  EXPECT_EQ(sorvel_reset_hw(hw()), SORVEL_ERR_MBX);
  EXPECT_EQ(hw()->mac.perm_addr[0], 0);
  // The failed wait disarms the mailbox, and later messages fail at once until a reset arms it
  // again.
  EXPECT_EQ(hw()->mbx.timeout, 0u);
  const std::vector<uint32_t> delays = DelaysUs();
  // There is no wait after the last poll, hence 1999 and not 2000. The whole wait comes to 1999 x
  // 500 us, just under one second.
  EXPECT_EQ(std::count(delays.begin(), delays.end(), 500u), 1999)
      << "2000 polls for the message, 500 us apart";
}

TEST_F(GigabitVf, ResetThatStaysSignalledGivesUpAfter200Waits) {
  SetUpAs(kVfTestG127Vf);
  peer_.answer = StandardPf;
  peer_.reset_stays_signalled = true;
  EXPECT_EQ(sorvel_reset_hw(hw()), SORVEL_ERR_MAC_INIT);
  // 200 waits of 5 us make 1 ms in all, with one mailbox read for each. These are the only delays,
  // so the 10 ms pause for the PF is not reached.
  EXPECT_EQ(DelaysUs(), std::vector<uint32_t>(200, 5));
  EXPECT_EQ(Reads(gbreg::kV2pMailbox), 200);
  EXPECT_TRUE(peer_.received.empty()) << "no reset message";
  EXPECT_EQ(hw()->mbx.timeout, 0u);
}

TEST_F(GigabitVf, InitialisationAsksForTheStationAddressAndFallsBackWhenRefused) {
  SetUpArmedVf();
  std::copy(kPermanent.begin(), kPermanent.end(), hw()->mac.perm_addr);
  const std::array<uint8_t, 6> wanted = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  std::copy(wanted.begin(), wanted.end(), hw()->mac.addr);

  peer_.answer = StandardPf;
  EXPECT_EQ(sorvel_init_hw(hw()), SORVEL_SUCCESS);
  // The bytes 02 11 22 33 are packed low byte first into 0x33221102, and 44 55 into 0x5544.
  EXPECT_EQ(peer_.received, (std::vector<Words>{{SORVEL_VF_SET_MAC_ADDR, 0x33221102, 0x5544}}));
  EXPECT_EQ(hw()->mac.addr[0], 0x02) << "accepted";

  // Refused (NACK, with or without CTS): back to the permanent address, still 0.
  for (uint32_t header : {0x40000002u, 0x60000002u}) {
    // The previous round replaced the address with the permanent one, so the wanted address is put
    // back before each refusal.
    std::copy(wanted.begin(), wanted.end(), hw()->mac.addr);
    peer_.answer = [header](const Words& m) { return Words{header, m[1], m[2]}; };
    // Index 3 lies beyond the single address entry of the VF and makes no difference. The refusal
    // can be seen only in the stored address, not in the result.
    EXPECT_EQ(sorvel_rar_set(hw(), hw()->mac.addr, 3), SORVEL_SUCCESS);
    EXPECT_EQ(std::vector<uint8_t>(hw()->mac.addr, hw()->mac.addr + 6),
              std::vector<uint8_t>(kPermanent.begin(), kPermanent.end()));
  }

  // No answer at all: 0, and the address stays.
  std::copy(wanted.begin(), wanted.end(), hw()->mac.addr);
  peer_.answer = nullptr;
  // Three polls are enough to run out of time and keep the test short.
  hw()->mbx.timeout = 3;
  EXPECT_EQ(sorvel_init_hw(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->mac.addr[0], 0x02);
}

TEST_F(GigabitVf, LinkCheckFollowsTheLinkAndWhetherThePfTalks) {
  // The last two fields are the expected outcome. A get_link_status that is still true afterwards
  // means that the next check has to look at the link again.
  struct Case {
    const char* name;
    bool get_link_status;
    uint32_t timeout;
    uint32_t status;
    std::optional<uint32_t> pf_word;  // in the buffer; none: the PF holds the buffer
    bool reset_signalled;
    int32_t result;
    bool link_status_after;
  };
  // 0xA0000000 is an acknowledgement with CTS, the sign that the PF talks. In the first row
  // nothing is pending; in the second the reset signal sets the flag, and the re-read clears it
  // again. A timeout of 0 forces a re-read as well, but ends in an error. Only a refusal and a
  // timed-out mailbox are errors; link down, CTS missing and a buffer not obtained return 0 and
  // leave the flag set, so the check is repeated later.
  const Case cases[] = {
      {"nothing to re-read", false, 2000, 0x2, 0xA0000000, false, 0, false},
      {"reset seen forces a re-read", false, 2000, 0x2, 0xA0000000, true, 0, false},
      {"link down", true, 2000, 0x0, 0xA0000000, false, 0, true},
      {"PF talks", true, 2000, 0x2, 0xA0000000, false, 0, false},
      {"PF refused", true, 2000, 0x2, 0x40000000, false, SORVEL_ERR_MAC_INIT, true},
      {"no clear-to-send yet", true, 2000, 0x2, 0x80000000, false, 0, true},
      {"mailbox timed out", false, 0, 0x2, 0xA0000000, false, SORVEL_ERR_MAC_INIT, true},
      {"buffer not obtained", true, 2000, 0x2, std::nullopt, false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUpAs(kVfTestG127Vf);
    hw()->mbx.timeout = c.timeout;
    hw()->mac.get_link_status = c.get_link_status;
    SetStatus(c.status);
    if (c.pf_word) PutInBuffer({*c.pf_word});
    // A row without a PF word has the PF keep the buffer, so the VF cannot get hold of it to read.
    PfHoldsBuffer(!c.pf_word.has_value());
    if (c.reset_signalled) Signal(gbreg::kV2pResetDone);
    Forget();
    EXPECT_EQ(sorvel_check_for_link(hw()), c.result);
    EXPECT_EQ(hw()->mac.get_link_status, c.link_status_after);
    // Releases the buffer, so that the next row starts with it free.
    PfHoldsBuffer(false);
  }
}

TEST_F(GigabitVf, MulticastHashTakesTheTableBitsOfTheLastTwoBytes) {
  SetUpAs(kVfTestG127Vf);
  const uint8_t address[6] = {0x01, 0x00, 0x5E, 0x00, 0x12, 0x34};
  // With 4096 table bits the shift is 4: 0x12 >> 4 is 0x001 and 0x34 << 4 is 0x340, together
  // 0x341.
  EXPECT_EQ(sorvel_hash_mc_addr_vf(hw(), address), 0x341u);
  const uint8_t all_ones[6] = {0x01, 0x00, 0x5E, 0x7F, 0xFF, 0xFF};
  EXPECT_EQ(sorvel_hash_mc_addr_vf(hw(), all_ones), 0xFFFu);
  // A smaller table keeps fewer bits: 32 registers hold 1024 bits, shift 2.
  hw()->mac.mta_reg_count = 32;
  // 0x12 >> 6 is 0 and 0x34 << 2 is 0xD0, so the expected hash is 0x0D0.
  EXPECT_EQ(sorvel_hash_mc_addr_vf(hw(), address), ((0x12u >> 6) | (0x34u << 2)) & 0x3FF);
}

TEST_F(GigabitVf, MulticastListSendsUpTo30HashesInOneFullMessage) {
  SetUpArmedVf();
  peer_.answer = StandardPf;
  std::vector<uint8_t> addresses;
  for (uint8_t i = 0; i < 31; ++i) {
    const uint8_t address[6] = {0x01, 0x00, 0x5E, 0x00, i, static_cast<uint8_t>(0x10 + i)};
    addresses.insert(addresses.end(), address, address + 6);
  }

  sorvel_update_mc_addr_list(hw(), addresses.data(), 31);
  ASSERT_EQ(peer_.received.size(), 1u);
  const Words& sent = peer_.received[0];
  // One header word and 15 words of two hashes each: room for 30, so address 31 is dropped.
  ASSERT_EQ(sent.size(), 16u);
  // The count 30 is 0x1E in bits 16 and up, and bit 23 is set on top because the list was longer
  // than the message holds: 0x1E0000 + 0x800000 + type 3.
  EXPECT_EQ(sent[0], 0x9E0003u);
  auto hash = [](uint8_t i) { return ((uint32_t{i} >> 4) | (uint32_t{0x10u + i} << 4)) & 0xFFF; };
  // hash(0) is 0x100 and hash(1) is 0x110, so the word is 0x01100100, with the earlier address in
  // the low half.
  EXPECT_EQ(sent[1], hash(0) | hash(1) << 16);
  EXPECT_EQ(sent[15], hash(28) | hash(29) << 16);
  EXPECT_TRUE(hwqtest::Printed("sorvel_update_mc_addr_list_vf: MC Addr Count = 31"));
  EXPECT_EQ(hwqtest::TimesPrinted("Hash value = 0x"), 30);
  EXPECT_EQ(peer_.acks_from_vf, 1) << "the reply was read";

  // An empty list is still a full message.
  peer_.received.clear();
  sorvel_update_mc_addr_list(hw(), addresses.data(), 0);
  EXPECT_EQ(peer_.received,
            (std::vector<Words>{Words{0x3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}));
  peer_.received.clear();
  sorvel_update_mc_addr_list(hw(), addresses.data(), 3);
  EXPECT_EQ(peer_.received.at(0)[0], 0x30003u);
  EXPECT_EQ(peer_.received.at(0)[2], hash(2)) << "an odd count leaves the high half empty";
  // No list at all: an empty one.
  peer_.received.clear();
  // The count of 5 is ignored when there is no list, so the header carries a count of 0.
  sorvel_update_mc_addr_list(hw(), nullptr, 5);
  EXPECT_EQ(peer_.received.at(0)[0], 0x3u);
}

TEST_F(GigabitVf, VlanAndLargePacketMessages) {
  SetUpArmedVf();
  peer_.answer = StandardPf;
  EXPECT_EQ(sorvel_set_vlan_vf(hw(), 100, true), SORVEL_SUCCESS);
  EXPECT_EQ(sorvel_set_vlan_vf(hw(), 100, false), SORVEL_SUCCESS);
  EXPECT_EQ(sorvel_set_max_packet_size_vf(hw(), 9018), SORVEL_SUCCESS);
  // Bit 16 of the header tells adding a VLAN from removing it; the type 4 and the id are the same
  // in both messages.
  EXPECT_EQ(peer_.received, (std::vector<Words>{{0x10004, 100}, {0x4, 100}, {0x5, 9018}}));

  // The reply is read whatever it says; a missing one is the result.
  peer_.answer = [](const Words&) { return Words{0x40000004}; };
  // A NACK still gives success here. These messages check only that a reply arrived, unlike the
  // promiscuous request, which looks at its content.
  EXPECT_EQ(sorvel_set_vlan_vf(hw(), 7, true), SORVEL_SUCCESS);
  peer_.answer = nullptr;
  hw()->mbx.timeout = 2;
  EXPECT_EQ(sorvel_set_max_packet_size_vf(hw(), 1518), SORVEL_ERR_MBX);
  // Disarmed: the write fails at once and nothing is sent.
  const size_t sent = peer_.received.size();
  // Nothing sets the timeout to 0 in this test: the wait that ran out just before did so. The
  // temporary array lives until the call has returned.
  EXPECT_EQ(sorvel_send_msg_await_ack_vf(hw(), std::array<uint32_t, 1>{0x5}.data(), 1),
            SORVEL_ERR_MBX);
  EXPECT_EQ(peer_.received.size(), sent);
}

TEST_F(GigabitVf, PromiscuousModes) {
  SetUpArmedVf();
  peer_.answer = StandardPf;
  const std::pair<uint32_t, uint32_t> modes[] = {
      {0, 0x6}, {1, 0x10006}, {2, 0x20006}, {3, 0x30006}};
  // The mode is placed from bit 16 up and the type is 6, so mode 3 gives 0x30006.
  for (const auto& [mode, word] : modes) {
    SCOPED_TRACE(mode);
    peer_.received.clear();
    EXPECT_EQ(sorvel_set_promisc_vf(hw(), mode), SORVEL_SUCCESS);
    EXPECT_EQ(peer_.received, (std::vector<Words>{{word}}));
  }

  peer_.received.clear();
  Forget();
  EXPECT_EQ(sorvel_set_promisc_vf(hw(), 4), SORVEL_ERR_MAC_INIT);
  EXPECT_TRUE(Log().empty()) << "an unknown mode sends nothing";

  // The mailbox transfer itself works here; the message comes back without the ACK flag, and that
  // counts as a refusal.
  peer_.answer = [](const Words& m) { return Words{m[0] | SORVEL_VT_MSGTYPE_CTS}; };
  EXPECT_EQ(sorvel_set_promisc_vf(hw(), 1), SORVEL_ERR_MAC_INIT) << "a reply without ACK";

  // This acknowledgement is the mailbox signal that the PF took the message, not the ACK flag in a
  // reply. Without it the write fails, and the code is the mailbox error.
  peer_.acknowledge = false;
  hw()->mbx.timeout = 2;
  EXPECT_EQ(sorvel_set_promisc_vf(hw(), 1), SORVEL_ERR_MBX) << "no acknowledgement";
}

}  // namespace
