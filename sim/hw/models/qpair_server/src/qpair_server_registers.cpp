// The queue-pair NIC's registers: a function's direct register table with its indirect windows,
// and the card's indirect register space, MDIO frames and flash controller.
#include <utility>

#include "sim/hw/models/qpair_server.h"
#include "sim/hw/physmem.h"

namespace sim {

namespace {

// True when the address lies in the counter range of either port's bank, both ends included.
// IndirectRead uses this to decide which registers clear when read.
bool QpairIsCounter(uint32_t address) {
  for (uint32_t p = 0; p < 2; ++p) {
    const uint32_t first = qpreg::kCountersFirst + qpreg::Bank(p);
    if (address >= first && address <= qpreg::kCountersLast + qpreg::Bank(p)) return true;
  }
  return false;
}

// The erase opcodes, sizes and third values are the same ones FlashCommand passes to
// ControllerErase, so a change here needs the same change there. Size 0 goes with the whole-chip
// erase 0xC7.
SerialFlashConfig QpairFlashConfig() {
  SerialFlashConfig c;
  c.name = "queue-pair NIC flash";
  c.size = kQpairFlashBytes;
  c.erase_ops = {{0xD8, 0x10000, 1000}, {0xC7, 0, 5000}};
  return c;
}

}  // namespace

// ---- Card ---------------------------------------------------------------------------------------

QpairCard::QpairCard(Machine& machine, std::unique_ptr<NvmImageFile> eeprom,
                     const QpairCardContent& content, bool flash_blank, std::array<bool, 2> link,
                     RegisterFile::Clock now_us)
    : machine_(machine), eeprom_(std::move(eeprom)), flash_(QpairFlashConfig(), std::move(now_us)) {
  for (unsigned p = 0; p < 2; ++p)
    phys_[p] = std::make_unique<QpairPhy>(p, content.phy_type, link[p]);
  // All ones is the erased state of NOR flash, so a blank part can be programmed without an erase
  // first.
  if (flash_blank)
    flash_.Fill(0xFF);
  else
    flash_.Load(0, BuildQpairFlashImage());
}

// Reading has side effects: it counts down a pending ready bit and clears counters. Use
// IndirectPeek to look without disturbing the state.
uint32_t QpairCard::IndirectRead(uint32_t address) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (address == qpreg::kResetState) return qpreg::kResetStateValue;
  for (uint32_t p = 0; p < 2; ++p) {
    // Pending ready bits stay hidden for ready_reads_left_ reads of this register. With 2 left,
    // two reads return the old value and the third merges the bits into storage, where they stay.
    if (address != qpreg::Ready(p) || ready_pending_[p] == 0) continue;
    if (ready_reads_left_[p] > 0) {
      --ready_reads_left_[p];
      break;
    }
    indirect_[address] |= ready_pending_[p];
    ready_pending_[p] = 0;
  }
  uint32_t value = indirect_[address];
  // Counters clear on read, so software has to add up what it reads; a second read straight after
  // returns 0.
  if (QpairIsCounter(address)) {
    indirect_[address] = 0;
    return value;
  }
  // Link bits are added to the returned value and never stored, so a change of link shows at the
  // next read.
  for (uint32_t p = 0; p < 2; ++p) {
    if (!phys_[p]->Link()) continue;
    if (address == qpreg::kLinkLanes + qpreg::Bank(p)) value |= qpreg::kLinkLanesValue;
    if (address == qpreg::kLinkSignal + qpreg::Bank(p)) value |= qpreg::kLinkSignalValue;
  }
  return value;
}

void QpairCard::IndirectWrite(uint32_t address, uint32_t value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (address == qpreg::kMdioFrame) {
    MdioFrame(value);
    return;
  }
  // Write one to clear: bits set in the value are dropped and the others keep their state. Writing
  // 1 over a stored 1 leaves 0.
  if (address == qpreg::kMdioDone) {
    indirect_[address] &= ~value;
    return;
  }
  // The value is stored before InitBlock runs. Writing the low half is the trigger, so the high
  // half has to be written first.
  indirect_[address] = value;
  for (uint32_t p = 0; p < 2; ++p)
    if (address == qpreg::InitBlockLow(p)) InitBlock(p);
}

