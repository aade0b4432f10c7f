// The admin queue: two descriptor rings in DMA memory that the firmware reads (send ring,
// commands) and writes (receive ring, events), on one of three register banks.
#include <cstdio>
#include <cstring>

#include "dumra_api.h"

namespace {

constexpr uint32_t kDescBytes = sizeof(dumra_aq_desc);
// Ring memory and each buffer block are both requested with this alignment, so the low base
// register gets an address with its low 12 bits clear.
constexpr uint32_t kRingAlignment = 4096;
// Bit 31 of a length register turns the queue on; the entry count shares the register. 32 entries
// are written as 0x80000020, and writing 0 turns the queue off.
constexpr uint32_t kLengthEnable = 0x80000000u;
// Keeps the low ten bits of the receive head register, so an index of at most 1023 comes out.
constexpr uint32_t kReceiveHeadMask = 0x3FF;
// Bit 24 selects the one-line messages, while the dump class below covers bits 25 and 26.
// dumra_aq_dump prints when either of its two bits is set in the debug mask, so messages and dumps
// can be switched on separately.
constexpr uint32_t kTraceClass = 0x1000000;
constexpr uint32_t kDumpClass = 0x6000000;
constexpr uint16_t kOpcodeQueueShutdown = 0x0003;
constexpr uint32_t kVersionAttempts = 10;

// Register offsets for one send ring and one receive ring. The banks below are filled by position,
// so changing the field order here silently moves registers in all three.
struct DumraBank {
  uint32_t send_bal, send_bah, send_len, send_head, send_tail;
  uint32_t recv_bal, recv_bah, recv_len, recv_head, recv_tail;
};
constexpr DumraBank kPfBank = {0x80000, 0x80100, 0x80200, 0x80300, 0x80400,
                               0x80080, 0x80180, 0x80280, 0x80380, 0x80480};
// Each offset is the physical function's plus 0x40, for example 0x80200 becomes 0x80240 for the
// send length.
constexpr DumraBank kToolsBank = {0x80040, 0x80140, 0x80240, 0x80340, 0x80440,
                                  0x800C0, 0x801C0, 0x802C0, 0x803C0, 0x804C0};
// These offsets follow no common step from the other banks, so none of them can be computed.
constexpr DumraBank kVfBank = {0x7C00, 0x7800, 0x6800, 0x6400, 0x8400,
                               0x6C00, 0x6000, 0x8000, 0x7400, 0x7000};

// The index is not checked; callers keep it below the ring's entry count.
uint8_t* DumraRingDesc(dumra_adminq_ring& ring, uint32_t index) {
  return static_cast<uint8_t*>(ring.ring_memory.va) + index * kDescBytes;
}

// Works on a private copy, so later decisions don't change if the firmware writes the entry again.
void DumraReadDesc(dumra_adminq_ring& ring, uint32_t index, dumra_aq_desc* out) {
  dumra_copy_memory(out, DumraRingDesc(ring, index), kDescBytes, 3);
}

void DumraWriteDesc(dumra_adminq_ring& ring, uint32_t index, const dumra_aq_desc* in) {
  dumra_copy_memory(DumraRingDesc(ring, index), in, kDescBytes, 1);
}

// The high half goes first, at byte 8, and the low half at byte 12. For 0x123456000 that is 0x1
// and then 0x23456000; a single 64-bit store on a little-endian machine would swap them.
void DumraSetAddress(dumra_aq_desc* desc, uint64_t pa) {
  const uint32_t high = static_cast<uint32_t>(pa >> 32), low = static_cast<uint32_t>(pa);
  std::memcpy(desc->params + 8, &high, 4);
  std::memcpy(desc->params + 12, &low, 4);
}

// A receive entry ready for the firmware: its buffer's address and size.
void DumraArmReceiveEntry(dumra_hw* hw, uint32_t index) {
  dumra_adminq_ring& ring = hw->aq.receive_ring;
  dumra_aq_desc desc;
  // The entry may still hold the last event's flags, return value and cookie, so it is built from
  // zero instead of being patched.
  std::memset(&desc, 0, sizeof desc);
  desc.flags = DUMRA_AQ_FLAG_BUF;
  // A buffer of exactly 512 bytes goes without the large-buffer flag; one of 4096 bytes gets it.
  if (hw->aq.receive_buffer_size > 512) desc.flags |= DUMRA_AQ_FLAG_LB;
  desc.datalen = hw->aq.receive_buffer_size;
  DumraSetAddress(&desc, ring.buffers[index].pa);
  DumraWriteDesc(ring, index, &desc);
}

// The entries' buffers are carved from as few DMA blocks as the driver's largest allocation
// allows; the block records follow the entries' records in the buffer list.
void DumraFreeBuffers(dumra_hw* hw, dumra_adminq_ring& ring) {
  if (ring.buffers != nullptr) {
    // The list holds the entries' records first and the block records after them, so its byte size
    // gives the number of both.
    const uint32_t records = ring.buffer_list.size / sizeof(dumra_dma_mem);
    for (uint32_t i = 0; i < records; ++i) {
      dumra_dma_mem& record = ring.buffers[i];
      // Records below count_at_alloc only point into a block. Freeing one would release memory the
      // block record owns, so just the records from there on are freed.
      if (record.va != nullptr && record.size != 0 && i >= ring.count_at_alloc)
        dumra_free_dma_memory(hw, &record);
    }
  }
  dumra_free_memory(hw, &ring.buffer_list);
  ring.buffers = nullptr;
}

// Fills ring.buffers with one record per entry. With 32 entries of 4096 bytes and a largest
// allocation of 65536, a block holds 16 buffers, so 2 blocks are needed and the list has 34
// records; entry 17 then lies 4096 bytes into the second block.
int32_t DumraAllocBuffers(dumra_hw* hw, dumra_adminq_ring& ring, uint16_t entries,
                          uint16_t buffer_size) {
  const uint32_t largest = HwqGetMaximumDmaAllocationSize();
  uint32_t per_block = largest / buffer_size;
  // A buffer larger than the largest allocation would give 0 here and a division by zero below;
  // instead each buffer gets its own block.
  if (per_block == 0) per_block = 1;
  const uint32_t blocks = (entries + per_block - 1) / per_block;
  int32_t status =
      dumra_alloc_memory(hw, &ring.buffer_list, (entries + blocks) * sizeof(dumra_dma_mem));
  if (status != 0) return status;
  ring.buffers = static_cast<dumra_dma_mem*>(ring.buffer_list.va);
  // Must be set before the first block is allocated, since DumraFreeBuffers uses it to tell blocks
  // from entries when a later block fails.
  ring.count_at_alloc = entries;
  for (uint32_t b = 0; b < blocks; ++b) {
    const uint32_t first = b * per_block;
    // The last block may be short: 20 entries at 16 per block make blocks of 16 and 4.
    const uint32_t count = entries - first < per_block ? entries - first : per_block;
    dumra_dma_mem& block = ring.buffers[entries + b];
    status = dumra_alloc_dma_memory(hw, &block, 0, count * buffer_size, kRingAlignment);
    if (status != 0) {
      DumraFreeBuffers(hw, ring);
      return status;
    }
    for (uint32_t i = 0; i < count; ++i) {
      dumra_dma_mem& entry = ring.buffers[first + i];
      entry.va = static_cast<uint8_t*>(block.va) + i * buffer_size;
      entry.pa = block.pa + i * buffer_size;
      entry.size = buffer_size;
    }
  }
  return 0;
}

// Writes registers only. The ring memory must already be allocated and its register offsets chosen
// by dumra_aq_select_registers.
void DumraProgramRing(dumra_hw* hw, dumra_adminq_ring& ring, uint16_t entries) {
  dumra_wr32(hw, ring.head_register, 0);
  dumra_wr32(hw, ring.tail_register, 0);
  dumra_wr32(hw, ring.length_register, entries | kLengthEnable);
  dumra_wr32(hw, ring.base_low_register, static_cast<uint32_t>(ring.ring_memory.pa));
  dumra_wr32(hw, ring.base_high_register, static_cast<uint32_t>(ring.ring_memory.pa >> 32));
}

// Programs a ring's registers; the receive ring then hands all but one entry to the firmware.
int32_t DumraConfigRing(dumra_hw* hw, dumra_adminq_ring& ring, uint16_t entries, bool receive) {
  DumraProgramRing(hw, ring, entries);
  // One entry is held back because equal head and tail mean an empty ring. With 32 entries the
  // tail becomes 31, which gives the firmware entries 0 to 30.
  if (receive) dumra_wr32(hw, ring.tail_register, entries - 1u);
  // Reading the address back shows whether the device took the writes; a mismatch fails the start.
  if (dumra_rd32(hw, ring.base_low_register) != static_cast<uint32_t>(ring.ring_memory.pa))
    return DUMRA_ERR_AQ_ERROR;
  return 0;
}

// Allocates in the order ring, details (send only), buffers, then arms and programs. Each failing
// step releases what was built before it, and the ring ends with count 0.
int32_t DumraStartRing(dumra_hw* hw, bool receive) {
  dumra_adminq_ring& ring = receive ? hw->aq.receive_ring : hw->aq.send_ring;
  const uint16_t entries = receive ? hw->aq.receive_entries : hw->aq.send_entries;
  const uint16_t buffer_size = receive ? hw->aq.receive_buffer_size : hw->aq.send_buffer_size;
  // A nonzero count marks a started ring. Starting it again would lose the memory it already owns.
  if (ring.count != 0) return DUMRA_ERR_NOT_READY;
  if (entries == 0 || buffer_size == 0) return DUMRA_ERR_CONFIG;
  ring.next_to_use = ring.next_to_clean = 0;
  ring.count = entries;

  int32_t status = dumra_alloc_dma_memory(hw, &ring.ring_memory, 0, entries * kDescBytes,
                                          kRingAlignment);
  if (status == 0 && !receive) {
    status = dumra_alloc_memory(hw, &ring.details_memory, entries * sizeof(dumra_aq_cmd_details));
    if (status != 0) dumra_free_dma_memory(hw, &ring.ring_memory);
  }
  if (status == 0) {
    status = DumraAllocBuffers(hw, ring, entries, buffer_size);
    if (status != 0 && !receive) dumra_free_memory(hw, &ring.details_memory);
  }
  // Entries need their buffer addresses before the registers are programmed, because the firmware
  // may use them as soon as the tail moves.
  if (status == 0 && receive) {
    for (uint32_t i = 0; i < entries; ++i) DumraArmReceiveEntry(hw, i);
  }
  if (status == 0) {
    status = DumraConfigRing(hw, ring, entries, receive);
    if (status != 0) {
      DumraFreeBuffers(hw, ring);
      if (!receive) dumra_free_memory(hw, &ring.details_memory);
    }
  }
  if (status != 0) {
    dumra_free_dma_memory(hw, &ring.ring_memory);
    ring.count = 0;
  }
  return status;
}

int32_t DumraStopRing(dumra_hw* hw, bool receive) {
  dumra_adminq_ring& ring = receive ? hw->aq.receive_ring : hw->aq.send_ring;
  if (ring.count == 0) return DUMRA_ERR_NOT_READY;
  // The registers are cleared before the memory is released, so the length's enable bit is gone by
  // the time the ring's DMA blocks are freed.
  if (!hw->aq.use_tools_queue) {
    dumra_wr32(hw, ring.head_register, 0);
    dumra_wr32(hw, ring.tail_register, 0);
    dumra_wr32(hw, ring.length_register, 0);
    dumra_wr32(hw, ring.base_low_register, 0);
    dumra_wr32(hw, ring.base_high_register, 0);
  }
  ring.count = 0;
  DumraFreeBuffers(hw, ring);
  if (!receive) dumra_free_memory(hw, &ring.details_memory);
  dumra_free_dma_memory(hw, &ring.ring_memory);
  return 0;
}

// Details run parallel to the send descriptors, one per index, and live in ordinary memory. The
// receive ring has none.
dumra_aq_cmd_details* DumraDetails(dumra_hw* hw, uint32_t index) {
  return static_cast<dumra_aq_cmd_details*>(hw->aq.send_ring.details_memory.va) + index;
}

}  // namespace

