// Device-model framework: register behaviours, the access log, fault switches and direct mode.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sim/hw/regfile.h"

namespace {

using sim::LoggedRead;
using sim::LoggedWrite;
using sim::RegisterAccess;
using sim::RegisterDef;
using sim::RegisterFault;
using sim::RegisterFile;

// Offsets of the small model the tests declare.
constexpr uint64_t kCtrl = 0x00;    // plain, bits 31:16 read-only
constexpr uint64_t kStatus = 0x08;  // read-only
constexpr uint64_t kEerd = 0x14;   // EEPROM read: start bit 0, done bit 1, address 15:2, data 31:16
constexpr uint64_t kCause = 0xC0;  // interrupt cause, write-1-to-clear
constexpr uint64_t kMissed = 0x4010;  // read-to-clear counter
constexpr uint64_t kSwsm = 0x5B50;    // bit 0 read-to-own, bit 1 write-to-own
constexpr uint64_t kFlash =
    0x10010;  // flash command: start bit 0, busy bit 30, done bit 31, error bit 29
constexpr uint64_t kBarSize = 0x20000;

// Bit values within their registers. The 64-bit type keeps the shift to bit 31 out of the sign bit
// and matches the 64-bit values that Read and Peek return.
constexpr uint64_t kEerdStart = 1, kEerdDone = 2;
constexpr uint64_t kFlashStart = 1, kFlashError = 1ull << 29, kFlashBusy = 1ull << 30,
                   kFlashDone = 1ull << 31;

// Gives each test a fresh register file with one register per behaviour. Its clock is a plain
// variable, so time-based commands advance only when a test adds to it, and the results do not
// depend on how fast the host runs.
class RegisterFileTest : public ::testing::Test {
 protected:
  RegisterFileTest() : regs_("test bar0", kBarSize, [this] { return now_us_; }) {
    // In both command rows the status bits lie outside write_mask, so software cannot forge a
    // completion. EERD takes address bits 15:2 only, and FLSWCTL stops at bit 27, below error,
    // busy and done (29 to 31). EERD completes by counting polls, FLSWCTL by elapsed clock time.
    std::vector<RegisterDef> table = {
        {.name = "CTRL", .offset = kCtrl, .reset = 0x00A50000, .write_mask = 0x0000FFFF},
        {.name = "STATUS", .offset = kStatus, .reset = 0x80080783, .write_mask = 0},
        {.name = "EERD",
         .offset = kEerd,
         .write_mask = 0x0000FFFC,
         .command_mask = kEerdStart,
         .done_mask = kEerdDone,
         .complete_after_polls = 3,
         .on_complete =
             [this](RegisterFile& f, uint64_t command) {
               // Turns the command into a word address: 0x15 >> 2 is 5, which fetches 0x1005. The
               // 14-bit mask matches the 0x4000 entries of eeprom_, so no command can index past
               // the array. The Poke replaces the data half and keeps the low half, where the
               // address and status bits live.
               uint64_t word = eeprom_[(command >> 2) & 0x3FFF];
               f.Poke(kEerd, (f.Peek(kEerd) & 0xFFFF) | (word << 16));
             }},
        {.name = "ICR", .offset = kCause, .write_mask = 0, .w1c_mask = ~0ull},
        {.name = "MPC", .offset = kMissed, .write_mask = 0, .rc_mask = ~0ull},
        {.name = "SWSM",
         .offset = kSwsm,
         .write_mask = 0,
         .semaphore_mask = 0x2,
         .read_own_mask = 0x1},
        {.name = "FLSWCTL",
         .offset = kFlash,
         .write_mask = 0x0FFFFFFF,
         .command_mask = kFlashStart,
         .busy_mask = kFlashBusy,
         .done_mask = kFlashDone,
         .error_mask = kFlashError,
         .complete_after_us = 50},
    };
    std::string error;
    // EXPECT rather than ASSERT, because a fatal assertion returns from the function and gtest
    // does not allow that in a constructor.
    EXPECT_TRUE(regs_.DeclareTable(table, &error)) << error;
    // Each word carries its own index, so a wrong address shows up as wrong data. Words from 64 up
    // stay zero.
    for (int i = 0; i < 64; ++i) eeprom_[i] = static_cast<uint16_t>(0x1000 + i);
    regs_.EnableLog(true);
  }

