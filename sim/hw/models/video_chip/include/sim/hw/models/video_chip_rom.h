// The video chip's BIOS image (32 KB, the ROM that its expansion-ROM decoder shows in the
// frame-buffer window and that the firmware shadows at 0xC0000): the 0x55 0xAA signature, the
// PCI data structure ("PCIR") with the code revision, a "BIOS" text with the version and two build
// characters, and the board-parameter block: one or more ".A" blocks (length at byte 2, an 8-bit
// sum of 0 over that length, or a deliberately wrong sum), or a 64-byte block that the word at
// 0x7FFC points at.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

inline constexpr size_t kVideoBiosBytes = 0x8000;

// The board parameters the ".A" block carries (64 bytes).
struct VideoPinsFields {
  std::string serial = "ORV0533SIM000001";                // 16 characters at bytes 12-27
  uint8_t max_clock = 0x96;                               // byte 36: (v + 100) MHz, 0xFF: 230 MHz
  uint8_t max_pixel_clock[4] = {0xFF, 0xFF, 0xFF, 0xFF};  // bytes 37-40 (8, 16, 24, 32 bits)
  uint32_t option = 0xFFFFFFFF;  // bytes 48-51 (0xFFFFFFFF: the chip's default)
  uint8_t clock_flags = 0x00;    // byte 52
  uint8_t memory = 0x80;         // byte 55: bits 7-6 memory size 2, 4, 8, 16 MB
};

struct VideoPinsBlock {
  size_t offset = 0x7000;     // where the block lies in the image
  bool bad_sum = false;       // the sum over its length is 1 instead of 0
  bool pointer_form = false;  // the 64-byte form found through the word at 0x7FFC (first byte 0x40)
  VideoPinsFields fields;
};

struct VideoBiosOptions {
  uint16_t vendor = 0x102B, device = 0x0533;
  uint8_t major = 2, minor = 5;  // code revision word: major in the low byte
  std::string build = "B3";      // up to two build characters after the version in the text
  bool pci_data = true;          // without the "PCIR" structure the version is byte 5
  std::vector<VideoPinsBlock> pins = {VideoPinsBlock{}};
};

// A ".A" block of 64 bytes (or the pointer form starting with 0x40) with its sum.
std::vector<uint8_t> BuildVideoPins(const VideoPinsBlock& block);
// The 32 KB image.
std::vector<uint8_t> BuildVideoBios(const VideoBiosOptions& options);
// The options a description's "bios" value stands for: standard, second-pins (a bad-sum block
// before the good one), bad-pins (only a bad-sum block), pointer-pins, no-pcir; "none" has no
// image (false).
bool VideoBiosKindOptions(const std::string& kind, uint64_t memory_bytes,
                          VideoBiosOptions* options);

}  // namespace sim
