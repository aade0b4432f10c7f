// GetProductInfo and the R2 metric: the product edition of the machine's description.
#include "system/product_info.h"

#include "core/platform_internal.h"
#include "sim/machine/ini.h"
#include "sim/machine/machine.h"
#include "system/os_profile.h"

namespace winplat {

DWORD ProductInfoType() {
  const sim::Ini& d = sim::Machine::Current().Description();
  std::string text = d.Get("os", "product_info");
  if (!text.empty()) {
    // A number that does not parse or needs more than 32 bits is passed over without a warning,
    // and the product type decides instead.
    if (auto n = sim::ParseNumber(text); n && *n <= 0xFFFFFFFFull) return static_cast<DWORD>(*n);
  }
  return ReadOsProfile().product_type == VER_NT_WORKSTATION ? PRODUCT_PROFESSIONAL
                                                            : PRODUCT_STANDARD_SERVER;
}

int ServerR2Metric() {
  std::string text = sim::Machine::Current().Description().Get("os", "server_r2");
  // A missing or unparsable value counts as 0, and any other nonzero number is reduced to 1.
  auto n = text.empty() ? std::nullopt : sim::ParseNumber(text);
  return n && *n != 0 ? 1 : 0;
}

}  // namespace winplat

BOOL GetProductInfo(DWORD dwOSMajorVersion, DWORD, DWORD, DWORD, PDWORD pdwReturnedProductType) {
  WINPLAT_FAULT_POINT("GetProductInfo", FALSE);
  if (pdwReturnedProductType == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Only the major version asked for is examined. Below 6 the call fails, yet the output still
  // receives PRODUCT_UNDEFINED, so callers find a defined value there.
  if (dwOSMajorVersion < 6) {
    *pdwReturnedProductType = PRODUCT_UNDEFINED;
    return FALSE;
  }
  *pdwReturnedProductType = winplat::ProductInfoType();
  return TRUE;
}
