// The NIC register set through which software bit-bangs a serial flash part, and the NIC's
// memory window onto the part.
#include "sim/hw/blocks/serial_flash.h"

namespace sim {

// Clock and chip select share one register while the data bits sit in another, so the constructor
// takes its branch for separate registers. With both masks zero, the grant handler passes values
// through unchanged.
SerialFlashBusLayout SerialFlashBusLayoutCtrlExt() {
  SerialFlashBusLayout layout;
  layout.clock_register = 0x18;
  layout.clock_mask = 0x40;
  layout.chip_select_mask = 0x80;
  layout.data_register = 0x00;
  layout.data_out_mask = 0x80000;
  layout.data_in_mask = 0x40000;
  layout.request_mask = 0;
  layout.grant_mask = 0;
  return layout;
}

SerialFlashBus::SerialFlashBus(SerialFlashPart& part, SerialFlashBusLayout layout,
                               MicrosecondClock now_us)
    : part_(part),
      layout_(layout),
      registers_("serial flash bus", layout.bar_size, std::move(now_us)) {
  // The chip select reads deselected until software drives it.
  RegisterDef clock{
      .name = "flash clock", .offset = layout_.clock_register, .reset = layout_.chip_select_mask};
  clock.on_write = [this](RegisterFile&, uint64_t, uint64_t) { DrivePins(); };
  // The stored input bit is replaced by the part's live level, so what software wrote to that bit
  // does not read back.
  auto dataIn = [this](RegisterFile&, uint64_t stored) -> uint64_t {
    uint64_t value = stored & ~uint64_t{layout_.data_in_mask};
    if (part_.DataOut()) value |= layout_.data_in_mask;
    return value;
  };
  auto grant = [this](uint64_t value) -> uint64_t {
    if (layout_.grant_mask == 0) return value;
    value &= ~uint64_t{layout_.grant_mask};
    // The grant is decided at read time: it shows only while the request bit is stored and
    // firmware does not hold the flash, so software can poll for it.
    if ((value & layout_.request_mask) != 0 && !firmware_holds_) value |= layout_.grant_mask;
    return value;
  };
  // A shared register gets one definition whose read handler chains both steps; separate registers
  // get one handler each.
  if (layout_.data_register == layout_.clock_register) {
    clock.on_read = [dataIn, grant](RegisterFile& file, uint64_t stored) {
      return grant(dataIn(file, stored));
    };
    registers_.Declare(clock);
  } else {
    clock.on_read = [grant](RegisterFile&, uint64_t stored) { return grant(stored); };
    registers_.Declare(clock);
    RegisterDef data{.name = "flash data", .offset = layout_.data_register};
    data.on_write = [this](RegisterFile&, uint64_t, uint64_t) { DrivePins(); };
    data.on_read = dataIn;
    registers_.Declare(data);
  }
  if (layout_.control_register != layout_.clock_register &&
      layout_.control_register != layout_.data_register) {
    registers_.Declare({.name = "EEPROM/flash control", .offset = layout_.control_register});
  }
}

// The write handlers of the clock and data registers come here and pass the full pin state on.
// With separate registers, software sets the data bit first and then raises the clock, since the
// part samples data on the rising edge.
void SerialFlashBus::DrivePins() {
  const uint64_t clock = registers_.Peek(layout_.clock_register);
  const uint64_t data = registers_.Peek(layout_.data_register);
  part_.Drive((clock & layout_.chip_select_mask) != 0, (clock & layout_.clock_mask) != 0,
              (data & layout_.data_out_mask) != 0);
}

void SerialFlashBus::SetFirmwareHolds(bool holds) {
  firmware_holds_ = holds;
}

bool SerialFlashBus::WritesEnabled() {
  // Bits 4-5 of the control register must equal 2: 0x20 enables writes, 0x10 and 0x30 do not.
  return ((registers_.Peek(layout_.control_register) >> 4) & 3) == 2;
}

uint32_t SerialFlashBus::Read32(uint32_t offset) {
  ++accesses_;
  return static_cast<uint32_t>(registers_.Read(offset, 4));
}

void SerialFlashBus::Write32(uint32_t offset, uint32_t value) {
  ++accesses_;
  registers_.Write(offset, 4, value);
}

// ---- Memory window ----------------------------------------------------------------------------

SerialFlashWindow::SerialFlashWindow(SerialFlashPart& part, std::function<bool()> writes_enabled)
    : part_(part), writes_enabled_(std::move(writes_enabled)) {}

// The lowest address lands in the low bits, so bytes 11 22 33 44 read as 0x44332211. Sizes above 8
// are turned away before the part fills the buffer, and a failed read gives all ones.
uint64_t SerialFlashWindow::Read(uint64_t offset, unsigned size) {
  uint8_t bytes[8] = {};
  if (size > 8 || !part_.ControllerRead(static_cast<uint32_t>(offset), bytes, size)) {
    return ~uint64_t{0};
  }
  uint64_t value = 0;
  for (unsigned i = 0; i < size; ++i) value |= uint64_t{bytes[i]} << (8 * i);
  return value;
}

void SerialFlashWindow::Write(uint64_t offset, unsigned size, uint64_t value) {
  uint8_t bytes[8] = {};
  size = size > 8 ? 8 : size;
  for (unsigned i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  // The enable callback is asked first, so a disabled window does not reach the part or raise its
  // ignored count. A write dropped for either reason adds its size, at most 8, to dropped_.
  if (!writes_enabled_ || !writes_enabled_() ||
      !part_.ControllerProgram(static_cast<uint32_t>(offset), bytes, size,
                               part_.Config().byte_program_us * size)) {
    dropped_ += size;
  }
}

}  // namespace sim
