// Raw access to the MAC's on-chip memories through their windows: the receive and transmit
// packet buffers (one linear word space, receive first) and the descriptor caches, and the chip
// identification decoded from its fuse registers.
#include "tarvo_diag.h"

namespace {

uint32_t TarvoFifoBytes(HWQ_ADAPTER_HANDLE handle) {
  const HWQ_TARVO_CONTEXT* context = TarvoContext(handle);
  return context->RxFifoSize + context->TxFifoSize;
}

// The data register and line address of a packet-buffer word; false past the memory.
bool TarvoFifoWindow(HWQ_ADAPTER_HANDLE handle, uint32_t word, uint32_t rx_width,
                     uint32_t tx_width, uint32_t* control, uint32_t* data, uint32_t* line) {
  const HWQ_TARVO_CONTEXT* context = TarvoContext(handle);
  // Checked before multiplying: a large word index would wrap to a small byte address.
  if (word >= TarvoFifoBytes(handle) / 4) return false;
  uint32_t b = word * 4;
  const bool receive = b < context->RxFifoSize;
  if (receive) {
    *control = 0x3600;
    *data = 0x3610 + b % rx_width;
  } else {
    // Transmit addresses count from the start of their own memory, so the receive size is taken
    // off first.
    b -= context->RxFifoSize;
    *control = 0xC600;
    *data = 0xC610 + b % tx_width;
  }
  *line = b & 0x7FFF0;
  if (!receive && handle->MacType == HWQ_TARVO_T102) *line *= 2;
  return true;
}

// words is the size of the whole cache and per_entry the number of words in one of its entries.
struct TarvoCacheKind {
  uint32_t words, per_entry;
};
TarvoCacheKind TarvoCacheKindOf(uint32_t kind) {
  // Indexed by kind. Kinds without a cache have 0 words, which makes every index out of range, and
  // a per_entry of 1, so that a division by it stays defined.
  static constexpr TarvoCacheKind kKinds[] = {{0, 1},   {540, 4},  {336, 7}, {128, 4},
                                              {2304, 9}, {32, 4},  {256, 4}, {2560, 5},
                                              {128, 4}, {0, 1},    {1024, 8}, {256, 8}};
  return kind < sizeof kKinds / sizeof kKinds[0] ? kKinds[kind] : TarvoCacheKind{0, 1};
}

// Takes width bits starting at bit first and reverses their order within that width. The mask is
// built in 64 bits, so a width of 32 would not overflow the shift; the widest field used here is
// 26.
uint32_t TarvoReverse(uint64_t value, uint32_t first, uint32_t width) {
  return HwqReverseBits(static_cast<uint32_t>((value >> first) & ((uint64_t{1} << width) - 1)),
                        width);
}

}  // namespace

