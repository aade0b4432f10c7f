// What the 10 GbE server NIC's transmit side does to a packet on the way out when its advanced
// descriptors ask for it: the IPv4 header checksum, the TCP or UDP checksum, and segmentation of a
// TCP packet into frames of the maximum segment size.
#include <algorithm>
#include <cstring>

#include "sim/hw/models/tenge_server_dma.h"

namespace sim {

namespace {

// Turns one packet into the frames that leave the NIC. A packet that does not qualify for
// segmentation comes back as a single frame, with the requested checksums filled in. Otherwise
// each frame gets a copy of the headers and a slice of the payload, then its own sequence number,
// flags and lengths, and last its checksums, because they cover the fields changed before. The
// helpers work on big-endian fields at byte offsets and leave bounds to their callers.
uint16_t TgBe16(const std::vector<uint8_t>& p, size_t at) {
  return static_cast<uint16_t>(p[at] << 8 | p[at + 1]);
}
void TgPutBe16(std::vector<uint8_t>& p, size_t at, uint32_t v) {
  p[at] = static_cast<uint8_t>(v >> 8);
  p[at + 1] = static_cast<uint8_t>(v);
}
uint32_t TgBe32(const std::vector<uint8_t>& p, size_t at) {
  return uint32_t{TgBe16(p, at)} << 16 | TgBe16(p, at + 2);
}

// The ones'-complement sum of bytes [from, to), added to `sum`.
uint32_t TgSum(const std::vector<uint8_t>& p, size_t from, size_t to, uint32_t sum = 0) {
  for (size_t i = from; i + 1 < to; i += 2) sum += TgBe16(p, i);
  // An odd last byte counts as the high half of a word: 12 34 56 sums to 0x1234 + 0x5600 = 0x6834.
  if ((to - from) & 1) sum += uint32_t{p[to - 1]} << 8;
  return sum;
}
// Adds the carries back until 16 bits remain, then inverts: 0x1FFFF becomes 0x10000, then 1, and
// the result is 0xFFFE.
uint16_t TgFold(uint32_t sum) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

void TgIpChecksum(std::vector<uint8_t>& p, size_t ip, size_t ip_len) {
  if (ip + ip_len > p.size() || ip_len < 20) return;
  // The field lies inside the summed range, so it must be zero first.
  TgPutBe16(p, ip + 10, 0);
  TgPutBe16(p, ip + 10, TgFold(TgSum(p, ip, ip + ip_len)));
}

void TgL4Checksum(std::vector<uint8_t>& p, size_t ip, size_t l4, bool ipv4, bool tcp) {
  if (l4 + (tcp ? 18 : 8) > p.size()) return;
  const size_t field = l4 + (tcp ? 16 : 6);
  TgPutBe16(p, field, 0);
  const uint32_t length = static_cast<uint32_t>(p.size() - l4);
  // The pseudo header's addresses: bytes 12-19 of an IPv4 header, 8-39 of an IPv6 one.
  uint32_t sum = ipv4 ? TgSum(p, ip + 12, ip + 20) : TgSum(p, ip + 8, ip + 40);
  sum += (tcp ? 6 : 17) + (length & 0xFFFF) + (length >> 16);
  uint16_t checksum = TgFold(TgSum(p, l4, p.size(), sum));
  // In UDP a checksum of 0 means that none was sent, so a computed 0 goes out as 0xFFFF.
  if (!tcp && checksum == 0) checksum = 0xFFFF;
  TgPutBe16(p, field, checksum);
}

}  // namespace

std::vector<std::vector<uint8_t>> ApplyTengeTxOffloads(std::vector<uint8_t> packet,
                                                       const TengeTxOffload& o) {
  std::vector<std::vector<uint8_t>> out;
  const size_t ip = o.mac_header, ip_len = o.ip_header;
  const size_t l4 = ip + ip_len;
  // A zero MSS would keep the loop below from advancing, and the length test ensures at least one
  // payload byte.
  if (!o.segment || o.mss == 0 || o.l4_header < 20 || l4 + o.l4_header >= packet.size() ||
      !o.tcp) {
    if (o.ip_checksum && o.ipv4) TgIpChecksum(packet, ip, ip_len);
    if (o.l4_checksum && l4 < packet.size()) TgL4Checksum(packet, ip, l4, o.ipv4, o.tcp);
    out.push_back(std::move(packet));
    return out;
  }
  const size_t headers = l4 + o.l4_header;
  const size_t payload = packet.size() - headers;
  const uint32_t sequence = TgBe32(packet, l4 + 4);
  const uint16_t id = o.ipv4 ? TgBe16(packet, ip + 4) : 0;
  const uint8_t flags = packet[l4 + 13];
  // A payload of 3000 with an MSS of 1460 gives chunks of 1460, 1460 and 80, at sequence offsets
  // 0, 1460 and 2920.
  for (size_t done = 0, n = 0; done < payload; done += o.mss, ++n) {
    const size_t chunk = std::min<size_t>(o.mss, payload - done);
    std::vector<uint8_t> frame(packet.begin(), packet.begin() + static_cast<long>(headers));
    frame.insert(frame.end(), packet.begin() + static_cast<long>(headers + done),
                 packet.begin() + static_cast<long>(headers + done + chunk));
    const uint32_t seq = sequence + static_cast<uint32_t>(done);
    TgPutBe16(frame, l4 + 4, seq >> 16);
    TgPutBe16(frame, l4 + 6, seq);
    const bool last = done + chunk >= payload;
    // FIN and PSH only on the last segment.
    frame[l4 + 13] = last ? flags : static_cast<uint8_t>(flags & ~0x09);
    if (o.ipv4) {
      TgPutBe16(frame, ip + 2, static_cast<uint32_t>(frame.size() - ip));
      TgPutBe16(frame, ip + 4, static_cast<uint16_t>(id + n));
      TgIpChecksum(frame, ip, ip_len);
    } else if (ip + 6 < frame.size()) {
      // The IPv6 length leaves out the fixed 40-byte header, while the IPv4 length above includes
      // its header.
      TgPutBe16(frame, ip + 4, static_cast<uint32_t>(frame.size() - ip - 40));
    }
    TgL4Checksum(frame, ip, l4, o.ipv4, true);
    out.push_back(std::move(frame));
  }
  return out;
}

}  // namespace sim
