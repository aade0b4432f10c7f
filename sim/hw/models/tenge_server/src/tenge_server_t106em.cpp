// The embedded T106 devices' parts: the retimer and port expander of the SFP+ device, the
// outside copper PHY and its NVR flash, and the copper PHY's alarm chain.
#include <string>
#include <utility>
#include <vector>

#include "sim/hw/models/tenge_server.h"

namespace sim {

namespace {

constexpr uint16_t kBackplaneKr = 0x15AB, kBackplaneKx4 = 0x15AA, kSfp = 0x15AC, kCopper = 0x15AD;
constexpr uint16_t kNoMedia = 0x15B2;  // the second embedded MAC type

// The copper PHY's identifier (an outside 10GBASE-T PHY) and its registers.
constexpr uint32_t kCopperIdentifier = 0x01540240;
constexpr unsigned kVendor1 = 0x1E, kAutoneg = 7;
constexpr uint16_t kAlarmPending = 0xFC00, kAlarmGroups = 0xFC01, kVendorAlarms = 0xCC00;
constexpr uint16_t kAnAlarms = 0xCC01, kAnStatus = 0x0001, kAnRate = 0xC800;
constexpr uint16_t kGroupVendor = 1u << 2, kTemperatureAlarm = 1u << 14;
constexpr uint16_t kAnAlarmPending = 1u << 9, kLinkChanged = 1u << 0, kLinkUp = 1u << 2;
constexpr uint16_t kRate10g = 7;

// The NVR flash of the copper PHY: 512K, JEDEC 1F 44.
SerialFlashConfig CopperNvrFlash() {
  SerialFlashConfig config;
  config.name = "T106EM PHY flash";
  config.manufacturer = 0x1F;
  config.device_type = 0x44;
  config.capacity = 0x01;
  config.size = 0x80000;
  return config;
}

}  // namespace

bool TengeT106emDevice(uint16_t device_id) {
  return device_id == kBackplaneKr || device_id == kBackplaneKx4 || device_id == kSfp ||
         device_id == kCopper || device_id == kNoMedia;
}

void TengeFunction::SetUpT106emDevice() {
  if (device_id_ == kSfp) {
    // The board's retimer answers with the I2C-EEPROM PHY's transfers; the expander's pin 1
    // drives its reset line.
    TengeI2cEepromPhy& retimer = AttachI2cEepromPhy(I2cRetimer::kAddress);
    port_expander_ = std::make_unique<I2cPortExpander>();
    port_expander_->OnResetPulse([&retimer] { retimer.Reset(); });
    i2c_.Attach(port_expander_.get());
    PlugTengeModule(module_, TengeModuleKind::kDualRate);
  } else if (device_id_ == kCopper) {
    phy_.SetIdentifier(kCopperIdentifier);
    phy_.Poke(kAutoneg, kAnStatus, kLinkUp);
    phy_.Poke(kAutoneg, kAnRate, kRate10g);
    AttachNvrPhy(CopperNvrFlash());
  }
}

// The second embedded MAC type reaches the NVM, flash and semaphore registers at other offsets:
// each is the same register as at its usual place.
void TengeFunction::DeclareT106emRegisters(std::vector<RegisterDef>& table) {
  if (device_id_ != kNoMedia) return;
  const std::pair<uint32_t, uint32_t> aliases[] = {{0x15FF8, tgreg::kEec},
                                                   {0x15F6C, tgreg::kFla},
                                                   {0x15F70, tgreg::kSwsm},
                                                   {0x15F78, tgreg::kSwFwSync},
                                                   {0x15F74, tgreg::kFwsm}};
  for (const auto& pair : aliases) {
    const uint32_t target = pair.second;
    table.push_back(
        {.name = "ALIAS_" + std::to_string(pair.first),
         .offset = pair.first,
         .on_read = [target](RegisterFile& file, uint64_t) { return file.Read(target, 4); },
         .on_write = [target](RegisterFile& file, uint64_t,
                              uint64_t value) { file.Write(target, 4, value); }});
  }
}

void TengeFunction::RaiseCopperAlarm(bool over_temperature) {
  phy_.Poke(kVendor1, kAlarmPending, phy_.Peek(kVendor1, kAlarmPending) | 1);
  phy_.Poke(kVendor1, kAlarmGroups, phy_.Peek(kVendor1, kAlarmGroups) | kGroupVendor);
  if (over_temperature) {
    phy_.Poke(kVendor1, kVendorAlarms, phy_.Peek(kVendor1, kVendorAlarms) | kTemperatureAlarm);
    return;
  }
  phy_.Poke(kAutoneg, kAlarmPending, phy_.Peek(kAutoneg, kAlarmPending) | kAnAlarmPending);
  phy_.Poke(kAutoneg, kAnAlarms, phy_.Peek(kAutoneg, kAnAlarms) | kLinkChanged);
}

}  // namespace sim