// Uses find rather than operator[], so looking at an untouched address yields 0 without creating
// an entry.
uint32_t QpairCard::IndirectPeek(uint32_t address) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = indirect_.find(address);
  return it == indirect_.end() ? 0 : it->second;
}

// Stores the value only: no MDIO frame is run, no done bit is acknowledged and no init block is
// started.
void QpairCard::IndirectPoke(uint32_t address, uint32_t value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  indirect_[address] = value;
}

// Takes the register's port 0 address and moves it into the given port's bank.
void QpairCard::AddCounter(unsigned port, uint32_t reg, uint64_t delta) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const uint32_t at = reg + qpreg::Bank(port);
  // The low halves are added in 64 bits to keep the carry. A stored 0xFFFFFFFF plus 2 gives
  // 0x100000001: 1 stays here and, for the octet counters, 1 carries into the high word at +4.
  // Other counters wrap at 32 bits and drop the upper half of delta.
  const uint64_t sum = uint64_t{indirect_[at]} + (delta & 0xFFFFFFFF);
  indirect_[at] = static_cast<uint32_t>(sum);
  if (reg == qpreg::kOctetsSentLow || reg == qpreg::kOctetsReceivedLow)
    indirect_[at + 4] += static_cast<uint32_t>((sum >> 32) + (delta >> 32));
}

std::vector<uint32_t> QpairCard::MdioFrames() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return mdio_frames_;
}

// Turning this on does not clear a done bit that is already set; software must acknowledge that
// one before it can see a frame fail to complete.
void QpairCard::SetMdioNeverDone(bool on) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  mdio_never_done_ = on;
}

// An IEEE 802.3 management frame: start code (01 clause 22, 00 clause 45), operation, PHY
// address, register or device, turnaround, data.
void QpairCard::MdioFrame(uint32_t frame) {
  // Recorded before decoding, so frames that no PHY answers are listed too. The caller,
  // IndirectWrite, already holds the mutex.
  mdio_frames_.push_back(frame);
  // For example, 1 << 23 | 1 << 18 | 0x20000 | 2 splits into start 0, operation 0, address 1,
  // field 1 and data 2: set the register address to 2 in device 1 of PHY 1.
  const uint32_t start = frame >> 30, operation = frame >> 28 & 3, address = frame >> 23 & 31;
  const uint32_t field = frame >> 18 & 31;
  const uint16_t data = static_cast<uint16_t>(frame);
  QpairPhy* phy = nullptr;
  for (auto& candidate : phys_)
    if (candidate->C45().Address() == address) phy = candidate.get();
  uint32_t result = frame;
  if (start == 1) {
    // A PHY answers only frames of its own clause. A read that finds no match returns 0xFFFF, as
    // an undriven bus would, and a write is dropped.
    const bool present = phy != nullptr && phy->Clause22();
    if (operation == 1 && present) phy->C22().MdioWrite(address, field, data);
    if (operation == 2)
      result = (frame & 0xFFFF0000) | (present ? phy->C22().MdioRead(address, field) : 0xFFFF);
  } else if (start == 0) {
    const bool present = phy != nullptr && !phy->Clause22();
    if (operation == 0 && present) phy->Address(field, data);
    if (operation == 1 && present) phy->Write(field, data);
    if (operation >= 2) result = (frame & 0xFFFF0000) | (present ? phy->Read(field) : 0xFFFF);
    // Only clause 45 frames raise the done bit, and they do so even when no PHY answered.
    if (!mdio_never_done_) indirect_[qpreg::kMdioDone] |= 1;
  }
  // The result replaces the frame in the same register, so software collects read data from its
  // low 16 bits; after a write it reads its own frame back.
  indirect_[qpreg::kMdioFrame] = result;
}

// ---- Flash controller ---------------------------------------------------------------------------

uint32_t QpairCard::FlashCommandRead(uint32_t stored) {
  // The status bits are worked out anew at each read; whatever software stored in them is masked
  // off first.
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  uint32_t value = stored & ~qpreg::kFlashStatusBits;
  // The FIFO hold is counted in driver delays, not in reads. With fifo_polls_ at 3 it lasts while
  // fewer than 2 delays have passed since the last command; 0 means no hold.
  const bool fifo_held = fifo_polls_ > 0 && delays_since_command_ < fifo_polls_ - 1;
  if (!flash_fifo_never_ready_ && !fifo_held) value |= qpreg::kFlashFifoReady;
  if (flash_stuck_busy_) value |= qpreg::kFlashBusy;
  // Each read uses up one busy poll. FlashCommand loads flash_polls_ - 1, so a setting of 3 gives
  // two busy reads and an idle third.
  if (flash_busy_left_ > 0) {
    --flash_busy_left_;
    value |= qpreg::kFlashBusy;
  }
  return value;
}

