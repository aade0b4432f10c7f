// Loopback modes of a 10 GbE physical function (MAC, PHY, transceiver, external): the mode in
// force read back from the hardware, and the register, analog and PHY writes that enter and leave
// each mode; the PHY loopback slot of the older MACs.
#include <iterator>

#include "shared/tarvo_common.h"
#include "shared/tarvo_link.h"
#include "shared/tarvo_osdep.h"
#include "tarvo_i_link.h"
#include "tarvo_module.h"

namespace {

// The trace masks differ in one bit: this one adds 0x100000 to the mask of the entry message in
// ApplyMac.
constexpr HWQ_DEBUG_MASK kLoopTrace = 0x101000;
constexpr HWQ_DEBUG_MASK kLoopEntryTrace = 0x1000;
constexpr uint32_t kLoopMacCtl0 = 0x04240;
constexpr uint32_t kLoopMacCtl0Loopback = 0x8000;  // bit 15
constexpr uint32_t kLoopMacc = 0x04330;
constexpr uint32_t kLoopMaccForce = 0x1;
constexpr uint32_t kLoopPhyLoopbackT102 = 0x042B8;
constexpr uint32_t kLoopPhyLoopbackBit = 0x800;  // bit 11
constexpr uint32_t kLoopLms = 0xE000;
constexpr uint32_t kLoopAutocFlu = 0x1;
constexpr uint32_t kLoopAutocRestart = 0x1000;
constexpr uint32_t kLoopSfiSerial = 0x20000;
constexpr uint32_t kLoopSerialMask = 0x30000;
// Selects the bank that later analog accesses of the T102 refer to. The bank must be written
// before the registers in it, and both belong in the same semaphore hold.
constexpr uint32_t kLoopAnalogBank = 0x01;
constexpr uint32_t kLoopSemaphore = 0x8;
// Also used by _HwqTarvoSetPhyLoopback for register 0 of another PHY device, the PHY XS.
constexpr uint16_t kLoopPcsLoopback = 0x4000;  // PHY device 3 register 0 bit 14
constexpr uint16_t kLoopExternalBit = 0x8000;  // PHY device 1 register 0xE400 bit 15
constexpr uint32_t kLoopCopperState = 0xC810;  // PHY device 7
constexpr uint16_t kLoopExtDevice = 0x10FB;
constexpr uint16_t kLoopXauiDevice = 0x10FC;

struct AnalogWrite {
  uint8_t reg, value;
};
// The order matters because each write to register 0x01 switches the bank for the rows after it.
// Register 0x0B, for instance, appears twice: it gets 0x20 under bank 0x07 and 0x08 under bank
// 0x0D. The row {0x03, 0x40} under bank 0x07 also serves as the mark by which
// _HwqTarvoGetLoopbackMode recognises external loopback, so a change there must be made in both
// places.
constexpr AnalogWrite kExternalLoopbackList[] = {
    {0x01, 0x04}, {0x79, 0x00}, {0x82, 0xFC}, {0x01, 0x07}, {0x03, 0x40}, {0x07, 0x00},
    {0x0B, 0x20}, {0x0F, 0x20}, {0x13, 0x20}, {0x17, 0x20}, {0x1B, 0x00}, {0x1F, 0x20},
    {0x23, 0x20}, {0x27, 0x00}, {0x2B, 0x20}, {0x2F, 0x20}, {0x33, 0x20}, {0x37, 0x20},
    {0x3B, 0x20}, {0x01, 0x0D}, {0x02, 0x08}, {0x05, 0x08}, {0x08, 0x08}, {0x0B, 0x08},
    {0x0E, 0x08}, {0x11, 0x08}, {0x14, 0x08}, {0x17, 0x08}, {0x1A, 0x08}, {0x1D, 0x08},
    {0x20, 0x10}, {0x23, 0x18}, {0x26, 0x18}, {0x29, 0x18}};
// Covers the same registers in the same order as the list above, so that every value written there
// is replaced. Register 0x03 of bank 0x07 becomes 0xC0, which no longer equals the 0x40 that marks
// external loopback.
constexpr AnalogWrite kDefaultAnalogList[] = {
    {0x01, 0x04}, {0x79, 0x34}, {0x82, 0x18}, {0x01, 0x07}, {0x03, 0xC0}, {0x07, 0x80},
    {0x0B, 0xA0}, {0x0F, 0xA0}, {0x13, 0xA0}, {0x17, 0xA0}, {0x1B, 0x80}, {0x1F, 0xA0},
    {0x23, 0xA0}, {0x27, 0x80}, {0x2B, 0xA0}, {0x2F, 0xA0}, {0x33, 0xA0}, {0x37, 0xA0},
    {0x3B, 0xA0}, {0x01, 0x0D}, {0x02, 0x88}, {0x05, 0x88}, {0x08, 0x88}, {0x0B, 0x88},
    {0x0E, 0x88}, {0x11, 0x88}, {0x14, 0x88}, {0x17, 0x88}, {0x1A, 0x88}, {0x1D, 0x88},
    {0x20, 0x90}, {0x23, 0x98}, {0x26, 0x98}, {0x29, 0x98}};

// Sideband registers of the T106EM backplane PHY (first port; the second adds 0x4000).
struct SidebandStep {
  uint32_t reg, apply_clear, apply_set, revert_clear, revert_set;
};
// Applying and reverting both walk the rows from top to bottom. Register 0x420C comes first with
// its mode bits and again last, where bit 31 is set in both directions, after all other rows are
// written. Bit 17 of 0x4E08 is what _HwqTarvoGetLoopbackMode reads to detect this mode.
constexpr SidebandStep kKrLoopbackSteps[] = {
    {0x420C, (1u << 29) | 0x700, 0x400, 0x700, 1u << 29},
    {0x4B00, 0, 1u << 2, 1u << 2, 0},
    {0x4E08, 0, 1u << 17, 1u << 17, 0},
    {0x4100, 0, (1u << 9) | (1u << 10), (1u << 9) | (1u << 10), 0},
    {0x4010, 0, 1u << 11, 1u << 11, 0},
    {0x4C18, 0, 1u << 6, 1u << 6, 0},
    {0x420C, 0, 1u << 31, 0, 1u << 31},
};

// The last comparison relies on the order of the enumeration: t106_vf and everything after it
// counts as a virtual function, so a new physical MAC type has to be placed before it.
bool IsVf(const tarvo_hw* hw) {
  return hw->mac.type == tarvo_mac_t102_vf || hw->mac.type == tarvo_mac_t104_vf ||
         hw->mac.type >= tarvo_mac_t106_vf;
}

// Clears before it sets, so a bit present in both masks ends up set. This is a plain read, change
// and write without a lock of its own.
void ModifyRegister(tarvo_hw* hw, uint32_t reg, uint32_t clear, uint32_t set) {
  tarvo_write_reg(hw, reg, (tarvo_read_reg(hw, reg) & ~clear) | set);
}

// The read's status is dropped. The value starts at 0, so a read that stores nothing looks to the
// callers' bit tests like a clear bit.
uint8_t ReadAnalog(tarvo_hw* hw, uint32_t reg) {
  uint8_t value = 0;
  (void)tarvo_read_analog_reg8(hw, reg, &value);
  return value;
}

void ModifyAnalog(tarvo_hw* hw, uint32_t reg, uint8_t clear, uint8_t set) {
  (void)tarvo_write_analog_reg8(hw, reg,
                                static_cast<uint8_t>((ReadAnalog(hw, reg) & ~clear) | set));
}

void WriteAnalogList(tarvo_hw* hw, const AnalogWrite* list, size_t count) {
  for (size_t i = 0; i < count; ++i) (void)tarvo_write_analog_reg8(hw, list[i].reg, list[i].value);
}

// Takes the PHY device before the register, whereas the shared read and write functions take the
// register first; take care when moving a call from one to the other.
uint16_t ReadPhy(tarvo_hw* hw, uint32_t mmd, uint32_t reg) {
  uint16_t value = 0;
  (void)tarvo_read_phy_reg(hw, reg, mmd, &value);
  return value;
}

void ModifyPhy(tarvo_hw* hw, uint32_t mmd, uint32_t reg, uint16_t clear, uint16_t set) {
  (void)tarvo_write_phy_reg(hw, reg, mmd,
                            static_cast<uint16_t>((ReadPhy(hw, mmd, reg) & ~clear) | set));
}

// The second port's 0x4E08 becomes 0x8E08. Registers that both ports share must bypass this and go
// through ModifySidebandAt.
uint32_t SidebandPort(const tarvo_hw* hw, uint32_t reg) {
  return hw->bus.lan_id != 0 ? reg + 0x4000 : reg;
}

// A failed sideband read counts as a clear bit, so the loopback query then reports the mode as not
// in force instead of failing.
bool SidebandBit(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint32_t target, uint32_t bit) {
  uint32_t value = 0;
  return HwqReadSidebandRegister(handle, SidebandPort(TarvoHw(handle), reg), target, &value) ==
             HWQ_SUCCESS &&
         (value & bit) != 0;
}

void ModifySidebandAt(HWQ_ADAPTER_HANDLE handle, uint32_t at, uint32_t target, uint32_t clear,
                      uint32_t set) {
  uint32_t value = 0;
  (void)HwqReadSidebandRegister(handle, at, target, &value);
  (void)HwqWriteSidebandRegister(handle, at, target, (value & ~clear) | set);
}

// A register of the port's own link block (the second port's at 0x4000 further).
void ModifySideband(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint32_t target, uint32_t clear,
                    uint32_t set) {
  ModifySidebandAt(handle, SidebandPort(TarvoHw(handle), reg), target, clear, set);
}

// The link-control register with its link mode replaced by the saved one and a restart.
void RestoreSavedLinkMode(tarvo_hw* hw, uint32_t also_clear) {
  const uint32_t autoc = tarvo_read_reg(hw, TARVO_AUTOC);
  tarvo_write_reg(
      hw, TARVO_AUTOC,
      (autoc & ~(kLoopLms | also_clear)) | (hw->mac.stored_autoc & kLoopLms) | kLoopAutocRestart);
}

bool IsCopperPhyType(const tarvo_hw* hw) {
  return hw->phy.type == tarvo_phy_tn || hw->phy.type == tarvo_phy_copper ||
         hw->phy.type == tarvo_phy_ext_10gbase_t;
}

HWQ_STATUS ApplyMac(HWQ_ADAPTER_HANDLE handle) {
  tarvo_hw* hw = TarvoHw(handle);
  const HWQ_MAC_TYPE code = handle->MacType;
  HwqDebugPrint(kLoopEntryTrace, "Entering MAC loopback\n");
  // From the T104 on, a force bit in a MAC register is enough. The older MACs need a fixed link
  // mode in the link-control register instead, which the revert later replaces with the saved one.
  if (code >= HWQ_TARVO_T104) {
    ModifyRegister(hw, kLoopMacc, 0, kLoopMaccForce);
  } else {
    // The speed comes from the settings kept in the handle, not from those passed to
    // _HwqTarvoSetLoopbackMode. The value 0x20 picks link mode 0; every other value picks 0x2000,
    // so that 0x3001 is written over the cleared field.
    const uint32_t mode = handle->LinkSettings.ForcedSpeedDuplex == 0x20 ? 0x0000 : 0x2000;
    ModifyRegister(hw, TARVO_AUTOC, kLoopLms, mode | kLoopAutocFlu | kLoopAutocRestart);
    if (code == HWQ_TARVO_T102) (void)tarvo_reset_pipeline_t102(hw);
  }
  // This bit is the first thing _HwqTarvoGetLoopbackMode reads, and it alone makes the mode count
  // as 1.
  ModifyRegister(hw, kLoopMacCtl0, 0, kLoopMacCtl0Loopback);
  if (code == HWQ_TARVO_T101) {
    // RevertMac leaves these analog bits alone. _HwqTarvoSetLoopbackMode clears them on its next
    // call, using the 0x10 in register 0x24 as the sign that they were set.
    ModifyAnalog(hw, 0x24, 0, 0x10);
    for (uint32_t reg : {0x0Bu, 0x0Cu, 0x0Du}) ModifyAnalog(hw, reg, 0, 0xF0);
  }
  HwqDebugPrint(kLoopTrace, "Applied MAC loopback mode.\n");
  return HWQ_SUCCESS;
}

HWQ_STATUS RevertMac(HWQ_ADAPTER_HANDLE handle) {
  tarvo_hw* hw = TarvoHw(handle);
  const HWQ_MAC_TYPE code = handle->MacType;
  // Goes in the reverse order of ApplyMac: the loopback bit drops first, then the forced link or
  // the temporary link mode.
  ModifyRegister(hw, kLoopMacCtl0, kLoopMacCtl0Loopback, 0);
  if (code >= HWQ_TARVO_T104) {
    ModifyRegister(hw, kLoopMacc, kLoopMaccForce, 0);
  } else {
    // Bit 0 is cleared as well because ApplyMac set it together with the temporary link mode.
    RestoreSavedLinkMode(hw, kLoopAutocFlu);
    if (code == HWQ_TARVO_T102) (void)tarvo_reset_pipeline_t102(hw);
  }
  HwqDebugPrint(kLoopTrace, "Cleared MAC loopback mode.\n");
  return HWQ_SUCCESS;
}

HWQ_STATUS ApplyPhy(HWQ_ADAPTER_HANDLE handle, bool apply) {
  tarvo_hw* hw = TarvoHw(handle);
  // Other PHY types are turned away before any register is touched.
  if (!IsCopperPhyType(hw)) return HWQ_NOT_IMPLEMENTED;
  const bool late = handle->MacType >= HWQ_TARVO_T104;
  if (apply) {
    HwqDebugPrint(kLoopTrace, "Setting up PHY 10G PCS DSQ System Loopback\n");
    ModifyPhy(hw, TARVO_MDIO_MMD_PCS, 0, 0, kLoopPcsLoopback);
    if (late) ModifyRegister(hw, kLoopMacc, 0, kLoopMaccForce);
    // Blocks the caller for four seconds, on this PHY type and when entering the mode; leaving it
    // has no such wait.
    if (hw->phy.type == tarvo_phy_tn) HwqDelayMilliseconds(4000);
    HwqDebugPrint(kLoopTrace, "Applied PHY loopback mode.\n");
  } else {
    HwqDebugPrint(kLoopTrace, "Undo PHY 10G PCS DSQ System Loopback\n");
    // The MAC's force bit is released before the PHY stops looping, the mirror of the order used
    // on entry.
    if (late) ModifyRegister(hw, kLoopMacc, kLoopMaccForce, 0);
    ModifyPhy(hw, TARVO_MDIO_MMD_PCS, 0, kLoopPcsLoopback, 0);
    HwqDebugPrint(kLoopTrace, "Cleared PHY loopback mode.\n");
  }
  return HWQ_SUCCESS;
}

// The T102 analog steps run under semaphore bit 0x8; a refused semaphore skips them and becomes
// the result.
template <typename Steps>
HWQ_STATUS UnderSemaphore(tarvo_hw* hw, Steps steps) {
  const int32_t status = tarvo_acquire_swfw_semaphore(hw, kLoopSemaphore);
  // The shared code's status number is passed on as it is, so callers compare it with HWQ_SUCCESS
  // and not with particular values.
  if (status != TARVO_SUCCESS) return static_cast<HWQ_STATUS>(status);
  steps();
  tarvo_release_swfw_semaphore(hw, kLoopSemaphore);
  return HWQ_SUCCESS;
}

// Picks the method by MAC for the T101 and T102 and by PHY type for later ones. Each method leaves
// a mark that _HwqTarvoGetLoopbackMode looks for: bit 0 of analog register 0x24 on the T101, bit 1
// of register 0x86 in bank 0x04 on the T102, and a sideband bit on the backplane PHYs.
HWQ_STATUS Transceiver(HWQ_ADAPTER_HANDLE handle, bool apply) {
  tarvo_hw* hw = TarvoHw(handle);
  const HWQ_MAC_TYPE code = handle->MacType;
  if (code == HWQ_TARVO_T101) {
    HwqDebugPrint(kLoopTrace, apply ? "Setting up the transceiver's analog loopback\n"
                                    : "Clearing the transceiver's analog loopback\n");
    ModifyAnalog(hw, 0x24, apply ? 0 : 0x01, apply ? 0x01 : 0);
    ModifyAnalog(hw, 0x07, apply ? 0 : 0x10, apply ? 0x10 : 0);
    return HWQ_SUCCESS;
  }
  if (code == HWQ_TARVO_T102) {
    HWQ_STATUS result = HWQ_SUCCESS;
    if (apply) {
      HwqDebugPrint(kLoopTrace, "Setting up the transceiver's SFI loopback\n");
      // 0x7000 is link mode 0x6000 together with the restart bit 0x1000. This happens before the
      // semaphore is asked for, so the link mode changes even if the analog steps are then
      // refused.
      ModifyRegister(hw, TARVO_AUTOC, kLoopLms, 0x7000);
      (void)tarvo_reset_pipeline_t102(hw);
      result = UnderSemaphore(hw, [&] {
        (void)tarvo_write_analog_reg8(hw, kLoopAnalogBank, 0x04);
        ModifyAnalog(hw, 0x86, 0, 0x02);
        ModifyAnalog(hw, 0x00, 0, 0x01);
      });
      HwqDebugPrint(kLoopTrace, "Applied transceiver loopback mode.\n");
    } else {
      HwqDebugPrint(kLoopTrace, "Clearing the transceiver's SFI loopback\n");
      result = UnderSemaphore(hw, [&] {
        (void)tarvo_write_analog_reg8(hw, kLoopAnalogBank, 0x04);
        ModifyAnalog(hw, 0x86, 0x02, 0);
        ModifyAnalog(hw, 0x00, 0x01, 0);
      });
      // Runs whether or not the semaphore was granted, so the saved link mode comes back in either
      // case. Nothing else needs clearing, since entering the mode changed no other lasting bit of
      // the register.
      RestoreSavedLinkMode(hw, 0);
      (void)tarvo_reset_pipeline_t102(hw);
      HwqDebugPrint(kLoopTrace, "Cleared transceiver loopback mode.\n");
    }
    return result;
  }
  if (hw->phy.type == tarvo_phy_backplane_kr) {
    for (const SidebandStep& step : kKrLoopbackSteps)
      ModifySideband(handle, step.reg, 0, apply ? step.apply_clear : step.revert_clear,
                     apply ? step.apply_set : step.revert_set);
    return HWQ_SUCCESS;
  }
  if (hw->phy.type == tarvo_phy_backplane_kx4) {
    if (apply) {
      // The KX4 block's control register has one address for both ports.
      ModifySidebandAt(handle, 0x4C, 2, 0x700 | (1u << 29), 0xB00);
      ModifySideband(handle, 0x4000, 1, 0, 1u << 5);
    } else {
      // Entering clears bits 8-10 and 29 and then sets 0xB00, so 0x20000400 turns into 0xB00.
      // Leaving clears all of bits 8-11, including bit 11 that entry had set, and sets bit 29
      // again, giving 0x20000000.
      ModifySidebandAt(handle, 0x4C, 2, 0xF00, 1u << 29);
      // Bit 5 of this per-port register is the mark read back for the KX4 PHY.
      ModifySideband(handle, 0x4000, 1, 1u << 5, 0);
    }
    return HWQ_SUCCESS;
  }
  return HWQ_NOT_IMPLEMENTED;
}

// Entering chooses by media type first, then by device and MAC; leaving looks at the MAC alone.
// Some entry branches write no register, and for these the mode exists just as a record in the
// context.
HWQ_STATUS External(HWQ_ADAPTER_HANDLE handle, bool apply) {
  tarvo_hw* hw = TarvoHw(handle);
  const HWQ_MAC_TYPE code = handle->MacType;
  const bool copper = code == HWQ_TARVO_T104 || code == HWQ_TARVO_T106;
  if (!apply) {
    if (copper) {
      ModifyPhy(hw, TARVO_MDIO_MMD_PMA_PMD, 0xE400, kLoopExternalBit, 0);
      HwqDebugPrint(kLoopTrace, "Cleared external loopback mode.\n");
      // Gives the PHY two seconds before its state is read, which also holds up the caller for
      // that time.
      HwqDelayMilliseconds(2000);
      // The state sits in bits 9-13, so a register value of 0x0400 yields 2. The outcome goes to
      // the trace and does not affect the result.
      const bool autoneg =
          ((ReadPhy(hw, TARVO_MDIO_MMD_AUTO_NEG, kLoopCopperState) >> 9) & 0x1F) == 2;
      HwqDebugPrint(kLoopTrace, "PHY state %s moved to autonegotiation.\n", autoneg ? "" : "NOT");
      return HWQ_SUCCESS;
    }
    if (code == HWQ_TARVO_T102) {
      const HWQ_STATUS result = UnderSemaphore(hw, [&] {
        HwqDebugPrint(kLoopTrace, "Applying default analog settings\n");
        WriteAnalogList(hw, kDefaultAnalogList, std::size(kDefaultAnalogList));
      });
      // The pipeline is reset only after the analog values were really written; a refused
      // semaphore leaves both out.
      if (result == HWQ_SUCCESS) (void)tarvo_reset_pipeline_t102(hw);
      HwqDebugPrint(kLoopTrace, "Cleared external loopback mode.\n");
      return result;
    }
    return HWQ_NOT_IMPLEMENTED;
  }

  HWQ_STATUS result = HWQ_SUCCESS;
  if (HwqGetMediaType(handle) == 1) {
    HwqDebugPrint(kLoopTrace, "Setting external loopback for fiber\n");
    uint32_t layer = 0;
    // The analog list is written only if all conditions hold: this device, a physical layer of
    // 0x10 or 0x40, and the serial selection 0x20000. The layer query has to stand before the
    // comparison of `layer`, which it fills in. Any other fiber port succeeds without a register
    // write.
    if (handle->DeviceId == kLoopExtDevice &&
        HwqGetSupportedPhysicalLayer(handle, &layer) == HWQ_SUCCESS &&
        (tarvo_read_reg(hw, TARVO_AUTOC2) & kLoopSerialMask) == kLoopSfiSerial &&
        (layer == 0x10 || layer == 0x40)) {
      result = UnderSemaphore(hw, [&] {
        HwqDebugPrint(kLoopTrace, "Applying analog settings for external loopback\n");
        WriteAnalogList(hw, kExternalLoopbackList, std::size(kExternalLoopbackList));
      });
      if (result == HWQ_SUCCESS) (void)tarvo_reset_pipeline_t102(hw);
    }
    HwqDebugPrint(kLoopTrace, "Applied external loopback mode.\n");
  } else if (handle->DeviceId == kLoopXauiDevice) {
    HwqDebugPrint(kLoopTrace, "Setting external loopback for XAUI\n");
    HwqDebugPrint(kLoopTrace, "Applied external loopback mode.\n");
  } else if (copper) {
    HwqDebugPrint(kLoopTrace, "Setting external loopback for copper\n");
    ModifyPhy(hw, TARVO_MDIO_MMD_PMA_PMD, 0xE400, 0, kLoopExternalBit);
    HwqDebugPrint(kLoopTrace, "Applied external loopback mode.\n");
    // The same field as on leaving, but here 4 is expected, for example from 0x0800. It is read at
    // once, without a delay, and used for the trace alone.
    const bool looped = ((ReadPhy(hw, TARVO_MDIO_MMD_AUTO_NEG, kLoopCopperState) >> 9) & 0x1F) == 4;
    HwqDebugPrint(kLoopTrace, "External loopback mode %s established.\n", looped ? "" : "NOT");
  } else if (code == HWQ_TARVO_T106EM_X) {
    HwqDebugPrint(kLoopTrace, "Setting external loopback for Backplane\n");
    HwqDebugPrint(kLoopTrace, "Applied external loopback mode.\n");
  } else {
    return HWQ_NOT_IMPLEMENTED;
  }
  return result;
}

}  // namespace

