// The queue-pair NIC's queue engine: the control queue pair's commands, completion queues with
// credits, the event queue, and the NIC queue pair's send and receive entries.
#include <algorithm>
#include <cstring>

#include "sim/hw/models/qpair_server.h"

namespace sim {

namespace {

// Works through each port's queues in guest memory. InitBlock resets a port and finds its control
// ring; doorbells then make the card fetch 64-byte entries by DMA. Control entries create and
// destroy completion queues, the event queue and NIC queue pairs, while send entries put frames on
// the wire list or loop them back into the port's own receive ring. Completions use up credits,
// may be held for some driver delays, and raise an event once written. The doorbell and other
// outside calls take the recursive mutex, and the entry handlers and Locked functions rely on it
// being held.
uint32_t QpDword(const uint8_t* b, unsigned at) {
  uint32_t v = 0;
  std::memcpy(&v, b + at, 4);
  return v;
}
uint64_t QpQword(const uint8_t* b, unsigned at) {
  uint64_t v = 0;
  std::memcpy(&v, b + at, 8);
  return v;
}
void QpPutDword(uint8_t* b, unsigned at, uint32_t v) { std::memcpy(b + at, &v, 4); }
void QpPutQword(uint8_t* b, unsigned at, uint64_t v) { std::memcpy(b + at, &v, 8); }

// Control, send and receive rings all have this shape: 32 entries of 64 bytes, so entry 31 lies at
// offset 1984 and the index then wraps to 0.
constexpr uint32_t kQpEntryBytes = 64, kQpRingEntries = 32;
constexpr uint32_t kCompletionValid = 0x80000000u, kControlCompletion = 0x100,
                   kTransmitCompletion = 1u << 24;

}  // namespace

// With ready_polls_ at 0 or 1 the bit shows at once. With 3 it waits in ready_pending_ with 2
// reads left. There is one pending slot for each port, which is why an earlier bit is released
// first.
void QpairCard::BecomeReady(unsigned port, uint32_t bit) {
  if (faults_.never_ready) return;
  uint32_t& ready = indirect_[qpreg::Ready(port)];
  ready |= ready_pending_[port];  // an earlier queue's bit is due by now
  ready_pending_[port] = 0;
  if (ready_polls_ > 1) {
    ready_pending_[port] = bit;
    ready_reads_left_[port] = ready_polls_ - 1;
  } else {
    ready |= bit;
  }
}

// At most one operation is delayed at a time: each call rewrites all six counts, and those not
// named go back to 0. Completions already held keep their old count.
void QpairCard::SetCompleteAfter(const std::optional<CompleteAfter>& setting) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ready_polls_ = setting && setting->operation == "ready" ? setting->polls : 0;
  flash_polls_ = setting && setting->operation == "flash" ? setting->polls : 0;
  fifo_polls_ = setting && setting->operation == "fifo" ? setting->polls : 0;
  status_polls_ = setting && setting->operation == "status" ? setting->polls : 0;
  transmit_delays_ = setting && setting->operation == "transmit" ? setting->polls : 0;
  receive_delays_ = setting && setting->operation == "receive" ? setting->polls : 0;
}

void QpairCard::DriverDelay() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ++delays_;
  if (delays_since_command_ < UINT32_MAX) ++delays_since_command_;
  std::vector<HeldCompletion> due;
  for (auto it = held_.begin(); it != held_.end();) {
    // A completion held with a count of 3 is delivered on the third call. Counts must start at 1
    // or more, as a 0 would wrap here; CompleteOrHoldLocked never holds one with 0.
    if (--it->delays_left == 0) {
      due.push_back(*it);
      it = held_.erase(it);
    } else {
      ++it;
    }
  }
  for (const HeldCompletion& h : due) CompleteLocked(h.port, h.cq_id, h.entry.data(), 16);
}

uint64_t QpairCard::DriverDelays() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return delays_;
}

// True for a held completion means only that it was queued. Whether its queue exists and has
// credits is found out when it falls due, and DriverDelay ignores that result.
bool QpairCard::CompleteOrHoldLocked(unsigned port, uint32_t cq_id, const uint8_t* entry,
                                     uint32_t delays) {
  if (delays == 0) return CompleteLocked(port, cq_id, entry, 16);
  HeldCompletion h{delays, port, cq_id, {}};
  std::memcpy(h.entry.data(), entry, h.entry.size());
  held_.push_back(h);
  return true;
}

void QpairCard::InitBlock(unsigned port) {
  const uint64_t block = uint64_t{indirect_[qpreg::InitBlockHigh(port)]} << 32 |
                         indirect_[qpreg::InitBlockLow(port)];
  uint8_t bytes[16] = {};
  // Everything is cleared before the block is read, so a zero address or a failed read leaves the
  // port with no queues and no ready bits. Held completions go too, or they could land in a queue
  // created later under the same number.
  queues_[port] = QpairPortQueues{};
  std::erase_if(held_, [port](const HeldCompletion& h) { return h.port == port; });
  indirect_[qpreg::Ready(port)] = 0;
  ready_pending_[port] = 0;
  if (block == 0 || !ReadDma(block, bytes, sizeof bytes)) return;
  queues_[port].control_ring = QpQword(bytes, 8);
  BecomeReady(port, qpreg::kReadyControlQp);
}

