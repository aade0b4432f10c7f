// Virtual functions of the 10 GbE card: the VF register map, the mailbox between the physical
// function and its VFs (both ways, against the NIC model's driver stand-ins), enabling and
// listing VFs, their description, and a VF opened through its parent: the reset handshake that
// gives it its station address, its requests to the PF's driver, and its traffic in MAC loopback.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "../shared/tarvo_mbx.h"
#include "../tarvo_vf.h"
#include "tenge_diag_rig.h"

namespace tengecard {
namespace {

// Describes a two-port card on which either port can carry 64 virtual functions. VF n of a port
// sits at routing offset 0x80 + 2n from it, so the stride of 2 interleaves the VFs of the two
// ports without a clash, and VF 63 at 0x80 + 126 = 0xFE stays on the same bus. The VF device id
// follows the parent: 0x1515 for a T104, otherwise 0x10ED.
simtest::MachineDescription SriovDescription(uint16_t device) {
  simtest::MachineDescription d = Description(device);
  for (unsigned function = 0; function < 2; ++function) {
    d.Pci("06:00." + std::to_string(function))
        .Set("capabilities", "pm, msi, pcie")
        .Set("extended_capabilities", "aer, dsn, sriov, ari")
        .Set("sriov_total_vfs", "64")
        .Set("sriov_initial_vfs", "64")
        .Set("sriov_vf_offset", "0x80")
        .Set("sriov_vf_stride", "2")
        .Set("sriov_vf_device", device == kT104 ? "0x1515" : "0x10ED");
  }
  return d;
}

class VfTest : public DiagCardTest {
 protected:
  // Adapters that are already open are released before the platform beneath them is reset, and the
  // list is emptied so that none is released twice. Handles and locations taken before this call
  // must not be used after it.
  void UseSriovCard(uint16_t device) {
    for (HWQ_ADAPTER_HANDLE handle : handles_) HwqReleaseAdapter(handle);
    handles_.clear();
    hwqtest::ResetPlatform();
    hwqtest::UseMachine(SriovDescription(device));
    hwqtest::SetDirectAccessMode(false);
  }
  // Takes a byte offset, which must be a multiple of four because the library's call counts in
  // 32-bit words: 0x168 becomes word 0x5A.
  uint32_t Config(HWQ_ADAPTER_HANDLE handle, uint32_t offset) {
    uint32_t value = 0;
    EXPECT_EQ(HwqReadPciConfig32(handle->Location, offset / 4, &value), HWQ_SUCCESS);
    return value;
  }
  // Expects success, so the capacity must be at least the number of enabled VFs; a smaller array
  // makes the library answer HWQ_NOT_ENOUGH_SPACE.
  std::vector<HWQ_DEVICE_LOCATION> Locations(HWQ_ADAPTER_HANDLE pf, uint32_t capacity = 64) {
    std::vector<HWQ_DEVICE_LOCATION> out(capacity);
    uint32_t count = capacity;
    EXPECT_EQ(HwqGetVirtualDeviceLocations(pf, out.data(), &count), HWQ_SUCCESS);
    // The library returns the number of VFs, which can exceed the capacity. Without the limit,
    // resize would add blank locations in that case.
    out.resize(count < capacity ? count : capacity);
    return out;
  }
  HWQ_ADAPTER_HANDLE OpenVf(const HWQ_DEVICE_LOCATION& location, uint32_t flags = kDiagUse) {
    HWQ_ADAPTER_HANDLE handle = nullptr;
    const HWQ_STATUS status = HwqInitializeAdapter(location, nullptr, &handle, flags);
    // The handle is recorded before the status is checked, so an adapter left behind by a failed
    // open is still released with the others. The caller gets nullptr for any failure.
    if (handle != nullptr) handles_.push_back(handle);
    EXPECT_EQ(status, HWQ_SUCCESS);
    return status == HWQ_SUCCESS ? handle : nullptr;
  }
  sim::TengeMailboxes& Mailboxes() { return Function().Mailboxes(); }
};

TEST(VfRegisterMap, TranslatesVfOffsetsIntoTheParentsSpace) {
  struct Case {
    uint32_t offset, vf, expected;
  };
  // A VF's queue registers are 0x100 apart per VF. Receive queues start at 0x1000 for VFs 0-15 and
  // move to 0xD000 from VF 16 on, while transmit queues run on from 0x6000: VF 20 gives 0x6050 +
  // 20 * 0x100 = 0x7450. The control register and the mailbox register have one word per VF (0x300
  // + 4 * 2, 0x4C00 + 4 * 5). Message memory takes 0x40 bytes per VF, so VF 5 starts at 0x13000 +
  // 5 * 0x40 = 0x13140. An offset outside the map, such as 0x3000, comes back unchanged.
  for (const Case& c : {Case{0x1010, 3, 0x1310}, Case{0x1010, 16, 0xD010}, Case{0x1050, 15, 0x1F50},
                        Case{0x2050, 20, 0x7450}, Case{0x02FC, 5, 0x4C14}, Case{0x0000, 2, 0x308},
                        Case{0x0010, 9, 0x42A4}, Case{0x201C, 1, 0x8304}, Case{0x0200, 5, 0x13140},
                        Case{0x3000, 5, 0x3000}})
    EXPECT_EQ(tarvo_get_vf_register_offset(c.offset, c.vf), c.expected)
        << std::hex << c.offset << " " << c.vf;
  // The whole message memory is translated: word 4 of VF 5 is no PF register.
  EXPECT_EQ(tarvo_get_vf_register_offset(0x0210, 5), 0x13150u);
  // 0x023C is the last of the sixteen message words. The next offset, 0x0240, is already outside
  // the window and is not translated.
  EXPECT_EQ(tarvo_get_vf_register_offset(0x023C, 5), 0x1317Cu);
  EXPECT_EQ(tarvo_get_vf_register_offset(0x0240, 5), 0x0240u);
}

TEST_F(VfTest, ThePhysicalFunctionsMailboxBothWays) {
  UseSriovCard(kT102);
  HWQ_ADAPTER_HANDLE pf = OpenOk(kEepromUse);
  HWQ_MAILBOX_MESSAGE message = {};
  message.MailboxNumber = 5;
  message.PayloadWords = 3;
  message.Payload[0] = 0x0100;
  message.Payload[1] = 0xCAFE;
  message.Payload[2] = 0xF00D;
  ASSERT_EQ(HwqSendMailboxMessage(pf, &message), HWQ_SUCCESS);
  const auto taken = Mailboxes().ToVf(5);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0][1], 0xCAFEu);
  // The message memory holds 16 words. A longer message is reported as a time-out, the same status
  // as a mailbox that stays silent, so a caller cannot tell the two apart by it.
  message.PayloadWords = 17;
  EXPECT_EQ(HwqSendMailboxMessage(pf, &message), HWQ_TIMEOUT_ERROR) << "17 words do not fit";

