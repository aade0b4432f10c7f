// Generic EEPROM image routines: the size probe on wrapping and on empty EEPROMs, word access to
// an image or the EEPROM, and the manageability CRCs and checksums against independently
// computed values.
#include "hwq_eeprom_image.h"

#include <cstring>

#include "hwq_test_support.h"

namespace {

using hwqtest::CoreTest;
using hwqtest::Fill;

// The test EEPROM: `words` real words whose addressing wraps; the family's word access checks
// the index against the description's size.
struct TestEeprom {
  // Index i lands in word i modulo this count: with 256 words, indexes 0x7FFF and 0xFF are the
  // same cell.
  std::vector<uint16_t> words;
  bool holdsNothing = false;  // writes are lost, reads give 0xFFFF
  bool writesFail = false;
  // Indexes of the accepted writes in order, as the caller gave them and before wrapping. A write
  // that holdsNothing discards is still logged; one refused for its index or by writesFail is not.
  std::vector<uint32_t> writes;
};
// A global, because the operations are plain function pointers that get no test object. UseEeprom
// replaces it as a whole, so each test starts with cleared flags and an empty write log.
TestEeprom g_eeprom;

// The bound is SizeInWords, not the real word count. A probe of a 256-word EEPROM can therefore
// reach index 0x7FFF only after raising SizeInWords in the description to at least 0x8000.
HWQ_STATUS ReadWord(HWQ_ADAPTER_HANDLE handle, uint32_t word, uint16_t* value) {
  if (word >= handle->EepromInfo.SizeInWords) return HWQ_EEPROM_BAD_INDEX;
  *value = g_eeprom.holdsNothing ? 0xFFFF : g_eeprom.words[word % g_eeprom.words.size()];
  return HWQ_SUCCESS;
}
HWQ_STATUS WriteWord(HWQ_ADAPTER_HANDLE handle, uint32_t word, uint16_t value) {
  if (word >= handle->EepromInfo.SizeInWords) return HWQ_EEPROM_BAD_INDEX;
  if (g_eeprom.writesFail) return HWQ_EEPROM_WRITE_FAILED;
  g_eeprom.writes.push_back(word);
  if (!g_eeprom.holdsNothing) g_eeprom.words[word % g_eeprom.words.size()] = value;
  return HWQ_SUCCESS;
}
HWQ_STATUS EepromSize(HWQ_ADAPTER_HANDLE handle, uint32_t* size) {
  *size = handle->EepromInfo.SizeInWords;
  return HWQ_SUCCESS;
}

// A bitwise CRC-8 (polynomial 0x07) to check the library's table-driven one against.
uint8_t ReferenceCrc(const std::vector<uint8_t>& bytes) {
  // The register starts at 0 and takes each byte most significant bit first. For the single byte
  // 0x01, seven shifts give 0x80, and the eighth drops the top bit and leaves 0x07.
  uint8_t crc = 0;
  for (uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint8_t>(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
  }
  return crc;
}

// Takes bytes by byte offset, the low byte of a word before its high byte: offset 0x80 is the low
// byte of word 0x40, offset 0x81 its high byte.
std::vector<uint8_t> Bytes(const std::vector<uint16_t>& image, uint32_t firstByte, uint32_t count) {
  std::vector<uint8_t> bytes;
  for (uint32_t b = firstByte; b < firstByte + count; ++b) {
    bytes.push_back(static_cast<uint8_t>(image[b / 2] >> (b % 2 ? 8 : 0)));
  }
  return bytes;
}

uint16_t Swap(uint16_t value) {
  return static_cast<uint16_t>(value << 8 | value >> 8);
}

class EepromImage : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    adapter_ = Open(Fill::None);
    adapter_->Operations.ReadEeprom16 = &ReadWord;
    adapter_->Operations.WriteEeprom16 = &WriteWord;
    adapter_->Operations.GetEepromSize = &EepromSize;
    UseEeprom(0x200);
  }
  // Fills the words with 0x1000, 0x1001 and so on. Up to 0x8000 words these values all differ and
  // none is 0xFFFF, so a write that is not undone shows up.
  void UseEeprom(uint32_t words) {
    g_eeprom = {};
    g_eeprom.words.resize(words);
    for (uint32_t i = 0; i < words; ++i) g_eeprom.words[i] = static_cast<uint16_t>(0x1000 + i);
    adapter_->EepromInfo.SizeInWords = words;
  }
  static std::vector<uint16_t> Image(uint32_t words) {
    std::vector<uint16_t> image(words);
    for (uint32_t i = 0; i < words; ++i) image[i] = static_cast<uint16_t>(i * 0x0101 + 0x35);
    return image;
  }
  HWQ_ADAPTER_HANDLE adapter_ = nullptr;
};

