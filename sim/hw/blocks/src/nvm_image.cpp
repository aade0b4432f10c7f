// Building NVM images: text, byte areas, checksummed blocks and vital product data.
#include "sim/hw/blocks/nvm_image.h"

namespace sim {

// Packs text and bytes into 16-bit NVM words, balances block checksums and builds vital product
// data as a byte list. Text puts the first byte of a pair in the high half, byte areas in the low
// half. The image is not grown here, so it must already have room, and a checksum has to be set
// after the block's other words.
void PutNvmText(std::vector<uint16_t>& image, uint32_t at, const std::string& text) {
  for (size_t i = 0; i < text.size(); i += 2) {
    uint8_t hi = static_cast<uint8_t>(text[i]);
    uint8_t lo = i + 1 < text.size() ? static_cast<uint8_t>(text[i + 1]) : 0;
    image[at + i / 2] = static_cast<uint16_t>(hi << 8 | lo);
  }
}

void PutNvmBytes(std::vector<uint16_t>& image, uint32_t at, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); i += 2) {
    // An odd tail is padded with 0xFF: 82 05 00 becomes 0x0582, 0xFF00.
    uint8_t hi = i + 1 < bytes.size() ? bytes[i + 1] : 0xFF;
    image[at + i / 2] = static_cast<uint16_t>(bytes[i] | hi << 8);
  }
}

uint16_t NvmBlockSum(const std::vector<uint16_t>& image, uint32_t offset, uint32_t count) {
  uint16_t sum = 0;
  for (uint32_t i = 0; i < count && offset + i < image.size(); ++i)
    sum = static_cast<uint16_t>(sum + image[offset + i]);
  return sum;
}

void SetNvmBlockChecksum(std::vector<uint16_t>& image, uint32_t offset, uint32_t count,
                         uint32_t checksum_word, uint16_t total) {
  // Cleared first so that an old checksum does not count. With total 0xBABA and a sum of 0x1234,
  // the word becomes 0xA886.
  image[offset + checksum_word] = 0;
  image[offset + checksum_word] = static_cast<uint16_t>(total - NvmBlockSum(image, offset, count));
}

std::vector<uint8_t> BuildVitalProductData(
    const std::string& identifier,
    const std::vector<std::pair<std::string, std::string>>& keywords) {
  std::vector<uint8_t> v;
  auto put16 = [&](size_t n) {
    v.push_back(static_cast<uint8_t>(n));
    v.push_back(static_cast<uint8_t>(n >> 8));
  };
  v.push_back(0x82);
  put16(identifier.size());
  v.insert(v.end(), identifier.begin(), identifier.end());
  size_t area = 4;  // the checksum keyword with one byte
  // Two letters, a length byte and the value: "PN" with 6 characters adds 9.
  for (const auto& [k, value] : keywords) area += 3 + value.size();
  v.push_back(0x90);
  put16(area);
  for (const auto& [k, value] : keywords) {
    v.insert(v.end(), k.begin(), k.end());
    v.push_back(static_cast<uint8_t>(value.size()));
    v.insert(v.end(), value.begin(), value.end());
  }
  v.push_back('R');
  v.push_back('V');
  v.push_back(1);
  uint8_t sum = 0;
  for (uint8_t b : v) sum = static_cast<uint8_t>(sum + b);
  // Brings the sum of all bytes so far to 0 modulo 256; the end tag after it is not counted.
  v.push_back(static_cast<uint8_t>(0x100 - sum));
  v.push_back(0x78);
  return v;
}

}  // namespace sim
