// The records both video drivers read at fixed byte offsets: the miniport's hardware-layer state
// (VIDEO_PRIV_HAL_STATE, 2512 bytes, which the display driver receives as a copy and by kernel
// address), the mode record inside it (VIDEO_PRIV_MODE_RECORD, 128 bytes) and the block of the
// miniport's 161 settings (VIDEO_PRIV_SETTINGS, read by row number). Offsets are bytes; pointers
// are those of a 64-bit kernel. Ranges neither driver reads yet stay reserved bytes.
#pragma once
#include <cstddef>
#include <cstdint>

// Fixes the byte layout that two separately built drivers must agree on, and makes the compiler
// check it. The state embeds smaller records (one mode and one monitor record per head, clock
// records in one shared form) and a table of function pointers that take the state itself as first
// argument. Plain offset arithmetic reaches any field, so a change of size or order in a nested
// record moves what follows it, and the assertions stop the build. The settings block stands apart
// and is indexed by row. Slots and extension pointers take eight bytes each, hence the
// pointer-size check.
static_assert(sizeof(void*) == 8, "the hardware-layer state is laid out for a 64-bit kernel");

#pragma pack(push, 1)

// One display mode (widths in pixels, heights in lines, clocks in kHz, refresh in Hz).
typedef struct _VIDEO_PRIV_MODE_RECORD {
  uint32_t Width;          // 0
  uint32_t Height;         // 4
  uint32_t DesktopWidth;   // 8
  uint32_t DesktopHeight;  // 12
  uint32_t Depth;          // 16
  uint32_t ModeFlags;      // 20: 0x100000 head unused, 0x80000 no own memory set-up ...
  uint32_t Variant;        // 24
  uint32_t Refresh;        // 28
  uint32_t LineFrequency;  // 32
  uint32_t PixelClock;     // 36
  // Blanking is stored in parts, so a total has to be summed. With zero borders, Width 640, front
  // porch 16, sync 96 and back porch 48 make 800 pixels a line; 480 lines with 10, 2 and 33 make
  // 525. A PixelClock of 25175 kHz then gives 25175000 / (800 x 525), about 59.94 Hz, while
  // Refresh holds only a whole number.
  uint32_t HFrontPorch;    // 40
  uint32_t HSyncWidth;     // 44
  uint32_t HBackPorch;     // 48
  uint32_t HBorder;        // 52
  uint32_t VFrontPorch;    // 56
  uint32_t VSyncWidth;     // 60
  uint32_t VBackPorch;     // 64
  uint32_t VBorder;        // 68
  uint32_t TimingFlags;    // 72
  uint32_t Reserved76[4];  // 76
  uint32_t Pitch;          // 92
  uint32_t DisplayStart;   // 96
  uint32_t Origin;         // 100
  uint32_t Reserved104;
  uint32_t PanAlignX;      // 108: pan alignment in pixels (the display driver's)
  uint32_t PanAlignY;      // 112
  uint32_t ViewX;          // 116
  uint32_t ViewY;          // 120
  // Bits 0, 1 and 3 are the masks 1, 2 and 8. This word ends the record at 124 + 4 = 128 bytes.
  uint32_t AccessOptions;  // 124: bit 0 block writes, bit 1 second block-write mode, bit 3
} VIDEO_PRIV_MODE_RECORD;
// The size doubles as the stride of HeadMode in the state: head 1 starts at 12 + 128 = 140. A
// longer record would move head 1 and every state field behind it, so new fields have to come out
// of the reserved words.
static_assert(sizeof(VIDEO_PRIV_MODE_RECORD) == 128);
// The size check cannot notice two 32-bit fields changing places, so single offsets are checked as
// well. The porch, sync and border words have no check of their own and rest on declaration order.
static_assert(offsetof(VIDEO_PRIV_MODE_RECORD, ModeFlags) == 20);
static_assert(offsetof(VIDEO_PRIV_MODE_RECORD, Variant) == 24);
static_assert(offsetof(VIDEO_PRIV_MODE_RECORD, PixelClock) == 36);
static_assert(offsetof(VIDEO_PRIV_MODE_RECORD, TimingFlags) == 72);
static_assert(offsetof(VIDEO_PRIV_MODE_RECORD, Pitch) == 92);
static_assert(offsetof(VIDEO_PRIV_MODE_RECORD, DisplayStart) == 96);
static_assert(offsetof(VIDEO_PRIV_MODE_RECORD, Origin) == 100);
static_assert(offsetof(VIDEO_PRIV_MODE_RECORD, ViewX) == 116);
static_assert(offsetof(VIDEO_PRIV_MODE_RECORD, ViewY) == 120);
static_assert(offsetof(VIDEO_PRIV_MODE_RECORD, PanAlignX) == 108);
static_assert(offsetof(VIDEO_PRIV_MODE_RECORD, PanAlignY) == 112);
static_assert(offsetof(VIDEO_PRIV_MODE_RECORD, AccessOptions) == 124);

