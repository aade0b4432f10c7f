// LinkSec and IPsec on the gigabit server model: the LinkSec register image after set-up and
// switch-off, the IPsec security associations added to and removed from the G127's receive table
// and transmit slots, and the bad input: a delete without a match, a receive table that stays
// busy, IPsec on parts without it.
#include <array>
#include <cstring>
#include <vector>

#include "../belmu_filters.h"
#include "../belmu_ipsec.h"
#include "../belmu_linksec.h"
#include "gigabit_module_rig.h"

namespace gbmodule {
namespace {

// Open flags of the tests here, except the full open, which uses 0x80000000. After an open with
// this value a test loads the security defaults or its own table before it relies on them.
constexpr uint32_t kSecNvm = 0x20000000;

// Reverses the four bytes, as the key and salt words are expected in the hardware: 0x12345678
// becomes 0x78563412.
uint32_t Swap(uint32_t v) {
  return v >> 24 | (v >> 8 & 0xFF00) | (v << 8 & 0xFF0000) | v << 24;
}

// LinkSec registers.
constexpr uint32_t kTxControl = 0xB004, kTxAddressLow = 0xB008, kTxAddressHigh = 0xB00C;
constexpr uint32_t kTxSelect = 0xB010, kTxFirst = 0xB018, kTxSecond = 0xB01C, kTxKey = 0xB020;
constexpr uint32_t kRxControl = 0xB304, kRxOption = 0xB310, kRx314 = 0xB314, kRx330 = 0xB330;
constexpr uint32_t kRxKey = 0xB350, kRxAddressLow = 0xB3D0, kRxChannel = 0xB3E0;
// IPsec registers.
constexpr uint32_t kIpsecCommand = 0xB408, kIpsecControl = 0xB430, kIpsecTxIndex = 0xB450;

// Offsets in the 220-byte packet offload settings of the LinkSec fields a test changes.
constexpr size_t kLinkSec = 32;
// The fields from kTransmitSelect to kTransmitControl are 32-bit words at bytes 80 to 107; the two
// flag groups and the skip byte are single bytes at 108 to 111. Use SetU32 for the former and
// Bytes for the latter, or a write spills into the neighbouring flags.
constexpr size_t kTransmitSelect = kLinkSec + 48, kReceiveOption = kLinkSec + 52,
                 kReceiveField = kLinkSec + 56, kTransmitHigh = kLinkSec + 60,
                 kReceiveChannel = kLinkSec + 64, kReceiveControl = kLinkSec + 68,
                 kTransmitControl = kLinkSec + 72, kTransmitFlag = kLinkSec + 76,
                 kReceiveFlagA = kLinkSec + 77, kReceiveFlagB = kLinkSec + 78,
                 kSkip = kLinkSec + 79;

// A test changes the settings record or the association table through the library, runs a set-up,
// and then looks at the model's registers, receive table and transmit slots. The set-ups take two
// switches after the handle: the first loads the defaults over what the caller stored, the second
// turns the feature on or off.
class ModuleSec : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    hwqtest::SetDirectAccessMode(false);  // the transmit slots are selected and read back at once
    // HwqSetupOffloads reaches the two set-ups through these pointers, which are shared by all
    // adapters. Tests that call a set-up directly do not depend on them.
    BelmuOffloadSetups.LinkSec = _HwqBelmuSetupLinkSec;
    BelmuOffloadSetups.Ipsec = _HwqBelmuSetupIpsec;
  }
  // The base class releases the adapters first, still in the access mode they were used in; only
  // then does the mode, which is not tied to an adapter, go back to direct access for later tests.
  void TearDown() override {
    ModuleTest::TearDown();
    hwqtest::SetDirectAccessMode(true);
  }

