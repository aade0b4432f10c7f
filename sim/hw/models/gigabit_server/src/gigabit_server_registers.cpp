// The gigabit server NIC's MAC registers of one PCI function: the register table, resets, the
// NVM access registers, the semaphores, the media and their link, and the thermal sensor.
#include <vector>

#include "sim/hw/models/gigabit_server.h"

namespace sim {

namespace {

// Size field 6 (4096 words), 16-bit addressing, EEPROM present, auto-read done; a flash update
// is done at once (the shadow RAM is the image).
constexpr uint32_t kEecdReset = eecd::kPresent | eecd::kAutoReadDone | eecd::kAddress16 |
                                (6u << eecd::kSizeShift) | eecd::kFlashDone;
// Threshold registers after power-up: maximum operating 105 and caution 95 enabled; the middle
// threshold 100 enabled.
constexpr uint32_t kMaximumReset = gbreg::kThresholdEnable | 105,
                   kMiddleReset = gbreg::kThresholdEnable | 100;
constexpr uint32_t kCautionReset = gbreg::kThresholdEnable | 95;
constexpr unsigned kSgmiiMdioAddress = 2, kSgmiiI2cAddress = 1;

// The value lands in the link mode field of CTRL_EXT through LinkModeBits. Both SGMII media share
// mode 2, since only the path to their PHY differs; the return after the switch covers a value
// outside the enumeration.
uint32_t LinkMode(GigabitMedia media) {
  switch (media) {
    case GigabitMedia::kCopper:
      return 0;
    case GigabitMedia::kSerdes:
      return 1;
    case GigabitMedia::kSgmiiI2c:
    case GigabitMedia::kSgmiiMdio:
      return 2;
    case GigabitMedia::kSfp:
      return 3;
  }
  return 0;
}

}  // namespace

// ---- Card ---------------------------------------------------------------------------------------

uint32_t GigabitCard::SwFwSync() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sw_fw_sync_;
}

void GigabitCard::SetSoftwareResources(uint16_t bits) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Bits 0-15 belong to software and bits 16-31 to the firmware. The write replaces the whole
  // software half for every function of the card: 0x00020001 with bits 0x0004 becomes 0x00020004.
  sw_fw_sync_ = (sw_fw_sync_ & 0xFFFF0000u) | bits;
}

// All or nothing: one software bit within the mask refuses the whole request and changes nothing.
// With mask 0x0002, a word of 0x0002 gives false, while 0x0001 becomes 0x00020001. The test and
// the update share one lock, so software cannot claim a resource in between. Only the software
// half is tested, so taking a resource the firmware already has succeeds again.
bool GigabitCard::FirmwareTakeResources(uint16_t mask) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (sw_fw_sync_ & mask) return false;
  sw_fw_sync_ |= uint32_t{mask} << 16;
  return true;
}

void GigabitCard::FirmwareReleaseResources(uint16_t mask) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Clears bits of the firmware's half only; releasing a resource that is not held changes
  // nothing.
  sw_fw_sync_ &= ~(uint32_t{mask} << 16);
}

void GigabitCard::SetFirmwareHoldsEeprom(bool holds) {
  std::lock_guard<std::mutex> lock(mutex_);
  firmware_holds_eeprom_ = holds;
}

bool GigabitCard::FirmwareHoldsEeprom() {
  std::lock_guard<std::mutex> lock(mutex_);
  return firmware_holds_eeprom_;
}

// ---- Function -----------------------------------------------------------------------------------

