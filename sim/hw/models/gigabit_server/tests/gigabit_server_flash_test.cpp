// The card's serial flash as the MAC registers show it in driver mode: the part answers its
// identification over the bit-banged flash access register, the register's size code and erase
// bit, the flash id and NVM configuration registers, and the firmware update control.
#include <algorithm>
#include <vector>

#include "gigabit_server_machine.h"

namespace simtest::gigabit {
namespace {

// FLA as the hardware documents it.
constexpr uint32_t kFla = 0x1C, kClock = 0x1, kSelect = 0x2, kDataOut = 0x4, kDataIn = 0x8;
constexpr uint32_t kRequest = 0x10, kGrant = 0x20, kBusy = 1u << 30, kErase = 1u << 31;
constexpr uint32_t kFlashId = 0x12068, kNvmConfig = 0x5BFC, kUpdateControl = 0x12108;

class GigabitFlashRegisters : public GigabitMachine {
 protected:
  void Fla(uint32_t bits) { Write(va0_, kFla, kRequest | bits); }
  // Mode 0: data out set while the clock is low, the part samples on the rising edge and drives
  // its next bit after the falling edge.
  void ShiftOut(uint8_t byte) {
    for (int bit = 7; bit >= 0; --bit) {
      const uint32_t data = (byte >> bit) & 1 ? kDataOut : 0;
      Fla(data);
      Fla(data | kClock);
      Fla(data);
    }
  }
  uint8_t ShiftIn() {
    uint8_t byte = 0;
    for (int bit = 7; bit >= 0; --bit) {
      if (Read(va0_, kFla) & kDataIn) byte |= 1 << bit;
      Fla(kClock);
      Fla(0);
    }
    return byte;
  }
  sim::GigabitFlash& Flash() { return *f0_->Card().Flash(); }
};

TEST_F(GigabitFlashRegisters, ThePartAnswersItsJedecIdOverTheFlashAccessRegister) {
  Fla(kSelect);
  EXPECT_NE(Read(va0_, kFla) & kGrant, 0u) << "the request is granted";
  ShiftOut(0x9F);
  const uint8_t manufacturer = ShiftIn(), type = ShiftIn(), capacity = ShiftIn();
  Fla(kSelect);
  Write(va0_, kFla, kSelect);
  EXPECT_EQ(manufacturer, 0xC2);
  EXPECT_EQ(type, 0x20);
  EXPECT_EQ(capacity, 0x10) << "64 KB: 1 << 16";
  // The flash id register carries the same identity; the size code of 64 KB is 0.
  EXPECT_EQ(Read(va0_, kFlashId), 0x10200000u | 0xC200u);
  EXPECT_EQ((Read(va0_, kFla) >> 17) & 7, 0u);
  EXPECT_EQ(Read(va0_, kFla) & 0x40, 0u) << "not in protected mode";
  EXPECT_EQ(Read(va0_, kNvmConfig), 0u) << "no window, no sequencer: nothing to map";
}

TEST_F(GigabitFlashRegisters, TheEraseBitErasesThePartWhileBusyShows) {
  Flash().Part().Fill(0x00);
  Write(va0_, kFla, kErase);
  EXPECT_NE(Read(va0_, kFla) & kBusy, 0u);
  EXPECT_EQ(Read(va0_, kFla) & kErase, 0u) << "the erase bit does not read back";
  m_.clock().AdvanceMicroseconds(10000);
  EXPECT_EQ(Read(va0_, kFla) & kBusy, 0u);
  const std::vector<uint8_t> all = Flash().Part().Contents();
  EXPECT_TRUE(std::all_of(all.begin(), all.end(), [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(Flash().Part().Stats().chip_erases, 1u);
}

TEST_F(GigabitFlashRegisters, TheFirmwareAcceptsRejectsOrNeverAnswersAnUpdate) {
  EXPECT_EQ(Read(va0_, kUpdateControl), 1u << 29) << "the last update is done";
  struct Case {
    sim::GigabitFlash::Authentication outcome;
    uint32_t after;
  };
  const Case cases[] = {{sim::GigabitFlash::Authentication::kAccept, 1u << 29},
                        {sim::GigabitFlash::Authentication::kReject, 1u << 29 | 1u << 30},
                        {sim::GigabitFlash::Authentication::kNever, 1u << 31}};
  for (const Case& c : cases) {
    Flash().SetPreviousUpdateDone(true);
    Flash().SetAuthentication(c.outcome);
    Write(va0_, kUpdateControl, 1u << 31);
    EXPECT_EQ(Read(va0_, kUpdateControl), 1u << 31) << "running, not done";
    m_.clock().AdvanceMicroseconds(1000000);
    EXPECT_EQ(Read(va0_, kUpdateControl), c.after);
  }
  EXPECT_EQ(Flash().UpdatesStarted(), 3u);
}

}  // namespace
}  // namespace simtest::gigabit
