/*
 * Turns one request packet into the reply packets the modelled controller sends back, and attaches
 * that controller's NMI and peer. Memory-data packets go to their own handler; other packets are
 * split into an IPMI header and data, executed by the controller and framed again as replies.
 * Framing faults carried in the answer are applied to the finished packet, so the controller's
 * execution never sees them. An empty result means silence. The controller is looked up afresh on
 * each call, and its absence is tolerated throughout.
 */
#include "chif_model_link.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "chif_channel.h"
#include "sim/hw/models/ipmi_peer_link.h"
#include "sim/hw/models/mgmt_controller.h"
#include "sim/machine/ini.h"
#include "sim/machine/machine.h"
#include "winplat/kernel_sim.h"

namespace chifstandin {

namespace {

// Low byte first; the packet must already reach at + 2 bytes, as nothing here grows it.
void ChifPutU16(std::vector<uint8_t>& packet, size_t at, uint16_t value) {
  packet[at] = static_cast<uint8_t>(value);
  packet[at + 1] = static_cast<uint8_t>(value >> 8);
}

std::vector<uint8_t> ChifReplyPacket(const chif::IpmiPacketHeader& request, uint16_t sequence,
                                     const sim::IpmiAnswer& answer) {
  std::vector<uint8_t> packet(chif::kIpmiReplyMinLength + answer.data.size());
  ChifPutU16(packet, 0, static_cast<uint16_t>(packet.size()));
  ChifPutU16(packet, 2, sequence);
  ChifPutU16(packet, 4, 0);
  ChifPutU16(packet, 6, 1);
  // The NetFn sits above the two LUN bits, so adding 4 raises it by one: 0x18 (NetFn 6, LUN 0)
  // becomes 0x1C (NetFn 7, LUN 0).
  packet[8] = static_cast<uint8_t>(request.netfn_lun + 4);  // the response NetFn, LUN kept
  packet[9] = request.command;
  packet[10] = answer.completion;
  std::copy(answer.data.begin(), answer.data.end(), packet.begin() + 11);
  return packet;
}

sim::MgmtController* ChifController() {
  sim::MgmtControllerModels* models = sim::FindMgmtControllerModels(sim::Machine::Current());
  return models ? models->First() : nullptr;
}

}  // namespace

ChifModelReplies ChifModelExchange(const uint8_t* request, size_t size) {
  ChifModelReplies replies;
  std::vector<std::vector<uint8_t>>& packets = replies.packets;
  // Tested before the controller lookup, so memory data is answered even when there is no
  // controller.
  if (IsMemoryDataPacket(request, size)) {
    packets.push_back(ChifMemoryDataReply(request, size));
    return replies;
  }
  sim::MgmtController* controller = ChifController();
  if (!controller || size < sizeof(chif::IpmiPacketHeader)) return replies;
  chif::IpmiPacketHeader header;
  std::memcpy(&header, request, sizeof header);
  std::vector<uint8_t> data(request + sizeof header, request + size);
  sim::IpmiAnswer answer = controller->Execute(header.netfn_lun >> 2, header.command, data);
  if (!answer.replied) return replies;
  // One delay covers the whole batch, stale replies included.
  replies.delay_ms = answer.delay_ms;
  for (unsigned i = 0; i < answer.framing.stale_replies; ++i) {
    // Sequence numbers run 1 to 64: any other one is stale.
    uint16_t stale = static_cast<uint16_t>((header.sequence + i) % 64 + 1);
    // With sequence 5, i = 0 gives 6, but i = 63 comes round to 5 and is moved on to 6. Stale
    // packets go in ahead of the real reply, so the caller meets them first.
    if (stale == header.sequence) stale = static_cast<uint16_t>(stale % 64 + 1);
    packets.push_back(ChifReplyPacket(header, stale, answer));
  }
  std::vector<uint8_t> reply = ChifReplyPacket(header, header.sequence, answer);
  if (answer.framing.length_field) ChifPutU16(reply, 0, *answer.framing.length_field);
  if (answer.framing.short_marker) ChifPutU16(reply, 4, chif::kIpmiShortReplyMarker);
  if (answer.framing.netfn_lun) reply[8] = *answer.framing.netfn_lun;
  if (answer.framing.command) reply[9] = *answer.framing.command;
  // Cut last, since bytes 8 and 9 may be gone afterwards, and the length field keeps its earlier
  // value. The inner min stops the subtraction wrapping: 20 bytes with 15 missing would leave 5,
  // raised to 8.
  if (answer.framing.missing_bytes)
    reply.resize(std::max<size_t>(
        8, reply.size() - std::min<size_t>(reply.size(), answer.framing.missing_bytes)));
  packets.push_back(std::move(reply));
  return replies;
}

void ChifConnectControllerNmi(bool connect) {
  sim::MgmtController* controller = ChifController();
  if (!controller) return;
  if (!connect) {
    controller->SetNmiSink({});
    return;
  }
  // The processor count is read when the NMI is raised, not when the sink is set.
  controller->SetNmiSink([] {
    winkernel::RaiseNmi(static_cast<int>(std::max<ULONG>(1, KeQueryActiveProcessorCount(nullptr))));
  });
}

// False means bad settings or a failed connection; having no controller or no section counts as
// success.
bool ChifConnectPeer(bool connect) {
  sim::MgmtController* controller = ChifController();
  if (!controller) return true;
  if (!connect) {
    controller->SetPeer(nullptr);
    return true;
  }
  const sim::IniSection* section = sim::Machine::Current().Description().Section("channel peer");
  if (!section) return true;
  const std::string port_text = section->Get("port", ""), sdr = section->Get("sdr", "strict");
  char* end = nullptr;
  const unsigned long port = std::strtoul(port_text.c_str(), &end, 10);
  // Empty text needs its own test because strtoul then stops at the terminator, just as it does
  // after a valid number; "80x" stops at the x.
  if (port_text.empty() || *end || port == 0 || port > 0xFFFF ||
      (sdr != "strict" && sdr != "whole-record")) {
    std::fprintf(stderr,
                 "chif: [channel peer] port = \"%s\", sdr = \"%s\": not a port and a mode\n",
                 port_text.c_str(), sdr.c_str());
    return false;
  }
  auto link = std::make_shared<sim::IpmiPeerLink>();
  link->SetSdrMode(sdr == "whole-record" ? sim::IpmiPeerLink::SdrMode::kWholeRecord
                                         : sim::IpmiPeerLink::SdrMode::kStrict);
  std::string error;
  const bool connected = link->Connect(static_cast<uint16_t>(port), &error);
  if (!connected) std::fprintf(stderr, "chif: peer on port %lu: %s\n", port, error.c_str());
  // Unconnected, the link answers nothing: the channel reads as a silent controller.
  controller->SetPeer(std::move(link));
  return connected;
}

}  // namespace chifstandin
