// The 10 GbE server NIC's link side of one PCI function: the link partner and what the link
// registers show of it, the analog window, the two-wire bus with the cage's module and the
// sensor chip, the pins (laser, rate select, bypass controller) and the copper PHY's loopback
// state.
#include <utility>
#include <vector>

#include "sim/hw/models/tenge_server.h"

namespace sim {

namespace {

constexpr uint16_t kFiberDevice = 0x10FB, kFixedFiberDevice = 0x155D, kBackplaneDevice = 0x10F8;
constexpr uint16_t kQsfpDevice = 0x1558;
constexpr uint32_t kEsdpBusRequest = 0x1, kEsdpBusGrant = 0x2;
// The link mode is bits 13-15 of AUTOC; the mode values compared below are left in place, not
// shifted down.
constexpr uint32_t kLmsMask = 0xE000;
constexpr uint32_t kAutocKr = 1u << 16, kAutocKx = 1u << 30, kAutocKx4 = 1u << 31;
constexpr uint32_t kSerialMask = 0x30000, kSerialSfi = 0x20000;
constexpr uint32_t kAnStateMoved = 0x10000;
constexpr uint32_t kAnlp1Symmetric = 0x400, kAnlp1Asymmetric = 0x800;
constexpr uint32_t kPcsAnComplete = 1u << 16;
constexpr uint32_t kPcsSymmetric = 0x80, kPcsAsymmetric = 0x100;
constexpr uint32_t kMacsPartnerAutoneg = 0x40;
constexpr uint32_t kAnalogRead = 0x10000;
constexpr uint32_t kLinksT101TenGig = 1u << 29;
constexpr uint8_t kAnalogBankRegister = 0x01;

// In these modes the backplane speed comes from what both sides advertise; in the others the mode
// itself fixes it.
bool IsAnMode(uint32_t lms) {
  return lms == 0x8000 || lms == 0xC000 || lms == 0xE000;
}

// Speeds are bits of a set, tried from fastest to slowest: 0xA0 gives 0x80, and a set with none of
// the three gives 0, which means no link.
uint32_t Best(uint32_t speeds) {
  for (uint32_t speed : {0x80u, 0x20u, 0x8u})
    if ((speeds & speed) != 0) return speed;
  return 0;
}

// Turns a speed bit into the code of the LINKS speed field. It expects one bit, as Best returns,
// and gives 0 for a combined set.
uint32_t SpeedCode(uint32_t speed) {
  switch (speed) {
    case 0x80:
      return 3;
    case 0x20:
      return 2;
    case 0x8:
      return 1;
    default:
      return 0;
  }
}

// The speeds a module's identification bytes offer (10 Gb/s compliance, 1 Gb/s compliance, cable).
uint32_t ModuleSpeeds(SfpModule& module) {
  uint32_t speeds = 0;
  if (module.Byte(0) == 0x0D) {  // QSFP+: compliance byte 131, 1 Gb/s byte 134
    // The passive copper module of PlugTengeModule has 0x08 in byte 131 and zero in byte 134, so
    // it offers 0x80 alone.
    if ((module.Byte(131) & 0x39) != 0) speeds |= 0x80;
    if ((module.Byte(134) & 0x03) != 0) speeds |= 0x20;
    return speeds;
  }
  // Either byte is enough for 10 Gb/s: a long-reach module has 0x20 in byte 3, a direct-attach
  // cable has 0x04 in byte 8 and nothing in byte 3.
  if ((module.Byte(3) & 0x30) != 0 || (module.Byte(8) & 0x0C) != 0) speeds |= 0x80;
  if ((module.Byte(6) & 0x0B) != 0) speeds |= 0x20;
  return speeds;
}

}  // namespace

// Both pages are zeroed first so that no compliance bit of an earlier module survives and adds a
// speed in ModuleSpeeds. With kNone the cage is left unplugged and its bytes zero.
void PlugTengeModule(SfpModule& module, TengeModuleKind kind) {
  for (unsigned i = 0; i < 256; ++i) {
    module.SetByte(i, 0);
    module.SetDiagByte(i, 0);
  }
  module.SetPlugged(kind != TengeModuleKind::kNone);
  if (kind == TengeModuleKind::kNone) return;
  module.SetByte(0, SfpModule::kIdentifierSfp);
  module.SetByte(37, 0x00);  // the own vendor's OUI
  module.SetByte(38, 0x1B);
  module.SetByte(39, 0x21);
  switch (kind) {
    case TengeModuleKind::kDualRate:
      module.SetByte(3, 0x10);
      module.SetByte(6, SfpModule::k1000BaseSx);
      break;
    case TengeModuleKind::kShortReach:
      module.SetByte(3, 0x10);
      break;
    case TengeModuleKind::kLongReach:
      module.SetByte(3, 0x20);
      break;
    case TengeModuleKind::k1000BaseT:
      module.SetByte(6, SfpModule::k1000BaseT);
      break;
    case TengeModuleKind::kDirectAttach:
      module.SetByte(8, 0x04);
      break;
    case TengeModuleKind::kQsfpPassiveCopper:
      // Replaces the SFP identifier set above, which makes ModuleSpeeds look at bytes 131 and 134
      // instead of 3, 6 and 8.
      module.SetByte(0, 0x0D);
      module.SetByte(131, 0x08);
      break;
    case TengeModuleKind::kNone:
      break;
  }
}

void TengeFunction::DeclareLinkRegisters(std::vector<RegisterDef>& table) {
  I2cBitBangBits lines;
  lines.scl_in = 0x1;
  lines.scl_out = 0x2;
  lines.sda_in = 0x4;
  lines.sda_out = 0x8;
  lines.sda_release = 0;
  table.push_back(I2cBitBangRegister(tgreg::kI2cCtl, i2c_, lines));
  // The T106 gets a second register with its own bit positions, but both drive the same bus object
  // and so reach the same devices.
  if (card_.Generation() == TengeGeneration::kT106) {
    I2cBitBangBits t106;
    t106.scl_in = tgreg::kI2cT106SclIn;
    t106.scl_out = tgreg::kI2cT106SclOut;
    t106.sda_in = tgreg::kI2cT106SdaIn;
    t106.sda_out = tgreg::kI2cT106SdaOut;
    t106.sda_release = tgreg::kI2cT106SdaRelease;
    table.push_back(I2cBitBangRegister(tgreg::kI2cCtlT106, i2c_, t106));
  }

  RegisterDef esdp{.name = "ESDP", .offset = tgreg::kEsdp};
  if (device_id_ == kQsfpDevice) {
    // Software cannot write the grant; the read hook works it out from the stored request. With
    // the request set, bits 0 and 1 read as 0x3, or as 0x1 while the grant is withheld.
    esdp.write_mask = ~uint64_t{kEsdpBusGrant};
    esdp.on_read = [this](RegisterFile&, uint64_t stored) -> uint64_t {
      bool withheld;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        withheld = i2c_grant_withheld_;
      }
      const bool granted = (stored & kEsdpBusRequest) != 0 && !withheld;
      return (stored & ~uint64_t{kEsdpBusGrant}) | (granted ? kEsdpBusGrant : 0);
    };
  }
  // With a bypass controller, ESDP accesses go through it. This comes after the QSFP hook and
  // takes the place of that read hook where both apply.
  if (bypass_) {
    esdp.on_write = [this](RegisterFile&, uint64_t, uint64_t value) {
      bypass_->PinsWritten(static_cast<uint32_t>(value));
    };
    esdp.on_read = [this](RegisterFile&, uint64_t stored) -> uint64_t {
      return bypass_->PinsRead(static_cast<uint32_t>(stored));
    };
  }
  // The table receives a copy, so the hooks have to be in place before this line.
  table.push_back(esdp);

