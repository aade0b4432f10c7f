// The graphics engine stand-in driving a small display driver over the test miniport on the
// simulated video chip: modes, device, surface, the scripted scene drawn through the driver's
// hooks into video memory (equal to the engine's own drawing of it on a bitmap), full screen (the
// chip back in VGA text mode) and back, the tear-down in order; refusals at every step and bad
// scene scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "graphics_engine.h"
#include "kernel_service.h"
#include "ntddk.h"
#include "sim/hw/ioports.h"
#include "sim/hw/models/video_chip.h"
#include "sim/machine/faults.h"
#include "sim/testing/machine_folder.h"
#include "winplat/kernel_sim.h"

namespace {

const std::string kGsDriver = std::string(TEST_PROGRAM_DIR) + "/disptest.sys";

class GraphicsEngineStandin : public ::testing::Test {
 protected:
  void SetUp() override {
    simtest::MachineDescription d;
    d.VirtualClock().MemorySize("16M");
    d.Pci("00:05.0").VideoChip("4M");
    d.Set({{"pnp 0000:00:05.0", "service", "vidtest"}});
    folder_.Open("graphics-engine", d);
    ASSERT_EQ(kerneltest::InstallKernelService("vidtest.sys", "vidtest"), 0u);
    ASSERT_EQ(kerneltest::StartService("vidtest"), 0u);
  }
  void TearDown() override {
    sim::ClearFaults();
    if (winkernel::DriverLoaded("vidtest.sys")) kerneltest::StopService("vidtest");
  }
  sim::VideoChip* Chip() {
    return sim::FindVideoChipModels(sim::Machine::Current())->Find(sim::PciLocation{0, 0, 5, 0});
  }
  std::unique_ptr<simeng::DisplayDriverHost> Load() {
    std::string error;
    auto host = simeng::DisplayDriverHost::Load(kGsDriver, u"\\Device\\Video0", &error);
    EXPECT_NE(host, nullptr) << error;
    return host;
  }
  static DEVMODEW Mode(ULONG width, ULONG height, ULONG frequency) {
    DEVMODEW m{};
    m.dmSize = sizeof m;
    m.dmBitsPerPel = 32;
    m.dmPelsWidth = width;
    m.dmPelsHeight = height;
    m.dmDisplayFrequency = frequency;
    return m;
  }
  // Whether the 640 x 480 screen in video memory equals the engine's drawing of the scene on a
  // bitmap of its own.
  bool ScreenIsEngineDrawing(const simeng::Scene& scene) {
    HSURF reference = reinterpret_cast<HSURF>(
        EngCreateBitmap(SIZEL{640, 480}, 0, BMF_32BPP, BMF_TOPDOWN, nullptr));
    SURFOBJ* ref = EngLockSurface(reference);
    const bool equal = ref != nullptr && simeng::DrawSceneOnBitmap(ref, scene) &&
                       std::memcmp(Chip()->Memory(), ref->pvBits, 640 * 480 * 4) == 0;
    if (ref != nullptr) EngUnlockSurface(ref);
    EngDeleteSurface(reference);
    return equal;
  }
  simtest::MachineFolder folder_;
};

TEST_F(GraphicsEngineStandin, DrawsTheSceneThroughTheDriverAndSwitchesToFullScreenAndBack) {
  auto host = Load();
  ASSERT_NE(host, nullptr);
  auto modes = host->Modes();
  ASSERT_EQ(modes.size(), 3u);
  EXPECT_EQ(modes[1].dmPelsWidth, 640u);
  EXPECT_EQ(modes[1].dmDisplayFrequency, 75u);
  EXPECT_EQ(modes[2].dmPelsHeight, 600u);
  ASSERT_TRUE(host->EnableDevice(Mode(640, 480, 60)));
  EXPECT_EQ(host->Caps().ulHorzRes, 640u);
  EXPECT_EQ(host->Caps().cBitsPixel, 32u);
  EXPECT_NE(host->Info().hpalDefault, nullptr);
  ASSERT_TRUE(host->EnableSurface());
  EXPECT_EQ(host->Surface()->iType, STYPE_DEVICE);
  EXPECT_EQ(host->Hooks(),
            static_cast<FLONG>(HOOK_BITBLT | HOOK_COPYBITS | HOOK_LINETO | HOOK_STROKEPATH |
                               HOOK_TEXTOUT | HOOK_STRETCHBLT | HOOK_ALPHABLEND |
                               HOOK_TRANSPARENTBLT | HOOK_GRADIENTFILL | HOOK_FILLPATH |
                               HOOK_STROKEANDFILLPATH | HOOK_PAINT | HOOK_PLGBLT |
                               HOOK_STRETCHBLTROP));

  simeng::Scene scene;
  std::string error;
  ASSERT_TRUE(simeng::ParseScene(simeng::DefaultSceneScript(), &scene, &error)) << error;
  ASSERT_TRUE(host->Draw(scene));

  // Video memory holds what the engine draws of the scene on a bitmap of its own.
  EXPECT_TRUE(ScreenIsEngineDrawing(scene));
  const uint8_t* screen = Chip()->Memory();
  auto pixel = [&](LONG x, LONG y) {
    ULONG v;
    std::memcpy(&v, screen + (y * 640 + x) * 4, 4);
    return v;
  };
  EXPECT_EQ(pixel(0, 0), 0x00204060u) << "background";
  EXPECT_EQ(pixel(50, 50), 0x00FF0000u) << "red panel";
  EXPECT_EQ(pixel(270, 50), 0x00FF0000u) << "its copy";
  EXPECT_EQ(pixel(340, 304), 0x00FFFFFFu) << "on the white line from (320, 300) to (420, 320)";
  EXPECT_EQ(pixel(83, 183), 0x00000080u) << "text background: the space of \"SCENE 1\"";
  EXPECT_EQ(pixel(41, 180), 0x00FFFFFFu) << "the top frame of the first glyph";

  // Full screen: the driver resets the device and the chip is in VGA text mode; nothing is drawn
  // until the desktop is back.
  ASSERT_TRUE(host->FullScreen());
  EXPECT_EQ(sim::Machine::Current().Get<sim::IoPortSpace>().Read(0x3CC, 1), 0x67u);
  EXPECT_FALSE(host->Draw(scene));
  EXPECT_FALSE(host->FullScreen());
  ASSERT_TRUE(host->BackFromFullScreen());
  ASSERT_TRUE(host->Draw(scene));

  host->TearDown();
  const auto& log = host->Log();
  const std::vector<std::string> tail(log.end() - 4, log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"DrvDisableSurface", "DrvDestroyFont", "DrvDisablePDEV",
                                            "DrvDisableDriver"}));
  host->TearDown();  // a second tear-down does nothing
  EXPECT_EQ(host->Log().size(), log.size());
}

