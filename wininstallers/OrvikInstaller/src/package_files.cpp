// The package definition ("cp*.xml"), the install file ("install.xml") and the dependency file
// ("dependency.xml") of the extracted package, read into the component.
#include <new>
#include "wide_literal.h"

#include "base_component.h"
#include "existing_file.h"
#include "os_version.h"
#include "support.h"
#include "wmiquery.h"

namespace {

// The text of an element: its first child's, when that child is a text node.
const WCHAR* ElementText(const CZpkXMLNode* element) {
  if (element == nullptr) return nullptr;
  const CZpkXMLNode* child = element->GetFirstChild();
  // Only the first child counts: text that follows another kind of node is not found.
  if (child == nullptr || child->GetName() == nullptr || wcscmp(child->GetName(), WSTR("#TEXT")) != 0)
    return nullptr;
  return child->GetText();
}

// Searches all children, unlike ElementText, so white space in front of the CDATA section does not
// hide it.
const WCHAR* CdataText(const CZpkXMLNode* element) {
  if (element == nullptr) return nullptr;
  for (const CZpkXMLNode* c = element->GetFirstChild(); c != nullptr; c = c->GetNextSibling())
    if (c->GetName() != nullptr && wcscmp(c->GetName(), WSTR("#CDATA")) == 0) return c->GetText();
  return nullptr;
}

// Passes null through, so nested lookups such as Child(Child(root, a), b) need a single check at
// the end.
CZpkXMLNode* Child(const CZpkXMLNode* parent, const WCHAR* name) {
  return parent == nullptr ? nullptr : parent->FindChild(name);
}

// Copies a text into a buffer of `capacity` characters: 0 when it does not fit.
int CopyOut(const WCHAR* text, WCHAR* buffer, int capacity) {
  if (text == nullptr || buffer == nullptr || capacity <= 0) return 0;
  size_t length = wcslen(text);
  // The terminator needs a place as well, so a text of exactly `capacity` characters is refused,
  // not cut.
  if (length >= static_cast<size_t>(capacity)) return 0;
  wcscpy_s(buffer, static_cast<size_t>(capacity), text);
  return 1;
}

// Null equals nothing, not even another null, so an absent attribute matches no value.
int EqualsNoCase(const WCHAR* a, const WCHAR* b) {
  return a != nullptr && b != nullptr && _wcsicmp(a, b) == 0;
}

CStr ExpandText(const WCHAR* text) {
  WCHAR expanded[MAX_PATH] = {0};
  DWORD n = ExpandEnvironmentStringsW(text, expanded, MAX_PATH);
  // A result above MAX_PATH is the size that would have been needed. The text is then returned
  // with its variables unexpanded.
  if (n == 0 || n > MAX_PATH) return CStr(text);
  return CStr(expanded);
}

// The first "name" child of `parent` and its later siblings of the same name.
template <class F>
void ForEachNamed(const CZpkXMLNode* parent, const WCHAR* name, F f) {
  for (CZpkXMLNode* node = Child(parent, name); node != nullptr; node = node->FindNextSibling(name))
    f(node);
}

}  // namespace

// Accepts a relative name that stays below its folder: "x64\a.inf" passes, while "\a.inf",
// "C:a.inf" and "x64\..\a.inf" give 0. Subfolders are allowed, so a caller that needs a plain file
// name has to look for separators itself, as ReadPackageXml does.
int IsContainedName(const WCHAR* name) {
  if (name == nullptr || name[0] == 0) return 0;
  if (name[0] == WSTR('\\') || name[0] == WSTR('/')) return 0;
  if (wcschr(name, WSTR(':')) != nullptr) return 0;
  // ".." as a whole path element climbs out; dots inside a name do not.
  const WCHAR* element = name;
  for (const WCHAR* p = name;; ++p) {
    // The end of the text closes an element just as a separator does, and the test runs before the
    // loop ends, so a final ".." is caught too. "a..b" is one element of four characters and
    // passes.
    if (*p == 0 || *p == WSTR('\\') || *p == WSTR('/')) {
      if (p - element == 2 && element[0] == WSTR('.') && element[1] == WSTR('.')) return 0;
      if (*p == 0) break;
      element = p + 1;
    }
  }
  return 1;
}

