// The board parameters of a PINS block turned into the hardware layer's fields, and the built-in
// block the chip defaults are parsed from.
#include <cstring>

#include "hal.h"

// ParsePins reads no further than byte 59, so these 64 bytes are enough for a full parse.
const UCHAR kBuiltInPins[64] = {
    0x2E, 0x41, 0x40, 0xFF, 0x00, 0x03, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0x96, 0x96, 0x96, 0x72, 0x3E, 0xFF, 0xFF, 0x3E, 0x3E, 0x3E, 0x3E, 0x3E,
    0xA1, 0x4C, 0x24, 0x04, 0x10, 0xEE, 0x04, 0x00, 0x88, 0x00, 0x08, 0xFF, 0x54, 0x43, 0xFF, 0x00};

ULONG PinsClockKhz(UCHAR value) {
  // The byte counts MHz above 100: 0x96 is 150 and gives 250000 kHz. 0xFF means not set and gives
  // 230000.
  return value == 0xFF ? 230000 : (value + 100u) * 1000;
}

// Only fills the raw block and reads the BIOS version; the derived fields change when ParsePins
// runs afterwards.
ULONG LoadPins(PHAL state, ULONG* version, ULONG* build) {
  std::memcpy(state->Pins, kBuiltInPins, sizeof kBuiltInPins);
  return ReadBiosVersion(state, version, build);
}

ULONG BusConfigCode(PHAL state, ULONG* code) {
  if (code == nullptr) return ChipRaise(state, HAL_NO_RESULT_RECORD);
  *code = 0x80;
  const USHORT device = state->DeviceId;
  // ParsePins must have stored the board word before this, since the choice below depends on it.
  const ULONG board = state->BoardWord;
  const ULONG high = (board >> 8) & 0xFF;
  // Only these device and board combinations consult the chip; the others keep 0x80.
  if (((device == 0x0521 || device == 0x1001) && (board & 0xE0) != 0xA0) ||
      (device == 0x0525 && high != 0x05 && high != 0xEB)) {
    ULONG value = 0;
    // The low three bits select the code: 0 gives 0x80, 1 gives 0xA0, 2 and 3 give 0xC0, 4 to 7
    // give 0xE0.
    ChipReadConfig32(state, 0xF4, &value);
    switch (value & 7) {
      case 0:
        *code = 0x80;
        break;
      case 1:
        *code = 0xA0;
        break;
      case 2:
      case 3:
        *code = 0xC0;
        break;
      default:
        *code = 0xE0;
        break;
    }
  }
  return state->Status;
}

ULONG ParsePins(PHAL state) {
  const UCHAR* p = state->Pins;
  state->PinsByte3 = p[3] & 0x1F;
  std::memcpy(&state->PinsWord6, p + 6, 4);
  state->BoardWord = p[10] | static_cast<ULONG>(p[11]) << 8;
  // Byte 35 goes to bits 20 to 27, the high nibble of byte 34 to bits 16 to 19 and its low nibble
  // to bits 0 to 3. Bytes 0x3E and 0x72 give 0x0723000E.
  state->PinsWord34 =
      static_cast<ULONG>(p[35]) << 20 | static_cast<ULONG>(p[34] & 0xF0) << 12 | (p[34] & 0x0F);
  state->MaxClockKhz[0] = state->MaxClockKhz[1] = PinsClockKhz(p[36]);
  // An unset entry takes the board's maximum clock, not the 230000 that PinsClockKhz would give,
  // so the maximum must be set first.
  for (ULONG i = 0; i < 4; ++i)
    state->MaxPixelClock[i] = p[37 + i] == 0xFF ? state->MaxClockKhz[0] : PinsClockKhz(p[37 + i]);
  ULONG option;
  std::memcpy(&option, p + 48, 4);
  state->OptionValue = option == 0xFFFFFFFF ? 0x01250A21 : option;
  state->ReferenceKhz = (p[52] & 0x20) ? 14318 : 27000;
  state->PinsByte53 = p[53];
  state->PinsByte54 = p[54];
  static const ULONG kSizes[4] = {0x200000, 0x400000, 0x800000, 0x1000000};
  // The top two bits of byte 55 pick the size: 0x40 selects entry 1, 4 MB.
  state->MemorySize = kSizes[p[55] >> 6];
  // Bits 3 to 5 move to bits 16 to 18 and bits 0 to 2 stay. An unset byte gives the same word as
  // 0x12 would, 0x20002.
  state->PinsByte55Word = p[55] == 0xFF ? 0x20002 : ((p[55] & 0x38u) << 13) + (p[55] & 7u);
  state->MemoryTiming = static_cast<ULONG>(p[57] & 0xF0) << 21 |
                        static_cast<ULONG>(p[57] & 3) << 22 |
                        static_cast<ULONG>(p[56] & 0xF0) << 1 | (p[56] & 0x0F);
  state->PinsByte58Shifted = static_cast<ULONG>(p[58]) << 12;
  state->PinsBoardKind = p[59];
  // Only the first character decides whether a serial number is present. Sixteen bytes are copied
  // and terminated here, while the substitute text needs 25 with its terminator.
  if (p[12] >= 0x20 && p[12] <= 0x80) {
    std::memcpy(state->SerialText, p + 12, 16);
    state->SerialText[16] = 0;
  } else {
    std::memcpy(state->SerialText, "*** NO SERIAL NUMBER ***", 25);
  }
  ULONG code = 0;
  BusConfigCode(state, &code);
  // The code is merged with OR, so the other state bits survive.
  state->StateBits |= code;
  return state->Status;
}
