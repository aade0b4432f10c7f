// A 10 GbE controller as the shared code meets it, behind the MAC register slots of an adapter
// opened through the library: a register file (sim/regfile.h) on the machine's clock, with
//  - the EEPROM control register: SPI lines to the machine's serial EEPROM block
//    (sim/hw/blocks/serial_eeprom.h: 8 or 16 address bits, write pages that wrap, a status
//    register with a write-in-progress bit), request and grant, the presence and size fields, and
//    the flash-update start and done bits;
//  - the EEPROM read and write registers over the same image (a small NVM with a valid checksum);
//  - the software semaphore register (SMBI taken by a read, SWESMBI set and read back) and the
//    software/firmware synchronisation register (resource bits with firmware mirrors, REGSMP
//    taken by a read), with switches by which the firmware holds them;
//  - the host-interface data area and control register with a small firmware stand-in;
//  - MDIO command and data registers to the machine's clause-45 PHY block
//    (sim/hw/blocks/clause45_phy.h: identifier, abilities, a self-clearing reset bit), and
//    self-clearing MAC resets;
//  - pin control with the I2C bus request and grant of the shared-bus device;
//  - the I2C control register (clock in bit 0, out bit 1, data in bit 2, out bit 3) on the
//    machine's two-wire bus block (sim/hw/blocks/i2c_bus.h), with a pluggable module's two pages
//    at 0xA0 and 0xA2 (sim/hw/blocks/sfp_module.h, unplugged until a test plugs it) and a
//    thermal sensor chip at 0xF8.
// Every register and bit here is defined from the controller's own description, not taken from
// the product's headers; the EEPROM part and the PHY are the blocks the machine's models use.
#pragma once
#include <cstdint>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../shared/tarvo_api.h"
#include "hwq_test_support.h"
#include "sim/machine/clock.h"
#include "sim/hw/blocks/clause45_phy.h"
#include "sim/hw/blocks/i2c_bus.h"
#include "sim/hw/blocks/i2c_thermal_sensor.h"
#include "sim/hw/blocks/serial_eeprom.h"
#include "sim/hw/blocks/sfp_module.h"
#include "sim/hw/regfile.h"

namespace tenge {

// ---- The controller's registers --------------------------------------------------------------
namespace reg {
constexpr uint32_t kCtrl = 0x00000;
constexpr uint32_t kStatus = 0x00008;
constexpr uint32_t kCtrlExt = 0x00018;
constexpr uint32_t kEsdp = 0x00020;
constexpr uint32_t kI2cCtl = 0x00028;
constexpr uint32_t kLedctl = 0x00200;
constexpr uint32_t kRxctrl = 0x03000;
constexpr uint32_t kRal0 = 0x05400;
constexpr uint32_t kRah0 = 0x05404;
constexpr uint32_t kMsca = 0x0425C;
constexpr uint32_t kMsrwd = 0x04260;
constexpr uint32_t kAutoc = 0x042A0;
constexpr uint32_t kAutoc2 = 0x042A8;
constexpr uint32_t kMmngc = 0x042D0;
constexpr uint32_t kEec = 0x10010;
constexpr uint32_t kEerd = 0x10014;
constexpr uint32_t kEewr = 0x10018;
constexpr uint32_t kSwsm = 0x10140;
constexpr uint32_t kFwsm = 0x10148;
constexpr uint32_t kLanSelect = 0x10150;
constexpr uint32_t kSwFwSync = 0x10160;
constexpr uint32_t kCoreCtl = 0x14F00;
constexpr uint32_t kHiData = 0x15800;  // 1792 bytes
constexpr uint32_t kHiControl = 0x15F00;
constexpr uint32_t kHiPreCommand = 0x15F0C;
}  // namespace reg

// Bits of the EEPROM control register.
namespace eec {
constexpr uint32_t kClock = 1u << 0;
constexpr uint32_t kSelectN = 1u << 1;  // chip select, active low
constexpr uint32_t kDataIn = 1u << 2;   // towards the EEPROM
constexpr uint32_t kDataOut = 1u << 3;  // from the EEPROM
constexpr uint32_t kRequest = 1u << 6;
constexpr uint32_t kGrant = 1u << 7;
constexpr uint32_t kPresent = 1u << 8;
constexpr uint32_t kAddress16 = 1u << 10;
constexpr uint32_t kSizeShift = 11;  // bits 11-14: 2^(value + 6) words
constexpr uint32_t kFlashUpdate = 1u << 23;
constexpr uint32_t kFlashSecondPass = 1u << 25;
constexpr uint32_t kFlashDone = 1u << 26;
}  // namespace eec

// The rig's PHY: port 0, the identifier and abilities of the T104's copper PHY.
inline sim::Clause45PhyConfig RigPhyConfig() {
  sim::Clause45PhyConfig config;
  config.identifier = 0x01540220;
  config.defaults[sim::Clause45Phy::Key(1, 4)] = 0x0031;  // 10 Gb/s, 1 Gb/s and 100 Mb/s
  config.defaults[sim::Clause45Phy::Key(1, 0x0B)] = 0x00A4;
  return config;
}

// ---- The rig ----------------------------------------------------------------------------------
class TengeRig : public hwqtest::CoreTest {
 public:
  static constexpr uint64_t kMacSpace = 0x20000;
  static constexpr unsigned kImageWords = 256;

