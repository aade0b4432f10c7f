// The vital product data parser: byte order, resource tags, keyword areas, malformed and blank
// images, field lookup, and the product name and serial number of the identity record.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vpd.h"

namespace {

using namespace nictherm;

// Builds a VPD image byte by byte.
struct ImageBuilder {
  // The image so far; the methods append to it and return the builder, so calls chain in image
  // order.
  std::vector<uint8_t> bytes;

  ImageBuilder& String(const std::string& text) {
    Large(0x82, text.size());
    bytes.insert(bytes.end(), text.begin(), text.end());
    return *this;
  }
  // Writes just the three header bytes, the length low byte first: 2000 (0x07D0) becomes D0 07. No
  // data follows by itself, so a test can declare a length that the image does not hold.
  ImageBuilder& Large(uint8_t tag, size_t length) {
    bytes.push_back(tag);
    bytes.push_back(static_cast<uint8_t>(length));
    bytes.push_back(static_cast<uint8_t>(length >> 8));
    return *this;
  }
  // An area of keywords {name, value}; the length covers them exactly unless given.
  ImageBuilder& Area(uint8_t tag, const std::vector<std::pair<std::string, std::string>>& keys,
                     int length = -1) {
    // The keywords are laid out first because the header in front of them needs their total size.
    // A keyword takes 3 bytes plus its value: {"SN", "12"} becomes 'S' 'N' 2 '1' '2', 5 bytes.
    std::vector<uint8_t> body;
    for (const auto& [k, v] : keys) {
      body.push_back(static_cast<uint8_t>(k[0]));
      body.push_back(static_cast<uint8_t>(k[1]));
      // The length is a single byte, so a value must stay below 256 characters to be described
      // correctly.
      body.push_back(static_cast<uint8_t>(v.size()));
      body.insert(body.end(), v.begin(), v.end());
    }
    Large(tag, length < 0 ? body.size() : static_cast<size_t>(length));
    bytes.insert(bytes.end(), body.begin(), body.end());
    return *this;
  }
  ImageBuilder& End() {
    // The end tag is one byte without a length.
    bytes.push_back(0x78);
    return *this;
  }
  ImageBuilder& Raw(std::vector<uint8_t> more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
  }

