/*
 * Hands one IPMI request packet to the current machine's first management controller model and
 * frames its answer as reply packets. A single builder lays out stale and real replies alike, and
 * the framing faults asked for in the answer are then applied to the real reply, which goes out
 * last.
 */
#include "chif_model_link.h"

#include <algorithm>
#include <cstring>

#include "chif_channel.h"
#include "sim/hw/models/mgmt_controller.h"
#include "sim/machine/machine.h"

namespace chifstandin {

namespace {

void ChifPutU16(std::vector<uint8_t>& packet, size_t at, uint16_t value) {
  packet[at] = static_cast<uint8_t>(value);
  packet[at + 1] = static_cast<uint8_t>(value >> 8);
}

std::vector<uint8_t> ChifReplyPacket(const chif::IpmiPacketHeader& request, uint16_t sequence,
                                     const sim::IpmiAnswer& answer) {
  // Answer data lands at byte 11, so kIpmiReplyMinLength must be at least 11 for the copy below to
  // fit.
  std::vector<uint8_t> packet(chif::kIpmiReplyMinLength + answer.data.size());
  ChifPutU16(packet, 0, static_cast<uint16_t>(packet.size()));
  ChifPutU16(packet, 2, sequence);
  ChifPutU16(packet, 4, 0);
  ChifPutU16(packet, 6, 1);
  // NetFn sits above the two LUN bits, so adding 4 raises it by one: 0x18 (NetFn 6) becomes 0x1C
  // (NetFn 7).
  packet[8] = static_cast<uint8_t>(request.netfn_lun + 4);  // the response NetFn, LUN kept
  packet[9] = request.command;
  packet[10] = answer.completion;
  std::copy(answer.data.begin(), answer.data.end(), packet.begin() + 11);
  return packet;
}

}  // namespace

std::vector<std::vector<uint8_t>> ChifModelExchange(const uint8_t* request, size_t size) {
  std::vector<std::vector<uint8_t>> packets;
  sim::MgmtControllerModels* models = sim::FindMgmtControllerModels(sim::Machine::Current());
  sim::MgmtController* controller = models ? models->First() : nullptr;
  if (!controller || size < sizeof(chif::IpmiPacketHeader)) return packets;
  chif::IpmiPacketHeader header;
  std::memcpy(&header, request, sizeof header);
  std::vector<uint8_t> data(request + sizeof header, request + size);
  sim::IpmiAnswer answer = controller->Execute(header.netfn_lun >> 2, header.command, data);
  if (!answer.replied) return packets;
  for (unsigned i = 0; i < answer.framing.stale_replies; ++i) {
    // Sequence numbers run 1 to 64: any other one is stale.
    uint16_t stale = static_cast<uint16_t>((header.sequence + i) % 64 + 1);
    // For sequence 5 and i = 63 the formula gives 5 again, so it steps on to 6.
    if (stale == header.sequence) stale = static_cast<uint16_t>(stale % 64 + 1);
    packets.push_back(ChifReplyPacket(header, stale, answer));
  }
  std::vector<uint8_t> reply = ChifReplyPacket(header, header.sequence, answer);
  if (answer.framing.length_field) ChifPutU16(reply, 0, *answer.framing.length_field);
  if (answer.framing.short_marker) ChifPutU16(reply, 4, chif::kIpmiShortReplyMarker);
  // Cutting comes after the length field is set, so that field still tells the uncut size; at
  // least 8 bytes remain.
  if (answer.framing.missing_bytes)
    reply.resize(std::max<size_t>(8, reply.size() - std::min<size_t>(reply.size(), answer.framing.missing_bytes)));
  packets.push_back(std::move(reply));
  return packets;
}

}  // namespace chifstandin
