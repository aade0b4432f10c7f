// What a user or the system can observe of a deliverable, printed as plain lines, so that two
// runs can be compared line by line: one built against another set of Windows headers and run on
// another Win32 (tools/run-wine-stage), one built over the platform layer and run as a process of
// a simulated server. Test code only; it ships with nothing.
//
//   winprobe reg KEY            the key's values and subkeys, recursively ("absent" and exit 2
//                               when the key does not exist); KEY begins with "HKLM\" or
//                               "HKCU\"
//   winprobe svc NAME           the service's status and configuration ("absent", exit 2)
//   winprobe start NAME         starts it and waits (at most 60 s) until it runs or stops
//   winprobe run NAME           starts it and waits (at most 60 s) until it stops
//   winprobe stop NAME          sends it the stop control and waits until it stops
//   winprobe plugin DLL         loads a component plug-in and prints what its queries answer
//   winprobe coinstaller DLL    the channel co-installer's removal of a stopped channel service
//
// Exit code 0 when the query worked, 2 when its object is absent, 1 on any other failure.
#include <windows.h>
#include <setupapi.h>
#include <winsvc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "component_plugin.h"
#include "wide_literal.h"

namespace {

std::string Utf8(const WCHAR* text, int length = -1) {
  if (length == 0) return "";
  int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return "?";
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
  if (length < 0 && !out.empty()) out.pop_back();  // the terminator
  return out;
}

// Control characters shown as escapes, so that every value stays on its line.
std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else
      out += static_cast<char>(c);
  }
  return out;
}

// A string value's text: up to its first terminator (or its end when it has none).
std::string StringData(const BYTE* data, DWORD size) {
  std::vector<WCHAR> text(size / 2 + 1, 0);
  std::memcpy(text.data(), data, size / 2 * 2);
  return Printable(Utf8(text.data()));
}

std::string MultiStringData(const BYTE* data, DWORD size) {
  std::vector<WCHAR> text(size / 2 + 2, 0);
  std::memcpy(text.data(), data, size / 2 * 2);
  std::string out;
  for (const WCHAR* p = text.data(); *p != 0; p += std::char_traits<WCHAR>::length(p) + 1) {
    out += '[';
    out += Printable(Utf8(p));
    out += ']';
  }
  return out;
}

void PrintValue(const std::string& name, DWORD type, const BYTE* data, DWORD size) {
  std::printf("  \"%s\" ", Printable(name).c_str());
  switch (type) {
    case REG_SZ:
      std::printf("sz \"%s\" (%lu bytes)\n", StringData(data, size).c_str(),
                  static_cast<unsigned long>(size));
      return;
    case REG_EXPAND_SZ:
      std::printf("expand_sz \"%s\" (%lu bytes)\n", StringData(data, size).c_str(),
                  static_cast<unsigned long>(size));
      return;
    case REG_MULTI_SZ:
      std::printf("multi_sz %s (%lu bytes)\n", MultiStringData(data, size).c_str(),
                  static_cast<unsigned long>(size));
      return;
    case REG_DWORD:
      if (size == 4) {
        DWORD v;
        std::memcpy(&v, data, 4);
        std::printf("dword %lu\n", static_cast<unsigned long>(v));
        return;
      }
      break;
    default:
      break;
  }
  std::printf("type %lu hex", static_cast<unsigned long>(type));
  for (DWORD i = 0; i < size; ++i) std::printf(" %02x", data[i]);
  std::printf("\n");
}

