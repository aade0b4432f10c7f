// Register file: table declaration, the software side's accesses and the model side's helpers.
#include "sim/hw/regfile.h"

#include <algorithm>
#include <chrono>
#include <iomanip>

#include "regfile_internal.h"

namespace sim {

namespace {
// Unlisted bytes a Sync publishes one by one; past this many it publishes the whole window.
constexpr size_t kMaxListedChanges = 4096;
}  // namespace

// The steady clock never steps back, so the elapsed-time subtraction in MaybeComplete cannot
// underflow. Its epoch is arbitrary, so only differences between two readings mean anything.
uint64_t HostMicroseconds() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

std::ostream& operator<<(std::ostream& out, const RegisterAccess& a) {
  // std::hex stays set on a stream, so the caller's flags are saved here and put back before
  // returning.
  std::ios_base::fmtflags flags = out.flags();
  out << (a.write ? "write" : "read") << " 0x" << std::hex << a.offset << std::dec << "/" << a.size
      << " = 0x" << std::hex << a.value;
  out.flags(flags);
  return out;
}

RegisterFile::RegisterFile(std::string name, uint64_t size, Clock now_us)
    : name_(std::move(name)),
      size_(size),
      now_us_(now_us ? std::move(now_us) : Clock(HostMicroseconds)) {}

RegisterFile::~RegisterFile() = default;

void RegisterFile::SetUnlisted(Unlisted policy) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  unlisted_ = policy;
  // Stored bytes are dropped, so a later switch back to storing starts from zeros. The republish
  // flag makes the next Sync rewrite the whole window under the new policy.
  if (policy == Unlisted::kZero) unlisted_bytes_.clear();
  republish_all_ = true;
}

// Adds one register, or returns false and leaves the table as it was. Find relies on the rule
// enforced here that no two registers share a byte.
bool RegisterFile::Declare(const RegisterDef& def, std::string* error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto fail = [&](const std::string& why) {
    if (error) *error = name_ + ": register \"" + def.name + "\" " + why;
    return false;
  };
  unsigned w = def.width;
  if (w != 1 && w != 2 && w != 4 && w != 8) return fail("has width " + std::to_string(w));
  if (def.offset % w != 0) return fail("is not aligned to its width");
  // The room left is computed by subtraction because offset + w could wrap. With size 0x1000, an
  // 8-byte register at 0xff8 fits (8 left), while one at 0x1000 fails the first test.
  if (def.offset >= size_ || size_ - def.offset < w) return fail("lies outside the BAR");
  // Each byte is probed because a narrower register may sit in the middle: a 4-byte definition at
  // 0x10 meets a 1-byte register at 0x12 only on the third probe.
  for (uint64_t o = def.offset; o < def.offset + w; ++o)
    if (Find(o)) return fail("overlaps register \"" + Find(o)->def.name + "\"");
  auto reg = std::make_unique<Reg>();
  reg->def = def;
  reg->width_mask = regfile_detail::WidthMask(w);
  for (uint64_t* m : {&reg->def.reset, &reg->def.write_mask, &reg->def.w1c_mask, &reg->def.rc_mask,
                      &reg->def.command_mask, &reg->def.busy_mask, &reg->def.done_mask,
                      &reg->def.error_mask, &reg->def.semaphore_mask, &reg->def.read_own_mask})
    *m &= reg->width_mask;
  reg->value = reg->def.reset;
  for (uint64_t o = def.offset; o < def.offset + w; ++o) unlisted_bytes_.erase(o);
  regs_[def.offset] = std::move(reg);
  return true;
}

// A bad entry does not stop the loop: the good ones stay declared, and error keeps the first
// failure only.
bool RegisterFile::DeclareTable(const std::vector<RegisterDef>& table, std::string* error) {
  bool ok = true;
  for (const auto& def : table) {
    std::string one;
    if (!Declare(def, &one)) {
      if (error && ok) *error = one;
      ok = false;
    }
  }
  return ok;
}

// Drops a running command without calling its on_complete. Faults, the log and the definitions
// survive.
void RegisterFile::Reset() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (auto& [offset, reg] : regs_) {
    reg->value = reg->def.reset;
    reg->pending = false;
    reg->polls = 0;
    reg->firmware_held = 0;
  }
  unlisted_bytes_.clear();
  republish_all_ = true;
}

// upper_bound gives the first register that starts beyond the offset, so its predecessor is the
// sole candidate. With 4-byte registers at 0x10 and 0x20, offset 0x13 steps back to 0x10 and
// matches, while 0x14 gives null.
RegisterFile::Reg* RegisterFile::Find(uint64_t offset) {
  auto it = regs_.upper_bound(offset);
  if (it == regs_.begin()) return nullptr;
  --it;
  Reg* reg = it->second.get();
  return offset < it->first + reg->def.width ? reg : nullptr;
}