TEST_F(GraphicsEngineStandin, EveryOtherEntryIsCalledFromItsSceneStep) {
  auto host = Load();
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(host->EnableDevice(Mode(640, 480, 60)));
  ASSERT_TRUE(host->EnableSurface());
  const char* script =
      "fill 0 0 640 480 0x00000000\n"
      "fill 10 10 20 20 0x00FF0000\n"
      "stretch 10 10 20 20 100 100 120 120\n"
      "fill 30 10 40 20 0x000000FF\n"
      "alpha 30 10 40 20 200 100 128\n"
      "fill 50 10 60 20 0x0000FF00\n"
      "fill 55 10 60 20 0x00123456\n"
      "transparent 50 10 60 20 300 100 0x00123456\n"
      "gradient 400 100 656 110 0x00000000 0x00FF0000\n"
      "palette 0 256\n"
      "pointer 320 240\n"
      "move 330 250\n"
      "move -1 -1\n"
      "escape 0x1234\n"
      "notify 3\n"
      "synchronize\n"
      "gamma\n"
      "bitmap 64 32\n"
      // The driver leaves paths and parallelograms to the engine; it paints and stretches with
      // the source copy itself and leaves other raster operations to the engine.
      "fillpath 0x00FFFFFF 10 200 50 200 10 240\n"
      "strokefill 0x00FF0000 0x0000FF00 100 200 140 200 140 240 100 240\n"
      "paint 200 200 220 210 0x000000FF\n"
      "paint 630 470 700 500 0x00FFFF00\n"
      "plgblt 10 10 20 20 300 200 320 200 300 220\n"
      "stretchrop 30 10 40 20 400 200 410 205 0xCCCC\n";
  simeng::Scene scene;
  std::string error;
  ASSERT_TRUE(simeng::ParseScene(script, &scene, &error)) << error;
  ASSERT_TRUE(host->Draw(scene)) << "after " << host->Log().back();
  const auto& log = host->Log();
  const std::vector<std::string> calls(std::find(log.begin(), log.end(), "draw") + 1, log.end());
  EXPECT_EQ(calls,
            (std::vector<std::string>{"DrvStretchBlt", "DrvAlphaBlend", "DrvTransparentBlt",
                                      "DrvGradientFill", "DrvSetPalette", "DrvSetPointerShape",
                                      "DrvMovePointer", "DrvMovePointer", "DrvEscape", "DrvNotify",
                                      "DrvSynchronizeSurface", "DrvIcmSetDeviceGammaRamp",
                                      "DrvCreateDeviceBitmap", "DrvDeleteDeviceBitmap",
                                      "DrvFillPath", "DrvStrokeAndFillPath", "DrvPaint",
                                      "DrvPaint", "DrvPlgBlt", "DrvStretchBltROP"}));

  auto pixel = [&](LONG x, LONG y) {
    ULONG v;
    std::memcpy(&v, Chip()->Memory() + (y * 640 + x) * 4, 4);
    return v;
  };
  EXPECT_EQ(pixel(100, 100), 0x00FF0000u) << "the stretched square's first pixel";
  EXPECT_EQ(pixel(119, 119), 0x00FF0000u) << "and its last, twice as far";
  EXPECT_EQ(pixel(120, 120), 0u);
  // The colour channels of the 32-bit surface (its top byte is no colour).
  EXPECT_NEAR(static_cast<double>(pixel(200, 100) & 0xFFFFFF), 0x80, 1)
      << "blue at alpha 128 over black";
  EXPECT_EQ(pixel(300, 100), 0x0000FF00u) << "the green half is copied";
  EXPECT_EQ(pixel(305, 100), 0u) << "the key colour is not";
  EXPECT_EQ(pixel(400, 100), 0u) << "the gradient starts black";
  EXPECT_NEAR(static_cast<double>(pixel(528, 105) >> 16), 0x80, 1) << "and is half red half way";
  EXPECT_EQ(pixel(528, 105) & 0xFFFF, 0u);
  struct Expected {
    LONG x, y;
    ULONG value;
    const char* what;
  } expected[] = {
      {10, 200, 0x00FFFFFF, "the triangle's top left corner"},
      {29, 219, 0x00FFFFFF, "inside the triangle"},
      {31, 221, 0, "beyond its slanted side"},
      {50, 200, 0, "its right corner is outside"},
      {120, 220, 0x0000FF00, "the square's fill"},
      {120, 200, 0x00FF0000, "its top edge"},
      {100, 220, 0x00FF0000, "its left edge"},
      {200, 200, 0x000000FF, "the painted rectangle's first pixel"},
      {219, 209, 0x000000FF, "and its last"},
      {220, 210, 0, "beyond it"},
      {639, 479, 0x00FFFF00, "a rectangle painted beyond the screen's corner, within it"},
      {300, 200, 0x00FF0000, "the red square onto the parallelogram"},
      {319, 219, 0x00FF0000, "twice its size"},
      {320, 220, 0, "and no further"},
      {400, 200, 0x000000FF, "the blue square stretched with the source copy"},
      {409, 204, 0x000000FF, "to 10 x 5"},
      {410, 205, 0, "and no further"},
  };
  for (const Expected& e : expected) EXPECT_EQ(pixel(e.x, e.y), e.value) << e.what;
  // And all of it is what the engine draws of the scene on a bitmap without any driver.
  EXPECT_TRUE(ScreenIsEngineDrawing(scene));

  // A raster operation the driver leaves to the engine, which stretches only with the copy: both
  // refuse it. A parallelogram that is no upright rectangle likewise.
  for (const char* refused : {"stretchrop 30 10 40 20 400 200 410 205 0x6666\n",
                              "plgblt 10 10 20 20 300 200 320 210 300 220\n"}) {
    ASSERT_TRUE(simeng::ParseScene(refused, &scene, &error)) << error;
    EXPECT_FALSE(host->Draw(scene)) << refused;
  }

  // DirectDraw started and stopped; started again, it is stopped by a mode change before the old
  // surface goes; the new device carries the old one's state (DrvResetPDEV) and is drawn on.
  ASSERT_TRUE(simeng::ParseScene("directdraw on\ndirectdraw off\ndirectdraw off\n"
                                 "directdraw on\nmode 800 600 0\nfill 0 0 8 8 0x00ABCDEF\n",
                                 &scene, &error))
      << error;
  const size_t before = log.size();
  ASSERT_TRUE(host->Draw(scene));
  EXPECT_EQ(std::vector<std::string>(log.begin() + before, log.end()),
            (std::vector<std::string>{
                "draw", "DrvGetDirectDrawInfo", "DrvGetDirectDrawInfo", "DrvEnableDirectDraw",
                "DrvDisableDirectDraw", "DrvGetDirectDrawInfo", "DrvGetDirectDrawInfo",
                "DrvEnableDirectDraw", "DrvEnablePDEV", "DrvCompletePDEV", "DrvResetPDEV",
                "DrvDisableDirectDraw", "DrvDisableSurface", "DrvDisablePDEV",
                "DrvEnableSurface"}));
  EXPECT_EQ(host->Caps().ulHorzRes, 800u);
  EXPECT_EQ(host->Surface()->sizlBitmap.cx, 800);
  EXPECT_EQ(pixel(0, 0), 0x00ABCDEFu);

  // A mode the driver has not: the new device is refused and the old one stays in use.
  ASSERT_TRUE(simeng::ParseScene("mode 1024 768 0\n", &scene, &error)) << error;
  EXPECT_FALSE(host->Draw(scene));
  EXPECT_EQ(log.back(), "DrvEnablePDEV");
  ASSERT_TRUE(simeng::ParseScene("fill 0 0 8 8 0x00123456\n", &scene, &error)) << error;
  ASSERT_TRUE(host->Draw(scene));
  EXPECT_EQ(pixel(0, 0), 0x00123456u);
  EXPECT_EQ(host->Caps().ulHorzRes, 800u);
  host->TearDown();
}

