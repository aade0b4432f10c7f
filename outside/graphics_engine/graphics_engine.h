// Stand-in for the graphics engine's side of a display driver: it loads the driver's image
// (DrvEnableDriver), opens the display's device, lists the driver's modes, creates the device for
// one of them and enables its primary surface, draws a scripted scene through the driver's hooked
// drawing calls (or the engine's own routines where the driver hooks nothing), switches to full
// screen and back (DrvAssertMode) and tears everything down in order. It survives any answer of
// the driver: a refused step is reported, never followed.
//
// Scene scripts, one step a line ('#' starts a comment; colours are 0x00RRGGBB, which the engine
// translates to the device's format through the device's palette; numbers decimal or 0x
// hexadecimal):
//   fill L T R B COLOR                  a solid rectangle
//   copy L T R B X Y                    screen to screen: the rectangle to (X, Y)
//   line X1 Y1 X2 Y2 COLOR              a cosmetic line (the driver's, else stroked as a path)
//   polyline COLOR [closed] X Y X Y ... a path of integer points
//   text X Y COLOR BACK "TEXT"          glyphs of the engine's test font (8 x 8 cells; BACK
//                                       "none" draws no opaque rectangle)
//   stretch L T R B L2 T2 R2 B2         screen to screen: the first rectangle onto the second
//   alpha L T R B X Y ALPHA             the rectangle blended onto (X, Y) at constant ALPHA
//   transparent L T R B X Y KEY         the rectangle copied to (X, Y) but for pixels of KEY
//   gradient L T R B COLOR1 COLOR2      a horizontal gradient, COLOR1 at L to COLOR2 at R
//   image X Y W H                       a W x H 32-bit bitmap of colour ramps (1 to 256 pixels a
//                                       side) copied to (X, Y) with a translation to the device
//   palette FIRST COUNT                 a grey ramp for the device palette's entries
//   pointer X Y                         a 32 x 32 monochrome pointer shape shown at (X, Y)
//   move X Y                            the pointer moved (X -1 hides it)
//   escape CODE                         an escape without data
//   notify TYPE                         a notification without data
//   synchronize                         the whole surface synchronised (a flush)
//   gamma                               an identity gamma ramp of 256 words a colour
//   bitmap W H                          a device bitmap created and deleted again
//   fillpath COLOR X Y X Y X Y ...      a polygon filled (alternate rule)
//   strokefill COLOR FILL X Y X Y ...   a polygon filled with FILL and outlined with COLOR
//   paint L T R B COLOR                 the rectangle painted as a clip region
//   plgblt L T R B X0 Y0 X1 Y1 X2 Y2    screen to screen: the rectangle onto the parallelogram of
//                                       its top left, top right and bottom left corners
//   stretchrop L T R B L2 T2 R2 B2 ROP  a stretch with a raster operation (ROP4)
//   mode W H FREQ                       a mode change: a new device, then the old one retired
//   directdraw on|off                   DirectDraw started or stopped on the device
// Drawing steps go to the driver's hooked call, else to the engine's routine; the other steps
// call the driver's entry when it has one (the engine does without it otherwise).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "winddi.h"

namespace simeng {

struct SceneStep {
  enum Kind {
    kFill,
    kCopy,
    kLine,
    kPolyline,
    kText,
    kStretch,
    kAlpha,
    kTransparent,
    kGradient,
    kPalette,
    kPointer,
    kMovePointer,
    kEscape,
    kNotify,
    kSynchronize,
    kGammaRamp,
    kDeviceBitmap,
    kFillPath,
    kStrokeAndFillPath,
    kPaint,
    kPlgBlt,
    kStretchRop,
    kMode,
    kDirectDraw,
    kImage
  } kind = kFill;
  RECTL rect{};
  RECTL target{};              // stretch: the rectangle drawn
  POINTL to{};                 // image: the position; its size in rect.right and rect.bottom
  std::vector<POINTL> points;  // line: two; polyline and paths: all; plgblt: three
  bool closed = false;
  ULONG color = 0;
  bool opaque = false;
  ULONG back = 0;
  std::string text;
};
using Scene = std::vector<SceneStep>;

// Parses a scene script; false with the line's number and what is wrong in `error`.
bool ParseScene(const std::string& script, Scene* scene, std::string* error);
// The scene the stand-in draws by default: fills, a screen-to-screen copy, lines in every octant,
// a closed polyline, text and a 32-bit image.
const char* DefaultSceneScript();
// Draws a scene on a bitmap with the engine's own routines: the picture a display driver that
// draws correctly produces. The scene's colours reach the bitmap through `xlate` (from the
// scene's 0x00RRGGBB form to the bitmap's format; none for a 32-bit bitmap).
bool DrawSceneOnBitmap(SURFOBJ* bitmap, const Scene& scene, XLATEOBJ* xlate = nullptr);

// The palette of the scene's colours (bit fields 0xFF0000, 0xFF00, 0xFF: a 32-bit bitmap's).
HPALETTE NewScenePalette();
// A step with its colours translated to a device's format (gradient vertices stay as they are).
SceneStep StepInDeviceColours(const SceneStep& step, XLATEOBJ* xlate);

// The colour a screen shows for a colour of the scene (0x00RRGGBB) at the desktop's depth: at 8
// bits the nearest of the palette's entries (the first of equals), at 15 and 16 bits each
// component cut to the width of its field, at 24 and 32 bits the colour itself.
struct ScreenColours {
  uint32_t bits = 32;
  std::vector<uint32_t> palette;  // 8 bits: the DAC's 256 entries, 0x00RRGGBB
  uint32_t Show(uint32_t rgb) const;
};
// Pixels of a picture (rows of 8-bit red, green and blue) that differ from the engine's own
// drawing of the scene at 32 bits per pixel as the screen shows its colours; the first one's
// index in `first`. Every pixel when the scene cannot be drawn.
size_t PixelsDifferingFromScene(const uint8_t* rgb, uint32_t width, uint32_t height,
                                const Scene& scene, size_t* first,
                                const ScreenColours& screen = ScreenColours{});

// Whether the desktop of the machine's [video] section is drawn by the kernel host this program
// runs (sim/standins/video_desktop.h); calling it keeps the component linked into the host.
bool DesktopComponentRegistered();

class DisplayDriverHost {
 public:
  // Loads the display driver image (a host path) and opens the display's device (a kernel device
  // name such as \Device\Video0). Null with the reason when the image has no DrvEnableDriver, the
  // driver refuses or the device cannot be opened.
  static std::unique_ptr<DisplayDriverHost> Load(const std::string& image,
                                                 const std::u16string& device, std::string* error);
  ~DisplayDriverHost();
  DisplayDriverHost(const DisplayDriverHost&) = delete;
  DisplayDriverHost& operator=(const DisplayDriverHost&) = delete;