  static uint32_t Reg(const Card& card, uint32_t offset) {
    return static_cast<uint32_t>(Model(card).Registers().Peek(offset));
  }
  // Both ends are included, so passing one offset twice counts a single register. Only logged
  // accesses are counted: a test that expects 0 has to enable the log before the step it checks,
  // or the result proves nothing.
  static int WritesTo(const Card& card, uint32_t first, uint32_t last) {
    int writes = 0;
    for (const sim::RegisterAccess& a : Model(card).Registers().Log())
      writes += a.write && a.offset >= first && a.offset <= last;
    return writes;
  }
  static void SetU32(HWQ_PACKET_OFFLOAD_SETTINGS& s, size_t at, uint32_t v) {
    memcpy(s.Bytes + at, &v, 4);
  }
  static uint32_t GetU32(const HWQ_PACKET_OFFLOAD_SETTINGS& s, size_t at) {
    uint32_t v = 0;
    memcpy(&v, s.Bytes + at, 4);
    return v;
  }
  // The station address as the LinkSec registers hold it: bytes 0-3, and bytes 4-5.
  static void Station(HWQ_ADAPTER_HANDLE handle, uint32_t* low, uint32_t* high) {
    uint8_t mac[6] = {};
    // A failed ASSERT leaves only this helper, not the test that called it. The outputs then keep
    // the caller's zeros and the address comparisons that follow fail as well.
    ASSERT_EQ(HwqReadAdapterMacAddress(handle, mac), HWQ_SUCCESS);
    *low = mac[0] | mac[1] << 8 | mac[2] << 16 | static_cast<uint32_t>(mac[3]) << 24;
    *high = mac[4] | mac[5] << 8;
  }

  // A security association: address words, SPI, key words, 0xB40C value, mode.
  static HWQ_IPSEC_SA Sa(uint32_t address0, uint32_t spi, uint32_t mode, uint8_t receive_flag) {
    // Zeroing leaves Tail[0] at 0, which asks for the association to be added; a test sets it to 1
    // to ask for a delete. Address words 1 and 2 and the middle key words stay 0.
    HWQ_IPSEC_SA sa = {};
    sa.Words[0] = address0;
    sa.Words[3] = 0x0A000001;
    sa.Words[4] = spi;
    sa.Words[5] = 0x11223344;
    sa.Words[8] = 0x55667788;
    sa.Words[9] = 0x01020304;
    sa.Words[10] = mode;
    sa.Tail[1] = receive_flag;
    return sa;
  }
  static void SetTable(HWQ_ADAPTER_HANDLE handle, std::vector<HWQ_IPSEC_SA> entries,
                       std::array<uint8_t, 4> family = {}) {
    // Fills the table up to its 256 entries with zeroed ones, which are not programmed. This comes
    // before data() is taken because growing the vector can move the entries. Family bytes 0 to 2
    // set bits 0 to 2 of the IPsec control, and byte 3 skips the set-up.
    entries.resize(256);
    HWQ_IPSEC_SA_TABLE table = {};
    table.Entries = entries.data();
    for (size_t i = 0; i < family.size(); ++i) table.FamilyBytes[i] = family[i];
    ASSERT_EQ(HwqSetIpsecSaTable(handle, &table), HWQ_SUCCESS);
  }
  // The SPI and address words arrive unchanged, while key and salt words are byte-swapped. The
  // caller gives the flags: 0x04 for mode 1, 0x0C for mode 2, and 0x10 more when the receive flag
  // is set, so mode 2 with the flag is 0x1C.
  static sim::GigabitIpsecSa Expected(const HWQ_IPSEC_SA& sa, uint32_t flags) {
    sim::GigabitIpsecSa e;
    e.spi = sa.Words[4];
    e.address = {sa.Words[0], sa.Words[1], sa.Words[2], sa.Words[3]};
    e.key = {Swap(sa.Words[5]), Swap(sa.Words[6]), Swap(sa.Words[7]), Swap(sa.Words[8])};
    e.salt = Swap(sa.Words[9]);
    e.flags = flags;
    return e;
  }
};

// ---- LinkSec ------------------------------------------------------------------------------------

