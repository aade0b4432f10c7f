// A gigabit adapter from open to running and back: hardware initialisation, start, stop, reset,
// PHY reset and release.
#include <initializer_list>

#include "belmu_access.h"
#include "belmu_diag.h"
#include "belmu_i.h"
#include "shared/sorvel_api.h"
#include "shared/sorvel_ich.h"
#include "shared/sorvel_phy.h"

namespace {

// Bits in clear are dropped before the bits in set are added, so a whole field is replaced by
// passing its mask as clear and its new value as set. With clear 0x001F0000 and set 0x20000, a
// register holding 0x00130005 becomes 0x00020005. A bit named in both arguments ends up set.
void ReadModifyWrite(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint32_t clear, uint32_t set) {
  uint32_t value = 0;
  (void)HwqReadMacRegister32(handle, reg, &value);
  (void)HwqWriteMacRegister32(handle, reg, (value & ~clear) | set);
}

// The PHY hardware reset under the initialisation trace mask; the shared code's result.
int32_t ResetPhyHardware(sorvel_hw* hw) {
  // The push fills this index and the pop takes it back, so the two calls must stay paired around
  // the shared code's reset.
  uint32_t index = 0;
  (void)HwqDebugMaskPushIfSet(BELMU_DEBUG_INIT, 0x40, &index, 1);
  const int32_t result = sorvel_phy_hw_reset(hw);
  (void)HwqDebugMaskPopTo(BELMU_DEBUG_INIT, index);
  return result;
}

// One step of a PHY set-up script: the register to write and its 16-bit value.
struct PhyWrite {
  uint32_t reg;
  uint16_t value;
};
// The G118's PHY set-up, written in this order.
constexpr PhyWrite kG118PhyScript[] = {
    {0x0000, 0x8000}, {0x2F5B, 0x9018}, {0x2F52, 0x0000}, {0x2FB1, 0x8B24}, {0x2FB2, 0xF8F0},
    {0x2010, 0x10B0}, {0x2011, 0x0000}, {0x20DD, 0x249A}, {0x20DE, 0x00D3}, {0x28B4, 0x04CE},
    {0x2F70, 0x29E4}, {0x001F, 0x0000}, {0x0000, 0x0140}, {0x1F30, 0x1606}, {0x1F31, 0xB814},
    {0x1F35, 0x012A}, {0x1F3E, 0x0067}, {0x1F54, 0x0065}, {0x1F55, 0x002A}, {0x1F56, 0x002A},
    {0x1F72, 0x3FB0}, {0x1F76, 0xC0FF}, {0x1F78, 0xF9EF}, {0x1F79, 0x0210}, {0x1895, 0x0003},
    {0x1796, 0x0008}, {0x1F98, 0xD008}, {0x187A, 0x0800}, {0x001F, 0x0000}, {0x0000, 0x1340},
};

// The register fixes after a reset of the parts that need them.
void AfterReset(HWQ_ADAPTER_HANDLE handle) {
  // The tests below are independent, not alternatives, so one part can get several fixes: the H123
  // gets both the K1 and the jumbo-frame step.
  const uint32_t id = BelmuId(handle);
  if (id == BELMU_ID_G118) {
    HwqDebugPrint(BELMU_DEBUG_INIT, "Zeroing H118 FIFO by writing zeroes through all of it\n");
    // Covers 0x10000 to 0x17FFC in steps of 4, which is 8192 register writes.
    for (uint32_t offset = 0x10000; offset < 0x18000; offset += 4) {
      (void)HwqWriteMacRegister32(handle, offset, 0);
    }
  }
  // The fix applies just when bit 23 of register 0x18 reads as set; it then swaps bit 18 of 0x4208
  // for bit 16.
  if (id == BELMU_ID_G128 && (HwqReadMacRegister(handle, 0x18) & (1u << 23))) {
    ReadModifyWrite(handle, 0x4208, 1u << 18, 1u << 16);
  }
  if (id == BELMU_ID_H122 || id == BELMU_ID_H123) {
    // The shared code directly: the public K1 slot is filled only above the H122.
    HwqDebugPrint(BELMU_DEBUG_INIT, "ResetAdapter: Disabling K1\n");
    (void)sorvel_configure_k1_h119lan(BelmuHw(handle), false);
  }
  // The trace text names the H123, but the H124 and H125 take this step as well.
  if (id == BELMU_ID_H123 || id == BELMU_ID_H124 || id == BELMU_ID_H125) {
    HwqDebugPrint(BELMU_DEBUG_INIT, "ResetAdapter: H123 disabling LinkSec\n");
    (void)HwqSetJumboFramesWorkaround(handle, 1);
  }
  // The ids are ordered numbers, so this selects the G131 (68) and G132 (69), and of those just
  // revision 0.
  if (id > BELMU_ID_G130 && handle->RevisionId == 0) {
    ReadModifyWrite(handle, 0x1514, 0, 1u << 4);
    // These three registers are read for the trace alone; nothing is written to them.
    for (uint32_t reg : {0x1700u, 0x1704u, 0x1740u}) {
      const uint32_t value = HwqReadMacRegister(handle, reg);
      if (value != 0)
        HwqDebugPrint(BELMU_DEBUG_INIT, "Interrupt vector allocation 0x%04X = 0x%08X\n", reg,
                      value);
    }
    // Bits 16 to 20 form the replaced field, and 0x20000 puts the value 2 in it, in both
    // registers.
    ReadModifyWrite(handle, 0xE028, 0x001F0000, 0x20000);
    ReadModifyWrite(handle, 0xC028, 0x001F0000, 0x20000);
  }
}

// Takes the address of the pointer so that it can be nulled after the free. A second call on the
// same field then does nothing, which also covers an adapter whose open stopped before the block
// was allocated.
void FreeIfSet(void** block) {
  if (*block == nullptr) return;
  HwqFreeMemory(*block, __FILE__, __LINE__);
  *block = nullptr;
}

}  // namespace

