// A serial (SPI) flash part of a NIC and the controller logic in front of it:
//
//  - SerialFlashPart: a serial (SPI) flash part driven pin by pin (chip select, clock, data in,
//    data out; mode 0: the part samples on the rising clock edge and drives its output after the
//    falling edge). Configurable JEDEC identity and capacity, the older identification commands,
//    a status register whose busy bit follows the machine clock, write enable and disable, a
//    status write with block-protection bits, read, page program (the address wraps inside the
//    page), auto-address-increment program and the erase commands the part knows.
//  - SerialFlashBus: the NIC register set through which software bit-bangs that part (clock,
//    chip-select, data-out and data-in bits, the flash-access request and grant bits and the
//    EEPROM/flash control register with its write-enable field), on the register-file framework.
//  - SerialFlashWindow: the NIC's memory window onto the serial part (the flash BAR): reads give
//    the part's bytes, byte writes program them while the control register enables writes.
// The hardware flash sequencer in front of such a part is in flash_sequencer.h, the parallel
// parts in parallel_flash.h.
//
// Time comes from an injectable `now_us` function (machine microseconds); the default is the
// host's steady clock. Tests pass the simulated machine's clock.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/hw/physmem.h"
#include "sim/hw/regfile.h"
#include "sim/machine/clock.h"

namespace sim {

// ---------------------------------------------------------------------------------------------
// Serial flash part
// ---------------------------------------------------------------------------------------------

// One erase command of a part: the opcode and the unit it erases (0: the whole chip).
struct SerialFlashEraseOp {
  uint8_t opcode = 0;
  uint32_t size = 0;
  uint64_t time_us = 0;
};

struct SerialFlashConfig {
  std::string name = "serial flash";
  uint32_t size = 0x100000;  // bytes; addresses wrap at the size
  // Answer of the JEDEC identification command 0x9F: manufacturer, device type, capacity byte.
  bool answers_jedec = true;
  uint8_t manufacturer = 0xEF;
  uint8_t device_type = 0x40;
  uint8_t capacity = 0x14;
  // Answers of the older identification commands (0x90 with a 3-byte address, 0xAB with three
  // dummy bytes, 0x15 alone), first byte high, repeated while clocked; none: no answer.
  std::optional<uint16_t> id_90;
  std::optional<uint16_t> id_ab;
  std::optional<uint16_t> id_15;
  // Page program 0x02.
  uint32_t page_size = 256;
  uint64_t page_program_us = 700;
  // Auto-address-increment program: 0xAD (two bytes a frame) and 0xAF (the bytes of a frame).
  bool auto_increment = false;
  uint64_t auto_increment_us = 10;
  // Byte programs through a controller (memory window): time per byte.
  uint64_t byte_program_us = 10;
  uint64_t status_write_us = 0;
  // Status after power-up; bits 2-5 (block protection) and 7 (status write protection) are
  // written by 0x01. Any protection bit set protects the whole array in this model.
  uint8_t power_up_status = 0x00;
  std::vector<SerialFlashEraseOp> erase_ops = {
      {0x20, 0x1000, 45000}, {0xD8, 0x10000, 400000}, {0xC7, 0, 8000000}, {0x60, 0, 8000000}};
  // Level of the data-out line while the part does not drive it.
  bool idle_level = true;
  // Page-addressed parts: `size` is the capacity in 512-byte pages' worth of bytes, but each page
  // holds 528 bytes, addressed as page << 10 | byte, until the power-of-two command (3D 2A 80 A6)
  // takes effect at the next power cycle; then pages hold 512 bytes and addresses are linear.
  // Status read 0xD7 (bit 7 ready, bit 1 sector protection, bit 0 power-of-two pages), read 0x03,
  // page program with built-in page erase 0x82, block erase 0x50 (8 pages), chip erase 0xC7 (alone
  // or as C7 94 80 9A). They have no write-enable latch; 0x06 and 0x04 do nothing.
  bool page_addressed = false;
  bool power_of_two_pages = false;  // the page size at the first power-up
  bool sector_protection = false;   // status bit 1: programs and erases are ignored
  uint64_t page_erase_program_us = 20000;
  uint64_t block_erase_us = 45000;
};

// A frame is everything between selecting and deselecting the part.
struct SerialFlashFrame {
  std::vector<uint8_t> input;  // whole bytes shifted in while the part was listening
  uint32_t bits = 0;           // clock cycles of the frame
};

struct SerialFlashStats {
  uint64_t frames = 0;
  uint64_t page_programs = 0;
  uint64_t auto_increment_programs = 0;
  uint64_t controller_programs = 0;
  uint64_t sector_erases = 0;
  uint64_t chip_erases = 0;
  uint64_t status_writes = 0;
  uint64_t bytes_programmed = 0;
  // Program, erase or status writes the part ignored: write enable missing, protected array,
  // busy, or a frame that did not end on a byte boundary.
  uint64_t ignored = 0;
};

class SerialFlashPart {
 public:
  explicit SerialFlashPart(SerialFlashConfig config, MicrosecondClock now_us = {});
  SerialFlashPart(const SerialFlashPart&) = delete;
  SerialFlashPart& operator=(const SerialFlashPart&) = delete;

