// Shared-code entry: the MAC type of a device id, the record's start, the function-level reset,
// the media type of a PHY type and the part-number string.
#include "dumra_api.h"

namespace {

// Identifies the adapter from its vendor and device id, records which function and port this is,
// and brings the function to a reset state. dumra_init_shared_code comes first: it sets mac_type,
// port, pf_id and is_fpga in the shared dumra_hw record, then starts the NVM access.
// dumra_pf_reset relies on is_fpga for its extra steps and delays. The PHY media lookup reads only
// the link record, while the part-number reader fetches words through dumra_read_sr_word.
constexpr uint16_t kVendor = 0x8086;

dumra_mac_type DumraMacTypeOfDevice(uint16_t device) {
  switch (device) {
    case 0x154B:
    case 0x1572:
    case 0x1573:
    case 0x1574:
    case 0xFAFA:
      return dumra_mac_q102;
    case 0x154C:
    case 0x1571:
    case 0xFAFB:
      return dumra_mac_q102_vf;
    case 0x37D0:
    case 0x37D1:
    case 0x37D2:
    case 0xF0A2:
      return dumra_mac_q104;
    case 0x37CD:
    case 0x37D9:
    case 0xF0A3:
    case 0xF0A4:
      return dumra_mac_q104_vf;
    default:
      // The range is inclusive, so 0x157F and 0x1589 both map to q102; an id outside it that no
      // case lists becomes generic, which dumra_init_shared_code refuses.
      return device >= 0x157F && device <= 0x1589 ? dumra_mac_q102 : dumra_mac_generic;
  }
}

bool DumraIsTestPlatform(uint16_t device) {
  return device == 0x154B || device == 0x154C || device == 0xF0A2 || device == 0xF0A3;
}

}  // namespace

extern "C" {

int32_t dumra_set_mac_type(dumra_hw* hw) {
  DUMRA_DEBUGFUNC("dumra_set_mac_type");
  int32_t status = 0;
  if (hw->vendor_id == kVendor) {
    hw->mac_type = DumraMacTypeOfDevice(hw->device_id);
  } else {
    status = DUMRA_ERR_DEVICE_NOT_SUPPORTED;
  }
  HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: dumra_set_mac_type found mac: %d, returns: %d\n",
                "dumra_set_mac_type", hw->mac_type, status);
  return status;
}

int32_t dumra_init_shared_code(dumra_hw* hw) {
  DUMRA_DEBUGFUNC("dumra_init_shared_code");
  (void)dumra_set_mac_type(hw);
  // Only the two physical-function types pass; the _vf types and generic are turned away before
  // any register is read.
  if (hw->mac_type != dumra_mac_q102 && hw->mac_type != dumra_mac_q104)
    return DUMRA_ERR_DEVICE_NOT_SUPPORTED;
  hw->get_link_info = true;
  hw->port = static_cast<uint8_t>(dumra_rd32(hw, DUMRA_PFGEN_PORTNUM) & 3);
  const uint32_t rid = dumra_rd32(hw, DUMRA_PF_FUNC_RID);
  // With bit 0x10 set the whole low byte is the function number, otherwise just its low three
  // bits. A rid of 0x010A gives 10 in the first case and 2 in the second.
  hw->pf_id = (dumra_rd32(hw, DUMRA_GLPCI_CAPSUP) & 0x10) != 0 ? static_cast<uint8_t>(rid)
                                                               : static_cast<uint8_t>(rid & 7);
  hw->is_fpga = DumraIsTestPlatform(hw->device_id);
  return dumra_init_nvm(hw);
}

