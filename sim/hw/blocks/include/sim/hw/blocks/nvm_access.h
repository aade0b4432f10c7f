// The NVM access registers of the gigabit MACs, over whatever holds the words (an image file, a
// test's vector, a serial EEPROM on the bit-banged lines):
//   EECD  EEPROM/flash control: SK 0x1, CS 0x2, DI 0x4 (software's lines to a serial EEPROM),
//         DO 0x8 (its data out), request 0x40 and grant 0x80 of the bit-banged interface,
//         present 0x100, auto-read done 0x200, 16-bit addressing 0x400, size field bits 11-14,
//         access error bits 15-17 that a write of bit 18 clears, flash present 0x80000,
//         flash update start 0x800000 and flash update done 0x4000000
//   EERD  word read: write start (bit 0) | word << 2; done (bit 1) with the word in bits 16-31
//   SRWR  shadow-RAM word write, the same layout: the word is written when the command is done
// The grant follows the request when the write is made (also in direct mode), unless the
// firmware holds the interface or a test delays it by a number of reads.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>

#include "sim/hw/regfile.h"

namespace sim {

namespace eecd {
constexpr uint32_t kSk = 0x1, kCs = 0x2, kDi = 0x4, kDo = 0x8, kRequest = 0x40, kGrant = 0x80;
constexpr uint32_t kPresent = 0x100, kAutoReadDone = 0x200, kAddress16 = 0x400;
constexpr uint32_t kSizeShift = 11, kErrors = 0x38000, kErrorClear = 0x40000;
constexpr uint32_t kFlashPresent = 0x80000, kFlashUpdate = 0x800000, kFlashDone = 0x4000000;
}  // namespace eecd

namespace nvmrw {
constexpr uint32_t kStart = 0x1, kDone = 0x2, kAddressShift = 2, kDataShift = 16;
}  // namespace nvmrw

// What the registers of one function reach, and the state they share.
class NvmAccess {
 public:
  // The words (either may be empty: reads answer all ones, writes go nowhere).
  std::function<uint16_t(uint32_t word)> read;
  std::function<void(uint32_t word, uint16_t value)> write;
  // A serial EEPROM on the EECD lines: software wrote the register; the EEPROM's DO line.
  std::function<void(uint32_t eecd)> lines;
  std::function<void()> lines_read;  // software read EECD (some parts count these)
  std::function<bool()> data_out;
  // Whether the firmware holds the interface, when something beyond this function decides it.
  std::function<bool()> firmware_holds;

  void SetFirmwareHoldsInterface(bool holds);
  bool FirmwareHoldsInterface();
  // The next grant shows only after this many EECD reads with the request set.
  void DelayGrant(unsigned reads);
  // Flash updates started; a hanging update never shows done again.
  int FlashUpdates();
  void SetFlashUpdateHangs(bool hangs);
  // EERD commands for this word and above never finish.
  void StickReadsFrom(uint32_t word);
  uint32_t StuckFrom();

  // Register side.
  uint64_t EecdWritten(RegisterFile& file, uint64_t offset, uint64_t value);
  uint64_t EecdRead(uint64_t stored);

 private:
  bool HeldLocked();

  std::mutex mutex_;
  bool firmware_holds_ = false;
  unsigned grant_delay_ = 0;
  bool flash_hangs_ = false;
  int flash_updates_ = 0;
  uint32_t stuck_from_ = 0xFFFFFFFF;
};

RegisterDef EecdRegister(uint64_t offset, NvmAccess& access, uint64_t reset);
RegisterDef EerdRegister(uint64_t offset, NvmAccess& access, uint32_t polls);
RegisterDef ShadowRamWriteRegister(uint64_t offset, NvmAccess& access, uint32_t polls);

}  // namespace sim
