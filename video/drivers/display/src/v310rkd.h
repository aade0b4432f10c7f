// The display driver's per-device record and the routines its files share. The driver reaches
// the miniport only through requests on the driver handle and the shared command block.
#pragma once
#include "display_os.h"

#include <cstdint>

#include "escape.h"
#include "heap.h"
#include "pan.h"
#include "rotate.h"
#include "video_private_hal.h"
#include "video_private_requests.h"
#include "video_private_shared.h"

inline constexpr ULONG kDvTag = 0x64327644;  // "Dv2d" in memory

struct DvStream;  // the command stream (stream.h)

// Device flags.
inline constexpr ULONG kDvFlagGlyphCache = 0x1;  // the glyph cache has its memory
inline constexpr ULONG kDvFlagDualView = 0x100;
inline constexpr ULONG kDvFlagEngineNotOwned = 0x20;  // the engine is not owned by 2-D drawing
inline constexpr ULONG kDvFlagShared400 = 0x400;

// Options kept from the miniport's settings (ReadDriverSettings).
struct DvOptions {
  ULONG device_bitmaps, center_dialogs, synchronize_dac, synchronize_engine, complex_blt;
  ULONG alternate_lines, filtering, integer_lines, no_hardware_pointer, async_pointer;
  ULONG z_buffer, double_buffer, sub_pixel, texture_mapping, force_z32;
  ULONG clockwise_pivot, inverted_modes, d3d_on_two_heads, ogl_on_two_heads;
  ULONG bus_master_3d, use_bus_mastering, command_kind_buffers, antialias_lines;
  ULONG enable_3d, enable_d3d, swap_vsync, use_z32;
};

// Parameters derived from the miniport's hardware-layer state for the current mode.
struct DvHardware {
  ULONG second_region, second_region_offset;
  ULONG video_memory, largest_width;
  ULONG access_options, head_access, capability;
  ULONG dac_kind, full_size_memory, always_reload, cursor_bus, chip_revision;
  ULONG span_capability, wide_block;
  ULONG pan_align_x, pan_align_y;
  ULONG dma_options;                                  // 0x8DC
  UCHAR dma_capable, dma_capability_874, multi_buffer;  // 0x873, 0x874, 0x875
  ULONG command_kind_allowed;                         // 0x8E4 bit 1 and setting row 71
  ULONG device_count;
  ULONG multiprocessor;
};

// A colour-register record as the miniport takes it: {count, first, entries {red, green, blue,
// 0}}; requests carry it at 1032 bytes.
struct DvColourRegisters {
  uint16_t count, first;
  uint8_t entries[256][4];
  uint32_t spare;
};
static_assert(sizeof(DvColourRegisters) == 1032, "colour-register request size");

// The hardware pointer: two DAC cursor images in video memory used alternately.
struct DvPointerImage {
  ULONG base_kb, size;
  UCHAR* address;
  ULONG in_use, rows;
};
struct DvPointer {
  ULONG flags;
  LONG x, y, hot_x, hot_y;
  LONG previous_x, previous_y;
  ULONG width, height;  // the shape's size in the DAC image
  ULONG adjust_x, adjust_y, kind, kind_in_use, y_doubling, cropped;
  ULONG hardware;  // the shape in the DAC is the driver's (move and hide act)
  SURFOBJ* surface;
  DvPointerImage images[2];
  DvHeapBlock* images_block;  // the heap block holding both
  ULONG current;
  uint64_t full[64][2];  // the last shape's planes, uncropped
  ULONG turn;            // how the image in the DAC is turned (a rotated desktop's view)
};

// A slot of the pattern cache: the brush whose pattern it holds (none: null), its place in its
// band and the linear pixel address of its first pixel.
struct DvPatternSlot {
  void* owner;
  ULONG x, y;
  ULONG address;
  ULONG spare;
};
static_assert(sizeof(DvPatternSlot) == 24, "pattern cache slot");

// The pattern cache: its slots, the round-robin position, its memory in video memory.
struct DvPatternCache {
  DvPatternSlot* slots;
  ULONG count, next;
  ULONG origin;  // byte offset of the cache memory in video memory
  UCHAR* bits;
  DvHeapBlock* block;  // the cache's pinned heap block
  DvPatternSlot empty;  // the slot every new colour brush links to: owned by none
};