TEST_F(ModuleSec, LinkSecDefaultsProgramTheRegisterImageAndSwitchOffClearsTheModes) {
  HWQ_ADAPTER_HANDLE handle = Open(kG127, kSecNvm);
  ASSERT_NE(handle, nullptr);
  uint32_t low = 0, high = 0;
  Station(handle, &low, &high);
  // The first 1 loads the defaults into the settings record, which the plain open did not need to
  // do; the second 1 switches LinkSec on.
  ASSERT_EQ(_HwqBelmuSetupLinkSec(handle, 1, 1), HWQ_SUCCESS);

  // Transmit control: field 2, flag bit 5, the 24-bit high field 0xFFFFFF in bits 8-31.
  EXPECT_EQ(Reg(kG127, kTxControl), 0xFFFFFF22u);
  EXPECT_EQ(Reg(kG127, kTxAddressLow), low);
  EXPECT_EQ(Reg(kG127, kTxAddressHigh), high);
  EXPECT_EQ(Reg(kG127, kTxSelect), 0x08u) << "transmit select 1 leaves bit 4 clear";
  EXPECT_EQ(Reg(kG127, kTxFirst), 0x01000000u) << "1, byte-swapped";
  EXPECT_EQ(Reg(kG127, kTxSecond), 0x01000000u);
  // One fixed word in all eight key registers.
  const uint32_t key = Reg(kG127, kTxKey);
  for (uint32_t w = 0; w < 4; ++w) {
    EXPECT_EQ(Reg(kG127, kTxKey + 4 * w), key) << w;
    EXPECT_EQ(Reg(kG127, kRxKey + 4 * w), key) << w;
  }
  EXPECT_EQ(Reg(kG127, kRxControl), 0xB8u) << "0x30, control field 2 in bits 2-3, flag B bit 7";
  EXPECT_EQ(Reg(kG127, kRxAddressLow), low);
  EXPECT_EQ(Reg(kG127, kRxChannel), high);
  EXPECT_EQ(Reg(kG127, kRxOption), 4u);
  EXPECT_EQ(Reg(kG127, kRx314), 1u);
  EXPECT_EQ(Reg(kG127, kRx330), 0x1000000u);
  EXPECT_TRUE(hwqtest::Printed("Initializing LinkSec configuration settings:"));
  EXPECT_TRUE(hwqtest::Printed("LinkSec initialization complete."));

  // Set-ups without fresh defaults write the same image: the record's high field stays.
  for (int again = 0; again < 2; ++again) {
    // The high field is shifted left by 8 on its way to the register. If the shift were made in
    // the record itself, a second run would give 0xFFFF0000 in place of 0xFFFFFF00, so the set-up
    // runs twice and the record is checked afterwards.
    ASSERT_EQ(_HwqBelmuSetupLinkSec(handle, 0, 1), HWQ_SUCCESS);
    EXPECT_EQ(Reg(kG127, kTxControl), 0xFFFFFF22u) << again;
  }
  HWQ_PACKET_OFFLOAD_SETTINGS s = {};
  ASSERT_EQ(HwqGetPacketOffloadSettings(handle, &s), HWQ_SUCCESS);
  EXPECT_EQ(GetU32(s, kTransmitHigh), 0xFFFFFFu);
  EXPECT_EQ(GetU32(s, kLinkSec), low) << "station address low in the record";
  EXPECT_EQ(GetU32(s, kLinkSec + 4), high);

  // Switch-off clears the transmit bits 0-1 and the receive bits 2-3 alone.
  ASSERT_EQ(_HwqBelmuSetupLinkSec(handle, 0, 0), HWQ_SUCCESS);
  // 0xFFFFFF22 without bits 0-1 is 0xFFFFFF20, and 0xB8 without bits 2-3 is 0xB0. Addresses, flags
  // and keys are left in place.
  EXPECT_EQ(Reg(kG127, kTxControl), 0xFFFFFF20u);
  EXPECT_EQ(Reg(kG127, kRxControl), 0xB0u);
  EXPECT_EQ(Reg(kG127, kRxKey), key);
}

TEST_F(ModuleSec, AFullOpenLoadsTheSecurityDefaults) {
  HWQ_ADAPTER_HANDLE handle = Open(kG127, 0x80000000);
  ASSERT_NE(handle, nullptr);
  HWQ_PACKET_OFFLOAD_SETTINGS s = {};
  ASSERT_EQ(HwqGetPacketOffloadSettings(handle, &s), HWQ_SUCCESS);
  EXPECT_EQ(GetU32(s, kTransmitHigh), 0xFFFFFFu);
  EXPECT_EQ(GetU32(s, kTransmitControl), 2u);
  EXPECT_EQ(GetU32(s, kReceiveControl), 2u);
  EXPECT_EQ(s.Bytes[kTransmitFlag], 1);
  EXPECT_EQ(s.Bytes[kReceiveFlagB], 1);
  EXPECT_EQ(s.Bytes[kSkip], 0);
  HWQ_IPSEC_SA sa = {};
  EXPECT_EQ(HwqGetCurrentIpsecSa(handle, &sa), 0);
  EXPECT_EQ(sa.Words[4], 0xABCDABCDu) << "the default association";
}

