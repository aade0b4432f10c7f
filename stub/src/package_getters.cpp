// What the stub reads from the loaded package definition and package data.
#include <cstring>
#include "wide_literal.h"

#include "package.h"

namespace {

// Decimal text with an optional sign, read up to the first other character.
long long DecimalValue(const WCHAR* text) {
  long long value = 0;
  bool negative = *text == WSTR('-');
  if (*text == WSTR('-') || *text == WSTR('+')) ++text;
  // The limit is tested before each digit, so value is at most 4294967295 when it is multiplied
  // and the result stays far inside 64 bits. Text without leading digits gives 0, and "12x" gives
  // 12.
  for (; *text >= WSTR('0') && *text <= WSTR('9') && value < 0x100000000LL; ++text)
    value = value * 10 + (*text - WSTR('0'));
  return negative ? -value : value;
}

// Follows the names one level at a time from node; the list must end with a null pointer. A
// missing level, or a null start node when the document has no such root, ends the walk with null,
// so callers need only one test. An empty list returns the start node itself.
CZpkXMLNode* Walk(const CZpkXMLReader& reader, CZpkXMLNode* node, const WCHAR* const* names) {
  for (; node != nullptr && *names != nullptr; ++names)
    node = reader.FindChild(node, *names, nullptr, nullptr);
  return node;
}

}  // namespace

CZpkXMLNode* CPPkg::DefinitionRoot() const {
  return definition_.FindChild(nullptr, WSTR("zpk_package"), nullptr, nullptr);
}

CZpkXMLNode* CPPkg::DataRoot() const {
  return data_.FindChild(nullptr, WSTR("cp_pkg_data"), nullptr, nullptr);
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
  // With language "de", an item marked "de" is preferred; if there is none, the "en" item is
  // returned, and null if that is missing too.
  CZpkXMLNode* node = definition_.FindChild(parent, item, WSTR("lang"), language_);
  return node ? node : definition_.FindChild(parent, item, WSTR("lang"), WSTR("en"));
}

const WCHAR* CPPkg::GetFileName() const {
  static const WCHAR* const kPath[] = {WSTR("filename"), nullptr};
  return NodeText(DefinitionPath(kPath));
}

const WCHAR* CPPkg::GetName() const {
  return NodeText(Translated(WSTR("name"), WSTR("name_xlate")));
}

const WCHAR* CPPkg::GetVersion() const {
  static const WCHAR* const kPath[] = {WSTR("version"), nullptr};
  CZpkXMLNode* version = DefinitionPath(kPath);
  // The version is an attribute of its element, not its text, so NodeText does not serve here.
  return version ? version->GetAttribute(WSTR("value")) : nullptr;
}

const WCHAR* CPPkg::GetDescription() const {
  CZpkXMLNode* node = Translated(WSTR("description"), WSTR("description_xlate"));
  if (node == nullptr) return nullptr;
  // Looks for a CDATA child first, because the first child may be another node, such as text
  // standing before it. Without CDATA the first child's text is used.
  CZpkXMLNode* cdata = node->FindChild(WSTR("#CDATA"));
  if (cdata != nullptr) return cdata->GetText();
  return node->GetFirstChild() ? node->GetFirstChild()->GetText() : nullptr;
}

// Null when any level is missing or the command element has no text. Install takes that as a
// package with nothing to install.
const WCHAR* CPPkg::GetInstallCommand() const {
  static const WCHAR* const kPath[] = {WSTR("installation"), WSTR("install"), WSTR("command"), nullptr};
  return NodeText(DefinitionPath(kPath));
}

const WCHAR* CPPkg::GetInstallParameters() const {
  static const WCHAR* const kPath[] = {WSTR("installation"), WSTR("install"), WSTR("command_params"), nullptr};
  return NodeText(DefinitionPath(kPath));
}

const WCHAR* CPPkg::GetSoftwareKeyName() const {
  static const WCHAR* const kPath[] = {WSTR("sw_keys"), WSTR("sw_keys_and"), WSTR("sw_key"), nullptr};
  CZpkXMLNode* key = DefinitionPath(kPath);
  return key ? key->GetAttribute(WSTR("name")) : nullptr;
}

// CheckTpm compares the start of this text with its firmware prefixes; null means that the package
// is not treated as firmware.
const WCHAR* CPPkg::GetSoftwareKeyExpectedPath() const {
  static const WCHAR* const kPath[] = {WSTR("sw_keys"), WSTR("sw_keys_and"), WSTR("sw_key"),
                                       WSTR("sw_key_expectedpath"), nullptr};
  return NodeText(DefinitionPath(kPath));
}

