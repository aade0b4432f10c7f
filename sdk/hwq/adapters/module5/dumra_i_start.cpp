// A 40 GbE function's start and stop. Without transmit/receive initialisation (init flags bit 31)
// they only mark the function started or stopped; with it a start prepares the port, allocates
// the queues' resources, builds and configures the host memory cache that holds the queue
// contexts, turns on the main VSI's loopback, sets up the rings, the MAC, the promiscuous mode,
// the queue interrupts and the link events; a stop undoes the promiscuous mode, clears the port's
// queues and interrupt registers and shuts the cache down.
#include "dumra_module.h"
#include "shared/dumra_commands.h"
#include "shared/dumra_device.h"
#include "shared/dumra_hmc.h"

namespace {

constexpr const char* kStartName = "_HwqDumraStartAdapter";
constexpr const char* kStopName = "_HwqDumraStopAdapter";
constexpr HWQ_DEBUG_MASK kStartTrace = 0x800800, kStartSetupTrace = 0x800;
constexpr uint32_t kAllQueues = 0xFFFFFFFFu;
// The receive queues' interrupt linkage: queue i names queue i + 1 next; the last ends the list.
constexpr uint32_t kQueueInterruptControl = 0x3A000;
constexpr uint32_t kQueueInterruptFixed = 0x1800 | 0x40000000u, kQueueListEnd = 0x7FF0000;
constexpr uint32_t kVectorLinkFirst = 0x347FC, kVectorLinkSecond = 0x34FFC;
constexpr uint32_t kInterruptThrottle = 0x3F800;
constexpr uint16_t kLargestFrame = 0x3000;
constexpr uint16_t kLinkEvents = 0x80;
constexpr uint32_t kPromiscuousAll = 7;

// The main VSI loops its own traffic back: valid-sections word 3, bit 0 of property byte 6, bit
// 0x4000 of the property word at byte 2. False when the firmware refuses either command.
bool DumraVsiLoopback(HWQ_DUMRA_CONTEXT* context) {
  dumra_hw* hw = &context->Hw;
  dumra_vsi_context* vsi = &context->VsiContext;
  int32_t status = dumra_aq_get_vsi_params(hw, vsi);
  if (status == 0) {
    uint8_t* info = vsi->info;
    info[0] = 3;
    info[1] = 0;
    info[6] |= 0x01;
    info[3] |= 0x40;  // bit 0x4000 of the word at byte 2
    status = dumra_aq_update_vsi_params(hw, vsi, nullptr);
  }
  if (status == 0) return true;
  HwqDebugPrint(kStartTrace, "%s: Error - failed to setup VSI loopback (SC %d)\n", kStartName,
                status);
  return false;
}

void DumraLinkQueueInterrupts(HWQ_ADAPTER_HANDLE handle, HWQ_DUMRA_CONTEXT* context) {
  const uint32_t vector = static_cast<uint32_t>(context->InterruptIndex);
  for (uint32_t i = 0; i < context->RxQueueCount; ++i) {
    uint32_t value = vector | kQueueInterruptFixed | (i + 1) << 16;
    if (i + 1 == context->RxQueueCount) value |= kQueueListEnd;
    (void)HwqWriteMacRegister32(handle, kQueueInterruptControl + 4 * i, value);
  }
  (void)HwqWriteMacRegister32(handle, kVectorLinkFirst + 4 * vector, 3);
  (void)HwqWriteMacRegister32(handle, kVectorLinkSecond + 4 * vector, 0);
  (void)HwqWriteMacRegister32(handle, kInterruptThrottle, 4);
}

// A start with transmit/receive initialisation. A refused VSI or MAC configuration answers
// success and leaves the function stopped, so that a later start tries again.
HWQ_STATUS DumraStartDataPath(HWQ_ADAPTER_HANDLE handle, HWQ_DUMRA_CONTEXT* context) {
  dumra_hw* hw = &context->Hw;
  // The port is marked started: by hand on a test platform, otherwise by the firmware when its
  // queue runs. A refusal does not stop the start (the firmware marks the port on its own).
  (void)dumra_prepare_start(hw);
  HWQ_STATUS status = HwqAllocateTransmitResources(handle, kAllQueues, nullptr);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kStartTrace, "%s: Error - failed to allocate TX resources 0x%X\n", kStartName,
                  status);
    return status;
  }
  status = HwqAllocateReceiveResources(handle, kAllQueues, nullptr);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kStartTrace, "%s: Error - failed to allocate RX resources 0x%X\n", kStartName,
                  status);
    return status;
  }
  int32_t result = dumra_init_lan_hmc(hw, context->TxQueueCount, context->RxQueueCount, 0, 0);
  if (result != 0) {
    HwqDebugPrint(kStartTrace, "%s: Error - failed to initialize LAN HMC 0x%X (SC %d)\n",
                  kStartName, HWQ_AQ_COMMAND_FAILED, result);
    return HWQ_AQ_COMMAND_FAILED;
  }
  result = dumra_configure_lan_hmc(hw, 0);
  if (result != 0) {
    HwqDebugPrint(kStartTrace, "%s: Error - failed to configure LAN HMC 0x%X (SC %d)\n", kStartName,
                  HWQ_AQ_COMMAND_FAILED, result);
    return HWQ_AQ_COMMAND_FAILED;
  }
  if (!DumraVsiLoopback(context)) return HWQ_SUCCESS;
  HwqDebugPrint(kStartSetupTrace,
                "%s: Setting up tx/rx resources and programming HW descriptor ring locations\n",
                kStartName);
  const DUMRA_RING_SETUP setup_rings = _HwqDumraRingSetup();
  status = setup_rings != nullptr ? setup_rings(handle) : HWQ_NOT_IMPLEMENTED;
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kStartTrace, "%s: Setup TX and RX resources failed 0x%X\n", kStartName, status);
    return status;
  }
  result = dumra_aq_set_mac_config(hw, kLargestFrame, true, 0, nullptr);
  if (result != 0) {
    HwqDebugPrint(kStartTrace, "Error - failed to set mac config (SC %d)\n", result);
    return HWQ_SUCCESS;
  }
  status = HwqSetPromiscuousMode(handle, kPromiscuousAll);
  if (status != HWQ_SUCCESS && context->AqRunning) {
    HwqDebugPrint(kStartTrace, "%s: Error - setup promiscuous mode failed 0x%X\n", kStartName,
                  status);
    return status;
  }
  DumraLinkQueueInterrupts(handle, context);
  if (!hw->is_fpga) {
    result = dumra_aq_set_event_mask(hw, kLinkEvents, nullptr);
    if (result != 0) {
      HwqDebugPrint(kStartTrace, "%s: Error - could not enable Link Events (SC %d)\n", kStartName,
                    result);
      return status;
    }
  }
  hw->adapter_stopped = false;
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqDumraStartAdapter(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (!context->Hw.adapter_stopped) return HWQ_SUCCESS;
  if ((Handle->InitFlags & HWQ_DUMRA_INIT_FULL) != 0) return DumraStartDataPath(Handle, context);
  context->Hw.adapter_stopped = false;
  return HWQ_SUCCESS;
}

// The cache is shut down only while it is live (its signature set and its object table held).
HWQ_STATUS _HwqDumraStopAdapter(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  dumra_hw* hw = &context->Hw;
  HWQ_STATUS result = HWQ_SUCCESS;
  if ((Handle->InitFlags & HWQ_DUMRA_INIT_FULL) != 0) {
    const HWQ_STATUS status = HwqSetPromiscuousMode(Handle, 0);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(kStartTrace, "%s: Error - disable promiscuous mode failed 0x%X\n", kStopName,
                    status);
      result = status;
    }
    dumra_clear_hw(hw);
    if (hw->hmc.signature == DUMRA_HMC_SIGNATURE && hw->hmc.hmc_obj != nullptr) {
      const int32_t freed = dumra_free_lan_hmc(hw);
      if (freed != 0) {
        HwqDebugPrint(kStartTrace, "%s: Error - failed to shutdown HMC 0x%X (SC %d)\n", kStopName,
                      HWQ_HARDWARE_FAILURE, freed);
        result = HWQ_HARDWARE_FAILURE;
      }
    }
  }
  hw->adapter_stopped = true;
  return result;
}

}  // extern "C"
