// The switch's SPI flash on the card: JEDEC detection (a part of 528-byte pages with its
// power-of-two command, 256-byte pages for manufacturer 0xEF), the lock with the held registers
// saved and restored, single reads and writes, region erase, page and burst programming, the
// image read, the tracking id, the NVM version text and verification.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "switch_card_rig.h"

namespace switchcard {
namespace {

// Each test picks its flash part with UseFlash or UseFlashTaking before opening the adapter,
// because the part is identified during the open. Part() and Global() then reach into the
// simulated card to plant data and inspect registers behind the driver's back.
class CardFlashTest : public SwitchCardTest {
 protected:
  void UseFlash(const std::string& part) {
    UseCard(
        [part](simtest::PciFunction& pf, simtest::PciFunction&) { pf.Set("flash_part", part); });
  }
  // The card's SPI engine or flash part finishing on the given poll.
  void UseFlashTaking(const std::string& part, const std::string& complete_after) {
    UseCard([part, complete_after](simtest::PciFunction& pf, simtest::PciFunction&) {
      pf.Set("flash_part", part).Set("complete_after", complete_after);
    });
  }
  sim::SerialFlashPart& Part() { return *Function(kPfAt).Card().Flash(); }
  sim::RegisterFile& Global() { return Function(kPfAt).Card().Global(); }
  // Neighbouring bytes differ by 7, and each block of 256 starts one higher than the last, so
  // bytes shifted or pages swapped within a short image show up. Seed 3 gives 3, 10, 17.
  static std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return bytes;
  }
};

TEST_F(CardFlashTest, BurstPartDetectedWith256BytePages) {
  UseFlash("winbond");
  HWQ_ADAPTER_HANDLE pf = OpenOk(kFlash);
  EXPECT_EQ(pf->FlashInfo.FlashId, 0xEF40);
  EXPECT_EQ(pf->FlashInfo.PhysicalSize, 1u << 22);
  EXPECT_EQ(pf->FlashInfo.PartInfo.SmallSectorSize, 256u);
  // The chip holds 4 MB, yet the driver reports 1 MB.
  uint32_t size = 0;
  EXPECT_EQ(HwqGetFlashSize(pf, &size), HWQ_SUCCESS);
  EXPECT_EQ(size, 0x100000u) << "the reported size whatever the chip";
  uint16_t id = 0;
  EXPECT_EQ(HwqGetFlashId(pf, &id), HWQ_SUCCESS);
  EXPECT_EQ(id, 0xEF40);
  // Registers are numbered in 32-bit words while Peek takes a byte offset, hence the factor 4. Bit
  // 0 of register 0x800 is the lock.
  EXPECT_EQ(Global().Peek(0x800 * 4) & 1, 0u) << "the lock is given back";
}

TEST_F(CardFlashTest, PartOf528BytePagesGetsThePowerOfTwoCommand) {
  UseFlash("dataflash");
  HWQ_ADAPTER_HANDLE pf = OpenOk(kFlash);
  EXPECT_EQ(pf->FlashInfo.FlashId, 0x1F27);
  EXPECT_EQ(pf->FlashInfo.PhysicalSize, 4u << 20) << "2^(7 - 2) x 0x20000";
  EXPECT_EQ(pf->FlashInfo.PartInfo.SmallSectorSize, 528u);
  // The driver has sent the command, but the part keeps its 528-byte pages for now, so the driver
  // must go on addressing it that way.
  EXPECT_TRUE(Part().PowerOfTwoPending());
  EXPECT_EQ(Part().PageSize(), 528u) << "until a power cycle";
  EXPECT_TRUE(hwqtest::Printed("POWER CYCLE IS REQUIRED FOR FURTHER OPERATION."));
  // Reads translate offsets to page and byte.
  Part().Load(528 + 4, {0xAB, 0xCD});
  uint16_t value = 0;
  // Offset 532 is byte 4 of page 1. A driver that took the pages for 512 bytes would look at byte
  // 20 instead.
  ASSERT_EQ(HwqReadFlash16(pf, 528 + 4, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0xCDAB);
}

TEST_F(CardFlashTest, JedecAnswersThatMeanNoPart) {
  // A bus stuck low and a bus stuck high both have to count as no flash. The open still succeeds;
  // it is the size query that returns an error.
  for (uint32_t answer : {0u, 0xFFFFFFFFu}) {
    UseFlash("winbond");
    Function(kPfAt).Card().SetJedecOverride(answer);
    HWQ_ADAPTER_HANDLE pf = OpenOk(kFlash);
    EXPECT_EQ(pf->FlashInfo.FlashId, 0) << std::hex << answer;
    uint32_t size = 0;
    EXPECT_EQ(HwqGetFlashSize(pf, &size), 0xC86A200Du);
    // Released in each round so that the next answer meets a fresh adapter and a fresh detection.
    Release(pf);
  }
}

TEST_F(CardFlashTest, LockSavesAndRestoresTheHeldRegisters) {
  UseFlash("winbond");
  HWQ_ADAPTER_HANDLE pf = OpenOk(kFlash);
  ASSERT_EQ(HwqAcquireFlashOwnership(pf, 1), HWQ_SUCCESS);
  EXPECT_EQ(Global().Peek(0x800 * 4) & 1, 1u);
  // While the lock is held both registers read all ones. Their former contents are kept in one
  // 64-bit value, with 0x443 in the upper half and 0x442 in the lower, and must come back on
  // release.
  EXPECT_EQ(Global().Peek(0x442 * 4), 0xFFFFFFFFu);
  EXPECT_EQ(Global().Peek(0x443 * 4), 0xFFFFFFFFu);
  EXPECT_EQ(PelstContext(pf)->SavedFlashLock, 0x0000BEEF0000F00Dull);
  ASSERT_EQ(HwqReleaseFlashOwnership(pf), HWQ_SUCCESS);
  EXPECT_EQ(Global().Peek(0x442 * 4), 0xF00Du);
  EXPECT_EQ(Global().Peek(0x443 * 4), 0xBEEFu);
  EXPECT_EQ(Global().Peek(0x800 * 4) & 1, 0u);
}

TEST_F(CardFlashTest, LockHeldForGoodTimesOut) {
  UseFlash("winbond");
  HWQ_ADAPTER_HANDLE pf = OpenOk(kFlash);
  Function(kPfAt).Card().SetLockHeldForGood(true);
  hwqtest::Driver().ClearRequests();
  EXPECT_EQ(HwqAcquireFlashOwnership(pf, 1), 0xC86A0004u);
  int waits = 0;
  for (uint32_t ms : hwqtest::DelaysMs()) waits += ms == 800 ? 1 : 0;
  // Ten waits of 800 ms make about eight seconds before the driver gives up.
  EXPECT_EQ(waits, 10);
  uint32_t value = 0;
  EXPECT_EQ(HwqReadFlash32(pf, 0, &value), 0xC86A0004u)
      << "a read that cannot take the flash fails";
}

TEST_F(CardFlashTest, SingleReadsAndWritesAreLittleEndian) {
  UseFlash("winbond");
  HWQ_ADAPTER_HANDLE pf = OpenOk(kFlash);
  // The byte at the lowest offset is the least significant: 12 34 reads as 0x3412, and all four
  // bytes as 0x78563412.
  Part().Load(0, {0x12, 0x34, 0x56, 0x78});
  uint16_t half = 0;
  ASSERT_EQ(HwqReadFlash16(pf, 0, &half), HWQ_SUCCESS);
  EXPECT_EQ(half, 0x3412);
  uint32_t word = 0;
  ASSERT_EQ(HwqReadFlash32(pf, 0, &word), HWQ_SUCCESS);
  EXPECT_EQ(word, 0x78563412u);
  ASSERT_EQ(HwqWriteETrackId(pf, 0x800012AB), HWQ_SUCCESS);
  const std::vector<uint8_t> bytes = Part().Contents();
  // The tracking id lies at bytes 84 to 87, lowest byte first, so 0x800012AB starts with 0xAB and
  // ends with 0x80.
  EXPECT_EQ(bytes[84], 0xAB);
  EXPECT_EQ(bytes[87], 0x80);
  uint32_t etrack = 0;
  ASSERT_EQ(HwqReadETrackId(pf, &etrack), HWQ_SUCCESS);
  EXPECT_EQ(etrack, 0x800012ABu);
  // The text takes bytes 6 and 7 as hexadecimal digits and then byte 5: 0x12, 0x34 and 0x05 give
  // 12.34.5.
  Part().Load(4, {0x00, 0x05, 0x12, 0x34});
  char text[32] = {};
  ASSERT_EQ(HwqGetNvmVersionString(pf, text), HWQ_SUCCESS);
  EXPECT_STREQ(text, "12.34.5");
  uint32_t parameter = 0;
  ASSERT_EQ(_HwqGetPrivateParameter(pf, &parameter), HWQ_SUCCESS);
  EXPECT_EQ(parameter, 84u);
}

// A single read ends its transaction with the read's control word (interface enabled, clock
// bits as the read wrote them: none) and the end bit, whatever data came back.
TEST_F(CardFlashTest, SingleReadEndsWithItsOwnControlWord) {
  UseFlash("winbond");
  HWQ_ADAPTER_HANDLE pf = OpenOk(kFlash);
  constexpr uint64_t kControl = 0xC29 * 4, kReceive = 0xC27 * 4;
  // The patterns vary in their data, the last byte above all, so a driver that let received data
  // leak into the closing control write would fail on at least one of them.
  for (const std::vector<uint8_t>& bytes :
       {std::vector<uint8_t>{0x12, 0x34, 0x56, 0x7F}, std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF},
        std::vector<uint8_t>{0x00, 0x00, 0x07, 0xFF}}) {
    Part().Load(0x40, bytes);
    for (unsigned width : {1u, 2u, 4u}) {
      SCOPED_TRACE(::testing::Message() << "byte " << unsigned{bytes[3]} << " width " << width);
      // Logging is on just for the read under test, so the accesses of other steps do not get into
      // the search.
      Global().EnableLog(true);
      Global().ClearLog();
      uint8_t byte = 0;
      uint16_t half = 0;
      uint32_t word = 0;
      const HWQ_STATUS status = width == 1   ? HwqReadFlash8(pf, 0x40, &byte)
                                : width == 2 ? HwqReadFlash16(pf, 0x40, &half)
                                             : HwqReadFlash32(pf, 0x40, &word);
      ASSERT_EQ(status, HWQ_SUCCESS);
      const std::vector<sim::RegisterAccess> log = Global().Log();
      Global().EnableLog(false);
      // The closing write is the first write to the control register after the first read of the
      // receive register; earlier control writes belong to starting the transfer.
      auto received = std::find_if(log.begin(), log.end(), [](const sim::RegisterAccess& a) {
        return !a.write && a.offset == kReceive;
      });
      ASSERT_NE(received, log.end());
      auto end = std::find_if(received, log.end(), [](const sim::RegisterAccess& a) {
        return a.write && a.offset == kControl;
      });
      ASSERT_NE(end, log.end());
      EXPECT_EQ(end->value, 0x4400u);
    }
  }
}

TEST_F(CardFlashTest, TrackingIdReadThatFails) {
  UseFlash("winbond");
  HWQ_ADAPTER_HANDLE pf = OpenOk(kFlash);
  Function(kPfAt).Card().SetLockHeldForGood(true);
  uint32_t etrack = 0;
  EXPECT_NE(HwqReadETrackId(pf, &etrack), HWQ_SUCCESS);
  // A failed read has to overwrite the caller's 0 with this marker, so the value cannot be taken
  // for a real id of zero.
  EXPECT_EQ(etrack, 0xDEADBEAFu);
}

TEST_F(CardFlashTest, RegionEraseByWholeSectors) {
  UseFlash("winbond");
  HWQ_ADAPTER_HANDLE pf = OpenOk(kFlash);
  // Filled with zeros so that erased bytes, which read 0xFF, stand out.
  Part().Fill(0x00);
  // Sixteen bytes from 0x1234 lie inside one 4 KB sector, so 0x1000 to 0x1FFF is erased and the
  // bytes on either side must survive.
  ASSERT_EQ(HwqEraseFlashRegion(pf, 0x1234, 0x10), HWQ_SUCCESS);
  const std::vector<uint8_t> bytes = Part().Contents();
  EXPECT_EQ(bytes[0x0FFF], 0x00);
  EXPECT_EQ(bytes[0x1000], 0xFF);
  EXPECT_EQ(bytes[0x1FFF], 0xFF);
  EXPECT_EQ(bytes[0x2000], 0x00);
  EXPECT_EQ(HwqEraseFlashRegion(pf, 0xFF000, 0x2000), HWQ_INVALID_PARAMETER)
      << "0x101000 passes 0x100000";
}

TEST_F(CardFlashTest, BurstProgrammingReadBackAndVerify) {
  UseFlash("winbond");
  HWQ_ADAPTER_HANDLE pf = OpenOk(kFlash);
  // The old zeros prove that the write erases first: past the image the sector must read 0xFF.
  Part().Fill(0x00);
  std::vector<uint8_t> image = Pattern(3000, 0x11);
  ASSERT_EQ(
      HwqWriteFlashRegion(pf, image.data(), static_cast<uint32_t>(image.size()), 0x3000, nullptr),
      HWQ_SUCCESS);
  const std::vector<uint8_t> bytes = Part().Contents();
  EXPECT_TRUE(std::equal(image.begin(), image.end(), bytes.begin() + 0x3000));
  // The image ends at 0x3BB7, in the middle of the sector that starts at 0x3000.
  EXPECT_EQ(bytes[0x3000 + 3000], 0xFF) << "the rest of the erased sector";
  EXPECT_EQ(bytes[0x2FFF], 0x00);
  uint32_t difference = 0;
  std::vector<uint8_t> whole(bytes.begin(), bytes.begin() + 0x100000);
  // The range of 0x4000 bytes ends with the sector just written, so both untouched and programmed
  // flash are compared.
  EXPECT_EQ(HwqVerifyFlash(pf, 0, whole.data(), 0x4000, &difference, nullptr), HWQ_SUCCESS);
  // A single changed bit must be found, and its exact offset reported.
  whole[0x3005] ^= 1;
  EXPECT_EQ(HwqVerifyFlash(pf, 0, whole.data(), 0x4000, &difference, nullptr), 0xC86A2010u);
  EXPECT_EQ(difference, 0x3005u);
  // The image read streams the whole reported size; a short buffer gets the length it needs.
  std::vector<uint8_t> read(0x100000);
  // The length goes both ways: the buffer's size in, the required size out when the buffer is too
  // short.
  uint32_t length = 100;
  EXPECT_EQ(HwqReadFlashImage(pf, read.data(), &length, nullptr), 0xC86A0002u);
  EXPECT_EQ(length, 0x100000u);
  Part().Fill(0xA5);
  Part().Load(0, Pattern(64, 3));
  length = 0x100000;
  // Only the start is checked: the rest streams the same way.
  ASSERT_EQ(HwqReadFlashImage(pf, read.data(), &length, nullptr), HWQ_SUCCESS);
  EXPECT_TRUE(std::equal(read.begin(), read.begin() + 64, Pattern(64, 3).begin()));
  EXPECT_EQ(read[0xFFFFF], 0xA5);
}

TEST_F(CardFlashTest, ImagesBeyondTheFlashAreRefused) {
  UseFlash("winbond");
  HWQ_ADAPTER_HANDLE pf = OpenOk(kFlash);
  std::vector<uint8_t> image(0x1000, 0x5A);
  // 0xFF800 + 0x1000 = 0x100800, which passes the reported 0x100000 although the chip itself is
  // larger.
  EXPECT_EQ(HwqWriteFlashRegion(pf, image.data(), 0x1000, 0xFF800, nullptr), 0xC86A2010u);
  EXPECT_EQ(HwqWriteFlashRegion(pf, nullptr, 0x1000, 0, nullptr), HWQ_INVALID_PARAMETER);
}

TEST_F(CardFlashTest, PageProgrammingFillsTheLastPage) {
  UseFlash("dataflash-512");
  HWQ_ADAPTER_HANDLE pf = OpenOk(kFlash);
  EXPECT_EQ(pf->FlashInfo.PartInfo.SmallSectorSize, 512u);
  Part().Fill(0x00);
  // 700 bytes take one full page of 512 and 188 bytes of a second; the remaining 324 bytes, up to
  // offset 1023, must read 0xFF.
  std::vector<uint8_t> image = Pattern(700, 0x40);
  ASSERT_EQ(HwqWriteFlashRegion(pf, image.data(), 700, 0x1000, nullptr), HWQ_SUCCESS);
  const std::vector<uint8_t> bytes = Part().Contents();
  EXPECT_TRUE(std::equal(image.begin(), image.end(), bytes.begin() + 0x1000));
  EXPECT_EQ(bytes[0x1000 + 700], 0xFF) << "filled with 0xFF to the page end";
  EXPECT_EQ(bytes[0x1000 + 1023], 0xFF);
}

}  // namespace
}  // namespace switchcard

