// The interrupt handler continues the display driver's DMA stream: each buffer ends in a soft
// trap naming a command record; the handler restarts primary DMA at the record's address with the
// stream's last end and marks the record processed, unless the driver holds the stream's lock.
#include <chrono>
#include <thread>

#include "interrupts.h"
#include "miniport_private_test_fixture.h"
#include "video_private_shared.h"

namespace {

using miniporttest::StartedAdapter;
namespace vp = video_private;

class SoftTraps : public StartedAdapter {
 protected:
  struct Buffer {
    uint32_t* words = nullptr;
    uint32_t bus = 0;
  };
  // A DMA buffer from the buffer service, as the display driver gets it.
  Buffer Allocate() {
    std::vector<uint8_t> in(12, 0), out(24, 0);
    const uint32_t head[3] = {0xBADABE01, 1, 0};
    std::memcpy(in.data(), head, 12);
    uint64_t request[5] = {3, reinterpret_cast<uintptr_t>(in.data()), 12,
                           reinterpret_cast<uintptr_t>(out.data()), 24};
    EXPECT_EQ(Send(0x2321C0, request, 40, nullptr, 0), STATUS_SUCCESS);
    Buffer b;
    b.words = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(At<uint64_t>(out.data(), 8)));
    b.bus = At<uint32_t>(out.data(), 16);
    return b;
  }
  VIDEO_PRIV_SHARED_BLOCK* Shared() {
    return reinterpret_cast<VIDEO_PRIV_SHARED_BLOCK*>(SharedBlock());
  }
  VIDEO_PRIV_COMMAND_RECORD* Record(uint32_t offset) {
    return reinterpret_cast<VIDEO_PRIV_COMMAND_RECORD*>(Shared()->RecordBase + offset);
  }
  // Waits until the record is processed (the chip's interrupt reaches the handler).
  bool Processed(uint32_t offset) {
    for (int i = 0; i < 2000; ++i) {
      if (__atomic_load_n(&Record(offset)->Flags, __ATOMIC_ACQUIRE) & 1) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  static uint32_t SyncPacket(uint32_t* at, uint32_t tag) {
    at[0] = vp::packet::kSyncPacket;  // indices 0x15, 0x93, 0x15, 0x15
    at[1] = 0;
    at[2] = tag;
    at[3] = 0;
    at[4] = 0;
    return 5;
  }
  static uint32_t TrapPair(uint32_t* at, uint32_t record_offset) {
    at[0] = vp::packet::kSoftTrapPair;
    at[1] = record_offset;
    return 2;
  }
  // The display driver turns the soft-trap interrupt on when it opens its stream.
  void EnableSoftTrapInterrupt() {
    chip_->WriteRegister(0x1E18, 4, 1);
    chip_->WriteRegister(0x1E1C, 4, chip_->ReadRegister(0x1E1C, 4) | 1);
  }
  void SetUp() override {
    StartedAdapter::SetUp();
    EnableSoftTrapInterrupt();
  }
  vp::CommandStream stream_{};
};

TEST_F(SoftTraps, PacketsOverTwoBuffersGoOnThroughTheRecords) {
  ASSERT_TRUE(interrupt_connected_);
  VIDEO_PRIV_SHARED_BLOCK* shared = Shared();
  ASSERT_NE(shared, nullptr);
  Buffer first = Allocate(), second = Allocate(), third = Allocate();
  ASSERT_NE(first.words, nullptr);
  // First buffer: a tag, then a trap naming record 0 (restart in the second buffer).
  uint32_t n = SyncPacket(first.words, 0xA1);
  n += TrapPair(first.words + n, 0);
  const uint32_t first_end = first.bus + 4 * n;
  // Second buffer: a tag, then a trap naming record 56 (restart in the third).
  uint32_t m = SyncPacket(second.words, 0xA2);
  m += TrapPair(second.words + m, 56);
  const uint32_t second_end = second.bus + 4 * m;
  const uint32_t k = SyncPacket(third.words, 0xA3);
  const uint32_t third_end = third.bus + 4 * k;
  *Record(0) = {5, 0, second.bus, first.bus, first_end - 4, 0, {}, 0};
  *Record(56) = {5, 0, third.bus, second.bus, second_end - 4, 0, {}, 0};
  // The driver has queued all three buffers: the stream's last end is the third's.
  stream_.kicks_outstanding = 2;
  stream_.last_end = third_end;
  shared->CommandStream = &stream_;

  chip_->WriteRegister(0x1E58, 4, first.bus);
  chip_->WriteRegister(0x1E5C, 4, first_end);
  ASSERT_TRUE(Processed(0));
  ASSERT_TRUE(Processed(56));
  for (int i = 0; i < 2000 && shared->SyncWord != 0xA3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(shared->SyncWord, 0xA3u) << "the third buffer ran";
  EXPECT_EQ(stream_.current_bus_start, third.bus);
  EXPECT_EQ(chip_->ReadRegister(0x1E58, 4), third_end) << "primary DMA fetched to the end";
  EXPECT_EQ(Record(0)->Type, 5) << "only the flags word changes";
  EXPECT_EQ(Record(0)->RestartAddress, second.bus);
  EXPECT_EQ(stream_.kicks_outstanding, 0u) << "one kick counted off per trap";
  // A third trap finds no kick outstanding: the count stays at 0.
  Record(0)->Flags = 0;
  chip_->WriteRegister(0x1E58, 4, first.bus);
  chip_->WriteRegister(0x1E5C, 4, first_end);
  ASSERT_TRUE(Processed(0));
  EXPECT_EQ(stream_.kicks_outstanding, 0u) << "never below 0";
  shared->CommandStream = nullptr;
}

TEST_F(SoftTraps, HeldLockLeavesDmaStoppedAndTheWordAtTwo) {
  ASSERT_TRUE(interrupt_connected_);
  VIDEO_PRIV_SHARED_BLOCK* shared = Shared();
  Buffer first = Allocate(), second = Allocate();
  uint32_t n = SyncPacket(first.words, 0xB1);
  n += TrapPair(first.words + n, 112);
  const uint32_t k = SyncPacket(second.words, 0xB2);
  *Record(112) = {5, 0, second.bus, first.bus, first.bus + 4 * n - 4, 0, {}, 0};
  stream_.options = vp::kStreamOptionSharedLock;
  stream_.interlocked.lock = 1;  // the display driver is appending
  stream_.last_end = second.bus + 4 * k;
  shared->CommandStream = &stream_;
  chip_->WriteRegister(0x1E58, 4, first.bus);
  chip_->WriteRegister(0x1E5C, 4, first.bus + 4 * n);
  ASSERT_TRUE(Processed(112));
  EXPECT_EQ(stream_.interlocked.lock, 2) << "the driver restarts DMA when it lets go";
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(shared->SyncWord, 0xB1u) << "the second buffer did not run";
  // Without the lock held the handler takes and releases it.
  stream_.interlocked.lock = 0;
  Record(112)->Flags = 0;
  chip_->WriteRegister(0x1E58, 4, first.bus);
  chip_->WriteRegister(0x1E5C, 4, first.bus + 4 * n);
  ASSERT_TRUE(Processed(112));
  for (int i = 0; i < 2000 && shared->SyncWord != 0xB2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(shared->SyncWord, 0xB2u);
  EXPECT_EQ(stream_.interlocked.lock, 0);
  shared->CommandStream = nullptr;
}

TEST_F(SoftTraps, RecordOutsideTheAreaOrNoStreamOnlyClearsTheInterrupt) {
  ASSERT_TRUE(interrupt_connected_);
  VIDEO_PRIV_SHARED_BLOCK* shared = Shared();
  Buffer first = Allocate();
  const uint32_t offsets[] = {4096 - 56 + 4, 0xFFFFFFF0u};
  stream_.last_end = 0x1234;
  shared->CommandStream = &stream_;
  for (uint32_t offset : offsets) {
    const uint32_t n = TrapPair(first.words, offset);
    chip_->WriteRegister(0x1E58, 4, first.bus);
    chip_->WriteRegister(0x1E5C, 4, first.bus + 4 * n);
    for (int i = 0; i < 2000 && (chip_->ReadRegister(0x1E14, 4) & 1); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(chip_->ReadRegister(0x1E14, 4) & 1, 0u) << offset;
    EXPECT_EQ(stream_.current_bus_start, 0u) << "no restart for " << offset;
  }
  // A good offset without a stream: cleared, the record left unprocessed.
  shared->CommandStream = nullptr;
  *Record(0) = {5, 0, first.bus, 0, 0, 0, {}, 0};
  const uint32_t n = TrapPair(first.words, 0);
  chip_->WriteRegister(0x1E58, 4, first.bus);
  chip_->WriteRegister(0x1E5C, 4, first.bus + 4 * n);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(chip_->ReadRegister(0x1E14, 4) & 1, 0u);
  EXPECT_EQ(Record(0)->Flags, 0);
}

TEST_F(SoftTraps, VerticalSyncFlipsAtTheIntervalAndRunsADeferredRestart) {
  VIDEO_PRIV_SHARED_BLOCK* shared = Shared();
  stream_.last_end = 0x2000;
  shared->CommandStream = &stream_;
  shared->FlipInterval = 2;
  shared->FlipAddress = 0x12345;
  shared->FlipFlags = 1;
  shared->RestartAddress = 0x1000;
  chip_->WriteRegister(0x1E14, 4, chip_->ReadRegister(0x1E14, 4) | (1u << 30));
  VideoPortSynchronizeExecution(
      extension_, VpHighPriority,
      [](PVOID e) -> BOOLEAN {
        HandleVerticalSync(static_cast<PVIDEO_PRIV_DEVICE_EXTENSION>(e));
        return TRUE;
      },
      extension_);
  EXPECT_EQ(shared->FlipFlags & 1, 1u) << "one sync of two";
  EXPECT_EQ(stream_.current_bus_start, 0u);
  VideoPortSynchronizeExecution(
      extension_, VpHighPriority,
      [](PVOID e) -> BOOLEAN {
        HandleVerticalSync(static_cast<PVIDEO_PRIV_DEVICE_EXTENSION>(e));
        return TRUE;
      },
      extension_);
  EXPECT_EQ(shared->FlipFlags & 1, 0u);
  EXPECT_EQ(shared->VsyncsSinceFlip, 0u);
  EXPECT_EQ(stream_.current_bus_start, 0x1000u) << "the deferred restart ran";
  EXPECT_EQ(chip_->ReadRegister(0x1E14, 4) & (1u << 30), 0u);
  // The display start registers hold the pending address (CRTC 0x0D, 0x0C, extension 0).
  chip_->WriteRegister(0x1FD4, 1, 0x0D);
  EXPECT_EQ(chip_->ReadRegister(0x1FD5, 1), 0x45u);
  chip_->WriteRegister(0x1FD4, 1, 0x0C);
  EXPECT_EQ(chip_->ReadRegister(0x1FD5, 1), 0x23u);
  chip_->WriteRegister(0x1FDE, 1, 0);
  EXPECT_EQ(chip_->ReadRegister(0x1FDF, 1) & 0x4F, 0x01u);
  shared->CommandStream = nullptr;
}

}  // namespace
