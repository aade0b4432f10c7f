// The gigabit server card's serial flash: the part, its bit-banged bus, the G131's flash
// sequencer and firmware update control, and the MAC registers that lead to them.
#include "sim/hw/models/gigabit_server_flash.h"

namespace sim {

namespace {

// Puts one flash part behind several register paths: a bit-banged bus, a flash sequencer and the
// erase bit of FLA. DeclareRegisters hooks them into the register table; with a sequencer the bus
// lines have a register of their own, otherwise they are the low bits of FLA. bus_ and sequencer_
// act on the same part_, and all three run on now_us_. The firmware update state is separate: a
// write starts it, and a later read finds it finished. mutex_ guards that state and the protected
// flag.
constexpr uint32_t kBusBits = 0x3F;

SerialFlashConfig GigabitFlashPartConfig(uint32_t size) {
  SerialFlashConfig config;
  config.name = "gigabit card flash";
  config.size = size;
  config.manufacturer = 0xC2;
  config.device_type = 0x20;
  // Ends as the base-2 logarithm of the size: 0x10000 gives 16 and 0x800000 gives 23.
  uint8_t capacity = 0;
  while ((1u << capacity) < size) ++capacity;
  config.capacity = capacity;
  // Writes through the window and the sequencer take no time of their own; the bit-banged page
  // program and the erases keep times of a small part.
  config.byte_program_us = 0;
  // Each entry is an opcode, the bytes it erases (0 for the whole part) and its time. The order
  // matters: FlaWritten takes its erase time from entry 2.
  config.erase_ops = {{0x20, 0x1000, 50}, {0xD8, 0x10000, 200}, {0xC7, 0, 2000}, {0x60, 0, 2000}};
  return config;
}

FlashSequencerTiming SequencerTiming() {
  FlashSequencerTiming timing;
  timing.read_dword_us = 0;
  timing.write_dword_us = 0;
  // The erases keep a duration, so software can see the part busy and has to wait for it.
  timing.sector_erase_us = 20;
  timing.device_erase_us = 200;
  return timing;
}

SerialFlashBusLayout BusLayout(bool sequencer) {
  SerialFlashBusLayout layout;
  layout.clock_register = layout.data_register = sequencer ? gbflash::kG131Bus : gbflash::kFla;
  layout.control_register = 0x10;
  return layout;
}

}  // namespace

// An empty clock falls back to the host's. Members are initialised in the order of their
// declaration, so now_us_ and part_ must be declared ahead of the members built from them.
GigabitFlash::GigabitFlash(const GigabitFlashSetup& setup, MicrosecondClock now_us)
    : size_(setup.size),
      sequencer_present_(setup.sequencer),
      now_us_(now_us ? now_us : MicrosecondClock(HostMicroseconds)),
      part_(GigabitFlashPartConfig(setup.size), now_us_),
      bus_(part_, BusLayout(setup.sequencer), now_us_),
      sequencer_(part_, FlashSequencerLayout{}, SequencerTiming(), now_us_),
      protected_(setup.protected_mode) {}

// The code doubles 64K once per step: 0x10000 gives 0, 0x20000 gives 1 and 0x800000 gives 7, the
// largest that fits the three-bit field.
uint32_t GigabitFlash::SizeCode() const {
  uint32_t code = 0;
  while ((0x10000u << code) < size_ && code < 7) ++code;
  return code;
}

void GigabitFlash::SetProtectedMode(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  protected_ = on;
}

bool GigabitFlash::ProtectedMode() {
  std::lock_guard<std::mutex> lock(mutex_);
  return protected_;
}

// The outcome is looked at when an update falls due, so it can still be changed while one is
// running.
void GigabitFlash::SetAuthentication(Authentication outcome) {
  std::lock_guard<std::mutex> lock(mutex_);
  outcome_ = outcome;
}

// Also abandons a running update, so the given state is what the next read shows.
void GigabitFlash::SetPreviousUpdateDone(bool done) {
  std::lock_guard<std::mutex> lock(mutex_);
  previous_done_ = done;
  running_ = false;
  rejected_ = false;
}

unsigned GigabitFlash::UpdatesStarted() {
  std::lock_guard<std::mutex> lock(mutex_);
  return updates_;
}

// No timer runs: the read itself notices that the time is up and settles the result. A rejected
// update shows the done bit as well as the rejected bit, and under kNever the start bit stays set.
uint32_t GigabitFlash::UpdateControl() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (running_ && outcome_ != Authentication::kNever &&
      now_us_() >= started_us_ + gbflash::kAuthenticationUs) {
    running_ = false;
    previous_done_ = true;
    rejected_ = outcome_ == Authentication::kReject;
  }
  uint32_t value = 0;
  if (running_) value |= gbflash::kUpdateStart;
  if (previous_done_) value |= gbflash::kUpdateDone;
  if (rejected_) value |= gbflash::kUpdateRejected;
  return value;
}

