// Windows' own libraries that programs load by name from the system folder (kernel32.dll, ...)
// and look functions up in. They are part of this layer: LoadLibrary of such a name in the
// system folder, when no file of that name lies there, answers the built-in module, and
// GetProcAddress finds its exports in the table below.
//
// A machine can lack one: [system modules] absent = <names separated by blanks or commas>.
#pragma once
#include <string>

#include "windows.h"

namespace winplat {

struct SystemExport {
  const char* name;
  FARPROC function;
};

struct SystemModule {
  const char16_t* file_name;
  const SystemExport* exports;
  size_t export_count;
};

// The built-in module of a file name (case ignored), when the machine has it.
const SystemModule* FindSystemModule(const std::u16string& file_name);
// The module behind a handle that LoadLibrary gave for a built-in module, else null.
const SystemModule* SystemModuleOfHandle(HMODULE module);
HMODULE HandleOfSystemModule(const SystemModule* module);
FARPROC FindSystemExport(const SystemModule* module, const char* name);

}  // namespace winplat
