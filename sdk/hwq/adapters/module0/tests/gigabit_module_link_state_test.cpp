// Link state, link settings, the flow-control timer, the link-reset block, thermal state and
// firmware version of the gigabit server parts against the device model.
#include <cstring>

#include "gigabit_link_rig.h"

namespace gbmodule {
namespace {

// Reads link, thermal and firmware information through the library after putting the device model
// into a known condition. The tests change the model's link, temperature, status events, NVM words
// or semaphore, or poke a register, and compare the answer with that condition. Output variables
// are often preset to a marker such as 77 or 99, so that an untouched result can be told from a
// written one. Calls a part does not support must answer HWQ_NOT_IMPLEMENTED.
class ModuleLinkState : public LinkRig {};

TEST_F(ModuleLinkState, CopperLinkUpReportsGigabitFullDuplexAndLinkDownLeavesSpeedUnknown) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kFullOpen);
  ASSERT_NE(handle, nullptr);
  HWQ_LINK_STATE state = {};
  state.Size = 28;
  ASSERT_EQ(HwqGetLinkState(handle, &state), HWQ_SUCCESS);
  EXPECT_EQ(state.LinkEstablished, 1);
  EXPECT_EQ(state.MediaPresent, 1);
  EXPECT_EQ(state.LinkSpeedDuplex, 0x20u) << "1000 Mbit/s full duplex";
  EXPECT_EQ(state.MediaType, 0u) << "copper";
  EXPECT_EQ(state.LoopbackMode, 0u);

  Model(kG129).SetLink(false);
  // The record is cleared between the calls so that values from the link-up answer cannot pass for
  // new ones, and Size has to be filled in again.
  state = {};
  state.Size = 28;
  ASSERT_EQ(HwqGetLinkState(handle, &state), HWQ_SUCCESS);
  EXPECT_EQ(state.LinkEstablished, 0);
  EXPECT_EQ(state.MediaPresent, 0);
  EXPECT_EQ(state.LinkSpeedDuplex, 0xFFFFu);

  EXPECT_EQ(HwqGetLinkState(handle, nullptr), HWQ_INVALID_PARAMETER);
}

TEST_F(ModuleLinkState, SettingsAndFlowControlTimer) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kFullOpen);
  ASSERT_NE(handle, nullptr);
  HWQ_LINK_SETTINGS settings = {};
  // Here the call fills in Size itself; the record is passed in as zeros. 0xFFFF in the forced
  // speed and the loopback mode means that neither has been set.
  ASSERT_EQ(HwqGetLinkSettings(handle, &settings), HWQ_SUCCESS);
  EXPECT_EQ(settings.Size, 28u);
  EXPECT_EQ(settings.AutoNegEnabled, 1);
  EXPECT_EQ(settings.AutoNegAdvertisedSpeedDuplex, 0x2Fu);
  EXPECT_EQ(settings.ForcedSpeedDuplex, 0xFFFFu);
  EXPECT_EQ(settings.LoopbackMode, 0xFFFFu);

  Poke(kG129, 0x170, 0x0680);
  uint32_t timer = 0;
  ASSERT_EQ(HwqGetFlowControlTimerValue(handle, &timer), HWQ_SUCCESS);
  EXPECT_EQ(timer, 0x0680u);
  // The getter answers from register 0x170, while the setter changes the shared code's pause_time,
  // so a new value does not show in the register at once.
  ASSERT_EQ(HwqSetFlowControlTimerValue(handle, 0x1234), HWQ_SUCCESS);
  EXPECT_EQ(Hw(handle)->fc.pause_time, 0x1234);
  EXPECT_EQ(Peek(kG129, 0x170), 0x0680u) << "the pause time waits for the next link set-up";
}

TEST_F(ModuleLinkState, LinkResetIsBlockedOnlyWhenAskedAndTheFirmwareSaysSo) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kFullOpen);
  ASSERT_NE(handle, nullptr);
  // Both conditions are needed: bit 18 of register 0x5820 and bit 4 of the adapter's init flags.
  // The steps try the first alone, then both, then the second alone.
  Poke(kG129, 0x5820, 1u << 18);
  EXPECT_FALSE(HwqIsLinkResetBlocked(handle)) << "init flag bit 4 clear";
  handle->InitFlags |= 0x10;
  EXPECT_TRUE(HwqIsLinkResetBlocked(handle));
  Poke(kG129, 0x5820, 0);
  EXPECT_FALSE(HwqIsLinkResetBlocked(handle));
}

TEST_F(ModuleLinkState, ThermalStateFollowsTheStatusEventsAndEnabledThresholds) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kFullOpen);
  ASSERT_NE(handle, nullptr);
  struct Case {
    const char* what;
    uint32_t events;  // status bits 0-1
    uint8_t temperature;
    uint32_t caution;  // register 0x810C
    uint32_t state;
    uint8_t overheated;
  };
  // Status bit 0 outranks bit 1, so both together give state 2. In the last row 0x5F is a caution
  // threshold of 95 degrees, which 96 exceeds, and it is the one row that counts as overheated;
  // the status bits alone do not.
  const Case cases[] = {
      {"cool", 0, 40, 0x0100005F, 0, 0},
      {"status bit 1", 2, 40, 0x0100005F, 1, 0},
      {"status bit 0", 1, 40, 0x0100005F, 2, 0},
      {"both status bits", 3, 40, 0x0100005F, 2, 0},
      {"caution reached, enabled", 0, 96, 0x0100005F, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Model(kG129).SetThermalEvents(c.events);
    Model(kG129).SetTemperature(c.temperature);
    Poke(kG129, 0x810C, c.caution);
    uint32_t state = 99;
    ASSERT_EQ(HwqGetThermalState(handle, &state), HWQ_SUCCESS);
    EXPECT_EQ(state, c.state);
    uint8_t overheated = 9;
    ASSERT_EQ(HwqCheckOverheating(handle, &overheated), HWQ_SUCCESS);
    EXPECT_EQ(overheated, c.overheated);
  }
  // Checked after the whole loop, so a semaphore kept by any of the passes would show here.
  EXPECT_EQ(Peek(kG129, 0x5B50) & 0x3, 0u) << "the semaphore is given back";
}

