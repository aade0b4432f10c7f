// Modules: GetModuleFileName, GetModuleHandle, LoadLibrary, GetProcAddress, FreeLibrary.
//
// An HMODULE is the address where the module's ELF image is loaded (the lowest loaded segment),
// found through the dynamic linker's list of loaded objects.
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "core/platform_internal.h"
#include "files/paths.h"
#include "modules/module_names.h"
#include "modules/system_modules.h"
#include "sim/machine/machine.h"
#include "sim/machine/paths.h"
#include "text/ansi.h"
#include "winplat/strings.h"

namespace winplat {

namespace {

// The base is cut to a page boundary and serves as the HMODULE; the path is empty for an object
// that the linker lists without a name.
struct LoadedObject {
  uintptr_t base;
  std::string host_path;
};

// Takes a fresh snapshot on each call. The linker reports the program first, and ProgramModule,
// FindModule and the path repair below depend on that order.
std::vector<LoadedObject> LoadedObjects() {
  std::vector<LoadedObject> objects;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        // UINTPTR_MAX stands for "no loadable segment seen"; such an object is skipped. Returning
        // 0 from the callback lets the walk go on.
        uintptr_t lowest = UINTPTR_MAX;
        for (int i = 0; i < info->dlpi_phnum; ++i)
          if (info->dlpi_phdr[i].p_type == PT_LOAD && info->dlpi_phdr[i].p_vaddr < lowest)
            lowest = info->dlpi_phdr[i].p_vaddr;
        if (lowest == UINTPTR_MAX) return 0;
        // Segment addresses are relative to dlpi_addr. A program linked at a fixed address has
        // dlpi_addr 0 and a lowest segment such as 0x400000, so its base is 0x400000; taking
        // dlpi_addr alone would give a null module.
        uintptr_t base = (info->dlpi_addr + lowest) & ~static_cast<uintptr_t>(0xFFF);
        std::string name = info->dlpi_name ? info->dlpi_name : "";
        static_cast<std::vector<LoadedObject>*>(data)->push_back({base, name});
        return 0;
      },
      &objects);
  // The linker lists the program with an empty name, so its path comes from /proc. readlink adds
  // no terminator, hence the assignment by length.
  if (!objects.empty() && objects[0].host_path.empty()) {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n > 0) objects[0].host_path.assign(buffer, static_cast<size_t>(n));
  }
  return objects;
}

// Libraries loaded through LoadLibrary, by HMODULE.
struct Library {
  void* handle = nullptr;  // null for a data file
  std::u16string windows_path;
  std::string host_path;
  int references = 0;
};

// The mutex guards both the map and the counter for data-file modules.
struct LibraryTable {
  std::mutex mutex;
  std::map<uintptr_t, Library> libraries;
  uintptr_t next_data_module = 0x10001;  // data-file modules: odd values, as Windows marks them
};

// Allocated once and never destroyed, so the table still works for calls made while static objects
// are torn down at exit.
LibraryTable& Libraries() {
  static LibraryTable* table = new LibraryTable;
  return *table;
}

// Gives host files outside the machine's file system a Windows name: "/usr/bin/tool" becomes
// "C:\HostPrograms\tool.exe", while "libm.so.6" keeps its name. Without a slash, rfind's npos plus
// 1 wraps to 0 and the whole string is the name.
std::u16string StandInPath(const std::string& host_path) {
  std::string name = host_path.substr(host_path.rfind('/') + 1);
  if (name.empty()) name = "program";
  if (name.find('.') == std::string::npos) name += ".exe";
  return u"C:\\HostPrograms\\" + ToUtf16(name);
}

std::u16string WindowsPathOfHostFile(const std::string& host_path) {
  if (auto windows = sim::ToWindowsPath(sim::Machine::Current(), host_path))
    return ToUtf16(*windows);
  return StandInPath(host_path);
}

std::u16string FileNameOf(const std::u16string& path) {
  size_t cut = path.find_last_of(u"\\/");
  return cut == std::u16string::npos ? path : path.substr(cut + 1);
}

// Looks at the file name only, so the dot in "C:\app.d\core" does not count as an extension.
bool ModuleHasExtension(const std::u16string& name) {
  return FileNameOf(name).find(u'.') != std::u16string::npos;
}