  // The link modes a board's NVM loads: SFI 10 Gb/s on a fiber port, backplane
  // autonegotiation (KR, KX4 and KX) on a backplane port.
  const bool fiber =
      device_id_ == kFiberDevice || device_id_ == kFixedFiberDevice || device_id_ == kQsfpDevice;
  // These values agree with LinkSpeed: 0x6000 with the SFI serial setting in AUTOC2 means 10 Gb/s
  // on fiber. 0xC001C280 is mode 0xC000 with bits 16, 30 and 31, the KR, KX and KX4 abilities.
  uint32_t autoc_reset = fiber ? 0x00006000 : device_id_ == kBackplaneDevice ? 0xC001C280 : 0;
  // T101: backplane autonegotiation with KX4 and KX; 10 Gb/s serial on the other ports.
  if (card_.Generation() == TengeGeneration::kT101)
    autoc_reset = TengeT101Backplane(device_id_) ? 0xC000C280 : 0x00002000;
  table.push_back({.name = "AUTOC2", .offset = tgreg::kAutoc2, .reset = fiber ? kSerialSfi : 0u});
  table.push_back({.name = "AUTOC",
                   .offset = tgreg::kAutoc,
                   .reset = autoc_reset,
                   .on_write = [this](RegisterFile&, uint64_t, uint64_t) {
                     // Any write to AUTOC, even of the same value, restarts the link: LinkSpeed
                     // reports none until kLinkSettleUs has passed since this time. Without a
                     // clock the time is 0.
                     const uint64_t now = now_ ? now_() : 0;
                     std::lock_guard<std::mutex> lock(mutex_);
                     restart_us_ = now;
                   }});
  table.push_back({.name = "LINKS",
                   .offset = tgreg::kLinks,
                   .write_mask = 0,
                   .on_read = [this](RegisterFile& f, uint64_t) { return LinkStatus(f); }});
  table.push_back({.name = "ANLP1",
                   .offset = tgreg::kAnlp1,
                   .write_mask = 0,
                   .on_read = [this](RegisterFile& f, uint64_t) { return AnState(f); }});
  table.push_back({.name = "PCSS1",
                   .offset = tgreg::kPcsStatus,
                   .write_mask = 0,
                   .on_read = [this](RegisterFile& f, uint64_t) -> uint64_t {
                     // LinkPartner and LinkSpeed each take mutex_ themselves, so a hook must not
                     // hold it when calling them. Completion shows only on a link running at 1
                     // Gb/s.
                     const TengeLinkPartner partner = LinkPartner();
                     return LinkSpeed(f) == 0x20 && partner.autoneg ? kPcsAnComplete : 0;
                   }});
  table.push_back({.name = "PCSLPAB",
                   .offset = tgreg::kPcsPartner,
                   .write_mask = 0,
                   .on_read = [this](RegisterFile&, uint64_t) -> uint64_t {
                     // The partner's pause bits are shown whether or not a link is up.
                     const TengeLinkPartner partner = LinkPartner();
                     return (partner.symmetric_pause ? kPcsSymmetric : 0) |
                            (partner.asymmetric_pause ? kPcsAsymmetric : 0);
                   }});
  table.push_back({.name = "MACS",
                   .offset = tgreg::kMacs,
                   .write_mask = 0,
                   .on_read = [this](RegisterFile&, uint64_t) -> uint64_t {
                     const TengeLinkPartner partner = LinkPartner();
                     return partner.present && partner.autoneg ? kMacsPartnerAutoneg : 0;
                   }});
  table.push_back(
      {.name = "CORECTL",
       .offset = tgreg::kCoreCtl,
       .on_write = [this](RegisterFile& f, uint64_t, uint64_t value) { AnalogAccess(f, value); }});
}

