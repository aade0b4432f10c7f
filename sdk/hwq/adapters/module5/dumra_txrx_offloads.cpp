// Transmit offloads of the engine: the context descriptor for segmentation or a tunnel and the
// data descriptor's checksum and header-length bits, from the adapter's offload request and its
// active offloads.
#include <cstring>

#include "dumra_txrx.h"

namespace {

// The adapter's offload request as this engine reads it.
struct DumraOffloadRequest {
  // Header fields are byte lengths, which the descriptor code divides down to 2-byte or 4-byte
  // units. The two kind fields are small codes that only pick descriptor bits.
  uint16_t requested, mac_header, ip_header, ip_kind, l4_header, l4_kind;
  uint32_t mss;
  uint16_t segment_length;
  uint8_t outer_ip_header, tunnel_header;
};

// Copies the fields out of the handle's raw settings bytes at fixed offsets, so the layout must
// match what fills DataPathSettings. Offsets 12 to 19 and 26 to 31 are not read.
DumraOffloadRequest DumraReadOffloadRequest(HWQ_ADAPTER_HANDLE handle) {
  const uint8_t* b = handle->DataPathSettings.Bytes;
  // Joins two bytes low byte first, whatever the alignment: bytes 0x34, 0x12 give 0x1234.
  auto u16 = [b](unsigned at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); };
  DumraOffloadRequest s = {};
  s.requested = u16(0);
  s.mac_header = u16(2);
  s.ip_header = u16(4);
  s.ip_kind = u16(6);
  s.l4_header = u16(8);
  s.l4_kind = u16(10);
  std::memcpy(&s.mss, b + 20, 4);
  s.segment_length = u16(24);
  s.outer_ip_header = b[32];
  s.tunnel_header = b[33];
  return s;
}

uint64_t DumraOffloadQword(const HWQ_DESCRIPTOR_PART& part) {
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  return part.LowDword | uint64_t{part.HighDword} << 32;
}
void DumraOffloadSet(HWQ_DESCRIPTOR_PART& part, uint64_t value) {
  part.LowDword = static_cast<uint32_t>(value);
  part.HighDword = static_cast<uint32_t>(value >> 32);
}

}  // namespace

extern "C" {

// Only ORs bits into the descriptor's high half, so any offload bits already there stay. Clear a
// reused descriptor first.
void _HwqDumraSetDataDescriptorOffloads(HWQ_ADAPTER_HANDLE Handle, HWQ_DESCRIPTOR* Data) {
  const DumraOffloadRequest s = DumraReadOffloadRequest(Handle);
  const uint32_t a = Handle->EnabledOffloads;
  uint64_t q1 = DumraOffloadQword(Data->HighPart) | 0x40;
  // Lengths go in as 2-byte units for the MAC header and 4-byte units for the others: 14, 20 and
  // 20 bytes become 7, 5 and 5, giving 0x142870000. The mask keeps bits 16 to 33 and so cuts the
  // L4 length to four bits. A MAC header of 256 bytes or more, or an IP header of 512 or more,
  // would carry into the next field.
  q1 |= (uint64_t{s.mac_header / 2u} << 16 | uint64_t{s.ip_header / 4u} << 23 |
         uint64_t{s.l4_header / 4u} << 30) &
        0x3FFFF0000ull;
  // A checksum bit needs both sides: the offload active on the adapter and asked for in this
  // request.
  if ((a & 1) != 0 && (s.requested & 3) != 0)
    q1 |= s.ip_kind == 0 ? 0x200 : (s.ip_kind == 1 ? 0x600 : 0x400);
  // Active bit 0x200000 is satisfied by either L4 request bit, while 4 and 8 each answer to one.
  const bool l4 = ((a & 4) != 0 && (s.requested & 0x10) != 0) ||
                  ((a & 8) != 0 && (s.requested & 0x20) != 0) ||
                  ((a & 0x200000) != 0 && (s.requested & 0x30) != 0);
  if (l4) {
    // Any other kind leaves these bits as they were.
    if (s.l4_kind == 1) q1 |= 0x1000;
    if (s.l4_kind == 0) q1 |= 0x3000;
    if (s.l4_kind == 2) q1 |= 0x2000;
  }
  DumraOffloadSet(Data->HighPart, q1);
}

// Segmentation is tried first and excludes the tunnel path. Context is written only when
// NeedContext comes back true, so the caller must test that flag before posting it.
void _HwqDumraSetupTransmitOffloads(HWQ_ADAPTER_HANDLE Handle, HWQ_DESCRIPTOR* Data,
                                    HWQ_DESCRIPTOR* Context, bool* NeedContext) {
  const DumraOffloadRequest s = DumraReadOffloadRequest(Handle);
  *NeedContext = false;
  if ((Handle->EnabledOffloads & 0x2000) != 0 && (s.requested & 0x10) != 0) {
    // The data descriptor method reads the adapter's mask again, so the matching checksum offload
    // is switched on there before the call. It stays on for later frames too.
    if (s.ip_kind == 1) Handle->EnabledOffloads |= 1;
    if (s.l4_kind == 1) Handle->EnabledOffloads |= 4;
    if (s.l4_kind == 0) Handle->EnabledOffloads |= 8;
    if (s.l4_kind == 2) Handle->EnabledOffloads |= 0x200000;
    _HwqDumraSetDataDescriptorOffloads(Handle, Data);
    std::memset(Context, 0, HWQ_SHORT_DESCRIPTOR_BYTES);
    // The MSS starts at bit 50, which leaves it 14 bits, so values above 16383 lose their top. The
    // segment length starts at bit 30, and the mask confines it to bits 30 to 47.
    DumraOffloadSet(Context->HighPart,
                    1 | 0x10 | uint64_t{s.mss} << 50 |
                        ((uint64_t{s.segment_length} << 30) & 0xFFFFC0000000ull));
    *NeedContext = true;
    return;
  }
  // With no checksum offload active, the data descriptor is left untouched and no context is asked
  // for, even for a tunnel request.
  if ((Handle->EnabledOffloads & (0x1 | 0x4 | 0x8 | 0x200000)) == 0) return;
  if ((s.requested & 0x1800) != 0) {
    std::memset(Context, 0, HWQ_SHORT_DESCRIPTOR_BYTES);
    DumraOffloadSet(Context->HighPart, 1);
    // A 20-byte outer header gives 5 << 2 and a 16-byte tunnel header gives 8 << 12, so with
    // request bit 0x800 the word is 0x8417. If both tunnel bits are set, 0x800 wins.
    Context->LowPart.LowDword = 3 | uint32_t{s.outer_ip_header / 4u} << 2 |
                                ((s.requested & 0x800) != 0 ? 0x400u : 0x200u) |
                                uint32_t{s.tunnel_header / 2u} << 12;
    *NeedContext = true;
  }
  _HwqDumraSetDataDescriptorOffloads(Handle, Data);
}

}  // extern "C"
