// The table of the system's own modules and their exports.
#include "modules/system_modules.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "core/platform_internal.h"
#include "files/paths.h"
#include "sim/machine/machine.h"
#include "sim/machine/paths.h"
#include "text/case.h"
#include "winplat/strings.h"

namespace winplat {
namespace {

struct SystemModule {
  std::u16string file_name;
  std::vector<SystemExport> exports;
};

struct SystemModuleTable {
  std::mutex mutex;
  // By upper-case file name. The module's address is its record's: unique, stable and never an
  // ELF image of the process.
  std::map<std::u16string, std::unique_ptr<SystemModule>> modules;
};

SystemModuleTable& Table() {
  static SystemModuleTable* table = new SystemModuleTable;  // used from static initializers
  return *table;
}

std::u16string WithExtension(std::u16string name) {
  size_t cut = name.find_last_of(u"\\/");
  std::u16string file = cut == std::u16string::npos ? name : name.substr(cut + 1);
  if (file.find(u'.') == std::u16string::npos) name += u".dll";
  return name;
}

}  // namespace

bool RegisterSystemExports(const char16_t* file_name, std::vector<SystemExport> exports) {
  SystemModuleTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto& module = table.modules[ToUpper(file_name)];
  if (!module) module = std::make_unique<SystemModule>(SystemModule{file_name, {}});
  module->exports.insert(module->exports.end(), exports.begin(), exports.end());
  return true;
}

HMODULE FindSystemModule(const std::u16string& name) {
  if (name.empty()) return nullptr;
  std::u16string wanted = WithExtension(name);
  size_t cut = wanted.find_last_of(u"\\/");
  if (cut != std::u16string::npos) {
    // A path names a system module only inside the system folder.
    std::u16string folder = ToUpper(FullPathName(wanted.substr(0, cut)));
    std::u16string system = ToUpper(ToUtf16(sim::SystemDirectory(sim::Machine::Current())));
    if (folder != system) return nullptr;
    wanted = wanted.substr(cut + 1);
  }
  SystemModuleTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.modules.find(ToUpper(wanted));
  return it == table.modules.end() ? nullptr : reinterpret_cast<HMODULE>(it->second.get());
}

std::optional<std::u16string> SystemModuleName(HMODULE module) {
  SystemModuleTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  for (const auto& [key, record] : table.modules)
    if (reinterpret_cast<HMODULE>(record.get()) == module) return record->file_name;
  return std::nullopt;
}

FARPROC SystemModuleExport(HMODULE module, LPCSTR name) {
  const uintptr_t ordinal = reinterpret_cast<uintptr_t>(name);
  SystemModuleTable& table = Table();
  FARPROC found = nullptr;
  std::string export_name;
  {
    std::lock_guard<std::mutex> lock(table.mutex);
    for (const auto& [key, record] : table.modules) {
      if (reinterpret_cast<HMODULE>(record.get()) != module) continue;
      for (const SystemExport& e : record->exports) {
        bool match = ordinal < 0x10000 ? e.ordinal != 0 && e.ordinal == ordinal
                                       : e.name != nullptr && std::strcmp(e.name, name) == 0;
        if (match) {
          found = e.address;
          export_name = e.name != nullptr ? e.name : "";
          break;
        }
      }
    }
  }
  if (found && !export_name.empty() && ::sim::CheckFault(("GetProcAddress:" + export_name).c_str()))
    found = nullptr;
  if (!found) SetLastError(ERROR_PROC_NOT_FOUND);
  return found;
}

}  // namespace winplat
