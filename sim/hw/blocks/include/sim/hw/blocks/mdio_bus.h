// A NIC's MII management bus and the MAC register that drives it.
//
// The bus carries the devices attached to it (PHYs, by their MDIO addresses); a frame for an
// address no device answers reads all ones and is dropped when written. Every frame is logged
// as the bus saw it start, and a test may make one frame fail (MDIC error bit) or come back from
// another register.
//
// The gigabit MACs' MDI control register (MDIC) starts a frame with a write:
//   bits 0-15 data, 16-20 register, 21-25 PHY address, 26 write, 27 read,
//   28 ready (set when the frame is done), 30 error
// and the frame completes after a number of reads of the register (driver mode) or driver
// requests (direct mode), as sim/hw/regfile.h counts polls.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "sim/hw/blocks/mii_phy.h"
#include "sim/hw/regfile.h"

namespace sim {

struct MdioFrame {
  bool write;
  unsigned address;
  unsigned reg;
  uint16_t data;  // the value written; 0 for reads
  bool operator==(const MdioFrame&) const = default;
};

class MdioBus {
 public:
  // The device answers at the addresses it claims; the bus does not own it.
  void Attach(MdioDevice* device);
  void Detach(MdioDevice* device);

  uint16_t Read(unsigned address, unsigned reg);
  void Write(unsigned address, unsigned reg, uint16_t value);

  // The frames started so far (the log grows until cleared).
  void Started(const MdioFrame& frame);
  std::vector<MdioFrame> Log();
  void ClearLog();

  // Faults by frame number (counted from 0 since the last ClearLog); -1 for none.
  void FailFrame(int number);
  void MisaddressFrame(int number);
  bool FrameFails(int number);
  bool FrameMisaddressed(int number);
  int FramesStarted();

 private:
  MdioDevice* Find(unsigned address);

  std::mutex mutex_;
  std::vector<MdioDevice*> devices_;
  std::vector<MdioFrame> log_;
  int fail_at_ = -1;
  int misaddress_at_ = -1;
};

namespace mdic {
constexpr uint32_t kRegisterShift = 16, kAddressShift = 21;
constexpr uint32_t kWrite = 1u << 26, kRead = 1u << 27, kReady = 1u << 28, kError = 1u << 30;
}  // namespace mdic

// The MDIC register at `offset` over `bus`, done after `polls` reads.
RegisterDef MdicRegister(uint64_t offset, MdioBus& bus, uint32_t polls);

}  // namespace sim
