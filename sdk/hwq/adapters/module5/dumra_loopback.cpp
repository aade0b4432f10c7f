// Loopback modes of a 40 GbE port: MAC loopback with its MAC-control and port-configuration
// registers, the firmware's two loopbacks, VSI loopback through the main VSI's switch flags and a
// VEB, and the PHY loopback bits.
#include <initializer_list>
#include <utility>

#include "dumra_txrx.h"
#include "shared/dumra_link.h"

namespace {

// kLbVsiError contains the kLbError bit 0x800 and adds 0x800000, so a failed VSI step is traced
// under both bits.
constexpr HWQ_DEBUG_MASK kLbEntry = 0x11000, kLbError = 0x800, kLbVsiError = 0x800800;
constexpr HWQ_DEBUG_MASK kLbWarning = 0x100000;
// Bank A registers, one 32-bit register per port, with the loopback switch in bit 15. The bank B
// pair on the next line keeps its switch in bit 0, so a register and its bit must be picked
// together, as LbMacBit does.
constexpr uint32_t kLbMacControl = 0x1E2000, kLbMacBit = 1u << 15;
constexpr uint32_t kLbMacControlB = 0x1E3050, kLbMacBitB = 1u << 0;
constexpr uint32_t kLbFilterMask = 0x41800, kLbSavedRegister = 0x8C260;
constexpr uint32_t kLbPortConfig = 0xB8000;
constexpr uint32_t kLbPhyLoopbackA = 0x1E24E0, kLbPhyLoopbackB = 0x1E3550;
// Bit 29 and the field in bits 8 to 10. LbEnterMac overwrites these in the saved register, and
// LbLeave takes them back from SavedMacControl, so both functions must agree on this mask.
constexpr uint32_t kLbKeptBits = (1u << 29) | 0x700u;
constexpr const char* kLbName = "_HwqDumraSetLoopbackMode";

// The port's MAC loopback bit and its register.
void LbMacBit(HWQ_ADAPTER_HANDLE handle, uint32_t* reg, uint32_t* bit) {
  // Registers of a bank lie 4 bytes apart. Port 2 in bank A gives 0x1E2000 + 8 = 0x1E2008 with bit
  // 15; in bank B it gives 0x1E3058 with bit 0.
  const uint32_t port = _HwqDumraGetPortNumber(handle);
  const bool bank_b = DumraContext(handle)->MacLoopbackBankB;
  *reg = (bank_b ? kLbMacControlB : kLbMacControl) + 4 * port;
  *bit = bank_b ? kLbMacBitB : kLbMacBit;
}

uint32_t LbRead(HWQ_ADAPTER_HANDLE handle, uint32_t reg) {
  // The status of the read is dropped, so the start value 0 is what a caller gets if the read
  // fails without storing anything.
  uint32_t value = 0;
  (void)_HwqDumraReadRegisterEx(handle, reg, &value);
  return value;
}
void LbWrite(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint32_t value) {
  (void)_HwqDumraWriteRegisterEx(handle, reg, value);
}

// Changes one bit by read, modify and write, so the other bits of the port's MAC control register
// keep their values.
void LbSetMacBit(HWQ_ADAPTER_HANDLE handle, bool on) {
  uint32_t reg = 0, bit = 0;
  LbMacBit(handle, &reg, &bit);
  const uint32_t value = LbRead(handle, reg);
  LbWrite(handle, reg, on ? value | bit : value & ~bit);
}

// The port-configuration dependent switch of MAC loopback: `on` 7 / bits set, else 1 / cleared.
void LbPortConfiguration(HWQ_ADAPTER_HANDLE handle, bool on) {
  // The value read here chooses which registers belong to the configuration. Values 0 and 1 write
  // a whole register; 2 and 3 change two bits of a shared one. A value above 3 changes nothing.
  switch (LbRead(handle, kLbPortConfig)) {
    case 0:
      LbWrite(handle, 0x8E040, on ? 7 : 1);
      break;
    case 1:
      LbWrite(handle, 0x8E044, on ? 7 : 1);
      break;
    case 2:
    case 3: {
      // Configurations 2 and 3 share register 0xA403C but use different bits: 2 uses bits 1 and 2
      // (0x6), 3 uses bits 4 and 5 (0x30).
      const uint32_t bits = LbRead(handle, kLbPortConfig) == 2 ? 0x6 : 0x30;
      LbWrite(handle, 0xA4038, 0xF0009038);
      // The write to 0xA4038 comes before this read. The read value is then merged, so that only
      // the two bits of this configuration change.
      const uint32_t value = LbRead(handle, 0xA403C);
      LbWrite(handle, 0xA403C, on ? value | bits : value & ~bits);
      break;
    }
    default:
      break;
  }
}

// Reads the main VSI's parameters, lets `edit` change them and sends them back.
template <typename Edit>
int32_t LbUpdateVsi(HWQ_DUMRA_CONTEXT* context, Edit edit) {
  // VsiContext is a work record shared by the loopback steps. The read refills it before the edit,
  // so an edit starts from the parameters the firmware reports and not from bytes an earlier edit
  // left. If the read fails, `edit` is not run and nothing is sent.
  dumra_vsi_context& vsi = context->VsiContext;
  vsi.seid = static_cast<uint16_t>(context->MainVsiSeid);
  int32_t result = dumra_aq_get_vsi_params(&context->Hw, &vsi);
  if (result != 0) return result;
  edit(vsi.info);
  return dumra_aq_update_vsi_params(&context->Hw, &vsi, nullptr);
}

// Stores the low byte first, whatever the byte order of the host: 0x6005 at offset 2 puts 0x05 in
// info[2] and 0x60 in info[3]. LbGet16 is the inverse.
void LbPut16(uint8_t* info, uint32_t at, uint16_t value) {
  info[at] = static_cast<uint8_t>(value);
  info[at + 1] = static_cast<uint8_t>(value >> 8);
}
uint16_t LbGet16(const uint8_t* info, uint32_t at) {
  return static_cast<uint16_t>(info[at] | info[at + 1] << 8);
}

// A VEB under the VSI (filtering off first, then on), and the switch flags that allow loopback.
bool LbPrepareSwitch(HWQ_ADAPTER_HANDLE handle) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(handle);
  dumra_vsi_context& vsi = context->VsiContext;
  vsi.seid = static_cast<uint16_t>(context->MainVsiSeid);
  // This read must succeed before the VEB is added, because the VEB is attached to the uplink_seid
  // it returns.
  int32_t result = dumra_aq_get_vsi_params(&context->Hw, &vsi);
  if (result == 0) {
    // The first try that succeeds ends the loop and leaves its id in VebSeid, where LbLeave finds
    // it for deletion. If both tries fail, two warnings are printed and the VSI update below still
    // runs; the function's result depends on the VSI read and update alone.
    for (bool filtering : {false, true}) {
      uint16_t seid = 0;
      if (dumra_aq_add_veb(&context->Hw, vsi.uplink_seid,
                           static_cast<uint16_t>(context->MainVsiSeid), 1, context->Hw.pf_id,
                           filtering, &seid, nullptr) == 0) {
        context->VebSeid = seid;
        break;
      }
      HwqDebugPrint(kLbWarning, "WARNING: Failed to set VEB with %s L2 filtering\n",
                    filtering ? "enabled" : "disabled");
    }
    LbPut16(vsi.info, 0, 2 | 1);
    vsi.info[6] |= 1;
    // Bits 13 and 14 are ORed in so that the rest of the word survives: 0x0005 becomes 0x6005.
    // LbLeave later clears bit 13.
    LbPut16(vsi.info, 2, static_cast<uint16_t>(LbGet16(vsi.info, 2) | 0x4000 | 0x2000));
    result = dumra_aq_update_vsi_params(&context->Hw, &vsi, nullptr);
  }
  if (result == 0) return true;
  HwqDebugPrint(kLbVsiError, "%s: Error - failed to setup VSI loopback (SC %d)\n", kLbName, result);
  return false;
}

