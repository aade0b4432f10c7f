// Word access to the on-chip packet buffer and descriptor memory of a gigabit adapter. The
// packet-buffer layout differs by generation: A (ids below 64 but 62) through the direct window
// at 0x10000, B (62), C (64 to 67) and D (68, 69) through the indirect line access at 0x3100.
// Region bounds are in 32-bit words; indexes are word indexes from the start of the buffer.
#include "belmu_access.h"
#include "belmu_diag.h"
#include "belmu_eeprom.h"

namespace {

constexpr uint32_t kPbaRegister = 0x1000;
constexpr uint32_t kRxSizes = 0x2404, kTxSizes = 0x3404, kThirdSizes = 0x3004;
// A line is 16 bytes, so its data takes the four registers from 0x3110 to 0x311C.
constexpr uint32_t kLineControl = 0x3100, kLineData = 0x3110;
constexpr uint32_t kDirectWindow = 0x10000, kDirectPage = 0x3400;
constexpr uint32_t kLineRead = 1u << 30, kLineWrite = 1u << 31;
constexpr uint32_t kKb = 1024;

enum class Variant { kA, kB, kC, kD };

// The tests run from the highest id down, since each lower bound would also match the generations
// above it.
Variant VariantOf(uint32_t id) {
  if (id >= BELMU_ID_G131) return Variant::kD;
  if (id >= BELMU_ID_G128) return Variant::kC;
  if (id == BELMU_ID_G127) return Variant::kB;
  return Variant::kA;
}

// Receive and transmit sizes of a generation-C part by their register code (0 for others).
uint32_t CodeSize(uint32_t code, bool receive) {
  static constexpr uint32_t kReceive[] = {0x9000, 0x12000, 0x24000, 0x400,   0x800,  0x1000,
                                          0x2000, 0x4000,  0x8C00,  0x11800, 0x23000};
  static constexpr uint32_t kTransmit[] = {0x5000, 0xA000, 0x14000, 0x400,  0x800,  0x1000,
                                           0x2000, 0x4000, 0x4C00,  0x9800, 0x13000};
  // Both tables have 11 entries, so this check keeps the index inside them. Entries are in bytes:
  // receive code 3 is 0x400, or 1 KB.
  if (code > 10) return 0;
  return receive ? kReceive[code] : kTransmit[code];
}

// Sizes are in bytes, and the regions lie one after another in the order a, b, c, d, so a region
// starts at the sum of those before it. Fields that a generation does not use stay 0, which keeps
// Total valid for all of them.
struct Sizes {
  uint32_t a = 0, b = 0, c = 0, d = 0;  // A: rx, tx; B: R, T, X; C: rx, tx; D: A, B, C, D
  uint32_t Total() const { return a + b + c + d; }
};

Sizes SizesOf(HWQ_ADAPTER_HANDLE handle) {
  Sizes s;
  const uint32_t id = BelmuId(handle);
  switch (VariantOf(id)) {
    case Variant::kA: {
      const uint32_t pba = BelmuReadReg(handle, kPbaRegister);
      // Both fields count kilobytes. A register value of 0x00140022 gives 34 KB (0x8800) of
      // receive and 20 KB (0x5000) of transmit memory.
      s.a = (pba & 0x3FF) * kKb;
      s.b = (pba >> 16) * kKb;
      break;
    }
    case Variant::kB: {
      const uint32_t rx = BelmuReadReg(handle, kRxSizes), tx = BelmuReadReg(handle, kTxSizes),
                     third = BelmuReadReg(handle, kThirdSizes);
      // Each register holds two sizes in KB, one from bit 0 and one from bit 16, and the region is
      // their sum: 0x00200020 gives 32 + 32 = 64 KB.
      s.a = ((rx & 0x7F) + ((rx >> 16) & 0x7F)) * kKb;
      s.b = ((tx & 0x3F) + ((tx >> 16) & 0x3F)) * kKb;
      s.c = ((third & 0x1F) + ((third >> 16) & 0x1F)) * kKb;
      break;
    }
    case Variant::kC:
      s.a = CodeSize(BelmuReadReg(handle, kRxSizes), true);
      s.b = CodeSize(BelmuReadReg(handle, kTxSizes), false);
      break;
    case Variant::kD: {
      const uint32_t rx = BelmuReadReg(handle, kRxSizes), tx = BelmuReadReg(handle, kTxSizes);
      // The fields are six bits wide and packed without gaps: 0xA2 in the receive register gives a
      // = 34 KB and b = 2 KB. The first four transmit fields together form c, and the fifth is d.
      s.a = (rx & 0x3F) * kKb;
      s.b = ((rx >> 6) & 0x3F) * kKb;
      s.c = ((tx & 0x3F) + ((tx >> 6) & 0x3F) + ((tx >> 12) & 0x3F) + ((tx >> 18) & 0x3F)) * kKb;
      s.d = ((tx >> 24) & 0x3F) * kKb;
      break;
    }
  }
  return s;
}

uint32_t FifoBytes(HWQ_ADAPTER_HANDLE handle) {
  uint32_t total = SizesOf(handle).Total();
  // The cap of 22 KB applies to the total, and so to the index check; the single sizes from
  // SizesOf are not reduced.
  if (BelmuId(handle) == BELMU_ID_H120 && total > 0x5800) total = 0x5800;
  return total;
}

// The control word of the 16-byte line that holds byte offset `f` (read or write variants).
uint32_t LineControl(uint32_t offset, uint32_t region, uint32_t offset_mask) {
  // Clearing the low four bits selects the whole line, and the region goes to bits 19 and 20.
  // Offset 0x1238 in region 1 gives 0x81230. The word within the line is chosen later, by the data
  // register.
  return ((offset & ~0xFu) & offset_mask) | (region & 3) << 19;
}

// Port-scaled line address of a generation-C part.
uint32_t GenerationCControl(const Sizes& s, uint32_t f, uint32_t port, int region_argument) {
  // Region 4 takes the offset as it is, without the port scaling used below.
  if (region_argument == 4) return LineControl(f, 0, 0x3FFFF);
  // A negative region_argument means that the offset itself decides: below the receive size is
  // receive, anything else is region 1.
  const bool receive = region_argument == 0 || (region_argument < 0 && f < s.a);
  // Each port has its own stretch of s.a bytes: with s.a = 0x9000, offset 0x20 of port 1 is at
  // 0x9020.
  if (receive) return LineControl((f & ~0xFu) + s.a * port, 0, 0x3FFFF);
  const uint32_t region = region_argument < 0 ? 1 : static_cast<uint32_t>(region_argument);
  // An offset counted from the start of the buffer is first made relative to the region; one
  // already below s.a is used unchanged. With s.a = 0x9000, s.b = 0x5000 and port 2, offset 0x9010
  // becomes 0x10 + 0xA000 = 0xA010, and region 1 makes the control word 0x8A010.
  return LineControl(((f - (f >= s.a ? s.a : 0)) & ~0xFu) + s.b * port, region, 0x3FFFF);
}

uint32_t Control(HWQ_ADAPTER_HANDLE handle, const Sizes& s, uint32_t index, uint32_t port,
                 int region_argument) {
  const uint32_t f = 4 * index;
  switch (VariantOf(BelmuId(handle))) {
    case Variant::kB:
      // Offsets restart at 0 in each region, so the sizes of the regions before are subtracted.
      if (f < s.a) return LineControl(f, 0, 0xFFFF);
      if (f < s.a + s.b) return LineControl(f - s.a, 1, 0xFFFF);
      return LineControl(f - s.a - s.b, 2, 0xFFFF);
    case Variant::kC:
      return GenerationCControl(s, f, port, region_argument);
    // Only generation D gets here, as the callers send A through the direct window. Its memory is
    // addressed in one piece, with no region number.
    default:
      return LineControl(f, 0, 0x3FFF0);
  }
}

HWQ_STATUS LineRead(HWQ_ADAPTER_HANDLE handle, uint32_t control, uint32_t index, uint32_t* value) {
  // The control write has to come first, because it selects the line that the data registers then
  // show. Index 6 is read at 0x3118. The region sizes are multiples of 16 bytes, so the low two
  // bits of the index still fit after a region start was subtracted.
  HWQ_STATUS status = HwqWriteMacRegister32(handle, kLineControl, control | kLineRead);
  if (status != HWQ_SUCCESS) return status;
  return HwqReadMacRegister32(handle, kLineData + 4 * (index & 3), value);
}

HWQ_STATUS LineWrite(HWQ_ADAPTER_HANDLE handle, uint32_t control, uint32_t index, uint32_t value) {
  // The line is read first so that its other three words keep their contents when the whole line
  // is written back. The new word then replaces one data register, and the last control write
  // stores the line.
  HWQ_STATUS status = HwqWriteMacRegister32(handle, kLineControl, control | kLineRead);
  if (status == HWQ_SUCCESS)
    status = HwqWriteMacRegister32(handle, kLineData + 4 * (index & 3), value);
  if (status == HWQ_SUCCESS)
    status = HwqWriteMacRegister32(handle, kLineControl, control | kLineWrite);
  return status;
}

// Variant A: the direct window, paged through 0x3400 on the G126.
uint32_t DirectOffset(HWQ_ADAPTER_HANDLE handle, uint32_t index) {
  const uint32_t byte = 4 * index;
  // Outside the G126 the window reaches the memory directly. On the G126 it shows one 4 KB page,
  // so this call also changes the page register and must come right before the access it is for.
  // Index 0x500 is byte 0x1400: page 1, register 0x10400.
  if (BelmuId(handle) != BELMU_ID_G126) return kDirectWindow + byte;
  const uint32_t page = byte >> 12;
  (void)HwqWriteMacRegister32(handle, kDirectPage, page);
  return kDirectWindow + byte - page * 4096;
}

bool InRange(HWQ_ADAPTER_HANDLE handle, uint32_t index) {
  // The size is in bytes and the index in words. A size of 0 refuses every index.
  return index < FifoBytes(handle) / 4;
}

}  // namespace