// Builds what a reader sees without changing the stored value: on_read first, then read-to-own
// bits the firmware holds, shown as taken, and last the fault, which therefore overrides the hook.
uint64_t RegisterFile::Visible(Reg& reg) {
  const RegisterDef& d = reg.def;
  uint64_t v = reg.value;
  if (d.on_read) v = d.on_read(*this, v) & reg.width_mask;
  v |= reg.firmware_held & d.read_own_mask;
  switch (reg.fault) {
    case RegisterFault::kStuckBusy:
      // A register with no busy bit shows its command bits as still set instead, for software that
      // polls for those to clear.
      v |= d.busy_mask ? d.busy_mask : d.command_mask;
      v &= ~d.done_mask;
      break;
    case RegisterFault::kError:
      v |= d.error_mask;
      break;
    default:
      break;
  }
  return v;
}

// The old done and error bits go before anything can poll, so software cannot take the previous
// result for this one. With both completion thresholds zero, the command finishes inside this
// call.
void RegisterFile::StartCommand(Reg& reg, uint64_t value) {
  const RegisterDef& d = reg.def;
  reg.pending = true;
  reg.command = value;
  reg.polls = 0;
  reg.start_us = now_us_();
  reg.value |= (value & d.command_mask) | d.busy_mask;
  reg.value &= ~(d.done_mask | d.error_mask);
  MaybeComplete(reg);
}

// Both thresholds must be met, and zero counts as met. With 3 polls and 100 us, a third poll at 40
// us leaves the command running, and the first poll at 100 us or later ends it. Time alone
// completes nothing: this runs only at the start and on polls.
void RegisterFile::MaybeComplete(Reg& reg) {
  if (!reg.pending || reg.fault == RegisterFault::kStuckBusy) return;
  const RegisterDef& d = reg.def;
  bool polls_ok = d.complete_after_polls == 0 || reg.polls >= d.complete_after_polls;
  bool time_ok = d.complete_after_us == 0 || now_us_() - reg.start_us >= d.complete_after_us;
  if (polls_ok && time_ok) Complete(reg);
}

void RegisterFile::Complete(Reg& reg) {
  const RegisterDef& d = reg.def;
  reg.pending = false;
  reg.value &= ~(d.command_mask | d.busy_mask);
  // Busy has already dropped here, but neither the hook runs nor the done bit appears.
  if (reg.fault == RegisterFault::kNeverDone) return;
  // The hook runs before done is set, so its results are in place when done shows, and a hook that
  // pokes this same register does not lose the bit.
  if (d.on_complete) d.on_complete(*this, reg.command);
  reg.value |= d.done_mask;
  if (reg.fault == RegisterFault::kError) reg.value |= d.error_mask;
}

uint64_t RegisterFile::ReadRegister(Reg& reg, uint64_t lanes) {
  const RegisterDef& d = reg.def;
  // The poll is counted before the value is taken, so with complete_after_polls of 1 the first
  // read already shows done. A read of any byte of the register counts.
  if (reg.pending) {
    ++reg.polls;
    MaybeComplete(reg);
  }
  uint64_t v = Visible(reg);
  // A read-to-own bit found free is returned clear and now belongs to software.
  uint64_t free_bits = d.read_own_mask & lanes & ~reg.value & ~reg.firmware_held;
  v &= ~free_bits;
  // The first read of a free bit returns 0 and records software as owner; later reads return 1
  // until software writes 0 to it.
  reg.value |= free_bits;
  // Read-to-clear bits go after v was taken, so the reader still gets them, and only in the bytes
  // it read.
  reg.value &= ~(d.rc_mask & lanes);
  return v & lanes;
}

// Applies each kind of bit by its own rule, within the written bytes only; bits in other lanes
// keep their value.
void RegisterFile::WriteRegister(Reg& reg, uint64_t value, uint64_t lanes) {
  const RegisterDef& d = reg.def;
  uint64_t old = reg.value;
  uint64_t wv = value & lanes;
  // Writing 1 clears: a value of 0b0110 with mask 0b0111 and a write of 0b0010 leaves 0b0100.
  uint64_t v = reg.value & ~(wv & d.w1c_mask);
  uint64_t plain =
      (d.write_mask | d.command_mask) & ~d.w1c_mask & ~d.semaphore_mask & ~d.read_own_mask & lanes;
  // While a command runs, a plain write cannot disturb its status bits.
  if (reg.pending) plain &= ~(d.command_mask | d.busy_mask | d.done_mask | d.error_mask);
  v = (v & ~plain) | (wv & plain);
  uint64_t sem = d.semaphore_mask & lanes;
  // Writing 0 releases a semaphore bit. Writing 1 takes it unless the firmware holds it, in which
  // case the bit stays as it was and software finds out by reading back.
  v = (v & ~(sem & ~wv)) | (wv & sem & ~reg.firmware_held);
  v &= ~(d.read_own_mask & lanes & ~wv);
  reg.value = v & reg.width_mask;
  if (d.on_write) d.on_write(*this, old, reg.value);
  // The test looks at the bits written, not at a change, but the command receives the whole
  // register, so a one-byte write of the command bit still carries the fields in the other bytes.
  // It starts after on_write and is ignored while another runs.
  if (!reg.pending && (wv & d.command_mask)) StartCommand(reg, reg.value);
}

