// An older-generation gigabit MAC (MAC types 1 to 18) as its shared code meets it: a register
// file behind the adapter's MAC register slots, with the hardware these families drive:
//  - device control with its self-clearing reset bit and, on the software pins, a PHY reached
//    by bit-banged clause-22 frames (MDIO data bit 20, MDC bit 21, their directions bits 24 and
//    25), whose frames the rig decodes;
//  - a serial EEPROM (Microwire or SPI) on the EEPROM control lines, EERD reads and EEWR writes
//    over its words, and the flash-commit bit 19 that clears after a number of reads (or never);
//  - a PHY on the MDIO bus behind MDIC, paged as the family's PHY is (none, the P101 page
//    register 0x1F holding the whole register number, or the P105 page registers 22 and 29),
//    with self-clearing reset and restart bits, link status and an optional stuck page select;
//  - the software semaphore, the MAC-PHY interconnect window 0x0034;
//  - an I/O-port window at 0xE000, whose writes the driver stand-in records.
// The register numbers and bits are the hardware's, typed here, not taken from the product.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "../shared/sorvel_api.h"
#include "../shared/sorvel_g1xx_families.h"
#include "gigabit_nvm_rig.h"
#include "gigabit_register_rig.h"
#include "sim/hw/blocks/mdio_bus.h"
#include "sim/hw/blocks/mii_phy.h"
#include "sim/hw/blocks/nvm_access.h"

namespace gbgen {

namespace reg {
constexpr uint32_t kCtrl = 0x00000;
constexpr uint32_t kStatus = 0x00008;
constexpr uint32_t kEecd = 0x00010;
constexpr uint32_t kEerd = 0x00014;
constexpr uint32_t kCtrlExt = 0x00018;
constexpr uint32_t kMdic = 0x00020;
constexpr uint32_t kSerdesCtl = 0x00024;
constexpr uint32_t kInterconnect = 0x00034;
constexpr uint32_t kVet = 0x00038;
constexpr uint32_t kIcr = 0x000C0;
constexpr uint32_t kImc = 0x000D8;
constexpr uint32_t kRctl = 0x00100;
constexpr uint32_t kTxcw = 0x00178;
constexpr uint32_t kRxcw = 0x00180;
constexpr uint32_t kTctl = 0x00400;
constexpr uint32_t kTipg = 0x00410;
constexpr uint32_t kLedctl = 0x00E00;
constexpr uint32_t kExtcnf = 0x00F00;
constexpr uint32_t kPba = 0x01000;
constexpr uint32_t kEepromMngCtrl = 0x01010;
constexpr uint32_t kEewr = 0x0102C;
constexpr uint32_t kTxdctl = 0x03828;
constexpr uint32_t kManc = 0x05820;
constexpr uint32_t kSwsm = 0x05B50;
constexpr uint32_t kFwsm = 0x05B54;
constexpr uint32_t kSwsm2 = 0x05B58;
constexpr uint32_t kSwFwSync = 0x05B5C;
}  // namespace reg

constexpr uint32_t kIoBase = 0xE000;
constexpr uint32_t kReset = 0x04000000;
constexpr uint32_t kEecdAutoReadDone = 0x200;
constexpr uint32_t kEecdFlashCommit = 0x80000;

// One clause-22 frame decoded from the bit-banged lines.
struct Frame {
  bool write;
  uint32_t addr;
  uint32_t reg;
  uint16_t data;  // written, or answered
  bool operator==(const Frame&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Frame& f) {
  return out << (f.write ? "W " : "R ") << f.addr << "." << f.reg << "=0x" << std::hex << f.data
             << std::dec;
}

// One PHY register access as the PHY saw it: its paged number (page << 5 | register) and value.
struct PhyAccess {
  bool write;
  uint32_t reg;
  uint16_t value;
  bool operator==(const PhyAccess&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const PhyAccess& a) {
  return out << (a.write ? "W " : "R ") << "0x" << std::hex << a.reg << "=0x" << a.value
             << std::dec;
}
inline PhyAccess R(uint32_t reg, uint16_t value) {
  return {false, reg, value};
}
inline PhyAccess W(uint32_t reg, uint16_t value) {
  return {true, reg, value};
}

// A PHY at one MDIO address with the page scheme of its kind.
class RigPhy : public sim::MdioDevice {
 public:
  enum class Paging { kNone, kP101, kP105 };
  Paging paging = Paging::kNone;
  unsigned address = 1;
  bool link = true;
  bool stuck_page = false;            // page selects are ignored (read back as the old page)
  std::map<uint32_t, uint16_t> regs;  // by paged number
  std::vector<PhyAccess> log;         // page-select accesses are not logged

