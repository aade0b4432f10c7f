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

namespace {

// A word command register (EERD, SRWR): start bit 0, done bit 1, the word in bits 2-15 and the
// data in bits 16-31; the command completes after `polls` reads.
RegisterDef WordCommandRegister(const char* name, uint64_t offset, uint64_t write_mask,
                                uint32_t polls) {
  RegisterDef def;
  def.name = name;
  def.offset = offset;
  def.write_mask = write_mask;
  def.command_mask = nvmrw::kStart;
  def.done_mask = nvmrw::kDone;
  def.complete_after_polls = polls;
  return def;
}

uint32_t CommandWord(uint64_t command) {
  return static_cast<uint32_t>(command >> nvmrw::kAddressShift) & 0x3FFF;
}

}  // namespace

RegisterDef EerdRegister(uint64_t offset, NvmAccess& access, uint32_t polls) {
  // A new command replaces the whole register: the last word's data is gone until it is done.
  RegisterDef def = WordCommandRegister("EERD", offset, 0xFFFFFFFF, polls);
  def.on_write = [&access, offset](RegisterFile& file, uint64_t, uint64_t value) {
    file.SetFault(offset, CommandWord(value) >= access.StuckFrom() ? RegisterFault::kNeverDone
                                                                   : RegisterFault::kNone);
  };
  def.on_complete = [&access, offset](RegisterFile& file, uint64_t command) {
    const uint64_t data = access.read ? access.read(CommandWord(command)) : 0xFFFF;
    file.Poke(offset, (data << nvmrw::kDataShift) | (command & 0xFFFC));
  };
  return def;
}

RegisterDef ShadowRamWriteRegister(uint64_t offset, NvmAccess& access, uint32_t polls) {
  RegisterDef def = WordCommandRegister("SRWR", offset, 0xFFFFFFFC, polls);
  def.on_complete = [&access](RegisterFile&, uint64_t command) {
    if (access.write) access.write(CommandWord(command), uint16_t(command >> nvmrw::kDataShift));
  };
  return def;
}

}  // namespace sim
