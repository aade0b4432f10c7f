// Which board the miniport drives: its kind, class and family, and the names published for it.
#include "miniport.h"

namespace {

struct BiBoard {
  ULONG kind;
  const WCHAR* short_name;
  const WCHAR* long_name;
};

// Expands to two initialisers, the short name and the longer text built around it by literal
// concatenation, so one argument fills both name fields of a row.
#define BI_TEXT(s) WSTR(s), WSTR("Orvik ") WSTR(s) WSTR(" Server Video")

const BiBoard kBoards[] = {{12, BI_TEXT("V310 Integrated")}, {13, BI_TEXT("V310A Integrated")},
                           {14, BI_TEXT("V310 Blade")},      {15, BI_TEXT("V310A Blade")},
                           {16, BI_TEXT("V310 Dual")},       {17, BI_TEXT("V310A Dual")},
                           {19, BI_TEXT("V310 Remote")},     {20, BI_TEXT("V310A Remote")},
                           {28, BI_TEXT("V310A Compact")},   {31, BI_TEXT("V310A Rack")},
                           {33, BI_TEXT("V310A Panel")},     {35, BI_TEXT("V310A Twin")},
                           {41, BI_TEXT("V310A Twin Plus")}};

// IdentifyBoard picks these by position, so the order must not change.
const WCHAR* const kChipTexts[4] = {WSTR("V310A Panel Controller"), WSTR("V310 4MB"),
                                    WSTR("V310 8MB"), WSTR("V310 Integrated Controller")};

// The DAC text; its "xyz" is replaced by the clock when it is published.
WCHAR g_BiDacText[] = WSTR("Integrated, xyz MHz");

// Counts bytes with the terminator: "V310 4MB" has 8 characters and gives 18 with two-byte
// characters.
ULONG BiBytes(const WCHAR* text) {
  ULONG n = 0;
  while (text[n] != 0) ++n;
  return (n + 1) * sizeof(WCHAR);
}

// Text too long for the field is cut, keeping the last element for the terminator.
void BiSetChipText(PVIDEO_PRIV_DEVICE_EXTENSION extension, const char* text) {
  ULONG i = 0;
  for (; text[i] != 0 && i + 1 < sizeof extension->ChipText / sizeof(WCHAR); ++i)
    extension->ChipText[i] = static_cast<WCHAR>(text[i]);
  extension->ChipText[i] = 0;
}

}  // namespace

// The board's kind, class and family are stored even if a record pointer is null; only the names
// are then skipped.
ULONG IdentifyBoard(PVIDEO_PRIV_DEVICE_EXTENSION extension, V310_NAME_RECORD* board,
                    V310_NAME_RECORD* chip) {
  PHAL state = extension->Hal;
  if (HalFailed(state->Status)) return state->Status;
  if (!IsChipInClass(extension, 0x80 | 0x100)) return ChipRaise(state, HAL_BOARD_UNKNOWN);
  extension->BoardConfiguration = 32;
  state->BoardClass = 15;
  // Only bits 5-7 select the board: a BoardWord of 0x0947 gives 0x40.
  const ULONG word = state->BoardWord & 0xE0;
  if (extension->DeviceId == 0x0520 || extension->DeviceId == 0x0533) {
    state->BoardFamily = 11;
    state->BoardKind = word == 0x40 ? 16 : word == 0x60 ? 14 : word == 0x80 ? 19 : 12;
    BiSetChipText(extension, "V310P***");
  } else if (extension->DeviceId == 0x0521) {
    state->BoardFamily = 12;
    switch (word) {
      case 0x40:
        // The subsystem id separates boards that share the same word, here and in the next case.
        state->BoardKind = state->SubsystemId == 0xF806102B ? 28 : 17;
        break;
      case 0x60:
        state->BoardKind = state->SubsystemId == 0x4A60102B ? 31 : 15;
        break;
      case 0x80:
        state->BoardKind = 20;
        break;
      case 0xA0:
        // The one word whose boards leave class 15; the limit of 64 splits it into two kinds.
        if (state->PinsBoardKind < 64)
          state->BoardKind = 35, state->BoardClass = 18;
        else
          state->BoardKind = 41, state->BoardClass = 19;
        break;
      default:
        // Word 0xC0 is kind 33 only when bits 8-11 hold 9: 0x09C0 gives 33, 0x08C0 gives 13, as do
        // the remaining words.
        state->BoardKind = (word == 0xC0 && ((state->BoardWord >> 8) & 0xF) == 9) ? 33 : 13;
        break;
    }
    BiSetChipText(extension, "V310A***");
  } else {
    return state->Status;
  }
  const BiBoard* found = nullptr;
  // Every kind assigned above has a row. A new kind needs one too, or its names are silently not
  // published.
  for (const BiBoard& entry : kBoards)
    if (entry.kind == state->BoardKind) found = &entry;
  if (found == nullptr || board == nullptr || chip == nullptr) return state->Status;
  board->Name = found->short_name;
  board->NameBytes = BiBytes(found->short_name);
  board->Second = found->long_name;
  board->SecondBytes = BiBytes(found->long_name);
  // Kind 33 takes its text whatever the memory. Otherwise both banks are added, so two of 0x400000
  // select the 8 MB text, and a sum other than 4 or 8 MB falls to the last one.
  const ULONG memory = state->MemorySize + state->SecondBankSize;
  const WCHAR* chip_text = state->BoardKind == 33 ? kChipTexts[0]
                           : memory == 0x400000   ? kChipTexts[1]
                           : memory == 0x800000   ? kChipTexts[2]
                                                  : kChipTexts[3];
  chip->Name = chip_text;
  chip->NameBytes = BiBytes(chip_text);
  // The record points at the shared buffer, not a copy, so later changes to the text show through
  // it. The byte count holds while the replacement has three characters.
  chip->Second = g_BiDacText;
  chip->SecondBytes = BiBytes(g_BiDacText);
  return state->Status;
}
