// The hardware layer on a started adapter, driven from the test with the adapter's own state:
// guarded steps after a failure never reach the chip, the ROM read's limits, the pixel clock the
// chip measures, and the memory sizing limit of the option register.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernel_service.h"
#include "miniport.h"
#include "sim/hw/models/video_chip.h"
#include "sim/hw/pci_bus.h"
#include "sim/machine/faults.h"
#include "sim/testing/machine_folder.h"
#include "winplat/kernel_sim.h"
#include "video_request_harness.h"
#include "winplat/video_port_sim.h"

namespace {

class MiniportHal : public miniporttest::StartedMiniport {
 protected:
  void SetUp() override {
    StartOne("v310rkm-hal");
    if (HasFatalFailure()) return;
    hal_ = extension_->Hal;
    chip_ = sim::FindVideoChipModels(sim::Machine::Current())->Find(sim::PciLocation{0, 0, 5, 0});
  }
  uint32_t Config(uint16_t offset) {
    return sim::Machine::Current().Get<sim::PciBus>().ReadConfig(sim::PciLocation{0, 0, 5, 0},
                                                                 offset, 4);
  }
  PHAL hal_ = nullptr;
  sim::VideoChip* chip_ = nullptr;
};

TEST_F(MiniportHal, GuardedStepsAfterAFailureNeverReachTheChip) {
  hal_->Status = 0;
  EXPECT_EQ(ChipWriteReg32(hal_, 0x1C8C, 0x280), 0u);
  EXPECT_EQ(chip_->ReadRegister(0x1C8C, 4), 0x280u);
  hal_->Status = 0xB0303065;
  EXPECT_EQ(ChipWriteReg32(hal_, 0x1C8C, 0x400), 0xB0303065u);
  EXPECT_EQ(ChipWriteReg8(hal_, 0x1FC2, 0x0C), 0xB0303065u);
  EXPECT_EQ(ChipWriteConfig32(hal_, 0x44, 0x12345678), 0xB0303065u);
  EXPECT_EQ(chip_->ReadRegister(0x1C8C, 4), 0x280u);
  EXPECT_NE(Config(0x44), 0x12345678u);
  // An informational status does not stop a step.
  hal_->Status = 0x50057307;
  EXPECT_EQ(ChipWriteReg32(hal_, 0x1C8C, 0x500), 0x50057307u);
  EXPECT_EQ(chip_->ReadRegister(0x1C8C, 4), 0x500u);
  hal_->Status = 0;
}

TEST_F(MiniportHal, RomReadLimitsAndTheSignature) {
  std::vector<UCHAR> result(4 + 2048, 0xEE);
  const uint32_t option = Config(0x40), rom_base = Config(0x30);
  hal_->Status = 0;
  ChipReadRom(hal_, 0, 2049, result.data());
  EXPECT_EQ(result[0] | result[1] << 8, 0) << "nothing read";
  EXPECT_EQ(Config(0x40), option);
  EXPECT_EQ(Config(0x30), rom_base);
  ASSERT_EQ(ChipReadRom(hal_, 0, 4, result.data()), 0u);
  EXPECT_EQ(result[0], 4);
  EXPECT_EQ(result[4], 0x55);
  EXPECT_EQ(result[5], 0xAA);
  EXPECT_EQ(Config(0x40), option) << "the option register is restored";
  EXPECT_EQ(Config(0x30), rom_base) << "the ROM decoder is restored";
  // ROM writes: whole dwords through the decoder with writes let through, read back alike.
  const UCHAR data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ULONG written = 0;
  ASSERT_EQ(ChipWriteRom(hal_, 0x100, 8, data, &written), 0u);
  EXPECT_EQ(written, 8u);
  ASSERT_EQ(ChipReadRom(hal_, 0x100, 8, result.data()), 0u);
  EXPECT_EQ(std::memcmp(result.data() + 4, data, 8), 0);
  EXPECT_EQ(ChipWriteRom(hal_, 0x100, 6, data, &written), 0u);
  EXPECT_EQ(written, 0u) << "not a multiple of 4";
  EXPECT_EQ(Config(0x40), option);
  EXPECT_EQ(Config(0x30), rom_base);
  // A decoder already on is someone else's.
  sim::Machine::Current().Get<sim::PciBus>().WriteConfig(sim::PciLocation{0, 0, 5, 0}, 0x30, 4,
                                                         rom_base | 1);
  EXPECT_EQ(ChipReadRom(hal_, 0, 4, result.data()), 0xA0019240u);
  hal_->Status = 0;
  // Request codes the layer does not know, and chip-specific ones.
  UCHAR request[16] = {}, out[16] = {};
  EXPECT_EQ(ChipHardwareAccess(hal_, 0x80000107, request, 16, out, 16), 0xA00190E0u);
  EXPECT_EQ(ChipHardwareAccess(hal_, 5, request, 16, out, 16), 0xB0C15065u);
  hal_->Status = 0;
}

TEST_F(MiniportHal, ChipMeasuresTheProgrammedPixelClock) {
  struct Case {
    ULONG khz;
    ULONG post;
    bool high;
  } cases[] = {{25175, 16, false}, {162000, 4, true}};
  for (const Case& c : cases) {
    VIDEO_PRIV_MODE_RECORD mode{};
    mode.PixelClock = c.khz;
    hal_->Status = 0;
    ASSERT_EQ(ProgramPixelPll(hal_, &mode), 0u);
    const uint8_t p = static_cast<uint8_t>(chip_->ReadRegister(0x3C00, 1));
    (void)p;
    chip_->WriteRegister(0x3C00, 1, 0xB8);
    const uint8_t code = static_cast<uint8_t>(chip_->ReadRegister(0x3C0A, 1));
    EXPECT_EQ((code & 0x3F) + 1u, c.post) << c.khz;
    EXPECT_EQ((code & 0x80) != 0, c.high) << c.khz;
    const ULONG measured = chip_->Timing().pixel_clock_khz;
    EXPECT_LE(measured > c.khz ? measured - c.khz : c.khz - measured, c.khz / 200) << c.khz;
  }
  // A clock no post divider can make is refused and programs nothing.
  VIDEO_PRIV_MODE_RECORD slow{};
  slow.PixelClock = 24000;
  hal_->Status = 0;
  EXPECT_TRUE(HalFailed(ProgramPixelPll(hal_, &slow)));
  hal_->Status = 0;
}

TEST_F(MiniportHal, MemorySizingStopsAtTheOptionRegistersLimit) {
  // Bits 25-24 = 2: at most 4 MB, whatever the chip has.
  hal_->Status = 0;
  ULONG option = 0;
  ChipReadConfig32(hal_, 0x40, &option);
  ChipWriteConfig32(hal_, 0x40, (option & ~0x03000000u) | 0x02000000u);
  ULONG bytes = 0;
  ASSERT_EQ(SizeMemory(hal_, &bytes), 0u);
  EXPECT_EQ(bytes, 0x400000u);
  ChipWriteConfig32(hal_, 0x40, option & ~0x03000000u);
  ASSERT_EQ(SizeMemory(hal_, &bytes), 0u);
  EXPECT_EQ(bytes, 0x800000u);
  ChipWriteConfig32(hal_, 0x40, option);
}

TEST_F(MiniportHal, AccessRangeLookUpOfAnUnknownAddress) {
  hal_->Status = 0;
  EXPECT_EQ(FindAccessRange(hal_, 0x1234000), 8u);
  EXPECT_EQ(hal_->Status, 0x90058130u);
  hal_->Status = 0;
  EXPECT_EQ(MapAccessRange(hal_, 0x1234000, 0x1000), nullptr);
  EXPECT_EQ(hal_->Status, 0x50057307u);
  hal_->Status = 0;
  EXPECT_EQ(MapAccessRange(hal_, hal_->RegisterAperture, 0x4000), extension_->RegisterBase)
      << "a mapped range is handed out again";
}

TEST_F(MiniportHal, ConfigurationBytesAndPhysicalMappingRequests) {
  struct Case {
    ULONG length, count;
  } cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {0, 0}, {5, 0}};
  for (const Case& c : cases) {
    ULONG request[2] = {0, c.length};
    UCHAR result[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    hal_->Status = 0;
    EXPECT_EQ(ChipHardwareAccess(hal_, 0x80000105, request, 8, result, 8), 0u);
    EXPECT_EQ(result[0], c.count) << c.length;
    if (c.count >= 2) {
      EXPECT_EQ(result[4] | result[5] << 8, 0x102B) << c.length;
    }
  }
  // The frame buffer mapped into the calling process: what is written there is video memory.
  ULONG map[3] = {hal_->FrameBufferAperture, 0, 0x1000};
  ULONGLONG user = 0;
  hal_->Status = 0;
  ASSERT_EQ(ChipHardwareAccess(hal_, 0x80000101, map, sizeof map, &user, sizeof user), 0u);
  ASSERT_NE(user, 0u);
  reinterpret_cast<volatile ULONG*>(static_cast<uintptr_t>(user))[4] = 0xC0DEFACE;
  EXPECT_EQ(chip_->FrameBuffer().Read(16, 4), 0xC0DEFACEu);
  // An empty range is refused.
  map[2] = 0;
  EXPECT_EQ(ChipHardwareAccess(hal_, 0x80000101, map, sizeof map, &user, sizeof user), 0x9001E000u);
  hal_->Status = 0;
}

TEST_F(MiniportHal, PowerRestoreWritesTheSavedSubsystemIdBack) {
  hal_->Status = 0;
  const uint32_t subsystem = Config(0x2C);
  EXPECT_TRUE(HalGood(ChipPowerControl(hal_, 0x80000008)));
  EXPECT_NE(hal_->StateBits & 0x20000, 0u);
  EXPECT_TRUE(HalGood(ChipPowerControl(hal_, 0x80000000)));
  EXPECT_EQ(hal_->StateBits & 0x20000, 0u);
  EXPECT_EQ(Config(0x4C), subsystem);
  hal_->Status = 0;
}

TEST_F(MiniportHal, RequestsWithoutAHandlerAreRefusedWithNothingReturned) {
  // A registered code whose handler answers non-zero, and a code nobody knows: both refused.
  UCHAR out[16] = {};
  ULONG_PTR returned = 99;
  const NTSTATUS registered =
      videotest::SendVideoRequest(0x232444, nullptr, 0, out, sizeof out, &returned);
  EXPECT_FALSE(NT_SUCCESS(registered));
  EXPECT_EQ(returned, 0u);
  returned = 99;
  const NTSTATUS unknown =
      videotest::SendVideoRequest(0x2320A8, nullptr, 0, out, sizeof out, &returned);
  EXPECT_EQ(unknown, registered) << "both answer the same Win32 code";
  EXPECT_EQ(returned, 0u);
}

TEST_F(MiniportHal, ShortConfigurationInformationIsRefused) {
  // A second discovery, run by the test, on a record shorter than the port's.
  auto* extension = new VIDEO_PRIV_DEVICE_EXTENSION{};
  VIDEO_PORT_CONFIG_INFO config{};
  config.Length = 100;
  UCHAR again = 1;
  g_V310.InterfaceLevel = 0x501;
  EXPECT_EQ(HwFindAdapter(extension, nullptr, nullptr, &config, &again), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(again, 0);
  config.Length = sizeof config;
  g_V310.InterfaceLevel = 0x4FF;
  EXPECT_EQ(HwFindAdapter(extension, nullptr, nullptr, &config, &again), ERROR_INVALID_PARAMETER);
  FreePool(extension, extension->History);
  delete extension;
}

}  // namespace
