// A server-class gigabit MAC (MAC types 26 to 32) as its shared code meets it: a register file
// behind the adapter's MAC register slots with the hardware the family drives:
//  - the software semaphore (SMBI read-to-own, SWESMBI write-to-own, firmware can hold either)
//    and SW_FW_SYNC, whose firmware half a test sets;
//  - an NVM image read through EERD, written through the shadow-RAM write register, with EEPROM
//    control's size field, request/grant, auto-read done and flash update;
//  - PHYs behind MDIC by MDIO address, with page register 22, and SGMII PHY registers and SFP
//    module bytes behind I2CCMD;
//  - an I2C slave (a thermal chip at 0xF8) on the bit-banged lines of the I2C parameter
//    register;
//  - the iNVM double words.
// The register numbers and bits are the hardware's, typed here, not taken from the product.
#pragma once
#include <cstdint>
#include <map>
#include <ostream>
#include <tuple>
#include <vector>

#include "gigabit_register_rig.h"

namespace gbserver {

// ---- Registers and bits ------------------------------------------------------------------------
namespace reg {
constexpr uint32_t kCtrl = 0x00000;
constexpr uint32_t kStatus = 0x00008;
constexpr uint32_t kEecd = 0x00010;
constexpr uint32_t kEerd = 0x00014;
constexpr uint32_t kCtrlExt = 0x00018;
constexpr uint32_t kMdic = 0x00020;
constexpr uint32_t kSerdesCtrl = 0x00024;
constexpr uint32_t kIcr = 0x000C0;
constexpr uint32_t kImc = 0x000D8;
constexpr uint32_t kRctl = 0x00100;
constexpr uint32_t kTctl = 0x00400;
constexpr uint32_t kTxCtrlExtended = 0x00404;
constexpr uint32_t kMdicnfg = 0x00E04;
constexpr uint32_t kPhyPowerMgmt = 0x00E14;
constexpr uint32_t kEeeEnable = 0x00E30;
constexpr uint32_t kEeeSetup = 0x00E34;
constexpr uint32_t kEeeAdvertise = 0x00E38;
constexpr uint32_t kEepromMngCtrl = 0x01010;
constexpr uint32_t kI2ccmd = 0x01028;
constexpr uint32_t kI2cParams = 0x0102C;
constexpr uint32_t kPcsConfig = 0x04200;
constexpr uint32_t kPcsLctl = 0x04208;
constexpr uint32_t kPcsLstat = 0x0420C;
constexpr uint32_t kPcsAnadv = 0x04218;
constexpr uint32_t kVfta = 0x05600;
constexpr uint32_t kRecoveryCtrl = 0x05800;
constexpr uint32_t kManc = 0x05820;
constexpr uint32_t kGcr = 0x05B00;
constexpr uint32_t kSwsm = 0x05B50;
constexpr uint32_t kFwsm = 0x05B54;
constexpr uint32_t kSwFwSync = 0x05B5C;
constexpr uint32_t kThermalTemp = 0x08100;
constexpr uint32_t kThermalHigh = 0x08104;
constexpr uint32_t kThermalLow = 0x0810C;
constexpr uint32_t kShadowWrite = 0x12018;
constexpr uint32_t kAutoload = 0x12024;
constexpr uint32_t kInvm = 0x12120;
}  // namespace reg

namespace bit {
constexpr uint32_t kEecdReq = 0x40;
constexpr uint32_t kEecdGnt = 0x80;
constexpr uint32_t kEecdPresent = 0x100;
constexpr uint32_t kEecdAutoRead = 0x200;
constexpr uint32_t kEecdSizeShift = 11;
constexpr uint32_t kEecdFlashPresent = 0x80000;
constexpr uint32_t kEecdFlashUpdate = 0x800000;
constexpr uint32_t kEecdFlashDone = 0x4000000;
constexpr uint32_t kSmbi = 0x1;
constexpr uint32_t kSwesmbi = 0x2;
constexpr uint32_t kMdicRead = 0x08000000;
constexpr uint32_t kMdicWrite = 0x04000000;
constexpr uint32_t kMdicReady = 0x10000000;
constexpr uint32_t kMdicError = 0x40000000;
constexpr uint32_t kI2ccmdRead = 0x08000000;
constexpr uint32_t kI2ccmdReady = 0x20000000;
constexpr uint32_t kI2ccmdError = 0x80000000;
constexpr uint32_t kSclOut = 0x200;
constexpr uint32_t kSdaOut = 0x400;
constexpr uint32_t kSdaRelease = 0x800;
constexpr uint32_t kSdaIn = 0x1000;
constexpr uint32_t kSclIn = 0x4000;
constexpr uint32_t kLinkModeShift = 22;
}  // namespace bit

// One MII management transaction as the PHY saw it: page is that of the PHY at the time.
struct Mii {
  bool write;
  uint32_t addr;
  uint32_t reg;
  uint16_t data;
  bool operator==(const Mii&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Mii& mii) {
  return out << (mii.write ? "W " : "R ") << mii.addr << "." << mii.reg << "=0x" << std::hex
             << mii.data << std::dec;
}
inline Mii MiiR(uint32_t reg, uint32_t addr = 1) {
  return {false, addr, reg, 0};
}
inline Mii MiiW(uint32_t reg, uint16_t data, uint32_t addr = 1) {
  return {true, addr, reg, data};
}

// A device on the bit-banged I2C bus: register pointer, then register bytes.
class I2cSlave {
 public:
  uint8_t address = 0xF8;  // 8-bit form: the first byte of a write
  bool present = true;     // false: never acknowledges its address
  bool hold_scl_low = false;
  bool hold_sda_low = false;
  std::map<uint8_t, uint8_t> regs;
  std::vector<std::pair<uint8_t, uint8_t>> writes;  // register, value
  std::vector<uint8_t> reads;                       // registers sent to the master
  int starts = 0;
  int stops = 0;

