// Statistics, LEDs and the interrupt mask of a G129 against the device model: the counters add
// up what the loopback traffic moved and never go back, the LED blinks restore the LED control,
// and the interrupt mask follows the set and clear registers.
#include <numeric>

#include "gigabit_module_diag_rig.h"

namespace gbmodule {
namespace {

constexpr uint32_t kLedControl = 0xE00;

class ModuleStats : public DiagTest {
 protected:
  // Takes all 84 counters of 8 bytes each, 84 x 8 = 672. The 0xDEAD fill shows up in any slot that
  // the library's copy leaves out.
  std::vector<uint64_t> Statistics(HWQ_ADAPTER_HANDLE handle) {
    std::vector<uint64_t> counters(84, 0xDEAD);
    EXPECT_EQ(HwqGetAdapterStatistics(handle, counters.data(), 672), HWQ_SUCCESS);
    return counters;
  }
  // Each frame is received and compared before the next one goes out, so at most one is in flight.
  // A failed ASSERT leaves this helper but not the calling test.
  void Loop(HWQ_ADAPTER_HANDLE handle, uint32_t packets, uint32_t length) {
    for (uint32_t i = 0; i < packets; ++i) {
      const std::vector<uint8_t> frame = Frame(length, static_cast<uint8_t>(i));
      ASSERT_EQ(HwqTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), length, 10, nullptr),
                HWQ_SUCCESS);
      ASSERT_EQ(ReceiveOne(handle), frame);
    }
  }
  // Needs the register log switched on beforehand. The writes keep the order of the log, so
  // front() is the first one and back() the last.
  std::vector<uint32_t> LedWrites() {
    std::vector<uint32_t> writes;
    for (const sim::RegisterAccess& a : Model(kG129).Registers().Log())
      if (a.write && a.offset == kLedControl) writes.push_back(static_cast<uint32_t>(a.value));
    return writes;
  }
};

TEST_F(ModuleStats, CountersAddUpTheTrafficAndNeverGoBack) {
  HWQ_ADAPTER_HANDLE handle = Running(true);
  ASSERT_NE(handle, nullptr);
  // Clears what opening and starting left behind, so that the exact counts below come from Loop
  // alone.
  ASSERT_EQ(HwqClearAdapterStatistics(handle), HWQ_SUCCESS);
  Loop(handle, 3, 60);
  std::vector<uint64_t> first = Statistics(handle);
  EXPECT_EQ(first[26], 3u) << "good packets received (0x4074)";
  EXPECT_EQ(first[29], 3u) << "good packets transmitted (0x4080)";
  // A 60-byte frame counts as 64 octets once the 4 FCS bytes are added, so three frames give 192.
  EXPECT_EQ(first[30], 3u * 64) << "good octets received, FCS included (0x4088/0x408C)";
  EXPECT_EQ(first[31], 3u * 64) << "good octets transmitted (0x4090/0x4094)";
  EXPECT_EQ(first[42], 3u) << "total received (0x40D0), through UpdateAdapterStatistics";
  EXPECT_EQ(first[43], 3u) << "total transmitted (0x40D4)";
  // The buffer held 0xDEAD before the call, so a 0 here shows that the library copies these slots
  // too, as zeros.
  for (int i : {54, 55, 60, 62, 77, 83}) EXPECT_EQ(first[i], 0u) << "never written: " << i;

  const std::vector<uint64_t> again = Statistics(handle);
  for (size_t i = 0; i < again.size(); ++i) EXPECT_GE(again[i], first[i]) << i;
  EXPECT_EQ(again[26], 3u) << "a second read adds nothing new";
  Loop(handle, 2, 100);
  const std::vector<uint64_t> later = Statistics(handle);
  EXPECT_EQ(later[26], 5u);
  // The new frames count 100 + 4 octets each: 192 + 208 = 400.
  EXPECT_EQ(later[31], 3u * 64 + 2u * 104);

  // A buffer one byte short gets no copy, yet the counters advance.
  Loop(handle, 1, 60);
  std::vector<uint8_t> short_buffer(671, 0xAB);
  EXPECT_EQ(HwqGetAdapterStatistics(handle, short_buffer.data(), 671), 0xC86A0002u);
  EXPECT_EQ(std::count(short_buffer.begin(), short_buffer.end(), 0xAB), 671);
  // The sixth packet shows up exactly once, 5 + 1, although the refused call came between the
  // traffic and this read.
  EXPECT_EQ(Statistics(handle)[26], 6u);

  ASSERT_EQ(HwqClearAdapterStatistics(handle), HWQ_SUCCESS);
  const std::vector<uint64_t> cleared = Statistics(handle);
  // The start value is a uint64_t because accumulate sums in the type of that argument; a plain 0
  // would add the counters up as int.
  EXPECT_EQ(std::accumulate(cleared.begin(), cleared.end(), uint64_t{0}), 0u);
}

