// A NIC's non-volatile memory as 16-bit words: the pieces a new card's image is built from, and the
// image file in the machine's state folder that every process of the machine maps.
#pragma once
#include <array>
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

// ---- The NVM of a gigabit server card ----------------------------------------------------------
// Word map of the image BuildGigabitNvmImage makes (16-bit words).
namespace gbnvm {
constexpr uint32_t kWords = 4096;  // EECD size field 6: 1 << (6 + 6) words
constexpr uint16_t kChecksumTotal = 0xBABA;
constexpr uint16_t kLanBlocks[4] = {0x000, 0x080, 0x0C0, 0x100};
constexpr uint16_t kBlockWords = 0x40;
constexpr uint16_t kLedWord = 0x04, kImageVersion = 0x05, kPbaFlag = 0x08, kPbaPointer = 0x09;
constexpr uint16_t kPbaPointerForm = 0xFAFA;  // word 8 when word 9 points to the PBA block
constexpr uint16_t kVpdPointer = 0x2F, kAltMacPointer = 0x37, kOptionRomPointer = 0x3D;
constexpr uint16_t kThermalPointer = 0x3E, kChecksum = 0x3F, kEtrackLow = 0x42, kEtrackHigh = 0x43;
constexpr uint16_t kFirmwareDirectoryPointer = 0x51;
// Where the pointers of the built image lead.
constexpr uint16_t kPbaBlock = 0x150, kFirmwareDirectory = 0x160, kManageabilityBlock = 0x170;
constexpr uint16_t kFirmwareDateRecord = 0x180, kThermalBlock = 0x190;
constexpr uint16_t kVpdArea = 0x200, kVpdWords = 512, kOptionRom = 0x400;
}  // namespace gbnvm

// What a gigabit card's NVM says about it.
struct GigabitNvmContent {
  std::array<std::array<uint8_t, 6>, 4> mac{};  // station address of each LAN port
  std::string product = "Gigabit Server Adapter";
  std::string serial;  // empty: from the first port's address
  // The PBA: a text in its own block behind word 9 (word 8 = 0xFAFA), or, with
  // numeric_part_number, the number "hhhhhh-0hh" itself in words 8 and 9.
  std::string part_number = "G61347-001";
  bool numeric_part_number = false;
  uint16_t image_version = 0x1063;  // word 5: major 1, minor 63
  uint32_t etrack = 0x80000A4D;     // words 0x42 (low) and 0x43 (high)
  // External sensors of the I2C thermal chip that the sensor block lists: the chip's sensor
  // index (0-3), the location code (1-15, 0: not fitted) and the limit. None: word 0x3E erased.
  struct Sensor {
    uint8_t index;
    uint8_t location;
    uint8_t limit;
  };
  std::vector<Sensor> sensors;
  uint8_t sensor_delta = 5;  // limit minus the maximum operating threshold
};

// The image: LAN blocks with station addresses, each summing to 0xBABA; the image version, the
// eTrack id, option-ROM version 1.5.1, the PBA, a firmware directory behind word 0x51 whose first
// entry leads to the firmware date and revision (DATE:20-9-23 REV:1.63) and whose third to a
// manageability block with its CRC; the thermal sensor block when sensors are listed; vital
// product data (identifier string, read-only area with PN, EC, SN and RV, end tag); erased words
// elsewhere. Throws std::invalid_argument for content that does not fit (a numeric part number
// of another shape, vital product data beyond 1 KB, a sensor index above 3).
std::vector<uint16_t> BuildGigabitNvmImage(const GigabitNvmContent& content);

// The integrated NVM of a flash-less part (64 double words): word records for the station
// address (words 0 to 2) and any other words, then the version (major in BCD-like nibbles,
// minor) and the image type in double word 61.
struct GigabitInvmContent {
  std::array<uint8_t, 6> mac{};
  std::vector<std::pair<uint8_t, uint16_t>> words;  // further word records
  uint8_t major = 0x12, minor = 3, image_type = 1;
};
std::vector<uint32_t> BuildGigabitInvm(const GigabitInvmContent& content);

}  // namespace sim