// A system-clock record: clock, option value and three divider codes (numerator << 4 |
// denominator), each followed by a zero byte.
typedef struct _VIDEO_PRIV_SYSTEM_CLOCK {
  uint32_t ClockKhz;
  uint32_t Zero;
  uint32_t Option;
  // First index is the divider, second picks the code (0) or its zero byte (1). Each half of a
  // code has four bits, so numerator and denominator stay within 0 to 15: 0x23 means 2/3.
  uint8_t Divider[3][2];
  // Fills the record to 20 bytes (12 + 6 + 2), which keeps the clock words of neighbouring array
  // entries on four-byte boundaries.
  uint8_t Zero2[2];
} VIDEO_PRIV_SYSTEM_CLOCK;
static_assert(sizeof(VIDEO_PRIV_SYSTEM_CLOCK) == 20);

// A monitor record with its EDID copy (its fields belong to the EDID layer).
typedef struct _VIDEO_PRIV_MONITOR_RECORD {
  // Bits 0, 3 and 5 are the masks 1, 8 and 32.
  uint32_t Flags;  // bit 0 EDID valid, bit 3 digital input, bit 5 ...
  uint8_t Rest[320];
} VIDEO_PRIV_MONITOR_RECORD;
static_assert(sizeof(VIDEO_PRIV_MONITOR_RECORD) == 324);

// Declared ahead because the two types refer to each other: a slot takes a pointer to the state,
// and the state holds an array of slots.
struct _VIDEO_PRIV_HAL_STATE;
// A bare function pointer carries no context, so the state is passed explicitly. The three
// arguments are pointer-wide and can hold a number or an address; the result has only 32 bits and
// cannot return a 64-bit pointer.
typedef uint32_t (*VIDEO_PRIV_HAL_SLOT)(struct _VIDEO_PRIV_HAL_STATE* state, uintptr_t a,
                                        uintptr_t b, uintptr_t c);

// Part of the layout, not a free limit: 39 x 8 = 312 bytes take the table from 1728 to 2040. One
// more slot would push BoardClass and all later fields up by eight bytes.
inline constexpr uint32_t kVideoPrivHalSlots = 39;