extern "C" {

// Relies on mac_type, so the MAC type has to be set before the registers are selected.
bool dumra_is_vf(const dumra_hw* hw) {
  return hw->mac_type == dumra_mac_q102_vf || hw->mac_type == dumra_mac_q104_vf;
}

// A virtual function gets its own bank even when use_tools_queue is set. Everything else here
// reaches registers through the offsets stored in the rings, so this must run before a ring is
// started.
void dumra_aq_select_registers(dumra_hw* hw) {
  const DumraBank& bank =
      dumra_is_vf(hw) ? kVfBank : (hw->aq.use_tools_queue ? kToolsBank : kPfBank);
  dumra_adminq_ring& send = hw->aq.send_ring;
  send.base_low_register = bank.send_bal;
  send.base_high_register = bank.send_bah;
  send.length_register = bank.send_len;
  send.head_register = bank.send_head;
  send.tail_register = bank.send_tail;
  dumra_adminq_ring& receive = hw->aq.receive_ring;
  receive.base_low_register = bank.recv_bal;
  receive.base_high_register = bank.recv_bah;
  receive.length_register = bank.recv_len;
  receive.head_register = bank.recv_head;
  receive.tail_register = bank.recv_tail;
}

int32_t dumra_aq_start_send_queue(dumra_hw* hw) {
  return DumraStartRing(hw, false);
}
int32_t dumra_aq_start_receive_queue(dumra_hw* hw) {
  return DumraStartRing(hw, true);
}
int32_t dumra_aq_stop_send_queue(dumra_hw* hw) {
  return DumraStopRing(hw, false);
}
int32_t dumra_aq_stop_receive_queue(dumra_hw* hw) {
  return DumraStopRing(hw, true);
}

void dumra_aq_fill_default_desc(dumra_aq_desc* desc, uint16_t opcode) {
  std::memset(desc, 0, sizeof(*desc));
  desc->opcode = opcode;
  desc->flags = DUMRA_AQ_FLAG_SI;
}

// Restarts both rings on the memory they already have. Indexes and registers go back to the
// beginning, but buffers and descriptors stay as they are, so both rings must have been started
// before.
void dumra_aq_reprogram_registers(dumra_hw* hw) {
  dumra_adminq_ring& send = hw->aq.send_ring;
  dumra_adminq_ring& receive = hw->aq.receive_ring;
  send.next_to_use = send.next_to_clean = 0;
  receive.next_to_use = receive.next_to_clean = 0;
  DumraProgramRing(hw, send, hw->aq.send_entries);
  DumraProgramRing(hw, receive, hw->aq.receive_entries);
  dumra_wr32(hw, receive.tail_register, hw->aq.receive_entries - 1u);
}

// Clears the enable bits and allows 2 ms for the queues to settle. Counts and memory are kept, so
// the rings still have to be stopped to release them.
void dumra_aq_disable_queues(dumra_hw* hw) {
  dumra_wr32(hw, hw->aq.send_ring.length_register, 0);
  dumra_wr32(hw, hw->aq.receive_ring.length_register, 0);
  dumra_msec_delay(2);
}

// An offset of 0 means the registers were never selected; in that case the device isn't read.
bool dumra_aq_send_queue_enabled(dumra_hw* hw) {
  const uint32_t reg = hw->aq.send_ring.length_register;
  return reg != 0 && (dumra_rd32(hw, reg) & kLengthEnable) != 0;
}

int32_t dumra_aq_queue_shutdown(dumra_hw* hw, bool unloading) {
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, kOpcodeQueueShutdown);
  // The parameters start out zero, so the first byte alone tells the firmware whether the driver
  // is unloading.
  if (unloading) desc.params[0] = 1;
  return _HwqDumraSendAqCommand(hw, &desc, nullptr, 0, nullptr);
}

