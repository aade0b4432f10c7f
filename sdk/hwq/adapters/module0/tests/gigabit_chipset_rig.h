// A chipset-integrated gigabit LAN (MAC types 19-25) as its shared code meets it:
//  - MAC registers in a register file: device control whose reset bits (26 MAC, 31 PHY) clear
//    themselves (the device reset also frees the software flag), MDIC on an MDIO bus, the
//    interconnect window 0x0034, everything else plain storage (EXTCNF_CTRL's software flag
//    therefore reads back as written);
//  - the PHY of the N104 family at MDIO addresses 1 and 2: page select 31 at address 1, pages
//    768 and up at address 1, the page-800 window through registers 17 (address) and 18 (data),
//    and the indirect window 16/17 at address 2 (EMI registers); a silent PHY fails every MDIC
//    transaction;
//  - the platform flash behind the flash window, mapped as device memory in driver access mode:
//    region, status, control, address and data registers with read, program (bits only clear)
//    and sector-erase cycles over a byte array.
// Register numbers and bits are the hardware's, typed here from its documentation.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "../shared/sorvel_api.h"
#include "gigabit_register_rig.h"
#include "sim/hw/blocks/mdio_bus.h"
#include "sim/hw/physmem.h"
#include "sim/machine/machine.h"

namespace chiprig {

namespace reg {
constexpr uint32_t kCtrl = 0x00000;
constexpr uint32_t kStatus = 0x00008;
constexpr uint32_t kHwConfig = 0x0000C;
constexpr uint32_t kEecd = 0x00010;
constexpr uint32_t kCtrlExt = 0x00018;
constexpr uint32_t kMdic = 0x00020;
constexpr uint32_t kInterconnect = 0x00034;
constexpr uint32_t kSwConfig = 0x00028;
constexpr uint32_t kPhyTiming = 0x0003C;
constexpr uint32_t kObffCtrl = 0x000F0;
constexpr uint32_t kObffHighWater = 0x000F4;
constexpr uint32_t kLtr = 0x000F8;
constexpr uint32_t kLedctl = 0x00E00;
constexpr uint32_t kExtcnf = 0x00F00;
constexpr uint32_t kExtcnfSize = 0x00F08;
constexpr uint32_t kPba = 0x01000;
constexpr uint32_t kFwsm = 0x05B54;
}  // namespace reg

// A paged PHY register number: page << 5 | register, register bits above 4 in bits 21 and up.
constexpr uint32_t P(uint32_t page, uint32_t r) {
  return page << 5 | (r & 0x1F) | (r & ~0x1Fu) << 16;
}

class N104Phy : public sim::MdioDevice {
 public:
  std::map<uint32_t, uint16_t> regs;           // by paged number; page 0 registers by their number
  std::map<uint16_t, uint16_t> emi;            // the indirect registers behind 2.16 / 2.17
  std::vector<std::pair<bool, uint32_t>> log;  // (write, paged number), page selects left out
  bool answers = true;
  bool link = true;
  bool emi_window = true;  // 2.16/2.17 lead to the indirect registers
  // Every value written, in order: (paged number, value), EMI registers as kEmi | address; page
  // selects and window addresses left out.
  static constexpr uint32_t kEmi = 0x80000000u;
  std::vector<std::pair<uint32_t, uint16_t>> script;
  std::set<uint32_t> fixed;  // registers that keep their value whatever is written

  void SetId(uint32_t id) {
    regs[2] = static_cast<uint16_t>(id >> 16);
    regs[3] = static_cast<uint16_t>(id);
  }
  std::vector<uint16_t> EmiWrites(uint16_t address) const { return EmiLog(address); }