// ---- Size probe
// ----------------------------------------------------------------------------------

TEST_F(EepromImage, ProbeFindsTheSizeOfAWrappingEeprom) {
  // The marker's index 0x7FFF wraps to the last real word, for 32 words to 0x1F, and that position
  // shows the size. Even 32 is thus found in the pass for 32768 words.
  for (uint32_t size : {32u, 64u, 128u, 256u, 1024u, 0x8000u}) {
    UseEeprom(size);
    const std::vector<uint16_t> before = g_eeprom.words;
    hwqtest::ClearDebugLines();
    uint32_t found = 0;
    _HwqGenericDetectEepromSize(adapter_, &found);
    EXPECT_EQ(found, size);
    EXPECT_EQ(adapter_->EepromInfo.SizeInWords, size);
    EXPECT_EQ(g_eeprom.words, before) << "the marker's word is written back, size " << size;
    EXPECT_TRUE(hwqtest::Printed("Testing for a 32768 word EEPROM\n"));
    EXPECT_FALSE(hwqtest::Printed("Testing for a 16384 word EEPROM\n")) << "one pass suffices";
  }
  UseEeprom(256);
  hwqtest::ClearDebugLines();
  uint32_t found = 0;
  _HwqGenericDetectEepromSize(adapter_, &found);
  EXPECT_TRUE(hwqtest::Printed("Size is 256 word\n"));
  // Exactly two writes: the marker at 0x7FFF, then the old value at 0xFF, the same cell, since
  // 0x7FFF modulo 256 is 0xFF.
  EXPECT_EQ(g_eeprom.writes, (std::vector<uint32_t>{0x7FFF, 0xFF}));
}

// The marker never reads back, so the passes halve the size from 32768 down to 128 without a hit.
// The 256 reported is thus a fallback and not the size of the last pass.
TEST_F(EepromImage, ProbeOfAnEepromThatHoldsNothingReports256) {
  UseEeprom(0x100);
  g_eeprom.holdsNothing = true;
  uint32_t found = 0;
  _HwqGenericDetectEepromSize(adapter_, &found);
  EXPECT_EQ(found, 256u);
  std::vector<std::string> tested;
  const std::string output = hwqtest::DebugOutput();
  for (size_t at = output.find("Testing for a "); at != std::string::npos;
       at = output.find("Testing for a ", at + 1)) {
    tested.push_back(output.substr(at, output.find('\n', at) + 1 - at));
  }
  EXPECT_EQ(tested, (std::vector<std::string>{
                        "Testing for a 32768 word EEPROM\n", "Testing for a 16384 word EEPROM\n",
                        "Testing for a 8192 word EEPROM\n", "Testing for a 4096 word EEPROM\n",
                        "Testing for a 2048 word EEPROM\n", "Testing for a 1024 word EEPROM\n",
                        "Testing for a 512 word EEPROM\n", "Testing for a 256 word EEPROM\n",
                        "Testing for a 128 word EEPROM\n"}));
}

// ---- Word access
// -----------------------------------------------------------------------------------

