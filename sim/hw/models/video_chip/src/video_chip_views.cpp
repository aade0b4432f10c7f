// Plain-memory views of the video chip's frame-buffer window: the chip's state file mapped again
// and again over the 16 MB window, so that video memory repeats at its size as the window decodes
// it (a mapping longer than the memory reads and writes memory, never faults), with the BIOS
// image (the state's first 64 KB) mapped over the 64 KB where the ROM decoder answers while it
// is on, writable only while option register 0x50 bit 8 allows ROM writes.
#include <sys/mman.h>
#include <unistd.h>

#include "sim/hw/models/video_chip.h"
#include "video_chip_state.h"

namespace sim {

namespace {
constexpr uint64_t kVcRomBytes = 0x10000;
constexpr uint32_t kVcRomDecodeMask = 0xFFFF0000u;
constexpr uint32_t kVcOptionRomEnable = 1u << 30;
constexpr uint32_t kVcOption3RomWrite = 1u << 8;
static_assert(offsetof(VideoChip::State, rom) == 0,
              "the BIOS image starts the state file's first page");

// Maps `length` bytes of the file at `offset` over `at` (shared, or a private copy when `shared` is
// false: writes stay in the view).
bool VcMapOver(uint8_t* at, uint64_t length, int fd, uint64_t offset, bool shared) {
  void* p = ::mmap(at, length, PROT_READ | PROT_WRITE,
                   (shared ? MAP_SHARED : MAP_PRIVATE) | MAP_FIXED, fd, static_cast<off_t>(offset));
  return p == at;
}
}  // namespace

void VideoChip::SetViewFile(int fd) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (view_fd_ >= 0) ::close(view_fd_);
  view_fd_ = fd;
}

void VideoChip::ReleaseViews() {
  if (view_) ::munmap(view_, vchip::kFrameBufferBarBytes);
  if (view_fd_ >= 0) ::close(view_fd_);
  view_ = nullptr, view_fd_ = -1;
}

uint8_t* VideoChip::FrameBufferView() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (view_ || view_fd_ < 0) return view_;
  const uint64_t size = settings_.memory_bytes;
  void* reserved = ::mmap(nullptr, vchip::kFrameBufferBarBytes, PROT_NONE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reserved == MAP_FAILED) return nullptr;
  uint8_t* base = static_cast<uint8_t*>(reserved);
  for (uint64_t at = 0; at < vchip::kFrameBufferBarBytes; at += size)
    if (!VcMapOver(base + at, size, view_fd_, kStateBytes, true)) {
      ::munmap(reserved, vchip::kFrameBufferBarBytes);
      return nullptr;
    }
  view_ = base;
  rom_view_at_ = UINT64_MAX;
  RemapRomView();
  return view_;
}

// The ROM decoder's 64 KB of the view follow the decoder: the BIOS image while it answers there,
// video memory otherwise.
void VideoChip::RemapRomView() {
  if (!view_) return;
  const State& s = S();
  uint64_t at = UINT64_MAX;
  const uint64_t rom = s.rom_base & kVcRomDecodeMask;
  if ((s.rom_base & 1) && (s.option[0] & kVcOptionRomEnable) && rom >= frame_buffer_address_ &&
      rom - frame_buffer_address_ + kVcRomBytes <= vchip::kFrameBufferBarBytes)
    at = rom - frame_buffer_address_;
  const bool writable = s.option[4] & kVcOption3RomWrite;
  if (at == rom_view_at_ && at == UINT64_MAX) return;
  if (rom_view_at_ != UINT64_MAX)
    VcMapOver(view_ + rom_view_at_, kVcRomBytes, view_fd_,
              kStateBytes + (rom_view_at_ & (settings_.memory_bytes - 1)), true);
  rom_view_at_ = at;
  if (at != UINT64_MAX) VcMapOver(view_ + at, kVcRomBytes, view_fd_, 0, writable);
}

}  // namespace sim
