// The server's integrated video chip (PCI 0x102B:0x0533, a VGA-compatible display controller):
// its register aperture (VGA core mirrored at 0x1FC0-0x1FDF, CRTC extension, DAC with palette,
// indexed registers and pixel clock synthesiser, status and interrupt registers, line counter),
// its video memory (2 to 16 MB, wrapping at its size through the 16 MB frame-buffer BAR), the
// display timing it produces on the machine's clock, and a picture of its screen.
//
// Description keys of a function with "model = video-chip":
//   video_memory = 8M     2M, 4M, 8M or 16M
//   monitor      = yes    a monitor is plugged in (load sense sees it; plugging raises hot-plug)
//   edid         = 1.3    what the monitor answers at 0xA0 on the display data channel (DAC
//                         general-purpose lines 0 and 1): 1.3, 1.2, digital, interlaced,
//                         bad-checksum, silent (no answer) or sda-low (the data line held low)
//   bios         = standard   the BIOS image (video_chip_rom.h): standard, second-pins, bad-pins,
//                         pointer-pins, no-pcir or none
//   engine       = eager    how the drawing engine runs what DMA gives it: eager (at once, on the
//                         writer's thread) or lazy (a few packets per status read and on the
//                         engine's own thread, which also raises the interrupts); "lazy 42"
//                         seeds its choices; "lazy 42 prompt" raises each interrupt at once on
//                         the thread that ran its packet, as hardware may
//   strict       = no     yes: an unknown command or register, a drawing write outside video
//                         memory or a fetch of dwords rewritten after their kick is a fault
//                         (StrictFaults; a test fails on it); no: it is only counted in the
//                         chip's fault log (StrictFaultCount, LastStrictFault). Test machines
//                         built with simtest's VideoChip() run strict.
// The function needs bar0 as a memory BAR of 16M (frame buffer) and bar1 as a memory BAR of at
// least 16K (registers).
//
// The chip's state (registers, palette, video memory) lives in a file of the machine's state
// folder mapped by every process that opens the machine, so a capture tool in another process
// sees the screen that a driver programmed.
#pragma once
#include <cstdint>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/hw/blocks/i2c_bus.h"
#include "sim/hw/device_models.h"
#include "sim/hw/ioports.h"
#include "sim/hw/models/video_chip_edid.h"
#include "sim/hw/models/video_chip_rom.h"
#include "sim/hw/pci_bus.h"
#include "sim/hw/physmem.h"