uint8_t RegisterFile::UnlistedByte(uint64_t offset) const {
  if (unlisted_ == Unlisted::kZero) return 0;
  auto it = unlisted_bytes_.find(offset);
  return it == unlisted_bytes_.end() ? 0 : it->second;
}

void RegisterFile::SetUnlistedByte(uint64_t offset, uint8_t value) {
  // A window shows the byte again at the next Sync (a dropped write is undone there).
  if (unlisted_changed_.size() < kMaxListedChanges)
    unlisted_changed_.push_back(offset);
  else
    republish_all_ = true;
  if (unlisted_ == Unlisted::kZero) return;
  // Zero is stored as absence, which UnlistedByte reads back as 0, so the map stays sparse.
  if (value == 0)
    unlisted_bytes_.erase(offset);
  else
    unlisted_bytes_[offset] = value;
}

// Splits the access at register borders. For 4 bytes at 0x12 with a 4-byte register at 0x10, first
// and count are 2 and lanes is 0xffff0000; that half lands in result bytes 0 and 1, and unlisted
// bytes 0x14 and 0x15 fill the rest. Each register touched gets one ReadRegister call, hence one
// poll.
uint64_t RegisterFile::ReadBytes(uint64_t offset, unsigned size, bool peek) {
  uint64_t result = 0;
  uint64_t end = offset + size;
  for (uint64_t pos = offset; pos < end;) {
    if (Reg* reg = Find(pos)) {
      uint64_t reg_end = reg->def.offset + reg->def.width;
      uint64_t chunk_end = std::min(end, reg_end);
      unsigned first = static_cast<unsigned>(pos - reg->def.offset);
      unsigned count = static_cast<unsigned>(chunk_end - pos);
      uint64_t lanes = regfile_detail::LaneMask(first, count);
      uint64_t v = peek ? (Visible(*reg) & lanes) : ReadRegister(*reg, lanes);
      result |= (v >> (8 * first)) << (8 * (pos - offset));
      pos = chunk_end;
    } else {
      result |= static_cast<uint64_t>(UnlistedByte(pos)) << (8 * (pos - offset));
      ++pos;
    }
  }
  return result;
}

// Pieces are applied in ascending order, so a lower register's hooks run before a higher register
// in the same write changes.
void RegisterFile::WriteBytes(uint64_t offset, unsigned size, uint64_t value) {
  uint64_t end = offset + size;
  for (uint64_t pos = offset; pos < end;) {
    uint64_t piece = value >> (8 * (pos - offset));
    if (Reg* reg = Find(pos)) {
      uint64_t reg_end = reg->def.offset + reg->def.width;
      uint64_t chunk_end = std::min(end, reg_end);
      unsigned first = static_cast<unsigned>(pos - reg->def.offset);
      unsigned count = static_cast<unsigned>(chunk_end - pos);
      WriteRegister(*reg, piece << (8 * first), regfile_detail::LaneMask(first, count));
      pos = chunk_end;
    } else {
      SetUnlistedByte(pos, static_cast<uint8_t>(piece));
      ++pos;
    }
  }
}

// A software access: counted under the lock, and once the lock is released the actions that
// hooks left for after the access run (members destroyed in reverse order: depth, lock, runner).
struct RegisterFile::AccessScope {
  struct Runner {
    RegisterFile& file;
    ~Runner() { file.RunAfterAccessActions(); }
  } runner;
  std::lock_guard<std::recursive_mutex> lock;
  struct Depth {
    int& depth;
    explicit Depth(int& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
  } depth;
  explicit AccessScope(RegisterFile& file)
      : runner{file}, lock(file.mutex_), depth(file.access_depth_) {}
};

void RegisterFile::RunAfterAccess(std::function<void()> action) {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Depth changes only under the mutex, which an access holds throughout, so a nonzero depth
    // here means this very thread is inside an access.
    if (access_depth_ != 0) {
      after_access_.push_back(std::move(action));
      return;
    }
  }
  action();
}