void QpairCard::WorkDoorbell(unsigned port, uint32_t value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  QpairPortQueues& q = queues_[port & 1];
  // Bits 0 to 17 name the queue pair, bit 23 marks a send and the top byte is the count:
  // 0x02800000 announces two send entries on queue pair 0, which is port 0's control queue pair.
  const uint32_t qp = value & 0x3FFFF, count = value >> 24;
  const bool send = (value & 0x800000) != 0;
  uint8_t wqe[kQpEntryBytes];
  if (qp == port && send && q.control_ring != 0) {
    for (uint32_t i = 0; i < count; ++i) {
      // A failed read drops the rest of the count but leaves the index alone, so the next doorbell
      // starts at the same entry.
      if (!ReadDma(q.control_ring + uint64_t{kQpEntryBytes} * q.control_next, wqe, sizeof wqe))
        break;
      q.control_next = (q.control_next + 1) % kQpRingEntries;
      ControlEntry(port & 1, wqe);
    }
    return;
  }
  auto it = q.qps.find(qp);
  if (it == q.qps.end()) return;
  if (!send) {
    it->second.receive_credits = std::min(kQpRingEntries, it->second.receive_credits + count);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    QpairNicQp& nic = q.qps.at(qp);
    if (!ReadDma(nic.send_ring + uint64_t{kQpEntryBytes} * nic.send_next, wqe, sizeof wqe)) break;
    nic.send_next = (nic.send_next + 1) % kQpRingEntries;
    SendEntry(port & 1, qp, wqe);
  }
}

void QpairCard::CompletionDoorbell(unsigned port, uint32_t value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto& cqs = queues_[port & 1].cqs;
  auto it = cqs.find(value & 0x7FFF);
  if (it == cqs.end()) return;
  // 0x00200001 returns 32 credits to queue 1. The cap at the queue's size keeps the card from
  // having more completions outstanding than the ring can hold.
  it->second.credits = std::min(it->second.size, it->second.credits + (value >> 16 & 0x1FFF));
}

void QpairCard::ControlEntry(unsigned port, const uint8_t* wqe) {
  QpairPortQueues& q = queues_[port];
  const uint32_t command = QpDword(wqe, 0), argument = QpDword(wqe, 4);
  const uint64_t physical = QpQword(wqe, 24), context = QpQword(wqe, 32);
  const uint32_t opcode = command & 0x3F;
  commands_[port].push_back(opcode);
  // An injected fault status takes priority: the failures below set 1 only while the status is
  // still 0.
  uint32_t status = faults_.status;
  bool answer = true;
  switch (opcode) {
    case 3: {  // create completion queue
      const uint32_t id = argument & 0xFFFF;
      QpairCompletionQueue cq;
      cq.ring = physical;
      // A command of 0x00200003 is opcode 3 with 32 entries. The minimum of 1 keeps the producer's
      // modulo from dividing by zero.
      cq.size = std::max(1u, command >> 16 & 0x1FFF);
      // The queue numbered like the port is the control queue, whose completions fill 32 bytes;
      // transmit and receive completions need 16.
      cq.entry_bytes = id == port ? 32 : 16;
      cq.event_queue = argument >> 16;
      cq.context = context;
      q.cqs[id] = cq;
      if (id == port) {
        // The control queue's creation is announced by its ready bit and gets no completion.
        answer = false;
        BecomeReady(port, qpreg::kReadyControlCq);
      }
      break;
    }
    case 5: {  // destroy completion queue
      const uint32_t id = argument & 0xFFFF;
      q.cqs.erase(id);
      // Destroying the control queue removes the very queue the answer would be written to.
      answer = id != port;
      break;
    }
    case 22:  // create event queue
      q.event_queue = true;
      q.event_ring = physical;
      q.event_size = std::max(1u, argument);
      q.event_producer = 0;
      BecomeReady(port, qpreg::kReadyEventQueue);
      break;
    case 24:  // destroy event queue
      q.event_queue = false;
      break;
    case 0: {  // create NIC QP: its context names both rings
      uint8_t qp_context[24] = {};
      if (ReadDma(physical, qp_context, sizeof qp_context)) {
        QpairNicQp nic;
        nic.send_ring = QpQword(qp_context, 8);
        nic.receive_ring = QpQword(qp_context, 16);
        q.qps[argument] = nic;
      } else if (status == 0) {
        status = 1;
      }
      break;
    }
    case 2:  // destroy NIC QP
      q.qps.erase(argument);
      break;
    default:
      if (status == 0) status = 1;
      break;
  }
  if (!answer || faults_.no_completion) return;
  uint8_t completion[32] = {};
  // The entry's own quadword at offset 8 is handed back, so the driver can match the completion to
  // its command.
  QpPutQword(completion, 8, QpQword(wqe, 8));
  QpPutDword(completion, 20, port);
  QpPutDword(completion, 24, status);
  const uint32_t answered = faults_.foreign_context ? opcode ^ 1 : opcode;
  QpPutDword(completion, 28, kCompletionValid | kControlCompletion | answered);
  CompleteLocked(port, port, completion, sizeof completion);
}

