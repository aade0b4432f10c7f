// The miniport under the video port driver on simulated servers: discovery claims the chip's
// ranges, the start reads the board parameters, sizes video memory and publishes the hardware
// information; several adapters get their own board configuration; a chip the driver does not
// serve is found and then refused; an older port driver gets the short initialisation data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "miniport_machine.h"
#include "sim/hw/models/video_chip.h"
#include "sim/machine/registry_store.h"

namespace {

// Loads the driver on machines with one, two or seventeen video chips and compares what the port
// driver, the device extension and the registry hold afterwards. Open builds the machine and binds
// its chips, StartService runs discovery and start, and Extension, Value and ChipAt then read the
// results. Tests that look at discovery records call VideoDiscoveries(true) before the start to
// drop older ones and again after it. Utf16 builds the expected registry bytes of a string, two
// per character plus a two-byte terminator, and suits ASCII text only.
std::vector<uint8_t> Utf16(const std::string& text) {
  std::vector<uint8_t> bytes;
  for (char c : text) bytes.push_back(static_cast<uint8_t>(c)), bytes.push_back(0);
  bytes.push_back(0), bytes.push_back(0);
  return bytes;
}

class MiniportDiscovery : public miniporttest::MiniportMachine {
 protected:
  // `chips`: one line a function (memory size, device id), each bound to the miniport.
  struct Chip {
    std::string memory = "8M";
    uint16_t device = 0x0533;
    std::string bios = "standard";
  };
  void Open(const std::vector<Chip>& chips, bool older_port = false) {
    simtest::MachineDescription d;
    std::vector<std::string> locations;
    for (size_t i = 0; i < chips.size(); ++i) {
      char location[16];
      // The slot is printed in hexadecimal: chip 0 sits at 00:05.0 and chip 16 at 00:15.0, since
      // 16 + 5 = 21 = 0x15.
      std::snprintf(location, sizeof location, "00:%02zx.0", i + 5);
      d.Pci(location).VideoChip(chips[i].memory).Device(chips[i].device).VideoBios(chips[i].bios);
      locations.push_back(location);
    }
    // Set on every Open, also to false, so that a test with the older port driver does not affect
    // the next one.
    winkernel::SetOlderVideoPort(older_port);
    OpenMachine("v310rkm", d, locations);
  }
  static PVIDEO_PRIV_DEVICE_EXTENSION Extension(ULONG number) { return Started(number); }
  // Empty when the value does not exist, so a test should check it before reading the data. The
  // device number picks the adapter's own key, Device0 unless told otherwise.
  static std::optional<sim::RegValue> Value(const std::string& name, ULONG device = 0) {
    return sim::Machine::Current().Get<sim::RegistryStore>().GetValue(
        "HKLM\\System\\CurrentControlSet\\Services\\V310rkm\\Device" + std::to_string(device),
        name);
  }
  // Takes the slot number, not the adapter number: the first chip is ChipAt(5).
  static sim::VideoChip* ChipAt(unsigned device) {
    return sim::FindVideoChipModels(sim::Machine::Current())
        ->Find(sim::PciLocation{0, 0, static_cast<uint8_t>(device), 0});
  }
};

TEST_F(MiniportDiscovery, DefaultChipIsFoundStartedAndDescribed) {
  Open({Chip{}});
  ASSERT_EQ(kerneltest::StartService("V310rkm"), 0u);
  winkernel::VideoAdapterInfo info;
  ASSERT_TRUE(winkernel::VideoAdapterState(0, &info));
  EXPECT_TRUE(info.found && info.initialized);
  EXPECT_EQ(info.init_data_size, 144u);
  PVIDEO_PRIV_DEVICE_EXTENSION e = Extension(0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->InterfaceLevel, 0x501u);
  // Registers, frame buffer, the video BIOS and the three legacy VGA ranges, claimed at discovery;
  // without a digital panel on the second head the start gives the VGA ranges up again.
  ASSERT_EQ(e->RangeCount, 3u);
  EXPECT_EQ(e->Ranges[0].RangeLength, 0x4000u);
  EXPECT_EQ(e->Ranges[1].RangeLength, 0x1000000u);
  EXPECT_EQ(e->Ranges[2].RangeStart.QuadPart, 0xC0000);
  EXPECT_EQ(e->Ranges[2].RangeLength, 0x8000u);
  EXPECT_TRUE(e->Ranges[2].RangeShareable);
  // Entries 3 to 5 lie beyond RangeCount but keep their contents after the VGA ranges are given
  // up. They cover ports 0x3B0 to 0x3BB, ports 0x3C0 to 0x3DF and memory 0xA0000 to 0xBFFFF.
  EXPECT_EQ(e->Ranges[3].RangeStart.QuadPart, 0x3B0);
  EXPECT_EQ(e->Ranges[3].RangeLength, 12u);
  EXPECT_TRUE(e->Ranges[3].RangeInIoSpace);
  EXPECT_EQ(e->Ranges[4].RangeStart.QuadPart, 0x3C0);
  EXPECT_EQ(e->Ranges[4].RangeLength, 32u);
  EXPECT_EQ(e->Ranges[5].RangeStart.QuadPart, 0xA0000);
  EXPECT_EQ(e->Ranges[5].RangeLength, 0x20000u);
  EXPECT_FALSE(e->VgaRangesClaimed);
  EXPECT_FALSE(e->VgaSaveAreaMapped);
  EXPECT_EQ(info.config.NumEmulatorAccessEntries, 0u);
  EXPECT_EQ(info.config.VdmPhysicalVideoMemoryAddress.QuadPart, 0xA0000);
  EXPECT_EQ(info.config.VdmPhysicalVideoMemoryLength, 0x20000u);
  EXPECT_TRUE(info.config.Master);

  const VIDEO_PRIV_HAL_STATE& hal = *e->Hal;
  EXPECT_EQ(hal.Constant0, 0x520u);
  EXPECT_EQ(hal.DeviceId, 0x0533);
  EXPECT_EQ(hal.MemorySize, 0x800000u);
  EXPECT_EQ(hal.OutputKind, 0x8001u);
  EXPECT_EQ(hal.Features, 1u);
  EXPECT_EQ(hal.BoardKind, 12u);
  EXPECT_EQ(hal.BoardFamily, 11u);
  EXPECT_EQ(hal.BoardClass, 15u);
  EXPECT_EQ(e->BoardConfiguration, 32u);
  EXPECT_EQ(hal.BiosVersion, 0x2005u) << "code revision 2.5 of the PCI data structure";
  // The two characters are packed low byte first: 'B' is 0x42 and '3' is 0x33, giving 0x3342.
  EXPECT_EQ(hal.BiosBuild, 0x3342u) << "\"B3\"";
  EXPECT_EQ(hal.PinsCached, 1);
  EXPECT_EQ(hal.CachedBiosVersion, 0x2005u);
  EXPECT_EQ(std::memcmp(hal.PinsCache + 12, "ORV0533SIM000001", 16), 0);
  EXPECT_NE(hal.StateBits & 0x2, 0u) << "the built-in block asks for chip initialisation";
  EXPECT_NE(hal.StateBits & 0x40000, 0u);
  // The system clocks of the built-in block: 0x3E = 62 MHz, doubled by the 1:2 divider.
  EXPECT_EQ(hal.Clocks[1].ClockKhz, 124000u);
  EXPECT_EQ(hal.Clocks[0].ClockKhz, 124000u) << "byte 43 is 0x3E too";
  EXPECT_EQ(hal.CurrentClock.ClockKhz, 124000u);

  // What the start published.
  auto dac = Value("HardwareInformation.DacType");
  ASSERT_TRUE(dac);
  EXPECT_EQ(dac->data, Utf16("Integrated, 175 MHz"));
  // 8 MB is 0x00800000, stored low byte first as 00 00 80 00.
  EXPECT_EQ(Value("HardwareInformation.MemorySize")->data, (std::vector<uint8_t>{0, 0, 0x80, 0}));
  auto bios = Value("HardwareInformation.BiosString");
  ASSERT_TRUE(bios);
  // The text is padded with blanks to 16 characters; with the terminator that makes 17 * 2 = 34
  // bytes.
  ASSERT_EQ(bios->data.size(), 34u);
  EXPECT_EQ(bios->data, Utf16("v2.2.005 B3     "));
  EXPECT_TRUE(Value("HardwareInformation.ChipType"));
  EXPECT_TRUE(Value("HardwareInformation.AdapterString"));
  EXPECT_TRUE(Value("Device Description"));
  // The configuration id and the backup of the board parameters found in the legacy BIOS area.
  EXPECT_EQ(std::u16string(hal.ConfigurationId), u"D00");
  auto d00 = Value("D00");
  ASSERT_TRUE(d00);
  ASSERT_EQ(d00->data.size(), 12u);
  // The record opens with the dword from offset 0 of configuration space: device id in bytes 0 and
  // 1, vendor id in bytes 2 and 3, both low byte first.
  EXPECT_EQ(d00->data[2] | d00->data[3] << 8, 0x102B);
  EXPECT_EQ(d00->data[0] | d00->data[1] << 8, 0x0533);
  ASSERT_TRUE(Value("Vxa.PinsBackup"));
  // The length must be 128, since the driver ignores a backup of 64 bytes when it later has to
  // restore one.
  EXPECT_EQ(Value("Vxa.PinsBackup")->data.size(), 128u);
  EXPECT_EQ(Value("Vxa.OnBoardId")->data, (std::vector<uint8_t>{5, 0, 0, 0}));
  EXPECT_EQ(ChipAt(5)->StrictFaultCount(), 0u) << ChipAt(5)->LastStrictFault();
}

TEST_F(MiniportDiscovery, MemoryThatWrapsAtFourMegabytesIsSizedSo) {
  Open({Chip{"4M"}});
  ASSERT_EQ(kerneltest::StartService("V310rkm"), 0u);
  ASSERT_NE(Extension(0), nullptr);
  EXPECT_EQ(Extension(0)->Hal->MemorySize, 0x400000u);
  EXPECT_EQ(Value("HardwareInformation.MemorySize")->data, (std::vector<uint8_t>{0, 0, 0x40, 0}));
}

TEST_F(MiniportDiscovery, TwoAdaptersGetTheirOwnBoardConfigurations) {
  // The second chip has a different memory size, so a result taken from the wrong adapter would
  // show.
  Open({Chip{}, Chip{"2M"}});
  ASSERT_EQ(kerneltest::StartService("V310rkm"), 0u);
  ASSERT_NE(Extension(0), nullptr);
  ASSERT_NE(Extension(1), nullptr);
  EXPECT_EQ(std::u16string(Extension(0)->Hal->ConfigurationId), u"D00");
  EXPECT_EQ(std::u16string(Extension(1)->Hal->ConfigurationId), u"D01");
  EXPECT_TRUE(Value("D01")) << "kept under the first adapter's key";
  EXPECT_EQ(Extension(1)->AdapterNumber, 1u);
  EXPECT_EQ(Extension(1)->Hal->MemorySize, 0x200000u);
  EXPECT_FALSE(Extension(1)->VgaRangesClaimed) << "the first adapter holds the VGA ranges";
}

TEST_F(MiniportDiscovery, SingleDesktopModeAcceptsOnlyTheFirstAdapterToStart) {
  Open({Chip{}, Chip{"2M"}});
  // In spite of the value's name, 1 selects the mode in which only the first adapter starts. It is
  // written after Open, which brings up the machine that holds the registry, and before the
  // service reads it.
  sim::Machine::Current().Get<sim::RegistryStore>().SetValue(
      "HKLM\\System\\CurrentControlSet\\Services\\V310rkm\\Device0", "User.EnableMultiDesktop",
      sim::kRegDword, {1, 0, 0, 0});
  winkernel::VideoDiscoveries(true);
  kerneltest::StartService("V310rkm");
  const auto discoveries = winkernel::VideoDiscoveries(true);
  ASSERT_EQ(discoveries.size(), 2u);
  EXPECT_TRUE(discoveries[0].initialized);
  EXPECT_FALSE(discoveries[1].initialized);
  EXPECT_EQ(Value("PruningMode")->data, (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST_F(MiniportDiscovery, ResetAnswersFalse) {
  Open({Chip{}});
  ASSERT_EQ(kerneltest::StartService("V310rkm"), 0u);
  PVIDEO_PRIV_DEVICE_EXTENSION e = Extension(0);
  ASSERT_NE(e, nullptr);
  // State planted for the reset to clear: the flag must go back to false and the head's mode must
  // be marked as forgotten.
  e->ModeSetSinceReset = TRUE;
  e->Hal->HeadMode[0].ModeFlags = 0x200000;  // a mode on head 0
  // FALSE tells the port driver that the miniport did not set the text mode itself, so the port
  // driver does it through the video BIOS.
  EXPECT_FALSE(HwResetHw(e, 80, 25));
  EXPECT_FALSE(e->ModeSetSinceReset);
  EXPECT_TRUE(e->SkipMonitorRefresh);
  EXPECT_NE(e->Hal->HeadMode[0].ModeFlags & 0x100000, 0u) << "the head's mode is forgotten";
  // A second reset finds nothing left to clear and must give the same answer.
  EXPECT_FALSE(HwResetHw(e, 80, 25));
  const V310_HISTORY& history = *e->History;
  // Next is the slot to be written next, so the newest event is one before it. Adding the size
  // before subtracting 1 keeps the index in range when Next is 0: it wraps to the last slot.
  EXPECT_EQ(history.Events[(history.Next + V310_HISTORY_ENTRIES - 1) % V310_HISTORY_ENTRIES], 3u);
}

TEST_F(MiniportDiscovery, SeventeenthAdapterIsRefused) {
  Open(std::vector<Chip>(17, Chip{"2M"}));
  winkernel::VideoDiscoveries(true);
  kerneltest::StartService("V310rkm");
  const auto discoveries = winkernel::VideoDiscoveries(true);
  ASSERT_EQ(discoveries.size(), 17u);
  // Sixteen is the driver's limit: indexes 0 to 15 are found and started, and index 16 gets 55
  // without asking for another call.
  for (size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(discoveries[i].find, 0) << i;
    EXPECT_TRUE(discoveries[i].initialized) << i;
  }
  EXPECT_EQ(discoveries[16].find, 55);
  EXPECT_FALSE(discoveries[16].again);
}

TEST_F(MiniportDiscovery, ChipOutsideTheServedClassesIsFoundThenRefused) {
  Open({Chip{"8M", 0x0525}});
  winkernel::VideoDiscoveries(true);
  kerneltest::StartService("V310rkm");
  const auto discoveries = winkernel::VideoDiscoveries(true);
  ASSERT_EQ(discoveries.size(), 1u);
  EXPECT_EQ(discoveries[0].find, 0) << "found";
  EXPECT_FALSE(discoveries[0].initialized) << "then refused at start";
  winkernel::VideoAdapterInfo info;
  // The information is looked at only if the call succeeded; an adapter that is not known at all
  // passes as well.
  EXPECT_FALSE(winkernel::VideoAdapterState(0, &info) && info.initialized);
}

TEST_F(MiniportDiscovery, OlderPortDriverGetsTheShortDataAndTheOlderLevel) {
  Open({Chip{}}, true);
  // Armed before the start, because the driver looks for this routine by name while it loads.
  // Without it the interface level is 0x500 instead of 0x501.
  sim::FailCall("VideoPortGetProcAddress:VideoPortCreateSecondaryDisplay", 1);
  ASSERT_EQ(kerneltest::StartService("V310rkm"), 0u);
  winkernel::VideoAdapterInfo info;
  ASSERT_TRUE(winkernel::VideoAdapterState(0, &info));
  // The current port driver is given 144 bytes; the older one gets the shorter form of 80.
  EXPECT_EQ(info.init_data_size, 80u);
  EXPECT_TRUE(info.initialized);
  EXPECT_EQ(Extension(0)->InterfaceLevel, 0x500u);
}

TEST_F(MiniportDiscovery, RefusedRangesFailDiscovery) {
  // Ranges not granted: 55; a claim refused after they were granted: 87.
  struct Case {
    const char* api;
    VP_STATUS code;
  } cases[] = {{"VideoPortGetAccessRanges", 55}, {"VideoPortVerifyAccessRanges", 87}};
  for (const Case& c : cases) {
    Open({Chip{}});
    winkernel::VideoDiscoveries(true);
    // Both calls fail with 87, yet the results differ: the driver answers 55 for the first and 87
    // for the second, so the code shows which step failed.
    sim::FailCall(c.api, 87);
    kerneltest::StartService("V310rkm");
    const auto discoveries = winkernel::VideoDiscoveries(true);
    ASSERT_EQ(discoveries.size(), 1u) << c.api;
    EXPECT_EQ(discoveries[0].find, c.code) << c.api;
    winkernel::VideoAdapterInfo info;
    EXPECT_FALSE(winkernel::VideoAdapterState(0, &info) && info.found) << c.api;
    sim::ClearFaults();
    StopDriver();
  }
}

}  // namespace

// The driver frees at unload what it kept: the driver-wide lists and user timings, and each
// adapter's history, resolution and mode tables (also of an adapter refused at start).
TEST_F(MiniportDiscovery, UnloadLeavesNoPool) {
  // The first character is the lowest byte, so the tag reads "Dvxa" in memory.
  constexpr uint32_t tag = 'D' | 'v' << 8 | 'x' << 16 | 'a' << 24;
  // Counts only blocks with the driver's tag, so allocations made under other tags do not disturb
  // the comparison.
  const auto held = [] {
    size_t bytes = 0;
    for (const auto& block : winkernel::OutstandingPool())
      if (block.tag == tag) bytes += block.bytes;
    return bytes;
  };
  // In the last case the refused chip comes first, so its tables must be freed although a later
  // adapter starts and keeps the driver loaded.
  struct Case {
    const char* name;
    std::vector<Chip> chips;
  } cases[] = {{"one adapter", {Chip{}}},
               {"two adapters", {Chip{}, Chip{"2M"}}},
               {"one refused at start", {Chip{"8M", 0x0525}, Chip{}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Measured anew in each case, before the machine is opened, so the check is for growth and not
    // for zero.
    const size_t before = held();  // what earlier tests' clients never gave back
    Open(c.chips);
    // A start that fails everywhere unloads the driver at once.
    if (kerneltest::StartService("V310rkm") == 0) EXPECT_GT(held(), before) << "held while loaded";
    StopDriver();
    // Fatal on purpose: while the driver is still loaded it rightly holds pool, and the comparison
    // below would say nothing.
    ASSERT_FALSE(winkernel::DriverLoaded("V310rkm.sys"));
    EXPECT_EQ(held(), before) << "bytes of pool left at unload";
  }
}
