// The 10 GbE server NIC's other ways to its registers (the configuration window and the I/O
// window) and the stand-in of the controller firmware's host interface.
#include <numeric>

#include "sim/hw/models/tenge_server.h"

namespace sim {

// ---- Windows ------------------------------------------------------------------------------------

// A register offset as the windows take it: inside the register set, dword aligned.
uint64_t TengeFunction::WindowRegister(uint32_t address) const {
  return (address & 0x7FFFFFFF & ~uint32_t{3}) % registers_.Size();
}

uint32_t TengeFunction::ConfigRead(uint16_t offset) {
  uint32_t address, data;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    address = config_address_;
    data = config_data_;
  }
  if (offset == tgreg::kConfigAddress) return address;
  if ((address & tgreg::kConfigEnable) == 0) return data;
  return static_cast<uint32_t>(registers_.Read(WindowRegister(address), 4));
}

void TengeFunction::ConfigWrite(uint16_t offset, uint32_t value) {
  uint32_t address;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (offset == tgreg::kConfigAddress) {
      config_address_ = value;
      return;
    }
    address = config_address_;
    if ((address & tgreg::kConfigEnable) == 0) {
      config_data_ = value;
      return;
    }
  }
  registers_.Write(WindowRegister(address), 4, value);
}

uint32_t TengeFunction::Read(uint16_t offset, unsigned size) {
  uint32_t address;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    address = io_address_;
  }
  if (offset < tgreg::kIoData) return static_cast<uint32_t>(uint64_t{address} >> (8 * offset));
  if (offset != tgreg::kIoData || size != 4) return 0xFFFFFFFF;
  return static_cast<uint32_t>(registers_.Read(WindowRegister(address), 4));
}

void TengeFunction::Write(uint16_t offset, unsigned size, uint32_t value) {
  uint32_t address;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (offset == tgreg::kIoAddress && size == 4) {
      io_address_ = value;
      return;
    }
    address = io_address_;
  }
  if (offset == tgreg::kIoData && size == 4) registers_.Write(WindowRegister(address), 4, value);
}

// ---- Host interface -----------------------------------------------------------------------------

// Runs when a command completes (the register file's lock held): the command is taken from the
// data area and the answer's header written over its first dword.
void TengeFunction::RunFirmware() {
  const uint32_t header = static_cast<uint32_t>(registers_.Peek(tgreg::kHiData));
  // The T106's own commands carry a 16-bit length (high byte first); the driver version a byte.
  uint32_t data_length = header >> 8 & 0xFF;
  if (card_.Generation() == TengeGeneration::kT106 && (header & 0xFF) != tghost::kDriverVersion)
    data_length = (header >> 8 & 0xFF) << 8 | (header >> 16 & 0xFF);
  const uint32_t length = std::min<uint32_t>(4 + data_length, tgreg::kHiDataBytes);
  TengeHostCommand command;
  for (uint32_t i = 0; i < length; ++i) {
    const uint32_t dword = static_cast<uint32_t>(registers_.Peek(tgreg::kHiData + (i & ~3u)));
    command.bytes.push_back(static_cast<uint8_t>(dword >> (8 * (i % 4))));
  }
  const uint8_t sum = std::accumulate(command.bytes.begin(), command.bytes.end(), uint8_t{0},
                                      [](uint8_t a, uint8_t b) { return uint8_t(a + b); });
  const uint8_t code = command.bytes[0];
  uint8_t status = tghost::kStatusRefused;
  const bool nvm = AnswerNvmCommand(command.bytes, &status);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!nvm && sum == 0 && code == tghost::kDriverVersion && command.bytes.size() >= 9) {
      driver_version_.function = command.bytes[4];
      driver_version_.version = {command.bytes[8], command.bytes[7], command.bytes[6],
                                 command.bytes[5]};
      driver_version_.reported = true;
      status = tghost::kStatusSuccess;
    }
    host_commands_.push_back(std::move(command));
  }
  // The answer: the command's code, no data, the status and a checksum that makes its sum 0.
  // The flash information answers with its 8 data bytes (already in the area).
  const uint32_t reply =
      nvm && code == tghost::kFlashInfo && status == tghost::kStatusSuccess ? 8 : 0;
  const uint8_t checksum = static_cast<uint8_t>(0x100 - ((code + reply + status) & 0xFF));
  registers_.Poke(tgreg::kHiData, uint32_t{code} | reply << 8 | uint32_t{status} << 16 |
                                      uint32_t{checksum} << 24);
}

void TengeFunction::SetHostInterfaceEnabled(bool enabled) {
  if (enabled)
    registers_.SetBits(tgreg::kHiControl, tgreg::kHiEnable);
  else
    registers_.ClearBits(tgreg::kHiControl, tgreg::kHiEnable);
}

void TengeFunction::SetHostInterfaceStuck(bool stuck) {
  registers_.SetFault(tgreg::kHiControl, stuck ? RegisterFault::kStuckBusy : RegisterFault::kNone);
}

std::vector<TengeHostCommand> TengeFunction::HostCommands() {
  std::lock_guard<std::mutex> lock(mutex_);
  return host_commands_;
}

TengeDriverVersion TengeFunction::DriverVersion() {
  std::lock_guard<std::mutex> lock(mutex_);
  return driver_version_;
}

}  // namespace sim