  std::vector<uint16_t> image;  // the NVM behind the EEPROM registers and the SPI lines
  sim::SerialEeprom spi{sim::VectorEepromStore(image), 8, 16};
  sim::Clause45Phy phy{RigPhyConfig()};
  sim::I2cBus i2c;
  sim::SfpModule module{0, 0};
  sim::I2cThermalSensor sensor;

  // Switches.
  bool grant_withheld = false;     // the EEPROM interface is never granted
  unsigned grant_after_reads = 0;  // control-register reads with the request set before grant
  uint32_t eerd_stuck_from = 0xFFFFFFFF;  // read-register commands from this word never finish
  bool flash_update_stuck = false;        // the flash update never reports done
  unsigned flash_update_reads = 3;        // control-register reads until the update is done
  bool i2c_grant_withheld = false;        // the other agent keeps the shared I2C bus
  bool register_semaphore = false;        // the synchronisation register has REGSMP (bit 31)
  // A device on the pin-control register (a bypass controller): sees every written value and
  // gives the value read from the stored one.
  std::function<void(uint32_t)> pins_written;
  std::function<uint32_t(uint32_t)> pins_read;
  // The firmware's answer to a host-interface command: gets the command bytes, returns the reply
  // bytes (header first). The default answers every command with its code, no data, status 1.
  std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> firmware;
  std::vector<std::vector<uint8_t>> host_commands;  // every command the firmware took

  void SetUp() override {
    CoreTest::SetUp();
    current_ = this;
    regs_ = std::make_unique<sim::RegisterFile>("tenge", kMacSpace, [] { return NowUs(); });
    adapter_ = Open(hwqtest::Fill::None);
    ASSERT_NE(adapter_, nullptr);
    adapter_->Operations.ReadMacRegister32 = ReadSlot;
    adapter_->Operations.WriteMacRegister32 = WriteSlot;

    image.assign(kImageWords, 0);
    SealImage();
    module.SetPlugged(false);
    sensor.SetPresent(false);
    i2c.Attach(&module.Page(sim::SfpModule::kIdentificationPage));
    i2c.Attach(&module.Page(sim::SfpModule::kDiagnosticsPage));
    i2c.Attach(&sensor);
    firmware = [](const std::vector<uint8_t>& command) {
      return std::vector<uint8_t>{command.empty() ? uint8_t(0) : command[0], 0, 1, 0};
    };
    Declare();
    // The shared code's own traces and messages; the library's register traces would drown them.
    HwqSetDebugMask(TARVO_DEBUG_ENTRY | TARVO_DEBUG_MESSAGE);
    NewRecord(0x10FB);
    regs_->EnableLog(true);
    ClearAccesses();
  }
  void TearDown() override {
    current_ = nullptr;
    CoreTest::TearDown();
  }

