// CInf: opening the INF, its Version values, its section lists and its services.
#include "inf.h"
#include "wide_literal.h"

#include <cwctype>

namespace {

// Opens an INF file and answers questions about its version data, sections and services. The
// constructor resolves the full path, opens the file and at once reads the Version values and
// collects three lists of section names. Names are enumerated through the profile API, while lines
// are looked up through the setup handle, so both depend on the same inf_path_. The getters use
// what was collected, and the service queries fall back to the first collected service section.
const DWORD kVersionValueChars = 4096;
const DWORD kSectionNamesChars = 16384;

// The drive and folder part of a full path, with its trailing "\".
CStr FolderOf(const CStr& path) {
  // The separator is kept: "C:\pkg\net.inf" gives "C:\pkg\", and a name without a separator gives
  // an empty folder.
  size_t slash = path.find_last_of(WSTR("\\/"));
  return slash == CStr::npos ? CStr() : CStr(path.substr(0, slash + 1).c_str());
}

}  // namespace

// Adds a backslash only when neither side supplies one: "C:\a" and "b" give "C:\a\b". An empty
// folder returns the name unchanged.
CStr JoinPath(const CStr& folder, const CStr& name) {
  CStr joined(folder);
  if (!folder.empty() && folder.back() != WSTR('\\') && (name.empty() || name[0] != WSTR('\\')))
    joined += WSTR("\\");
  joined += name;
  return joined;
}

// On failure the object exists but is not open, so callers have to check IsOpen.
CInf::CInf(const WCHAR* inf_name) : virtual_(0), inf_(INVALID_HANDLE_VALUE), reboot_flag_(0) {
  WCHAR full[MAX_PATH] = {};
  DWORD n = inf_name ? GetFullPathNameW(inf_name, MAX_PATH, full, nullptr) : 0;
  if (n == 0 || n >= MAX_PATH) return;
  // The full path matters because Windows looks for bare INF and profile names in its own folders,
  // not in the current one.
  inf_path_ = full;
  source_folder_ = FolderOf(inf_path_);
  inf_ = SetupOpenInfFileW(inf_path_.c_str(), nullptr, INF_STYLE_WIN4, nullptr);
  if (IsOpen()) ReadVersion();
}

CInf::~CInf() {
  if (IsOpen()) SetupCloseInfFile(inf_);
}

// SetupOpenInfFileW reports failure as INVALID_HANDLE_VALUE, not as null, hence the test for both.
int CInf::IsOpen() {
  return inf_ != INVALID_HANDLE_VALUE && inf_ != nullptr ? 1 : 0;
}

int CInf::ReadVersionValue(const WCHAR* key, CStr* value) {
  INFCONTEXT context;
  if (!SetupFindFirstLineW(inf_, WSTR("Version"), key, &context)) return 0;
  WCHAR* buffer = value->GetBuffer(kVersionValueChars);
  // Field numbers start at 1 for values. Clearing the buffer first leaves an empty string if the
  // field cannot be read.
  buffer[0] = 0;
  BOOL ok = SetupGetStringFieldW(&context, 1, buffer, kVersionValueChars, nullptr);
  value->ReleaseBuffer(0);
  return ok ? 1 : 0;
}

int CInf::ReadVersion() {
  if (!IsOpen()) return 0;
  // A missing value stops the reading of the ones after it.
  if (ReadVersionValue(WSTR("Signature"), &signature_) && ReadVersionValue(WSTR("Class"), &class_))
    ReadVersionValue(WSTR("ClassGUID"), &class_guid_);
  // The section lists are collected even when Version values are missing.
  CollectCopyFilesSections();
  CollectServiceSections();
  CollectSoftwareSettingsSections();
  return 1;
}

