// A two-wire bus at line level and the register-pointer devices on it.
#include "sim/hw/blocks/i2c_bus.h"

namespace sim {

// ---- Devices ------------------------------------------------------------------------------------

void I2cRegisterDevice::SetPresent(bool present) {
  std::lock_guard<std::mutex> lock(mutex_);
  present_ = present;
}

bool I2cRegisterDevice::Present() {
  std::lock_guard<std::mutex> lock(mutex_);
  return present_;
}

// Accesses from the bus are logged in order; Peek and Poke skip the logs, so a model's own access
// does not look like bus traffic.
uint8_t I2cRegisterDevice::ReadRegister(uint8_t reg) {
  std::lock_guard<std::mutex> lock(mutex_);
  reads_.push_back(reg);
  return regs_[reg];
}

void I2cRegisterDevice::WriteRegister(uint8_t reg, uint8_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  writes_.push_back({reg, value});
  regs_[reg] = value;
}

uint8_t I2cRegisterDevice::Peek(uint8_t reg) {
  std::lock_guard<std::mutex> lock(mutex_);
  return regs_[reg];
}

void I2cRegisterDevice::Poke(uint8_t reg, uint8_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  regs_[reg] = value;
}

std::vector<std::pair<uint8_t, uint8_t>> I2cRegisterDevice::Writes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return writes_;
}

std::vector<uint8_t> I2cRegisterDevice::Reads() {
  std::lock_guard<std::mutex> lock(mutex_);
  return reads_;
}

void I2cRegisterDevice::ClearLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  writes_.clear();
  reads_.clear();
}

// ---- The bus ------------------------------------------------------------------------------------

void I2cBus::Attach(I2cRegisterDevice* device) {
  // The bus keeps the raw pointer, so a device must stay alive as long as the bus is driven.
  std::lock_guard<std::mutex> lock(mutex_);
  devices_.push_back(device);
}

I2cRegisterDevice* I2cBus::Find(uint8_t address) {
  // The low bit of an address byte is the read flag, so 0xA1 matches a device at 0xA0. If two
  // devices share an address, the first attached one that is present answers.
  for (I2cRegisterDevice* device : devices_)
    if (device->Address() == (address & 0xFE) && device->Present()) return device;
  return nullptr;
}

void I2cBus::Drive(bool scl, bool sda) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The levels before and after the change decide the event. SDA moving while SCL stays high is a
  // start or stop; a change of SCL is a clock edge, even if SDA moves in the same call.
  const bool scl0 = SclLocked(), sda0 = SdaLocked();
  scl_master_ = scl;
  sda_master_ = sda;
  const bool scl1 = SclLocked(), sda1 = SdaLocked();
  if (scl0 && scl1 && sda0 != sda1) {
    sda1 ? Stop() : Start();
  } else if (!scl0 && scl1) {
    Rise(sda1);
  } else if (scl0 && !scl1) {
    Fall();
  }
}

bool I2cBus::Scl() {
  std::lock_guard<std::mutex> lock(mutex_);
  // After StretchClock(3), three reads following a rise return low and the fourth returns high.
  // Rise reloads the count while a device is addressed.
  if (SclLocked() && stretch_left_ > 0) {
    --stretch_left_;
    return false;
  }
  return SclLocked();
}

void I2cBus::StretchClock(int reads) {
  std::lock_guard<std::mutex> lock(mutex_);
  stretch_ = reads;
  stretch_left_ = 0;
}

bool I2cBus::Sda() {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool level = SdaLocked();
  // The level is taken before the countdown, so a delay of 2 gives two released reads and shows
  // the acknowledge on the third.
  if (state_ == State::kAckOut && ack_left_ > 0 && SclLocked() && --ack_left_ == 0)
    sda_device_ = false;  // the acknowledge shows from the next read on
  return level;
}

void I2cBus::DelayAcknowledge(int reads) {
  std::lock_guard<std::mutex> lock(mutex_);
  ack_delay_ = reads;
}

void I2cBus::HoldSclLow(bool hold) {
  std::lock_guard<std::mutex> lock(mutex_);
  hold_scl_ = hold;
}

void I2cBus::HoldSdaLow(bool hold) {
  std::lock_guard<std::mutex> lock(mutex_);
  hold_sda_ = hold;
}

int I2cBus::Starts() {
  std::lock_guard<std::mutex> lock(mutex_);
  return starts_;
}

int I2cBus::Stops() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stops_;
}

void I2cBus::Start() {
  ++starts_;
  // The register pointer is left alone, so a master can write it, send a repeated start and read
  // from that register.
  state_ = State::kReceive;
  device_ = nullptr;
  bits_ = 0;
  shift_ = 0;
  sda_device_ = true;
}