TEST_F(ModuleSec, LinkSecFieldsSetByTheCallerReachTheirBits) {
  HWQ_ADAPTER_HANDLE handle = Open(kG127, kSecNvm);
  ASSERT_NE(handle, nullptr);
  // Starting from the defaults gives the fields not set below known values. The set-up must then
  // run with its first switch at 0, or it would load the defaults again over the caller's values.
  _HwqBelmuSetDefaultLinkSecSettings(handle);
  HWQ_PACKET_OFFLOAD_SETTINGS s = {};
  ASSERT_EQ(HwqGetPacketOffloadSettings(handle, &s), HWQ_SUCCESS);
  SetU32(s, kTransmitSelect, 2);
  SetU32(s, kReceiveOption, 0);
  SetU32(s, kReceiveField, 3);
  SetU32(s, kTransmitHigh, 0x123456);
  SetU32(s, kReceiveChannel, 0x1234);
  SetU32(s, kReceiveControl, 1);
  SetU32(s, kTransmitControl, 1);
  s.Bytes[kTransmitFlag] = 0;
  s.Bytes[kReceiveFlagA] = 1;
  s.Bytes[kReceiveFlagB] = 0;
  ASSERT_EQ(HwqSetPacketOffloadSettings(handle, &s), HWQ_SUCCESS);
  // Bits the set-up keeps, replaces or clears.
  Model(kG127).Registers().Poke(kTxSelect, 0x10000);
  Model(kG127).Registers().Poke(kRxControl, 0x1008C);

  ASSERT_EQ(_HwqBelmuSetupLinkSec(handle, 0, 1), HWQ_SUCCESS);
  uint32_t low = 0, high = 0;
  Station(handle, &low, &high);
  EXPECT_EQ(Reg(kG127, kTxControl), 0x12345601u);
  EXPECT_EQ(Reg(kG127, kTxSelect), 0x10018u) << "bit 3 and, for select 2, bit 4";
  // From 0x1008C bit 16 is kept, bits 2-3 are replaced by field 1 (0x04), and bit 7 goes because
  // flag B is 0. Adding 0x70 gives 0x10074.
  EXPECT_EQ(Reg(kG127, kRxControl), 0x10074u) << "0x70 for flag A, field 1, bit 7 cleared";
  EXPECT_EQ(Reg(kG127, kRxOption), 3u);
  EXPECT_EQ(Reg(kG127, kRxChannel), 0x1234u << 16 | high);

  // The skip byte keeps every register as it is.
  s.Bytes[kSkip] = 1;
  ASSERT_EQ(HwqSetPacketOffloadSettings(handle, &s), HWQ_SUCCESS);
  // The log starts only after the settings are stored, so the count of 0 covers the set-up alone.
  Model(kG127).Registers().EnableLog(true);
  EXPECT_EQ(_HwqBelmuSetupLinkSec(handle, 0, 1), HWQ_SUCCESS);
  EXPECT_EQ(WritesTo(kG127, 0, 0x1FFFF), 0);
}

TEST_F(ModuleSec, OffloadSwitchingRunsTheSecuritySetUps) {
  HWQ_ADAPTER_HANDLE handle = Open(kG127, kSecNvm);
  ASSERT_NE(handle, nullptr);
  handle->Capabilities = 0xFFFFFFFF;
  _HwqBelmuSetDefaultLinkSecSettings(handle);
  // Bit 0x4000 asks for LinkSec and 0x8000 for IPsec; a request without the bit switches the
  // feature off. The defaults are loaded separately beforehand, for LinkSec above and for IPsec
  // further down.
  ASSERT_EQ(HwqSetupOffloads(handle, 0x4000), HWQ_SUCCESS);
  EXPECT_EQ(Reg(kG127, kTxControl), 0xFFFFFF22u);
  ASSERT_EQ(HwqSetupOffloads(handle, 0), HWQ_SUCCESS);
  EXPECT_EQ(Reg(kG127, kTxControl) & 3, 0u);

  ASSERT_EQ(HwqSetDefaultIpsecSaTable(handle), HWQ_SUCCESS);
  ASSERT_EQ(HwqSetupOffloads(handle, 0x8000), HWQ_SUCCESS);
  EXPECT_EQ(Model(kG127).IpsecReceiveTable().size(), 1u);
  EXPECT_EQ(HwqGetIpsecSaCount(handle), 1u);
  // LinkSec and IPsec together: the IPsec step refuses.
  ASSERT_EQ(HwqSetupOffloads(handle, 0), HWQ_SUCCESS);
  // The same status a part without IPsec answers. Both features are switched off first, so the
  // refusal comes from the combined request and not from a state left behind.
  EXPECT_EQ(HwqSetupOffloads(handle, 0x4000 | 0x8000), 0xC86A2026u);
}

