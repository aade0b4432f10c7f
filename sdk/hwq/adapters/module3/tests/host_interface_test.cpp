// The firmware host interface: the command exchange, its checks, the reply, the status byte, the
// checksum and the driver-version report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../shared/tarvo_common.h"
#include "tenge_rig.h"

namespace tenge {
namespace {

using ::testing::ElementsAre;

// Sends commands through the data area and control register of a simulated device and checks the
// register traffic, the bytes handed back and the result code. The firmware callback supplies the
// reply, host_commands collects what the firmware received, and the access log counts register
// reads and writes. A test sets the callback or a register fault before the call it affects, and
// clears the log where earlier traffic would spoil a count.
class HostInterfaceTest : public TengeRig {
 protected:
  void SetUp() override {
    TengeRig::SetUp();
    // The MAC type is set first, and the accesses it makes are dropped so that each test counts
    // from zero.
    ASSERT_EQ(tarvo_set_mac_type(hw()), TARVO_SUCCESS);
    ClearAccesses();
  }
  // No write reached the data area or the control register.
  bool NothingSent() {
    // Both ends of the range count, so a write that only starts a command is caught too. The
    // pre-command register lies outside it: a refused call may still have written that one.
    for (const sim::RegisterAccess& access : Writes())
      if (access.offset >= reg::kHiData && access.offset <= reg::kHiControl) return false;
    return true;
  }
};

TEST_F(HostInterfaceTest, LengthsOutsideTheAreaOrNotWholeDwordsAreRefused) {
  uint32_t buffer[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
  // Zero and 1796 (one dword above the 1792-byte area) fail the range check, which comes before
  // any register write; hence the strict check on Writes() below.
  EXPECT_EQ(tarvo_host_interface_command(hw(), buffer, 0, 10, true), -33);
  EXPECT_EQ(tarvo_host_interface_command(hw(), buffer, 1796, 10, true), -33);
  EXPECT_TRUE(
      hwqtest::Printed("tarvo_host_interface_command: Buffer length failure buffersize=1796.\n"));
  EXPECT_TRUE(Writes().empty());
  // Six bytes are within range but not a multiple of 4. This has its own code, -32, which a null
  // buffer with a valid length shares.
  EXPECT_EQ(tarvo_host_interface_command(hw(), buffer, 6, 10, true), -32);
  EXPECT_TRUE(hwqtest::Printed(
      "tarvo_host_interface_command: Buffer length failure, not aligned to dword"));
  EXPECT_TRUE(NothingSent());
  EXPECT_TRUE(host_commands.empty());
  EXPECT_THAT(buffer, ElementsAre(0x11111111, 0x22222222, 0x33333333, 0x44444444));
  EXPECT_EQ(tarvo_host_interface_command(hw(), nullptr, 8, 10, true), -32);
}

TEST_F(HostInterfaceTest, ADisabledInterfaceIsReportedBeforeTheAlignment) {
  // With control at 0 the interface counts as disabled. Length 6 is misaligned as well, so getting
  // -33 and not -32 shows which check runs first.
  Poke(reg::kHiControl, 0);
  uint32_t buffer[2] = {0x00000101, 0};
  EXPECT_EQ(tarvo_host_interface_command(hw(), buffer, 6, 10, false), -33);
  EXPECT_TRUE(hwqtest::Printed("tarvo_host_interface_command: TARVO_HOST_EN bit disabled.\n"));
  // The pre-command write comes before the enable check, so it happens even for a refused command.
  EXPECT_THAT(WritesTo(reg::kHiPreCommand), ElementsAre(0x200u));
  EXPECT_TRUE(NothingSent());
}

TEST_F(HostInterfaceTest, ACommandIsWrittenStartedAndItsReplyReadBack) {
  firmware = [](const std::vector<uint8_t>& command) {
    // A reply starts with a four-byte header: the command's code, the data length, the status and
    // a zero; five data bytes follow.
    return std::vector<uint8_t>{command[0], 5, 1, 0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  };
  // Dwords go out low byte first: 0x00000830 is sent as 30 08 00 00.
  uint32_t buffer[3] = {0x00000830, 0x04030201, 0x08070605};  // code 0x30, 8 data bytes
  EXPECT_EQ(tarvo_host_interface_command(hw(), buffer, 12, 50, true), TARVO_SUCCESS);
  ASSERT_EQ(host_commands.size(), 1u);
  EXPECT_THAT(host_commands[0], ElementsAre(0x30, 0x08, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8));
  EXPECT_THAT(WritesTo(reg::kHiControl), ElementsAre(0x3u));
  // Reply length 5: dwords 1 and 2 read back.
  EXPECT_THAT(buffer, ElementsAre(0x00010530, 0xA4A3A2A1, 0x000000A5));
  // (5 + 3) / 4 = 2, so dword 2 at offset 8 is the last one read. It is copied whole, which is why
  // 06 07 08 of the command give way to zeros in buffer[2].
  EXPECT_EQ(Reads(reg::kHiData + 8), 1);
  EXPECT_EQ(Reads(reg::kHiData + 12), 0);
}

TEST_F(HostInterfaceTest, AReplyTooLargeForTheBufferFails) {
  firmware = [](const std::vector<uint8_t>& command) {
    return std::vector<uint8_t>{command[0], 9, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  };
  uint32_t buffer[3] = {0x00000830, 0, 0x5A5A5A5A};
  // 9 data bytes and the 4-byte header need 13 bytes, one more than the caller's 12.
  EXPECT_EQ(tarvo_host_interface_command(hw(), buffer, 12, 50, true), -33);
  EXPECT_TRUE(hwqtest::Printed(
      "tarvo_host_interface_command: Buffer not large enough for reply message.\n"));
  EXPECT_EQ(buffer[2], 0x5A5A5A5Au);
}

TEST_F(HostInterfaceTest, AReplyWithoutDataLeavesTheCallersBytes) {
  uint32_t buffer[2] = {0x00000440, 0xCAFEF00D};
  EXPECT_EQ(tarvo_host_interface_command(hw(), buffer, 8, 50, true), TARVO_SUCCESS);
  // The header dword is copied back even when the reply has no data: code 0x40, length 0, status
  // 1.
  EXPECT_EQ(buffer[0], 0x00010040u);
  EXPECT_EQ(buffer[1], 0xCAFEF00Du);
  // Without the reply flag nothing is read back.
  buffer[0] = 0x00000440;
  ClearAccesses();
  EXPECT_EQ(tarvo_host_interface_command(hw(), buffer, 8, 50, false), TARVO_SUCCESS);
  EXPECT_EQ(buffer[0], 0x00000440u);
  EXPECT_EQ(Reads(reg::kHiData), 0);
}

TEST_F(HostInterfaceTest, AFirmwareThatNeverFinishesTimesOut) {
  regs().SetFault(reg::kHiControl, sim::RegisterFault::kStuckBusy);
  uint32_t buffer[1] = {0x00000050};
  const uint64_t start = NowUs();
  EXPECT_EQ(tarvo_host_interface_command(hw(), buffer, 4, 20, true), -33);
  // One poll per millisecond: a time-out of 20 lasts exactly 20000 us.
  EXPECT_EQ(NowUs() - start, 20000u);
  EXPECT_EQ(Reads(reg::kHiControl), 1 + 20);  // the enable check, then 20 polls
  EXPECT_TRUE(hwqtest::Printed(
      "tarvo_host_interface_command: Command has failed with no status valid.\n\n"));
  EXPECT_EQ(buffer[0], 0x00000050u);
}

TEST_F(HostInterfaceTest, ACommandEndedWithoutStatusValidFails) {
  regs().SetFault(reg::kHiControl, sim::RegisterFault::kNeverDone);
  uint32_t buffer[1] = {0x00000050};
  EXPECT_EQ(tarvo_host_interface_command(hw(), buffer, 4, 20, true), -33);
  // Fewer than 22 reads: the enable check and at most 20 more.
  EXPECT_LT(Reads(reg::kHiControl), 1 + 20 + 1);
}

TEST_F(HostInterfaceTest, AZeroTimeOutDoesNotWait) {
  uint32_t buffer[1] = {0x00000050};
  const uint64_t start = NowUs();
  // Zero skips the polling but not the final status check, so the call fails. A non-zero time-out
  // that runs out needs no such extra read, hence 1 + 20 in the stuck-busy test.
  EXPECT_EQ(tarvo_host_interface_command(hw(), buffer, 4, 0, true), -33);
  EXPECT_EQ(NowUs(), start);
  EXPECT_EQ(Reads(reg::kHiControl), 2);  // the enable check and the status-valid check
}

TEST_F(HostInterfaceTest, StatusByteOfTheDataArea) {
  // The status is the third byte: 0x000100DD >> 16 & 0xFF = 1.
  Poke(reg::kHiData, 0x000100DD);
  uint8_t status = 0;
  EXPECT_EQ(tarvo_get_hi_status(hw(), &status), TARVO_SUCCESS);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(tarvo_get_hi_status(hw(), nullptr), TARVO_SUCCESS);
  Poke(reg::kHiData, 0x000200DD);
  EXPECT_EQ(tarvo_get_hi_status(hw(), &status), -33);
  // The status is stored even when the call fails, so the caller can see which error it was.
  EXPECT_EQ(status, 2);
  EXPECT_TRUE(hwqtest::Printed("tarvo_get_hi_status: Host interface error=2.\n"));
}

TEST_F(HostInterfaceTest, ChecksumIsTheNegatedByteSum) {
  const uint8_t bytes[] = {0xDD, 0x05, 0x00, 0x00, 0x01, 0xFF, 0x80};
  // 0xDD + 0x05 = 0xE2, and 0x100 - 0xE2 = 0x1E.
  EXPECT_EQ(tarvo_calculate_checksum(bytes, 2), 0x1E);
  EXPECT_EQ(tarvo_calculate_checksum(bytes, 0), 0);
  EXPECT_EQ(tarvo_calculate_checksum(nullptr, 4), 0);
  // 0x01 + 0xFF + 0x80 = 0x180; only the low byte 0x80 counts, and its negation is 0x80 again.
  EXPECT_EQ(tarvo_calculate_checksum(bytes + 4, 3), 0x80);
}

TEST_F(HostInterfaceTest, DriverVersionIsOneTwelveByteCommandUnderTheSoftwareBit) {
  ASSERT_EQ(tarvo_init_ops_generic(hw()), TARVO_SUCCESS);
  hw()->bus.func = 1;
  EXPECT_EQ(tarvo_set_fw_drv_ver_generic(hw(), 4, 3, 2, 1), TARVO_SUCCESS);
  ASSERT_EQ(host_commands.size(), 1u);
  std::vector<uint8_t> sent = host_commands[0];  // header and the five data bytes
  ASSERT_EQ(sent.size(), 9u);
  const std::vector<uint8_t> area = HostData(12);  // the reply replaced the first dword only
  // The recorded command ends at its stated length, 4 + 5 = 9 bytes, so the three padding bytes of
  // the 12 written are taken from the data area.
  sent.insert(sent.end(), area.begin() + 9, area.end());
  EXPECT_EQ(sent[0], 0xDD);
  EXPECT_EQ(sent[1], 5);
  EXPECT_EQ(sent[2], 0);
  EXPECT_EQ(sent[4], 1);  // the port's function
  // The four version arguments are sent last one first.
  EXPECT_THAT(std::vector<uint8_t>(sent.begin() + 5, sent.begin() + 9), ElementsAre(1, 2, 3, 4));
  EXPECT_THAT(std::vector<uint8_t>(sent.begin() + 9, sent.end()), ElementsAre(0, 0, 0));
  uint8_t sum = 0;
  for (int i = 0; i < 9; ++i) sum = static_cast<uint8_t>(sum + sent[i]);
  // The checksum in byte 3 brings the sum to zero: the other bytes add up to 0xED, so it is 0x13.
  EXPECT_EQ(sum, 0);
  // Bit 0x400 taken around the exchange.
  EXPECT_THAT(WritesTo(reg::kSwFwSync), ElementsAre(0x400u, 0x0u));
}

TEST_F(HostInterfaceTest, DriverVersionStatusAndRetries) {
  ASSERT_EQ(tarvo_init_ops_generic(hw()), TARVO_SUCCESS);
  // A firmware answer other than success ends it without another attempt.
  firmware = [](const std::vector<uint8_t>& command) {
    return std::vector<uint8_t>{command[0], 0, 2, 0};
  };
  EXPECT_EQ(tarvo_set_fw_drv_ver_generic(hw(), 1, 2, 3, 4), -33);
  EXPECT_EQ(host_commands.size(), 1u);

  // A firmware that never answers: four attempts of 500 ms.
  host_commands.clear();
  ClearAccesses();
  regs().SetFault(reg::kHiControl, sim::RegisterFault::kStuckBusy);
  const uint64_t start = NowUs();
  EXPECT_EQ(tarvo_set_fw_drv_ver_generic(hw(), 1, 2, 3, 4), -33);
  EXPECT_GE(NowUs() - start, 4u * 500000);
  // The 100 ms of slack leave room for short waits around the attempts but not for a fifth
  // attempt.
  EXPECT_LT(NowUs() - start, 4u * 500000 + 100000);
  EXPECT_THAT(WritesTo(reg::kHiControl), ElementsAre(0x3u, 0x3u, 0x3u, 0x3u));
  EXPECT_EQ(Peek(reg::kSwFwSync), 0u) << "the software bit is given back";

  // The software bit held elsewhere: nothing is sent.
  regs().ClearFaults();
  ClearAccesses();
  FirmwareSets(0x400);
  EXPECT_EQ(tarvo_set_fw_drv_ver_generic(hw(), 1, 2, 3, 4), TARVO_ERR_SWFW_SYNC);
  EXPECT_TRUE(WritesTo(reg::kHiControl).empty());
}

}  // namespace
}  // namespace tenge
