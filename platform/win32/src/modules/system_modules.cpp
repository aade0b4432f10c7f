// The built-in system libraries and their exports.
#include "modules/system_modules.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "sim/machine/faults.h"
#include "sim/machine/machine.h"
#include "winplat/strings.h"

namespace winplat {

namespace {

// Serves the built-in system libraries: a file name leads to a module record, whose address
// doubles as the handle, and the record leads to export functions. The kernel32 record is a
// constant, while other libraries are collected at run time in a registry guarded by one mutex. A
// lookup by name first finds the record and then asks the machine description whether that library
// is absent; a lookup by handle skips that question.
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

// A module whose exports other files of the layer register. The record's address is the
// module's handle, so it is told apart from loaded images; records are never freed.
struct RegisteredModule {
  SystemModule module;
  std::u16string file_name;
  std::vector<SystemExport> exports;
};

struct ModuleRegistry {
  std::mutex mutex;
  std::vector<std::unique_ptr<RegisteredModule>> modules;
};

ModuleRegistry& Registered() {
  // Built on the first call, so registration works whichever file's static initializers run first.
  // It is never deleted, so module pointers already handed out stay valid during exit.
  static ModuleRegistry* registry = new ModuleRegistry;  // used from static initializers
  return *registry;
}

// LookupSystemModule answers this record before it looks at the registry, so further kernel32
// exports belong in the table above, not in RegisterSystemExports.
const SystemModule kKernel32 = {u"kernel32.dll", kKernel32Exports,
                                sizeof(kKernel32Exports) / sizeof(kKernel32Exports[0])};

bool IsAbsent(const std::u16string& file_name) {
  std::string list =
      ToLowerAscii(sim::Machine::Current().Description().Get("system modules", "absent"));
  std::string name = ToLowerAscii(ToUtf8(file_name));
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find_first_of(" ,\t", start);
    if (end == std::string::npos) end = list.size();
    // Only a whole entry counts, and the empty ones between neighbouring separators are skipped:
    // "a.dll, b.dll" yields "a.dll", an empty entry and "b.dll".
    if (end > start && list.compare(start, end - start, name) == 0) return true;
    start = end + 1;
  }
  return false;
}

const SystemModule* LookupSystemModule(const std::u16string& file_name) {
  if (EqualsNoCase(file_name, kKernel32.file_name)) return &kKernel32;
  ModuleRegistry& registry = Registered();
  std::lock_guard<std::mutex> lock(registry.mutex);
  for (const auto& m : registry.modules)
    if (EqualsNoCase(file_name, m->file_name)) return &m->module;
  return nullptr;
}

}  // namespace

bool RegisterSystemExports(const char16_t* file_name, std::vector<SystemExport> exports) {
  ModuleRegistry& registry = Registered();
  std::lock_guard<std::mutex> lock(registry.mutex);
  RegisteredModule* module = nullptr;
  for (const auto& m : registry.modules)
    if (EqualsNoCase(m->file_name, std::u16string(file_name))) module = m.get();
  if (module == nullptr) {
    registry.modules.push_back(std::make_unique<RegisteredModule>());
    module = registry.modules.back().get();
    module->file_name = file_name;
  }
  module->exports.insert(module->exports.end(), exports.begin(), exports.end());
  // The insertion may have moved the export array, so the view is rebuilt after each registration.
  // The record itself stays put behind its unique_ptr, which keeps its handle stable.
  module->module = {module->file_name.c_str(), module->exports.data(), module->exports.size()};
  return true;
}

const SystemModule* FindSystemModule(const std::u16string& file_name) {
  const SystemModule* module = LookupSystemModule(file_name);
  return module != nullptr && !IsAbsent(file_name) ? module : nullptr;
}

const SystemModule* SystemModuleOfHandle(HMODULE module) {
  const void* address = reinterpret_cast<const void*>(module);
  if (address == static_cast<const void*>(&kKernel32)) return &kKernel32;
  ModuleRegistry& registry = Registered();
  std::lock_guard<std::mutex> lock(registry.mutex);
  // Handles are compared as plain addresses and not dereferenced, so a handle of another kind
  // simply yields null.
  for (const auto& m : registry.modules)
    if (address == static_cast<const void*>(&m->module)) return &m->module;
  return nullptr;
}

HMODULE HandleOfSystemModule(const SystemModule* module) {
  return reinterpret_cast<HMODULE>(const_cast<SystemModule*>(module));
}

FARPROC FindSystemExport(const SystemModule* module, const char* name) {
  const uintptr_t ordinal = reinterpret_cast<uintptr_t>(name);
  for (size_t i = 0; i < module->export_count; ++i) {
    const SystemExport& e = module->exports[i];
    // A name below 0x10000 is an ordinal and must not be read as a string. Entries with ordinal 0
    // never match by number, so a null name finds nothing.
    const bool match =
        ordinal < 0x10000 ? e.ordinal != 0 && e.ordinal == ordinal : std::strcmp(e.name, name) == 0;
    if (!match) continue;
    // An injected fault leaves the loop and ends like an unknown export, with
    // ERROR_PROC_NOT_FOUND.
    if (sim::CheckFault((std::string("GetProcAddress:") + e.name).c_str())) break;
    return e.function;
  }
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

}  // namespace winplat