// Switches the port into MAC loopback once LbPrepareSwitch has set up the VSI. The old register
// value has to be saved before the new one is written, since LbLeave rebuilds its fields from that
// copy.
bool LbEnterMac(HWQ_ADAPTER_HANDLE handle) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(handle);
  const uint32_t o = _HwqDumraPortRegisterOffset(handle);
  // Sets bits 0 to 9 and 16 to 25 and keeps the others.
  LbWrite(handle, kLbFilterMask, LbRead(handle, kLbFilterMask) | 0x3FF03FF);
  context->SavedMacControl = LbRead(handle, kLbSavedRegister + o);
  // The new value is built in steps: bit 29 and bits 8 to 10 are cleared, bit 30 is set, the field
  // gets 5 for bank B or 4 for bank A, and bit 23 is cleared. With bank A, a saved 0x20000300
  // becomes 0x40000000 here and 0x40000400 when it is written.
  uint32_t v = (context->SavedMacControl & ~(1u << 29) & ~0x700u) | (1u << 30);
  LbSetMacBit(handle, true);
  v |= context->MacLoopbackBankB ? 0x500 : 0x400;
  v &= ~0x800000u;
  LbWrite(handle, kLbSavedRegister + o, v);
  LbPortConfiguration(handle, true);
  return true;
}