void PrintKey(HKEY key, const std::string& path) {
  std::printf("[%s]\n", path.c_str());
  // Values by name: the order of enumeration is not one that Windows promises.
  struct Value {
    std::string name;
    DWORD type;
    std::vector<BYTE> data;
  };
  std::vector<Value> values;
  for (DWORD i = 0;; ++i) {
    WCHAR name[16384];
    DWORD name_size = 16384;
    DWORD type = 0;
    std::vector<BYTE> data(65536);
    DWORD size = static_cast<DWORD>(data.size());
    LONG r = RegEnumValueW(key, i, name, &name_size, nullptr, &type, data.data(), &size);
    if (r != ERROR_SUCCESS) break;
    data.resize(size);
    values.push_back({Utf8(name, static_cast<int>(name_size)), type, std::move(data)});
  }
  std::sort(values.begin(), values.end(), [](const Value& a, const Value& b) {
    return _stricmp(a.name.c_str(), b.name.c_str()) < 0;
  });
  for (const Value& v : values)
    PrintValue(v.name, v.type, v.data.data(), static_cast<DWORD>(v.data.size()));
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    DWORD name_size = 256;
    if (RegEnumKeyExW(key, i, name, &name_size, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    HKEY sub;
    if (RegOpenKeyExW(key, name, 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
    PrintKey(sub, path + "\\" + Utf8(name, static_cast<int>(name_size)));
    RegCloseKey(sub);
  }
}

int Reg(const WCHAR* full) {
  HKEY root;
  const WCHAR* rest;
  if (_wcsnicmp(full, WSTR("HKLM\\"), 5) == 0) {
    root = HKEY_LOCAL_MACHINE;
    rest = full + 5;
  } else if (_wcsnicmp(full, WSTR("HKCU\\"), 5) == 0) {
    root = HKEY_CURRENT_USER;
    rest = full + 5;
  } else {
    std::fprintf(stderr, "winprobe: %s: the key must start with HKLM\\ or HKCU\\\n",
                 Utf8(full).c_str());
    return 1;
  }
  HKEY key;
  LONG r = RegOpenKeyExW(root, rest, 0, KEY_READ, &key);
  if (r == ERROR_FILE_NOT_FOUND) {
    std::printf("absent\n");
    return 2;
  }
  if (r != ERROR_SUCCESS) {
    std::printf("error %ld\n", static_cast<long>(r));
    return 1;
  }
  PrintKey(key, Utf8(full));
  RegCloseKey(key);
  return 0;
}

void PrintStatus(SC_HANDLE service) {
  SERVICE_STATUS s = {};
  if (!QueryServiceStatus(service, &s)) {
    std::printf("status error %lu\n", static_cast<unsigned long>(GetLastError()));
    return;
  }
  std::printf("state %lu, exit code %lu, service-specific code %lu, controls 0x%lx\n",
              static_cast<unsigned long>(s.dwCurrentState),
              static_cast<unsigned long>(s.dwWin32ExitCode),
              static_cast<unsigned long>(s.dwServiceSpecificExitCode),
              static_cast<unsigned long>(s.dwControlsAccepted));
}

// Opens the service for the query or control; prints "absent" when there is none.
SC_HANDLE OpenNamed(SC_HANDLE manager, const WCHAR* name, DWORD access, int* code) {
  SC_HANDLE service = OpenServiceW(manager, name, access);
  if (service != nullptr) return service;
  DWORD error = GetLastError();
  if (error == ERROR_SERVICE_DOES_NOT_EXIST) {
    std::printf("absent\n");
    *code = 2;
  } else {
    std::printf("open error %lu\n", static_cast<unsigned long>(error));
    *code = 1;
  }
  return nullptr;
}

int Svc(SC_HANDLE manager, const WCHAR* name) {
  int code = 0;
  SC_HANDLE service = OpenNamed(manager, name, SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG, &code);
  if (service == nullptr) return code;
  PrintStatus(service);
  std::vector<BYTE> buffer(8192);
  DWORD needed = 0;
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (QueryServiceConfigW(service, config, static_cast<DWORD>(buffer.size()), &needed)) {
    auto text = [](const WCHAR* t) { return t == nullptr ? std::string("(null)") : Utf8(t); };
    std::printf("type %lu, start %lu, error control %lu\n",
                static_cast<unsigned long>(config->dwServiceType),
                static_cast<unsigned long>(config->dwStartType),
                static_cast<unsigned long>(config->dwErrorControl));
    std::printf("image \"%s\"\n", text(config->lpBinaryPathName).c_str());
    std::printf("group \"%s\", tag %lu, dependencies \"%s\"\n",
                text(config->lpLoadOrderGroup).c_str(), static_cast<unsigned long>(config->dwTagId),
                text(config->lpDependencies).c_str());
    std::printf("account \"%s\"\n", text(config->lpServiceStartName).c_str());
    std::printf("display name \"%s\"\n", text(config->lpDisplayName).c_str());
  } else {
    std::printf("config error %lu\n", static_cast<unsigned long>(GetLastError()));
  }
  if (QueryServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, buffer.data(),
                           static_cast<DWORD>(buffer.size()), &needed)) {
    auto* d = reinterpret_cast<SERVICE_DESCRIPTIONW*>(buffer.data());
    std::printf("description \"%s\"\n",
                d->lpDescription == nullptr ? "(null)" : Utf8(d->lpDescription).c_str());
  } else {
    std::printf("description error %lu\n", static_cast<unsigned long>(GetLastError()));
  }
  CloseServiceHandle(service);
  return 0;
}

// Waits in steps of 100 ms (at most 60 s) until the service leaves its pending states, or, with
// `until_stopped`, until it has stopped.
void WaitSettled(SC_HANDLE service, bool until_stopped) {
  for (int i = 0; i < 600; ++i) {
    SERVICE_STATUS s = {};
    if (!QueryServiceStatus(service, &s)) return;
    if (s.dwCurrentState == SERVICE_STOPPED) return;
    if (s.dwCurrentState == SERVICE_RUNNING && !until_stopped) return;
    Sleep(100);
  }
}

int Control(SC_HANDLE manager, const WCHAR* name, bool start, bool until_stopped) {
  int code = 0;
  SC_HANDLE service =
      OpenNamed(manager, name, SERVICE_START | SERVICE_STOP | SERVICE_QUERY_STATUS, &code);
  if (service == nullptr) return code;
  if (start) {
    BOOL ok = StartServiceW(service, 0, nullptr);
    std::printf("start %s\n", ok ? "ok" : ("error " + std::to_string(GetLastError())).c_str());
  } else {
    SERVICE_STATUS s = {};
    BOOL ok = ControlService(service, SERVICE_CONTROL_STOP, &s);
    std::printf("stop %s\n", ok ? "ok" : ("error " + std::to_string(GetLastError())).c_str());
  }
  WaitSettled(service, until_stopped);
  PrintStatus(service);
  CloseServiceHandle(service);
  return 0;
}

int Service(const WCHAR* command, const WCHAR* name) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) {
    std::printf("manager error %lu\n", static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  int code = 1;
  if (_wcsicmp(command, WSTR("svc")) == 0)
    code = Svc(manager, name);
  else if (_wcsicmp(command, WSTR("run")) == 0)
    code = Control(manager, name, true, true);
  else
    code = Control(manager, name, _wcsicmp(command, WSTR("start")) == 0, false);
  CloseServiceHandle(manager);
  return code;
}

template <class F>
F Export(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The plug-in's queries, as the setup engine makes them before it installs (no install, and no
// engine log: property 9 hands over an object of the engine's own build).
int Plugin(const WCHAR* path) {
  HMODULE module = LoadLibraryW(path);
  if (module == nullptr) {
    std::printf("load error %lu\n", static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  auto interface_version =
      Export<ComponentGetInterfaceVersionFn>(module, COMPONENT_EXPORT_GET_INTERFACE_VERSION);
  auto current_version =
      Export<ComponentGetCurrentVersionFn>(module, COMPONENT_EXPORT_GET_CURRENT_VERSION);
  auto os_supported = Export<ComponentIsOSSupportedFn>(module, COMPONENT_EXPORT_IS_OS_SUPPORTED);
  auto property = Export<ComponentGetPropertyFn>(module, COMPONENT_EXPORT_GET_PROPERTY);
  auto installed = Export<ComponentIsInstalledFn>(module, COMPONENT_EXPORT_IS_INSTALLED);
  auto version_status =
      Export<ComponentGetVersionStatusFn>(module, COMPONENT_EXPORT_GET_VERSION_STATUS);
  if (!interface_version || !current_version || !os_supported || !property || !installed ||
      !version_status) {
    std::printf("missing export\n");
    FreeLibrary(module);
    return 1;
  }
  int version = 0;
  int r = interface_version(&version);
  std::printf("GetInterfaceVersion %d: %d\n", r, version);
  std::printf("IsOSSupported %d\n", os_supported());
  WCHAR language[] = WSTR("en");
  WCHAR text[1024];
  for (int id : {COMPONENT_PROPERTY_NAME, COMPONENT_PROPERTY_DESCRIPTION,
                 COMPONENT_PROPERTY_CURRENT_VERSION, COMPONENT_PROPERTY_PACKAGE_VERSION}) {
    text[0] = 0;
    r = property(id, text, 1024, language);
    std::printf("GetProperty %d: %d \"%s\"\n", id, r, r ? Printable(Utf8(text)).c_str() : "");
  }
  ComponentStatusRecord status = {};
  r = property(COMPONENT_PROPERTY_STATUS, &status, static_cast<int>(sizeof(status)), language);
  std::printf("GetProperty 5: %d status %d \"%s\"\n", r, static_cast<int>(status.status),
              Printable(Utf8(status.message)).c_str());
  for (int id :
       {COMPONENT_PROPERTY_SILENT, COMPONENT_PROPERTY_SILENT_7, COMPONENT_PROPERTY_FLAG_8}) {
    int32_t flag = -1;
    r = property(id, &flag, static_cast<int>(sizeof(flag)), nullptr);
    std::printf("GetProperty %d: %d %d\n", id, r, static_cast<int>(flag));
  }
  std::printf("IsInstalled %d\n", installed());
  std::printf("GetVersionStatus %d\n", version_status());
  text[0] = 0;
  r = current_version(text, 256);
  std::printf("GetCurrentVersion %d \"%s\"\n", r, Printable(Utf8(text)).c_str());
  FreeLibrary(module);
  return 0;
}

// The channel interface driver's co-installer at the device's removal, called as the device
// installer calls it (pre-processing, then the post-processing it asks for), and at the end of a
// new-device installation, on a stopped channel service and its driver file.
int CoInstallerRemove(const WCHAR* path) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) {
    std::printf("manager error %lu\n", static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  SC_HANDLE service = CreateServiceW(
      manager, WSTR("wnxekon3chif"), WSTR("wnxekon3chif"), SERVICE_ALL_ACCESS,
      SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
      WSTR("system32\\drivers\\wnxekon3chif.sys"), nullptr, nullptr, nullptr, nullptr, nullptr);
  std::printf("service %s\n",
              service ? "created" : ("error " + std::to_string(GetLastError())).c_str());
  if (service) CloseServiceHandle(service);
  WCHAR file[MAX_PATH];
  ExpandEnvironmentStringsW(WSTR("%SystemRoot%\\system32\\drivers\\wnxekon3chif.sys"), file,
                            MAX_PATH);
  HANDLE h =
      CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(h, "driver", 6, &written, nullptr);
    CloseHandle(h);
  }
  std::printf("driver file %s\n", h != INVALID_HANDLE_VALUE ? "written" : "not written");

  HMODULE module = LoadLibraryW(path);
  auto entry = module ? Export<DWORD(WINAPI*)(DI_FUNCTION, HDEVINFO, PSP_DEVINFO_DATA,
                                              PCOINSTALLER_CONTEXT_DATA)>(module, "CoInstaller")
                      : nullptr;
  if (entry == nullptr) {
    std::printf("load error %lu\n", static_cast<unsigned long>(GetLastError()));
    CloseServiceHandle(manager);
    return 1;
  }
  HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
  COINSTALLER_CONTEXT_DATA context = {};
  std::printf("remove, pre-processing 0x%08lx\n",
              static_cast<unsigned long>(entry(DIF_REMOVE, set, nullptr, &context)));
  context.PostProcessing = TRUE;
  std::printf("remove, post-processing 0x%08lx\n",
              static_cast<unsigned long>(entry(DIF_REMOVE, set, nullptr, &context)));
  COINSTALLER_CONTEXT_DATA finish = {};
  std::printf(
      "finish install 0x%08lx\n",
      static_cast<unsigned long>(entry(DIF_NEWDEVICEWIZARD_FINISHINSTALL, set, nullptr, &finish)));
  if (set != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set);
  FreeLibrary(module);
  service = OpenServiceW(manager, WSTR("wnxekon3chif"), SERVICE_QUERY_STATUS);
  std::printf("service %s\n", service ? "present" : "absent");
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  std::printf("driver file %s\n",
              GetFileAttributesW(file) == INVALID_FILE_ATTRIBUTES ? "absent" : "present");
  return 0;
}

}  // namespace

int wmain(int argc, WCHAR** argv) {
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: winprobe reg KEY | svc NAME | start NAME | run NAME | stop NAME | "
                 "plugin DLL | coinstaller DLL\n");
    return 1;
  }
  int code = 1;
  if (_wcsicmp(argv[1], WSTR("reg")) == 0)
    code = Reg(argv[2]);
  else if (_wcsicmp(argv[1], WSTR("plugin")) == 0)
    code = Plugin(argv[2]);
  else if (_wcsicmp(argv[1], WSTR("coinstaller")) == 0)
    code = CoInstallerRemove(argv[2]);
  else if (_wcsicmp(argv[1], WSTR("svc")) == 0 || _wcsicmp(argv[1], WSTR("start")) == 0 ||
           _wcsicmp(argv[1], WSTR("run")) == 0 || _wcsicmp(argv[1], WSTR("stop")) == 0)
    code = Service(argv[1], argv[2]);
  else
    std::fprintf(stderr, "winprobe: unknown query %s\n", Utf8(argv[1]).c_str());
  std::fflush(stdout);
  return code;
}
