// Feature set-ups that the offload switch calls and that are not built yet (security
// associations, LinkSec, 5-tuple and flow-director filters, congestion notification, time sync,
// extended filters). Each answers "not implemented" and touches nothing; a
// feature's own code replaces its line here.
#include "tarvo_diag.h"

extern "C" {

HWQ_STATUS _HwqTarvoSetupLinkSec(HWQ_ADAPTER_HANDLE, bool, bool) {
  return HWQ_NOT_IMPLEMENTED;
}
HWQ_STATUS _HwqTarvoSetupIpsec(HWQ_ADAPTER_HANDLE, bool, bool) {
  return HWQ_NOT_IMPLEMENTED;
}
HWQ_STATUS _HwqTarvoSetupTupleFilters(HWQ_ADAPTER_HANDLE, bool) {
  return HWQ_NOT_IMPLEMENTED;
}
HWQ_STATUS _HwqTarvoSetupFlowDirectorFilters(HWQ_ADAPTER_HANDLE, bool) {
  return HWQ_NOT_IMPLEMENTED;
}
HWQ_STATUS _HwqTarvoSetupBcn(HWQ_ADAPTER_HANDLE, bool) {
  return HWQ_NOT_IMPLEMENTED;
}
HWQ_STATUS _HwqTarvoSetupTimeSync(HWQ_ADAPTER_HANDLE, bool, bool) {
  return HWQ_NOT_IMPLEMENTED;
}
HWQ_STATUS _HwqTarvoSetupExtendedFilters(HWQ_ADAPTER_HANDLE, uint32_t, bool) {
  return HWQ_NOT_IMPLEMENTED;
}

}  // extern "C"