  bool Answers(unsigned addr) override { return answers && (addr == 1 || addr == 2); }
  uint16_t MdioRead(unsigned addr, unsigned r) override {
    if (emi_window && addr == 2 && r == 17) return emi[emi_address_];
    const uint32_t key = Key(addr, r);
    log.emplace_back(false, key);
    uint16_t value = regs[key];
    if (key == 1) value = link ? (value | 0x0024) : (value & ~0x0024);
    return value;
  }
  void MdioWrite(unsigned addr, unsigned r, uint16_t value) override {
    if (addr == 1 && r == 31) {
      page_ = value >> 5;
      return;
    }
    if (emi_window && addr == 2 && r == 16) {
      emi_address_ = value;
      return;
    }
    if (emi_window && addr == 2 && r == 17) {
      emi[emi_address_] = value;
      emi_log_.emplace_back(emi_address_, value);
      script.emplace_back(kEmi | emi_address_, value);
      return;
    }
    if (addr == 1 && page_ == 800 && r == 17) {
      wakeup_address_ = value;
      return;
    }
    const uint32_t key = Key(addr, r);
    log.emplace_back(true, key);
    script.emplace_back(key, value);
    if (fixed.count(key) != 0) return;
    regs[key] = key == 0 ? static_cast<uint16_t>(value & ~0x8200) : value;
  }
  bool Wrote(uint32_t key) const {
    for (const auto& [write, k] : log)
      if (write && k == key) return true;
    return false;
  }

 private:
  uint32_t Key(unsigned addr, unsigned r) {
    if (r < 16 || addr == 2) return r;
    if (page_ == 800 && r == 18) return P(800, wakeup_address_);
    return P(page_ == 0 ? 768 : page_, r);
  }
  std::vector<uint16_t> EmiLog(uint16_t address) const {
    std::vector<uint16_t> values;
    for (const auto& [a, v] : emi_log_)
      if (a == address) values.push_back(v);
    return values;
  }
  uint32_t page_ = 0;
  uint16_t emi_address_ = 0;
  uint16_t wakeup_address_ = 0;
  std::vector<std::pair<uint16_t, uint16_t>> emi_log_;
};

// The platform flash and its window. Sector numbers are of 4 KB.
class FlashWindow : public sim::MmioHandler {
 public:
  static constexpr uint16_t kDone = 0x0001, kError = 0x0002, kAccessError = 0x0004;
  static constexpr uint16_t kInProgress = 0x0020, kDescriptorValid = 0x4000;

  std::vector<uint8_t> bytes;
  uint32_t region = 0;
  uint16_t erase_code = 1;  // 4 KB sectors
  bool descriptor_valid = true;
  bool stuck_in_progress = false;
  bool never_done = false;  // a started cycle never completes
  int busy_reads = 0;       // status reads that still show a cycle in progress
  // A cycle type (0 read, 2 write, 3 erase) whose every cycle completes with the cycle error.
  int failing_cycle = -1;
  int status_reads = 0;        // reads of the status register's low byte
  uint64_t window_offset = 0;  // where the window starts in the mapped range
  int cycles = 0;
  int erase_cycles = 0;  // erase cycles started, whatever their outcome
  int erases = 0;
  std::vector<uint32_t> erased;                         // sector addresses
  std::vector<std::pair<uint32_t, uint32_t>> programs;  // (address, bytes)

  uint64_t Read(uint64_t offset, unsigned size) override {
    if (offset < window_offset) return 0;
    offset -= window_offset;
    uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i) value |= uint64_t{Byte(offset + i)} << (8 * i);
    return value;
  }
  void Write(uint64_t offset, unsigned size, uint64_t value) override {
    if (offset < window_offset) return;
    offset -= window_offset;
    for (unsigned i = 0; i < size; ++i) {
      const uint64_t at = offset + i;
      const uint8_t b = static_cast<uint8_t>(value >> (8 * i));
      if (at == 4) status_ &= ~(b & 0x07);  // write 1 to clear
      if (at == 5) continue;
      if (at == 6) control_ = (control_ & 0xFF00) | b;
      if (at == 7) control_ = static_cast<uint16_t>((control_ & 0x00FF) | b << 8);
      if (at >= 8 && at < 12) SetByte(&address_, at - 8, b);
      if (at >= 0x10 && at < 0x14) SetByte(&data_, at - 0x10, b);
    }
    if (offset <= 6 && offset + size > 6 && (control_ & 1)) Go();
  }

