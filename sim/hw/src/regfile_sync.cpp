// Register file in direct mode: the BAR is plain mapped memory that software reads and writes
// without the model seeing it; the driver stand-in calls Sync() on each driver request.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "regfile_internal.h"
#include "sim/hw/regfile.h"
#include "sim/hw/shared_memory.h"

namespace sim {

void RegisterFile::Sync(uint8_t* window, uint64_t length) {
  AccessScope scope(*this);
  if (!window) return;
  uint64_t n = std::min(length, size_);
  const bool whole = republish_all_ || published_.size() != n;

  // 1. Software's writes: every byte that differs from what the last Sync published. The first
  //    Sync (or one over a window of another length) has nothing to compare with.
  if (n != 0 && published_.size() == n) {
    uint64_t pos = FirstDifference(window, published_.data(), 0, n);
    while (pos < n) {
      auto it = regs_.upper_bound(pos);
      Reg* reg = it == regs_.begin() ? nullptr : std::prev(it)->second.get();
      if (reg && pos < reg->def.offset + reg->def.width) {
        const uint64_t start = reg->def.offset;
        const unsigned w = reg->def.width;
        uint64_t value = 0;
        for (unsigned i = 0; i < w; ++i)
          value |= static_cast<uint64_t>(window[start + i]) << (8 * i);
        if (log_enabled_) log_.push_back({start, w, true, value});
        WriteRegister(*reg, value, regfile_detail::LaneMask(0, w));
        // What the window shows now is published below; until then it is what software wrote.
        for (unsigned i = 0; i < w; ++i) published_[start + i] = window[start + i];
        pos = start + w;
      } else {
        SetUnlistedByte(pos, window[pos]);
        ++pos;
      }
      pos = FirstDifference(window, published_.data(), pos, n);
    }
  }

  // 2. Each driver request counts as one poll of every running command.
  for (auto& [offset, reg] : regs_) {
    if (!reg->pending) continue;
    ++reg->polls;
    MaybeComplete(*reg);
  }

  // 3. Publish the model state: what a read would show, without read side effects. Only what
  //    differs from the window is written: a BAR of megabytes changes in a few registers.
  if (whole) {
    published_.assign(n, 0);
    if (unlisted_ == Unlisted::kStore)
      for (auto it = unlisted_bytes_.begin(); it != unlisted_bytes_.end() && it->first < n; ++it)
        published_[it->first] = it->second;
  } else {
    for (uint64_t offset : unlisted_changed_) {
      if (offset >= n || Find(offset)) continue;
      published_[offset] = UnlistedByte(offset);
      window[offset] = published_[offset];
    }
  }
  unlisted_changed_.clear();
  republish_all_ = false;
  for (auto& [offset, reg] : regs_) {
    if (offset + reg->def.width > n) break;
    uint64_t v = Visible(*reg);
    for (unsigned i = 0; i < reg->def.width; ++i) {
      const uint8_t byte = static_cast<uint8_t>(v >> (8 * i));
      published_[offset + i] = byte;
      if (!whole && window[offset + i] != byte) window[offset + i] = byte;
    }
  }
  if (whole && n != 0) std::memcpy(window, published_.data(), n);
}

}  // namespace sim