  bool Scl(uint32_t params) const { return (params & bit::kSclOut) != 0 && !hold_scl_low; }
  bool Sda(uint32_t params) const {
    const bool master = (params & bit::kSdaRelease) != 0 || (params & bit::kSdaOut) != 0;
    return master && sda_out_ && !hold_sda_low;
  }

  // The lines after a write of the parameter register. SCL follows its output level: the
  // master's SCL-release bit changes nothing here.
  void Lines(uint32_t old_params, uint32_t new_params) {
    const bool scl0 = Scl(old_params), scl1 = Scl(new_params);
    const bool sda0 = Sda(old_params), sda1 = Sda(new_params);
    if (scl0 && scl1 && sda0 != sda1) {
      sda1 ? Stop() : Start();
    } else if (!scl0 && scl1) {
      Rise(sda1);
    } else if (scl0 && !scl1) {
      Fall();
    }
  }

 private:
  enum class State { kIdle, kReceive, kAckOut, kSend, kAckIn };

  void Start() {
    ++starts;
    state_ = State::kReceive;
    addressed_ = false;
    bits_ = 0;
    shift_ = 0;
    sda_out_ = true;
  }
  void Stop() {
    ++stops;
    state_ = State::kIdle;
    sda_out_ = true;
  }
  void Rise(bool sda) {
    if (state_ == State::kReceive) {
      shift_ = static_cast<uint8_t>((shift_ << 1) | (sda ? 1 : 0));
      ++bits_;
    } else if (state_ == State::kSend) {
      ++bits_;
    } else if (state_ == State::kAckIn) {
      master_acked_ = !sda;
    }
  }
  void Fall() {
    switch (state_) {
      case State::kReceive:
        if (bits_ == 8) Received();
        break;
      case State::kAckOut:
        sda_out_ = true;
        if (reading_) {
          state_ = State::kSend;
          bits_ = 0;
          out_ = regs[pointer_];
          reads.push_back(pointer_);
          sda_out_ = (out_ & 0x80) != 0;
        } else {
          state_ = State::kReceive;
          bits_ = 0;
          shift_ = 0;
        }
        break;
      case State::kSend:
        if (bits_ < 8) {
          sda_out_ = ((out_ >> (7 - bits_)) & 1) != 0;
        } else {
          sda_out_ = true;
          state_ = State::kAckIn;
        }
        break;
      case State::kAckIn:
        if (master_acked_) {
          ++pointer_;
          state_ = State::kAckOut;  // the next byte goes out at the next fall
          reading_ = true;
          Fall();
        } else {
          state_ = State::kIdle;
        }
        break;
      case State::kIdle:
        break;
    }
  }
  // A whole byte from the master, at the fall after its eighth bit.
  void Received() {
    const uint8_t byte = shift_;
    if (!addressed_) {
      if (!present || (byte & 0xFE) != address) {
        state_ = State::kIdle;
        return;
      }
      addressed_ = true;
      reading_ = (byte & 1) != 0;
      pointer_set_ = false;
    } else if (!pointer_set_) {
      pointer_ = byte;
      pointer_set_ = true;
    } else {
      regs[pointer_] = byte;
      writes.push_back({pointer_, byte});
      ++pointer_;
    }
    state_ = State::kAckOut;
    sda_out_ = false;
  }