 private:
  static void SetByte(uint32_t* word, uint64_t index, uint8_t b) {
    *word = (*word & ~(0xFFu << (8 * index))) | static_cast<uint32_t>(b) << (8 * index);
  }
  uint16_t Status() const {
    uint16_t s = static_cast<uint16_t>(status_ | (erase_code & 3) << 3);
    if (descriptor_valid) s |= kDescriptorValid;
    if (stuck_in_progress || busy_reads > 0) s |= kInProgress;
    return s;
  }
  uint8_t Byte(uint64_t at) {
    const uint16_t status = Status();
    switch (at) {
      case 0:
      case 1:
      case 2:
      case 3:
        return static_cast<uint8_t>(region >> (8 * at));
      case 4:
        ++status_reads;
        if (busy_reads > 0) --busy_reads;
        return static_cast<uint8_t>(status);
      case 5:
        return static_cast<uint8_t>(status >> 8);
      case 6:
        return static_cast<uint8_t>(control_);
      case 7:
        return static_cast<uint8_t>(control_ >> 8);
      default:
        break;
    }
    if (at >= 8 && at < 12) return static_cast<uint8_t>(address_ >> (8 * (at - 8)));
    if (at >= 0x10 && at < 0x14) return static_cast<uint8_t>(data_ >> (8 * (at - 0x10)));
    return 0;
  }
  void Go() {
    control_ &= ~1;
    ++cycles;
    const uint32_t count = ((control_ >> 8) & 3) + 1;
    const uint32_t type = (control_ >> 1) & 3;
    if (type == 3) ++erase_cycles;
    if (stuck_in_progress || never_done) return;
    if (static_cast<int>(type) == failing_cycle) {
      status_ |= kDone | kError;
      return;
    }
    const uint32_t address = address_ & 0xFFFFFF;
    bool ok = true;
    if (type == 0) {
      data_ = 0;
      for (uint32_t i = 0; i < count; ++i) {
        if (address + i >= bytes.size())
          ok = false;
        else
          data_ |= static_cast<uint32_t>(bytes[address + i]) << (8 * i);
      }
    } else if (type == 2) {
      programs.emplace_back(address, count);
      for (uint32_t i = 0; i < count; ++i) {
        if (address + i >= bytes.size())
          ok = false;
        else
          bytes[address + i] &= static_cast<uint8_t>(data_ >> (8 * i));
      }
    } else if (type == 3) {
      static const uint32_t kSizes[] = {256, 4096, 8192, 65536};
      const uint32_t size = kSizes[erase_code & 3];
      const uint32_t start = address & ~(size - 1);
      ++erases;
      erased.push_back(start);
      for (uint32_t i = start; i < start + size; ++i) {
        if (i >= bytes.size())
          ok = false;
        else
          bytes[i] = 0xFF;
      }
    } else {
      ok = false;
    }
    status_ |= ok ? kDone : (kDone | kError);
  }
  uint16_t status_ = 0;
  uint16_t control_ = 0;
  uint32_t address_ = 0;
  uint32_t data_ = 0;
};

class ChipRig : public hwqtest::GigabitRegisterRig {
 public:
  static constexpr uint64_t kWindowBase = 0xFE000000;
  static constexpr uint32_t kWindowSize = 0x10000;
  sim::MdioBus mdio;
  N104Phy phy;
  FlashWindow flash;
  std::map<uint32_t, uint16_t> n102;
  void* window = nullptr;
  std::function<void(uint32_t)> ctrl_written;  // every value software writes to CTRL

  void SetUp() override {
    GigabitRegisterRig::SetUp();
    HwqSetDebugMask(SORVEL_DEBUG_ENTRY | SORVEL_DEBUG_MESSAGE);
    mdio.Attach(&phy);
    DeclareRegisters();
    ClearAccesses();
  }
  void TearDown() override {
    Unmap();
    GigabitRegisterRig::TearDown();
  }

  // The flash window mapped as device memory; `offset` is where the window registers start in
  // the mapped range (0xE000 when it is the H125 part of the register space).
  void Map(uint64_t offset = 0) {
    flash.window_offset = offset;
    sim::PhysicalMemory& memory = sim::Machine::Current().Get<sim::PhysicalMemory>();
    ASSERT_TRUE(memory.AddMmio(kWindowBase, kWindowSize, &flash));
    hwqtest::SetDirectAccessMode(false);
    uint32_t length = kWindowSize;
    ASSERT_EQ(HwqMmapAddress(&window, kWindowBase, &length), HWQ_SUCCESS);
  }
  void Unmap() {
    if (window == nullptr) return;
    (void)HwqUnmapAddress(window, kWindowBase, kWindowSize);
    sim::Machine::Current().Get<sim::PhysicalMemory>().RemoveMmio(kWindowBase);
    window = nullptr;
    hwqtest::SetDirectAccessMode(true);
  }

