// The gigabit server NIC's diagnostic registers: the loopback bits of the receive control
// register, the mPHY behind its address and data registers, and the time-sync unit's latches.
#include "sim/hw/models/gigabit_server.h"

namespace sim {

namespace {

// Declares the loopback, mPHY and time-stamp registers and gives the model side its matching
// calls. Software reaches the mPHY through an address register and a data register that share
// mphy_address_ and mphy_ under mutex_. For a time stamp, software sets the enable bit, a Latch
// call fills the stamp registers and sets the valid bit, and software's read of the high word
// clears that bit again. Until then, further Latch calls for that direction are refused.
constexpr uint32_t kMphyControl = 0x0024, kMphyData = 0x0E10;
constexpr uint32_t kTxControl = 0xB614, kTxStampLow = 0xB618, kTxStampHigh = 0xB61C;
constexpr uint32_t kRxControl = 0xB620, kRxStampLow = 0xB624, kRxStampHigh = 0xB628;
constexpr uint32_t kRxSourceId = 0xB630;
constexpr uint32_t kStampValid = 0x1, kStampEnable = 0x10;
constexpr uint32_t kMphyAddressMask = 0xFFFF;

}  // namespace

void GigabitFunction::DeclareDiagnosticRegisters(std::vector<RegisterDef>& table) {
  table.push_back({.name = "RCTL",
                   .offset = gbreg::kRctl,
                   .on_write = [this](RegisterFile&, uint64_t old_value, uint64_t now) {
                     // The exclusive or leaves only the bits that changed, so the link is
                     // published again when a loopback bit flips, not on every write of the
                     // register.
                     if ((old_value ^ now) & gbreg::kRctlLoopback) PublishLink();
                   }});
  table.push_back({.name = "MPHY_CTRL",
                   .offset = kMphyControl,
                   .on_write = [this](RegisterFile&, uint64_t, uint64_t now) {
                     std::lock_guard<std::mutex> lock(mutex_);
                     // Only the low 16 bits select a register: a write of 0x80001234 selects
                     // 0x1234.
                     mphy_address_ = static_cast<uint16_t>(now & kMphyAddressMask);
                   }});
  table.push_back({.name = "MPHY_DATA",
                   .offset = kMphyData,
                   .on_read = [this](RegisterFile&, uint64_t) -> uint64_t {
                     std::lock_guard<std::mutex> lock(mutex_);
                     // The address stays as it was, so repeated reads return the same register
                     // until MPHY_CTRL is written.
                     return mphy_[mphy_address_];
                   },
                   .on_write =
                       [this](RegisterFile&, uint64_t, uint64_t now) {
                         std::lock_guard<std::mutex> lock(mutex_);
                         mphy_[mphy_address_] = static_cast<uint32_t>(now);
                       }});
  // Reading a timestamp's high word frees the latch for the next frame.
  table.push_back(
      {.name = "TSYNCTXCTL", .offset = kTxControl, .write_mask = ~uint64_t{kStampValid}});
  // Software has to read the low word first: once the high word is read, the next stamp may
  // replace both halves.
  table.push_back({.name = "TXSTMPH",
                   .offset = kTxStampHigh,
                   .write_mask = 0,
                   .on_read = [](RegisterFile& f, uint64_t stored) {
                     f.ClearBits(kTxControl, kStampValid);
                     return stored;
                   }});
  table.push_back(
      {.name = "TSYNCRXCTL", .offset = kRxControl, .write_mask = ~uint64_t{kStampValid}});
  table.push_back({.name = "RXSTMPH",
                   .offset = kRxStampHigh,
                   .write_mask = 0,
                   .on_read = [](RegisterFile& f, uint64_t stored) {
                     f.ClearBits(kRxControl, kStampValid);
                     return stored;
                   }});
}

// Any one of the loopback bits is enough; which of them is set makes no difference here.
bool GigabitFunction::LoopbackShowsLink() {
  return (registers_.Peek(gbreg::kRctl) & gbreg::kRctlLoopback) != 0;
}

uint32_t GigabitFunction::MphyRegister(uint16_t address) {
  std::lock_guard<std::mutex> lock(mutex_);
  return mphy_[address];
}

void GigabitFunction::SetMphyRegister(uint16_t address, uint32_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  mphy_[address] = value;
}

// Returns false and changes nothing while stamping is disabled or an earlier stamp is still
// unread, so the older stamp wins.
bool GigabitFunction::LatchTransmitTimestamp(uint64_t stamp) {
  const uint64_t control = registers_.Peek(kTxControl);
  if (!(control & kStampEnable) || (control & kStampValid)) return false;
  registers_.Poke(kTxStampLow, static_cast<uint32_t>(stamp));
  registers_.Poke(kTxStampHigh, static_cast<uint32_t>(stamp >> 32));
  // The valid bit comes last, so that software polling it finds both halves in place.
  registers_.SetBits(kTxControl, kStampValid);
  return true;
}

bool GigabitFunction::LatchReceiveTimestamp(uint64_t stamp, uint16_t source_id) {
  const uint64_t control = registers_.Peek(kRxControl);
  if (!(control & kStampEnable) || (control & kStampValid)) return false;
  registers_.Poke(kRxStampLow, static_cast<uint32_t>(stamp));
  registers_.Poke(kRxStampHigh, static_cast<uint32_t>(stamp >> 32));
  // The source id goes in the upper half of its register: 0x0042 is stored as 0x00420000.
  registers_.Poke(kRxSourceId, uint32_t{source_id} << 16);
  registers_.SetBits(kRxControl, kStampValid);
  return true;
}

}  // namespace sim