  Mailboxes().VfSends(37, {0x77, 0x1234});
  // Each of these registers carries the message bits of 16 VFs: 37 = 2 * 16 + 5, so VF 37 is bit 5
  // of the third register, 0x710 + 2 * 4.
  EXPECT_EQ(Reg(pf, 0x718) & (1u << 5), 1u << 5) << "VF 37's message bit";
  HWQ_MAILBOX_MESSAGE received = {};
  received.MailboxNumber = 37;
  received.PayloadWords = 2;
  ASSERT_EQ(HwqReceiveMailboxMessage(pf, &received), HWQ_SUCCESS);
  EXPECT_EQ(received.Payload[0], 0x77u);
  EXPECT_EQ(received.Payload[1], 0x1234u);
  // Receiving the message clears its bit, so the same message is not delivered a second time.
  EXPECT_EQ(Reg(pf, 0x718) & (1u << 5), 0u) << "taken once";

  // No message: about five seconds of machine time, then a time-out.
  const uint64_t before = sim::Clock::Current().NowMicroseconds();
  received.MailboxNumber = 2;
  EXPECT_EQ(HwqReceiveMailboxMessage(pf, &received), HWQ_TIMEOUT_ERROR);
  // The lower bound is a little under five seconds to leave room for rounding in the polling. The
  // wait passes on the simulated clock.
  EXPECT_GE(sim::Clock::Current().NowMicroseconds() - before, 4900000u);
}