// Lets LoadLibraryImpl choose the error after a failed dlopen. A file that cannot be opened or has
// fewer than four bytes counts as not ELF.
bool IsElf(const std::string& host_path) {
  FILE* f = std::fopen(host_path.c_str(), "rb");
  if (!f) return false;
  char magic[4] = {};
  // The literal is in two pieces because "E" is a hex digit and would otherwise be read as part of
  // the \x7f escape.
  bool elf = std::fread(magic, 1, 4, f) == 4 && std::memcmp(magic,
                                                            "\x7f"
                                                            "ELF",
                                                            4) == 0;
  std::fclose(f);
  return elf;
}

// The Windows paths LoadLibrary tries for a name, in the search order.
std::vector<std::u16string> SearchPaths(const std::u16string& name) {
  std::u16string file = name;
  if (!ModuleHasExtension(file)) {
    if (!file.empty() && file.back() == u'.')
      file.pop_back();  // "name." asks for no extension
    else
      file += u".dll";
  }
  // A name with a folder has exactly one candidate. A bare "codec" is tried as "codec.dll" in the
  // program's folder, the system folder, the Windows folder and last as FullPathName resolves it.
  if (file.find_first_of(u"\\/") != std::u16string::npos) return {FullPathName(file)};
  std::vector<std::u16string> paths;
  std::u16string program = ProgramWindowsPath();
  size_t cut = program.rfind(u'\\');
  if (cut != std::u16string::npos) paths.push_back(program.substr(0, cut + 1) + file);
  paths.push_back(ToUtf16(sim::SystemDirectory(sim::Machine::Current())) + u"\\" + file);
  paths.push_back(ToUtf16(sim::WindowsDirectory(sim::Machine::Current())) + u"\\" + file);
  paths.push_back(FullPathName(file));
  return paths;
}

using EntryPoint = BOOL (*)(HINSTANCE, DWORD, LPVOID);

// The library's own exported entry point, or null. dlsym also searches the libraries this one
// depends on: only an entry point inside the library itself counts.
EntryPoint EntryPointOf(void* handle, uintptr_t base) {
  auto entry = reinterpret_cast<EntryPoint>(::dlsym(handle, "DllMain"));
  Dl_info info;
  // dladdr tells which object holds the address. Its base is cut to the page like those of
  // LoadedObjects, or the comparison could fail for the right library.
  if (!entry || !::dladdr(reinterpret_cast<void*>(entry), &info) ||
      (reinterpret_cast<uintptr_t>(info.dli_fbase) & ~static_cast<uintptr_t>(0xFFF)) != base)
    return nullptr;
  return entry;
}

// Runs the library's entry point, when it exports one, without the table's lock (the entry point
// may load libraries itself). FALSE from the entry point answers false.
bool CallEntryPoint(void* handle, uintptr_t base, DWORD reason,
                    std::unique_lock<std::mutex>* lock) {
  // The caller must hold the lock, and holds it again on return. In between other calls may change
  // the table, so entries found earlier must be looked up again. A library without an entry point
  // counts as success.
  EntryPoint entry = EntryPointOf(handle, base);
  if (!entry) return true;
  lock->unlock();
  BOOL result = entry(reinterpret_cast<HINSTANCE>(base), reason, nullptr);
  lock->lock();
  return result != FALSE;
}

// The built-in system library that a path in the system folder names.
const SystemModule* SystemModuleAt(const std::u16string& path) {
  // A bare name gives null: only candidates that SearchPaths placed in the system folder, or a
  // caller's full path to it, can name a built-in library.
  size_t cut = path.find_last_of(u"\\/");
  if (cut == std::u16string::npos) return nullptr;
  std::u16string folder = FullPathName(path.substr(0, cut));
  if (!EqualsNoCase(folder, ToUtf16(sim::SystemDirectory(sim::Machine::Current())))) return nullptr;
  return FindSystemModule(path.substr(cut + 1));
}

// Finds the base of a file that dlopen has just loaded. Both sides go through realpath because the
// linker may list the library under a symbolic link or a relative path. Returns 0 if the file is
// not among the loaded objects.
uintptr_t BaseOfHostFile(const std::string& host_path) {
  char want[PATH_MAX];
  if (!::realpath(host_path.c_str(), want)) return 0;
  for (const auto& o : LoadedObjects()) {
    char have[PATH_MAX];
    if (!o.host_path.empty() && ::realpath(o.host_path.c_str(), have) &&
        std::strcmp(want, have) == 0)
      return o.base;
  }
  return 0;
}

