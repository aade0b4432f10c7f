// The 10/100 controller model's command unit (a walk over command blocks with suspend, resume
// and end of list), its receive unit (frames into receive frame descriptors until the end of the
// list) and the statistics dump.
#include <cstring>

#include "sim/hw/models/fast_ethernet.h"

namespace sim {

namespace {

// A walk stops after this many blocks, so that a ring without a suspend bit cannot run for ever.
constexpr unsigned kFastWalkLimit = 4096;
// The longest untagged Ethernet frame with its checksum; a transmit block asking for more
// completes without the OK bit.
constexpr uint32_t kFastMaxFrame = 1518;

// Assembles the value byte by byte, so neither the host's byte order nor alignment matters.
uint16_t FastWord(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would overflow
// when shifted by 24.
uint32_t FastDword(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

// The pointer is kept but not owned, so the memory must outlive the function.
void FastEthernetFunction::AttachMemory(PhysicalMemory* memory) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  memory_ = memory;
}

// Asking RamPointer first makes an address outside RAM fail here rather than reach another
// device's registers. Callers treat false as a bad descriptor.
bool FastEthernetFunction::ReadMemory(uint64_t address, void* out, uint32_t length) {
  return memory_ != nullptr && memory_->RamPointer(address, length) != nullptr &&
         memory_->Read(address, out, length);
}

bool FastEthernetFunction::WriteMemory(uint64_t address, const void* in, uint32_t length) {
  return memory_ != nullptr && memory_->RamPointer(address, length) != nullptr &&
         memory_->Write(address, in, length);
}

// Runs inside the command byte's write.
void FastEthernetFunction::Command(uint8_t command) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Read once, so a byte that commands both units gives them the same pointer.
  const uint32_t pointer = static_cast<uint32_t>(registers_.Peek(feth::kPointer));
  // The low and high halves of the byte are separate commands. The receive half goes first, so a
  // receiver started by the same byte is ready before any block loops a frame back.
  switch (command & 0x0F) {
    case feth::kRuStart:
      ru_next_ = pointer;
      ru_state_ = feth::kRuReady;
      break;
    case feth::kRuAbort:
      ru_state_ = feth::kRuIdle;
      break;
    default:
      break;
  }
  switch (command & 0xF0) {
    case feth::kCuStart:
      WalkCommandUnit(pointer);
      break;
    case feth::kCuResume:
      // The link is read again from the suspended block, so software can change it while the unit
      // is stopped. A resume in any other state does nothing.
      if (cu_state_ == feth::kCuSuspended) {
        uint8_t block[8];
        if (ReadMemory(cu_block_, block, sizeof(block))) WalkCommandUnit(FastDword(block + 4));
      }
      break;
    case feth::kLoadDumpAddress:
      // The address is just kept; a later dump command uses it, however often it is repeated.
      dump_address_ = pointer;
      break;
    case feth::kDumpReset:
      Dump();
      break;
    default:
      break;
  }
}

// Command holds mutex_ for the whole walk, so other threads see the unit idle or suspended but
// never active.
void FastEthernetFunction::WalkCommandUnit(uint32_t address) {
  cu_state_ = feth::kCuActive;
  for (unsigned n = 0; n < kFastWalkLimit; ++n) {
    uint8_t head[8];
    // An unreadable block ends the walk with the unit idle and gets no status.
    if (!ReadMemory(address, head, sizeof(head))) break;
    const uint16_t command = FastWord(head + 2);
    const bool ok = ExecuteBlock(address, command);
    // A block that failed is still marked complete, just without the OK bit, and the walk goes on
    // to the next one.
    const uint16_t status = static_cast<uint16_t>(feth::kComplete | (ok ? feth::kOk : 0));
    const uint8_t status_bytes[2] = {static_cast<uint8_t>(status),
                                     static_cast<uint8_t>(status >> 8)};
    (void)WriteMemory(address, status_bytes, 2);
    // Tested before the suspend bit, so a block carrying both ends the list and cannot be resumed.
    if (command & feth::kEndOfList) {
      cu_state_ = feth::kCuIdle;
      return;
    }
    if (command & feth::kSuspend) {
      // Keeps the address of the block rather than its link, because a resume reads the link
      // afresh.
      cu_block_ = address;
      cu_state_ = feth::kCuSuspended;
      return;
    }
    address = FastDword(head + 4);
  }
  cu_state_ = feth::kCuIdle;
}

// The low three bits select the operation, and false means that the block completes without OK.
bool FastEthernetFunction::ExecuteBlock(uint32_t address, uint16_t command) {
  switch (command & 7) {
    case 0:
      return true;
    case 1:
      return ReadMemory(address + 8, individual_address_.data(), 6);
    case 2: {
      uint8_t bytes[32] = {};
      if (!ReadMemory(address + 8, bytes, 1)) return false;
      // The first byte says how many bytes follow, itself included: 0x18 means 24. The count is
      // checked before the second read, since six bits can say up to 63 and the buffer holds 32.
      const uint32_t count = bytes[0] & 0x3F;
      if (count > 32 || !ReadMemory(address + 8, bytes, count)) return false;
      // Bytes past the count keep the values of an earlier configure block.
      std::memcpy(configuration_.data(), bytes, count);
      return true;
    }
    case 4: {
      uint8_t fields[8];
      if (!ReadMemory(address + 8, fields, sizeof(fields))) return false;
      // The length is at offset 12 of the block and the frame follows at 16. The mask drops the
      // two top flag bits: 0x803C is 60 bytes.
      const uint32_t length = FastWord(fields + 4) & 0x3FFF;
      if (length > kFastMaxFrame) return false;
      std::vector<uint8_t> frame(length);
      if (length != 0 && !ReadMemory(address + 16, frame.data(), length)) return false;
      // Counted before delivery, so looped frames count as sent too.
      ++counters_[feth::kCounterSent];
      Deliver(std::move(frame));
      return true;
    }
    default:
      return true;
  }
}

void FastEthernetFunction::Deliver(std::vector<uint8_t> frame) {
  // Either loopback is enough: bits 6 and 7 of configuration byte 10, or bit 14 of the PHY's
  // control register.
  const bool loopback = (configuration_[10] & 0xC0) != 0 || (phy_.Read(0) & 0x4000) != 0;
  if (loopback) {
    ReceiveLocked(frame);
    return;
  }
  wire_.push_back(std::move(frame));
  // Keeps the latest 64 frames: the 65th pushes out the oldest.
  if (wire_.size() > 64) wire_.erase(wire_.begin());
}

// Takes the lock that ReceiveLocked expects to be held; looped frames already arrive under
// Command's lock.
void FastEthernetFunction::ReceiveFromWire(const std::vector<uint8_t>& frame) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ReceiveLocked(frame);
}

void FastEthernetFunction::ReceiveLocked(const std::vector<uint8_t>& frame) {
  // A frame that finds the unit not ready is dropped and counted, and no descriptor is touched.
  if (ru_state_ != feth::kRuReady) {
    ++counters_[feth::kCounterNoResources];
    return;
  }
  uint8_t head[16];
  if (!ReadMemory(ru_next_, head, sizeof(head))) {
    ru_state_ = feth::kRuNoResources;
    return;
  }
  const uint16_t command = FastWord(head + 2);
  const uint32_t size = FastWord(head + 14) & 0x3FFF;
  // A frame longer than the descriptor's buffer is cut to the buffer's size, so nothing is written
  // past it.
  const uint32_t length = static_cast<uint32_t>(frame.size() < size ? frame.size() : size);
  if (length != 0 && !WriteMemory(ru_next_ + 16, frame.data(), length)) {
    ru_state_ = feth::kRuNoResources;
    return;
  }
  // The length stays in the low 14 bits under two flag bits: 60 becomes 0xC03C.
  const uint16_t count = static_cast<uint16_t>(length | 0xC000);
  const uint16_t status = feth::kComplete | feth::kOk;
  // The status is stored after the data and the count, so software that sees the complete bit
  // finds both in place.
  const uint8_t status_bytes[2] = {static_cast<uint8_t>(status), static_cast<uint8_t>(status >> 8)};
  const uint8_t count_bytes[2] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)};
  (void)WriteMemory(ru_next_ + 12, count_bytes, 2);
  (void)WriteMemory(ru_next_, status_bytes, 2);
  ++counters_[feth::kCounterReceived];
  // The last descriptor is filled first, and then the unit leaves the ready state. It needs a new
  // start command before it takes another frame.
  if (command & feth::kEndOfList) {
    ru_state_ = feth::kRuNoResources;
    return;
  }
  ru_next_ = FastDword(head + 4);
}

