// The virtual function's MAC operations: reset and station address, link, address and VLAN
// filters and the receive length, all learnt from or asked of the physical function's driver
// through the mailbox; and the map of the VF register space into the PF's.
#include <cstring>

#include "tarvo_common.h"
#include "tarvo_filters.h"
#include "tarvo_mbx.h"
#include "tarvo_osdep.h"

namespace {

// Drives a virtual function that owns few registers and asks the physical function's driver for
// the rest. Most requests build a small word array with the request code in word 0 and the payload
// after it, post it, then read the reply over the same array and test its ACK or NACK bit.
// tarvo_init_ops_vf must run first to fill the operation table. The reset comes next: it sets the
// mailbox timeout and learns the permanent address, which the later address routines copy. The
// link check relies on that timeout and on a cached flag, link_check_needed, to decide whether to
// look at the hardware again.
constexpr uint32_t kTgVfResetPolls = 200;
constexpr uint32_t kTgVfMailboxPolls = 2000;
// Thirty 16-bit hashes take 60 bytes, exactly the 15 words left in a 16-word message after the
// request word.
constexpr uint32_t kTgVfMulticastMax = 30;

// An unfilled mailbox slot becomes TARVO_ERR_MBX here, so the request routines need no null test
// of their own.
int32_t TarvoVfWritePosted(tarvo_hw* hw, uint32_t* message, uint16_t size) {
  if (hw->mbx.ops.write_posted == nullptr) return TARVO_ERR_MBX;
  return hw->mbx.ops.write_posted(hw, message, size, 0);
}
int32_t TarvoVfReadPosted(tarvo_hw* hw, uint32_t* message, uint16_t size) {
  if (hw->mbx.ops.read_posted == nullptr) return TARVO_ERR_MBX;
  return hw->mbx.ops.read_posted(hw, message, size, 0);
}

// The six bytes fill word 1 and the first half of word 2, so the message needs at least three
// words. The last two bytes of word 2 keep what the caller put there, which is zero in the callers
// here.
void TarvoPutAddress(uint32_t* message, const uint8_t* address) {
  memcpy(reinterpret_cast<uint8_t*>(message) + 4, address, 6);
}

}  // namespace