std::vector<CStr> CInf::ListSections() {
  std::vector<CStr> sections;
  std::vector<WCHAR> names(kSectionNamesChars, 0);
  DWORD n = GetPrivateProfileSectionNamesW(names.data(), kSectionNamesChars, inf_path_.c_str());
  // The names lie one after another, each ended by a zero, with an empty name last. "Version" has
  // 7 characters, so the next name starts at index 8.
  for (DWORD i = 0; i < n && names[i];) {
    CStr name(&names[i]);
    i += static_cast<DWORD>(name.size()) + 1;
    sections.push_back(name);
  }
  return sections;
}

// Lists the sections that contain a CopyFiles line. Clearing first keeps a repeated call from
// adding duplicates.
int CInf::CollectCopyFilesSections() {
  file_sections_.clear();
  if (!IsOpen()) return 0;
  INFCONTEXT context;
  for (const CStr& name : ListSections())
    if (SetupFindFirstLineW(inf_, name.c_str(), WSTR("CopyFiles"), &context))
      file_sections_.push_back(name);
  return 1;
}

// Keeps the order in which the names are listed, which matters because the first entry is the
// default for a null section.
int CInf::CollectServiceSections() {
  service_sections_.clear();
  if (!IsOpen()) return 0;
  INFCONTEXT context;
  for (const CStr& name : ListSections())
    if (SetupFindFirstLineW(inf_, name.c_str(), WSTR("AddService"), &context))
      service_sections_.push_back(name);
  return 1;
}

// Goes by the section's name alone, wherever the text occurs in it and in either case; no line is
// looked up.
int CInf::CollectSoftwareSettingsSections() {
  software_sections_.clear();
  if (!IsOpen()) return 0;
  for (const CStr& name : ListSections())
    if (name.FindNoCase(WSTR(".SoftwareSettings")) >= 0) software_sections_.push_back(name);
  return 1;
}

// A value that was not read is returned as null, not as an empty string. The pointer belongs to
// this object.
const WCHAR* CInf::GetSignature() {
  return signature_.empty() ? nullptr : signature_.c_str();
}

const WCHAR* CInf::GetClass() {
  return class_.empty() ? nullptr : class_.c_str();
}

const WCHAR* CInf::GetClassGuid() {
  return class_guid_.empty() ? nullptr : class_guid_.c_str();
}

// Returns the first field of the section's AddService line. The buffer is emptied up front, so a
// failure does not leave old text in it.
int CInf::GetServiceName(const WCHAR* section, WCHAR* buffer, DWORD capacity) {
  if (!buffer || capacity == 0) return 0;
  buffer[0] = 0;
  if (!IsOpen()) return 0;
  if (!section) {
    if (service_sections_.empty()) return 0;
    section = service_sections_[0].c_str();
  }
  INFCONTEXT context;
  if (!SetupFindFirstLineW(inf_, section, WSTR("AddService"), &context)) return 0;
  if (!SetupGetStringFieldW(&context, 1, buffer, capacity, nullptr)) {
    buffer[0] = 0;
    return 0;
  }
  return 1;
}

// Takes two steps: for "AddService = nic, 2, nic_Service" the third field names the section
// nic_Service, whose StartType is then read. The output is not written on failure.
int CInf::GetServiceStartType(const WCHAR* section, DWORD* start_type) {
  if (!start_type || !IsOpen()) return 0;
  if (!section) {
    if (service_sections_.empty()) return 0;
    section = service_sections_[0].c_str();
  }
  INFCONTEXT context;
  WCHAR install_section[MAX_PATH] = {};
  if (!SetupFindFirstLineW(inf_, section, WSTR("AddService"), &context) ||
      !SetupGetStringFieldW(&context, 3, install_section, MAX_PATH, nullptr))
    return 0;
  INT value = 0;
  if (!SetupFindFirstLineW(inf_, install_section, WSTR("StartType"), &context) ||
      !SetupGetIntField(&context, 1, &value))
    return 0;
  *start_type = static_cast<DWORD>(value);
  return 1;
}

int CInf::CreateStartMenuItems() {
  // Start-menu items are a feature of the version-4 systems only.
  OSVERSIONINFOW version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  if (!GetVersionExW(&version) || version.dwMajorVersion != 4) return 1;
  return 1;
}