// ---- IPsec --------------------------------------------------------------------------------------

TEST_F(ModuleSec, IpsecDefaultTableAddsOneAssociationAndADeleteRemovesIt) {
  HWQ_ADAPTER_HANDLE handle = Open(kG127, kSecNvm);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(_HwqBelmuSetupIpsec(handle, 1, 1), HWQ_SUCCESS);
  EXPECT_TRUE(hwqtest::Printed("IPSec initialization complete."));

  // The default association: words 1-4 0xABCDABCD (address words 1-3 and the SPI), key word 0
  // 0x12345678, 0xB40C value 0xFFFFFFFF, mode 1.
  sim::GigabitIpsecSa expected;
  expected.spi = 0xABCDABCD;
  expected.address = {0, 0xABCDABCD, 0xABCDABCD, 0xABCDABCD};
  expected.key = {0x78563412, 0, 0, 0};
  expected.salt = 0xFFFFFFFF;
  expected.flags = 0x04;
  ASSERT_EQ(Model(kG127).IpsecReceiveTable().size(), 1u);
  EXPECT_EQ(Model(kG127).IpsecReceiveTable()[0], expected);
  EXPECT_EQ(Model(kG127).IpsecTransmitSlot(0).spi, 0xABCDABCDu);
  EXPECT_EQ(Model(kG127).IpsecTransmitSlot(0).address, expected.address);
  EXPECT_EQ(HwqGetIpsecSaCount(handle), 1u);
  EXPECT_EQ(Reg(kG127, kIpsecControl) & 7, 0u) << "the family bytes are clear";

  // A delete request: the receive entry goes, the transmit slot gets a zero address and SPI.
  HWQ_IPSEC_SA_TABLE table = {};
  std::vector<HWQ_IPSEC_SA> entries(256);
  table.Entries = entries.data();
  ASSERT_EQ(HwqGetIpsecSaTable(handle, &table), HWQ_SUCCESS);
  // The table is read back first so that the delete request carries the same address, SPI and keys
  // as the programmed association. The set-up then runs without defaults, which would replace the
  // request.
  entries[0].Tail[0] = 1;
  ASSERT_EQ(HwqSetIpsecSaTable(handle, &table), HWQ_SUCCESS);
  hwqtest::ClearDebugLines();
  ASSERT_EQ(_HwqBelmuSetupIpsec(handle, 0, 1), HWQ_SUCCESS);
  EXPECT_TRUE(hwqtest::Printed("Found a match to delete from Rx SA entry"));
  EXPECT_TRUE(Model(kG127).IpsecReceiveTable().empty());
  EXPECT_EQ(Model(kG127).IpsecTransmitSlot(0), sim::GigabitIpsecSa{});
  EXPECT_EQ(HwqGetIpsecSaCount(handle), 0u);
}