extern "C" {

// Tries the single registers first, then the mailbox memory, then the per-queue banks, and returns
// an offset it does not recognise unchanged. It must be applied once only, since a translated
// offset may match another VF offset.
uint32_t tarvo_get_vf_register_offset(uint32_t offset, uint32_t n) {
  switch (offset) {
    case 0x0000: return 0x300 + 4 * n;
    case 0x0008: return 0x8;
    case 0x0010: return 0x42A4;
    case 0x0048: return 0x48;
    case 0x02FC: return 0x4C00 + 4 * n;
    case 0x3190: return 0x3190;
    case 0x0100: return 0xB00 + 4 * n;
    case 0x0104: return 0xC00 + 4 * n;
    case 0x0108: return 0xD00 + 4 * n;
    case 0x010C: return 0xE00 + 4 * n;
    case 0x0110: return 0xF00 + 4 * n;
    case 0x0114: return 0x4D00 + 4 * n;
    case 0x0140: return 0x4E00 + 4 * n;
    case 0x0300: return 0xEA00 + 4 * n;
    case 0x101C: return 0x101C + 0x40 * n;
    case 0x201C: return 0x8300 + 4 * n;
    case 0x1020: return 0x1020 + 0x40 * n;
    case 0x1024: return 0xD020 + 0x40 * n;
    case 0x2020: return 0x8400 + 8 * n;
    case 0x2024: return 0x8404 + 8 * n;
    case 0x1034: return 0xD01C + 0x40 * n;
    default: break;
  }
  // The whole 16-word message memory: words 4-15 left untranslated would land on unrelated PF
  // registers (LED control from 0x200 on).
  if (offset >= TARVO_VFMBMEM && offset < TARVO_VFMBMEM + 4 * TARVO_VFMAILBOX_SIZE &&
      offset % 4 == 0)
    return TARVO_PFMBMEM_BASE + 0x40 * n + (offset - TARVO_VFMBMEM);
  // The registers listed here repeat every 0x40 bytes per queue. Queue registers with a different
  // PF layout, such as 0x1024 or 0x2020, are handled in the switch above.
  static constexpr uint32_t kRx[] = {0x1000, 0x1004, 0x1008, 0x100C,
                                     0x1010, 0x1014, 0x1018, 0x1028};
  static constexpr uint32_t kTx[] = {0x2000, 0x2004, 0x2008, 0x200C, 0x2010,
                                     0x2018, 0x2028, 0x2038, 0x203C};
  for (uint32_t i = 0; i < 4; ++i) {
    // Each VF is given four consecutive PF queues, so queue 1 of VF 3 is PF queue 13.
    const uint32_t q = 4 * n + i;
    // Receive banks are split at queue 64. VF offset 0x1068 with n = 3 gives 0x1028 + 0x40 * 13 =
    // 0x1368, while 0x1000 with n = 16 is queue 64 and gives 0xD000.
    for (uint32_t r : kRx)
      if (offset == r + 0x40 * i) return q < 64 ? r + 0x40 * q : r + 0xC000 + 0x40 * (q - 64);
    // Transmit banks are not split: they start 0x4000 higher in the PF and run on by queue, so
    // 0x2018 with n = 2 is queue 8 and gives 0x6218.
    for (uint32_t t : kTx)
      if (offset == t + 0x40 * i) return t + 0x4000 + 0x40 * q;
  }
  return offset;
}

// Fills the MAC table and sets the limits that the other routines depend on. Calls through
// hw->mac.ops, such as those in tarvo_init_hw_vf and tarvo_reset_hw_vf, need it to have run.
int32_t tarvo_init_ops_vf(tarvo_hw* hw) {
  tarvo_mac_operations& mac = hw->mac.ops;
  mac.init_hw = tarvo_init_hw_vf;
  mac.reset_hw = tarvo_reset_hw_vf;
  mac.start_hw = tarvo_start_hw_vf;
  mac.get_mac_addr = tarvo_get_mac_addr_vf;
  mac.stop_adapter = tarvo_stop_adapter_vf;
  mac.setup_link = tarvo_setup_mac_link_vf;
  mac.check_link = tarvo_check_mac_link_vf;
  mac.set_rar = tarvo_set_rar_vf;
  mac.set_uc_addr = tarvo_set_uc_addr_vf;
  mac.update_mc_addr_list = tarvo_update_mc_addr_list_vf;
  mac.set_vfta = tarvo_set_vfta_vf;
  // This is the only mailbox slot set here. The read and write slots must be filled separately
  // before a request can succeed.
  hw->mbx.ops.init_params = tarvo_init_mbx_params_vf;
  // tarvo_stop_adapter_vf loops up to these two limits, so with one queue each way it disables
  // queue 0 only.
  hw->mac.max_tx_queues = 1;
  hw->mac.max_rx_queues = 1;
  // This makes tarvo_reset_hw_vf skip its own write to register 0 and just wait for the reset
  // indication.
  hw->mac.reduced_device = true;
  return TARVO_SUCCESS;
}

// Undoes only the adapter_stopped flag that tarvo_stop_adapter_vf sets; no queue is enabled here.
int32_t tarvo_start_hw_vf(tarvo_hw* hw) {
  hw->adapter_stopped = false;
  return TARVO_SUCCESS;
}

// Copies the permanent address into the working one, so a reset must have fetched it beforehand.
// The returned status is that of start_hw alone.
int32_t tarvo_init_hw_vf(tarvo_hw* hw) {
  const int32_t status = hw->mac.ops.start_hw(hw);
  (void)hw->mac.ops.get_mac_addr(hw, hw->mac.addr);
  return status;
}

void tarvo_virt_clr_reg(tarvo_hw* hw) {
  tarvo_write_reg(hw, 0x300, 0);
  // Puts seven register banks, 0x40 bytes apart, into a fixed starting state. Most registers get
  // zero, but three get a non-zero value that must be kept when the list is changed.
  for (uint32_t i = 0; i < 7; ++i) {
    const uint32_t q = 0x40 * i;
    tarvo_write_reg(hw, 0x1010 + q, 0);
    tarvo_write_reg(hw, 0x1018 + q, 0);
    tarvo_write_reg(hw, 0x1028 + q, 0);
    tarvo_write_reg(hw, 0x1014 + q, 0x402);
    tarvo_write_reg(hw, 0x2010 + q, 0);
    tarvo_write_reg(hw, 0x2018 + q, 0);
    tarvo_write_reg(hw, 0x2028 + q, 0);
    tarvo_write_reg(hw, 0x203C + q, 0);
    tarvo_write_reg(hw, 0x2038 + q, 0);
    tarvo_write_reg(hw, 0x100C + q, 0xA200);
    tarvo_write_reg(hw, 0x200C + q, 0x2A00);
  }
  // The flush pushes posted writes out to the device before the caller goes on to the mailbox.
  tarvo_write_flush(hw);
}

// The register accesses below name VF-space offsets: the family module's VF register access
// translates each once, with the VF's own number.
int32_t tarvo_stop_adapter_vf(tarvo_hw* hw) {
  hw->adapter_stopped = true;
  // This write and the read after it come before the queues are touched, so the order should be
  // kept.
  tarvo_write_reg(hw, 0x10C, 7);
  (void)tarvo_read_reg(hw, 0x100);
  // Writes the whole control word with just bit 26 set, which also leaves the enable bit, bit 25,
  // at zero.
  for (uint32_t i = 0; i < hw->mac.max_tx_queues; ++i)
    tarvo_write_reg(hw, 0x2028 + 0x40 * i, 0x4000000);
  for (uint32_t i = 0; i < hw->mac.max_rx_queues; ++i) {
    const uint32_t reg = 0x1028 + 0x40 * i;
    // Reads first and clears only bit 25, so the other control bits of the receive queue survive.
    tarvo_write_reg(hw, reg, tarvo_read_reg(hw, reg) & ~(1u << 25));
  }
  tarvo_write_reg(hw, 0x300, 0);
  // The flush has to precede the delay, otherwise the two milliseconds could run while the
  // disabling writes are still on their way.
  tarvo_write_flush(hw);
  tarvo_msec_delay(2);
  return TARVO_SUCCESS;
}

// Stops the queues, waits for the reset to be reported, restores the register defaults, then
// announces itself to the PF and takes its address from the reply. Nothing is stored in
// permanent_addr or mc_filter_type unless a valid reply arrives.
int32_t tarvo_reset_hw_vf(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  (void)hw->mac.ops.stop_adapter(hw);
  TARVO_DEBUGOUT("Issuing a function level reset to MAC\n");
  if (!hw->mac.reduced_device) {
    tarvo_write_reg(hw, 0, 0x4000000);
    tarvo_write_flush(hw);
  }
  tarvo_msec_delay(50);
  uint32_t polls = 0;
  while (tarvo_check_for_rst(hw, 0) != TARVO_SUCCESS) {
    // After the fixed 50 ms this allows 200 further waits of 5 microseconds, about 1 ms, and fails
    // on the 201st unsuccessful check.
    if (++polls > kTgVfResetPolls) return TARVO_ERR_RESET_FAILED;
    tarvo_usec_delay(5);
  }
  tarvo_virt_clr_reg(hw);
  // Set before the first exchange. A zero timeout also makes tarvo_check_mac_link_vf distrust its
  // cached link state.
  hw->mbx.timeout = kTgVfMailboxPolls;
  // One word goes out but four come back: the reply code, the address in words 1 and 2, and the
  // multicast filter type in word 3.
  uint32_t message[4] = {TARVO_VF_RESET, 0, 0, 0};
  (void)TarvoVfWritePosted(hw, message, 1);
  tarvo_msec_delay(10);
  // The status of the post is ignored, so the outcome rests on whether a reply can be read.
  const int32_t status = TarvoVfReadPosted(hw, message, 4);
  if (status != TARVO_SUCCESS) return status;
  // A NACK is accepted as well as an ACK, and the address is copied in both cases. The comparison
  // is exact, so a reply with further bits in word 0 is refused.
  if (message[0] != (TARVO_VF_RESET | TARVO_VT_MSGTYPE_ACK) &&
      message[0] != (TARVO_VF_RESET | TARVO_VT_MSGTYPE_NACK))
    return TARVO_ERR_INVALID_MAC_ADDR;
  memcpy(hw->mac.permanent_addr, reinterpret_cast<uint8_t*>(message) + 4, 6);
  hw->mac.mc_filter_type = message[3];
  return TARVO_SUCCESS;
}

// Returns the address learnt at reset and not hw->mac.addr, which may have been changed since.
int32_t tarvo_get_mac_addr_vf(tarvo_hw* hw, uint8_t* address) {
  memcpy(address, hw->mac.permanent_addr, 6);
  return TARVO_SUCCESS;
}

// Reports success without doing anything, since the VF asks for no speed of its own.
int32_t tarvo_setup_mac_link_vf(tarvo_hw*, uint32_t, bool) {
  return TARVO_SUCCESS;
}

// Returns success for a link that is merely down; -1 is kept for a refusal by the PF or a
// clear-to-send seen with a zero timeout. The speed is written only once the link bit is seen, so
// the caller must initialise it.
int32_t tarvo_check_mac_link_vf(tarvo_hw* hw, uint32_t* speed, bool* link_up, bool) {
  int32_t result = TARVO_SUCCESS;
  // A reset indication or a zero timeout invalidates the cached state. Otherwise a link already
  // confirmed is reported up without reading the register again.
  if (tarvo_check_for_rst(hw, 0) == TARVO_SUCCESS || hw->mbx.timeout == 0)
    hw->mac.link_check_needed = true;
  // The loop runs once; it exists so that each early exit by break still reaches the assignment of
  // *link_up.
  do {
    if (!hw->mac.link_check_needed) break;
    uint32_t links = tarvo_read_reg(hw, 0x10);
    if (!(links & (1u << 30))) break;
    // On this type the link bit must hold for five more samples 100 microseconds apart, and a
    // single drop counts as down.
    if (hw->mac.type == tarvo_mac_t102_vf) {
      bool down = false;
      for (int i = 0; i < 5 && !down; ++i) {
        tarvo_usec_delay(100);
        links = tarvo_read_reg(hw, 0x10);
        down = !(links & (1u << 30));
      }
      if (down) break;
    }
    // Bits 28 and 29 give the speed: 0x70000000 has link bit 30 set and speed field 3, so 0x80 is
    // returned. Field 0 leaves *speed untouched.
    switch ((links >> 28) & 3) {
      case 1: *speed = 0x8; break;
      case 2: *speed = 0x20; break;
      case 3: *speed = 0x80; break;
      default: break;
    }
    uint32_t word = 0;
    // With no message to read, the check stays pending and the link is reported down even though
    // the register shows it up.
    if (hw->mbx.ops.read == nullptr || hw->mbx.ops.read(hw, &word, 1, 0) != TARVO_SUCCESS) break;
    if (word & TARVO_VT_MSGTYPE_CTS) {
      if (hw->mbx.timeout == 0) {
        result = -1;
      } else {
        hw->mac.link_check_needed = false;
      }
    } else if (word & TARVO_VT_MSGTYPE_NACK) {
      result = -1;
    }
  } while (false);
  *link_up = !hw->mac.link_check_needed;
  return result;
}

// Asks the PF to accept the address; the index and the other unnamed arguments are ignored. A
// refusal puts the permanent address back into hw->mac.addr but still returns success, so a caller
// has to compare addresses to notice it.
int32_t tarvo_set_rar_vf(tarvo_hw* hw, uint32_t, uint8_t* address, uint32_t, uint32_t) {
  uint32_t message[3] = {TARVO_VF_SET_MAC_ADDR, 0, 0};
  TarvoPutAddress(message, address);
  int32_t status = TarvoVfWritePosted(hw, message, 3);
  if (status == TARVO_SUCCESS) status = TarvoVfReadPosted(hw, message, 3);
  // The clear-to-send bit may accompany a reply, so it is removed before the exact comparison.
  message[0] &= ~TARVO_VT_MSGTYPE_CTS;
  if (status == TARVO_SUCCESS && message[0] == (TARVO_VF_SET_MAC_ADDR | TARVO_VT_MSGTYPE_NACK))
    memcpy(hw->mac.addr, hw->mac.permanent_addr, 6);
  return status;
}

// Sends the low eight bits of the index with the request code. A null address sends zeros in its
// place, and a refusal is returned as an error, unlike in tarvo_set_rar_vf.
int32_t tarvo_set_uc_addr_vf(tarvo_hw* hw, uint32_t index, uint8_t* address) {
  uint32_t message[3] = {TARVO_VF_SET_MACVLAN | (index & 0xFF) << TARVO_VT_MSGINFO_SHIFT, 0, 0};
  if (address != nullptr) TarvoPutAddress(message, address);
  int32_t status = TarvoVfWritePosted(hw, message, 3);
  if (status == TARVO_SUCCESS) status = TarvoVfReadPosted(hw, message, 3);
  message[0] &= ~TARVO_VT_MSGTYPE_CTS;
  if (status == TARVO_SUCCESS && message[0] == (TARVO_VF_SET_MACVLAN | TARVO_VT_MSGTYPE_NACK))
    return TARVO_ERR_VF_REQUEST_REFUSED;
  return status;
}

// Sends hashes and not addresses. Addresses beyond the thirtieth are left out without an error,
// and no reply is read, so success means only that the message was posted.
int32_t tarvo_update_mc_addr_list_vf(tarvo_hw* hw, uint8_t* list, uint32_t count,
                                     tarvo_mc_addr_itr next, bool) {
  TARVO_DEBUGOUT("MC Addr Count = %d\n", count);
  uint32_t message[TARVO_VFMAILBOX_SIZE] = {};
  // Two 16-bit hashes share each message word, starting at word 1.
  uint16_t* hashes = reinterpret_cast<uint16_t*>(&message[1]);
  const uint32_t n = count < kTgVfMulticastMax ? count : kTgVfMulticastMax;
  message[0] = TARVO_VF_SET_MULTICAST | n << TARVO_VT_MSGINFO_SHIFT;
  uint8_t* cursor = list;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t pool = 0;
    // The iterator moves the cursor on to the next address. A missing iterator or a null address
    // yields hash 0, and the entry still counts towards n.
    uint8_t* address = next != nullptr ? next(hw, &cursor, &pool) : nullptr;
    const uint32_t hash = address != nullptr ? static_cast<uint32_t>(tarvo_mta_vector(hw, address))
                                             : 0;
    TARVO_DEBUGOUT("Hash value = 0x%03X\n", hash);
    hashes[i] = static_cast<uint16_t>(hash);
  }
  // The full mailbox is sent whatever the count; the unused words are zero from the initialiser.
  return TarvoVfWritePosted(hw, message, TARVO_VFMAILBOX_SIZE);
}

