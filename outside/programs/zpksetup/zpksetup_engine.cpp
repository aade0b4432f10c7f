// The setup engine's plug-in runner.
#include "zpksetup_engine.h"

#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "component_plugin.h"
#include "engine_log.h"

namespace zpksetup {

namespace {

const char kSource[] = "zpksetup.cpp";
const WCHAR kVerboseName[] = u"zpksetupv.log";

// Item 0 of the split command line is the program itself and is left out, so the text passed in
// must begin with it. A command line that cannot be split gives no arguments.
std::vector<std::u16string> Arguments(const std::u16string& command_line) {
  std::vector<std::u16string> arguments;
  int count = 0;
  LPWSTR* list = CommandLineToArgvW(command_line.c_str(), &count);
  if (list == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(list[i]);
  // The list and its strings are one block owned by the caller; the strings were copied above, so
  // it can go.
  LocalFree(list);
  return arguments;
}

bool EndsWithNoCase(const std::u16string& text, const std::u16string& end) {
  // The length test must come first, or the pointer would start before the text.
  return text.size() >= end.size() &&
         _wcsicmp(text.c_str() + text.size() - end.size(), end.c_str()) == 0;
}

// Whether the text holds the switch anywhere, in any case.
bool Contains(const std::u16string& text, const std::u16string& part) {
  // Adding on the left avoids an unsigned subtraction that would wrap when the part is longer than
  // the text. In "setup.exe /VERBOSE_LOG" the switch is found at i = 10; a longer word that begins
  // with the switch matches too.
  for (size_t i = 0; i + part.size() <= text.size(); ++i)
    if (_wcsnicmp(text.c_str() + i, part.c_str(), part.size()) == 0) return true;
  return false;
}

// A plug-in name from the package must name a file of the extraction folder itself.
bool IsBareFileName(const std::u16string& name) {
  // The colon rules out drive-relative names such as "C:x.dll"; "." and ".." hold no separator and
  // need their own tests.
  return !name.empty() && name.find_first_of(u"\\/:") == std::u16string::npos && name != u".." &&
         name != u".";
}

// The entry points of one loaded plug-in. They are valid only until its library is freed.
struct Plugin {
  ComponentGetCurrentVersionFn get_current_version = nullptr;
  ComponentGetInterfaceVersionFn get_interface_version = nullptr;
  ComponentGetPropertyFn get_property = nullptr;
  ComponentGetVersionStatusFn get_version_status = nullptr;
  ComponentInstallFn install = nullptr;
  ComponentIsInstalledFn is_installed = nullptr;
  ComponentIsOSSupportedFn is_os_supported = nullptr;
};

// The cast checks nothing: the field's function type must match the signature of the export with
// that name.
template <class F>
bool Resolve(HMODULE module, const char* name, F* out) {
  *out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return *out != nullptr;
}

// Stops at the first missing export and leaves the later fields null, so the plug-in may be driven
// only when this returns true.
bool ResolveAll(HMODULE module, Plugin* p) {
  return Resolve(module, COMPONENT_EXPORT_GET_CURRENT_VERSION, &p->get_current_version) &&
         Resolve(module, COMPONENT_EXPORT_GET_INTERFACE_VERSION, &p->get_interface_version) &&
         Resolve(module, COMPONENT_EXPORT_GET_PROPERTY, &p->get_property) &&
         Resolve(module, COMPONENT_EXPORT_GET_VERSION_STATUS, &p->get_version_status) &&
         Resolve(module, COMPONENT_EXPORT_INSTALL, &p->install) &&
         Resolve(module, COMPONENT_EXPORT_IS_INSTALLED, &p->is_installed) &&
         Resolve(module, COMPONENT_EXPORT_IS_OS_SUPPORTED, &p->is_os_supported);
}

// The engine's decision after the install status: -1 to install, else the completion code.
int CodeForStatus(int status) {
  // Unknown status values fall to the default and lead to an installation. The -1 cannot be
  // mistaken for a completion code, since those run from 0 to 3.
  switch (status) {
    case COMPONENT_STATUS_INSTALLED_SAME:
    case COMPONENT_STATUS_INSTALLED_NEWER:
    case COMPONENT_STATUS_NO_HARDWARE_INSTALLED:
    case COMPONENT_STATUS_NOT_APPLICABLE:
      return 3;
    case COMPONENT_STATUS_CANNOT_INSTALL:
      return 0;
    default:
      return -1;
  }
}

int Drive(const Plugin& p, CCmpLog* log, const std::u16string& language) {
  const WCHAR* lang = language.c_str();
  // Starts at 0 so that a plug-in that sets no version is compared with a defined value.
  int version = 0;
  p.get_interface_version(&version);
  log->Write(kToVerboseTagged, kInformation, kSource, __LINE__,
             u"Plug-in interface version %d\r\n", version);
  if (version != COMPONENT_INTERFACE_VERSION) {
    log->Write(kToBoth, kError, kSource, __LINE__,
               u"Plug-in interface version %d is not %d.\r\n", version,
               COMPONENT_INTERFACE_VERSION);
    return 0;
  }
  // Hands over the log object itself, not a copy, and only once the interface version matches,
  // since the plug-in relies on the same class layout. RunPlugin keeps the log alive until the
  // library is freed.
  p.get_property(COMPONENT_PROPERTY_ENGINE_LOG, log, 0, nullptr);
  int supported = p.is_os_supported();
  log->Write(kToVerboseTagged, kInformation, kSource, __LINE__, u"IsOSSupported: %d\r\n",
             supported);
  if (!supported) {
    log->Write(kToBoth, kInformation, kSource, __LINE__,
               u"The component does not support this operating system.\r\n");
    return 3;
  }
  // Not initialized, so it is read only after a call that reports success. The sizes passed for
  // texts are in characters, while the status record below is measured in bytes.
  WCHAR text[256];
  if (p.get_property(COMPONENT_PROPERTY_NAME, text, 256, const_cast<WCHAR*>(lang)))
    log->Write(kToBoth, kInformation, kSource, __LINE__, u"Component: %s\r\n", text);
  WCHAR description[1024];
  p.get_property(COMPONENT_PROPERTY_DESCRIPTION, description, 1024, const_cast<WCHAR*>(lang));
  if (p.get_property(COMPONENT_PROPERTY_CURRENT_VERSION, text, 256, nullptr))
    log->Write(kToVerboseTagged, kInformation, kSource, __LINE__, u"Installed version: %s\r\n",
               text);
  if (p.get_property(COMPONENT_PROPERTY_PACKAGE_VERSION, text, 256, nullptr))
    log->Write(kToVerboseTagged, kInformation, kSource, __LINE__, u"Package version: %s\r\n",
               text);
  ComponentStatusRecord status = {};
  int have_status = p.get_property(COMPONENT_PROPERTY_STATUS, &status,
                                   static_cast<int>(sizeof(status)), const_cast<WCHAR*>(lang));
  int32_t flag = 0;
  for (int id : {COMPONENT_PROPERTY_SILENT, COMPONENT_PROPERTY_SILENT_7, COMPONENT_PROPERTY_FLAG_8})
    p.get_property(id, &flag, static_cast<int>(sizeof(flag)), nullptr);
  int installed = p.is_installed();
  int version_status = p.get_version_status();
  WCHAR current[256] = {0};
  p.get_current_version(current, 256);
  log->Write(kToVerboseTagged, kInformation, kSource, __LINE__,
             u"Status %d, installed %d, version status %d\r\n", have_status ? status.status : 0,
             installed, version_status);
  // A plug-in that reports no status goes straight on to Install.
  if (have_status) {
    int code = CodeForStatus(status.status);
    // For COMPONENT_STATUS_INSTALLED_SAME the code is 3: the plug-in's message, if there is one,
    // is logged and Install is not called.
    if (code >= 0) {
      if (status.message[0] != 0)
        log->Write(kToBoth, kInformation, kSource, __LINE__, u"%s\r\n", status.message);
      return code;
    }
  }
  // Zeroed so that the test after Install sees an empty text when the plug-in writes none.
  WCHAR message[1024] = {0};
  int result = p.install(0, nullptr, message, 0, lang);
  if (message[0] != 0) log->Write(kToBoth, kInformation, kSource, __LINE__, u"%s\r\n", message);
  log->Write(kToBoth, kInformation, kSource, __LINE__, u"Install returned %d\r\n", result);
  // Results outside 0 to 2 become 0: 2 stays 2, but 3 or -1 gives 0. This keeps 3 for the cases
  // decided before Install.
  return result >= 0 && result <= 2 ? result : 0;
}

}  // namespace

std::u16string PluginNameFromCommandLine(const std::u16string& command_line) {
  // The first match wins. An argument starting with a slash is a switch, even if it ends in
  // ".dll".
  for (const auto& argument : Arguments(command_line))
    if (argument[0] != u'/' && EndsWithNoCase(argument, u".dll")) return argument;
  return u"";
}

int RunPlugin(const std::u16string& plugin_name, const std::u16string& command_line) {
  // "/lang:de" gives "de". A bare "/lang:" has just 6 characters and changes nothing, and the last
  // of several such switches wins.
  std::u16string language = u"en";
  for (const auto& argument : Arguments(command_line))
    if (argument.size() > 6 && _wcsnicmp(argument.c_str(), u"/lang:", 6) == 0)
      language = argument.substr(6);

  CCmpLog* log = new CCmpLog(kVerboseName);
  // Must come before Open, which opens the verbose file only when the flag is set.
  if (Contains(command_line, u"/verbose_log")) log->SetVerbose(1);
  // A failure here does not stop the run: entries for a file that is not open are skipped and the
  // plug-in is still driven.
  log->Open();
  log->WriteSessionStart();

  // Stays 0 on each path that does not reach Drive: a rejected name, a failed load or a missing
  // export.
  int code = 0;
  HMODULE module = nullptr;
  if (!IsBareFileName(plugin_name)) {
    log->Write(kToBoth, kError, kSource, __LINE__,
               u"Plug-in name %s does not name a file of the package folder.\r\n",
               plugin_name.c_str());
  } else {
    WCHAR folder[MAX_PATH];
    DWORD n = GetCurrentDirectoryW(MAX_PATH, folder);
    // With a buffer that is too small, GetCurrentDirectoryW returns the size it needs, so a result
    // of MAX_PATH or more means that folder holds no usable path.
    std::u16string path = n > 0 && n < MAX_PATH ? std::u16string(folder) : u".";
    // A root such as "C:\" already ends with a backslash. Giving LoadLibraryW a path instead of
    // the bare name keeps it from searching other folders for the plug-in.
    if (path.back() != u'\\') path += u'\\';
    path += plugin_name;
    module = LoadLibraryW(path.c_str());
    if (module == nullptr)
      log->Write(kToBoth, kError, kSource, __LINE__,
                 u"Cannot load the plug-in %s (error %d).\r\n", path.c_str(),
                 static_cast<int>(GetLastError()));
  }
  if (module != nullptr) {
    Plugin plugin;
    if (ResolveAll(module, &plugin))
      code = Drive(plugin, log, language);
    else
      log->Write(kToBoth, kError, kSource, __LINE__,
                 u"The plug-in %s lacks an export of the component interface.\r\n",
                 plugin_name.c_str());
    // Comes before the end mark and before the log is deleted, because the plug-in holds a pointer
    // to the log and its unload code may still run here.
    FreeLibrary(module);
  }
  log->WriteSessionEnd(code);
  log->Close();
  delete log;
  return code;
}

}  // namespace zpksetup
