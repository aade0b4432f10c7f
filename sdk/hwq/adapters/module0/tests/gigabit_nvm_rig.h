// A gigabit adapter's NVM as the shared code meets it: a register file behind the adapter's MAC
// register slots (every access reaches it as the controller would see it, and can be logged),
// with the machine's NVM access registers (sim/hw/blocks/nvm_access.h: EECD with request/grant
// and the bit-banged lines, EERD, a command that completes after a few polls) over a serial
// EEPROM, SPI or Microwire, modelled here until the machine has a serial-EEPROM block. The test
// record uses the EERD read and a write that stores straight into the image, unless a test installs
// the bus operations.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "../shared/sorvel_api.h"
#include "../shared/sorvel_nvm.h"
#include "gigabit_register_rig.h"
#include "sim/hw/blocks/nvm_access.h"

namespace gbnvm {

// A serial EEPROM of 16-bit words on the EECD lines. SPI: chip select active low, byte addresses,
// byte `2k` is the low byte of word k, writes within a page wrap as on the real parts, a status
// register with a busy bit. Microwire: chip select active high, a start bit, word addresses,
// writes only after erase/write enable, DO low while a write cycle runs.
struct SerialEeprom {
  bool spi = true;
  unsigned opcode_bits = 8;
  unsigned address_bits = 16;
  unsigned page_bytes = 32;
  std::vector<uint16_t> words;
  unsigned busy_status_reads = 0;  // SPI: status reads that answer busy after each write
  unsigned write_busy_reads = 0;   // Microwire: EECD reads that show DO low after each write
  bool write_never_ready = false;  // Microwire: DO stays low after a write

  // One decoded command: its opcode (SPI: with the A8 bit), address and data words or bytes.
  struct Command {
    unsigned opcode;
    uint32_t address;
    unsigned data_bits;
  };
  std::vector<Command> commands;

  bool DataOut() const { return dout_; }
  uint8_t Byte(uint32_t address) const {
    const uint16_t word = words[(address / 2) % words.size()];
    return static_cast<uint8_t>(address % 2 == 0 ? word : word >> 8);
  }
  void SetByte(uint32_t address, uint8_t value) {
    uint16_t& word = words[(address / 2) % words.size()];
    word = address % 2 == 0 ? static_cast<uint16_t>((word & 0xFF00) | value)
                            : static_cast<uint16_t>((word & 0x00FF) | (value << 8));
  }
  std::vector<unsigned> Opcodes() const {
    std::vector<unsigned> opcodes;
    for (const Command& c : commands) opcodes.push_back(c.opcode);
    return opcodes;
  }

  // Software wrote EECD.
  void OnEecd(uint32_t value) {
    const bool select = spi ? (value & SORVEL_EECD_CS) == 0 : (value & SORVEL_EECD_CS) != 0;
    const bool clock = (value & SORVEL_EECD_SK) != 0;
    if (select && !selected_) Begin();
    if (!select && selected_) End();
    selected_ = select;
    if (selected_ && clock && !clock_) Rising((value & SORVEL_EECD_DI) != 0);
    clock_ = clock;
  }
  // Software reads EECD: a Microwire write cycle runs for a number of reads.
  void OnEecdRead() {
    if (spi || phase_ == Phase::kOut) return;
    dout_ = !mw_writing_ || (mw_busy_left_ == 0 && !write_never_ready);
    if (selected_ && mw_busy_left_ > 0) --mw_busy_left_;
  }