TEST_F(ModuleSec, IpsecDeletingTheFirstOfTwoKeepsTheSecond) {
  HWQ_ADAPTER_HANDLE handle = Open(kG127, kSecNvm);
  ASSERT_NE(handle, nullptr);
  const HWQ_IPSEC_SA first = Sa(0xC0A80001, 0x100, 1, 0);
  const HWQ_IPSEC_SA second = Sa(0xC0A80002, 0x200, 2, 1);
  SetTable(handle, {first, second}, {1, 1, 1, 0});
  ASSERT_EQ(_HwqBelmuSetupIpsec(handle, 0, 1), HWQ_SUCCESS);
  EXPECT_EQ(Reg(kG127, kIpsecControl) & 7, 7u) << "both enable bytes and the option byte";
  std::vector<sim::GigabitIpsecSa> rx = Model(kG127).IpsecReceiveTable();
  ASSERT_EQ(rx.size(), 2u);
  EXPECT_EQ(rx[0], Expected(first, 0x04)) << "mode 1";
  EXPECT_EQ(rx[1], Expected(second, 0x1C)) << "mode 2 and the receive flag";
  EXPECT_EQ(Model(kG127).IpsecTransmitSlot(1).spi, 0x200u);

  HWQ_IPSEC_SA removed = first;
  removed.Tail[0] = 1;
  SetTable(handle, {removed, second}, {1, 1, 0, 0});
  // The second association is still in the table as an add, although the hardware already holds
  // it. One receive entry is expected afterwards, so asking for it again must not produce a
  // duplicate.
  ASSERT_EQ(_HwqBelmuSetupIpsec(handle, 0, 1), HWQ_SUCCESS);
  rx = Model(kG127).IpsecReceiveTable();
  ASSERT_EQ(rx.size(), 1u);
  EXPECT_EQ(rx[0], Expected(second, 0x1C));
  // The two directions differ after a delete: the receive table closes up, so the second
  // association is now its entry 0, but transmit slots follow the table index, so slot 0 is
  // emptied and the second stays in slot 1.
  EXPECT_EQ(Model(kG127).IpsecTransmitSlot(0), sim::GigabitIpsecSa{});
  EXPECT_EQ(Model(kG127).IpsecTransmitSlot(1).spi, 0x200u);

  // Switch-off clears the enable bits 0 and 1 only.
  ASSERT_EQ(_HwqBelmuSetupIpsec(handle, 0, 0), HWQ_SUCCESS);
  // The option bit 2 is still set from the first run, although family byte 2 was 0 in the second
  // table: a zero byte there does not clear it.
  EXPECT_EQ(Reg(kG127, kIpsecControl) & 7, 4u);
}

TEST_F(ModuleSec, IpsecDeleteWithoutAMatchAnswersOneAndStopsTheTable) {
  HWQ_ADAPTER_HANDLE handle = Open(kG127, kSecNvm);
  ASSERT_NE(handle, nullptr);
  HWQ_IPSEC_SA stale = Sa(0xC0A80009, 0x900, 1, 0);
  stale.Tail[0] = 1;
  SetTable(handle, {stale, Sa(0xC0A80002, 0x200, 1, 0)});
  // The answer is a plain 1, not one of the 0xC86A codes. The stale association was never added,
  // and the run ends at it, so the valid entry behind it reaches neither the receive table nor
  // transmit slot 1.
  EXPECT_EQ(_HwqBelmuSetupIpsec(handle, 0, 1), 1u);
  EXPECT_TRUE(hwqtest::Printed("Error Found no match in Rx table"));
  EXPECT_FALSE(hwqtest::Printed("IPSec initialization complete."));
  EXPECT_TRUE(Model(kG127).IpsecReceiveTable().empty()) << "the second entry is not programmed";
  EXPECT_EQ(Model(kG127).IpsecTransmitSlot(1), sim::GigabitIpsecSa{});
}

TEST_F(ModuleSec, IpsecBusyReceiveTableTimesOutInsteadOfHanging) {
  HWQ_ADAPTER_HANDLE handle = Open(kG127, kSecNvm);
  ASSERT_NE(handle, nullptr);
  SetTable(handle, {Sa(0xC0A80001, 0x100, 1, 0)});
  Model(kG127).Registers().SetFault(kIpsecCommand, sim::RegisterFault::kStuckBusy);
  Model(kG127).Registers().EnableLog(true);
  EXPECT_EQ(_HwqBelmuSetupIpsec(handle, 0, 1), 0xC86A0004u);
  int polls = 0;
  for (const sim::RegisterAccess& a : Model(kG127).Registers().Log())
    polls += !a.write && a.offset == kIpsecCommand;
  // More than one read shows that the set-up waited for the command register instead of giving up
  // at the first busy answer.
  EXPECT_GT(polls, 1);
  EXPECT_LE(polls, 1000) << "the wait is bounded";
  EXPECT_EQ(WritesTo(kG127, kIpsecCommand, kIpsecCommand), 0) << "no add while busy";
  EXPECT_FALSE(hwqtest::Printed("IPSec initialization complete."));
  Model(kG127).Registers().ClearFaults();
}