extern "C" {

// Reads the mode from the hardware, not from the context, so it also finds a mode that was set
// without being recorded. The checks run from the MAC outward, and the MAC bit ends the search at
// once.
HWQ_STATUS _HwqTarvoGetLoopbackMode(HWQ_ADAPTER_HANDLE Handle, uint32_t* Mode) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Mode == nullptr) return HWQ_INVALID_PARAMETER;
  tarvo_hw* hw = TarvoHw(Handle);
  const HWQ_MAC_TYPE code = Handle->MacType;
  *Mode = 0;
  if ((tarvo_read_reg(hw, kLoopMacCtl0) & kLoopMacCtl0Loopback) != 0) {
    *Mode = 1;
    return HWQ_SUCCESS;
  }
  // A virtual function stops here with mode 0; the analog, sideband and PHY reads below are for
  // physical functions.
  if (IsVf(hw)) return HWQ_SUCCESS;
  if (HwqGetMediaType(Handle) != 0) {
    if (code == HWQ_TARVO_T101 && (ReadAnalog(hw, 0x24) & 0x01) != 0) *Mode = 3;
    if (hw->phy.type == tarvo_phy_backplane_kr && SidebandBit(Handle, 0x4E08, 0, 1u << 17))
      *Mode = 3;
    if (hw->phy.type == tarvo_phy_backplane_kx4 && SidebandBit(Handle, 0x4000, 1, 1u << 5))
      *Mode = 3;
    if (code == HWQ_TARVO_T102) {
      bool transceiver = false;
      // Bank selection and read share one hold. If the semaphore is refused, the query fails
      // instead of reporting mode 0, and _HwqTarvoSetLoopbackMode then stops before it changes the
      // mode.
      HWQ_STATUS result = UnderSemaphore(hw, [&] {
        (void)tarvo_write_analog_reg8(hw, kLoopAnalogBank, 0x04);
        transceiver = (ReadAnalog(hw, 0x86) & 0x02) != 0;
      });
      if (result != HWQ_SUCCESS) return result;
      if (transceiver) *Mode = 3;
      // The external loopback's analog settings outrank the transceiver bit when both hold.
      if (Handle->DeviceId == kLoopExtDevice &&
          (tarvo_read_reg(hw, TARVO_AUTOC2) & kLoopSerialMask) == kLoopSfiSerial) {
        bool external = false;
        result = UnderSemaphore(hw, [&] {
          (void)tarvo_write_analog_reg8(hw, kLoopAnalogBank, 0x07);
          // 0x40 is the value from the external loopback list; the default list puts 0xC0 here, so
          // an exact comparison separates the two.
          external = ReadAnalog(hw, 0x03) == 0x40;
        });
        if (result != HWQ_SUCCESS) return result;
        if (external) *Mode = 4;
      }
    }
    return HWQ_SUCCESS;
  }
  // Media type 0 leads here. Without a copper PHY there is no register to ask, and the query fails
  // rather than claim that no loopback is active.
  if (!IsCopperPhyType(hw)) return HWQ_NOT_IMPLEMENTED;
  // External loopback is tested before PHY loopback, so 4 is reported when both bits are set.
  if (code >= HWQ_TARVO_T104 &&
      (ReadPhy(hw, TARVO_MDIO_MMD_PMA_PMD, 0xE400) & kLoopExternalBit) != 0) {
    *Mode = 4;
    return HWQ_SUCCESS;
  }
  if ((ReadPhy(hw, TARVO_MDIO_MMD_PCS, 0) & kLoopPcsLoopback) != 0) *Mode = 2;
  return HWQ_SUCCESS;
}