namespace sim {

inline constexpr const char* kVideoChipModel = "video-chip";

// The chip's own register offsets (register aperture) and bits.
namespace vchip {
inline constexpr uint32_t kApertureBytes = 0x4000;
inline constexpr uint64_t kFrameBufferBarBytes = 0x1000000;
inline constexpr uint32_t kStatus = 0x1E14;          // read: live and latched bits
inline constexpr uint32_t kInterruptClear = 0x1E18;  // write 1 << bit
inline constexpr uint32_t kInterruptEnable = 0x1E1C;
inline constexpr uint32_t kLineCounter = 0x1E20;
inline constexpr uint32_t kVgaBase = 0x1FC0;               // VGA ports 0x3C0-0x3DF
inline constexpr uint32_t kDacPaletteWriteIndex = 0x3C00;  // also the indexed-register index
inline constexpr uint32_t kDacPaletteData = 0x3C01;
inline constexpr uint32_t kDacPixelMask = 0x3C02;
inline constexpr uint32_t kDacPaletteReadIndex = 0x3C03;
inline constexpr uint32_t kDacCursorIndex = 0x3C04;
inline constexpr uint32_t kDacCursorData = 0x3C05;
inline constexpr uint32_t kDacIndexedData = 0x3C0A;
inline constexpr uint32_t kCursorPosition = 0x3C0C;  // 4 bytes: x + 64, y + 64 (12 bits each)
inline constexpr uint32_t kVideoInput = 0x3E00;
// Drawing engine.
inline constexpr uint32_t kDrawControl = 0x1C00;  // command word: operation code in bits 3-0
inline constexpr uint32_t kAccess = 0x1C04;  // pixel format: bits 1-0 0 8, 1 16, 2 32, 3 24 bits
inline constexpr uint32_t kForeground = 0x1C24;
inline constexpr uint32_t kDirection = 0x1C58;  // copies: bit 0 right to left, bit 2 bottom to top;
                                                // stepped lines: bit 0 x major, 1 leftwards, 2 up
inline constexpr uint32_t kLineLength = 0x1C5C;    // stepped line: pixels
inline constexpr uint32_t kSourceEnd = 0x1C60;     // copies: linear end of the first source run;
                                                   // stepped lines: the error's axial step
inline constexpr uint32_t kLineError = 0x1C64;     // stepped line: the error's start
inline constexpr uint32_t kLineDiagonal = 0x1C68;  // stepped line: the error's diagonal step
inline constexpr uint32_t kSourceStart = 0x1C6C;   // linear start of the source run (pixels)
inline constexpr uint32_t kSourcePitch = 0x1C74;   // pixels, negative bottom to top
inline constexpr uint32_t kLineRow = 0x1C90, kLineColumn = 0x1CB0;  // stepped line's first pixel
inline constexpr uint32_t kPad = 0x1C54;
inline constexpr uint32_t kHorizontalClip = 0x1C80;                 // right << 16 | left
inline constexpr uint32_t kXBounds = 0x1C84;                        // right << 16 | left
inline constexpr uint32_t kYTopHeight = 0x1C88;                     // top << 16 | height
inline constexpr uint32_t kPitch = 0x1C8C;                          // pixels
inline constexpr uint32_t kTopClip = 0x1C98, kBottomClip = 0x1C9C;  // row x pitch
inline constexpr uint32_t kLeftClip = 0x1CA0, kRightClip = 0x1CA4;  // pixels, right inclusive
inline constexpr uint32_t kStartAlias = 0x100;     // 0x1D00-0x1DFC: write and start
// 0x0000-0x1BFC: the packet port. Dwords written there are the engine's packets (a header, then a
// data dword for each of its indices), run as primary DMA would run them; secondary buffers and
// soft traps belong to DMA alone.
inline constexpr uint32_t kPacketPortEnd = 0x1C00;
inline constexpr uint32_t kFifoStatus = 0x1E10;    // bits 7-0 free entries, bit 9 empty
inline constexpr uint32_t kSyncAddress = 0x1E50;   // shared block whose byte 4 takes sync tags
inline constexpr uint32_t kPrimaryStart = 0x1E58;  // write: start; read: the fetch address
inline constexpr uint32_t kPrimaryEnd = 0x1E5C;    // write: end (bits 1-0 the transfer mode): go
inline constexpr uint32_t kSecondaryStart =
    0x2C40;  // write: start; read: the last soft trap's data
inline constexpr uint32_t kSecondaryEnd = 0x2C44;
inline constexpr uint32_t kSoftTrap = 0x2C48;
inline constexpr uint32_t kSyncTag = 0x2C4C;
inline constexpr uint32_t kSourceOrigin = 0x2CB4;       // bytes
inline constexpr uint32_t kDestinationOrigin = 0x2CB8;  // bytes
inline constexpr uint32_t kFifoEntries = 64;
// Status bits.
inline constexpr uint32_t kStatusSoftTrap = 1u << 0;
inline constexpr uint32_t kStatusRetrace = 1u << 3;      // live: inside vertical sync
inline constexpr uint32_t kStatusVsync = 1u << 4;        // latched at each vertical sync start
inline constexpr uint32_t kStatusEngineEvent = 1u << 5;  // latched when primary DMA has run all
inline constexpr uint32_t kStatusLineEvent = 1u << 6;    // latched as the line-compare line begins
inline constexpr uint32_t kStatusHotPlug = 1u << 9;  // latched when a monitor is plugged or pulled
inline constexpr uint32_t kStatusBusy = 1u << 16;
inline constexpr uint32_t kStatusReady = 1u << 17;        // primary DMA idle
inline constexpr uint32_t kStatusMemorySetUp = 1u << 31;  // kept by software
inline constexpr uint32_t kStatusSoftware = 0xE0000000u;  // bits 31-29: storage for software
// The vertical interrupt's controls in CRTC 0x11 (VGA): bit 5 set disables it; bit 4 clear clears
// a pending one and holds it clear.
inline constexpr uint8_t kCrtcVerticalInterruptOff = 0x20, kCrtcVerticalInterruptArmed = 0x10;
// DAC indexed registers.
inline constexpr uint8_t kDacMiscControl = 0x1A;      // bit 2: pixel clock stopped
inline constexpr uint8_t kDacColorMode = 0x19;        // 0, 1, 2, 3, 7: 8, 15, 16, 24, 32 bits
inline constexpr uint8_t kDacZoom = 0x38;             // 0, 1, 3: horizontal zoom 1, 2, 4
inline constexpr uint8_t kDacSystemPllStatus = 0x2F;  // bit 6: locked
inline constexpr uint8_t kDacSense = 0x3A;
inline constexpr uint8_t kDacCursorBaseLow = 0x04, kDacCursorBaseHigh = 0x05;  // KB units
inline constexpr uint8_t kDacCursorControl = 0x06;  // 0 off, 2 two colours, 4 sixteen colours
inline constexpr uint8_t kDacPixelPllM = 0xB6, kDacPixelPllN = 0xB7, kDacPixelPllP = 0xB8;
inline constexpr uint32_t kReferenceKhz = 33333;
}  // namespace vchip

// How the chip's own timer thread waits for machine time: the machine's clock, or a test's.
struct VideoChipWaits {
  // Starts the thread (which the machine counts as one of its own from the moment it is asked for).
  std::function<std::thread(std::function<void()> body)> start_thread;
  // Blocks until `ready()` or until machine time reaches `deadline_ns` (UINT64_MAX: no deadline);
  // may return early.
  std::function<void(uint64_t deadline_ns, const std::function<bool()>& ready)> wait;
  // Wakes a thread blocked in `wait` to test `ready()` again.
  std::function<void()> wake;
};

struct VideoChipSettings {
  uint64_t memory_bytes = 8u << 20;
  bool monitor = true;
  std::string edid = "1.3";
  std::string bios = "standard";
  bool lazy_engine = false;
  uint32_t engine_seed = 1;
  bool prompt_interrupts = false;  // lazy: interrupts at once, not after the engine's pause
  bool strict = false;
};

// The EDID options a description's "edid" value stands for.
EdidOptions VideoChipEdidOptions(const std::string& kind);

// The display timing the CRTC and the pixel clock produce now.
struct VideoTiming {
  uint32_t pixel_clock_khz = 0;    // 0: the clock is stopped
  uint32_t width = 0, height = 0;  // visible pixels and lines
  uint32_t horizontal_total = 0, vertical_total = 0;
  uint32_t vsync_start = 0, vsync_end = 0;  // lines
  uint32_t bits_per_pixel = 8;
  uint32_t pitch_bytes = 0;
  uint32_t start_bytes = 0;
  uint32_t zoom_x = 1, zoom_y = 1;
  bool extended = false;   // CRTC extension 3 bit 7: the chip's own (not VGA) modes
  bool screen_on = false;  // sequencer 1 bit 5 clear
  // Refresh in millihertz (0 when no frame runs).
  uint64_t refresh_mhz() const {
    if (pixel_clock_khz == 0 || horizontal_total == 0 || vertical_total == 0) return 0;
    return uint64_t{pixel_clock_khz} * 1000000 / (uint64_t{horizontal_total} * vertical_total);
  }
};

// A picture of the screen: RGB bytes, row by row.
struct ScreenPicture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

struct VcTarget;  // the drawing engine's loaded destination (src/video_chip_draw.h)
struct VcCopy;    // a copy's source and rectangle (src/video_chip_draw.h)

// The chip's registers and memory over a block of shared state (kStateBytes + memory bytes).
class VideoChip {
 public:
  static constexpr size_t kStateBytes = 0x20000;
  using NanosecondClock = std::function<uint64_t()>;
  // `shared` holds the state; it is initialised to reset values when `reset` is set.
  VideoChip(uint8_t* shared, const VideoChipSettings& settings, NanosecondClock now, bool reset);

