// The T101 generation of the 10 GbE server NIC model: its own registers (analog window, reset
// fix-up word, PCIe control), its ports' link, and the live registers of its PHYs: the NL PHY in
// front of the SFP+ cage (the module's two-wire reads, link and fault) and the copper PHY's
// autonegotiation status.
#include <mutex>
#include <vector>

#include "sim/hw/models/tenge_server.h"

namespace sim {

namespace {

constexpr uint32_t kAnalogWindowT101 = 0x04800;
constexpr uint32_t kResetFixup = 0x110B0, kResetFixupReset = 0x00240240;  // bits 6, 9, 18, 21
constexpr uint32_t kPcieControl = 0x11000;
constexpr uint32_t kLmsMask = 0xE000;
constexpr uint32_t kAutocKx4 = 1u << 31, kAutocKx = 1u << 30;

// NL PHY registers (MMD 1) and its status values.
constexpr unsigned kNlMmd = 1;
constexpr uint16_t kNlI2cCommand = 0xC30A, kNlI2cData = 0xC30B, kNlI2cStatus = 0xC30C;
constexpr uint16_t kNlLinkStatus = 0xC79F, kNlFaultStatus = 0xC00C;
constexpr uint16_t kNlI2cRead = 0x100;
constexpr uint16_t kNlDone = 1, kNlFailed = 2, kNlBusy = 3;
constexpr unsigned kNlBusyReads = 2;
// The copper PHY's autonegotiation status (7.0x0001): link and autonegotiation complete.
constexpr unsigned kAnMmd = 7;
constexpr uint16_t kAnStatus = 0x0001, kAnStatusLinkComplete = 0x0024;

bool IsNlDevice(uint16_t device) {
  return device == 0x10DB || device == 0x10F1 || device == 0x10F4;
}

uint32_t BestSpeed(uint32_t speeds) {
  if ((speeds & 0x80) != 0) return 0x80;
  return speeds & 0x20;
}

}  // namespace

bool TengeT101Backplane(uint16_t device_id) {
  return device_id == 0x10B6 || device_id == 0x1508;
}

Clause45PhyConfig TengeT101Phy(uint16_t device_id, Clause45PhyConfig copper) {
  if (IsNlDevice(device_id)) {
    Clause45PhyConfig nl;
    nl.identifier = 0x03429050;
    return nl;
  }
  copper.identifier = 0x01549990;
  return copper;
}

void TengeFunction::DeclareT101Registers(std::vector<RegisterDef>& table) {
  table.push_back({.name = "ANALOG_T101",
                   .offset = kAnalogWindowT101,
                   .on_write = [this](RegisterFile& f, uint64_t, uint64_t value) {
                     AnalogAccess(f, value, kAnalogWindowT101);
                   }});
  table.push_back({.name = "RESET_FIXUP", .offset = kResetFixup, .reset = kResetFixupReset});
  table.push_back({.name = "GCR", .offset = kPcieControl});
}

uint32_t TengeFunction::T101LinkSpeed(uint32_t autoc, const TengeLinkPartner& partner) {
  const uint32_t lms = autoc & kLmsMask;
  if (TengeT101Backplane(device_id_)) {
    if (lms == 0x8000 || lms == 0xC000) {
      if (!partner.autoneg) return 0;
      uint32_t advertised = 0;
      if ((autoc & kAutocKx4) != 0) advertised |= 0x80;
      if ((autoc & kAutocKx) != 0) advertised |= 0x20;
      return BestSpeed(advertised & partner.speeds);
    }
    if (lms == 0x2000) return partner.speeds & 0x80;
    if (lms == 0x0000 || lms == 0x4000) return partner.speeds & 0x20;
    return 0;
  }
  if (IsNlDevice(device_id_)) {
    // A 10 Gb/s optical module or a direct-attach cable.
    const bool ten = (module_.Byte(3) & 0x30) != 0 || (module_.Byte(8) & 0x0C) != 0;
    return module_.Page(SfpModule::kIdentificationPage).Present() && ten ? partner.speeds & 0x80
                                                                         : 0;
  }
  return BestSpeed(partner.speeds);
}

// Runs inside an MDIO cycle (the register file's lock held).
bool TengeFunction::T101PhyRead(unsigned mmd, unsigned reg, uint16_t* value) {
  if (IsNlDevice(device_id_) && mmd == kNlMmd) {
    switch (reg) {
      case kNlI2cStatus: {
        std::lock_guard<std::mutex> lock(mutex_);
        if (nl_busy_left_ > 0) {
          --nl_busy_left_;
          *value = kNlBusy;
        } else {
          *value = nl_status_;
        }
        return true;
      }
      case kNlLinkStatus:
        *value = LinkSpeed(registers_) != 0 ? 1 : 0;
        return true;
      case kNlFaultStatus:
        *value = module_.Page(SfpModule::kIdentificationPage).Present() ? 0 : 1;
        return true;
      default:
        return false;
    }
  }
  if (device_id_ == 0x150B && mmd == kAnMmd && reg == kAnStatus) {
    *value = LinkSpeed(registers_) != 0 ? kAnStatusLinkComplete : 0;
    return true;
  }
  return false;
}

bool TengeFunction::T101PhyWrite(unsigned mmd, unsigned reg, uint16_t value) {
  if (!IsNlDevice(device_id_) || mmd != kNlMmd || reg != kNlI2cCommand) return false;
  phy_.Poke(kNlMmd, kNlI2cCommand, value);
  if ((value & kNlI2cRead) == 0) return true;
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
  phy_.Poke(kNlMmd, kNlI2cData, static_cast<uint16_t>(byte << 8));
  std::lock_guard<std::mutex> lock(mutex_);
  nl_busy_left_ = kNlBusyReads;
  nl_status_ = answered ? kNlDone : kNlFailed;
  return true;
}

}  // namespace sim
