// Device-model framework: the register file behind one BAR of a simulated PCI function.
//
// A model declares its registers in a table (RegisterDef rows); the file then gives every access
// the behaviour the rows ask for: plain storage, read-only bits, self-clearing command bits that
// complete after a number of polls or a span of machine time, read-to-clear counters,
// write-1-to-clear bits, semaphores that the firmware side can hold, and fault switches. Every
// access can be logged, so a test compares what the driver did with an expected sequence.
//
// Register access modes (the library's "MapToUser" value):
//  - Driver mode (0): every register access is a driver request that reaches Read()/Write() here,
//    so the model sees each access exactly. Device-model tests use this mode.
//  - Direct mode (the product's default): the BAR is mapped as plain memory (a RAM-backed window).
//    The driver stand-in calls Sync() on every driver request (each polling loop sends a delay
//    request): Sync() picks up what software wrote into the window since the last call, lets
//    pending commands advance by one poll, and copies the model state back into the window.
//
// What each behaviour needs:
//   behaviour                     driver mode   direct mode
//   plain read/write              exact         exact (writes seen at the next Sync)
//   read-only bits                exact         a write into the window is undone at the next Sync
//   command completes after N     N reads of    N Sync calls (driver requests), counting the one
//     polls                       the register  that picks up the write
//   command completes after T us  exact         seen at the first Sync at or after T
//   read-to-clear                 exact         NOT seen: reads never reach the model, the value
//                                               keeps accumulating
//   write-1-to-clear              exact         NOT seen: writing 1 over a published 1 changes no
//                                               byte of the window
//   write-to-own semaphore        exact         seen at the next Sync; a read-back before it sees
//                                               the software's own write
//   read-to-own semaphore         exact         NOT seen (needs the read)
//   access log                    every access  only the writes picked up by Sync (as writes of
//                                               the register's width)
//   fault switches                exact         exact as of the last Sync
//
// Time comes from an injectable `now_us` function (microseconds of machine time). Its default is
// the host's steady clock; the simulated machine passes its own clock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "sim/hw/physmem.h"

namespace sim {

class RegisterFile;

// The host's steady clock in microseconds: the default time source of device models.
uint64_t HostMicroseconds();

// Fault switches of one register; they stay set until cleared.
enum class RegisterFault {
  kNone,
  kStuckBusy,  // commands never complete; busy (or, without busy bits, command) bits read set
  kNeverDone,  // commands end (command and busy bits clear) but done bits never set, no hook runs
  kError,      // error bits read set; commands complete with their error bits set
};

// One row of a model's register table. Masks are in the register's own width.
struct RegisterDef {
  std::string name;
  uint64_t offset = 0;
  unsigned width = 4;           // 1, 2, 4 or 8 bytes, naturally aligned
  uint64_t reset = 0;           // value after construction and Reset()
  uint64_t write_mask = ~0ull;  // bits software writes directly; the rest are read-only
  uint64_t w1c_mask = 0;        // write-1-to-clear bits (status/interrupt cause)
  uint64_t rc_mask = 0;         // bits cleared after each read (~0 for a read-to-clear counter)

  // Command bits: a write with any of them set starts a command. While it runs the command bits
  // (and busy bits) read set and done/error bits read clear; when it completes the command and
  // busy bits clear, `on_complete` runs, then the done bits set.
  uint64_t command_mask = 0;
  uint64_t busy_mask = 0;
  uint64_t done_mask = 0;
  uint64_t error_mask = 0;
  // Completion: after this many reads of the register (the Nth read sees it done) and after this
  // much machine time since the write. Every condition given must hold; none given completes the
  // command within the write itself.
  uint32_t complete_after_polls = 0;
  uint64_t complete_after_us = 0;

  // Write-to-own semaphore bits: software writes 1 to take a bit; it reads back set only when
  // software owns it (not when the firmware holds it). Writing 0 releases it.
  uint64_t semaphore_mask = 0;
  // Read-to-own semaphore bits: a read that finds the bit free returns it clear and takes it for
  // software; later reads (and reads while the firmware holds it) return it set. Writing 0
  // releases it.
  uint64_t read_own_mask = 0;

  // Model hooks (may be empty). They run under the file's lock and may call the model-side
  // functions (Peek, Poke, SetBits, ...) of the same file.
  // Value a read returns before faults and semaphores are applied (a live value computed by the
  // model); the stored value is given.
  std::function<uint64_t(RegisterFile&, uint64_t stored)> on_read;
  // After a software write was applied: old and new stored value.
  std::function<void(RegisterFile&, uint64_t old_value, uint64_t new_value)> on_write;
  // When a command completes (not under kNeverDone): the value written that started it. The hook
  // may fill data bits of this or other registers.
  std::function<void(RegisterFile&, uint64_t command)> on_complete;
};

// One logged access, as the driver made it.
struct RegisterAccess {
  uint64_t offset = 0;
  unsigned size = 0;
  bool write = false;
  uint64_t value = 0;

