// Offloads and receive-side scaling, VLAN filtering, the data-path settings record, statistics
// over the shared code's block and the adapter's MAC address.
#include <cstring>

#include "pelst_module.h"

namespace {

// Serves the slots for offloads, receive-side scaling, VLAN filtering, statistics, data-path
// settings and the MAC address. An offload request is compared with what the library reports as
// enabled; only a change of the scaling bit leads to register writes, while the other known bits
// are just accepted. Statistics and the MAC address come from the shared code and stay in the
// module context. The data-path settings stay in the handle and are copied in and out through
// HWQ_PELST_DATA_PATH_FIELDS.
constexpr uint32_t kPelstSupportedOffloads = 0x010020DD;
// These bits add up to 0x20DD and, with kPelstRss, make exactly kPelstSupportedOffloads. A new
// offload has to be added to both masks, or SetupOffloads won't accept what the capabilities
// announce.
constexpr uint32_t kPelstPlainOffloads = 0x1 | 0x4 | 0x8 | 0x10 | 0x40 | 0x80 | 0x2000;
constexpr uint32_t kPelstRss = 0x1000000;
constexpr uint32_t kPelstVlanTable = 0x14000;

// The receive-side scaling verification key, word i holding key bytes 4i (bits 0-7) to 4i + 3.
constexpr uint8_t kPelstRssKey[40] = {
    0x6D, 0x5A, 0x56, 0xDA, 0x25, 0x5B, 0x0E, 0xC2, 0x41, 0x67, 0x25, 0x3D, 0x43, 0xA3,
    0x8F, 0xB0, 0xD0, 0xCA, 0x2B, 0xCB, 0xAE, 0x7B, 0x30, 0xB4, 0x77, 0xCB, 0x2D, 0xA3,
    0x80, 0x30, 0xF2, 0x0C, 0x6A, 0x42, 0xB7, 0x3B, 0xBE, 0xAC, 0x01, 0xFA};

HWQ_STATUS PelstProgramRss(HWQ_ADAPTER_HANDLE handle, bool enable) {
  // Switching off clears this one register; the key and the redirection table stay as written, and
  // enabling writes them again.
  if (!enable) {
    (void)HwqWriteMacRegister32(handle, 0x2100, 0);
    return HWQ_SUCCESS;
  }
  for (uint32_t r = 0x38; r <= 0x3F; ++r) (void)HwqWriteMacRegister32(handle, r, 0x07000000);
  // Ten words carry the 40 key bytes, lowest byte first, whatever the host's byte order. Word 0 is
  // 0xDA565A6D.
  for (uint32_t i = 0; i < 10; ++i) {
    const uint8_t* k = kPelstRssKey + 4 * i;
    (void)HwqWriteMacRegister32(handle, 0x800 + i,
                                uint32_t{k[0]} | uint32_t{k[1]} << 8 | uint32_t{k[2]} << 16 |
                                    uint32_t{k[3]} << 24);
  }
  (void)HwqWriteMacRegister32(handle, 0x2100, 0x33);
  // Fills the 128 redirection entries, four to a word, so that entry n holds n. Word 1 becomes
  // 0x07060504.
  for (uint32_t k = 0; k < 32; ++k)
    (void)HwqWriteMacRegister32(handle, 0x1000 + k,
                                4 * k | (4 * k + 1) << 8 | (4 * k + 2) << 16 | (4 * k + 3) << 24);
  return HWQ_SUCCESS;
}

HWQ_STATUS PelstSetupOffloads(HWQ_ADAPTER_HANDLE handle, uint32_t requested) {
  const uint32_t enabled = HwqGetAdapterCapabilities2(handle);
  // Only differences are acted on. With 0x5 enabled and 0x1000001 requested, `on` is 0x1000000 and
  // programs scaling, while `off` is 0x4 and is merely accepted.
  const uint32_t on = requested & ~enabled;
  const uint32_t off = enabled & ~requested;
  HWQ_STATUS result = HWQ_FEATURE_NOT_SUPPORTED;
  // Bit 31 in a group makes the whole group be skipped. The `off` group runs second, so its result
  // replaces that of the `on` group.
  if (on != 0 && (on & 0x80000000) == 0) {
    if ((on & kPelstPlainOffloads) != 0) result = HWQ_SUCCESS;
    if ((on & kPelstRss) != 0) result = PelstProgramRss(handle, true);
  }
  if (off != 0 && (off & 0x80000000) == 0) {
    if ((off & kPelstPlainOffloads) != 0) result = HWQ_SUCCESS;
    if ((off & kPelstRss) != 0) result = PelstProgramRss(handle, false);
  }
  return result;
}

bool PelstGetSecurityOffloadCapability(HWQ_ADAPTER_HANDLE handle) {
  // Bit 0x20000 is not in kPelstSupportedOffloads, so this is false for the capabilities that
  // _HwqPelstInitializeCapabilities sets.
  return (handle->Capabilities & 0x20000) != 0;
}

HWQ_STATUS PelstGetRssHwSpecs(HWQ_ADAPTER_HANDLE, uint32_t* first, uint32_t* second) {
  if (first == nullptr || second == nullptr) return HWQ_INVALID_PARAMETER;
  *first = 128;
  *second = 128;
  return HWQ_SUCCESS;
}

uint32_t PelstGetRssRedirectionEntry(HWQ_ADAPTER_HANDLE handle, uint32_t entry) {
  // Entry 37 is byte 1 of register 0x1009. The mask wraps the number at 128, so entry 130 reads
  // entry 2.
  const uint32_t value = HwqReadMacRegister(handle, 0x1000 + ((entry >> 2) & 0x1F));
  return (value >> (8 * (entry & 3))) & 0xFF;
}

bool PelstIsVlanEnabled(HWQ_ADAPTER_HANDLE handle, uint32_t vlan) {
  // The upper bits of the id select the word and the low five the bit: VLAN 4095 is bit 31 of word
  // 127. Bits above the 12-bit id are ignored.
  const bool on = ((HwqReadMacRegister(handle, kPelstVlanTable + (vlan & 0xFFF) / 32) >>
                    (vlan % 32)) & 1) != 0;
  HwqDebugPrint(HWQ_PELST_TRACE_LIFE, "Checking if Vlan: %d is enabled: %s\n", vlan,
                on ? "TRUE" : "FALSE");
  return on;
}

HWQ_STATUS PelstSetupVlanFiltering(HWQ_ADAPTER_HANDLE handle, uint8_t enable) {
  if (!enable) return HWQ_INVALID_PARAMETER;
  // All ids are admitted first, then words 1 and 127 are cleared, which leaves VLANs 32-63 and
  // 4064-4095 filtered out.
  for (uint32_t word = 0; word < 128; ++word)
    (void)HwqWriteMacRegister32(handle, kPelstVlanTable + word, 0xFFFFFFFF);
  (void)HwqWriteMacRegister32(handle, kPelstVlanTable + 1, 0);
  (void)HwqWriteMacRegister32(handle, kPelstVlanTable + 0x7F, 0);
  return HWQ_SUCCESS;
}

HWQ_STATUS PelstUpdateAdapterStatistics(HWQ_ADAPTER_HANDLE handle, uint8_t, uint8_t) {
  HWQ_PELST_CONTEXT* context = PelstContext(handle);
  // The shared code may leave this hook unset; the block then keeps its old counts and the call
  // still succeeds.
  if (context->Hw.mac_ops.update_hw_stats)
    context->Hw.mac_ops.update_hw_stats(&context->Hw, &context->Statistics);
  return HWQ_SUCCESS;
}

HWQ_STATUS PelstGetAdapterStatistics(HWQ_ADAPTER_HANDLE handle, void* buffer, uint32_t length) {
  // The caller's buffer must hold the whole block of 10368 bytes; there is no partial copy. A null
  // buffer gets the same status as a short one.
  if (buffer == nullptr || length < HWQ_PELST_STATISTICS_BYTES) return HWQ_NOT_ENOUGH_SPACE;
  (void)PelstUpdateAdapterStatistics(handle, 0, 0);
  std::memcpy(buffer, &PelstContext(handle)->Statistics, HWQ_PELST_STATISTICS_BYTES);
  return HWQ_SUCCESS;
}

HWQ_STATUS PelstClearAdapterStatistics(HWQ_ADAPTER_HANDLE handle) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY, "Entering %s\n", "_HwqPelstClearAdapterStatistics");
  HWQ_PELST_CONTEXT* context = PelstContext(handle);
  pelst_rebind_hw_stats(&context->Hw, &context->Statistics);
  // Zeroing comes after the rebind, so anything the rebind leaves in the block is wiped as well.
  std::memset(&context->Statistics, 0, sizeof(context->Statistics));
  return HWQ_SUCCESS;
}

