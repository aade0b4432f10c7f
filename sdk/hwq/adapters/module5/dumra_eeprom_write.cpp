// Writes of the shadow RAM: a word through an admin-queue NVM update confirmed by its completion
// event (or, on a blank NVM, through the shadow-RAM control register), the software checksum and
// the image tracking id; and the wait for an update's completion event.
#include "dumra_module.h"

namespace {

// Stores 16-bit words in the shadow RAM and reports each outcome as a HWQ status. In normal mode a
// write takes flash ownership, posts an admin-queue command, then drains receive events until the
// one for its own module, byte offset and length arrives, and only then gives ownership back. In
// blank mode the word goes straight through the control and data registers, without ownership or
// events. The tracking id is built on the general word write and finishes with a checksum update.
constexpr HWQ_DEBUG_MASK kWriteEntry = HWQ_DUMRA_TRACE_EEPROM_ENTRY;
constexpr HWQ_DEBUG_MASK kWriteMessage = HWQ_DUMRA_TRACE_EEPROM;
// 5000 us in steps of 10 us gives at most 500 delays, so 501 register reads, for each wait.
constexpr uint32_t kBlankBudgetUs = 5000, kBlankPollUs = 10;
constexpr uint32_t kSrctlDoneBit = 0x80000000u, kSrctlStartBit = 0x40000000u;
// Bits 14 to 28 hold the word offset, so the field reaches up to offset 0x7FFF.
constexpr uint32_t kSrctlWriteBit = 0x20000000u, kSrctlAddressMask = 0x1FFFC000u;
constexpr uint16_t kUpdateEventOpcode = 0x0703;
constexpr uint32_t kCompletionBudgetMs = 80000, kCompletionBudgetFpgaMs = 200000;
constexpr uint32_t kReadOnlyWord = 1;

// Polls the control register's done bit 10 us apart while the budget lasts; the value read last.
bool DumraWaitSrctlDone(HWQ_ADAPTER_HANDLE handle, uint32_t* budget, uint32_t* value) {
  for (;;) {
    (void)HwqReadMacRegister32(handle, DUMRA_GLNVM_SRCTL, value);
    if ((*value & kSrctlDoneBit) != 0) return true;
    // The budget is checked after the read, so the register is sampled once more after the last
    // delay.
    if (*budget < kBlankPollUs) return false;
    *budget -= kBlankPollUs;
    HwqDelayMicroseconds(kBlankPollUs);
  }
}

HWQ_STATUS DumraBlankWriteWord(HWQ_ADAPTER_HANDLE handle, uint32_t offset, uint16_t word) {
  const char* name = "_HwqDumraWriteShadowRam16";
  uint32_t budget = kBlankBudgetUs, value = 0;
  // The interface must be idle before a new command. Data is loaded first, because the control
  // write carries the start bit. Offset 0x2D becomes 0x2D << 14 = 0xB4000 in the address field.
  if (DumraWaitSrctlDone(handle, &budget, &value)) {
    (void)HwqWriteMacRegister32(handle, DUMRA_GLNVM_SRDATA, word);
    (void)HwqWriteMacRegister32(handle, DUMRA_GLNVM_SRCTL,
                                value | ((offset << 14) & kSrctlAddressMask) | kSrctlStartBit |
                                    kSrctlWriteBit);
    // The first wait may have used up part of the budget; completion gets a full 5 ms of its own.
    budget = kBlankBudgetUs;
    if (DumraWaitSrctlDone(handle, &budget, &value)) return HWQ_SUCCESS;
  }
  HwqDebugPrint(kWriteMessage, "%s: Failed to write the Shadow RAM word (timeout) 0x%x\n", name,
                offset);
  return HWQ_EEPROM_WRITE_FAILED;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqDumraWaitForNvmUpdateCompletion(HWQ_ADAPTER_HANDLE Handle, uint8_t ModulePointer,
                                               uint32_t Offset, uint16_t Length) {
  HwqDebugPrint(HWQ_DUMRA_TRACE_ENTRY, "Entering %s\n", "_HwqDumraWaitForNvmUpdateCompletion");
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  const uint32_t budget = hw->is_fpga ? kCompletionBudgetFpgaMs : kCompletionBudgetMs;
  uint32_t elapsed = 0;
  for (;;) {
    HwqDelayMilliseconds(2);
    dumra_arq_event event = {};
    // No buffer is offered: the fields compared below all sit in the descriptor's parameters.
    event.buf_len = 0;
    uint16_t pending = 0;
    const int32_t result = dumra_aq_receive_event(hw, &event, &pending);
    if (result == 0) {
      const uint8_t* p = event.desc.params;
      // The offset is a little-endian byte offset: 5A 00 00 00 is 0x5A, which is shadow RAM word
      // 0x2D.
      const uint32_t offset = p[4] | p[5] << 8 | p[6] << 16 | static_cast<uint32_t>(p[7]) << 24;
      const uint16_t length = static_cast<uint16_t>(p[2] | p[3] << 8);
      // An event that differs in opcode, module, offset or length is consumed and dropped, and the
      // loop goes on.
      if (event.desc.opcode == kUpdateEventOpcode && p[1] == ModulePointer && offset == Offset &&
          length == Length)
        return HWQ_SUCCESS;
    } else if (result == DUMRA_ERR_AQ_NO_WORK) {
      // Only empty polls are charged to the budget, 100 ms each, so 80000 ms allows 800 of them.
      // The 2 ms delay above is not counted.
      HwqDelayMilliseconds(100);
      elapsed += 100;
    } else {
      HwqDebugPrint(0xC0000, "%s - SC error %d on AQ (0x%X) \n",
                    "_HwqDumraWaitForNvmUpdateCompletion", result, hw->aq.last_receive_status);
    }
    // With events still pending the loop keeps reading even when the budget is spent, since the
    // awaited one may be among them.
    if (pending == 0 && elapsed >= budget) return HWQ_AQ_COMMAND_FAILED;
  }
}

HWQ_STATUS _HwqDumraWriteShadowRam16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value) {
  const char* name = "_HwqDumraWriteShadowRam16";
  HwqDebugPrint(kWriteEntry, "Entering %s.\n", name);
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  uint32_t size = 0;
  // A failed size query is reported as a bad parameter too, and an offset equal to the size is
  // already out of range.
  if (HwqGetEepromSize(Handle, &size) != HWQ_SUCCESS || Offset >= size) {
    HwqDebugPrint(kWriteMessage, "%s: word offset \n", name);
    return HWQ_INVALID_PARAMETER;
  }
  if (_HwqDumraGetFlashMode(Handle) == 1) {
    HwqDebugPrint(kWriteMessage, "%s: working in the blank NVM programming mode\n", name);
    return DumraBlankWriteWord(Handle, Offset, Value);
  }
  HwqDebugPrint(kWriteMessage, "%s: working in the normal NVM programming mode\n", name);
  HWQ_STATUS status = HwqAcquireFlashOwnership(Handle, 1);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kWriteMessage, "%s: Failed to aquire NVM ownership\n", name);
    return status;
  }
  uint16_t word = Value;
  if (dumra_write_nvm_word(hw, Offset, &word) == 0) {
    // The event reports bytes while Offset counts words, hence the doubling and a length of 2.
    status = _HwqDumraWaitForNvmUpdateCompletion(Handle, 0, Offset * 2, 2);
  } else if (hw->aq.last_send_status == kReadOnlyWord) {
    HwqDebugPrint(kWriteMessage, "%s: Failed to write the Shadow RAM RO word 0x%x\n", name,
                  Offset);
    status = HWQ_RO_WORD_WRITE_FAILED;
  } else {
    HwqDebugPrint(kWriteMessage, "%s: Failed to write the Shadow RAM word 0x%x\n", name, Offset);
    status = HWQ_EEPROM_WRITE_FAILED;
  }
  (void)HwqReleaseFlashOwnership(Handle);
  // The result of the release is dropped, so the caller sees the outcome of the write itself.
  return status;
}