void I2cBus::Stop() {
  ++stops_;
  if (device_ != nullptr && device_->Streams()) device_->StreamStop();
  state_ = State::kIdle;
  device_ = nullptr;
  sda_device_ = true;
}

void I2cBus::Rise(bool sda) {
  if (device_ != nullptr) stretch_left_ = stretch_;
  if (state_ == State::kReceive) {
    shift_ = static_cast<uint8_t>((shift_ << 1) | (sda ? 1 : 0));
    ++bits_;
  } else if (state_ == State::kSend) {
    ++bits_;
  } else if (state_ == State::kAckIn) {
    master_acked_ = !sda;
  }
}

// Rises sample and count bits, while falls move the state on and change what the device drives. A
// byte is complete at the fall after its eighth rise, and the acknowledge ends at the fall after
// that.
void I2cBus::Fall() {
  switch (state_) {
    case State::kReceive:
      if (bits_ == 8) Received();
      break;
    case State::kAckOut:
      sda_device_ = true;
      ack_left_ = 0;
      if (reading_) {
        state_ = State::kSend;
        bits_ = 0;
        // Bit 7 goes out at this same fall, so that it is there for the next rise; the following
        // seven falls bring out bits 6 to 0.
        out_ = device_->Streams() ? device_->StreamRead() : device_->ReadRegister(pointer_);
        sda_device_ = (out_ & 0x80) != 0;
      } else {
        state_ = State::kReceive;
        bits_ = 0;
        shift_ = 0;
      }
      break;
    case State::kSend:
      if (bits_ < 8) {
        sda_device_ = ((out_ >> (7 - bits_)) & 1) != 0;
      } else {
        sda_device_ = true;
        state_ = State::kAckIn;
      }
      break;
    case State::kAckIn:
      // An acknowledged byte asks for another: entering kAckOut with reading_ set reuses that
      // branch to load the next one. Without an acknowledge the device stays silent until a new
      // start.
      if (master_acked_) {
        ++pointer_;
        state_ = State::kAckOut;  // the next byte goes out at this same fall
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
void I2cBus::Received() {
  const uint8_t byte = shift_;
  // The first byte after a start picks the device. For a register device the next byte sets the
  // pointer and later ones are stored from there: A0 10 55 66 puts 0x55 in register 0x10 and 0x66
  // in 0x11.
  if (device_ == nullptr) {
    device_ = Find(byte);
    if (device_ == nullptr) {
      state_ = State::kIdle;  // nobody acknowledges
      return;
    }
    reading_ = (byte & 1) != 0;
    pointer_set_ = false;
    if (device_->Streams()) device_->StreamAddressed(reading_);
  } else if (device_->Streams()) {
    device_->StreamWrite(byte);
  } else if (!pointer_set_) {
    pointer_ = byte;
    pointer_set_ = true;
  } else {
    device_->WriteRegister(pointer_, byte);
    ++pointer_;
  }
  state_ = State::kAckOut;
  ack_left_ = ack_delay_;
  sda_device_ = ack_left_ > 0;  // released until the acknowledge shows
}

RegisterDef I2cBitBangRegister(uint64_t offset, I2cBus& bus) {
  return I2cBitBangRegister(offset, bus, I2cBitBangBits{});
}

RegisterDef I2cBitBangRegister(uint64_t offset, I2cBus& bus, const I2cBitBangBits& bits) {
  RegisterDef def;
  def.name = "I2C_PARAMS";
  def.offset = offset;
  // Software cannot store the input bits; on_read works them out each time.
  def.write_mask = ~uint64_t{bits.sda_in | bits.scl_in};
  // The handlers hold the bus by reference, so it must outlive the register, and the bit layout by
  // copy. Setting either of the two SDA bits releases the line.
  def.on_write = [&bus, bits](RegisterFile&, uint64_t, uint64_t value) {
    bus.Drive((value & bits.scl_out) != 0, (value & (bits.sda_release | bits.sda_out)) != 0);
  };
  // The lines as the register's outputs drive them (also before the first write, when the
  // bus has not seen them yet), wired with the devices.
  def.on_read = [&bus, bits](RegisterFile&, uint64_t stored) -> uint64_t {
    const uint64_t value = stored & ~uint64_t{bits.sda_in | bits.scl_in};
    // An output driven low ends the test early, so such a read does not use up a stretch or
    // acknowledge count.
    const bool scl = (stored & bits.scl_out) != 0 && bus.Scl();
    const bool sda = (stored & (bits.sda_release | bits.sda_out)) != 0 && bus.Sda();
    return value | (sda ? bits.sda_in : 0) | (scl ? bits.scl_in : 0);
  };
  return def;
}

}  // namespace sim
