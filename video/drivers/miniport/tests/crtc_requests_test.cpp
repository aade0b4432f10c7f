// Requests over the chip layer: the mode-format description the display driver reads, the
// monitor power query kept at discovery, and the reset request, which programs the mode on the
// screen off, sets the TV encoder up again and returns the chip to VGA text.
#include <cstring>
#include <vector>

#include "crtc.h"
#include "crtc_test_modes.h"
#include "miniport_machine.h"
#include "miniport_private_test_fixture.h"

namespace {

class ChipRequests : public miniporttest::StartedAdapter {
 protected:
  // Each mode set waits for a vertical retrace by polling, which only a running clock brings: on
  // virtual time the wait polls to its limit (about a second of trapped reads a mode set).
  void SetUp() override {
    // Set ahead of the base SetUp, so that the machine is already started on the real clock.
    virtual_clock_ = false;
    StartedAdapter::SetUp();
  }
  // Sends the format request with 64 bytes of room, prefilled with 0xEE, and expects 60 back. The
  // last four bytes then show a write past the end, and a zero in the result is one the driver
  // wrote. EXPECT is used because a fatal assertion cannot stand in a function that returns a
  // value.
  std::vector<uint8_t> Format() {
    std::vector<uint8_t> out(64, 0xEE);
    ULONG_PTR returned = 0;
    EXPECT_EQ(Send(0x232028, nullptr, 0, out.data(), 64, &returned), STATUS_SUCCESS);
    EXPECT_EQ(returned, 60u);
    return out;
  }
  uint8_t Indexed(uint32_t port, uint8_t index) {
    chip_->WriteRegister(port, 1, index);
    return static_cast<uint8_t>(chip_->ReadRegister(port + 1, 1));
  }
};

TEST_F(ChipRequests, ModeFormatDescribesTheCurrentHead) {
  EXPECT_EQ(Send(0x232028, nullptr, 0, nullptr, 0), STATUS_BUFFER_TOO_SMALL);
  // One byte short of the 60 the answer needs, and refused as a whole.
  std::vector<uint8_t> short_out(59);
  EXPECT_EQ(Send(0x232028, nullptr, 0, short_out.data(), 59), STATUS_BUFFER_TOO_SMALL);
  PHAL hal = extension_->Hal;
  // The byte fields are named by their offset in the answer. Format is 0 for 8 bits, 1 for 15 and
  // 16, and 2 for 32; byte 28 then tells 16 from 15. Of the options, bit 1 shows in byte 14, bit 0
  // in byte 29 and bit 14 in byte 56. Offset 48 follows bit 0 even at 8 bits, where byte 29 does
  // not, and holds pixels and not bytes: 786432 at both depths.
  struct Case {
    ULONG depth, options;
    uint8_t format, byte14, byte27, byte28, byte29, byte56;
    uint32_t at48;
  } cases[] = {
      {8, 0, 0, 0, 1, 0, 0, 0, 0},
      {8, 0x4003, 0, 1, 1, 0, 0, 1, 768 * 1024},  // bit 0 is not reported at 8 bits
      {16, 0x1, 1, 0, 0, 1, 1, 0, 768 * 1024},
      {15, 0x2, 1, 1, 0, 0, 0, 0, 0},
      {32, 0, 2, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    VIDEO_PRIV_MODE_RECORD m = crtctest::Standard60(1024, 768, c.depth);
    ASSERT_EQ(ChipSetMode(hal, &m), 0u) << c.depth;
    // Written after the mode set, which fills the head record itself. The request reads the
    // options from that record.
    hal->HeadMode[0].AccessOptions = c.options;
    const std::vector<uint8_t> f = Format();
    EXPECT_EQ(f[0], c.format) << c.depth;
    EXPECT_EQ(At<uint16_t>(f.data(), 2), 1024) << "pitch";
    EXPECT_EQ(At<uint16_t>(f.data(), 4), 768) << "height";
    EXPECT_EQ(At<uint32_t>(f.data(), 8), 0u);
    EXPECT_EQ(f[14], c.byte14) << c.depth << " " << c.options;
    EXPECT_EQ(f[27], c.byte27) << c.depth;
    EXPECT_EQ(f[28], c.byte28) << c.depth;
    EXPECT_EQ(f[29], c.byte29) << c.depth << " " << c.options;
    EXPECT_EQ(At<uint32_t>(f.data(), 40), 0u) << "a known output kind";
    EXPECT_EQ(At<uint32_t>(f.data(), 44), hal->HeadMode[0].Origin);
    EXPECT_EQ(At<uint32_t>(f.data(), 48), c.at48) << c.depth << " " << c.options;
    EXPECT_EQ(f[52], 3);
    EXPECT_EQ(f[56], c.byte56);
    // The buffer held 0xEE, so a zero here means the driver clears the bytes it has nothing to
    // report in.
    for (size_t i : {1, 6, 15, 26, 30, 39, 53, 55, 57, 59}) EXPECT_EQ(f[i], 0) << "byte " << i;
    EXPECT_EQ(f[60], 0xEE) << "nothing past 60 bytes";
  }
  const ULONG kind = hal->OutputKind;
  // A kind the driver does not know is reported as all ones, where a known one gives 0. The real
  // kind is put back for the teardown.
  hal->OutputKind = 0x1234;
  EXPECT_EQ(At<uint32_t>(Format().data(), 40), 0xFFFFFFFFu);
  hal->OutputKind = kind;
}

TEST_F(ChipRequests, MonitorPowerCapabilityQueriedAtDiscovery) {
  // The flag is checked before the test sends a query of its own, so it must have been set while
  // the adapter started.
  EXPECT_TRUE(extension_->MonitorPowerQueried);
  uint8_t caps[12] = {};
  ASSERT_EQ(Send(0x232030, nullptr, 0, caps, 12), STATUS_SUCCESS);
  EXPECT_EQ(caps[0], 1);
  EXPECT_EQ(At<uint32_t>(caps, 4), 16u);
  EXPECT_EQ(At<uint32_t>(caps, 8), 7u);
}

TEST_F(ChipRequests, ResetProgramsTheModeOffAndReturnsToText) {
  PHAL hal = extension_->Hal;
  VIDEO_PRIV_MODE_RECORD m = crtctest::Standard60(1024, 768, 16);
  ASSERT_EQ(ChipSetMode(hal, &m), 0u);
  // Set by hand because the mode was set by a direct call to the chip layer. The reset must clear
  // it.
  extension_->ModeSetSinceReset = TRUE;
  // Bit 1 is clear in this value, so reading 0x81 back afterwards shows that the reset took its
  // change back and left the other bits alone.
  chip_->WriteRegister(0x3DFF, 1, 0x81);
  ASSERT_EQ(videotest::SendVideoRequest(IOCTL_VIDEO_RESET_DEVICE, nullptr, 0, nullptr, 0),
            STATUS_SUCCESS);
  EXPECT_EQ(chip_->CaptureText().size(), 25u);
  EXPECT_EQ(chip_->ReadRegister(0x3DFF, 1), 0x81u) << "bit 1 set for the while, then cleared";
  // The text screen alone would not prove this step. The head record still carries the flags of
  // the last mode programmed, and 0x100000 is the mode with the outputs off.
  EXPECT_EQ(hal->HeadMode[0].ModeFlags, 0x100000u) << "the mode went off before the text";
  EXPECT_FALSE(extension_->ModeSetSinceReset);
  // Without a mode on the screen the reset goes straight to text.
  hal->HeadMode[0].Width = 0;
  // With a width of 0 no mode counts as set. These flags serve as a marker: the reset would
  // overwrite them with 0x100000 if it still programmed the off mode.
  hal->HeadMode[0].ModeFlags = 0x1200000;
  ASSERT_EQ(videotest::SendVideoRequest(IOCTL_VIDEO_RESET_DEVICE, nullptr, 0, nullptr, 0),
            STATUS_SUCCESS);
  EXPECT_EQ(hal->HeadMode[0].ModeFlags, 0x1200000u);
  EXPECT_EQ(chip_->CaptureText().size(), 25u);
}

TEST_F(ChipRequests, UserTimingOfAnEightBitModeInMultiDesktopModeRunsAtPriorityZero) {
  PHAL hal = extension_->Hal;
  // 640 x 480 at 25175 kHz: the priority thresholds give level 5.
  const uint16_t timing[16] = {
      25175 & 0xFFFF, 0, 640, 16, 96, 48, 480, 10, 2, 33, 0, 0, 0, 0, 0, 0};
  for (int32_t multi : {0, 1}) {
    VIDEO_PRIV_MODE_RECORD m = crtctest::Standard60(640, 480, 8);
    // Both passes start from the same mode, set before the multi-desktop setting changes, so the
    // priority read below belongs to the user timing.
    ASSERT_EQ(ChipSetMode(hal, &m), 0u);
    extension_->Settings.Value[127] = multi;  // "User.EnableMultiDesktop"
    ASSERT_EQ(Send(0x232070, timing, 32, nullptr, 0), STATUS_SUCCESS) << multi;
    // The refresh is cut and not rounded: 25175000 / (800 x 525) is about 59.94, stored as 59.
    EXPECT_EQ(hal->HeadMode[0].Refresh, 59u);
    EXPECT_EQ(Indexed(0x1FDE, 6), multi ? 0 : 5) << multi;
  }
  extension_->Settings.Value[127] = 0;
}

// A TV encoder's standard and cable operations, recorded.
struct TvCall {
  ULONG slot;
  uintptr_t argument;
};
// Slots are plain function pointers and cannot carry a test object, so the recorders share this
// list. It outlives a test and has to be cleared before use.
std::vector<TvCall> g_tv_calls;
// Stands in for slot 12 with the slot signature. The slot number is fixed here because the
// function is not told which slot called it. Returning the state's own Status adds no failure to
// the reset.
uint32_t RecordStandard(VIDEO_PRIV_HAL_STATE* state, uintptr_t a, uintptr_t, uintptr_t) {
  g_tv_calls.push_back({12, a});
  return state->Status;
}
uint32_t RecordCable(VIDEO_PRIV_HAL_STATE* state, uintptr_t a, uintptr_t, uintptr_t) {
  g_tv_calls.push_back({13, a});
  return state->Status;
}

TEST_F(ChipRequests, ResetSetsTheTvEncoderUpAgainForItsStandardAndCable) {
  PHAL hal = extension_->Hal;
  // The real slots and features are saved here and put back at the end, so the teardown does not
  // run through the recorders.
  const VIDEO_PRIV_HAL_SLOT standard = hal->Slots[12], cable = hal->Slots[13];
  const ULONG features = hal->Features;
  hal->Slots[12] = RecordStandard;
  hal->Slots[13] = RecordCable;
  // Two different values, so that a swapped standard and cable would show in the recorded
  // arguments.
  extension_->Runtime.Tv.Standard = 2;
  extension_->Runtime.Tv.CableType = 5;
  g_tv_calls.clear();
  ASSERT_EQ(videotest::SendVideoRequest(IOCTL_VIDEO_RESET_DEVICE, nullptr, 0, nullptr, 0),
            STATUS_SUCCESS);
  EXPECT_TRUE(g_tv_calls.empty()) << "no encoder on the board";
  // Bit 0x8 is what makes the reset set the encoder up. The slots were already replaced for the
  // first reset, which called neither of them.
  hal->Features = features | 0x8;
  ASSERT_EQ(videotest::SendVideoRequest(IOCTL_VIDEO_RESET_DEVICE, nullptr, 0, nullptr, 0),
            STATUS_SUCCESS);
  // Fatal, because the lines below index the list. The standard has to be set before the cable.
  ASSERT_EQ(g_tv_calls.size(), 2u);
  EXPECT_EQ(g_tv_calls[0].slot, 12u);
  EXPECT_EQ(g_tv_calls[0].argument, 2u);
  EXPECT_EQ(g_tv_calls[1].slot, 13u);
  EXPECT_EQ(g_tv_calls[1].argument, 5u);
  hal->Features = features;
  hal->Slots[12] = standard;
  hal->Slots[13] = cable;
}

// Two adapters in multi-desktop mode (both enabled), of which only the second decodes the VGA
// ranges.
class TwoAdapterReset : public miniporttest::MiniportMachine {
 protected:
  void SetUp() override {
    simtest::MachineDescription d;
    d.Pci("00:05.0").VideoChip("8M");
    d.Pci("00:06.0").VideoChip("8M");
    OpenMachine("v310rkm-reset2", d, {"00:05.0", "00:06.0"});
    // The order matters: the registry belongs to the machine, so the machine is opened first, and
    // the settings must be in place before the service starts and reads them.
    auto& registry = sim::Machine::Current().Get<sim::RegistryStore>();
    const char* key = "HKLM\\System\\CurrentControlSet\\Services\\V310rkm\\Device0";
    // The bytes are a little-endian DWORD, here 2. The values are written under Device0 alone.
    registry.SetValue(key, "User.EnableMultiDesktop", sim::kRegDword, {2, 0, 0, 0});
    registry.SetValue(key, "User.MultiCloneMonitor01", sim::kRegDword, {1, 0, 0, 0});
    registry.SetValue(key, "User.MultiCloneMonitor02", sim::kRegDword, {1, 0, 0, 0});
    ASSERT_EQ(kerneltest::StartService("V310rkm"), 0u);
    first_ = Started(0);
    second_ = Started(1);
    ASSERT_NE(first_, nullptr);
    ASSERT_NE(second_, nullptr);
  }
  // Makes adapter `number` the one requests go to, and answers the one they go to afterwards.
  static void Select(ULONG number) {
    ASSERT_EQ(videotest::SendVideoRequest(0x232020, &number, 4, nullptr, 0), STATUS_SUCCESS);
  }
  static ULONG Selected() {
    ULONG which = 1;
    // One buffer serves as input and output: the 1 goes in and the number of the selected adapter
    // replaces it.
    EXPECT_EQ(videotest::SendVideoRequest(0x232270, &which, 4, &which, 4), STATUS_SUCCESS);
    return which;
  }
  static void Reset() {
    ASSERT_EQ(videotest::SendVideoRequest(IOCTL_VIDEO_RESET_DEVICE, nullptr, 0, nullptr, 0),
              STATUS_SUCCESS);
  }
  PVIDEO_PRIV_DEVICE_EXTENSION first_ = nullptr, second_ = nullptr;
};

TEST_F(TwoAdapterReset, MultiDesktopResetGivesRequestsBackToTheVgaAdapter) {
  // The decoder bits are forced, whatever the start found, so that the second adapter is the one
  // VGA decoder for both cases.
  first_->Hal->StateBits &= ~HAL_STATE_VGA_FUNCTION;
  second_->Hal->StateBits |= HAL_STATE_VGA_FUNCTION;
  struct Case {
    LONG compatible;
    ULONG after;
  } cases[] = {{0, 0}, {1, 1}};
  for (const Case& c : cases) {
    // The setting is changed on the adapter that receives the reset. At 0 the requests stay with
    // adapter 0; at 1 they move to adapter 1, which decodes VGA.
    first_->Settings.Value[28] = c.compatible;  // "VgaCompatible"
    // Going through adapter 1 makes the selection of 0 a real change in both cases, whichever
    // adapter was selected before.
    Select(1);
    Select(0);
    ASSERT_EQ(Selected(), 0u);
    Reset();
    EXPECT_EQ(Selected(), c.after) << c.compatible;
  }
  // Without a VGA decoder the first listed adapter takes the requests.
  second_->Hal->StateBits &= ~HAL_STATE_VGA_FUNCTION;
  // The second adapter receives this reset, so its own setting has to be on. Neither adapter
  // decodes VGA now, and the choice falls to number 0.
  second_->Settings.Value[28] = 1;
  Select(0);
  Select(1);
  ASSERT_EQ(Selected(), 1u);
  Reset();
  EXPECT_EQ(Selected(), 0u);
}

}  // namespace