// Does not check the handle and does not leave a mode already in force. _HwqTarvoSetLoopbackMode
// does both first; a direct caller has to see to them itself.
HWQ_STATUS _HwqTarvoApplyLoopbackMode(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode) {
  HWQ_TARVO_CONTEXT* context = TarvoContext(Handle);
  HWQ_STATUS result = HWQ_SUCCESS;
  switch (Mode) {
    case 0:
      // Nothing to write and nothing to record: the revert that precedes this call in
      // _HwqTarvoSetLoopbackMode has already set the recorded mode to 0.
      return HWQ_SUCCESS;
    case 1:
      result = ApplyMac(Handle);
      break;
    case 2:
      result = ApplyPhy(Handle, true);
      break;
    case 3:
      result = Transceiver(Handle, true);
      break;
    case 4:
      result = External(Handle, true);
      break;
    default:
      return HWQ_NOT_IMPLEMENTED;
  }
  // A refused semaphore leaves the analog steps out, but the mode is recorded all the same.
  if (result != HWQ_NOT_IMPLEMENTED) context->LoopbackMode = Mode;
  return result;
}

HWQ_STATUS _HwqTarvoRevertLoopbackMode(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode) {
  HWQ_TARVO_CONTEXT* context = TarvoContext(Handle);
  HWQ_STATUS result = HWQ_SUCCESS;
  switch (Mode) {
    case 0:
      break;
    case 1:
      result = RevertMac(Handle);
      break;
    case 2:
      result = ApplyPhy(Handle, false);
      break;
    case 3:
      result = Transceiver(Handle, false);
      break;
    case 4:
      result = External(Handle, false);
      break;
    default:
      result = HWQ_NOT_IMPLEMENTED;
      break;
  }
  // The record is cleared whatever the result, even for an unknown mode or a refused semaphore.
  // Code that needs the true state should ask _HwqTarvoGetLoopbackMode.
  context->LoopbackMode = 0;
  return result;
}

