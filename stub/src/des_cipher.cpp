// DES as FIPS 46 defines it, decryption direction only.
#include "des_cipher.h"

#include <cstring>

namespace {

// Bit numbers count from 1 at the most significant bit of the first byte.
const BYTE kInitialPermutation[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                                      62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                                      57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                                      61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
// The inverse of the initial permutation: that one moves bit 58 to place 1, and entry 58 here is
// 1, which moves it back.
const BYTE kFinalPermutation[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                                    38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                                    36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                                    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
// Widens 32 bits to 48 by using the edge bits of each group of four twice, so neighbouring S-boxes
// share input bits.
const BYTE kExpansion[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                             12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                             22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
const BYTE kPermutation[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                               2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
// Picks 56 of the 64 key bits. Bits 8, 16 and so on to 64, the parity bits, do not appear, so they
// have no effect on the subkeys.
const BYTE kChoice1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                           10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                           63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                           14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
// The first 24 entries draw on C (bits 1 to 28), the last 24 on D (bits 29 to 56).
const BYTE kChoice2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                           26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                           51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// The shifts add up to 28, so C and D are back at their starting values after the last round.
const BYTE kRotations[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
const BYTE kSBoxes[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11}};

// The filler of keys built from short texts; the packaging tool uses the same.
constexpr BYTE kKeyFiller = 0x20;

// Bit 10, for example, lies in byte 9 / 8 = 1 and is shifted down by 7 - 1 = 6.
int GetBit(const BYTE* bits, int number) {
  return (bits[(number - 1) / 8] >> (7 - (number - 1) % 8)) & 1;
}

// Writes zeros as well as ones, so the result does not depend on the bit's former value.
void SetBit(BYTE* bits, int number, int value) {
  BYTE mask = static_cast<BYTE>(0x80 >> ((number - 1) % 8));
  if (value)
    bits[(number - 1) / 8] |= mask;
  else
    bits[(number - 1) / 8] &= static_cast<BYTE>(~mask);
}

// out bit i = in bit table[i], for `count` output bits.
void Permute(const BYTE* in, const BYTE* table, int count, BYTE* out) {
  // Clearing comes before reading, so `in` and `out` must not overlap.
  memset(out, 0, (count + 7) / 8);
  for (int i = 0; i < count; ++i) SetBit(out, i + 1, GetBit(in, table[i]));
}

int BitCount(BYTE b) {
  int n = 0;
  // Each pass clears the lowest set bit: 0x61, 0x60, 0x40, 0 gives 3.
  for (; b; b &= static_cast<BYTE>(b - 1)) ++n;
  return n;
}

// The cipher function f(R, K): expansion, subkey mixing, S-boxes, permutation.
void Feistel(const BYTE right[4], const BYTE subkey[6], BYTE out[4]) {
  BYTE expanded[6];
  Permute(right, kExpansion, 48, expanded);
  for (int i = 0; i < 6; ++i) expanded[i] ^= subkey[i];
  BYTE substituted[4] = {};
  for (int box = 0; box < 8; ++box) {
    int six = 0;
    for (int b = 0; b < 6; ++b) six = (six << 1) | GetBit(expanded, box * 6 + b + 1);
    // The outer two bits choose the row, the inner four the column. For 011011 (27) the row is 1
    // and the column 13, so box 0 is read at 16 + 13 = 29, which holds 5.
    int row = ((six >> 4) & 2) | (six & 1), column = (six >> 1) & 0x0F;
    int value = kSBoxes[box][row * 16 + column];
    for (int b = 0; b < 4; ++b) SetBit(substituted, box * 4 + b + 1, (value >> (3 - b)) & 1);
  }
  Permute(substituted, kPermutation, 32, out);
}

}  // namespace

// Cuts a long message to fit the fixed buffer, leaving room for the terminator; a null message
// becomes an empty one.
DesCryptException::DesCryptException(const char* message) {
  size_t n = 0;
  for (; message != nullptr && message[n] && n < sizeof(message_) - 1; ++n)
    message_[n] = message[n];
  message_[n] = '\0';
}

// Parity checking starts switched on.
DesCipher::DesCipher() : subkeys_(), skip_parity_check_(0), key_set_(0) {}

// Computes the sixteen subkeys that DecryptBlock uses. With the parity check on, a key with an
// even number of ones in some byte is refused before anything is stored, so an earlier key stays
// in force.
bool DesCipher::SetKey(const BYTE key[8]) {
  if (!skip_parity_check_)
    for (int i = 0; i < 8; ++i)
      if (BitCount(key[i]) % 2 == 0) return false;
  BYTE halves[7];
  Permute(key, kChoice1, 56, halves);
  // C and D, 28 bits each, kept as integers for the rotations.
  DWORD c = 0, d = 0;
  for (int i = 1; i <= 28; ++i) c = (c << 1) | GetBit(halves, i);
  for (int i = 29; i <= 56; ++i) d = (d << 1) | GetBit(halves, i);
  for (int round = 0; round < 16; ++round) {
    for (int r = 0; r < kRotations[round]; ++r) {
      // Rotates within 28 bits: the top bit returns at the bottom and the mask drops the overflow.
      // 0x08000001 becomes 0x00000003. The rotations accumulate from round to round.
      c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
      d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
    }
    BYTE cd[7] = {};
    for (int i = 0; i < 28; ++i) SetBit(cd, i + 1, (c >> (27 - i)) & 1);
    for (int i = 0; i < 28; ++i) SetBit(cd, i + 29, (d >> (27 - i)) & 1);
    Permute(cd, kChoice2, 48, subkeys_[round]);
  }
  key_set_ = 1;
  return true;
}

// Needs a successful SetKey first. The input is copied into `block` before `out` is written, so
// both may be the same array.
void DesCipher::DecryptBlock(const BYTE in[8], BYTE out[8]) const {
  BYTE block[8];
  Permute(in, kInitialPermutation, 64, block);
  BYTE left[4], right[4];
  memcpy(left, block, 4);
  memcpy(right, block + 4, 4);
  // Decryption runs the rounds of encryption with the subkeys in reverse order, last one first.
  for (int round = 15; round >= 0; --round) {
    BYTE f[4];
    Feistel(right, subkeys_[round], f);
    for (int i = 0; i < 4; ++i) {
      // `next` holds the new right byte while the old one moves to the left half.
      BYTE next = static_cast<BYTE>(left[i] ^ f[i]);
      left[i] = right[i];
      right[i] = next;
    }
  }
  // The halves are swapped before the final permutation.
  memcpy(block, right, 4);
  memcpy(block + 4, left, 4);
  Permute(block, kFinalPermutation, 64, out);
}

// Decrypts each 8-byte block on its own, without chaining, and keeps any padding in the result.
// The array comes from new[] and passes to the caller. On a bad argument or bad text it throws and
// leaves both outputs untouched.
void DesCipher::DecryptHex(const char* text, BYTE** output, DWORD* length_out) const {
  if (output == nullptr || length_out == nullptr) throw DesCryptException("Bad output buffer");
  size_t length = text ? strlen(text) : 0;
  // Sixteen digits make one block of 8 bytes. Null or empty text passes with length 0.
  if (length % 16 != 0) throw DesCryptException("Input string is not a multiple of 16 characters!");
  // Every character is checked before anything is allocated.
  for (size_t i = 0; i < length; ++i) DecodeHexDigit(text[i]);
  const DWORD bytes = static_cast<DWORD>(length / 2);
  // Empty input still yields an array, of one byte, with a reported length of 0.
  BYTE* result = new BYTE[bytes ? bytes : 1];
  for (DWORD i = 0; i < bytes; ++i)
    result[i] =
        static_cast<BYTE>((DecodeHexDigit(text[2 * i]) << 4) | DecodeHexDigit(text[2 * i + 1]));
  for (DWORD at = 0; at < bytes; at += 8) {
    BYTE plain[8];
    DecryptBlock(result + at, plain);
    memcpy(result + at, plain, 8);
  }
  *output = result;
  *length_out = bytes;
}

// Accepts both letter cases and throws on anything else, so callers need no error value to test.
int DecodeHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  throw DesCryptException("Input text contains a non-hexadecimal character!");
}

// Returns 1 as soon as one byte has an odd number of ones; it does not ask that of the whole key,
// as SetKey does.
int HasOddParityByte(const BYTE key[8]) {
  for (int i = 0; i < 8; ++i)
    if (BitCount(key[i]) % 2 == 1) return 1;
  return 0;
}

// Uses at most the first 8 characters and fills the rest: "ab" gives 0x61, 0x62 and six times
// 0x20. A null text gives filler only.
int BuildDesKey(const char* text, BYTE key[8]) {
  memset(key, kKeyFiller, 8);
  for (int i = 0; i < 8 && text != nullptr && text[i] != '\0'; ++i)
    key[i] = static_cast<BYTE>(text[i]);
  // The filler has a single bit set, so a text shorter than 8 characters gives 1 here.
  int parity = HasOddParityByte(key);
  if (parity == 0 && (key[0] & 0x80)) key[0] &= 0x7F;
  return parity;
}
