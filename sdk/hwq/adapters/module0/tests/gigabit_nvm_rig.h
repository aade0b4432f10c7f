// A gigabit adapter's NVM as the shared code meets it: a register file behind the adapter's MAC
// register slots (every access reaches it as the controller would see it, and can be logged),
// with the machine's NVM access registers (sim/hw/blocks/nvm_access.h: EECD with request/grant
// and the bit-banged lines, EERD, a command that completes after a few polls) over the machine's
// serial EEPROM block (sim/hw/blocks/serial_eeprom.h), SPI or Microwire. The test record uses the
// EERD read and a write that stores straight into the image, unless a test installs the bus
// operations.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../shared/sorvel_api.h"
#include "../shared/sorvel_nvm.h"
#include "gigabit_register_rig.h"
#include "gigabit_rig_registers.h"
#include "sim/hw/blocks/nvm_access.h"
#include "sim/hw/blocks/serial_eeprom.h"

namespace gbnvm {

// The words of the NVM and, for the bit-banged buses, the serial EEPROM part over them on the
// EECD lines.
struct EepromOnLines {
  std::vector<uint16_t> words;
  std::unique_ptr<sim::SerialEeprom> part;

  void Spi(unsigned address_bits, unsigned page_bytes) {
    part = std::make_unique<sim::SerialEeprom>(sim::VectorEepromStore(words), address_bits,
                                               page_bytes / 2);
  }
  void Microwire(unsigned address_bits) {
    part = std::make_unique<sim::SerialEeprom>(sim::VectorEepromStore(words));
    part->SetMicrowire(address_bits);
  }
  // Software wrote EECD; software reads the part's data out.
  void Lines(uint32_t eecd) {
    if (part)
      part->Drive((eecd & gbreg::kEecdCs) != 0, (eecd & gbreg::kEecdSk) != 0,
                  (eecd & gbreg::kEecdDi) != 0);
  }
  bool DataOut() { return part ? part->DataOut() : true; }

  // The commands the part took (SPI opcodes with the A8 bit; Microwire 0x6 read, 0x5 write,
  // 0x13 erase/write enable, 0x10 disable).
  std::vector<sim::SerialEepromCommand> Commands() {
    return part ? part->Commands() : std::vector<sim::SerialEepromCommand>{};
  }
  std::vector<unsigned> Opcodes() {
    std::vector<unsigned> opcodes;
    for (const sim::SerialEepromCommand& c : Commands()) opcodes.push_back(c.opcode);
    return opcodes;
  }
  void ClearCommands() {
    if (part) part->ClearCommands();
  }
  // SPI: status reads that answer busy after each write; Microwire: EECD reads that show data
  // out low after each write.
  void SetBusyReads(unsigned reads) { part->SetBusyStatusReads(reads); }
};

class NvmTest : public hwqtest::GigabitRegisterRig {
 public:
  EepromOnLines eeprom;
  // The NVM access registers (sim/hw/blocks/nvm_access.h) over the EEPROM: a test may delay the
  // grant (DelayGrant), let the firmware keep the interface (SetFirmwareHoldsInterface) or make
  // EERD commands from a word on never finish (StickReadsFrom).
  sim::NvmAccess nvm_access;
  unsigned nvm_writes_before_failure = ~0u;  // the test write slot fails after this many

 protected:
  static constexpr uint32_t kGnt = gbreg::kEecdGnt;

  void SetUp() override {
    GigabitRegisterRig::SetUp();
    regs_->EnableLog(false);  // the bit-banged bus makes long logs no test reads
    DeclareRegisters();
    // The shared code's traces and messages only; the library's register traces would drown
    // them in the long polls.
    HwqSetDebugMask(0x00010000 | 0x00000040);  // entry traces and messages

    hw_->mac.type = sorvel_g129;
    sorvel_init_nvm_ops_generic(hw_.get());
    UseEerd(64);
    hwqtest::ClearDebugLines();
  }

  // An NVM of `words` words read through EERD, written straight into the image.
  void UseEerd(uint16_t words) {
    eeprom.part.reset();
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
    eeprom.words.assign(words, 0);
    eeprom.Spi(address_bits, page_size);
    regs_->Poke(gbreg::kEecd, gbreg::kEecdCs);  // deselected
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
    eeprom.words.assign(words, 0);
    eeprom.Microwire(address_bits);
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

  uint32_t Eecd() { return static_cast<uint32_t>(regs_->Peek(gbreg::kEecd)); }

 private:
  void DeclareRegisters() {
    nvm_access.read = [this](uint32_t word) {
      return word < eeprom.words.size() ? eeprom.words[word] : uint16_t{0xFFFF};
    };
    nvm_access.lines = [this](uint32_t eecd) { eeprom.Lines(eecd); };
    nvm_access.data_out = [this] { return eeprom.DataOut(); };
    Declare({sim::EecdRegister(gbreg::kEecd, nvm_access, 0),
             sim::EerdRegister(gbreg::kEerd, nvm_access, 2)});
  }
};

}  // namespace gbnvm