int32_t dumra_pf_reset(dumra_hw* hw) {
  const char* name = "dumra_pf_reset";
  if (hw->is_fpga) {
    dumra_wr32(hw, DUMRA_TEST_CONTROL, dumra_rd32(hw, DUMRA_TEST_CONTROL) | 0x2);
    dumra_wr32(hw, DUMRA_GLGEN_RSTCTL, (dumra_rd32(hw, DUMRA_GLGEN_RSTCTL) & ~0x3Fu) | 8);
  }
  // The wait limit comes from the low six bits of the register plus a margin of 10, in steps of
  // 100 ms: a field of 20 allows 30 polls, about 3 seconds.
  const uint32_t polls = (dumra_rd32(hw, DUMRA_GLGEN_RSTCTL) & 0x3F) + 10;
  uint32_t i = 0;
  uint32_t reset_state = 0;
  for (; i < polls; ++i) {
    reset_state = dumra_rd32(hw, DUMRA_GLGEN_RSTAT) & 3;
    if (reset_state == 0) break;
    dumra_msec_delay(100);
  }
  if (reset_state != 0) {
    HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: Global reset polling failed to complete.\n", name);
    return DUMRA_ERR_RESET_FAILED;
  }
  uint32_t uld = 0;
  // Both bits of 0x18 must be up to leave early; otherwise the loop runs for 200 rounds of 10 ms,
  // about 2 seconds.
  for (uint32_t attempt = 0; attempt < 200; ++attempt) {
    uld = dumra_rd32(hw, DUMRA_GLNVM_ULD) & 0x18;
    if (uld == 0x18) {
      HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: Core and Global modules ready %d\n", name, attempt);
      break;
    }
    dumra_msec_delay(10);
  }
  if (uld == 0) {
    HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: wait for FW Reset complete timedout\n", name);
    HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: DUMRA_GLNVM_ULD = 0x%x\n", name, uld);
    return DUMRA_ERR_RESET_FAILED;
  }
  // i is 0 only if no reset was in progress at the first look, so the function must request its
  // own. After waiting for a global reset this step is passed over.
  if (i == 0) {
    dumra_wr32(hw, DUMRA_PFGEN_CTRL, dumra_rd32(hw, DUMRA_PFGEN_CTRL) | 1);
    bool cleared = false;
    // The request bit set above is expected to read back as 0 once the reset is done; the loop
    // allows about 200 ms, and far longer on a test platform.
    for (uint32_t attempt = 0; attempt < 200; ++attempt) {
      if ((dumra_rd32(hw, DUMRA_PFGEN_CTRL) & 1) == 0) {
        cleared = true;
        break;
      }
      if (hw->is_fpga) dumra_msec_delay(500);
      dumra_msec_delay(1);
    }
    if (!cleared) {
      HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: PF reset polling failed to complete.\n", name);
      return DUMRA_ERR_RESET_FAILED;
    }
  }
  if (hw->is_fpga) dumra_msec_delay(2000);
  return 0;
}

uint32_t dumra_get_media_type(dumra_hw* hw) {
  const uint32_t phy = hw->link_info.phy_type;
  if ((phy >= 1 && phy <= 4) || phy == 30) return 3;
  if ((phy >= 10 && phy <= 13) || (phy >= 22 && phy <= 24)) return 5;
  if (phy >= 17 && phy <= 19) return 2;
  if (phy == 20 || phy == 21 || (phy >= 25 && phy <= 28)) return 1;
  return 0;
}

int32_t dumra_read_pba_string(dumra_hw* hw, uint8_t* buffer, uint32_t size) {
  const char* name = "dumra_read_pba_string";
  if (buffer == nullptr) return DUMRA_ERR_PARAM;
  uint16_t flags = 0, pointer = 0, length = 0;
  int32_t status = dumra_read_sr_word(hw, 0x15, &flags);
  // A good read without the 0xFAFA marker also fails, with the generic code, because the next word
  // is then not taken as a block pointer.
  if (status != 0 || flags != 0xFAFA) {
    HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: Failed to read PBA flags or flag is invalid.\n", name);
    return status != 0 ? status : DUMRA_ERR_GENERIC;
  }
  status = dumra_read_sr_word(hw, 0x16, &pointer);
  if (status != 0) {
    HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: Failed to read PBA Block pointer.\n", name);
    return status;
  }
  status = dumra_read_sr_word(hw, pointer, &length);
  if (status != 0) {
    HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: Failed to read PBA Block size.\n", name);
    return status;
  }
  // A block length of 0 has no length word of its own to count: an empty string.
  const uint32_t characters = length == 0 ? 0 : 2u * (length - 1u);
  // The length counts its own word and each other word holds two characters. A length of 6 gives
  // 10 characters and needs a buffer of at least 11 bytes, the last for the terminator.
  if (size < characters + 1) {
    HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: Buffer to small for PBA data.\n", name);
    return DUMRA_ERR_PARAM;
  }
  for (uint32_t k = 0; k + 1 < length; ++k) {
    uint16_t word = 0;
    status = dumra_read_sr_word(hw, static_cast<uint16_t>(pointer + 1 + k), &word);
    if (status != 0) {
      HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: Failed to read PBA Block word %d.\n", name, k);
      return status;
    }
    // The high byte comes first, so a word of 0x4142 is stored as "AB".
    buffer[2 * k] = static_cast<uint8_t>(word >> 8);
    buffer[2 * k + 1] = static_cast<uint8_t>(word);
  }
  buffer[characters] = 0;
  return 0;
}

}  // extern "C"
