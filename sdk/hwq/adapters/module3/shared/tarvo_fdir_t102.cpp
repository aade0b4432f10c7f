// The T102 flow director's tables and filters: re-initialisation, the signature and perfect
// modes, the input mask, and perfect filters written, queried and erased through the command
// register.
#include <cstring>
#include <initializer_list>

#include "tarvo_fdir.h"
#include "tarvo_osdep.h"

namespace {

// Sets up the flow-director tables and drives filters through registers: the fields go in first,
// then the hash, then the command, and perfect filters poll until the busy bits clear. The two
// init functions choose signature or perfect mode and start the tables through
// tarvo_fdir_enable_t102. tarvo_fdir_add_perfect_filter_t102 programs the mask, hashes the masked
// input and writes the filter, in that order. Erasing needs the soft id and bucket hash the filter
// was written with.
constexpr uint32_t kFdirSignatureModeBits = 0x4A060000;
constexpr uint32_t kFdirPerfectModeBits = 0x4A067F30;
constexpr uint32_t kFdirCloudModeBits = 0x400000;
constexpr uint32_t kFdirAddCommand = 0x8809;
constexpr uint32_t kFdirAddDropCommand = 0x8A09;  // queue 127
constexpr uint32_t kFdirTunnelCommandBit = 0x800000;
constexpr uint32_t kFdirDropQueue = 127;
constexpr uint32_t kFdirPolls = 10;

void FdirWriteFlushed(tarvo_hw* hw, uint32_t reg, uint32_t value) {
  tarvo_write_reg(hw, reg, value);
  tarvo_write_flush(hw);
}

// Polls the control register's initialisation-done bit, 1 ms apart; true once it is set.
bool FdirWaitInitDone(tarvo_hw* hw) {
  for (uint32_t i = 0; i < kFdirPolls; ++i) {
    if ((tarvo_read_reg(hw, TARVO_FDIRCTRL) & TARVO_FDIRCTRL_INIT_DONE) != 0) return true;
    tarvo_msec_delay(1);
  }
  return false;
}

uint16_t FdirNtohs(uint16_t v) {
  return static_cast<uint16_t>(v >> 8 | v << 8);
}

// The hook may be absent. Headroom is 32 shifted by the low byte of control, so 1 gives 64 and 3
// gives 256; that byte has to stay below 32 for the shift to be defined.
void FdirSetupRxpba(tarvo_hw* hw, uint32_t control) {
  if (hw->mac.ops.setup_rxpba != nullptr)
    hw->mac.ops.setup_rxpba(hw, 0, 32u << (control & 0xFF), 0);
}

}  // namespace

