// The gigabit server NIC's IPsec security associations: the receive table that software adds to
// and removes from through the staging registers and the command register, and the transmit slots
// behind the slot select register.
#include <algorithm>
#include <vector>

#include "sim/hw/models/gigabit_server.h"

namespace sim {

namespace {

constexpr uint32_t kAddFlags = 0x1C;  // receive command bits 2-4 kept with an entry

}  // namespace

// Runs under the register file's lock (the read command's completion).
void GigabitFunction::LoadIpsecReceiveEntry(uint32_t index) {
  GigabitIpsecSa sa;
  bool present = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    present = index < ipsec_rx_.size();
    if (present) sa = ipsec_rx_[index];
    ipsec_selected_ = present ? static_cast<int>(index) : -1;
  }
  // A loaded entry shows bit 30, so that the write that clears it is a change that the model
  // sees in direct mode too.
  const uint64_t command = registers_.Peek(gbreg::kIpsecRxCommand);
  registers_.Poke(gbreg::kIpsecRxCommand,
                  present ? command | gbreg::kIpsecWrite : command & ~uint64_t{gbreg::kIpsecWrite});
  registers_.Poke(gbreg::kIpsecRxSpi, sa.spi);
  registers_.Poke(gbreg::kIpsecRxSalt, sa.salt);
  for (uint32_t w = 0; w < 4; ++w) {
    registers_.Poke(gbreg::kIpsecRxAddress + 4 * w, sa.address[w]);
    registers_.Poke(gbreg::kIpsecRxKey + 4 * w, sa.key[w]);
  }
}

// Runs under the register file's lock (the add command's completion).
void GigabitFunction::AddIpsecReceiveEntry(uint32_t command) {
  GigabitIpsecSa sa;
  sa.spi = static_cast<uint32_t>(registers_.Peek(gbreg::kIpsecRxSpi));
  sa.salt = static_cast<uint32_t>(registers_.Peek(gbreg::kIpsecRxSalt));
  for (uint32_t w = 0; w < 4; ++w) {
    sa.address[w] = static_cast<uint32_t>(registers_.Peek(gbreg::kIpsecRxAddress + 4 * w));
    sa.key[w] = static_cast<uint32_t>(registers_.Peek(gbreg::kIpsecRxKey + 4 * w));
  }
  sa.flags = command & kAddFlags;
  std::lock_guard<std::mutex> lock(mutex_);
  ipsec_selected_ = -1;
  auto same = std::find_if(ipsec_rx_.begin(), ipsec_rx_.end(), [&](const GigabitIpsecSa& e) {
    return e.spi == sa.spi && e.address == sa.address;
  });
  if (same != ipsec_rx_.end()) {
    *same = sa;
  } else if (ipsec_rx_.size() < gbreg::kIpsecEntries) {
    ipsec_rx_.push_back(sa);
  }
}

void GigabitFunction::RemoveSelectedIpsecEntry() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ipsec_selected_ < 0 || static_cast<size_t>(ipsec_selected_) >= ipsec_rx_.size()) return;
  ipsec_rx_.erase(ipsec_rx_.begin() + ipsec_selected_);
  ipsec_selected_ = -1;
}

// Runs under the register file's lock: the slot's fields appear in its registers.
void GigabitFunction::SelectIpsecTransmitSlot(uint32_t index) {
  GigabitIpsecSa sa;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sa = ipsec_tx_[index % gbreg::kIpsecEntries];
  }
  registers_.Poke(gbreg::kIpsecTxSpi, sa.spi);
  for (uint32_t w = 0; w < 4; ++w) registers_.Poke(gbreg::kIpsecTxAddress + 4 * w, sa.address[w]);
}

// Runs under the register file's lock: the registers' values become the selected slot's.
void GigabitFunction::StoreIpsecTransmitSlot() {
  const uint32_t index = static_cast<uint32_t>(registers_.Peek(gbreg::kIpsecTxIndex) & 0xFF);
  GigabitIpsecSa sa;
  sa.spi = static_cast<uint32_t>(registers_.Peek(gbreg::kIpsecTxSpi));
  for (uint32_t w = 0; w < 4; ++w)
    sa.address[w] = static_cast<uint32_t>(registers_.Peek(gbreg::kIpsecTxAddress + 4 * w));
  std::lock_guard<std::mutex> lock(mutex_);
  ipsec_tx_[index] = sa;
}

// Runs inside a reset (the register file's lock held): the security tables are cleared, the OTP
// keeps what was programmed.
void GigabitFunction::ResetSecurity() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ipsec_rx_.clear();
    ipsec_tx_ = {};
    ipsec_selected_ = -1;
    otp_busy_reads_ = 0;
  }
  RestoreOtp();
}

std::vector<GigabitIpsecSa> GigabitFunction::IpsecReceiveTable() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ipsec_rx_;
}

GigabitIpsecSa GigabitFunction::IpsecTransmitSlot(unsigned index) {
  std::lock_guard<std::mutex> lock(mutex_);
  return ipsec_tx_[index % gbreg::kIpsecEntries];
}

void GigabitFunction::DeclareSecurityRegisters(std::vector<RegisterDef>& table) {
  table.push_back({.name = "IPSRXIDX",
                   .offset = gbreg::kIpsecRxIndex,
                   .command_mask = gbreg::kIpsecRead,
                   .on_complete = [this](RegisterFile&, uint64_t command) {
                     LoadIpsecReceiveEntry(static_cast<uint32_t>(command & 0xFF));
                   }});
  table.push_back({
      .name = "IPSRXCMD",
      .offset = gbreg::kIpsecRxCommand,
      .write_mask =
          ~uint64_t{gbreg::kIpsecCountMask | gbreg::kIpsecBusy | gbreg::kIpsecWrite} & 0xFFFFFFFF,
      .command_mask = gbreg::kIpsecWrite,
      .busy_mask = gbreg::kIpsecBusy,
      .complete_after_polls = gbreg::kIpsecBusyReads,
      .on_read =
          [this](RegisterFile&, uint64_t stored) {
            std::lock_guard<std::mutex> lock(mutex_);
            return (stored & ~uint64_t{gbreg::kIpsecCountMask}) |
                   uint64_t{static_cast<uint32_t>(ipsec_rx_.size())} << gbreg::kIpsecCountShift;
          },
      .on_write =
          [this](RegisterFile&, uint64_t, uint64_t now) {
            if ((now & gbreg::kIpsecWrite) == 0) RemoveSelectedIpsecEntry();
          },
      .on_complete =
          [this](RegisterFile&, uint64_t command) {
            AddIpsecReceiveEntry(static_cast<uint32_t>(command));
          },
  });
  table.push_back({.name = "IPSTXIDX",
                   .offset = gbreg::kIpsecTxIndex,
                   .on_write = [this](RegisterFile&, uint64_t, uint64_t now) {
                     SelectIpsecTransmitSlot(static_cast<uint32_t>(now & 0xFF));
                   }});
  auto store = [this](RegisterFile&, uint64_t, uint64_t) { StoreIpsecTransmitSlot(); };
  table.push_back({.name = "IPSTXSPI", .offset = gbreg::kIpsecTxSpi, .on_write = store});
  for (uint32_t w = 0; w < 4; ++w)
    table.push_back(
        {.name = "IPSTXIP", .offset = gbreg::kIpsecTxAddress + 4 * w, .on_write = store});
}

}  // namespace sim
