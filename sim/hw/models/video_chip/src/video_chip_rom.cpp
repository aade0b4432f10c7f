// The video BIOS image and its board-parameter blocks.
#include <cstring>

#include "sim/hw/models/video_chip_rom.h"

namespace sim {

namespace {

void VbPut16(std::vector<uint8_t>& image, size_t at, uint16_t v) {
  image[at] = static_cast<uint8_t>(v);
  image[at + 1] = static_cast<uint8_t>(v >> 8);
}

uint8_t VbSum(const uint8_t* p, size_t n) {
  uint8_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum = static_cast<uint8_t>(sum + p[i]);
  return sum;
}

}  // namespace

std::vector<uint8_t> BuildVideoPins(const VideoPinsBlock& block) {
  std::vector<uint8_t> p(64, 0);
  const VideoPinsFields& f = block.fields;
  if (block.pointer_form) {
    p[0] = 0x40;
  } else {
    p[0] = 0x2E, p[1] = 0x41;  // ".A"
    p[2] = 64;                 // length
  }
  std::memcpy(&p[12], f.serial.data(), std::min<size_t>(16, f.serial.size()));
  p[36] = f.max_clock;
  for (int i = 0; i < 4; ++i) p[37 + i] = f.max_pixel_clock[i];
  p[43] = 0xFF, p[44] = 0x3E;  // system clocks (MHz) of the normal and high-bandwidth records
  for (int i = 0; i < 4; ++i) p[48 + i] = static_cast<uint8_t>(f.option >> (8 * i));
  p[52] = f.clock_flags;
  p[55] = f.memory;
  p[60] = 0xFF;
  // The last byte makes the 8-bit sum of the block 0 (or 1 when the sum is to be wrong).
  p[63] = static_cast<uint8_t>(-VbSum(p.data(), 63) + (block.bad_sum ? 1 : 0));
  return p;
}

std::vector<uint8_t> BuildVideoBios(const VideoBiosOptions& o) {
  std::vector<uint8_t> image(kVideoBiosBytes, 0);
  image[0] = 0x55, image[1] = 0xAA;
  image[2] = static_cast<uint8_t>(kVideoBiosBytes / 512);
  image[3] = 0xCB;  // the entry returns at once
  image[5] = o.major;
  constexpr size_t kPcir = 0x40;
  if (o.pci_data) {
    VbPut16(image, 0x18, kPcir);
    std::memcpy(&image[kPcir], "PCIR", 4);
    VbPut16(image, kPcir + 4, o.vendor);
    VbPut16(image, kPcir + 6, o.device);
    VbPut16(image, kPcir + 10, 24);
    image[kPcir + 13] = 0x00, image[kPcir + 14] = 0x00, image[kPcir + 15] = 0x03;  // display, VGA
    VbPut16(image, kPcir + 16, static_cast<uint16_t>(kVideoBiosBytes / 512));
    VbPut16(image, kPcir + 18, static_cast<uint16_t>(o.major | o.minor << 8));
    image[kPcir + 21] = 0x80;  // the last image
  }
  // "... BIOS (Vm.nXY)": the two characters five and six places after the "(" are the build.
  static const char kHex[] = "0123456789ABCDEF";
  std::string text = "Integrated video BIOS (V";
  text += kHex[o.major & 15];
  text += '.';
  text += kHex[o.minor & 15];
  text += o.build.substr(0, 2);
  text += ") 2026";
  std::memcpy(&image[0x80], text.data(), text.size());
  for (const VideoPinsBlock& b : o.pins) {
    const std::vector<uint8_t> pins = BuildVideoPins(b);
    if (b.offset + pins.size() > image.size()) continue;
    std::memcpy(&image[b.offset], pins.data(), pins.size());
    if (b.pointer_form) VbPut16(image, 0x7FFC, static_cast<uint16_t>(b.offset));
  }
  return image;
}

bool VideoBiosKindOptions(const std::string& kind, uint64_t memory_bytes, VideoBiosOptions* o) {
  *o = VideoBiosOptions{};
  // Bits 7-6 of byte 55: 2, 4, 8 or 16 MB.
  const uint8_t memory = memory_bytes >= (16u << 20)  ? 0xC0
                         : memory_bytes >= (8u << 20) ? 0x80
                         : memory_bytes >= (4u << 20) ? 0x40
                                                      : 0x00;
  o->pins.front().fields.memory = memory;
  if (kind == "none") return false;
  if (kind == "second-pins") {
    VideoPinsBlock bad = o->pins.front();
    bad.offset = 0x6000;
    bad.bad_sum = true;
    bad.fields.serial = "BADSUM0000000000";
    o->pins.insert(o->pins.begin(), bad);
  } else if (kind == "bad-pins") {
    o->pins.front().bad_sum = true;
  } else if (kind == "pointer-pins") {
    o->pins.front().pointer_form = true;
  } else if (kind == "no-pcir") {
    o->pci_data = false;
  }
  return true;
}

}  // namespace sim