// Moves from the mode found in the hardware to the wanted one by a full revert followed by an
// apply. Going from 1 to 3, for example, runs RevertMac and then Transceiver; a start from 0 makes
// the revert a no-op.
HWQ_STATUS _HwqTarvoSetLoopbackMode(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_SETTINGS* Settings) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Settings == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_TARVO_CONTEXT* context = TarvoContext(Handle);
  tarvo_hw* hw = &context->Hw;
  // Removes the analog bits that ApplyMac adds on a T101. It comes before the query and the
  // comparison, so it happens even if the wanted mode is already in force.
  if (Handle->MacType == HWQ_TARVO_T101 && (ReadAnalog(hw, 0x24) & 0x10) != 0) {
    ModifyAnalog(hw, 0x24, 0x10, 0);
    for (uint32_t reg : {0x0Bu, 0x0Cu, 0x0Du}) ModifyAnalog(hw, reg, 0xF0, 0);
  }
  uint32_t current = 0;
  const HWQ_STATUS found = _HwqTarvoGetLoopbackMode(Handle, &current);
  if (found != HWQ_SUCCESS) {
    HwqDebugPrint(kLoopTrace, "_HwqTarvoGetLoopbackMode failed!\n");
    return found;
  }
  const uint32_t wanted = Settings->LoopbackMode;
  if (wanted == current) {
    // The record is brought into line with the hardware, since the two may differ if the mode was
    // entered by other means.
    context->LoopbackMode = wanted;
    return HWQ_SUCCESS;
  }
  HWQ_STATUS result = _HwqTarvoRevertLoopbackMode(Handle, current);
  if (result != HWQ_SUCCESS) {
    HwqDebugPrint(kLoopTrace, "_HwqTarvoRevertLoopbackMode failed!\n");
    return result;
  }
  // The old mode is already gone at this point, so a failure here does not bring it back.
  result = _HwqTarvoApplyLoopbackMode(Handle, wanted);
  if (result != HWQ_SUCCESS) HwqDebugPrint(kLoopTrace, "_HwqTarvoApplyLoopbackMode failed!\n");
  return result;
}