  State state_ = State::kIdle;
  bool sda_out_ = true;  // released
  bool addressed_ = false;
  bool reading_ = false;
  bool pointer_set_ = false;
  bool master_acked_ = false;
  uint8_t pointer_ = 0;
  uint8_t shift_ = 0;
  uint8_t out_ = 0;
  int bits_ = 0;
};

class ServerRig : public hwqtest::GigabitRegisterRig {
 public:
  static constexpr uint16_t kNvmWords = 512;  // size field 3

  void SetUp() override {
    GigabitRegisterRig::SetUp();
    nvm.assign(kNvmWords, 0);
    DeclareRegisters();
    // The shared code's traces and messages only.
    HwqSetDebugMask(0x00010000 | 0x00000040);
    hw_->mac.type = sorvel_g129;
    hw_->nvm.word_size = kNvmWords;
    // The MAC's own PHY at address 1.
    SetPhyId(1, 0x01410EA0);
    ClearAccesses();
    start_us_ = NowUs();
  }

  // Runs the set-up of the shared code for a device, with every parameter operation.
  int32_t SetUpDevice(uint16_t device_id, uint16_t func = 0) {
    hw_->device_id = device_id;
    regs_->Poke(reg::kStatus, static_cast<uint32_t>(func) << 2);
    return sorvel_setup_init_funcs(hw_.get(), true);
  }
  void SetLinkMode(uint32_t mode) {
    regs_->Poke(reg::kCtrlExt,
                (Peek(reg::kCtrlExt) & ~(3u << bit::kLinkModeShift)) | mode << bit::kLinkModeShift);
  }

  uint64_t ElapsedUs() const { return NowUs() - start_us_; }
  void RestartClock() { start_us_ = NowUs(); }

  // ---- NVM ------------------------------------------------------------------------------------
  std::vector<uint16_t> nvm;
  bool grant_refused = false;  // EEPROM request never granted
  int flash_updates = 0;
  bool flash_update_hangs = false;  // the done bit never comes back after a start

  // Makes words `first`..`first + 0x3F` sum to 0xBABA through the last of them.
  void SealBlock(uint16_t first) {
    uint16_t sum = 0;
    for (uint16_t i = 0; i < 0x3F; ++i) sum = static_cast<uint16_t>(sum + nvm[first + i]);
    nvm[first + 0x3F] = static_cast<uint16_t>(0xBABA - sum);
  }
  uint16_t BlockSum(uint16_t first) const {
    uint16_t sum = 0;
    for (uint16_t i = 0; i < 0x40; ++i) sum = static_cast<uint16_t>(sum + nvm[first + i]);
    return sum;
  }

