// The video miniport's monitor information file: the section matched for the board, its
// conversion into mode records and the timing lookup, all within the file and the buffers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "edid.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static VIDEO_PRIV_DEVICE_EXTENSION* extension = new VIDEO_PRIV_DEVICE_EXTENSION;
  std::memset(extension, 0, sizeof *extension);
  extension->Hal = &extension->HalStorage;
  std::strcpy(extension->Hal->SerialText, "ORV0533SIM000001");
  extension->Settings.Value[34] = 1;  // take any section when none matches
  // Exact copies, so that a read past the file or a write past the buffers is caught.
  std::vector<UCHAR> file(data, data + size);
  const ULONG records = 4;
  std::vector<UCHAR> profile(PROFILE_RECORDS_AT + PROFILE_ENTRY_BYTES * records);
  for (ULONG head = 0; head < 2; ++head) {
    extension->Hal->Status = 0;
    if (ProfileMatch(extension, file.data(), static_cast<ULONG>(file.size()), head,
                     profile.data(), static_cast<ULONG>(profile.size())) != 0)
      continue;
    std::vector<UCHAR> modes(PROFILE_RECORDS_AT + sizeof(VIDEO_PRIV_MODE_RECORD) * records);
    ProfileToModes(profile.data(), static_cast<ULONG>(profile.size()), modes.data(), records);
    VIDEO_PRIV_MODE_RECORD r = {};
    r.Width = 1024, r.Height = 768, r.Depth = 32, r.Variant = 1;
    ProfileFindTiming(extension->Hal, modes.data(), records, &r);
  }
  return 0;
}