TEST_F(EepromImage, WordsComeFromTheImageOrTheEeprom) {
  // A non-null image pointer selects the image, bounded by the count passed with it. A null
  // pointer selects the EEPROM through the adapter's operations, with the count given as 0 and
  // SizeInWords as the bound.
  std::vector<uint16_t> image = Image(4);
  uint16_t value = 0;
  EXPECT_EQ(_HwqReadImageOrEeprom16(adapter_, 3, image.data(), 4, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, image[3]);
  EXPECT_EQ(_HwqReadImageOrEeprom16(adapter_, 4, image.data(), 4, &value), HWQ_EEPROM_BAD_INDEX);
  EXPECT_EQ(_HwqReadImageOrEeprom16(adapter_, 0, image.data(), 4, nullptr), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(_HwqWriteImageOrEeprom16(adapter_, 4, image.data(), 4, 0), HWQ_EEPROM_BAD_INDEX);
  EXPECT_EQ(_HwqWriteImageOrEeprom16(adapter_, 1, image.data(), 4, 0xABCD), HWQ_SUCCESS);
  EXPECT_EQ(image[1], 0xABCD);
  EXPECT_TRUE(g_eeprom.writes.empty());
  EXPECT_EQ(_HwqReadImageOrEeprom16(adapter_, 0x10, nullptr, 0, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x1010);
  EXPECT_EQ(_HwqWriteImageOrEeprom16(adapter_, 0x10, nullptr, 0, 0x55AA), HWQ_SUCCESS);
  EXPECT_EQ(g_eeprom.words[0x10], 0x55AA);
  EXPECT_EQ(_HwqReadImageOrEeprom16(adapter_, 0x200, nullptr, 0, &value), HWQ_EEPROM_BAD_INDEX);
}

// ---- CRCs and checksums
// ----------------------------------------------------------------------------

TEST_F(EepromImage, Crc8KnownVector) {
  // 0xF4 is the well-known check value of this string for the CRC-8 with polynomial 0x07 and start
  // value 0. Each result is passed in again with the next byte.
  uint8_t crc = 0;
  for (char c : std::string("123456789")) crc = _HwqCrc8Byte(crc, static_cast<uint8_t>(c));
  EXPECT_EQ(crc, 0xF4);
}

// Word 0x10 points to the block at word 0x100. The low byte of the block's first word is its
// length in words, itself included, here 3; the high byte holds the CRC and counts as zero while
// the CRC is computed.
TEST_F(EepromImage, PointedBlockCrcOfTheKnownBlock) {
  std::vector<uint16_t> image(0x200, 0);
  image[0x10] = 0x100;
  image[0x100] = 0x0003;
  image[0x101] = 0x1122;
  image[0x102] = 0x3344;
  uint8_t crc = 0;
  uint16_t start = 0;
  EXPECT_EQ(_HwqCalculateManageabilityCrc(adapter_, image.data(), 0x200, 0x10, &crc, &start),
            HWQ_SUCCESS);
  EXPECT_EQ(start, 0x100);
  EXPECT_EQ(crc, 0xC6);
  EXPECT_EQ(crc, ReferenceCrc({0x03, 0x00, 0x22, 0x11, 0x44, 0x33}));
  // The last argument selects the work: 0 verifies, 1 stores. The stored CRC byte is still 0 and
  // not 0xC6, so the verify fails.
  EXPECT_EQ(_HwqUpdateManageabilityCrc(adapter_, image.data(), 0x200, 0x10, 0),
            HWQ_MNG_CHECKSUM_VALIDATION_FAILED);
  EXPECT_EQ(image[0x100], 0x0003) << "a verify never writes";
  EXPECT_EQ(_HwqUpdateManageabilityCrc(adapter_, image.data(), 0x200, 0x10, 1), HWQ_SUCCESS);
  // 0xC6 goes into the high byte and the length 3 stays in the low byte.
  EXPECT_EQ(image[0x100], 0xC603);
  EXPECT_EQ(_HwqUpdateManageabilityCrc(adapter_, image.data(), 0x200, 0x10, 0), HWQ_SUCCESS);

  // The same block in the EEPROM.
  for (uint32_t w : {0x10u, 0x100u, 0x101u, 0x102u}) g_eeprom.words[w] = image[w];
  g_eeprom.words[0x100] = 0x0003;
  EXPECT_EQ(_HwqUpdateManageabilityCrc(adapter_, nullptr, 0, 0x10, 1), HWQ_SUCCESS);
  EXPECT_EQ(g_eeprom.words[0x100], 0xC603);
  g_eeprom.writesFail = true;
  g_eeprom.words[0x100] = 0x0003;
  EXPECT_EQ(_HwqUpdateManageabilityCrc(adapter_, nullptr, 0, 0x10, 1), HWQ_EEPROM_WRITE_FAILED);
}

// A pointer of 0 means that there is no block: update and verify succeed without work. A pointer
// of 0xFFFF, the value of an erased word, is an error instead.
TEST_F(EepromImage, PointedBlockPointersThatNameNoBlock) {
  std::vector<uint16_t> image(0x200, 0);
  EXPECT_EQ(_HwqUpdateManageabilityCrc(adapter_, image.data(), 0x200, 0x10, 1), HWQ_SUCCESS);
  EXPECT_EQ(_HwqUpdateManageabilityCrc(adapter_, image.data(), 0x200, 0x10, 0), HWQ_SUCCESS);
  image[0x10] = 0xFFFF;
  EXPECT_EQ(_HwqUpdateManageabilityCrc(adapter_, image.data(), 0x200, 0x10, 1),
            HWQ_EEPROM_READ_FAILED);
  // An image too small for the area cannot be computed.
  uint8_t crc = 0;
  uint16_t start = 0;
  // The count 0x1FE, or 510 words, limits the routine, not the vector's 0x200. The pointer word
  // still holds 0xFFFF, so the next two checks also show that the size is tested before the
  // pointer.
  EXPECT_EQ(_HwqCalculateManageabilityCrc(adapter_, image.data(), 0x1FE, 0x10, &crc, &start),
            HWQ_INVALID_PARAMETER);
  EXPECT_EQ(_HwqUpdateManageabilityCrc(adapter_, image.data(), 0x1FE, 0x10, 1),
            HWQ_MNG_CHECKSUM_CALCULATION_FAILED);
  // A block that runs past the image cannot be computed either; nothing is stored.
  image[0x10] = 0x1F0;
  // Length 0x40 from word 0x1F0 would end at 0x230, beyond the image's 0x200 words.
  image[0x1F0] = 0x0040;
  EXPECT_EQ(_HwqUpdateManageabilityCrc(adapter_, image.data(), 0x200, 0x10, 1),
            HWQ_MNG_CHECKSUM_CALCULATION_FAILED);
  EXPECT_EQ(image[0x1F0], 0x0040);
}

TEST_F(EepromImage, PointerBeyondTheEepromIsTakenFromTheFlash) {
  adapter_->FlashInfo.FlashId = 0xEF40;
  adapter_->FlashInfo.UsableSize = 0x1000;
  // Pointer word 0x300 lies past the 0x200 EEPROM words, so it is read from the flash at byte
  // offset 0x300 * 2 = 0x600. The block it names is still read from the EEPROM.
  adapter_->Operations.ReadFlash16 = +[](HWQ_ADAPTER_HANDLE, uint32_t offset, uint16_t* value) {
    *value = offset == 0x600 ? 0x100 : 0xFFFF;
    return HWQ_SUCCESS;
  };
  g_eeprom.words[0x100] = 0x0003;
  g_eeprom.words[0x101] = 0x1122;
  g_eeprom.words[0x102] = 0x3344;
  uint8_t crc = 0;
  uint16_t start = 0;
  EXPECT_EQ(_HwqCalculateManageabilityCrc(adapter_, nullptr, 0, 0x300, &crc, &start), HWQ_SUCCESS);
  EXPECT_EQ(start, 0x100);
  EXPECT_EQ(crc, 0xC6);
  EXPECT_EQ(_HwqCalculateManageabilityCrc(adapter_, nullptr, 0, 0x1000, &crc, &start),
            HWQ_INVALID_PARAMETER);
}

// Both block routines need room for 511 words in the image or the EEPROM: 510 words are too
// few, 511 are enough.
TEST_F(EepromImage, BlockRoutinesNeedRoomFor511Words) {
  for (uint32_t words : {510u, 511u}) {
    SCOPED_TRACE(testing::Message() << words << " words");
    const HWQ_STATUS expected = words == 511 ? HWQ_SUCCESS : HWQ_INVALID_PARAMETER;
    std::vector<uint16_t> image(words, 0);
    image[0x10] = 0x100;  // pointed block: length 3 in its first word
    image[0x100] = 0x0003;
    image[0x101] = 0x1122;
    image[0x102] = 0x3344;
    image[0x20] = 0x180;  // length-prefixed block: two data words
    image[0x180] = 2;
    // Word 0x181, between the length and the data, is the CRC's place. Neither it nor the length
    // enters this CRC, in contrast to the pointed block.
    image[0x182] = 0xA1B2;
    image[0x183] = 0xC3D4;
    const uint8_t blockCrc = ReferenceCrc({0xB2, 0xA1, 0xD4, 0xC3});

    UseEeprom(words);
    g_eeprom.words = image;
    // For the null source the count is 0, so the 511-word limit must come from SizeInWords.
    for (uint16_t* source : {image.data(), static_cast<uint16_t*>(nullptr)}) {
      const uint32_t count = source != nullptr ? words : 0;
      uint8_t crc = 0;
      uint16_t start = 0;
      EXPECT_EQ(_HwqCalculateManageabilityCrc(adapter_, source, count, 0x10, &crc, &start),
                expected);
      if (expected == HWQ_SUCCESS) {
        EXPECT_EQ(start, 0x100);
        EXPECT_EQ(crc, 0xC6);
      }
      crc = 0;
      start = 0;
      EXPECT_EQ(_HwqCalculateManageabilityBlockCrc(adapter_, source, count, 0x20, &crc, &start),
                expected);
      if (expected == HWQ_SUCCESS) {
        EXPECT_EQ(start, 0x180);
        EXPECT_EQ(crc, blockCrc);
      }
    }
  }
}

// A block start read from the flash must lie below the EEPROM's size; at the size it names no
// block.
TEST_F(EepromImage, AFlashPointerAtTheEepromsSizeNamesNoBlock) {
  adapter_->FlashInfo.FlashId = 0xEF40;
  adapter_->FlashInfo.UsableSize = 0x1000;
  // Static, because a lambda that is turned into a plain function pointer cannot capture a local.
  static uint16_t s_flashPointer;
  adapter_->Operations.ReadFlash16 = +[](HWQ_ADAPTER_HANDLE, uint32_t offset, uint16_t* value) {
    *value = offset == 0x600 ? s_flashPointer : 0xFFFF;
    return HWQ_SUCCESS;
  };
  // A block of one word at the very end of the EEPROM: length 1 covers just this word.
  g_eeprom.words[0x1FF] = 0x0001;
  for (uint16_t pointer : {0x1FF, 0x200}) {
    s_flashPointer = pointer;
    // For pointer 0x200 the call still succeeds, sets start to 0 and leaves crc at this 0x55, so a
    // caller must look at start before using crc.
    uint8_t crc = 0x55;
    uint16_t start = 0x1234;
    EXPECT_EQ(_HwqCalculateManageabilityCrc(adapter_, nullptr, 0, 0x300, &crc, &start),
              HWQ_SUCCESS);
    EXPECT_EQ(start, pointer == 0x1FF ? 0x1FF : 0) << std::hex << pointer;
    EXPECT_EQ(crc, pointer == 0x1FF ? ReferenceCrc({0x01, 0x00}) : 0x55) << std::hex << pointer;
  }
}

// The start 0x80 is a byte offset. 367 bytes from there end at 0x1EE, the low byte of word 0xF7,
// whose high byte, 0x1EF, holds the CRC. The word that stores the CRC is thus itself half covered
// by it.
TEST_F(EepromImage, Asf1CrcCoversItsBytesAndKeepsTheCrcWordsLowByte) {
  std::vector<uint16_t> image = Image(0x100);
  uint8_t crc = 0;
  ASSERT_EQ(_HwqCalculateAsf1Crc(adapter_, image.data(), 0x100, 0x80, &crc), HWQ_SUCCESS);
  EXPECT_EQ(crc, ReferenceCrc(Bytes(image, 0x80, 367)));
  image[0xF7] ^= 0xFF00;  // byte 0x1EF is not part of the area
  uint8_t same = 0;
  _HwqCalculateAsf1Crc(adapter_, image.data(), 0x100, 0x80, &same);
  EXPECT_EQ(same, crc);
  image[0xF7] ^= 0x0001;
  _HwqCalculateAsf1Crc(adapter_, image.data(), 0x100, 0x80, &same);
  EXPECT_NE(same, crc);

  const uint16_t low = image[0xF7] & 0xFF;
  EXPECT_EQ(_HwqUpdateAsf1Crc(adapter_, image.data(), 0x100, 0xF7, 0x80, 1), HWQ_SUCCESS);
  EXPECT_EQ(image[0xF7] & 0xFF, low);
  EXPECT_EQ(image[0xF7] >> 8, same);
  EXPECT_EQ(_HwqUpdateAsf1Crc(adapter_, image.data(), 0x100, 0xF7, 0x80, 0), HWQ_SUCCESS);
  image[0x50] ^= 1;
  EXPECT_EQ(_HwqUpdateAsf1Crc(adapter_, image.data(), 0x100, 0xF7, 0x80, 0),
            HWQ_ASF1_CRC_VALIDATION_FAILED);
  EXPECT_EQ(_HwqCalculateAsf1Crc(adapter_, image.data(), 0xFF, 0x80, &crc), HWQ_INVALID_PARAMETER);
  // The CRC's word 0x100 is one past the image; that gives an index error, not the status of an
  // image that is too small.
  EXPECT_EQ(_HwqUpdateAsf1Crc(adapter_, image.data(), 0x100, 0x100, 0x80, 1), HWQ_EEPROM_BAD_INDEX);
}

TEST_F(EepromImage, Asf2ChecksumBehindTheSwappedPointer) {
  std::vector<uint16_t> image = Image(0x200);
  image[0xF8] = 0x0001;  // the area starts at word 0x100
  // The expected sum takes the words with their bytes exchanged, modulo 0x10000: first 0x100 to
  // 0x190 inclusive, then the area's first 92 words, which here count twice. It must be taken
  // before the update, because the checksum's word, 0x100 + 92 = 0x15C, lies in the first range.
  uint16_t sum = 0;
  for (uint32_t w = 0x100; w <= 0x190; ++w) sum = static_cast<uint16_t>(sum + Swap(image[w]));
  for (uint32_t w = 0x100; w < 0x100 + 92; ++w) sum = static_cast<uint16_t>(sum + Swap(image[w]));
  EXPECT_EQ(_HwqUpdateAsf2Checksum(adapter_, image.data(), 0x200, 0, 0, 1), HWQ_SUCCESS);
  EXPECT_EQ(image[0x100 + 92], Swap(static_cast<uint16_t>(0 - sum)));

  // An area whose checksum word lies outside the summed words verifies after its update.
  image[0xF8] = Swap(0x1A0);
  // The area now starts at 0x1A0, so the checksum goes to word 0x1A0 + 92 = 0x1FC.
  EXPECT_EQ(_HwqUpdateAsf2Checksum(adapter_, image.data(), 0x200, 0, 0, 1), HWQ_SUCCESS);
  EXPECT_EQ(_HwqUpdateAsf2Checksum(adapter_, image.data(), 0x200, 0, 0, 0), HWQ_SUCCESS);
  image[0x1A5] ^= 0x10;
  EXPECT_EQ(_HwqUpdateAsf2Checksum(adapter_, image.data(), 0x200, 0, 0, 0),
            HWQ_ASF2_CHECKSUM_VALIDATION_FAILED);

  image[0xF8] = 0;
  EXPECT_EQ(_HwqUpdateAsf2Checksum(adapter_, image.data(), 0x200, 0, 0, 1), HWQ_SUCCESS);
  image[0xF8] = 0xFFFF;
  EXPECT_EQ(_HwqUpdateAsf2Checksum(adapter_, image.data(), 0x200, 0, 0, 1), HWQ_EEPROM_READ_FAILED);
  image[0xF8] = 0x0001;
  std::vector<uint16_t> small(image.begin(), image.begin() + 0x150);
  // With 0x150 words the checksum's word 0x15C is outside the image, an index error. With 0x15D
  // words it is just inside, and the calculation then fails for want of 0x1F0 words. The
  // checksum's word is thus checked first.
  EXPECT_EQ(_HwqUpdateAsf2Checksum(adapter_, small.data(), 0x150, 0, 0, 1), HWQ_EEPROM_BAD_INDEX);
  EXPECT_EQ(_HwqUpdateAsf2Checksum(adapter_, image.data(), 0x15D, 0, 0, 1),
            HWQ_MNG_CHECKSUM_CALCULATION_FAILED);
}

TEST_F(EepromImage, LengthPrefixedBlockCrc) {
  std::vector<uint16_t> image(0x200, 0);
  image[0x20] = 0x180;
  image[0x180] = 2;
  image[0x182] = 0xA1B2;
  image[0x183] = 0xC3D4;
  EXPECT_EQ(_HwqUpdateManageabilityBlockCrc(adapter_, image.data(), 0x200, 0x20, 1), HWQ_SUCCESS);
  // The CRC takes a word of its own here, with a zero high byte, instead of sharing the length's
  // word.
  EXPECT_EQ(image[0x181], ReferenceCrc({0xB2, 0xA1, 0xD4, 0xC3}));
  EXPECT_EQ(_HwqUpdateManageabilityBlockCrc(adapter_, image.data(), 0x200, 0x20, 0), HWQ_SUCCESS);
  image[0x183] = 0;
  EXPECT_EQ(_HwqUpdateManageabilityBlockCrc(adapter_, image.data(), 0x200, 0x20, 0),
            HWQ_MNG_CHECKSUM_VALIDATION_FAILED);
  image[0x20] = 0xFFFF;
  EXPECT_EQ(_HwqUpdateManageabilityBlockCrc(adapter_, image.data(), 0x200, 0x20, 1),
            HWQ_EEPROM_READ_FAILED);
  image[0x20] = 0;
  EXPECT_EQ(_HwqUpdateManageabilityBlockCrc(adapter_, image.data(), 0x200, 0x20, 0), HWQ_SUCCESS);
}

// The ASF2 checksum needs 496 words (0x1F0); a firmware module may start at the image's last
// word plus one, where it reads as empty, but not beyond.
TEST_F(EepromImage, Asf2AndModuleLimitsAtTheirBoundaries) {
  for (uint32_t words : {0x1EFu, 0x1F0u}) {
    std::vector<uint16_t> image(words, 0);
    uint16_t checksum = 0x1234;
    EXPECT_EQ(_HwqCalculateAsf2Checksum(adapter_, image.data(), words, 0x100, &checksum),
              words == 0x1F0 ? HWQ_SUCCESS : HWQ_INVALID_PARAMETER)
        << std::hex << words;
    if (words == 0x1F0) EXPECT_EQ(checksum, 0) << "a zero image sums to zero";
  }
  std::vector<uint16_t> image(0x100, 0x1111);
  uint8_t crc = 0x55;
  uint16_t crcWord = 0;
  // An empty module gives a CRC of 0 and names its own start, 0x100, as the CRC's word. That index
  // is outside the image, so success here does not promise that the word exists.
  EXPECT_EQ(_HwqCalculateFirmwareModuleCrc(adapter_, image.data(), 0x100, 0x100, &crc, &crcWord),
            HWQ_SUCCESS);
  EXPECT_EQ(crcWord, 0x100);
  EXPECT_EQ(crc, 0);
  EXPECT_EQ(_HwqCalculateFirmwareModuleCrc(adapter_, image.data(), 0x100, 0x101, &crc, &crcWord),
            HWQ_INVALID_PARAMETER);
}

// The module's first word is its length in words, itself included: 3 from word 0x40 puts the CRC's
// word at 0x43. The CRC covers the length word too.
TEST_F(EepromImage, FirmwareModuleCrcFollowsTheModule) {
  std::vector<uint16_t> image(0x100, 0);
  image[0x40] = 3;
  image[0x41] = 0x1234;
  image[0x42] = 0x5678;
  uint8_t crc = 0;
  uint16_t crcWord = 0;
  EXPECT_EQ(_HwqCalculateFirmwareModuleCrc(adapter_, image.data(), 0x100, 0x40, &crc, &crcWord),
            HWQ_SUCCESS);
  EXPECT_EQ(crcWord, 0x43);
  EXPECT_EQ(crc, ReferenceCrc({0x03, 0x00, 0x34, 0x12, 0x78, 0x56}));
  EXPECT_EQ(_HwqUpdateFirmwareModuleCrc(adapter_, image.data(), 0x100, 0x40, 1), HWQ_SUCCESS);
  // The CRC goes into the high byte over a zero low byte. The verify compares the whole word, so
  // the single low bit set below makes it fail.
  EXPECT_EQ(image[0x43], crc << 8);
  EXPECT_EQ(_HwqUpdateFirmwareModuleCrc(adapter_, image.data(), 0x100, 0x40, 0), HWQ_SUCCESS);
  image[0x43] |= 1;
  EXPECT_EQ(_HwqUpdateFirmwareModuleCrc(adapter_, image.data(), 0x100, 0x40, 0),
            HWQ_FW_CHECKSUM_CALCULATION_FAILED);
  EXPECT_EQ(_HwqCalculateFirmwareModuleCrc(adapter_, image.data(), 0x100, 0x101, &crc, &crcWord),
            HWQ_INVALID_PARAMETER);
  // A module that runs past the image: the first failing read ends the calculation.
  image[0x40] = 0x200;
  // Length 0x200 from word 0x40 reaches index 0x100, the first outside the image. The calculation
  // returns that read's status, while the update turns it into a status of its own.
  EXPECT_EQ(_HwqCalculateFirmwareModuleCrc(adapter_, image.data(), 0x100, 0x40, &crc, &crcWord),
            HWQ_EEPROM_BAD_INDEX);
  EXPECT_EQ(_HwqUpdateFirmwareModuleCrc(adapter_, image.data(), 0x100, 0x40, 1),
            HWQ_MNG_CHECKSUM_CALCULATION_FAILED);
}

}  // namespace