// Undoes the mode the getter reported. `current` decides which steps run, so it has to be the mode
// read from the device just before, not the one a caller believes is set.
bool LbLeave(HWQ_ADAPTER_HANDLE handle, uint32_t current) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(handle);
  // Modes 1 and 5 are the two whose entry goes through LbPrepareSwitch, so both give back the
  // switch flag and the VEB first. If the VSI update fails, the function stops here, before the
  // VEB and the MAC registers are touched.
  if (current == 1 || current == 5) {
    const int32_t result = LbUpdateVsi(context, [](uint8_t* info) {
      LbPut16(info, 0, 2 | 1);
      info[6] |= 1;
      LbPut16(info, 2, static_cast<uint16_t>(LbGet16(info, 2) & ~0x2000));
    });
    if (result != 0) {
      HwqDebugPrint(kLbVsiError, "%s: - failed to setup VSI (SC %d)\n", kLbName, result);
      return false;
    }
    if (context->VebSeid != 0) {
      // A failed deletion is only reported. VebSeid then keeps its value, so a later leave can try
      // the deletion again, and the remaining steps still run.
      if (dumra_aq_delete_element(&context->Hw, context->VebSeid, nullptr) !=
          0)
        HwqDebugPrint(kLbVsiError, "%s: Error - Can't disable VEB with SEID: 0x%X.\n", kLbName,
                      context->VebSeid);
      else
        context->VebSeid = 0;
    }
  }
  if (current == 1) {
    const uint32_t o = _HwqDumraPortRegisterOffset(handle);
    LbSetMacBit(handle, false);
    // Bit 30 and the kept bits are removed from the present value, then the kept bits come back
    // from the saved copy. Continuing the example of LbEnterMac, 0x40000400 becomes 0 and then
    // 0x20000300.
    uint32_t v = LbRead(handle, kLbSavedRegister + o) & ~((1u << 30) | kLbKeptBits);
    v |= context->SavedMacControl & kLbKeptBits;
    LbWrite(handle, kLbSavedRegister + o, v);
    LbPortConfiguration(handle, false);
    return true;
  }
  if (current == 2 || current == 4) return dumra_diag_set_loopback(&context->Hw, 0) == 0;
  // Mode 5 needs a second update that clears bit 0 of byte 6, which the update above has set. The
  // active flag is dropped only after this update succeeds; until then the getter can go on
  // reporting mode 5.
  if (current == 5) {
    const int32_t result = LbUpdateVsi(context, [](uint8_t* info) {
      LbPut16(info, 0, 2);
      info[6] &= static_cast<uint8_t>(~1u);
    });
    if (result != 0) return false;
    context->VsiLoopbackActive = false;
    return true;
  }
  // The getter yields 0, 1, 2, 4 or 5, and mode 0 never arrives here because the caller returns
  // early when nothing has to change.
  return false;
}

}  // namespace