// Brings the queue up in a fixed order: check the sizes, select registers, start both rings, then
// ask for the firmware version as the first command. Version and NVM fields are filled in before
// the API check, so a caller can still report them after a refusal. Each failure after the start
// stops the rings that were started.
int32_t dumra_aq_init(dumra_hw* hw) {
  dumra_adminq_info& aq = hw->aq;
  if (aq.receive_entries == 0 || aq.send_entries == 0 || aq.receive_buffer_size == 0 ||
      aq.send_buffer_size == 0)
    return DUMRA_ERR_CONFIG;
  dumra_aq_select_registers(hw);
  // Counts polls about 1 ms apart, so the wait is roughly 40 seconds for the three listed devices
  // and a quarter of a second for others.
  aq.send_timeout =
      (hw->device_id == 0xFAFA || hw->device_id == 0xF0A2 || hw->device_id == 0xF0A3) ? 40000
                                                                                      : 250;
  int32_t status = dumra_aq_start_send_queue(hw);
  if (status != 0) return status;
  status = dumra_aq_start_receive_queue(hw);
  if (status != 0) {
    dumra_aq_stop_send_queue(hw);
    return status;
  }
  for (uint32_t attempt = 0; attempt < kVersionAttempts; ++attempt) {
    status = dumra_aq_get_firmware_version(hw, &aq.fw_major, &aq.fw_minor, &aq.fw_build,
                                           &aq.api_major, &aq.api_minor, nullptr);
    // Just a timeout is retried; success or another error ends the loop at once. Ten attempts
    // leave nine pauses, and the last timeout is the status returned.
    if (status != DUMRA_ERR_AQ_TIMEOUT || attempt + 1 == kVersionAttempts) break;
    dumra_msec_delay(100);
    dumra_aq_reprogram_registers(hw);
  }
  if (status != 0) {
    dumra_aq_stop_receive_queue(hw);
    dumra_aq_stop_send_queue(hw);
    return status;
  }
  uint16_t word = 0, low = 0, high = 0, pointer = 0;
  // A failed read keeps the previous nvm_version.
  if (dumra_read_sr_word(hw, 0x18, &word) == 0) hw->nvm_version = word;
  (void)dumra_read_sr_word(hw, 0x2D, &low);
  (void)dumra_read_sr_word(hw, 0x2E, &high);
  // Word 0x2E is the upper half: 0x8000 there and 0x1234 in word 0x2D give 0x80001234.
  hw->eetrack = static_cast<uint32_t>(high) << 16 | low;
  // Cleared so that the identifier's halves don't carry over into the next value.
  low = high = 0;
  (void)dumra_read_sr_word(hw, 0x17, &pointer);
  (void)dumra_read_sr_word(hw, static_cast<uint16_t>(pointer + 0x83), &high);
  (void)dumra_read_sr_word(hw, static_cast<uint16_t>(pointer + 0x84), &low);
  // Word 0x17 holds a base offset. Unlike the pair above, the lower address, base + 0x83, supplies
  // the upper half.
  hw->oem_version = static_cast<uint32_t>(high) << 16 | low;
  // A major version of 0 or 1 is accepted; a higher one needs accept_any_api.
  if (aq.api_major > 1 && !aq.accept_any_api) {
    dumra_aq_stop_receive_queue(hw);
    dumra_aq_stop_send_queue(hw);
    return DUMRA_ERR_FIRMWARE_API_VERSION;
  }
  (void)dumra_aq_release_resource(hw, 1, 0, nullptr);
  return 0;
}