  MmioHandler& Registers() { return registers_; }
  MmioHandler& FrameBuffer() { return frame_buffer_; }
  const VideoChipSettings& Settings() const { return settings_; }

  uint64_t ReadRegister(uint32_t offset, unsigned size);
  void WriteRegister(uint32_t offset, unsigned size, uint64_t value);
  // Video memory at an offset of the frame-buffer BAR (wrapping at the memory size).
  uint8_t* Memory() { return memory_; }
  uint64_t MemoryBytes() const { return settings_.memory_bytes; }

  VideoTiming Timing();
  // The line the CRTC scans now (0 at the top of the visible area).
  uint32_t CurrentLine();
  // What the monitor shows: the visible area in the programmed depth through the palette and
  // zoom, with the hardware cursor; of the VGA modes, the 16-colour planar graphics ones (the
  // others: an empty picture).
  ScreenPicture Capture();
  // The same into a picture whose memory is reused (a capture loop's).
  void Capture(ScreenPicture& picture);
  // Plugs or pulls the monitor (raises the hot-plug status bit).
  void SetMonitor(bool present);
  // The monitor's display data channel and its EDID device (this process's view).
  I2cBus& DdcBus() { return ddc_; }
  I2cRegisterDevice& Edid() { return edid_; }
  // PCI configuration registers the chip serves itself: the expansion-ROM base (0x30: a 64 KB ROM
  // decoded in the frame-buffer window while its enable bit and option bit 30 (0x40) are set),
  // the option registers 0x40-0x5C (plain storage; 0x50 bit 8 lets the ROM be written), 0x84
  // (bits 17-16 set while a monitor is plugged in, the rest storage) and 0xF8 (storage).
  uint32_t ConfigRead(uint16_t offset);
  void ConfigWrite(uint16_t offset, uint32_t value);
  void SetFrameBufferAddress(uint64_t address);
  // A view of the whole frame-buffer window (16 MB) as plain memory of this process: video
  // memory repeated at its size, and the BIOS image in the 64 KB where the ROM decoder answers
  // (remapped as software switches the decoder). Null for a chip without a state file (over a
  // plain block) or when it cannot be mapped; it stays until the chip goes.
  uint8_t* FrameBufferView();
  // The state file the views map (the chip keeps its own descriptor).
  void SetViewFile(int fd);
  const std::vector<uint8_t>& BiosImage() const { return bios_; }
  // Bus-master access to the machine's memory (DMA fetches and sync-tag stores).
  using BusAccess = std::function<bool(uint64_t address, void* data, size_t length, bool write)>;
  void SetBus(BusAccess bus);
  // Every fault is counted in the chip's log; strict mode also keeps it (the first 16) and passes
  // it to the handler.
  void SetStrict(bool strict, std::function<void(const std::string&)> handler = {});
  // The faults kept this process; StrictFaultCount and LastStrictFault are those of every
  // process of the machine (a test reads them after a driver in the kernel host drew).
  std::vector<std::string> StrictFaults();
  uint32_t StrictFaultCount();
  std::string LastStrictFault();
  // The lazy schedule (seeded) or the eager one.
  void SetLazyEngine(bool lazy, uint32_t seed = 1);
  // Lets the engine run what DMA has given it (the lazy schedule's thread does this by itself).
  void RunEngine(unsigned packets);
  // The drawing engine's expansion table: 256 entries of 16 bits, loaded by an image load with
  // command bit 7 (software cannot read it back).
  std::vector<uint16_t> ExpansionTable();
  // VGA text on the screen (alphanumeric modes): one string per row, empty outside text modes.
  std::vector<std::string> CaptureText();
  // The legacy VGA memory window 0xA0000-0xBFFFF (offsets from 0xA0000) through the graphics
  // controller's memory map, plane masks and addressing modes.
  MmioHandler& LegacyWindow() { return legacy_window_; }
  // Whether the chip asserts its interrupt line (an enabled status bit is set).
  bool InterruptAsserted();
  // Called, on the thread that changed the chip, when its interrupt line may have risen (an
  // interrupt controller's edge). The listener must not call back into the chip. With waits set,
  // the chip's timer thread raises the vertical interrupt at the start of each vertical retrace.
  void SetInterruptListener(std::function<void()> listener);
  // Lets the chip keep time on its own thread (without it, time shows only when software reads).
  void SetWaits(VideoChipWaits waits);

