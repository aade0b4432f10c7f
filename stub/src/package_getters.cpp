// What the stub reads from the loaded package definition and package data.
#include <cstring>

#include "package.h"

namespace {

// Decimal text with an optional sign, read up to the first other character.
long long DecimalValue(const WCHAR* text) {
  long long value = 0;
  bool negative = *text == u'-';
  if (*text == u'-' || *text == u'+') ++text;
  for (; *text >= u'0' && *text <= u'9' && value < 0x100000000LL; ++text)
    value = value * 10 + (*text - u'0');
  return negative ? -value : value;
}

CZpkXMLNode* Walk(const CZpkXMLReader& reader, CZpkXMLNode* node, const WCHAR* const* names) {
  for (; node != nullptr && *names != nullptr; ++names)
    node = reader.FindChild(node, *names, nullptr, nullptr);
  return node;
}

}  // namespace

CZpkXMLNode* CPPkg::DefinitionRoot() const {
  return definition_.FindChild(nullptr, u"zpk_package", nullptr, nullptr);
}

CZpkXMLNode* CPPkg::DataRoot() const {
  return data_.FindChild(nullptr, u"cp_pkg_data", nullptr, nullptr);
}

CZpkXMLNode* CPPkg::DataPath(const WCHAR* const* names) const {
  return Walk(data_, DataRoot(), names);
}

CZpkXMLNode* CPPkg::DefinitionPath(const WCHAR* const* names) const {
  return Walk(definition_, DefinitionRoot(), names);
}

// The element of the UI language, else of "en".
CZpkXMLNode* CPPkg::Translated(const WCHAR* group, const WCHAR* item) const {
  const WCHAR* const path[] = {group, nullptr};
  CZpkXMLNode* parent = DefinitionPath(path);
  if (parent == nullptr) return nullptr;
  CZpkXMLNode* node = definition_.FindChild(parent, item, u"lang", language_);
  return node ? node : definition_.FindChild(parent, item, u"lang", u"en");
}

const WCHAR* CPPkg::GetFileName() const {
  static const WCHAR* const kPath[] = {u"filename", nullptr};
  return NodeText(DefinitionPath(kPath));
}

const WCHAR* CPPkg::GetName() const {
  return NodeText(Translated(u"name", u"name_xlate"));
}

const WCHAR* CPPkg::GetVersion() const {
  static const WCHAR* const kPath[] = {u"version", nullptr};
  CZpkXMLNode* version = DefinitionPath(kPath);
  return version ? version->GetAttribute(u"value") : nullptr;
}

const WCHAR* CPPkg::GetDescription() const {
  CZpkXMLNode* node = Translated(u"description", u"description_xlate");
  if (node == nullptr) return nullptr;
  CZpkXMLNode* cdata = node->FindChild(u"#CDATA");
  if (cdata != nullptr) return cdata->GetText();
  return node->GetFirstChild() ? node->GetFirstChild()->GetText() : nullptr;
}

const WCHAR* CPPkg::GetInstallCommand() const {
  static const WCHAR* const kPath[] = {u"installation", u"install", u"command", nullptr};
  return NodeText(DefinitionPath(kPath));
}

const WCHAR* CPPkg::GetInstallParameters() const {
  static const WCHAR* const kPath[] = {u"installation", u"install", u"command_params", nullptr};
  return NodeText(DefinitionPath(kPath));
}

const WCHAR* CPPkg::GetSoftwareKeyName() const {
  static const WCHAR* const kPath[] = {u"sw_keys", u"sw_keys_and", u"sw_key", nullptr};
  CZpkXMLNode* key = DefinitionPath(kPath);
  return key ? key->GetAttribute(u"name") : nullptr;
}

const WCHAR* CPPkg::GetSoftwareKeyExpectedPath() const {
  static const WCHAR* const kPath[] = {u"sw_keys", u"sw_keys_and", u"sw_key",
                                       u"sw_key_expectedpath", nullptr};
  return NodeText(DefinitionPath(kPath));
}

const WCHAR* CPPkg::GetSetting(const WCHAR* name) const {
  static const WCHAR* const kPath[] = {u"settings", nullptr};
  CZpkXMLNode* settings = DataPath(kPath);
  CZpkXMLNode* value = settings ? data_.FindChild(settings, u"value", u"name", name) : nullptr;
  return value ? value->GetAttribute(u"value") : nullptr;
}

bool CPPkg::IsSettingOn(const WCHAR* name) const {
  const WCHAR* value = GetSetting(name);
  return value != nullptr && lstrcmpW(value, u"1") == 0;
}

const WCHAR* CPPkg::MapArgument(const WCHAR* argument) const {
  static const WCHAR* const kPath[] = {u"installation", u"install", u"commandline_arg_map",
                                       nullptr};
  CZpkXMLNode* maps = DataPath(kPath);
  CZpkXMLNode* map = maps ? data_.FindChild(maps, u"map", u"source", argument) : nullptr;
  const WCHAR* dest = map ? map->GetAttribute(u"dest") : nullptr;
  return dest ? dest : argument;
}

DWORD CPPkg::MapReturnCode(DWORD code) const {
  static const WCHAR* const kPath[] = {u"installation", u"install", u"returncode_map", nullptr};
  CZpkXMLNode* maps = DataPath(kPath);
  if (maps == nullptr) return code;
  WCHAR text[16];
  wsprintfW(text, u"%u", code);
  CZpkXMLNode* map = data_.FindChild(maps, u"map", u"source", text);
  const WCHAR* dest = map ? map->GetAttribute(u"dest") : nullptr;
  return dest ? static_cast<DWORD>(DecimalValue(dest)) : code;
}

const BYTE* CPPkg::GetConfigurationData(DWORD* length) const {
  if (length != nullptr) *length = configuration_length_;
  return configuration_data_;
}

ULONGLONG CPPkg::GetTotalSize() const {
  zpkzip::ZIP_File archive;
  if (!IsLoaded() || archive.Open(archive_path_, true) != zpkzip::ZIP_OK) return 0;
  ULONGLONG total = 0;
  archive.Rewind();
  for (zpkzip::ZIP_FileEntry* e = archive.Next(); e != nullptr; e = archive.Next())
    total += e->GetUncompressedSize();
  return total;
}

CZpkXMLNode* CPPkg::LicenseFileName() const {
  static const WCHAR* const kPath[] = {u"license", nullptr};
  CZpkXMLNode* license = DataPath(kPath);
  if (license == nullptr) return nullptr;
  CZpkXMLNode* name = data_.FindChild(license, u"filename", u"lang", language_);
  return name ? name : data_.FindChild(license, u"filename", u"lang", u"en");
}

bool CPPkg::GetLicenseText(char* buffer, DWORD* size) const {
  if (size == nullptr || !data_.IsLoaded()) return false;
  const WCHAR* name = NodeText(LicenseFileName());
  if (name == nullptr) return false;
  zpkzip::ZIP_File archive;
  if (!IsLoaded() || archive.Open(archive_path_, true) != zpkzip::ZIP_OK) return false;
  zpkzip::ZIP_FileEntry* entry = archive.FindEntry(name);
  if (entry == nullptr || entry->GetUncompressedSize() > kMaxPackageDocument) return false;
  const DWORD needed = entry->GetUncompressedSize() + 5;  // capped: cannot wrap
  if (buffer == nullptr || *size < needed) {
    *size = needed;
    return true;
  }
  memset(buffer, 0, needed);
  return entry->GetUncompressedSize() == 0 ||
         entry->ExtractToMemory(buffer, entry->GetUncompressedSize()) == zpkzip::ZIP_OK;
}
