// The video chip's state as the machine's processes share it (the first part of its state file).
#pragma once
#include <cstdint>

#include "sim/hw/models/video_chip.h"

namespace sim {

// The chip's state, shared by the machine's processes (the file's first kStateBytes).
struct VideoChip::State {
  // The BIOS image (writable through the window while option register 0x50 bit 8 is set); first,
  // so that a frame-buffer view can map it at its page-aligned offset 0.
  uint8_t rom[0x10000];
  uint32_t magic;
  uint32_t status;            // latched bits and the software-kept bit 31
  uint32_t enable;            // interrupt enable register
  uint32_t monitor;           // 1: a monitor is plugged in
  uint64_t timing_base_ns;    // when line 0 of the current timing began
  uint64_t pll_written_ns;    // when a synthesiser was last programmed
  uint64_t vsyncs_seen;       // vertical syncs of the current timing already passed
  uint32_t timing_key[6];     // what the current frame's timing was computed from
  uint64_t line_events_seen;  // passes of the line-compare line counted for the line event
  uint32_t line_compare;      // the line-compare line those passes were counted at
  uint8_t seq_index, crtc_index, crtcx_index, gfx_index, attr_index, attr_data_next;
  uint8_t dac_index, palette_write, palette_read, palette_component, palette_read_component;
  uint8_t pixel_mask, cursor_index, cursor_component, misc;
  uint8_t seq[256], crtc[256], crtcx[256], gfx[256], attr[256], dac[256];
  uint8_t palette[256][3];
  uint8_t cursor[16][3];
  uint8_t plain[vchip::kApertureBytes];
  // PCI configuration registers the chip serves: 0x30 and 0x40-0x5C.
  uint32_t rom_base;
  uint32_t option[8];
  // Drawing engine: primary DMA fetch and end, whether a soft trap stopped it, the last soft
  // trap's data, the secondary buffer's start, faults counted in strict mode.
  uint32_t dma_fetch, dma_end, dma_stopped, soft_trap_data, secondary_start, strict_faults;
  uint64_t packets_run;
  // An image load waiting for its data: rows done of its height, dwords per row and of the
  // current row, and the row as it arrives.
  uint32_t load_active, load_row, load_top, load_height, load_row_dwords, load_fill;
  uint8_t load_data[0x4000];
  char last_fault[160];  // strict mode's latest fault, for another process to report
  uint32_t config84;     // PCI configuration dword 0x84 (bits 17-16: monitor sense, read only)
  uint32_t configF8;     // PCI configuration dword 0xF8 (storage)
  // Where a waiting image load's data come from in a stream: 0 packets of the data registers or
  // the pad port; 1 raw dwords after the packet that started it, or a secondary call before them;
  // 2 raw dwords (begun).
  uint32_t load_stream_form;
  // A load into the expansion table (its first entry and count), and the table's 16-bit entries.
  uint32_t load_table, load_table_first, load_table_count;
  uint16_t expansion[256];
  // The packet port: the packet being written (header first) and how many of its dwords came.
  uint32_t port_words[5], port_fill;
};
static_assert(sizeof(VideoChip::State) <= VideoChip::kStateBytes);

}  // namespace sim