void GigabitFlash::StartUpdate() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++updates_;
  running_ = true;
  // Old results are cleared, so that software polling for the end does not take them for this
  // update's.
  previous_done_ = false;
  rejected_ = false;
  started_us_ = now_us_();
}

// Keeps the plain stored bits and replaces the live fields, which are masked out first so that
// stale written values do not mix in.
uint32_t GigabitFlash::FlaValue(uint64_t stored) {
  uint32_t value =
      static_cast<uint32_t>(stored) & ~(kBusBits | gbflash::kFlaProtected | gbflash::kFlaBusy);
  value &= ~(0x7u << 17);
  if (!sequencer_present_)
    value |= bus_.Read32(gbflash::kFla) & kBusBits;
  else
    value |= static_cast<uint32_t>(stored) & kBusBits;
  // ProtectedMode locks mutex_ itself, so this function must not be called with it held.
  if (ProtectedMode()) value |= gbflash::kFlaProtected;
  // The size code fills bits 17 to 19: a 0x100000 part has code 4, which reads as 0x80000.
  value |= SizeCode() << 17;
  if (part_.Busy()) value |= gbflash::kFlaBusy;
  return value & ~gbflash::kFlaErase;
}

void GigabitFlash::FlaWritten(uint64_t value) {
  // An erase request ends the write here, so bus line bits in the same value do not reach the bus.
  if (value & gbflash::kFlaErase) {
    part_.ControllerErase(0, 0, part_.Config().erase_ops[2].time_us);
    return;
  }
  if (!sequencer_present_) bus_.Write32(gbflash::kFla, static_cast<uint32_t>(value) & kBusBits);
}

void GigabitFlash::DeclareRegisters(std::vector<RegisterDef>& table, bool window) {
  RegisterDef fla{.name = "FLA", .offset = gbflash::kFla};
  fla.on_read = [this](RegisterFile&, uint64_t stored) { return uint64_t{FlaValue(stored)}; };
  fla.on_write = [this](RegisterFile&, uint64_t, uint64_t value) { FlaWritten(value); };
  table.push_back(fla);
  table.push_back({.name = "FLOP", .offset = gbflash::kFlop});
  // The size code goes in bits 8 to 10 beside bit 13: a 0x20000 part gives 0x2100. With neither a
  // window nor a sequencer the registers read zero.
  const uint64_t config = window || sequencer_present_ ? uint64_t{SizeCode()} << 8 | 1u << 13 : 0;
  table.push_back({.name = "NVM_CONFIG_G128",
                   .offset = gbflash::kNvmConfigG128,
                   .reset = config,
                   .write_mask = 0});
  table.push_back(
      {.name = "NVM_CONFIG", .offset = gbflash::kNvmConfig, .reset = config, .write_mask = 0});
  // The identification bytes start at bit 8: a 64K part reads 0x1020C200.
  table.push_back({.name = "FLASH_ID",
                   .offset = gbflash::kFlashId,
                   .reset = uint64_t{part_.Config().manufacturer} << 8 |
                            uint64_t{part_.Config().device_type} << 16 |
                            uint64_t{part_.Config().capacity} << 24,
                   .write_mask = 0});
  table.push_back({.name = "FLASH_SEQUENCER_SETUP", .offset = gbflash::kSequencerSetup});
  RegisterDef update{.name = "FW_UPDATE_CONTROL", .offset = gbflash::kUpdateControl};
  update.on_read = [this](RegisterFile&, uint64_t) { return uint64_t{UpdateControl()}; };
  update.on_write = [this](RegisterFile&, uint64_t, uint64_t value) {
    // Only the start bit has an effect; the other written bits are lost, since reads are built by
    // UpdateControl.
    if (value & gbflash::kUpdateStart) StartUpdate();
  };
  table.push_back(update);
  if (!sequencer_present_) return;
  RegisterDef bus{.name = "FLASH_BUS", .offset = gbflash::kG131Bus};
  bus.on_read = [this](RegisterFile&, uint64_t) {
    return uint64_t{bus_.Read32(gbflash::kG131Bus)};
  };
  bus.on_write = [this](RegisterFile&, uint64_t, uint64_t value) {
    bus_.Write32(gbflash::kG131Bus, static_cast<uint32_t>(value));
  };
  table.push_back(bus);
  const FlashSequencerLayout layout;
  for (uint32_t offset : {layout.control_register, layout.data_register, layout.count_register}) {
    RegisterDef r{.name = "FLASH_SEQUENCER", .offset = offset};
    // The offset is captured by value because the hooks outlive the loop.
    r.on_read = [this, offset](RegisterFile&, uint64_t) {
      return sequencer_.Registers().Read(offset, 4);
    };
    r.on_write = [this, offset](RegisterFile&, uint64_t, uint64_t value) {
      sequencer_.Registers().Write(offset, 4, value);
    };
    table.push_back(r);
  }
}

}  // namespace sim