void RegisterFile::RunAfterAccessActions() {
  std::vector<std::function<void()>> actions;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // An access made by a hook ends with the outer one still counted, so it leaves the queue to
    // the outermost access.
    if (access_depth_ != 0 || after_access_.empty()) return;
    // The swap lets the actions run unlocked and use the register file again: anything they queue
    // goes to the emptied member, not to the vector being walked.
    actions.swap(after_access_);
  }
  for (auto& action : actions) action();
}

uint64_t RegisterFile::Read(uint64_t offset, unsigned size) {
  AccessScope scope(*this);
  uint64_t value;
  if (size != 1 && size != 2 && size != 4 && size != 8) {
    value = ~0ull;
    size = std::min(size, 8u);
  } else if (offset >= size_ || size_ - offset < size) {
    // Out of range reads as all ones, 0xffff for size 2, as on a PCI bus where no device answers.
    // No poll is counted.
    value = regfile_detail::WidthMask(size);
  } else {
    value = ReadBytes(offset, size, false);
  }
  if (log_enabled_) log_.push_back({offset, size, false, value});
  return value;
}

void RegisterFile::Write(uint64_t offset, unsigned size, uint64_t value) {
  AccessScope scope(*this);
  if (size != 1 && size != 2 && size != 4 && size != 8) return;
  value &= regfile_detail::WidthMask(size);
  // Logged before the write takes effect, so accesses made by its hooks follow it in the log. An
  // out-of-range write is logged and then dropped.
  if (log_enabled_) log_.push_back({offset, size, true, value});
  if (offset >= size_ || size_ - offset < size) return;
  WriteBytes(offset, size, value);
}

// Returns the raw stored value, with no hook, fault, firmware-held bit or poll. An offset inside a
// register yields the whole register, unshifted; elsewhere it gathers four bytes, lowest first.
uint64_t RegisterFile::Peek(uint64_t offset) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (Reg* reg = Find(offset)) return reg->value;
  uint64_t v = 0;
  for (unsigned i = 0; i < 4; ++i) v |= static_cast<uint64_t>(UnlistedByte(offset + i)) << (8 * i);
  return v;
}

// Replaces the whole register past its write masks and hooks, so poking a command bit starts
// nothing.
void RegisterFile::Poke(uint64_t offset, uint64_t value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (Reg* reg = Find(offset)) {
    reg->value = value & reg->width_mask;
    return;
  }
  if (offset >= size_) return;
  for (unsigned i = 0; i < 4 && offset + i < size_; ++i)
    SetUnlistedByte(offset + i, static_cast<uint8_t>(value >> (8 * i)));
}

// Holding the lock across both calls makes the read and the write one step; the mutex is
// recursive, so each can lock it again.
void RegisterFile::SetBits(uint64_t offset, uint64_t bits) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Poke(offset, Peek(offset) | bits);
}

void RegisterFile::ClearBits(uint64_t offset, uint64_t bits) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Poke(offset, Peek(offset) & ~bits);
}

// The sum wraps at the register's width: 0xffffffff plus 1 in a 4-byte register gives 0.
void RegisterFile::Add(uint64_t offset, uint64_t delta) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Poke(offset, Peek(offset) + delta);
}

// Does not check the clock, so a command whose time has passed stays pending until the next read
// or Sync.
bool RegisterFile::CommandPending(uint64_t offset) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Reg* reg = Find(offset);
  return reg && reg->pending;
}

void RegisterFile::HoldSemaphore(uint64_t offset, uint64_t bits) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (Reg* reg = Find(offset))
    reg->firmware_held |= bits & (reg->def.semaphore_mask | reg->def.read_own_mask);
}

void RegisterFile::ReleaseSemaphore(uint64_t offset, uint64_t bits) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (Reg* reg = Find(offset)) reg->firmware_held &= ~bits;
}

// Software's ownership lives in value and the firmware's in firmware_held, so bits held by the
// firmware alone are not reported.
uint64_t RegisterFile::SoftwareOwned(uint64_t offset) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Reg* reg = Find(offset);
  return reg ? reg->value & (reg->def.semaphore_mask | reg->def.read_own_mask) : 0;
}

void RegisterFile::SetFault(uint64_t offset, RegisterFault fault) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Clearing a stuck-busy fault lets a command that waited complete on its next poll.
  if (Reg* reg = Find(offset)) reg->fault = fault;
}

// An error bit that Complete already stored in a value stays set; only the fault's overlay on
// reads disappears.
void RegisterFile::ClearFaults() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (auto& [offset, reg] : regs_) reg->fault = RegisterFault::kNone;
}

void RegisterFile::EnableLog(bool on) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  log_enabled_ = on;
}

// Returns a copy taken under the lock, so the caller can walk it while accesses go on.
std::vector<RegisterAccess> RegisterFile::Log() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return log_;
}

void RegisterFile::ClearLog() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  log_.clear();
}

}  // namespace sim