// Packing is set to 1, so the compiler adds no padding and each gap is spelled out as a reserved
// array. To name a field inside such a range, split the range and keep the total: Reserved441 has
// 7 bytes because SerialText ends at 416 + 25 = 441 and Capabilities starts at 448. Packing also
// drops the type's own alignment to 1, so the declared offsets alone keep words and pointers on
// their natural boundaries.
typedef struct _VIDEO_PRIV_HAL_STATE {
  uint32_t Constant0;                  // 0: 0x520
  uint32_t Constant4;                  // 4: 0x214
  uint32_t Status;                     // 8
  // A field of head h lies at 12 + 128 x h + its offset in the record; Pitch of head 1 is at 12 +
  // 128 + 92 = 232.
  VIDEO_PRIV_MODE_RECORD HeadMode[2];  // 12, 140
  uint32_t SurfaceBytes;               // 268
  uint32_t MemoryBehindSurface;        // 272
  uint32_t AfterModeSet[2];            // 276
  uint16_t VendorId;                   // 284
  uint16_t DeviceId;                   // 286
  uint32_t Revision;                   // 288
  uint32_t SubsystemId;                // 292
  uint8_t Reserved296[8];
  // Five entries, the first two both for 8 bits per pixel, so the index is not the one used for
  // MaxPixelClock: 16 bits per pixel is entry 2 here and entry 1 there.
  uint32_t MaxPixelClockByDepth[5];  // 304: 8, 8, 16, 24, 32 bits per pixel
  uint32_t OutputKind;               // 324
  uint32_t Zero328;                  // 328
  uint8_t Reserved332[28];
  uint32_t PinsWord6;    // 360
  uint32_t BiosVersion;  // 364
  uint32_t BiosBuild;    // 368
  uint8_t Reserved372[36];
  uint32_t PinsWord34;  // 408
  uint32_t BoardWord;   // 412
  char SerialText[25];  // 416
  uint8_t Reserved441[7];
  uint32_t Capabilities;     // 448
  uint32_t StateBits;        // 452
  uint32_t InterruptConfig;  // 456
  uint32_t EngineCaps;       // 460
  uint32_t Features;         // 464
  uint32_t MemoryType;       // 468
  uint32_t MemorySize;       // 472
  uint32_t SecondBankSize;   // 476
  uint32_t PinsByte3;        // 480
  uint8_t Reserved484[4];
  // Has the same form as the entries of Clocks, so a record can be copied or compared whole.
  VIDEO_PRIV_SYSTEM_CLOCK CurrentClock;  // 488
  uint8_t Reserved508[20];
  VIDEO_PRIV_SYSTEM_CLOCK Clocks[3];     // 528 normal, 548 high bandwidth, 568 other modes
  // The stride is 324 bytes: 588 for the first record, 588 + 324 = 912 for the second.
  VIDEO_PRIV_MONITOR_RECORD Monitor[2];  // 588, 912
  uint8_t Reserved1236[36];
  uint32_t PriorityThresholds[8];  // 1272
  uint32_t MonitorBits;            // 1304
  uint8_t Reserved1308[4];
  // The trailing comments of this field and the next give their values, not their offsets, which
  // are 1312 and 1316. The same holds for Constant1720 and Constant1724.
  uint32_t Constant1312;         // 0x198
  uint32_t Constant1316;         // 1
  // A bus address in 32 bits, not a pointer: it has to be mapped before the CPU can use it, and an
  // address of 4 GB or more does not fit.
  uint32_t RegisterAperture;     // 1320 (bus address)
  uint32_t FrameBufferAperture;  // 1324 (bus address)
  uint8_t DdcShadow[4];          // 1328
  uint8_t PinsBoardKind;         // 1332 (PINS byte 59)
  uint8_t Reserved1333;
  uint8_t Byte1334;  // 1334
  uint8_t Reserved1335;
  uint32_t Word1336;  // 1336
  uint8_t Reserved1340[12];
  // Half the size of PinsCache (64 against 128 bytes), so a copy between the two must take its
  // length from the smaller array.
  uint8_t Pins[64];  // 1352
  uint8_t Reserved1416[64];
  uint32_t ReferenceKhz;    // 1480
  uint32_t MaxClockKhz[2];  // 1484, 1488
  uint8_t Reserved1492[4];
  // Four entries with a single one for 8 bits per pixel, so the index is bytes per pixel minus 1:
  // 32 bits per pixel is entry 3. MaxPixelClockByDepth is indexed differently.
  uint32_t MaxPixelClock[4];   // 1496: 8, 16, 24, 32 bits per pixel
  uint32_t OptionValue;        // 1512
  uint32_t PinsByte54;         // 1516
  uint32_t PinsByte53;         // 1520
  // Bit 22 is the mask 0x400000.
  uint32_t OptionImage;        // 1524 (bit 22 from the host bridge)
  uint32_t PinsByte58Shifted;  // 1528
  uint32_t MemoryTiming;       // 1532
  uint32_t PinsByte55Word;     // 1536
  // Eight saved words lie together from here to 1571. Saved1E50 is apart from them at 1676, so
  // code that walks this run does not reach it.
  uint32_t SavedConfigF8;      // 1540
  uint32_t SavedConfig2C;      // 1544
  uint32_t Saved1E70;          // 1548
  uint32_t Saved1E1C;          // 1552
  uint32_t SavedDacB0;         // 1556
  uint32_t SavedDacB3;         // 1560
  uint32_t Saved1E58;          // 1564
  uint32_t Saved1E5C;          // 1568
  uint8_t Reserved1572[4];
  uint32_t Zero1576;  // 1576
  uint8_t Reserved1580[96];
  uint32_t Saved1E50;  // 1676
  uint8_t Reserved1680[40];
  uint32_t Constant1720;                          // 320
  uint32_t Constant1724;                          // 1
  // Slot i is at 1728 + 8 x i, the last one (38) at 2032. A copy of the state carries the same
  // kernel code addresses, which can be called only in kernel mode and while the code behind them
  // stays loaded.
  VIDEO_PRIV_HAL_SLOT Slots[kVideoPrivHalSlots];  // 1728
  uint8_t Reserved2040[4];
  uint32_t BoardClass;            // 2044
  uint32_t BoardKind;             // 2048
  uint32_t BoardFamily;           // 2052
  // The per-head arrays have two entries, so only 0 and 1 may index them. An index of 2 into
  // HeadMode would give 12 + 256 = 268, which is SurfaceBytes.
  uint32_t HeadIndex;             // 2056
  uint32_t HighBandwidthClock;    // 2060
  uint32_t HighBandwidthDerived;  // 2064
  uint32_t MaxBitmapWidth;        // 2068
  uint8_t Reserved2072[4];
  uint32_t StartDistance;  // 2076
  uint8_t Reserved2080[16];
  uint32_t StartColumn;  // 2096
  uint32_t StartLine;    // 2100
  uint8_t Reserved2104[8];
  uint8_t HeadActive;  // 2112
  uint8_t Reserved2113[3];
  uint32_t ConfigBits;  // 2116
  // Each output's record of 16 bytes from 2120: its timing source (the kind its modes start from)
  // and an option word whose bit 2 says the monitor profile's refresh is at most 61 Hz. Output
  // 1's option word is the output-mode word at 2140.
  uint32_t TimingSource0;   // 2120
  // Bit 2 is the mask 4. The word sits 4 bytes into its output's record, so the same test for
  // output 1 reads 2136 + 4 = 2140, the field named OutputMode.
  uint32_t OutputOptions0;  // 2124
  uint8_t Reserved2128[8];
  uint32_t TimingSource1;   // 2136
  uint32_t OutputMode;      // 2140
  // These two words fill the last 8 bytes of output 1's 16-byte record, where output 0 has only
  // reserved bytes. Clearing or copying a whole record for output 1 therefore touches them too.
  uint32_t FixedOutput[2];  // 2144, 2148
  uint8_t DualViewByte;     // 2152
  uint8_t CursorBusByte;    // 2153
  uint8_t Reserved2154[2];
  uint32_t FullMemoryWord;  // 2156
  uint8_t Byte2160;         // 2160
  uint8_t Byte2161;         // 2161
  uint8_t Reserved2162;
  uint8_t DmaCapability[3];  // 2163
  uint8_t Reserved2166[6];
  uint16_t Word2172;  // 2172
  uint8_t Reserved2174[2];
  uint32_t Word2176;    // 2176
  uint8_t Byte2180;     // 2180
  char HeadSerial[32];  // 2181
  char HeadName[32];    // 2213
  uint8_t Reserved2245[3];
  uint32_t StateCopy;  // 2248
  uint32_t HalValue;   // 2252
  uint8_t Reserved2256[8];
  uint32_t SiblingSlot;        // 2264
  uint32_t HostBridgeBits;     // 2268
  uint32_t AgpRate;            // 2272
  uint32_t AgpUsable;          // 2276
  uint32_t BridgeAgpCommand;   // 2280
  uint32_t AdapterAgpCommand;  // 2284
  uint32_t BoardAgpClass;      // 2288
  uint8_t Reserved2292[12];
  // This pointer and the next serve different purposes and must not be swapped: register access
  // goes through Owner, calls to the port driver take PortExtension. Copying the state copies only
  // the addresses, not the extensions.
  void* Owner;                  // 2304: device extension whose registers the layer uses
  void* PortExtension;          // 2312: device extension handed to the port driver
  // Three characters and the terminator fill the four units exactly, so a longer name does not
  // fit. char16_t is two bytes with the compilers in use here, whereas the width of wchar_t
  // depends on the platform.
  char16_t ConfigurationId[4];  // 2320: "D00".."D98", empty when not established
  char16_t MonitorId[2][4];     // 2328: "M00".."M98", "TV" or "Def"
  uint8_t Reserved2344[18];
  // One byte here puts the cache at the odd offset 2363, so wider numbers inside it are not
  // aligned. The cache ends at 2491, and the reserved byte after it brings CachedBiosVersion to
  // 2492.
  uint8_t PinsCached;      // 2362
  uint8_t PinsCache[128];  // 2363
  uint8_t Reserved2491;
  uint32_t CachedBiosVersion;  // 2492
  uint8_t Reserved2496[4];
  uint32_t HostBridgeId;  // 2500
  uint8_t Reserved2504[8];
} VIDEO_PRIV_HAL_STATE;