// The shutdown command needs a working queue, so it goes out before the rings are stopped. Results
// are ignored and 0 is returned even when a ring was never started.
int32_t dumra_aq_shutdown(dumra_hw* hw) {
  if (!hw->aq.use_tools_queue && dumra_aq_send_queue_enabled(hw))
    (void)dumra_aq_queue_shutdown(hw, true);
  dumra_aq_stop_send_queue(hw);
  dumra_aq_stop_receive_queue(hw);
  return 0;
}

// Walks from next_to_clean to the firmware's head, finishing each completed command, and returns
// the number of free entries. One entry stays unused so that a full ring differs from an empty
// one.
uint16_t dumra_aq_clean_send_queue(dumra_hw* hw) {
  dumra_adminq_ring& ring = hw->aq.send_ring;
  uint16_t ntc = ring.next_to_clean;
  uint32_t head = dumra_rd32(hw, ring.head_register);
  // A head the ring cannot hold is the firmware's fault: nothing is reclaimed past the ring.
  while (ring.count != 0 && head < ring.count && head != ntc) {
    dumra_debug_print(hw, kTraceClass, "ntc %d head %d.\n", ntc, head);
    dumra_aq_cmd_details* details = DumraDetails(hw, ntc);
    // The callback receives a copy, because the ring entry and its details are wiped right after.
    if (details->callback != nullptr) {
      dumra_aq_desc copy;
      DumraReadDesc(ring, ntc, &copy);
      details->callback(hw, &copy);
    }
    dumra_set_memory(DumraRingDesc(ring, ntc), 0, kDescBytes, 1);
    std::memset(details, 0, sizeof(*details));
    ntc = static_cast<uint16_t>(ntc + 1 == ring.count ? 0 : ntc + 1);
    // Reading the head again picks up commands that finished while callbacks ran.
    head = dumra_rd32(hw, ring.head_register);
  }
  ring.next_to_clean = ntc;
  // With 32 entries and both indexes at 0, this gives 31 free. With next_to_clean 5 and
  // next_to_use 4 it gives 0, a full ring.
  return static_cast<uint16_t>((ring.next_to_clean > ring.next_to_use ? 0 : ring.count) +
                               ring.next_to_clean - ring.next_to_use - 1);
}