TEST_F(GraphicsEngineStandin, ARefusedResetKeepsTheOldDevice) {
  auto host = Load();
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(host->EnableDevice(Mode(640, 480, 60)));
  ASSERT_TRUE(host->EnableSurface());
  SURFOBJ* const old_surface = host->Surface();
  // The new device's DrvEnablePDEV asks the miniport twice for its modes; the third request is
  // the driver's reset asking which mode runs, and it fails: the driver refuses the reset.
  sim::FailCall("EngDeviceIoControl", static_cast<uint32_t>(STATUS_UNSUCCESSFUL), 3);
  const size_t before = host->Log().size();
  EXPECT_FALSE(host->ChangeMode(Mode(800, 600, 0)));
  sim::ClearFaults();
  EXPECT_EQ(std::vector<std::string>(host->Log().begin() + before, host->Log().end()),
            (std::vector<std::string>{"DrvEnablePDEV", "DrvCompletePDEV", "DrvResetPDEV",
                                      "DrvDisablePDEV"}))
      << "the new device goes; the old surface is neither disabled nor enabled again";
  EXPECT_EQ(host->Caps().ulHorzRes, 640u);
  EXPECT_EQ(host->Surface(), old_surface);
  EXPECT_EQ(Chip()->Timing().width, 640u) << "the old mode still runs";
  // The old device draws on.
  simeng::Scene scene;
  std::string error;
  ASSERT_TRUE(simeng::ParseScene("fill 2 1 4 2 0x00C0FFEE\n", &scene, &error)) << error;
  ASSERT_TRUE(host->Draw(scene));
  const auto* screen = reinterpret_cast<const uint32_t*>(Chip()->Memory());
  EXPECT_EQ(screen[1 * 640 + 3], 0x00C0FFEEu) << "at the old mode's pitch";
  // Asked again without the failure, the change goes through.
  EXPECT_TRUE(host->ChangeMode(Mode(800, 600, 0)));
  EXPECT_EQ(host->Caps().ulHorzRes, 800u);
  EXPECT_EQ(Chip()->Timing().width, 800u);
  host->TearDown();
}