#pragma pack(pop)

// The display driver receives a copy of this many bytes, so both drivers need the same total. The
// total alone misses two errors that cancel out, hence the list of single offsets.
static_assert(sizeof(VIDEO_PRIV_HAL_STATE) == 2512);
// The field name becomes the assertion's message, so a failed build names the field that moved.
// The argument may also be an element or a nested member, such as HeadMode[1] or
// HeadMode[0].Width. The macro is undefined after the list so that it does not reach the including
// sources.
#define VIDEO_PRIV_HAL_AT(field, offset) \
  static_assert(offsetof(VIDEO_PRIV_HAL_STATE, field) == (offset), #field)
VIDEO_PRIV_HAL_AT(Status, 8);
VIDEO_PRIV_HAL_AT(HeadMode, 12);
VIDEO_PRIV_HAL_AT(HeadMode[1], 140);
VIDEO_PRIV_HAL_AT(SurfaceBytes, 268);
VIDEO_PRIV_HAL_AT(MemoryBehindSurface, 272);
VIDEO_PRIV_HAL_AT(VendorId, 284);
VIDEO_PRIV_HAL_AT(DeviceId, 286);
VIDEO_PRIV_HAL_AT(Revision, 288);
VIDEO_PRIV_HAL_AT(SubsystemId, 292);
VIDEO_PRIV_HAL_AT(MaxPixelClockByDepth, 304);
VIDEO_PRIV_HAL_AT(OutputKind, 324);
VIDEO_PRIV_HAL_AT(Zero328, 328);
VIDEO_PRIV_HAL_AT(PinsWord6, 360);
VIDEO_PRIV_HAL_AT(BiosVersion, 364);
VIDEO_PRIV_HAL_AT(BiosBuild, 368);
VIDEO_PRIV_HAL_AT(PinsWord34, 408);
VIDEO_PRIV_HAL_AT(BoardWord, 412);
VIDEO_PRIV_HAL_AT(SerialText, 416);
VIDEO_PRIV_HAL_AT(Capabilities, 448);
VIDEO_PRIV_HAL_AT(StateBits, 452);
VIDEO_PRIV_HAL_AT(InterruptConfig, 456);
VIDEO_PRIV_HAL_AT(EngineCaps, 460);
VIDEO_PRIV_HAL_AT(Features, 464);
VIDEO_PRIV_HAL_AT(MemoryType, 468);
VIDEO_PRIV_HAL_AT(MemorySize, 472);
VIDEO_PRIV_HAL_AT(SecondBankSize, 476);
VIDEO_PRIV_HAL_AT(PinsByte3, 480);
VIDEO_PRIV_HAL_AT(CurrentClock, 488);
VIDEO_PRIV_HAL_AT(Clocks, 528);
VIDEO_PRIV_HAL_AT(Clocks[1], 548);
VIDEO_PRIV_HAL_AT(Clocks[2], 568);
VIDEO_PRIV_HAL_AT(Monitor, 588);
VIDEO_PRIV_HAL_AT(Monitor[1], 912);
VIDEO_PRIV_HAL_AT(PriorityThresholds, 1272);
VIDEO_PRIV_HAL_AT(MonitorBits, 1304);
VIDEO_PRIV_HAL_AT(Constant1312, 1312);
VIDEO_PRIV_HAL_AT(RegisterAperture, 1320);
VIDEO_PRIV_HAL_AT(FrameBufferAperture, 1324);
VIDEO_PRIV_HAL_AT(DdcShadow, 1328);
VIDEO_PRIV_HAL_AT(PinsBoardKind, 1332);
VIDEO_PRIV_HAL_AT(Byte1334, 1334);
VIDEO_PRIV_HAL_AT(Word1336, 1336);
VIDEO_PRIV_HAL_AT(Pins, 1352);
VIDEO_PRIV_HAL_AT(ReferenceKhz, 1480);
VIDEO_PRIV_HAL_AT(MaxClockKhz, 1484);
VIDEO_PRIV_HAL_AT(MaxPixelClock, 1496);
VIDEO_PRIV_HAL_AT(OptionValue, 1512);
VIDEO_PRIV_HAL_AT(PinsByte54, 1516);
VIDEO_PRIV_HAL_AT(PinsByte53, 1520);
VIDEO_PRIV_HAL_AT(OptionImage, 1524);
VIDEO_PRIV_HAL_AT(PinsByte58Shifted, 1528);
VIDEO_PRIV_HAL_AT(MemoryTiming, 1532);
VIDEO_PRIV_HAL_AT(PinsByte55Word, 1536);
VIDEO_PRIV_HAL_AT(SavedConfigF8, 1540);
VIDEO_PRIV_HAL_AT(SavedDacB0, 1556);
VIDEO_PRIV_HAL_AT(Saved1E5C, 1568);
VIDEO_PRIV_HAL_AT(Zero1576, 1576);
VIDEO_PRIV_HAL_AT(Saved1E50, 1676);
VIDEO_PRIV_HAL_AT(Constant1720, 1720);
VIDEO_PRIV_HAL_AT(Slots, 1728);
VIDEO_PRIV_HAL_AT(BoardClass, 2044);
VIDEO_PRIV_HAL_AT(BoardKind, 2048);
VIDEO_PRIV_HAL_AT(BoardFamily, 2052);
VIDEO_PRIV_HAL_AT(HeadIndex, 2056);
VIDEO_PRIV_HAL_AT(HighBandwidthClock, 2060);
VIDEO_PRIV_HAL_AT(HighBandwidthDerived, 2064);
VIDEO_PRIV_HAL_AT(MaxBitmapWidth, 2068);
VIDEO_PRIV_HAL_AT(StartDistance, 2076);
VIDEO_PRIV_HAL_AT(StartColumn, 2096);
VIDEO_PRIV_HAL_AT(StartLine, 2100);
VIDEO_PRIV_HAL_AT(HeadActive, 2112);
VIDEO_PRIV_HAL_AT(ConfigBits, 2116);
VIDEO_PRIV_HAL_AT(TimingSource0, 2120);
VIDEO_PRIV_HAL_AT(OutputOptions0, 2124);
VIDEO_PRIV_HAL_AT(TimingSource1, 2136);
VIDEO_PRIV_HAL_AT(OutputMode, 2140);
// Checking the second element pins the first as well, since it lies four bytes before it.
VIDEO_PRIV_HAL_AT(FixedOutput[1], 2148);
VIDEO_PRIV_HAL_AT(DualViewByte, 2152);
VIDEO_PRIV_HAL_AT(CursorBusByte, 2153);
VIDEO_PRIV_HAL_AT(FullMemoryWord, 2156);
VIDEO_PRIV_HAL_AT(Byte2160, 2160);
VIDEO_PRIV_HAL_AT(Byte2161, 2161);
VIDEO_PRIV_HAL_AT(DmaCapability, 2163);
VIDEO_PRIV_HAL_AT(Word2172, 2172);
VIDEO_PRIV_HAL_AT(Word2176, 2176);
VIDEO_PRIV_HAL_AT(Byte2180, 2180);
VIDEO_PRIV_HAL_AT(HeadSerial, 2181);
VIDEO_PRIV_HAL_AT(HeadName, 2213);
VIDEO_PRIV_HAL_AT(StateCopy, 2248);
VIDEO_PRIV_HAL_AT(HalValue, 2252);
VIDEO_PRIV_HAL_AT(SiblingSlot, 2264);
VIDEO_PRIV_HAL_AT(HostBridgeBits, 2268);
VIDEO_PRIV_HAL_AT(AgpUsable, 2276);
VIDEO_PRIV_HAL_AT(BoardAgpClass, 2288);
VIDEO_PRIV_HAL_AT(Owner, 2304);
VIDEO_PRIV_HAL_AT(PortExtension, 2312);
VIDEO_PRIV_HAL_AT(ConfigurationId, 2320);
VIDEO_PRIV_HAL_AT(PinsCached, 2362);
VIDEO_PRIV_HAL_AT(PinsCache, 2363);
VIDEO_PRIV_HAL_AT(CachedBiosVersion, 2492);
VIDEO_PRIV_HAL_AT(HostBridgeId, 2500);
// The display driver reads the current head's record at the state's offset + 128 x head index.
VIDEO_PRIV_HAL_AT(HeadMode[0].Width, 0x0C);
// The offsets from here on are counted from the start of the state, not of the record: Height is
// 12 + 4 = 0x10.
VIDEO_PRIV_HAL_AT(HeadMode[0].Height, 0x10);
VIDEO_PRIV_HAL_AT(HeadMode[0].DesktopWidth, 0x14);
VIDEO_PRIV_HAL_AT(HeadMode[0].DesktopHeight, 0x18);
VIDEO_PRIV_HAL_AT(HeadMode[0].ModeFlags, 0x20);
VIDEO_PRIV_HAL_AT(HeadMode[0].LineFrequency, 0x2C);
VIDEO_PRIV_HAL_AT(HeadMode[0].PixelClock, 0x30);
VIDEO_PRIV_HAL_AT(HeadMode[0].TimingFlags, 0x54);
VIDEO_PRIV_HAL_AT(HeadMode[0].DisplayStart, 0x6C);
VIDEO_PRIV_HAL_AT(HeadMode[0].Origin, 0x70);
VIDEO_PRIV_HAL_AT(HeadMode[0].PanAlignX, 0x78);
VIDEO_PRIV_HAL_AT(HeadMode[0].PanAlignY, 0x7C);
VIDEO_PRIV_HAL_AT(HeadMode[0].AccessOptions, 0x88);
// Head 1 repeats head 0's offsets plus 0x80: LineFrequency moves from 0x2C to 0xAC, PanAlignX from
// 0x78 to 0xF8. This ties the record size to the display driver's arithmetic.
VIDEO_PRIV_HAL_AT(HeadMode[1].LineFrequency, 0xAC);
VIDEO_PRIV_HAL_AT(HeadMode[1].PanAlignX, 0xF8);
VIDEO_PRIV_HAL_AT(HeadMode[1].PanAlignY, 0xFC);
#undef VIDEO_PRIV_HAL_AT

// The miniport's 161 settings, value n at byte 4n; the rows both drivers name.
inline constexpr uint32_t kVideoPrivSettingRows = 161;
typedef struct _VIDEO_PRIV_SETTINGS {
  // Values are signed, and valid rows run from 0 to 160; the last lies at byte 640. The array does
  // no range check, so a computed row must be checked by its user.
  int32_t Value[kVideoPrivSettingRows];
} VIDEO_PRIV_SETTINGS;
// 161 rows of 4 bytes. Adding a row changes the block's size for both drivers.
static_assert(sizeof(VIDEO_PRIV_SETTINGS) == 644);
// These constants are row numbers, not byte offsets: row 38 is Value[38], at byte 152. They are
// not listed in numeric order, as 38 stands before 37.
inline constexpr uint32_t kSettingSingleOutput = 38;       // "User.SingleOutput"
inline constexpr uint32_t kSettingCrtcConfiguration = 37;  // "User.CRTCConfiguration"
inline constexpr uint32_t kSettingZentraEnable = 46;       // "Zentra.Enable"
inline constexpr uint32_t kSettingEnableDualView = 117;    // "User.EnableDualView"
inline constexpr uint32_t kSettingUseDualView = 118;       // "User.UseDualView"
inline constexpr uint32_t kSettingMultiDesktop = 127;      // "User.EnableMultiDesktop"
inline constexpr uint32_t kSettingMultiClone = 128;        // "User.MultiCloneMonitor01".."16"
inline constexpr uint32_t kSettingPaletteMode = 146;       // "User.PaletteMode"
