// One 40 GbE function's registers: identity and NVM registers, the shadow-RAM control register,
// the serial lines to the flash, the Q104 flash controller, and the admin-queue banks whose send
// tails run the firmware stand-in.
#include <utility>

#include "sim/hw/models/fortyge_server.h"

namespace sim {

namespace {

// Each function owns a block of 64 queues starting at 64 times its number; PFLAN_QALLOC and the
// admin-queue answers must agree on that split.
constexpr uint32_t kQueuesPerPf = 64;
constexpr uint32_t kPfs = 2;
constexpr uint32_t kQevRead = 0x11000, kQevWrite = 0x21000, kQevErase = 0x41000;
// Must stay a power of two, because the erase command rounds its address down with a mask of this
// value less one.
constexpr uint32_t kQevSectorBytes = 0x1000;
constexpr uint16_t kConfigAddress = 0x98, kConfigData = 0x9C;
constexpr uint32_t kConfigEnable = 1u << 31;
constexpr uint32_t kResetRunning = 0x1;
constexpr uint32_t kInterruptControl = 0xBE480, kInterruptControlReset = 0x2001;
// PFINT_VECTORS packs the PF count from bit 2 and the VF count from bit 13, so 65 and 32 give
// 0x40104.
constexpr uint32_t kInterruptVectors = 0xBE494, kPfVectors = 65, kVfVectors = 32;

// Smallest n for which 512 << n words hold the shadow RAM: 32768 words give 6, and 512 words or
// fewer give 0. A size between two powers rounds up.
uint32_t FortygeSizeExponent(uint32_t words) {
  uint32_t n = 0;
  while ((512u << n) < words) ++n;
  return n;
}

// The window exponent that makes the flash window (64K x 2^n) as large as the flash.
uint32_t FortygeWindowExponent(uint32_t bytes) {
  // The exponent stops at 7, a window of 8 MiB, so a larger flash still reports 7. A 4 MiB flash
  // gives 6.
  uint32_t n = 0;
  while ((0x10000u << n) < bytes && n < 7) ++n;
  return n;
}

}  // namespace

// The function number is masked to 0-3 before anything uses it. The register hooks capture this,
// so the object must stay at one address for as long as its register file is in use.
FortygeFunction::FortygeFunction(FortygeCard& card, PhysicalMemory& memory, unsigned function,
                                 uint16_t device_id, RegisterFile::Clock now_us)
    : card_(card),
      memory_(memory),
      function_(function & 3),
      device_id_(device_id),
      registers_("40 GbE function " + std::to_string(function & 3) + " registers",
                 fgreg::kRegisterSetBytes, now_us),
      msix_("40 GbE function " + std::to_string(function & 3) + " MSI-X table",
            fgreg::kMsixBytes, now_us) {
  DeclareRegisters();
}

// Builds the whole table first and declares it in one go at the end. The reset values come from
// the card's identity, so the card must have its identity before the function is constructed.
void FortygeFunction::DeclareRegisters() {
  const FortygeCardIdentity& id = card_.Identity();
  const bool q102 = id.generation == FortygeGeneration::kQ102;
  const uint32_t first_queue = function_ * kQueuesPerPf;
  // Bit 31 marks the range valid, the last queue sits from bit 16 and the first in the low bits.
  // Function 1 owns queues 64 to 127 and reads 0x807F0040.
  const uint32_t qalloc = 1u << 31 | (first_queue + kQueuesPerPf - 1) << 16 | first_queue;
  // The shadow-RAM size exponent starts at bit 5, with bits 0 and 25 always set: 32768 words read
  // 0x20000C1.
  const uint32_t gens = FortygeSizeExponent(id.sr_words) << 5 | 1u | 1u << 25;
  // The part id register: the JEDEC manufacturer byte in bits 7:0, the part byte in 15:8.
  const FortygeFlashPart& part = FortygeFlashPartOf(id.flash_bytes);
  // Only the Q102 generation reports its flash part here; the other reads zero.
  const uint32_t flash_id = q102 ? uint32_t{part.manufacturer} | uint32_t{part.device} << 8 : 0;
  // Chip select resets high, its idle level, so no serial frame is open at the start. A blank card
  // lacks the programmed bit.
  const uint32_t fla_reset = (id.blank ? 0 : fgreg::kFlaProgrammed) | fgreg::kFlaChipSelect;
  std::vector<RegisterDef> table = {
      {.name = "PFGEN_PORTNUM", .offset = fgreg::kPortNum, .reset = function_, .write_mask = 0},
      {.name = "PF_FUNC_RID", .offset = fgreg::kFuncRid, .reset = function_, .write_mask = 0},
      {.name = "PFLAN_QALLOC", .offset = fgreg::kQueueAlloc, .reset = qalloc, .write_mask = 0},
      {.name = "PF_COUNT", .offset = fgreg::kPfCount, .reset = kPfs, .write_mask = 0},
      {.name = "GLNVM_ULD", .offset = fgreg::kNvmUld, .reset = 0x18, .write_mask = 0},
      {.name = "GLNVM_GENS", .offset = fgreg::kNvmGens, .reset = gens, .write_mask = 0},
      {.name = "GLNVM_FLASHID", .offset = fgreg::kFlashId, .reset = flash_id, .write_mask = 0},
      {.name = "GLNVM_FLA",
       .offset = fgreg::kFla,
       .reset = fla_reset,
       .write_mask = fgreg::kFlaClock | fgreg::kFlaChipSelect | fgreg::kFlaDataOut |
                     fgreg::kFlaRequest | fgreg::kFlaEraseStart | fgreg::kFlaSectorErase |
                     fgreg::kFlaSectorMask,
       .on_read =
           [this](RegisterFile&, uint64_t stored) {
             // The data-in bit is never taken from the stored value. It is sampled from the
             // flash's output pin on each read, and reads 0 while the serial lines are not
             // granted.
             uint64_t value = stored & ~uint64_t{fgreg::kFlaDataIn};
             if ((stored & fgreg::kFlaGrant) != 0 && card_.Flash().DataOut())
               value |= fgreg::kFlaDataIn;
             return value;
           },
       .on_write =
           [this](RegisterFile& file, uint64_t, uint64_t value) {
             // One decision covers the erase bits and the serial lines of this write.
             const bool allowed = ProgrammingAllowed();
             if ((value & fgreg::kFlaEraseStart) != 0) {
               if (allowed && card_.Flash().ControllerErase(0, 0, 0)) card_.TouchFlash();
               // The start bit clears even when the erase was refused or failed, so software
               // polling it does not wait for ever.
               file.ClearBits(fgreg::kFla, fgreg::kFlaEraseStart);
             }
             if ((value & fgreg::kFlaSectorErase) != 0) {
               // The sector number starts at bit 18 and counts 4 KiB sectors: a field of 3 erases
               // from byte address 0x3000.
               const uint32_t sector = static_cast<uint32_t>(value & fgreg::kFlaSectorMask) >> 18;
               if (allowed && card_.Flash().ControllerErase(sector * 0x1000, 0x1000, 0))
                 card_.TouchFlash();
               file.ClearBits(fgreg::kFla, fgreg::kFlaSectorErase | fgreg::kFlaSectorMask);
             }
             if ((value & fgreg::kFlaRequest) != 0 && allowed) {
               // The grant follows the request within the same write, and this write's line levels
               // already reach the flash. Software that sets request and clock together therefore
               // clocks the part.
               file.SetBits(fgreg::kFla, fgreg::kFlaGrant);
               card_.Flash().Drive((value & fgreg::kFlaChipSelect) != 0,
                                   (value & fgreg::kFlaClock) != 0,
                                   (value & fgreg::kFlaDataOut) != 0);
               // A frame on the serial lines may have programmed or erased the part.
               if ((value & fgreg::kFlaChipSelect) != 0) card_.TouchFlash();
             } else {
               // Without a request, or without permission to program, the grant goes away and the
               // select is driven high, which ends a frame left open.
               file.ClearBits(fgreg::kFla, fgreg::kFlaGrant);
               card_.Flash().Drive(true, false, false);
             }
           }},
      {.name = "GLNVM_SRCTL",
       .offset = fgreg::kSrctl,
       .reset = fgreg::kSrctlDone,
       .command_mask = fgreg::kSrctlStart,
       .done_mask = fgreg::kSrctlDone,
       .complete_after_polls = 1,
       .on_complete = [this](RegisterFile&, uint64_t command) { RunSrctl(command); }},
      {.name = "GLNVM_SRDATA", .offset = fgreg::kSrdata},
      {.name = "FLASH_BYTE_WRITE",
       .offset = fgreg::kByteWriteControl,
       .reset = fgreg::kByteWriteReady,
       .on_write =
           [this](RegisterFile& file, uint64_t, uint64_t value) {
             // Command and start must both be set. The byte comes from FLASH_BYTE_DATA, so
             // software has to store it there before this write.
             const uint32_t start = fgreg::kByteWriteCommand | fgreg::kByteWriteStart;
             if ((value & start) == start && ProgrammingAllowed()) {
               const uint8_t byte = static_cast<uint8_t>(file.Peek(fgreg::kByteWriteData));
               if (card_.Flash().ControllerProgram(static_cast<uint32_t>(value) & 0xFFFFFF, &byte,
                                                   1, 0))
                 card_.TouchFlash();
             }
             // Done: ready again, the last address kept.
             file.Poke(fgreg::kByteWriteControl, (value & 0xFFFFFF) | fgreg::kByteWriteReady);
           }},
      {.name = "FLASH_BYTE_DATA", .offset = fgreg::kByteWriteData},
      {.name = "FLASH_CONTROL",
       .offset = fgreg::kFlashControl,
       .reset = 0x8u | FortygeWindowExponent(id.flash_bytes) << 6},
      {.name = "GLVFGEN_TIMER",
       .offset = fgreg::kTimer,
       .write_mask = 0,
       .on_read = [](RegisterFile& file, uint64_t) { return file.NowUs() & 0xFFFFFFFFu; }},
      {.name = "PFGEN_CTRL",
       .offset = fgreg::kPfCtrl,
       .command_mask = 1,
       .complete_after_polls = 1},
      {.name = "GLGEN_RSTAT",
       .offset = fgreg::kResetStatus,
       .write_mask = 0,
       .on_read =
           [this](RegisterFile&, uint64_t stored) {
             // A triggered reset runs until the read that sees it done.
             uint32_t left = reset_polls_left_.load();
             // Takes one from the count without passing zero, even when several threads read at
             // once; a failed exchange reloads left. Afterwards left holds the count before this
             // read's decrement.
             while (left != 0 && !reset_polls_left_.compare_exchange_weak(left, left - 1)) {
             }
             // With a setting of 3 polls the trigger stores 2, so two reads show the reset running
             // and the third shows it done.
             return left != 0 ? stored | kResetRunning : stored;
           }},
      {.name = "GLGEN_RTRIG",
       .offset = fgreg::kResetTrigger,
       .on_write = [this](RegisterFile&, uint64_t, uint64_t value) {
         // Any of the low three bits starts a reset, and all three kinds act alike here; other
         // values are ignored.
         if ((value & 7) == 0) return;
         ResetAdminQueues();
         // The setting is kept at 1 or more by SetCompleteAfterPolls, so the subtraction does not
         // wrap. A setting of 1 makes the first status read show the reset done.
         reset_polls_left_.store(complete_after_polls_.load() - 1);
       }},
      {.name = "PFINT_CONTROL", .offset = kInterruptControl, .reset = kInterruptControlReset},
      {.name = "PFINT_VECTORS",
       .offset = kInterruptVectors,
       .reset = kPfVectors << 2 | kVfVectors << 13,
       .write_mask = 0},
      {.name = "GLGEN_RSTCTL", .offset = fgreg::kResetControl, .reset = 0x8},
      {.name = "TEST_CONTROL", .offset = fgreg::kTestControl},
  };
  // Only generations other than Q102 get this controller; a Q102 card is programmed through
  // GLNVM_FLA instead.
  if (!q102) {
    table.push_back({.name = "QEV_CONTROL",
                     .offset = fgreg::kQevControl,
                     .on_write = [this](RegisterFile&, uint64_t, uint64_t value) {
                       // The command runs inside the write and clears the busy bit itself, so
                       // software finds it finished on its first poll.
                       if ((value & fgreg::kQevBusy) != 0) RunQevCommand();
                     }});
  }
  // The PF and tools banks have the same registers at different offsets. The captured flag tells
  // the shared ring code which bank's state to use.
  for (bool tools : {false, true}) {
    const fgreg::Bank& bank = tools ? fgreg::kToolsBank : fgreg::kPfBank;
    const std::string prefix = tools ? "TOOLS_" : "PF_";
    table.push_back({.name = prefix + "ATQT",
                     .offset = bank.send_tail,
                     .write_mask = fgreg::kLengthMask,
                     .on_write = [this, tools](RegisterFile&, uint64_t, uint64_t) {
                       RunSendRing(tools);
                     }});
    table.push_back({.name = prefix + "ARQH",
                     .offset = bank.recv_head,
                     .write_mask = fgreg::kLengthMask,
                     .on_read = [this, tools](RegisterFile&, uint64_t) {
                       return ReadReceiveHead(tools);
                     }});
    table.push_back({.name = prefix + "ATQH",
                     .offset = bank.send_head,
                     .write_mask = fgreg::kLengthMask,
                     .on_write = [this, tools](RegisterFile&, uint64_t, uint64_t value) {
                       // Writing the head also moves the firmware's own position in the ring,
                       // which is kept apart from the register. The lock is needed because a reset
                       // and the ring code share that position.
                       std::lock_guard<std::mutex> lock(mutex_);
                       firmware_head_[tools ? 1 : 0] = static_cast<uint32_t>(value);
                     }});
  }
  AppendHmcRegisters(table);
  AppendQueueRegisters(table);
  AppendTrafficRegisters(table);
  AppendTimeSyncRegisters(table);
  AppendPhyRegisters(table);
  // Every Append call must come before this, since the file is given only what the table holds
  // now.
  registers_.DeclareTable(table);
}

// Runs when GLNVM_SRCTL completes a command. A write goes first and the word is then read back in
// either case, so after a write the upper half of GLNVM_SRDATA shows what the shadow RAM now
// holds.
void FortygeFunction::RunSrctl(uint64_t command) {
  // The word address sits in bits 28:14: command bits 0x40000 select word 0x10, which lies 0x20
  // bytes into the valid bank.
  const uint32_t word = static_cast<uint32_t>(command >> 14) & 0x7FFF;
  // A write beyond the shadow RAM is dropped, yet the command still completes.
  if ((command & fgreg::kSrctlWrite) != 0 && word < card_.ShadowRamWords()) {
    const uint16_t value = static_cast<uint16_t>(registers_.Peek(fgreg::kSrdata));
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    card_.WriteFlashBytes(card_.ValidBank() + 2 * word, bytes, 2);
  }
  // The low half keeps the data software wrote; only the upper half carries the word read.
  const uint64_t data = registers_.Peek(fgreg::kSrdata) & 0xFFFF;
  registers_.Poke(fgreg::kSrdata, uint64_t{card_.ReadShadowWord(word)} << 16 | data);
}

// Software must store the command, the address and any write data before setting busy, as all are
// read here once. Addresses outside the flash and unknown commands end with the failed status.
void FortygeFunction::RunQevCommand() {
  const uint32_t command = static_cast<uint32_t>(registers_.Peek(fgreg::kQevCommand));
  const uint32_t address = static_cast<uint32_t>(registers_.Peek(fgreg::kQevAddress));
  const uint32_t size = card_.Identity().flash_bytes;
  bool ok = address < size;
  if (ok && command == kQevRead) {
    // Starts as all ones, so a read that would run past the end of the flash returns 0xFFFFFFFF
    // along with the failure.
    uint8_t bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    ok = address + 4 <= size && card_.Flash().ControllerRead(address, bytes, 4);
    registers_.Poke(fgreg::kQevReadData,
                    uint64_t{bytes[0]} | bytes[1] << 8 | bytes[2] << 16 | uint64_t{bytes[3]} << 24);
  } else if (ok && command == kQevWrite) {
    const uint32_t value = static_cast<uint32_t>(registers_.Peek(fgreg::kQevWriteData));
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    // All four bytes must fit, so the last usable address is the flash size less 4. The lowest
    // byte goes to the lowest address.
    ok = address + 4 <= size && card_.Flash().ControllerProgram(address, bytes, 4, 0);
  } else if (ok && command == kQevErase) {
    // The address may point anywhere in the sector: 0x12345 erases 0x12000 to 0x12FFF.
    ok = card_.Flash().ControllerErase(address & ~(kQevSectorBytes - 1), kQevSectorBytes, 0);
  } else {
    ok = false;
  }
  if (ok && command != kQevRead) card_.TouchFlash();
  // The status is stored before busy clears, so software that waits for busy to drop reads the
  // result of its own command.
  registers_.Poke(fgreg::kQevStatus, ok ? 0 : fgreg::kQevFailed);
  registers_.ClearBits(fgreg::kQevControl, fgreg::kQevBusy);
}

// A device reset: the admin-queue banks start over and the firmware forgets the NVM owner. (The
// card's other functions are reset by their own software in this model.)
void FortygeFunction::ResetAdminQueues() {
  // Poke stores a value without running the write hooks, so zeroing the tails here does not start
  // the send rings.
  for (bool tools : {false, true}) {
    const fgreg::Bank& bank = tools ? fgreg::kToolsBank : fgreg::kPfBank;
    for (uint32_t reg : {bank.send_bal, bank.send_bah, bank.send_len, bank.send_head,
                         bank.send_tail, bank.recv_bal, bank.recv_bah, bank.recv_len,
                         bank.recv_head, bank.recv_tail})
      registers_.Poke(reg, 0);
    card_.ReleaseNvm(Owner(tools));
  }
  // Taken only after the register writes. The hooks enter with the register file's lock held and
  // then take this one, and the reverse order could deadlock. The command log, scripted answers
  // and switch state are left as they were.
  std::lock_guard<std::mutex> lock(mutex_);
  firmware_head_ = {};
  held_events_.clear();
}

// Consulted by the GLNVM_FLA and FLASH_BYTE_WRITE hooks. A blank card always allows programming;
// otherwise bit 0 of TEST_CONTROL decides at each access, so a change takes effect at once.
bool FortygeFunction::ProgrammingAllowed() {
  return card_.Identity().blank || (registers_.Peek(fgreg::kTestControl) & 1) != 0;
}

void FortygeFunction::SetFirmwareSilent(bool silent) {
  std::lock_guard<std::mutex> lock(mutex_);
  silent_ = silent;
}

// Makes the tools bank look as if someone had already set it up, with a ring of 32 entries and the
// enable bit. A base of 0x123456000 is split into 0x23456000 and 1. The receive half is not
// touched.
void FortygeFunction::HoldToolsBank(uint64_t base) {
  registers_.Poke(fgreg::kToolsBank.send_bal, base & 0xFFFFFFFFu);
  registers_.Poke(fgreg::kToolsBank.send_bah, base >> 32);
  registers_.Poke(fgreg::kToolsBank.send_len, fgreg::kLengthEnable | 32);
}

// The fault sits in the register file and stays until this is called again with false.
void FortygeFunction::SetSrctlStuck(bool stuck) {
  registers_.SetFault(fgreg::kSrctl, stuck ? RegisterFault::kStuckBusy : RegisterFault::kNone);
}

// Q102 shows a busy flash in GLNVM_FLA, with request and grant set as if the lines were held; the
// other generation uses the QEV busy bit. Setting the bits this way does not run the write hooks,
// so no line moves. Releasing also clears a request that software made meanwhile.
void FortygeFunction::SetFlashBusy(bool busy) {
  const bool q102 = card_.Generation() == FortygeGeneration::kQ102;
  const uint32_t reg = q102 ? fgreg::kFla : fgreg::kQevControl;
  const uint32_t bits =
      q102 ? fgreg::kFlaBusy | fgreg::kFlaRequest | fgreg::kFlaGrant : fgreg::kQevBusy;
  if (busy) {
    registers_.SetBits(reg, bits);
  } else {
    registers_.ClearBits(reg, bits);
  }
}

void FortygeFunction::SetCompleteAfterPolls(uint32_t polls) {
  // Zero becomes 1, because the reset trigger stores this value less one in an unsigned count.
  complete_after_polls_.store(polls == 0 ? 1 : polls);
  std::lock_guard<std::mutex> lock(mutex_);
  ownership_refusals_ = 0;
}

void FortygeFunction::SetQueueCapability(uint32_t tx, uint32_t rx) {
  std::lock_guard<std::mutex> lock(mutex_);
  cap_tx_queues_ = tx;
  cap_rx_queues_ = rx;
}

// Replaces the whole TEST_CONTROL register. Passing false does not stop programming on a blank
// card.
void FortygeFunction::SetDirectProgramming(bool allowed) {
  registers_.Poke(fgreg::kTestControl, allowed ? 1 : 0);
}

void FortygeFunction::SetFirmwareVersion(uint16_t fw_major, uint16_t fw_minor, uint16_t api_major,
                                         uint16_t api_minor) {
  std::lock_guard<std::mutex> lock(mutex_);
  fw_major_ = fw_major;
  fw_minor_ = fw_minor;
  api_major_ = api_major;
  api_minor_ = api_minor;
}

// Returns a copy made under the lock, so the caller can walk it while new commands arrive.
std::vector<FortygeCommand> FortygeFunction::Commands() {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

void FortygeFunction::ClearCommands() {
  std::lock_guard<std::mutex> lock(mutex_);
  commands_.clear();
}

// A second answer for the same opcode replaces the first.
void FortygeFunction::ScriptAnswer(uint16_t opcode, const FortygeScriptedAnswer& answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  scripted_[opcode] = answer;
}

// The configuration window: dword 0x98 takes a register offset with bit 31; while it is set,
// dword 0x9C reads and writes that register.
uint32_t FortygeFunction::ConfigRead(uint16_t offset) {
  if (offset == kConfigAddress) return config_address_;
  // With bit 31 clear the data dword reads all ones and no register is touched, so polling through
  // a closed window has no side effects.
  if ((config_address_ & kConfigEnable) == 0) return 0xFFFFFFFFu;
  // The mask drops the enable bit and keeps the whole dword inside the register set: 0x800BE480
  // selects PFINT_CONTROL at 0xBE480.
  const uint32_t reg = config_address_ & (fgreg::kRegisterSetBytes - 4);
  return static_cast<uint32_t>(registers_.Read(reg, 4));
}

// Any offset other than 0x98 is taken as the data dword, so callers should pass only 0x98 and
// 0x9C. A data write with bit 31 clear is dropped.
void FortygeFunction::ConfigWrite(uint16_t offset, uint32_t value) {
  if (offset == kConfigAddress) {
    config_address_ = value;
  } else if ((config_address_ & kConfigEnable) != 0) {
    registers_.Write(config_address_ & (fgreg::kRegisterSetBytes - 4), 4, value);
  }
}

}  // namespace sim
