// A PHY on a NIC's MII management (MDIO) bus: 32 16-bit registers at one bus address, with the
// behaviour of the standard registers that driver code relies on:
//   0 control     bit 15 (reset) returns the registers to their defaults, bit 9 (restart
//                 autonegotiation) completes at once; both read back clear
//   1 status      link (bit 2) and autonegotiation complete (bit 5) follow the link, or show
//                 it up while the control register's loopback bit 14 is set
//   2, 3          identifier (high and low word)
//   5 partner ability and 10 1000BASE-T status follow the link
// The registers of `read_only` ignore writes; the others are plain.
//
// Optional parts of a PHY:
//   pages         with `page_register` set (22 on most gigabit PHYs), that register selects the
//                 page the other registers belong to; page 0 holds the standard registers above,
//                 the other pages are plain storage
//   MMD           with `mmd` set, registers 13 (control: function in bits 14-15, device in bits
//                 0-4) and 14 (address, or data) reach the MMD registers as IEEE 802.3 Annex 22D
//                 describes (function 0 sets the address; 1 reads and writes the data)
// A PHY with `standard` clear is a plain table of registers (for test rigs that set every value
// themselves): no register behaves, nothing is read-only, the link changes nothing.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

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
  unsigned page_register = 0;  // 0: no pages
  bool mmd = false;
  bool standard = true;
};

// Anything that answers management frames at one or more MDIO addresses.
class MdioDevice {
 public:
  virtual ~MdioDevice() = default;
  virtual bool Answers(unsigned address) = 0;
  virtual uint16_t MdioRead(unsigned address, unsigned reg) = 0;
  virtual void MdioWrite(unsigned address, unsigned reg, uint16_t value) = 0;
};

class MiiPhy : public MdioDevice {
 public:
  static constexpr unsigned kControl = 0, kStatus = 1, kIdentifierHigh = 2, kIdentifierLow = 3;
  static constexpr unsigned kAdvertisement = 4, kPartnerAbility = 5, kGigabitControl = 9;
  static constexpr unsigned kGigabitStatus = 10, kMmdControl = 13, kMmdData = 14;
  static constexpr uint16_t kControlReset = 1u << 15, kControlRestartAutoneg = 1u << 9;
  static constexpr uint16_t kControlLoopback = 1u << 14;

  explicit MiiPhy(MiiPhyConfig config, bool link = true);
  MiiPhy(const MiiPhy&) = delete;
  MiiPhy& operator=(const MiiPhy&) = delete;

  const MiiPhyConfig& Config() const { return config_; }

  // MDIO side: a management frame addressed to `address`; another address finds no PHY here
  // (reads answer all ones).
  bool Answers(unsigned address) override { return address == config_.address; }
  uint16_t MdioRead(unsigned address, unsigned reg) override;
  void MdioWrite(unsigned address, unsigned reg, uint16_t value) override;

  // Register side (this PHY's own registers, on the selected page).
  uint16_t Read(unsigned reg);
  void Write(unsigned reg, uint16_t value);
  // Back to the defaults (page 0 selected; other pages and MMD registers kept); the link stays.
  void Reset();

  // Model side: any register of any page, and the MMD registers, without behaviour.
  uint16_t Peek(unsigned page, unsigned reg);
  void Poke(unsigned page, unsigned reg, uint16_t value);
  unsigned Page();
  void SelectPage(unsigned page);
  uint16_t PeekMmd(unsigned device, unsigned reg);
  void PokeMmd(unsigned device, unsigned reg, uint16_t value);

  // Model side: the cable's link, and what the link partner advertises while it is up.
  void SetLink(bool up);
  bool Link();
  void SetPartner(uint16_t ability, uint16_t gigabit_status);

 private:
  void PublishLinkLocked();
  void ResetLocked();
  uint16_t ReadLocked(unsigned reg);
  void WriteLocked(unsigned reg, uint16_t value);

  MiiPhyConfig config_;
  std::mutex mutex_;
  std::array<uint16_t, 32> regs_{};                          // page 0
  std::map<std::pair<unsigned, unsigned>, uint16_t> pages_;  // (page, register), pages above 0
  std::map<std::pair<unsigned, unsigned>, uint16_t> mmd_;    // (device, register)
  unsigned page_ = 0;
  uint16_t mmd_address_ = 0;
  bool link_ = true;
};

}  // namespace sim