// The first candidate that exists as a file decides the outcome: if it fails to load, later
// folders are not tried. Built-in system libraries, data files and real libraries leave the loop
// by different ways, and only the last kind runs code.
HMODULE LoadLibraryImpl(const std::u16string& name, DWORD flags) {
  if (name.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  for (const auto& candidate : SearchPaths(name)) {
    ResolvedPath path;
    struct stat st;
    // A built-in library is considered only where no file lies at the candidate path, so a real
    // file in the system folder takes precedence.
    if (ResolvePath(candidate, &path) != 0 || ::stat(path.host.c_str(), &st) != 0 ||
        S_ISDIR(st.st_mode)) {
      if (const SystemModule* system = SystemModuleAt(candidate))
        return HandleOfSystemModule(system);
      continue;
    }
    auto& table = Libraries();
    std::unique_lock<std::mutex> lock(table.mutex);
    // A data file is not loaded by the linker and runs no entry point. Each load gets its own
    // module value, 0x10001, then 0x20001 and so on, even for the same file.
    if (flags & LOAD_LIBRARY_AS_DATAFILE) {
      uintptr_t module = table.next_data_module;
      table.next_data_module += 0x10000;
      table.libraries[module] = Library{nullptr, path.windows, path.host, 1};
      return reinterpret_cast<HMODULE>(module);
    }
    // RTLD_NOW makes unresolved symbols fail here and not at a later call; RTLD_LOCAL keeps the
    // library's symbols from serving others loaded afterwards.
    void* handle = ::dlopen(path.host.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      // An ELF file that does not load is reported as a module not found, as when a library it
      // depends on is missing; anything else is a bad format.
      SetLastError(IsElf(path.host) ? ERROR_MOD_NOT_FOUND : ERROR_BAD_EXE_FORMAT);
      return nullptr;
    }
    // Can only be asked after dlopen, when the linker lists the library.
    uintptr_t base = BaseOfHostFile(path.host);
    if (!base) {
      ::dlclose(handle);
      SetLastError(ERROR_DLL_INIT_FAILED);
      return nullptr;
    }
    // The lookup creates an empty entry for a new library; its count of zero is what marks the
    // first load.
    Library& library = table.libraries[base];
    bool first = library.references == 0;
    if (!first)
      ::dlclose(handle);  // already loaded: one dlopen reference suffices
    else
      library = Library{handle, path.windows, path.host, 0};
    // Counted before the entry point runs, so that a nested LoadLibrary of the same file finds it
    // loaded and does not run the entry point a second time.
    ++library.references;
    if (first && !CallEntryPoint(handle, base, DLL_PROCESS_ATTACH, &lock)) {
      // The entry point ran without the lock and may have freed this library itself, so `library`
      // may no longer be valid and the entry is searched for again.
      if (auto it = table.libraries.find(base);
          it != table.libraries.end() && --it->second.references == 0)
        table.libraries.erase(it);
      ::dlclose(handle);
      SetLastError(ERROR_DLL_INIT_FAILED);
      return nullptr;
    }
    return reinterpret_cast<HMODULE>(base);
  }
  // Reached only when no candidate named a file or a built-in library.
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

}  // namespace

std::u16string ProgramWindowsPath() {
  if (const char* image = std::getenv("SIM_IMAGE_PATH"); image && *image) return ToUtf16(image);
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return u"C:\\HostPrograms\\program.exe";
  return WindowsPathOfHostFile(std::string(buffer, static_cast<size_t>(n)));
}

// This value equals what a null module means elsewhere; it is null only if the linker's list is
// empty.
HMODULE ProgramModule() {
  auto objects = LoadedObjects();
  return objects.empty() ? nullptr : reinterpret_cast<HMODULE>(objects[0].base);
}

// Asks the built-in libraries first, then the program, the LoadLibrary table and last the linker's
// list. An unknown module gives nullopt, and the callers set the last error.
std::optional<ModuleInfo> FindModule(HMODULE module) {
  if (const SystemModule* system = SystemModuleOfHandle(module))
    return ModuleInfo{
        // The empty host path marks a module without a file; the string loader checks for it.
        ToUtf16(sim::SystemDirectory(sim::Machine::Current())) + u"\\" + system->file_name, ""};
  uintptr_t base = reinterpret_cast<uintptr_t>(module);
  auto objects = LoadedObjects();
  if (!module || (!objects.empty() && objects[0].base == base))
    return ModuleInfo{ProgramWindowsPath(), objects.empty() ? std::string() : objects[0].host_path};
  {
    // The table comes before the linker's list because it keeps the path used at load time and
    // knows data-file modules, which the linker does not. The block ends the lock before the list
    // is searched.
    auto& table = Libraries();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (auto it = table.libraries.find(base); it != table.libraries.end())
      return ModuleInfo{it->second.windows_path, it->second.host_path};
  }
  for (const auto& o : objects)
    if (o.base == base && !o.host_path.empty())
      return ModuleInfo{WindowsPathOfHostFile(o.host_path), o.host_path};
  return std::nullopt;
}

}  // namespace winplat