GigabitFunction::GigabitFunction(GigabitCard& card, const GigabitFunctionSetup& setup,
                                 RegisterFile::Clock now_us)
    : card_(card),
      function_(setup.function & 3),
      media_(setup.media),
      registers_(
          "gigabit function " + std::to_string(setup.function & 3) + " bar0",
          setup.flash_window && card.Flash() != nullptr ? gbflash::kWindowOffset : setup.bar_size,
          now_us),
      msix_bar_(setup.msix_bar),
      msix_(setup.msix_bar_size != 0
                ? std::make_unique<RegisterFile>(
                      "gigabit function " + std::to_string(setup.function & 3) + " MSI-X",
                      setup.msix_bar_size, now_us)
                : nullptr),
      internal_phy_(InternalPhyConfig(setup.partner_pause, setup.phy_id), setup.link),
      sgmii_phy_(SgmiiPhyConfig(media_ == GigabitMedia::kSgmiiMdio ? kSgmiiMdioAddress : 1,
                                setup.partner_pause),
                 setup.link),
      sfp_(SfpModule::kIdentifierSfp,
           media_ == GigabitMedia::kSgmiiI2c ? SfpModule::k1000BaseT : SfpModule::k1000BaseSx),
      sgmii_over_i2c_(kSgmiiI2cAddress, sgmii_phy_, 1) {
  // Puts on the MDIO bus only the PHY the media reaches that way; SerDes and SFP leave that bus
  // empty. The module is unplugged for the media that have no cage, and stays as constructed for
  // SGMII over I2C and for SFP.
  switch (media_) {
    case GigabitMedia::kCopper:
      mdio_.Attach(&internal_phy_);
      sfp_.SetPlugged(false);
      break;
    case GigabitMedia::kSgmiiMdio:
      mdio_.Attach(&sgmii_phy_);
      sfp_.SetPlugged(false);
      break;
    case GigabitMedia::kSgmiiI2c:
      i2c_commands_.Attach(&sgmii_over_i2c_);
      break;
    case GigabitMedia::kSerdes:
      sfp_.SetPlugged(false);
      break;
    case GigabitMedia::kSfp:
      break;
  }
  i2c_commands_.Attach(&sfp_);
  i2c_bus_.Attach(&thermal_chip_);
  // Four sensors with distinct readings, 40 to 43, so that a mixed-up index shows.
  for (unsigned index = 0; index < 4; ++index) thermal_chip_.SetTemperature(index, 40 + index);
  nvm_access_.read = [this](uint32_t word) { return card_.ReadWord(word); };
  // Without flash a write is dropped: the integrated NVM changes only by programming the OTP.
  nvm_access_.write = [this](uint32_t word, uint16_t value) {
    if (card_.HasFlash()) card_.Nvm().Write(word, value);
  };
  // The firmware holds the EEPROM interface for the whole card.
  nvm_access_.firmware_holds = [this] { return card_.FirmwareHoldsEeprom(); };
  // The register file was sized to end at the window offset when a window was asked for and the
  // card has flash, so the window takes the rest of the BAR. The strict comparison keeps the
  // unsigned subtraction from giving zero or wrapping.
  if (setup.flash_window && card_.Flash() != nullptr && setup.bar_size > gbflash::kWindowOffset) {
    flash_window_size_ = setup.bar_size - gbflash::kWindowOffset;
    // The write-enable field is read at each query rather than copied, so a change of EECD counts
    // at once. Only the value 2 in bits 4-5 enables writes: 0x20 does, 0x10 and 0x30 do not.
    flash_window_ = std::make_unique<SerialFlashWindow>(
        card_.Flash()->Part(), [this] { return ((registers_.Peek(gbreg::kEecd) >> 4) & 3) == 2; });
  }
  // Has to follow the NVM callbacks and the flash window, which the table's entries depend on, and
  // to come before the two calls below, which store into registers declared here.
  DeclareRegisters();
  LoadStationAddress();
  PublishLink();
}

uint32_t GigabitFunction::LinkModeBits() const {
  return LinkMode(media_) << gbreg::kCtrlExtLinkModeShift;
}

void GigabitFunction::DeclareNvmRegisters(std::vector<RegisterDef>& table) {
  const bool flash = card_.HasFlash();
  RegisterDef eecd =
      EecdRegister(gbreg::kEecd, nvm_access_, kEecdReset | (flash ? eecd::kFlashPresent : 0));
  // Added to the mask EecdRegister chose, so software can set the field that the flash window
  // checks.
  eecd.write_mask |= 0x30;  // the flash write-enable field
  table.push_back(eecd);
  if (card_.Flash() != nullptr) card_.Flash()->DeclareRegisters(table, flash_window_ != nullptr);
  table.push_back(EerdRegister(gbreg::kEerd, nvm_access_, gbreg::kEerdPolls));
  table.push_back(ShadowRamWriteRegister(gbreg::kShadowRamWrite, nvm_access_, 1));
  table.push_back({.name = "FLASH_INFO",
                   .offset = gbreg::kFlashInfo,
                   .reset = flash ? gbreg::kFlashFitted : 0,
                   .write_mask = 0});
  DeclareOtpRegisters(table);
}

