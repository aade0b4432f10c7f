// A byte-wide parallel flash part of a NIC: JEDEC autoselect, byte or page programming with
// toggle-bit status, chip erase, or the older command-verify command set.
//
// Time comes from an injectable `now_us` function (machine microseconds); the default is the
// host's steady clock. Tests pass the simulated machine's clock.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sim/hw/physmem.h"
#include "sim/hw/regfile.h"
#include "sim/machine/clock.h"

namespace sim {

enum class ParallelFlashFamily {
  kJedecByte,      // unlock AA/55 at 0x5555/0x2AAA, A0 byte program, 80/AA/55/10 chip erase
  kJedecPage,      // as above, A0 loads one page that programs at once
  kCommandVerify,  // 40 program, C0 program verify, 20 20 erase, A0 erase verify, FF reset
};

struct ParallelFlashConfig {
  std::string name = "parallel flash";
  ParallelFlashFamily family = ParallelFlashFamily::kJedecByte;
  uint32_t size = 0x20000;
  uint8_t manufacturer = 0xBF;
  uint8_t device = 0xB5;
  uint32_t page_size = 128;
  uint64_t byte_program_us = 20;
  uint64_t page_program_us = 5000;
  uint64_t chip_erase_us = 100000;
  uint64_t command_program_us = 10;
  uint64_t command_erase_us = 10000;
  // False: erase commands run (and take their time) but leave the array as it was.
  bool erase_works = true;
};

struct ParallelFlashStats {
  uint64_t program_commands = 0;  // byte programs and page loads started
  uint64_t bytes_programmed = 0;
  uint64_t chip_erases = 0;
  uint64_t id_reads = 0;
};

class ParallelFlashPart : public MmioHandler {
 public:
  explicit ParallelFlashPart(ParallelFlashConfig config, MicrosecondClock now_us = {});

  uint8_t Read8(uint32_t offset);
  void Write8(uint32_t offset, uint8_t value);
  // MmioHandler: byte lanes of wider accesses, lowest first.
  uint64_t Read(uint64_t offset, unsigned size) override;
  void Write(uint64_t offset, unsigned size, uint64_t value) override;

  std::vector<uint8_t> Contents();
  void Load(uint32_t offset, const std::vector<uint8_t>& bytes);
  bool Busy();
  void SetStuckBusy(bool stuck);
  ParallelFlashStats Stats();
  const ParallelFlashConfig& Config() const { return config_; }

 private:
  enum class Mode { kRead, kId, kProgram, kVerify, kEraseSetup };
  bool BusyLocked();
  void StartPageProgramLocked();
  void JedecWriteLocked(uint32_t offset, uint8_t value);
  void CommandWriteLocked(uint32_t offset, uint8_t value);

  ParallelFlashConfig config_;
  MicrosecondClock now_us_;
  std::mutex mutex_;
  std::vector<uint8_t> memory_;
  Mode mode_ = Mode::kRead;
  int unlock_step_ = 0;       // JEDEC: 0 none, 1 AA seen, 2 55 seen
  bool erase_armed_ = false;  // JEDEC: 80 seen, waiting for the second unlock and 10
  bool page_loading_ = false;
  uint32_t page_base_ = 0;
  std::vector<std::pair<uint32_t, uint8_t>> page_buffer_;
  uint64_t busy_until_us_ = 0;
  bool stuck_busy_ = false;
  bool toggle_ = false;
  ParallelFlashStats stats_;
};

}  // namespace sim
