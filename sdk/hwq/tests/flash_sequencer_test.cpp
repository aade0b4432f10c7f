// Hardware-sequenced flash access over the simulated flash sequencer: single accesses, byte
// counts and rejected commands, region erase in chunks, data reads and writes, image read and
// region write.
#include "flash_test_rig.h"

namespace {

using hwqtest::flash::FlashTest;
using hwqtest::flash::Progress;
using hwqtest::flash::RecordProgress;

// The adapter is wired to a simulated sequencer, and the tests look at three things: the flash
// contents, the number of commands that reached the sequencer, and how often the ownership was
// taken and given back.
class Sequencer : public FlashTest {
 protected:
  // The bounds tests are built on this size: an access may end exactly at 0x10000 but not beyond
  // it.
  static constexpr uint32_t kSize = 0x10000;

  void SetUp() override {
    // The base set-up has to run first, because the lines below already use adapter_.
    FlashTest::SetUp();
    // Short erase times keep the microsecond completion polls few.
    UseSequencer(
        kSize,
        {.read_dword_us = 1, .write_dword_us = 5, .sector_erase_us = 300, .device_erase_us = 1000});
    InstallOwnershipSlots();
    // The slots are pointed at the sequenced routines, so that calls made through the operation
    // table reach the sequencer too.
    AdapterOperationTable& ops = adapter_->Operations;
    ops.ReadFlash8 = &HwqFlswReadFlash8;
    ops.WriteFlash8 = &HwqFlswWriteFlash8;
    ops.FlashWriteEnable = &HwqFlswFlashWriteEnable;
    ops.FlashWriteDisable = &HwqFlswFlashWriteDisable;
    ops.EraseFlashRegion = &HwqFlswEraseFlashRegion;
  }
  // Adds up command codes 0 to 3, of which the tests below count 0 for reads, 1 for writes and 2
  // for erases. Comparing the sum before and after a call shows whether it sent anything.
  uint64_t Commands() {
    uint64_t total = 0;
    for (uint32_t command = 0; command < 4; ++command) total += sequencer_->Commands(command);
    return total;
  }
};

// Each slice of the first two writes takes in one byte more than was written, so its 0xFF shows
// that the neighbour was left alone. Values are stored low byte first: 0x1234 lands as 0x34, 0x12.
TEST_F(Sequencer, SingleAccessesMoveOneToFourBytes) {
  EXPECT_EQ(HwqFlswWriteFlash8(adapter_, 0x10, 0xA5), HWQ_SUCCESS);
  EXPECT_EQ(HwqFlswWriteFlash16(adapter_, 0x20, 0x1234), HWQ_SUCCESS);
  EXPECT_EQ(HwqFlswWriteFlash32(adapter_, 0x30, 0xDEADBEEF), HWQ_SUCCESS);
  EXPECT_EQ(Slice(0x10, 2), (std::vector<uint8_t>{0xA5, 0xFF}));
  EXPECT_EQ(Slice(0x20, 3), (std::vector<uint8_t>{0x34, 0x12, 0xFF}));
  EXPECT_EQ(Slice(0x30, 4), (std::vector<uint8_t>{0xEF, 0xBE, 0xAD, 0xDE}));
  EXPECT_EQ(ownershipAcquires, 3) << "writes hold the ownership";
  EXPECT_EQ(ownershipReleases, 3);

  uint8_t byte = 0;
  uint16_t word = 0;
  uint32_t dword = 0;
  EXPECT_EQ(HwqFlswReadFlash8(adapter_, 0x10, &byte), HWQ_SUCCESS);
  EXPECT_EQ(byte, 0xA5);
  EXPECT_EQ(HwqFlswReadFlash16(adapter_, 0x20, &word), HWQ_SUCCESS);
  EXPECT_EQ(word, 0x1234);
  EXPECT_EQ(HwqFlswReadFlash32(adapter_, 0x30, &dword), HWQ_SUCCESS);
  EXPECT_EQ(dword, 0xDEADBEEFu);
  EXPECT_EQ(ownershipAcquires, 3) << "reads take none";

  // Two bytes at 0xFFFF would end at 0x10001, one past the end. The 32-bit read below starts
  // inside the flash as well and ends two bytes past it.
  EXPECT_EQ(HwqFlswWriteFlash16(adapter_, kSize - 1, 0), HWQ_INVALID_PARAMETER);
  EXPECT_TRUE(hwqtest::Printed("Error: Trying to write beyond Flash Size"));
  EXPECT_EQ(HwqFlswReadFlash32(adapter_, kSize - 2, &dword), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqFlswReadFlash8(adapter_, 0, nullptr), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqFlswWriteFlash8(nullptr, 0, 0), HWQ_INVALID_ADAPTER_HANDLE);
  // The count is still 3, so the rejected write was turned away before the ownership was taken.
  EXPECT_EQ(ownershipAcquires, 3);

  // From here on taking the ownership fails, and the write must pass that on as a timeout.
  ownershipFailuresAfter = 0;
  const uint64_t commands = Commands();
  EXPECT_EQ(HwqFlswWriteFlash8(adapter_, 0x40, 0x00), HWQ_TIMEOUT_ERROR);
  EXPECT_EQ(Commands(), commands) << "no command without the ownership";
}

TEST_F(Sequencer, ByteCountAndCommandsOutsideTheirRangeAreRefused) {
  const uint64_t accesses = registerAccesses;
  // 4095 is the largest byte count accepted and 4096 the first one refused; likewise 0x1000000 is
  // the first address that needs more than 24 bits.
  EXPECT_EQ(_HwqFlswSetByteCount(adapter_, 4096), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(_HwqFlswIssueCommand(adapter_, HWQ_FLSW_READ, 0x1000000), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(_HwqFlswIssueCommand(adapter_, 0x10000000, 0), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(registerAccesses, accesses) << "refused before any hardware access";
  EXPECT_EQ(_HwqFlswSetByteCount(adapter_, 4095), HWQ_SUCCESS);
  // A command the sequencer does not know is rejected by the hardware.
  EXPECT_EQ(_HwqFlswIssueCommand(adapter_, 0x5000000, 0x123), HWQ_INVALID_PARAMETER);
  EXPECT_TRUE(hwqtest::Printed("Hardware rejected opcode=5000000, addr=123\n"));
  // The count is 1 because the two commands refused above did not reach the sequencer.
  EXPECT_EQ(sequencer_->RejectedCommands(), 1u);
}

// The completion wait reads the control register up to 10,000,000 times: a sequencer that
// reports done on the last read passes, one still busy then times out, and neither is read
// once more.
TEST_F(Sequencer, CompletionWaitEndsAtTenMillionReads) {
  // The replacement register read is a plain function pointer, so its lambda cannot capture
  // anything; static variables are how it shares the counters with the test.
  static uint64_t s_reads;
  static uint64_t s_busyReads;
  adapter_->Operations.ReadMacRegister32 = +[](HWQ_ADAPTER_HANDLE, uint32_t, uint32_t* value) {
    ++s_reads;
    *value = s_reads <= s_busyReads ? 0x20000000u : 0x40000000u;  // bits 30-29: 01 busy, 10 done
    return HWQ_SUCCESS;
  };
  // Without the driver connection the microsecond delays between the reads cost nothing.
  hwqtest::DisconnectLibrary();
  // With 9,999,999 busy answers, read 10,000,000 reports done and the wait succeeds. With one busy
  // answer more, that same last read is still busy and the wait times out.
  for (uint64_t busyReads : {9999999u, 10000000u}) {
    s_reads = 0;
    s_busyReads = busyReads;
    EXPECT_EQ(_HwqFlswWaitForCompletion(adapter_, nullptr),
              busyReads < 10000000u ? HWQ_SUCCESS : HWQ_TIMEOUT_ERROR)
        << busyReads;
    EXPECT_EQ(s_reads, 10000000u) << busyReads;
  }
  // The checks above are EXPECTs, which do not leave the test when they fail, so the connection is
  // restored either way.
  hwqtest::ConnectLibrary();
}

// A successful wait and a finished command are different things. Eight bytes are two dwords, and
// finished stays 0 until both have been read from register 0x1204C.
TEST_F(Sequencer, CompletionReportsAFinishedCommand) {
  // Starting at 7 shows that the wait really writes the flag, as neither 0 nor 1 could be left
  // over.
  uint8_t finished = 7;
  ASSERT_EQ(_HwqFlswSetByteCount(adapter_, 8), HWQ_SUCCESS);
  ASSERT_EQ(_HwqFlswIssueCommand(adapter_, HWQ_FLSW_READ, 0), HWQ_SUCCESS);
  EXPECT_EQ(_HwqFlswWaitForCompletion(adapter_, &finished), HWQ_SUCCESS);
  EXPECT_EQ(finished, 0) << "a dword still to read";
  uint32_t value = 0;
  HwqReadMacRegister32(adapter_, 0x1204C, &value);
  _HwqFlswWaitForCompletion(adapter_, &finished);
  HwqReadMacRegister32(adapter_, 0x1204C, &value);
  EXPECT_EQ(_HwqFlswWaitForCompletion(adapter_, &finished), HWQ_SUCCESS);
  EXPECT_EQ(finished, 1);
}

TEST_F(Sequencer, RegionEraseCoversEveryTouchedSectorInChunks) {
  part_->Fill(0x00);
  // The range runs from 0x1F80 to 0x207F and touches two 4 KB sectors, so all of 0x1000 to 0x2FFF
  // is erased with two commands. The bytes on either side must keep their 0x00.
  EXPECT_EQ(HwqFlswEraseFlashRegion(adapter_, 0x1F80, 0x100), HWQ_SUCCESS);
  EXPECT_EQ(Slice(0x0FFF, 1)[0], 0x00);
  EXPECT_EQ(Slice(0x1000, 1)[0], 0xFF);
  EXPECT_EQ(Slice(0x2FFF, 1)[0], 0xFF);
  EXPECT_EQ(Slice(0x3000, 1)[0], 0x00);
  EXPECT_EQ(sequencer_->Commands(2), 2u);
  EXPECT_TRUE(hwqtest::Printed("Entering HwqFlswEraseFlashRegion\n"));

  hwqtest::Driver().ClearRequests();
  ownershipAcquires = 0;
  // 0x6000 bytes are six sectors, taking the count from 2 to 8. They split into chunks of four and
  // two, with the ownership taken anew for each and one 10 ms pause in all.
  EXPECT_EQ(HwqFlswEraseFlashRegion(adapter_, 0x4000, 0x6000), HWQ_SUCCESS);
  EXPECT_EQ(sequencer_->Commands(2), 8u);
  EXPECT_EQ(ownershipAcquires, 2) << "16 KB a chunk";
  EXPECT_EQ(MillisecondDelays(), std::vector<uint32_t>{10});

  EXPECT_EQ(HwqFlswEraseFlashRegion(adapter_, 0xF800, 0x1000), HWQ_INVALID_PARAMETER);
  EXPECT_TRUE(hwqtest::Printed(
      "Region offset: 0000f800 + Region Size: 00001000 exceeded FlashSize: 00010000\n"));
  EXPECT_EQ(HwqFlswEraseFlashRegion(adapter_, 0x1000, 0), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(sequencer_->Commands(2), 8u);
}

TEST_F(Sequencer, DataReadsWholeDwordsInChunks) {
  part_->Load(0, Pattern(0x2000));
  std::vector<uint32_t> dwords(0x800);
  // Ten bytes are not a whole number of dwords, and the next call would end four bytes past the
  // flash. Neither may send a command.
  EXPECT_EQ(_HwqFlswReadFlashData(adapter_, 0, 10, dwords.data(), nullptr), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(_HwqFlswReadFlashData(adapter_, kSize - 4, 8, dwords.data(), nullptr),
            HWQ_INVALID_PARAMETER);
  EXPECT_EQ(sequencer_->Commands(0), 0u);
  // The byte count stops at 4095, so the largest chunk of whole dwords is 1023, or 4092 bytes.
  // Progress is rounded down: 4092 of 8192 is 49 %, 8184 is 99 %, and the last two dwords make 100
  // %.
  EXPECT_EQ(_HwqFlswReadFlashData(adapter_, 0, 0x2000, dwords.data(), RecordProgress), HWQ_SUCCESS);
  std::vector<uint8_t> bytes(0x2000);
  memcpy(bytes.data(), dwords.data(), bytes.size());
  EXPECT_EQ(bytes, Pattern(0x2000));
  EXPECT_EQ(sequencer_->Commands(0), 3u) << "1023, 1023 and 2 dwords";
  EXPECT_EQ(Progress(), (std::vector<uint64_t>{49, 99, 100}));
}

TEST_F(Sequencer, ImageReadAsksForTheUsableSize) {
  part_->Load(0, Pattern(kSize));
  std::vector<uint8_t> buffer(kSize);
  // The size works both ways: it goes in as the room in the buffer and, when that is too small,
  // comes back as the room needed. The second call can therefore use it unchanged.
  uint32_t size = 0x100;
  EXPECT_EQ(_HwqFlswReadFlashImage(adapter_, buffer.data(), &size, nullptr), HWQ_NOT_ENOUGH_SPACE);
  EXPECT_EQ(size, kSize);
  EXPECT_EQ(_HwqFlswReadFlashImage(adapter_, buffer.data(), &size, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(buffer, Pattern(kSize));
}

TEST_F(Sequencer, DataWriteOfSixBytesIsOneDwordAndTwoBytes) {
  std::vector<uint8_t> data = Pattern(6);
  EXPECT_EQ(_HwqFlswWriteFlashData(adapter_, 0x100, 6, data.data(), RecordProgress), HWQ_SUCCESS);
  EXPECT_EQ(Slice(0x100, 7),
            (std::vector<uint8_t>{data[0], data[1], data[2], data[3], data[4], data[5], 0xFF}));
  EXPECT_EQ(sequencer_->Commands(1), 3u) << "one dword command, two byte writes";
  // The list must not be empty before back() is called on it, hence the ASSERT.
  ASSERT_FALSE(Progress().empty());
  EXPECT_EQ(Progress().back(), 100u);

  std::vector<uint8_t> more = Pattern(0x180, 3);
  ownershipAcquires = 0;
  // 0x180 bytes are 96 dwords, sent as one command of 64 and one of 32. That takes the count from
  // 3 to 5, with the ownership taken once per command.
  EXPECT_EQ(_HwqFlswWriteFlashData(adapter_, 0x1000, 0x180, more.data(), nullptr), HWQ_SUCCESS);
  EXPECT_EQ(Slice(0x1000, 0x180), more);
  EXPECT_EQ(sequencer_->Commands(1), 5u) << "64 and 32 dwords";
  EXPECT_EQ(ownershipAcquires, 2);
  EXPECT_EQ(_HwqFlswWriteFlashData(adapter_, kSize - 2, 4, more.data(), nullptr),
            HWQ_INVALID_PARAMETER);
}

TEST_F(Sequencer, RegionWriteErasesThenWrites) {
  // Filling with 0x00 makes erased bytes stand out: 0xFF can appear only where the region write
  // has erased or written.
  part_->Fill(0x00);
  std::vector<uint8_t> data = Pattern(0x1800);
  EXPECT_EQ(_HwqFlswWriteFlashRegion(adapter_, data.data(), 0x1800, 0x2000, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(Slice(0x2000, 0x1800), data);
  EXPECT_EQ(Slice(0x3800, 1)[0], 0xFF) << "the rest of the last sector is erased with it";
  EXPECT_EQ(Slice(0x1FFF, 1)[0], 0x00);
  EXPECT_EQ(Slice(0x4000, 1)[0], 0x00);

  const std::vector<uint8_t> before = Contents();
  // 0x2100 is not the start of a 4 KB sector, and erasing from there would also destroy the 0x100
  // bytes before it, so it is refused as a bad index.
  EXPECT_EQ(_HwqFlswWriteFlashRegion(adapter_, data.data(), 0x100, 0x2100, nullptr),
            HWQ_FLASH_BAD_INDEX);
  EXPECT_EQ(_HwqFlswWriteFlashRegion(adapter_, data.data(), 0x1800, kSize - 0x1000, nullptr),
            HWQ_FLASH_BAD_IMAGE);
  EXPECT_TRUE(hwqtest::Printed("Flash image doesn't fit flash device\n"));
  EXPECT_EQ(_HwqFlswWriteFlashRegion(adapter_, data.data(), 0, 0x1000, nullptr),
            HWQ_FLASH_BAD_IMAGE);
  EXPECT_EQ(_HwqFlswWriteFlashRegion(adapter_, nullptr, 0x10, 0x1000, nullptr),
            HWQ_FLASH_BAD_IMAGE);
  // Region writes erase first, so unchanged contents prove that all four calls were refused before
  // the erase.
  EXPECT_EQ(Contents(), before);
}

}  // namespace