// The link's speed bit (0: no link) as the partner, the module, the pins and the link mode make
// it; runs inside a register hook.
uint32_t TengeFunction::LinkSpeed(RegisterFile& file) {
  const uint32_t autoc = static_cast<uint32_t>(file.Peek(tgreg::kAutoc));
  const uint32_t lms = autoc & kLmsMask;
  const bool t104 = TengeT104Like(card_.Generation());
  // Loopback comes first because it needs no partner, module or settle time. Modes 0x0000 and
  // 0x4000 loop at 1 Gb/s and the others at 10 Gb/s, except on T104-like parts, which always give
  // 0x80.
  if ((file.Peek(tgreg::kMacCtl0) & tgreg::kMacLoopback) != 0) {
    if (t104) return 0x80;
    return lms == 0x0000 || lms == 0x4000 ? 0x20 : 0x80;
  }
  TengeLinkPartner partner;
  uint64_t restart;
  {
    // Partner and restart time are copied together, so the checks below work on one consistent
    // state without holding the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    partner = partner_;
    restart = restart_us_;
  }
  const uint64_t now = now_ ? now_() : 0;
  // The link comes up exactly at restart plus kLinkSettleUs; one microsecond earlier it still
  // reads as down.
  if (!partner.present || now < restart + tgreg::kLinkSettleUs) return 0;
  if (card_.Generation() == TengeGeneration::kT101) return T101LinkSpeed(autoc, partner);
  // 0xA8 is the set 0x80, 0x20 and 0x8; these parts take the partner's best speed without looking
  // at AUTOC.
  if (t104) return Best(partner.speeds & 0xA8);

  if (device_id_ == kFiberDevice || device_id_ == kFixedFiberDevice || device_id_ == kQsfpDevice) {
    const uint32_t esdp = static_cast<uint32_t>(file.Peek(tgreg::kEsdp));
    // A fiber port needs its laser on and a module that answers at 0xA0, whatever the partner
    // offers.
    if ((esdp & tgreg::kEsdpLaserOff) != 0 || !module_.Page(0xA0).Present()) return 0;
    const uint32_t serial = static_cast<uint32_t>(file.Peek(tgreg::kAutoc2)) & kSerialMask;
    uint32_t want = 0;
    // The mode asks for one speed and there is no falling back. Mode 0x6000 without the SFI
    // setting, or any mode not named here, leaves 0 and so no link.
    if (lms == 0x6000 && serial == kSerialSfi) want = 0x80;
    if (lms == 0x0000 || lms == 0x4000) want = 0x20;
    // The wanted speed must be offered by module and partner alike: want 0x20, module 0xA0 and
    // partner 0x80 have no common bit, so the link stays down.
    if ((want & ModuleSpeeds(module_) & partner.speeds) == 0) return 0;
    // A module whose receive rate is set by the pins must be set to the link's rate.
    if ((esdp & tgreg::kEsdpRateSelectOutput) != 0 &&
        ((esdp & tgreg::kEsdpRateSelect) != 0) != (want == 0x80))
      return 0;
    return want;
  }
  if (device_id_ == kBackplaneDevice) {
    if (IsAnMode(lms)) {
      if (!partner.autoneg) return 0;
      // With AUTOC at 0xC001C280 the port advertises 0xA0; a partner offering only 0x20 brings the
      // link up at 0x20. KR and KX4 both count as 0x80.
      uint32_t advertised = 0;
      if ((autoc & (kAutocKr | kAutocKx4)) != 0) advertised |= 0x80;
      if ((autoc & kAutocKx) != 0) advertised |= 0x20;
      if (lms == 0xE000) advertised |= 0x8;
      return Best(advertised & partner.speeds);
    }
    // A fixed mode needs no autonegotiating partner, only one that offers the speed of the mode.
    if (lms == 0x2000 || lms == 0x6000) return partner.speeds & 0x80;
    if (lms == 0x0000 || lms == 0x4000) return partner.speeds & 0x20;
  }
  return 0;
}

