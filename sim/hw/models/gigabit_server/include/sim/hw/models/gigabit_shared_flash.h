// Device model of the older gigabit controllers whose EEPROM is a shadow RAM in front of a shared,
// protected flash (the G115 and G116 id group): the controller owns the flash, software sees it
// through a memory window and fills and commits the shadow RAM, and the commit erases the flash
// only when the opcode register names the erase commands the fitted part obeys.
//
// A function gets the model when its [pci ...] section says so (bar0: registers, a memory BAR of
// 128K or more; bar1: the flash window, a memory BAR):
//   model = gigabit-shared-flash
//   flash_size = 0x2000      the part's size (a power of two from 0x2000 to 0x100000)
//   flash_opcodes = 0x12060  the opcode register value under which the part erases: bits 0-7 chip
//                            erase, 8-15 sector erase, bit 16 4 KB sectors (else 256 bytes), bit
//                            18 the part's flag; bits 17 and 19-31 are not compared
//
// Registers modelled (offsets of bar0); the others are plain storage:
//   0x0010 EECD   bits 4-5 flash write enable (10b: the window programs), bit 7 grant follows
//                 the request bit 6, bit 8 shared NVM valid (clear after reset), bits 11-14 the
//                 size code (128 << code bytes), bits 15-16 read 11b (the NVM is flash), bit 19
//                 written 1 commits the shadow RAM to bank 0 of the flash and clears itself, bit
//                 20 plain, bit 25 set after reset (the part is unlocked for trials)
//   0x0014 EERD   shadow-RAM word read: start bit 0, word << 2, done bit 1, data in bits 16-31
//   0x001C FLA    request bit 4, grant bit 5 follows it; data-in bit 3 reads 1 (the bit-banged
//                 lines reach no part: the controller owns it); bit 30 busy while the part
//                 erases; bit 31 written: chip erase
//   0x102C EEWR   shadow-RAM word write, the EERD layout; done while idle and one read after
//                 a write
//   0x103C FLOP   the opcode register (plain storage, compared at a commit)
// bar1 is the flash's memory window: reads give the part's bytes, byte writes program them (bits
// only cleared) while EECD bits 4-5 read 10b.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/hw/blocks/nvm_access.h"
#include "sim/hw/blocks/serial_flash.h"
#include "sim/hw/device_models.h"
#include "sim/hw/pci_bus.h"
#include "sim/hw/regfile.h"
#include "sim/machine/machine.h"

namespace sim {

inline constexpr char kGigabitSharedFlashModel[] = "gigabit-shared-flash";

namespace gbshared {
constexpr uint32_t kEecd = 0x0010, kEerd = 0x0014, kFla = 0x001C, kEewr = 0x102C, kFlop = 0x103C;
constexpr uint32_t kEecdWriteField = 0x30, kEecdWriteEnabled = 0x20;
constexpr uint32_t kEecdRequest = 1u << 6, kEecdGrant = 1u << 7, kEecdNvmValid = 1u << 8;
constexpr uint32_t kEecdSizeShift = 11, kEecdFlashType = 3u << 15, kEecdCommit = 1u << 19;
constexpr uint32_t kEecdUnlocked = 1u << 25;
constexpr uint32_t kFlaDataIn = 1u << 3, kFlaRequest = 1u << 4, kFlaGrant = 1u << 5;
constexpr uint32_t kFlaBusy = 1u << 30, kFlaErase = 1u << 31;
// The opcode register bits a commit compares.
constexpr uint32_t kFlopCompared = 0x5FFFF, kFlopSmallSectors = 1u << 16;
constexpr uint32_t kShadowRamWords = 2048;
constexpr uint32_t kBankBytes = 4096;
constexpr uint32_t kEerdPolls = 2, kEewrPolls = 1;
}  // namespace gbshared

struct GigabitSharedFlashSetup {
  uint64_t bar_size = 0x20000;
  uint32_t flash_size = 0x2000;
  uint32_t opcodes = 0x12060;
};

// One function: its registers, the shadow RAM and the flash behind the window.
class GigabitSharedFlashFunction {
 public:
  GigabitSharedFlashFunction(const GigabitSharedFlashSetup& setup, RegisterFile::Clock now_us);
  GigabitSharedFlashFunction(const GigabitSharedFlashFunction&) = delete;
  GigabitSharedFlashFunction& operator=(const GigabitSharedFlashFunction&) = delete;

  RegisterFile& Registers() { return registers_; }
  MmioHandler& Window() { return window_; }
  SerialFlashPart& Part() { return part_; }
  uint32_t Opcodes() const { return opcodes_; }

  // Model side.
  uint16_t ShadowWord(uint32_t word);
  void SetShadowWord(uint32_t word, uint16_t value);
  // Commits seen, and those under which the part erased.
  unsigned Commits();
  unsigned ErasingCommits();

 private:
  void Commit(uint32_t flop);

  uint32_t opcodes_;
  SerialFlashPart part_;
  SerialFlashWindow window_;
  NvmAccess access_;
  RegisterFile registers_;
  std::mutex mutex_;  // the fields below
  std::vector<uint16_t> shadow_;
  unsigned commits_ = 0, erasing_commits_ = 0;
};

// The machine's functions that name the model, in this process.
class GigabitSharedFlashModels : public ModelDevices {
 public:
  GigabitSharedFlashModels(Machine& machine,
                           const std::vector<pci::FunctionDescription>& functions);
  // Registers each function's registers at bar0 and its flash window at bar1 (once).
  bool Attach() override;
  GigabitSharedFlashFunction* Find(const PciLocation& at);

 private:
  Machine& machine_;
  std::map<PciLocation, std::unique_ptr<GigabitSharedFlashFunction>> functions_;
  std::mutex mutex_;
  bool attached_ = false;
};

// The machine's shared-flash models (built on first use), or null when the description names
// none.
GigabitSharedFlashModels* FindGigabitSharedFlashModels(Machine& machine);

}  // namespace sim