void GigabitFunction::DeclareMediaRegisters(std::vector<RegisterDef>& table) {
  table.push_back(MdicRegister(gbreg::kMdic, mdio_, gbreg::kMdicPolls));
  // The shift binds tighter than the OR, so only the address moves into its field. It is the
  // address the constructor gave the SGMII PHY, and the two must agree for software to find it.
  const uint32_t mdicnfg = media_ == GigabitMedia::kSgmiiMdio
                               ? gbreg::kMdicnfgDestination | kSgmiiMdioAddress
                                                                  << gbreg::kMdicnfgAddressShift
                               : 0;
  table.push_back({.name = "MDICNFG", .offset = gbreg::kMdicnfg, .reset = mdicnfg});
  table.push_back(I2cCommandRegister(gbreg::kI2ccmd, i2c_commands_));
  table.push_back(I2cBitBangRegister(gbreg::kI2cParams, i2c_bus_));
  // Read-only for software; PublishLink stores its value.
  table.push_back({.name = "PCS_LSTAT", .offset = gbreg::kPcsLinkStatus, .write_mask = 0});
}

void GigabitFunction::DeclareRegisters() {
  // The function number sits in bits 2-3, so function 3 reads 0xC. As part of the reset value it
  // comes back after every reset.
  const uint32_t status_reset = function_ << 2;
  std::vector<RegisterDef> table = {
      {.name = "CTRL",
       .offset = gbreg::kCtrl,
       .reset = 0x00000040,
       .write_mask =
           ~uint64_t{gbreg::kCtrlMacReset | gbreg::kCtrlDeviceReset | gbreg::kCtrlPhyReset},
       .command_mask = gbreg::kCtrlMacReset | gbreg::kCtrlDeviceReset | gbreg::kCtrlPhyReset,
       .on_complete =
           [this](RegisterFile&, uint64_t command) {
             // When both bits are written, the device reset wins and a single Reset runs.
             if (command & (gbreg::kCtrlMacReset | gbreg::kCtrlDeviceReset))
               Reset((command & gbreg::kCtrlDeviceReset) != 0);
           }},
      {.name = "STATUS",
       .offset = gbreg::kStatus,
       .reset = status_reset,
       .write_mask = 0,
       .w1c_mask = gbreg::kStatusDeviceResetDone},
      {.name = "CTRL_EXT",
       .offset = gbreg::kCtrlExt,
       .reset = LinkModeBits(),
       .write_mask = ~uint64_t{gbreg::kCtrlExtEepromReset},
       .command_mask = gbreg::kCtrlExtEepromReset,
       .on_complete = [this](RegisterFile&, uint64_t) { LoadStationAddress(); }},
      {.name = "ICR", .offset = gbreg::kIcr, .write_mask = 0, .rc_mask = ~0ull},
      {.name = "EEMNGCTL", .offset = gbreg::kEemngctl, .reset = 0x003C0000, .write_mask = 0},
      {.name = "RAL0", .offset = gbreg::kRal0},
      {.name = "RAH0", .offset = gbreg::kRah0},
      {.name = "SWSM",
       .offset = gbreg::kSwsm,
       .write_mask = 1u << 3,  // the driver-loaded bit of some parts: plain
       .semaphore_mask = gbreg::kSwsmSwesmbi,
       .read_own_mask = gbreg::kSwsmSmbi},
      {.name = "FWSM",
       .offset = gbreg::kFwsm,
       .reset = card_.HasFlash() ? gbreg::kFwsmFirmwareValid : 0,
       .write_mask = 0},
      // One word for the whole card; the firmware's half is read-only.
      {.name = "SW_FW_SYNC",
       .offset = gbreg::kSwFwSync,
       .write_mask = 0xFFFF,
       .on_read =
           [this](RegisterFile& f, uint64_t) {
             // Another function or the firmware may have changed the card's word since this
             // register file last stored it, so the stored value is ignored.
             uint64_t v = card_.SwFwSync();
             f.Poke(gbreg::kSwFwSync, v);  // a read-modify-write of part of the word starts from it
             return v;
           },
       .on_write = [this](
                       RegisterFile&, uint64_t,
                       uint64_t now) { card_.SetSoftwareResources(static_cast<uint16_t>(now)); }},
      {.name = "THERMAL_TEMPERATURE",
       .offset = gbreg::kThermalTemperature,
       .reset = temperature_,
       .write_mask = 0},
      {.name = "THERMAL_MAXIMUM", .offset = gbreg::kThermalMaximum, .reset = kMaximumReset},
      {.name = "THERMAL_MIDDLE", .offset = gbreg::kThermalMiddle, .reset = kMiddleReset},
      {.name = "THERMAL_CAUTION", .offset = gbreg::kThermalCaution, .reset = kCautionReset},
      {.name = "THERMAL_STATUS",
       .offset = gbreg::kThermalStatus,
       .write_mask = 0,
       .on_read = [this](RegisterFile&, uint64_t stored) { return ThermalStatus(stored); }},
  };
  DeclareNvmRegisters(table);
  DeclareMediaRegisters(table);
  DeclareDiagnosticRegisters(table);
  DeclareDmaRegisters(table);
  DeclareStatisticsRegisters(table);
  DeclareSecurityRegisters(table);
  // The table is handed over once, after every helper has appended its registers.
  registers_.DeclareTable(table);
}

