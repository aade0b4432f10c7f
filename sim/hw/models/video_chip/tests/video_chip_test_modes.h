// 640 x 480 at 60 Hz programmed into the chip's registers as the miniport programs it:
// horizontal 640 + 16 + 96 + 48, vertical 480 + 10 + 2 + 33; registers from its formulas
// (total / 8 - 5, display end / 8 - 1, ...). CRTC 0x11 keeps its interrupt bits 5-4.
#pragma once
#include <cstdint>

#include "sim/hw/physmem.h"

namespace vctest {

inline void Program640x480(sim::MmioHandler& regs, uint8_t color_mode, uint8_t ext3,
                           uint32_t pitch_pixels, unsigned bits) {
  auto w8 = [&](uint32_t offset, uint8_t v) { regs.Write(offset, 1, v); };
  auto crtc = [&](uint8_t index, uint8_t v) { w8(0x1FD4, index), w8(0x1FD5, v); };
  auto ext = [&](uint8_t index, uint8_t v) { w8(0x1FDE, index), w8(0x1FDF, v); };
  auto dac = [&](uint8_t index, uint8_t v) { w8(0x3C00, index), w8(0x3C0A, v); };
  w8(0x1FD4, 0x11);
  const uint8_t interrupt_bits = static_cast<uint8_t>(regs.Read(0x1FD5, 1) & 0x30);
  crtc(0x11, interrupt_bits);               // unlock 0-7
  crtc(0, (800 / 8) - 5);                   // 95
  crtc(1, 640 / 8 - 1);                     // 79
  crtc(6, (2 + 33 + 10 + 480 - 2) & 0xFF);  // vertical total 523: low byte
  // Overflow: vertical total 523 bit 9 (bit 5), display end 479 bit 8 (bit 1), sync start 490
  // bit 8 (bit 2), blank start bit 8 (bit 3).
  crtc(7, 0x20 | 0x02 | 0x04 | 0x08);
  crtc(0x10, (480 + 10) & 0xFF);                    // sync start 490
  crtc(0x11, interrupt_bits | ((490 + 2) & 0x0F));  // sync end 492
  crtc(0x12, (480 - 1) & 0xFF);                     // display end 479
  const uint32_t offset = pitch_pixels * bits / 128;
  crtc(0x13, offset & 0xFF);
  ext(0, static_cast<uint8_t>((offset >> 8) << 4));
  ext(3, ext3);
  dac(0x19, color_mode);
  // Pixel clock 25175 kHz: P = 16 (code 15), M = 12, N = 145 -> 145 x 33333 / (12 x 16).
  dac(0xB7, 145 - 1);
  dac(0xB6, 12 - 1);
  dac(0xB8, 15);
  w8(0x1FC2, 0x0C | 0x03);  // programmable clock
  dac(0x1A, 0);             // clock running
  w8(0x1FC4, 1);
  w8(0x1FC5, 0x00);  // screen on
}

}  // namespace vctest
