// What the shared code does for test platforms and partitioned ports: the hardware set-up a test
// platform needs after its NVM loaded, the alternate-RAM words that number the partitions (with
// the core reset that makes them take effect), and the firmware's MAC-address commands.
#include "dumra_aq_desc.h"
#include "dumra_commands.h"

namespace {

constexpr uint32_t kResetDelayRegister = 0xB8180, kResetTrigger = 0xB8190, kCoreReset = 1;
constexpr uint32_t kPfQueueMap = 0xC0800, kPfVsiMap = 0xC0C00, kPfEnable = 0xC0B00;
constexpr uint32_t kTxSchedulerControl = 0x442F0, kRxSchedulerControl = 0xAE080;
// Two separate bits, 0 and 25, and dumra_configure_hw requires both.
constexpr uint32_t kAutoloadDone = 0x1 | 0x02000000u, kTestPortControl = 0x246280;
constexpr uint32_t kPartitionCount = 0x1C0AB4, kPartitionMode = 0xBE4C0;
constexpr uint32_t kNvmLoadDone = 0x8;
// 102 polls of 50 ms allow about 5.1 seconds after the fixed first wait.
constexpr uint32_t kResetDonePolls = 102, kResetDonePollMs = 50;
constexpr uint16_t kOpAltRamWrite = 0x0900, kOpAltRamWriteDone = 0x0904;
constexpr uint16_t kOpMacAddressRead = 0x0107, kOpMacAddressWrite = 0x0108;
constexpr uint16_t kMacReadBytes = 24, kMacLanValid = 0x10;

// One alternate-RAM or write-done command, traced as the partition set-up traces it.
int32_t DumraPlatformCommand(dumra_hw* hw, dumra_aq_desc* desc, const char* failure) {
  const char* name = "dumra_configure_alternate_structure";
  const int32_t status = _HwqDumraSendAqCommand(hw, desc, nullptr, 0, nullptr);
  // On DUMRA_ERR_AQ_ERROR the trace shows the firmware's own code from last_send_status; for other
  // failures it shows the returned status.
  if (status == 0) {
    HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: AQ command sent Status : Success\n", name);
  } else if (status == DUMRA_ERR_AQ_ERROR) {
    HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: AQ command %s failed Opcode %x AQ Error: %d\n", name,
                  failure, desc->opcode, hw->aq.last_send_status);
  } else {
    HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: AQ command %s failed Opcode %x Status: %d\n", name,
                  failure, desc->opcode, status);
  }
  return status;
}

// Replaces bits 0-3 and keeps the other 28. The value is not masked, so it must be at most 15 or
// it would set bits above the nibble.
void DumraSetLowNibble(dumra_hw* hw, uint32_t reg, uint32_t value) {
  dumra_wr32(hw, reg, (dumra_rd32(hw, reg) & ~0xFu) | value);
}

}  // namespace

extern "C" {

int32_t dumra_configure_hw(dumra_hw* hw) {
  DUMRA_DEBUGFUNC("dumra_configure_hw");
  const uint32_t pf = hw->pf_id;
  dumra_wr32(hw, kResetDelayRegister, 8);
  // Each PF has its own 32-bit register, 4 bytes apart: PF 3 writes 0x10003 to 0xC080C. The next
  // two writes use the same spacing.
  dumra_wr32(hw, kPfQueueMap + 4 * pf, (pf & 0xFFF) | 0x10000);
  dumra_wr32(hw, kPfVsiMap + 4 * pf, pf);
  dumra_wr32(hw, kPfEnable + 4 * pf, 0x80000000u);
  DumraSetLowNibble(hw, kTxSchedulerControl, 1);
  DumraSetLowNibble(hw, kRxSchedulerControl, 1);
  // Types numbered from dumra_mac_q104 up finish here, without the autoload check or the test port
  // write.
  if (hw->mac_type >= dumra_mac_q104) return 0;
  // Compared with the whole mask, because a plain non-zero test would accept one bit without the
  // other. The registers above stay programmed even when this check fails.
  if ((dumra_rd32(hw, DUMRA_GLNVM_GENS) & kAutoloadDone) == kAutoloadDone) {
    dumra_wr32(hw, kTestPortControl, 2);
    return 0;
  }
  HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: NVM Autoload failed : Error Configuring HW\n",
                "dumra_configure_hw");
  return DUMRA_ERR_GENERIC;
}

// Two alternate-RAM words per partition i: word 13 + 64 i gets i + 1 with bit 31, word 12 + 64 i
// bit 31; then the write-done command, whose result is the answer. Failed words do not stop it.
int32_t dumra_configure_alternate_structure(dumra_hw* hw, uint32_t partitions) {
  const char* name = "dumra_configure_alternate_structure";
  HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: Start alt ram config for %d pfs\n", name, partitions);
  for (uint32_t i = 0; i < partitions; ++i) {
    dumra_aq_desc desc;
    dumra_aq_fill_default_desc(&desc, kOpAltRamWrite);
    // The descriptor carries two address and value pairs, at bytes 0/4 and 8/12. For i = 2, word
    // 141 gets 0x80000003 and word 140 gets 0x80000000.
    dumra_desc_put32(&desc, 0, 13 + 64 * i);
    dumra_desc_put32(&desc, 4, 0x80000000u | (i + 1));
    dumra_desc_put32(&desc, 8, 12 + 64 * i);
    dumra_desc_put32(&desc, 12, 0x80000000u);
    const int32_t status = DumraPlatformCommand(hw, &desc, "set outer vlan tag priority");
    if (status == 0)
      HwqDebugPrint(DUMRA_DEBUG_MESSAGE,
                    "%s: PF[%d], after alternate_set_outer _vlan_user_priority , status = 0x%x\n",
                    name, i, status);
  }
  dumra_aq_desc done;
  dumra_aq_fill_default_desc(&done, kOpAltRamWriteDone);
  // Sent even when there are no partitions or when word writes failed, and only its status decides
  // whether dumra_init_mfp_altram goes on to the reset.
  const int32_t status = DumraPlatformCommand(hw, &done, "alternate_write_done");
  HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: end atr ram config , status = 0x%x\n", name, status);
  return status;
}

