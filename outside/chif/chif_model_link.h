// The channel driver's way to the machine's management controller model (kept apart from the
// driver's own file, which sees only kernel headers).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace chifstandin {

// The reply packets one request packet brings, in delivery order (stale ones first), and how long
// after the request they arrive; none when the controller stays silent or the machine has none.
struct ChifModelReplies {
  std::vector<std::vector<uint8_t>> packets;
  uint32_t delay_ms = 0;
};
ChifModelReplies ChifModelExchange(const uint8_t* request, size_t size);

// The memory-data channel: packets whose u16 at offset 4 is the memory-data kind, and the reply
// the controller side gives one (the same length field and sequence, status at offset 8).
bool IsMemoryDataPacket(const uint8_t* packet, size_t size);
std::vector<uint8_t> ChifMemoryDataReply(const uint8_t* request, size_t size);

// While the driver is loaded, the controller's NMI (chassis control 4) reaches the kernel's NMI
// callbacks on every processor.
void ChifConnectControllerNmi(bool connect);

// Peer mode, from the machine's description:
//   [channel peer]
//   port = 40123              an independent controller's system interface (VM codec) on
//                             127.0.0.1; the standard commands go there (MgmtController::SetPeer)
//   sdr = strict | whole-record   how Get SDR reads above 32 bytes are passed (default strict)
// Connected at the driver's load, let go at its unload. A peer that does not answer reads as a
// silent controller. False (with a line on standard error) when the section is malformed or the
// peer cannot be reached.
bool ChifConnectPeer(bool connect);

}  // namespace chifstandin