uint32_t PelstGetHwStatFailures(HWQ_ADAPTER_HANDLE) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY, "Entering ***EMPTY*** %s\n", "_HwqPelstGetHwStatFailures");
  return 0;
}

HWQ_STATUS PelstStoreAdapterSettings(HWQ_ADAPTER_HANDLE handle, HWQ_DATA_PATH_SETTINGS* settings) {
  if (settings == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_PELST_DATA_PATH_FIELDS incoming;
  std::memcpy(&incoming, settings, sizeof(incoming));
  // The stored record with the fields the check leaves out taken from the new one.
  HWQ_PELST_DATA_PATH_FIELDS compared;
  std::memcpy(&compared, &handle->DataPathSettings, sizeof(compared));
  compared.OffloadFlags = incoming.OffloadFlags;
  compared.PayloadLength = incoming.PayloadLength;
  compared.Changed = incoming.Changed;
  // The three copied fields can't differ, so a new PayloadLength alone does not count as a change,
  // while a new SegmentSize does. The structure has no padding, so memcmp sees nothing but fields,
  // the unused ones included.
  const bool differs = std::memcmp(&compared, &incoming, sizeof(incoming)) != 0;
  // Without a difference, the caller's own Changed value is stored as it came.
  if (differs) incoming.Changed = 1;
  std::memcpy(&handle->DataPathSettings, &incoming, sizeof(incoming));
  return HWQ_SUCCESS;
}

HWQ_STATUS PelstReadAdapterMacAddress(HWQ_ADAPTER_HANDLE handle, uint8_t* out) {
  if (out == nullptr) return HWQ_INVALID_PARAMETER;
  pelst_hw* hw = PelstHw(handle);
  // Cleared first because the status of the read is ignored: a read that delivers nothing then
  // shows up as all zeros below.
  std::memset(hw->addr, 0, sizeof(hw->addr));
  (void)pelst_read_mac_addr(hw);
  const uint8_t* a = hw->addr;
  // A station address can't have the group bit (bit 0 of the first byte) set, nor be all zeros.
  if ((a[0] & 1) != 0 || (a[0] | a[1] | a[2] | a[3] | a[4] | a[5]) == 0) {
    HwqDebugPrint(HWQ_PELST_TRACE_LIFE, "%s: Failed to read MAC address from Shared Code.\n",
                  "_HwqPelstReadAdapterMacAddress");
    static constexpr uint8_t kArbitrary[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    // The substitute is written into the hardware record, so the shared code sees it too; `a`
    // points there, so the trace prints the new bytes. The call still returns success.
    std::memcpy(hw->addr, kArbitrary, 6);
    HwqDebugPrint(HWQ_PELST_TRACE_LIFE,
                  "Setting arbitrary MAC address: %02x:%02x:%02x:%02x:%02x:%02x\n", a[0], a[1],
                  a[2], a[3], a[4], a[5]);
  }
  std::memcpy(out, hw->addr, 6);
  return HWQ_SUCCESS;
}

HWQ_STATUS PelstSetReceiveAddressByIndex(HWQ_ADAPTER_HANDLE, uint32_t, uint8_t*) {
  return HWQ_NOT_IMPLEMENTED;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqPelstInitializeCapabilities(HWQ_ADAPTER_HANDLE Handle) {
  Handle->Capabilities = kPelstSupportedOffloads;
  return HWQ_SUCCESS;
}

// Returns a copy, so changing the result does not change the settings in the handle.
HWQ_PELST_DATA_PATH_FIELDS _HwqPelstDataPath(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_PELST_DATA_PATH_FIELDS fields;
  std::memcpy(&fields, &Handle->DataPathSettings, sizeof(fields));
  return fields;
}

void _HwqPelstInstallOffloadOperations(AdapterOperationTable* Table) {
  AdapterOperationTable& t = *Table;
  t.InitializeCapabilities = _HwqPelstInitializeCapabilities;
  t.SetupOffloads = PelstSetupOffloads;
  t.GetSecurityOffloadCapability = PelstGetSecurityOffloadCapability;
  t.GetRssHwSpecs = PelstGetRssHwSpecs;
  t.GetRssRedirectionEntry = PelstGetRssRedirectionEntry;
  t.IsVlanEnabled = PelstIsVlanEnabled;
  t.SetupVlanFiltering = PelstSetupVlanFiltering;
  t.GetAdapterStatistics = PelstGetAdapterStatistics;
  t.ClearAdapterStatistics = PelstClearAdapterStatistics;
  t.UpdateAdapterStatistics = PelstUpdateAdapterStatistics;
  t.GetHwStatFailures = PelstGetHwStatFailures;
  t.StoreAdapterSettings = PelstStoreAdapterSettings;
  t.ReadAdapterMacAddress = PelstReadAdapterMacAddress;
  t.SetReceiveAddressByIndex = PelstSetReceiveAddressByIndex;
}

}  // extern "C"