  bool operator==(const RegisterAccess&) const = default;
};
std::ostream& operator<<(std::ostream& out, const RegisterAccess& access);
// Shorthands for expected sequences in tests.
inline RegisterAccess LoggedRead(uint64_t offset, unsigned size, uint64_t value) {
  return {offset, size, false, value};
}
inline RegisterAccess LoggedWrite(uint64_t offset, unsigned size, uint64_t value) {
  return {offset, size, true, value};
}

class RegisterFile : public MmioHandler {
 public:
  using Clock = std::function<uint64_t()>;
  // Offsets not declared in the table: plain storage (the default) or reads 0 / writes dropped.
  enum class Unlisted { kStore, kZero };

  // `size` is the BAR's length; `now_us` defaults to HostMicroseconds.
  RegisterFile(std::string name, uint64_t size, Clock now_us = {});
  ~RegisterFile() override;
  RegisterFile(const RegisterFile&) = delete;
  RegisterFile& operator=(const RegisterFile&) = delete;

  const std::string& Name() const { return name_; }
  uint64_t Size() const { return size_; }
  void SetUnlisted(Unlisted policy);

  // Declares registers. False with an error text (the file unchanged by that row) when a row has
  // a bad width, is misaligned, lies outside the BAR or overlaps another register.
  bool Declare(const RegisterDef& def, std::string* error = nullptr);
  bool DeclareTable(const std::vector<RegisterDef>& table, std::string* error = nullptr);
  // Every register back to its reset value; pending commands, semaphores and unlisted storage
  // dropped. Faults and the log stay.
  void Reset();

  // Software side (the driver's accesses): MmioHandler. Sizes 1, 2, 4 or 8; an access that spans
  // several registers reaches each of them. Accesses outside the BAR read all ones and are dropped.
  uint64_t Read(uint64_t offset, unsigned size) override;
  void Write(uint64_t offset, unsigned size, uint64_t value) override;

  // Direct mode: `window` is the RAM that software maps for this BAR (`length` bytes from offset
  // 0). Picks up software's writes since the last Sync, counts one poll for every pending command,
  // completes what is due and publishes the model state into the window.
  void Sync(uint8_t* window, uint64_t length);

  // From a model hook: `action` runs once the software access that ran the hook has released the
  // file's lock (at once when no access is under way). Work that takes another device's locks
  // (a packet handed to another function) goes here, so that two files never wait on each other.
  void RunAfterAccess(std::function<void()> action);

  // Model side: no side effects, not logged, masks ignored. Offsets name a declared register
  // (or an unlisted location, read/written at 4 bytes).
  uint64_t Peek(uint64_t offset);
  void Poke(uint64_t offset, uint64_t value);
  void SetBits(uint64_t offset, uint64_t bits);
  void ClearBits(uint64_t offset, uint64_t bits);
  void Add(uint64_t offset, uint64_t delta);  // counters; wraps at the register's width
  bool CommandPending(uint64_t offset);

  // Firmware side of semaphores (either kind).
  void HoldSemaphore(uint64_t offset, uint64_t bits);
  void ReleaseSemaphore(uint64_t offset, uint64_t bits);
  uint64_t SoftwareOwned(uint64_t offset);

  void SetFault(uint64_t offset, RegisterFault fault);
  void ClearFaults();

  // Access log of the software side (off until enabled).
  void EnableLog(bool on);
  std::vector<RegisterAccess> Log();
  void ClearLog();

  uint64_t NowUs() const { return now_us_(); }

 private:
  struct Reg;
  Reg* Find(uint64_t offset);
  uint64_t ReadRegister(Reg& reg, uint64_t lanes);
  void WriteRegister(Reg& reg, uint64_t value, uint64_t lanes);
  void StartCommand(Reg& reg, uint64_t value);
  void MaybeComplete(Reg& reg);
  void Complete(Reg& reg);
  uint64_t Visible(Reg& reg);  // what a read shows now, without side effects
  uint64_t ReadBytes(uint64_t offset, unsigned size, bool peek);
  void WriteBytes(uint64_t offset, unsigned size, uint64_t value);
  uint8_t UnlistedByte(uint64_t offset) const;
  void SetUnlistedByte(uint64_t offset, uint8_t value);

  std::string name_;
  uint64_t size_;
  Clock now_us_;
  Unlisted unlisted_ = Unlisted::kStore;
  std::recursive_mutex mutex_;
  // Software accesses under way on the file (Read, Write, Sync) and the actions that wait for
  // the last of them to release the lock.
  struct AccessScope;
  int access_depth_ = 0;
  std::vector<std::function<void()>> after_access_;
  void RunAfterAccessActions();
  std::map<uint64_t, std::unique_ptr<Reg>> regs_;  // by offset
  std::map<uint64_t, uint8_t> unlisted_bytes_;
  std::vector<uint8_t> published_;  // window contents after the last Sync
  // Unlisted bytes changed since the last Sync (the next Sync publishes just those), or the whole
  // window to publish again (after a reset, a policy change, or too many changes to list).
  std::vector<uint64_t> unlisted_changed_;
  bool republish_all_ = true;
  bool log_enabled_ = false;
  std::vector<RegisterAccess> log_;
};

}  // namespace sim
