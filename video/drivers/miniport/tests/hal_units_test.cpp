// The hardware layer's pure parts: the sticky status, the pixel clock synthesiser, the PINS
// block's fields, the ROM image scan and the head name's digit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hal.h"

namespace {

// Both ways into the sticky status are checked here: the pure merge by a table, then ChipRaise,
// which keeps the merged value in the state across calls.
TEST(HalStatus, MergeKeepsTheFirstFailureAndAnEarlierInformationalStatus) {
  struct Case {
    // Top bit set means failure, and the first one stays whatever the codes' sizes: 0x80302090 is
    // not displaced by 0xB0303065, nor the other way round. An informational code (0x4 or 0x5 on
    // top) gives way only to a failure, yet replaces a plain success value such as 0x1234.
    ULONG current, next, kept;
  } cases[] = {
      {0, 0x40302080, 0x40302080},          {0, 0xB0303065, 0xB0303065},
      {0x40302080, 0x5001A304, 0x40302080}, {0x40302080, 0, 0x40302080},
      {0x40302080, 0xB0303065, 0xB0303065}, {0x40302080, 0x80302090, 0x80302090},
      {0xB0303065, 0x80302090, 0xB0303065}, {0x80302090, 0xB0303065, 0x80302090},
      {0xB0303065, 0, 0xB0303065},          {0x00001234, 0x5001A304, 0x5001A304},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChipMergeStatus(c.current, c.next), c.kept) << std::hex << c.current << " " << c.next;
  VIDEO_PRIV_HAL_STATE state{};
  ChipRaise(&state, 0x40302080);
  ChipRaise(&state, 0x5001A304);
  EXPECT_EQ(state.Status, 0x40302080u);
  ChipRaise(&state, 0xB0303065);
  ChipRaise(&state, 0x80302090);
  EXPECT_EQ(state.Status, 0xB0303065u);
}

TEST(HalSlots, UnfilledSlotRaisesOnceAndWrappersStartClean) {
  VIDEO_PRIV_HAL_STATE state{};
  // The zeroed state has null slots, so each is filled before a wrapper calls through it. The
  // filler raises 0xB0303065, which is how the checks below tell that a call reached its slot.
  for (auto& slot : state.Slots) slot = reinterpret_cast<VIDEO_PRIV_HAL_SLOT>(ChipSlotNotProvided);
  EXPECT_EQ(ChipSetMode(&state, nullptr), 0xB0303065u);
  state.Status = 0x80302090;
  // ChipCallSlot does not clear the status first, so the filler's 0xB0303065 is merged into
  // 0x80302090 and loses. ChipRestoreVga does clear it, and the filler's code comes through.
  EXPECT_EQ(ChipCallSlot(&state, kSlotSetMode), 0x80302090u) << "a failure already there stays";
  EXPECT_EQ(ChipRestoreVga(&state), 0xB0303065u) << "the wrapper cleared the earlier failure";
  // Without a TV encoder each TV operation raises its own code; the status query answers 0.
  EXPECT_EQ(ChipTvOperation(&state, kSlotTvPowerOff, 0), 0xA0608060u);
  EXPECT_EQ(ChipTvOperation(&state, kSlotTvSetStandard, 0), 0xA060A060u);
  EXPECT_EQ(ChipTvGetStatus(&state, 0), 0u);
  // Power: a restore before any save does nothing; a save then a restore each reach the slot.
  EXPECT_EQ(ChipPowerControl(&state, 0x80000000), 0u);
  // Bit 0x20000 records that a save was made. It is set even though the slot itself fails below,
  // and while it is set another save returns 0 without a call.
  EXPECT_EQ(state.StateBits & 0x20000, 0u);
  EXPECT_EQ(ChipPowerControl(&state, 0x80000008), 0xB0303065u);
  EXPECT_NE(state.StateBits & 0x20000, 0u);
  EXPECT_EQ(ChipPowerControl(&state, 0x80000008), 0u) << "a second save is not passed on";
}

TEST(HalAccess, UnknownCodesAndChipSpecificCodes) {
  VIDEO_PRIV_HAL_STATE state{};
  for (auto& slot : state.Slots) slot = reinterpret_cast<VIDEO_PRIV_HAL_SLOT>(ChipSlotNotProvided);
  UCHAR request[16] = {}, result[16] = {};
  // Both requests share one state, so the second must answer with its own code, not with the
  // failure left by the first.
  EXPECT_EQ(ChipHardwareAccess(&state, 0x80000107, request, sizeof request, result, sizeof result),
            0xA00190E0u);
  EXPECT_EQ(ChipHardwareAccess(&state, 0x80000105, request, sizeof request, nullptr, 0),
            0x9001B230u);
}

// Output of the synthesiser for M - 1, N - 1 and the P code.
ULONG PllOutput(UCHAR m, UCHAR n, UCHAR p) {
  // M and N are stored less one, and the mask drops the range bit 0x80 from the P code. With m =
  // 1, n = 23, p = 15 the result is 24 * 33333 / (2 * 16) = 24999 kHz, rounded down.
  return static_cast<ULONG>((n + 1ull) * 33333 / ((m + 1ull) * ((p & 0x3F) + 1)));
}

TEST(PixelPll, PostDividerAndItsHighRangeBit) {
  struct Case {
    // The post divider is the largest power of two up to 16 that keeps khz * post within 800000:
    // 65000 takes 8 (520000), since 16 would give 1040000. The high range bit is clear at 520000
    // and set at 640000.
    ULONG khz, post;
    bool high;
  } cases[] = {{25175, 16, false}, {162000, 4, true}, {65000, 8, false}, {108000, 4, false},
               {40000, 16, true},  {400000, 2, true}, {800000, 1, true}};
  for (const Case& c : cases) {
    UCHAR m = 0, n = 0, p = 0;
    ASSERT_TRUE(ComputePixelPll(c.khz, &m, &n, &p)) << c.khz;
    EXPECT_EQ((p & 0x7F) + 1u, c.post) << c.khz;
    EXPECT_EQ((p & 0x80) != 0, c.high) << c.khz;
    const ULONG out = PllOutput(m, n, p);
    // The difference is taken in the order that cannot wrap below zero. The allowance is one step
    // of N at M = 32, 33333 / 32 = 1041 kHz, divided by the post divider, plus 1 for rounding: 66
    // kHz at 16.
    EXPECT_LE(out > c.khz ? out - c.khz : c.khz - out, 33333u / 32 / c.post + 1) << c.khz;
  }
  // 25175 kHz: the best of every M and N for P = 16 (402800 kHz at the oscillator).
  UCHAR m = 0, n = 0, p = 0;
  ComputePixelPll(25175, &m, &n, &p);
  ULONG best = ~0u;
  for (ULONG mm = 1; mm <= 32; ++mm)
    for (ULONG nn = 17; nn <= 256; ++nn) {
      const ULONG out = static_cast<ULONG>(nn * 33333ull / (mm * 16));
      best = std::min(best, out > 25175 ? out - 25175 : 25175 - out);
    }
  const ULONG out = PllOutput(m, n, p);
  // Errors are compared, not M and N, because different pairs can give the same clock: 24 / 2
  // equals 36 / 3.
  EXPECT_EQ(out > 25175 ? out - 25175 : 25175 - out, best);
}

TEST(PixelPll, NoPostDividerLeavesTheOutputsUntouched) {
  // 24000 * 16 = 384000 is too slow for the oscillator even at the largest divider, and 800001 is
  // too fast at divider 1. 4000000000 no longer fits 32 bits once doubled.
  for (ULONG khz : {24000u, 0u, 800001u, 4000000000u}) {
    UCHAR m = 0xAB, n = 0xCD, p = 0xEF;
    EXPECT_FALSE(ComputePixelPll(khz, &m, &n, &p)) << khz;
    EXPECT_EQ(m, 0xAB);
    EXPECT_EQ(n, 0xCD);
    EXPECT_EQ(p, 0xEF);
  }
}

// Offsets must be below 64, since the index is not checked; bytes not named keep their built-in
// values.
std::vector<UCHAR> Pins(std::initializer_list<std::pair<int, UCHAR>> bytes) {
  std::vector<UCHAR> block(kBuiltInPins, kBuiltInPins + 64);
  for (auto [at, value] : bytes) block[at] = value;
  return block;
}

TEST(PinsParse, ClocksOptionSerialAndMemoryFields) {
  struct Case {
    // Each byte counts MHz above 100: 0x96 is 150, giving 250000 kHz. 0xFF means unset: byte 36
    // then gives 230000, and byte 37 takes over byte 36's result, as the second row shows with
    // 100000.
    UCHAR max, pixel8;
    ULONG max_khz, pixel8_khz;
  } clocks[] = {
      {0xFF, 0xFF, 230000, 230000}, {0x00, 0xFF, 100000, 100000}, {0x96, 0x3E, 250000, 162000}};
  for (const Case& c : clocks) {
    VIDEO_PRIV_HAL_STATE state{};
    const auto block = Pins({{36, c.max}, {37, c.pixel8}});
    std::memcpy(state.Pins, block.data(), 64);
    ParsePins(&state);
    EXPECT_EQ(state.MaxClockKhz[0], c.max_khz);
    EXPECT_EQ(state.MaxClockKhz[1], c.max_khz);
    EXPECT_EQ(state.MaxPixelClock[0], c.pixel8_khz);
  }
  VIDEO_PRIV_HAL_STATE state{};
  auto block = Pins({{48, 0xFF},
                     {49, 0xFF},
                     {50, 0xFF},
                     {51, 0xFF},
                     {12, 'A'},
                     {55, 0x40},
                     {52, 0x20},
                     {34, 0xA5},
                     {35, 0x07},
                     {56, 0x3C},
                     {57, 0x92},
                     {59, 0x33}});
  // The 16 characters fill bytes 12 to 27 and leave no terminator in the block.
  std::memcpy(block.data() + 12, "ORV0533SIM000001", 16);
  std::memcpy(state.Pins, block.data(), 64);
  ParsePins(&state);
  // Four 0xFF bytes at 48 to 51 select this default instead of being read as 0xFFFFFFFF.
  EXPECT_EQ(state.OptionValue, 0x01250A21u);
  EXPECT_STREQ(state.SerialText, "ORV0533SIM000001");
  EXPECT_EQ(state.MemorySize, 0x400000u);
  EXPECT_EQ(state.ReferenceKhz, 14318u);
  // Byte 34 is split into nibbles: 0xA5 puts 0xA at bit 16 and 5 at bit 0, with byte 35 from bit
  // 20, in all 0x7A0005.
  EXPECT_EQ(state.PinsWord34, (0x07u << 20) | (0xA0u << 12) | 0x05u);
  EXPECT_EQ(state.MemoryTiming, (0x90u << 21) | (2u << 22) | (0x30u << 1) | 0x0Cu);
  EXPECT_EQ(state.PinsByte55Word, ((0x40u & 0x38) << 13) + 0u);
  EXPECT_EQ(state.PinsBoardKind, 0x33);
  EXPECT_EQ(state.StateBits & 0xE0, 0x80u) << "this chip keeps bus configuration 0x80";
  // One value lies just below the space and the other beyond ASCII; either as first character
  // makes the parser use the fixed text.
  for (UCHAR first : {UCHAR{0x1F}, UCHAR{0x81}}) {
    VIDEO_PRIV_HAL_STATE s{};
    const auto b = Pins({{12, first}});
    std::memcpy(s.Pins, b.data(), 64);
    ParsePins(&s);
    EXPECT_STREQ(s.SerialText, "*** NO SERIAL NUMBER ***");
  }
}

// Pins() starts from this same table, so changing kBuiltInPins also alters the blocks of the test
// above.
TEST(PinsParse, BuiltInBlockGivesTheDefaults) {
  VIDEO_PRIV_HAL_STATE state{};
  std::memcpy(state.Pins, kBuiltInPins, 64);
  ParsePins(&state);
  EXPECT_EQ(state.BoardWord, 0u);
  EXPECT_EQ(state.MaxClockKhz[0], 250000u);    // 0x96 + 100 MHz
  EXPECT_EQ(state.MaxPixelClock[3], 162000u);  // byte 40 = 0x3E
  EXPECT_EQ(state.OptionValue, 0x04244CA1u);
  EXPECT_EQ(state.ReferenceKhz, 27000u);      // byte 52 = 0x10: bit 5 clear
  EXPECT_EQ(state.PinsByte53 & 0x40, 0x40u);  // chip initialisation asked for at start
  EXPECT_STREQ(state.SerialText, "*** NO SERIAL NUMBER ***");
}

std::vector<UCHAR> Image(size_t bytes) {
  return std::vector<UCHAR>(bytes, 0);
}

// The last byte brings the sum of the block to 0 modulo 256, or to 1 when not good. For length 64
// in a zeroed image the first four bytes add up to 0xC0, so it is 0x40 or 0x41. The block must fit
// in the image.
void PutBlock(std::vector<UCHAR>& image, size_t at, UCHAR length, bool good) {
  image[at] = 0x2E, image[at + 1] = 0x41, image[at + 2] = length;
  image[at + 3] = 0x11;
  UCHAR sum = 0;
  for (size_t i = 0; i + 1 < length; ++i) sum = static_cast<UCHAR>(sum + image[at + i]);
  image[at + length - 1] = static_cast<UCHAR>(-sum + (good ? 0 : 1));
}

TEST(RomScan, SecondCandidateAfterABadSumAndBlocksPastTheEnd) {
  auto image = Image(0x8000);
  PutBlock(image, 0x1000, 64, false);
  PutBlock(image, 0x2000, 64, true);
  UCHAR out[128];
  // The two blocks differ only in their sum byte, so the comparison below still tells which one
  // was copied.
  ASSERT_TRUE(ScanRomForPins(image.data(), image.size(), out));
  EXPECT_EQ(std::memcmp(out, image.data() + 0x2000, 64), 0);
  // A block whose length runs past the image is no candidate (nothing read beyond it).
  auto tail = Image(0x100);
  // 0xF0 + 64 = 0x130, past the image's 0x100 bytes.
  tail[0xF0] = 0x2E, tail[0xF1] = 0x41, tail[0xF2] = 64;
  EXPECT_FALSE(ScanRomForPins(tail.data(), tail.size(), out));
  // The pointer form: the word at 0x7FFC names a 64-byte block starting with 0x40.
  auto pointer = Image(0x8000);
  // The word is little-endian, 0x7000. This block's bytes add up to 0x49, so the pointer form is
  // accepted without a zero sum.
  pointer[0x7FFC] = 0x00, pointer[0x7FFD] = 0x70, pointer[0x7000] = 0x40, pointer[0x7001] = 9;
  ASSERT_TRUE(ScanRomForPins(pointer.data(), pointer.size(), out));
  EXPECT_EQ(out[1], 9);
  // A pointer whose block would run past the image is refused.
  pointer[0x7FFC] = 0xF0, pointer[0x7FFD] = 0x7F, pointer[0x7FF0] = 0x40;
  EXPECT_FALSE(ScanRomForPins(pointer.data(), pointer.size(), out));
}

TEST(RomScan, VersionFromThePciDataStructureStaysInsideTheImage) {
  auto image = Image(0x200);
  image[0] = 0x55, image[1] = 0xAA, image[0x18] = 0x40;
  std::memcpy(image.data() + 0x40, "PCIR", 4);
  // Byte 18 becomes the top hex digit of the version and byte 19 the low part: 2 and 5 give
  // 0x2005.
  image[0x40 + 18] = 2, image[0x40 + 19] = 5;
  ULONG version = 0;
  ASSERT_TRUE(RomVersion(image.data(), image.size(), &version));
  EXPECT_EQ(version, 0x2005u);
  image[0x18] = 0xF8, image[0x19] = 0x01;  // 0x1F8: the structure would run past the end
  EXPECT_FALSE(RomVersion(image.data(), image.size(), &version));
  std::memcpy(image.data() + 0x20, "BIOS (V2.5B3)", 13);
  EXPECT_EQ(RomBuildCharacters(image.data(), image.size()), ULONG{'B'} | ULONG{'3'} << 8);
}

TEST(HeadName, DigitAppendedOrReplacingTheLastCharacter) {
  struct Case {
    std::string text;
    // The size bounds both text and result. At 14 characters a dash and the digit fit, at 15 only
    // the digit, and at 16 the last character is replaced. If that already is the digit, the one
    // before it changes instead, so the name still differs; sixteen equal digits leave nothing to
    // change.
    ULONG size;
    char digit;
    bool ok;
    std::string result;
  } cases[] = {
      {"ABCDEFGHIJKLMN", 16, '1', true, "ABCDEFGHIJKLMN-1"},
      {"ABCDEFGHIJKLMNO", 16, '1', true, "ABCDEFGHIJKLMNO1"},
      {"ABCDEFGHIJKLMNOP", 16, '2', true, "ABCDEFGHIJKLMNO2"},
      {"ABCDEFGHIJKLMNO2", 16, '2', true, "ABCDEFGHIJKLMN22"},
      {"ABC", 16, '1', false, ""},
      {"2222222222222222", 16, '2', false, ""},
  };
  for (const Case& c : cases) {
    char buffer[32] = {};
    char text[32] = {};
    std::memcpy(text, c.text.data(), c.text.size());
    EXPECT_EQ(AppendHeadDigit(text, c.size, buffer, c.size, c.digit) != FALSE, c.ok) << c.text;
    if (c.ok) {
      // A result of 16 characters fills the given size with no room for a terminator, so the
      // length is bounded by it.
      EXPECT_EQ(std::string(buffer, strnlen(buffer, c.size)), c.result) << c.text;
    }
  }
}

}  // namespace