  void SetId(uint32_t id) {
    regs[2] = static_cast<uint16_t>(id >> 16);
    regs[3] = static_cast<uint16_t>(id);
  }
  std::vector<PhyAccess> Writes() const {
    std::vector<PhyAccess> writes;
    for (const PhyAccess& a : log)
      if (a.write) writes.push_back(a);
    return writes;
  }

  bool Answers(unsigned addr) override { return addr == address; }
  uint16_t MdioRead(unsigned, unsigned reg) override {
    if (IsPageSelect(reg)) return Page(reg);
    const uint32_t key = Key(reg);
    uint16_t value = regs[key];
    if (key == 1) {
      value = link ? static_cast<uint16_t>(value | 0x0024) : static_cast<uint16_t>(value & ~0x0024);
    }
    log.push_back({false, key, value});
    return value;
  }
  void MdioWrite(unsigned, unsigned reg, uint16_t value) override {
    if (IsPageSelect(reg)) {
      if (!stuck_page) page_[reg] = value;
      return;
    }
    const uint32_t key = Key(reg);
    log.push_back({true, key, value});
    // Reset and restart-autonegotiation complete at once.
    regs[key] = key == 0 ? static_cast<uint16_t>(value & ~0x8200) : value;
  }
  uint16_t Page(unsigned reg) { return page_[reg]; }

 private:
  bool IsPageSelect(unsigned reg) const {
    if (paging == Paging::kP101) return reg == 0x1F;
    if (paging == Paging::kP105) return reg == 22 || reg == 29;
    return false;
  }
  uint32_t Key(unsigned reg) {
    if (paging == Paging::kP101) return reg < 0x10 ? reg : (page_[0x1F] & ~0x1Fu) | reg;
    if (paging == Paging::kP105) {
      const uint16_t page = (reg == 30 || reg == 31) ? page_[29] : page_[22];
      return static_cast<uint32_t>(page) << 5 | reg;
    }
    return reg;
  }
  std::map<unsigned, uint16_t> page_;
};

// The bit-banged management lines of device control.
class MdioBitBang {
 public:
  static constexpr uint32_t kData = 1u << 20, kClock = 1u << 21, kDataOut = 1u << 24;
  static constexpr uint32_t kClockOut = 1u << 25;
  sim::MdioDevice* phy = nullptr;
  std::vector<Frame> frames;
  std::vector<bool> out_bits;  // every bit software clocked out
  int clock_edges = 0;

  void Written(uint32_t ctrl) {
    const bool clock = (ctrl & kClock) != 0;
    const bool rising = clock && !clock_ && (ctrl & kClockOut);
    clock_ = clock;
    if (!rising) return;
    ++clock_edges;
    if (ctrl & kDataOut) {
      out_bits.push_back((ctrl & kData) != 0);
      Bit((ctrl & kData) != 0);
    } else if (state_ == State::kReadData) {
      if (++edges_in_ >= 18) state_ = State::kIdle;
    }
  }
  // The data line as software reads it: driven by the PHY during a read's data bits.
  uint32_t Read(uint32_t stored) const {
    if ((stored & kDataOut) || state_ != State::kReadData || edges_in_ < 2 || edges_in_ > 17) {
      return stored;
    }
    const bool bit = ((read_value_ >> (15 - (edges_in_ - 2))) & 1) != 0;
    return bit ? stored | kData : stored & ~kData;
  }

