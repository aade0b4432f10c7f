/*
 * Drives the channel driver's shared-memory rings from user mode. Open obtains the ring
 * descriptors and the channel and event handles that sending and receiving rely on. Take removes a
 * buffer from a ring and Post puts one in, so a send is Take, copy, Post on the send ring, while a
 * receive takes a filled buffer from the receive ring and posts it back empty. Both work by
 * compare-exchange on the slots and indexes, and each finishes an index move another party left
 * half done. Receive rings the doorbell and waits only when its ring has nothing ready.
 */
#include "chif/testing/chif_legacy_client.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace simtest {

namespace {

// A slot keeps the length in 8-byte units in bits 0 to 9, the buffer index in bits 10 to 21, these
// two flags in bits 22 and 23, and a count above them that changes on each retirement.
constexpr uint64_t kLegacyReady = 0x400000, kLegacyPosted = 0x800000;

// The offset is signed because the ring's indexes, mask and flags lie at negative offsets, before
// the first slot.
volatile uint64_t* LegacyWord64(const chif::RingDescriptor& ring, int64_t offset) {
  return reinterpret_cast<volatile uint64_t*>(ring.slots + offset);
}
volatile uint32_t* LegacyWord32(const chif::RingDescriptor& ring, int64_t offset) {
  return reinterpret_cast<volatile uint32_t*>(ring.slots + offset);
}
// Exchanging 0 for 0 never changes the value, yet gives an atomic read with a full barrier.
uint64_t LegacyLoad(volatile uint64_t* at) { return InterlockedCompareExchange64(at, 0, 0); }
uint32_t LegacyLoad32(volatile uint32_t* at) { return InterlockedCompareExchange(at, 0u, 0u); }
// Clears the low 24 bits and carries one into the count above, so a stale compare-exchange on the
// old value fails: 0x5C00401 becomes 0x6000000.
uint64_t LegacyRetired(uint64_t entry) { return (entry | 0xFFFFFF) + 1; }

}  // namespace

