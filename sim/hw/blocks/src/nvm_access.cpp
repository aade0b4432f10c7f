// The NVM access registers of the gigabit MACs.
#include "sim/hw/blocks/nvm_access.h"

namespace sim {

void NvmAccess::SetFirmwareHoldsInterface(bool holds) {
  std::lock_guard<std::mutex> lock(mutex_);
  firmware_holds_ = holds;
}

bool NvmAccess::FirmwareHoldsInterface() {
  std::lock_guard<std::mutex> lock(mutex_);
  return HeldLocked();
}

bool NvmAccess::HeldLocked() {
  return firmware_holds_ || (firmware_holds && firmware_holds());
}

void NvmAccess::DelayGrant(unsigned reads) {
  std::lock_guard<std::mutex> lock(mutex_);
  grant_delay_ = reads;
}

int NvmAccess::FlashUpdates() {
  std::lock_guard<std::mutex> lock(mutex_);
  return flash_updates_;
}

void NvmAccess::SetFlashUpdateHangs(bool hangs) {
  std::lock_guard<std::mutex> lock(mutex_);
  flash_hangs_ = hangs;
}

void NvmAccess::StickReadsFrom(uint32_t word) {
  std::lock_guard<std::mutex> lock(mutex_);
  stuck_from_ = word;
}

uint32_t NvmAccess::StuckFrom() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stuck_from_;
}

// After a software write of EECD: the lines go to the EEPROM, the grant follows the request, a
// flash update starts, access errors are cleared. Answers the value the register now holds.
uint64_t NvmAccess::EecdWritten(RegisterFile& file, uint64_t offset, uint64_t value) {
  using namespace eecd;
  if (lines) lines(static_cast<uint32_t>(value));
  uint64_t now = file.Peek(offset);
  std::lock_guard<std::mutex> lock(mutex_);
  const bool held = HeldLocked();
  if ((value & kRequest) && !held && grant_delay_ == 0) {
    now |= kGrant;
  } else if ((value & kRequest) == 0 || held) {
    now &= ~uint64_t{kGrant};
  }
  if (value & kErrorClear) now &= ~uint64_t{kErrors};
  if (value & kFlashUpdate) {
    ++flash_updates_;
    if (flash_hangs_) now &= ~uint64_t{kFlashDone};
  }
  now &= ~uint64_t{kFlashUpdate | kErrorClear};
  file.Poke(offset, now);
  return now;
}

uint64_t NvmAccess::EecdRead(uint64_t stored) {
  using namespace eecd;
  if (lines_read) lines_read();
  uint64_t value = stored & ~uint64_t{kDo};
  if (data_out && data_out()) value |= kDo;
  std::lock_guard<std::mutex> lock(mutex_);
  if ((stored & kRequest) && !HeldLocked() && (stored & kGrant) == 0) {
    if (grant_delay_ == 0) {
      value |= kGrant;
    } else {
      --grant_delay_;
    }
  }
  return value;
}

RegisterDef EecdRegister(uint64_t offset, NvmAccess& access, uint64_t reset) {
  using namespace eecd;
  RegisterDef def;
  def.name = "EECD";
  def.offset = offset;
  def.reset = reset;
  def.write_mask = kSk | kCs | kDi | kRequest | kErrorClear | kFlashUpdate | 0x100000;
  def.on_write = [&access, offset](RegisterFile& file, uint64_t, uint64_t value) {
    (void)access.EecdWritten(file, offset, value);
  };
  def.on_read = [&access](RegisterFile&, uint64_t stored) { return access.EecdRead(stored); };
  return def;
}

RegisterDef EerdRegister(uint64_t offset, NvmAccess& access, uint32_t polls) {
  using namespace nvmrw;
  RegisterDef def;
  def.name = "EERD";
  def.offset = offset;
  // A new command replaces the whole register: the last word's data is gone until it is done.
  def.write_mask = 0xFFFFFFFF;
  def.command_mask = kStart;
  def.done_mask = kDone;
  def.complete_after_polls = polls;
  def.on_write = [&access, offset](RegisterFile& file, uint64_t, uint64_t value) {
    const uint32_t word = static_cast<uint32_t>(value >> kAddressShift) & 0x3FFF;
    file.SetFault(offset,
                  word >= access.StuckFrom() ? RegisterFault::kNeverDone : RegisterFault::kNone);
  };
  def.on_complete = [&access, offset](RegisterFile& file, uint64_t command) {
    const uint32_t word = static_cast<uint32_t>(command >> kAddressShift) & 0x3FFF;
    const uint64_t data = access.read ? access.read(word) : 0xFFFF;
    file.Poke(offset, (data << kDataShift) | (command & 0xFFFC));
  };
  return def;
}

RegisterDef ShadowRamWriteRegister(uint64_t offset, NvmAccess& access, uint32_t polls) {
  using namespace nvmrw;
  RegisterDef def;
  def.name = "SRWR";
  def.offset = offset;
  def.write_mask = 0xFFFFFFFC;
  def.command_mask = kStart;
  def.done_mask = kDone;
  def.complete_after_polls = polls;
  def.on_complete = [&access](RegisterFile&, uint64_t command) {
    const uint32_t word = static_cast<uint32_t>(command >> kAddressShift) & 0x3FFF;
    if (access.write) access.write(word, static_cast<uint16_t>(command >> kDataShift));
  };
  return def;
}

}  // namespace sim
