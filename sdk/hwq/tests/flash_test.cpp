// Generic flash access over the simulated flash: the memory window and its ownership, the
// serial bus, reads of runs and images, serial image writes (window, byte slots, page program,
// auto-address-increment), erase, region and shared image writes, parallel flash algorithms,
// and verification of images and NVM modules.
#include <algorithm>
#include <functional>
#include <map>
#include <utility>

#include "flash_test_rig.h"

namespace {

using hwqtest::flash::FlashTest;
using hwqtest::flash::Progress;
using hwqtest::flash::RecordProgress;

// Returns a signed int so the results compare with plain int literals under EXPECT_EQ. The largest
// count checked here is 0x10000, well inside its range.
int Count(const std::vector<uint8_t>& values, uint8_t value) {
  return static_cast<int>(std::count(values.begin(), values.end(), value));
}

// Tests drive the library through adapter_ and then judge it by what the simulated part saw: its
// contents, its logged frames and opcodes, and its statistics. The helpers here pick the part and
// stage a busy bit that clears after a chosen number of status reads. The parallel, module and
// verification fixtures below derive from this class.
class Flash : public FlashTest {
 protected:
  // A 64 KB part of the serial family with 4 KB and 64 KB erase units, identified.
  void SerialPart(sim::SerialFlashConfig config = {}) {
    // The size is set whatever the caller's config holds. The capacity byte is replaced only for
    // this manufacturer and device type pair, so a config for another part keeps its own value.
    config.size = 0x10000;
    if (config.manufacturer == 0xEF && config.device_type == 0x40) config.capacity = 0x10;
    UseSerialPart(config);
    Identify();
  }

  // Holds the part busy for its first `busyReads` status reads after the command that `started`
  // sees carried out (the part's own busy time is long over by then), and counts the frames sent
  // from then on: the status reads of the operation's busy poll.
  void HoldBusy(std::function<bool(const sim::SerialFlashStats&)> started, uint64_t busyReads) {
    // Clearing the flag makes each call take a new baseline. Left set from an earlier call, the
    // old frame count would be used and the busy bit would be staged from the wrong moment.
    commandSeen_ = false;
    // The hook outlives this call, so it captures the predicate and the count by value.
    beforeRegisterAccess = [this, started, busyReads] {
      const sim::SerialFlashStats stats = part_->Stats();
      // The flag latches the first sighting. Once the command has been carried out the predicate
      // stays true, so without the flag the baseline would move with every register access and the
      // busy bit would never clear.
      if (!commandSeen_ && started(stats)) {
        commandSeen_ = true;
        framesAtCommand_ = stats.frames;
      }
      // With busyReads 99, differences 0 to 98 keep the part busy. At 99 finished frames the bit
      // is released, so the 100th status read is the first to find the part ready.
      if (commandSeen_) part_->SetStuckBusy(stats.frames - framesAtCommand_ < busyReads);
    };
  }
  uint64_t StatusReadsAfterCommand() {
    // Removing the hook and the stuck bit ends the staging, so later accesses run against a normal
    // part.
    beforeRegisterAccess = nullptr;
    part_->SetStuckBusy(false);
    // Zero for a command that was never seen keeps a stale baseline out of the subtraction. A
    // count check against a positive number then fails plainly.
    return commandSeen_ ? part_->Stats().frames - framesAtCommand_ : 0;
  }