// Only PF 0 configures the device; partitions take their numbers after a core reset, which also
// clears the admin-queue registers (programmed again afterwards).
int32_t dumra_init_mfp_altram(dumra_hw* hw, uint32_t enable) {
  const char* name = "dumra_init_mfp_altram";
  // Tested before `enable`, so other PFs succeed whatever they pass, while PF 0 gets
  // DUMRA_ERR_CONFIG for any value but 1.
  if (hw->pf_id != 0) return 0;
  if (enable != 1) return DUMRA_ERR_CONFIG;
  // The low five bits limit the count to 31.
  const uint32_t partitions = dumra_rd32(hw, kPartitionCount) & 0x1F;
  // With partition mode off there is nothing to number, so the call succeeds without touching the
  // alternate RAM or resetting the core.
  if ((dumra_rd32(hw, kPartitionMode) & 0x2) == 0) {
    HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: MFP Partns mode disabled\n", name);
    return 0;
  }
  HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: MFP Partns mode enabled\n", name);
  int32_t status = dumra_configure_alternate_structure(hw, partitions);
  if (status != 0) return status;
  // The queues are shut down before the reset wipes their registers. The alternate-RAM commands
  // had to go out earlier, while the queue still worked.
  dumra_aq_disable_queues(hw);
  dumra_wr32(hw, kResetTrigger, kCoreReset);
  dumra_msec_delay(1000);
  // Timeout is assumed until a poll sees the load-done bit.
  status = DUMRA_ERR_TIMEOUT;
  uint32_t loaded = 0;
  for (uint32_t poll = 0; poll < kResetDonePolls; ++poll) {
    loaded = dumra_rd32(hw, DUMRA_GLNVM_ULD);
    if ((loaded & kNvmLoadDone) != 0) {
      HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: wait for CoreR done #%d\n", name, poll);
      status = 0;
      break;
    }
    dumra_msec_delay(kResetDonePollMs);
  }
  if (status != 0) HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: wait for Reset done timeout\n", name);
  HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: DUMRA_GLNVM_ULD = 0x%x\n", name, loaded);
  dumra_msec_delay(100);
  // Runs after a timeout as well, so the queue registers are restored either way, and the timeout
  // is still what the caller gets.
  dumra_aq_reprogram_registers(hw);
  dumra_msec_delay(100);
  return status;
}

// `addresses` must have room for 24 bytes, whose first six dumra_get_mac_addr takes as the LAN
// address. `flags` is written only on success.
int32_t dumra_aq_mac_address_read(dumra_hw* hw, uint16_t* flags, void* addresses,
                                  dumra_aq_cmd_details* details) {
  if (flags == nullptr || addresses == nullptr) return DUMRA_ERR_PARAM;
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, kOpMacAddressRead);
  // Marks the command as having a data buffer, which the firmware fills with the addresses.
  desc.flags |= DUMRA_AQ_FLAG_BUF;
  const int32_t status = _HwqDumraSendAqCommand(hw, &desc, addresses, kMacReadBytes, details);
  if (status == 0) *flags = dumra_desc_get16(&desc, 0);
  return status;
}

// The LAN address when the firmware marks it valid (flags bit 0x10).
int32_t dumra_get_mac_addr(dumra_hw* hw, uint8_t* mac) {
  if (mac == nullptr) return DUMRA_ERR_PARAM;
  uint8_t addresses[kMacReadBytes] = {};
  uint16_t flags = 0;
  const int32_t status = dumra_aq_mac_address_read(hw, &flags, addresses, nullptr);
  // After a failed command flags is still 0, so nothing is copied. When the command succeeds
  // without the valid bit, the status is 0 but `mac` is unchanged; a caller that must tell the
  // cases apart should preset it.
  if ((flags & kMacLanValid) != 0)
    for (uint32_t i = 0; i < 6; ++i) mac[i] = addresses[i];
  return status;
}

int32_t dumra_aq_mac_address_write(dumra_hw* hw, uint16_t flags, const uint8_t* mac,
                                   dumra_aq_cmd_details* details) {
  if (mac == nullptr) return DUMRA_ERR_PARAM;
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, kOpMacAddressWrite);
  // The flags take the low half and the first two address bytes the high half. With flags 0, the
  // address 02:11:22:33:44:55 becomes 0x02110000 here and 0x22334455 in the next word.
  dumra_desc_put32(&desc, 0, flags | static_cast<uint32_t>(mac[0] << 8 | mac[1]) << 16);
  dumra_desc_put32(&desc, 4,
                   static_cast<uint32_t>(mac[2]) << 24 | mac[3] << 16 | mac[4] << 8 | mac[5]);
  return _HwqDumraSendAqCommand(hw, &desc, nullptr, 0, details);
}

}  // extern "C"