  // This and eeprom_ are declared before regs_ because the callbacks held by regs_ read them:
  // members are built in this order and destroyed in reverse, so both outlive the register file.
  uint64_t now_us_ = 1000;
  uint16_t eeprom_[0x4000] = {};
  RegisterFile regs_;
};

// Reads are the polls here: with complete_after_polls at 3, the first two leave start set and the
// third returns the finished value itself, 0x10050016 (data 0x1005, address 5 << 2, done bit 1).
TEST_F(RegisterFileTest, CommandCompletesOnTheNthPollAndDeliversItsData) {
  regs_.Write(kEerd, 4, (0x05 << 2) | kEerdStart);
  EXPECT_TRUE(regs_.CommandPending(kEerd));
  uint32_t first = static_cast<uint32_t>(regs_.Read(kEerd, 4));
  uint32_t second = static_cast<uint32_t>(regs_.Read(kEerd, 4));
  EXPECT_EQ(first & (kEerdStart | kEerdDone), kEerdStart) << "still running on poll 1";
  EXPECT_EQ(second & (kEerdStart | kEerdDone), kEerdStart) << "still running on poll 2";
  uint32_t third = static_cast<uint32_t>(regs_.Read(kEerd, 4));
  EXPECT_EQ(third & (kEerdStart | kEerdDone), kEerdDone) << "start bit clears itself, done sets";
  EXPECT_EQ(third >> 16, 0x1005u);
  EXPECT_EQ((third >> 2) & 0x3FFF, 0x05u) << "address bits keep what was written";
  EXPECT_FALSE(regs_.CommandPending(kEerd));

  // A new command clears the done bit of the last one.
  regs_.Write(kEerd, 4, (0x06 << 2) | kEerdStart);
  // The read inside this check already counts as poll 1 of the new command, so the two reads below
  // are polls 2 and 3.
  EXPECT_EQ(regs_.Read(kEerd, 4) & kEerdDone, 0u);
  regs_.Read(kEerd, 4);
  EXPECT_EQ(regs_.Read(kEerd, 4) >> 16, 0x1006u);
}

TEST_F(RegisterFileTest, WritesDuringACommandDoNotRestartIt) {
  regs_.Write(kEerd, 4, (0x05 << 2) | kEerdStart);
  regs_.Read(kEerd, 4);
  // Arrives after poll 1. If it restarted the count, the last read below would be only poll 2 and
  // done would still be clear.
  regs_.Write(kEerd, 4, (0x07 << 2) | kEerdStart);
  regs_.Read(kEerd, 4);
  uint64_t v = regs_.Read(kEerd, 4);
  EXPECT_EQ(v & kEerdDone, kEerdDone) << "the third poll since the first write completes it";
}

TEST_F(RegisterFileTest, CommandCompletesAfterMachineTime) {
  regs_.Write(kFlash, 4, 0x1230 | kFlashStart);
  // The command started at 1000 and is due at 1050, so at 1049 no number of reads may finish it.
  // This separates time-based completion from the poll counting of EERD.
  now_us_ += 49;
  for (int i = 0; i < 100; ++i)
    ASSERT_EQ(regs_.Read(kFlash, 4) & (kFlashBusy | kFlashDone), kFlashBusy);
  now_us_ += 1;
  uint64_t v = regs_.Read(kFlash, 4);
  EXPECT_EQ(v & (kFlashBusy | kFlashDone | kFlashStart), kFlashDone);
  EXPECT_EQ(v & 0xFFF0, 0x1230u);
}

TEST_F(RegisterFileTest, ReadToClearCounter) {
  regs_.Add(kMissed, 7);
  regs_.Add(kMissed, 3);
  EXPECT_EQ(regs_.Read(kMissed, 4), 10u);
  EXPECT_EQ(regs_.Read(kMissed, 4), 0u);
  regs_.Write(kMissed, 4, 55);  // read-only
  EXPECT_EQ(regs_.Read(kMissed, 4), 0u);
  // The read above left the counter at 0, so the sum is 0xFFFFFFFF + 2 = 0x100000001, which keeps
  // 1 in 32 bits. Peek then looks at it without the clearing that a read causes.
  regs_.Add(kMissed, 0xFFFFFFFF);
  regs_.Add(kMissed, 2);
  EXPECT_EQ(regs_.Peek(kMissed), 1u) << "a 32-bit counter wraps";
}

TEST_F(RegisterFileTest, WriteOneToClear) {
  regs_.SetBits(kCause, 0x85);
  // Clears just the bit written as 1: 0x85 without 0x04 leaves 0x81.
  regs_.Write(kCause, 4, 0x04);
  EXPECT_EQ(regs_.Read(kCause, 4), 0x81u);
  regs_.Write(kCause, 4, 0x00);
  EXPECT_EQ(regs_.Read(kCause, 4), 0x81u) << "writing 0 changes nothing";
  regs_.Write(kCause, 4, 0xFFFFFFFF);
  EXPECT_EQ(regs_.Read(kCause, 4), 0u);
}

TEST_F(RegisterFileTest, ReadOnlyBitsKeepTheirValue) {
  // Only the low half passes the write mask: 0x00A50000 from the reset value combines with 0x1234.
  regs_.Write(kCtrl, 4, 0xFFFF1234);
  EXPECT_EQ(regs_.Read(kCtrl, 4), 0x00A51234u);
  regs_.Write(kStatus, 4, 0);
  EXPECT_EQ(regs_.Read(kStatus, 4), 0x80080783u);
}

// With write-to-own, software writes 1 and reads back to learn whether it got the bit. A request
// made while firmware holds the semaphore is lost, not queued, so software has to write again
// after the release.
TEST_F(RegisterFileTest, WriteToOwnSemaphoreHeldByFirmware) {
  regs_.HoldSemaphore(kSwsm, 0x2);
  regs_.Write(kSwsm, 4, 0x2);
  EXPECT_EQ(regs_.Read(kSwsm, 4) & 0x2, 0u) << "firmware holds it: the bit does not read back";
  EXPECT_EQ(regs_.SoftwareOwned(kSwsm) & 0x2, 0u);

  regs_.ReleaseSemaphore(kSwsm, 0x2);
  EXPECT_EQ(regs_.Read(kSwsm, 4) & 0x2, 0u) << "released, but software has not asked again";
  regs_.Write(kSwsm, 4, 0x2);
  EXPECT_EQ(regs_.Read(kSwsm, 4) & 0x2, 0x2u);
  EXPECT_EQ(regs_.SoftwareOwned(kSwsm) & 0x2, 0x2u);

  regs_.Write(kSwsm, 4, 0x0);
  EXPECT_EQ(regs_.SoftwareOwned(kSwsm) & 0x2, 0u) << "writing 0 releases";
}

// With read-to-own, the read returns the state before it and takes the semaphore if it was free: 0
// means the reader now owns it, 1 means somebody already did.
TEST_F(RegisterFileTest, ReadToOwnSemaphore) {
  EXPECT_EQ(regs_.Read(kSwsm, 4) & 0x1, 0u) << "free: the read takes it";
  EXPECT_EQ(regs_.Read(kSwsm, 4) & 0x1, 0x1u) << "taken";
  // Software gives up its own hold first, so that the 1 read below can come only from firmware;
  // SoftwareOwned then tells the two owners apart.
  regs_.Write(kSwsm, 4, 0x0);
  regs_.HoldSemaphore(kSwsm, 0x1);
  EXPECT_EQ(regs_.Read(kSwsm, 4) & 0x1, 0x1u) << "firmware holds it";
  EXPECT_EQ(regs_.SoftwareOwned(kSwsm) & 0x1, 0u);
  regs_.ReleaseSemaphore(kSwsm, 0x1);
  EXPECT_EQ(regs_.Read(kSwsm, 4) & 0x1, 0u);
}

// The log keeps the value as software wrote or saw it, with the access's own offset and size,
// before any write mask. The last EERD read is 0x10010006: word 0x1001, address 1 << 2, done bit
// 2.
TEST_F(RegisterFileTest, AccessLogMatchesTheDriversSequence) {
  regs_.Read(kStatus, 4);
  regs_.Write(kEerd, 4, (0x01 << 2) | kEerdStart);
  regs_.Read(kEerd, 4);
  regs_.Read(kEerd, 4);
  regs_.Read(kEerd, 4);
  regs_.Write(kCtrl, 2, 0xBEEF);
  regs_.Read(kCtrl + 2, 2);
  std::vector<RegisterAccess> expected = {
      LoggedRead(kStatus, 4, 0x80080783), LoggedWrite(kEerd, 4, 0x5),
      LoggedRead(kEerd, 4, 0x5),          LoggedRead(kEerd, 4, 0x5),
      LoggedRead(kEerd, 4, 0x10010006),   LoggedWrite(kCtrl, 2, 0xBEEF),
      LoggedRead(kCtrl + 2, 2, 0x00A5),
  };
  EXPECT_EQ(regs_.Log(), expected);
  regs_.ClearLog();
  regs_.EnableLog(false);
  regs_.Read(kStatus, 4);
  EXPECT_TRUE(regs_.Log().empty());
}

TEST_F(RegisterFileTest, StuckBusyNeverCompletesUntilCleared) {
  regs_.SetFault(kFlash, RegisterFault::kStuckBusy);
  EXPECT_EQ(regs_.Read(kFlash, 4) & kFlashBusy, kFlashBusy) << "busy even before any command";
  regs_.Write(kFlash, 4, kFlashStart);
  // One second, far beyond the 50 microseconds the command needs, so only the fault can be holding
  // it busy.
  now_us_ += 1000000;
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(regs_.Read(kFlash, 4) & (kFlashBusy | kFlashDone), kFlashBusy);
  EXPECT_TRUE(regs_.CommandPending(kFlash));

  // Removing the fault does not cancel the command. Its time has long passed, so the next read
  // completes it.
  regs_.SetFault(kFlash, RegisterFault::kNone);
  EXPECT_EQ(regs_.Read(kFlash, 4) & (kFlashBusy | kFlashDone), kFlashDone)
      << "completes on the next poll";
}

TEST_F(RegisterFileTest, NeverDoneAndErrorFaults) {
  regs_.SetFault(kEerd, RegisterFault::kNeverDone);
  regs_.Write(kEerd, 4, (0x05 << 2) | kEerdStart);
  // With the read below this makes six polls, twice what completion needs.
  for (int i = 0; i < 5; ++i) regs_.Read(kEerd, 4);
  uint64_t v = regs_.Read(kEerd, 4);
  EXPECT_EQ(v & (kEerdStart | kEerdDone), 0u) << "the command ends without done";
  EXPECT_EQ(v >> 16, 0u) << "and without data";

  regs_.SetFault(kFlash, RegisterFault::kError);
  regs_.Write(kFlash, 4, kFlashStart);
  now_us_ += 50;
  v = regs_.Read(kFlash, 4);
  EXPECT_EQ(v & (kFlashDone | kFlashError), kFlashDone | kFlashError);
  regs_.ClearFaults();
  // A new command also drops the error bit that the failed one left, which the last check relies
  // on.
  regs_.Write(kFlash, 4, kFlashStart);
  now_us_ += 50;
  EXPECT_EQ(regs_.Read(kFlash, 4) & (kFlashDone | kFlashError), kFlashDone);
}

TEST_F(RegisterFileTest, PartialAndSpanningAccesses) {
  // Poke is the model's side and ignores write_mask, so it can set the upper half that software
  // cannot change.
  regs_.Poke(kCtrl, 0x11223344);
  regs_.Poke(kCtrl + 4, 0x55667788);  // unlisted: plain storage
  EXPECT_EQ(regs_.Read(kCtrl + 2, 2), 0x1122u);
  EXPECT_EQ(regs_.Read(kCtrl + 1, 1), 0x33u);
  EXPECT_EQ(regs_.Read(kCtrl, 8), 0x5566778811223344ull);
  // The access is split at the register boundary: the low dword 0xCCCCDDDD goes through CTRL's
  // mask and changes only DDDD, while the high dword lands unmasked in the plain storage at offset
  // 4.
  regs_.Write(kCtrl, 8, 0xAAAABBBBCCCCDDDDull);
  EXPECT_EQ(regs_.Peek(kCtrl), 0x1122DDDDu) << "read-only upper half kept";
  EXPECT_EQ(regs_.Peek(kCtrl + 4), 0xAAAABBBBu);

  // A byte write of a write-1-to-clear register touches only that byte's bits.
  regs_.SetBits(kCause, 0x0101);
  // Byte 1 covers bits 15:8, so 0x0101 loses bit 8 and keeps bit 0.
  regs_.Write(kCause + 1, 1, 0xFF);
  EXPECT_EQ(regs_.Peek(kCause), 0x0001u);
}

TEST_F(RegisterFileTest, UnlistedOffsetsAndTheBarsEnd) {
  regs_.Write(0x800, 4, 0xCAFEF00D);
  EXPECT_EQ(regs_.Read(0x800, 4), 0xCAFEF00Du);
  // Two of the four bytes lie inside the BAR, yet the whole value reads as ones, not just the part
  // past the end.
  EXPECT_EQ(regs_.Read(kBarSize - 2, 4), 0xFFFFFFFFu) << "beyond the BAR reads all ones";
  regs_.Write(kBarSize, 4, 1);  // dropped
  // From here unlisted offsets hold nothing: writes to them are dropped and reads give 0, even at
  // 0x800, which held a value until now.
  regs_.SetUnlisted(RegisterFile::Unlisted::kZero);
  regs_.Write(0x800, 4, 0xCAFEF00D);
  EXPECT_EQ(regs_.Read(0x800, 4), 0u);
}

TEST_F(RegisterFileTest, DeclareRejectsBadRows) {
  std::string error;
  // EERD occupies 0x14 to 0x17, so a two-byte row at 0x16 falls inside it.
  EXPECT_FALSE(regs_.Declare({.name = "OVER", .offset = kEerd + 2, .width = 2}, &error));
  EXPECT_NE(error.find("overlaps register \"EERD\""), std::string::npos) << error;
  EXPECT_FALSE(regs_.Declare({.name = "ODD", .offset = 0x102, .width = 4}, &error));
  EXPECT_NE(error.find("aligned"), std::string::npos) << error;
  // The BAR size is itself the first offset past the end.
  EXPECT_FALSE(regs_.Declare({.name = "FAR", .offset = kBarSize, .width = 4}, &error));
  EXPECT_FALSE(regs_.Declare({.name = "WIDE", .offset = 0x200, .width = 3}, &error));
  EXPECT_TRUE(
      regs_.Declare({.name = "Q", .offset = 0x208, .width = 8, .reset = 0x1122334455667788ull}));
  EXPECT_EQ(regs_.Read(0x20C, 4), 0x11223344u);
}

TEST_F(RegisterFileTest, ResetRestoresTheTable) {
  regs_.Write(kCtrl, 4, 0x1234);
  // This read takes the read-to-own bit, so the reset has an ownership to drop.
  regs_.Read(kSwsm, 4);
  regs_.Write(kEerd, 4, kEerdStart);
  regs_.Reset();
  EXPECT_EQ(regs_.Peek(kCtrl), 0x00A50000u);
  EXPECT_EQ(regs_.SoftwareOwned(kSwsm), 0u);
  EXPECT_FALSE(regs_.CommandPending(kEerd));
}

// The memory software maps for the BAR in direct mode.
struct DirectWindow {
  // Spelled out because a default member initializer cannot use parentheses, and braces would be
  // taken as a list of two elements.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kBarSize, 0);
  uint8_t* data() { return bytes.data(); }
  size_t size() const { return bytes.size(); }
  uint32_t Word(uint64_t offset) const {
    uint32_t v;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
  }
  void Store(uint64_t offset, uint32_t v) { std::memcpy(bytes.data() + offset, &v, 4); }
};

// Direct mode: the driver writes into mapped memory and each driver request synchronises.
TEST_F(RegisterFileTest, DirectModeSyncPicksUpWritesAndCompletesPerRequest) {
  DirectWindow window;
  auto word = [&](uint64_t offset) { return window.Word(offset); };
  auto store = [&](uint64_t offset, uint32_t v) { window.Store(offset, v); };

  regs_.Sync(window.data(), window.size());
  EXPECT_EQ(word(kStatus), 0x80080783u) << "published on the first request";
  EXPECT_EQ(word(kCtrl), 0x00A50000u);

  // Drops what came before, so the comparison below sees only the stores made from here on.
  regs_.ClearLog();
  // Plain memory writes: the model learns of them at the next Sync. Each Sync also counts as one
  // poll, including the one that picks the command up, so EERD finishes on the third.
  store(kEerd, (0x09 << 2) | kEerdStart);
  store(kStatus, 0);                         // read-only: undone
  store(kCtrl, 0xFFFF0042);                  // upper half read-only
  store(0x900, 0x12345678);                  // unlisted storage
  regs_.Sync(window.data(), window.size());  // request 1 picks up the command
  EXPECT_EQ(word(kStatus), 0x80080783u);
  EXPECT_EQ(word(kCtrl), 0x00A50042u);
  EXPECT_EQ(regs_.Peek(0x900), 0x12345678u);
  EXPECT_EQ(word(kEerd) & (kEerdStart | kEerdDone), kEerdStart);
  regs_.Sync(window.data(), window.size());
  EXPECT_EQ(word(kEerd) & kEerdDone, 0u);
  regs_.Sync(window.data(), window.size());
  EXPECT_EQ(word(kEerd) & (kEerdStart | kEerdDone), kEerdDone)
      << "third driver request completes it";
  EXPECT_EQ(word(kEerd) >> 16, 0x1009u);

  // The log holds the writes that the requests picked up, in register width.
  std::vector<RegisterAccess> expected = {LoggedWrite(kCtrl, 4, 0xFFFF0042),
                                          LoggedWrite(kStatus, 4, 0),
                                          LoggedWrite(kEerd, 4, (0x09 << 2) | kEerdStart)};
  // Entries come in offset order, not in the order of the stores, since a Sync sees just the
  // resulting memory. Values are unmasked, and the unlisted store at 0x900 is not logged.
  EXPECT_EQ(regs_.Log(), expected);

  // Time-based completion is seen at the first request after the time.
  store(kFlash, kFlashStart);
  regs_.Sync(window.data(), window.size());
  EXPECT_EQ(word(kFlash) & kFlashBusy, kFlashBusy);
  now_us_ += 60;
  regs_.Sync(window.data(), window.size());
  EXPECT_EQ(word(kFlash) & (kFlashBusy | kFlashDone), kFlashDone);

  // Model-side changes appear at the next request.
  regs_.Add(kMissed, 4);
  regs_.Sync(window.data(), window.size());
  EXPECT_EQ(word(kMissed), 4u) << "published without clearing: reads are not seen in direct mode";
}

// Each request publishes only what differs from the window: whatever changed the model's side
// in between (unlisted storage, a reset, a dropped write, a new register) still shows.
TEST_F(RegisterFileTest, DirectModePublishesEveryKindOfChange) {
  DirectWindow window;
  auto word = [&](uint64_t offset) { return window.Word(offset); };
  auto store = [&](uint64_t offset, uint32_t v) { window.Store(offset, v); };
  regs_.Sync(window.data(), window.size());

  regs_.Poke(0x1F000, 0xCAFEF00D);  // unlisted, from the model's side
  regs_.Sync(window.data(), window.size());
  EXPECT_EQ(word(0x1F000), 0xCAFEF00Du);

  store(kCtrl, 0x0000BEEF);
  store(0x900, 0x01020304);
  regs_.Sync(window.data(), window.size());
  // The window still holds 0xBEEF and 0x01020304 from before. They have not changed since the last
  // Sync, so they must not be taken for new software writes that would undo the reset.
  regs_.Reset();  // registers back to reset values, unlisted storage dropped
  regs_.Sync(window.data(), window.size());
  EXPECT_EQ(word(kCtrl), 0x00A50000u);
  EXPECT_EQ(word(0x900), 0u);
  EXPECT_EQ(word(0x1F000), 0u);

  // Takes over an offset that was unlisted until now; its reset value has to reach a window that
  // was already synchronised.
  ASSERT_TRUE(regs_.Declare({.name = "LATE", .offset = 0x800, .reset = 0x5A5A5A5A}));
  regs_.Sync(window.data(), window.size());
  EXPECT_EQ(word(0x800), 0x5A5A5A5Au);

  regs_.SetUnlisted(RegisterFile::Unlisted::kZero);
  // The model holds 0 here before and after, so only a comparison with the window itself reveals
  // that this word must be put back.
  store(0x904, 0x77777777);  // dropped: the window reads 0 there again
  regs_.Sync(window.data(), window.size());
  EXPECT_EQ(word(0x904), 0u);
  EXPECT_EQ(regs_.Peek(0x904), 0u);
}

}  // namespace
