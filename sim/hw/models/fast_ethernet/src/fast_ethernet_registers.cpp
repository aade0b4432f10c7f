// The 10/100 controller model's register window: the status and command bytes, the port reset,
// the EEPROM lines, the MDI cycle to the PHY, the link-change register, and the I/O window and
// expansion ROM BAR beside it.
#include "sim/hw/models/fast_ethernet.h"

namespace sim {

namespace {

// Presents the controller as a table of registers whose handlers act on the EEPROM lines, the PHY
// and the two units' state. A write runs its handler at once, so the work is finished when the
// write returns; only the sign of completion can be held back, by countdowns that later reads use
// up. Handlers run inside the register file's own access and then take mutex_, so code holding
// mutex_ on another path should not wait on the register file. The I/O window goes through the
// same register file and so triggers the same handlers.
constexpr uint16_t kFastIds[] = {
    0x1029, 0x1030, 0x1059, 0x1209, 0x1229, 0x2449, 0x2459, 0x1031, 0x1032, 0x1033, 0x1034,
    0x1038, 0x1039, 0x103A, 0x103B, 0x103C, 0x103D, 0x103E, 0x1050, 0x1051, 0x1052, 0x1053,
    0x1054, 0x1055, 0x1056, 0x1057, 0x1064, 0x1065, 0x1066, 0x1067, 0x1068, 0x1069, 0x106A,
    0x106B, 0x27DC, 0x1091, 0x1092, 0x1093, 0x1094, 0x1095, 0x10FE};
// Breaks the build when an id is added or dropped without the count being changed too.
static_assert(sizeof(kFastIds) / sizeof(kFastIds[0]) == 41);

// The sum, modulo 65536, that all EEPROM words including the last must give.
constexpr uint16_t kFastChecksumTotal = 0xBABA;

// Attach clips the flash BAR's mapping to this size, so a larger BAR shows 128K and nothing
// beyond.
ParallelFlashConfig FastFlashConfig() {
  ParallelFlashConfig config;
  config.name = "10/100 NIC flash";
  config.size = 0x20000;
  config.manufacturer = 0xBF;
  config.device = 0xD5;  // 128K
  return config;
}

}  // namespace

bool FastEthernetServes(uint16_t device_id) {
  for (uint16_t id : kFastIds)
    if (id == device_id) return true;
  return false;
}

// Needs at least ten words, since indexes up to 9 are written before the checksum;
// ReadFastSettings admits 64 or 256.
std::vector<uint16_t> BuildFastEthernetEeprom(const FastEthernetIdentity& identity) {
  std::vector<uint16_t> image(identity.eeprom_words, 0);
  // Two address bytes go into each word, the first in the low half: 02-00-4F-C0-00-01 becomes
  // 0x0002, 0xC04F, 0x0100.
  for (unsigned i = 0; i < 3; ++i)
    image[i] = static_cast<uint16_t>(identity.mac[2 * i] | identity.mac[2 * i + 1] << 8);
  image[3] = identity.word3;
  image[8] = identity.nvm_version;
  // Word 9 follows the version only when that is 0xFFFF, so the pair then reads as all ones;
  // otherwise it is zero.
  image[9] = identity.nvm_version == 0xFFFF ? 0xFFFF : 0;
  uint16_t sum = 0;
  // The bound leaves out the last word, which is then set to whatever completes the total. The
  // subtraction wraps: a sum of 0xC000 gives 0xFABA, and the two add up to 0x1BABA, which is
  // 0xBABA in 16 bits.
  for (size_t i = 0; i + 1 < image.size(); ++i) sum = static_cast<uint16_t>(sum + image[i]);
  image.back() = static_cast<uint16_t>(kFastChecksumTotal - sum);
  return image;
}

// The lambdas capture this and use nvm_, so the object must stay where it was built. The clock is
// copied into flash_ and moved into registers_; members initialise in declaration order, so flash_
// has to be declared before registers_ or it would get an emptied function.
FastEthernetFunction::FastEthernetFunction(std::unique_ptr<NvmImageFile> nvm, MiiPhyConfig phy,
                                           bool link, RegisterFile::Clock now_us)
    : nvm_(std::move(nvm)),
      eeprom_({[this] { return nvm_->Words(); }, [this](uint32_t w) { return nvm_->Read(w); },
               [this](uint32_t w, uint16_t v) { nvm_->Write(w, v); }}),
      phy_(phy, link),
      flash_(FastFlashConfig(), now_us),
      registers_("10/100 NIC", 0x1000, std::move(now_us)) {
  // The address width must match the word count: 6 bits reach 64 words and 8 bits reach 256.
  // Software finds the size by counting these bits.
  eeprom_.SetMicrowire(nvm_->Words() == 64 ? 6 : 8);
  eeprom_.SetBusyStatusReads(3);
  DeclareRegisters();
}

void FastEthernetFunction::DeclareRegisters() {
  std::vector<RegisterDef> table = {
      {.name = "STATUS",
       .offset = feth::kStatus,
       .width = 2,
       .write_mask = 0,
       .on_read = [this](RegisterFile&, uint64_t) -> uint64_t {
         std::lock_guard<std::recursive_mutex> lock(mutex_);
         // Nothing is stored for this register. cu_state_ is a small number shifted to bits 6 and
         // 7, while ru_state_ already holds its bits in place: suspended with a ready receiver
         // reads 0x50.
         return static_cast<uint64_t>(cu_state_ << 6 | ru_state_);
       }},
      {.name = "COMMAND",
       .offset = feth::kCommand,
       .width = 1,
       .on_read = [this](RegisterFile& f, uint64_t stored) -> uint64_t {
         std::lock_guard<std::recursive_mutex> lock(mutex_);
         // The read that brings the count to zero still returns the old byte, and the next one
         // sees zero.
         if (command_reads_left_ == 0) return stored;
         if (--command_reads_left_ == 0 && !command_stuck_) f.Poke(feth::kCommand, 0);
         return stored;
       },
       .on_write =
           [this](RegisterFile& f, uint64_t, uint64_t now) {
             // The command runs to its end first, and only the clearing of the byte is delayed.
             // Command takes mutex_ itself, so the lock below covers just the countdown.
             Command(static_cast<uint8_t>(now));
             std::lock_guard<std::recursive_mutex> lock(mutex_);
             // With a setting of 3 the count starts at 2: two reads show the command and the third
             // shows zero. Settings of 0 and 1 both clear the byte within the write.
             command_reads_left_ = command_polls_ > 0 ? command_polls_ - 1 : 0;
             if (!command_stuck_ && command_reads_left_ == 0) f.Poke(feth::kCommand, 0);
           }},
      {.name = "INTERRUPT_MASK", .offset = feth::kInterruptMask, .width = 1},
      {.name = "POINTER", .offset = feth::kPointer, .width = 4},
      {.name = "PORT",
       .offset = feth::kPort,
       .width = 4,
       .on_write =
           [this](RegisterFile& f, uint64_t, uint64_t now) {
             std::lock_guard<std::recursive_mutex> lock(mutex_);
             // Any value written here idles both units; the counters, the interrupt mask and the
             // reset count change for the software reset value alone.
             cu_state_ = feth::kCuIdle;
             ru_state_ = feth::kRuIdle;
             if (now == feth::kPortSoftwareReset) {
               ++software_resets_;
               f.Poke(feth::kInterruptMask, 0);  // interrupts enabled after a reset
               counters_.fill(0);                // the dump address is kept
             }
           }},
      {.name = "FLASH_CONTROL", .offset = feth::kFlashControl, .width = 1},
      {.name = "EEPROM",
       .offset = feth::kEeprom,
       .width = 1,
       .write_mask = ~uint64_t{feth::kEeDataOut},
       .on_read =
           [this](RegisterFile&, uint64_t stored) {
             // Data out is taken live from the EEPROM at each read, and the write mask keeps
             // software from storing a value in that bit.
             return (stored & ~uint64_t{feth::kEeDataOut}) |
                    (eeprom_.DataOut() ? feth::kEeDataOut : 0);
           },
       .on_write =
           [this](RegisterFile&, uint64_t, uint64_t now) {
             // One write sets all three line levels, so a full clock pulse takes several writes.
             eeprom_.Drive((now & feth::kEeSelect) != 0, (now & feth::kEeClock) != 0,
                           (now & feth::kEeDataIn) != 0);
           }},
      {.name = "MDI",
       .offset = feth::kMdi,
       .width = 4,
       .on_read = [this](RegisterFile&, uint64_t stored) -> uint64_t {
         std::lock_guard<std::recursive_mutex> lock(mutex_);
         // The stored value is already complete. The countdown hides just the ready bit, so
         // software that waits for it sees the delay.
         if (mdi_reads_left_ == 0) return stored;
         --mdi_reads_left_;
         return stored & ~uint64_t{feth::kMdiReady};
       },
       .on_write = [this](RegisterFile&, uint64_t,
                          uint64_t now) { MdiCycle(static_cast<uint32_t>(now)); }},
      {.name = "LINK_CHANGE",
       .offset = feth::kLinkChange,
       .width = 4,
       .w1c_mask = feth::kLinkChanged},
      {.name = "GENERAL_CONTROL", .offset = feth::kGeneralControl, .width = 1},
  };
  registers_.DeclareTable(table);
}

// Runs inside the MDI register's write (the register file's lock held).
void FastEthernetFunction::MdiCycle(uint32_t value) {
  // For example 0x08220000 gives register 2 at PHY address 1.
  const unsigned reg = (value >> 16) & 0x1F, address = (value >> 21) & 0x1F;
  // A ready bit supplied by software is stripped here, and the model's own is added when the
  // result is stored.
  uint32_t result = value & ~feth::kMdiReady;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if ((value & (3u << 26)) == feth::kMdiWrite) {
    phy_.MdioWrite(address, reg, static_cast<uint16_t>(value));
    // Each poll reads register 1 twice: autonegotiation completes on the second read of poll
    // N, the link comes up N polls later.
    if (reg == 0 && link_polls_ > 0) link_reads_left_ = 4 * link_polls_ - 1;
  } else if ((value & (3u << 26)) == feth::kMdiRead) {
    uint16_t data = phy_.MdioRead(address, reg);
    // With link_polls_ at 2 the count starts at 7. Reads 1 to 3 bring it to 6, 5 and 4 and hide
    // both bits; read 4 brings it to 3 and shows autonegotiation complete; reads 5 to 7 still hide
    // the link; read 8 finds zero and shows it. That is the second read of poll 4.
    if (reg == 1 && link_reads_left_ > 0) {
      --link_reads_left_;
      data &= static_cast<uint16_t>(~0x0004u);  // link
      if (link_reads_left_ >= 2 * link_polls_) data &= static_cast<uint16_t>(~0x0020u);
    }
    // The data replaces the low half, and the register and address fields stay as written.
    result = (result & 0xFFFF0000u) | data;
  }
  // A setting of 3 gives two reads without the ready bit, then one with it.
  mdi_reads_left_ = mdi_polls_ > 0 ? mdi_polls_ - 1 : 0;
  registers_.Poke(feth::kMdi, result | feth::kMdiReady);
}

// One operation at a time is delayed; the other two, or all three when there is no setting, drop
// to zero. Countdowns already running are not reset.
void FastEthernetFunction::SetCompleteAfter(const std::optional<CompleteAfter>& setting) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const uint32_t polls = setting ? setting->polls : 0;
  command_polls_ = setting && setting->operation == "command" ? polls : 0;
  mdi_polls_ = setting && setting->operation == "mdi" ? polls : 0;
  link_polls_ = setting && setting->operation == "link" ? polls : 0;
}

