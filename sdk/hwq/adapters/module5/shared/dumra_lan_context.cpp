// Queue context images: the transmit and receive queue records packed bit by bit into their host
// memory cache objects and unpacked again.
#include <cstring>

#include "dumra_api.h"
#include "dumra_hmc.h"

// Taking offset and size from the record itself keeps the tables right when a member moves or
// changes type. Only width and lsb are written by hand and must match the bit ranges noted in the
// header.
#define DUMRA_CTX_FIELD(record, field, width, lsb) \
  {static_cast<uint16_t>(offsetof(record, field)), \
   static_cast<uint16_t>(sizeof(record::field)), width, lsb}

extern "C" {

// Field 9 (cpuid) comes before field 8: no two fields share a context bit, so the order does not
// change the image.
const dumra_ctx_ele_t dumra_hmc_txq_ce_info[] = {
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, head, 13, 0),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, new_context, 1, 30),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, base, 57, 32),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, fc_ena, 1, 89),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, timesync_ena, 1, 90),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, fd_ena, 1, 91),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, alt_vlan_ena, 1, 92),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, cpuid, 8, 96),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, thead_wb, 13, 128),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, head_wb_ena, 1, 160),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, qlen, 13, 161),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, tphrdesc_ena, 1, 174),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, tphrpacket_ena, 1, 175),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, tphwdesc_ena, 1, 176),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, head_wb_addr, 64, 192),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, crc, 32, 896),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, rdylist, 10, 980),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, rdylist_act, 1, 990),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, f19, 13, 13),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, f20, 1, 26),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, f21, 1, 27),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, f22, 1, 28),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, f23, 1, 29),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, f24, 7, 384),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, f25, 2, 391),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, f26, 2, 393),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, f27, 4, 395),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, f28, 16, 399),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, f29, 16, 415),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, f30, 1, 453),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, f31, 1, 454),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, f32, 2, 456),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, f33, 1, 458),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, f34, 18, 478),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, f35, 14, 498),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, f36, 1, 512),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, f37, 1, 513),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, f38, 1, 514),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, f39, 1, 515),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, f40, 1, 516),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, f41, 1, 517),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, f42, 10, 518),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, f43, 18, 528),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, f44, 3, 546),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, f45, 3, 549),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, f46, 16, 552),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, f47, 16, 568),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, f48, 8, 584),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, f49, 22, 592),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, f50, 16, 614),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, f51, 64, 640),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, f52, 64, 704),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, f53, 64, 768),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, f54, 10, 832),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, f55, 10, 842),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, f56, 10, 852),
    DUMRA_CTX_FIELD(dumra_hmc_obj_txq, f57, 52, 928),
    {0, 0, 0, 0},
};

// The rows leave gaps, such as bits 21-31 and bit 126, which packing never changes and unpacking
// never reports. Every member of the record has a row, so a full unpack sets them all.
const dumra_ctx_ele_t dumra_hmc_rxq_ce_info[] = {
    DUMRA_CTX_FIELD(dumra_hmc_obj_rxq, head, 13, 0),
    DUMRA_CTX_FIELD(dumra_hmc_obj_rxq, cpuid, 8, 13),
    DUMRA_CTX_FIELD(dumra_hmc_obj_rxq, base, 57, 32),
    DUMRA_CTX_FIELD(dumra_hmc_obj_rxq, qlen, 13, 89),
    DUMRA_CTX_FIELD(dumra_hmc_obj_rxq, dbuff, 7, 102),
    DUMRA_CTX_FIELD(dumra_hmc_obj_rxq, hbuff, 5, 109),
    DUMRA_CTX_FIELD(dumra_hmc_obj_rxq, dtype, 2, 114),
    DUMRA_CTX_FIELD(dumra_hmc_obj_rxq, dsize, 1, 116),
    DUMRA_CTX_FIELD(dumra_hmc_obj_rxq, crcstrip, 1, 117),
    DUMRA_CTX_FIELD(dumra_hmc_obj_rxq, fc_ena, 1, 118),
    DUMRA_CTX_FIELD(dumra_hmc_obj_rxq, l2tsel, 1, 119),
    DUMRA_CTX_FIELD(dumra_hmc_obj_rxq, hsplit_0, 4, 120),
    DUMRA_CTX_FIELD(dumra_hmc_obj_rxq, hsplit_1, 2, 124),
    DUMRA_CTX_FIELD(dumra_hmc_obj_rxq, showiv, 1, 127),
    DUMRA_CTX_FIELD(dumra_hmc_obj_rxq, rxmax, 14, 174),
    DUMRA_CTX_FIELD(dumra_hmc_obj_rxq, tphrdesc_ena, 1, 193),
    DUMRA_CTX_FIELD(dumra_hmc_obj_rxq, tphwdesc_ena, 1, 194),
    DUMRA_CTX_FIELD(dumra_hmc_obj_rxq, tphdata_ena, 1, 195),
    DUMRA_CTX_FIELD(dumra_hmc_obj_rxq, tphhead_ena, 1, 196),
    DUMRA_CTX_FIELD(dumra_hmc_obj_rxq, lrxqthresh, 3, 198),
    DUMRA_CTX_FIELD(dumra_hmc_obj_rxq, prefena, 1, 201),
    DUMRA_CTX_FIELD(dumra_hmc_obj_rxq, f22, 16, 132),
    DUMRA_CTX_FIELD(dumra_hmc_obj_rxq, f23, 16, 148),
    DUMRA_CTX_FIELD(dumra_hmc_obj_rxq, f24, 4, 128),
    {0, 0, 0, 0},
};

}  // extern "C"