namespace switchcard {
namespace {

// The limits of the flash path at their edge: the SPI engine's busy bit is polled 100 times, the
// part's status 100000 times (10 ms apart); done on the last poll passes, one poll later fails.
TEST_F(CardFlashTest, SpiEngineBusyBitIsPolled100Times) {
  struct Case {
    const char* setting;
    HWQ_STATUS expected;
  };
  // Each case builds a new card, so the poll setting of one does not carry over to the other.
  for (const Case& c : {Case{"spi 100", HWQ_SUCCESS}, Case{"spi 101", 0xC86A0004}}) {
    SCOPED_TRACE(c.setting);
    UseFlashTaking("winbond", c.setting);
    HWQ_ADAPTER_HANDLE pf = OpenOk(kFlash);
    // Lines printed before this point are discarded, so the busy message can come only from the
    // read under test.
    hwqtest::ClearDebugLines();
    Part().Load(0x10, {0x12, 0x34, 0x56, 0x78});
    uint32_t word = 0;
    EXPECT_EQ(HwqReadFlash32(pf, 0x10, &word), c.expected);
    if (c.expected == HWQ_SUCCESS) EXPECT_EQ(word, 0x78563412u);
    EXPECT_EQ(hwqtest::Printed("Busy bit still set!"), c.expected != HWQ_SUCCESS);
  }
}

TEST_F(CardFlashTest, FlashPartStatusIsPolled100000Times) {
  struct Case {
    const char* part;
    const char* setting;
    HWQ_STATUS expected;
  };
  // The third case runs the erase on a page-programmed part as well, with a short delay in place
  // of the limit.
  for (const Case& c :
       {Case{"winbond", "part 100000", HWQ_SUCCESS}, Case{"winbond", "part 100001", 0xC86A2011},
        Case{"dataflash-512", "part 3", HWQ_SUCCESS}}) {
    SCOPED_TRACE(::testing::Message() << c.part << " " << c.setting);
    UseFlashTaking(c.part, c.setting);
    HWQ_ADAPTER_HANDLE pf = OpenOk(kFlash);
    Part().Fill(0x00);
    hwqtest::ClearDebugLines();
    EXPECT_EQ(HwqEraseFlashImage(pf), c.expected);
    const std::vector<uint8_t> bytes = Part().Contents();
    // After a timeout the contents are left unchecked and only the message is expected; the lock
    // below must be free in both cases.
    if (c.expected == HWQ_SUCCESS) {
      EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; }));
    } else {
      EXPECT_TRUE(hwqtest::Printed("ERASE FAILED!"));
    }
    EXPECT_EQ(Global().Peek(0x800 * 4) & 1, 0u) << "the lock is given back";
  }
}

}  // namespace
}  // namespace switchcard