struct DvPdev {
  // Links.
  VIDEO_PRIV_SHARED_BLOCK* shared;
  volatile UCHAR* registers;
  UCHAR* frame_buffer;
  ULONG surface_enabled;
  ULONG completed_tag, previous_tag;
  HDEV hdev;
  HANDLE driver;
  const VIDEO_PRIV_HAL_STATE* hal;
  // Mode.
  ULONG mode_index;
  ULONG request_width, request_height, request_bpp, request_refresh;
  ULONG desktop_width, desktop_height, display_width, display_height;
  ULONG pointer_clip_width, pointer_clip_height;
  ULONG bitmap_pitch, bitmap_height;
  ULONG bpp, bytes_pp, pitch, total_bytes;
  ULONG red_mask, green_mask, blue_mask;
  ULONG attributes;
  ULONG bitmap_format;
  ULONG color_key_mask, pixel_mask, alpha_mask;
  ULONG access_word;
  ULONG pattern_constants[3];
  ULONG aligned_zooms;
  ULONG hooks;
  LONG origin_x, origin_y;
  ULONG dac_red, dac_green, dac_blue;
  ULONG frequency;
  ULONG palette_shift;
  // Panning and heads.
  ULONG rotated, inverted, span_panned, span_side_by_side, span_stacked, display_smaller;
  ULONG zoom_level, pan_x, pan_y, pan_reserved[2];
  // Memory layout.
  ULONG desktop_start, desktop_start_bytes;
  UCHAR* heap_start;
  ULONG clip_last_column, clip_last_offset, clip_width_less_one, clip_last_pixel;
  // Board.
  ULONG board, raw_board;
  ULONG flags;
  ULONG form_flags;  // engine form flags (SelectTransferWorkers)
  ULONG worker_set;  // 0 the first set of per-format workers, 1 the second
  DvOptions options;
  DvHardware hw;
  video_private::InterlockedFunctions interlocked;
  ULONG rop_copy;
  DvPatternCache patterns;
  // Resources.
  HPALETTE palette;
  ULONG* palette_colors;  // 8 bits per pixel: the default palette, entries {red, green, blue, 0}
  DvColourRegisters palette_shadow;  // the palette as last set
  DvColourRegisters gamma_ramp;
  DvPointer pointer;
  ULONG gamma_identity;  // the ramp maps every value to itself
  DvHeapState heap;
  DvDeviceSurface* desktop;  // the desktop's device surface, from the heap's pool
  HSURF surface;
  HSURF whole_memory;  // the engine's bitmap over video memory from the desktop start
  SURFOBJ* whole_memory_object;
  CLIPOBJ* clip;
  void* scratch;
  void* glyph_cache;  // DvGlyphCache (glyph_cache.h)
  // The request a mode switch selects again.
  DEVMODEW request;
  // Escapes, panning and zoom, the rotated and inverted desktop (escape.h, pan.h, rotate.h).
  DvEscapeState escapes;
  DvPanState pan;
  DvRotateState rotation;
  // Stretching and blending (stretch.h, alpha_blend.h).
  struct DvStretchWorkers* stretch_workers;  // the board's set of per-format stretch workers
  void* alpha_page;                          // the blend's register template, or null
  ULONG alpha_start, alpha_end, alpha_format, alpha_present;
  ULONG texture_stage_word;  // what the blend leaves in register 0x2C3C (0)
  // Destination rows across which the 24-bit stretch workers split their row copies in two at
  // `parameter` pixels, while `in_use` is set (rows ascending).
  struct {
    ULONG in_use, count, parameter;
    LONG rows[8];
  } stretch_split;
  struct DvStagingBuffer* staging;  // the staging ring of image loads (blt.h), or null
};

// Register access: every store is followed by a full barrier.
ULONG DvRead32(const DvPdev* pdev, ULONG offset);
void DvWrite32(DvPdev* pdev, ULONG offset, ULONG value);
void DvWrite8(DvPdev* pdev, ULONG offset, UCHAR value);
void DvBarrier();
// Bounded engine waits: true when `ready` held within the wait limit.
BOOL DvWaitFor(BOOL (*ready)(void* context), void* context);
BOOL DvWaitFifo(DvPdev* pdev, ULONG entries);
BOOL DvWaitEngineIdle(DvPdev* pdev);

// Requests (service_requests.cpp).
BOOL DvRequest(HANDLE driver, ULONG code, void* in, ULONG in_length, void* out, ULONG out_length,
               ULONG* returned = nullptr);
ULONG SendBufferServiceRequest(HANDLE driver, ULONG sub_command, void* in, ULONG in_length,
                               void* out, ULONG out_length);