// Worked out afresh at each read, so the threshold bits drop again when the temperature falls,
// while the two event bits stay until SetThermalEvents changes them. At 100 degrees with the reset
// thresholds and event bit 0 set, middle and caution are reached but maximum is not: 0x00202001.
uint64_t GigabitFunction::ThermalStatus(uint64_t) {
  // Called under the register file's lock: Peek is that file's own.
  uint32_t events;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events = thermal_events_ & 3;
  }
  uint64_t temperature = registers_.Peek(gbreg::kThermalTemperature) & 0xFF;
  // A threshold counts only while its enable bit is set, and a temperature equal to it has reached
  // it.
  auto reached = [&](uint32_t offset) {
    uint64_t v = registers_.Peek(offset);
    return (v & gbreg::kThresholdEnable) && temperature >= (v & 0xFF);
  };
  if (reached(gbreg::kThermalMaximum)) events |= 1u << 29;
  if (reached(gbreg::kThermalMiddle)) events |= 1u << 21;
  if (reached(gbreg::kThermalCaution)) events |= 1u << 13;
  return events;
}

// Runs inside the CTRL write (the register file's lock held): every register back to its reset
// value, then what the hardware loads after a reset.
void GigabitFunction::Reset(bool device) {
  uint32_t held;
  uint8_t temperature;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Exactly one counter goes up: a device reset is not counted as a MAC reset too.
    ++(device ? device_resets_ : mac_resets_);
    held = firmware_semaphores_;
    temperature = temperature_;
  }
  registers_.Reset();
  ResetSecurity();
  // The firmware's hold outlives a reset of the function, so it is put back after the register
  // file has been cleared.
  if (held) registers_.HoldSemaphore(gbreg::kSwsm, held);
  // The table's reset value is the temperature at the time of declaration; the current one has to
  // be stored over it.
  registers_.Poke(gbreg::kThermalTemperature, temperature);
  if (device) {
    // The PHY is reset before PublishLink below, so STATUS shows the link as the reset left it.
    // The done bit is set after the register file's reset, which would otherwise wipe it.
    Phy().Reset();
    registers_.SetBits(gbreg::kStatus, gbreg::kStatusDeviceResetDone);
  }
  LoadStationAddress();
  PublishLink();
}

