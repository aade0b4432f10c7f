// The legacy rings, driver side. Each ring is one block: its control words before the slot array
// S (index mask at S-376, post tag at S-368, down flag at S-360, consumer index at S-256, producer
// index at S-128), the slots, then the buffer area. Every change of a shared index or slot is a
// 64-bit compare-exchange, as the caller's side does.
//
// The send ring starts with every send buffer ready to take; the caller takes one, fills it and
// posts it (posted, not ready); the server takes the request from its place in the ring and marks
// the same entry ready again with the full size, so the buffer returns to the caller in turn. The
// receive ring starts with every receive buffer posted and not ready; the server writes a reply
// into the next such buffer and marks its entry ready; the caller takes it and posts it back.
//
// The server thread never relies on a wake-up alone: it looks at every ring after each wake, and
// waits with a bound (the next late reply's time, or a short poll), so a request posted without a
// doorbell is still found, and a doorbell rung while it was busy is kept in a flag that it tests
// under the wait lock before it waits.
#include "chif_legacy_rings.h"

#include <dlfcn.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "chif_model_link.h"
#include "sim/machine/clock.h"
#include "sim/machine/machine.h"
#include "sim/standins/chif_legacy_faults.h"

namespace chifstandin {

namespace {

constexpr size_t kRingHeader = 512;  // control words before the slot array
constexpr uint64_t kEntryLength = 0x3FF;
constexpr uint64_t kEntryLow = 0x3FFFFF;  // length and buffer index
constexpr uint64_t kPostTag = chif::kSlotPosted;  // what the caller ORs into its posts
constexpr unsigned kMaxCount = 64;
constexpr uint64_t kPollNs = 2'000'000;          // machine time between looks without a doorbell
constexpr auto kBusySpin = std::chrono::microseconds(200);  // real time spent looking after work

std::atomic_ref<uint64_t> Word64(uint8_t* at) {
  return std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(at));
}
std::atomic_ref<uint32_t> Word32(uint8_t* at) {
  return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(at));
}

struct LegacyRing {
  uint8_t* block = nullptr;
  size_t block_size = 0;
  uint8_t* slots = nullptr;
  uint8_t* buffers = nullptr;
  uint32_t slot_count = 0;
  uint32_t buffer_count = 0;
  uint32_t shift = 0;
  uint64_t cursor = 0;  // the server's place: the next entry it takes from or fills

  std::atomic_ref<uint64_t> Slot(uint64_t index) const {
    return Word64(slots + 8 * (index & (slot_count - 1)));
  }
  uint64_t FullUnits() const { return (uint64_t{1} << shift) / 8; }
  uint8_t* Buffer(uint64_t index) const { return buffers + (index << shift); }

  // Sizes the ring's block (page-aligned in its region, so its buffers stay aligned).
  void Layout(uint32_t count, uint32_t size) {
    buffer_count = count;
    shift = 3;
    while ((1u << shift) < size) ++shift;
    slot_count = 8;
    while (slot_count < 2 * count + 2) slot_count *= 2;
    const size_t slots_end = kRingHeader + size_t{8} * slot_count;
    const size_t buffer_at = (slots_end + 63) & ~size_t{63};
    block_size = (buffer_at + (size_t{count} << shift) + 4095) & ~size_t{4095};
  }
  // Lays the ring out at `at` (zeroed memory of block_size bytes).
  void Place(uint8_t* at) {
    block = at;
    slots = block + kRingHeader;
    buffers = block + ((kRingHeader + size_t{8} * slot_count + 63) & ~size_t{63});
    Word32(slots - chif::kRingIndexMaskBefore).store(slot_count - 1);
    Word32(slots - chif::kRingPostTagBefore).store(static_cast<uint32_t>(kPostTag));
  }
  // Entries 0 to count-1 hold the buffers, `flags` set.
  void Fill(uint64_t flags) {
    for (uint32_t i = 0; i < buffer_count; ++i)
      Slot(i).store(FullUnits() | uint64_t{i} << 10 | flags);
    Word64(slots - chif::kRingProducerBefore).store(buffer_count);
  }
  void SetDown(bool down) {
    std::atomic_ref<uint32_t> flag = Word32(slots - chif::kRingDownBefore);
    if (flag.load() != (down ? 1u : 0u)) flag.store(down ? 1 : 0);
  }
  // As the caller sees it: `region` holds the ring, `user` is where the caller has the region.
  chif::RingDescriptor Descriptor(const uint8_t* region, uint64_t user) const {
    return {user + static_cast<uint64_t>(slots - region),
            user + static_cast<uint64_t>(buffers - region), shift, 0};
  }
};