  // Words as the EEPROM holds them: byte 2n low, 2n+1 high (or swapped).
  std::vector<uint16_t> Words(bool swapped = false) const {
    // Bytes after the built image stay 0, and bytes beyond kVpdImageBytes are dropped, so the
    // result has the full image size whatever was appended.
    std::vector<uint16_t> words(kVpdImageWords, 0);
    for (size_t i = 0; i < bytes.size() && i < kVpdImageBytes; ++i) {
      // Odd bytes go to the high half, or even bytes when swapped. The bytes 82 20 give the word
      // 0x2082 unswapped and 0x8220 swapped.
      bool high = (i & 1) != swapped;
      words[i / 2] |= static_cast<uint16_t>(bytes[i] << (high ? 8 : 0));
    }
    return words;
  }
};

// Runs DissectField on a cleared object that holds the words. The result comes back beside the
// object, so a test can look at the object even after a refused image. The words must not
// outnumber those of Image; the callers pass kVpdImageWords of them.
std::unique_ptr<VPD> Parse(const std::vector<uint16_t>& words, int* result) {
  auto vpd = std::make_unique<VPD>();
  std::memset(vpd.get(), 0, sizeof(VPD));
  vpd->ImageSize = kVpdImageBytes;
  std::copy(words.begin(), words.end(), vpd->Image);
  *result = DissectField(vpd.get());
  return vpd;
}

std::vector<uint32_t> Types(const VPD& vpd) {
  std::vector<uint32_t> types;
  for (uint32_t i = 0; i < vpd.FieldCount; ++i) types.push_back(vpd.Fields[i].Type);
  return types;
}

// A well-formed image of seven fields: the string, the read-only area, PN, EC, SN, the checksum RV
// with its one byte 0x5A, and the end.
ImageBuilder Typical(const std::string& name = "Orvik 10 Gigabit Dual Port Adapter",
                     const std::string& serial = "SN12345678") {
  ImageBuilder b;
  b.String(name)
      .Area(0x90,
            {{"PN", "E12345-001"}, {"EC", "A"}, {"SN", serial}, {"RV", std::string(1, '\x5A')}})
      .End();
  return b;
}

TEST(VpdParser, ResourcesAndKeywordsBecomeFieldsInOrder) {
  int result = -1;
  auto vpd = Parse(Typical().Words(), &result);
  ASSERT_EQ(result, kVpdSuccess);
  EXPECT_FALSE(vpd->Swapped);
  // Field types as these tests expect them: 1 identifier string, 2 read-only area, 3 writable
  // area, 4 and 5 a keyword in the one or the other, 6 checksum, 7 end.
  EXPECT_EQ(Types(*vpd), (std::vector<uint32_t>{1, 2, 4, 4, 4, 6, 7}));
  EXPECT_EQ(vpd->ChecksumByte, 0x5A);
  // The end tag is one byte, so EndOffset lies directly behind it.
  EXPECT_EQ(vpd->Fields[6].Offset + 1u, vpd->EndOffset);

  VpdFieldRecord field;
  // Index 4 is SN: the string is 0, the area 1, PN 2 and EC 3.
  ASSERT_EQ(GetVpdField(vpd.get(), 4, &field), kVpdSuccess);
  EXPECT_EQ(std::string(field.Keyword, 2), "SN");
  EXPECT_EQ(field.Length, 10);
  // The comparison reads up to a null, so the data must be terminated although Length counts the
  // ten characters alone.
  EXPECT_STREQ(reinterpret_cast<const char*>(field.Data), "SN12345678");
  // Areas, the checksum and the end have no data of their own.
  EXPECT_EQ(GetVpdField(vpd.get(), 1, &field), kVpdNoOwnData);
  EXPECT_EQ(GetVpdField(vpd.get(), 5, &field), kVpdNoOwnData);
  EXPECT_EQ(GetVpdField(vpd.get(), 6, &field), kVpdNoOwnData);
  // Seven fields have the indexes 0 to 6, so 7 is the first one out of range.
  EXPECT_EQ(GetVpdField(vpd.get(), 7, &field), kVpdNoSuchField);
  EXPECT_EQ(GetVpdField(nullptr, 0, &field), kVpdNoObject);
}

TEST(VpdParser, SwappedWordsAreReadInTheirOwnOrder) {
  ImageBuilder b;
  // The length 0x20 is no tag value, which leaves the tag 0x82 as the one tag in the first word
  // and makes the swap recognisable.
  b.String(std::string(0x20, 'N')).End();
  auto words = b.Words(true);
  EXPECT_EQ(words[0], 0x8220);  // the tag in the high byte, the length's low byte in the low byte
  int result = -1;
  auto vpd = Parse(words, &result);
  ASSERT_EQ(result, kVpdSuccess);
  EXPECT_TRUE(vpd->Swapped);
  EXPECT_EQ(Types(*vpd), (std::vector<uint32_t>{1, 7}));
  VpdFieldRecord field;
  ASSERT_EQ(GetVpdField(vpd.get(), 0, &field), kVpdSuccess);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(field.Data)), std::string(0x20, 'N'));
}

TEST(VpdParser, TheWordsAreSwappedOnlyWhenTheHighByteAloneIsATag) {
  // The tags a first byte may hold: end 0x78, identifier string 0x82, read-only 0x90, writable
  // 0x91. First word {low, high}: swapped only for a low byte that is no tag and a high byte
  // that is one.
  const struct {
    uint16_t first_word;
    bool swapped;
  } cases[] = {
      {0x8220, true},  {0x7820, true},  {0x9000, true},  {0x9101, true},
      {0x2082, false}, {0x8282, false}, {0x2020, false}, {0x0102, false},
      {0x8081, false}, {0x9291, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.first_word);
    std::vector<uint16_t> words(kVpdImageWords, 0);
    words[0] = c.first_word;
    // This word reads the same in both byte orders, so the first word alone decides the outcome.
    // The parse result is not checked, as most of these images are not complete.
    words[1] = 0x7878;
    int result = -1;
    auto vpd = Parse(words, &result);
    EXPECT_EQ(vpd->Swapped, c.swapped);
  }
}

