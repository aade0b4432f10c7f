// The T102 flow director's hashes and port mask. Software must reproduce the MAC's own hashes
// bit for bit, so the keys, the word order and the shifts below are the hardware's.
#include <cstring>

#include "tarvo_fdir.h"

namespace {

// Computes in software the hashes that place a flow-director filter in the hardware's tables, and
// the bit-reversed port mask. Both hashes fold their input into two 32-bit words, lo and hi, then
// XOR together shifted copies picked by the set bits of a key, bits 0-15 selecting lo and bits
// 16-31 hi. The signature hash yields bucket and signature in one pass; the perfect hash yields a
// bucket alone and also rewrites its input.
constexpr uint32_t kFdirBucketKey = TARVO_FDIR_BUCKET_HASH_KEY;
constexpr uint32_t kFdirSignatureKey = TARVO_FDIR_SIGNATURE_HASH_KEY;
// The bits set in both keys, 0x150D1400. Their terms are gathered once in common and folded into
// both results at the end.
constexpr uint32_t kFdirCommonKey = kFdirBucketKey & kFdirSignatureKey;
constexpr unsigned kFdirWords = sizeof(tarvo_fdir_input) / 4;

uint32_t FdirSwap32(uint32_t v) {
  return v >> 24 | (v >> 8 & 0xFF00) | (v << 8 & 0xFF0000) | v << 24;
}
uint16_t FdirSwap16(uint16_t v) {
  return static_cast<uint16_t>(v >> 8 | v << 8);
}
uint32_t FdirRotate16(uint32_t v) {
  return v >> 16 | v << 16;
}
bool FdirKeyBit(uint32_t key, unsigned bit) {
  return (key >> bit & 1) != 0;
}

struct FdirSignatureState {
  uint32_t common = 0, bucket = 0, signature = 0;
  // Signature terms go left by 16 - n to land in the upper half. That matches a right shift by n
  // followed by a left shift by 16, which is why common can be moved up later.
  void Step(unsigned n, uint32_t lo, uint32_t hi) {
    if (FdirKeyBit(kFdirCommonKey, n))
      common ^= lo >> n;
    else if (FdirKeyBit(kFdirBucketKey, n))
      bucket ^= lo >> n;
    else if (FdirKeyBit(kFdirSignatureKey, n))
      signature ^= lo << (16 - n);
    if (FdirKeyBit(kFdirCommonKey, n + 16))
      common ^= hi >> n;
    else if (FdirKeyBit(kFdirBucketKey, n + 16))
      bucket ^= hi >> n;
    else if (FdirKeyBit(kFdirSignatureKey, n + 16))
      signature ^= hi << (16 - n);
  }
};

uint32_t FdirBucketStep(unsigned n, uint32_t lo, uint32_t hi) {
  uint32_t bucket = 0;
  if (FdirKeyBit(kFdirBucketKey, n)) bucket ^= lo >> n;
  if (FdirKeyBit(kFdirBucketKey, n + 16)) bucket ^= hi >> n;
  return bucket;
}

// Reverses the bit order inside each 16-bit half.
uint32_t FdirReverseHalves(uint32_t m) {
  // Swaps neighbouring bits, then pairs, nibbles and bytes, stopping before the halves: 0x00010003
  // becomes 0x8000C000.
  m = (m & 0x55555555) << 1 | (m & 0xAAAAAAAA) >> 1;
  m = (m & 0x33333333) << 2 | (m & 0xCCCCCCCC) >> 2;
  m = (m & 0x0F0F0F0F) << 4 | (m & 0xF0F0F0F0) >> 4;
  return (m & 0x00FF00FF) << 8 | (m & 0xFF00FF00) >> 8;
}

}  // namespace

extern "C" {

uint32_t tarvo_fdir_compute_signature_hash_t102(uint32_t input_word, uint32_t common_word) {
  const uint32_t v = FdirSwap32(input_word);
  uint32_t hi = FdirSwap32(common_word);
  uint32_t lo = FdirRotate16(hi);
  hi ^= v ^ (v >> 16);
  FdirSignatureState s;
  // Bit 0 is clear and bit 16 set in both keys, so this step takes hi alone. With a key that has
  // bit 0 set, it would matter that lo gets v only afterwards.
  s.Step(0, lo, hi);
  lo ^= v ^ (v << 16);
  for (unsigned n = 1; n < 16; ++n) s.Step(n, lo, hi);
  const uint32_t bucket = (s.bucket ^ s.common) & 0x7FFF;
  const uint32_t signature = (s.signature ^ (s.common << 16)) & 0x7FFF0000;
  return signature ^ bucket;
}

// The caller's input stays masked afterwards, so the values later written to the filter registers
// agree with the hash. With a mask whose bkt_hash is 0, an old hash in the input is cleared before
// it can enter the new one.
void tarvo_fdir_compute_perfect_hash_t102(tarvo_fdir_input* input, const tarvo_fdir_input* mask) {
  uint32_t words[kFdirWords], masks[kFdirWords];
  memcpy(words, input, sizeof(words));
  memcpy(masks, mask, sizeof(masks));
  for (unsigned i = 0; i < kFdirWords; ++i) words[i] &= masks[i];
  memcpy(input, words, sizeof(words));

  const uint32_t v = FdirSwap32(words[0]);
  uint32_t h = 0;
  // One swap after the XOR gives the same word as swapping each of the thirteen first.
  for (unsigned i = 1; i < kFdirWords; ++i) h ^= words[i];
  h = FdirSwap32(h);
  uint32_t lo = FdirRotate16(h);
  const uint32_t hi = h ^ v ^ (v >> 16);
  uint32_t bucket = FdirBucketStep(0, lo, hi);
  lo ^= v ^ (v << 16);
  for (unsigned n = 1; n < 16; ++n) bucket ^= FdirBucketStep(n, lo, hi);
  input->bkt_hash = static_cast<uint16_t>(bucket & 0x1FFF);
}

// Port B fills the upper half: host-order masks of 0x0001 for B and 0 for A give 0x80000000. A set
// bit means compare.
uint32_t tarvo_fdir_port_mask_t102(const tarvo_fdir_input* mask) {
  const uint32_t b = FdirSwap16(mask->port_b);
  const uint32_t a = FdirSwap16(mask->port_a);
  return FdirReverseHalves(b << 16 | a);
}

}  // extern "C"