extern "C" {

// RxWidth and TxWidth are the byte spans of the data registers and must not be zero, as the window
// takes a remainder by them.
HWQ_STATUS _HwqTarvoReadPacketBuffer32(HWQ_ADAPTER_HANDLE Handle, uint32_t Word, uint32_t RxWidth,
                                       uint32_t TxWidth, uint32_t* Value) {
  if (!_HwqTarvoIsValid(Handle) || Value == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t control = 0, data = 0, line = 0;
  if (!TarvoFifoWindow(Handle, Word, RxWidth, TxWidth, &control, &data, &line))
    return HWQ_INVALID_PARAMETER;
  // The read bit copies the line into the data registers, so it must be written before the data
  // register is read.
  TarvoDiagWrite(Handle, control, line | 0x40000000);
  *Value = TarvoDiagRead(Handle, data);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoWritePacketBuffer32(HWQ_ADAPTER_HANDLE Handle, uint32_t Word, uint32_t RxWidth,
                                        uint32_t TxWidth, uint32_t Value) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_PARAMETER;
  uint32_t control = 0, data = 0, line = 0;
  if (!TarvoFifoWindow(Handle, Word, RxWidth, TxWidth, &control, &data, &line))
    return HWQ_INVALID_PARAMETER;
  // The line is selected first without a command bit, then the word is placed in its data
  // register, and the last write, with bit 31, commits it to the memory.
  TarvoDiagWrite(Handle, control, line);
  TarvoDiagWrite(Handle, data, Value);
  TarvoDiagWrite(Handle, control, line | 0x80000000);
  return HWQ_SUCCESS;
}

// Once handle and pointer have passed the check, a failed read stores 0 in *Value, so the caller
// does not see an old value. The window is 32 bytes for receive and 16 for transmit.
HWQ_STATUS _HwqTarvoReadFifo32(HWQ_ADAPTER_HANDLE Handle, uint32_t Word, uint32_t* Value) {
  if (!_HwqTarvoIsValid(Handle) || Value == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t read = 0;
  const HWQ_STATUS status = _HwqTarvoReadPacketBuffer32(Handle, Word, 32, 16, &read);
  *Value = status == HWQ_SUCCESS ? read : 0;
  return status;
}
// Differs from the function above in the receive window, which is 16 bytes on this MAC.
HWQ_STATUS _HwqTarvoT101ReadFifo32(HWQ_ADAPTER_HANDLE Handle, uint32_t Word, uint32_t* Value) {
  if (!_HwqTarvoIsValid(Handle) || Value == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t read = 0;
  const HWQ_STATUS status = _HwqTarvoReadPacketBuffer32(Handle, Word, 16, 16, &read);
  *Value = status == HWQ_SUCCESS ? read : 0;
  return status;
}
HWQ_STATUS _HwqTarvoWriteFifo32(HWQ_ADAPTER_HANDLE Handle, uint32_t Word, uint32_t Value) {
  return _HwqTarvoWritePacketBuffer32(Handle, Word, 32, 16, Value);
}
HWQ_STATUS _HwqTarvoT101WriteFifo32(HWQ_ADAPTER_HANDLE Handle, uint32_t Word, uint32_t Value) {
  return _HwqTarvoWritePacketBuffer32(Handle, Word, 16, 16, Value);
}

uint32_t _HwqTarvoGetFifoSize(HWQ_ADAPTER_HANDLE Handle) {
  return _HwqTarvoIsValid(Handle) ? TarvoFifoBytes(Handle) : 0;
}

// Limits are in words, with End one past the last. A receive buffer of 0x80000 bytes gives 0 to
// 0x20000 for kind 0. Other kinds get the transmit part, except 3 and 4, which leave both outputs
// untouched.
HWQ_STATUS _HwqTarvoGetFifoRegion(HWQ_ADAPTER_HANDLE Handle, uint32_t Kind, uint32_t* Start,
                                  uint32_t* End) {
  if (!_HwqTarvoIsValid(Handle) || Start == nullptr || End == nullptr)
    return HWQ_INVALID_PARAMETER;
  if (Kind == 3 || Kind == 4) return HWQ_NOT_IMPLEMENTED;
  const uint32_t rx = TarvoContext(Handle)->RxFifoSize;
  *Start = Kind == 0 ? 0 : rx / 4;
  *End = Kind == 0 ? rx / 4 : TarvoFifoBytes(Handle) / 4;
  return HWQ_SUCCESS;
}

uint32_t _HwqTarvoGetDescriptorCacheSize(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqTarvoIsValid(Handle)) return 0;
  const HWQ_TARVO_CONTEXT* context = TarvoContext(Handle);
  return context->RxDescriptorCacheSize + context->TxDescriptorCacheSize;
}

// Region 0 is the receive cache and other values the transmit cache, which follows it directly in
// the same word numbering.
HWQ_STATUS _HwqTarvoGetDescriptorCacheRegion(HWQ_ADAPTER_HANDLE Handle, uint32_t Region,
                                             uint32_t* Start, uint32_t* End) {
  if (!_HwqTarvoIsValid(Handle) || Start == nullptr || End == nullptr)
    return HWQ_INVALID_PARAMETER;
  const uint32_t rx = TarvoContext(Handle)->RxDescriptorCacheSize;
  *Start = Region == 0 ? 0 : rx / 4;
  *End = Region == 0 ? rx / 4 : _HwqTarvoGetDescriptorCacheSize(Handle) / 4;
  return HWQ_SUCCESS;
}

uint32_t _HwqTarvoSelectDescriptorCacheWord(HWQ_ADAPTER_HANDLE Handle, uint32_t Index,
                                            uint32_t Kind) {
  const TarvoCacheKind k = TarvoCacheKindOf(Kind);
  // An unknown kind has 0 words and ends here as well. The 0 returned looks the same as a stored
  // zero, so callers must check the range themselves if the difference matters.
  if (Index >= k.words) return 0;
  TarvoDiagWrite(Handle, 0x2F30, (Index / k.per_entry) | (Index % k.per_entry) << 9 | Kind << 9);
  // No completion bit is polled here, so this fixed delay is the whole wait before the data is
  // read.
  HwqDelayMicroseconds(10);
  return TarvoDiagRead(Handle, 0x2F34);
}

HWQ_STATUS _HwqTarvoReadDescriptorCache32(HWQ_ADAPTER_HANDLE Handle, uint32_t Word,
                                          uint32_t* Value) {
  if (!_HwqTarvoIsValid(Handle) || Value == nullptr) return HWQ_INVALID_PARAMETER;
  if (Word >= _HwqTarvoGetDescriptorCacheSize(Handle) / 4) return HWQ_INVALID_PARAMETER;
  if (Word < TarvoCacheKindOf(1).words) {
    *Value = _HwqTarvoSelectDescriptorCacheWord(Handle, Word, 1);
    return HWQ_SUCCESS;
  }
  // The receive branch covers the 540 words of kind 1, so RxDescriptorCacheSize has to be 2160
  // bytes for the transmit numbering to start at 0 here.
  const uint32_t w = Word - TarvoContext(Handle)->RxDescriptorCacheSize / 4;
  TarvoDiagWrite(Handle, 0x82CC, w / 4);
  // Bit 31 going to 1 signals that the four words are ready. If it does not come within 100 polls,
  // the data register is read anyway and success is returned.
  for (uint32_t poll = 0; poll < 100; ++poll) {
    HwqDelayMicroseconds(1);
    if (TarvoDiagRead(Handle, 0x82CC) & 0x80000000) break;
  }
  *Value = TarvoDiagRead(Handle, 0x82B0 + 4 * (w % 4));
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoT101ReadDescriptorCache32(HWQ_ADAPTER_HANDLE Handle, uint32_t Word,
                                              uint32_t* Value) {
  if (!_HwqTarvoIsValid(Handle) || Value == nullptr) return HWQ_INVALID_PARAMETER;
  if (Word >= _HwqTarvoGetDescriptorCacheSize(Handle) / 4) return HWQ_INVALID_PARAMETER;
  const uint32_t rx_words = TarvoContext(Handle)->RxDescriptorCacheSize / 4;
  const bool receive = Word < rx_words;
  const uint32_t w = receive ? Word : Word - rx_words;
  const uint32_t control = receive ? 0x2F08 : 0x7F08;
  // The mask clears the old line number, bits 11-22 for receive and 11-21 for transmit, and keeps
  // the other control bits.
  const uint32_t keep = receive ? 0xFF8007FF : 0xFFC007FF;
  TarvoDiagWrite(Handle, control,
                 (TarvoDiagRead(Handle, control) & keep) | (w / 4) << 11 | 0x800000);
  for (uint32_t poll = 0; poll < 10; ++poll) {
    // Here the start bit going back to 0 means done, the reverse of the ready bit polled in
    // _HwqTarvoReadDescriptorCache32.
    if (!(TarvoDiagRead(Handle, control) & 0x800000)) break;
    HwqDelayMicroseconds(10);
  }
  *Value = TarvoDiagRead(Handle, (receive ? 0x2F10 : 0x7F10) + 4 * (w % 4));
  return HWQ_SUCCESS;
}

// The two flags and Valid are only ever set to 1 here, so the caller must pass a zeroed record or
// old values remain.
HWQ_STATUS _HwqTarvoReadChipIdentification(HWQ_ADAPTER_HANDLE Handle,
                                           HWQ_CHIP_IDENTIFICATION* Id) {
  if (!_HwqTarvoIsValid(Handle) || Id == nullptr) return HWQ_INVALID_PARAMETER;
  const bool t101 = Handle->MacType == HWQ_TARVO_T101;
  const uint32_t low = TarvoDiagRead(Handle, t101 ? 0x16004 : 0x1603C);
  const uint32_t high = TarvoDiagRead(Handle, t101 ? 0x16008 : 0x16040);
  const uint64_t v = uint64_t{high} << 32 | low;
  // Fuses that read as zero carry no identification, and the record is left untouched.
  if (v == 0) return HWQ_NOT_IMPLEMENTED;
  Id->FuseValue = v;
  Id->Field0 = static_cast<uint8_t>(TarvoReverse(v, 0, 2));
  Id->Field1 = static_cast<uint8_t>(TarvoReverse(v, 2, 4));
  Id->Field2 = static_cast<uint8_t>(TarvoReverse(v, 6, 6));
  if (t101) {
    Id->Field3 = static_cast<uint16_t>(TarvoReverse(v, 12, 10));
    // Fourteen bits are reversed as one number and then split: the lower four go to Field4Low and
    // the upper ten to Field4.
    const uint32_t e = TarvoReverse(v, 22, 14);
    Id->Field4 = e >> 4;
    Id->Field4Low = static_cast<uint8_t>(e & 0xF);
    // Each seven-bit group holds a six-bit value and a flag. Reversal moves its lowest fuse bit to
    // bit 6, so the flags come from fuse bits 36 and 43.
    const uint32_t f = TarvoReverse(v, 36, 7), g = TarvoReverse(v, 43, 7);
    Id->Field5 = static_cast<uint8_t>(f & 0x3F);
    if (f & 0x40) Id->Field5Flag = 1;
    Id->Field6 = static_cast<uint8_t>(g & 0x3F);
    if (g & 0x40) Id->Field6Flag = 1;
    Id->Bit50 = static_cast<uint8_t>(v >> 50 & 1);
  } else {
    Id->Field3 = static_cast<uint16_t>(TarvoReverse(v, 26, 5));
    Id->Field4 = TarvoReverse(v, 31, 26);
    // On T102 the flags are separate bits just below their fields, 12 below 13-18 and 19 below
    // 20-25, and are tested directly.
    Id->Field5 = static_cast<uint8_t>(TarvoReverse(v, 13, 6));
    if (v >> 12 & 1) Id->Field5Flag = 1;
    Id->Field6 = static_cast<uint8_t>(TarvoReverse(v, 20, 6));
    if (v >> 19 & 1) Id->Field6Flag = 1;
    Id->Bit50 = static_cast<uint8_t>(v >> 63 & 1);
  }
  // Field1 must lie in 6-12 for the identification to count. Otherwise the decoded fields remain
  // in the record but Valid is not set, so callers should go by Valid or the status.
  if (Id->Field1 < 6 || Id->Field1 > 12) return HWQ_NOT_IMPLEMENTED;
  Id->Valid = 1;
  return HWQ_SUCCESS;
}

}  // extern "C"