  // The driver's modes (DrvGetModes: the size, then the records).
  std::vector<DEVMODEW> Modes();
  // DrvEnablePDEV for the mode, then DrvCompletePDEV.
  bool EnableDevice(const DEVMODEW& mode);
  // DrvEnableSurface; the primary surface stays locked while enabled.
  bool EnableSurface();
  SURFOBJ* Surface() const { return surface_; }
  FLONG Hooks() const;
  const GDIINFO& Caps() const { return caps_; }
  const DEVINFO& Info() const { return info_; }
  // The engine's copy of the device's palette (the driver's default palette, with the entries
  // the scene's palette steps changed) and the translation of the scene's colours and 32-bit
  // bitmaps to the device's format; null without a device or when the driver gave no palette.
  HPALETTE DevicePalette() const { return palette_; }
  XLATEOBJ* SceneTranslation() const { return scene_xlate_; }
  // Draws the scene on the primary surface; false at the first step the driver and the engine
  // both refused.
  bool Draw(const Scene& scene);
  // A mode change as the engine makes it: DrvEnablePDEV and DrvCompletePDEV for the new mode,
  // DrvResetPDEV from the old device to the new one, the old surface and device disabled, the new
  // surface enabled. A new device the driver refuses leaves the old one as it was.
  bool ChangeMode(const DEVMODEW& mode);
  // DirectDraw started (DrvGetDirectDrawInfo twice, then DrvEnableDirectDraw) or stopped
  // (DrvDisableDirectDraw); a driver without DirectDraw is done without.
  bool StartDirectDraw();
  void StopDirectDraw();
  // A user tool's ExtEscape: DrvEscape with the device's surface (a surface object naming only the
  // device before the surface is enabled) and the tool's buffers; 0 without a device or without
  // the driver's entry.
  ULONG ExtEscape(ULONG code, ULONG in_size, const void* in, ULONG out_size, void* out);
  // DrvAssertMode: to full screen (the driver gives the hardware back) and to the desktop again.
  bool FullScreen();
  bool BackFromFullScreen();
  // DrvDisableSurface, DrvDisablePDEV, fonts the driver kept, DrvDisableDriver, the image.
  void TearDown();
  // The driver calls made, in order ("DrvEnablePDEV", ...).
  const std::vector<std::string>& Log() const { return log_; }

 private:
  DisplayDriverHost() = default;
  PFN Fn(ULONG index) const { return index < functions_.size() ? functions_[index] : nullptr; }
  bool Step(const SceneStep& step);
  // The steps beyond fills, copies, lines and text (graphics_engine_entries.cpp).
  bool EntryStep(const SceneStep& step, CLIPOBJ* clip);
  bool DrawThroughCopy(const SceneStep& step, CLIPOBJ* clip);
  // DrvEnablePDEV and DrvCompletePDEV; null when refused (graphics_engine_device.cpp).
  DHPDEV NewDevice(const DEVMODEW& mode, GDIINFO* caps, DEVINFO* info);
  // DirectDraw stopped, the surface disabled, fonts destroyed and the device disabled.
  void ReleaseDevice();
  // The engine's palette of the device and the scene's translation to it, and their release
  // (graphics_engine_device.cpp).
  void TakeDevicePalette(HPALETTE driver_palette);
  void ReleaseDevicePalette();
  bool SetPaletteStep(const SceneStep& step);

  void* module_ = nullptr;
  void* device_ = nullptr;  // PDEVICE_OBJECT: the handle the driver sends its requests to
  void* file_ = nullptr;
  std::vector<PFN> functions_ = std::vector<PFN>(INDEX_LAST + 2, nullptr);
  DHPDEV pdev_ = nullptr;
  HSURF hsurf_ = nullptr;
  SURFOBJ* surface_ = nullptr;
  bool enabled_ = true;       // not switched to full screen
  bool direct_draw_ = false;  // DrvEnableDirectDraw succeeded
  GDIINFO caps_{};
  DEVINFO info_{};
  std::vector<FONTOBJ*> fonts_;
  SURFOBJ* pointer_mask_ = nullptr;   // the pointer shape's AND and XOR masks, 32 x 64
  HPALETTE palette_ = nullptr;        // the engine's copy of the device's palette
  HPALETTE scene_palette_ = nullptr;  // the scene's colours' form
  XLATEOBJ* scene_xlate_ = nullptr;   // from the scene's palette to the device's
  std::vector<std::string> log_;
  std::u16string device_name_;
};

}  // namespace simeng
