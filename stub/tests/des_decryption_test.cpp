/*
 * Tests DES decryption of hexadecimal text, the checks on its input and the building of keys.
 * Known answers and files encrypted with OpenSSL fix the expected results. Two helpers wrap the
 * cipher: one returns the decrypted bytes, the other the message of the exception thrown. Both
 * switch the parity check off before they set the key, because SetKey applies it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "des_cipher.h"
#include "package_builder.h"

namespace fs = std::filesystem;

namespace {

const fs::path kDes = fs::path(STUB_TEST_DATA) / "des";

// Two digits make one byte, so "0123" gives 01 23. An odd digit at the end is dropped.
std::string Bytes(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Decrypts with the parity check off, as the stub does.
std::string Decrypt(const std::string& key_hex, const std::string& text) {
  DesCipher des;
  des.SetParityCheck(false);
  std::string key = Bytes(key_hex);
  EXPECT_TRUE(des.SetKey(reinterpret_cast<const BYTE*>(key.data())));
  // DecryptHex allocates the output and the caller releases it with delete[]. The result is built
  // with its length, so zero bytes in the plain text are kept.
  BYTE* out = nullptr;
  DWORD length = 0;
  des.DecryptHex(text.c_str(), &out, &length);
  std::string result(reinterpret_cast<char*>(out), length);
  delete[] out;
  return result;
}

// Returns an empty string when nothing is thrown. With with_output false the cipher gets no place
// for its output, which is a fault of its own.
std::string ThrownMessage(const char* text, bool with_output = true) {
  DesCipher des;
  des.SetParityCheck(false);
  BYTE key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  des.SetKey(key);
  BYTE* out = nullptr;
  DWORD length = 0;
  try {
    des.DecryptHex(text, with_output ? &out : nullptr, &length);
  } catch (const DesCryptException& e) {
    return e.GetMessage();
  }
  delete[] out;
  return "";
}

TEST(DesDecryption, PublishedVectorsHold) {
  struct Vector {
    const char *key, *plain, *cipher;
  } vectors[] = {
      // The variable-plaintext known answers of the standard's validation set.
      {"0101010101010101", "8000000000000000", "953AB7D9731D8487"},
      {"0101010101010101", "4000000000000000", "DD7F121CA5015619"},
      {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
      {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
  };
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.cipher);
    EXPECT_EQ(Decrypt(v.key, v.cipher), Bytes(v.plain));
  }
  // Three blocks of the mode standard's example text, each decrypted on its own.
  EXPECT_EQ(Decrypt("0123456789ABCDEF", "3F50FAC9C69E4B8869EA48D2B665EB9A090D2DB8DE6899D4"),
            "Now is the time for all ");
}

TEST(DesDecryption, FilesEncryptedByOpensslDecryptWithPaddingKept) {
  struct File {
    const char *key_text, *name;
  } files[] = {{"cfgtool.xml", "long"}, {"ab.xml", "short"}};
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    BYTE key[8];
    // The key comes from the text itself: its first eight characters, or fewer and a filler.
    // "ab.xml" has six and so covers the filler.
    BuildDesKey(f.key_text, key);
    std::string key_hex;
    for (BYTE b : key) {
      char two[3];
      snprintf(two, sizeof(two), "%02X", b);
      key_hex += two;
    }
    std::string plain = stubtest::LoadFile(kDes / (std::string(f.name) + ".txt"));
    std::string decrypted =
        Decrypt(key_hex, stubtest::LoadFile(kDes / (std::string(f.name) + ".hex")));
    ASSERT_EQ(decrypted.size() % 8, 0u);
    // Strictly longer, because padding is added even to text that already fills its last block. It
    // is 1 to 8 bytes, each holding their number: 13 bytes of text become 16, ending in 03 03 03.
    // Decryption leaves them in place.
    ASSERT_GT(decrypted.size(), plain.size());
    EXPECT_EQ(decrypted.substr(0, plain.size()), plain);
    size_t pad = decrypted.size() - plain.size();
    EXPECT_EQ(decrypted.substr(plain.size()), std::string(pad, static_cast<char>(pad)));
  }
}

TEST(DesDecryption, MalformedTextThrowsItsMessage) {
  const std::string kLength = "Input string is not a multiple of 16 characters!";
  const std::string kDigit = "Input text contains a non-hexadecimal character!";
  // 15 and 17 digits both miss a multiple of 16. The texts with a wrong character have the right
  // length, so the digit check is what refuses them. Empty text is valid and gives empty output.
  EXPECT_EQ(ThrownMessage("0123456789ABCDE"), kLength);
  EXPECT_EQ(ThrownMessage("0123456789ABCDEF0"), kLength);
  EXPECT_EQ(ThrownMessage("0123456789ABCDEg"), kDigit);
  EXPECT_EQ(ThrownMessage("0123456789 BCDEF"), kDigit);
  EXPECT_EQ(ThrownMessage("0123456789ABCDEF", false), "Bad output buffer");
  EXPECT_EQ(ThrownMessage(""), "");
  EXPECT_EQ(Decrypt("0101010101010101", ""), "");
}

TEST(DesDecryption, DigitsOfBothCasesAndEqualBlocks) {
  EXPECT_EQ(DecodeHexDigit('a'), 10);
  EXPECT_EQ(DecodeHexDigit('F'), 15);
  EXPECT_EQ(DecodeHexDigit('9'), 9);
  EXPECT_EQ(Decrypt("0101010101010101", "95d7cfb081021965"),
            Decrypt("0101010101010101", "953AB7D9731D8487"));
  std::string two = Decrypt("133457799BBCDFF1", "857A60D2F6854A8832D7F5DFD53FA6BD");
  // Equal cipher blocks give equal plain blocks, which holds only if no block influences the next.
  EXPECT_EQ(two.substr(0, 8), two.substr(8));
}

TEST(DesDecryption, ParityCheckAndKeyBuilding) {
  DesCipher des;
  // 0x00 has no bit set, an even number, so SetKey refuses this key until the check is switched
  // off; 0x01 has one.
  const BYTE even[8] = {0x00, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01};
  const BYTE odd[8] = {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01};
  EXPECT_FALSE(des.SetKey(even));
  EXPECT_TRUE(des.SetKey(odd));
  des.SetParityCheck(false);
  EXPECT_TRUE(des.SetKey(even));
  EXPECT_EQ(HasOddParityByte(even), 1);
  // 0x03 and 0x81 have two bits each and the zeros none, so no byte is odd and the answer is 0.
  // One odd byte is enough for 1, as above.
  const BYTE all_even[8] = {0x03, 0, 0, 0, 0, 0, 0, 0x81};
  EXPECT_EQ(HasOddParityByte(all_even), 0);

  BYTE key[8];
  BuildDesKey("cfgtool.xml", key);
  EXPECT_EQ(memcmp(key, "cfgtool.", 8), 0);
  BuildDesKey("ab", key);
  EXPECT_EQ(memcmp(key, "ab", 2), 0);
  EXPECT_EQ(key[2], key[7]);  // the filler
  // Every byte with an even number of bits and the first one's top bit set: that bit goes.
  const char text[] = {'\xC0', '\x03', '\x05', '\x06', '\x09', '\x0A', '\x0C', '\x11', 0};
  EXPECT_EQ(BuildDesKey(text, key), 0);
  // 0xC0 has two bits set; without the top one 0x40 remains, which has one.
  EXPECT_EQ(key[0], 0x40);
}

}  // namespace
