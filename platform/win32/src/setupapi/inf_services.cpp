// SetupInstallServicesFromInfSectionW: the AddService and DelService lines of an INF section,
// carried out through the machine's service control manager.
#include "core/platform_internal.h"
#include "setupapi.h"
#include "setupapi/inf_file.h"
#include "winplat/strings.h"
#include "winsvc.h"

namespace winplat {

namespace {

// Relative to HKEY_LOCAL_MACHINE. The closing separator lets a service name, or the EventLog part,
// be appended directly.
const char16_t kServicesSubkey[] = u"System\\CurrentControlSet\\Services\\";

// A missing field reads as empty text, so callers can ask for optional fields without checking the
// count. Directory IDs are replaced on each read.
std::u16string FieldAt(const InfLine& line, size_t index) {
  return index < line.fields.size() ? SubstituteDirIds(line.fields[index], u"") : u"";
}

bool NumberField(const InfLine& line, size_t index, uint32_t* value) {
  return ParseInfNumber(FieldAt(line, index), value);
}

// The install section's value of a key (first line with it), or null.
const InfLine* KeyLine(const InfSection& section, const char16_t* key) {
  for (const InfLine& line : section.lines)
    if (line.has_key && EqualsNoCase(line.key, key)) return &line;
  return nullptr;
}

// What an install section describes.
struct ServiceSpec {
  // Filled by ReadSpec and passed on by AddService. Optional texts stay empty when the section
  // lacks their line.
  uint32_t type = 0, start = 0, error_control = 0;
  std::u16string binary, display_name, description, group, start_name;
  std::u16string dependencies;  // double-zero-terminated list
  // Tells a missing Description line from an empty one. AddService also clears it when the flags
  // protect the description of an existing service.
  bool has_description = false;
};

// Requires ServiceType, StartType, ErrorControl and ServiceBinary, and fails if one is missing, a
// number cannot be parsed or the binary is empty. The remaining lines are optional.
DWORD ReadSpec(const InfSection& section, ServiceSpec* spec) {
  const InfLine* type = KeyLine(section, u"ServiceType");
  const InfLine* start = KeyLine(section, u"StartType");
  const InfLine* error = KeyLine(section, u"ErrorControl");
  const InfLine* binary = KeyLine(section, u"ServiceBinary");
  // The null tests must stay first, since the calls after them dereference the lines.
  if (!type || !start || !error || !binary || !NumberField(*type, 0, &spec->type) ||
      !NumberField(*start, 0, &spec->start) || !NumberField(*error, 0, &spec->error_control) ||
      FieldAt(*binary, 0).empty())
    return ERROR_BAD_SERVICE_INSTALLSECT;
  spec->binary = FieldAt(*binary, 0);
  // A driver under the Windows folder is kept relative to it, as the kernel loads it.
  WCHAR windows[MAX_PATH];
  UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
  // GetWindowsDirectoryW returns the needed size instead of the length when the buffer is too
  // small, so a value of MAX_PATH or more must not be used as a length.
  std::u16string prefix = std::u16string(windows, n < MAX_PATH ? n : 0) + u"\\";
  // With Windows in C:\Windows, a driver at C:\Windows\System32\drivers\a.sys becomes
  // \SystemRoot\System32\drivers\a.sys. Services that are not drivers keep the full path.
  if ((spec->type & SERVICE_DRIVER) && spec->binary.size() > prefix.size() &&
      EqualsNoCase(spec->binary.substr(0, prefix.size()), prefix))
    spec->binary = u"\\SystemRoot\\" + spec->binary.substr(prefix.size());
  if (const InfLine* l = KeyLine(section, u"DisplayName")) spec->display_name = FieldAt(*l, 0);
  if (const InfLine* l = KeyLine(section, u"Description")) {
    spec->description = FieldAt(*l, 0);
    spec->has_description = true;
  }
  if (const InfLine* l = KeyLine(section, u"LoadOrderGroup")) spec->group = FieldAt(*l, 0);
  if (const InfLine* l = KeyLine(section, u"StartName")) spec->start_name = FieldAt(*l, 0);
  if (const InfLine* l = KeyLine(section, u"Dependencies")) {
    for (size_t i = 0; i < l->fields.size(); ++i) {
      std::u16string d = TrimBlanks(FieldAt(*l, i));
      // An empty entry would put two terminators in a row and end the list early. The fields
      // "RpcSs", "" and "Tcpip" give RpcSs, a zero, Tcpip, a zero, and then the closing zero added
      // after the loop.
      if (d.empty()) continue;
      spec->dependencies += d;
      spec->dependencies += u'\0';
    }
  }
  // Without dependencies the string stays empty, which AddService relies on to tell "none" from a
  // list.
  if (!spec->dependencies.empty()) spec->dependencies += u'\0';
  return ERROR_SUCCESS;
}

// Turns an empty optional text into the null that the service functions take for "not given". The
// pointer belongs to the string, which must outlive the call.
const WCHAR* OrNull(const std::u16string& text) {
  return text.empty() ? nullptr : text.c_str();
}

// Runs an event-log install section on the source key of the service's log.
DWORD InstallEventLog(const InfFile& inf, const InfLine& line, const std::u16string& name,
                      bool remove_first) {
  // The log defaults to System and the source to the service name, so a service "foo" with both
  // fields blank uses EventLog\System\foo.
  std::u16string log = TrimBlanks(FieldAt(line, 4));
  std::u16string source = TrimBlanks(FieldAt(line, 5));
  std::u16string path = std::u16string(kServicesSubkey) + u"EventLog\\" +
                        (log.empty() ? u"System" : log) + u"\\" + (source.empty() ? name : source);
  // Runs before the key is created, so that the directives start from an empty one. The result is
  // not checked, as there may be no earlier entry.
  if (remove_first) RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
  int index = inf.FindSection(TrimBlanks(FieldAt(line, 3)));
  if (index < 0) return ERROR_SECTION_NOT_FOUND;
  HKEY key = nullptr;
  if (LSTATUS rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                   KEY_READ | KEY_WRITE, nullptr, &key, nullptr))
    return static_cast<DWORD>(rc);
  DWORD rc = RunRegistryDirectives(inf, inf.sections[static_cast<size_t>(index)], key);
  RegCloseKey(key);
  return rc;
}

// The line's fields are the service name, flags, install section, event-log section, log and
// source, in that order. The whole section is read before the service manager is called, so a bad
// section creates no service. The service is then created or updated, and the registry lines and
// event log follow.
DWORD AddService(SC_HANDLE manager, const InfFile& inf, const InfLine& line) {
  const std::u16string name = TrimBlanks(FieldAt(line, 0));
  uint32_t flags = 0;
  if (name.empty()) return ERROR_INVALID_DATA;
  // A blank flags field means 0, but text that is not a number fails the line.
  if (!TrimBlanks(FieldAt(line, 1)).empty() && !NumberField(line, 1, &flags))
    return ERROR_INVALID_DATA;
  int index = inf.FindSection(TrimBlanks(FieldAt(line, 2)));
  if (index < 0) return ERROR_SECTION_NOT_FOUND;
  const InfSection& section = inf.sections[static_cast<size_t>(index)];
  ServiceSpec spec;
  if (DWORD rc = ReadSpec(section, &spec)) return rc;

  SC_HANDLE service = CreateServiceW(manager, name.c_str(), OrNull(spec.display_name),
                                     SERVICE_ALL_ACCESS, spec.type, spec.start, spec.error_control,
                                     spec.binary.c_str(), OrNull(spec.group), nullptr,
                                     OrNull(spec.dependencies), OrNull(spec.start_name), nullptr);
  if (!service) {
    DWORD error = GetLastError();
    // Just this error leads to the update below; other failures end the line.
    if (error != ERROR_SERVICE_EXISTS) return error;
    // An existing service takes the section's configuration, but what the flags keep.
    service = OpenServiceW(manager, name.c_str(), SERVICE_ALL_ACCESS);
    if (!service) return GetLastError();
    // SERVICE_NO_CHANGE leaves a numeric setting as installed. With SPSVCINST_NOCLOBBER_STARTTYPE
    // set and a StartType of 3 in the section, the service keeps its present start type.
    auto keep = [&](uint32_t bit, DWORD value) {
      return (flags & bit) ? SERVICE_NO_CHANGE : value;
    };
    // For the text arguments null means "leave unchanged" and empty text means "clear". A section
    // without a group or dependencies therefore clears them unless the flags protect them, while a
    // missing StartName or DisplayName leaves the present value. The type and binary are replaced
    // whatever the flags say.
    if (!ChangeServiceConfigW(
            service, spec.type, keep(SPSVCINST_NOCLOBBER_STARTTYPE, spec.start),
            keep(SPSVCINST_NOCLOBBER_ERRORCONTROL, spec.error_control), spec.binary.c_str(),
            (flags & SPSVCINST_NOCLOBBER_LOADORDERGROUP) ? nullptr : spec.group.c_str(), nullptr,
            (flags & SPSVCINST_NOCLOBBER_DEPENDENCIES)
                ? nullptr
                : (spec.dependencies.empty() ? u"\0" : spec.dependencies.c_str()),
            OrNull(spec.start_name), nullptr,
            (flags & SPSVCINST_NOCLOBBER_DISPLAYNAME) ? nullptr : OrNull(spec.display_name))) {
      DWORD error = GetLastError();
      CloseServiceHandle(service);
      return error;
    }
    // Applies to an existing service only; a newly created one gets its description even with this
    // flag.
    if (flags & SPSVCINST_NOCLOBBER_DESCRIPTION) spec.has_description = false;
  }
  if (spec.has_description) {
    SERVICE_DESCRIPTIONW description{const_cast<LPWSTR>(spec.description.c_str())};
    ChangeServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, &description);
  }
  CloseServiceHandle(service);