  // A LAN region of `sectors` 4 KB sectors from sector `first`, both banks erased.
  void Region(uint32_t first, uint32_t sectors) {
    flash.region = first | (first + sectors - 1) << 16;
    flash.bytes.assign((first + sectors) * 4096, 0xFF);
  }
  // Byte address of word `word` of bank `bank` with the rig's region (banks of 2048 words).
  uint32_t WordAddress(uint32_t bank, uint32_t word) const {
    return (flash.region & 0x1FFF) * 4096 + bank * 4096 + word * 2;
  }
  uint16_t FlashWord(uint32_t bank, uint32_t word) const {
    const uint32_t a = WordAddress(bank, word);
    return static_cast<uint16_t>(flash.bytes[a] | flash.bytes[a + 1] << 8);
  }
  void SetFlashWord(uint32_t bank, uint32_t word, uint16_t value) {
    const uint32_t a = WordAddress(bank, word);
    flash.bytes[a] = static_cast<uint8_t>(value);
    flash.bytes[a + 1] = static_cast<uint8_t>(value >> 8);
  }
  // A bank image: words 0x00-0x3F summing to 0xBABA, word 0x13 with the valid signature 10b.
  void WriteImage(uint32_t bank, uint16_t seed) {
    uint16_t sum = 0;
    for (uint32_t w = 0; w < 0x3F; ++w) {
      uint16_t value = static_cast<uint16_t>(seed + w);
      if (w == 0x13) value = static_cast<uint16_t>((value & 0x3FFF) | 0x8000);
      SetFlashWord(bank, w, value);
      sum = static_cast<uint16_t>(sum + value);
    }
    SetFlashWord(bank, 0x3F, static_cast<uint16_t>(0xBABA - sum));
    for (uint32_t w = 0x40; w < 2048; ++w) SetFlashWord(bank, w, static_cast<uint16_t>(seed ^ w));
  }

  // The record of a chipset LAN of `type` with the device id given, before set-up.
  void Record(sorvel_mac_type type, uint16_t device_id) {
    hw_->mac.type = type;
    hw_->device_id = device_id;
    hw_->flash_address = window;
  }

 private:
  void DeclareRegisters() {
    sim::RegisterDef ctrl = Register("CTRL", reg::kCtrl);
    ctrl.on_write = [this](sim::RegisterFile& file, uint64_t, uint64_t value) {
      if (ctrl_written) ctrl_written(static_cast<uint32_t>(value));
      if (value & 0x84000000u) file.ClearBits(reg::kCtrl, 0x84000000u);
      if (value & 0x04000000u)
        file.ClearBits(reg::kExtcnf, 0x20);  // the device reset frees the flag
    };
    sim::RegisterDef window = Register("INTERCONNECT", reg::kInterconnect);
    window.on_write = [this](sim::RegisterFile& file, uint64_t, uint64_t value) {
      const uint32_t r = static_cast<uint32_t>(value >> 16) & 0x1F;
      if (value & 0x200000) {
        file.Poke(reg::kInterconnect, (value & ~uint64_t{0xFFFF}) | n102[r]);
      } else {
        n102[r] = static_cast<uint16_t>(value);
      }
    };
    // A silent PHY leaves every MDIC transaction with its error bit (30).
    sim::RegisterDef mdic = sim::MdicRegister(reg::kMdic, mdio, 1);
    auto complete = mdic.on_complete;
    mdic.on_complete = [this, complete](sim::RegisterFile& file, uint64_t command) {
      complete(file, command);
      if (!phy.answers) file.Poke(reg::kMdic, file.Peek(reg::kMdic) | 0x40000000u);
    };
    Declare({ctrl, mdic, window});
  }
};

}  // namespace chiprig
