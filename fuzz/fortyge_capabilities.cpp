// The 40 GbE family's capability-list parser: a list of 32-byte elements from the firmware,
// parsed into the device or the function record, then the port count and the function's
// partition (the port enable reads fail here, as on a card whose admin queue is down, and count
// every port as enabled).
//
// Input: a list-type byte (bit 0: the device list), a PF number byte, an element count (2 bytes),
// then the elements.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dumra_api.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Input in(data, size);
  const uint16_t type = (in.U8() & 1) != 0 ? 0x000B : 0x000A;
  dumra_hw hw;
  std::memset(&hw, 0, sizeof(hw));
  hw.pf_id = in.U8() & 0x0F;
  const uint32_t wanted = in.U16();
  // Exactly the elements the input holds, in a buffer of their own size.
  const uint32_t count = std::min<uint32_t>(wanted, static_cast<uint32_t>(in.Remaining() / 32));
  std::vector<uint8_t> list(in.Rest(), in.Rest() + 32 * count);
  dumra_parse_capabilities(&hw, list.empty() ? nullptr : list.data(), count, type);
  const dumra_hw_capabilities& caps = type == 0x000B ? hw.dev_caps : hw.func_caps;
  fuzzsupport::Check(caps.state == 5 && !caps.fcoe);
  fuzzsupport::Check(hw.num_ports <= 4 && hw.partition_id >= 1);
  return 0;
}