// False means the entry was not written. A missing queue leaves no trace, while a queue without
// credits counts the loss in dropped.
bool QpairCard::CompleteLocked(unsigned port, uint32_t cq_id, const uint8_t* entry,
                               uint32_t bytes) {
  QpairPortQueues& q = queues_[port];
  auto it = q.cqs.find(cq_id);
  if (it == q.cqs.end()) return false;
  QpairCompletionQueue& cq = it->second;
  if (cq.credits == 0) {
    ++cq.dropped;
    return false;
  }
  // The smaller size wins, so the copy neither reads past the given entry nor spills into the next
  // slot of the ring.
  WriteDma(cq.ring + uint64_t{cq.entry_bytes} * cq.producer, entry,
           std::min(bytes, cq.entry_bytes));
  cq.producer = (cq.producer + 1) % cq.size;
  --cq.credits;
  if (q.event_queue && !faults_.no_events) {
    uint8_t event[8];
    const uint64_t named = faults_.foreign_context ? cq.context ^ 0x10 : cq.context;
    // Bit 63 is set in each event and the rest is the queue's context: 0x1000 becomes
    // 0x8000000000001000.
    QpPutQword(event, 0, 1ull << 63 | (named & ~(1ull << 63)));
    WriteDma(q.event_ring + 8ull * q.event_producer, event, sizeof event);
    q.event_producer = (q.event_producer + 1) % q.event_size;
  }
  return true;
}

void QpairCard::SendEntry(unsigned port, uint32_t qp_id, const uint8_t* wqe) {
  const uint32_t length = QpDword(wqe, 4);
  std::vector<uint8_t> frame(std::min<uint32_t>(length, 0x10000));
  // If the frame cannot be read, it goes on empty: it still counts as one frame, with 0 octets,
  // and its completion still carries the length from the entry.
  if (!frame.empty() && !ReadDma(QpQword(wqe, 24), frame.data(), frame.size())) frame.clear();
  AddCounter(port, qpreg::kFramesSent, 1);
  AddCounter(port, qpreg::kOctetsSentLow, frame.size());
  uint8_t completion[16] = {};
  QpPutDword(completion, 12, kCompletionValid | kTransmitCompletion | (length & 0xFFFF));
  // The completion goes to the queue with the same number as the queue pair. It comes before
  // delivery, so with no delays a looped-back frame's transmit completion precedes its receive
  // completion.
  CompleteOrHoldLocked(port, qp_id, completion, transmit_delays_);
  if (phys_[port]->Loopback() || plug_[port])
    DeliverLocked(port, frame);
  else
    wire_[port].push_back({frame});
}

bool QpairCard::DeliverLocked(unsigned port, const std::vector<uint8_t>& frame) {
  QpairPortQueues& q = queues_[port];
  if (q.qps.empty()) return false;
  // The first queue pair in the port's map takes all received frames; others get none while it
  // exists, even if it has no credits.
  auto& [qp_id, nic] = *q.qps.begin();
  if (nic.receive_credits == 0) return false;
  uint8_t wqe[kQpEntryBytes];
  if (!ReadDma(nic.receive_ring + uint64_t{kQpEntryBytes} * nic.receive_next, wqe, sizeof wqe))
    return false;
  nic.receive_next = (nic.receive_next + 1) % kQpRingEntries;
  --nic.receive_credits;
  const uint32_t room = QpDword(wqe, 0);
  // A 1514-byte frame with room for 1500 is cut to 1500 bytes in memory, while the counter and the
  // completion still report 1514.
  WriteDma(QpQword(wqe, 8), frame.data(), std::min<size_t>(room, frame.size()));
  AddCounter(port, qpreg::kFramesReceived, 1);
  AddCounter(port, qpreg::kOctetsReceivedLow, frame.size());
  uint8_t completion[16] = {};
  QpPutDword(completion, 12, kCompletionValid | static_cast<uint32_t>(frame.size() & 0xFFFF));
  return CompleteOrHoldLocked(port, qp_id, completion, receive_delays_);
}

void QpairCard::Receive(unsigned port, const std::vector<uint8_t>& frame) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  DeliverLocked(port & 1, frame);
}

// Returns a copy made under the lock, so the caller's view does not change as the card goes on
// working.
QpairPortQueues QpairCard::Queues(unsigned port) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return queues_[port & 1];
}

std::vector<QpairFrame> QpairCard::Wire(unsigned port) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return wire_[port & 1];
}

void QpairCard::SetLoopbackPlug(unsigned port, bool on) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  plug_[port & 1] = on;
}

// The opcodes stand in the order they were handled, failed ones included, and InitBlock does not
// clear them.
std::vector<uint32_t> QpairCard::Commands(unsigned port) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return commands_[port & 1];
}

}  // namespace sim