  // A record as the family module prepares it for a physical function.
  void NewRecord(uint16_t device, uint8_t revision = 1) {
    hw_ = std::make_unique<tarvo_hw>();
    hw_->register_base = regs_.get();
    hw_->adapter = adapter_;
    hw_->vendor_id = 0x8086;
    hw_->device_id = device;
    hw_->subsystem_vendor_id = 0x8086;
    hw_->subsystem_device_id = 0x0001;
    hw_->revision_id = revision;
    hw_->adapter_stopped = true;
    hw_->fc.autoneg_disabled = true;
    hw_->phy.smart_speed = 2;
    hw_->link_reset_only = true;
  }
  tarvo_hw* hw() { return hw_.get(); }

  // The EEPROM control register's fixed fields: present, size 2^(size + 6) words, address width.
  void SetEepromFields(bool present, unsigned size, bool address16) {
    uint32_t value = static_cast<uint32_t>(regs_->Peek(reg::kEec));
    value &= ~(eec::kPresent | eec::kAddress16 | 0xFu << eec::kSizeShift);
    if (present) value |= eec::kPresent;
    if (address16) value |= eec::kAddress16;
    value |= (size & 0xF) << eec::kSizeShift;
    regs_->Poke(reg::kEec, value);
    spi.SetAddressBits(address16 ? 16 : 8);
  }
  // Word 0x3F made so that words 0x00-0x3E and it sum to 0xBABA (no sections pointed to).
  void SealImage() {
    uint16_t sum = 0;
    for (unsigned i = 0; i < 0x3F; ++i) sum = static_cast<uint16_t>(sum + image[i]);
    image[0x3F] = static_cast<uint16_t>(0xBABA - sum);
  }

  // The firmware holds bits of the synchronisation register (its mirrors, or REGSMP).
  void FirmwareSets(uint32_t bits) { regs_->SetBits(reg::kSwFwSync, bits); }
  void FirmwareHoldsRegisterSemaphore(bool hold) { regsmp_held_ = hold; }
  // Another driver (bit 0) or the firmware (bit 1) holds the software semaphore register.
  void HoldSoftwareSemaphore(uint32_t bits) { regs_->HoldSemaphore(reg::kSwsm, bits); }

  // Accesses.
  sim::RegisterFile& regs() { return *regs_; }
  void Poke(uint32_t offset, uint32_t value) { regs_->Poke(offset, value); }
  uint32_t Peek(uint32_t offset) { return static_cast<uint32_t>(regs_->Peek(offset)); }
  std::vector<sim::RegisterAccess> Log() { return regs_->Log(); }
  // `count` logged accesses from the `first`.
  std::vector<sim::RegisterAccess> LogPart(size_t first, size_t count) {
    const std::vector<sim::RegisterAccess> log = regs_->Log();
    if (first >= log.size()) return {};
    return {log.begin() + first, log.begin() + std::min(log.size(), first + count)};
  }
  std::vector<sim::RegisterAccess> Writes() {
    std::vector<sim::RegisterAccess> writes;
    for (const sim::RegisterAccess& access : regs_->Log())
      if (access.write) writes.push_back(access);
    return writes;
  }
  std::vector<uint32_t> WritesTo(uint32_t offset) {
    std::vector<uint32_t> values;
    for (const sim::RegisterAccess& access : regs_->Log())
      if (access.write && access.offset == offset) values.push_back(uint32_t(access.value));
    return values;
  }
  int Reads(uint32_t offset) {
    int reads = 0;
    for (const sim::RegisterAccess& access : regs_->Log())
      if (!access.write && access.offset == offset) ++reads;
    return reads;
  }
  // Offsets read, in order.
  std::vector<uint32_t> ReadOffsets() {
    std::vector<uint32_t> offsets;
    for (const sim::RegisterAccess& access : regs_->Log())
      if (!access.write) offsets.push_back(uint32_t(access.offset));
    return offsets;
  }
  void ClearAccesses() {
    regs_->ClearLog();
    hwqtest::ClearDebugLines();
    hwqtest::Driver().ClearRequests();
    spi.ClearCommands();
    phy.ClearWrites();
  }
  static uint64_t NowUs() { return sim::Clock::Current().NowMicroseconds(); }
  // The driver delays of a millisecond or more, in milliseconds.
  static std::vector<uint32_t> MillisecondDelays() {
    std::vector<uint32_t> delays;
    for (uint32_t us : hwqtest::Driver().DelaysUs())
      if (us >= 1000) delays.push_back(us / 1000);
    return delays;
  }

