// The device and its surface over the real miniport: the scene drawn (through the engine's
// routines for now) equals the engine's own drawing, full screen and back, board types, and each
// request failing in turn during the enable.
#include "display_test_fixture.h"

namespace {

using displaytest::DisplayDriverTest;

// Every surface enable and mode switch sets the mode, on a clock that runs.
class DisplaySurface : public DisplayDriverTest {
 protected:
  const char* ScaledClock() const override { return "20"; }
  bool ScreenIsEngineDrawing(const simeng::Scene& scene) {
    HSURF reference = reinterpret_cast<HSURF>(
        EngCreateBitmap(SIZEL{640, 480}, 0, BMF_32BPP, BMF_TOPDOWN, nullptr));
    SURFOBJ* ref = EngLockSurface(reference);
    const SURFOBJ* screen = host_->Surface();
    bool equal = ref != nullptr && simeng::DrawSceneOnBitmap(ref, scene) && screen != nullptr;
    // The desktop starts at the mode's desktop start in video memory.
    const uint8_t* memory = chip_->Memory();
    const uint32_t start = extension_->Hal->HeadMode[0].Origin * 4;
    const uint32_t stride = static_cast<uint32_t>(host_->Caps().ulHorzRes) * 4;
    for (int y = 0; equal && y < 480; ++y)
      equal = std::memcmp(memory + start + y * stride,
                          static_cast<uint8_t*>(ref->pvScan0) + y * ref->lDelta, 640 * 4) == 0;
    if (ref != nullptr) EngUnlockSurface(ref);
    EngDeleteSurface(reference);
    return equal;
  }
  simeng::Scene DefaultScene() {
    simeng::Scene scene;
    std::string error;
    EXPECT_TRUE(simeng::ParseScene(simeng::DefaultSceneScript(), &scene, &error)) << error;
    return scene;
  }
};

TEST_F(DisplaySurface, DrawsTheSceneAndSwitchesToFullScreenAndBack) {
  auto* host = Load();
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(host->EnableDevice(Mode(640, 480, 32, 60)));
  EXPECT_EQ(host->Caps().ulHorzRes, 640u);
  EXPECT_EQ(host->Caps().cBitsPixel, 32u);
  EXPECT_EQ(host->Caps().ulVersion, 0x4001u);
  EXPECT_EQ(host->Caps().ulNumPalReg, 0u);
  EXPECT_EQ(host->Info().iDitherFormat, 6u) << "32 bits";
  ASSERT_TRUE(host->EnableSurface());
  // Programmed I/O: no blend template, so no alpha-blend hook (0x10000).
  EXPECT_EQ(host->Hooks(), 0x29529u | HOOK_SYNCHRONIZE);
  ASSERT_NE(Shared()->CommandStream, nullptr) << "the adapter's stream, kept in the block";
  EXPECT_EQ(Shared()->BoardType, 15u);
  EXPECT_EQ(Shared()->CommandStream->size, 376u);
  EXPECT_EQ(Shared()->CommandStream->open_count, 1u);
  EXPECT_EQ(chip_->ReadRegister(0x1E14, 4) & (1u << 29), 1u << 29) << "surface enabled bit";

  const simeng::Scene scene = DefaultScene();
  ASSERT_TRUE(host->Draw(scene));
  EXPECT_TRUE(ScreenIsEngineDrawing(scene));
  ASSERT_TRUE(host->FullScreen());
  EXPECT_EQ(Shared()->EngineOwner, 0xFFFFu) << "no 2-D work pending during the switch";
  ASSERT_TRUE(host->BackFromFullScreen());
  ASSERT_TRUE(host->Draw(scene));
  EXPECT_TRUE(ScreenIsEngineDrawing(scene));
  video_private::CommandStream* stream = Shared()->CommandStream;
  host_->TearDown();
  EXPECT_EQ(Shared()->CommandStream, stream) << "the stream outlives the surface";
  EXPECT_EQ(chip_->ReadRegister(0x1E14, 4) & (1u << 29), 0u);
  EXPECT_EQ(chip_->StrictFaultCount(), 0u) << chip_->LastStrictFault();
}

TEST_F(DisplaySurface, BoardNineteenRunsAsBoardFifteen) {
  extension_->Hal->BoardClass = 19;
  auto* host = Load();
  ASSERT_TRUE(host->EnableDevice(Mode(640, 480, 32, 60)));
  ASSERT_TRUE(host->EnableSurface());
  EXPECT_EQ(Shared()->BoardType, 15u);
}

TEST_F(DisplaySurface, DisplayRecordMatchingNoModeCreatesNoDevice) {
  auto* host = Load();
  EXPECT_FALSE(host->EnableDevice(Mode(641, 480, 32, 60)));
  EXPECT_FALSE(host->EnableDevice(Mode(640, 480, 4, 60)));
  EXPECT_TRUE(host->EnableDevice(Mode(640, 480, 32, 60)));
}

// Each request of the device's and the surface's enable failing in turn: refused cleanly, and a
// later enable works.
TEST_F(DisplaySurface, EachRequestFailingInTurnDuringEnable) {
  simeng::Scene fill;
  std::string error;
  ASSERT_TRUE(simeng::ParseScene("fill 10 10 100 100 0xFF00\n", &fill, &error)) << error;
  // A failing settings request only takes the defaults; the others refuse the device or surface.
  int refused = 0;
  for (int nth = 1; nth <= 45; ++nth) {
    SCOPED_TRACE(nth);
    auto* host = Load();
    ASSERT_NE(host, nullptr);
    ASSERT_FALSE(host->Modes().empty());  // installed, so the failure lands in the enable
    sim::FailCall("EngDeviceIoControl", static_cast<uint32_t>(STATUS_UNSUCCESSFUL), nth);
    const bool enabled = host->EnableDevice(Mode(640, 480, 32, 60)) && host->EnableSurface();
    sim::ClearFaults();
    refused += enabled ? 0 : 1;
    host_->TearDown();
    host_.reset();
    host = Load();
    ASSERT_TRUE(host->EnableDevice(Mode(640, 480, 32, 60)));
    ASSERT_TRUE(host->EnableSurface()) << (enabled ? "enabled before" : "refused before");
    ASSERT_TRUE(host->Draw(fill));
    host_->TearDown();
    host_.reset();
  }
  EXPECT_GE(refused, 8);
}

// A stream whose first open fails is forgotten at offset 80 before its block goes back: the next
// enable creates a new one.
TEST_F(DisplaySurface, StreamWhoseFirstOpenFailsIsForgotten) {
  uint8_t* records = Shared()->RecordBase;
  Shared()->RecordBase = nullptr;  // the first open needs the record area
  auto* host = Load();
  ASSERT_TRUE(host->EnableDevice(Mode(640, 480, 32, 60)));
  EXPECT_FALSE(host->EnableSurface());
  EXPECT_EQ(Shared()->CommandStream, nullptr);
  host_->TearDown();
  Shared()->RecordBase = records;
  host = Load();
  ASSERT_TRUE(host->EnableDevice(Mode(640, 480, 32, 60)));
  ASSERT_TRUE(host->EnableSurface());
  ASSERT_NE(Shared()->CommandStream, nullptr);
  EXPECT_EQ(Shared()->CommandStream->open_count, 1u);
}

// The miniport offers, on the test chip's monitor, each size at 8, 16 and 32 bits: 640 x 480 and
// 800 x 600 at 60 and 72 Hz, 1024 x 768 at 60 and 70 Hz.
TEST_F(DisplaySurface, ModeSelectionByRefresh) {
  struct Case {
    ULONG width, height, bpp, refresh, chosen_refresh, chosen_bpp;
  } const cases[] = {
      {1024, 768, 16, 85, 70, 16},  // the slower closest
      {1024, 768, 16, 70, 70, 16},  // exact
      {1024, 768, 16, 65, 60, 16},  // a slower one beats a closer faster one
      {1024, 768, 16, 50, 60, 16},  // only faster ones: the closest
      {1024, 768, 16, 0, 60, 16},   // 0 means 60
      {1024, 768, 16, 1, 60, 16},   // so does 1
      {640, 480, 32, 120, 72, 32},
      {0, 0, 0, 0, 60, 8},  // the default: the first 8-bit mode of at least 640 x 480
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refresh);
    auto* host = Load();
    ASSERT_TRUE(host->EnableDevice(Mode(c.width, c.height, c.bpp, c.refresh)));
    EXPECT_EQ(host->Caps().ulVRefresh, c.chosen_refresh);
    EXPECT_EQ(host->Caps().cBitsPixel, c.chosen_bpp);
    if (c.width != 0) {
      EXPECT_EQ(host->Caps().ulHorzRes, c.width);
    }
    host_->TearDown();
    host_.reset();
  }
}

// Switching to full screen and back a thousand times leaves no pool of the driver's behind, and
// the screen is drawn afterwards.
TEST_F(DisplaySurface, ThousandFullScreenSwitchesLeaveNoPool) {
  auto* host = Load();
  ASSERT_TRUE(host->EnableDevice(Mode(640, 480, 32, 60)));
  ASSERT_TRUE(host->EnableSurface());
  const ULONG tag = 0x64327644;  // "Dv2d"
  const size_t before = winkernel::PoolCountForTag(tag);
  EXPECT_GT(before, 0u) << "the device and its scratch buffer are pool of the tag";
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(host->FullScreen()) << i;
    ASSERT_TRUE(host->BackFromFullScreen()) << i;
  }
  EXPECT_EQ(winkernel::PoolCountForTag(tag), before);
  const simeng::Scene scene = DefaultScene();
  ASSERT_TRUE(host->Draw(scene));
  EXPECT_TRUE(ScreenIsEngineDrawing(scene));
}

}  // namespace