TEST_F(VfTest, EnablingListsAndDescribesTheVirtualFunctions) {
  UseSriovCard(kT102);
  HWQ_ADAPTER_HANDLE pf = OpenOk(kEepromUse);
  EXPECT_EQ(HwqGetNumOfSupportedVfs(pf), 64u);
  // A request above the card's 64 VFs is cut down to that limit and still succeeds.
  ASSERT_EQ(HwqEnableVirtualDevices(pf, 100, 1), HWQ_SUCCESS);
  EXPECT_EQ(Config(pf, 0x170) & 0xFFFF, 64u) << "100 gives 64";
  // Bit 0 of the SR-IOV control register enables the VFs and bit 3 their memory space; both are
  // needed before a VF's registers can be reached.
  EXPECT_EQ(Config(pf, 0x168) & 0x9, 0x9u);
  EXPECT_EQ(Reg(pf, 0x5818) & 0xA, 0xAu);
  uint8_t station[6] = {}, vf_address[6] = {};
  ASSERT_EQ(HwqReadAdapterMacAddress(pf, station), HWQ_SUCCESS);
  uint64_t pool = 0;
  uint8_t valid = 0;
  // Receive-address entry n + 1 belongs to VF n, since entry 0 is the port's own, so entries 1 and
  // 64 are the first and the last VF. Each address is the station address with the entry number
  // added to byte 2, wrapping at 256.
  for (uint32_t entry : {1u, 64u}) {
    ASSERT_EQ(HwqGetReceiveAddress(pf, entry, vf_address, &pool, &valid), HWQ_SUCCESS);
    EXPECT_EQ(valid, 1u);
    EXPECT_EQ(vf_address[2], static_cast<uint8_t>(station[2] + entry)) << entry;
  }

  uint32_t count = 0;
  // A null array asks for the count alone. The status is HWQ_NOT_ENOUGH_SPACE, but the count is
  // filled in.
  EXPECT_EQ(HwqGetVirtualDeviceLocations(pf, nullptr, &count), HWQ_NOT_ENOUGH_SPACE);
  EXPECT_EQ(count, 64u);
  const auto all = Locations(pf);
  ASSERT_EQ(all.size(), 64u) << "every VF, not a 4-bit count";
  EXPECT_EQ(all[0].PciAddress >> 8 & 0x7F, 0x10u);
  // The field grows by the stride of 2 per VF and is compared modulo 128: 0x10 + 126 = 0x8E, which
  // leaves 0x0E.
  EXPECT_EQ(all[63].PciAddress >> 8 & 0x7F, (0x10u + 2 * 63) & 0x7F);
  EXPECT_EQ(all[5].Vf.ParentPciAddress, pf->Location.PciAddress);
  EXPECT_EQ(all[5].Vf.IsVirtualFunction, 1u);
  EXPECT_EQ(all[5].Marker, HWQ_DEVICE_MARKER);
  std::vector<HWQ_DEVICE_LOCATION> few(3);
  count = 3;
  // Called directly because the Locations helper expects success. The count goes in as the
  // capacity, 3, and comes out as the full total.
  EXPECT_EQ(HwqGetVirtualDeviceLocations(pf, few.data(), &count), HWQ_NOT_ENOUGH_SPACE);
  EXPECT_EQ(count, 64u) << "the count is the VFs', the array gets its capacity";

  HWQ_DEVICE device = {};
  ASSERT_EQ(_HwqTarvoGetVirtualDeviceInformation(&all[5], &device), HWQ_SUCCESS);
  EXPECT_EQ(device.DeviceId, 0x10EDu);
  EXPECT_EQ(device.VendorId, 0x8086u);
  EXPECT_EQ(device.Marker, HWQ_DEVICE_MARKER);
  // The same address without the VF mark is refused, so the description depends on the flag and
  // not on the address alone.
  HWQ_DEVICE_LOCATION plain = all[5];
  plain.Vf.IsVirtualFunction = 0;
  EXPECT_EQ(_HwqTarvoGetVirtualDeviceInformation(&plain, &device), HWQ_INVALID_PCI_SLOT);

  // Zero VFs with the enable argument off clears both control bits again.
  ASSERT_EQ(HwqEnableVirtualDevices(pf, 0, 0), HWQ_SUCCESS);
  EXPECT_EQ(Config(pf, 0x168) & 0x9, 0u);
  count = 0;
  // Even with no VFs a null array gives HWQ_NOT_ENOUGH_SPACE, so callers must look at the count to
  // learn that there are none.
  EXPECT_EQ(HwqGetVirtualDeviceLocations(pf, nullptr, &count), HWQ_NOT_ENOUGH_SPACE);
  EXPECT_EQ(count, 0u);
}

TEST_F(VfTest, AT104ParentDescribesItsVfsAs0x1515) {
  UseSriovCard(kT104);
  HWQ_ADAPTER_HANDLE pf = OpenOk(kEepromUse);
  ASSERT_EQ(HwqEnableVirtualDevices(pf, 4, 1), HWQ_SUCCESS);
  // The capacity equals the number of VFs exactly, which still counts as enough room.
  const auto all = Locations(pf, 4);
  ASSERT_EQ(all.size(), 4u);
  HWQ_DEVICE device = {};
  ASSERT_EQ(_HwqTarvoGetVirtualDeviceInformation(&all[1], &device), HWQ_SUCCESS);
  EXPECT_EQ(device.DeviceId, 0x1515u);
}