 private:
  enum class State { kIdle, kStart, kHeader, kWriteData, kReadData };
  void Bit(bool bit) {
    switch (state_) {
      case State::kIdle:
      case State::kReadData:
        state_ = State::kIdle;
        if (bit) {
          ++ones_;
        } else {
          state_ = ones_ >= 32 ? State::kStart : State::kIdle;
          ones_ = 0;
        }
        break;
      case State::kStart:
        state_ = bit ? State::kHeader : State::kIdle;
        bits_ = 0;
        count_ = 0;
        break;
      case State::kHeader:
        bits_ = bits_ << 1 | (bit ? 1 : 0);
        if (++count_ == 12) {
          op_ = bits_ >> 10;
          addr_ = (bits_ >> 5) & 31;
          reg_ = bits_ & 31;
          bits_ = 0;
          count_ = 0;
          if (op_ == 2) {
            read_value_ =
                phy != nullptr && phy->Answers(addr_) ? phy->MdioRead(addr_, reg_) : 0xFFFF;
            frames.push_back({false, addr_, reg_, read_value_});
            edges_in_ = 0;
            state_ = State::kReadData;
          } else {
            state_ = State::kWriteData;
          }
        }
        break;
      case State::kWriteData:
        bits_ = bits_ << 1 | (bit ? 1 : 0);
        if (++count_ == 18) {
          const uint16_t data = static_cast<uint16_t>(bits_);
          if ((bits_ >> 16) == 2 && op_ == 1) {
            if (phy != nullptr && phy->Answers(addr_)) phy->MdioWrite(addr_, reg_, data);
            frames.push_back({true, addr_, reg_, data});
          }
          state_ = State::kIdle;
        }
        break;
    }
  }
  State state_ = State::kIdle;
  bool clock_ = false;
  int ones_ = 0;
  uint32_t bits_ = 0;
  int count_ = 0;
  uint32_t op_ = 0, addr_ = 0, reg_ = 0;
  uint16_t read_value_ = 0;
  int edges_in_ = 0;
};

class GenRig : public hwqtest::GigabitRegisterRig {
 public:
  gbnvm::EepromOnLines eeprom;
  sim::NvmAccess nvm_access;
  sim::MdioBus mdio;
  RigPhy phy;
  MdioBitBang bitbang;
  std::map<uint32_t, uint16_t> n102;                // interconnect registers
  std::vector<std::pair<bool, uint32_t>> n102_log;  // (write, register)
  int flash_commit_reads = 3;  // EECD reads until a commit ends; negative: never
  int flash_commits = 0;
  int mac_resets = 0;
  uint64_t mark_us_ = 0;
  int commit_left_ = -1;

  void SetUp() override {
    GigabitRegisterRig::SetUp();
    HwqSetDebugMask(SORVEL_DEBUG_ENTRY | SORVEL_DEBUG_MESSAGE);
    adapter_->IoPortBase = kIoBase;
    eeprom.words.assign(64, 0);
    phy.SetId(0);
    mdio.Attach(&phy);
    bitbang.phy = &phy;
    DeclareRegisters();
    hw_->bus.pci_cmd_word = 0;
    ClearAll();
  }

  // A Microwire EEPROM of `words` words (6 or 8 address bits), or an SPI one.
  void UseMicrowire(uint16_t words) {
    eeprom.words.assign(words, 0);
    eeprom.Microwire(words > 64 ? 8 : 6);
    Poke(reg::kEecd, 0);
  }
  void UseSpi(uint16_t words, unsigned address_bits) {
    eeprom.words.assign(words, 0);
    eeprom.Spi(address_bits, address_bits == 16 ? 32 : 8);
  }
  // Makes words 0x00-0x3F sum to 0xBABA.
  void Seal() {
    uint16_t sum = 0;
    for (int i = 0; i < 0x3F; ++i) sum = static_cast<uint16_t>(sum + eeprom.words[i]);
    eeprom.words[0x3F] = static_cast<uint16_t>(0xBABA - sum);
  }

  // Runs the set-up of a device with every parameter operation.
  int32_t SetUpDevice(uint16_t device_id, uint8_t revision = 0) {
    hw_->device_id = device_id;
    hw_->revision_id = revision;
    hw_->hw_addr = regs_.get();
    return sorvel_setup_init_funcs(hw_.get(), true);
  }