namespace {

template <class Ch>
DWORD CopyModuleName(const std::basic_string<Ch>& path, Ch* buffer, DWORD size) {
  // The comparison is strict to leave room for the terminator. "abc" fits in 4; with size 3 the
  // buffer gets "ab" and the result is 3. Size 0 writes nothing and returns 0.
  if (path.size() < size) {
    path.copy(buffer, path.size());
    buffer[path.size()] = 0;
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
  }
  // Too small: as much as fits, terminated, and the buffer's size as the result.
  if (size > 0) {
    path.copy(buffer, size - 1);
    buffer[size - 1] = 0;
  }
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

// Finds a module that is already loaded and never loads one. The order is the built-in libraries,
// the program, the LoadLibrary table and then the host's own libraries; no reference is added.
HMODULE ModuleByName(const std::u16string& name) {
  if (name.empty()) return winplat::ProgramModule();
  // A built-in library is matched by its bare name only; a name with a folder goes on to the path
  // comparison.
  if (const winplat::SystemModule* system = winplat::FindSystemModule(winplat::FileNameOf(name)))
    if (name.find_first_of(u"\\/") == std::u16string::npos)
      return winplat::HandleOfSystemModule(system);
  std::u16string wanted = winplat::ToUpper(name);
  bool has_path = wanted.find_first_of(u"\\/") != std::u16string::npos;
  if (!winplat::ModuleHasExtension(wanted)) wanted += u".DLL";
  // With a folder the full paths must agree, without one just the file names. Both sides are in
  // upper case, which is why the default extension is added as ".DLL".
  auto matches = [&](const std::u16string& windows_path) {
    std::u16string upper = winplat::ToUpper(windows_path);
    return has_path ? upper == winplat::ToUpper(winplat::FullPathName(wanted))
                    : winplat::FileNameOf(upper) == wanted;
  };
  if (matches(winplat::ProgramWindowsPath())) return winplat::ProgramModule();
  {
    auto& table = winplat::Libraries();
    std::lock_guard<std::mutex> lock(table.mutex);
    // Entries without a handle are data files, which do not count as loaded modules.
    for (const auto& [base, library] : table.libraries)
      if (library.handle && matches(library.windows_path)) return reinterpret_cast<HMODULE>(base);
  }
  for (const auto& o : winplat::LoadedObjects())
    if (!o.host_path.empty() && matches(winplat::WindowsPathOfHostFile(o.host_path)))
      return reinterpret_cast<HMODULE>(o.base);
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

}  // namespace

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  WINPLAT_FAULT_POINT("GetModuleFileNameW", 0);
  auto module = winplat::FindModule(hModule);
  if (!module) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  return CopyModuleName(module->windows_path, lpFilename, nSize);
}

// The path is converted before it is measured, so sizes and the result count bytes of the ANSI
// text.
DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  WINPLAT_FAULT_POINT("GetModuleFileNameA", 0);
  auto module = winplat::FindModule(hModule);
  if (!module) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  return CopyModuleName(winplat::ToAnsi(module->windows_path), lpFilename, nSize);
}

HMODULE GetModuleHandleW(LPCWSTR lpModuleName) {
  WINPLAT_FAULT_POINT("GetModuleHandleW", nullptr);
  return ModuleByName(winplat::WideString(lpModuleName));
}

HMODULE GetModuleHandleA(LPCSTR lpModuleName) {
  WINPLAT_FAULT_POINT("GetModuleHandleA", nullptr);
  return ModuleByName(winplat::FromAnsi(lpModuleName));
}