void QpairCard::FlashCommand(uint32_t command, RegisterFile& file) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // The command and the delay count are logged side by side, so equal indexes in the two lists
  // belong together. This happens even when the controller is stuck and the command is then
  // ignored.
  flash_commands_.push_back(command);
  flash_command_delays_.push_back(delays_);
  flash_busy_left_ = flash_polls_ > 0 ? flash_polls_ - 1 : 0;
  delays_since_command_ = 0;
  if (flash_stuck_busy_) return;
  const uint8_t opcode = static_cast<uint8_t>(command >> 24);
  // The data register holds one dword: reads and programs work on the dword the address is in.
  const uint32_t address = (command & 0xFFFFFF) % kQpairFlashBytes;
  // Address 6 selects the dword at 4, so its bytes 4 to 7 are transferred.
  const uint32_t dword = address & ~3u;
  // Sampled when the command is written, so software must load the data register before a program
  // or status write.
  const uint32_t data = static_cast<uint32_t>(file.Peek(qpreg::kFlashData));
  uint8_t bytes[4] = {};
  switch (opcode) {
    case 0x0B: {
      // The lowest flash address lands in the lowest byte: bytes 01 02 03 04 read as 0x04030201.
      // The program case splits the dword in the same order.
      for (uint32_t i = 0; i < 4; ++i)
        flash_.ControllerRead(dword + i, &bytes[i], 1);
      file.Poke(qpreg::kFlashData, uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 |
                                       uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24);
      break;
    }
    case 0x02:
      for (uint32_t i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(data >> (8 * i));
      // The write enable covers one operation. It is tested for both the program and the hold, and
      // only then cleared, so the next program, erase or status write needs a new 0x06.
      if (flash_write_enabled_) flash_.ControllerProgram(dword, bytes, 4, 0);
      if (flash_write_enabled_) HoldWriteInProgressLocked();
      flash_write_enabled_ = false;
      break;
    case 0x05: {
      uint32_t status = flash_.Status();
      // The held bit is added on top of the part's own status, which may itself still report busy
      // after the count has run out.
      if (status_held_ > 0) {
        --status_held_;
        status |= 1;  // write in progress
      }
      file.Poke(qpreg::kFlashData, status);
      break;
    }
    case 0x06:
      flash_write_enabled_ = true;
      break;
    case 0x01:
      if (flash_write_enabled_) flash_.SetStatus(static_cast<uint8_t>(data));
      flash_write_enabled_ = false;
      break;
    case 0xC7:
      if (flash_write_enabled_) flash_.ControllerErase(0, 0, 5000);
      if (flash_write_enabled_) HoldWriteInProgressLocked();
      flash_write_enabled_ = false;
      break;
    case 0xD8:
      if (flash_write_enabled_) flash_.ControllerErase(address, 0x10000, 1000);
      if (flash_write_enabled_) HoldWriteInProgressLocked();
      flash_write_enabled_ = false;
      break;
    default:
      break;
  }
}

// The caller must hold the mutex. A status_polls_ of 3 makes the next two status reads show write
// in progress; 0 or 1 adds none.
void QpairCard::HoldWriteInProgressLocked() {
  status_held_ = status_polls_ > 0 ? status_polls_ - 1 : 0;
}

void QpairCard::SetFlashFifoNeverReady(bool on) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  flash_fifo_never_ready_ = on;
}

void QpairCard::SetFlashStuckBusy(bool on) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  flash_stuck_busy_ = on;
}

std::vector<uint32_t> QpairCard::FlashCommands() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return flash_commands_;
}

std::vector<uint64_t> QpairCard::FlashCommandDelays() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return flash_command_delays_;
}

// Both lists are cleared together to keep their indexes paired.
void QpairCard::ClearFlashCommands() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  flash_commands_.clear();
  flash_command_delays_.clear();
}