namespace {

// The field's bits as they lie in the host field: at most the host width.
uint32_t LanCtxEffectiveWidth(const dumra_ctx_ele_t& e) {
  // Keeps a row from claiming more bits than its host member can supply. In both tables here each
  // width already fits, so the limit changes nothing for them.
  const uint32_t host_bits = 8u * e.size_of;
  return e.width < host_bits ? e.width : host_bits;
}

// Ones in the low width bits: 13 gives 0x1FFF.
uint64_t LanCtxMask(uint32_t width) {
  // Shifting a 64-bit value by 64 is undefined in C++, so full-width fields such as head_wb_addr
  // need their own case.
  return width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
}

// Byte i of (value << shift), for a value of up to 64 bits spread over up to 9 bytes.
uint8_t LanCtxByte(uint64_t value, uint32_t shift, uint32_t i) {
  // The first byte is the only one that needs a left shift; in the formula below, 8 * i - shift
  // would go below zero for i = 0.
  if (i == 0) return static_cast<uint8_t>(value << shift);
  // With shift at most 7, the count runs from 1 upwards. It reaches i = 8 only for a nine-byte
  // span, which needs a nonzero shift, so it stays below 64.
  return static_cast<uint8_t>(value >> (8 * i - shift));
}

// The sizes of the plain unsigned integers. The limit of 8 also keeps the memcpy calls within the
// 64-bit value.
bool LanCtxHostSizeKnown(uint16_t size) { return size == 1 || size == 2 || size == 4 || size == 8; }

}  // namespace

extern "C" {

// A field whose bits run past its host width once shifted into place (a 16-bit field at bit 7 of
// a byte) spans one byte more than the host width; the whole span is read, changed and written,
// so no high bit of the field is lost.
int32_t dumra_pack_context(uint8_t* context, const dumra_ctx_ele_t* ce_info, const void* host) {
  const uint8_t* src = static_cast<const uint8_t*>(host);
  for (const dumra_ctx_ele_t* e = ce_info; e->width != 0; ++e) {
    // A row with another host size is passed over without an error; the return value is still 0.
    if (!LanCtxHostSizeKnown(e->size_of)) continue;
    // The copy below may fill only the low bytes, so the upper ones must already be zero.
    uint64_t value = 0;
    std::memcpy(&value, src + e->offset, e->size_of);  // little-endian host
    const uint32_t width = LanCtxEffectiveWidth(*e);
    const uint64_t mask = LanCtxMask(width);
    value &= mask;
    const uint32_t shift = e->lsb % 8;
    // Bytes touched, rounded up. Transmit qlen has lsb 161 and width 13: shift 1, span (1 + 13 +
    // 7) / 8 = 2, starting at byte 20. A three-bit field at bit 198 has shift 6 and also needs two
    // bytes.
    const uint32_t span = (shift + width + 7) / 8;
    // Worst case: shift 7 and width 64 give (7 + 64 + 7) / 8 = 9. Only the first span bytes are
    // filled and used.
    uint8_t bytes[9];
    uint8_t* at = context + e->lsb / 8;
    // The old bytes are needed because neighbours share them: the top bit of the transmit base
    // lies in byte 11 together with fc_ena and the three flags after it.
    dumra_copy_memory(bytes, at, span, 3);
    for (uint32_t i = 0; i < span; ++i) {
      // Despite its name, keep marks the bits to be replaced. For transmit qlen it is 0xFE then
      // 0x3F, which spares head_wb_ena in bit 0 of the first byte and two flags at the top of the
      // second.
      const uint8_t keep = LanCtxByte(mask, shift, i);
      // A qlen of 512 adds 0x00 to the first byte and 0x04 to the second, since 512 >> 7 is 4.
      bytes[i] = static_cast<uint8_t>((bytes[i] & ~keep) | (LanCtxByte(value, shift, i) & keep));
    }
    // This read, change and write back is not atomic, so two writers packing into the same context
    // at once can undo each other's fields.
    dumra_copy_memory(at, bytes, span, 1);
  }
  return 0;
}

int32_t dumra_unpack_context(const uint8_t* context, const dumra_ctx_ele_t* ce_info, void* host) {
  // The reverse of packing, driven by the same table; the context is only read.
  uint8_t* dst = static_cast<uint8_t*>(host);
  for (const dumra_ctx_ele_t* e = ce_info; e->width != 0; ++e) {
    if (!LanCtxHostSizeKnown(e->size_of)) continue;
    const uint32_t width = LanCtxEffectiveWidth(*e);
    const uint64_t mask = LanCtxMask(width);
    const uint32_t shift = e->lsb % 8;
    const uint32_t span = (shift + width + 7) / 8;
    uint8_t bytes[9];
    dumra_copy_memory(bytes, context + e->lsb / 8, span, 3);
    // Drops the neighbour's bits below the field. Those above it are still present and go with the
    // mask after the loop.
    uint64_t value = bytes[0] >> shift;
    // Each later byte lands just above the bits gathered so far. For receive lrxqthresh, shift 6,
    // the first byte gives bits 0-1 and the second is moved up by 2 to give bit 2. Widening before
    // the shift keeps high bits from being lost in 32-bit arithmetic.
    for (uint32_t i = 1; i < span; ++i) value |= uint64_t{bytes[i]} << (8 * i - shift);
    value &= mask;
    // Writes the whole host member, so its bits above the field width become 0. Taking the low
    // bytes of value relies on a little-endian host, as packing does.
    std::memcpy(dst + e->offset, &value, e->size_of);
  }
  return 0;
}

int32_t dumra_zero_context_object(dumra_hmc_info* hmc_info, uint8_t* context, uint32_t type) {
  // The length comes from the object's configured size, not from the table, so bits no row names
  // are cleared too. The type indexes hmc_obj unchecked and must be a valid object type.
  dumra_set_memory(context, 0, static_cast<uint32_t>(hmc_info->hmc_obj[type].size), 1);
  return 0;
}

}  // extern "C"