// Places one command and, unless it is async, polls until the firmware has consumed it. The
// caller's descriptor is then overwritten with the written-back one, which is where results are
// read. A buffer's flags are not set here; they must be in the descriptor or in flags_ena.
int32_t dumra_aq_send_command(dumra_hw* hw, dumra_aq_desc* desc, void* buffer, uint16_t size,
                              dumra_aq_cmd_details* details) {
  dumra_adminq_info& aq = hw->aq;
  dumra_adminq_ring& ring = aq.send_ring;
  aq.last_send_status = 0;
  if (ring.count == 0) {
    dumra_debug_print(hw, kTraceClass, "AQTX: Admin queue not initialized.\n");
    return DUMRA_ERR_QUEUE_EMPTY;
  }
  const uint32_t head = dumra_rd32(hw, ring.head_register);
  // An index the ring cannot hold means the register can't be trusted. A device that has dropped
  // off the bus reads as all ones and ends here too.
  if (head >= aq.send_entries) {
    dumra_debug_print(hw, kTraceClass, "AQTX: head overrun at %d\n", head);
    return DUMRA_ERR_QUEUE_EMPTY;
  }
  // Filling the slot before checking for room disturbs no pending command, since the entry at
  // next_to_use is the one kept free even in a full ring.
  dumra_aq_cmd_details* slot = DumraDetails(hw, ring.next_to_use);
  if (details != nullptr) {
    *slot = *details;
  } else {
    std::memset(slot, 0, sizeof(*slot));
  }
  // A zero cookie leaves the descriptor's own cookie fields alone.
  if (slot->cookie != 0) {
    desc->cookie_high = static_cast<uint32_t>(slot->cookie >> 32);
    desc->cookie_low = static_cast<uint32_t>(slot->cookie);
  }
  // Bits are cleared first and set second, so a flag named in both masks ends up set.
  desc->flags = static_cast<uint16_t>((desc->flags & ~slot->flags_dis) | slot->flags_ena);
  if (size > aq.send_buffer_size) {
    dumra_debug_print(hw, kTraceClass, "AQTX: Invalid buffer size: %d.\n", size);
    return DUMRA_ERR_INVALID_SIZE;
  }
  // A postponed command isn't announced to the firmware, so waiting for it here could only time
  // out.
  if (slot->postpone && !slot->async) {
    dumra_debug_print(hw, kTraceClass, "AQTX: Async flag not set along with postpone flag");
    return DUMRA_ERR_PARAM;
  }
  // This also runs the callbacks of earlier async commands that have finished.
  if (dumra_aq_clean_send_queue(hw) == 0) {
    dumra_debug_print(hw, kTraceClass, "AQTX: Error queue is full.\n");
    return DUMRA_ERR_AQ_FULL;
  }
  const uint16_t index = ring.next_to_use;
  // The DMA address and length go into this copy, so the caller's descriptor doesn't pick up ring
  // addresses when the command is async or times out.
  dumra_aq_desc placed = *desc;
  if (buffer != nullptr) {
    dumra_copy_memory(ring.buffers[index].va, buffer, size, 1);
    placed.datalen = size;
    DumraSetAddress(&placed, ring.buffers[index].pa);
  }
  DumraWriteDesc(ring, index, &placed);
  dumra_debug_print(hw, kTraceClass, "AQTX: desc and buffer:\n");
  dumra_aq_dump(hw, kDumpClass, &placed, buffer, size);
  if (hw->is_fpga) dumra_msec_delay(10);

  ring.next_to_use = static_cast<uint16_t>(index + 1 == ring.count ? 0 : index + 1);
  // The tail write hands the entry over, so descriptor and buffer must be complete before it. A
  // postponed entry goes out with the next command that writes the tail.
  if (!slot->postpone) dumra_wr32(hw, ring.tail_register, ring.next_to_use);

  bool done = false;
  if (!slot->async && !slot->postpone) {
    for (uint32_t poll = 0; poll < aq.send_timeout; ++poll) {
      // The head has passed this entry once it equals next_to_use, which means earlier queued
      // commands have been consumed as well.
      if (dumra_rd32(hw, ring.head_register) == ring.next_to_use) {
        done = true;
        break;
      }
      dumra_msec_delay(1);
    }
  }
  int32_t status = 0;
  if (done) {
    DumraReadDesc(ring, index, desc);
    // The full size is copied back, not the length the firmware reported, so a buffer passed just
    // as input is rewritten too.
    if (buffer != nullptr) dumra_copy_memory(buffer, ring.buffers[index].va, size, 3);
    uint32_t retval = desc->retval;
    if (retval != 0) {
      dumra_debug_print(hw, kTraceClass, "AQTX: Command completed with error 0x%X.\n", retval);
      // The low byte alone decides the outcome and is kept in last_send_status; the full value
      // appears in the trace.
      retval &= 0xFF;
    }
    aq.last_send_status = retval;
    if (retval != 0) status = DUMRA_ERR_AQ_ERROR;
  }
  dumra_debug_print(hw, kTraceClass, "AQTX: desc and buffer writeback:\n");
  dumra_aq_dump(hw, kDumpClass, desc, buffer, size);
  // Read whether or not the command completed, so for an async command this may still be the
  // descriptor as it was placed.
  if (slot->wb_desc != nullptr) DumraReadDesc(ring, index, slot->wb_desc);
  // On a timeout the entry remains in the ring and is reclaimed by a later clean once the head
  // moves past it.
  if (!done && !slot->async && !slot->postpone) {
    dumra_debug_print(hw, kTraceClass, "AQTX: Writeback timeout.\n");
    status = DUMRA_ERR_AQ_TIMEOUT;
  }
  return status;
}