extern "C" {

// Does nothing unless both the library id and the PHY type match. The PHY type comes from the
// context's hardware record, so the context must exist and the shared code must have identified
// the PHY before this runs.
void _HwqBelmuG118PhyInitScript(HWQ_ADAPTER_HANDLE Adapter) {
  if (BelmuId(Adapter) != BELMU_ID_G118 || BelmuHw(Adapter)->phy.type != sorvel_phy_p103) return;
  // The table order is the write order. Write results are dropped, so one failed write does not
  // stop the ones after it.
  for (const PhyWrite& write : kG118PhyScript) {
    (void)HwqWritePhyRegister16(Adapter, write.reg, write.value);
  }
}

// Brings the hardware up once per reset cycle. HardwareInitialized guards it, and
// HwqBelmuResetAdapter clears that flag to make the next start run it again. The results of the
// single steps are dropped and both paths return true, so a true result does not prove that each
// step worked.
bool _HwqBelmuInitHardware(HWQ_ADAPTER_HANDLE Adapter) {
  HwqDebugPrint(0x10800, "Entering _HwqBelmuInitHardware\n");
  if (Adapter->HardwareInitialized) {
    HwqDebugPrint(BELMU_DEBUG_INIT, "Initialization skipped because NIC is already initialized.\n");
    return true;
  }
  sorvel_hw* hw = BelmuHw(Adapter);
  const uint32_t id = BelmuId(Adapter);
  HwqDebugPrint(BELMU_DEBUG_INIT, "Reading MAC Address from shared code\n");
  (void)HwqReadAdapterMacAddress(Adapter, hw->mac.perm_addr);
  // The last argument is 1 from the G103 (id 6) up and 0 for the G101 and G102 (ids 1 and 3).
  if (Adapter->InitFlags & BELMU_INIT_PCI_COMMAND) {
    HwqDebugPrint(BELMU_DEBUG_INIT, "Enabling PCI command register (PCI writes)\n");
    (void)HwqUpdatePciCommandRegister(&Adapter->Location, id >= BELMU_ID_G103 ? 1 : 0);
  }
  (void)_HwqBelmuGetBusInfo(Adapter);
  (void)_HwqBelmuPerformHardwareReset(Adapter, false);
  // Leaves the part 5 ms after the hardware reset before the shared code starts to program it.
  HwqDelayMilliseconds(5);

  // The mask pushed here stays in force for the shared code's set-up, the receive-unit call and
  // the G118 script, until the pop below.
  uint32_t index = 0;
  (void)HwqDebugMaskPushIfSet(BELMU_DEBUG_INIT, 0x40, &index, 1);
  (void)sorvel_init_hw(hw);
  if (hw->phy.id == 0x01410DC0) (void)sorvel_power_up_phy(hw);
  (void)HwqSetReceiveUnit(Adapter, 0);
  _HwqBelmuG118PhyInitScript(Adapter);
  // From the G105 up, a fiber port whose PHY is still unidentified (id 0 or unknown type) gets its
  // PHY parameters set up once more, now that the hardware is initialised.
  if (hw->phy.media_type == sorvel_media_type_fiber && id >= BELMU_ID_G105) {
    if (hw->phy.id == 0 || hw->phy.type == sorvel_phy_unknown) (void)sorvel_init_phy_params(hw);
  }
  (void)HwqDebugMaskPopTo(BELMU_DEBUG_INIT, index);
  Adapter->HardwareInitialized = 1;
  return true;
}

// Start is a stop followed by whatever the init flags ask for: hardware initialisation, then for a
// full open the queue resources and structures, then the unit defaults. AdapterStopped is cleared
// last, so a start that fails part way leaves the adapter marked stopped and a later call tries
// again.
HWQ_STATUS HwqBelmuStartAdapter(HWQ_ADAPTER_HANDLE Handle) {
  if (!BelmuIHandleValid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  // The open sets AdapterStopped to 1, so the first start passes this test.
  if (!Handle->AdapterStopped) {
    HwqDebugPrint(BELMU_DEBUG_INIT, "Adapter is already started, exiting HwqBelmuStartAdapter\n");
    return HWQ_SUCCESS;
  }
  (void)_HwqBelmuStopAdapter(Handle);
  const uint32_t top = Handle->InitFlags & 0xFF000000;
  bool initialised = false;
  // Hardware initialisation needs a flag in the top byte other than the full flag alone:
  // 0x80000000 skips it, 0xC0000000 runs it. A full open adds the flash flag to InitFlags, giving
  // the second case.
  const bool init_ran = top != 0 && top != BELMU_INIT_FULL;
  if (init_ran) initialised = _HwqBelmuInitHardware(Handle);
  // Transmit resources come before receive resources. If a later step fails, what was allocated is
  // not undone here; the release calls the free routines for both.
  if (Handle->InitFlags & BELMU_INIT_FULL) {
    HWQ_STATUS status = HwqAllocateTransmitResources(Handle, 0xFFFFFFFF, nullptr);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(BELMU_DEBUG_INIT, "HwqBelmuStartAdapter failed to allocate TX resources\n");
      return status;
    }
    status = HwqAllocateReceiveResources(Handle, 0xFFFFFFFF, nullptr);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(BELMU_DEBUG_INIT, "HwqBelmuStartAdapter failed to allocate RX resources\n");
      return status;
    }
    // Tests the shared code's MAC type, not the library id. Both registers are changed before the
    // transmit and receive structures are set up.
    if (BelmuHw(Handle)->mac.type == sorvel_h125) {
      ReadModifyWrite(Handle, 0x5BBC, 0, 1u << 13);
      ReadModifyWrite(Handle, 0x3840, 1u << 28, 1u << 29);
    }
    status = _HwqBelmuSetupTxRxStructures(Handle);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(BELMU_DEBUG_INIT, "HwqBelmuStartAdapter setup TX and RX resources\n");
      return status;
    }
  }
  // The defaults are written only after the structures exist and only when hardware initialisation
  // was part of this start.
  if (init_ran && initialised && (Handle->InitFlags & BELMU_INIT_FULL)) {
    HwqDebugPrint(BELMU_DEBUG_INIT,
                  "Setting up tx/rx defaults by writing to several tx and rx registers\n");
    (void)_HwqBelmuSetTransmitDefaults(Handle);
    (void)_HwqBelmuSetReceiveDefaults(Handle);
  }
  Handle->AdapterStopped = 0;
  return HWQ_SUCCESS;
}

