// The EDID block (version 1, 128 bytes) that a simulated monitor answers on its display data
// channel, built from a few choices: revision 1.2 or 1.3, analog or digital input, detailed
// timings (optionally interlaced), standard and established timings, the range limits, the
// monitor's name and serial number, and a deliberately wrong checksum.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// A detailed timing; by default the coordinated video timing of 1024 x 768 at 60 Hz. Vertical
// values of an interlaced timing are those of one field, except `height` (the frame's lines).
struct EdidDetailedTiming {
  uint32_t clock_khz = 63500;  // stored in units of 10 kHz
  uint32_t width = 1024, h_front = 48, h_sync = 104, h_back = 152;
  uint32_t height = 768, v_front = 3, v_sync = 4, v_back = 23;
  bool interlaced = false;
  bool h_positive = false, v_positive = true;
  uint32_t width_mm = 340, height_mm = 270;
};

struct EdidOptions {
  uint8_t revision = 3;  // 1.2 or 1.3
  bool digital = false;
  std::string manufacturer = "ORV";  // three capital letters
  uint16_t product = 0x0533;
  uint32_t serial = 1;
  uint8_t week = 12, year = 2026 - 1990;
  std::vector<EdidDetailedTiming> detailed = {EdidDetailedTiming{}};
  // Standard timings: horizontal pixels and refresh (Hz), aspect 4:3 unless 1280 x 1024 (5:4).
  std::vector<std::pair<uint16_t, uint8_t>> standard = {{1280, 60}, {1152, 75}};
  uint8_t established[3] = {0x21, 0x08, 0x00};  // 640x480@60, 800x600@60, 1024x768@60
  bool range_limits = true;
  uint8_t v_min_hz = 50, v_max_hz = 75, h_min_khz = 30, h_max_khz = 82, max_clock_10mhz = 14;
  std::string name = "ORVIK VGA";
  bool bad_checksum = false;
};

// The 128 bytes of the block; the last makes the sum 0 modulo 256 (or 1 with bad_checksum).
std::array<uint8_t, 128> BuildEdid(const EdidOptions& options);

}  // namespace sim