struct LateReply {
  uint64_t due_ns;
  std::vector<uint8_t> packet;
};

struct LegacyChannel {
  const void* owner = nullptr;  // the control device's file that opened it
  const void* file = nullptr;   // the channel device's file, once opened
  LegacyRing send, receive;
  const LegacySharedMemoryOps* memory = nullptr;
  LegacySharedRegion region;       // both rings, then the send-posted word
  uint8_t* send_posted = nullptr;  // the caller writes 1 here after a post
  HANDLE event = nullptr;
  std::deque<LateReply> late;                // not due yet, in due order
  std::deque<std::vector<uint8_t>> waiting;  // due, waiting for a free receive buffer
  bool full_send = false;
  bool index_beyond = false;

  ~LegacyChannel() {
    send.SetDown(true);
    receive.SetDown(true);
    if (event) CloseHandle(event);
    if (region.pages) memory->release(&region);
  }
};

struct LegacyServer {
  std::mutex mutex;  // the channel table; taken before the machine's wait lock, never after
  std::unique_ptr<LegacyChannel> channels[kLegacyChannels];
  unsigned next_event = 1;
  std::thread thread;
  // Under sim::WaitMutex().
  bool doorbell = false;
  bool stop = false;
  // The driver's unload has stopped the thread; a process that ends without it leaves it be.
  ~LegacyServer() {
    if (thread.joinable()) thread.detach();
  }
};

LegacyServer& Server() {
  static LegacyServer server;  // goes with the module
  return server;
}