const WCHAR* CPPkg::GetSetting(const WCHAR* name) const {
  static const WCHAR* const kPath[] = {WSTR("settings"), nullptr};
  CZpkXMLNode* settings = DataPath(kPath);
  CZpkXMLNode* value = settings ? data_.FindChild(settings, WSTR("value"), WSTR("name"), name) : nullptr;
  return value ? value->GetAttribute(WSTR("value")) : nullptr;
}

bool CPPkg::IsSettingOn(const WCHAR* name) const {
  const WCHAR* value = GetSetting(name);
  // Only the exact text "1" switches a setting on. A missing setting, "true" or "01" all count as
  // off.
  return value != nullptr && lstrcmpW(value, WSTR("1")) == 0;
}

const WCHAR* CPPkg::MapArgument(const WCHAR* argument) const {
  static const WCHAR* const kPath[] = {WSTR("installation"), WSTR("install"), WSTR("commandline_arg_map"),
                                       nullptr};
  CZpkXMLNode* maps = DataPath(kPath);
  CZpkXMLNode* map = maps ? data_.FindChild(maps, WSTR("map"), WSTR("source"), argument) : nullptr;
  const WCHAR* dest = map ? map->GetAttribute(WSTR("dest")) : nullptr;
  // Without a mapping the caller gets its own pointer back, so the result must not be freed and
  // lives no longer than the argument.
  return dest ? dest : argument;
}

DWORD CPPkg::MapReturnCode(DWORD code) const {
  static const WCHAR* const kPath[] = {WSTR("installation"), WSTR("install"), WSTR("returncode_map"), nullptr};
  CZpkXMLNode* maps = DataPath(kPath);
  if (maps == nullptr) return code;
  WCHAR text[16];
  // The code is looked up as unsigned decimal text: 0x80070005 is searched for as "2147942405",
  // and a map source written in hexadecimal or with a minus sign does not match. Ten digits and
  // the terminator fit easily into 16 characters.
  wsprintfW(text, WSTR("%u"), code);
  CZpkXMLNode* map = data_.FindChild(maps, WSTR("map"), WSTR("source"), text);
  const WCHAR* dest = map ? map->GetAttribute(WSTR("dest")) : nullptr;
  // A negative target wraps into the DWORD: "-1" becomes 0xFFFFFFFF, which Install turns back into
  // -1 when it casts to int.
  return dest ? static_cast<DWORD>(DecimalValue(dest)) : code;
}

// The buffer stays the property of this object and is freed by Reset or the destructor. It is null
// with length 0 when the package has no configuration file.
const BYTE* CPPkg::GetConfigurationData(DWORD* length) const {
  if (length != nullptr) *length = configuration_length_;
  return configuration_data_;
}

ULONGLONG CPPkg::GetTotalSize() const {
  zpkzip::ZIP_File archive;
  // The archive is opened afresh by its stored path. A result of 0 can mean that nothing is loaded
  // or that the archive would not open, as well as an archive with no content.
  if (!IsLoaded() || archive.Open(archive_path_, true) != zpkzip::ZIP_OK) return 0;
  ULONGLONG total = 0;
  archive.Rewind();
  for (zpkzip::ZIP_FileEntry* e = archive.Next(); e != nullptr; e = archive.Next())
    total += e->GetUncompressedSize();
  return total;
}

// The licence entry is in the package data, not in the definition, so Translated cannot be used;
// the choice of language with "en" behind it is the same.
CZpkXMLNode* CPPkg::LicenseFileName() const {
  static const WCHAR* const kPath[] = {WSTR("license"), nullptr};
  CZpkXMLNode* license = DataPath(kPath);
  if (license == nullptr) return nullptr;
  CZpkXMLNode* name = data_.FindChild(license, WSTR("filename"), WSTR("lang"), language_);
  return name ? name : data_.FindChild(license, WSTR("filename"), WSTR("lang"), WSTR("en"));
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
  // True is returned here as well, with the buffer untouched, so a caller must compare the size
  // written back with the one it passed. A text of 1000 bytes needs 1005: a call with 1004 returns
  // true, sets 1005 and delivers no text.
  if (buffer == nullptr || *size < needed) {
    *size = needed;
    return true;
  }
  // Clearing the whole needed size leaves five zero bytes after the text, so it can be read as a
  // terminated string.
  memset(buffer, 0, needed);
  return entry->GetUncompressedSize() == 0 ||
         entry->ExtractToMemory(buffer, entry->GetUncompressedSize()) == zpkzip::ZIP_OK;
}
