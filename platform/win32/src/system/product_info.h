// The product edition of the machine's description: GetProductInfo's product type and the
// R2 system metric.
#pragma once
#include "windows.h"

namespace winplat {

// [os] product_info, else PRODUCT_STANDARD_SERVER (server) or PRODUCT_PROFESSIONAL (workstation).
DWORD ProductInfoType();
// [os] server_r2 (0 or 1).
int ServerR2Metric();

}  // namespace winplat