TEST_F(ModuleStats, StatisticsOfTheNewestPartsSkipTheRegistersTheyLack) {
  HWQ_ADAPTER_HANDLE handle = Open(kG131, 0x20000000);
  ASSERT_NE(handle, nullptr);
  // Logging starts after the open, so register reads made during initialisation stay out of the
  // counts below.
  Model(kG131).Registers().EnableLog(true);
  std::vector<uint64_t> counters(84);
  ASSERT_EQ(HwqGetAdapterStatistics(handle, counters.data(), 672), HWQ_SUCCESS);
  int reads_4034 = 0, reads_40fc = 0, reads_4138 = 0;
  for (const sim::RegisterAccess& a : Model(kG131).Registers().Log()) {
    if (a.write) continue;
    reads_4034 += a.offset == 0x4034;
    reads_40fc += a.offset == 0x40FC;
    reads_4138 += a.offset == 0x4138;
  }
  EXPECT_EQ(reads_4034, 0) << "counter 11 is not read on ids 68 and 69";
  EXPECT_EQ(reads_40fc, 2) << "counters 53 and 66 share the register";
  EXPECT_EQ(reads_4138, 1);
}

TEST_F(ModuleStats, InterruptMaskFollowsEnableAndDisable) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, 0x20000000);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(HwqSetInterrupts(handle, 1), HWQ_SUCCESS);
  EXPECT_EQ(Register(handle, 0xD0), 0xFFFFFFFFu);
  ASSERT_EQ(HwqSetInterrupts(handle, 2), HWQ_SUCCESS);
  // The mask is still all ones from the call before, so a 2 treated as "off" would show up here as
  // 0.
  EXPECT_EQ(Register(handle, 0xD0), 0xFFFFFFFFu) << "another non-zero byte does nothing";
  ASSERT_EQ(HwqSetInterrupts(handle, 0), HWQ_SUCCESS);
  EXPECT_EQ(Register(handle, 0xD0), 0u);
  EXPECT_EQ(Register(handle, 0x1528), 0xFFFFFFFFu);
  EXPECT_EQ(Register(handle, 0x5B68), 0x1FFFFFFu);

  HWQ_ADAPTER_HANDLE g126 = Open(kG126, 0x20000000);
  ASSERT_NE(g126, nullptr);
  ASSERT_EQ(HwqSetInterrupts(g126, 0), HWQ_SUCCESS);
  // The value left in this register depends on the part: the low 10 bits on the G126, the low 25
  // bits on the G129.
  EXPECT_EQ(Register(g126, 0x5B68), 0x3FFu);
}