uint64_t TengeFunction::LinkStatus(RegisterFile& file) {
  // Must run before mutex_ is taken below, since LinkSpeed locks it too and the mutex is not
  // recursive.
  const uint32_t speed = LinkSpeed(file);
  const bool t101 = card_.Generation() == TengeGeneration::kT101;
  uint64_t links =
      speed != 0 ? tgreg::kLinksUp | uint64_t{SpeedCode(speed)} << tgreg::kLinksSpeedShift : 0;
  // The T101 reads bit 29 alone as the speed: 10 Gb/s, else 1 Gb/s.
  if (t101) links = speed != 0 ? tgreg::kLinksUp | (speed == 0x80 ? kLinksT101TenGig : 0) : 0;
  const uint32_t lms = static_cast<uint32_t>(file.Peek(tgreg::kAutoc)) & kLmsMask;
  TengeLinkPartner partner;
  uint64_t restart;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    partner = partner_;
    restart = restart_us_;
  }
  const uint64_t now = now_ ? now_() : 0;
  // Autonegotiation can read as complete while the link is down, when the two sides have no speed
  // in common.
  const bool backplane = device_id_ == kBackplaneDevice || (t101 && TengeT101Backplane(device_id_));
  if (backplane && IsAnMode(lms) && partner.present && partner.autoneg &&
      now >= restart + tgreg::kLinkSettleUs)
    links |= tgreg::kLinksAnComplete;
  return links;
}