  // The bytes of the host-interface data area.
  std::vector<uint8_t> HostData(uint32_t bytes) { return AreaBytes(*regs_, bytes); }

 private:
  static HWQ_STATUS ReadSlot(HWQ_ADAPTER_HANDLE, uint32_t offset, uint32_t* value) {
    *value = static_cast<uint32_t>(current_->regs_->Read(offset, 4));
    return HWQ_SUCCESS;
  }
  static HWQ_STATUS WriteSlot(HWQ_ADAPTER_HANDLE, uint32_t offset, uint32_t value) {
    current_->regs_->Write(offset, 4, value);
    return HWQ_SUCCESS;
  }
  static TengeRig& Rig() { return *current_; }

  static sim::RegisterDef Row(const std::string& name, uint32_t offset) {
    sim::RegisterDef def;
    def.name = name;
    def.offset = offset;
    return def;
  }

  void Declare() {
    std::vector<sim::RegisterDef> rows;

    // Device control: the link and device resets clear themselves after two polls.
    sim::RegisterDef ctrl = Row("CTRL", reg::kCtrl);
    ctrl.command_mask = 0x04000008;
    ctrl.complete_after_polls = 2;
    rows.push_back(ctrl);

    // EEPROM control: SPI lines, request/grant, fixed fields, flash update.
    sim::RegisterDef control = Row("EEC", reg::kEec);
    control.reset = eec::kSelectN | eec::kPresent | 2u << eec::kSizeShift | eec::kFlashDone;
    control.write_mask = ~uint64_t{eec::kDataOut | eec::kGrant | eec::kPresent | eec::kAddress16 |
                                   0xFu << eec::kSizeShift | eec::kFlashDone} &
                         0xFFFFFFFF;
    control.on_write = [](sim::RegisterFile& file, uint64_t old_value, uint64_t value) {
      TengeRig& rig = Rig();
      rig.spi.Drive((value & eec::kSelectN) != 0, (value & eec::kClock) != 0,
                    (value & eec::kDataIn) != 0);
      if ((value & eec::kFlashUpdate) != 0 && (old_value & eec::kFlashUpdate) == 0) {
        file.Poke(reg::kEec, value & ~uint64_t{eec::kFlashDone});
        rig.flash_left_ = rig.flash_update_reads;
      }
      if ((value & eec::kRequest) != 0 && (old_value & eec::kRequest) == 0)
        rig.grant_left_ = rig.grant_after_reads;
    };
    control.on_read = [](sim::RegisterFile& file, uint64_t stored) {
      TengeRig& rig = Rig();
      uint64_t value = stored & ~uint64_t{eec::kDataOut | eec::kGrant};
      if (rig.spi.DataOut()) value |= eec::kDataOut;
      if ((stored & eec::kRequest) != 0 && !rig.grant_withheld) {
        if (rig.grant_left_ == 0)
          value |= eec::kGrant;
        else
          --rig.grant_left_;
      }
      if ((stored & eec::kFlashUpdate) != 0 && !rig.flash_update_stuck) {
        if (rig.flash_left_ > 0) --rig.flash_left_;
        if (rig.flash_left_ == 0) {
          const uint64_t done = (stored & ~uint64_t{eec::kFlashUpdate}) | eec::kFlashDone;
          file.Poke(reg::kEec, done);
          value = (value & ~uint64_t{eec::kFlashUpdate}) | eec::kFlashDone;
          ++rig.flash_commits;
        }
      }
      return value;
    };
    rows.push_back(control);

    // EEPROM read register: (word << 2) | start; done after two polls with the word in 16-31.
    sim::RegisterDef eerd = Row("EERD", reg::kEerd);
    eerd.command_mask = 0x1;
    eerd.done_mask = 0x2;
    eerd.complete_after_polls = 2;
    eerd.on_write = [](sim::RegisterFile& file, uint64_t, uint64_t value) {
      const uint32_t word = static_cast<uint32_t>(value >> 2) & 0x3FFF;
      file.SetFault(reg::kEerd, word >= Rig().eerd_stuck_from ? sim::RegisterFault::kNeverDone
                                                              : sim::RegisterFault::kNone);
    };
    eerd.on_complete = [](sim::RegisterFile& file, uint64_t command) {
      const uint32_t word = static_cast<uint32_t>(command >> 2) & 0x3FFF;
      const std::vector<uint16_t>& words = Rig().image;
      const uint32_t data = word < words.size() ? words[word] : 0xFFFF;
      file.Poke(reg::kEerd, data << 16 | (command & 0xFFFC));
    };
    rows.push_back(eerd);

    // EEPROM write register: (word << 2) | (value << 16) | start; done (idle) after two polls.
    sim::RegisterDef eewr = Row("EEWR", reg::kEewr);
    eewr.reset = 0x2;
    eewr.command_mask = 0x1;
    eewr.done_mask = 0x2;
    eewr.complete_after_polls = 2;
    eewr.on_complete = [](sim::RegisterFile&, uint64_t command) {
      const uint32_t word = static_cast<uint32_t>(command >> 2) & 0x3FFF;
      std::vector<uint16_t>& words = Rig().image;
      if (word < words.size()) words[word] = static_cast<uint16_t>(command >> 16);
    };
    rows.push_back(eewr);

    // Software semaphore register: SMBI taken by a read, SWESMBI set and read back.
    sim::RegisterDef swsm = Row("SWSM", reg::kSwsm);
    swsm.read_own_mask = 0x1;
    swsm.semaphore_mask = 0x2;
    rows.push_back(swsm);

    // Synchronisation register: plain resource bits; on generations with the register semaphore,
    // REGSMP (bit 31) taken by a read that finds it clear and freed by writing it 0.
    sim::RegisterDef sync = Row("SW_FW_SYNC", reg::kSwFwSync);
    sync.on_read = [](sim::RegisterFile& file, uint64_t stored) {
      TengeRig& rig = Rig();
      if (!rig.register_semaphore) return stored;
      if (rig.regsmp_held_) return stored | 0x80000000;
      if ((stored & 0x80000000) == 0) file.Poke(reg::kSwFwSync, stored | 0x80000000);
      return stored;
    };
    rows.push_back(sync);

    // MDIO command: start/busy bit 30, the cycle runs for two polls.
    sim::RegisterDef msca = Row("MSCA", reg::kMsca);
    msca.command_mask = 0x40000000;
    msca.complete_after_polls = 2;
    msca.on_complete = [](sim::RegisterFile& file, uint64_t command) {
      Rig().MdioCycle(file, static_cast<uint32_t>(command));
    };
    rows.push_back(msca);

    // Pin control: the shared I2C bus is granted (pin 1) while requested (pin 0).
    sim::RegisterDef esdp = Row("ESDP", reg::kEsdp);
    esdp.write_mask = 0xFFFFFFFD;
    esdp.on_read = [](sim::RegisterFile&, uint64_t stored) {
      if (Rig().pins_read) return uint64_t{Rig().pins_read(static_cast<uint32_t>(stored))};
      uint64_t value = stored & ~uint64_t{0x2};
      if ((stored & 0x1) != 0 && !Rig().i2c_grant_withheld) value |= 0x2;
      return value;
    };
    esdp.on_write = [](sim::RegisterFile&, uint64_t, uint64_t value) {
      if (Rig().pins_written) Rig().pins_written(static_cast<uint32_t>(value));
    };
    rows.push_back(esdp);

    // I2C control: the lines of the bus, open-drain from the two output bits.
    sim::I2cBitBangBits lines;
    lines.scl_in = 0x1;
    lines.scl_out = 0x2;
    lines.sda_in = 0x4;
    lines.sda_out = 0x8;
    lines.sda_release = 0;
    rows.push_back(sim::I2cBitBangRegister(reg::kI2cCtl, i2c, lines));

    // Host-interface control: enabled; a command (bit 1) is taken by the firmware after two
    // polls, which then sets status valid (bit 2).
    sim::RegisterDef hicr = Row("HICR", reg::kHiControl);
    hicr.reset = 0x1;
    hicr.command_mask = 0x2;
    hicr.done_mask = 0x4;
    hicr.complete_after_polls = 2;
    hicr.on_complete = [](sim::RegisterFile& file, uint64_t) { Rig().RunFirmware(file); };
    rows.push_back(hicr);

    std::string error;
    ASSERT_TRUE(regs_->DeclareTable(rows, &error)) << error;
  }