TEST_F(ModuleSec, IpsecOnlyOnTheG127AndAnEmptyTableSetsTheEnableBitsAlone) {
  HWQ_ADAPTER_HANDLE g129 = Open(kG129, kSecNvm);
  HWQ_ADAPTER_HANDLE g126 = Open(kG126, kSecNvm);
  HWQ_ADAPTER_HANDLE g127 = Open(kG127, kSecNvm);
  ASSERT_NE(g129, nullptr);
  ASSERT_NE(g126, nullptr);
  ASSERT_NE(g127, nullptr);
  Model(kG129).Registers().EnableLog(true);
  // Switching on is refused even with defaults requested, while switching off succeeds as there is
  // nothing to undo. Neither call may write a register.
  EXPECT_EQ(_HwqBelmuSetupIpsec(g129, 1, 1), 0xC86A2026u);
  EXPECT_EQ(_HwqBelmuSetupIpsec(g129, 0, 0), HWQ_SUCCESS);
  EXPECT_EQ(WritesTo(kG129, 0, 0x1FFFF), 0);

  // Table size, feature test: by library MAC id.
  EXPECT_EQ(HwqGetIpsecSaTableSize(g126), 0u);
  EXPECT_EQ(HwqGetIpsecSaTableSize(g127), 256u);
  EXPECT_FALSE(g126->Operations.IsFamilyFeatureSupported(g126));
  EXPECT_TRUE(g127->Operations.IsFamilyFeatureSupported(g127));
  // The family feature test is true for the G129, which has just refused IPsec, so it cannot be
  // used to tell whether a part supports IPsec.
  EXPECT_TRUE(g129->Operations.IsFamilyFeatureSupported(g129));

  SetTable(g127, {}, {1, 0, 1, 0});
  Model(kG127).Registers().EnableLog(true);
  ASSERT_EQ(_HwqBelmuSetupIpsec(g127, 0, 1), HWQ_SUCCESS);
  EXPECT_EQ(Reg(kG127, kIpsecControl) & 7, 5u);
  EXPECT_EQ(WritesTo(kG127, kIpsecTxIndex, kIpsecTxIndex), 0) << "no association";
  // The skip byte: nothing at all.
  SetTable(g127, {Sa(0xC0A80001, 0x100, 1, 0)}, {0, 0, 0, 1});
  // Drops the enable writes of the run before. The table now holds a real association, so without
  // the skip byte this run would write registers.
  Model(kG127).Registers().ClearLog();
  ASSERT_EQ(_HwqBelmuSetupIpsec(g127, 0, 1), HWQ_SUCCESS);
  EXPECT_EQ(WritesTo(kG127, 0, 0x1FFFF), 0);
}

TEST_F(ModuleSec, IpsecAddAndDeleteInDirectAccessMode) {
  hwqtest::SetDirectAccessMode(true);  // the product's default: registers are mapped memory
  HWQ_ADAPTER_HANDLE handle = Open(kG127, kSecNvm);
  ASSERT_NE(handle, nullptr);
  const HWQ_IPSEC_SA sa = Sa(0xC0A80001, 0x100, 2, 0);
  SetTable(handle, {sa});
  ASSERT_EQ(_HwqBelmuSetupIpsec(handle, 0, 1), HWQ_SUCCESS);
  // Driver requests: the model takes up what was written since and runs the add it started.
  for (int request = 0; request < 3; ++request) HwqDelayMicroseconds(1);
  // In direct mode the model sees mapped writes only when a driver request comes, so looking at
  // its receive table before the delays could find the add not yet carried out. The delete below
  // needs a request for the same reason.
  ASSERT_EQ(Model(kG127).IpsecReceiveTable().size(), 1u);
  EXPECT_EQ(Model(kG127).IpsecReceiveTable()[0], Expected(sa, 0x0C));
  EXPECT_EQ(HwqGetIpsecSaCount(handle), 1u);
  HWQ_IPSEC_SA removed = sa;
  removed.Tail[0] = 1;
  SetTable(handle, {removed});
  ASSERT_EQ(_HwqBelmuSetupIpsec(handle, 0, 1), HWQ_SUCCESS);
  HwqDelayMicroseconds(1);
  EXPECT_TRUE(Model(kG127).IpsecReceiveTable().empty());
  EXPECT_EQ(HwqGetIpsecSaCount(handle), 0u);
}

}  // namespace
}  // namespace gbmodule
