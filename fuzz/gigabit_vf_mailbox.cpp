// The gigabit shared code's virtual-function side of the mailbox, fed the PF's answers: the reset
// handshake with the permanent address in its reply, the link check's message, the requests
// (address, multicast list, VLAN, packet size, promiscuous mode) with their replies, and plain
// reads of any word count. A VF record of the shared code sits on an adapter opened through the
// library whose register slots the harness answers: the mailbox control register (0x0C40) and
// the status register give the input's next words, the mailbox memory (0x0800-0x083C) its 16
// words.
//
// Input: the VF's device selector byte, a multicast count byte, a read word count byte, the 16
// mailbox memory words, then the words the control and status registers answer in turn
// (little-endian; when the input ends they read 0).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gigabit_card.h"
#include "hwq_test_hooks.h"
#include "sorvel_api.h"
#include "sorvel_mbx.h"
#include "sorvel_vf.h"

namespace {

HWQ_ADAPTER_HANDLE g_vf_card = nullptr;
uint32_t g_vf_memory[16];
fuzzsupport::Input* g_vf_answers = nullptr;
uint32_t g_vf_register_reads = 0;

HWQ_STATUS VfMailboxRead(HWQ_ADAPTER_HANDLE, uint32_t offset, uint32_t* value) {
  ++g_vf_register_reads;
  if (offset >= SORVEL_VMBMEM && offset < SORVEL_VMBMEM + 4 * 16) {
    *value = g_vf_memory[(offset - SORVEL_VMBMEM) / 4];
  } else {
    *value = g_vf_answers != nullptr ? g_vf_answers->U32() : 0;
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS VfMailboxWrite(HWQ_ADAPTER_HANDLE, uint32_t offset, uint32_t value) {
  if (offset >= SORVEL_VMBMEM && offset < SORVEL_VMBMEM + 4 * 16)
    g_vf_memory[(offset - SORVEL_VMBMEM) / 4] = value;
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_vf_card = fuzzsupport::OpenGigabitCard(nullptr);
  if (g_vf_card != nullptr) {
    g_vf_card->Operations.ReadMacRegister32 = VfMailboxRead;
    g_vf_card->Operations.WriteMacRegister32 = VfMailboxWrite;
    // The harness answers the registers: no wait needs the machine's time to pass.
    _HwqSkipDelays(true);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_vf_card == nullptr) return 0;
  fuzzsupport::Input in(data, size);
  static const uint16_t kVfDevices[] = {0x10CA, 0x152D, 0x1520, 0x152F};
  const uint16_t device = kVfDevices[in.U8() & 3];
  const uint8_t multicast = in.U8() % 40;
  const uint8_t read_words = in.U8() % 24;
  for (uint32_t& word : g_vf_memory) word = in.U32();
  g_vf_answers = &in;
  g_vf_register_reads = 0;

  static sorvel_hw hw;
  std::memset(&hw, 0, sizeof(hw));
  hw.adapter = g_vf_card;
  hw.hw_addr = &hw;  // any base: register access goes through the adapter
  hw.vendor_id = 0x8086;
  hw.device_id = device;
  if (sorvel_setup_init_funcs(&hw, true) != SORVEL_SUCCESS) return 0;
  // A short patience keeps every wait bounded: the answers decide, not the time-out.
  hw.mbx.timeout = 4;
  hw.mbx.usec_delay = 1;

  (void)sorvel_reset_hw(&hw);
  hw.mbx.timeout = 4;
  (void)sorvel_check_for_link(&hw);
  uint8_t address[6] = {0x02, 0x00, 0x4F, 0x00, 0x00, 0x01};
  (void)sorvel_set_mac_addr_vf(&hw, address, 0);
  std::vector<uint8_t> addresses(6u * multicast + 6, 0x5A);
  sorvel_update_mc_addr_list_vf(&hw, addresses.data(), multicast);
  (void)sorvel_set_vlan_vf(&hw, static_cast<uint16_t>(g_vf_memory[0] & 0xFFF), (g_vf_memory[0] & 1) != 0);
  (void)sorvel_set_max_packet_size_vf(&hw, static_cast<uint16_t>(g_vf_memory[1]));
  (void)sorvel_set_promisc_vf(&hw, g_vf_memory[2] & 3);

  // A read of any count fills no more than the mailbox's 16 words.
  uint32_t words[24 + 4];
  for (uint32_t& w : words) w = 0xA5A5A5A5;
  (void)sorvel_read_mbx(&hw, words, read_words, 0);
  for (uint32_t i = read_words > 16 ? 16 : read_words; i < 28; ++i)
    fuzzsupport::Check(words[i] == 0xA5A5A5A5);
  g_vf_answers = nullptr;
  return 0;
}
