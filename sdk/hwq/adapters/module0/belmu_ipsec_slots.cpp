// The security slots of a gigabit adapter: IPsec table size and count, the family feature test,
// and the OTP slots of the parts that have one.
#include "belmu_ipsec.h"
#include "belmu_otp.h"

extern "C" {

void _HwqBelmuInstallSecurityOperations(HWQ_ADAPTER_HANDLE Adapter, uint32_t Flags) {
  if (Adapter == nullptr) return;
  AdapterOperationTable& t = Adapter->Operations;
  t.IsFamilyFeatureSupported = _HwqBelmuIsFamilyFeatureSupported;
  t.GetIpsecSaTableSize = _HwqBelmuGetIpsecSaTableSize;
  t.GetIpsecSaCount = _HwqBelmuGetIpsecSaCount;
  _HwqBelmuInstallOtpOperations(Adapter, Flags);
}

}  // extern "C"
