// Security offloads, filters and time sync of a 10 GbE port on the default card: LinkSec from its
// defaults, time sync on the machine clock with IEEE 1588 frames through MAC loopback, the flow
// director in both modes, congestion-notification and FCoE filtering.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "../shared/tarvo_fdir.h"
#include "../tarvo_security.h"
#include "tenge_diag_rig.h"

namespace tengecard {
namespace {

using ::testing::ElementsAre;

// Each test drives the port through library calls and then compares registers, the register log or
// the model's filter table with literal values. WritesTo and WrittenOffsets scan the log from its
// start, so ClearLog must run just before the step whose writes are to be judged.
class DiagSecurity : public DiagCardTest {
 protected:
  void TearDown() override {
    // The flags are cleared while handles_ is still filled, so the base teardown meets handles
    // with no offload marked as on.
    for (HWQ_ADAPTER_HANDLE handle : handles_) handle->EnabledOffloads = 0;
    DiagCardTest::TearDown();
  }
  // RegCreateKeyExA opens the key if it exists and creates it otherwise, so the order of tests
  // does not matter. A failed ASSERT here returns only from this helper; the calling test runs on
  // with the failure recorded.
  void SetSwitch(const char* name, uint32_t value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Orvik\\SDK", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                             sizeof(value)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  // Writes to one register of the port since the log was cleared.
  std::vector<uint32_t> WritesTo(uint32_t offset) {
    // Repeated writes are kept in the order they were made, so comparing the result with
    // ElementsAre(0u) proves a single write of zero, not just a final value of zero.
    std::vector<uint32_t> values;
    for (const sim::RegisterAccess& a : Function().Registers().Log())
      if (a.write && a.offset == offset) values.push_back(static_cast<uint32_t>(a.value));
    return values;
  }
  std::vector<uint32_t> WrittenOffsets() {
    std::vector<uint32_t> offsets;
    for (const sim::RegisterAccess& a : Function().Registers().Log())
      if (a.write) offsets.push_back(static_cast<uint32_t>(a.offset));
    return offsets;
  }
  void ClearLog() {
    // Logging is switched on before the log is emptied, and the captured debug lines go too, so
    // both records start at the same moment.
    Function().Registers().EnableLog(true);
    Function().Registers().ClearLog();
    hwqtest::ClearDebugLines();
  }
  // An IEEE 1588 event message (EtherType 0x88F7) with its sequence id.
  static std::vector<uint8_t> PtpFrame(uint16_t sequence) {
    // 14 bytes of Ethernet header and 44 of message. The sequence id lies at message offset 30,
    // high byte first: 0x1234 puts 0x12 in byte 44 and 0x34 in byte 45.
    std::vector<uint8_t> f = TgFrame(14 + 44, 3);
    f[12] = 0x88, f[13] = 0xF7;
    f[14 + 30] = static_cast<uint8_t>(sequence >> 8);
    f[14 + 31] = static_cast<uint8_t>(sequence);
    return f;
  }
};

TEST_F(DiagSecurity, LinkSecFromItsDefaults) {
  HWQ_ADAPTER_HANDLE handle = Running(kT102, false);
  ASSERT_NE(handle, nullptr);
  // Without the full mask the checks below for strings that must be absent could pass on an empty
  // trace; finding the 0x8a04 line first shows that register writes really are traced.
  HwqSetDebugMask(0xFFFFFFFF);
  ClearLog();
  // The second argument is true where the registers must show defaults and false where stored
  // settings must survive; the third turns the feature on or off.
  ASSERT_EQ(_HwqTarvoSetupLinkSec(handle, true, true), HWQ_SUCCESS);
  const std::string trace = hwqtest::DebugOutput();
  EXPECT_NE(trace.find("Write MAC Register offset 0x00008a04"), std::string::npos);
  EXPECT_EQ(trace.find("0x00008a1c"), std::string::npos) << "keys never traced";
  // The search is case-sensitive, so the value is looked for in both spellings of its hex digits.
  EXPECT_EQ(trace.find("3c5a96e1"), std::string::npos);
  EXPECT_EQ(trace.find("3C5A96E1"), std::string::npos);
  // Station address 02-00-4F-A3-00-00 on both sides.
  EXPECT_EQ(Reg(handle, 0x8A04), 0xFFFFFF22u) << "mode 2, SCI added, threshold 0xFFFFFF";
  // The first four address bytes go in with the first one lowest: 02, 00, 4F, A3 become
  // 0xA34F0002. The last two bytes are zero, hence the zero in the next register.
  EXPECT_EQ(Reg(handle, 0x8A08), 0xA34F0002u);
  EXPECT_EQ(Reg(handle, 0x8A0C), 0x00000000u);
  EXPECT_EQ(Reg(handle, 0x8A10), 0x8u);
  EXPECT_EQ(Reg(handle, 0x8A14), 0x01000000u) << "packet number 1, byte-swapped";
  // The receive mode starts at bit 2, so mode 2 gives 0x08, and with bit 7 the register reads
  // 0x88. Switching off leaves the 0x80.
  EXPECT_EQ(Reg(handle, 0x8F04), 0x88u) << "receive mode 2, bit 7";
  EXPECT_EQ(Reg(handle, 0x8F08), 0xA34F0002u);
  EXPECT_EQ(Reg(handle, 0x8F0C), 0x00000000u);
  EXPECT_EQ(Reg(handle, 0x8F10), 0x4u);
  EXPECT_EQ(Reg(handle, 0x8F14), 1u);
  EXPECT_EQ(Reg(handle, 0x8F18), 0x01000000u);
  for (uint32_t w = 0; w < 4; ++w) {
    // The key fills four consecutive words on each side, ending at 0x8A28 for transmit and 0x8F2C
    // for receive.
    EXPECT_EQ(Reg(handle, 0x8A1C + 4 * w), TARVO_LINKSEC_DEFAULT_KEY);
    EXPECT_EQ(Reg(handle, 0x8F20 + 4 * w), TARVO_LINKSEC_DEFAULT_KEY);
  }
  EXPECT_THAT(WritesTo(0x8800), ElementsAre(0u));
  EXPECT_THAT(WritesTo(0x8D00), ElementsAre(0u));
  EXPECT_TRUE(hwqtest::Printed("Permanent mac 2 0 4f a3 0 0"));
  EXPECT_TRUE(hwqtest::Printed("LSecTxCtrl Regvalue ffffff22"));
  EXPECT_TRUE(hwqtest::Printed("LinkSec initialization complete."));

  // A second set-up leaves the stored threshold (and so the register) as it was.
  ASSERT_EQ(_HwqTarvoSetupLinkSec(handle, false, true), HWQ_SUCCESS);
  EXPECT_EQ(Reg(handle, 0x8A04), 0xFFFFFF22u);
  EXPECT_EQ(TarvoGetLinkSecSettings(handle).TransmitThreshold, 0xFFFFFFu);

  // Off: the two mode fields cleared.
  ASSERT_EQ(_HwqTarvoSetupLinkSec(handle, false, false), HWQ_SUCCESS);
  EXPECT_EQ(Reg(handle, 0x8A04), 0xFFFFFF20u);
  EXPECT_EQ(Reg(handle, 0x8F04), 0x80u);

  // The skip flag: only the two engine registers.
  TARVO_LINKSEC_SETTINGS s = TarvoGetLinkSecSettings(handle);
  // The settings are read, changed and put back whole, so the other fields keep their values. The
  // next set-up passes false to work from this stored copy.
  s.Skip = 1;
  TarvoPutLinkSecSettings(handle, s);
  ClearLog();
  ASSERT_EQ(_HwqTarvoSetupLinkSec(handle, false, true), HWQ_SUCCESS);
  // The exact list matters: any further register write, or a swapped order, fails the check.
  EXPECT_THAT(WrittenOffsets(), ElementsAre(0x8800u, 0x8D00u));

  // The key pattern is a library switch.
  SetSwitch(TARVO_LINKSEC_KEY_SWITCH, 0x0BADF00D);
  // Skip was stored as 1 just above, yet the key registers are expected to change, so a set-up
  // with true must replace the stored settings as well as pick up the new key.
  ASSERT_EQ(_HwqTarvoSetupLinkSec(handle, true, true), HWQ_SUCCESS);
  EXPECT_EQ(Reg(handle, 0x8A1C), 0x0BADF00Du);
  EXPECT_EQ(Reg(handle, 0x8F2C), 0x0BADF00Du);
}

TEST_F(DiagSecurity, TimeSyncRunsOnTheMachineClockAndStampsLoopedFrames) {
  HWQ_ADAPTER_HANDLE handle = Running(kT102, true);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(HwqSetupOffloads(handle, 0x10000), HWQ_SUCCESS);
  EXPECT_EQ(Reg(handle, 0x8C14), 0x01F42400u);
  uint64_t before = 0, after = 0;
  ASSERT_EQ(HwqReadSystemTime(handle, &before), HWQ_SUCCESS);
  // Three milliseconds are 3,000,000 units of 1 ns, the lower bound below. The upper bound of
  // three seconds is wide because a busy machine may resume the test late.
  HwqDelayMilliseconds(3);
  ASSERT_EQ(HwqReadSystemTime(handle, &after), HWQ_SUCCESS);
  EXPECT_GE(after - before, 3000000u) << "1 ns per unit at the default increment";
  EXPECT_LT(after - before, 3000000000u);

  // A frame of another kind latches nothing.
  std::vector<uint8_t> other = TgFrame(64, 1);
  ASSERT_EQ(HwqTransmitDataOnQueueAndConfirm(handle, 0, other.data(), 64, 100, nullptr),
            HWQ_SUCCESS);
  (void)ReceiveOne(handle);
  uint64_t tx = 0, rx = 0;
  EXPECT_EQ(HwqReadTxTimestamp(handle, &tx), HWQ_NO_TIMESTAMP);

  // An IEEE 1588 frame is stamped leaving and arriving.
  const std::vector<uint8_t> ptp = PtpFrame(0x1234);
  ASSERT_EQ(HwqTransmitDataOnQueueAndConfirm(handle, 0, ptp.data(),
                                             static_cast<uint32_t>(ptp.size()), 100, nullptr),
            HWQ_SUCCESS);
  EXPECT_EQ(ReceiveOne(handle), ptp);
  EXPECT_EQ(HwqVerifyTimestamps(handle), HWQ_SUCCESS);
  EXPECT_EQ(HwqReadTxTimestamp(handle, &tx), HWQ_NO_TIMESTAMP) << "the check's reads freed it";

  // The check above used up the first pair of stamps, so a new frame is needed. Its different
  // sequence id shows that the id read back belongs to this frame and not to 0x1234.
  const std::vector<uint8_t> second = PtpFrame(0x0042);
  ASSERT_EQ(HwqTransmitDataOnQueueAndConfirm(handle, 0, second.data(),
                                             static_cast<uint32_t>(second.size()), 100, nullptr),
            HWQ_SUCCESS);
  (void)ReceiveOne(handle);
  uint16_t id = 0;
  // The id is read first because reading the receive time frees the stamp; reading the id leaves
  // it in place, as the successful time read below shows.
  ASSERT_EQ(HwqReadRxTimestampSourceId(handle, &id), HWQ_SUCCESS);
  EXPECT_EQ(id, 0x0042);
  ASSERT_EQ(HwqReadTxTimestamp(handle, &tx), HWQ_SUCCESS);
  ASSERT_EQ(HwqReadRxTimestamp(handle, &rx), HWQ_SUCCESS);
  // All three values come from the same clock, so they must rise in the order of events: the
  // earlier clock read, departure, arrival.
  EXPECT_GE(tx, after);
  EXPECT_GE(rx, tx);
  EXPECT_EQ(HwqReadRxTimestamp(handle, &rx), HWQ_NO_TIMESTAMP);

  // Adjusting moves the time by the offset (on the T102 through the two adjustment words).
  uint64_t t1 = 0, t2 = 0;
  ASSERT_EQ(HwqReadSystemTime(handle, &t1), HWQ_SUCCESS);
  // The offset is 1000 seconds in nanoseconds. Time also passes between the two reads, so the
  // difference may exceed it, here by less than one second.
  ASSERT_EQ(HwqAdjustSystemTime(handle, 1000000000000), HWQ_SUCCESS);
  ASSERT_EQ(HwqReadSystemTime(handle, &t2), HWQ_SUCCESS);
  EXPECT_GE(t2 - t1, 1000000000000u);
  EXPECT_LT(t2 - t1, 1000000000000u + 1000000000u);

  // Off: no more stamps.
  ASSERT_EQ(HwqSetupOffloads(handle, 0), HWQ_SUCCESS);
  ASSERT_EQ(HwqTransmitDataOnQueueAndConfirm(handle, 0, ptp.data(),
                                             static_cast<uint32_t>(ptp.size()), 100, nullptr),
            HWQ_SUCCESS);
  (void)ReceiveOne(handle);
  EXPECT_EQ(HwqReadTxTimestamp(handle, &tx), HWQ_NO_TIMESTAMP);
}

TEST_F(DiagSecurity, FlowDirectorFiltersInBothModes) {
  HWQ_ADAPTER_HANDLE handle = Running(kT102, true);
  ASSERT_NE(handle, nullptr);
  // Enabling fails as long as no filter configuration has been handed over.
  EXPECT_EQ(_HwqTarvoSetupFlowDirectorFilters(handle, true), HWQ_INITIALIZATION_FAILED);

  // The entries start zeroed, so only those with Valid set count. The vector must outlive the
  // configuration, which points into it, and must not be resized while the reference f is in use.
  std::vector<HWQ_FLOW_FILTER> filters(8191);
  HWQ_FLOW_FILTER& f = filters[3];
  f.Valid = 1;
  f.SourceAddress[0] = 0x0A000001;
  f.DestinationAddress[0] = 0x0A000002;
  f.SourcePort = 1234;
  f.DestinationPort = 80;
  f.EtherType = 0;       // no VLAN
  f.Untouched = 0;       // flow type 0: the shared code's 2
  f.Queue = 5;
  HWQ_FLOW_FILTER_CONFIGURATION config = {};
  config.Entries = filters.data();
  config.Settings[TARVO_FLOW_PERFECT] = 1;
  config.Settings[TARVO_FLOW_REINITIALIZE] = 1;
  // The configuration is handed over again after each change to the filters or settings, and
  // set-up then programs the hardware from it.
  ASSERT_EQ(HwqConfigureFlowFilters(handle, &config, 1), HWQ_SUCCESS);
  ASSERT_EQ(_HwqTarvoSetupFlowDirectorFilters(handle, true), HWQ_SUCCESS);
  // The two modes differ in the bits 0x7F30, set here and absent in the signature-mode value
  // further down.
  EXPECT_EQ(Reg(handle, 0xEE00), 0x4A067F33u | 0x8);

  // The perfect filter the MAC holds: soft id 3 with the hash of the masked input.
  tarvo_fdir_input input = {};
  input.flow_type = 2;
  input.address_a[0] = 0x0100000A;  // 10.0.0.1 in network order
  input.address_b[0] = 0x0200000A;
  // The port is byte-swapped by hand: 1234 is 0x04D2 and becomes 0xD204. Port 80 has a zero high
  // byte, so a shift is enough.
  input.port_a = static_cast<uint16_t>(1234 >> 8 | (1234 & 0xFF) << 8);
  input.port_b = 80 << 8;
  tarvo_fdir_input mask;
  // All fields start as fully compared, then those that must not take part are cleared; the flow
  // type keeps three bits.
  memset(&mask, 0xFF, sizeof(mask));
  mask.vlan_id = 0;
  mask.flow_type = 7;
  mask.flex_bytes = 0;
  mask.bkt_hash = 0;
  // This call fills input.bkt_hash, so it must run before the lookups. The table key is the index
  // in the filter array, 3, in the upper half and that hash in the lower.
  tarvo_fdir_compute_perfect_hash_t102(&input, &mask);
  auto table = Function().Security().FdirFilters();
  ASSERT_EQ(table.size(), 1u);
  ASSERT_EQ(table.count(3u << 16 | input.bkt_hash), 1u);
  const sim::TengeFdirFilter& held = table.at(3u << 16 | input.bkt_hash);
  EXPECT_EQ(held.Queue(), 5u);
  EXPECT_EQ(held.fields[0], 0x0200000Au) << "address B";
  EXPECT_EQ(held.fields[1], 0x0100000Au) << "address A";
  // The ports are held in host order, destination above source: 0x0050 and 0x04D2 give 0x005004D2.
  EXPECT_EQ(held.fields[2], 80u << 16 | 1234);
  EXPECT_EQ(Reg(handle, 0xEE38), 1u);

  // A flow type the shared code cannot take: its -4, and the rest still programmed.
  filters[4] = f;
  // The entry is a copy of the valid filter, so the flow type is the only ground for refusing it.
  // The status is -4 seen as an unsigned number, 0xFFFFFFFC.
  filters[4].Untouched = 8;
  ASSERT_EQ(HwqConfigureFlowFilters(handle, &config, 1), HWQ_SUCCESS);
  EXPECT_EQ(_HwqTarvoSetupFlowDirectorFilters(handle, true), 0xFFFFFFFCu);
  EXPECT_EQ(Function().Security().FdirFilters().size(), 1u);

  // Signature mode: the signature hash of the input word and the common word.
  filters[4] = {};
  config.Settings[TARVO_FLOW_PERFECT] = 0;
  ASSERT_EQ(HwqConfigureFlowFilters(handle, &config, 1), HWQ_SUCCESS);
  ASSERT_EQ(_HwqTarvoSetupFlowDirectorFilters(handle, true), HWQ_SUCCESS);
  EXPECT_EQ(Reg(handle, 0xEE00), 0x4A060003u | 0x8);
  // A fresh input is built because the perfect-hash call has already altered the earlier one.
  tarvo_fdir_input plain = {};
  plain.flow_type = 2;
  plain.address_a[0] = 0x0100000A;
  plain.address_b[0] = 0x0200000A;
  plain.port_a = static_cast<uint16_t>(1234 >> 8 | (1234 & 0xFF) << 8);
  plain.port_b = 80 << 8;
  uint32_t words[14];
  memcpy(words, &plain, sizeof(words));
  // Words 1 to 13 are folded together by exclusive or. Word 0 stays out and is passed separately,
  // with only its bits 8 to 15 kept.
  uint32_t common = 0;
  for (int w = 1; w < 14; ++w) common ^= words[w];
  const uint32_t signature = tarvo_fdir_compute_signature_hash_t102(words[0] & 0xFF00, common);
  // The table is a copy, so it must be fetched again to see the new state. The assignment ends the
  // life of the entry that held refers to.
  table = Function().Security().FdirFilters();
  ASSERT_EQ(table.size(), 1u);
  ASSERT_EQ(table.count(signature), 1u);
  // Flow type 2 goes in at bit 5 and queue 5 at bit 16, so the whole command is 0x58849.
  EXPECT_EQ(table.at(signature).command, 0x8809u | 2 << 5 | 5 << 16);

  // Off: the tables are cleared.
  ASSERT_EQ(_HwqTarvoSetupFlowDirectorFilters(handle, false), HWQ_SUCCESS);
  EXPECT_TRUE(Function().Security().FdirFilters().empty());
}

TEST_F(DiagSecurity, CongestionNotificationAndFcoeFilters) {
  HWQ_ADAPTER_HANDLE handle = Running(kT102, false);
  ASSERT_NE(handle, nullptr);
  // Another EtherType still programs 0x8886, without bit 28; queue and filter wrap.
  const uint32_t queues = HwqGetRxQueueCount(handle);
  ASSERT_GT(queues, 0u);
  // Both indexes are out of range on purpose: queue count + 2 wraps to queue 2, and filter 9 wraps
  // to filter 1 of eight, whose registers are checked next.
  ASSERT_EQ(HwqSetupBcnFilter(handle, static_cast<uint8_t>(queues + 2), 9, 0x0800, 1), HWQ_SUCCESS);
  EXPECT_EQ(Reg(handle, 0x5128 + 4), 0x80008886u);
  // The mask picks out bit 31 and the queue field from bit 16; the other bits are left unchecked.
  EXPECT_EQ(Reg(handle, 0xEC00 + 4) & 0x807F0000, 0x80000000u | 2u << 16);
  ASSERT_EQ(HwqSetupBcnFilter(handle, 1, 2, 0x8886, 1), HWQ_SUCCESS);
  EXPECT_EQ(Reg(handle, 0x5128 + 8), 0x90008886u);
  EXPECT_EQ(Reg(handle, 0x8B00) & 0x88860000, 0x88860000u);
  // The mask includes bit 31 while the expected value does not, so this also proves that bit 31 is
  // clear.
  EXPECT_EQ(Reg(handle, 0x4A90) & 0x800000FF, 0xFFu);
  ASSERT_EQ(HwqSetupBcnFilter(handle, 1, 2, 0x8886, 0), HWQ_SUCCESS);
  EXPECT_EQ(Reg(handle, 0x5128 + 8), 0u);
  EXPECT_EQ(Reg(handle, 0x8B00), 0u);

  HwqSetDebugMask(0xFFFFFFFF);
  ASSERT_EQ(HwqEnableRxFcoeFiltering(handle, 1), HWQ_SUCCESS);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(Reg(handle, 0xED10 + 4 * i), i & 7);
  // 0x5130 is the same register as 0x5128 + 8, the filter 2 that was just switched off and read as
  // zero.
  EXPECT_EQ(Reg(handle, 0x5130), 0x88008906u);
  EXPECT_EQ(Reg(handle, 0xED00), 1u);
  EXPECT_TRUE(hwqtest::Printed("Entering HwqTarvoEnableRxFcoeFiltering"));
  ASSERT_EQ(HwqEnableRxFcoeFiltering(handle, 0), HWQ_SUCCESS);
  EXPECT_EQ(Reg(handle, 0xED10 + 4), 0u);
  // The mask is the exact complement of the enabled value, so the expected result is zero.
  EXPECT_EQ(Reg(handle, 0x5130), 0x88008906u & 0x77FF76F9);
  EXPECT_EQ(Reg(handle, 0xED00), 0u);
  ASSERT_EQ(HwqEnableFcoeLegacyMode(handle, 1), HWQ_SUCCESS);
  EXPECT_EQ(Reg(handle, 0xED00), 3u);
  EXPECT_TRUE(hwqtest::Printed("Testing FCoE in LEGACY mode."));
  ASSERT_EQ(HwqEnableFcoeLegacyMode(handle, 0), HWQ_SUCCESS);
  // Leaving legacy mode clears only bit 1. Bit 0 stays set, although the register was 0 before
  // legacy mode was entered.
  EXPECT_EQ(Reg(handle, 0xED00), 1u);

  // Congestion notification on and off.
  ASSERT_EQ(HwqSetupOffloads(handle, 0x80000), HWQ_SUCCESS);
  EXPECT_EQ(Reg(handle, 0x4A90) & 0xFF, 0xFFu);
  ASSERT_EQ(HwqSetupOffloads(handle, 0), HWQ_SUCCESS);
  EXPECT_EQ(Reg(handle, 0x4A90) & 0xFF, 0u);
}

}  // namespace
}  // namespace tengecard