extern "C" {

uint32_t _HwqBelmuGetFifoSize(HWQ_ADAPTER_HANDLE Handle) {
  if (BelmuContext(Handle) == nullptr) return 0;
  return FifoBytes(Handle);
}

// Start is the first word of the region and End the word after its last. What a Region number
// selects depends on the generation; on A, anything but 0 is the transmit part.
HWQ_STATUS _HwqBelmuGetFifoRegion(HWQ_ADAPTER_HANDLE Handle, uint32_t Region, uint32_t* Start,
                                  uint32_t* End) {
  if (BelmuContext(Handle) == nullptr || Start == nullptr || End == nullptr)
    return HWQ_INVALID_PARAMETER;
  const Sizes s = SizesOf(Handle);
  uint32_t from = 0, to = 0;
  switch (VariantOf(BelmuId(Handle))) {
    case Variant::kA:
      from = Region == 0 ? 0 : s.a;
      to = Region == 0 ? s.a : s.a + s.b;
      break;
    case Variant::kB:
      if (Region == 0) {
        to = s.a;
      } else if (Region == 2) {
        from = s.a + s.b;
        to = from + s.c;
      } else {
        from = s.a;
        to = s.a + s.b;
      }
      break;
    case Variant::kC:
      if (Region == 0) {
        to = s.a;
      } else if (Region == 4) {
        // The ports' own receive shares, from their configuration words, up to the shared end.
        static constexpr uint32_t kEnableBits[] = {1u << 2, 1u << 8, 1u << 12, 1u << 16};
        static constexpr uint32_t kWords[] = {0x13, 0x93, 0xD3, 0x113};
        const uint32_t enabled = BelmuReadReg(Handle, 0x5B30);
        uint32_t sum = 0;
        for (unsigned p = 0; p < 4; ++p) {
          // A port whose enable bit is clear adds nothing to the sum.
          if (!(enabled & kEnableBits[p])) continue;
          uint16_t word = 0;
          (void)HwqReadEeprom16(Handle, kWords[p], &word);
          // Bits 8 to 11 of the configuration word are the receive size code. Two enabled ports
          // with code 0 add up to 0x12000 bytes, so Start becomes word 0x4800.
          sum += CodeSize((word >> 8) & 0xF, true);
        }
        *Start = sum / 4;
        *End = 0x9200;
        return HWQ_SUCCESS;
      } else {
        from = s.a;
        to = s.a + s.b;
      }
      break;
    case Variant::kD:
      // The region numbers do not follow the memory order, which is 0, 4, 1, 3. Any other number
      // gives an empty range at the end of the buffer.
      switch (Region) {
        case 0:
          to = s.a;
          break;
        case 4:
          from = s.a;
          to = s.a + s.b;
          break;
        case 1:
          from = s.a + s.b;
          to = from + s.c;
          break;
        case 3:
          from = s.a + s.b + s.c;
          to = from + s.d;
          break;
        default:
          from = to = s.Total();
          break;
      }
      break;
  }
  *Start = from / 4;
  *End = to / 4;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuReadFifo32(HWQ_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t* Value) {
  if (!HwqIsHandleValid(Handle, "belmu_i", __LINE__) || Value == nullptr)
    return HWQ_INVALID_PARAMETER;
  if (!InRange(Handle, Index)) return HWQ_INVALID_PARAMETER;
  const uint32_t id = BelmuId(Handle);
  if (VariantOf(id) == Variant::kA)
    return HwqReadMacRegister32(Handle, DirectOffset(Handle, Index), Value);
  // Only generation C keeps a share per port, so the others pass 0. The -1 below lets the index
  // choose the region.
  const uint32_t port = VariantOf(id) == Variant::kC ? _HwqBelmuGetPortNumber(Handle) : 0;
  return LineRead(Handle, Control(Handle, SizesOf(Handle), Index, port, -1), Index, Value);
}

HWQ_STATUS _HwqBelmuReadFifo32Ex(HWQ_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t Region,
                                 uint32_t* Value) {
  if (!HwqIsHandleValid(Handle, "belmu_i", __LINE__) || Value == nullptr)
    return HWQ_INVALID_PARAMETER;
  if (!InRange(Handle, Index)) return HWQ_INVALID_PARAMETER;
  const uint32_t id = BelmuId(Handle);
  // Generation D ignores Region, since its control word carries none.
  if (VariantOf(id) == Variant::kD)
    return LineRead(Handle, LineControl(4 * Index, 0, 0x3FFF0), Index, Value);
  if (VariantOf(id) != Variant::kC) return HWQ_NOT_IMPLEMENTED;
  // The caller's region replaces the choice by offset. Numbers above 4 are cut to two bits, so 5
  // acts as 1 and 6 as 2.
  const uint32_t control =
      GenerationCControl(SizesOf(Handle), 4 * Index, _HwqBelmuGetPortNumber(Handle),
                         static_cast<int>(Region > 4 ? (Region & 3) : Region));
  return LineRead(Handle, control, Index, Value);
}

HWQ_STATUS _HwqBelmuWriteFifo32(HWQ_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t Value) {
  if (!HwqIsHandleValid(Handle, "belmu_i", __LINE__)) return HWQ_INVALID_PARAMETER;
  if (!InRange(Handle, Index)) return HWQ_INVALID_PARAMETER;
  const uint32_t id = BelmuId(Handle);
  if (VariantOf(id) == Variant::kA) {
    if (id != BELMU_ID_G126)
      return HwqWriteMacRegister32(Handle, DirectOffset(Handle, Index), Value);
    // The G126 window writes whole lines: the other three words are read and written back.
    uint32_t line[4] = {};
    // Index 6 belongs to the line of words 4 to 7. Its own word is not read, as the new value
    // replaces it.
    const uint32_t first = Index & ~3u;
    for (uint32_t i = 0; i < 4; ++i) {
      if (first + i == Index) {
        line[i] = Value;
      } else {
        (void)HwqReadMacRegister32(Handle, DirectOffset(Handle, first + i), &line[i]);
      }
    }
    HWQ_STATUS status = HWQ_SUCCESS;
    // All four words go out in ascending order, and the first failed write ends the loop with its
    // status.
    for (uint32_t i = 0; i < 4 && status == HWQ_SUCCESS; ++i)
      status = HwqWriteMacRegister32(Handle, DirectOffset(Handle, first + i), line[i]);
    return status;
  }
  const uint32_t port = VariantOf(id) == Variant::kC ? BelmuHw(Handle)->bus.func : 0;
  return LineWrite(Handle, Control(Handle, SizesOf(Handle), Index, port, -1), Index, Value);
}

// The result is in bytes, although the queue range and the word index below count in words; both
// divide it by 4.
uint32_t _HwqBelmuGetPoolCount(HWQ_ADAPTER_HANDLE Handle) {
  const uint32_t id = BelmuId(Handle);
  const uint32_t tx = HwqGetTxQueueCount(Handle), rx = HwqGetRxQueueCount(Handle);
  if (id == BELMU_ID_G126) return (tx + rx) * 1024;
  if (id == BELMU_ID_G127) return (tx + rx) * 512;
  if (id >= BELMU_ID_G128) return tx * 384 + rx * 256;
  return 0;
}

HWQ_STATUS _HwqBelmuGetPoolQueueRange(HWQ_ADAPTER_HANDLE Handle, uint32_t Region, uint32_t* Start,
                                      uint32_t* End) {
  const uint32_t id = BelmuId(Handle);
  uint32_t per_queue = 0;
  if (id == BELMU_ID_G126) {
    per_queue = 64;
  } else if (id == BELMU_ID_G127) {
    per_queue = 32;
  } else if (id >= BELMU_ID_G128) {
    per_queue = 16;
  } else {
    return HWQ_NOT_IMPLEMENTED;
  }
  if (Start == nullptr || End == nullptr) return HWQ_INVALID_PARAMETER;
  // Each receive queue has 16 * per_queue bytes, the same share that _HwqBelmuGetPoolCount adds
  // for it. With 8 receive and 8 transmit queues on a G128, the receive part is 2048 bytes, so
  // region 0 is words 0 to 511 and the other region runs up to word 1279.
  const uint32_t receive_part = HwqGetRxQueueCount(Handle) * 16 * per_queue;
  *Start = Region == 0 ? 0 : receive_part / 4;
  *End = Region == 0 ? receive_part / 4 : _HwqBelmuGetPoolCount(Handle) / 4;
  return HWQ_SUCCESS;
}

// Reads one 32-bit word into Word and writes nothing but the page register. Index counts through
// the receive part first and then the transmit part.
HWQ_STATUS _HwqBelmuSetupPool(HWQ_ADAPTER_HANDLE Handle, uint32_t Index, void* Word) {
  const uint32_t id = BelmuId(Handle);
  if (id < BELMU_ID_G126) return HWQ_NOT_IMPLEMENTED;
  if (Word == nullptr || Index >= _HwqBelmuGetPoolCount(Handle) / 4) return HWQ_INVALID_PARAMETER;
  uint32_t start = 0, boundary = 0;
  (void)_HwqBelmuGetPoolQueueRange(Handle, 0, &start, &boundary);
  const bool receive = Index < boundary;
  uint32_t a = receive ? Index : Index - boundary;
  // From the G128 on, the ports share the memory in steps of 768 words, so the port's offset has
  // to be added before the page is worked out.
  if (id >= BELMU_ID_G128) a += 768 * _HwqBelmuGetPortNumber(Handle);
  const uint32_t page_register = receive ? 0x25FC : 0x35FC;
  const uint32_t window = receive ? 0x6000 : 0x7000;
  // The window shows 1024 words at a time. On port 2 of a G128, receive index 10 becomes 10 + 1536
  // = 1546: page 1, word 522, read at 0x6828.
  const uint32_t page = (a / 1024) & 3;
  // Only the two page bits change; the rest of the register is written back as read. The page
  // stays selected after the call.
  HWQ_STATUS status = HwqWriteMacRegister32(Handle, page_register,
                                            (BelmuReadReg(Handle, page_register) & ~3u) | page);
  if (status != HWQ_SUCCESS) return status;
  return HwqReadMacRegister32(Handle, window + 4 * (a % 1024), static_cast<uint32_t*>(Word));
}

}  // extern "C"
