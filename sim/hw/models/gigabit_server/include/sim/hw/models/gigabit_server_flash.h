// The serial flash of a gigabit server card (one part per card, shared by its functions) and
// what the MAC registers show of it:
//   0x001C FLA        bits 0-5 the bit-banged bus (clock 0x1, select 0x2, data out 0x4, data in
//                     0x8, request 0x10, grant 0x20; G131: the bus is at 0x1201C), bit 6 the
//                     protected flash mode, bits 17-19 the size code (0x10000 << code), bit 30
//                     busy while the part erases, bit 31 written: erase the whole part
//   0x103C FLOP       plain storage (the opcodes software programs)
//   0x5BBC/0x5BFC     NVM configuration: size code in bits 8-10, bit 13 (no 128 KB reserve);
//                     0 on a function without the sequencer or the memory window
//   0x12044           plain storage
//   0x12048-0x12050   the flash sequencer (sim/hw/blocks/flash_sequencer.h), G131 only
//   0x12068           the flash id: manufacturer in bits 8-15, device type 16-23, capacity 24-31
//   0x12108           firmware update control: bit 31 written starts the update of the image in
//                     the free area, bit 29 reads set once the previous update is done, bit 30
//                     when the firmware rejected the image
// With flash_window = yes (a function's key; bar0 above 128K) the rest of bar0 above 128K is the
// flash's memory window (reads give the part's bytes; byte writes program it while EECD bits 4-5
// read 10b).
//
// Description keys (function 0's section): flash_size = 0x10000 (64K to 8M, a power of two),
// flash_protected = no (the G131's protected flash mode).
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>

#include "sim/hw/blocks/flash_sequencer.h"
#include "sim/hw/blocks/serial_flash.h"
#include "sim/hw/regfile.h"

namespace sim {

namespace gbflash {
constexpr uint32_t kFla = 0x001C, kFlop = 0x103C, kNvmConfigG128 = 0x5BBC, kNvmConfig = 0x5BFC;
constexpr uint32_t kSequencerSetup = 0x12044, kFlashId = 0x12068, kUpdateControl = 0x12108;
constexpr uint32_t kG131Bus = 0x1201C;
constexpr uint32_t kFlaProtected = 1u << 6, kFlaBusy = 1u << 30, kFlaErase = 1u << 31;
constexpr uint32_t kUpdateDone = 1u << 29, kUpdateRejected = 1u << 30, kUpdateStart = 1u << 31;
constexpr uint64_t kWindowOffset = 0x20000;
// Machine time the firmware takes to judge a new image.
constexpr uint64_t kAuthenticationUs = 600000;
}  // namespace gbflash

struct GigabitFlashSetup {
  uint32_t size = 0x10000;
  bool protected_mode = false;
  bool sequencer = false;  // the G131's flash sequencer and its bus at 0x1201C
};

class GigabitFlash {
 public:
  // What the firmware makes of an update it is asked to start.
  enum class Authentication { kAccept, kReject, kNever };

  GigabitFlash(const GigabitFlashSetup& setup, MicrosecondClock now_us);

  SerialFlashPart& Part() { return part_; }
  SerialFlashBus& Bus() { return bus_; }
  FlashSequencer& Sequencer() { return sequencer_; }
  uint32_t Size() const { return size_; }
  uint32_t SizeCode() const;
  bool HasSequencer() const { return sequencer_present_; }
  uint32_t BusRegister() const { return sequencer_present_ ? gbflash::kG131Bus : gbflash::kFla; }

  void SetProtectedMode(bool on);
  bool ProtectedMode();
  void SetAuthentication(Authentication outcome);
  // The update control register's done bit as the last update left it.
  void SetPreviousUpdateDone(bool done);
  unsigned UpdatesStarted();
  // Register side of the update control.
  uint32_t UpdateControl();
  void StartUpdate();

  // The function registers that lead to the flash (added to a function's table). The NVM
  // configuration shows the flash (size code, bit 13) to the sequencer of a G131 and where the
  // function has the memory window; elsewhere it reads 0, a card whose flash software cannot map.
  void DeclareRegisters(std::vector<RegisterDef>& table, bool window);

 private:
  uint32_t FlaValue(uint64_t stored);
  void FlaWritten(uint64_t value);

  uint32_t size_;
  bool sequencer_present_;
  MicrosecondClock now_us_;
  SerialFlashPart part_;
  SerialFlashBus bus_;
  FlashSequencer sequencer_;
  std::mutex mutex_;
  bool protected_ = false;
  Authentication outcome_ = Authentication::kAccept;
  bool previous_done_ = true;
  bool running_ = false;
  bool rejected_ = false;
  uint64_t started_us_ = 0;
  unsigned updates_ = 0;
};

}  // namespace sim