 private:
  class RegisterWindow : public MmioHandler {
   public:
    explicit RegisterWindow(VideoChip& chip) : chip_(chip) {}
    uint64_t Read(uint64_t offset, unsigned size) override;
    void Write(uint64_t offset, unsigned size, uint64_t value) override;

   private:
    VideoChip& chip_;
  };
  class MemoryWindow : public MmioHandler {
   public:
    explicit MemoryWindow(VideoChip& chip) : chip_(chip) {}
    uint64_t Read(uint64_t offset, unsigned size) override;
    void Write(uint64_t offset, unsigned size, uint64_t value) override;
    uint8_t* Direct(uint64_t offset, uint64_t length) override;

   private:
    VideoChip& chip_;
  };
  class LegacyWindowHandler : public MmioHandler {
   public:
    explicit LegacyWindowHandler(VideoChip& chip) : chip_(chip) {}
    uint64_t Read(uint64_t offset, unsigned size) override;
    void Write(uint64_t offset, unsigned size, uint64_t value) override;

   private:
    VideoChip& chip_;
  };

 public:
  struct State;  // the shared layout (src/video_chip_state.h)

 private:
  State& S() { return *reinterpret_cast<State*>(shared_); }
  uint8_t ReadByte(uint32_t offset);
  void WriteByte(uint32_t offset, uint8_t value);
  uint32_t ReadStatus();
  void Retime();
  uint64_t LinesSinceBase(const VideoTiming& t);
  // Brings the latched vertical interrupt up to the present (video_chip_vsync.cpp).
  void LatchVsyncs();
  bool VerticalInterruptLine();
  void WriteCrtcInterruptControl(uint8_t value);
  uint64_t NextVsyncDeadline();
  uint64_t NextLineEventDeadline();
  uint32_t LineCompare();
  void WakeTimer();
  void TimerLoop();
  void DrawCursor(ScreenPicture& picture);
  bool CapturePlanar(const VideoTiming& t, ScreenPicture& picture);