void* AllocServiceBlock(VIDEO_PRIV_SHARED_BLOCK* shared, HANDLE driver, ULONG pages, ULONG kind);
void* AllocCommandBlock(VIDEO_PRIV_SHARED_BLOCK* shared, HANDLE driver, ULONG pages, ULONG kind);
BOOL FreeServiceBlock(VIDEO_PRIV_SHARED_BLOCK* shared, HANDLE driver, void* block);
BOOL FreeCommandBlock(VIDEO_PRIV_SHARED_BLOCK* shared, HANDLE driver, void* block);
ULONG ServiceBlockBusAddress(const void* block);
void* AllocMiniportPool(HANDLE driver, ULONG size);
ULONG FreeMiniportPool(HANDLE driver, void* address);
BOOL GetInterlockedFunctions(HANDLE driver, video_private::InterlockedFunctions* record);
void ClearInterlockedFunctions(video_private::InterlockedFunctions* record);
UCHAR DvCrtcRead(DvPdev* pdev, BOOL extension, UCHAR index);
void DvCrtcWrite(DvPdev* pdev, BOOL extension, UCHAR index, UCHAR value);

// Settings, modes, device (settings.cpp, modes.cpp, device.cpp).
BOOL DvReadSettings(HANDLE driver, VIDEO_PRIV_SETTINGS* settings);
void ReadDriverSettings(DvPdev* pdev);
VIDEO_MODE_INFORMATION* QueryUsableModes(HANDLE driver, ULONG* count);
ULONG BuildDevmodeList(HANDLE driver, ULONG size, DEVMODEW* out);
BOOL SelectMode(DvPdev* pdev, HANDLE driver, const DEVMODEW* request,
                VIDEO_MODE_INFORMATION* chosen);
BOOL InitModeState(DvPdev* pdev, GDIINFO* caps, DEVINFO* info, const DEVMODEW* request);
ULONG DvGetModes(HANDLE driver, ULONG size, DEVMODEW* out);
DHPDEV DvEnablePdev(DEVMODEW* dm, LPWSTR logical, ULONG patterns, HSURF* pattern_handles,
                    ULONG caps_size, ULONG* caps, ULONG info_size, DEVINFO* info, HDEV hdev,
                    LPWSTR device_name, HANDLE driver);
void DvReleasePdev(DvPdev* pdev);

// Hardware and surface (hardware_mode.cpp, surface.cpp).
BOOL SetUpHardwareForMode(DvPdev* pdev);
// The capability word from a copy of the hardware-layer state.
ULONG DvCapabilityWord(const UCHAR* state);
void UnmapHardware(DvPdev* pdev);
void SelectTransferWorkers(DvPdev* pdev);
// The engine's bitmap that a surface handed to the driver draws through: a device surface or
// device bitmap of this driver maps to its view (DvDeviceSurfaceView); every other surface is
// itself. A device bitmap's system copy no longer counts: the routine may write the view.
SURFOBJ* DvBits(SURFOBJ* surface);
// The same for a surface the routine only reads: a device bitmap with a valid system copy is
// read from that copy. Take it after the destination's view when both are the same surface.
SURFOBJ* DvSourceBits(SURFOBJ* surface);
// The device of a device surface or device bitmap of this driver; null for other surfaces.
DvPdev* DvSurfaceDevice(SURFOBJ* surface);
// Waits until the drawing engine no longer uses video memory (before the CPU touches it).
void DvSynchronizeForCpu(DvPdev* pdev);

// Palette and gamma (palette.cpp, palette_gamma.cpp).
BOOL CreateDevicePalette(DvPdev* pdev, DEVINFO* info);
void DeleteDevicePalette(DvPdev* pdev);
BOOL LoadDevicePalette(DvPdev* pdev);
void InitGammaRamp(DvPdev* pdev);