void FastEthernetFunction::Dump() {
  // Zero stands for no address loaded: nothing is written and the counters keep their values.
  if (dump_address_ == 0) return;
  uint8_t bytes[68] = {};
  for (unsigned i = 0; i < feth::kCounters; ++i)
    for (unsigned b = 0; b < 4; ++b)
      bytes[4 * i + b] = static_cast<uint8_t>(counters_[i] >> (8 * b));
  // The completion word sits right after sixteen 4-byte counters, low byte first.
  bytes[64] = static_cast<uint8_t>(feth::kDumpComplete);
  bytes[65] = static_cast<uint8_t>(feth::kDumpComplete >> 8);
  // The counters are cleared only after a successful write, so a failed dump loses no counts.
  if (WriteMemory(dump_address_, bytes, sizeof(bytes))) counters_.fill(0);
}

// Returns a copy, so the caller can look through it while frames keep arriving.
std::vector<std::vector<uint8_t>> FastEthernetFunction::WirePackets() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return wire_;
}

// Gives the bare state number, whereas the status register shows it shifted to bits 6 and 7.
uint8_t FastEthernetFunction::CommandUnitState() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return cu_state_;
}

uint8_t FastEthernetFunction::ReceiveUnitState() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return ru_state_;
}

std::array<uint8_t, 32> FastEthernetFunction::Configuration() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return configuration_;
}

std::array<uint8_t, 6> FastEthernetFunction::IndividualAddress() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return individual_address_;
}

}  // namespace sim