// The old state has to be compared before the PHY is updated. Setting the same state again raises
// no link change.
void FastEthernetFunction::SetLink(bool up) {
  const bool changed = phy_.Link() != up;
  phy_.SetLink(up);
  if (changed) registers_.SetBits(feth::kLinkChange, feth::kLinkChanged);
}

// Affects when the byte is cleared, not whether commands run. Changing the flag leaves the byte
// itself as it is.
void FastEthernetFunction::SetCommandStuck(bool stuck) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  command_stuck_ = stuck;
}

unsigned FastEthernetFunction::SoftwareResets() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return software_resets_;
}

uint32_t FastEthernetFunction::RomBar() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return rom_bar_;
}

std::vector<uint32_t> FastEthernetFunction::RomBarWrites() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return rom_bar_writes_;
}

// Sets the value without adding to the write log, so RomBarWrites lists just what came through
// ConfigWrite.
void FastEthernetFunction::SetRomBar(uint32_t value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  rom_bar_ = value;
}

// The offset is ignored because the handler is installed for the ROM BAR's four bytes alone.
uint32_t FastEthernetFunction::ConfigRead(uint16_t) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return rom_bar_;
}

void FastEthernetFunction::ConfigWrite(uint16_t, uint32_t value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  rom_bar_ = value;
  rom_bar_writes_.push_back(value);
}

// The I/O window: the same 32 bytes as the memory window.
uint32_t FastEthernetFunction::Read(uint16_t offset, unsigned size) {
  // The sum is computed wider than 16 bits, so a high offset cannot wrap back into range. Offset
  // 0x1C with size 4 ends exactly at 32 and is served; 0x1D ends at 33 and reads as all ones.
  if (offset + size > feth::kWindowBytes) return 0xFFFFFFFF;
  return static_cast<uint32_t>(registers_.Read(offset, size));
}

// An access that runs past the window is dropped whole, not cut short.
void FastEthernetFunction::Write(uint16_t offset, unsigned size, uint32_t value) {
  if (offset + size > feth::kWindowBytes) return;
  registers_.Write(offset, size, value);
}

}  // namespace sim