  // The install section's registry lines act on the service's key.
  HKEY key = nullptr;
  std::u16string path = std::u16string(kServicesSubkey) + name;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WRITE, &key) ==
      ERROR_SUCCESS) {
    // This is the same section that supplied the service's configuration. An error here ends the
    // line before the event-log step.
    DWORD rc = RunRegistryDirectives(inf, section, key);
    RegCloseKey(key);
    if (rc) return rc;
  }
  if (!TrimBlanks(FieldAt(line, 3)).empty())
    return InstallEventLog(inf, line, name, (flags & SPSVCINST_DELETEEVENTLOGENTRY) != 0);
  return ERROR_SUCCESS;
}

// Removes the service and, if the flags ask for it, its event-log source. A service that does not
// exist counts as removed, so the same section can be run twice. Here the log and source are
// fields 2 and 3, not 4 and 5 as in AddService.
DWORD DelService(SC_HANDLE manager, const InfLine& line) {
  const std::u16string name = TrimBlanks(FieldAt(line, 0));
  uint32_t flags = 0;
  if (name.empty()) return ERROR_INVALID_DATA;
  if (!TrimBlanks(FieldAt(line, 1)).empty() && !NumberField(line, 1, &flags))
    return ERROR_INVALID_DATA;
  SC_HANDLE service = OpenServiceW(manager, name.c_str(), SERVICE_ALL_ACCESS);
  if (!service) {
    DWORD error = GetLastError();
    return error == ERROR_SERVICE_DOES_NOT_EXIST ? ERROR_SUCCESS : error;
  }
  if (flags & SPSVCINST_STOPSERVICE) {
    SERVICE_STATUS status;
    // The result is ignored because the service may not be running, and deletion is requested
    // either way.
    ControlService(service, SERVICE_CONTROL_STOP, &status);
  }
  BOOL deleted = DeleteService(service);
  // The error is read before the handle is closed, since closing may replace it.
  DWORD error = deleted ? ERROR_SUCCESS : GetLastError();
  CloseServiceHandle(service);
  // A deletion that is already pending is treated as done, so the event-log entry is still removed
  // below.
  if (error == ERROR_SERVICE_MARKED_FOR_DELETE) error = ERROR_SUCCESS;
  if (!error && (flags & SPSVCINST_DELETEEVENTLOGENTRY)) {
    std::u16string log = TrimBlanks(FieldAt(line, 2));
    std::u16string source = TrimBlanks(FieldAt(line, 3));
    std::u16string path = std::u16string(kServicesSubkey) + u"EventLog\\" +
                          (log.empty() ? u"System" : log) + u"\\" +
                          (source.empty() ? name : source);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
  }
  return error;
}

}  // namespace

}  // namespace winplat

