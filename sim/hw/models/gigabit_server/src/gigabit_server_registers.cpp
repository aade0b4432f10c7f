// The gigabit server NIC's MAC registers of one PCI function: the register table, resets, the
// NVM access registers and the semaphores.
#include <vector>

#include "sim/hw/models/gigabit_server.h"

namespace sim {

using namespace gbreg;

namespace {

// Size field 6 (4096 words), 16-bit addressing, EEPROM present, auto-read done.
constexpr uint32_t kEecdReset = kEecdPresent | kEecdAutoReadDone | kEecdAddress16 | (6u << 11);
// Threshold registers after power-up: maximum operating 105 and caution 95 enabled; the middle
// threshold 100 enabled.
constexpr uint32_t kMaximumReset = kThresholdEnable | 105, kMiddleReset = kThresholdEnable | 100;
constexpr uint32_t kCautionReset = kThresholdEnable | 95;

}  // namespace

// ---- Card ---------------------------------------------------------------------------------------

uint32_t GigabitCard::SwFwSync() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sw_fw_sync_;
}

void GigabitCard::SetSoftwareResources(uint16_t bits) {
  std::lock_guard<std::mutex> lock(mutex_);
  sw_fw_sync_ = (sw_fw_sync_ & 0xFFFF0000u) | bits;
}

bool GigabitCard::FirmwareTakeResources(uint16_t mask) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (sw_fw_sync_ & mask) return false;
  sw_fw_sync_ |= uint32_t{mask} << 16;
  return true;
}

void GigabitCard::FirmwareReleaseResources(uint16_t mask) {
  std::lock_guard<std::mutex> lock(mutex_);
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

GigabitFunction::GigabitFunction(GigabitCard& card, unsigned function, bool link, uint64_t bar_size,
                                 RegisterFile::Clock now_us)
    : card_(card),
      function_(function & 3),
      registers_("gigabit function " + std::to_string(function & 3) + " bar0", bar_size,
                 std::move(now_us)),
      phy_(PhyConfig(), link) {
  DeclareRegisters();
  LoadStationAddress();
  PublishLink();
}

void GigabitFunction::DeclareRegisters() {
  const uint32_t status_reset = function_ << 2;
  std::vector<RegisterDef> table = {
      {.name = "CTRL",
       .offset = kCtrl,
       .reset = 0x00000040,
       .write_mask = ~uint64_t{kCtrlMacReset | kCtrlDeviceReset},
       .command_mask = kCtrlMacReset | kCtrlDeviceReset,
       .on_complete = [this](RegisterFile&,
                             uint64_t command) { Reset((command & kCtrlDeviceReset) != 0); }},
      {.name = "STATUS",
       .offset = kStatus,
       .reset = status_reset,
       .write_mask = 0,
       .w1c_mask = kStatusDeviceResetDone},
      {.name = "EECD",
       .offset = kEecd,
       .reset = kEecdReset,
       .write_mask = kEecdSk | kEecdCs | kEecdDi | kEecdRequest,
       .command_mask = kEecdErrorClear,
       // The grant follows the request unless the firmware holds the interface.
       .on_read =
           [this](RegisterFile&, uint64_t stored) {
             bool grant = (stored & kEecdRequest) && !card_.FirmwareHoldsEeprom();
             return grant ? stored | kEecdGrant : stored & ~uint64_t{kEecdGrant};
           },
       .on_complete = [](RegisterFile& f, uint64_t) { f.ClearBits(kEecd, kEecdErrors); }},
      {.name = "EERD",
       .offset = kEerd,
       .write_mask = 0x0000FFFC,
       .command_mask = kEerdStart,
       .done_mask = kEerdDone,
       .complete_after_polls = kEerdPolls,
       .on_complete =
           [this](RegisterFile& f, uint64_t command) {
             uint64_t word = card_.Nvm().Read(static_cast<uint32_t>((command >> 2) & 0x3FFF));
             f.Poke(kEerd, (f.Peek(kEerd) & 0xFFFF) | word << 16);
           }},
      {.name = "CTRL_EXT",
       .offset = kCtrlExt,
       .write_mask = ~uint64_t{kCtrlExtEepromReset},
       .command_mask = kCtrlExtEepromReset,
       .on_complete = [this](RegisterFile&, uint64_t) { LoadStationAddress(); }},
      {.name = "MDIC",
       .offset = kMdic,
       .write_mask = 0x03FFFFFF,
       .command_mask = kMdicRead | kMdicWrite,
       .done_mask = kMdicReady,
       .error_mask = kMdicError,
       .complete_after_polls = kMdicPolls,
       .on_complete = [this](RegisterFile&, uint64_t command) { MdicComplete(command); }},
      {.name = "ICR", .offset = kIcr, .write_mask = 0, .rc_mask = ~0ull},
      {.name = "EEMNGCTL", .offset = kEemngctl, .reset = 0x003C0000, .write_mask = 0},
      {.name = "RAL0", .offset = kRal0},
      {.name = "RAH0", .offset = kRah0},
      {.name = "SWSM",
       .offset = kSwsm,
       .write_mask = 1u << 3,  // the driver-loaded bit of some parts: plain
       .semaphore_mask = kSwsmSwesmbi,
       .read_own_mask = kSwsmSmbi},
      {.name = "FWSM", .offset = kFwsm, .write_mask = 0},
      // One word for the whole card; the firmware's half is read-only.
      {.name = "SW_FW_SYNC",
       .offset = kSwFwSync,
       .write_mask = 0xFFFF,
       .on_read =
           [this](RegisterFile& f, uint64_t) {
             uint64_t v = card_.SwFwSync();
             f.Poke(kSwFwSync, v);  // a read-modify-write of part of the word starts from it
             return v;
           },
       .on_write = [this](
                       RegisterFile&, uint64_t,
                       uint64_t now) { card_.SetSoftwareResources(static_cast<uint16_t>(now)); }},
      {.name = "THERMAL_TEMPERATURE",
       .offset = kThermalTemperature,
       .reset = temperature_,
       .write_mask = 0},
      {.name = "THERMAL_MAXIMUM", .offset = kThermalMaximum, .reset = kMaximumReset},
      {.name = "THERMAL_MIDDLE", .offset = kThermalMiddle, .reset = kMiddleReset},
      {.name = "THERMAL_CAUTION", .offset = kThermalCaution, .reset = kCautionReset},
      {.name = "THERMAL_STATUS",
       .offset = kThermalStatus,
       .write_mask = 0,
       .on_read = [this](RegisterFile&, uint64_t stored) { return ThermalStatus(stored); }},
  };
  registers_.DeclareTable(table);
}

uint64_t GigabitFunction::ThermalStatus(uint64_t) {
  // Called under the register file's lock: Peek is that file's own.
  uint32_t events;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events = thermal_events_ & 3;
  }
  uint64_t temperature = registers_.Peek(kThermalTemperature) & 0xFF;
  auto reached = [&](uint32_t offset) {
    uint64_t v = registers_.Peek(offset);
    return (v & kThresholdEnable) && temperature >= (v & 0xFF);
  };
  if (reached(kThermalMaximum)) events |= 1u << 29;
  if (reached(kThermalMiddle)) events |= 1u << 21;
  if (reached(kThermalCaution)) events |= 1u << 13;
  return events;
}