uint32_t ChifLegacyClient::Open(uint32_t send_count, uint32_t send_size, uint32_t receive_count,
                                uint32_t receive_size) {
  Close();
  char control_name[68];
  std::snprintf(control_name, sizeof control_name, "%s%s%u", "\\\\.\\Global\\", "ZpkCiAO", 0u);
  HANDLE control =
      CreateFileA(control_name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (control == INVALID_HANDLE_VALUE) return 1;
  block_ = {};
  block_.send_count = send_count;
  block_.send_buffer_size = send_size;
  block_.receive_count = receive_count;
  block_.receive_buffer_size = receive_size;
  // Preset to a failure, so a call that succeeds without filling in the result is not taken for an
  // open channel.
  block_.result = 4;
  DWORD returned = 0;
  BOOL ok = DeviceIoControl(control, chif::kIoctlLegacyOpenChannel, &block_, sizeof block_, &block_,
                            sizeof block_, &returned, nullptr);
  // The control device stays open until the channel device is (a channel nobody took ends with it).
  if (!ok || block_.result != 0) {
    CloseHandle(control);
    return ok ? block_.result : 1;
  }
  // The name is bounded by its field, terminated or not.
  char name[sizeof block_.channel_name + 1] = {};
  std::memcpy(name, block_.channel_name, sizeof block_.channel_name);
  char channel_name[sizeof name + 16];
  std::snprintf(channel_name, sizeof channel_name, "%s%s", chif::kLegacyChannelPrefix, name);
  channel_ =
      CreateFileA(channel_name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (channel_ == INVALID_HANDLE_VALUE) {
    CloseHandle(control);
    return 4;
  }
  char event_name[64];
  std::snprintf(event_name, sizeof event_name, "%s%s%u", "Global\\", "ZpkCiReceive",
                block_.receive_event);
  // A failed open is tolerated here: sending still works, and Receive answers 33 only once it
  // would have to wait.
  event_ = OpenEventA(SYNCHRONIZE, FALSE, event_name);
  CloseHandle(control);
  open_ = true;
  return 0;
}

void ChifLegacyClient::Close() {
  if (event_) CloseHandle(event_);
  if (channel_ != INVALID_HANDLE_VALUE) CloseHandle(channel_);
  event_ = nullptr;
  channel_ = INVALID_HANDLE_VALUE;
  open_ = false;
}

uint32_t ChifLegacyClient::Down(const chif::RingDescriptor& ring) {
  return LegacyLoad32(LegacyWord32(ring, -static_cast<int64_t>(chif::kRingDownBefore)));
}
uint64_t ChifLegacyClient::Consumer(const chif::RingDescriptor& ring) {
  return LegacyLoad(LegacyWord64(ring, -static_cast<int64_t>(chif::kRingConsumerBefore)));
}
uint64_t ChifLegacyClient::Producer(const chif::RingDescriptor& ring) {
  return LegacyLoad(LegacyWord64(ring, -static_cast<int64_t>(chif::kRingProducerBefore)));
}

// Lock-free removal of the entry at the consumer index. The indexes only grow and are masked on
// use, so slot(c - 1) at c = 0 wraps to the last slot.
ChifLegacyClient::Taken ChifLegacyClient::Take(const chif::RingDescriptor& ring) const {
  const uint64_t mask =
      LegacyLoad32(LegacyWord32(ring, -static_cast<int64_t>(chif::kRingIndexMaskBefore)));
  volatile uint64_t* consumer =
      LegacyWord64(ring, -static_cast<int64_t>(chif::kRingConsumerBefore));
  volatile uint64_t* producer =
      LegacyWord64(ring, -static_cast<int64_t>(chif::kRingProducerBefore));
  auto slot = [&](uint64_t k) { return LegacyWord64(ring, static_cast<int64_t>(8 * (k & mask))); };
  for (;;) {
    const uint64_t c = LegacyLoad(consumer), p = LegacyLoad(producer);
    const uint64_t e0 = LegacyLoad(slot(c - 1)), e = LegacyLoad(slot(c));
    // The four values count only if a second read agrees; otherwise they may come from different
    // moments.
    if (c != LegacyLoad(consumer) || p != LegacyLoad(producer) || e0 != LegacyLoad(slot(c - 1)) ||
        e != LegacyLoad(slot(c)))
      continue;
    // The previous taker moved the consumer index but has not yet retired its slot, so this call
    // does it.
    if (e0 & kLegacyPosted) InterlockedCompareExchange64(slot(c - 1), LegacyRetired(e0), e0);
    if (!(e & kLegacyReady)) return {};
    // A ready entry with equal indexes means a poster filled the slot but has not advanced the
    // producer. Advance it first, or the consumer would overtake it.
    if (c == p) {
      InterlockedCompareExchange64(producer, p + 1, p);
      continue;
    }
    // Winning this exchange is what gives ownership of the buffer; a loser starts over with fresh
    // indexes.
    if (InterlockedCompareExchange64(consumer, c + 1, c) != c) continue;
    InterlockedCompareExchange64(slot(c), LegacyRetired(e), e);
    Taken t;
    t.found = true;
    t.index = (e >> 10) & 0xFFF;
    t.length = static_cast<uint32_t>((e & 0x3FF) * 8);
    // With a shift of 10, index 1 lies 1024 bytes into the buffer area.
    t.buffer = reinterpret_cast<uint8_t*>(ring.buffers + (t.index << (ring.buffer_shift & 0xF)));
    return t;
  }
}

bool ChifLegacyClient::Post(const chif::RingDescriptor& ring, uint64_t index,
                            uint32_t length) const {
  const uint64_t mask =
      LegacyLoad32(LegacyWord32(ring, -static_cast<int64_t>(chif::kRingIndexMaskBefore)));
  const uint64_t tag =
      LegacyLoad32(LegacyWord32(ring, -static_cast<int64_t>(chif::kRingPostTagBefore)));
  volatile uint64_t* producer =
      LegacyWord64(ring, -static_cast<int64_t>(chif::kRingProducerBefore));
  auto slot = [&](uint64_t k) { return LegacyWord64(ring, static_cast<int64_t>(8 * (k & mask))); };
  // The length rounds up to whole units: 20 bytes become 3, which Take reports as 24. It must stay
  // at or below 8184 bytes, since 1024 units would run into the index bits.
  const uint64_t value = (((length / 8 + (length % 8 ? 1 : 0)) | index << 10) & 0x3FFFFF) | tag;
  for (;;) {
    const uint64_t p = LegacyLoad(producer), e = LegacyLoad(slot(p)), f = LegacyLoad(slot(p + 1));
    if (p != LegacyLoad(producer) || e != LegacyLoad(slot(p)) || f != LegacyLoad(slot(p + 1)))
      continue;
    if (e & kLegacyPosted) {
      InterlockedCompareExchange64(producer, p + 1, p);
      continue;
    }
    // The slot after this one is still occupied, so the ring counts as full.
    if (f & kLegacyPosted) return false;
    // The slot is empty here, so OR-ing keeps its count and adds the entry. A failed index
    // exchange below is harmless: someone else has already advanced it.
    if (InterlockedCompareExchange64(slot(p), e | value, e) != e) continue;
    InterlockedCompareExchange64(producer, p + 1, p);
    return true;
  }
}

// Changes nothing in the ring, but does not check that the channel is open; call it only between
// Open and Close.
bool ChifLegacyClient::ReplyReady() const {
  const chif::RingDescriptor& ring = block_.receive_ring;
  const uint64_t mask =
      LegacyLoad32(LegacyWord32(ring, -static_cast<int64_t>(chif::kRingIndexMaskBefore)));
  const uint64_t c = Consumer(ring);
  return LegacyLoad(LegacyWord64(ring, static_cast<int64_t>(8 * (c & mask)))) & kLegacyReady;
}

uint32_t ChifLegacyClient::SendOnce(const uint8_t* packet, size_t length) {
  if (!open_) return 4;
  if (Down(block_.send_ring) || Down(block_.receive_ring)) return 38;
  Taken t = Take(block_.send_ring);
  if (!t.found) return 20;
  uint32_t status = 0;
  size_t copied = length;
  if (length > t.length) {
    copied = t.length;
    status = 22;
  }
  // The copy must come before Post, which hands the buffer over. A cut packet is still sent, with
  // status 22.
  std::memcpy(t.buffer, packet, copied);
  Post(block_.send_ring, t.index, static_cast<uint32_t>(copied));
  InterlockedExchange(reinterpret_cast<volatile uint32_t*>(block_.send_posted_word), 1u);
  return status;
}

uint32_t ChifLegacyClient::Send(const std::vector<uint8_t>& packet) {
  uint32_t status = 20;
  // Only status 20 is retried, so a full ring costs ten sleeps, about 500 ms.
  for (int attempt = 0; attempt < 11 && status == 20; ++attempt) {
    if (attempt) Sleep(50);
    status = SendOnce(packet.data(), packet.size());
  }
  return status;
}

uint32_t ChifLegacyClient::Receive(std::vector<uint8_t>* reply, size_t size, DWORD timeout_ms) {
  if (!open_) return 4;
  DWORD remaining = timeout_ms;
  auto copy_out = [&](const Taken& t) {
    const size_t n = std::min<size_t>(t.length, size);
    reply->assign(t.buffer, t.buffer + n);
    // Returned at its full size, not the reply's length, and only after the copy, because the
    // buffer may be refilled from then on.
    Post(block_.receive_ring, t.index, 1u << (block_.receive_ring.buffer_shift & 0xF));
    return 0u;
  };
  while (!Down(block_.send_ring)) {
    if (Down(block_.receive_ring)) return 38;
    Taken t = Take(block_.receive_ring);
    if (t.found) return copy_out(t);
    if (remaining == 0) return 21;
    if (!event_) return 33;
    DWORD returned = 0;
    ++doorbells_;
    if (!DeviceIoControl(channel_, chif::kIoctlLegacyDoorbell, nullptr, 0, nullptr, 0, &returned,
                         nullptr))
      return 38;
    // Look again before waiting, as the doorbell may already have brought a reply.
    t = Take(block_.receive_ring);
    if (t.found) return copy_out(t);
    const ULONGLONG before = GetTickCount64();
    WaitForSingleObject(event_, remaining);
    if (remaining != INFINITE) {
      const ULONGLONG spent = GetTickCount64() - before;
      // The subtraction is guarded because it is unsigned. At zero the loop still tries one last
      // Take before answering 21.
      remaining = spent >= remaining ? 0 : static_cast<DWORD>(remaining - spent);
    }
  }
  return 38;
}

}  // namespace simtest
