// The values the driver publishes about the hardware ("HardwareInformation.*" and the device
// description).
#include <cstring>

#include "miniport.h"

// The registry writes come last, after the identification and the length check, so an early return
// publishes nothing.
ULONG PublishHardwareInformation(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  PHAL state = extension->Hal;
  V310_NAME_RECORD board = {}, chip = {};
  IdentifyBoard(extension, &board, &chip);
  if (HalFailed(state->Status) || board.Name == nullptr) return state->Status;
  // The same 175 is written into the DAC text below; the two must change together. The limit is
  // set even if the text's length then ends the function.
  state->MaxClockKhz[1] = 175000;
  // The DAC text's "xyz" (eight characters before its end) becomes the clock.
  WCHAR dac[32];
  const ULONG dac_chars = chip.SecondBytes / sizeof(WCHAR);
  // At most 32 characters fit the local array, and at least 9 keep the unsigned subtraction below
  // from wrapping.
  if (dac_chars > 32 || dac_chars < 9) return state->Status;
  std::memcpy(dac, chip.Second, chip.SecondBytes);
  const ULONG at = dac_chars - 8;  // counted from the terminating NUL
  // Three characters replace three, so the length stays chip.SecondBytes. With 20 characters, NUL
  // included, positions 12 to 14 change.
  dac[at] = '1', dac[at + 1] = '7', dac[at + 2] = '5';
  // "vM.N.BBB        ": major digit, then the version word's bits 15-12 and 11-0.
  WCHAR bios[17];
  const char kTemplate[] = "vM.N.BBB        ";
  for (ULONG i = 0; i < 17; ++i) bios[i] = static_cast<WCHAR>(kTemplate[i]);
  const ULONG version = state->BiosVersion;
  const ULONG major = (version >> 12) & 0xF, minor = version & 0xFFF;
  bios[1] = static_cast<WCHAR>('0' + major);
  bios[3] = static_cast<WCHAR>('0' + ((version >> 12) & 0xF));
  // The last three decimal digits of the low 12 bits: 0x07B is 123 and gives '1', '2', '3'.
  bios[5] = static_cast<WCHAR>('0' + minor / 100 % 10);
  bios[6] = static_cast<WCHAR>('0' + minor / 10 % 10);
  bios[7] = static_cast<WCHAR>('0' + minor % 10);
  // The low byte comes first: 0x4241 gives "AB". A zero byte keeps the template's space, since a
  // NUL here would end the string early.
  if (state->BiosBuild & 0xFF) bios[9] = static_cast<WCHAR>(state->BiosBuild & 0xFF);
  if ((state->BiosBuild >> 8) & 0xFF) bios[10] = static_cast<WCHAR>((state->BiosBuild >> 8) & 0xFF);
  const ULONG memory = state->MemorySize + state->SecondBankSize;
  RegistryWriteValue(extension, WSTR("Device Description"), board.Second, board.SecondBytes);
  RegistryWriteValue(extension, WSTR("HardwareInformation.ChipType"), chip.Name, chip.NameBytes);
  RegistryWriteValue(extension, WSTR("HardwareInformation.MemorySize"), &memory, 4);
  RegistryWriteValue(extension, WSTR("HardwareInformation.AdapterString"), board.Name,
                     board.NameBytes);
  RegistryWriteValue(extension, WSTR("HardwareInformation.DacType"), dac, chip.SecondBytes);
  RegistryWriteValue(extension, WSTR("HardwareInformation.BiosString"), bios, sizeof bios);
  return state->Status;
}
