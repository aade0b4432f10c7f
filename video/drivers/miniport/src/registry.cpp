// Registry values of the adapter's key through the port driver, and the board configuration id
// (D00 to D98) under which an adapter's configuration-scope settings live.
#include <cstring>

#include "miniport.h"

namespace {

// Reads and writes values of the adapter's registry key and finds the name that stands for a
// board's configuration. A read goes through the port driver, which calls RgCopy with the value's
// data; this record carries the destination in and the copied length out. EstablishConfigurationId
// uses both directions to search the names on the first adapter's key and claim a free one.
struct RgRead {
  PVOID out;
  ULONG length;
  ULONG read;
};

VP_STATUS RgCopy(PVOID, PVOID context, PWSTR, PVOID data, ULONG length) {
  RgRead* read = static_cast<RgRead*>(context);
  // The shorter length wins, so a longer value is cut to the buffer: 200 stored bytes read into
  // 128 report 128.
  read->read = length < read->length ? length : read->length;
  if (read->read != 0) std::memcpy(read->out, data, read->read);
  return NO_ERROR;
}

}  // namespace

BOOLEAN RegistryReadValue(PVIDEO_PRIV_DEVICE_EXTENSION extension, const WCHAR* name, PVOID out,
                          ULONG length, ULONG* read) {
  RgRead context = {out, length, 0};
  const VP_STATUS status =
      VideoPortGetRegistryParameters(extension, const_cast<PWSTR>(name), FALSE, RgCopy, &context);
  // The length is passed back on failure too; it stays 0 if the callback never ran.
  if (read) *read = context.read;
  return status == NO_ERROR;
}

BOOLEAN RegistryWriteValue(PVIDEO_PRIV_DEVICE_EXTENSION extension, const WCHAR* name,
                           const void* data, ULONG length) {
  return VideoPortSetRegistryParameters(extension, const_cast<PWSTR>(name), const_cast<void*>(data),
                                        length) == NO_ERROR;
}

BOOLEAN EstablishConfigurationId(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  PHAL state = extension->Hal;
  PVIDEO_PRIV_DEVICE_EXTENSION primary =
      g_V310.FirstExtension != nullptr ? g_V310.FirstExtension : extension;
  // Three words identify the board: vendor and device, the board word, and its place on the bus.
  // The slot number holds the device in its low five bits and the function in the next three, so
  // bus 1 with slot number 0x22 packs to 0x01020100.
  const ULONG value[3] = {
      static_cast<ULONG>(extension->VendorId) << 16 | extension->DeviceId, state->BoardWord,
      (extension->BusNumber & 0xFF) << 24 | (extension->SlotNumber & 0x1F) << 16 |
          ((extension->SlotNumber >> 5) & 7) << 8};
  WCHAR name[4] = {'D', '0', '0', 0};
  BOOLEAN taken = FALSE;
  for (ULONG i = 0; i < 99; ++i) {
    name[1] = static_cast<WCHAR>('0' + i / 10);
    name[2] = static_cast<WCHAR>('0' + i % 10);
    UCHAR stored[128];
    ULONG read = 0;
    if (RegistryReadValue(primary, name, stored, sizeof stored, &read)) {
      // Only the first 12 bytes are compared. A shorter value cannot match and counts as another
      // board's, so the search moves on to the next name.
      if (read >= sizeof value && std::memcmp(stored, value, sizeof value) == 0) {
        taken = TRUE;
        break;
      }
      if (i == 98) taken = TRUE;  // every name holds another board: the last one is taken
      continue;
    }
    // A name that cannot be read is taken as free and claimed for this board. The search ends here
    // even if the write fails, and the id is then zeroed below.
    taken = RegistryWriteValue(primary, name, value, sizeof value);
    break;
  }
  if (taken)
    std::memcpy(state->ConfigurationId, name, sizeof name);
  else
    std::memset(state->ConfigurationId, 0, sizeof state->ConfigurationId);
  return taken;
}
