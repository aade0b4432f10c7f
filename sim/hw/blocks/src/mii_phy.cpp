// A PHY on an MII management bus.
#include "sim/hw/blocks/mii_phy.h"

namespace sim {

MiiPhy::MiiPhy(MiiPhyConfig config, bool link) : config_(config), link_(link) {
  Reset();
}

uint16_t MiiPhy::MdioRead(unsigned address, unsigned reg) {
  return address == config_.address ? Read(reg) : 0xFFFF;
}

void MiiPhy::MdioWrite(unsigned address, unsigned reg, uint16_t value) {
  if (address == config_.address) Write(reg, value);
}

uint16_t MiiPhy::Read(unsigned reg) {
  std::lock_guard<std::mutex> lock(mutex_);
  return regs_[reg & 31];
}

void MiiPhy::Write(unsigned reg, uint16_t value) {
  reg &= 31;
  if (config_.read_only & (1u << reg)) return;
  if (reg == kControl && (value & kControlReset)) {
    // A software reset returns the PHY to its defaults; the link stays as it is.
    Reset();
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (reg == kControl)
    value &= static_cast<uint16_t>(~kControlRestartAutoneg);  // completes at once
  regs_[reg] = value;
}

void MiiPhy::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  regs_ = config_.defaults;
  regs_[kIdentifierHigh] = static_cast<uint16_t>(config_.identifier >> 16);
  regs_[kIdentifierLow] = static_cast<uint16_t>(config_.identifier);
  PublishLinkLocked();
}

void MiiPhy::SetLink(bool up) {
  std::lock_guard<std::mutex> lock(mutex_);
  link_ = up;
  PublishLinkLocked();
}

bool MiiPhy::Link() {
  std::lock_guard<std::mutex> lock(mutex_);
  return link_;
}

void MiiPhy::PublishLinkLocked() {
  regs_[kStatus] = link_ ? config_.status_up : config_.status_down;
  regs_[kPartnerAbility] = link_ ? config_.partner_up : config_.partner_down;
  regs_[kGigabitStatus] = link_ ? config_.gigabit_status_up : config_.gigabit_status_down;
}

}  // namespace sim
