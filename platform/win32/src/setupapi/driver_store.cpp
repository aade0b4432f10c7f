// The driver store's published INF names: SetupGetInfPublishedNameW and SetupUninstallOEMInfW.
#include "core/platform_internal.h"
#include "files/paths.h"
#include "setupapi.h"
#include "setupapi/device_info_set.h"
#include "sim/hw/pnp.h"
#include "sim/machine/identity.h"
#include "sim/machine/machine.h"
#include "sim/machine/paths.h"
#include "sim/machine/registry_store.h"
#include "sim/standins/device_installer.h"
#include "winplat/strings.h"

using namespace winplat::setupapi;

// Supports the usual two calls: one without a buffer fails with ERROR_INSUFFICIENT_BUFFER but
// reports the size, the second passes a buffer that large. The package location is made a full
// path first, since the lookup goes by it.
BOOL SetupGetInfPublishedNameW(PCWSTR DriverStoreLocation, PWSTR ReturnBuffer,
                               DWORD ReturnBufferSize, PDWORD RequiredSize) {
  WINPLAT_FAULT_POINT("SetupGetInfPublishedNameW", FALSE);
  if (!DriverStoreLocation || !*DriverStoreLocation) return Fail(ERROR_INVALID_PARAMETER);
  sim::Machine& machine = sim::Machine::Current();
  const std::string location = winplat::ToUtf8(winplat::FullPathName(DriverStoreLocation));
  auto name = sim::PublishedInfName(machine, location);
  if (!name) return Fail(ERROR_FILE_NOT_FOUND);
  const std::u16string text = winplat::ToUtf16(sim::WindowsDirectory(machine) + "\\INF\\" + *name);
  // Counts WCHARs with the terminator: "C:\Windows\INF\oem3.inf" has 23 characters and needs 24.
  const DWORD need = static_cast<DWORD>(text.size() + 1);
  // Written before the buffer checks so that a caller whose buffer is missing or too small still
  // learns the size.
  if (RequiredSize) *RequiredSize = need;
  if (!ReturnBuffer && ReturnBufferSize) return Fail(ERROR_INVALID_USER_BUFFER);
  if (!ReturnBuffer || ReturnBufferSize < need) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::copy(text.c_str(), text.c_str() + need, ReturnBuffer);
  return Succeed();
}

// Checks run from arguments through privileges to existence and use, and nothing is removed until
// all of them pass.
BOOL SetupUninstallOEMInfW(PCWSTR InfFileName, DWORD Flags, PVOID Reserved) {
  WINPLAT_FAULT_POINT("SetupUninstallOEMInfW", FALSE);
  if (!InfFileName || !*InfFileName || Reserved) return Fail(ERROR_INVALID_PARAMETER);
  if (Flags & ~static_cast<DWORD>(SUOI_FORCEDELETE)) return Fail(ERROR_INVALID_FLAGS);
  // Lowercased once, so that the in-use comparison below ignores case.
  const std::string name = winplat::ToLowerAscii(winplat::ToUtf8(InfFileName));
  // A published name alone, never a path.
  if (name.find_first_of("\\/:") != std::string::npos) return Fail(ERROR_INVALID_PARAMETER);
  if (!sim::Identity::IsAdministrator()) return Fail(ERROR_ACCESS_DENIED);
  sim::Machine& machine = sim::Machine::Current();
  if (!sim::DriverPackageFolder(machine, name)) return Fail(ERROR_FILE_NOT_FOUND);
  if (!(Flags & SUOI_FORCEDELETE)) {
    // Still the driver of a device: kept.
    sim::RegistryStore& reg = machine.Get<sim::RegistryStore>();
    // Walks each class key and the driver keys below it, looking for an InfPath equal to the name.
    // One hit is enough to refuse. With SUOI_FORCEDELETE the walk is skipped and the package is
    // removed even if a driver key still names it.
    for (const std::string& cls : reg.SubkeyNames(sim::kPnpClassKey)) {
      const std::string class_key = std::string(sim::kPnpClassKey) + "\\" + cls;
      for (const std::string& n : reg.SubkeyNames(class_key))
        if (winplat::ToLowerAscii(reg.GetString(class_key + "\\" + n, "InfPath").value_or("")) ==
            name)
          return Fail(ERROR_INF_IN_USE_BY_DEVICES);
    }
  }
  // A nonzero result is a Win32 error and goes to the caller unchanged.
  if (DWORD e = sim::RemoveDriverPackage(machine, name)) return Fail(e);
  return Succeed();
}