// The hardware pointer (pointer.cpp, pointer_shape.cpp): set up at every surface enable (false
// when the miniport gives no pointer capabilities), released at surface disable.
BOOL InitPointer(DvPdev* pdev);
void ReleasePointer(DvPdev* pdev);
inline constexpr ULONG kDvPointerHidden = 0x1, kDvPointerImagesAllocated = 0x2;
inline constexpr ULONG kDvPointerZoomPending = 0x4;
inline constexpr ULONG kDvPointerWaitRetrace = 0x8, kDvPointerColoursNotLoaded = 0x40;
inline constexpr ULONG kDvPointerInvertedPlanes = 0x80, kDvPointerOutside = 0x200;
// Waits (bounded) until the retrace bit of 0x1E14 has `state`; FALSE when the display is blanked,
// the retrace was missed or it never came (pointer_retrace.cpp).
BOOL WaitRetrace(DvPdev* pdev, BOOL state);
void WaitRetraceEdges(DvPdev* pdev);
inline constexpr ULONG kDvPointerLarge = 0x20;
// An indexed DAC register.
void DvPointerDacWrite(DvPdev* pdev, UCHAR index, UCHAR value);
void DvPointerControl(DvPdev* pdev, BOOL on);
void DvPointerBase(DvPdev* pdev, const DvPointerImage& image);
void DvPointerHide(DvPdev* pdev);
// Hides the pointer for a switch to full screen (off) and shows it again after it (on).
void DvPointerModeSwitch(DvPdev* pdev, BOOL on);
void DvPointerMove(DvPdev* pdev, LONG x, LONG y);
// Writes the current image from the full shape without `left` columns and `top` rows (both 0:
// the full shape).
void DvCropPointerImage(DvPdev* pdev, LONG left, LONG top);
// The mask's planes (AND rows, then XOR rows when it has twice `height` rows) into the full shape.
bool DvConvertPointerMask(DvPdev* pdev, SURFOBJ* mask, LONG height);
bool DvSetColourPointer(DvPdev* pdev, SURFOBJ* mask, SURFOBJ* colour, XLATEOBJ* translation);
// The pointer on a rotated desktop (pointer_turn.cpp): upright, or turned as a view with its
// direction flag clear ((x, y) shows at (H - 1 - y, x)) or set ((y, W - 1 - x)).
inline constexpr ULONG kDvPointerUpright = 0, kDvPointerTurnedClear = 1, kDvPointerTurnedSet = 2;
// The turn of the view that holds the desktop point.
ULONG DvPointerTurnAt(const DvPdev* pdev, LONG x, LONG y);
// The pointer box's top-left corner (*x, *y) moved onto the screen by the view that holds the hot
// spot (hot_x, hot_y); answers the view's turn.
ULONG DvPointerTurnPosition(const DvPdev* pdev, LONG hot_x, LONG hot_y, LONG* x, LONG* y);
// Calls `visit(i, j, u, v)` for each pixel (i, j) of the shape with its place (u, v) in the image
// turned by `turn`.
template <typename Visit>
void DvTurnPointerPixels(const DvPointer& p, ULONG turn, Visit visit) {
  for (ULONG j = 0; j < p.height && j < 64; ++j)
    for (ULONG i = 0; i < p.width && i < 64; ++i) {
      if (turn == kDvPointerTurnedSet)
        visit(i, j, j, p.width - 1 - i);
      else
        visit(i, j, p.height - 1 - j, i);
    }
}
// The full shape's planes turned by `turn` (the rest of the image transparent).
void DvTurnPointerPlanes(const DvPointer& p, ULONG turn, uint64_t out[64][2]);

// The DDI routines that installation puts into the table.
namespace dvddi {
ULONG SetPointerShape(SURFOBJ*, SURFOBJ* mask, SURFOBJ* colour, XLATEOBJ*, LONG hot_x, LONG hot_y,
                      LONG x, LONG y, RECTL*, FLONG);
void MovePointer(SURFOBJ*, LONG x, LONG y, RECTL*);
BOOL SetPalette(DHPDEV, PALOBJ*, FLONG, ULONG first, ULONG count);
BOOL IcmSetDeviceGammaRamp(DHPDEV, ULONG format, LPVOID ramp);
void CompletePdev(DHPDEV, HDEV);
void DisablePdev(DHPDEV);
HSURF EnableSurface(DHPDEV);
void DisableSurface(DHPDEV);
BOOL AssertMode(DHPDEV, BOOL);
BOOL ResetPdev(DHPDEV, DHPDEV);
void DisableDriver();
void Notify(SURFOBJ*, ULONG, PVOID);
void SynchronizeSurface(SURFOBJ*, RECTL*, FLONG);
HBITMAP CreateDeviceBitmap(DHPDEV, SIZEL size, ULONG format);
void DeleteDeviceBitmap(DHSURF);
}  // namespace dvddi

// The table of DDI routines of the drawing Parts that this driver serves with the engine's own
// routines on a view of the surface (engine_fallbacks.cpp).
// Routines of any type in the engine's untyped slots (through void (*)(), which every compiler
// takes as the generic function pointer).
template <typename F>
PFN DvFn(F f) {
  return reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(f));
}
template <typename F>
F DvAs(PFN f) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(f));
}
struct DvDdiRoutine {
  ULONG index;
  PFN routine;
};
extern const DvDdiRoutine kDvFallbackRoutines[];
extern const ULONG kDvFallbackRoutineCount;
