// The adapter capability word and its defaults, offload switching (MAC configuration and the
// offload enable bit), FCoE receive filtering, and the slots this family answers with fixed
// values.
#include <cstring>

#include "dumra_txrx.h"

namespace {

// Publishes a fixed capability word, applies the defaults that depend on it, and turns requested
// capability changes into firmware commands and register updates. Offload setup compares the
// wanted word with the current one, then goes through the MAC configuration command, the
// bit-update helper or the time sync routine. FCoE filtering uses the same helper over a set of
// receive registers. The remaining slots touch no hardware and return constants.
constexpr uint32_t kOfCapabilities = 0x09E120DD;
// Groups A and B and the time sync bit all lie inside the capability word. Its other two bits,
// 0x08800000, belong to no group, so changing only those reaches no branch of the offload setup.
constexpr uint32_t kOfGroupA = 0x1 | 0x4 | 0x8 | 0x2000 | 0x200000 | 0x1000000;
constexpr uint32_t kOfGroupB = 0x10 | 0x40 | 0x80 | 0x400000;
constexpr uint32_t kOfTimeSync = 0x10000;
constexpr uint16_t kOfOpMacConfig = 0x0603, kOfFrameSize = 0x3000;
constexpr HWQ_DEBUG_MASK kOfTrace = 0x800800;

// The MAC configuration command: frame size, and the CRC flag in bit 2 of byte 2.
int32_t OfSendMacConfig(dumra_hw* hw, bool crc) {
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, kOfOpMacConfig);
  // 0x3000 is 12288 bytes; it fills parameter bytes 0 and 1, leaving byte 2 for the flag.
  std::memcpy(desc.params, &kOfFrameSize, 2);
  desc.params[2] = crc ? 0x04 : 0x00;
  return _HwqDumraSendAqCommand(hw, &desc, nullptr, 0, nullptr);
}

// A firmware failure is only traced, so callers carry on without learning of it.
void OfMacConfig(HWQ_ADAPTER_HANDLE handle, bool crc) {
  const int32_t sc = OfSendMacConfig(DumraHw(handle), crc);
  if (sc != 0) HwqDebugPrint(kOfTrace, "Error - failed to set mac config (SC %d)\n", sc);
}

void OfSetBits(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint32_t set, uint32_t clear,
               HWQ_STATUS* status) {
  uint32_t value = 0;
  *status = HwqReadMacRegister32(handle, reg, &value);
  // Clearing comes before setting, so a bit in both masks ends up set. A failed read skips the
  // write, which would otherwise store bits built on a zero value.
  if (*status == HWQ_SUCCESS) (void)HwqWriteMacRegister32(handle, reg, (value & ~clear) | set);
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqDumraInitializeCapabilities(HWQ_ADAPTER_HANDLE Handle) {
  Handle->Capabilities = kOfCapabilities;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraSetCapabilityDefaults(HWQ_ADAPTER_HANDLE Handle) {
  if (HwqIsCapabilitySupported(Handle, 0x2000)) (void)HwqSetDefaultOffloadSetting(Handle);
  if (HwqIsCapabilitySupported(Handle, 0x10000)) return _HwqDumraSetDefaultFilterSettings(Handle);
  return HWQ_SUCCESS;
}

bool _HwqDumraGetSecurityOffloadCapability(HWQ_ADAPTER_HANDLE Handle) {
  (void)Handle;
  return false;
}

uint32_t _HwqDumraGetMaxFilterCount(HWQ_ADAPTER_HANDLE Handle, uint32_t Kind) {
  (void)Handle;
  (void)Kind;
  return 0;
}

HWQ_STATUS _HwqDumraSetupBcnFilter(HWQ_ADAPTER_HANDLE, uint8_t, uint8_t, uint16_t, uint8_t) {
  return HWQ_NOT_IMPLEMENTED;
}

HWQ_STATUS _HwqDumraSetupMultipleQueues(HWQ_ADAPTER_HANDLE, uint8_t, void*) {
  return HWQ_NOT_IMPLEMENTED;
}

uint32_t _HwqDumraGetMsixVectorMask(HWQ_ADAPTER_HANDLE Handle) {
  (void)Handle;
  return 0xFFFFFFFFu;
}

HWQ_STATUS _HwqDumraSetupOffloads(HWQ_ADAPTER_HANDLE Handle, uint32_t Wanted) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  const uint32_t current = HwqGetAdapterCapabilities2(Handle);
  // With current 0x2001 and wanted 0x2010, on is 0x10 and off is 0x1.
  const uint32_t on = Wanted & ~current, off = current & ~Wanted;
  // Stays in place unless a branch below handles a changed bit, so an unchanged word returns it
  // too.
  HWQ_STATUS result = HWQ_FEATURE_NOT_SUPPORTED;
  // The signed test skips the block for zero and also when bit 31 is set.
  if (static_cast<int32_t>(on) > 0) {
    if ((on & kOfGroupA) != 0) {
      OfMacConfig(Handle, true);
      // Register and bit depend on the same flag and must change together.
      const uint32_t reg = context->MacLoopbackBankB ? 0x1E2000 : 0x1E3560;
      const uint32_t bit = context->MacLoopbackBankB ? 1u << 10 : 1u << 3;
      HWQ_STATUS ignored = HWQ_SUCCESS;
      OfSetBits(Handle, reg, bit, 0, &ignored);
      HwqDelayMilliseconds(100);
      result = HWQ_SUCCESS;
    }
    if ((on & kOfGroupB) != 0) {
      OfMacConfig(Handle, false);
      HwqDelayMilliseconds(100);
      result = HWQ_SUCCESS;
    }
    if ((on & kOfTimeSync) != 0) result = _HwqDumraSetTimeSync(Handle, false, true);
  }
  if (static_cast<int32_t>(off) > 0) {
    if ((off & kOfTimeSync) != 0) result = _HwqDumraSetTimeSync(Handle, false, false);
    if ((off & kOfGroupB) != 0) result = HWQ_SUCCESS;
  }
  return result;
}

HWQ_STATUS _HwqDumraEnableRxFcoeFiltering(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_STATUS status = HWQ_SUCCESS;
  if (!Enable) {
    OfSetBits(Handle, 0x245980, 0, 0x30, &status);
    return status;
  }
  // SEIDs count from 512 here: 514 gives index 2 and register 0x206008 below. A smaller SEID would
  // wrap.
  const uint32_t vsi = context->MainVsiSeid - 512;
  OfSetBits(Handle, 0x1C0AC0, 1u << 18, 0, &status);
  OfSetBits(Handle, 0x245980, 0x30, 0, &status);
  OfSetBits(Handle, 0x269BA4, 0, 1u << 2, &status);
  OfSetBits(Handle, 0x245700, 0, 0xEE, &status);
  OfSetBits(Handle, 0x206000 + 4 * vsi, 1u << 11, 0, &status);
  return status;
}

}  // extern "C"