  void ClearAll() {
    ClearAccesses();
    phy.log.clear();
    bitbang.frames.clear();
    bitbang.out_bits.clear();
    eeprom.ClearCommands();
    n102_log.clear();
    mdio.ClearLog();
    mark_us_ = NowUs();
  }
  static auto PortWrites() { return hwqtest::Driver().PortWrites(); }
  // Machine time since the last ClearAll.
  uint64_t ElapsedUs() const { return NowUs() - mark_us_; }
  // The accesses to one register, in order.
  std::vector<sim::RegisterAccess> AccessesTo(uint32_t offset) {
    std::vector<sim::RegisterAccess> picked;
    for (const sim::RegisterAccess& a : Log())
      if (a.offset == offset) picked.push_back(a);
    return picked;
  }
  // The writes to a set of registers, as (offset, value), in order.
  std::vector<std::pair<uint32_t, uint32_t>> WritesAmong(const std::vector<uint32_t>& offsets) {
    std::vector<std::pair<uint32_t, uint32_t>> picked;
    for (const sim::RegisterAccess& a : Log()) {
      if (!a.write) continue;
      for (uint32_t o : offsets)
        if (a.offset == o) picked.emplace_back(o, static_cast<uint32_t>(a.value));
    }
    return picked;
  }

 private:
  void DeclareRegisters() {
    sim::RegisterDef ctrl = Register("CTRL", reg::kCtrl);
    ctrl.on_write = [this](sim::RegisterFile& file, uint64_t, uint64_t value) {
      bitbang.Written(static_cast<uint32_t>(value));
      if (value & kReset) {
        ++mac_resets;
        file.ClearBits(reg::kCtrl, kReset);
      }
    };
    ctrl.on_read = [this](sim::RegisterFile&, uint64_t stored) {
      return uint64_t{bitbang.Read(static_cast<uint32_t>(stored))};
    };

    nvm_access.read = [this](uint32_t word) {
      return word < eeprom.words.size() ? eeprom.words[word] : uint16_t{0xFFFF};
    };
    nvm_access.lines = [this](uint32_t eecd) { eeprom.Lines(eecd); };
    nvm_access.data_out = [this] { return eeprom.DataOut(); };
    sim::RegisterDef eecd = sim::EecdRegister(reg::kEecd, nvm_access, 0);
    eecd.write_mask |= kEecdFlashCommit;  // these parts commit their shadow RAM with bit 19
    auto eecd_read = eecd.on_read;
    eecd.on_read = [this, eecd_read](sim::RegisterFile& file, uint64_t stored) {
      // A flash commit runs for a number of reads.
      if ((stored & kEecdFlashCommit) && flash_commit_reads >= 0) {
        if (commit_left_ < 0) commit_left_ = flash_commit_reads;
        if (commit_left_-- == 0) {
          file.ClearBits(reg::kEecd, kEecdFlashCommit);
          stored &= ~uint64_t{kEecdFlashCommit};
          ++flash_commits;
          commit_left_ = -1;
        }
      }
      return eecd_read(file, stored);
    };

    sim::RegisterDef eewr = Register("EEWR", reg::kEewr);
    eewr.reset = 0x2;
    eewr.command_mask = 0x1;
    eewr.done_mask = 0x2;
    eewr.complete_after_polls = 1;
    eewr.on_complete = [this](sim::RegisterFile&, uint64_t command) {
      const uint32_t word = static_cast<uint32_t>(command >> 2) & 0x3FFF;
      if (word < eeprom.words.size()) eeprom.words[word] = static_cast<uint16_t>(command >> 16);
    };

    sim::RegisterDef window = Register("INTERCONNECT", reg::kInterconnect);
    window.on_write = [this](sim::RegisterFile& file, uint64_t, uint64_t value) {
      const uint32_t r = static_cast<uint32_t>(value >> 16) & 0x1F;
      const bool read = (value & 0x200000) != 0;
      n102_log.emplace_back(!read, r);
      if (read) {
        file.Poke(reg::kInterconnect, (value & ~uint64_t{0xFFFF}) | n102[r]);
      } else {
        n102[r] = static_cast<uint16_t>(value);
      }
    };

    Declare({ctrl, eecd, sim::EerdRegister(reg::kEerd, nvm_access, 2),
             sim::MdicRegister(reg::kMdic, mdio, 2), eewr, window, SoftwareSemaphore()});
  }
};

}  // namespace gbgen