// Works apart from the numbered modes: it does not update the recorded mode. The PHY type decides
// between a PHY register and a MAC register.
HWQ_STATUS _HwqTarvoSetPhyLoopback(HWQ_ADAPTER_HANDLE Handle, uint8_t On) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  tarvo_hw* hw = TarvoHw(Handle);
  HWQ_LINK_STATE state = {};
  // The size is filled in before the call so that the query knows which structure it has been
  // given.
  state.Size = sizeof(state);
  (void)HwqGetLinkState(Handle, &state);
  if (hw->phy.type == tarvo_phy_tn) {
    ModifyPhy(hw, TARVO_MDIO_MMD_PHY_XS, 0, On != 0 ? 0 : kLoopPcsLoopback,
              On != 0 ? kLoopPcsLoopback : 0);
    return HWQ_SUCCESS;
  }
  // Switching on is refused while another loopback mode is reported; switching off is allowed at
  // any time. The branch above for the other PHY type does not consult the state.
  if (On != 0 && state.LoopbackMode != 0) return HWQ_NOT_IMPLEMENTED;
  ModifyRegister(hw, kLoopPhyLoopbackT102, On != 0 ? 0 : kLoopPhyLoopbackBit,
                 On != 0 ? kLoopPhyLoopbackBit : 0);
  return HWQ_SUCCESS;
}

}  // extern "C"