// Joins three NVM words, low word first: 0x1100, 0x3322 and 0x5544 give RAL0 0x33221100 and 0x5544
// in the low half of RAH0. ReadWord serves both kinds of NVM; a word without a record in the
// integrated NVM reads 0xFFFF. The constructor's mask keeps function_ within 0-3 for the block
// lookup.
void GigabitFunction::LoadStationAddress() {
  const uint32_t block = gbnvm::kLanBlocks[function_];
  const uint32_t w0 = card_.ReadWord(block), w1 = card_.ReadWord(block + 1),
                 w2 = card_.ReadWord(block + 2);
  registers_.Poke(gbreg::kRal0, w0 | w1 << 16);
  registers_.Poke(gbreg::kRah0, w2 | gbreg::kRahAddressValid);
}

// Brings STATUS and the PCS status in line with the current link. It must run after anything that
// changes the PHY's link or clears the registers, since neither updates these bits by itself.
void GigabitFunction::PublishLink() {
  // A loopback can show link while the PHY itself has none.
  const bool up = Phy().Link() || LoopbackShowsLink();
  constexpr uint32_t bits =
      gbreg::kStatusFullDuplex | gbreg::kStatusLinkUp | gbreg::kStatusSpeed1000;
  if (up) {
    registers_.SetBits(gbreg::kStatus, bits);
  } else {
    registers_.ClearBits(gbreg::kStatus, bits);
  }
  // The PCS reports the link of the SerDes and SGMII media.
  const bool pcs = media_ != GigabitMedia::kCopper;
  constexpr uint32_t pcs_bits = gbreg::kPcsLinkOk | gbreg::kPcsSpeed1000 | gbreg::kPcsFullDuplex;
  registers_.Poke(gbreg::kPcsLinkStatus, pcs && up ? pcs_bits : 0);
}

// ---- Model side
// -----------------------------------------------------------------------------------

void GigabitFunction::SetLink(bool up) {
  {
    std::lock_guard<std::mutex> lock(mutex_);  // one change at a time
    // Asking for the state the PHY already has raises no link change interrupt.
    if (Phy().Link() == up) return;
    Phy().SetLink(up);
  }
  // Runs once mutex_ is released: register hooks take mutex_ while the register file's lock is
  // held, so taking the two in the opposite order here could deadlock. The status is stored before
  // the cause bit, so software that sees the interrupt cause reads the new link state.
  PublishLink();
  registers_.SetBits(gbreg::kIcr, gbreg::kIcrLinkChange);
}

bool GigabitFunction::Link() {
  // The PHY's own link, without the loopback that PublishLink also counts.
  return Phy().Link();
}

void GigabitFunction::SetTemperature(uint8_t celsius) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Kept apart from the register so that Reset can restore it; the register's copy is what
    // ThermalStatus compares with the thresholds.
    temperature_ = celsius;
  }
  registers_.Poke(gbreg::kThermalTemperature, celsius);
}

uint8_t GigabitFunction::Temperature() {
  return static_cast<uint8_t>(registers_.Peek(gbreg::kThermalTemperature) & 0xFF);
}

void GigabitFunction::SetThermalEvents(uint32_t bits) {
  std::lock_guard<std::mutex> lock(mutex_);
  thermal_events_ = bits & 3;
}

void GigabitFunction::SetNvmAccessErrors(uint32_t bits) {
  // Bits outside the error mask are ignored, and the call only adds errors: passing 0 clears none.
  registers_.SetBits(gbreg::kEecd, bits & eecd::kErrors);
}

void GigabitFunction::FirmwareHoldSemaphore(uint32_t bits) {
  bits &= gbreg::kSwsmSmbi | gbreg::kSwsmSwesmbi;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded as well as applied, because Reset takes the semaphores again from this record.
    firmware_semaphores_ |= bits;
  }
  registers_.HoldSemaphore(gbreg::kSwsm, bits);
}

void GigabitFunction::FirmwareReleaseSemaphore(uint32_t bits) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Dropped from the record first, so a reset that starts before the release below does not take
    // the semaphore again.
    firmware_semaphores_ &= ~bits;
  }
  registers_.ReleaseSemaphore(gbreg::kSwsm, bits);
}

unsigned GigabitFunction::MacResets() {
  std::lock_guard<std::mutex> lock(mutex_);
  return mac_resets_;
}

unsigned GigabitFunction::DeviceResets() {
  std::lock_guard<std::mutex> lock(mutex_);
  return device_resets_;
}

}  // namespace sim