TEST_F(ModuleStats, BlinkingRestoresTheLedControl) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, 0x20000000);
  ASSERT_NE(handle, nullptr);
  constexpr uint32_t kSaved = 0x07068302;
  ASSERT_EQ(HwqWriteMacRegister32(handle, kLedControl, kSaved), HWQ_SUCCESS);

  // No time or no period: nothing blinks, the register is still saved and written back.
  Model(kG129).Registers().EnableLog(true);
  EXPECT_EQ(HwqBlinkAdapterLeds(handle, 0, 100), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqBlinkAdapterLeds(handle, 1, 0), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(Register(handle, kLedControl), kSaved);

  // One second: the shared code blinks for the whole second, then the saved value returns.
  Model(kG129).Registers().ClearLog();
  // The log and the recorded requests are both emptied, because the refused calls above wrote the
  // register too and writes.front() has to be the first blink.
  hwqtest::Driver().ClearRequests();
  ASSERT_EQ(HwqBlinkAdapterLeds(handle, 1, 250), HWQ_SUCCESS);
  const std::vector<uint32_t> delays = hwqtest::DelaysMs();
  EXPECT_GE(std::accumulate(delays.begin(), delays.end(), uint64_t{0}), 1000u);
  const std::vector<uint32_t> writes = LedWrites();
  // An ASSERT, since front() and back() below must not be called on an empty vector.
  ASSERT_GE(writes.size(), 2u) << "blink, then restore";
  EXPECT_NE(writes.front(), kSaved);
  EXPECT_EQ(writes.back(), kSaved);
  EXPECT_EQ(Register(handle, kLedControl), kSaved);
}

TEST_F(ModuleStats, BlinkExRunsTheSixteenPatternsThreeTimesAndRestores) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, 0x20000000);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(HwqWriteMacRegister32(handle, kLedControl, 0x00008282), HWQ_SUCCESS);
  Model(kG129).Registers().EnableLog(true);
  hwqtest::Driver().ClearRequests();
  ASSERT_EQ(HwqBlinkAdapterLedsEx(handle, 1, 1000), HWQ_SUCCESS);
  const std::vector<uint32_t> writes = LedWrites();
  ASSERT_EQ(writes.size(), 49u) << "48 patterns and the restore";
  // The four low bits of the pattern number pick the bytes that turn from 0E to 0F, bit 0 for the
  // lowest byte. Pattern 1 changes byte 0, pattern 2 changes byte 1, and pattern 15 changes all
  // four.
  EXPECT_EQ(writes[0], 0x0E0E0E0Eu);
  EXPECT_EQ(writes[1], 0x0E0E0E0Fu);
  EXPECT_EQ(writes[2], 0x0E0E0F0Eu);
  EXPECT_EQ(writes[15], 0x0F0F0F0Fu);
  EXPECT_EQ(writes[16], 0x0E0E0E0Eu) << "the second round";
  EXPECT_EQ(writes[48], 0x00008282u);
  const std::vector<uint32_t> delays = hwqtest::DelaysMs();
  // 4800 ms over 48 patterns is 100 ms for each on average; the total is not the one second that
  // the first argument might suggest.
  EXPECT_EQ(std::accumulate(delays.begin(), delays.end(), uint64_t{0}), 4800u);
}

TEST_F(ModuleStats, ModuleTypeFromMediaAndPresence) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, 0x20000000);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(HwqGetSfpType(handle), 2u) << "no pluggable module";
  // The test changes the shared code's own fields and leaves the model alone, so the answers below
  // follow from these two fields. The media type is varied only while sfp_plugged is true.
  Hw(handle)->dev_spec.g126.sfp_plugged = true;
  Hw(handle)->phy.media_type = sorvel_media_type_fiber;
  EXPECT_EQ(HwqGetSfpType(handle), 1u);
  Hw(handle)->phy.media_type = sorvel_media_type_copper;
  EXPECT_EQ(HwqGetSfpType(handle), 0u);
  Hw(handle)->phy.media_type = sorvel_media_type_unknown;
  EXPECT_EQ(HwqGetSfpType(handle), 3u);
}

}  // namespace
}  // namespace gbmodule