namespace {

// Puts the arguments in the order the lookup expects and widens the queue number to its 32-bit
// object index. Any range check on the queue is left to that lookup.
int32_t LanCtxAddress(dumra_hmc_info* hmc_info, uint32_t type, uint16_t queue, uint8_t** at) {
  return dumra_hmc_get_object_va(hmc_info, at, type, queue);
}

}  // namespace

extern "C" {

int32_t dumra_read_tx_queue_context(dumra_hmc_info* hmc_info, uint16_t queue,
                                    dumra_hmc_obj_txq* s) {
  uint8_t* at = nullptr;
  // The type here and the table below must belong together: the transmit table reaches bit 990,
  // while the receive table ends at bit 201.
  const int32_t ret = LanCtxAddress(hmc_info, DUMRA_HMC_LAN_TX, queue, &at);
  return ret != 0 ? ret : dumra_unpack_context(at, dumra_hmc_txq_ce_info, s);
}

int32_t dumra_read_rx_queue_context(dumra_hmc_info* hmc_info, uint16_t queue,
                                    dumra_hmc_obj_rxq* s) {
  uint8_t* at = nullptr;
  const int32_t ret = LanCtxAddress(hmc_info, DUMRA_HMC_LAN_RX, queue, &at);
  return ret != 0 ? ret : dumra_unpack_context(at, dumra_hmc_rxq_ce_info, s);
}

int32_t dumra_zero_tx_queue_context(dumra_hmc_info* hmc_info, uint16_t queue) {
  uint8_t* at = nullptr;
  // The type is needed twice, first to find the object and then to choose how many bytes to clear.
  const int32_t ret = LanCtxAddress(hmc_info, DUMRA_HMC_LAN_TX, queue, &at);
  return ret != 0 ? ret : dumra_zero_context_object(hmc_info, at, DUMRA_HMC_LAN_TX);
}

int32_t dumra_zero_rx_queue_context(dumra_hmc_info* hmc_info, uint16_t queue) {
  uint8_t* at = nullptr;
  const int32_t ret = LanCtxAddress(hmc_info, DUMRA_HMC_LAN_RX, queue, &at);
  return ret != 0 ? ret : dumra_zero_context_object(hmc_info, at, DUMRA_HMC_LAN_RX);
}

int32_t dumra_write_tx_queue_context(dumra_hmc_info* hmc_info, uint16_t queue,
                                     const dumra_hmc_obj_txq* s) {
  uint8_t* at = nullptr;
  // A write over an old context keeps whatever the table does not name, so call
  // dumra_zero_tx_queue_context first when the queue is set up afresh. The record should hold
  // every field's intended value, since all rows are written, not just changed ones.
  const int32_t ret = LanCtxAddress(hmc_info, DUMRA_HMC_LAN_TX, queue, &at);
  return ret != 0 ? ret : dumra_pack_context(at, dumra_hmc_txq_ce_info, s);
}

int32_t dumra_write_rx_queue_context(dumra_hmc_info* hmc_info, uint16_t queue,
                                     const dumra_hmc_obj_rxq* s) {
  uint8_t* at = nullptr;
  // On a failed lookup the error is returned and no context memory is written.
  const int32_t ret = LanCtxAddress(hmc_info, DUMRA_HMC_LAN_RX, queue, &at);
  return ret != 0 ? ret : dumra_pack_context(at, dumra_hmc_rxq_ce_info, s);
}

}  // extern "C"
