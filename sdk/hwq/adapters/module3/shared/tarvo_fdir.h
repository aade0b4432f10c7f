// The T102 flow director: table re-initialisation, the two table modes, the hardware's bucket and
// signature hashes (software must compute exactly what the MAC computes), the input mask, and
// adding, erasing and querying filters through the command register. The family module calls
// these directly with the adapter's record; no operation table holds them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tarvo_hw.h"

// Flow-director registers.
inline constexpr uint32_t TARVO_FDIRCTRL = 0xEE00;
inline constexpr uint32_t TARVO_FDIR_TUNNEL_MAC_LOW = 0xEE0C;
inline constexpr uint32_t TARVO_FDIR_TUNNEL_MAC_HIGH = 0xEE10;
inline constexpr uint32_t TARVO_FDIR_TUNNEL_TNI = 0xEE14;
inline constexpr uint32_t TARVO_FDIR_ADDRESS_B = 0xEE18;
inline constexpr uint32_t TARVO_FDIR_ADDRESS_A = 0xEE1C;
inline constexpr uint32_t TARVO_FDIR_PORTS = 0xEE20;
inline constexpr uint32_t TARVO_FDIR_VLAN_FLEX = 0xEE24;
inline constexpr uint32_t TARVO_FDIRHASH = 0xEE28;
inline constexpr uint32_t TARVO_FDIRCMD = 0xEE2C;
inline constexpr uint32_t TARVO_FDIRFREE = 0xEE38;
inline constexpr uint32_t TARVO_FDIR_ADDRESS_A_MASK = 0xEE3C;
inline constexpr uint32_t TARVO_FDIR_ADDRESS_B_MASK = 0xEE40;
inline constexpr uint32_t TARVO_FDIR_PORT_MASK = 0xEE44;
inline constexpr uint32_t TARVO_FDIR_PORT_MASK_COPY = 0xEE48;
inline constexpr uint32_t TARVO_FDIR_BUCKET_KEY = 0xEE68;
inline constexpr uint32_t TARVO_FDIR_SIGNATURE_KEY = 0xEE6C;
inline constexpr uint32_t TARVO_FDIRM = 0xEE70;
inline constexpr uint32_t TARVO_FDIR_IP6_TUNNEL_MASK = 0xEE74;
inline constexpr uint32_t TARVO_FDIR_PORT_MASK_THIRD = 0xEE78;

inline constexpr uint32_t TARVO_FDIR_BUCKET_HASH_KEY = 0x3DAD14E2;
inline constexpr uint32_t TARVO_FDIR_SIGNATURE_HASH_KEY = 0x174D3614;
inline constexpr uint32_t TARVO_FDIRCTRL_INIT_DONE = 0x8;
inline constexpr uint32_t TARVO_FDIRCMD_BUSY = 0x3;
inline constexpr uint32_t TARVO_FDIRCMD_FILTER_VALID = 0x4;
inline constexpr uint32_t TARVO_FDIRCMD_CLEAR = 0x100;
inline constexpr uint32_t TARVO_FDIRCMD_REMOVE = 2;
inline constexpr uint32_t TARVO_FDIRCMD_QUERY = 3;

// The filter input (and, with the same layout, the mask): fourteen 32-bit words as the hashes
// read them in memory order. Addresses and ports are in network byte order.
struct tarvo_fdir_input {
  uint8_t vm_pool;
  uint8_t flow_type;  // bits 0-1 layer-4 kind, bit 2 IPv6, bit 4 tunnelled
  uint16_t vlan_id;
  uint32_t address_a[4];
  uint32_t address_b[4];
  uint8_t inner_mac[6];
  uint16_t tunnel_type;
  uint32_t tni_vni;
  uint16_t port_a;
  uint16_t port_b;
  uint16_t flex_bytes;
  uint16_t bkt_hash;  // host order
};
static_assert(sizeof(tarvo_fdir_input) == 56);
static_assert(offsetof(tarvo_fdir_input, address_a) == 4);
static_assert(offsetof(tarvo_fdir_input, address_b) == 20);
static_assert(offsetof(tarvo_fdir_input, inner_mac) == 36);
static_assert(offsetof(tarvo_fdir_input, tni_vni) == 44);
static_assert(offsetof(tarvo_fdir_input, port_a) == 48);
static_assert(offsetof(tarvo_fdir_input, flex_bytes) == 52);
static_assert(offsetof(tarvo_fdir_input, bkt_hash) == 54);

extern "C" {

int32_t tarvo_fdir_check_cmd_complete_t102(tarvo_hw* hw, uint32_t* last_command);
int32_t tarvo_reinit_fdir_tables_t102(tarvo_hw* hw);
void tarvo_fdir_enable_t102(tarvo_hw* hw, uint32_t control);
int32_t tarvo_init_fdir_signature_t102(tarvo_hw* hw, uint32_t control);
int32_t tarvo_init_fdir_perfect_t102(tarvo_hw* hw, uint32_t control, bool cloud_mode);

// Signature in bits 16-30, bucket in bits 0-14.
uint32_t tarvo_fdir_compute_signature_hash_t102(uint32_t input_word, uint32_t common_word);
void tarvo_fdir_add_signature_filter_t102(tarvo_hw* hw, uint32_t input_word,
                                          uint32_t common_word, uint8_t queue);
// Masks the input in place and stores the 13-bit bucket hash in it.
void tarvo_fdir_compute_perfect_hash_t102(tarvo_fdir_input* input, const tarvo_fdir_input* mask);
uint32_t tarvo_fdir_port_mask_t102(const tarvo_fdir_input* mask);
int32_t tarvo_fdir_set_input_mask_t102(tarvo_hw* hw, const tarvo_fdir_input* mask,
                                       bool cloud_mode);
int32_t tarvo_fdir_write_perfect_filter_t102(tarvo_hw* hw, const tarvo_fdir_input* input,
                                             uint16_t soft_id, uint8_t queue, bool cloud_mode);
int32_t tarvo_fdir_erase_perfect_filter_t102(tarvo_hw* hw, const tarvo_fdir_input* input,
                                             uint16_t soft_id);
int32_t tarvo_fdir_add_perfect_filter_t102(tarvo_hw* hw, tarvo_fdir_input* input,
                                           tarvo_fdir_input* mask, uint16_t soft_id,
                                           uint8_t queue, bool cloud_mode);

}  // extern "C"
