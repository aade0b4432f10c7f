// The card's PHY through the family: clause-45 frames on the MDIO command register with their
// completion bit, the PHY identifier, the 10 Gb PHY firmware start confirmed by its heartbeat and
// its state, the type-9 script, link state by the PHY and by the bank registers, link-change
// detection, link reset and the loopback modes.
#include <gtest/gtest.h>

#include "../krosk_module.h"
#include "qpair_card_rig.h"

namespace {

using namespace qpcard;

// The file's tests run as a suite of their own.
class QpPhy : public QpCardTest {};

// Default card options with the PHY type replaced, so that a test names just the setting it
// depends on.
CardOptions Type(const char* type) {
  CardOptions options;
  options.phy_type = type;
  return options;
}

// A clause-45 access takes two MDIO frames: the first latches the register number, the second
// moves the data. Both carry the device number in bits 18 to 22.
TEST_F(QpPhy, Clause45ReadSendsAnAddressAndAReadFrame) {
  UseCard(Type("4"));
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  // Counted after the open, so that frames the open may have sent stay out of the comparison.
  const size_t before = Card().MdioFrames().size();
  uint16_t value = 0;
  ASSERT_EQ(HwqReadPhyRegister16Ex(handle, 1, 2, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x0143);
  const std::vector<uint32_t> frames = Card().MdioFrames();
  // Fatal on a mismatch, because the checks below index both new frames.
  ASSERT_EQ(frames.size(), before + 2);
  // Start 00 (clause 45), operation 00 address / 11 read, PHY 0, device 1, turnaround 10b.
  EXPECT_EQ(frames[before], 1u << 18 | 0x20000u | 2u);
  EXPECT_EQ(frames[before + 1], 1u << 18 | 0x30020000u);
  EXPECT_EQ(Card().IndirectPeek(0x21F0) & 1, 0u) << "the completion bit is cleared by writing 1";
  ASSERT_EQ(HwqWritePhyRegister16Ex(handle, 3, 0x0026, 0x0E00), HWQ_SUCCESS);
  // Operation 01 is the write: device 3 gives 0xC0000, so the whole frame is 0x100E0E00. The peek
  // that follows shows that the address frame before it named register 0x0026.
  EXPECT_EQ(Card().MdioFrames().back(), 3u << 18 | 0x10020000u | 0x0E00u);
  EXPECT_EQ(Card().Phy(0).C45().Peek(3, 0x0026), 0x0E00);
}

// Device d + 32 x port: the bits above the device field land in the PHY address.
TEST_F(QpPhy, APort1DeviceReachesPhyAddressOrPort) {
  UseCard(Type("4"));
  Card().Eeprom().Write(kSection2 + 56, 0x0000);  // both ports' PHY address 0
  HWQ_ADAPTER_HANDLE handle = OpenOk(kThermalRoad, kPort1);
  EXPECT_EQ(HwqGetPhyAddress(handle), 0u);
  uint16_t value = 0;
  // 3 + 32 is 35, and 35 << 18 is 0x8C0000: bit 23 falls into the PHY address field and the device
  // field keeps 3. With the adapter's own PHY address at 0, the 1 found below can come from
  // nowhere but this argument.
  ASSERT_EQ(HwqReadPhyRegister16Ex(handle, 3 + 32, 0xD7FD, &value), HWQ_SUCCESS);
  const uint32_t frame = Card().MdioFrames().back();
  EXPECT_EQ(frame >> 23 & 31, 1u);
  EXPECT_EQ(frame >> 18 & 31, 3u);
}

TEST_F(QpPhy, AnMdioCompletionThatNeverComesIsATimeout) {
  UseCard(Type("4"));
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  // Switched on after the open, so that the timeouts below belong to the read and the write
  // themselves.
  Card().SetMdioNeverDone(true);
  hwqtest::ClearDebugLines();
  uint16_t value = 0;
  EXPECT_EQ(HwqReadPhyRegister16Ex(handle, 1, 2, &value), 0xC86A0004u);
  EXPECT_TRUE(hwqtest::Printed("PHY Not Responding, interrupt Status = 0x0.\n"));
  EXPECT_EQ(HwqWritePhyRegister16Ex(handle, 1, 0, 0), 0xC86A0004u);
  // Other status bits without bit 0 are no completion either.
  Card().IndirectPoke(0x21F0, 0x6);
  // 0x6 sets bits 1 and 2 and leaves bit 0 clear, so the poll runs out again; the message repeats
  // the status it last saw.
  EXPECT_EQ(HwqReadPhyRegister16Ex(handle, 1, 2, &value), 0xC86A0004u);
  EXPECT_TRUE(hwqtest::Printed("PHY Not Responding, interrupt Status = 0x6.\n"));
  Card().SetMdioNeverDone(false);
}

// A type byte above 10 counts as 10: a 10 Gb PHY without link capabilities.
TEST_F(QpPhy, ATypeAboveTenIsTen) {
  UseCard(Type("4"));
  // 12 in both bytes, so the outcome does not hang on which byte port 1 takes.
  Card().Eeprom().Write(kSection2 + 12, 0x0C0C);
  HWQ_ADAPTER_HANDLE handle = OpenOk(kThermalRoad, kPort1);
  EXPECT_EQ(KroskContext(handle)->PhyType, 10u);
  EXPECT_EQ(KroskContext(handle)->TenGigabitPhy, 1);
  EXPECT_EQ(KroskContext(handle)->Clause22Access, 0);
  // Starts at a nonzero value, so that the 0 checked below must have been written by the call.
  uint32_t capabilities = 1;
  ASSERT_EQ(HwqGetLinkCapabilities(handle, &capabilities), HWQ_SUCCESS);
  EXPECT_EQ(capabilities, 0u);
  EXPECT_TRUE(hwqtest::Printed("_HwqKroskIdentifyPhy: Phy identified as PHY TYPE 10.\n"));
}

TEST_F(QpPhy, PhyIdComesFromDevice1) {
  UseCard(Type("4"));
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  uint32_t id = 0;
  ASSERT_EQ(HwqGetPhyId(handle, &id), HWQ_SUCCESS);
  // The upper half is the 0x0143 that register 2 of device 1 returns in the clause-45 read test.
  EXPECT_EQ(id, 0x0143BD70u);
  EXPECT_EQ(KroskContext(handle)->PhyRevision, 0u);
  EXPECT_EQ(HwqGetPhyId(handle, nullptr), HWQ_INVALID_PARAMETER);
}

TEST_F(QpPhy, TenGigabitFirmwareStartIsConfirmedByTheHeartbeat) {
  struct Case {
    const char* type;
    // Register values expected after the firmware start: types 4 and 8 share one set, type 3 has
    // its own.
    uint16_t c302, c319, d3_0027;
  } cases[] = {{"4", 0x000C, 0x0008, 0x0001}, {"8", 0x000C, 0x0008, 0x0001},
               {"3", 0x0004, 0x0038, 0x0013}};
  for (const Case& c : cases) {
    UseCard(Type(c.type));
    HWQ_ADAPTER_HANDLE handle = OpenOk();
    ASSERT_EQ(_HwqKroskResetPhy(handle), HWQ_SUCCESS) << c.type;
    sim::Clause45Phy& phy = Card().Phy(0).C45();
    // One start after an explicit reset also shows that the open had not started the firmware.
    EXPECT_EQ(Card().Phy(0).FirmwareStarts(), 1u);
    EXPECT_EQ(phy.Peek(1, 0xC302), c.c302) << c.type;
    EXPECT_EQ(phy.Peek(1, 0xC319), c.c319) << c.type;
    EXPECT_EQ(phy.Peek(3, 0x0027), c.d3_0027) << c.type;
    EXPECT_EQ(phy.Peek(3, 0x0028), 0xA528);
    EXPECT_EQ(phy.Peek(1, 0xC300), 0x0002);
    // The firmware state reached 0x30; the ready writes followed.
    EXPECT_GE(phy.Peek(3, 0xD7FD), 0x30);
    EXPECT_EQ(phy.Peek(1, 0xF00D), 0x00FE);
    EXPECT_EQ(phy.Peek(1, 0xC314), 0x0063);
    // A running firmware is not started again.
    ASSERT_EQ(_HwqKroskResetPhy(handle), HWQ_SUCCESS);
    EXPECT_EQ(Card().Phy(0).FirmwareStarts(), 1u);
  }
}

TEST_F(QpPhy, NoHeartbeatOrALowFirmwareStateFailsThePhyStart) {
  UseCard(Type("4"));
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  // Off before the first reset: once the firmware runs, a reset does not start it again, and the
  // failing start could not be reached.
  Card().Phy(0).SetHeartbeat(false);
  EXPECT_EQ(_HwqKroskResetPhy(handle), 0xC86A2002u);
  // Both failures return the same status, so the heartbeat must be back before the second one is
  // tried. Then the cap is what fails it: 0x20 stays below the 0x30 that a good start reaches.
  Card().Phy(0).SetHeartbeat(true);
  Card().Phy(0).SetFirmwareStateCap(0x20);
  EXPECT_EQ(_HwqKroskResetPhy(handle), 0xC86A2002u);
}

TEST_F(QpPhy, TypeNineScriptCarriesThePhyLoopbackRequest) {
  for (uint32_t requested : {0u, 1u}) {
    UseCard(Type("9"));
    HWQ_ADAPTER_HANDLE handle = OpenOk();
    // Set directly in the context, where the PHY reset picks it up; the script then writes 0x0E03
    // instead of 0x0E00 to register 0x0026 of device 3.
    KroskContext(handle)->PhyLoopbackRequested = requested;
    ASSERT_EQ(_HwqKroskResetPhy(handle), HWQ_SUCCESS);
    sim::Clause45Phy& phy = Card().Phy(0).C45();
    EXPECT_EQ(phy.Peek(3, 0x0026), requested ? 0x0E03 : 0x0E00);
    EXPECT_EQ(phy.Peek(3, 0x0022), 0x406D);
    EXPECT_EQ(phy.Peek(1, 0xD008), 0x0004);
    // An earlier success does not carry over: the same call on the same adapter fails once the
    // heartbeat is gone.
    Card().Phy(0).SetHeartbeat(false);
    EXPECT_EQ(_HwqKroskResetPhy(handle), 0xC86A2002u);
  }
}

TEST_F(QpPhy, LinkStateByThePhyOrByTheBankRegisters) {
  struct Case {
    const char* type;
    bool link;
    HWQ_STATUS status;
    // Compared for successful queries alone; the zeros in the link-down rows are fillers.
    uint32_t speed, media;
  } cases[] = {{"4", true, HWQ_SUCCESS, 0x80, 1},  {"4", false, 0xC86A2008, 0, 0},
               {"1", true, HWQ_SUCCESS, 0x80, 3},  {"1", false, 0xC86A2008, 0, 0},
               {"2", true, HWQ_SUCCESS, 0x80, 0xFFFF}, {"6", true, HWQ_SUCCESS, 0x80, 0xFFFF}};
  for (const Case& c : cases) {
    CardOptions options = Type(c.type);
    // The adapter is opened on port 1, so it is that port's link that varies.
    options.link1 = c.link;
    UseCard(options);
    HWQ_ADAPTER_HANDLE handle = OpenOk(kThermalRoad, kPort1);
    // Type 4 needs its firmware running before the link can be reported; the other types in the
    // table are queried straight after the open.
    if (std::string(c.type) == "4") ASSERT_EQ(_HwqKroskResetPhy(handle), HWQ_SUCCESS);
    HWQ_LINK_STATE state{};
    state.Size = 28;
    // May be refused at first even with the link up, hence up to eight further queries, ending as
    // soon as the expected status appears.
    HWQ_STATUS status = HwqGetLinkState(handle, &state);
    // The 10 Gb PHY's firmware state climbs to 0x70 before the link counts.
    for (int i = 0; i < 8 && status != c.status; ++i) status = HwqGetLinkState(handle, &state);
    EXPECT_EQ(status, c.status) << c.type << c.link;
    if (c.status != HWQ_SUCCESS) {
      EXPECT_EQ(state.LinkEstablished, 0);
      continue;
    }
    EXPECT_EQ(state.LinkEstablished, 1) << c.type;
    EXPECT_EQ(state.MediaPresent, 1);
    EXPECT_EQ(state.LinkSpeedDuplex, c.speed) << c.type;
    EXPECT_EQ(state.MediaType, c.media) << c.type;
    EXPECT_EQ(state.Size, 28u);
  }
}

// The last seen link state is shared by the ports, not kept per adapter. Traced: port 0 down is
// remembered, up reports a change, up again does not, port 1 up matches the remembered state, and
// port 0 down reports a change.
TEST_F(QpPhy, LinkChangeIsReportedOnceForTheWholeFamily) {
  CardOptions options = Type("1");
  // Port 1 keeps its link. Querying it while port 0 is still down would itself count as a change,
  // so it is asked after port 0 has come up.
  options.link0 = false;
  UseCard(options);
  HWQ_ADAPTER_HANDLE port0 = OpenOk(kThermalRoad, kPort0);
  HWQ_ADAPTER_HANDLE port1 = OpenOk(kThermalRoad, kPort1);
  (void)HwqIsLinkStatusChanged(port0);  // whatever an earlier adapter left
  EXPECT_FALSE(HwqIsLinkStatusChanged(port0));
  Card().Phy(0).SetLink(true);
  EXPECT_TRUE(HwqIsLinkStatusChanged(port0));
  EXPECT_FALSE(HwqIsLinkStatusChanged(port0));
  EXPECT_FALSE(HwqIsLinkStatusChanged(port1)) << "port 1 is up too: nothing changed";
  Card().Phy(0).SetLink(false);
  EXPECT_TRUE(HwqIsLinkStatusChanged(port0));
}

// This card accepts speed 0x80 and refuses 0x20, whether advertised or forced. The autoneg message
// appears even for the refused request, so it does not signal success.
TEST_F(QpPhy, ResetLinkChecksSpeedsAgainstTheCapabilitiesAndStoresTheSettings) {
  UseCard(Type("4"));
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  struct Case {
    uint8_t autoneg;
    uint32_t advertised, forced;
    HWQ_STATUS status;
    const char* message;
  } cases[] = {{1, 0x80, 0xFFFF, HWQ_SUCCESS, "Autoneg link reset\n"},
               {1, 0x20, 0xFFFF, HWQ_INVALID_PARAMETER, "Autoneg link reset\n"},
               {0, 0xFFFF, 0x80, HWQ_SUCCESS, "Forced link reset\n"},
               {0, 0xFFFF, 0x20, HWQ_INVALID_PARAMETER, "Forcing an unsupported speed\n"}};
  for (const Case& c : cases) {
    // The fifth value is the forced speed and the sixth the loopback mode, which stays 0 in these
    // cases.
    HWQ_LINK_SETTINGS settings = {28, c.autoneg, c.advertised, 0, c.forced, 0, 0};
    hwqtest::ClearDebugLines();
    EXPECT_EQ(HwqResetLink(handle, &settings, nullptr), c.status) << c.message;
    EXPECT_TRUE(hwqtest::Printed(c.message)) << c.message;
    HWQ_LINK_SETTINGS stored{};
    ASSERT_EQ(HwqGetLinkSettings(handle, &stored), HWQ_SUCCESS);
    // Checked for the refused requests too: the settings are stored even when the call returns an
    // error.
    EXPECT_EQ(stored.AutoNegAdvertisedSpeedDuplex, c.advertised);
    EXPECT_EQ(stored.ForcedSpeedDuplex, c.forced);
  }
  // An unsupported loopback mode does not fail the reset: the call succeeds and sets the mode in
  // the caller's own structure back to 0.
  HWQ_LINK_SETTINGS invalid = {28, 1, 0x80, 0, 0xFFFF, 1, 0};
  hwqtest::ClearDebugLines();
  EXPECT_EQ(HwqResetLink(handle, &invalid, nullptr), HWQ_SUCCESS);
  EXPECT_TRUE(hwqtest::Printed("Invalid Loopback Mode 1 specified - not setting loopback.\n"));
  EXPECT_EQ(invalid.LoopbackMode, 0u);
}

TEST_F(QpPhy, PhyLoopbackOnType9AndMode4OnType1) {
  UseCard(Type("9"));
  HWQ_ADAPTER_HANDLE handle = OpenOk(kThermalRoad | kFullUse);
  // Started first, so that the initialized flag checked after the link reset tells whether the
  // adapter was brought up again.
  ASSERT_EQ(HwqStartAdapter(handle), HWQ_SUCCESS);
  HWQ_LINK_SETTINGS settings = {28, 1, 0x80, 0, 0xFFFF, 2, 0};
  HWQ_LINK_STATE state{};
  state.Size = 28;
  ASSERT_EQ(HwqResetLink(handle, &settings, &state), HWQ_SUCCESS);
  // Bit 14 of this register in device 4 is set for PHY loopback.
  EXPECT_NE(Card().Phy(0).C45().Peek(4, 0xC000) & 0x4000, 0);
  EXPECT_TRUE(Card().Phy(0).Loopback());
  EXPECT_EQ(Card().Phy(0).C45().Peek(3, 0x0026), 0x0E03) << "the type-9 script ran for loopback";
  EXPECT_EQ(state.LoopbackMode, 2u);
  EXPECT_EQ(handle->HardwareInitialized, 1) << "the reset restarted the adapter";
  // Leaving loopback runs the script again, which takes register 0x0026 from 0x0E03 back to
  // 0x0E00.
  settings.LoopbackMode = 0;
  ASSERT_EQ(HwqResetLink(handle, &settings, &state), HWQ_SUCCESS);
  EXPECT_FALSE(Card().Phy(0).Loopback());
  EXPECT_EQ(Card().Phy(0).C45().Peek(3, 0x0026), 0x0E00);

  UseCard(Type("1"));
  handle = OpenOk();
  // The structure is reused with its autoneg request for 0x80 unchanged; just the loopback mode
  // differs, and the returned state must report it.
  settings.LoopbackMode = 4;
  ASSERT_EQ(HwqResetLink(handle, &settings, &state), HWQ_SUCCESS);
  EXPECT_EQ(state.LoopbackMode, 4u);
}

}  // namespace