// Length 0x78 gives the first word 0x7882, with a tag in both halves. A parser that looked at the
// high byte alone would swap it and then misread the length.
TEST(VpdParser, AnUnswappedImageWhoseSecondByteIsATagStaysUnswapped) {
  // The identifier string's length puts a tag value in byte 1; byte 0 is a tag already.
  for (size_t length : {0x78, 0x82, 0x90, 0x91}) {
    ImageBuilder b;
    b.String(std::string(length, 'N')).End();
    int result = -1;
    auto vpd = Parse(b.Words(), &result);
    ASSERT_EQ(result, kVpdSuccess) << length;
    EXPECT_FALSE(vpd->Swapped) << length;
    EXPECT_EQ(Types(*vpd), (std::vector<uint32_t>{1, 7})) << length;
  }
}

TEST(VpdParser, EveryKnownKeywordIsTakenInBothAreas) {
  // RV is left out: it becomes a checksum field in the read-only area and is refused in the
  // writable one.
  const std::vector<std::string> names = {"PN", "EC", "SN", "MN", "RW", "CP", "FG",
                                          "LC", "PG", "V1", "VZ", "Y0", "YA", "Z9"};
  std::vector<std::pair<std::string, std::string>> keys;
  for (const std::string& name : names) keys.push_back({name, "k"});
  ImageBuilder b;
  b.String("x").Area(0x90, keys).Area(0x91, keys).End();
  int result = -1;
  auto vpd = Parse(b.Words(), &result);
  ASSERT_EQ(result, kVpdSuccess);
  std::vector<uint32_t> types = {1, 2};
  types.insert(types.end(), names.size(), 4);
  types.push_back(3);
  types.insert(types.end(), names.size(), 5);
  types.push_back(7);
  EXPECT_EQ(Types(*vpd), types);
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(std::string(vpd->Fields[2 + i].Keyword, 2), names[i]);
    // The second area's keywords start behind the string, both area fields and the first 14
    // keywords, at index 17.
    EXPECT_EQ(std::string(vpd->Fields[3 + names.size() + i].Keyword, 2), names[i]);
  }
}

TEST(VpdParser, BlankImagesAreRecognised) {
  // These words repeat one nibble four times. 0x1111 and 0xAAAA hold no tag either, so blankness
  // has to be decided before a bad first tag is reported.
  for (uint16_t fill : {0x0000, 0x1111, 0xAAAA, 0xFFFF}) {
    int result = -1;
    Parse(std::vector<uint16_t>(kVpdImageWords, fill), &result);
    EXPECT_EQ(result, kVpdBlank) << std::hex << fill;
  }
  // Equal first words that are not one nibble repeated are not blank: a bad tag.
  int result = -1;
  Parse(std::vector<uint16_t>(kVpdImageWords, 0x1234), &result);
  EXPECT_EQ(result, kVpdMalformed);
}

TEST(VpdParser, MalformedImagesAreRefusedWithoutReadingPastTheImage) {
  // The label names the failing case in the test's output, since all cases share one expectation.
  struct Case {
    const char* what;
    ImageBuilder image;
  };
  std::vector<Case> cases;
  cases.push_back({"first tag unknown", ImageBuilder().Raw({0x55, 0x01, 0x00, 0x00})});
  cases.push_back({"tag unknown after the string", ImageBuilder().String("ab").Raw({0x10})});
  cases.push_back({"checksum in the writable area",
                   ImageBuilder().String("ab").Area(0x91, {{"RV", "x"}}).End()});
  cases.push_back(
      {"keyword XX", ImageBuilder().String("ab").Area(0x90, {{"PN", "1"}, {"XX", "2"}}).End()});
  // A checksum of length 0 still takes one byte. The area ends right after the 3 header bytes, so
  // that byte would lie outside it.
  cases.push_back({"RV of length 0 at the area's end",
                   ImageBuilder().String("ab").Area(0x90, {{"RV", ""}}).End()});
  // The keyword fills 5 of the 7 bytes. The 2 left over are too few for another keyword's 3-byte
  // header.
  cases.push_back({"area longer than its keywords",
                   ImageBuilder().String("ab").Area(0x90, {{"SN", "12"}}, 7).End()});
  // The area ends 1 byte into the value, while the keyword's own length claims 5.
  cases.push_back({"keyword passes the area",
                   ImageBuilder().String("ab").Area(0x90, {{"SN", "12345"}}, 4).End()});
  cases.push_back({"string passes the image", ImageBuilder().Large(0x82, 2000)});
  cases.push_back({"area passes the image", ImageBuilder().String("ab").Large(0x90, 0xFFFF)});
  // Header and string fill the image to its last byte, so there is no room for an end tag.
  cases.push_back({"no end tag", ImageBuilder()
                                     .Large(0x82, kVpdImageBytes - 3)
                                     .Raw(std::vector<uint8_t>(kVpdImageBytes - 3, 'x'))});
  // The string ends one byte before the image does. The second tag is the last byte, and its two
  // length bytes would have to be read from outside.
  cases.push_back({"string header cut by the image's end",
                   ImageBuilder()
                       .Large(0x82, kVpdImageBytes - 4)
                       .Raw(std::vector<uint8_t>(kVpdImageBytes - 4, 'x'))
                       .Raw({0x82})});
  for (auto& c : cases) {
    int result = -1;
    Parse(c.image.Words(), &result);
    EXPECT_EQ(result, kVpdMalformed) << c.what;
  }
}