// The length alone selects the form: 7 characters get a leading "*", 8 are vendor and device, 16
// add the subsystem. Other lengths and null give an empty text.
CStr BuildHardwareId(const WCHAR* compact) {
  if (compact == nullptr) return CStr();
  CStr text(compact);
  WCHAR id[64];
  switch (text.size()) {
    case 7:
      swprintf_s(id, WSTR("*%s"), text.c_str());
      return CStr(id);
    case 8:
      swprintf_s(id, WSTR("PCI\\VEN_%s&DEV_%s"), text.Mid(0, 4).c_str(), text.Mid(4, 4).c_str());
      return CStr(id);
    case 16:
      // The last two groups change places, because Windows writes the subsystem device before the
      // subsystem vendor: "1234567890ABCDEF" becomes PCI\VEN_1234&DEV_5678&SUBSYS_CDEF90AB.
      swprintf_s(id, WSTR("PCI\\VEN_%s&DEV_%s&SUBSYS_%s%s"), text.Mid(0, 4).c_str(),
                 text.Mid(4, 4).c_str(), text.Mid(12, 4).c_str(), text.Mid(8, 4).c_str());
      return CStr(id);
    default:
      return CStr();
  }
}

// A missing name allows all editions. An unknown name gives 0, which no system passes in
// IsOSSupported, since GetCurrentEditionMask never returns 0.
int32_t EditionMaskFromName(const WCHAR* edition) {
  if (edition == nullptr) return 0xFFFF;
  CStr lower(edition);
  lower.MakeLower();
  static const struct {
    const WCHAR* name;
    int32_t mask;
  } kEditions[] = {
      {WSTR(""), 0xFFFF},       {WSTR("srvr"), 0xFF05},   {WSTR("core"), 0xFF0A},     {WSTR("r2"), 0xFF0C},
      {WSTR("r2srvr"), 0xFF04}, {WSTR("r2core"), 0xFF08}, {WSTR("dc"), 0x040F},       {WSTR("dcsrvr"), 0x0405},
      {WSTR("dccore"), 0x040A}, {WSTR("dcr2"), 0x040C},   {WSTR("dcr2srvr"), 0x0404}, {WSTR("dcr2core"), 0x0408},
      {WSTR("sbs"), 0x0205},    {WSTR("sbsr2"), 0x0204},  {WSTR("ebs"), 0x0206},      {WSTR("ebsr2"), 0x0207},
  };
  for (const auto& e : kEditions)
    if (lower == e.name) return e.mask;
  return 0x0000;
}