 private:
  enum class Phase { kIn, kOut, kStatus };
  void Begin() {
    bits_ = 0;
    count_ = 0;
    phase_ = Phase::kIn;
    out_index_ = 0;
    data_bits_ = 0;
    dout_ = false;
  }
  void End() {
    if (spi && count_ >= opcode_bits) {
      const unsigned op = opcode_;
      if ((op & ~SORVEL_NVM_A8_OPCODE_SPI) == SORVEL_NVM_WRITE_OPCODE_SPI && wel_ &&
          data_bits_ >= 16 && data_bits_ % 8 == 0) {
        const uint32_t page = address_ & ~(page_bytes - 1);
        for (uint32_t i = 0; i < data_bytes_.size(); ++i)
          SetByte(page | ((address_ + i) & (page_bytes - 1)), data_bytes_[i]);
        busy_left_ = busy_status_reads;
        wel_ = false;
      }
      if (op == SORVEL_NVM_WREN_OPCODE_SPI) wel_ = true;
      commands.push_back({op, address_, data_bits_});
    }
    if (!spi && count_ >= opcode_bits) {
      if (opcode_ == SORVEL_NVM_WRITE_OPCODE_MICROWIRE && data_bits_ == 16 && ewen_) {
        words[address_ % words.size()] = static_cast<uint16_t>(data_);
        mw_writing_ = true;
        mw_busy_left_ = write_busy_reads;
      }
      commands.push_back({opcode_, address_, data_bits_});
    }
    count_ = 0;
  }
  void Rising(bool di) {
    if (phase_ == Phase::kStatus) {
      dout_ = ((status_ >> (7 - out_index_ % 8)) & 1) != 0;
      ++out_index_;
      return;
    }
    if (phase_ == Phase::kOut) {
      if (spi) {
        dout_ = ((Byte(address_ + out_index_ / 8) >> (7 - out_index_ % 8)) & 1) != 0;
      } else {
        dout_ = ((words[address_ % words.size()] >> (15 - out_index_ % 16)) & 1) != 0;
      }
      ++out_index_;
      return;
    }
    // Microwire parts wait for the start bit.
    if (!spi && count_ == 0 && !di) return;
    ++count_;
    if (count_ <= opcode_bits + address_bits) {
      bits_ = (bits_ << 1) | (di ? 1u : 0u);
    } else {
      data_ = (data_ << 1) | (di ? 1u : 0u);
      ++data_bits_;
      if (spi && data_bits_ % 8 == 0) data_bytes_.push_back(static_cast<uint8_t>(data_));
    }
    if (count_ == opcode_bits) {
      opcode_ = static_cast<unsigned>(bits_);
      address_ = 0;
      data_bytes_.clear();
      data_ = 0;
      if (spi && opcode_ == SORVEL_NVM_RDSR_OPCODE_SPI) {
        status_ = busy_left_ > 0 ? SORVEL_NVM_STATUS_RDY_SPI : 0;
        if (busy_left_ > 0) --busy_left_;
        phase_ = Phase::kStatus;
        commands.push_back({opcode_, 0, 0});
        count_ = 0;  // the frame holds no other command
      }
    } else if (count_ == opcode_bits + address_bits) {
      address_ = static_cast<uint32_t>(bits_ & ((1u << address_bits) - 1));
      if (spi) {
        if ((opcode_ & SORVEL_NVM_A8_OPCODE_SPI) != 0 && address_bits == 8) address_ |= 0x100;
        if ((opcode_ & ~SORVEL_NVM_A8_OPCODE_SPI) == SORVEL_NVM_READ_OPCODE_SPI)
          phase_ = Phase::kOut;
      } else if (opcode_ == SORVEL_NVM_READ_OPCODE_MICROWIRE) {
        phase_ = Phase::kOut;
      } else if (opcode_ == 0x4) {
        // Erase/write enable (11) or disable (00) in the two bits after the opcode.
        const unsigned sub = (address_ >> (address_bits - 2)) & 0x3;
        if (sub == 0x3) ewen_ = true;
        if (sub == 0x0) ewen_ = false;
        opcode_ = sub == 0x3 ? SORVEL_NVM_EWEN_OPCODE_MICROWIRE : SORVEL_NVM_EWDS_OPCODE_MICROWIRE;
      }
    }
  }

  bool selected_ = false;
  bool clock_ = false;
  bool dout_ = false;
  bool wel_ = false;
  bool ewen_ = false;
  bool mw_writing_ = false;
  unsigned mw_busy_left_ = 0;
  unsigned busy_left_ = 0;
  Phase phase_ = Phase::kIn;
  uint64_t bits_ = 0;
  unsigned count_ = 0;
  unsigned opcode_ = 0;
  uint32_t address_ = 0;
  uint32_t data_ = 0;
  unsigned data_bits_ = 0;
  std::vector<uint8_t> data_bytes_;
  unsigned out_index_ = 0;
  uint8_t status_ = 0;
};

class NvmTest : public hwqtest::GigabitRegisterRig {
 public:
  SerialEeprom eeprom;
  // The NVM access registers (sim/hw/blocks/nvm_access.h) over the EEPROM: a test may delay the
  // grant (DelayGrant), let the firmware keep the interface (SetFirmwareHoldsInterface) or make
  // EERD commands from a word on never finish (StickReadsFrom).
  sim::NvmAccess nvm_access;
  unsigned nvm_writes_before_failure = ~0u;  // the test write slot fails after this many