bool QpairCard::ReadDma(uint64_t address, void* buffer, size_t length) {
  return machine_.Get<PhysicalMemory>().Read(address, buffer, length);
}

bool QpairCard::WriteDma(uint64_t address, const void* buffer, size_t length) {
  return machine_.Get<PhysicalMemory>().Write(address, buffer, length);
}

// ---- Function -----------------------------------------------------------------------------------

QpairFunction::QpairFunction(QpairCard& card, unsigned port, RegisterFile::Clock now_us)
    : card_(card),
      port_(port & 1),
      registers_("queue-pair function " + std::to_string(port & 1) + " registers",
                 qpreg::kRegisterSetBytes, std::move(now_us)) {
  // The register callbacks capture this and reach the card through card_, so the function must
  // stay at its address and the card must outlive it.
  Declare();
}

void QpairFunction::Declare() {
  std::vector<RegisterDef> table = {
      {.name = "EEPROM_CMD",
       .offset = qpreg::kEepromCommand,
       .command_mask = qpreg::kEepromRead | qpreg::kEepromWrite,
       .complete_after_polls = qpreg::kEepromPolls,
       .on_complete =
           [this](RegisterFile& file, uint64_t command) {
             // The low 16 bits are the word index: 700 | 0x20000 writes word 700 with what the
             // data register holds at completion.
             const uint32_t word = static_cast<uint32_t>(command & 0xFFFF);
             if (command & qpreg::kEepromRead)
               file.Poke(qpreg::kEepromData, card_.Eeprom().Read(word));
             // A write beyond the last EEPROM word is dropped, though the command still completes.
             if ((command & qpreg::kEepromWrite) && word < card_.Eeprom().Words())
               card_.Eeprom().Write(word, static_cast<uint16_t>(file.Peek(qpreg::kEepromData)));
           }},
      {.name = "EEPROM_DATA", .offset = qpreg::kEepromData},
      {.name = "FLASH_CMD",
       .offset = qpreg::kFlashCommand,
       .on_read = [this](RegisterFile&,
                         uint64_t stored) { return card_.FlashCommandRead(uint32_t(stored)); },
       .on_write = [this](RegisterFile& file, uint64_t,
                          uint64_t value) { card_.FlashCommand(uint32_t(value), file); }},
      {.name = "FLASH_DATA", .offset = qpreg::kFlashData},
      {.name = "CONTROL", .offset = qpreg::kControl},
      {.name = "WQ_DOORBELL",
       .offset = qpreg::kWorkDoorbell,
       .on_write = [this](RegisterFile&, uint64_t,
                          uint64_t value) { card_.WorkDoorbell(port_, uint32_t(value)); }},
      {.name = "CQ_DOORBELL",
       .offset = qpreg::kCompletionDoorbell,
       .on_write = [this](RegisterFile&, uint64_t,
                          uint64_t value) { card_.CompletionDoorbell(port_, uint32_t(value)); }},
  };
  // Each window keeps its address in this function's own registers, while the data side reaches
  // the one space the card shares between its functions. A value written through one function can
  // therefore be read through the other.
  for (uint32_t w = 0; w < qpreg::kWindows; ++w) {
    const uint32_t address = qpreg::WindowAddress(w);
    table.push_back({.name = "WINDOW_ADDRESS" + std::to_string(w), .offset = address});
    // In direct mode the data register shows the register its address register named at the
    // last driver request.
    table.push_back(
        {.name = "WINDOW_DATA" + std::to_string(w),
         .offset = qpreg::WindowData(w),
         .on_read =
             [this, address](RegisterFile& file, uint64_t) {
               // The address is looked up at every access, so one address write serves repeated
               // reads, each with the side effects of IndirectRead.
               return uint64_t{card_.IndirectRead(static_cast<uint32_t>(file.Peek(address)))};
             },
         .on_write =
             [this, address](RegisterFile& file, uint64_t, uint64_t value) {
               card_.IndirectWrite(static_cast<uint32_t>(file.Peek(address)),
                                   static_cast<uint32_t>(value));
             }});
  }
  registers_.DeclareTable(table);
}

void QpairFunction::SetEepromStuck(bool stuck) {
  registers_.SetFault(qpreg::kEepromCommand,
                      stuck ? RegisterFault::kStuckBusy : RegisterFault::kNone);
}

}  // namespace sim