  const SerialFlashConfig& Config() const { return config_; }

  // Pin side: the levels software drives (chip select high = deselected) and the data-out line.
  void Drive(bool chip_select_high, bool clock, bool data_in);
  bool DataOut();

  // Model side.
  std::vector<uint8_t> Contents();
  void Load(uint32_t offset, const std::vector<uint8_t>& bytes);
  void Fill(uint8_t value);
  uint8_t Status();  // what a status read shows now
  bool Busy();
  void SetStatus(uint8_t value);  // protection bits, as if written
  // A stuck busy bit: status bit 0 reads set and the part ignores every command but the status
  // read while it is set.
  void SetStuckBusy(bool stuck);
  SerialFlashStats Stats();
  // Page-addressed parts: the page size in bytes now (528 or 512), whether the power-of-two
  // command is waiting for the next power cycle, and the power cycle itself. Contents(), Load()
  // and the controller side see the part's bytes in address order of the current page size.
  uint32_t PageSize();
  bool PowerOfTwoPending();
  void PowerCycle();
  void EnableFrameLog(bool on);
  std::vector<SerialFlashFrame> Frames();
  void ClearFrameLog();

  // Controller side (a NIC's memory window or flash sequencer drives the part itself): answer
  // false when the part ignores the request (busy, protected, out of range).
  bool ControllerRead(uint32_t address, uint8_t* bytes, uint32_t count);
  bool ControllerProgram(uint32_t address, const uint8_t* bytes, uint32_t count, uint64_t time_us);
  bool ControllerErase(uint32_t address, uint32_t size, uint64_t time_us);  // size 0: chip

 private:
  enum class Output { kNone, kStatus, kBytes, kMemory };
  void SelectLocked();
  void DeselectLocked();
  void ByteInLocked(uint8_t byte);
  void StartOutputLocked(Output kind, std::vector<uint8_t> bytes = {});
  bool OutputBitLocked(uint64_t position);
  bool BusyLocked();
  bool ProtectedLocked() const { return (status_ & 0x3C) != 0; }
  void SetBusyLocked(uint64_t time_us);
  const SerialFlashEraseOp* FindEraseLocked(uint8_t opcode) const;
  void FinishFrameLocked();
  uint32_t Wrap(uint64_t address) const { return static_cast<uint32_t>(address % config_.size); }
  // Page-addressed parts (flash_serial_pages.cpp).
  uint32_t PageCountLocked() const { return config_.size / 512 != 0 ? config_.size / 512 : 1; }
  uint32_t PageBytesLocked() const { return binary_pages_ ? 512 : 528; }
  uint32_t CapacityLocked() const;           // bytes in address order
  uint32_t IndexLocked(uint64_t linear) const;  // memory index of a linear offset
  uint32_t LinearOfAddressLocked(uint32_t address) const;  // a command's address, linear
  bool PageByteInLocked(uint8_t byte);
  void PageFinishFrameLocked();
  uint8_t PageStatusLocked();

