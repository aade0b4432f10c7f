// The monitor's reading of an IPMI reply packet from the controller's channel: the bytes received
// (up to the 512-byte reply buffer) for a request of sequence 5, command 0x2D and a reply buffer
// whose capacity the first byte gives.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "channel/ipmi_exchange.h"
#include "engine/health_engine_callbacks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const WORD capacity = data[0];
  std::vector<BYTE> reply(data + 1, data + size);
  if (reply.size() > 512) reply.resize(512);
  std::vector<BYTE> out(capacity + 1, 0xA5);
  WORD length = 0xFFFF;
  BYTE completion = 0;
  EngineIpmiRequest r = {0x04, 0x2D, nullptr, 0, out.data(), capacity, &length, &completion};
  if (DecodeIpmiReply(reply.data(), static_cast<DWORD>(reply.size()), 5, &r)) {
    if (length > capacity || length + 11u > reply.size()) __builtin_trap();
    if (out[capacity] != 0xA5) __builtin_trap();  // nothing past the caller's buffer
  }
  return 0;
}
