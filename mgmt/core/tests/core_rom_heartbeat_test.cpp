// The system ROM calls and physical reads, the recovery-timer heartbeat, NMIs on several
// processors, the crash dump, and the WMI block and driver interface through the kernel.
#include "core_fixture.h"

#include "sim/firmware/rom_service.h"

namespace coretest {
namespace {

Bytes Registers(uint32_t eax, uint32_t ebx = 0) {
  Bytes b(32, 0);
  Put32(b, 0, eax);
  Put32(b, 4, ebx);
  return b;
}

class CoreRom : public CoreDriverTest {
 protected:
  void SetUp() override {
    simtest::MachineDescription d = CoreServerDescription();
    d.Set({{"rom service", "address", "0xF1234"},
           {"rom service", "length", "0x100"},
           {"rom service", "entry", "0x10"},
           {"rom service", "other_record_first", "yes"}});
    Boot("core-rom", -1, d);
  }
  static sim::RomService& Rom() { return sim::Machine::Current().Get<sim::RomService>(); }
};

// Only permitted calls reach the ROM; a refused one reads carry 1 and AH 1. The "$CRU" base
// 0xF1234 is realigned to its 64 KiB boundary and found behind another type-212 record.
TEST_F(CoreRom, OnlyPermittedCallsReachTheRom) {
  struct Case {
    uint32_t eax;
    bool called;
  } cases[] = {{0x0203, true},  {0x0220, true},  {0x0221, false}, {0x0D02, true},
               {0x0D03, false}, {0x0001, false}, {0x0200, false}, {0x1001, false}};
  for (const Case& c : cases) {
    Rom().ClearCalls();
    Answer a = Call(0x222EEC, Registers(c.eax, 7), 32);
    ASSERT_EQ(a.status, kSuccess);
    ASSERT_EQ(a.bytes, 32u);
    EXPECT_EQ(Rom().Calls().size(), c.called ? 1u : 0u) << std::hex << c.eax;
    if (!c.called) {
      EXPECT_EQ(U32(a.output, 28) & 1, 1u);
      EXPECT_EQ(a.output[1], 1);
      EXPECT_EQ(a.output[0], static_cast<uint8_t>(c.eax));
      EXPECT_EQ(U32(a.output, 4), 7u);
    } else {
      EXPECT_EQ(Rom().Calls()[0].in.eax, c.eax);
    }
  }
  EXPECT_EQ(Call(0x222EEC, Registers(0x0203), 31).status, kBufferTooSmall);
}

TEST_F(CoreRom, SmbiosTableAndPhysicalReads) {
  // A physical read waits for discovery to finish.
  Answer one = Call(0x72154, Bytes({0x34, 0x12, 0x0F, 0x00}), 1);
  EXPECT_EQ(one.status, kSuccess);
  EXPECT_EQ(one.output, Bytes(1, 0));
  Answer size = Call(0x222EF4, {}, 8);
  ASSERT_EQ(size.status, kSuccess);
  uint32_t length = U32(size.output, 0);
  EXPECT_GT(length, 0u);
  EXPECT_EQ(U32(size.output, 4), 0u);
  Answer table = Call(0x222EF8, {}, length);
  ASSERT_EQ(table.status, kSuccess);
  EXPECT_EQ(table.bytes, length);
  EXPECT_EQ(Call(0x222EF8, {}, length - 1).status, kBufferTooSmall);

  // 16 bytes in the legacy BIOS area read what memory holds; outside, zeros with success.
  Answer bios = Call(0x72154, Bytes({0x00, 0x00, 0x0F, 0x00}), 16);
  ASSERT_EQ(bios.status, kSuccess);
  EXPECT_EQ(bios.bytes, 16u);
  Answer outside = Call(0x72154, Bytes({0x00, 0x00, 0x10, 0x00}), 16);
  ASSERT_EQ(outside.status, kSuccess);
  EXPECT_EQ(outside.output, Bytes(16, 0));
}

class CoreHeartbeat : public CoreDriverTest {};

// "ZKHCPR" gives 10 minutes and "ZKHSTS" "1": the timer is reloaded with 4687 every 10 s and
// never expires over ten armed minutes.
TEST_F(CoreHeartbeat, ArmedTimerNeverExpires) {
  Boot("core-heartbeat");
  SleepMs(600000);
  sim::RecoveryTimerState timer = Controller().RecoveryTimer();
  EXPECT_TRUE(timer.running);
  EXPECT_TRUE(timer.expiries_us.empty());
  EXPECT_LE(timer.count, 4687);
  EXPECT_GE(timer.count, 4687 - 10000 / 128 - 1);
  EXPECT_EQ(timer.nmi_control, 8);  // warning NMIs off

  // Leaving D0 stops it.
  ASSERT_EQ(SetCorePower(3), 0);
  EXPECT_FALSE(Controller().RecoveryTimer().running);
}

TEST_F(CoreHeartbeat, DisableWhileArmedWritesZkhstsAndStopsTheTimer) {
  Boot("core-heartbeat-disable");
  SleepMs(15000);
  ASSERT_TRUE(Controller().RecoveryTimer().running);
  // No monitor: the request fails when purged, after the variable was written (the driver
  // takes the request on its own thread: the answer is what orders the check after the write).
  auto disable = Start(Device(), 0x720F0, {}, 4);
  EXPECT_EQ(disable->Wait().status, kPipeBroken);
  EXPECT_EQ(Controller().RomVariables().at("ZKHSTS"), Bytes({'0'}));
  EXPECT_FALSE(Controller().RecoveryTimer().running);
}

// Four processors take the NMI at once: exactly one makes the first-NMI ROM call (function
// 0x0D, sub-function 2); later NMIs touch nothing.
TEST_F(CoreHeartbeat, OnlyTheFirstOfFourNmisActs) {
  simtest::MachineDescription d = CoreServerDescription();
  d.Set({{"rom service", "nmi_source", "0x27"}});
  Boot("core-nmi", 1, d);
  SleepMs(15000);
  ASSERT_TRUE(Controller().RecoveryTimer().running);
  EXPECT_EQ(Controller().RecoveryTimer().nmi_control, 4);
  auto& rom = sim::Machine::Current().Get<sim::RomService>();
  ASSERT_TRUE(rom.Present());
  rom.ClearCalls();
  Controller().WriteRegister(92, 0x08);  // the controller raised it
  std::vector<bool> claims = RaiseNmis(4);
  ASSERT_EQ(claims.size(), 4u);
  ASSERT_EQ(rom.Calls().size(), 1u);
  EXPECT_EQ(rom.Calls()[0].in.eax, 0x0D02u);
  std::vector<bool> again = RaiseNmis(4);
  EXPECT_EQ(again, claims);
  EXPECT_EQ(rom.Calls().size(), 1u);
}

TEST_F(CoreHeartbeat, CrashDumpReloadsAtEachWriteAndLogsOneStopEntry) {
  Boot("core-crash");
  SleepMs(15000);
  ASSERT_TRUE(Controller().RecoveryTimer().running);
  size_t entries = Controller().LogEntries().size();
  CrashDump(0x0000001E, 1, 2, 3, 4, 3);
  sim::RecoveryTimerState timer = Controller().RecoveryTimer();
  EXPECT_TRUE(timer.running);
  EXPECT_TRUE(timer.expiries_us.empty());
  auto log = Controller().LogEntries();
  ASSERT_EQ(log.size(), entries + 1);
  const Bytes& entry = log.back();
  std::string text(reinterpret_cast<const char*>(entry.data() + 28));
  EXPECT_EQ(text.rfind("Windows bug check, STOP: 0x0000001E (0x", 0), 0u) << text;
  EXPECT_EQ(U16(entry, 0), 28 + text.size() + 1);
}

}  // namespace
}  // namespace coretest
