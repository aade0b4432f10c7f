// The security descriptor the device takes: system and administrators only. The kernel exports
// no such string; drivers carry their own copy of it.
#include <ntddk.h>
#include <wdmsec.h>

namespace {
WCHAR kSystemAndAdministrators[] = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)";
}  // namespace

const UNICODE_STRING SDDL_DEVOBJ_SYS_ALL_ADM_ALL = RTL_CONSTANT_STRING(kSystemAndAdministrators);
