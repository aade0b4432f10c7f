// The video miniport's reading of a BIOS image: the board-parameter block found by its scan or
// through the pointer near the end, the PCI data structure's version and the build characters,
// and the found block parsed into a hardware-layer state.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "hal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact copy, so that a read past the image's end is caught.
  std::vector<UCHAR> image(data, data + size);
  const ULONG bytes = static_cast<ULONG>(size > 0x20000 ? 0x20000 : size);
  UCHAR pins[128];
  if (ScanRomForPins(image.data(), bytes, pins)) {
    static VIDEO_PRIV_HAL_STATE state;
    std::memset(&state, 0, sizeof state);
    std::memcpy(state.Pins, pins, sizeof state.Pins);
    ParsePins(&state);
    // The serial text always ends inside its field.
    if (std::memchr(state.SerialText, 0, sizeof state.SerialText) == nullptr) __builtin_trap();
    PinsBlockValid(pins, sizeof pins);
  }
  ULONG version = 0;
  RomVersion(image.data(), bytes, &version);
  RomBuildCharacters(image.data(), bytes);
  return 0;
}