 protected:
  static constexpr uint32_t kGnt = SORVEL_EECD_GNT;

  void SetUp() override {
    GigabitRegisterRig::SetUp();
    regs_->EnableLog(false);  // the bit-banged bus makes long logs no test reads
    DeclareRegisters();
    // The shared code's traces and messages only; the library's register traces would drown
    // them in the long polls.
    HwqSetDebugMask(SORVEL_DEBUG_ENTRY | SORVEL_DEBUG_MESSAGE);

    hw_->mac.type = sorvel_g129;
    sorvel_init_nvm_ops_generic(hw_.get());
    UseEerd(64);
    hwqtest::ClearDebugLines();
  }

  // An NVM of `words` words read through EERD, written straight into the image.
  void UseEerd(uint16_t words) {
    eeprom.words.assign(words, 0);
    hw_->nvm.type = sorvel_nvm_flash_hw;
    hw_->nvm.word_size = words;
    hw_->nvm.ops.read = sorvel_read_nvm_eerd;
    hw_->nvm.ops.write = +[](sorvel_hw*, uint16_t offset, uint16_t count, uint16_t* data) {
      NvmTest* rig = &Current<NvmTest>();
      for (uint16_t i = 0; i < count; ++i) {
        if (rig->nvm_writes_before_failure == 0) return SORVEL_ERR_NVM;
        --rig->nvm_writes_before_failure;
        rig->eeprom.words.at(offset + i) = data[i];
      }
      return SORVEL_SUCCESS;
    };
  }

  // A serial SPI EEPROM on the bus with the generic request/grant.
  void UseSpi(uint16_t words, uint16_t address_bits, uint16_t page_size = 32) {
    eeprom.spi = true;
    eeprom.opcode_bits = 8;
    eeprom.address_bits = address_bits;
    eeprom.page_bytes = page_size;
    eeprom.words.assign(words, 0);
    regs_->Poke(SORVEL_EECD, SORVEL_EECD_CS);  // deselected
    hw_->nvm.type = sorvel_nvm_eeprom_spi;
    hw_->nvm.word_size = words;
    hw_->nvm.opcode_bits = 8;
    hw_->nvm.address_bits = address_bits;
    hw_->nvm.page_size = page_size;
    hw_->nvm.delay_usec = 1;
    hw_->nvm.write_delay_ms = 10;
    UseBusOperations(sorvel_read_nvm_spi, sorvel_write_nvm_spi);
  }

  void UseMicrowire(uint16_t words, uint16_t address_bits) {
    eeprom.spi = false;
    eeprom.opcode_bits = 3;
    eeprom.address_bits = address_bits;
    eeprom.words.assign(words, 0);
    hw_->nvm.type = sorvel_nvm_eeprom_microwire;
    hw_->nvm.word_size = words;
    hw_->nvm.opcode_bits = 3;
    hw_->nvm.address_bits = address_bits;
    hw_->nvm.delay_usec = 50;
    UseBusOperations(sorvel_read_nvm_microwire, sorvel_write_nvm_microwire);
  }

  void UseBusOperations(decltype(sorvel_nvm_operations::read) read,
                        decltype(sorvel_nvm_operations::write) write) {
    hw_->nvm.ops.acquire = sorvel_acquire_nvm_generic;
    hw_->nvm.ops.release = sorvel_release_nvm_generic;
    hw_->nvm.ops.read = read;
    hw_->nvm.ops.write = write;
  }

  uint32_t Eecd() { return static_cast<uint32_t>(regs_->Peek(SORVEL_EECD)); }

 private:
  void DeclareRegisters() {
    nvm_access.read = [this](uint32_t word) {
      return word < eeprom.words.size() ? eeprom.words[word] : uint16_t{0xFFFF};
    };
    nvm_access.lines = [this](uint32_t eecd) { eeprom.OnEecd(eecd); };
    nvm_access.lines_read = [this] { eeprom.OnEecdRead(); };
    nvm_access.data_out = [this] { return eeprom.DataOut(); };
    Declare({sim::EecdRegister(SORVEL_EECD, nvm_access, 0),
             sim::EerdRegister(SORVEL_EERD, nvm_access, 2)});
  }
};

}  // namespace gbnvm
