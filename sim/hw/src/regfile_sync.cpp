// Register file in direct mode: the BAR is plain mapped memory that software reads and writes
// without the model seeing it; the driver stand-in calls Sync() on each driver request.
#include <algorithm>
#include <cstring>

#include "regfile_internal.h"
#include "sim/hw/regfile.h"

namespace sim {

void RegisterFile::Sync(uint8_t* window, uint64_t length) {
  AccessScope scope(*this);
  if (!window) return;
  uint64_t n = std::min(length, size_);

  // 1. Software's writes: every byte that differs from what the last Sync published. The first
  //    Sync (or one over a window of another length) has nothing to compare with.
  if (n != 0 && published_.size() == n && std::memcmp(published_.data(), window, n) != 0) {
    uint64_t pos = 0;
    for (auto it = regs_.begin(); pos < n;) {
      uint64_t gap_end = it == regs_.end() ? n : std::min(n, it->first);
      // Equal stretches are skipped a block at a time: a large window changes in few places.
      while (pos < gap_end) {
        const uint64_t block_end = std::min(gap_end, (pos | 0xFF) + 1);
        if (std::memcmp(published_.data() + pos, window + pos, block_end - pos) != 0) {
          for (; pos < block_end; ++pos)
            if (window[pos] != published_[pos]) SetUnlistedByte(pos, window[pos]);
        }
        pos = block_end;
      }
      if (it == regs_.end()) break;
      Reg& reg = *(it++)->second;
      uint64_t start = reg.def.offset;
      unsigned w = reg.def.width;
      pos = start + w;
      if (pos > n) break;
      if (std::memcmp(published_.data() + start, window + start, w) == 0) continue;
      uint64_t value = 0;
      for (unsigned i = 0; i < w; ++i) value |= static_cast<uint64_t>(window[start + i]) << (8 * i);
      if (log_enabled_) log_.push_back({start, w, true, value});
      WriteRegister(reg, value, regfile_detail::LaneMask(0, w));
    }
  }

  // 2. Each driver request counts as one poll of every running command.
  for (auto& [offset, reg] : regs_) {
    if (!reg->pending) continue;
    ++reg->polls;
    MaybeComplete(*reg);
  }

  // 3. Publish the model state: what a read would show, without read side effects.
  published_.assign(n, 0);
  if (unlisted_ == Unlisted::kStore)
    for (auto it = unlisted_bytes_.begin(); it != unlisted_bytes_.end() && it->first < n; ++it)
      published_[it->first] = it->second;
  for (auto& [offset, reg] : regs_) {
    if (offset + reg->def.width > n) break;
    uint64_t v = Visible(*reg);
    for (unsigned i = 0; i < reg->def.width; ++i)
      published_[offset + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  if (n != 0) std::memcpy(window, published_.data(), n);
}

}  // namespace sim