// Runs the section's lines in file order and goes on after a failed one, so one bad service does
// not keep the others from being handled. The SPSVCINST flags come from the lines themselves, not
// from the unnamed last argument.
BOOL SetupInstallServicesFromInfSectionW(HINF InfHandle, PCWSTR SectionName, DWORD) {
  WINPLAT_FAULT_POINT("SetupInstallServicesFromInfSectionW", FALSE);
  auto inf = winplat::LookupInf(InfHandle);
  if (!inf) return FALSE;
  if (!SectionName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int index = inf->FindSection(SectionName);
  if (index < 0) {
    SetLastError(ERROR_SECTION_NOT_FOUND);
    return FALSE;
  }
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) return FALSE;
  DWORD first_error = ERROR_SUCCESS;
  for (const winplat::InfLine& line : inf->sections[static_cast<size_t>(index)].lines) {
    if (!line.has_key) continue;
    DWORD rc = ERROR_SUCCESS;
    if (winplat::EqualsNoCase(line.key, u"AddService"))
      rc = winplat::AddService(manager, *inf, line);
    else if (winplat::EqualsNoCase(line.key, u"DelService"))
      rc = winplat::DelService(manager, line);
    // Keeps the first failure: results of 0, 5 and 2 report 5.
    if (rc && !first_error) first_error = rc;
  }
  CloseServiceHandle(manager);
  // Set after the manager is closed, so that the caller sees this code and not one left by the
  // calls in between. It is ERROR_SUCCESS when no line failed.
  SetLastError(first_error);
  return first_error == ERROR_SUCCESS;
}