HWQ_STATUS _HwqDumraUpdateShadowRamSwChecksum(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(kWriteEntry, "Entering %s.\n", "_HwqDumraUpdateShadowRamSwChecksum");
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_STATUS status = HwqAcquireFlashOwnership(Handle, 1);
  if (status != HWQ_SUCCESS) return status;
  if (dumra_update_nvm_checksum(hw) == 0) {
    // The checksum is word 0x3F, so its event carries byte offset 0x7E. This must match the word
    // the update writes, or the wait runs to its timeout.
    status = _HwqDumraWaitForNvmUpdateCompletion(Handle, 0, 0x3F * 2, 2);
  } else {
    HwqDebugPrint(kWriteMessage, "ERROR: Failed to update checksum\n");
    status = HWQ_EEPROM_WRITE_FAILED;
  }
  (void)HwqReleaseFlashOwnership(Handle);
  return status;
}

// The low half goes to word 0x2D and the high half to 0x2E: 0x80001234 is stored as 0x1234, then
// 0x8000. The checksum is updated only after both succeed, so a failure at the second word leaves
// the first one already changed.
HWQ_STATUS _HwqDumraWriteETrackId(HWQ_ADAPTER_HANDLE Handle, uint32_t Id) {
  HwqDebugPrint(kWriteEntry, "Entering %s.\n", "_HwqDumraWriteETrackId");
  HWQ_STATUS status = HwqWriteEeprom16(Handle, 0x2D, static_cast<uint16_t>(Id));
  if (status == HWQ_SUCCESS)
    status = HwqWriteEeprom16(Handle, 0x2E, static_cast<uint16_t>(Id >> 16));
  if (status == HWQ_SUCCESS) status = HwqUpdateEepromChecksum(Handle);
  return status;
}

}  // extern "C"