  void NotifyIfAsserted();
  // ROM decode in the frame-buffer window (offset of the window; -1 when not decoded there).
  bool RomDecoded(uint64_t offset, size_t size);
  void RemapRomView();  // video_chip_views.cpp
  void ReleaseViews();
  // Drawing engine (video_chip_engine.cpp).
  void EngineWrite(uint32_t offset, uint32_t value);
  void PacketPortWrite(uint32_t value);  // video_chip_port.cpp
  uint32_t EngineRead(uint32_t offset);
  bool EngineIdle();
  void Kick();
  bool StepPacket();
  bool ExecutePacket(uint64_t at, unsigned depth);
  void StreamDone();
  void RaiseEngineInterrupt();
  uint64_t LoadDwordsLeft();
  bool InlineImageData(uint64_t at, uint64_t dwords, unsigned depth);
  bool BusRead32(uint64_t at, uint32_t* value);
  void StrictFault(const std::string& text);
  void SolidFill();
  void ScreenCopy();
  void SplitCopy();
  void LinearRowCopy();
  void CopyRuns(const VcCopy& copy);
  void SteppedLine(uint32_t started_by);
  // Image loads and pattern fills (video_chip_image.cpp).
  void ImageLoadStart(uint32_t started_by);
  bool RawImageDataAt(uint64_t at);
  void ImageData(uint32_t dword);
  // Dwords of data for the waiting image load, as ImageData takes them one by one.
  void ImageDataRun(const uint32_t* dwords, size_t count);
  void DrawLoadedRow();
  void PatternFill();
  void BitStreamCopy();
  bool PixelCopy();
  // Two-point lines and shaded fills (video_chip_lines.cpp).
  void TwoPointLine();
  void ShadedFill();
  void TextureCopy();  // video_chip_texture.cpp
  void PlotPixel(const VcTarget& target, int64_t x, int64_t y, uint32_t colour, unsigned op);
  // Pixels x0 .. x0 + count - 1 of row y from row_colours_ (those marked in row_skip_ left out
  // when `skip` is set), through the clip window and the operation.
  void WriteRow(const VcTarget& target, int64_t y, int64_t x0, size_t count, bool skip,
                unsigned op);
  unsigned PacketDwords(uint64_t at);
  void Go(uint32_t started_by);
  void Dispatch(uint32_t command, uint32_t started_by);
  void StartLazyThread();
  void LazyLoop();
  uint32_t NextRandom();
  uint8_t LegacyRead(uint32_t offset);
  void LegacyWrite(uint32_t offset, uint8_t value);
  void DriveDdc();
  uint8_t ReadDdcLines(uint8_t stored);

  uint8_t* shared_;
  uint8_t* memory_;
  std::function<void()> listener_;
  VideoChipSettings settings_;
  NanosecondClock now_;
  std::recursive_mutex mutex_;
  I2cBus ddc_;
  I2cRegisterDevice edid_{0xA0};
  RegisterWindow registers_{*this};
  MemoryWindow frame_buffer_{*this};
  LegacyWindowHandler legacy_window_{*this};
  std::vector<uint8_t> bios_;
  uint64_t frame_buffer_address_ = 0;
  int view_fd_ = -1;
  uint8_t* view_ = nullptr;
  uint64_t rom_view_at_ = UINT64_MAX;  // where the view shows the BIOS image now
  // Engine state of this process (the registers themselves are shared).
  BusAccess bus_;
  std::function<void(const std::string&)> strict_handler_;
  std::vector<std::string> faults_;
  std::map<uint64_t, uint32_t> kicked_;  // lazy + strict: dwords as they were at their kick
  bool lazy_ = false;
  // The rows of the operation starting now (top << 16 | height): 0x1C88, or 0x1C90 and 0x1C5C
  // for one started through the length register or the command register.
  uint32_t rows_ = 0;
  std::vector<uint32_t> row_colours_;  // an operation's row before it is written
  std::vector<uint8_t> row_skip_, row_bytes_;
  std::vector<uint8_t> row_bits_;  // a bit-stream copy's row as read
  uint32_t random_ = 1;
  bool interrupt_due_ = false;  // lazy: the engine's thread raises it
  bool prompt_ = false;         // lazy: raised at once by whoever ran the packet
  std::thread lazy_thread_;
  std::condition_variable_any lazy_wake_;
  bool lazy_stop_ = false;
  // The timer thread (vertical interrupts by time).
  VideoChipWaits waits_;
  std::thread timer_thread_;
  std::atomic<uint64_t> timer_generation_{0};
  bool timer_stop_ = false;