  SerialFlashConfig config_;
  MicrosecondClock now_us_;
  std::mutex mutex_;
  std::vector<uint8_t> memory_;
  uint8_t status_ = 0;                 // bits 1 (write enable latch) and 2-7; bit 0 is computed
  bool status_write_enabled_ = false;  // 0x50 seen
  uint64_t busy_until_us_ = 0;
  bool stuck_busy_ = false;
  bool auto_increment_mode_ = false;
  uint32_t auto_increment_address_ = 0;
  bool binary_pages_ = false;
  bool binary_pending_ = false;

  // Pins and the frame in progress.
  bool cs_high_ = true;
  bool clock_ = false;
  bool data_out_ = true;
  bool selected_ = false;
  uint8_t shift_ = 0;
  uint32_t bit_count_ = 0;
  std::vector<uint8_t> frame_;
  bool busy_at_select_ = false;
  Output output_ = Output::kNone;
  bool output_started_ = false;  // first falling edge after the command seen
  uint64_t output_position_ = 0;
  std::vector<uint8_t> output_bytes_;
  uint32_t output_address_ = 0;

  SerialFlashStats stats_;
  bool log_enabled_ = false;
  std::vector<SerialFlashFrame> log_;
};

// ---------------------------------------------------------------------------------------------
// Bit-banged serial bus registers of a NIC
// ---------------------------------------------------------------------------------------------

// Where the bus bits sit; the default is the flash-access register FLA (0x1C) of the gigabit
// controllers. A request bit of 0 means the interface needs no request.
struct SerialFlashBusLayout {
  uint32_t clock_register = 0x1C;
  uint32_t clock_mask = 0x1;
  uint32_t chip_select_mask = 0x2;
  uint32_t data_register = 0x1C;
  uint32_t data_out_mask = 0x4;
  uint32_t data_in_mask = 0x8;
  uint32_t request_mask = 0x10;
  uint32_t grant_mask = 0x20;
  // EEPROM/flash control register with the flash write-enable field (bits 4-5: 10b enabled).
  uint32_t control_register = 0x10;
  uint64_t bar_size = 0x20000;
};

// The gigabit MAC id 7 layout: clock and chip select in CTRL_EXT (0x18), data in CTRL (0x00).
SerialFlashBusLayout SerialFlashBusLayoutCtrlExt();

class SerialFlashBus {
 public:
  SerialFlashBus(SerialFlashPart& part, SerialFlashBusLayout layout = {},
                 MicrosecondClock now_us = {});

  RegisterFile& Registers() { return registers_; }
  const SerialFlashBusLayout& Layout() const { return layout_; }
  // The NIC's firmware holds the flash interface: requests are not granted while it does.
  void SetFirmwareHolds(bool holds);
  // The control register's flash write-enable field reads 10b.
  bool WritesEnabled();
  uint64_t Accesses() const { return accesses_; }
  void ResetAccessCount() { accesses_ = 0; }

  // Software side, counted.
  uint32_t Read32(uint32_t offset);
  void Write32(uint32_t offset, uint32_t value);

 private:
  void DrivePins();

  SerialFlashPart& part_;
  SerialFlashBusLayout layout_;
  RegisterFile registers_;
  bool firmware_holds_ = false;
  uint64_t accesses_ = 0;
};

// The NIC's memory window onto a serial part. Byte writes program while `writes_enabled`
// answers true; wider writes program their bytes from the lowest.
class SerialFlashWindow : public MmioHandler {
 public:
  SerialFlashWindow(SerialFlashPart& part, std::function<bool()> writes_enabled);
  uint64_t Read(uint64_t offset, unsigned size) override;
  void Write(uint64_t offset, unsigned size, uint64_t value) override;
  uint64_t DroppedWrites() const { return dropped_; }

 private:
  SerialFlashPart& part_;
  std::function<bool()> writes_enabled_;
  uint64_t dropped_ = 0;
};

}  // namespace sim
