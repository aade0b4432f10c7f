// Receive-side scaling of a 40 GbE function (lookup table, hash key, the VSI's queue map) and the
// discovery of the firmware's switch elements that adapter initialisation performs.
#include <cstring>

#include "dumra_txrx.h"

namespace {

// Spreads received traffic over eight queues and records the firmware's switch layout in the
// adapter context. The scaling set-up fills the lookup table, then holds the tools admin queue
// while it prepares queue 0, rewrites the main VSI's queue map and loads the hash key. The
// discovery walks the switch elements and stores their seids, among them the MainVsiSeid that the
// scaling set-up uses, so it has to run first for that value to be current.
constexpr HWQ_DEBUG_MASK kRssEntry = 0x10200, kRssWarning = 0x100000, kRssVsiError = 0x800800;
constexpr HWQ_DEBUG_MASK kSwitchTrace = 0x200;
constexpr uint32_t kRssLookup = 0x240000, kRssKey = 0x244800, kRssQueues = 8;
constexpr uint32_t kRssControlA = 0x245900, kRssControlB = 0x245980;
constexpr const char* kSwitchName = "_HwqDumraGetSwitchConfiguration";

// The default 40-byte hash key of the operating system's receive-side scaling documentation.
constexpr uint8_t kRssDefaultKey[40] = {
    0x6D, 0x5A, 0x56, 0xDA, 0x25, 0x5B, 0x0E, 0xC2, 0x41, 0x67, 0x25, 0x3D, 0x43, 0xA3,
    0x8F, 0xB0, 0xD0, 0xCA, 0x2B, 0xCB, 0xAE, 0x7B, 0x30, 0xB4, 0x77, 0xCB, 0x2D, 0xA3,
    0x80, 0x30, 0xF2, 0x0C, 0x6A, 0x42, 0xB7, 0x3B, 0xBE, 0xAC, 0x01, 0xFA};

// Joins two bytes low byte first, whatever the host's byte order: 0x34, 0x12 gives 0x1234.
uint16_t SwitchWord(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqDumraFillRssLookupTable(HWQ_ADAPTER_HANDLE Handle) {
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  // One register holds four one-byte entries, so a table of 512 entries takes 128 registers.
  const uint32_t registers = hw->dev_caps.rss_table_size / 4;
  for (uint32_t i = 0; i < registers; ++i) {
    uint32_t value = 0;
    // Entries count through queues 0 to 7 and start again: register 0 gets 0x03020100, register 1
    // gets 0x07060504 and register 2 gets 0x03020100 once more. The registers lie 128 bytes apart.
    for (uint32_t j = 0; j < 4; ++j) value |= ((4 * i + j) % kRssQueues) << (8 * j);
    (void)HwqWriteMacRegister32(Handle, kRssLookup + 128 * i, value);
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraGetRssHwSpecs(HWQ_ADAPTER_HANDLE Handle, uint32_t* Queues,
                                  uint32_t* TableSize) {
  HwqDebugPrint(kRssEntry, "Entering %s.\n", "_HwqDumraGetRssHwSpecs");
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Queues == nullptr || TableSize == nullptr) return HWQ_INVALID_PARAMETER;
  if (!context->Hw.dev_caps.rss) {
    HwqDebugPrint(kRssWarning, "RSS is not supported by this device.\n");
    return HWQ_NOT_IMPLEMENTED;
  }
  (void)_HwqDumraFillRssLookupTable(Handle);
  *TableSize = context->Hw.dev_caps.rss_table_size;
  *Queues = kRssQueues;
  // The table is written and both outputs are set before this point, so a caller sees them filled
  // even when the admin queue cannot be acquired.
  HwqDelayMilliseconds(100);
  // Every path after a successful acquire must reach the release at the end, which is why later
  // failures are kept in result instead of returning.
  const HWQ_STATUS acquired = _HwqDumraAcquireToolsAdminQ(Handle);
  if (acquired != HWQ_SUCCESS) {
    HwqDebugPrint(kRssWarning, "Can't acquire tools AQ\n");
    return acquired;
  }
  (void)HwqWriteMacRegister32(Handle, kRssControlA, 0x80000000u);
  (void)HwqWriteMacRegister32(Handle, kRssControlB, 0x7A1E);
  (void)HwqFreeReceiveResourcesPerQueue(Handle, 0);
  (void)HwqDisableRxQueue(Handle, 0);
  HWQ_STATUS result = HWQ_SUCCESS;
  dumra_vsi_context& vsi = context->VsiContext;
  vsi.seid = static_cast<uint16_t>(context->MainVsiSeid);
  // The current parameters are read into the shared VsiContext first, so the update changes only
  // the four bytes set below.
  int32_t sc = dumra_aq_get_vsi_params(&context->Hw, &vsi);
  if (sc == 0) {
    vsi.info[0] = 0x40;
    vsi.info[1] = 0;
    const uint16_t map = 3u << 9;  // log2 of eight queues, less one
    // The map is 3 << 9 = 0x0600 and is stored low byte first: byte 62 gets 0x00 and byte 63 gets
    // 0x06. The 3 stands for 2^3 = 8 queues, so it must change together with kRssQueues.
    vsi.info[62] = static_cast<uint8_t>(map);
    vsi.info[63] = static_cast<uint8_t>(map >> 8);
    sc = dumra_aq_update_vsi_params(&context->Hw, &vsi, nullptr);
  }
  if (sc != 0) {
    HwqDebugPrint(kRssVsiError, "Error - failed to setup VSI loopback (SC %d)\n", sc);
    result = HWQ_AQ_COMMAND_FAILED;
  }
  // The 40 key bytes go out as ten 32-bit words, the last at 0x244800 + 128 x 9 = 0x244C80. The
  // key is loaded even if the VSI update failed.
  for (uint32_t i = 0; i < 10; ++i) {
    uint32_t word = 0;
    // Copying the bytes avoids a misaligned read of the key array and keeps their memory order; on
    // a little-endian host the first word is 0xDA565A6D.
    std::memcpy(&word, kRssDefaultKey + 4 * i, 4);
    (void)HwqWriteMacRegister32(Handle, kRssKey + 128 * i, word);
  }
  (void)_HwqDumraReleaseToolsAdminQ(Handle);
  return result;
}

uint32_t _HwqDumraGetRssRedirectionEntry(HWQ_ADAPTER_HANDLE Handle, uint32_t Entry) {
  // Entry 5 is in register 5 >> 2 = 1, at 0x240080, and in byte 5 & 3 = 1 of it, which the fill
  // above sets to queue 5. The mask keeps the register index within 0 to 63, so entry 256 reads
  // entry 0 again.
  const uint32_t value = HwqReadMacRegister(Handle, kRssLookup + 128 * ((Entry >> 2) & 0x3F));
  return (value >> (8 * (Entry & 3))) & 0x3F;
}

HWQ_STATUS _HwqDumraGetSwitchConfiguration(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  uint8_t buffer[DUMRA_SWITCH_CONFIG_BYTES] = {};
  uint16_t next = 0;
  // Cleared before the query, so a failed query or a list without a VEB leaves it false.
  context->VebPresent = false;
  const int32_t sc =
      dumra_aq_get_switch_config(&context->Hw, buffer, sizeof buffer, &next, nullptr);
  if (sc != 0) {
    HwqDebugPrint(kSwitchTrace, "%s: get switch config failed %d aq_err=%x\n", kSwitchName, sc,
                  context->Hw.aq.last_send_status);
    return HWQ_AQ_COMMAND_FAILED;
  }
  uint32_t reported = SwitchWord(buffer);
  const uint32_t total = SwitchWord(buffer + 2);
  HwqDebugPrint(kSwitchTrace, "%s: header: %d reported %d total\n", kSwitchName, reported, total);
  // A count past what one buffer holds is the firmware's fault: only whole elements are read.
  const uint32_t room = (sizeof buffer - 16) / 16;
  if (reported > room) reported = room;
  // The context owns this copy. The old one is freed and the pointer cleared before any early
  // return, so it never points at freed memory.
  if (context->SwitchConfig != nullptr) HwqFreeMemory(context->SwitchConfig, __FILE__, __LINE__);
  context->SwitchConfig = nullptr;
  if (reported == 0) return HWQ_SUCCESS;
  const uint32_t bytes = 16 + 16 * reported;
  context->SwitchConfig = HwqAllocateMemory(bytes, __FILE__, __LINE__);
  // A failed allocation only loses the stored copy; the walk below reads the local buffer and
  // still records the seids.
  if (context->SwitchConfig != nullptr) std::memcpy(context->SwitchConfig, buffer, bytes);
  HWQ_STATUS result = HWQ_SUCCESS;
  for (uint32_t i = 0; i < reported; ++i) {
    const uint8_t* e = buffer + 16 + 16 * i;
    const uint16_t seid = SwitchWord(e + 2), uplink = SwitchWord(e + 4);
    switch (e[0]) {
      case DUMRA_ELEMENT_MAC:
        context->MacSeid = seid;
        break;
      case DUMRA_ELEMENT_PF:
        context->PfSeid = seid;
        // The element's uplink serves as the main VSI until a VSI element later in the list
        // replaces it.
        context->MainVsiSeid = uplink;
        HwqDebugPrint(kSwitchTrace, "%s pf_seid=%d main_vsi_seid=%d\n", kSwitchName, seid, uplink);
        break;
      case DUMRA_ELEMENT_VEB:
        context->VebSeid = seid;
        // Takes the PF seid known at this moment, so the value comes from this list only if the PF
        // element precedes the VEB.
        context->VebUplinkSeid = static_cast<uint16_t>(context->PfSeid);
        context->VebPresent = true;
        break;
      case DUMRA_ELEMENT_VSI: {
        // With several VSI elements the last one wins, both here and in VsiContext.
        context->MainVsiSeid = seid;
        context->VsiContext.seid = seid;
        const int32_t got = dumra_aq_get_vsi_params(&context->Hw, &context->VsiContext);
        if (got != 0) {
          HwqDebugPrint(kSwitchTrace, "%s: get switch config failed %d aq_err=%x\n", kSwitchName,
                        got, context->Hw.aq.last_send_status);
          // The failure is remembered but the walk goes on, so the remaining elements are still
          // recorded.
          result = HWQ_AQ_COMMAND_FAILED;
        }
        // Set after the query, so the uplink from the switch element is the one that stays.
        context->VsiContext.uplink_seid = uplink;
        break;
      }
      default:
        break;
    }
  }
  return result;
}

}  // extern "C"