// Takes at most one event, gives its entry back to the firmware and reports how many more wait.
// Callers can repeat it until DUMRA_ERR_AQ_NO_WORK, in which case the event is left untouched.
int32_t dumra_aq_receive_event(dumra_hw* hw, dumra_arq_event* event, uint16_t* pending) {
  dumra_adminq_info& aq = hw->aq;
  dumra_adminq_ring& ring = aq.receive_ring;
  const uint16_t head =
      static_cast<uint16_t>(dumra_rd32(hw, ring.head_register) & kReceiveHeadMask);
  int32_t status = 0;
  if (ring.count == 0 || head == ring.next_to_clean || head >= ring.count) {
    status = DUMRA_ERR_AQ_NO_WORK;
  } else {
    const uint16_t index = ring.next_to_clean;
    dumra_aq_desc desc;
    DumraReadDesc(ring, index, &desc);
    // An event with the error flag is still copied out and its entry recycled; otherwise the ring
    // would stay stuck on it.
    if ((desc.flags & DUMRA_AQ_FLAG_ERR) != 0) {
      status = DUMRA_ERR_AQ_ERROR;
      aq.last_receive_status = desc.retval;
      dumra_debug_print(hw, kTraceClass, "AQRX: Event received with error 0x%X.\n", desc.retval);
    }
    event->desc = desc;
    // Bounded by the caller's buffer and by the ring's own buffer.
    uint16_t length = desc.datalen < event->buf_len ? desc.datalen : event->buf_len;
    if (length > aq.receive_buffer_size) length = aq.receive_buffer_size;
    event->msg_len = length;
    if (event->msg_buf != nullptr && length != 0)
      dumra_copy_memory(event->msg_buf, ring.buffers[index].va, length, 3);
    dumra_debug_print(hw, kTraceClass, "AQRX: desc and buffer:\n");
    dumra_aq_dump(hw, kDumpClass, &desc, event->msg_buf, aq.receive_buffer_size);
    // The entry is armed again after the message has been copied and before the tail moves,
    // because from then on the firmware may overwrite its buffer.
    DumraArmReceiveEntry(hw, index);
    // The tail becomes the entry just consumed, so the one-entry gap moves along with
    // next_to_clean.
    dumra_wr32(hw, ring.tail_register, index);
    ring.next_to_clean = static_cast<uint16_t>(index + 1 == aq.receive_entries ? 0 : index + 1);
    ring.next_to_use = head;
  }
  // Counts what is left after this event, across the wrap: head 2, next_to_clean 30 and 32 entries
  // give 2 + 32 - 30 = 4.
  if (pending != nullptr) {
    *pending = status == DUMRA_ERR_AQ_NO_WORK
                   ? 0
                   : static_cast<uint16_t>(head + (head < ring.next_to_clean ? ring.count : 0) -
                                           ring.next_to_clean);
  }
  return status;
}

