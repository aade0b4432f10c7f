// A video chip over a block of memory for the drawing engine's tests: 2 MB of video memory, strict
// mode with its faults collected, a still clock, and 64 KB of machine memory from bus address
// 0x100000 that its DMA reads (shared as the engine's thread and a driver share it).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/hw/models/video_chip.h"
#include "sim/hw/shared_memory.h"

namespace vctest {

class EngineTest : public ::testing::Test {
 protected:
  static constexpr uint64_t kRam = 0x100000;
  void SetUp() override {
    sim::VideoChipSettings s;
    s.memory_bytes = 2u << 20;
    s.strict = true;
    block_.assign(sim::VideoChip::kStateBytes + s.memory_bytes, 0);
    ram_.assign(0x10000, 0);
    faults_.clear();
    chip_ = std::make_unique<sim::VideoChip>(
        block_.data(), s, [] { return uint64_t{0}; }, true);
    chip_->SetBus([this](uint64_t at, void* data, size_t length, bool write) {
      if (at < kRam || at + length > kRam + ram_.size()) return false;
      if (write)
        sim::SharedWrite(&ram_[at - kRam], data, length);
      else
        sim::SharedRead(data, &ram_[at - kRam], length);
      return true;
    });
    chip_->SetStrict(true, [this](const std::string& fault) { faults_.push_back(fault); });
  }
  void W32(uint32_t at, uint32_t v) { chip_->Registers().Write(at, 4, v); }
  // Words into machine memory at a bus address; the address after them.
  uint64_t Put(uint64_t at, const std::vector<uint32_t>& words) {
    sim::SharedWrite(&ram_[at - kRam], words.data(), words.size() * 4);
    return at + words.size() * 4;
  }
  // Packets from the start of machine memory through primary DMA.
  void Run(const std::vector<uint32_t>& words) {
    W32(0x1E58, static_cast<uint32_t>(kRam));
    W32(0x1E5C, static_cast<uint32_t>(Put(kRam, words)));
  }
  std::vector<uint8_t> block_, ram_;
  std::vector<std::string> faults_;
  std::unique_ptr<sim::VideoChip> chip_;
};

}  // namespace vctest
