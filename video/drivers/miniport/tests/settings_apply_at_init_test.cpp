// The settings first applied to the chip when the default machine's adapter starts: the VGA flag
// and its registry value, TV out switched off without an encoder, the widest mode, bus mastering
// and the words derived from the high-bandwidth system clock.
#include <gtest/gtest.h>

#include "settings.h"
#include "sim/hw/pci_bus.h"
#include "v310_machine.h"

namespace {

class SettingsAtInit : public V310Machine {};

TEST_F(SettingsAtInit, DefaultAdapter) {
  Open("1.3", 0x0E00, {{"VgaCompatible", Dword(0)}});
  ASSERT_FALSE(HasFatalFailure());
  PHAL hal = extension_->Hal;
  const int32_t* row = extension_->Settings.Value;
  // The chip decodes VGA (sub-class 0): row 28 is 1 and "VgaCompatible" says so.
  ASSERT_NE(hal->StateBits & 0x1, 0u);
  EXPECT_EQ(row[28], 1);
  EXPECT_EQ(GetDword("VgaCompatible"), 1);
  // No TV encoder: TV out (never read from the registry) stays off and nothing is written.
  EXPECT_EQ(hal->Features & 0x8, 0u);
  EXPECT_EQ(hal->ConfigBits & 0x20, 0u);
  EXPECT_EQ(row[20], 0);
  EXPECT_FALSE(GetDword("User.TVOut").has_value());
  // Devices 0x0520, 0x0533, 0x0521, 0x0525 and 0x2527 reach 4096 pixels, others 2048.
  const USHORT device = hal->DeviceId;
  const bool wide = device == 0x0520 || device == 0x0533 || device == 0x0521 || device == 0x0525 ||
                    device == 0x2527;
  EXPECT_EQ(hal->MaxBitmapWidth, wide ? 4096u : 2048u) << std::hex << device;
  // Not device 0x0519: bus mastering on, in the command register as well.
  EXPECT_TRUE(extension_->ModeState.Run.BusMaster);
  EXPECT_NE(
      sim::Machine::Current().Get<sim::PciBus>().ReadConfig(sim::PciLocation{0, 0, 5, 0}, 4, 4) &
          0x4,
      0u);
  // The high-bandwidth clock and its derived rate: the clock times the second divider's
  // numerator (high nibble) over its denominator (low nibble).
  const VIDEO_PRIV_SYSTEM_CLOCK& clock = hal->Clocks[1];
  ASSERT_NE(clock.ClockKhz, 0u);
  EXPECT_EQ(hal->HighBandwidthClock, clock.ClockKhz);
  const ULONG ratio = clock.Divider[1][0];
  ASSERT_NE(ratio & 0xF, 0u);
  EXPECT_EQ(hal->HighBandwidthDerived, clock.ClockKhz * (ratio >> 4) / (ratio & 0xF));
  EXPECT_TRUE(extension_->ModeState.Run.SetUp);
  EXPECT_FALSE(extension_->ModeState.Run.UserTimings);
}

TEST_F(SettingsAtInit, TvOutSwitchedOffWithoutAnEncoder) {
  Open();
  ASSERT_FALSE(HasFatalFailure());
  extension_->Settings.Value[20] = 1;  // set by a request
  ApplySettingsAtInit(extension_);
  EXPECT_EQ(extension_->Settings.Value[20], 0);
  EXPECT_EQ(GetDword("User.TVOut"), 0);
  // The live window stays on boards without configuration bits 0x200 and 0x400.
  extension_->Settings.Value[25] = 1;
  ApplySettingsAtInit(extension_);
  EXPECT_EQ(extension_->Settings.Value[25], 1);
  extension_->Hal->ConfigBits |= 0x400;
  ApplySettingsAtInit(extension_);
  EXPECT_EQ(extension_->Settings.Value[25], 0);
  // A board marked by its quirks (0x800) gets no bus mastering.
  extension_->ModeState.Run.BusMaster = FALSE;
  extension_->Hal->ConfigBits |= 0x800;
  ApplySettingsAtInit(extension_);
  EXPECT_FALSE(extension_->ModeState.Run.BusMaster);
}

TEST_F(SettingsAtInit, UserTimingIsNoticed) {
  // "Graphic.1024.768": one 24-byte timing.
  std::vector<uint8_t> timing(24, 0);
  timing[0] = 60;
  Open("1.3", 0x0E00, {{"Graphic.1024.768", timing}});
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(extension_->ModeState.Run.UserTimings);
}

}  // namespace