TEST_F(GraphicsEngineStandin, SurvivesRefusalsAtEveryStep) {
  std::string error;
  EXPECT_EQ(simeng::DisplayDriverHost::Load(std::string(TEST_PROGRAM_DIR) + "/vidtest.sys",
                                            u"\\Device\\Video0", &error),
            nullptr);
  EXPECT_EQ(error, "the display driver image has no DrvEnableDriver");
  EXPECT_EQ(simeng::DisplayDriverHost::Load(kGsDriver, u"\\Device\\Video7", &error), nullptr);
  EXPECT_EQ(error, "the display's device cannot be opened");
  EXPECT_EQ(simeng::DisplayDriverHost::Load("/nonexistent/disp.sys", u"\\Device\\Video0", &error),
            nullptr);

  // No such mode: no device, and nothing further runs.
  auto host = Load();
  ASSERT_NE(host, nullptr);
  EXPECT_FALSE(host->EnableDevice(Mode(1024, 768, 60)));
  EXPECT_FALSE(host->EnableSurface());
  EXPECT_FALSE(host->Draw({}));
  EXPECT_FALSE(host->FullScreen());
  host.reset();

  // The miniport cannot map video memory: no surface; the device still tears down.
  host = Load();
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(host->EnableDevice(Mode(800, 600, 0)));
  sim::FailCall("VideoPortMapMemory", 1);
  EXPECT_FALSE(host->EnableSurface());
  sim::ClearFaults();
  host->TearDown();
  EXPECT_EQ(host->Log().back(), "DrvDisableDriver");

  // The miniport's requests fail: the driver lists no modes.
  host = Load();
  ASSERT_NE(host, nullptr);
  sim::FailCall("EngDeviceIoControl", 10);
  EXPECT_TRUE(host->Modes().empty());
  EXPECT_FALSE(host->EnableDevice(Mode(640, 480, 60)));
}