// Puts the on or off flag in the info field and the VLAN in word 1, and reads back one word only.
int32_t tarvo_set_vfta_vf(tarvo_hw* hw, uint32_t vlan, uint32_t, bool on) {
  uint32_t message[2] = {TARVO_VF_SET_VLAN | (on ? 1u : 0u) << TARVO_VT_MSGINFO_SHIFT, vlan};
  int32_t status = TarvoVfWritePosted(hw, message, 2);
  if (status == TARVO_SUCCESS) status = TarvoVfReadPosted(hw, message, 1);
  if (status == TARVO_SUCCESS && (message[0] & TARVO_VT_MSGTYPE_ACK)) return TARVO_SUCCESS;
  // A refusal returns the NACK bit itself, which is non-zero but is not one of the TARVO_ERR
  // codes.
  return status | static_cast<int32_t>(message[0] & TARVO_VT_MSGTYPE_NACK);
}

// The reply goes into a scratch array, so the caller's message is left as it was. The reply is not
// examined: the status says only whether the exchange took place.
int32_t tarvo_write_msg_read_ack_vf(tarvo_hw* hw, uint32_t* message, uint16_t size) {
  uint32_t scratch[TARVO_VFMAILBOX_SIZE] = {};
  // The size is checked before the read because the reply is stored in a fixed array of
  // TARVO_VFMAILBOX_SIZE words.
  if (size > TARVO_VFMAILBOX_SIZE) return TARVO_ERR_MBX;
  int32_t status = TarvoVfWritePosted(hw, message, size);
  if (status == TARVO_SUCCESS) status = TarvoVfReadPosted(hw, scratch, size);
  return status;
}

int32_t tarvo_rlpml_set_vf(tarvo_hw* hw, uint16_t max_size) {
  uint32_t message[2] = {TARVO_VF_SET_LPE, max_size};
  return tarvo_write_msg_read_ack_vf(hw, message, 2);
}

// The version is stored in hw->vf_api_version only after an ACK, so a failed attempt leaves the
// earlier one in force and another version can be tried.
int32_t tarvo_negotiate_api_version_vf(tarvo_hw* hw, uint32_t api) {
  uint32_t message[3] = {TARVO_VF_API_NEGOTIATE, api, 0};
  int32_t status = TarvoVfWritePosted(hw, message, 3);
  if (status == TARVO_SUCCESS) status = TarvoVfReadPosted(hw, message, 3);
  if (status != TARVO_SUCCESS) return status;
  message[0] &= ~TARVO_VT_MSGTYPE_CTS;
  if (message[0] == (TARVO_VF_API_NEGOTIATE | TARVO_VT_MSGTYPE_ACK)) {
    hw->vf_api_version = api;
    return TARVO_SUCCESS;
  }
  return TARVO_ERR_INVALID_ARGUMENT;
}

}  // extern "C"
