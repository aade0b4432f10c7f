// The built-in system libraries and their exports.
#include "modules/system_modules.h"

#include <cstring>

#include "sim/machine/machine.h"
#include "winplat/strings.h"

namespace winplat {

namespace {

template <class F>
FARPROC Export(F* function) {
  return reinterpret_cast<FARPROC>(function);
}

const SystemExport kKernel32Exports[] = {
    {"GetNativeSystemInfo", Export(&GetNativeSystemInfo)},
    {"GetProductInfo", Export(&GetProductInfo)},
    {"GetSystemInfo", Export(&GetSystemInfo)},
    {"GetVersionExW", Export(&GetVersionExW)},
    {"IsWow64Process", Export(&IsWow64Process)},
};

// The handles are the addresses of these records, so they are told apart from loaded images.
const SystemModule kModules[] = {
    {u"kernel32.dll", kKernel32Exports, sizeof(kKernel32Exports) / sizeof(kKernel32Exports[0])},
};

bool IsAbsent(const std::u16string& file_name) {
  std::string list =
      ToLowerAscii(sim::Machine::Current().Description().Get("system modules", "absent"));
  std::string name = ToLowerAscii(ToUtf8(file_name));
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find_first_of(" ,\t", start);
    if (end == std::string::npos) end = list.size();
    if (end > start && list.compare(start, end - start, name) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

const SystemModule* FindSystemModule(const std::u16string& file_name) {
  for (const auto& module : kModules)
    if (EqualsNoCase(file_name, module.file_name)) return IsAbsent(file_name) ? nullptr : &module;
  return nullptr;
}

const SystemModule* SystemModuleOfHandle(HMODULE module) {
  for (const auto& m : kModules)
    if (reinterpret_cast<const void*>(module) == static_cast<const void*>(&m)) return &m;
  return nullptr;
}

HMODULE HandleOfSystemModule(const SystemModule* module) {
  return reinterpret_cast<HMODULE>(const_cast<SystemModule*>(module));
}

FARPROC FindSystemExport(const SystemModule* module, const char* name) {
  for (size_t i = 0; i < module->export_count; ++i)
    if (std::strcmp(module->exports[i].name, name) == 0) return module->exports[i].function;
  return nullptr;
}

}  // namespace winplat