TEST(VpdParser, ChecksumOfLengthZeroInsideAnAreaSkipsOneByte) {
  // "RV" with length 0 still takes its byte: the next keyword starts one byte later.
  ImageBuilder b;
  // The length 9 is made of RV's header (3), the byte it takes in spite of its length 0 (1) and
  // the SN keyword (5).
  b.String("ab").Large(0x90, 3 + 1 + 5).Raw({'R', 'V', 0, 0x33, 'S', 'N', 2, '4', '2'}).End();
  int result = -1;
  auto vpd = Parse(b.Words(), &result);
  ASSERT_EQ(result, kVpdSuccess);
  EXPECT_EQ(Types(*vpd), (std::vector<uint32_t>{1, 2, 6, 4, 7}));
  // The skipped byte is also the one reported as the checksum.
  EXPECT_EQ(vpd->ChecksumByte, 0x33);
}

TEST(VpdParser, VendorKeywordsAndWritableAreas) {
  ImageBuilder b;
  b.String("x")
      .Area(0x90, {{"V1", "a"}, {"YA", "b"}, {"Z0", "c"}, {"MN", "d"}})
      .Area(0x91, {{"RW", "zz"}})
      .End();
  int result = -1;
  auto vpd = Parse(b.Words(), &result);
  ASSERT_EQ(result, kVpdSuccess);
  EXPECT_EQ(Types(*vpd), (std::vector<uint32_t>{1, 2, 4, 4, 4, 4, 3, 5, 7}));
}

TEST(VpdIdentity, ProductNameAndSerialNumberArePaddedOrCut) {
  int result = -1;
  auto vpd = Parse(Typical(std::string(60, 'P'), "ABCDEFGH").Words(), &result);
  ASSERT_EQ(result, kVpdSuccess);
  optioncard::BtcdRecord identity;
  std::memset(&identity, 0, sizeof(identity));
  ASSERT_TRUE(FillOcbVpdData(&identity, vpd.get()));
  // The name is cut from 60 to 40 characters. Comparing by count keeps the check from relying on a
  // terminator in the record.
  EXPECT_EQ(std::string(identity.prodname, 40), std::string(40, 'P'));
  EXPECT_EQ(std::string(identity.serlnum, 10), "ABCDEFGH  ");

  // The record is not cleared in between, so the 30 blanks expected below must overwrite the P's
  // left by the first fill.
  vpd = Parse(Typical("Short name", "0123456789XYZ").Words(), &result);
  ASSERT_TRUE(FillOcbVpdData(&identity, vpd.get()));
  EXPECT_EQ(std::string(identity.prodname, 40), "Short name" + std::string(30, ' '));
  EXPECT_EQ(std::string(identity.serlnum, 10), "0123456789");
}

