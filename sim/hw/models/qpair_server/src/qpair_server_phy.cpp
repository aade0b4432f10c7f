// A queue-pair NIC port's PHY: the clause-45 10 Gb PHY with its firmware (heartbeat and state),
// link and loopback registers, or the clause-22 1 Gb PHY.
#include <algorithm>

#include "sim/hw/models/qpair_server.h"

namespace sim {

namespace {

// Models one port's PHY, holding a clause-45 and a clause-22 part with the type deciding which one
// applies. Clause-45 access takes two steps: Address latches a register number for a device, then
// Write or Read uses it. Writes to one control register start or stop the simulated firmware,
// whose heartbeat and state move forward only when they are read. The mutex guards the latches,
// the firmware state and the link flag.
constexpr uint32_t kQpPhyIdentifier = 0x0143BD70;
constexpr uint32_t kQpMiiIdentifier = 0x01410CC0;

Clause45PhyConfig QpairClause45Config(unsigned port) {
  Clause45PhyConfig c;
  c.address = port;
  c.identifier = kQpPhyIdentifier;
  return c;
}

MiiPhyConfig QpairMiiConfig(unsigned port) {
  MiiPhyConfig c;
  c.address = port;
  c.identifier = kQpMiiIdentifier;
  c.defaults[0] = 0x1140;
  c.defaults[4] = 0x01E1;
  c.defaults[9] = 0x0300;
  c.status_up = 0x796D;
  c.status_down = 0x7949;
  c.partner_up = 0xC5E1;
  c.gigabit_status_up = 0x3C00;
  return c;
}

}  // namespace

QpairPhy::QpairPhy(unsigned port, uint8_t type, bool link)
    : type_(type),
      c45_(QpairClause45Config(port)),
      c22_(QpairMiiConfig(port), link),
      link_(link) {
  c45_.SetPresent(!Clause22());
}

void QpairPhy::Address(unsigned device, uint16_t reg) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Each device number has its own latch, so addressing device 3 leaves the register chosen for
  // device 1 in place.
  latched_[device & 31] = reg;
}

void QpairPhy::Write(unsigned device, uint16_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint16_t reg = latched_[device & 31];
  c45_.Write(device & 31, reg, value);
  if ((device & 31) == 1 && reg == 0xC300) {
    // The start script ends by writing 2; an earlier write stops the firmware.
    if (value == 0x0002 && heartbeat_) {
      // Each accepted start resets the state and is counted, even if the firmware was already
      // running.
      running_ = true;
      state_ = 0;
      ++starts_;
    } else if (value != 0x0002) {
      running_ = false;
    }
  }
}

uint16_t QpairPhy::Read(unsigned device) {
  std::lock_guard<std::mutex> lock(mutex_);
  device &= 31;
  const uint16_t reg = latched_[device];
  // The count rises on each read, so two reads in a row differ while the firmware runs and match
  // once it has stopped.
  if (device == 3 && reg == 0xD7EE && running_) c45_.Poke(3, 0xD7EE, ++beat_);
  if (device == 3 && reg == 0xD7FD) {
    // From 0 the reads give 0x10, 0x20 and so on up to state_cap_; a cap of 0x20 holds the state
    // there for good.
    if (running_) state_ = std::min<uint16_t>(static_cast<uint16_t>(state_ + 0x10), state_cap_);
    c45_.Poke(3, 0xD7FD, running_ ? state_ : 0);
  }
  if (device == 3 && reg == 0x0021)
    c45_.Poke(3, 0x0021,
              static_cast<uint16_t>((c45_.Peek(3, 0x21) & 0x7FFF) | (link_ ? 0x8000 : 0)));
  if (device == 7 && reg == 0x0030) c45_.Poke(7, 0x0030, link_ ? 0x0019 : 0);
  return c45_.Read(device, reg);
}

bool QpairPhy::FirmwareRunning() {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

bool QpairPhy::Loopback() {
  if (Clause22()) return (c22_.Peek(0, MiiPhy::kControl) & MiiPhy::kControlLoopback) != 0;
  return (c45_.Peek(4, 0xC000) & 0x4000) != 0;
}

void QpairPhy::SetLink(bool up) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    link_ = up;
  }
  // The clause-22 part keeps its own link state, so both copies must change together. Its call is
  // made after mutex_ is released.
  c22_.SetLink(up);
}

bool QpairPhy::Link() {
  std::lock_guard<std::mutex> lock(mutex_);
  return link_;
}

// Turning the heartbeat back on does not restart the firmware; that takes another write of 2 to
// the control register.
void QpairPhy::SetHeartbeat(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  heartbeat_ = on;
  if (!on) running_ = false;
}

void QpairPhy::SetFirmwareStateCap(uint16_t cap) {
  std::lock_guard<std::mutex> lock(mutex_);
  state_cap_ = cap;
}

unsigned QpairPhy::FirmwareStarts() {
  std::lock_guard<std::mutex> lock(mutex_);
  return starts_;
}

}  // namespace sim