// Turns off transmit, receive and interrupts, marks the adapter stopped and then waits half a
// second. Start, reset and release all call it, so each of them takes at least that long when it
// gets that far.
HWQ_STATUS _HwqBelmuStopAdapter(HWQ_ADAPTER_HANDLE Handle) {
  if (!BelmuIHandleValid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  HwqDebugPrint(BELMU_DEBUG_INIT,
                "Stopping the transmit unit, receive unit, and masking off interrupts\n");
  (void)HwqSetTransmitUnit(Handle, 0);
  (void)HwqSetReceiveUnit(Handle, 0);
  (void)HwqSetInterrupts(Handle, 0);
  Handle->AdapterStopped = 1;
  HwqDelayMilliseconds(500);
  return HWQ_SUCCESS;
}

// The order carries the method: stop, reset the PHY, put the software state back to its defaults,
// start again, then apply the fixes for single parts. The fixes come last because the start resets
// the hardware and could undo them. They run even when the start fails, and the caller gets the
// start's status.
HWQ_STATUS HwqBelmuResetAdapter(HWQ_ADAPTER_HANDLE Handle) {
  if (!BelmuIHandleValid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_BELMU_CONTEXT* context = BelmuContext(Handle);
  sorvel_hw* hw = &context->Hw;
  (void)_HwqBelmuStopAdapter(Handle);
  // A PHY id of 0 means no PHY was identified, so there is nothing for the shared code to reset; a
  // G113 with a non-zero media type gets a register write instead.
  if (hw->phy.id != 0) {
    HwqDebugPrint(BELMU_DEBUG_INIT, "Calling into shared code to reset the PHY\n");
    (void)ResetPhyHardware(hw);
  } else if (BelmuId(Handle) == BELMU_ID_G113 && _HwqBelmuGetMediaType(Handle) != 0) {
    (void)HwqWriteMacRegister32(Handle, 0x24, 0x400);
  }
  Handle->EnabledOffloads = 0x50;
  (void)HwqSetCurrentTxQueue(Handle, 0);
  (void)HwqSetCurrentRxQueue(Handle, 0);
  _HwqBelmuSetDefaultLinkSettings(Handle);
  hw->mac.get_link_status = false;
  // Without this, _HwqBelmuInitHardware would return early and the start would skip the hardware
  // reset and set-up.
  Handle->HardwareInitialized = 0;
  context->LoopbackMode = 0;
  const HWQ_STATUS status = HwqStartAdapter(Handle);
  AfterReset(Handle);
  return status;
}

// Reports success without looking at the handle, so even a null handle succeeds.
HWQ_STATUS _HwqBelmuResetAdapterNoOp(HWQ_ADAPTER_HANDLE Handle) {
  (void)Handle;
  return HWQ_SUCCESS;
}

// Resets the PHY alone; the adapter is neither stopped nor restarted. A reset that firmware blocks
// counts as success, through BelmuSharedFailed.
HWQ_STATUS _HwqBelmuResetPhy(HWQ_ADAPTER_HANDLE Handle) {
  if (!BelmuIHandleValid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  sorvel_hw* hw = BelmuHw(Handle);
  if (hw->phy.id == 0) return HWQ_INVALID_ADAPTER_HANDLE;
  HwqDebugPrint(BELMU_DEBUG_INIT, "Calling into shared code to reset the PHY\n");
  const int32_t result = ResetPhyHardware(hw);
  if (!BelmuSharedFailed(result)) return HWQ_SUCCESS;
  // The code is accepted with either sign, so both forms reach the caller as not implemented
  // instead of as a failed reset.
  if (result == SORVEL_NOT_IMPLEMENTED || result == -SORVEL_NOT_IMPLEMENTED) {
    return HWQ_NOT_IMPLEMENTED;
  }
  return HWQ_ADAPTER_RESET_FAILED;
}

// Tears down in dependency order: the hardware is quieted while its registers are still mapped,
// then buffers are freed, then mappings go, then the context. Pointers are tested before use, so
// an adapter whose open failed part way can be released too. The adapter record itself is not
// freed here.
HWQ_STATUS HwqBelmuReleaseAdapter(HWQ_ADAPTER_HANDLE Handle) {
  if (!BelmuIHandleValid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_BELMU_CONTEXT* context = BelmuContext(Handle);
  HwqDebugPrint(BELMU_DEBUG_RELEASE, "HwqBelmuReleaseAdapter: Begin ");
  if (Handle->MsixRegionAddress != nullptr) {
    (void)HwqUnmapAddress(Handle->MsixRegionAddress, Handle->MsixRegionPhysicalAddress,
                          BELMU_MSIX_REGION_BYTES);
    Handle->MsixRegionAddress = nullptr;
  }
  // Only a full open has the hardware stopped and reset here; other opens go straight to freeing.
  // The context test matters because an open can fail before it has one.
  if (context != nullptr && (Handle->InitFlags & BELMU_INIT_FULL)) {
    HwqDebugPrint(BELMU_DEBUG_RELEASE, "Stopping the adapter\n");
    (void)_HwqBelmuStopAdapter(Handle);
    HwqDelayMilliseconds(10);
    if (context->Hw.phy.id != 0) {
      HwqDebugPrint(BELMU_DEBUG_RELEASE, "Resetting the PHY\n");
      (void)sorvel_phy_hw_reset(&context->Hw);
    }
    HwqDebugPrint(BELMU_DEBUG_RELEASE, "Resetting the hardware\n");
    (void)_HwqBelmuPerformHardwareReset(Handle, true);
    Handle->HardwareInitialized = 0;
    _HwqBelmuSetDriverLoaded(Handle, false);
    if (BelmuId(Handle) == BELMU_ID_G127) sorvel_shutdown_serdes(&context->Hw);
  }
  HwqDebugPrint(BELMU_DEBUG_RELEASE, "Freeing tx/rx resources\n");
  (void)HwqFreeTransmitResources(Handle);
  (void)HwqFreeReceiveResources(Handle);
  FreeIfSet(reinterpret_cast<void**>(&Handle->TupleFilterConfiguration.Entries));
  // The queue arrays are reachable only through the context, so they must be freed before the
  // context is.
  if (context != nullptr) {
    FreeIfSet(reinterpret_cast<void**>(&context->TransmitQueues));
    FreeIfSet(reinterpret_cast<void**>(&context->ReceiveQueues));
  }
  HwqDebugPrint(BELMU_DEBUG_RELEASE, "Unmapping registerset and flash\n");
  if (Handle->RegisterSetAddress != nullptr) {
    (void)HwqUnmapAddress(Handle->RegisterSetAddress, Handle->RegisterSetPhysicalAddress,
                          BELMU_REGISTER_SET_BYTES);
    Handle->RegisterSetAddress = nullptr;
  }
  if (Handle->FlashInfo.MappedWindow != nullptr) {
    // The size must match the one used for mapping: 0xA0 bytes on chipset parts, the flash's
    // usable size elsewhere.
    const uint32_t bytes = BelmuIsChipsetLan(BelmuId(Handle)) ? BELMU_CHIPSET_FLASH_WINDOW_BYTES
                                                              : Handle->FlashInfo.UsableSize;
    (void)HwqUnmapAddress(Handle->FlashInfo.MappedWindow, Handle->FlashInfo.PhysicalAddress, bytes);
    Handle->FlashInfo.MappedWindow = nullptr;
  }
  // The shared code's hardware record lies inside this block. From here on BelmuContext and
  // BelmuHw return null for the handle, so no step that needs either may be moved below.
  FreeIfSet(&Handle->ModuleContext);
  if (Handle->IpsecSaTable.Entries != nullptr) {
    FreeIfSet(reinterpret_cast<void**>(&Handle->IpsecSaTable.Entries));
    HwqDebugPrint(BELMU_DEBUG_RELEASE, "Freed up IpSec SA Info structures.\n");
  }
  FreeIfSet(&Handle->LoopbackRestoreArea);
  if (Handle->CsrViaConfigRegisters.Lock.Initialized) {
    HwqReleaseSpinLock(&Handle->CsrViaConfigRegisters.Lock);
  }
  return HWQ_SUCCESS;
}

}  // extern "C"