TEST_F(VfTest, AnOpenedVfLearnsItsAddressTalksToThePfAndPassesTraffic) {
  UseSriovCard(kT102);
  HWQ_ADAPTER_HANDLE pf = OpenOk(kEepromUse);
  ASSERT_EQ(HwqEnableVirtualDevices(pf, 8, 1), HWQ_SUCCESS);
  const auto all = Locations(pf, 8);
  ASSERT_EQ(all.size(), 8u);
  // The VF is reached through its parent, so the parent must be open and its VFs enabled first.
  // Index 3 in the list is VF number 3.
  HWQ_ADAPTER_HANDLE vf = OpenVf(all[3]);
  ASSERT_NE(vf, nullptr);
  EXPECT_EQ(vf->MacType, 0x30064u);
  EXPECT_EQ(vf->VirtualFunctionInfo.VfNumber, 3u);
  ASSERT_EQ(HwqStartAdapter(vf), HWQ_SUCCESS);
  // The reset handshake: the PF's driver answered with the VF's station address (entry 4).
  uint8_t expected[6] = {}, learnt[6] = {};
  uint64_t pool = 0;
  uint8_t valid = 0;
  ASSERT_EQ(HwqGetReceiveAddress(pf, 4, expected, &pool, &valid), HWQ_SUCCESS);
  // The address is compared in the VF's own hardware record first and later through the public
  // call, so both the handshake and what the library reports from it are covered.
  memcpy(learnt, TarvoHw(vf)->mac.permanent_addr, 6);
  EXPECT_EQ(memcmp(learnt, expected, 6), 0);
  ASSERT_FALSE(Mailboxes().FromVf(3).empty());
  EXPECT_EQ(Mailboxes().FromVf(3)[0][0], 1u) << "the reset request";
  uint8_t reported[6] = {};
  ASSERT_EQ(HwqReadAdapterMacAddress(vf, reported), HWQ_SUCCESS);
  EXPECT_EQ(memcmp(reported, expected, 6), 0);

  // Requests to the PF's driver, acknowledged and refused.
  tarvo_hw* hw = TarvoHw(vf);
  EXPECT_EQ(tarvo_set_vfta_vf(hw, 100, 0, true), 0);
  // VLAN ids have 12 bits, so 5000 cannot be valid and the PF's driver refuses it. The three kinds
  // of request report a refusal differently: this one returns 0x40000000, the address request -34
  // and the version request -32.
  EXPECT_EQ(tarvo_set_vfta_vf(hw, 5000, 0, true), 0x40000000);
  EXPECT_EQ(tarvo_set_uc_addr_vf(hw, 2, expected), 0);
  EXPECT_EQ(tarvo_set_uc_addr_vf(hw, 11, expected), -34);
  EXPECT_EQ(tarvo_negotiate_api_version_vf(hw, 2), 0);
  EXPECT_EQ(hw->vf_api_version, 2u);
  EXPECT_EQ(tarvo_negotiate_api_version_vf(hw, 9), -32);
  std::vector<uint8_t> list(40 * 6);
  for (uint32_t i = 0; i < 40; ++i) {
    // The first byte 0x01 marks a multicast address, and the last byte makes the 40 addresses
    // distinct.
    list[6 * i] = 0x01, list[6 * i + 5] = static_cast<uint8_t>(i);
  }
  // The library walks the list through this callback: it returns the current address and moves the
  // cursor on by six bytes, so the list must be tightly packed. The pool is always 0 here.
  auto next = [](tarvo_hw*, uint8_t** cursor, uint32_t* pool_out) {
    uint8_t* address = *cursor;
    *cursor += 6;
    *pool_out = 0;
    return address;
  };
  ASSERT_EQ(tarvo_update_mc_addr_list_vf(hw, list.data(), 40, next, true), 0);
  const auto sent = Mailboxes().FromVf(3).back();
  EXPECT_EQ(sent[0] & 0xFFFF, 3u);
  // The count is in bits 16-23 of the first word. The other 15 words of the message hold two
  // 16-bit hashes each, which gives the limit of 30; hash 29 falls in word 1 + 29 / 2 = 15. The
  // ten addresses beyond that are dropped and the call still succeeds.
  EXPECT_EQ(sent[0] >> 16 & 0xFF, 30u) << "at most 30 hashes";
  EXPECT_NE(sent[15], 0u) << "hash 29 in the last word";
  ASSERT_EQ(tarvo_update_mc_addr_list_vf(hw, list.data(), 0, next, true), 0);
  // An empty list is still sent, as the bare request with a count of 0.
  EXPECT_EQ(Mailboxes().FromVf(3).back()[0], 3u);

  // The API mailbox both ways.
  HWQ_MAILBOX_MESSAGE message = {};
  message.PayloadWords = 2;
  message.Payload[0] = 0x5;
  message.Payload[1] = 1500;
  ASSERT_EQ(HwqSendMailboxMessage(vf, &message), HWQ_SUCCESS);
  HWQ_MAILBOX_MESSAGE reply = {};
  reply.PayloadWords = 2;
  ASSERT_EQ(HwqReceiveMailboxMessage(vf, &reply), HWQ_SUCCESS);
  // Bit 31 in the answer acknowledges request 5. The mask leaves bits 16-30 out of the comparison,
  // so other flags the PF's driver sets there do not matter.
  EXPECT_EQ(reply.Payload[0] & 0x8000FFFF, 0x80000005u);
  EXPECT_EQ(reply.Payload[1], 1500u);

  // Traffic in the parent's MAC loopback, counted in software.
  SetReg(pf, kHlreg0, Reg(pf, kHlreg0) | kMacLoopbackBit);
  // The loopback bit is set through the parent because the VF shares its MAC. It must be on before
  // the first frame is sent, or nothing would come back to the VF.
  ASSERT_EQ(HwqSetTransmitUnit(vf, 1), HWQ_SUCCESS);
  ASSERT_EQ(HwqSetReceiveUnit(vf, 1), HWQ_SUCCESS);
  const std::vector<uint8_t> frame = TgFrame(200, 8);
  // Both frames are sent before either is received, so the receive side must hold two frames and
  // deliver them intact.
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(HwqTransmitDataOnQueueAndConfirm(vf, 0, frame.data(), 200, 100, nullptr),
              HWQ_SUCCESS);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(ReceiveOne(vf), frame) << i;
  std::array<uint64_t, 200> counters{};
  // The size is in bytes: 200 counters of 8 bytes each.
  ASSERT_EQ(HwqGetAdapterStatistics(vf, counters.data(), 1600), HWQ_SUCCESS);
  EXPECT_EQ(counters[61], 2u);
  // Two frames of 200 bytes make 400 bytes, in this counter and in counter 62.
  EXPECT_EQ(counters[63], 400u);
  EXPECT_EQ(counters[58], 2u);
  EXPECT_EQ(counters[62], 400u);
  EXPECT_EQ(counters[81], 2u);
  HWQ_LINK_STATE state = {};
  // The structure carries its own size, which is set before the call.
  state.Size = sizeof state;
  ASSERT_EQ(HwqGetLinkState(vf, &state), HWQ_SUCCESS);
  EXPECT_EQ(state.MediaType, 5u);
}