BOOL GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule) {
  WINPLAT_FAULT_POINT("GetModuleHandleExW", FALSE);
  if (!phModule) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *phModule = nullptr;
  // With this flag lpModuleName is not text but an address inside the module, so it must not be
  // read as a string.
  if (dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
    Dl_info info;
    if (!::dladdr(lpModuleName, &info) || !info.dli_fbase) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return FALSE;
    }
    // Prefers the page-aligned base from the list, the same value that LoadLibrary returns, so
    // that the handles compare equal.
    for (const auto& o : winplat::LoadedObjects()) {
      if (o.base ==
          (reinterpret_cast<uintptr_t>(info.dli_fbase) & ~static_cast<uintptr_t>(0xFFF))) {
        *phModule = reinterpret_cast<HMODULE>(o.base);
        return TRUE;
      }
    }
    *phModule = reinterpret_cast<HMODULE>(info.dli_fbase);
    return TRUE;
  }
  *phModule = ModuleByName(winplat::WideString(lpModuleName));
  // On failure ModuleByName has already set the last error.
  return *phModule != nullptr;
}

HMODULE LoadLibraryW(LPCWSTR lpLibFileName) {
  WINPLAT_FAULT_POINT("LoadLibraryW", nullptr);
  return winplat::LoadLibraryImpl(winplat::WideString(lpLibFileName), 0);
}

HMODULE LoadLibraryA(LPCSTR lpLibFileName) {
  WINPLAT_FAULT_POINT("LoadLibraryA", nullptr);
  return winplat::LoadLibraryImpl(winplat::FromAnsi(lpLibFileName), 0);
}

// LOAD_LIBRARY_AS_DATAFILE is the only flag that has an effect; the file handle is ignored.
HMODULE LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE, DWORD dwFlags) {
  WINPLAT_FAULT_POINT("LoadLibraryExW", nullptr);
  return winplat::LoadLibraryImpl(winplat::WideString(lpLibFileName), dwFlags);
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  WINPLAT_FAULT_POINT("GetProcAddress", nullptr);
  // Built-in libraries have no linker handle, so their exports come from their own lookup, ahead
  // of the ordinal check.
  if (const winplat::SystemModule* system = winplat::SystemModuleOfHandle(hModule))
    return winplat::FindSystemExport(system, lpProcName);
  if (reinterpret_cast<uintptr_t>(lpProcName) < 0x10000) {  // exports by ordinal do not exist here
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  // `close` tells a handle opened in this call from the table's own, which has to stay open for
  // the library's lifetime.
  void* handle = nullptr;
  bool close = false;
  {
    auto& table = winplat::Libraries();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (auto it = table.libraries.find(reinterpret_cast<uintptr_t>(hModule));
        it != table.libraries.end())
      handle = it->second.handle;
  }
  if (!handle) {
    auto module = winplat::FindModule(hModule);
    if (!module) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    // dlopen(nullptr) gives the program's own symbol scope. For other modules RTLD_NOLOAD yields a
    // handle only if the file is already loaded, so asking for a symbol never loads a library.
    // Either handle adds a reference that is given back below.
    handle = hModule == nullptr || hModule == winplat::ProgramModule()
                 ? ::dlopen(nullptr, RTLD_NOW)
                 : ::dlopen(module->host_path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    close = handle != nullptr;
  }
  void* symbol = handle ? ::dlsym(handle, lpProcName) : nullptr;
  if (close) ::dlclose(handle);
  if (!symbol) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE hLibModule) {
  WINPLAT_FAULT_POINT("FreeLibrary", FALSE);
  // The program and the built-in libraries are not counted, so freeing them succeeds without
  // effect.
  if (hLibModule == winplat::ProgramModule() || winplat::SystemModuleOfHandle(hLibModule))
    return TRUE;
  void* handle = nullptr;
  {
    auto& table = winplat::Libraries();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.libraries.find(reinterpret_cast<uintptr_t>(hLibModule));
    if (it == table.libraries.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // Only the last release goes further. The entry leaves the table under the lock, while the
    // entry point and dlclose run after it is released, so the entry point may itself call
    // functions that take the lock.
    if (--it->second.references > 0) return TRUE;
    handle = it->second.handle;
    table.libraries.erase(it);
  }
  // Data-file modules have no handle and are finished once their entry is gone.
  if (handle) {
    if (auto entry = winplat::EntryPointOf(handle, reinterpret_cast<uintptr_t>(hLibModule)))
      entry(hLibModule, DLL_PROCESS_DETACH, nullptr);
    ::dlclose(handle);
  }
  return TRUE;
}
