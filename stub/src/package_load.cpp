// Loading the package: its two documents and its configuration file from the archive.
#include <cstring>
#include <new>
#include "wide_literal.h"

#include "des_cipher.h"
#include "package.h"

namespace {

// The capacity counts the terminator and must be at least 1, because the terminator is written
// even for a null source. Longer text is cut: "english" with capacity 3 becomes "en".
void Copy(WCHAR* to, size_t capacity, const WCHAR* from) {
  size_t n = 0;
  for (; from != nullptr && from[n] && n + 1 < capacity; ++n) to[n] = from[n];
  to[n] = WSTR('\0');
}

bool IsXmlName(const char* name) {
  size_t length = strlen(name);
  // The length test keeps the pointer from starting before the name. Case is ignored, so
  // "SETUP.XML" qualifies.
  return length >= 4 && lstrcmpiA(name + length - 4, ".xml") == 0;
}

// A new[] ANSI copy of wide text in the thread's code page.
char* Narrow(const WCHAR* text) {
  // A length of -1 makes the conversion include the terminator, so size already has room for it
  // and is at least 1 on success. The caller frees the result with delete[].
  int size = WideCharToMultiByte(CP_THREAD_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return nullptr;
  char* out = new (std::nothrow) char[size];
  if (out != nullptr) WideCharToMultiByte(CP_THREAD_ACP, 0, text, -1, out, size, nullptr, nullptr);
  return out;
}

}  // namespace

// Gives null for a null element, an empty one, or one whose first child is not text. Getters can
// therefore pass on the result of a failed walk without testing it.
const WCHAR* NodeText(const CZpkXMLNode* element) {
  if (element == nullptr) return nullptr;
  const CZpkXMLNode* child = element->GetFirstChild();
  if (child == nullptr || child->GetType() != ZPKXML_NODE_TEXT) return nullptr;
  return child->GetText();
}

int ReadMember(zpkzip::ZIP_FileEntry* entry, DWORD extra, char** out, DWORD* length) {
  *out = nullptr;
  *length = 0;
  const DWORD size = entry->GetUncompressedSize();
  if (size > kMaxPackageDocument || extra > kMaxPackageDocument) return zpkzip::ZIP_OUT_OF_MEMORY;
  char* buffer = new (std::nothrow) char[size + extra];  // both capped: no overflow
  if (buffer == nullptr) return zpkzip::ZIP_OUT_OF_MEMORY;
  memset(buffer, 0, size + extra);
  // An empty member succeeds without calling the extractor. The caller still receives a buffer,
  // which it has to delete[].
  int result = size ? entry->ExtractToMemory(buffer, size) : zpkzip::ZIP_OK;
  if (result != zpkzip::ZIP_OK) {
    delete[] buffer;
    return result;
  }
  *out = buffer;
  *length = size;
  return zpkzip::ZIP_OK;
}

// Tries the members in archive order and stops at the first match. An XML member that cannot be
// read or parsed, or that has another root or version, is passed over and does not end the search.
bool LocateComponentXml(zpkzip::ZIP_File& archive, WCHAR* name, DWORD capacity) {
  archive.Rewind();
  for (zpkzip::ZIP_FileEntry* entry = archive.Next(); entry != nullptr; entry = archive.Next()) {
    if (entry->IsFolder() || !IsXmlName(entry->GetName())) continue;
    char* bytes = nullptr;
    DWORD length = 0;
    if (ReadMember(entry, 0, &bytes, &length) != zpkzip::ZIP_OK) continue;
    CZpkXMLReader reader;
    bool found = false;
    if (reader.LoadBuffer(bytes, length) == ZPKXML_LOADED) {
      CZpkXMLNode* root = reader.FindChild(nullptr, WSTR("zpk_package"), nullptr, nullptr);
      const WCHAR* version = root ? root->GetAttribute(WSTR("version")) : nullptr;
      found = version != nullptr && lstrcmpiW(version, WSTR("2.0.1.0")) == 0;
    }
    delete[] bytes;
    if (found) {
      // The conversion returns 0 when the name and its terminator do not fit into capacity. The
      // result is then false, and later members are not tried.
      int n = MultiByteToWideChar(CP_THREAD_ACP, 0, entry->GetName(), -1, name,
                                  static_cast<int>(capacity));
      return n > 0;
    }
  }
  return false;
}

// Reset frees configuration_data_, so the pointer must be null before the body runs.
CPPkg::CPPkg() : configuration_data_(nullptr), configuration_length_(0) {
  Reset();
}

CPPkg::~CPPkg() {
  delete[] configuration_data_;
}

void CPPkg::Reset() {
  delete[] configuration_data_;
  configuration_data_ = nullptr;
  configuration_length_ = 0;
  Copy(language_, 3, WSTR("en"));
  memset(&configuration_, 0, sizeof(configuration_));
  // The empty path is what makes IsLoaded return false.
  archive_path_[0] = WSTR('\0');
  definition_.Clear();
  data_.Clear();
}

bool CPPkg::LoadByProgramName(const WCHAR* archive_path, const WCHAR* language) {
  if (archive_path == nullptr) return false;
  const WCHAR* base = archive_path;
  for (const WCHAR* p = archive_path; *p; ++p)
    if (*p == WSTR('\\') || *p == WSTR('/')) base = p + 1;
  WCHAR member[MAX_PATH];
  // Leaves room for the extension: at most 255 characters are copied, and with ".xml" and the
  // terminator that fills the 260 of MAX_PATH exactly.
  Copy(member, MAX_PATH - 4, base);
  WCHAR* dot = nullptr;
  for (WCHAR* p = member; *p; ++p)
    if (*p == WSTR('.')) dot = p;
  // Cuts at the last dot only, so "D:\kits\tool.v2.exe" looks for "tool.v2.xml". Dots in folder
  // names do not matter, because member holds just the file name.
  if (dot != nullptr) *dot = WSTR('\0');
  size_t n = lstrlenW(member);
  Copy(member + n, MAX_PATH - n, WSTR(".xml"));
  return Load(archive_path, member, language);
}

bool CPPkg::Load(const WCHAR* archive_path, const WCHAR* definition_member, const WCHAR* language) {
  if (archive_path == nullptr || definition_member == nullptr) return false;
  // All three are tested because a load that failed halfway can leave a parsed document behind
  // while archive_path_ is still empty. Reset also puts the language back to "en", so it must come
  // before the language is copied.
  if (IsLoaded() || definition_.IsLoaded() || data_.IsLoaded()) Reset();
  if (language != nullptr && language[0] != WSTR('\0')) Copy(language_, 3, language);

  zpkzip::ZIP_File archive;
  if (archive.Open(archive_path, true) != zpkzip::ZIP_OK) return false;
  zpkzip::ZIP_FileEntry* entry = archive.FindEntry(definition_member);
  char* bytes = nullptr;
  DWORD length = 0;
  if (entry == nullptr || ReadMember(entry, 0, &bytes, &length) != zpkzip::ZIP_OK) return false;
  int parsed = definition_.LoadBuffer(bytes, length);
  delete[] bytes;
  if (parsed != ZPKXML_LOADED) return false;

  // The package data is optional. Without it, or when it does not parse, the configuration fields
  // stay zero and the getters that read it find nothing; only a member that cannot be read fails
  // the load.
  entry = archive.FindEntry(WSTR("cp_data.xml"));
  if (entry != nullptr) {
    if (ReadMember(entry, 0, &bytes, &length) != zpkzip::ZIP_OK) return false;
    parsed = data_.LoadBuffer(bytes, length);
    delete[] bytes;
    if (parsed == ZPKXML_LOADED) ReadConfiguration();
  }
  // Has to follow ReadConfiguration, which fills in the file name and the encrypt flag that this
  // step relies on.
  if (configuration_.file_name[0] != WSTR('\0') && !LoadConfigurationFile(archive)) return false;
  // Stored last, so IsLoaded becomes true only after every step has succeeded. GetTotalSize and
  // GetLicenseText reopen the archive through this path.
  Copy(archive_path_, MAX_PATH, archive_path);
  return true;
}

bool CPPkg::LoadConfigurationFile(zpkzip::ZIP_File& archive) {
  zpkzip::ZIP_FileEntry* entry = archive.FindEntry(configuration_.file_name);
  // A configuration file that is named but not in the archive is no failure: the package loads
  // with no configuration data.
  if (entry == nullptr) return true;
  char* bytes = nullptr;
  DWORD length = 0;
  // The one extra zero byte ends the text for DecryptHex, which is given no length. It is not
  // counted in length.
  if (ReadMember(entry, 1, &bytes, &length) != zpkzip::ZIP_OK) return false;
  if (!configuration_.encrypt) {
    // The buffer changes owner here and must not be deleted in this function. On the encrypted
    // path below, bytes is only the input and is freed.
    configuration_data_ = reinterpret_cast<BYTE*>(bytes);
    configuration_length_ = length;
    return true;
  }
  bool ok = false;
  char* file_name = Narrow(GetFileName() ? GetFileName() : WSTR(""));
  if (file_name != nullptr) {
    BYTE key[8];
    PackageConfigurationKey(file_name, key);
    DesCipher des;
    // DES keys carry a parity bit in each byte, and a key built from a name or read from a setting
    // need not have it right. The check is therefore turned off before SetKey.
    des.SetParityCheck(false);
    des.SetKey(key);
    try {
      des.DecryptHex(bytes, &configuration_data_, &configuration_length_);
      // Reached only when DecryptHex did not throw. Either exception leaves ok false, so both
      // buffers are still freed below and Load fails.
      ok = true;
    } catch (const DesCryptException&) {
    } catch (const std::bad_alloc&) {
    }
  }
  delete[] file_name;
  delete[] bytes;
  return ok;
}

// Copies what the later steps need out of the package data into configuration_. Flags are set only
// by the exact text "1", so a missing element or attribute means not required, not encrypted and
// no virtual machines. The result says whether either file name was found; Load does not use it,
// as a package may have neither.
bool CPPkg::ReadConfiguration() {
  static const WCHAR* const kConfiguration[] = {WSTR("configuration"), nullptr};
  static const WCHAR* const kConfigUi[] = {WSTR("configuration"), WSTR("configui"), nullptr};
  static const WCHAR* const kConfigFile[] = {WSTR("configuration"), WSTR("config_file"), nullptr};
  static const WCHAR* const kVirtualization[] = {WSTR("virtualization"), nullptr};

  CZpkXMLNode* configuration = DataPath(kConfiguration);
  const WCHAR* required = configuration ? configuration->GetAttribute(WSTR("required")) : nullptr;
  configuration_.required = required != nullptr && lstrcmpW(required, WSTR("1")) == 0;

  CZpkXMLNode* ui = DataPath(kConfigUi);
  CZpkXMLNode* ui_name = nullptr;
  if (ui != nullptr) {
    ui_name = data_.FindChild(ui, WSTR("filename"), WSTR("lang"), language_);
    if (ui_name == nullptr) ui_name = data_.FindChild(ui, WSTR("filename"), WSTR("lang"), WSTR("en"));
  }
  if (ui_name != nullptr) Copy(configuration_.ui_file_name, 261, NodeText(ui_name));

  CZpkXMLNode* file = DataPath(kConfigFile);
  CZpkXMLNode* file_name = file ? data_.FindChild(file, WSTR("filename"), nullptr, nullptr) : nullptr;
  // Without a config_file entry, the configuration file is the one named for the user interface.
  // The encrypt flag is then read from that element too, so name and flag come from the same
  // place.
  if (file_name == nullptr) file_name = ui_name;
  if (file_name != nullptr) {
    const WCHAR* encrypt = file_name->GetAttribute(WSTR("encrypt"));
    configuration_.encrypt = encrypt != nullptr && lstrcmpW(encrypt, WSTR("1")) == 0;
    Copy(configuration_.file_name, 261, NodeText(file_name));
  }

  CZpkXMLNode* virtualization = DataPath(kVirtualization);
  const WCHAR* allow = virtualization ? virtualization->GetAttribute(WSTR("allow")) : nullptr;
  configuration_.virtualization_allowed = allow != nullptr && lstrcmpW(allow, WSTR("1")) == 0;
  return configuration_.ui_file_name[0] != WSTR('\0') || configuration_.file_name[0] != WSTR('\0');
}
