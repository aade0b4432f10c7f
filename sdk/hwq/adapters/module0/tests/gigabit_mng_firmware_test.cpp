// Host-interface commands to the manageability firmware, loading a firmware
// image into the MAC's RAM, and byte access to the flex manageability area.
#include "gigabit_mng_rig.h"
#include "gigabit_rig_registers.h"

namespace gbmng {
namespace {

using hwqtest::Printed;

// The tests drive three ways of reaching the manageability firmware on a simulated register file:
// host-interface commands, firmware image loading and flex byte access. Each test presets
// registers and RAM by Poke, calls the shared code, then checks the returned code, the printed
// message, the logged accesses and the simulated time. MngRig's model of HICR stands in for the
// firmware: it counts completed commands and copies reply_ over the command in RAM. Each fixture's
// setup ends by clearing the log, so the counts cover just what the test itself causes.
class CommandTest : public MngRig {};

TEST_F(CommandTest, CommandIsWrittenHandedOffAndItsReplyReadBack) {
  Words buffer = {0x11111111, 0x22222222, 0x33333333};
  // The model puts the reply at the start of the same RAM the command was written to. The fourth
  // dword lands at 0x880C, beyond the 12 bytes asked for, and must stay unread.
  reply_ = {0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC, 0xDDDDDDDD};  // longer than the command
  EXPECT_EQ(sorvel_host_interface_command(hw(), buffer.data(), 12), SORVEL_SUCCESS);
  EXPECT_EQ(commands_, 1);
  EXPECT_EQ(RamWrites(), (std::vector<uint64_t>{0x8800, 0x8804, 0x8808}));
  EXPECT_EQ(WritesTo(gbreg::kHicr), (Words{gbreg::kHicrEnable | gbreg::kHicrCommand}));
  EXPECT_EQ(buffer, (Words{0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC}));  // only the length given
  EXPECT_EQ(Reads(0x880C), 0);
}

TEST_F(CommandTest, MissingManageabilityAnswersSuccessWithoutSending) {
  Words buffer = {1, 2};
  hw()->mac.arc_subsystem_valid = false;
  EXPECT_EQ(sorvel_host_interface_command(hw(), buffer.data(), 8), SORVEL_SUCCESS);
  EXPECT_TRUE(
      Printed("sorvel_host_interface_command: Hardware doesn't support "
              "host interface command.\n"));
  // The ARC flag is restored so that the second call can be stopped by the missing firmware alone.
  hw()->mac.arc_subsystem_valid = true;
  hw()->mac.asf_firmware_present = false;
  EXPECT_EQ(sorvel_host_interface_command(hw(), buffer.data(), 8), SORVEL_SUCCESS);
  EXPECT_TRUE(Printed("sorvel_host_interface_command: Firmware is not present.\n"));
  // The log was not cleared between the two calls, so this shows that neither touched a register.
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(buffer, (Words{1, 2}));
}

TEST_F(CommandTest, LengthMustBeWholeDwordsUpTo1792Bytes) {
  // 450 dwords are 1800 bytes, enough to back even the refused length of 1796.
  Words buffer(450, 0x5A5A5A5A);
  // One length is empty, one is not a multiple of four, and 1796 is one dword above the limit of
  // 1792.
  for (uint32_t length : {0u, 6u, 1796u}) {
    ClearAccesses();
    EXPECT_EQ(sorvel_host_interface_command(hw(), buffer.data(), length),
              SORVEL_ERR_HOST_INTERFACE_COMMAND)
        << length;
    EXPECT_TRUE(Printed("sorvel_host_interface_command: Buffer length failure.\n"));
    EXPECT_TRUE(Log().empty());
  }
  EXPECT_EQ(sorvel_host_interface_command(hw(), nullptr, 8), SORVEL_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_EQ(sorvel_host_interface_command(hw(), buffer.data(), 1792), SORVEL_SUCCESS);
  EXPECT_EQ(RamWrites().size(), 448u);
}

TEST_F(CommandTest, DisabledHostInterfaceOrNoStatusFails) {
  Words buffer = {7};
  // Poke sets a register without logging a write, which is why the check for no writes below still
  // holds.
  Poke(gbreg::kHicr, 0);
  EXPECT_EQ(sorvel_host_interface_command(hw(), buffer.data(), 4),
            SORVEL_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_TRUE(Printed("sorvel_host_interface_command: SORVEL_HOST_EN bit disabled.\n"));
  EXPECT_TRUE(Writes().empty());

  // Taken, but without a valid status: nothing is read back.
  Poke(gbreg::kHicr, gbreg::kHicrEnable);
  regs().SetFault(gbreg::kHicr, sim::RegisterFault::kNeverDone);
  // The reply differs from the command, so a buffer that still holds 7 proves that no reply was
  // copied.
  reply_ = {9};
  EXPECT_EQ(sorvel_host_interface_command(hw(), buffer.data(), 4),
            SORVEL_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_TRUE(
      Printed("sorvel_host_interface_command: Command has failed with "
              "no status valid.\n"));
  EXPECT_EQ(buffer, Words{7});
}

TEST_F(CommandTest, CommandNeverTakenTimesOutAfter500Milliseconds) {
  Words buffer = {7};
  regs().SetFault(gbreg::kHicr, sim::RegisterFault::kStuckBusy);
  const uint64_t start = NowUs();
  EXPECT_EQ(sorvel_host_interface_command(hw(), buffer.data(), 4),
            SORVEL_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_EQ(NowUs() - start, 500000u);
  // The 500 waits of one millisecond come with 500 polls, and the enable check before the command
  // adds one more read.
  EXPECT_EQ(Reads(gbreg::kHicr), 501);
  EXPECT_TRUE(
      Printed("sorvel_host_interface_command: Command has failed with "
              "no status valid.\n"));
  EXPECT_EQ(buffer, Words{7});
}

// Brings the rig to the state in which a load succeeds: a MAC type that supports it, both HICR
// enable bits set, and the firmware already reporting its reset done. The refusal and time-out
// tests then spoil one condition at a time.
class FirmwareLoadTest : public MngRig {
 protected:
  void SetUp() override {
    // The base setup must run first, because it selects sorvel_g129 and pokes HICR with the enable
    // bit alone; the lines below replace both.
    MngRig::SetUp();
    hw()->mac.type = sorvel_g131;
    Poke(gbreg::kHicr, gbreg::kHicrEnable | gbreg::kHicrMemoryBase);
    Poke(gbreg::kFirmwareStatus, gbreg::kFirmwareResetDone);
    SetFirmwareMode(gbreg::kFirmwareModeResetDone, true);
    ClearAccesses();
  }
  static Words Image(uint32_t dwords) {
    Words image(dwords);
    // Each dword carries its own index, so one that lands in the wrong place shows up: dword 299
    // is 0xF000012B.
    for (uint32_t k = 0; k < dwords; ++k) image[k] = 0xF0000000 | k;
    return image;
  }
};

TEST_F(FirmwareLoadTest, ImageGoesThroughTheRamWindowAfterAFirmwareReset) {
  const Words image = Image(300);
  EXPECT_EQ(sorvel_load_firmware(hw(), image.data(), 1200), SORVEL_SUCCESS);
  constexpr uint32_t h = gbreg::kHicrEnable | gbreg::kHicrMemoryBase;
  // Each write keeps the bits of the one before and adds one more; the command bit comes last, so
  // the model counts a single command.
  EXPECT_EQ(WritesTo(gbreg::kHicr), (Words{h | 0x40, h | 0xC0, h | 0xC0 | gbreg::kHicrCommand}));
  // A window spans 0x400 bytes, or 256 dwords, so 300 dwords need two selections.
  EXPECT_EQ(WritesTo(gbreg::kHostRamWindow), (Words{0x10000, 0x10400}));
  EXPECT_EQ(RamWrites().size(), 300u);
  // The register file does not move with the window, so the second window overwrites the start of
  // the first: 299 - 256 = 43. Slot 255 is past the 44 dwords of the second pass and keeps its
  // value from the first.
  EXPECT_EQ(Peek(0x8800 + 4 * 43),
            image[299]);  // dword 299 in the second window
  EXPECT_EQ(Peek(0x8800 + 4 * 255), image[255]);
  EXPECT_EQ(commands_, 1);
  // The reset comes before the first byte of the image.
  const auto log = Log();
  size_t reset_at = 0, first_ram = 0;
  for (size_t i = 0; i < log.size(); ++i) {
    // The test against zero keeps the first match, since HICR is written three times and the first
    // RAM dword once for each window.
    if (log[i].write && log[i].offset == gbreg::kHicr && reset_at == 0) reset_at = i;
    if (log[i].write && log[i].offset == gbreg::kHostRam && first_ram == 0) first_ram = i;
  }
  EXPECT_LT(reset_at, first_ram);
}

TEST_F(FirmwareLoadTest, LargestImageSelectsSixtyFourWindows) {
  const Words image = Image(0x4000);
  EXPECT_EQ(sorvel_load_firmware(hw(), image.data(), 0x10000), SORVEL_SUCCESS);
  Words selects;
  // 0x10000 bytes in steps of 1024 give 64 selections, the last being 0x10000 + 1024 * 63 =
  // 0x1FC00.
  for (uint32_t w = 0; w < 64; ++w) selects.push_back(0x10000 + 1024 * w);
  EXPECT_EQ(WritesTo(gbreg::kHostRamWindow), selects);
}

TEST_F(FirmwareLoadTest, RefusedOnOlderMacsDisabledInterfaceOrBadLength) {
  // 0x4001 dwords are 0x10004 bytes, so the buffer covers even the length that is one dword too
  // long.
  const Words image = Image(0x4001);
  hw()->mac.type = sorvel_g130;
  EXPECT_EQ(sorvel_load_firmware(hw(), image.data(), 4), SORVEL_ERR_CONFIG);
  EXPECT_TRUE(
      Printed("sorvel_load_firmware: Hardware doesn't support loading "
              "FW by the driver\n"));
  hw()->mac.type = sorvel_g131;

  // HICR loses first one enable bit and then the other, so each message can be tied to its own
  // bit.
  Poke(gbreg::kHicr, gbreg::kHicrMemoryBase);
  EXPECT_EQ(sorvel_load_firmware(hw(), image.data(), 4), SORVEL_ERR_CONFIG);
  EXPECT_TRUE(Printed("sorvel_load_firmware: SORVEL_HOST_EN bit disabled.\n"));
  Poke(gbreg::kHicr, gbreg::kHicrEnable);
  EXPECT_EQ(sorvel_load_firmware(hw(), image.data(), 4), SORVEL_ERR_CONFIG);
  EXPECT_TRUE(Printed("sorvel_load_firmware: SORVEL_HICR_MEMORY_BASE_EN bit disabled.\n"));

  Poke(gbreg::kHicr, gbreg::kHicrEnable | gbreg::kHicrMemoryBase);
  for (uint32_t length : {0u, 6u, 0x10004u}) {
    EXPECT_EQ(sorvel_load_firmware(hw(), image.data(), length), SORVEL_ERR_INVALID_ARGUMENT);
  }
  EXPECT_EQ(sorvel_load_firmware(hw(), nullptr, 4), SORVEL_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(Printed("sorvel_load_firmware: Buffer length failure.\n"));
  EXPECT_TRUE(Writes().empty());
}

TEST_F(FirmwareLoadTest, FirmwareResetThatNeverFinishesFails) {
  const Words image = Image(4);
  // The reset wait has a budget of one second and ends the load when it runs out. The other two
  // rows pass it at once and spend 500 milliseconds waiting for a valid firmware in the right
  // mode.
  struct {
    uint32_t fwsts;
    uint32_t fwsm;
    uint64_t waited_us;
  } cases[] = {
      {0, gbreg::kFirmwareValid | 4 << 1, 1000000},                         // reset never done
      {gbreg::kFirmwareResetDone, 4 << 1, 500000},                          // firmware not valid
      {gbreg::kFirmwareResetDone, gbreg::kFirmwareValid | 3 << 1, 500000},  // wrong mode
  };
  for (const auto& c : cases) {
    Poke(gbreg::kFirmwareStatus, c.fwsts);
    Poke(gbreg::kFwsm, c.fwsm);
    ClearAccesses();
    const uint64_t start = NowUs();
    EXPECT_EQ(sorvel_load_firmware(hw(), image.data(), 16), SORVEL_ERR_HOST_INTERFACE_COMMAND);
    EXPECT_EQ(NowUs() - start, c.waited_us);
    EXPECT_TRUE(Printed("sorvel_load_firmware: FW reset failed.\n"));
    EXPECT_TRUE(RamWrites().empty());
  }
}

TEST_F(FirmwareLoadTest, NewFirmwareThatNeverStartsTimesOut) {
  const Words image = Image(4);
  // The fault stops the hand-off at the end from completing, but not the steps before it, so all
  // four image dwords are still written.
  regs().SetFault(gbreg::kHicr, sim::RegisterFault::kStuckBusy);
  EXPECT_EQ(sorvel_load_firmware(hw(), image.data(), 16), SORVEL_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_TRUE(Printed("sorvel_load_firmware: New FW did not start within timeout period.\n"));
  EXPECT_EQ(RamWrites().size(), 4u);
}

class FlexTest : public MngRig {
 protected:
  void SetUp() override {
    MngRig::SetUp();
    Poke(gbreg::kManc, gbreg::kMancSmbus);
    // FillRam counts in dwords, so index 0x100 is byte offset 0x400, and byte 0x401 holds 0x22.
    FillRam(0x100, {0x44332211, 0x88776655});
    ClearAccesses();
  }
};

TEST_F(FlexTest, ReadsAndWritesBytesDirectlyInTheWindow) {
  uint8_t bytes[5] = {};
  // The odd start and the length of five make the read cross from one dword into the next.
  EXPECT_EQ(sorvel_flex_read(hw(), 0x401, bytes, 5), SORVEL_SUCCESS);
  EXPECT_EQ(Bytes(bytes, bytes + 5), (Bytes{0x22, 0x33, 0x44, 0x55, 0x66}));
  EXPECT_EQ(Reads(gbreg::kManc), 6);  // the gate, then one busy check per byte
  for (const sim::RegisterAccess& access : Log()) {
    if (access.offset >= gbreg::kHostRam) {
      EXPECT_EQ(access.size, 1u);
    }
  }

  const uint8_t data[] = {0xA1, 0xA2};
  // 0x7FE + 2 is 0x800, exactly the end of the area. Low bytes come first, so 0xA1 and 0xA2 fill
  // the upper half of the dword at 0x7FC and read as 0xA2A1.
  EXPECT_EQ(sorvel_flex_write(hw(), 0x7FE, data, 2),
            SORVEL_SUCCESS);  // the last two bytes
  EXPECT_EQ(Peek(0x8800 + 0x7FC) >> 16, 0xA2A1u);
  EXPECT_EQ(Writes().size(), 2u);
  EXPECT_FALSE(Printed("Entering sorvel_flex"));
}

TEST_F(FlexTest, WaitsWhileTheFirmwareHoldsTheArea) {
  uint8_t byte = 0;
  flex_busy_reads_ = 1 + 9;  // the gate read sees busy too; the ninth retry finds it free
  const uint64_t start = NowUs();
  EXPECT_EQ(sorvel_flex_read(hw(), 0x400, &byte, 1), SORVEL_SUCCESS);
  EXPECT_EQ(byte, 0x11);
  // The gate uses up one busy answer without waiting; the other nine cost 5 milliseconds each, 45
  // in total.
  EXPECT_EQ(NowUs() - start, 9 * 5000u);

  // More busy answers than the write has retries, so it gives up and the byte at 0x400 keeps its
  // 0x11.
  flex_busy_reads_ = 1000;
  const uint8_t data = 0x99;
  EXPECT_EQ(sorvel_flex_write(hw(), 0x400, &data, 1), SORVEL_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_EQ(Peek(0x8C00), 0x44332211u);
}

TEST_F(FlexTest, RefusalsAndTheirCodes) {
  uint8_t bytes[4] = {};
  const uint8_t data[4] = {};
  EXPECT_EQ(sorvel_flex_read(hw(), 0, bytes, 0), SORVEL_ERR_PARAM);
  // 2046 + 3 is 2049, one byte past the 2048 of the area.
  EXPECT_EQ(sorvel_flex_read(hw(), 2046, bytes, 3), SORVEL_ERR_PARAM);
  // In 32 bits 0xFFFFFFFF + 2 would wrap to 1, and 0xFFFFFFFE + 4 below to 2; both would pass a
  // bound check made on the wrapped sum.
  EXPECT_EQ(sorvel_flex_read(hw(), 0xFFFFFFFF, bytes, 2),
            SORVEL_ERR_PARAM);  // no wrap-around
  EXPECT_EQ(sorvel_flex_write(hw(), 0xFFFFFFFE, data, 4), SORVEL_ERR_PARAM);
  EXPECT_EQ(sorvel_flex_read(hw(), 0, nullptr, 1), SORVEL_ERR_PARAM);

  Poke(gbreg::kManc, 0);
  EXPECT_EQ(sorvel_flex_read(hw(), 0, bytes, 1), SORVEL_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_EQ(sorvel_flex_write(hw(), 0, data, 1), SORVEL_ERR_HOST_INTERFACE_COMMAND);
  Poke(gbreg::kManc, gbreg::kMancSmbus);

  hw()->mac.arc_subsystem_valid = false;
  EXPECT_EQ(sorvel_flex_read(hw(), 0, bytes, 1), SORVEL_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_TRUE(
      Printed("sorvel_flex_read: Flex Manageability registers and ARC "
              "subsystem not enabled.\n"));
  EXPECT_EQ(sorvel_flex_write(hw(), 0, data, 1),
            SORVEL_SUCCESS);  // writes do not ask

  // The ARC flag is still false here, so the read keeps its earlier code, while the write now
  // fails with a code of its own.
  hw()->mac.asf_firmware_present = false;
  EXPECT_EQ(sorvel_flex_read(hw(), 0, bytes, 1), SORVEL_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_EQ(sorvel_flex_write(hw(), 0, data, 1), SORVEL_ERR_MAC_INIT);
  // The one write is the byte accepted while only the ARC flag was false; no refused call wrote
  // anything.
  EXPECT_EQ(Writes().size(), 1u);
}

}  // namespace
}  // namespace gbmng