void dumra_aq_dump(dumra_hw* hw, uint32_t trace_class, const dumra_aq_desc* desc,
                   const void* buffer, uint16_t size) {
  // Tested first so that a disabled dump costs almost nothing on each command.
  if ((trace_class & hw->debug_mask) == 0 || desc == nullptr) return;
  uint32_t p0, p1, ah, al;
  std::memcpy(&p0, desc->params, 4);
  std::memcpy(&p1, desc->params + 4, 4);
  std::memcpy(&ah, desc->params + 8, 4);
  std::memcpy(&al, desc->params + 12, 4);
  dumra_debug_print(hw, trace_class,
                    "AQ CMD: opcode 0x%04X, flags 0x%04X, datalen 0x%04X, retval 0x%04X\n",
                    desc->opcode, desc->flags, desc->datalen, desc->retval);
  dumra_debug_print(hw, trace_class, "\tcookie (h,l) 0x%08X 0x%08X\n", desc->cookie_high,
                    desc->cookie_low);
  dumra_debug_print(hw, trace_class, "\tparam (0,1)  0x%08X 0x%08X\n", p0, p1);
  dumra_debug_print(hw, trace_class, "\taddr (h,l)   0x%08X 0x%08X\n", ah, al);
  if (buffer == nullptr || desc->datalen == 0) return;
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  // Bounded by both the given size and the descriptor's length, whichever is smaller.
  const uint32_t length = size < desc->datalen ? size : desc->datalen;
  dumra_debug_print(hw, trace_class, "AQ CMD Buffer:\n");
  uint32_t at = 0;
  // Stopping at 17 leaves 1 to 16 bytes for the last line. A length of 32 prints one full line
  // here and 16 bytes below; 33 prints two and then a single byte.
  for (; length - at >= 17; at += 16) {
    const uint8_t* b = bytes + at;
    dumra_debug_print(hw, trace_class,
                      "\t0x%04X  %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X "
                      "%02X %02X %02X %02X\n",
                      at, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11],
                      b[12], b[13], b[14], b[15]);
  }
  if (at < length) {
    char line[128];
    int used = std::snprintf(line, sizeof line, "\t0x%04X ", at);
    // Sixteen bytes take 48 characters after an 8-character prefix, so the line stays well under
    // the 120 limit.
    for (; at < length && used < 120; ++at)
      used += std::snprintf(line + used, sizeof line - used, " %02X", bytes[at]);
    dumra_debug_print(hw, trace_class, "%s\n", line);
  }
}

}  // extern "C"
