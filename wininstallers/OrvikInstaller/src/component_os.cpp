// The NIC component's OS support: the newer server releases by their class alone, the others by
// the package's list of supported systems.
#include "component.h"
#include "os_version.h"
#include "wide_literal.h"

int CComponent::IsOSSupported() {
  AttachLogger();
  static const struct {
    int os_class;
    int major;
    int minor;
  } kByClass[] = {
      {OS_CLASS_SERVER_2016, 10, 0},
      {OS_CLASS_SERVER_2012_R2, 6, 3},
      {OS_CLASS_SERVER_2012, 6, 2},
  };
  int os_class = GetOSVersion();
  for (const auto& entry : kByClass) {
    if (entry.os_class != os_class) continue;
    for (const auto& record : supported_os_) {
      if (record.major == entry.major && record.minor == entry.minor) {
        GetComponentLogger()->LogVerbose(
            "component.cpp", __LINE__,
            WSTR("Installer found current version of windows (%d . %d) indicated.\r\n"), entry.major,
            entry.minor);
        return 1;
      }
    }
    return 0;
  }
  return CBaseComponent::IsOSSupported();
}