extern "C" {

// Gives up after 10 reads, about 100 microseconds. The last value read is stored in either case,
// and the erase path takes the filter-valid bit from it.
int32_t tarvo_fdir_check_cmd_complete_t102(tarvo_hw* hw, uint32_t* last_command) {
  for (uint32_t i = 0; i < kFdirPolls; ++i) {
    *last_command = tarvo_read_reg(hw, TARVO_FDIRCMD);
    if ((*last_command & TARVO_FDIRCMD_BUSY) == 0) return TARVO_SUCCESS;
    tarvo_usec_delay(10);
  }
  return TARVO_ERR_FDIR_CMD_INCOMPLETE;
}

int32_t tarvo_reinit_fdir_tables_t102(tarvo_hw* hw) {
  // The done bit is dropped from the value to be written back, so that the wait below sees the
  // hardware set it anew.
  const uint32_t control = tarvo_read_reg(hw, TARVO_FDIRCTRL) & ~TARVO_FDIRCTRL_INIT_DONE;
  uint32_t command = 0;
  const int32_t status = tarvo_fdir_check_cmd_complete_t102(hw, &command);
  if (status != TARVO_SUCCESS) {
    TARVO_DEBUGOUT("Flow Director previous command did not complete, aborting table "
                   "re-initialization.\n");
    return status;
  }
  FdirWriteFlushed(hw, TARVO_FDIRFREE, 0);
  // Clearing is a pulse: the bit is raised and lowered in two writes, each flushed so that they
  // reach the device one after the other.
  FdirWriteFlushed(hw, TARVO_FDIRCMD, tarvo_read_reg(hw, TARVO_FDIRCMD) | TARVO_FDIRCMD_CLEAR);
  FdirWriteFlushed(hw, TARVO_FDIRCMD, tarvo_read_reg(hw, TARVO_FDIRCMD) & ~TARVO_FDIRCMD_CLEAR);
  FdirWriteFlushed(hw, TARVO_FDIRHASH, 0);
  FdirWriteFlushed(hw, TARVO_FDIRCTRL, control);
  if (!FdirWaitInitDone(hw)) {
    TARVO_DEBUGOUT("Flow Director Signature poll time exceeded!\n");
    return TARVO_ERR_FDIR_REINIT_FAILED;
  }
  // The statistics clear on read.
  for (uint32_t reg : {0xEE50u, 0xEE54u, 0xEE58u, 0xEE5Cu, 0xEE4Cu}) (void)tarvo_read_reg(hw, reg);
  return TARVO_SUCCESS;
}

void tarvo_fdir_enable_t102(tarvo_hw* hw, uint32_t control) {
  // The keys go in before the control write that starts table initialisation. A time-out there is
  // logged and not returned.
  tarvo_write_reg(hw, TARVO_FDIR_BUCKET_KEY, TARVO_FDIR_BUCKET_HASH_KEY);
  tarvo_write_reg(hw, TARVO_FDIR_SIGNATURE_KEY, TARVO_FDIR_SIGNATURE_HASH_KEY);
  FdirWriteFlushed(hw, TARVO_FDIRCTRL, control);
  if (!FdirWaitInitDone(hw)) TARVO_DEBUGOUT("Flow Director poll time exceeded!\n");
}

int32_t tarvo_init_fdir_signature_t102(tarvo_hw* hw, uint32_t control) {
  FdirSetupRxpba(hw, control);
  // 7 joins the bits the input-mask code uses to ignore the VLAN (0x3) and the pool (0x4), in step
  // with signature filters, whose hash leaves both out.
  tarvo_write_reg(hw, TARVO_FDIRM, 7);
  tarvo_fdir_enable_t102(hw, control | kFdirSignatureModeBits);
  return TARVO_SUCCESS;
}

int32_t tarvo_init_fdir_perfect_t102(tarvo_hw* hw, uint32_t control, bool cloud_mode) {
  // Has to come before the mode bits are merged: they set 0x30 in the low byte, so a control of 1
  // would become 0x31, a shift of 49 on a 32-bit value.
  FdirSetupRxpba(hw, control);
  control |= kFdirPerfectModeBits;
  if (cloud_mode) control |= kFdirCloudModeBits;
  tarvo_fdir_enable_t102(hw, control);
  return TARVO_SUCCESS;
}

void tarvo_fdir_add_signature_filter_t102(tarvo_hw* hw, uint32_t input_word,
                                          uint32_t common_word, uint8_t queue) {
  const uint32_t flow_type = input_word >> 8 & 0xFF;
  const uint32_t kind = flow_type & 0xF;
  const bool tunnel = (flow_type & 0x10) != 0;
  // Refuses types whose two layer-4 bits are 0 (0 and 4) and kinds above 7. Nothing is written
  // then, and the caller gets no status.
  if (kind == 0 || kind == 4 || kind > 7) {
    TARVO_DEBUGOUT(" Error on flow type input\n");
    return;
  }
  const uint32_t cleared = input_word & 0xFF00;  // the pool and VLAN bytes take no part
  uint32_t command = kFdirAddCommand | kind << 5 | uint32_t{queue} << 16;
  if (tunnel) command |= kFdirTunnelCommandBit;
  const uint32_t hash = tarvo_fdir_compute_signature_hash_t102(cleared, common_word);
  tarvo_write_reg(hw, TARVO_FDIRHASH, hash);
  tarvo_write_reg(hw, TARVO_FDIRCMD, command);
  TARVO_DEBUGOUT("Tx Queue=%x hash=%x\n", queue, hash);
}

// Translates the mask into register bits of the opposite sense, where a set bit means ignore. The
// pool, layer-4 kind and flexible bytes are compared whole or not at all, and the VLAN splits into
// id and priority; other patterns return TARVO_ERR_CONFIG. The checks all come before the first
// register write, so a refused mask changes nothing in the hardware.
int32_t tarvo_fdir_set_input_mask_t102(tarvo_hw* hw, const tarvo_fdir_input* mask,
                                       bool cloud_mode) {
  if (mask->bkt_hash != 0) TARVO_DEBUGOUT(" bucket hash should always be 0 in mask\n");
  uint32_t m = 0x20;
  switch (mask->vm_pool & 0x7F) {
    case 0: m |= 0x4; break;
    case 0x7F: break;
    default: TARVO_DEBUGOUT(" Error on vm pool mask\n"); return TARVO_ERR_CONFIG;
  }
  switch (mask->flow_type & 3) {
    case 3: break;
    case 0:
      m |= 0x8;
      // Ports mean nothing once the layer-4 kind is ignored, so both port masks must be 0.
      if (mask->port_a != 0 || mask->port_b != 0) {
        TARVO_DEBUGOUT(" Error on src/dst port mask\n");
        return TARVO_ERR_CONFIG;
      }
      break;
    default: TARVO_DEBUGOUT(" Error on flow type mask\n"); return TARVO_ERR_CONFIG;
  }
  // Bit 12 is left out, so a host-order mask of 0xFFFF counts as 0xEFFF. 0x0FFF compares the id
  // and ignores the priority, 0xE000 the reverse.
  switch (FdirNtohs(mask->vlan_id) & 0xEFFF) {
    case 0x0000: m |= 0x3; break;
    case 0x0FFF: m |= 0x2; break;
    case 0xE000: m |= 0x1; break;
    case 0xEFFF: break;
    default: TARVO_DEBUGOUT(" Error on VLAN mask\n"); return TARVO_ERR_CONFIG;
  }
  switch (mask->flex_bytes) {
    case 0: m |= 0x10; break;
    case 0xFFFF: break;
    default: TARVO_DEBUGOUT(" Error on flexible byte mask\n"); return TARVO_ERR_CONFIG;
  }
  if (cloud_mode) {
    uint32_t t = 0xFFFF040F;
    // The first byte stands for the whole MAC mask; the other five are not looked at.
    switch (mask->inner_mac[0]) {
      case 0: t |= 0x3F0; break;
      case 0xFF: break;
      default: TARVO_DEBUGOUT(" Error on inner_mac byte mask\n"); return TARVO_ERR_CONFIG;
    }
    switch (mask->tni_vni) {
      case 0: t |= 0xF000; break;
      case 0x00FFFFFF: t |= 0x1000; break;
      case 0xFFFFFFFF: break;
      default: TARVO_DEBUGOUT(" Error on TNI/VNI byte mask\n"); return TARVO_ERR_CONFIG;
    }
    switch (mask->tunnel_type) {
      case 0: t |= 0x800; break;
      case 0xFFFF: break;
      default: TARVO_DEBUGOUT(" Error on tunnel type byte mask\n"); return TARVO_ERR_CONFIG;
    }
    tarvo_write_reg(hw, TARVO_FDIR_IP6_TUNNEL_MASK, t);
    // All ones means ignore: in cloud mode the filter writer does not fill in ports or addresses
    // either.
    for (uint32_t reg : {TARVO_FDIR_PORT_MASK, TARVO_FDIR_PORT_MASK_COPY,
                         TARVO_FDIR_ADDRESS_A_MASK, TARVO_FDIR_ADDRESS_B_MASK})
      tarvo_write_reg(hw, reg, 0xFFFFFFFF);
    m |= 0x40;
  }
  tarvo_write_reg(hw, TARVO_FDIRM, m);
  // Going on would overwrite the port and address masks just set, and the tunnel mask, whose
  // register also holds the low halves of the address masks in the other mode.
  if (cloud_mode) return TARVO_SUCCESS;

  // Inverted because a set register bit means ignore: comparing port B alone gives 0x0000FFFF.
  const uint32_t ports = ~tarvo_fdir_port_mask_t102(mask);
  tarvo_write_reg(hw, TARVO_FDIR_PORT_MASK, ports);
  tarvo_write_reg(hw, TARVO_FDIR_PORT_MASK_COPY, ports);
  const tarvo_mac_type type = hw->mac.type;
  if (type == tarvo_mac_t106 || type == tarvo_mac_t106em_x || type == tarvo_mac_t106em_a)
    tarvo_write_reg(hw, TARVO_FDIR_PORT_MASK_THIRD, ports);
  tarvo_write_reg(hw, TARVO_FDIR_ADDRESS_B_MASK, ~mask->address_b[0]);
  tarvo_write_reg(hw, TARVO_FDIR_ADDRESS_A_MASK, ~mask->address_a[0]);
  tarvo_write_reg(hw, TARVO_FDIR_IP6_TUNNEL_MASK,
                  ~((mask->address_b[0] & 0xFFFF) | (mask->address_a[0] & 0xFFFF) << 16));
  return TARVO_SUCCESS;
}

// Expects an input already masked, with bkt_hash filled in by
// tarvo_fdir_compute_perfect_hash_t102. The hash write is flushed so that the fields are in the
// device before the command that uses them.
int32_t tarvo_fdir_write_perfect_filter_t102(tarvo_hw* hw, const tarvo_fdir_input* input,
                                             uint16_t soft_id, uint8_t queue, bool cloud_mode) {
  if (!cloud_mode) {
    tarvo_write_reg(hw, TARVO_FDIR_ADDRESS_B, input->address_b[0]);
    tarvo_write_reg(hw, TARVO_FDIR_ADDRESS_A, input->address_a[0]);
    tarvo_write_reg(hw, TARVO_FDIR_PORTS,
                    uint32_t{FdirNtohs(input->port_b)} << 16 | FdirNtohs(input->port_a));
  }
  tarvo_write_reg(hw, TARVO_FDIR_VLAN_FLEX,
                  uint32_t{input->flex_bytes} << 16 | FdirNtohs(input->vlan_id));
  if (cloud_mode) {
    const uint8_t* mac = input->inner_mac;
    tarvo_write_reg(hw, TARVO_FDIR_TUNNEL_MAC_LOW,
                    uint32_t{mac[0]} | uint32_t{mac[1]} << 8 | uint32_t{mac[2]} << 16 |
                        uint32_t{mac[3]} << 24);
    uint32_t high = uint32_t{mac[4]} | uint32_t{mac[5]} << 8;
    if (input->tunnel_type != 0) high |= 0x80000000;
    tarvo_write_reg(hw, TARVO_FDIR_TUNNEL_MAC_HIGH, high);
    tarvo_write_reg(hw, TARVO_FDIR_TUNNEL_TNI, input->tni_vni);
  }
  FdirWriteFlushed(hw, TARVO_FDIRHASH, uint32_t{soft_id} << 16 | input->bkt_hash);

  uint32_t command = queue == kFdirDropQueue ? kFdirAddDropCommand : kFdirAddCommand;
  if ((input->flow_type & 0x10) != 0) command |= kFdirTunnelCommandBit;
  // Flow type 2, queue 3 and pool 1 give 0x01038849.
  command |= uint32_t{input->flow_type} << 5 | uint32_t{queue} << 16 |
             uint32_t{input->vm_pool} << 24;
  tarvo_write_reg(hw, TARVO_FDIRCMD, command);
  const int32_t status = tarvo_fdir_check_cmd_complete_t102(hw, &command);
  if (status != TARVO_SUCCESS) {
    TARVO_DEBUGOUT("Flow Director command did not complete!\n");
    return status;
  }
  return TARVO_SUCCESS;
}

// Queries first and sends the removal when the hardware reports a valid filter. A filter that is
// not there is no error: the call returns TARVO_SUCCESS without removing anything.
int32_t tarvo_fdir_erase_perfect_filter_t102(tarvo_hw* hw, const tarvo_fdir_input* input,
                                             uint16_t soft_id) {
  const uint32_t hash = uint32_t{soft_id} << 16 | input->bkt_hash;
  FdirWriteFlushed(hw, TARVO_FDIRHASH, hash);
  tarvo_write_reg(hw, TARVO_FDIRCMD, TARVO_FDIRCMD_QUERY);
  uint32_t command = 0;
  const int32_t status = tarvo_fdir_check_cmd_complete_t102(hw, &command);
  if (status != TARVO_SUCCESS) {
    TARVO_DEBUGOUT("Flow Director command did not complete!\n");
    return status;
  }
  if ((command & TARVO_FDIRCMD_FILTER_VALID) != 0) {
    FdirWriteFlushed(hw, TARVO_FDIRHASH, hash);
    tarvo_write_reg(hw, TARVO_FDIRCMD, TARVO_FDIRCMD_REMOVE);
  }
  return TARVO_SUCCESS;
}

// Changes both structs: mask gets a flow type chosen from the input's, and input comes back masked
// with its bucket hash, which a later erase needs.
int32_t tarvo_fdir_add_perfect_filter_t102(tarvo_hw* hw, tarvo_fdir_input* input,
                                           tarvo_fdir_input* mask, uint16_t soft_id,
                                           uint8_t queue, bool cloud_mode) {
  const bool no_ports = input->port_a == 0 && input->port_b == 0;
  switch (input->flow_type) {
    case 0: case 4: case 16: case 20:
      // 4 has the layer-4 bits clear, so the mask step ignores the protocol and also demands zero
      // port masks from the caller; 7 makes it compare the protocol.
      mask->flow_type = 4;
      if (!no_ports) {
        TARVO_DEBUGOUT(" Error on src/dst port\n");
        return TARVO_ERR_CONFIG;
      }
      break;
    case 3: case 7: case 19: case 23:
      if (!no_ports) {
        TARVO_DEBUGOUT(" Error on src/dst port\n");
        return TARVO_ERR_CONFIG;
      }
      mask->flow_type = 7;
      break;
    case 1: case 2: case 5: case 6: case 17: case 18: case 21: case 22:
      mask->flow_type = 7;
      break;
    default:
      TARVO_DEBUGOUT(" Error on flow type input\n");
      return TARVO_ERR_CONFIG;
  }
  // The mask registers are not per filter, so each accepted call rewrites them for the whole
  // table. The hash below uses the same mask, or software and hardware would pick different
  // buckets.
  const int32_t status = tarvo_fdir_set_input_mask_t102(hw, mask, cloud_mode);
  if (status != TARVO_SUCCESS) return status;
  tarvo_fdir_compute_perfect_hash_t102(input, mask);
  return tarvo_fdir_write_perfect_filter_t102(hw, input, soft_id, queue, cloud_mode);
}

}  // extern "C"