  // ---- iNVM -----------------------------------------------------------------------------------
  void SetInvm(uint32_t index, uint32_t value) { regs_->Poke(reg::kInvm + 4 * index, value); }
  static uint32_t InvmWordRecord(uint32_t word, uint16_t value) {
    return (static_cast<uint32_t>(value) << 16) | (word << 9) | 1;
  }

  // ---- PHYs behind MDIC -------------------------------------------------------------------------
  std::map<std::tuple<uint32_t, uint32_t, uint32_t>, uint16_t> phy;  // (addr, page, reg)
  std::map<uint32_t, uint16_t> phy_page;                             // by address
  std::vector<Mii> mii;
  static constexpr uint32_t kPageRegister = 22;
  // MMD registers by (device, register), reached through registers 13 (control: function in
  // bits 14-15, device in bits 0-4) and 14 (address, or data).
  std::map<std::pair<uint32_t, uint32_t>, uint16_t> mmd;
  static constexpr uint32_t kMmdControl = 13;
  static constexpr uint32_t kMmdData = 14;

  uint16_t& Phy(uint32_t addr, uint32_t reg, uint32_t page = 0) { return phy[{addr, page, reg}]; }
  void SetPhyId(uint32_t addr, uint32_t id) {
    Phy(addr, 2) = static_cast<uint16_t>(id >> 16);
    Phy(addr, 3) = static_cast<uint16_t>(id);
  }
  std::vector<Mii> MiiWrites() const {
    std::vector<Mii> writes;
    for (const Mii& m : mii)
      if (m.write) writes.push_back(m);
    return writes;
  }

  // ---- I2CCMD: SGMII PHY registers (addresses 1-7) and SFP module bytes (address 0) ------------
  std::map<std::pair<uint32_t, uint32_t>, uint16_t> sgmii_phy;
  std::map<uint32_t, uint8_t> sfp;
  bool sfp_present = true;  // false: every module access ends with the error bit
  int sfp_reads = 0;

  // ---- The bit-banged bus -----------------------------------------------------------------------
  I2cSlave chip;

  void ClearAccesses() {
    GigabitRegisterRig::ClearAccesses();
    mii.clear();
  }