uint64_t TengeFunction::AnState(RegisterFile&) {
  TengeLinkPartner partner;
  uint64_t restart;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    partner = partner_;
    restart = restart_us_;
  }
  // The state bit follows kAnStateUs, not the settle time of the link, and needs no partner. The
  // pause bits below depend on the partner alone.
  const uint64_t now = now_ ? now_() : 0;
  uint64_t value = now >= restart + tgreg::kAnStateUs ? kAnStateMoved : 0;
  if (partner.present && partner.autoneg) {
    if (partner.symmetric_pause) value |= kAnlp1Symmetric;
    if (partner.asymmetric_pause) value |= kAnlp1Asymmetric;
  }
  return value;
}

// A write to the analog window: (register << 8 | value), or register << 8 with bit 16 to read.
void TengeFunction::AnalogAccess(RegisterFile& file, uint64_t value, uint32_t window) {
  // 0x0512 writes 0x12 to register 5; 0x10500 reads register 5.
  const uint8_t reg = static_cast<uint8_t>(value >> 8);
  std::lock_guard<std::mutex> lock(mutex_);
  // Registers are kept per bank: register 5 in bank 2 has key 0x205. The bank register itself has
  // the same key in every bank, so it can be reached whichever bank is selected.
  const uint32_t key = reg == kAnalogBankRegister ? reg : uint32_t{analog_bank_} << 8 | reg;
  if ((value & kAnalogRead) != 0) {
    // The answer replaces only the low byte of the window, so the register number stays readable.
    // A register that was never written reads 0.
    file.Poke(window, (value & ~uint64_t{0xFF}) | analog_[key]);
    return;
  }
  const uint8_t data = static_cast<uint8_t>(value);
  // The log holds register and data without the bank; the bank can be followed through the logged
  // writes to the bank register.
  analog_writes_.push_back({reg, data});
  analog_[key] = data;
  if (reg == kAnalogBankRegister) analog_bank_ = data;
}

void TengeFunction::SetI2cGrantWithheld(bool withheld) {
  std::lock_guard<std::mutex> lock(mutex_);
  i2c_grant_withheld_ = withheld;
}

// The restart time is not touched, so once the port has settled a new partner shows at the next
// register read.
void TengeFunction::SetLinkPartner(const TengeLinkPartner& partner) {
  std::lock_guard<std::mutex> lock(mutex_);
  partner_ = partner;
}

TengeLinkPartner TengeFunction::LinkPartner() {
  std::lock_guard<std::mutex> lock(mutex_);
  return partner_;
}

std::vector<std::pair<uint8_t, uint8_t>> TengeFunction::AnalogWrites() {
  std::lock_guard<std::mutex> lock(mutex_);
  return analog_writes_;
}

void TengeFunction::ClearAnalogWrites() {
  std::lock_guard<std::mutex> lock(mutex_);
  analog_writes_.clear();
}

uint8_t TengeFunction::Analog(unsigned bank, uint8_t reg) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint32_t key = reg == kAnalogBankRegister ? reg : (bank & 0xFF) << 8 | reg;
  // A lookup with find, so that asking for an unwritten register returns 0 without creating an
  // entry.
  auto it = analog_.find(key);
  return it == analog_.end() ? 0 : it->second;
}

void TengeFunction::SetAnalog(unsigned bank, uint8_t reg, uint8_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Sets the value without an entry in the write log. Only the low 8 bits of the bank count: bank
  // 0x102 is bank 2.
  analog_[reg == kAnalogBankRegister ? reg : (bank & 0xFF) << 8 | reg] = value;
}

}  // namespace sim
