// Libraries that Windows itself provides ("SetupAPI.dll", "msi.dll", ...): here the platform
// layer holds their functions, and each module is a table of exports that LoadLibrary,
// GetModuleHandle, GetProcAddress and FreeLibrary resolve without a file.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "libloaderapi.h"

namespace winplat {

struct SystemExport {
  const char* name;  // null for an export by ordinal alone
  WORD ordinal;      // 0 when the export has no fixed ordinal
  FARPROC address;
};

// Adds exports to the module of that file name (created on first use); a module gets exports
// from every file of the layer that implements part of it. Returns true, for static initializers.
bool RegisterSystemExports(const char16_t* file_name, std::vector<SystemExport> exports);

// The module for a name as LoadLibrary or GetModuleHandle take it: a file name (".dll" added when
// it has no extension) or a path into the system folder. Null when no such module exists.
HMODULE FindSystemModule(const std::u16string& name);

// Whether `module` is one of the system modules, and its file name.
std::optional<std::u16string> SystemModuleName(HMODULE module);

// An export by name or by ordinal (a "name" below 0x10000). A test makes one export missing with
// the fault "GetProcAddress:<name>" (sim::FailCall), as an older system lacks it.
FARPROC SystemModuleExport(HMODULE module, LPCSTR name);

}  // namespace winplat
