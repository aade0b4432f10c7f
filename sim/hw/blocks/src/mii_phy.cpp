// A PHY on an MII management bus.
#include "sim/hw/blocks/mii_phy.h"

namespace sim {

namespace {

// Answers management reads and writes from three stores: base registers, pages chosen through a
// page register, and MMD registers reached through a control and a data register. MdioRead and
// MdioWrite pass only the PHY's own address on to Read and Write, and ReadLocked and WriteLocked
// pick the store. Peek and Poke bypass those rules. Methods ending in Locked need mutex_ held and
// must not call the ones that take it.
constexpr uint16_t kMmdFunctionMask = 0xC000, kMmdFunctionData = 0x4000, kMmdDeviceMask = 0x1F;

}  // namespace

MiiPhy::MiiPhy(MiiPhyConfig config, bool link) : config_(config), link_(link) {
  std::lock_guard<std::mutex> lock(mutex_);
  ResetLocked();
}

uint16_t MiiPhy::MdioRead(unsigned address, unsigned reg) {
  return address == config_.address ? Read(reg) : 0xFFFF;
}

void MiiPhy::MdioWrite(unsigned address, unsigned reg, uint16_t value) {
  if (address == config_.address) Write(reg, value);
}

uint16_t MiiPhy::Read(unsigned reg) {
  std::lock_guard<std::mutex> lock(mutex_);
  return ReadLocked(reg & 31);
}

void MiiPhy::Write(unsigned reg, uint16_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  WriteLocked(reg & 31, value);
}

uint16_t MiiPhy::ReadLocked(unsigned reg) {
  // Checked before the page, so that the page register answers on every page and a driver can find
  // its way back. A page_register of 0 means there is none.
  if (config_.page_register != 0 && reg == config_.page_register) return uint16_t(page_);
  if (config_.mmd && reg == kMmdData &&
      (regs_[kMmdControl] & kMmdFunctionMask) == kMmdFunctionData) {
    return mmd_[{regs_[kMmdControl] & kMmdDeviceMask, mmd_address_}];
  }
  if (page_ != 0) return pages_[{page_, reg}];
  // In loopback (control bit 14) the PHY links with itself, cable or not.
  if (config_.standard && reg == kStatus && (regs_[kControl] & kControlLoopback)) {
    return config_.status_up;
  }
  return regs_[reg];
}

void MiiPhy::WriteLocked(unsigned reg, uint16_t value) {
  if (config_.page_register != 0 && reg == config_.page_register) {
    page_ = value;
    return;
  }
  // To reach register 0x3C of device 7, a driver writes control 0x0007, data 0x003C, control
  // 0x4007, and then reads or writes data. The address does not advance by itself. The control
  // word comes from the base registers even while another page is selected.
  if (config_.mmd && reg == kMmdData) {
    if ((regs_[kMmdControl] & kMmdFunctionMask) == kMmdFunctionData) {
      mmd_[{regs_[kMmdControl] & kMmdDeviceMask, mmd_address_}] = value;
    } else {
      mmd_address_ = value;
      regs_[kMmdData] = value;
    }
    return;
  }
  if (page_ != 0) {
    pages_[{page_, reg}] = value;
    return;
  }
  if (!config_.standard) {
    regs_[reg] = value;
    return;
  }
  // Bit n protects base register n; pages and MMD registers were handled above and are not
  // covered.
  if (config_.read_only & (1u << reg)) return;
  if (reg == kControl && (value & kControlReset)) {
    // A software reset returns the PHY to its defaults; the link stays as it is.
    ResetLocked();
    return;
  }
  if (reg == kControl) value &= static_cast<uint16_t>(~kControlRestartAutoneg);  // at once
  regs_[reg] = value;
}

void MiiPhy::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  ResetLocked();
}

// The defaults replace all base registers, so the identifier and the link state must be put in
// after them. Paged and MMD contents survive a reset.
void MiiPhy::ResetLocked() {
  regs_ = config_.defaults;
  regs_[kIdentifierHigh] = static_cast<uint16_t>(config_.identifier >> 16);
  regs_[kIdentifierLow] = static_cast<uint16_t>(config_.identifier);
  page_ = 0;
  PublishLinkLocked();
}

uint16_t MiiPhy::Peek(unsigned page, unsigned reg) {
  std::lock_guard<std::mutex> lock(mutex_);
  return page == 0 ? regs_[reg & 31] : pages_[{page, reg & 31}];
}

void MiiPhy::Poke(unsigned page, unsigned reg, uint16_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (page == 0) {
    regs_[reg & 31] = value;
  } else {
    pages_[{page, reg & 31}] = value;
  }
}

unsigned MiiPhy::Page() {
  std::lock_guard<std::mutex> lock(mutex_);
  return page_;
}

void MiiPhy::SelectPage(unsigned page) {
  std::lock_guard<std::mutex> lock(mutex_);
  page_ = page;
}

uint16_t MiiPhy::PeekMmd(unsigned device, unsigned reg) {
  std::lock_guard<std::mutex> lock(mutex_);
  return mmd_[{device, reg}];
}

void MiiPhy::PokeMmd(unsigned device, unsigned reg, uint16_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  mmd_[{device, reg}] = value;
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

// Stored in config_, so the values outlast a reset; they show only while the link is up.
void MiiPhy::SetPartner(uint16_t ability, uint16_t gigabit_status) {
  std::lock_guard<std::mutex> lock(mutex_);
  config_.partner_up = ability;
  config_.gigabit_status_up = gigabit_status;
  PublishLinkLocked();
}

void MiiPhy::PublishLinkLocked() {
  if (!config_.standard) return;
  regs_[kStatus] = link_ ? config_.status_up : config_.status_down;
  regs_[kPartnerAbility] = link_ ? config_.partner_up : config_.partner_down;
  regs_[kGigabitStatus] = link_ ? config_.gigabit_status_up : config_.gigabit_status_down;
}

}  // namespace sim
