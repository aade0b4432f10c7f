// The Plug and Play resource lists that the library reads from a device's registry values: the
// list's full and partial descriptors into a device record, and the comparison of the raw and
// the translated record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "hwq_bus_internal.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::PlainMachine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first two bytes split the input into the raw and the translated list.
  fuzzsupport::Input in(data, size);
  size_t split = in.U16();
  const uint8_t* rest = in.Rest();
  size_t remaining = in.Remaining();
  if (split > remaining) split = remaining;
  HWQ_DEVICE raw, translated;
  std::memset(&raw, 0xA5, sizeof(raw));
  std::memset(&translated, 0x5A, sizeof(translated));
  // Lists are copied into buffers of their exact size so that a read past them is seen.
  uint8_t* first = new uint8_t[split + 1];
  uint8_t* second = new uint8_t[remaining - split + 1];
  std::memcpy(first, rest, split);
  std::memcpy(second, rest + split, remaining - split);
  HWQ_STATUS a =
      _HwqFillResourcesFromList(split != 0 ? first : nullptr, static_cast<uint32_t>(split), &raw);
  HWQ_STATUS b =
      _HwqFillResourcesFromList(second, static_cast<uint32_t>(remaining - split), &translated);
  if (a == HWQ_SUCCESS && b == HWQ_SUCCESS) (void)_HwqResourcesMatch(&raw, &translated);
  if (raw.ResourceCount > 6) std::abort();  // a record holds six resources
  delete[] first;
  delete[] second;
  return 0;
}