// The Win32 layer this module brings into a process that lacks it (the kernel host) stays when
// the driver unloads: its process-wide records were made for the whole process's life.
const bool g_win32_layer_kept =
    ::dlopen("libwinplat.so", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;

sim::LegacyChannelFaults& LegacyFaults() {
  return sim::Machine::Current().Get<sim::LegacyChannelFaults>();
}

// Takes the caller's next request from the send ring, if one is there, and hands its buffer back.
bool TakeRequest(LegacyChannel& c, std::vector<uint8_t>* request) {
  LegacyRing& ring = c.send;
  std::atomic_ref<uint64_t> slot = ring.Slot(ring.cursor);
  uint64_t e = slot.load();
  if (!(e & chif::kSlotPosted) || (e & chif::kSlotReady)) return false;
  const uint64_t index = (e & chif::kSlotBufferMask) >> chif::kSlotBufferShift;
  if (index < ring.buffer_count) {
    const size_t bytes = std::min<size_t>((e & kEntryLength) * 8, size_t{1} << ring.shift);
    request->assign(ring.Buffer(index), ring.Buffer(index) + bytes);
  } else {
    request->clear();  // a post naming no buffer of ours: nothing to read, handed back as it came
  }
  if (!c.full_send) {
    const uint64_t free =
        (e & ~kEntryLow) | (e & chif::kSlotBufferMask) | ring.FullUnits() | chif::kSlotReady;
    if (!slot.compare_exchange_strong(e, free)) return false;  // the caller moved; look again
  }
  ++ring.cursor;
  return true;
}

// Puts one reply into the next free receive buffer; false when the caller holds them all.
bool PostReply(LegacyChannel& c, const std::vector<uint8_t>& reply) {
  LegacyRing& ring = c.receive;
  std::atomic_ref<uint64_t> slot = ring.Slot(ring.cursor);
  uint64_t e = slot.load();
  if (!(e & chif::kSlotPosted) || (e & chif::kSlotReady)) return false;
  uint64_t index = (e & chif::kSlotBufferMask) >> chif::kSlotBufferShift;
  uint64_t units = 0;
  if (index < ring.buffer_count) {
    const size_t size = size_t{1} << ring.shift;
    const size_t bytes = std::min(size, reply.size());
    units = (bytes + 7) / 8;
    std::memcpy(ring.Buffer(index), reply.data(), bytes);
    std::memset(ring.Buffer(index) + bytes, 0, units * 8 - bytes);
  }
  if (c.index_beyond) index = ring.buffer_count + 7;
  const uint64_t filled =
      (e & ~kEntryLow) | index << chif::kSlotBufferShift | units | chif::kSlotReady;
  if (!slot.compare_exchange_strong(e, filled)) return false;
  ++ring.cursor;
  return true;
}

// One look at a channel: requests taken and answered, due replies posted. True when anything
// moved; `next_due` lowered to the next late reply's time.
bool ServeChannel(LegacyChannel& c, const sim::LegacyChannelSwitches& switches, uint64_t now,
                  uint64_t* next_due) {
  c.send.SetDown(switches.send_ring_down);
  c.receive.SetDown(switches.receive_ring_down);
  bool moved = false;
  if (Word32(c.send_posted).load()) Word32(c.send_posted).store(0);  // cleared before the look
  std::vector<uint8_t> request;
  // Replies that found no free receive buffer wait here; while as many wait as the receive ring
  // holds, requests stay in the send ring, which then offers the caller no free buffer (busy).
  while (c.waiting.size() + c.late.size() < c.receive.buffer_count && TakeRequest(c, &request)) {
    moved = true;
    const uint16_t declared =
        request.size() >= 2 ? static_cast<uint16_t>(request[0] | request[1] << 8) : 0;
    if (declared < sizeof(chif::IpmiPacketHeader) &&
        !IsMemoryDataPacket(request.data(), request.size()))
      continue;
    if (declared > request.size()) continue;  // malformed: no answer, as a controller drops it
    ChifModelReplies answer = ChifModelExchange(request.data(), declared);
    for (auto& packet : answer.packets) {
      if (answer.delay_ms)
        c.late.push_back({now + uint64_t{answer.delay_ms} * 1'000'000, std::move(packet)});
      else
        c.waiting.push_back(std::move(packet));
    }
  }
  std::stable_sort(c.late.begin(), c.late.end(),
                   [](const LateReply& a, const LateReply& b) { return a.due_ns < b.due_ns; });
  while (!c.late.empty() && c.late.front().due_ns <= now) {
    c.waiting.push_back(std::move(c.late.front().packet));
    c.late.pop_front();
  }
  if (!c.late.empty()) *next_due = std::min(*next_due, c.late.front().due_ns);
  bool posted = false;
  while (!c.waiting.empty() && PostReply(c, c.waiting.front())) {
    c.waiting.pop_front();
    posted = true;
  }
  if (posted && c.event) SetEvent(c.event);
  return moved || posted;
}

bool ServeAll(uint64_t* next_due, bool* any_open) {
  LegacyServer& s = Server();
  const sim::LegacyChannelSwitches switches = LegacyFaults().Get();
  const uint64_t now = sim::Clock::Current().NowNanoseconds();
  std::lock_guard<std::mutex> lock(s.mutex);
  bool moved = false;
  *any_open = false;
  for (auto& c : s.channels) {
    if (!c) continue;
    *any_open = true;
    moved |= ServeChannel(*c, switches, now, next_due);
  }
  return moved;
}

void ServerLoop(sim::Clock::Reservation reservation) {
  sim::Clock::ThreadScope scope(std::move(reservation));
  LegacyServer& s = Server();
  auto last_work = std::chrono::steady_clock::now();
  for (;;) {
    uint64_t next_due = sim::kNoDeadline;
    bool any_open = false;
    const bool moved = ServeAll(&next_due, &any_open);
    const auto real_now = std::chrono::steady_clock::now();
    if (moved) last_work = real_now;
    std::unique_lock<std::mutex> lock(sim::WaitMutex());
    if (s.stop) return;
    if (s.doorbell || moved) {
      s.doorbell = false;
      continue;
    }
    if (real_now - last_work < kBusySpin) {  // a caller in a run of exchanges posts again soon
      lock.unlock();
      std::this_thread::yield();
      continue;
    }
    // Without a channel nothing can be posted: only an open (which rings) wakes it.
    sim::WaitForChange(lock, any_open
                                 ? std::min(next_due, sim::Clock::Current().DeadlineAfter(kPollNs))
                                 : next_due);
    s.doorbell = false;  // the look that follows sees whatever it was rung for
  }
}

void StartServerLocked(LegacyServer& s) {
  {
    std::lock_guard<std::mutex> wait_lock(sim::WaitMutex());
    s.doorbell = true;
    sim::NotifyWaitersLocked();
    if (s.thread.joinable()) return;
    s.stop = false;
  }
  s.thread = std::thread(ServerLoop, sim::Clock::ReserveThread());
}

void WriteName(chif::LegacyOpenBlock* block, unsigned slot, bool terminated) {
  char name[sizeof block->channel_name + 1];
  std::snprintf(name, sizeof name, "ZpkCiCh%u", slot);
  std::memset(block->channel_name, 0, sizeof block->channel_name);
  std::memcpy(block->channel_name, name, std::strlen(name));
  if (!terminated)
    std::memset(block->channel_name + std::strlen(name), 'X',
                sizeof block->channel_name - std::strlen(name));
}

}  // namespace