  void MdioCycle(sim::RegisterFile& file, uint32_t command) {
    const uint32_t port = command >> 21 & 0x1F;
    const uint32_t mmd = command >> 16 & 0x1F;
    const uint32_t operation = command >> 26 & 0x3;
    switch (operation) {
      case 0:
        phy.MdioAddress(port, mmd, static_cast<uint16_t>(command & 0xFFFF));
        break;
      case 1:
        phy.MdioWrite(port, mmd, static_cast<uint16_t>(file.Peek(reg::kMsrwd) & 0xFFFF));
        break;
      case 3: {
        const uint16_t value = phy.MdioRead(port, mmd);
        file.Poke(reg::kMsrwd, uint64_t{value} << 16 | (file.Peek(reg::kMsrwd) & 0xFFFF));
        break;
      }
      default:
        break;
    }
  }

  // The first bytes of the host-interface data area, low byte of each dword first.
  static std::vector<uint8_t> AreaBytes(sim::RegisterFile& file, uint32_t bytes) {
    std::vector<uint8_t> data;
    for (uint32_t i = 0; i < bytes; ++i)
      data.push_back(static_cast<uint8_t>(file.Peek(reg::kHiData + (i & ~3u)) >> (8 * (i % 4))));
    return data;
  }

  void RunFirmware(sim::RegisterFile& file) {
    // The command's length is in its header.
    const uint32_t header = static_cast<uint32_t>(file.Peek(reg::kHiData));
    const std::vector<uint8_t> command = AreaBytes(file, 4 + (header >> 8 & 0xFF));
    host_commands.push_back(command);
    const std::vector<uint8_t> reply = firmware(command);
    for (uint32_t i = 0; i < reply.size(); i += 4) {
      uint32_t dword = 0;
      for (uint32_t b = 0; b < 4 && i + b < reply.size(); ++b)
        dword |= static_cast<uint32_t>(reply[i + b]) << (8 * b);
      file.Poke(reg::kHiData + i, dword);
    }
  }

 public:
  unsigned flash_commits = 0;  // flash updates that completed

 private:
  static inline TengeRig* current_ = nullptr;
  std::unique_ptr<sim::RegisterFile> regs_;
  HWQ_ADAPTER_HANDLE adapter_ = nullptr;
  std::unique_ptr<tarvo_hw> hw_;
  unsigned grant_left_ = 0;
  unsigned flash_left_ = 0;
  bool regsmp_held_ = false;
};

}  // namespace tenge