// Runs inside the CTRL write (the register file's lock held): every register back to its reset
// value, then what the hardware loads after a reset.
void GigabitFunction::Reset(bool device) {
  uint32_t held;
  uint8_t temperature;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++(device ? device_resets_ : mac_resets_);
    held = firmware_semaphores_;
    temperature = temperature_;
  }
  registers_.Reset();
  if (held) registers_.HoldSemaphore(kSwsm, held);
  registers_.Poke(kThermalTemperature, temperature);
  if (device) {
    phy_.Reset();
    registers_.SetBits(kStatus, kStatusDeviceResetDone);
  }
  LoadStationAddress();
  PublishLink();
}

void GigabitFunction::LoadStationAddress() {
  NvmImageFile& nvm = card_.Nvm();
  uint32_t block = gbnvm::kLanBlocks[function_];
  uint32_t w0 = nvm.Read(block), w1 = nvm.Read(block + 1), w2 = nvm.Read(block + 2);
  registers_.Poke(kRal0, w0 | w1 << 16);
  registers_.Poke(kRah0, w2 | kRahAddressValid);
}

void GigabitFunction::PublishLink() {
  bool up = phy_.Link();
  constexpr uint32_t bits = kStatusFullDuplex | kStatusLinkUp | kStatusSpeed1000;
  if (up)
    registers_.SetBits(kStatus, bits);
  else
    registers_.ClearBits(kStatus, bits);
}

// ---- Model side
// -----------------------------------------------------------------------------------

void GigabitFunction::SetLink(bool up) {
  {
    std::lock_guard<std::mutex> lock(mutex_);  // one change at a time
    if (phy_.Link() == up) return;
    phy_.SetLink(up);
  }
  PublishLink();
  registers_.SetBits(kIcr, kIcrLinkChange);
}

bool GigabitFunction::Link() {
  return phy_.Link();
}

void GigabitFunction::SetTemperature(uint8_t celsius) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    temperature_ = celsius;
  }
  registers_.Poke(kThermalTemperature, celsius);
}

void GigabitFunction::SetThermalEvents(uint32_t bits) {
  std::lock_guard<std::mutex> lock(mutex_);
  thermal_events_ = bits & 3;
}

void GigabitFunction::SetNvmAccessErrors(uint32_t bits) {
  registers_.SetBits(kEecd, bits & kEecdErrors);
}

void GigabitFunction::FirmwareHoldSemaphore(uint32_t bits) {
  bits &= kSwsmSmbi | kSwsmSwesmbi;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    firmware_semaphores_ |= bits;
  }
  registers_.HoldSemaphore(kSwsm, bits);
}

void GigabitFunction::FirmwareReleaseSemaphore(uint32_t bits) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    firmware_semaphores_ &= ~bits;
  }
  registers_.ReleaseSemaphore(kSwsm, bits);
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
