// A PHY on a NIC's clause-45 MDIO bus: one bus port address, 32 devices (MMDs) of 65,536 16-bit
// registers each. A management frame first latches a register of a device (address frame), then
// reads or writes it. Behaviour that driver code relies on:
//   MMD.0 bit 15  control reset of a device: once written 1 it reads set for `reset_reads` reads
//                 of that register and clear from then on (or stays set while the reset is stuck)
//   1.2, 1.3      identifier (high and low word)
// Every other register is plain storage, 0 until written or given a default. Frames for another
// port find no PHY: reads answer all ones and writes go nowhere; an absent PHY answers no port.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace sim {

struct Clause45PhyConfig {
  unsigned address = 0;                   // the port address it answers (0-31)
  uint32_t identifier = 0;                // 1.2 (high word) and 1.3 (low word)
  std::map<uint32_t, uint16_t> defaults;  // Clause45Phy::Key(mmd, register) -> value
  unsigned reset_reads = 2;
};

// One register write the PHY took.
struct Clause45Write {
  uint32_t key;  // Clause45Phy::Key(mmd, register)
  uint16_t value;
  bool operator==(const Clause45Write&) const = default;
};

class Clause45Phy {
 public:
  static constexpr uint16_t kControlReset = 0x8000;
  static constexpr uint32_t Key(unsigned mmd, unsigned reg) {
    return (mmd & 31) << 16 | (reg & 0xFFFF);
  }

  explicit Clause45Phy(Clause45PhyConfig config);
  Clause45Phy(const Clause45Phy&) = delete;
  Clause45Phy& operator=(const Clause45Phy&) = delete;

  // MDIO side: frames addressed to `port`.
  void MdioAddress(unsigned port, unsigned mmd, uint16_t reg);
  void MdioWrite(unsigned port, unsigned mmd, uint16_t value);
  uint16_t MdioRead(unsigned port, unsigned mmd);

  // Register side (this PHY's own registers, as a frame reaches them).
  uint16_t Read(unsigned mmd, unsigned reg);
  void Write(unsigned mmd, unsigned reg, uint16_t value);

  // Model side: no reset behaviour, not logged.
  uint16_t Peek(unsigned mmd, unsigned reg);
  void Poke(unsigned mmd, unsigned reg, uint16_t value);
  void SetIdentifier(uint32_t identifier);
  void SetAddress(unsigned address);
  unsigned Address();
  void SetPresent(bool present);
  void SetResetReads(unsigned reads);
  void SetResetStuck(bool stuck);
  // Back to the defaults and the identifier; writes logged so far stay.
  void Reset();
  std::vector<Clause45Write> Writes();
  void ClearWrites();

 private:
  uint16_t ReadLocked(unsigned mmd, unsigned reg);
  void WriteLocked(unsigned mmd, unsigned reg, uint16_t value);
  void ResetLocked();

  Clause45PhyConfig config_;
  std::mutex mutex_;
  std::map<uint32_t, uint16_t> registers_;
  std::map<uint32_t, unsigned> resets_left_;  // per control register with a reset pending
  std::map<unsigned, uint16_t> latched_;      // per MMD, the register an address frame named
  bool present_ = true;
  bool reset_stuck_ = false;
  std::vector<Clause45Write> writes_;
};

}  // namespace sim