extern "C" {

// Folds each admin queue error into the one code DUMRA_ERR_DIAG_LOOPBACK, so callers learn that
// the command failed but not why.
int32_t dumra_diag_set_loopback(dumra_hw* hw, uint16_t value) {
  return dumra_aq_set_loopback(hw, value, nullptr) == 0 ? 0 : DUMRA_ERR_DIAG_LOOPBACK;
}

// Asks the sources in a fixed order, and the first that reports a loopback wins: the firmware's
// link information, then the driver's own VSI flag, then the port's MAC loopback bit. Mode 0 means
// that none of them did.
HWQ_STATUS _HwqDumraGetLoopbackMode(HWQ_ADAPTER_HANDLE Handle, uint32_t* Mode) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Mode == nullptr) return HWQ_INVALID_PARAMETER;
  // A Q102 on an FPGA is answered from a MAC register alone, without asking the firmware, so it
  // can report just mode 0 or 1.
  if (Handle->MacType == HWQ_DUMRA_Q102 && context->Hw.is_fpga) {
    uint32_t value = 0;
    (void)HwqReadMacRegister32(Handle, kLbMacControl, &value);
    *Mode = (value & kLbMacBit) != 0 ? 1 : 0;
    return HWQ_SUCCESS;
  }
  if (dumra_aq_get_link_info(&context->Hw, true, nullptr, nullptr) != 0)
    return HWQ_AQ_COMMAND_FAILED;
  // The firmware numbers its loopbacks differently from this interface: 1 becomes mode 2, 2
  // becomes mode 4 and 4 becomes mode 1. Other values fall through to the checks below.
  switch (context->Hw.link_info.loopback) {
    case 1:
      *Mode = 2;
      return HWQ_SUCCESS;
    case 2:
      *Mode = 4;
      return HWQ_SUCCESS;
    case 4:
      *Mode = 1;
      return HWQ_SUCCESS;
    default:
      break;
  }
  // VSI loopback is known only from this flag, which _HwqDumraSetLoopbackMode sets and LbLeave
  // clears.
  if (context->VsiLoopbackActive) {
    *Mode = 5;
    return HWQ_SUCCESS;
  }
  uint32_t reg = 0, bit = 0;
  LbMacBit(Handle, &reg, &bit);
  *Mode = (LbRead(Handle, reg) & bit) != 0 ? 1 : 0;
  return HWQ_SUCCESS;
}

// Modes are 0 for off, 1 for MAC loopback, 2 and 4 for the firmware's loopbacks and 5 for VSI
// loopback; another value that differs from the current mode returns false. The result is true
// when the mode was reached or was already set.
bool _HwqDumraSetLoopbackMode(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode) {
  HwqDebugPrint(kLbEntry, "Entering %s\n", kLbName);
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  if (context == nullptr) return false;
  uint32_t current = 0;
  if (_HwqDumraGetLoopbackMode(Handle, &current) != HWQ_SUCCESS) {
    HwqDebugPrint(kLbError, "ERROR: Failed to get Loopback mode\n");
    return false;
  }
  // This early return also protects SavedMacControl: entering mode 1 twice would save the loopback
  // value over the original one.
  if (Mode == current) return true;
  switch (Mode) {
    case 1:
      return LbPrepareSwitch(Handle) && LbEnterMac(Handle);
    case 2:
    case 4:
      // The reverse of the getter's mapping: mode 2 sends 1 and mode 4 sends 2.
      return dumra_diag_set_loopback(&context->Hw, Mode == 2 ? 1 : 2) == 0;
    case 5: {
      if (!LbPrepareSwitch(Handle)) return false;
      // Runs after LbPrepareSwitch has sent its flags, and reads the parameters again. This update
      // writes 2 into the first word, where the earlier one wrote 3.
      const int32_t result = LbUpdateVsi(context, [](uint8_t* info) {
        LbPut16(info, 0, 2);
        info[6] |= 1;
      });
      if (result != 0) return false;
      context->VsiLoopbackActive = true;
      return true;
    }
    case 0:
      return LbLeave(Handle, current);
    default:
      return false;
  }
}

HWQ_STATUS _HwqDumraSetPhyLoopback(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  if (DumraContext(Handle) == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  // The second number of each pair is a mask, not a bit position: bit 1 in the first register and
  // bit 0 in the second. Both registers are switched in the same call, and their other bits are
  // kept.
  for (const auto& [reg, bit] : {std::pair{kLbPhyLoopbackA, 2u}, std::pair{kLbPhyLoopbackB, 1u}}) {
    uint32_t value = 0;
    (void)HwqReadMacRegister32(Handle, reg, &value);
    (void)HwqWriteMacRegister32(Handle, reg, Enable ? value | bit : value & ~bit);
  }
  return HWQ_SUCCESS;
}

}  // extern "C"