TEST(GraphicsEngineScene, ScriptsParseOrSayWhereTheyAreWrong) {
  simeng::Scene scene;
  std::string error;
  ASSERT_TRUE(simeng::ParseScene("fill 0 0 10 10 0xFF\n\n# note\npolyline 1 closed 0 0 5 5 9 0\n"
                                 "text 1 2 3 none \"A B\"\nline 0 0 5 5 7\ncopy 0 0 4 4 10 10\n",
                                 &scene, &error))
      << error;
  ASSERT_EQ(scene.size(), 5u);
  EXPECT_TRUE(scene[1].closed);
  EXPECT_EQ(scene[1].points.size(), 3u);
  EXPECT_EQ(scene[2].text, "A B");
  EXPECT_FALSE(scene[2].opaque);
  struct Case {
    const char* script;
    const char* error;
  } cases[] = {
      {"fill 0 0 10\n", "line 1: fill needs L T R B COLOR"},
      {"fill 0 0 10 10 0xFF\nspin 3\n", "line 2: unknown step 'spin'"},
      {"text 0 0 1 none \"open\n", "line 1: unterminated text"},
      {"text 0 0 1 2 \"a\" x\n", "line 1: words after the text"},
      {"polyline 1 0 0\n", "line 1: polyline needs COLOR [closed] and at least two points"},
      {"line 0 0 99999999999 0 1\n", "line 1: line needs X1 Y1 X2 Y2 COLOR"},
      {"line 0 0 100000000 0 1\n", "line 1: coordinate out of range"},
      {"copy a b c d e f\n", "line 1: copy needs L T R B X Y"},
      {"fillpath 1 0 0 5 5\n", "line 1: fillpath needs COLOR and at least three points"},
      {"strokefill 1 0 0 5 5 9 0\n",
       "line 1: strokefill needs COLOR FILL and at least three points"},
      {"paint 5 0 5 9 1\n", "line 1: paint needs a rectangle that is not empty"},
      {"plgblt 0 0 4 4 1 1 2 2\n", "line 1: plgblt needs L T R B X0 Y0 X1 Y1 X2 Y2"},
      {"stretchrop 0 0 4 4 0 0 8 8\n", "line 1: stretchrop needs L T R B L2 T2 R2 B2 ROP"},
      {"mode 800 600\n", "line 1: mode needs W H FREQ"},
      {"directdraw maybe\n", "line 1: directdraw needs on or off"},
      {"image 0 0 16\n", "line 1: image needs X Y W H, W and H from 1 to 256"},
      {"image 0 0 0 16\n", "line 1: image needs X Y W H, W and H from 1 to 256"},
      {"image 0 0 16 257\n", "line 1: image needs X Y W H, W and H from 1 to 256"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(simeng::ParseScene(c.script, &scene, &error)) << c.script;
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(scene.empty());
  }
}

}  // namespace
