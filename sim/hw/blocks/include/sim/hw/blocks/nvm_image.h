// A NIC's non-volatile memory as 16-bit words: the pieces a new card's image is built from, and the
// image file in the machine's state folder that every process of the machine maps.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sim {

// Writes `text` from word `at` on, two characters per word, the first in the high byte (part
// number strings); an odd last character is paired with 0.
void PutNvmText(std::vector<uint16_t>& image, uint32_t at, const std::string& text);
// Writes `bytes` from word `at` on as little-endian words; an odd last byte is paired with 0xFF.
void PutNvmBytes(std::vector<uint16_t>& image, uint32_t at, const std::vector<uint8_t>& bytes);
// Sum of the `count` words from `offset` (modulo 0x10000); words past the image count as 0.
uint16_t NvmBlockSum(const std::vector<uint16_t>& image, uint32_t offset, uint32_t count);
// Sets the word `offset + checksum_word` so that the `count` words from `offset` sum to `total`.
void SetNvmBlockChecksum(std::vector<uint16_t>& image, uint32_t offset, uint32_t count,
                         uint32_t checksum_word, uint16_t total);

// Vital product data in the PCI resource format: the identifier string, a read-only area with
// the keywords in order and the checksum keyword "RV" (all bytes up to and including its checksum
// byte sum to 0), and the end tag.
std::vector<uint8_t> BuildVitalProductData(
    const std::string& identifier,
    const std::vector<std::pair<std::string, std::string>>& keywords);

// A card's image: a file of the machine's state folder that every process maps, so that a word
// written by one process is what another reads. `what` names the card in messages.
class NvmImageFile {
 public:
  // Maps `path`, creating it from `initial` when it does not exist. Throws std::runtime_error when
  // the file cannot be created or mapped or has another size than `initial` (left as it is).
  NvmImageFile(const std::string& path, const std::vector<uint16_t>& initial,
               const std::string& what);
  ~NvmImageFile();
  NvmImageFile(const NvmImageFile&) = delete;
  NvmImageFile& operator=(const NvmImageFile&) = delete;

  const std::string& Path() const { return path_; }
  uint32_t Words() const { return words_; }
  uint16_t Read(uint32_t word) const;  // 0xFFFF beyond the image
  void Write(uint32_t word, uint16_t value);

 private:
  std::string path_;
  uint16_t* map_ = nullptr;
  uint32_t words_ = 0;
};

}  // namespace sim