TEST(VpdIdentity, MissingSerialNumberKeepsTheOldOneAndSaysSo) {
  ImageBuilder b;
  b.String("New name").Area(0x90, {{"PN", "1"}}).End();
  int result = -1;
  auto vpd = Parse(b.Words(), &result);
  ASSERT_EQ(result, kVpdSuccess);
  optioncard::BtcdRecord identity;
  // Filling the record with 'o' makes the bytes that were left alone visible afterwards.
  std::memset(&identity, 'o', sizeof(identity));
  testing::internal::CaptureStdout();
  EXPECT_FALSE(FillOcbVpdData(&identity, vpd.get()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "FillOcbVpdData: sn failed with 7\n");
  // The name is stored although the call fails: a missing serial number does not undo it.
  EXPECT_EQ(std::string(identity.prodname, 8), "New name");
  EXPECT_EQ(std::string(identity.serlnum, 10), std::string(10, 'o'));

  // Without an identifier string nothing is written.
  ImageBuilder only_keys;
  only_keys.Area(0x90, {{"SN", "1"}}).End();
  vpd = Parse(only_keys.Words(), &result);
  ASSERT_EQ(result, kVpdSuccess);
  // Filled anew because the first half of the test has already put a name into the record.
  std::memset(&identity, 'o', sizeof(identity));
  testing::internal::CaptureStdout();
  EXPECT_FALSE(FillOcbVpdData(&identity, vpd.get()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "FillOcbVpdData: str failed with 7\n");
  EXPECT_EQ(std::string(identity.prodname, 40), std::string(40, 'o'));
}

// An EEPROM of words; missing words cannot be read.
struct Eeprom {
  std::map<uint32_t, uint16_t> words;
  // Word addresses in the order they were asked for, failed reads included, as Read logs before it
  // looks the word up.
  std::vector<uint32_t> reads;
  static bool Read(void* context, uint32_t word, uint16_t* value, uint32_t* status) {
    auto* e = static_cast<Eeprom*>(context);
    e->reads.push_back(word);
    auto it = e->words.find(word);
    if (it == e->words.end()) {
      *status = 0xC86A0001;
      return false;
    }
    *value = it->second;
    *status = 0;
    return true;
  }
};

TEST(VpdLoader, ReadsFromThePointerWordAndParses) {
  Eeprom eeprom;
  // Word 0x2F holds the word address at which the image starts, here 0x100.
  eeprom.words[0x2F] = 0x0100;
  auto words = Typical().Words();
  for (uint32_t i = 0; i < kVpdImageWords; ++i) eeprom.words[0x100 + i] = words[i];
  auto vpd = std::make_unique<VPD>();
  EXPECT_EQ(LoadVPDFrom(Eeprom::Read, &eeprom, nullptr, vpd.get()), kVpdSuccess);
  EXPECT_EQ(vpd->WordAddress, 0x100);
  EXPECT_EQ(vpd->ImageSize, kVpdImageBytes);
  // One read for the pointer and one for each word of the image, from 0x100 upwards; nothing is
  // read twice.
  EXPECT_EQ(eeprom.reads.size(), 1 + kVpdImageWords);
  EXPECT_EQ(eeprom.reads[1], 0x100u);
  EXPECT_EQ(eeprom.reads.back(), 0x100u + kVpdImageWords - 1);
  EXPECT_EQ(vpd->FieldCount, 7);
}

TEST(VpdLoader, PointerProblemsAndUnreadableWords) {
  auto vpd = std::make_unique<VPD>();
  Eeprom none;
  EXPECT_EQ(LoadVPDFrom(Eeprom::Read, &none, nullptr, vpd.get()), kVpdPointerUnreadable);
  // Both values mean that there is no image, so the load stops after the single read of the
  // pointer.
  for (uint16_t pointer : {0x0000, 0xFFFF}) {
    Eeprom e;
    e.words[0x2F] = pointer;
    EXPECT_EQ(LoadVPDFrom(Eeprom::Read, &e, nullptr, vpd.get()), kVpdNoPointer);
    EXPECT_EQ(e.reads.size(), 1u);
  }
  EXPECT_EQ(LoadVPDFrom(Eeprom::Read, &none, nullptr, nullptr), kVpdNoObject);

  // Words that cannot be read count as 0 and the load goes on: here the tail of a short image.
  Eeprom partial;
  partial.words[0x2F] = 0x40;
  auto words = Typical().Words();
  // The typical image is 75 bytes long and fits in 38 words, so these 40 hold it up to its end
  // tag, and the failed reads behind them do no harm.
  for (uint32_t i = 0; i < 40; ++i) partial.words[0x40 + i] = words[i];
  EXPECT_EQ(LoadVPDFrom(Eeprom::Read, &partial, nullptr, vpd.get()), kVpdSuccess);
  EXPECT_EQ(partial.reads.size(), 1 + kVpdImageWords);
  // Nothing readable at all: a blank image.
  Eeprom empty;
  empty.words[0x2F] = 0x40;
  // The object still holds the image of the load before, so a blank result also shows that failed
  // reads overwrite old words with 0.
  EXPECT_EQ(LoadVPDFrom(Eeprom::Read, &empty, nullptr, vpd.get()), kVpdBlank);
}

}  // namespace