 private:
  void DeclareRegisters() {
    sim::RegisterDef eecd = Register("EECD", reg::kEecd);
    eecd.reset =
        (3u << bit::kEecdSizeShift) | bit::kEecdAutoRead | bit::kEecdPresent | bit::kEecdFlashDone;
    eecd.on_write = [this](sim::RegisterFile& file, uint64_t, uint64_t value) {
      // Grant follows request; a flash update runs until the done bit returns.
      if ((value & bit::kEecdReq) && !grant_refused)
        file.SetBits(reg::kEecd, bit::kEecdGnt);
      else
        file.ClearBits(reg::kEecd, bit::kEecdGnt);
      if (value & bit::kEecdFlashUpdate) {
        ++flash_updates;
        file.ClearBits(reg::kEecd, bit::kEecdFlashUpdate);
        if (flash_update_hangs) file.ClearBits(reg::kEecd, bit::kEecdFlashDone);
      }
    };

    sim::RegisterDef eerd = Register("EERD", reg::kEerd);
    eerd.command_mask = 0x1;
    eerd.done_mask = 0x2;
    eerd.complete_after_polls = 2;
    eerd.on_complete = [this](sim::RegisterFile& file, uint64_t command) {
      const uint32_t word = static_cast<uint32_t>(command >> 2) & 0x3FFF;
      const uint16_t value = word < nvm.size() ? nvm[word] : 0xFFFF;
      file.Poke(reg::kEerd, (static_cast<uint32_t>(value) << 16) | (command & 0xFFFC));
    };

    sim::RegisterDef shadow_write = Register("SHADOW_WRITE", reg::kShadowWrite);
    shadow_write.command_mask = 0x1;
    shadow_write.done_mask = 0x2;
    shadow_write.complete_after_polls = 1;
    shadow_write.on_complete = [this](sim::RegisterFile&, uint64_t command) {
      const uint32_t word = static_cast<uint32_t>(command >> 2) & 0x3FFF;
      if (word < nvm.size()) nvm[word] = static_cast<uint16_t>(command >> 16);
    };

    sim::RegisterDef swsm = Register("SW_SEMAPHORE", reg::kSwsm);
    swsm.read_own_mask = bit::kSmbi;
    swsm.semaphore_mask = bit::kSwesmbi;

    sim::RegisterDef mdic = Register("MDIC", reg::kMdic);
    mdic.command_mask = bit::kMdicRead | bit::kMdicWrite;
    mdic.done_mask = bit::kMdicReady;
    mdic.error_mask = bit::kMdicError;
    mdic.complete_after_polls = 2;
    mdic.on_complete = [this](sim::RegisterFile& file, uint64_t command) {
      const uint32_t addr = static_cast<uint32_t>(command >> 21) & 0x1F;
      const uint32_t number = static_cast<uint32_t>(command >> 16) & 0x1F;
      const bool write = (command & bit::kMdicWrite) != 0;
      uint16_t data = static_cast<uint16_t>(command);
      mii.push_back({write, addr, number, write ? data : uint16_t(0)});
      if (number == kPageRegister) {
        if (write) phy_page[addr] = data;
        data = phy_page[addr];
      } else if (number == kMmdData && (Phy(addr, kMmdControl) >> 14) == 1) {
        uint16_t& value = mmd[{Phy(addr, kMmdControl) & 0x1Fu, Phy(addr, kMmdData)}];
        if (write) value = data;
        data = value;
      } else if (write) {
        Phy(addr, number, phy_page[addr]) = data;
      } else {
        data = Phy(addr, number, phy_page[addr]);
      }
      file.Poke(reg::kMdic, (static_cast<uint32_t>(command) & 0x03FF0000) | data);
    };

    sim::RegisterDef i2ccmd = Register("I2CCMD", reg::kI2ccmd);
    i2ccmd.on_write = [this](sim::RegisterFile& file, uint64_t, uint64_t value) {
      const uint32_t command = static_cast<uint32_t>(value);
      const uint32_t addr = (command >> 24) & 0x7;
      const bool read = (command & bit::kI2ccmdRead) != 0;
      uint32_t result = command & 0xFFFF0000u;
      if (addr == 0) {  // the module's bytes
        const uint32_t offset = (command >> 16) & 0x1FF;
        if (read) {
          ++sfp_reads;
          result |= sfp[offset];
        } else {
          sfp[offset] = static_cast<uint8_t>(command);
        }
        if (!sfp_present) result |= bit::kI2ccmdError;
      } else {  // PHY registers travel high byte first
        const uint32_t number = (command >> 16) & 0xFF;
        auto key = std::make_pair(addr, number);
        const auto swap = [](uint32_t w) { return ((w & 0xFF) << 8) | ((w >> 8) & 0xFF); };
        if (read) {
          auto it = sgmii_phy.find(key);
          if (it == sgmii_phy.end())
            result |= bit::kI2ccmdError;  // nobody at that address
          else
            result |= swap(it->second);
        } else {
          sgmii_phy[key] = static_cast<uint16_t>(swap(command & 0xFFFF));
        }
      }
      file.Poke(reg::kI2ccmd, result | bit::kI2ccmdReady);
    };

    sim::RegisterDef params = Register("I2C_PARAMS", reg::kI2cParams);
    params.on_write = [this](sim::RegisterFile&, uint64_t old_value, uint64_t new_value) {
      chip.Lines(static_cast<uint32_t>(old_value), static_cast<uint32_t>(new_value));
    };
    params.on_read = [this](sim::RegisterFile&, uint64_t stored) -> uint64_t {
      const uint32_t value = static_cast<uint32_t>(stored) & ~(bit::kSdaIn | bit::kSclIn);
      return value | (chip.Sda(value) ? bit::kSdaIn : 0) | (chip.Scl(value) ? bit::kSclIn : 0);
    };

    Declare({eecd, eerd, shadow_write, swsm, mdic, i2ccmd, params});
  }

  uint64_t start_us_ = 0;
};

}  // namespace gbserver