 public:
  ~VideoChip();
};

// The chips of a machine in this process.
class VideoChipModels : public ModelDevices {
 public:
  VideoChipModels(Machine& machine, const std::vector<pci::FunctionDescription>& functions);
  ~VideoChipModels() override;
  bool Attach() override;
  VideoChip* Find(const PciLocation& at);
  VideoChip* First();

 private:
  // The VGA ports 0x3C0-0x3DF of the machine's I/O space reach the first chip's VGA core.
  class VgaPorts : public IoPortHandler {
   public:
    explicit VgaPorts(VideoChip& chip) : chip_(chip) {}
    // The colour CRTC (0x3D4, 0x3D5) and input status (0x3DA) answer only while the
    // miscellaneous output selects colour addressing (bit 0 set).
    uint32_t Read(uint16_t offset, unsigned size) override {
      if (ColourOnly(offset) && !Colour()) return size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
      return static_cast<uint32_t>(chip_.ReadRegister(vchip::kVgaBase + offset, size));
    }
    void Write(uint16_t offset, unsigned size, uint32_t value) override {
      if (ColourOnly(offset) && !Colour()) return;
      chip_.WriteRegister(vchip::kVgaBase + offset, size, value);
    }

   private:
    static bool ColourOnly(uint16_t offset) {
      return offset == 0x14 || offset == 0x15 || offset == 0x1A;
    }
    bool Colour() { return (chip_.ReadRegister(vchip::kVgaBase + 0x0C, 1) & 1) != 0; }
    VideoChip& chip_;
  };
  // The monochrome VGA ports 0x3B0-0x3BF: the CRTC (0x3B4, 0x3B5) and input status 1 (0x3BA)
  // answer there while the miscellaneous output selects monochrome addressing (bit 0 clear).
  class MonoPorts : public IoPortHandler {
   public:
    explicit MonoPorts(VideoChip& chip) : chip_(chip) {}
    uint32_t Read(uint16_t offset, unsigned size) override;
    void Write(uint16_t offset, unsigned size, uint32_t value) override;

   private:
    VideoChip& chip_;
  };
  // The configuration registers the chip serves (0x30, 0x40-0x5C).
  class ConfigRegisters : public PciConfigHandler {
   public:
    ConfigRegisters(VideoChip& chip, PciBus& bus, PciLocation at)
        : chip_(chip), bus_(bus), at_(at) {}
    uint32_t ConfigRead(uint16_t offset) override { return chip_.ConfigRead(offset); }
    void ConfigWrite(uint16_t offset, uint32_t value) override;

   private:
    VideoChip& chip_;
    PciBus& bus_;
    PciLocation at_;
  };
  struct Mapped {
    uint8_t* base = nullptr;
    size_t bytes = 0;
    std::unique_ptr<VideoChip> chip;
    std::unique_ptr<ConfigRegisters> config;
  };
  std::unique_ptr<VgaPorts> vga_ports_;
  std::unique_ptr<MonoPorts> mono_ports_;
  Machine& machine_;
  std::mutex mutex_;
  bool attached_ = false;
  std::map<PciLocation, Mapped> chips_;
};

VideoChipSettings ReadVideoChipSettings(const pci::FunctionDescription& f);
VideoChipModels* FindVideoChipModels(Machine& machine);

// A PNG file of a picture (8-bit RGB, no interlace). False with errno set when it cannot be
// written.
bool WritePng(const std::string& path, const ScreenPicture& picture);
// The PNG bytes of a picture.
std::vector<uint8_t> EncodePng(const ScreenPicture& picture);

}  // namespace sim