uint32_t LegacyOpen(chif::LegacyOpenBlock* block, const LegacySharedMemoryOps* memory,
                    const void* owner, unsigned* slot) {
  const sim::LegacyChannelSwitches switches = LegacyFaults().Get();
  if (switches.open_result) return *switches.open_result;
  if (!block->send_count || block->send_count > kMaxCount || !block->receive_count ||
      block->receive_count > kMaxCount ||
      block->send_buffer_size < sizeof(chif::IpmiPacketHeader) ||
      block->send_buffer_size > chif::kLegacyMaxBufferSize ||
      block->receive_buffer_size < chif::kIpmiReplyMinLength ||
      block->receive_buffer_size > chif::kLegacyMaxBufferSize)
    return 39;
  auto c = std::make_unique<LegacyChannel>();
  c->send.Layout(block->send_count, block->send_buffer_size);
  c->receive.Layout(block->receive_count, block->receive_buffer_size);
  c->memory = memory;
  if (!memory->allocate(c->send.block_size + c->receive.block_size + 64, &c->region)) return 3;
  c->send.Place(c->region.kernel);
  c->receive.Place(c->region.kernel + c->send.block_size);
  c->send_posted = c->region.kernel + c->send.block_size + c->receive.block_size;
  c->full_send = switches.send_ring_full;
  c->index_beyond = switches.buffer_index_beyond_area;
  c->send.Fill(c->full_send ? chif::kSlotPosted : chif::kSlotPosted | chif::kSlotReady);
  c->send.cursor = c->send.buffer_count;
  c->receive.Fill(chif::kSlotPosted);
  c->send.SetDown(switches.send_ring_down);
  c->receive.SetDown(switches.receive_ring_down);
  c->owner = owner;

  LegacyServer& s = Server();
  std::lock_guard<std::mutex> lock(s.mutex);
  unsigned free_slot = kLegacyChannels;
  for (unsigned i = 0; i < kLegacyChannels && free_slot == kLegacyChannels; ++i)
    if (!s.channels[i]) free_slot = i;
  if (free_slot == kLegacyChannels) return 12;
  const unsigned event_number = s.next_event++;
  if (!switches.no_receive_event) {
    char event_name[64];
    std::snprintf(event_name, sizeof event_name, "%s%u", chif::kLegacyReceiveEventPrefix,
                  event_number);
    c->event = CreateEventA(nullptr, FALSE, FALSE, event_name);
    if (!c->event) return 3;
  }
  WriteName(block, free_slot, !switches.unterminated_name);
  block->send_ring = c->send.Descriptor(c->region.kernel, c->region.user);
  block->receive_ring = c->receive.Descriptor(c->region.kernel, c->region.user);
  block->send_posted_word =
      c->region.user + static_cast<uint64_t>(c->send_posted - c->region.kernel);
  block->receive_event = event_number;
  s.channels[free_slot] = std::move(c);
  *slot = free_slot;
  StartServerLocked(s);
  return 0;
}

bool LegacyBind(unsigned slot, const void* file) {
  LegacyServer& s = Server();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (slot >= kLegacyChannels || !s.channels[slot] || s.channels[slot]->file) return false;
  s.channels[slot]->file = file;
  return true;
}

void LegacyRelease(const void* file) {
  LegacyServer& s = Server();
  std::unique_ptr<LegacyChannel> ended[kLegacyChannels];
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    for (unsigned i = 0; i < kLegacyChannels; ++i) {
      auto& c = s.channels[i];
      if (c && (c->file == file || (!c->file && c->owner == file))) ended[i] = std::move(c);
    }
  }
}

void LegacyDoorbell() {
  LegacyFaults().CountDoorbell();
  LegacyServer& s = Server();
  std::lock_guard<std::mutex> wait_lock(sim::WaitMutex());
  s.doorbell = true;
  sim::NotifyWaitersLocked();
}

void LegacyShutdown() {
  LegacyServer& s = Server();
  {
    std::lock_guard<std::mutex> wait_lock(sim::WaitMutex());
    s.stop = true;
    sim::NotifyWaitersLocked();
  }
  if (s.thread.joinable()) {
    sim::Clock::BlockedScope blocked;
    s.thread.join();
  }
  std::lock_guard<std::mutex> lock(s.mutex);
  for (auto& c : s.channels) c.reset();
}

}  // namespace chifstandin