// Searches the current directory and takes the first "cp*.xml" that loads and contains a
// zpk_package element, so other XML files with a fitting name are passed over. The order is the
// one in which the file system lists them.
int CBaseComponent::FindPackageXml(WCHAR* name, int capacity) {
  if (name == nullptr || capacity <= 0) return 0;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(WSTR("cp*.xml"), &found);
  if (find == INVALID_HANDLE_VALUE) return 0;
  int result = 0;
  do {
    // In a do-while loop, continue goes on to the condition, so FindNextFileW still moves to the
    // next file.
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    CZpkXMLReader* candidate = new (std::nothrow) CZpkXMLReader();
    if (candidate == nullptr) break;
    bool valid = candidate->LoadFile(found.cFileName) == ZPKXML_LOADED &&
                 candidate->FindChild(nullptr, WSTR("zpk_package"), nullptr, nullptr) != nullptr;
    delete candidate;
    // A valid file whose name does not fit the buffer is skipped and the search goes on.
    if (valid && wcslen(found.cFileName) < static_cast<size_t>(capacity)) {
      wcscpy_s(name, static_cast<size_t>(capacity), found.cFileName);
      result = 1;
      break;
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return result;
}

// Returns 0 after reading, 1 when a reader already exists, 4 for a null name or lack of memory, 3
// when the reader holds no document, and otherwise the loader's code. A document without
// zpk_package also gives 0 but leaves the fields as they were. The reader outlives the call,
// because the name, description and version are looked up in it later.
int CBaseComponent::ReadPackageXml(const WCHAR* file_name) {
  if (file_name == nullptr) return 4;
  if (package_reader_ != nullptr) return 1;
  package_reader_ = new (std::nothrow) CZpkXMLReader();
  if (package_reader_ == nullptr) return 4;
  int loaded = package_reader_->LoadFile(file_name);
  if (loaded != ZPKXML_LOADED) return loaded;
  if (!package_reader_->IsLoaded()) return 3;
  CZpkXMLNode* root = package_reader_->FindChild(nullptr, WSTR("zpk_package"), nullptr, nullptr);
  if (root == nullptr) return 0;

  // The component name: the package program's file name without its extension.
  component_name_[0] = 0;
  if (const WCHAR* file = ElementText(Child(root, WSTR("filename")))) {
    size_t length = wcslen(file);
    // Takes the last four characters for the extension with its dot: "setup.exe" gives "setup". A
    // name of four characters or fewer leaves the component name empty, and a long one is cut to
    // leave room for the terminator.
    if (length > 4) {
      size_t keep = length - 4;
      if (keep > COMPONENT_NAME_CHARS - 1) keep = COMPONENT_NAME_CHARS - 1;
      wcsncpy_s(component_name_, file, keep);
    }
    // The name becomes a log file's name: it must not name another folder.
    if (!IsContainedName(component_name_) || wcspbrk(component_name_, WSTR("\\/")) != nullptr) {
      if (component_name_[0] != 0 && log_ != nullptr)
        log_->Write(LOG_VERBOSE_TAGGED, LOG_WARNING, "basecomp.cpp", __LINE__,
                    WSTR("Package file name %s names another folder; ignored.\r\n"), file);
      component_name_[0] = 0;
    }
  }
  ReadSwKeys(root);
  ReadInstallCaps(root);
  ReadSupportedDevices(root);
  ReadSupportedOs(root);
  return 0;
}

// Sets sw_key_path_ to the first candidate that exists on disk. GetVersionStatus and
// GetCurrentVersion read the installed version from that path.
void CBaseComponent::ReadSwKeys(CZpkXMLNode* root) {
  CZpkXMLNode* keys = Child(root, WSTR("sw_keys"));
  if (keys == nullptr) return;
  CStr key_name;
  // Every later sibling counts here, whatever its name.
  for (CZpkXMLNode* entry = Child(keys, WSTR("sw_keys_and")); entry != nullptr;
       entry = entry->GetNextSibling()) {
    CZpkXMLNode* key = Child(entry, WSTR("sw_key"));
    if (key == nullptr) continue;
    // The name carries over: an entry whose key has no name attribute uses the last one seen.
    if (const WCHAR* name = key->GetAttribute(WSTR("name"))) key_name = name;
    const WCHAR* expected = ElementText(Child(key, WSTR("sw_key_expectedpath")));
    CStr candidate(expected);
    // "C:\App" and "a.exe" need the separator; a path that ends in one, an empty path or an empty
    // name does not.
    if (!candidate.empty() && candidate.back() != WSTR('\\') && !key_name.empty()) candidate += WSTR("\\");
    candidate += key_name;
    CStr expanded = ExpandText(candidate.c_str());
    // The first candidate remains as the answer when none of them exists.
    if (sw_key_path_.empty()) sw_key_path_ = expanded;
    if (IsExistingFile(expanded.c_str())) {
      sw_key_path_ = expanded;
      break;
    }
  }
}

void CBaseComponent::ReadInstallCaps(CZpkXMLNode* root) {
  CZpkXMLNode* install = Child(Child(root, WSTR("installation")), WSTR("install"));
  CZpkXMLNode* caps = Child(install, WSTR("install_caps"));
  const WCHAR* silent = caps ? caps->GetAttribute(WSTR("silent")) : nullptr;
  // A missing attribute means silent; when it is present, only "yes" does. The reboot flag below
  // has the opposite default and needs an explicit "yes".
  silent_ = silent == nullptr ? 1 : EqualsNoCase(silent, WSTR("yes"));
  CZpkXMLNode* reboot = Child(install, WSTR("reboot_required"));
  const WCHAR* value = reboot ? reboot->GetAttribute(WSTR("value")) : nullptr;
  reboot_required_ = value != nullptr && EqualsNoCase(value, WSTR("yes"));
  CZpkXMLNode* disk = Child(Child(root, WSTR("prerequisites")), WSTR("required_diskspace"));
  const WCHAR* size = disk ? disk->GetAttribute(WSTR("size_kb")) : nullptr;
  // Without a size the requirement is 0, which HasDiskSpace accepts without a query.
  required_disk_kib_ = size ? static_cast<DWORD>(_wtoi(size)) : 0;
}

void CBaseComponent::ReadSupportedDevices(CZpkXMLNode* root) {
  CZpkXMLNode* devices = Child(Child(root, WSTR("prerequisites")), WSTR("supported_devices"));
  ForEachNamed(devices, WSTR("supported_devices_and"), [&](CZpkXMLNode* group) {
    CZpkXMLNode* device = Child(group, WSTR("supported_device"));
    // Leaves only the lambda, so the loop goes on with the next group.
    if (device == nullptr) return;
    const WCHAR* type = device->GetAttribute(WSTR("type"));
    if (EqualsNoCase(type, WSTR("pci"))) {
      CStr compact;
      // The outer loop fixes the order vendor, device, subsystem vendor, subsystem device,
      // whatever the order in the file, because BuildHardwareId cuts the text by position. With
      // vendor and device alone the text has 8 characters and gives the short form.
      for (const WCHAR* part : {WSTR("ven"), WSTR("dev"), WSTR("subven"), WSTR("subdev")}) {
        for (CZpkXMLNode* data = Child(device, WSTR("supported_device_data")); data != nullptr;
             data = data->FindNextSibling(WSTR("supported_device_data"))) {
          const WCHAR* name = data->GetAttribute(WSTR("name"));
          if (name != nullptr && wcscmp(name, part) == 0) {
            if (const WCHAR* text = ElementText(data)) compact += text;
            break;
          }
        }
      }
      supported_devices_.push_back(BuildHardwareId(compact.c_str()));
    } else if (EqualsNoCase(type, WSTR("eisa")) || EqualsNoCase(type, WSTR("pnp")) ||
               EqualsNoCase(type, WSTR("scsi"))) {
      CZpkXMLNode* data = Child(device, WSTR("supported_device_data"));
      const WCHAR* name = data ? data->GetAttribute(WSTR("name")) : nullptr;
      const WCHAR* text = ElementText(data);
      // For these types the first data element has to be the one named "id". An EISA ID goes
      // through BuildHardwareId, a PnP ID is taken as written, and a SCSI entry adds nothing to
      // the list.
      if (!EqualsNoCase(name, WSTR("id")) || text == nullptr) return;
      if (EqualsNoCase(type, WSTR("eisa"))) supported_devices_.push_back(BuildHardwareId(text));
      if (EqualsNoCase(type, WSTR("pnp"))) supported_devices_.push_back(CStr(text));
    }
  });
}

// Adds one record per element. A missing number becomes -1, which IsOSSupported reads as any
// value, and a missing edition becomes -1, whose bits cover every edition. A missing platform
// stays empty and so does not match a system whose platform is known.
void CBaseComponent::ReadSupportedOs(CZpkXMLNode* root) {
  CZpkXMLNode* systems = Child(Child(root, WSTR("prerequisites")), WSTR("supported_operating_systems"));
  ForEachNamed(systems, WSTR("supported_operating_system"), [&](CZpkXMLNode* os) {
    SupportedOsRecord record = {};
    if (const WCHAR* platform = os->GetAttribute(WSTR("platform")))
      wcsncpy_s(record.platform, platform, _TRUNCATE);
    const WCHAR* major = os->GetAttribute(WSTR("major"));
    const WCHAR* minor = os->GetAttribute(WSTR("minor"));
    const WCHAR* sr = os->GetAttribute(WSTR("sr"));
    const WCHAR* edition = os->GetAttribute(WSTR("edition"));
    record.major = major ? _wtoi(major) : -1;
    record.minor = minor ? _wtoi(minor) : -1;
    record.service_release = sr ? _wtoi(sr) : -1;
    record.edition_mask = edition ? EditionMaskFromName(edition) : -1;
    supported_os_.push_back(record);
  });
}

// Uses a reader of its own that is deleted on every path, unlike the one ReadPackageXml keeps. The
// failure codes are the same: 4 for a null name or lack of memory, 3 for a reader without a
// document, otherwise the loader's. Elements absent from the file leave their fields unchanged and
// still give 0.
int CBaseComponent::ReadInstallXml(const WCHAR* file_name) {
  if (file_name == nullptr) return 4;
  CZpkXMLReader* reader = new (std::nothrow) CZpkXMLReader();
  if (reader == nullptr) return 4;
  int loaded = reader->LoadFile(file_name);
  if (loaded != ZPKXML_LOADED) {
    delete reader;
    return loaded;
  }
  if (!reader->IsLoaded()) {
    delete reader;
    return 3;
  }
  CZpkXMLNode* root = reader->FindChild(nullptr, WSTR("zpk_install"), nullptr, nullptr);
  CZpkXMLNode* information = Child(root, WSTR("inf_information"));
  DWORD major = LoadOsVersionInfo().version.dwMajorVersion;
  const WCHAR* entry_name = major == 4   ? WSTR("inf_file_nt4")
                            : major == 5 ? WSTR("inf_file_nt5")
                                         : WSTR("inf_file");
  CZpkXMLNode* entry = Child(information, entry_name);
  // Falls back to the general entry when the file has none for version 4 or 5. For other versions
  // this repeats the lookup above.
  if (entry == nullptr) entry = Child(information, WSTR("inf_file"));
  if (entry != nullptr) {
    if (const WCHAR* file = entry->GetAttribute(WSTR("filename"))) {
      // The INF lies in the package's folder; a name that climbs out of it is not taken.
      if (IsContainedName(file))
        inf_path_ = file;
      else if (log_ != nullptr)
        log_->Write(LOG_VERBOSE_TAGGED, LOG_WARNING, "basecomp.cpp", __LINE__,
                    WSTR("INF file name %s leaves the package folder; ignored.\r\n"), file);
    }
    const WCHAR* type = entry->GetAttribute(WSTR("type"));
    if (EqualsNoCase(type, WSTR("LEGACY"))) inf_type_ = INF_TYPE_LEGACY;
    if (EqualsNoCase(type, WSTR("PNP"))) inf_type_ = INF_TYPE_PNP;
    if (EqualsNoCase(type, WSTR("VIRTUAL"))) inf_type_ = INF_TYPE_VIRTUAL;
    if (const WCHAR* section = entry->GetAttribute(WSTR("section"))) inf_section_ = section;
    if (const WCHAR* service = entry->GetAttribute(WSTR("service_name"))) service_name_ = service;
  }
  CZpkXMLNode* shell = Child(Child(root, WSTR("ShellExecute")), WSTR("ShellExecute_Info"));
  if (shell != nullptr) {
    if (const WCHAR* file = shell->GetAttribute(WSTR("file"))) {
      DWORD n = ExpandEnvironmentStringsW(file, shell_execute_file_, MAX_PATH);
      // A failed or too long expansion clears the field, so no partial path stays behind.
      if (n == 0 || n > MAX_PATH) shell_execute_file_[0] = 0;
    }
    if (const WCHAR* dir = shell->GetAttribute(WSTR("DefaultDir"))) {
      DWORD n = ExpandEnvironmentStringsW(dir, shell_execute_dir_, MAX_PATH);
      if (n == 0 || n > MAX_PATH) shell_execute_dir_[0] = 0;
    }
  }
  delete reader;
  return 0;
}

// Needs a reader from ReadPackageXml and returns 0 without one. Looks for the wanted language
// first and then for "en"; when neither is there, or the text does not fit, the result is 0.
int CBaseComponent::GetLocalizedText(const WCHAR* element, const WCHAR* xlate, int cdata,
                                     WCHAR* buffer, int capacity, const WCHAR* language) {
  if (package_reader_ == nullptr) return 0;
  CZpkXMLNode* root = package_reader_->FindChild(nullptr, WSTR("zpk_package"), nullptr, nullptr);
  CZpkXMLNode* parent = Child(root, element);
  if (parent == nullptr) return 0;
  CZpkXMLNode* chosen = nullptr;
  if (language != nullptr) chosen = package_reader_->FindChild(parent, xlate, WSTR("lang"), language);
  if (chosen == nullptr) chosen = package_reader_->FindChild(parent, xlate, WSTR("lang"), WSTR("en"));
  if (chosen == nullptr) return 0;
  return CopyOut(cdata ? CdataText(chosen) : ElementText(chosen), buffer, capacity);
}

int CBaseComponent::GetName(WCHAR* buffer, int capacity, const WCHAR* language) {
  return GetLocalizedText(WSTR("name"), WSTR("name_xlate"), 0, buffer, capacity, language);
}

// Descriptions are read from a CDATA section, names from plain text, hence the 1 here and the 0 in
// GetName.
int CBaseComponent::GetDescription(WCHAR* buffer, int capacity, const WCHAR* language) {
  return GetLocalizedText(WSTR("description"), WSTR("description_xlate"), 1, buffer, capacity, language);
}

// Hands out the attribute's text unparsed; GetVersionStatus splits it at the dots. An empty value
// counts as missing.
int CBaseComponent::GetPackageVersion(WCHAR* buffer, int capacity) {
  if (package_reader_ == nullptr) return 0;
  CZpkXMLNode* root = package_reader_->FindChild(nullptr, WSTR("zpk_package"), nullptr, nullptr);
  CZpkXMLNode* version = Child(root, WSTR("version"));
  const WCHAR* value = version ? version->GetAttribute(WSTR("value")) : nullptr;
  if (value == nullptr || value[0] == 0) return 0;
  return CopyOut(value, buffer, capacity);
}

// Returns 1 when dependency.xml cannot be loaded, since there is then no restriction to check.
// Once it is loaded, at least one listed model has to match, so an empty list gives 0.
int CBaseComponent::CheckDependencies(WCHAR* message, int capacity, const WCHAR*) {
  CZpkXMLReader* reader = new (std::nothrow) CZpkXMLReader();
  if (reader == nullptr) return 1;
  int result = 1;
  if (reader->LoadFile(WSTR("dependency.xml")) == ZPKXML_LOADED && reader->IsLoaded()) {
    result = 0;
    CZpkXMLNode* root = reader->FindChild(nullptr, WSTR("componentdependencies"), nullptr, nullptr);
    CZpkXMLNode* platforms = Child(Child(root, WSTR("dependent_hardware")), WSTR("platforms"));
    // Every later sibling is a platform here, whatever its name. Each model is asked on a
    // query of its own: a query connects once.
    for (CZpkXMLNode* platform = Child(platforms, WSTR("platform")); platform != nullptr;
         platform = platform->GetNextSibling()) {
      const WCHAR* model = platform->GetAttribute(WSTR("model"));
      if (model == nullptr) continue;
      CModelQuery* query = new (std::nothrow) CModelQuery();
      if (query == nullptr) break;
      // Only an answer of exactly 1 is a match; any other value moves on to the next model. The
      // query is closed and deleted before the result is used, so leaving the loop leaks nothing.
      int matches = query->IsModel(model) == 1;
      query->Close();
      delete query;
      if (matches) {
        result = 1;
        break;
      }
    }
    // Written only when no model matched, and cut to the buffer if need be; in the other cases the
    // caller's text stays as it was.
    if (result == 0 && message != nullptr && capacity > 0)
      wcsncpy_s(message, static_cast<size_t>(capacity), WSTR("System model not supported."), _TRUNCATE);
  }
  delete reader;
  return result;
}
