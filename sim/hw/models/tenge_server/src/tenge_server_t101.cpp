// The T101 generation of the 10 GbE server NIC model: its own registers (analog window, reset
// fix-up word, PCIe control), its ports' link, and the live registers of its PHYs: the NL PHY in
// front of the SFP+ cage (the module's two-wire reads, link and fault) and the copper PHY's
// autonegotiation status.
#include <mutex>
#include <vector>

#include "sim/hw/models/tenge_server.h"

namespace sim {

namespace {

// Supplies the registers, PHY identity, link speed and live PHY registers of the T101 devices,
// choosing the behaviour by PCI device ID. Link speed depends on the AUTOC link mode for backplane
// devices, on the plugged module for NL devices, and on the partner alone for the rest. A module
// byte is fetched as soon as its command is written, but nl_busy_left_ and nl_status_ make the
// status register show busy first and the result later.
constexpr uint32_t kT101AnalogWindow = 0x04800;
constexpr uint32_t kT101ResetFixup = 0x110B0,
                   kT101ResetFixupReset = 0x00240240;  // bits 6, 9, 18, 21
constexpr uint32_t kT101PcieControl = 0x11000;
constexpr uint32_t kT101LmsMask = 0xE000;
constexpr uint32_t kT101AutocKx4 = 1u << 31, kT101AutocKx = 1u << 30;

// NL PHY registers (MMD 1) and its status values.
constexpr unsigned kT101NlMmd = 1;
constexpr uint16_t kT101NlI2cCommand = 0xC30A, kT101NlI2cData = 0xC30B, kT101NlI2cStatus = 0xC30C;
constexpr uint16_t kT101NlLinkStatus = 0xC79F, kT101NlFaultStatus = 0xC00C;
constexpr uint16_t kT101NlI2cRead = 0x100;
constexpr uint16_t kT101NlDone = 1, kT101NlFailed = 2, kT101NlBusy = 3;
constexpr unsigned kT101NlBusyReads = 2;
// The copper PHY's autonegotiation status (7.0x0001): link and autonegotiation complete.
constexpr unsigned kT101AnMmd = 7;
constexpr uint16_t kT101AnStatus = 0x0001, kT101AnStatusLinkComplete = 0x0024;

bool T101IsNlDevice(uint16_t device) {
  return device == 0x10DB || device == 0x10F1 || device == 0x10F4;
}

// Speeds are bit masks, and the highest supported one wins: 0xA0 gives 0x80, 0x20 gives 0x20, and
// a mask with neither bit gives 0, meaning no link.
uint32_t T101BestSpeed(uint32_t speeds) {
  if ((speeds & 0x80) != 0) return 0x80;
  return speeds & 0x20;
}

}  // namespace

bool TengeT101Backplane(uint16_t device_id) {
  return device_id == 0x10B6 || device_id == 0x1508;
}

Clause45PhyConfig TengeT101Phy(uint16_t device_id, Clause45PhyConfig copper) {
  // NL devices ignore the caller's copper configuration and start from a default one.
  if (T101IsNlDevice(device_id)) {
    Clause45PhyConfig nl;
    nl.identifier = 0x03429050;
    return nl;
  }
  copper.identifier = 0x01549990;
  return copper;
}

void TengeFunction::DeclareT101Registers(std::vector<RegisterDef>& table) {
  table.push_back({.name = "ANALOG_T101",
                   .offset = kT101AnalogWindow,
                   .on_write = [this](RegisterFile& f, uint64_t, uint64_t value) {
                     AnalogAccess(f, value, kT101AnalogWindow);
                   }});
  table.push_back(
      {.name = "RESET_FIXUP", .offset = kT101ResetFixup, .reset = kT101ResetFixupReset});
  table.push_back({.name = "GCR", .offset = kT101PcieControl});
}

uint32_t TengeFunction::T101LinkSpeed(uint32_t autoc, const TengeLinkPartner& partner) {
  const uint32_t lms = autoc & kT101LmsMask;
  if (TengeT101Backplane(device_id_)) {
    // These two modes negotiate, so a partner without autonegotiation gets no link. With both KX4
    // and KX set, 0xA0 is advertised; a partner offering only 0x20 then links at 0x20.
    if (lms == 0x8000 || lms == 0xC000) {
      if (!partner.autoneg) return 0;
      uint32_t advertised = 0;
      if ((autoc & kT101AutocKx4) != 0) advertised |= 0x80;
      if ((autoc & kT101AutocKx) != 0) advertised |= 0x20;
      return T101BestSpeed(advertised & partner.speeds);
    }
    // The remaining modes fix one speed: the partner must support it, whether or not it
    // negotiates, or the result is 0.
    if (lms == 0x2000) return partner.speeds & 0x80;
    if (lms == 0x0000 || lms == 0x4000) return partner.speeds & 0x20;
    return 0;
  }
  if (T101IsNlDevice(device_id_)) {
    // A 10 Gb/s optical module or a direct-attach cable.
    const bool ten = (module_.Byte(3) & 0x30) != 0 || (module_.Byte(8) & 0x0C) != 0;
    // There is no fallback to 0x20: a missing module, or one without either 10 Gb/s mark, gives 0.
    return module_.Page(SfpModule::kIdentificationPage).Present() && ten ? partner.speeds & 0x80
                                                                         : 0;
  }
  return T101BestSpeed(partner.speeds);
}

// Runs inside an MDIO cycle (the register file's lock held).
bool TengeFunction::T101PhyRead(unsigned mmd, unsigned reg, uint16_t* value) {
  if (T101IsNlDevice(device_id_) && mmd == kT101NlMmd) {
    switch (reg) {
      case kT101NlI2cStatus: {
        std::lock_guard<std::mutex> lock(mutex_);
        // Each status read uses up one busy answer, so after a command two reads return busy, and
        // the third and later ones return the result.
        if (nl_busy_left_ > 0) {
          --nl_busy_left_;
          *value = kT101NlBusy;
        } else {
          *value = nl_status_;
        }
        return true;
      }
      case kT101NlLinkStatus:
        *value = LinkSpeed(registers_) != 0 ? 1 : 0;
        return true;
      case kT101NlFaultStatus:
        *value = module_.Page(SfpModule::kIdentificationPage).Present() ? 0 : 1;
        return true;
      default:
        return false;
    }
  }
  if (device_id_ == 0x150B && mmd == kT101AnMmd && reg == kT101AnStatus) {
    *value = LinkSpeed(registers_) != 0 ? kT101AnStatusLinkComplete : 0;
    return true;
  }
  return false;
}

bool TengeFunction::T101PhyWrite(unsigned mmd, unsigned reg, uint16_t value) {
  if (!T101IsNlDevice(device_id_) || mmd != kT101NlMmd || reg != kT101NlI2cCommand) return false;
  phy_.Poke(kT101NlMmd, kT101NlI2cCommand, value);
  // Without the read bit the command is only stored; data and status keep their earlier values.
  if ((value & kT101NlI2cRead) == 0) return true;
  // The upper byte is the device address and the lower byte the offset. The read bit is the
  // address's lowest bit, so it is masked off: 0xA114 means device 0xA0, offset 0x14.
  const uint8_t device = static_cast<uint8_t>(value >> 8) & 0xFE;
  const uint8_t offset = static_cast<uint8_t>(value);
  bool answered = false;
  uint8_t byte = 0;
  if (device == SfpModule::kIdentificationPage || device == SfpModule::kDiagnosticsPage) {
    answered = module_.Page(device).Present();
    if (answered)
      byte = device == SfpModule::kIdentificationPage ? module_.Byte(offset)
                                                      : module_.DiagByte(offset);
  }
  // The byte sits in the upper half of the data register, so 0x03 is stored as 0x0300. A failed
  // read stores 0.
  phy_.Poke(kT101NlMmd, kT101NlI2cData, static_cast<uint16_t>(byte << 8));
  std::lock_guard<std::mutex> lock(mutex_);
  // A new command restarts the busy count even if the previous result was never collected.
  nl_busy_left_ = kT101NlBusyReads;
  nl_status_ = answered ? kT101NlDone : kT101NlFailed;
  return true;
}

}  // namespace sim
