// Receive filters of the main VSI for the diagnostic engine: promiscuous flags and the VLAN
// filter over VLANs 1 to 127 (with the VSI's loopback switch when VSI loopback is on).
#include <cstring>

#include "dumra_txrx.h"

namespace {

// Turns the caller's receive filter choices into firmware admin-queue commands on the main VSI,
// whose seid is taken from the context. VLAN filtering builds one element table on the stack and
// sends it first as a removal, then as an add, as the state requires. VlanFiltering in the context
// carries that state from one call to the next.
constexpr HWQ_DEBUG_MASK kFilterTrace = 0x18, kFilterVsiError = 0x800800;
constexpr uint8_t kFilterVlans = 127;
constexpr uint32_t kFilterVlanElementBytes = 8;

// VLANs 1 to 127 as the add (flag 9) or remove (flag 1) commands take them.
void FilterVlanElements(uint8_t* elements, uint8_t flag) {
  // The table takes 127 x 8 = 1016 bytes, which the caller must supply. Clearing it first leaves
  // bytes 1 and 3 to 7 of each element zero.
  std::memset(elements, 0, kFilterVlans * kFilterVlanElementBytes);
  for (uint32_t i = 0; i < kFilterVlans; ++i) {
    uint8_t* e = elements + kFilterVlanElementBytes * i;
    e[0] = static_cast<uint8_t>(i + 1);
    e[2] = flag;
  }
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqDumraSetPromiscueousMode(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  const uint16_t seid = static_cast<uint16_t>(context->MainVsiSeid);
  // Mode 5 turns broadcast and unicast on and the flag of bit 1 off. The commands go out one at a
  // time, and a failure returns at once with the earlier ones still in force.
  if (dumra_aq_set_vsi_broadcast(&context->Hw, seid, (Mode & 4) != 0, nullptr) != 0) {
    HwqDebugPrint(kFilterTrace,
                  "_HwqDumraSetPromiscueousMode: Failed to set/remove broadcast filters");
    return HWQ_AQ_COMMAND_FAILED;
  }
  if (dumra_aq_set_vsi_unicast_promiscuous(&context->Hw, seid, (Mode & 1) != 0, nullptr) != 0 ||
      dumra_aq_set_vsi_flag2_promiscuous(&context->Hw, seid, (Mode & 2) != 0, nullptr) != 0) {
    HwqDebugPrint(kFilterTrace,
                  "_HwqDumraSetPromiscueousMode: Failed to set/remove unicast filters");
    return HWQ_AQ_COMMAND_FAILED;
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraSetupVlanFiltering(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  const uint16_t seid = static_cast<uint16_t>(context->MainVsiSeid);
  uint8_t elements[kFilterVlans * kFilterVlanElementBytes];
  HWQ_STATUS result = HWQ_SUCCESS;
  // A filter that is already on is removed even when Enable is 1, so the add below starts from an
  // empty set.
  if (context->VlanFiltering) {
    FilterVlanElements(elements, 1);
    if (dumra_aq_remove_vlan(&context->Hw, seid, elements, kFilterVlans, nullptr) != 0) {
      HwqDebugPrint(kFilterTrace, "Unable to disable VLAN tagging\n");
      result = HWQ_AQ_COMMAND_FAILED;
      // With Enable 1 a failed removal does not stop the add, but its status is kept and returned
      // at the end.
      if (Enable == 0) return result;
    } else {
      context->VlanFiltering = false;
    }
  }
  if (Enable != 1) return result;
  if (context->VsiLoopbackActive) {
    dumra_vsi_context& vsi = context->VsiContext;
    vsi.seid = seid;
    // The parameters are fetched first, so the update changes bytes 0, 1 and 12 and sends the rest
    // as they were read.
    int32_t sc = dumra_aq_get_vsi_params(&context->Hw, &vsi);
    if (sc == 0) {
      vsi.info[0] = 4;
      vsi.info[1] = 0;
      vsi.info[12] = 3;
      sc = dumra_aq_update_vsi_params(&context->Hw, &vsi, nullptr);
    }
    if (sc != 0) {
      HwqDebugPrint(kFilterVsiError, "%s: Error - failed to setup VSI loopback (SC %d)\n",
                    "_HwqDumraSetupVlanFiltering", sc);
      return HWQ_AQ_COMMAND_FAILED;
    }
  }
  FilterVlanElements(elements, 9);
  if (dumra_aq_add_vlan(&context->Hw, seid, elements, kFilterVlans, nullptr) != 0) {
    HwqDebugPrint(kFilterTrace, "Unable to enable VLAN tagging\n");
    return HWQ_AQ_COMMAND_FAILED;
  }
  // Set only once the add is accepted, so that a later call knows there are filters to remove.
  context->VlanFiltering = true;
  return result;
}

}  // extern "C"