TEST_F(VfTest, APfThatNeverAnswersTheResetFailsTheStart) {
  UseSriovCard(kT102);
  HWQ_ADAPTER_HANDLE pf = OpenOk(kEepromUse);
  ASSERT_EQ(HwqEnableVirtualDevices(pf, 2, 1), HWQ_SUCCESS);
  const auto all = Locations(pf, 2);
  // The empty optional means that the PF's driver sends no answer, whatever the VF asks. It is
  // installed before the VF is opened, so no handshake can be answered earlier.
  Mailboxes().SetResponder([](unsigned, const std::vector<uint32_t>&) {
    return std::optional<std::vector<uint32_t>>{};
  });
  HWQ_ADAPTER_HANDLE vf = OpenVf(all[1]);
  // Opening does not depend on the PF's answer; the missing reply first shows when the adapter is
  // started.
  ASSERT_NE(vf, nullptr);
  const uint64_t before = sim::Clock::Current().NowMicroseconds();
  EXPECT_EQ(HwqStartAdapter(vf), HWQ_INVALID_MAC_REGISTER);
  // The limit of ten simulated seconds guards against a handshake that retries for ever.
  EXPECT_LT(sim::Clock::Current().NowMicroseconds() - before, 10000000u) << "bounded";
  // No message at all: the VF's receive gives up after about five seconds.
  HWQ_MAILBOX_MESSAGE reply = {};
  reply.PayloadWords = 1;
  EXPECT_EQ(HwqReceiveMailboxMessage(vf, &reply), HWQ_TIMEOUT_ERROR);
}

}  // namespace
}  // namespace tengecard