TEST_F(ModuleLinkState, ThermalStateOfAPortThatIsNotCopperIsFourWithoutTheSemaphore) {
  UseMachineWith(kG129, {{"media", "serdes"}});
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kFullOpen);
  ASSERT_NE(handle, nullptr);
  // With the semaphore taken, success is possible only if the call recognises the port type before
  // asking for it.
  Model(kG129).FirmwareHoldSemaphore(0x1);  // would refuse anyone who asks
  uint32_t state = 0;
  EXPECT_EQ(HwqGetThermalState(handle, &state), HWQ_SUCCESS);
  EXPECT_EQ(state, 4u);
  Model(kG129).FirmwareReleaseSemaphore(0x1);
}

TEST_F(ModuleLinkState, ThermalSlotsAnswerResourceNotAvailableWhileTheFirmwareHoldsTheSemaphore) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kFullOpen);
  ASSERT_NE(handle, nullptr);
  Model(kG129).FirmwareHoldSemaphore(0x1);
  // The markers prove that a refused call leaves the caller's variables as they were.
  uint32_t state = 77;
  uint8_t overheated = 77;
  EXPECT_EQ(HwqGetThermalState(handle, &state), 0xC86A2014u);
  EXPECT_EQ(state, 77u) << "nothing written";
  EXPECT_EQ(HwqCheckOverheating(handle, &overheated), 0xC86A2014u);
  EXPECT_EQ(overheated, 77);
  Model(kG129).FirmwareReleaseSemaphore(0x1);
}

TEST_F(ModuleLinkState, ThermalDataCopiesTheSharedCodeRecord) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kFullOpen);
  ASSERT_NE(handle, nullptr);
  Model(kG129).SetTemperature(51);
  HWQ_THERMAL_DATA data = {};
  ASSERT_EQ(HwqReadThermalData(handle, &data), HWQ_SUCCESS);
  // The first 12 bytes are compared raw, so the public record and the shared code's must keep the
  // same layout when either is changed.
  EXPECT_EQ(memcmp(&data, &Hw(handle)->mac.thermal_sensor_data, 12), 0);
  EXPECT_EQ(data.Sensor[0].Temperature, 51);
}

TEST_F(ModuleLinkState, FirmwareVersionTextIsBuiltFromTheDateRecordBytes) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kFullOpen | kNvmOpen);
  ASSERT_NE(handle, nullptr);
  sim::NvmImageFile& nvm = Model(kG129).Card().Nvm();
  // Two pointers lead to the record: word 0x51 points to 0x01A0, and the word there to 0x01B0. The
  // date and revision are in words 5 to 7 of that block.
  nvm.Write(0x51, 0x01A0);
  nvm.Write(0x01A0, 0x01B0);
  nvm.Write(0x01B5, 0x2013);
  nvm.Write(0x01B6, 0x0005);
  nvm.Write(0x01B7, 0x0102);
  char text[64] = {};
  ASSERT_EQ(HwqGetFirmwareVersion(handle, text), HWQ_SUCCESS);
  // Each byte is printed in decimal: 0x2013 gives 32 and 19, 0x0005 gives 5, and 0x0102 gives
  // revision 1.2.
  EXPECT_STREQ(text, "DATE:32-19-5 REV:1.2");
}

TEST_F(ModuleLinkState, TheFlashPartsReportTheirFirmwareValid) {
  HWQ_ADAPTER_HANDLE handle = Open(kG131, kFullOpen);
  ASSERT_NE(handle, nullptr);
  // Valid firmware is reported as 0, so the variable starts at 9 to show that the call wrote it.
  uint32_t status = 9;
  ASSERT_EQ(HwqGetFirmwareStatus(handle, &status), HWQ_SUCCESS);
  EXPECT_EQ(status, 0u) << "register 0x5B54 bit 15";
  EXPECT_EQ(HwqGetFirmwareStatus(handle, nullptr), HWQ_INVALID_PARAMETER);
}

TEST_F(ModuleLinkState, ThermalAndFirmwareSlotsBelongToTheirParts) {
  HWQ_ADAPTER_HANDLE g126 = Open(kG126, kFullOpen);
  ASSERT_NE(g126, nullptr);
  uint32_t state = 0;
  EXPECT_EQ(HwqGetThermalState(g126, &state), HWQ_NOT_IMPLEMENTED);
  HWQ_ADAPTER_HANDLE g129 = Open(kG129, kFullOpen);
  ASSERT_NE(g129, nullptr);
  uint32_t status = 0;
  EXPECT_EQ(HwqGetFirmwareStatus(g129, &status), HWQ_NOT_IMPLEMENTED);
  uint8_t image[8] = {};
  EXPECT_EQ(HwqLoadFirmware(g129, image, sizeof image), HWQ_NOT_IMPLEMENTED);
}

}  // namespace
}  // namespace gbmodule
