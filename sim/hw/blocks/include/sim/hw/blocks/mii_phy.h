// A PHY on a NIC's MII management (MDIO) bus: 32 16-bit registers at one bus address, with the
// behaviour of the standard registers that driver code relies on:
//   0 control     bit 15 (reset) returns the registers to their defaults, bit 9 (restart
//                 autonegotiation) completes at once; both read back clear
//   1 status      link (bit 2) and autonegotiation complete (bit 5) follow the link
//   2, 3          identifier (high and low word)
//   5 partner ability and 10 1000BASE-T status follow the link
// The registers of `read_only` ignore writes; the others are plain. A management frame for
// another bus address finds no PHY: reads answer all ones, writes go nowhere.
#pragma once
#include <array>
#include <cstdint>
#include <mutex>

namespace sim {

struct MiiPhyConfig {
  unsigned address = 1;                 // the PHY's MDIO bus address (0-31)
  uint32_t identifier = 0;              // registers 2 (high word) and 3 (low word)
  std::array<uint16_t, 32> defaults{};  // the other registers after a reset
  uint32_t read_only = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 5) | (1u << 10) | (1u << 15);
  // Registers 1, 5 and 10 with the link up and down.
  uint16_t status_up = 0, status_down = 0;
  uint16_t partner_up = 0, partner_down = 0;
  uint16_t gigabit_status_up = 0, gigabit_status_down = 0;
};

class MiiPhy {
 public:
  static constexpr unsigned kControl = 0, kStatus = 1, kIdentifierHigh = 2, kIdentifierLow = 3;
  static constexpr unsigned kPartnerAbility = 5, kGigabitStatus = 10;
  static constexpr uint16_t kControlReset = 1u << 15, kControlRestartAutoneg = 1u << 9;

  explicit MiiPhy(MiiPhyConfig config, bool link = true);
  MiiPhy(const MiiPhy&) = delete;
  MiiPhy& operator=(const MiiPhy&) = delete;

  const MiiPhyConfig& Config() const { return config_; }

  // MDIO side: a management frame addressed to `address`.
  uint16_t MdioRead(unsigned address, unsigned reg);
  void MdioWrite(unsigned address, unsigned reg, uint16_t value);

  // Register side (this PHY's own registers).
  uint16_t Read(unsigned reg);
  void Write(unsigned reg, uint16_t value);
  // Back to the defaults; the link stays as it is.
  void Reset();

  // Model side: the cable's link.
  void SetLink(bool up);
  bool Link();

 private:
  void PublishLinkLocked();

  MiiPhyConfig config_;
  std::mutex mutex_;
  std::array<uint16_t, 32> regs_{};
  bool link_ = true;
};

}  // namespace sim