 private:
  bool commandSeen_ = false;
  // Meaningful only while commandSeen_ is true; it holds the part's frame count at the moment the
  // command was first noticed.
  uint64_t framesAtCommand_ = 0;
};

// ---- Memory window
// -------------------------------------------------------------------------------

TEST_F(Flash, WindowAccessorsStayInsideTheUsableSize) {
  SerialPart();
  part_->Load(0x10, {0x01, 0x02, 0x03, 0x04});
  // The usable size is set far below the 64 KB part, so the checks below meet the window's limit
  // and not the end of the flash.
  MapWindow(0x100);
  uint32_t dword = 0;
  uint16_t word = 0;
  uint8_t byte = 0;
  EXPECT_EQ(HwqMemReadFlash32(adapter_, 0x10, &dword), HWQ_SUCCESS);
  EXPECT_EQ(dword, 0x04030201u);
  // An odd offset is accepted for a 16-bit read: bytes 0x02 and 0x03 at 0x11 and 0x12 give 0x0302,
  // low byte first.
  EXPECT_EQ(HwqMemReadFlash16(adapter_, 0x11, &word), HWQ_SUCCESS);
  EXPECT_EQ(word, 0x0302);
  EXPECT_EQ(HwqMemReadFlash8(adapter_, 0xFF, &byte), HWQ_SUCCESS);
  word = 0x1234;
  // The whole access has to fit, not just its first byte: 0xFF + 2 = 0x101 passes the usable size
  // of 0x100, while the 8-bit read of the same offset above succeeds.
  EXPECT_EQ(HwqMemReadFlash16(adapter_, 0xFF, &word), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(word, 0x1234) << "an access passing the usable size touches nothing";
  EXPECT_EQ(HwqMemReadFlash8(adapter_, 0, nullptr), HWQ_INVALID_PARAMETER);

  // Window writes reach the part only after the controller's write enable; without it they are
  // dropped and counted in DroppedWrites().
  ASSERT_EQ(HwqFlashWriteEnable(adapter_), HWQ_SUCCESS);
  const uint64_t before = NowUs();
  EXPECT_EQ(HwqMemWriteFlash8(adapter_, 0x20, 0x5A), HWQ_SUCCESS);
  EXPECT_GE(NowUs() - before, 2u) << "a window write waits first";
  EXPECT_EQ(Slice(0x20, 1)[0], 0x5A);
  // 0xFE + 4 = 0x102 passes the limit. The two bytes that would have fitted must stay erased as
  // well, so the write is refused whole and not cut short.
  EXPECT_EQ(HwqMemWriteFlash32(adapter_, 0xFE, 0), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(Slice(0xFE, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
  // Zero shows that the refused write was stopped before it reached the window, not discarded by
  // the controller afterwards.
  EXPECT_EQ(window_->DroppedWrites(), 0u);

  // An unmapped window is reported as a bad parameter, whereas a null adapter has a status of its
  // own.
  adapter_->FlashInfo.MappedWindow = nullptr;
  EXPECT_EQ(HwqMemReadFlash8(adapter_, 0, &byte), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqMemReadFlash8(nullptr, 0, &byte), HWQ_INVALID_ADAPTER_HANDLE);
}

TEST_F(Flash, WindowAccessorsTakeOwnershipUnlessTheCallerHoldsIt) {
  SerialPart();
  MapWindow(0x100);
  InstallOwnershipSlots();
  uint8_t byte = 0;
  EXPECT_EQ(HwqMemReadFlash8WithSemaphore(adapter_, 0, &byte), HWQ_SUCCESS);
  EXPECT_EQ(ownershipAcquires, 1);
  EXPECT_EQ(ownershipReleases, 1);
  // Held for writing: a read neither takes nor gives back anything.
  ASSERT_EQ(HwqAcquireFlashOwnership(adapter_, 1), HWQ_SUCCESS);
  EXPECT_EQ(HwqMemReadFlash8WithSemaphore(adapter_, 0, &byte), HWQ_SUCCESS);
  // Writing 0xFF leaves the erased byte at 0xFF, which lets the last check of this test tell
  // whether the refused write of 0x00 got through.
  EXPECT_EQ(HwqMemWriteFlash8WithSemaphore(adapter_, 0, 0xFF), HWQ_SUCCESS);
  // One acquire comes from the first read and one from the explicit call. The two accesses made
  // while ownership was held added none, and the held flag is still set after them.
  EXPECT_EQ(ownershipAcquires, 2);
  EXPECT_EQ(adapter_->FlashInfo.WriteOwnershipHeld, 1);
  ASSERT_EQ(HwqReleaseFlashOwnership(adapter_), HWQ_SUCCESS);
  // From here on no acquire succeeds. The accessors must hand back the acquire's status and leave
  // both the caller's variable and the flash as they were.
  ownershipFailuresAfter = 0;
  uint16_t word = 0x7777;
  EXPECT_EQ(HwqMemReadFlash16WithSemaphore(adapter_, 0, &word), HWQ_TIMEOUT_ERROR);
  EXPECT_EQ(word, 0x7777);
  EXPECT_EQ(HwqMemWriteFlash8WithSemaphore(adapter_, 0, 0x00), HWQ_TIMEOUT_ERROR);
  EXPECT_EQ(Slice(0, 1)[0], 0xFF);
}

// ---- Serial bus accessors
// ------------------------------------------------------------------------

TEST_F(Flash, SerialSingleAccessesReadLowByteFirst) {
  SerialPart();
  part_->Load(0x100, {0x11, 0x22, 0x33, 0x44});
  uint8_t byte = 0;
  uint16_t word = 0;
  uint32_t dword = 0;
  EXPECT_EQ(HwqSerialReadFlash8(adapter_, 0x101, &byte), HWQ_SUCCESS);
  EXPECT_EQ(byte, 0x22);
  EXPECT_EQ(HwqSerialReadFlash16(adapter_, 0x100, &word), HWQ_SUCCESS);
  EXPECT_EQ(word, 0x2211);
  EXPECT_EQ(HwqSerialReadFlash32(adapter_, 0x100, &dword), HWQ_SUCCESS);
  EXPECT_EQ(dword, 0x44332211u);
  EXPECT_EQ(HwqSerialReadFlash8(adapter_, 0, nullptr), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqSerialReadFlash32(nullptr, 0, &dword), HWQ_INVALID_ADAPTER_HANDLE);

  // A serial write is one page program frame a byte; the caller enables the write.
  part_->ClearFrameLog();
  _HwqSerialFlashWriteEnable(adapter_);
  EXPECT_EQ(HwqSerialWriteFlash8(adapter_, 0x200, 0xA5), HWQ_SUCCESS);
  EXPECT_EQ(Slice(0x200, 1)[0], 0xA5);
  part_->ClearFrameLog();
  // Each byte gets its own frame: opcode 0x02, three address bytes with the highest first, then
  // the data byte. The value goes out low byte first, so 0x11 lands at 0x300 and 0x44 at 0x303.
  EXPECT_EQ(HwqSerialWriteFlash32(adapter_, 0x300, 0x44332211), HWQ_SUCCESS);
  std::vector<sim::SerialFlashFrame> frames = part_->Frames();
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].input, (std::vector<uint8_t>{0x02, 0x00, 0x03, 0x00, 0x11}));
  EXPECT_EQ(frames[3].input, (std::vector<uint8_t>{0x02, 0x00, 0x03, 0x03, 0x44}));
}

TEST_F(Flash, SerialRunReadsReportProgressFromTheirBase) {
  SerialPart();
  part_->Load(0x300, Pattern(200));
  std::vector<uint8_t> buffer(200);
  EXPECT_EQ(HwqSerialReadFlashData(adapter_, 200, buffer.data(), 0x300, RecordProgress, 50),
            HWQ_SUCCESS);
  EXPECT_EQ(buffer, Pattern(200));
  // The values fit reports at bytes 49, 99, 149 and 199, scaled into the range from the base 50 up
  // to 100: 50 + 99 * 50 / 200 = 74 in integer division. The last report is therefore 99 and not
  // 100.
  EXPECT_EQ(Progress(), (std::vector<uint64_t>{62, 74, 87, 99}));
  EXPECT_EQ(HwqSerialReadFlashData(adapter_, 1, nullptr, 0, nullptr, 0), HWQ_INVALID_PARAMETER);
  part_->Load(0, {0xAB, 0xCD});
  // This variant takes no offset and reads from the start of the flash.
  EXPECT_EQ(HwqSerialReadFlash(adapter_, 2, buffer.data()), HWQ_SUCCESS);
  EXPECT_EQ(buffer[0], 0xAB);
  EXPECT_EQ(buffer[1], 0xCD);
}

// ---- Reads of runs and images
// --------------------------------------------------------------------

TEST_F(Flash, DataReadPlacesTheBitBangedBytesRightAfterTheWindowBytes) {
  SerialPart();
  part_->Load(0, Pattern(0x200));
  MapWindow(0x100);
  InstallOwnershipSlots();
  std::vector<uint8_t> buffer(0x30);
  part_->ClearFrameLog();
  // The window serves 0xF0 to 0xFF, which is 0x10 bytes. The other 0x20 bytes start at flash
  // offset 0x100, the address in the serial frame, and belong at buffer index 0x10.
  EXPECT_EQ(HwqMemReadFlashData(adapter_, 0xF0, 0x30, buffer.data(), nullptr), HWQ_SUCCESS);
  std::vector<uint8_t> expected = Pattern(0x200);
  EXPECT_EQ(buffer, std::vector<uint8_t>(expected.begin() + 0xF0, expected.begin() + 0x120));
  ASSERT_EQ(part_->Frames().size(), 1u) << "one serial read frame for the part beyond the window";
  EXPECT_EQ(part_->Frames()[0].input, (std::vector<uint8_t>{0x03, 0x00, 0x01, 0x00}));
  EXPECT_EQ(ownershipAcquires, 1);
  EXPECT_EQ(ownershipReleases, 1);

  // 0xFFF0 + 0x20 = 0x10010 passes the 64 KB part, so the request is refused and not shortened to
  // what exists.
  EXPECT_EQ(HwqMemReadFlashData(adapter_, 0xFFF0, 0x20, buffer.data(), nullptr),
            HWQ_INVALID_PARAMETER);
  EXPECT_TRUE(hwqtest::Printed("Trying to read beyond flash size!"));

  // This read falls back to the serial bus when no window is mapped, unlike the single window
  // accessors and the whole-image read, which refuse.
  adapter_->FlashInfo.MappedWindow = nullptr;
  EXPECT_EQ(HwqMemReadFlashData(adapter_, 0x10, 0x10, buffer.data(), nullptr), HWQ_SUCCESS);
  EXPECT_TRUE(hwqtest::Printed("Flash not mapped! Using bit-banging."));
  // Only the first 0x10 bytes were asked for; the rest of the buffer still holds data from the
  // earlier read.
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 0x10, expected.begin() + 0x10));
}

TEST_F(Flash, LongWindowReadsGiveTheOwnershipBackEvery4KB) {
  SerialPart();
  part_->Load(0, Pattern(0x3000));
  MapWindow(0x3000);
  InstallOwnershipSlots();
  std::vector<uint8_t> buffer(0x3000);
  hwqtest::Driver().ClearRequests();
  EXPECT_EQ(HwqMemReadFlashData(adapter_, 0, 0x3000, buffer.data(), RecordProgress), HWQ_SUCCESS);
  EXPECT_EQ(buffer, Pattern(0x3000));
  // 0x3000 bytes are read as three pieces of 0x1000, each under its own acquire and release. The
  // two gaps between them carry the 5 ms waits, which give another owner a chance to step in.
  EXPECT_EQ(ownershipAcquires, 3);
  EXPECT_EQ(ownershipReleases, 3);
  EXPECT_EQ(MillisecondDelays(), (std::vector<uint32_t>{5, 5}));
  // Progress is reported at the gaps only: 0x1000 of 0x3000 is 33 percent and 0x2000 is 66. This
  // read sends no closing 100.
  EXPECT_EQ(Progress(), (std::vector<uint64_t>{33, 66}));

  ownershipAcquires = ownershipReleases = 0;
  // The first acquire succeeds and the next fails, so ownership is lost after the first 4 KB. That
  // piece was already released, which leaves the error path nothing to give back.
  ownershipFailuresAfter = 1;
  EXPECT_EQ(HwqMemReadFlashData(adapter_, 0, 0x3000, buffer.data(), nullptr), HWQ_TIMEOUT_ERROR);
  EXPECT_TRUE(hwqtest::Printed("Lost flash access!\n"));
  EXPECT_EQ(ownershipReleases, 1) << "nothing held is given back twice";
}

TEST_F(Flash, WholeImageReadAsksForTheRightBufferSize) {
  SerialPart();
  part_->Load(0, Pattern(0x100));
  MapWindow(0x100);
  std::vector<uint8_t> buffer(0x100);
  // The size goes in as the buffer's length and comes back as the length the function wants. Too
  // small a value is answered with the usable size, 0x100.
  uint32_t size = 0x80;
  EXPECT_EQ(HwqMemReadFlashImageWithSemaphore(adapter_, buffer.data(), &size, nullptr),
            HWQ_NOT_ENOUGH_SPACE);
  EXPECT_EQ(size, 0x100u);
  // A size larger than the whole device is answered with the device size, 0x10000. The vector is
  // only 0x100 bytes long, so the refusal has to come before any byte is stored.
  size = 0x20000;
  EXPECT_EQ(HwqMemReadFlashImageWithSemaphore(adapter_, buffer.data(), &size, nullptr),
            HWQ_INVALID_PARAMETER);
  EXPECT_EQ(size, 0x10000u);
  // This reset is needed because the refused call left 0x10000 in the variable, more than the
  // vector can hold.
  size = 0x100;
  EXPECT_EQ(HwqMemReadFlashImageWithSemaphore(adapter_, buffer.data(), &size, nullptr),
            HWQ_SUCCESS);
  EXPECT_EQ(buffer, Pattern(0x100));
  adapter_->FlashInfo.MappedWindow = nullptr;
  EXPECT_EQ(HwqMemReadFlashImageWithSemaphore(adapter_, buffer.data(), &size, nullptr),
            HWQ_INVALID_PARAMETER);
  EXPECT_TRUE(hwqtest::Printed("Flash not mapped!"));
}

// ---- Image writes
// --------------------------------------------------------------------------------

TEST_F(Flash, ImageWriteRefusesBadRequestsBeforeTouchingTheFlash) {
  SerialPart();
  // Starting from all zeros makes an erase visible, since erased bytes read 0xFF. On a blank part
  // an unwanted erase would go unnoticed.
  part_->Fill(0x00);
  // One byte more than the 64 KB part holds, for the request that is too long.
  std::vector<uint8_t> image(0x10001, 0x5A);
  // The fourth argument, 1, asks for preservation, which the generic writer does not offer. It
  // says so instead of writing the image without it.
  EXPECT_EQ(HwqGenericWriteFlashImageEx(adapter_, image.data(), 0x100, 1, nullptr),
            HWQ_NOT_IMPLEMENTED);
  EXPECT_TRUE(hwqtest::Printed("MAC address preservation not supported in generic function.\n"));
  EXPECT_EQ(HwqGenericWriteFlashImage(adapter_, image.data(), 0x10001, nullptr),
            HWQ_FLASH_BAD_IMAGE);
  EXPECT_TRUE(hwqtest::Printed("ERROR: Bad fash image.\n"));
  EXPECT_EQ(HwqGenericWriteFlashImage(adapter_, nullptr, 0x10, nullptr), HWQ_FLASH_BAD_IMAGE);
  EXPECT_EQ(HwqGenericWriteFlashImage(nullptr, image.data(), 0x10, nullptr),
            HWQ_INVALID_ADAPTER_HANDLE);
  EXPECT_TRUE(Opcodes().empty()) << "nothing erased or written";
  EXPECT_EQ(Count(Contents(), 0x00), 0x10000);
}

TEST_F(Flash, ImageWriteErasesTheSectorsAndPageProgramsOverTheSerialBus) {
  SerialPart();
  part_->Fill(0x00);
  std::vector<uint8_t> image = Pattern(0x800);
  EXPECT_EQ(HwqGenericWriteFlashImage(adapter_, image.data(), 0x800, RecordProgress), HWQ_SUCCESS);
  EXPECT_EQ(Slice(0, 0x800), image);
  // The image fills half of the 4 KB sector, but an erase always clears the whole unit, so the
  // second half reads 0xFF while the next sector keeps its zeros.
  EXPECT_EQ(Count(Slice(0x800, 0x800), 0xFF), 0x800) << "the rest of the erased sector";
  EXPECT_EQ(Slice(0x1000, 1)[0], 0x00);
  EXPECT_TRUE(hwqtest::Printed("Running small sector erase\n"));
  EXPECT_EQ(Count(Opcodes(), 0x20), 1);
  // No window is mapped, so all 0x800 bytes go over the serial bus: 0x800 / 0x100 = 8 pages.
  EXPECT_EQ(part_->Stats().page_programs, 8u);
  ASSERT_FALSE(Progress().empty());
  EXPECT_EQ(Progress().back(), 100u);

  // Longer than a small sector: the large sectors.
  part_->ClearFrameLog();
  // One byte above the 0x1000 sector switches to the large erase unit. That unit is 64 KB, so a
  // single erase clears the whole part, far more than the range asked for.
  EXPECT_EQ(_HwqEraseFlashForWrite(adapter_, 0x1001), HWQ_SUCCESS);
  EXPECT_TRUE(hwqtest::Printed("Running large sector erase\n"));
  EXPECT_EQ(Count(Opcodes(), 0xD8), 1);
  EXPECT_EQ(Count(Contents(), 0xFF), 0x10000);
}

TEST_F(Flash, WindowWritesBelowTheUsableSizeAndBitBangsTheRest) {
  SerialPart();
  MapWindow(0x800);
  InstallOwnershipSlots();
  std::vector<uint8_t> image = Pattern(0xC00);
  EXPECT_EQ(_HwqSerialFlashWriteImage(adapter_, image.data(), 0xC00, 0, RecordProgress),
            HWQ_SUCCESS);
  EXPECT_EQ(Slice(0, 0xC00), image);
  EXPECT_EQ(part_->Stats().controller_programs, 0x800u) << "one window write a byte";
  // 0xC00 - 0x800 leaves 0x400 bytes, four pages of 0x100. The writer itself does not erase, so
  // the data reads back correctly only because the part starts out blank.
  EXPECT_EQ(part_->Stats().page_programs, 4u) << "the rest from flash offset 0x800";
  EXPECT_EQ(ownershipAcquires, 1);
  EXPECT_EQ(ownershipReleases, 1);
  ASSERT_FALSE(Progress().empty());
  EXPECT_EQ(Progress().back(), 100u);
}

TEST_F(Flash, WithoutAnOwnershipSlotTheByteSlotsWrite) {
  SerialPart();
  MapWindow(0x100);
  // With no ownership functions installed, the writer goes through these two slots. The range 0x40
  // to 0xBF lies inside the window, so each byte is a controller write and no page program is
  // needed.
  adapter_->Operations.ReadFlash8 = &HwqMemReadFlash8;
  adapter_->Operations.WriteFlash8 = &HwqMemWriteFlash8;
  std::vector<uint8_t> data = Pattern(0x80);
  EXPECT_EQ(_HwqSerialFlashWriteImage(adapter_, data.data(), 0x80, 0x40, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(Slice(0x40, 0x80), data);
  EXPECT_EQ(part_->Stats().controller_programs, 0x80u);
  EXPECT_EQ(part_->Stats().page_programs, 0u);
}

TEST_F(Flash, AFailingWindowWriteIsRedoneWholeOverTheSerialBus) {
  SerialPart();
  MapWindow(0x100);
  InstallOwnershipSlots();
  // The family's write enable never reaches the controller: window writes are dropped.
  adapter_->Operations.FlashWriteEnable = +[](HWQ_ADAPTER_HANDLE) { return HWQ_SUCCESS; };
  std::vector<uint8_t> data = Pattern(0x40);
  EXPECT_EQ(_HwqSerialFlashWriteImage(adapter_, data.data(), 0x40, 0, nullptr), HWQ_SUCCESS);
  EXPECT_TRUE(
      hwqtest::Printed("_HwqSerialFlashUsingBarsWriteImage: Flash write failed for offset 0x0\n"));
  // The first byte is tried 25 times, each write being dropped, before the window path gives up at
  // offset 0. The serial path then writes the image from its start and the call still succeeds.
  EXPECT_EQ(window_->DroppedWrites(), 25u);
  EXPECT_EQ(Slice(0, 0x40), data);
  // The failed window pass gives its ownership back once, also on this fallback path.
  EXPECT_EQ(ownershipReleases, 1);
}

TEST_F(Flash, AutoIncrementWriteOfAnOddLengthLeavesTheByteAfterIt) {
  UseSerialPart({.size = 0x10000,
                 .manufacturer = 0xBF,
                 .device_type = 0x41,
                 .auto_increment = true,
                 .power_up_status = 0x1C});
  Identify();
  // The checks below depend on this kind having been identified, so the test stops here if the
  // configuration matched another one.
  ASSERT_EQ(adapter_->FlashInfo.PartInfo.Kind, 1u);
  // Offset 0x0B is the first byte after the 11 data bytes and shares the last word with data[10].
  // Programming can only clear bits, so a pad of 0xFF must leave this 0x12 as it is.
  part_->Load(0x0B, {0x12});
  std::vector<uint8_t> data = Pattern(11);
  EXPECT_EQ(_HwqSstSerialFlashWriteImage(adapter_, data.data(), 11, 0, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(Slice(0, 11), data);
  EXPECT_EQ(Slice(0x0B, 1)[0], 0x12) << "the pad byte programs nothing";
  std::vector<sim::SerialFlashFrame> frames = part_->Frames();
  ASSERT_EQ(frames.size(), 2u + 6u + 1u + 1u) << "write enable, six word frames, disable, status";
  // Only the first word frame carries the three address bytes. The part advances the address
  // itself, so later frames hold just the opcode and two data bytes. Eleven bytes plus one pad
  // byte make six words, frames 2 to 7.
  EXPECT_EQ(frames[2].input, (std::vector<uint8_t>{0xAD, 0, 0, 0, data[0], data[1]}));
  EXPECT_EQ(frames[3].input, (std::vector<uint8_t>{0xAD, data[2], data[3]}));
  EXPECT_EQ(frames[7].input, (std::vector<uint8_t>{0xAD, data[10], 0xFF}));
  EXPECT_EQ(frames[8].input, std::vector<uint8_t>{0x04});
  EXPECT_EQ(frames[9].input, std::vector<uint8_t>{0x05});
  EXPECT_EQ(part_->Stats().ignored, 0u) << "21 us between words outlasts the part's busy time";
}

TEST_F(Flash, PageProgramsNeverCrossAPage) {
  SerialPart();
  std::vector<uint8_t> data = Pattern(0x20);
  // The range 0x1F0 to 0x20F spans the page boundary at 0x200 and must be split into two programs
  // of 0x10 bytes. Sent as one, its second half would wrap round to 0x100, which the check on that
  // page rules out.
  EXPECT_EQ(_HwqAtmelSerialFlashWriteImage(adapter_, data.data(), 0x20, 0x1F0, nullptr),
            HWQ_SUCCESS);
  EXPECT_EQ(Slice(0x1F0, 0x20), data);
  EXPECT_EQ(Count(Slice(0x100, 0xF0), 0xFF), 0xF0) << "nothing wrapped to the page's start";
  EXPECT_EQ(part_->Stats().page_programs, 2u);
}

TEST_F(Flash, AStuckBusyBitFailsTheProgram) {
  SerialPart();
  part_->SetStuckBusy(true);
  std::vector<uint8_t> data = Pattern(0x10);
  EXPECT_EQ(_HwqAtmelSerialFlashWriteImage(adapter_, data.data(), 0x10, 0, nullptr),
            HWQ_FLASH_WRITE_FAILED);
  EXPECT_TRUE(
      hwqtest::Printed("_HwqAtmelSerialFlashWriteImage: Flash write failed for offset 0x0\n"));
  // The auto-increment writer takes its opcode from PartInfo, and the identified part is of
  // another kind, so the opcode is set by hand.
  adapter_->FlashInfo.PartInfo.ProgramOpcode = 0xAD;
  EXPECT_EQ(_HwqSstSerialFlashWriteImage(adapter_, data.data(), 0x10, 0x300, nullptr),
            HWQ_FLASH_WRITE_FAILED);
  // The offset in the message is the position in the flash, not the index into the data, which is
  // 0 here.
  EXPECT_TRUE(
      hwqtest::Printed("_HwqSstSerialFlashWriteImage: Flash write failed for offset 0x300\n"));
  EXPECT_EQ(part_->Stats().bytes_programmed, 0u);
}

// ---- Regions and erase
// ---------------------------------------------------------------------------

TEST_F(Flash, RegionWritesStartOnASector) {
  SerialPart();
  // The region writer erases through this slot, so it has to be installed before the first call.
  adapter_->Operations.EraseFlashRegion = &HwqGenericEraseFlashRegion;
  part_->Fill(0x00);
  std::vector<uint8_t> data = Pattern(0x100);
  // Offset 0x1000 starts a sector, so exactly 0x1000 to 0x1FFF is erased before the 0x100 data
  // bytes go in. The bytes on either side of that sector must keep their zeros.
  EXPECT_EQ(HwqGenericWriteFlashRegion(adapter_, data.data(), 0x100, 0x1000, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(Slice(0x1000, 0x100), data);
  EXPECT_EQ(Count(Slice(0x1100, 0xF00), 0xFF), 0xF00);
  EXPECT_EQ(Slice(0x0FFF, 1)[0], 0x00);
  EXPECT_EQ(Slice(0x2000, 1)[0], 0x00);

  // Snapshot for the refusals that follow. None of them may send a frame or change a byte, which
  // the last two checks confirm for all of them together.
  const std::vector<uint8_t> before = Contents();
  part_->ClearFrameLog();
  EXPECT_EQ(HwqGenericWriteFlashRegion(adapter_, data.data(), 0x100, 0x800, nullptr),
            HWQ_FLASH_BAD_INDEX);
  EXPECT_TRUE(hwqtest::Printed(
      "Flash region offset does not align to Flash sector size.  Sector size = 0x1000 and "
      "requested Region Offset = 0x800\n"));
  EXPECT_EQ(HwqGenericWriteFlashRegion(adapter_, data.data(), 0x100, 0x10001, nullptr),
            HWQ_FLASH_BAD_INDEX);
  EXPECT_TRUE(hwqtest::Printed("Incorrect Region Offset 0x10001\n"));
  // 0xFF00 + 0x200 = 0x10100 passes the part. The offset is not on a sector boundary either, so
  // the status shows that the length is checked before the alignment. The length also exceeds the
  // data vector, so the refusal must come before the data is read.
  EXPECT_EQ(HwqGenericWriteFlashRegion(adapter_, data.data(), 0x200, 0xFF00, nullptr),
            HWQ_FLASH_BAD_IMAGE);
  EXPECT_EQ(HwqGenericWriteFlashRegion(adapter_, nullptr, 0x10, 0, nullptr), HWQ_FLASH_BAD_IMAGE);
  // With both sector sizes zero there is no unit to align to, and even an offset that was accepted
  // above is refused.
  adapter_->FlashInfo.PartInfo.SmallSectorSize = 0;
  adapter_->FlashInfo.PartInfo.LargeSectorSize = 0;
  EXPECT_EQ(HwqGenericWriteFlashRegion(adapter_, data.data(), 0x10, 0x1000, nullptr),
            HWQ_FLASH_BAD_INDEX);
  EXPECT_TRUE(hwqtest::Printed("Flash sector erase not supported on this hardware."));
  adapter_->FlashInfo.InformationSet = 0;
  EXPECT_EQ(HwqGenericWriteFlashRegion(adapter_, data.data(), 0x10, 0, nullptr),
            HWQ_NOT_IMPLEMENTED);
  EXPECT_TRUE(Opcodes().empty());
  EXPECT_EQ(Contents(), before);
}

TEST_F(Flash, SectorErasesCoverTheirRangeAndTimeOutOnAStuckPart) {
  SerialPart();
  part_->Fill(0x00);
  // The range ends at 0x3800, inside a sector, and is rounded up to whole units: two sectors,
  // 0x2000 to 0x3FFF. Bytes from 0x3800 on are therefore lost although they were not asked for.
  EXPECT_EQ(HwqEraseFlashSectors(adapter_, 0x2000, 0x1800), HWQ_SUCCESS);
  EXPECT_EQ(Slice(0x1FFF, 1)[0], 0x00);
  EXPECT_EQ(Count(Slice(0x2000, 0x2000), 0xFF), 0x2000);
  EXPECT_EQ(Slice(0x4000, 1)[0], 0x00);
  EXPECT_TRUE(hwqtest::Printed("Erasing Sector cmd(20) range 8192-12287\n"));
  // The timeout status does not always mean that time ran out: an empty range and a null adapter
  // return it too.
  EXPECT_EQ(HwqEraseFlashSectors(adapter_, 0x2000, 0), HWQ_TIMEOUT_ERROR) << "empty range";
  EXPECT_EQ(HwqEraseFlashSectors(nullptr, 0, 0x1000), HWQ_TIMEOUT_ERROR);

  // A region that starts inside a sector, or passes the flash, erases nothing.
  EXPECT_EQ(HwqGenericEraseFlashRegion(adapter_, 0x4800, 0x1000), HWQ_FLASH_BAD_INDEX);
  // 0xF000 + 0x2000 = 0x11000 passes the part. The sector at 0xF000 does exist, yet it must not be
  // erased on its own.
  EXPECT_EQ(HwqGenericEraseFlashRegion(adapter_, 0xF000, 0x2000), HWQ_FLASH_BAD_INDEX);
  EXPECT_EQ(Slice(0x4000, 1)[0], 0x00);
  EXPECT_EQ(Slice(0xF000, 1)[0], 0x00);

  part_->SetStuckBusy(true);
  const uint64_t before = NowUs();
  EXPECT_EQ(HwqEraseFlashSectors(adapter_, 0x4000, 0x1000), HWQ_TIMEOUT_ERROR);
  EXPECT_TRUE(hwqtest::Printed("Timeout error on erase\n"));
  EXPECT_GE(NowUs() - before, 10000000u) << "100 polls, 100 ms apart";
  EXPECT_EQ(Slice(0x4000, 1)[0], 0x00);
}

TEST_F(Flash, AZeroSectorSizeErasesNothing) {
  // The family row without erase units: no step to take, an error instead of a hang.
  UseSerialPart({.size = 0x10000, .manufacturer = 0x20, .device_type = 0x20, .capacity = 0x18});
  Identify();
  ASSERT_EQ(adapter_->FlashInfo.PartInfo.SmallSectorSize, 0u);
  ASSERT_EQ(adapter_->FlashInfo.PartInfo.LargeSectorSize, 0u);
  part_->Fill(0x00);
  EXPECT_EQ(HwqEraseFlashSectors(adapter_, 0, 0x1000), HWQ_FLASH_ERASE_FAILED);
  EXPECT_EQ(_HwqEraseFlashForWrite(adapter_, 0x100), HWQ_FLASH_ERASE_FAILED);
  std::vector<uint8_t> image(0x100, 0x11);
  EXPECT_EQ(HwqGenericWriteFlashImage(adapter_, image.data(), 0x100, nullptr),
            HWQ_FLASH_ERASE_FAILED);
  EXPECT_TRUE(hwqtest::Printed("ERROR: Flash erase failed\n"));
  for (uint8_t opcode : Opcodes()) EXPECT_NE(opcode, 0x00) << "no erase frame was sent";
  EXPECT_EQ(Count(Contents(), 0x00), 0x10000);
}

TEST_F(Flash, ChipEraseWaitsForTheBusyBitAndTimesOutWhenItNeverClears) {
  SerialPart();
  part_->Fill(0x00);
  const uint64_t before = NowUs();
  EXPECT_EQ(HwqSerialFlashEraseChip(adapter_), HWQ_SUCCESS);
  EXPECT_GE(NowUs() - before, 8000000u);
  EXPECT_EQ(Count(Contents(), 0xFF), 0x10000);

  part_->Fill(0x00);
  part_->SetStuckBusy(true);
  EXPECT_EQ(HwqSerialFlashEraseChip(adapter_), HWQ_TIMEOUT_ERROR);
  // The flash interface has to be given back on the timeout path as well, not only after a
  // successful erase.
  EXPECT_EQ(bus_->Registers().Peek(hwqtest::kFla) & 0x10, 0u) << "interface returned";

  // A part without a chip-erase opcode erases its size sector by sector.
  UseSerialPart({.size = 0x10000,
                 .manufacturer = 0x9D,
                 .device_type = 0x7B,
                 .erase_ops = {{0xD7, 0x1000, 40000}, {0xD8, 0x8000, 300000}}});
  Identify();
  part_->Fill(0x00);
  EXPECT_EQ(HwqSerialFlashEraseChip(adapter_), HWQ_SUCCESS);
  // The larger of the two units is used: 0x10000 / 0x8000 = 2 erases. With the 4 KB unit it would
  // have taken sixteen.
  EXPECT_EQ(Count(Opcodes(), 0xD8), 2);
  EXPECT_EQ(Count(Contents(), 0xFF), 0x10000);
}

// The busy polls of programming (1000 reads), chip erase (600) and sector erase (100), each
// reached from both sides: a part that turns ready on the last read passes, one that is still
// busy then fails, and neither sees one read more.
TEST_F(Flash, BusyPollsEndAtTheirCounts) {
  struct Case {
    const char* what;
    // Tells from the part's statistics that the command under test has been carried out, which is
    // where HoldBusy starts to count.
    bool (*started)(const sim::SerialFlashStats&);
    uint64_t polls;
    HWQ_STATUS timedOut;
    HWQ_STATUS (*run)(HWQ_ADAPTER_HANDLE);
  };
  // Static because the captureless lambdas below are stored as plain function pointers and can
  // only reach data with static storage.
  static const std::vector<uint8_t> data = Pattern(0x10);
  const Case cases[] = {
      {"page program", [](const sim::SerialFlashStats& s) { return s.page_programs > 0; }, 1000,
       HWQ_FLASH_WRITE_FAILED,
       [](HWQ_ADAPTER_HANDLE a) {
         return _HwqAtmelSerialFlashWriteImage(a, data.data(), 0x10, 0, nullptr);
       }},
      {"chip erase", [](const sim::SerialFlashStats& s) { return s.chip_erases > 0; }, 600,
       HWQ_TIMEOUT_ERROR, [](HWQ_ADAPTER_HANDLE a) { return HwqSerialFlashEraseChip(a); }},
      {"sector erase", [](const sim::SerialFlashStats& s) { return s.sector_erases > 0; }, 100,
       HWQ_TIMEOUT_ERROR, [](HWQ_ADAPTER_HANDLE a) { return HwqEraseFlashSectors(a, 0, 0x1000); }},
  };
  for (const Case& c : cases) {
    // One read short of the limit and exactly at it. For the page program, a part busy for 999
    // reads is found ready on the 1000th and passes; one busy for 1000 fails. Both take 1000
    // reads.
    for (uint64_t busyReads : {c.polls - 1, c.polls}) {
      SCOPED_TRACE(testing::Message() << c.what << ", busy for " << busyReads << " reads");
      // A new part for every run starts its statistics at zero. With counts left from the run
      // before, the predicate would hold before the command was sent and the baseline would be
      // taken too early.
      SerialPart();
      HoldBusy(c.started, busyReads);
      EXPECT_EQ(c.run(adapter_), busyReads < c.polls ? HWQ_SUCCESS : c.timedOut);
      EXPECT_EQ(StatusReadsAfterCommand(), c.polls);
    }
  }
}

// Image and region writes try their erase ten times before they give up with its status.
TEST_F(Flash, ImageAndRegionWritesTryTheEraseTenTimes) {
  SerialPart();
  adapter_->Operations.EraseFlashRegion = &HwqGenericEraseFlashRegion;
  part_->Fill(0x00);
  part_->SetStuckBusy(true);
  std::vector<uint8_t> image = Pattern(0x100);
  // The value 3 is accepted here, while 1 in the same position is refused by the generic writer.
  EXPECT_EQ(HwqGenericWriteFlashImageEx(adapter_, image.data(), 0x100, 3, nullptr),
            HWQ_TIMEOUT_ERROR);
  EXPECT_TRUE(hwqtest::Printed("ERROR: Flash erase failed\n"));
  // The image fits one small sector, so each attempt sends a single 0x20 frame and the opcode
  // count equals the number of attempts.
  EXPECT_EQ(Count(Opcodes(), 0x20), 10);
  EXPECT_EQ(Count(Opcodes(), 0x02), 0) << "nothing is programmed";

  part_->ClearFrameLog();
  EXPECT_EQ(HwqGenericWriteFlashRegionEx(adapter_, image.data(), 0x100, 0x2000, 1, nullptr),
            HWQ_TIMEOUT_ERROR);
  EXPECT_TRUE(hwqtest::Printed("Flash erase error\n"));
  EXPECT_EQ(Count(Opcodes(), 0x20), 10);
  EXPECT_EQ(Count(Opcodes(), 0x02), 0);
  part_->SetStuckBusy(false);
  EXPECT_EQ(Count(Contents(), 0x00), 0x10000);
}

TEST_F(Flash, AnImageOfExactlyOneSmallSectorErasesThatSectorAlone) {
  SerialPart();
  part_->Fill(0x00);
  std::vector<uint8_t> image = Pattern(0x1000);
  // The limit for the small erase is inclusive: 0x1000 bytes still use one 4 KB sector, and 0x1001
  // would take the large one.
  EXPECT_EQ(HwqGenericWriteFlashImage(adapter_, image.data(), 0x1000, nullptr), HWQ_SUCCESS);
  EXPECT_TRUE(hwqtest::Printed("Running small sector erase\n"));
  EXPECT_FALSE(hwqtest::Printed("Running large sector erase\n"));
  EXPECT_EQ(Count(Opcodes(), 0x20), 1);
  EXPECT_EQ(Count(Opcodes(), 0xD8), 0);
  EXPECT_EQ(Slice(0, 0x1000), image);
  EXPECT_EQ(Count(Slice(0x1000, 0x1000), 0x00), 0x1000) << "the next sector is untouched";

  // The sector loop stops at the end of the range: a range of one sector is one erase.
  part_->Fill(0x00);
  part_->ClearFrameLog();
  EXPECT_EQ(HwqEraseFlashSectors(adapter_, 0x3000, 0x1000), HWQ_SUCCESS);
  EXPECT_EQ(Count(Opcodes(), 0x20), 1);
  EXPECT_EQ(Count(Contents(), 0xFF), 0x1000);
}

// ---- Parallel flash
// ------------------------------------------------------------------------------

class ParallelFlash : public Flash {
 protected:
  // A parallel part is not identified over the bus here. The test supplies the ID and sizes that
  // the driver uses to choose its algorithm, so the ID has to agree with the family in the config.
  void Part(sim::ParallelFlashConfig config, uint16_t id) {
    UseParallelPart(config);
    adapter_->FlashInfo.FlashId = id;
    adapter_->FlashInfo.UsableSize = config.size;
    adapter_->FlashInfo.PhysicalSize = config.size;
    adapter_->Operations.EraseFlashImage = &HwqParallelEraseFlashImage;
  }
};

// The toggle poll reads flash byte 0 twice a try, up to 1000 tries: a part whose bit 6 stops
// toggling on the last try is done, one that toggles through it fails, and neither is read again.
TEST_F(ParallelFlash, TheTogglePollEndsAfter1000Tries) {
  // Static because the slot below is a plain function pointer and its lambda cannot capture.
  static uint64_t s_reads;
  static uint64_t s_togglingReads;
  adapter_->Operations.ReadFlash8 = +[](HWQ_ADAPTER_HANDLE, uint32_t offset, uint8_t* value) {
    EXPECT_EQ(offset, 0u);
    // Within the toggling range odd reads return 0x40 and even reads 0x00, so the two reads of one
    // try differ in bit 6. Past it both return 0x00 and the try finds the bit at rest.
    ++s_reads;
    *value = s_reads <= s_togglingReads && (s_reads & 1) != 0 ? 0x40 : 0x00;
    return HWQ_SUCCESS;
  };
  for (uint64_t tries : {999u, 1000u}) {
    s_reads = 0;
    // For 999 tries the first 1998 reads toggle, so reads 1999 and 2000 agree and the last try
    // succeeds. For 1000 tries all 2000 reads toggle and the poll fails. Either way 2000 reads are
    // made.
    s_togglingReads = 2 * tries;
    EXPECT_EQ(_HwqParallelFlashPollToggle(adapter_),
              tries < 1000 ? HWQ_SUCCESS : HWQ_FLASH_WRITE_FAILED)
        << tries;
    EXPECT_EQ(s_reads, 2000u) << tries;
  }
}

// A parallel part that never takes a byte: each algorithm gives up at its own counts. Byte 0
// answers the toggle poll (bit 6 toggling on every read while `toggling`); every byte reads 0.
struct StubbornPart {
  std::map<uint32_t, uint64_t> reads;  // by offset
  // Offset and value of each write in the order sent, so a test can count one particular command
  // byte.
  std::vector<std::pair<uint32_t, uint8_t>> writes;
  bool toggling = false;
};
// Global because the slot functions cannot capture. The test resets it before each algorithm, or
// counts from the one before would add up.
StubbornPart g_stubborn;

TEST_F(ParallelFlash, ProgrammingGivesUpAtItsCounts) {
  adapter_->Operations.ReadFlash8 = +[](HWQ_ADAPTER_HANDLE, uint32_t offset, uint8_t* value) {
    // Reads are numbered per offset, so the toggling of byte 0 depends only on how often byte 0
    // was read, whatever other bytes are read in between.
    const uint64_t n = ++g_stubborn.reads[offset];
    *value = offset == 0 && g_stubborn.toggling && (n & 1) != 0 ? 0x40 : 0x00;
    return HWQ_SUCCESS;
  };
  adapter_->Operations.WriteFlash8 = +[](HWQ_ADAPTER_HANDLE, uint32_t offset, uint8_t value) {
    g_stubborn.writes.push_back({offset, value});
    return HWQ_SUCCESS;
  };
  // Without the driver connection the microsecond delays between the reads cost nothing.
  hwqtest::DisconnectLibrary();

  // Command-verify: 25 program attempts (set-up 0x40, the byte, verify 0xC0) for the byte.
  g_stubborn = {};
  const uint8_t one[] = {0x5A};
  EXPECT_EQ(_HwqParallelFlashProgram(adapter_, one, 1, HWQ_PARALLEL_COMMAND_VERIFY, 0, nullptr),
            HWQ_FLASH_WRITE_FAILED);
  EXPECT_EQ(std::count(g_stubborn.writes.begin(), g_stubborn.writes.end(),
                       std::pair<uint32_t, uint8_t>{0, 0xC0}),
            25);
  // Each attempt reads the byte back once. It reads 0 instead of 0x5A, so none of the 25 is
  // accepted.
  EXPECT_EQ(g_stubborn.reads[0], 25u);

  // JEDEC byte: 200 toggle polls of 1000 tries (two reads each) that never settle, then 25
  // read-backs of the byte.
  g_stubborn = {};
  g_stubborn.toggling = true;
  // The leading 0xFF needs no programming and is skipped, which puts the programmed byte at offset
  // 1. Its read-backs are then counted apart from the toggle polls, which read byte 0.
  const uint8_t two[] = {0xFF, 0x5A};
  EXPECT_EQ(_HwqParallelFlashProgram(adapter_, two, 2, HWQ_PARALLEL_JEDEC_BYTE, 0, nullptr),
            HWQ_FLASH_WRITE_FAILED);
  EXPECT_EQ(g_stubborn.reads[0], 200u * 1000 * 2);
  EXPECT_EQ(g_stubborn.reads[1], 25u);

  // JEDEC page: 100 toggle polls, then 10 verification passes of the page.
  g_stubborn = {};
  g_stubborn.toggling = true;
  const uint8_t page[] = {0x5A};
  EXPECT_EQ(_HwqParallelFlashProgram(adapter_, page, 1, HWQ_PARALLEL_JEDEC_PAGE, 128, nullptr),
            HWQ_FLASH_WRITE_FAILED);
  // Here the programmed byte is byte 0 itself, so both kinds of read land in one counter: 200000
  // from the toggle polls plus one for each of the 10 verification passes.
  EXPECT_EQ(g_stubborn.reads[0], 100u * 1000 * 2 + 10);
  // Restores the connection for the tests that follow. The checks since it was cut are all EXPECT,
  // not ASSERT, so a failure among them does not skip this line.
  hwqtest::ConnectLibrary();
}

TEST_F(ParallelFlash, JedecByteFamilySkipsErasedBytes) {
  Part({.size = 0x8000, .manufacturer = 0xBF, .device = 0xD5}, 0xBFD5);
  std::vector<uint8_t> blank(0x400, 0xFF);
  EXPECT_EQ(HwqGenericWriteFlashImageEx(adapter_, blank.data(), 0x400, 2, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(parallel_->Stats().program_commands, 0u);

  // Some bytes must not be blank, because a flash that is already erased is not erased again and
  // the erase count below would be zero.
  parallel_->Load(0, std::vector<uint8_t>(0x100, 0x00));
  std::vector<uint8_t> image = Pattern(0x200);
  // Guarantees at least one byte to skip, so the expected count below, 0x200 less the 0xFF bytes
  // of the image, really tests the skipping.
  image[5] = 0xFF;
  EXPECT_EQ(HwqGenericWriteFlashImage(adapter_, image.data(), 0x200, RecordProgress), HWQ_SUCCESS);
  EXPECT_EQ(parallel_->Stats().chip_erases, 1u);
  EXPECT_EQ(parallel_->Stats().program_commands, 0x200u - Count(image, 0xFF));
  EXPECT_EQ(Slice(0, 0x200), image);
  EXPECT_EQ(Progress(), (std::vector<uint64_t>{0, 100}));
}

TEST_F(ParallelFlash, JedecPageFamilyProgramsWholePages) {
  Part({.family = sim::ParallelFlashFamily::kJedecPage,
        .size = 0x8000,
        .manufacturer = 0x1F,
        .device = 0x35,
        .page_size = 128},
       0x1F35);
  std::vector<uint8_t> image = Pattern(0x1A0);
  EXPECT_EQ(HwqGenericWriteFlashImageEx(adapter_, image.data(), 0x1A0, 2, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(Slice(0, 0x1A0), image);
  // 0x1A0 is 416 bytes: three full pages of 128 and a last one with 32 bytes, which still takes a
  // program command of its own.
  EXPECT_EQ(parallel_->Stats().program_commands, 4u);
}

TEST_F(ParallelFlash, CommandVerifyFamilyProgramsAndErases) {
  Part({.family = sim::ParallelFlashFamily::kCommandVerify,
        .size = 0x1000,
        .manufacturer = 0x89,
        .device = 0xB4},
       0x89B4);
  parallel_->Load(0, std::vector<uint8_t>(0x1000, 0x00));
  std::vector<uint8_t> image = Pattern(0x100);
  EXPECT_EQ(HwqGenericWriteFlashImage(adapter_, image.data(), 0x100, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(Slice(0, 0x100), image);
  EXPECT_EQ(Count(Slice(0x100, 0xF00), 0xFF), 0xF00);

  // An erase that does not take fails every verification pass.
  Part({.family = sim::ParallelFlashFamily::kCommandVerify, .size = 0x1000, .erase_works = false},
       0x89B4);
  // One byte that is not blank is enough to make the erase necessary. It stays 0x00 after every
  // chip erase, so all ten attempts are used up before the call fails.
  parallel_->Load(0x10, {0x00});
  EXPECT_EQ(HwqParallelEraseFlashImage(adapter_), HWQ_IO_FAILURE);
  EXPECT_EQ(parallel_->Stats().chip_erases, 10u);
}

TEST_F(ParallelFlash, ErasedFlashIsNotErasedAgainAndRegionsCannotBeErased) {
  Part({.size = 0x8000}, 0xBFD5);
  EXPECT_EQ(HwqParallelEraseFlashImage(adapter_), HWQ_SUCCESS);
  EXPECT_EQ(parallel_->Stats().chip_erases, 0u);
  // These parts are only erased whole, so a region erase is refused, and the status for that is
  // the timeout one.
  EXPECT_EQ(HwqParallelEraseFlashRegion(adapter_, 0, 0x1000), HWQ_TIMEOUT_ERROR);
}

// ---- Shared image and NVM modules
// ----------------------------------------------------------------

struct ModuleCalls {
  std::vector<uint32_t> updated;
  std::vector<uint16_t> eepromWords;
  // 0xEE is neither 0 nor 1, so a flag that the EEPROM slot never delivered cannot be mistaken for
  // one that it did.
  uint8_t keep = 0xEE;
  uint8_t keepPointers = 0xEE;
};
ModuleCalls g_modules;

// Replaces the module operations with recording stubs, so these tests check which modules the
// generic code visits, in what order and with which data, without a simulated part behind them.
class ModuleFlash : public Flash {
 protected:
  void SetUp() override {
    Flash::SetUp();
    g_modules = {};
    adapter_->FlashInfo.FlashId = 0xFAFA;
    adapter_->FlashInfo.UsableSize = 0x100000;
    adapter_->FlashInfo.PhysicalSize = 0x100000;
    adapter_->EepromInfo.Kind = 2;
    adapter_->EepromInfo.SizeInWords = 0x800;
    AdapterOperationTable& ops = adapter_->Operations;
    ops.IsFlashModuleSupported = +[](HWQ_ADAPTER_HANDLE, uint32_t module) {
      return module == 0 || module == 1 || module == 2 || module == 7;
    };
    ops.GetModuleFromComboImage = +[](HWQ_ADAPTER_HANDLE, uint32_t module, uint8_t* image, uint32_t,
                                      uint8_t** start, uint32_t* size) {
      // Module 2 counts as supported but has no data in the image, which sets up the empty-region
      // path. The others lie at module * 0x1000 and are 0x100 bytes long.
      if (module == 2) return HWQ_FLASH_REGION_EMPTY;
      *start = image + module * 0x1000;
      *size = 0x100;
      return HWQ_SUCCESS;
    };
    ops.UpdateFlashModule = +[](HWQ_ADAPTER_HANDLE, uint32_t module, uint8_t*, uint32_t) {
      g_modules.updated.push_back(module);
      return HWQ_SUCCESS;
    };
    ops.WriteSharedEepromImage = +[](HWQ_ADAPTER_HANDLE, uint16_t* words, uint32_t count,
                                     uint8_t keep, uint8_t keepPointers, uint16_t*) {
      g_modules.eepromWords.assign(words, words + count);
      g_modules.keep = keep;
      g_modules.keepPointers = keepPointers;
      return HWQ_SUCCESS;
    };
    ops.UpdateManageabilityChecksum = +[](HWQ_ADAPTER_HANDLE, uint16_t* image, uint32_t, uint8_t) {
      // A recognisable first word shows whether the checksum update ran before the words were
      // written, and whether its result reached the caller's image.
      image[0] = 0xBEEF;
      return HWQ_SUCCESS;
    };
  }
};

TEST_F(ModuleFlash, SharedImageIsWrittenModuleByModule) {
  std::vector<uint8_t> image(0x100000, 0x00);
  // Stored low byte first, these two bytes must arrive at the EEPROM slot as word 1 with the value
  // 0x1234.
  image[2] = 0x34;
  image[3] = 0x12;
  // Module 2 is missing from the image: the shared write stops there.
  EXPECT_EQ(HwqGenericWriteSharedFlashImageEx(adapter_, image.data(), 0x100000, 0, RecordProgress),
            HWQ_FLASH_REGION_EMPTY);
  // Withdrawing support for module 2 lets the same image be written to the end.
  adapter_->Operations.IsFlashModuleSupported = +[](HWQ_ADAPTER_HANDLE, uint32_t module) {
    return module == 0 || module == 1 || module == 7;
  };
  g_modules = {};
  // The failed call may have recorded progress too, so the list is emptied before the run whose
  // values are checked.
  Progress().clear();
  EXPECT_EQ(HwqGenericWriteSharedFlashImageEx(adapter_, image.data(), 0x100000, 2, RecordProgress),
            HWQ_SUCCESS);
  EXPECT_EQ(image[0], 0xEF) << "the updated checksum is copied back into the image";
  EXPECT_EQ(image[1], 0xBE);
  // Module 0 goes through the EEPROM slot, while the other supported modules go through
  // UpdateFlashModule in ascending order.
  EXPECT_EQ(g_modules.updated, (std::vector<uint32_t>{1, 7}));
  // The module's 0x100 bytes are handed over as 0x80 words of 16 bits.
  ASSERT_EQ(g_modules.eepromWords.size(), 0x80u);
  EXPECT_EQ(g_modules.eepromWords[0], 0xBEEF);
  EXPECT_EQ(g_modules.eepromWords[1], 0x1234);
  EXPECT_EQ(g_modules.keep, 1);
  EXPECT_EQ(g_modules.keepPointers, 1);
  // Three modules are written, so the steps are 0/3, 1/3, 2/3 and 3/3 in whole percent.
  EXPECT_EQ(Progress(), (std::vector<uint64_t>{0, 33, 66, 100}));

  g_modules = {};
  EXPECT_EQ(HwqGenericWriteSharedFlashImageEx(adapter_, image.data(), 0x100000, 4, nullptr),
            HWQ_SUCCESS);
  EXPECT_EQ(g_modules.updated, std::vector<uint32_t>{1}) << "module 7 left untouched";
}

TEST_F(ModuleFlash, SharedImageRefusals) {
  std::vector<uint8_t> image(0x100001, 0x00);
  // The image must match the 0x100000-byte flash exactly: one byte less is refused just like one
  // byte more.
  EXPECT_EQ(HwqGenericWriteSharedFlashImage(adapter_, image.data(), 0xFFFFF, nullptr),
            HWQ_FLASH_BAD_IMAGE);
  EXPECT_EQ(HwqGenericWriteSharedFlashImage(adapter_, image.data(), 0x100001, nullptr),
            HWQ_FLASH_BAD_IMAGE);
  EXPECT_EQ(HwqGenericWriteSharedFlashImage(adapter_, nullptr, 0x100000, nullptr),
            HWQ_INVALID_PARAMETER);
  adapter_->EepromInfo.Kind = 1;
  EXPECT_EQ(HwqGenericWriteSharedFlashImage(adapter_, image.data(), 0x100000, nullptr),
            HWQ_NOT_IMPLEMENTED);
  EXPECT_TRUE(g_modules.updated.empty());
  // The checksum update would have put 0xEF here, so a zero shows that a refused call leaves the
  // caller's image alone.
  EXPECT_EQ(image[0], 0x00);
}

TEST_F(ModuleFlash, NvmVerificationSkipsMissingModulesAndReportsTheFirstDifference) {
  AdapterOperationTable& ops = adapter_->Operations;
  ops.GetFlashModuleSize = +[](HWQ_ADAPTER_HANDLE, uint32_t, uint32_t* size) {
    *size = 0x100;
    return HWQ_SUCCESS;
  };
  ops.ReadFlashModule =
      +[](HWQ_ADAPTER_HANDLE, uint32_t module, uint32_t, uint8_t* buffer, uint32_t count) {
        // The stored data depends on the module number, so reading the wrong module or starting at
        // the wrong offset would show up as a difference.
        for (uint32_t i = 0; i < count; ++i) buffer[i] = static_cast<uint8_t>(module + i);
        return HWQ_SUCCESS;
      };
  std::vector<uint8_t> image(0x8000, 0x00);
  // Only modules 1 and 7 get matching data. Module 0 is left at zero while the read slot would
  // return 1 at its offset 1, so the success below also shows that module 0 is not compared here.
  for (uint32_t module : {1u, 7u}) {
    for (uint32_t i = 0; i < 0x100; ++i)
      image[module * 0x1000 + i] = static_cast<uint8_t>(module + i);
  }
  uint32_t module = 99;
  uint32_t offset = 99;
  EXPECT_EQ(HwqGenericVerifyNvm(adapter_, image.data(), 0x8000, &module, &offset, RecordProgress),
            HWQ_SUCCESS);
  EXPECT_TRUE(hwqtest::Printed("HwqGenericVerifyNvm: Warning 0xC86A2036 - Module 2 is empty\n"));
  // The outputs are written only when a difference is found; after a success they keep what the
  // caller put in.
  EXPECT_EQ(module, 99u);
  // Modules 1, 2 and 7 make up the total of three. Module 1 gives 33, the empty module 2 reports
  // nothing, and module 7 gives 100.
  EXPECT_EQ(Progress(), (std::vector<uint64_t>{33, 100}));

  image[7 * 0x1000 + 0x42] ^= 1;
  EXPECT_EQ(HwqGenericVerifyNvm(adapter_, image.data(), 0x8000, &module, &offset, nullptr),
            HWQ_FLASH_BAD_IMAGE);
  EXPECT_EQ(module, 7u);
  // The offset counts from the start of the module, not from the start of the image.
  EXPECT_EQ(offset, 0x42u);
  EXPECT_TRUE(
      hwqtest::Printed("HwqGenericVerifyNvm: Error 0xC86A2010 - module 7 verification "
                       "failed on offset 0x42\n"));

  // The stored module is now shorter than the 0x100 bytes in the image. A size mismatch fails the
  // verification by itself, with a message of its own.
  ops.GetFlashModuleSize = +[](HWQ_ADAPTER_HANDLE, uint32_t, uint32_t* size) {
    *size = 0x80;
    return HWQ_SUCCESS;
  };
  EXPECT_EQ(HwqGenericVerifyNvm(adapter_, image.data(), 0x8000, &module, &offset, nullptr),
            HWQ_FLASH_BAD_IMAGE);
  EXPECT_TRUE(hwqtest::Printed("module from NVM and image have different size\n"));
}

// ---- Image verification
// --------------------------------------------------------------------------

class VerifyFlash : public Flash {
 protected:
  void SetUp() override {
    Flash::SetUp();
    SerialPart();
    image_ = Pattern(3000);
    part_->Load(0, image_);
    MapWindow(3000);
    adapter_->Operations.ReadFlash8 = &HwqMemReadFlash8;
  }
  // The part holds a copy of this from SetUp, so changing a byte here afterwards creates a
  // difference from the flash.
  std::vector<uint8_t> image_;
};

TEST_F(VerifyFlash, MatchingImageReportsProgressEvery1000Bytes) {
  uint32_t failing = 0xFFFF;
  EXPECT_EQ(HwqGenericVerifyFlash(adapter_, 0, image_.data(), 3000, &failing, RecordProgress),
            HWQ_SUCCESS);
  // Reports come at bytes 0, 1000 and 2000, that is 0, 33 and 66 percent, and a final 100 follows
  // at the end.
  EXPECT_EQ(Progress(), (std::vector<uint64_t>{0, 33, 66, 100}));
  EXPECT_EQ(failing, 0xFFFFu);
}

TEST_F(VerifyFlash, ImageLongerThanTheDeviceIsRefusedBeforeAnyRead) {
  std::vector<uint8_t> big(0x10001, 0xFF);
  adapter_->Operations.ReadFlash8 = +[](HWQ_ADAPTER_HANDLE, uint32_t, uint8_t*) {
    ADD_FAILURE() << "no flash byte may be read";
    return HWQ_SUCCESS;
  };
  EXPECT_EQ(HwqGenericVerifyFlash(adapter_, 0, big.data(), 0x10001, nullptr, nullptr),
            HWQ_FLASH_TOO_SMALL);
}

TEST_F(VerifyFlash, DifferencesAndReadFailuresGiveTheirOffset) {
  uint32_t failing = 0;
  image_[1234] ^= 0x80;
  EXPECT_EQ(HwqGenericVerifyFlash(adapter_, 0, image_.data(), 3000, &failing, nullptr),
            HWQ_FLASH_BAD_IMAGE);
  EXPECT_EQ(failing, 1234u);
  // Bytes before the start (the family's skip plus the caller's offset) are not compared.
  adapter_->Operations.GetFlashImageStartOffset = +[](HWQ_ADAPTER_HANDLE, uint32_t* skip) {
    *skip += 1000;
    return HWQ_SUCCESS;
  };
  // Comparison starts at 1000 + 235 = 1235, one byte past the changed byte 1234, so the image
  // passes.
  EXPECT_EQ(HwqGenericVerifyFlash(adapter_, 235, image_.data(), 3000, &failing, nullptr),
            HWQ_SUCCESS);
  // Fails the read at one offset and passes the others on. The lambda cannot capture, so it
  // reaches the adapter through the current fixture.
  adapter_->Operations.ReadFlash8 = +[](HWQ_ADAPTER_HANDLE, uint32_t offset, uint8_t* value) {
    *value = 0;
    return offset == 2500 ? HWQ_TIMEOUT_ERROR
                          : HwqMemReadFlash8(hwqtest::flash::Current()->adapter(), offset, value);
  };
  // Flipping the same bit again repairs the byte. The start is now 1000, so byte 1234 is compared
  // again and would otherwise fail before offset 2500 is reached.
  image_[1234] ^= 0x80;
  EXPECT_EQ(HwqGenericVerifyFlash(adapter_, 0, image_.data(), 3000, &failing, nullptr),
            HWQ_FLASH_READ_FAILED);
  EXPECT_EQ(failing, 2500u);
}

TEST_F(VerifyFlash, BytesBeyondTheReadableSizeAreReadOverTheSerialBus) {
  std::vector<uint8_t> image = Pattern(3300);
  part_->Load(0, image);
  uint32_t failing = 0;
  // The first 3000 bytes come through the window and the last 300 over the serial bus.
  EXPECT_EQ(HwqGenericVerifyFlash(adapter_, 0, image.data(), 3300, &failing, RecordProgress),
            HWQ_SUCCESS);
  ASSERT_FALSE(Progress().empty());
  EXPECT_EQ(Progress().back(), 100u);
  image[3210] ^= 1;
  EXPECT_EQ(HwqGenericVerifyFlash(adapter_, 0, image.data(), 3300, &failing, nullptr),
            HWQ_FLASH_BAD_IMAGE);
  // The offset counts from the start of the image although the byte was read in the serial part,
  // 210 bytes past the window.
  EXPECT_EQ(failing, 3210u);
  InstallOwnershipSlots();
  // The serial part needs ownership, and its acquire fails. That status is returned as it is, and
  // ahead of the difference still present at byte 3210, because the serial bytes are never read.
  ownershipFailuresAfter = 0;
  EXPECT_EQ(HwqGenericVerifyFlash(adapter_, 0, image.data(), 3300, &failing, nullptr),
            HWQ_TIMEOUT_ERROR);
}

}  // namespace
