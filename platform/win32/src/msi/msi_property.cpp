// Windows Installer's session calls over the custom-action host's sessions; "msi.dll".
#include "core/platform_internal.h"
#include "modules/system_modules.h"
#include "msiquery.h"
#include "sim/standins/msi_host.h"
#include "winplat/strings.h"

// Answers installer calls by passing session handles to the simulated host, which owns the
// sessions and their properties, and converts property text between UTF-16 and the host's UTF-8. A
// static initializer registers both functions as exports of the built-in msi.dll, so programs can
// also reach them through a module lookup.
UINT MsiCloseHandle(MSIHANDLE hAny) {
  if (hAny == 0) return ERROR_SUCCESS;
  return sim::msi::CloseSession(hAny) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

UINT MsiGetPropertyW(MSIHANDLE hInstall, LPCWSTR szName, LPWSTR szValueBuf, DWORD* pcchValueBuf) {
  WINPLAT_FAULT_RETURN("MsiGetPropertyW");
  if (!sim::msi::SessionExists(hInstall)) return ERROR_INVALID_HANDLE;
  if (szName == nullptr || pcchValueBuf == nullptr) return ERROR_INVALID_PARAMETER;
  auto value = sim::msi::GetProperty(hInstall, winplat::ToUtf8(szName));
  if (!value) return ERROR_UNKNOWN_PROPERTY;
  const std::u16string text = winplat::ToUtf16(*value);
  // The capacity is read before the same variable receives the text length, which excludes the
  // terminator. A null buffer counts as capacity 0.
  const DWORD capacity = szValueBuf != nullptr ? *pcchValueBuf : 0;
  *pcchValueBuf = static_cast<DWORD>(text.size());
  if (capacity > text.size()) {
    text.copy(szValueBuf, text.size());
    szValueBuf[text.size()] = 0;
    return ERROR_SUCCESS;
  }
  // A short buffer gets a terminated prefix: for "abc" and capacity 3 it holds "ab", the length is
  // 3 and the result is ERROR_MORE_DATA.
  if (capacity > 0) {
    text.copy(szValueBuf, capacity - 1);
    szValueBuf[capacity - 1] = 0;
  }
  return ERROR_MORE_DATA;
}

namespace {

const bool kMsiExports = winplat::RegisterSystemExports(
    u"msi.dll", {{"MsiGetPropertyW", reinterpret_cast<FARPROC>(&MsiGetPropertyW), 74},
                 {"MsiCloseHandle", reinterpret_cast<FARPROC>(&MsiCloseHandle)}});

}  // namespace
