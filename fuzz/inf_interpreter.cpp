// The INF interpreter: the input is an INF file of a driver package on the machine's disk. The
// platform's setup functions open it and every section is walked as their callers walk it (lines
// by index and by key, every field as text and as a number, whole line texts, the section names
// and keys read as a profile file); the registry directives of every section run below a scratch
// key; then the installer plug-in's INF object reads it (Version values, the sections of file
// lists, services and software settings, the service's name and start type, the destination
// folders). The answers must agree with each other, and no destination folder may climb out of
// the folder its directory id names.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "inf.h"
#include "sim/machine/paths.h"

namespace {

constexpr const char16_t* kInfPath = u"C:\\fuzz\\pkg\\fuzz.inf";
constexpr const char16_t* kScratchKey = u"Software\\FuzzInf";
constexpr DWORD kProfileChars = 8192;
constexpr LONG kMostLines = 2000;  // lines walked per section

size_t Length(const WCHAR* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

// Field `index` as its size query and the copy into a buffer of exactly that size answer it.
void ReadField(INFCONTEXT context, DWORD index) {
  DWORD required = 0;
  if (!SetupGetStringFieldW(&context, index, nullptr, 0, &required)) return;
  fuzzsupport::Check(required >= 1);
  std::vector<WCHAR> text(required, u'\xFFFF');
  fuzzsupport::Check(SetupGetStringFieldW(&context, index, text.data(), required, nullptr) == TRUE);
  fuzzsupport::Check(Length(text.data()) == required - 1);
  if (required > 1) {
    fuzzsupport::Check(SetupGetStringFieldW(&context, index, text.data(), required - 1, nullptr) ==
                       FALSE);
    fuzzsupport::Check(GetLastError() == ERROR_INSUFFICIENT_BUFFER);
  }
  INT number = 0;
  (void)SetupGetIntField(&context, index, &number);
}

void WalkSection(HINF inf, const WCHAR* section) {
  // The profile reader and the INF reader may see different section names in a damaged file.
  const LONG count = SetupGetLineCountW(inf, section);
  if (count < 0) return;
  for (LONG l = 0; l < count && l < kMostLines; ++l) {
    INFCONTEXT context;
    fuzzsupport::Check(SetupGetLineByIndexW(inf, section, static_cast<DWORD>(l), &context) == TRUE);
    const DWORD fields = SetupGetFieldCount(&context);
    for (DWORD f = 0; f <= fields + 1; ++f) ReadField(context, f);
    DWORD required = 0;
    if (SetupGetLineTextW(&context, nullptr, nullptr, nullptr, nullptr, 0, &required)) {
      std::vector<WCHAR> text(required + 1, 0);
      fuzzsupport::Check(SetupGetLineTextW(&context, nullptr, nullptr, nullptr, text.data(),
                                           required, nullptr) == TRUE);
    }
  }
  INFCONTEXT past;
  fuzzsupport::Check(SetupGetLineByIndexW(inf, section, static_cast<DWORD>(count), &past) == FALSE);

  // The lines of the keys the interpreters look for, each in turn.
  for (const char16_t* key : {u"CopyFiles", u"AddReg", u"AddService", u"Signature"}) {
    INFCONTEXT context;
    LONG found = 0;
    for (BOOL ok = SetupFindFirstLineW(inf, section, key, &context); ok && found <= count;
         ok = SetupFindNextMatchLineW(&context, key, &context))
      ++found;
    fuzzsupport::Check(found <= count);
  }
}

// The registry directives of the sections that have them, with HKR a scratch key, as long as the
// INF names no other root: an INF may write anywhere in the registry, and a harness that let it
// would grow the machine's registry without end.
void RunRegistry(HINF inf, const std::vector<std::u16string>& sections) {
  if (sections.empty()) return;
  HKEY scratch = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kScratchKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                      &scratch, nullptr) != ERROR_SUCCESS)
    return;
  for (const std::u16string& section : sections)
    (void)SetupInstallFromInfSectionW(nullptr, inf, section.c_str(), SPINST_REGISTRY, scratch,
                                      nullptr, 0, nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(scratch);
  RegDeleteTreeW(HKEY_CURRENT_USER, kScratchKey);
}

bool NamesRegistryRoots(const uint8_t* data, size_t size) {
  // Any spelling the reader might take for a root: the text upper-cased, both encodings.
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    char c = static_cast<char>(data[i]);
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != 0) text += c;
  }
  for (const char* root : {"HKLM", "HKCU", "HKCR", "HKU", "HKEY"})
    if (text.find(root) != std::string::npos) return true;
  return false;
}

void ReadWithPlugin() {
  CInf inf(kInfPath);
  if (!inf.IsOpen()) return;
  (void)inf.GetSignature();
  (void)inf.GetClass();
  (void)inf.GetClassGuid();
  WCHAR service[256];
  (void)inf.GetServiceName(nullptr, service, 256);
  DWORD start = 0;
  (void)inf.GetServiceStartType(nullptr, &start);
  for (const CStr& section : inf.GetServiceSections()) {
    (void)inf.GetServiceName(section.c_str(), service, 256);
    (void)inf.GetServiceStartType(section.c_str(), &start);
  }
  (void)inf.ReadDestinationDirs();
  const std::vector<CStr>& folders = inf.GetDestinationFolders();
  fuzzsupport::Check(folders.size() % 2 == 0);
  for (size_t i = 1; i < folders.size(); i += 2) {
    // Directory ids name absolute folders; what the INF adds below them stays below them.
    const CStr& folder = folders[i];
    size_t element = 0;
    for (size_t at = 0; at <= folder.size(); ++at) {
      if (at == folder.size() || folder[at] == u'\\' || folder[at] == u'/') {
        fuzzsupport::Check(
            !(at - element == 2 && folder[element] == u'.' && folder[element + 1] == u'.'));
        element = at + 1;
      }
    }
  }
  for (const CStr& section : inf.GetFileSections()) {
    CStr folder;
    (void)inf.GetDestinationDir(section.c_str(), &folder);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::filesystem::create_directories(
      *sim::MapWindowsPath(fuzzsupport::PlainMachine(), "C:\\fuzz\\pkg"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string host =
      *sim::MapWindowsPath(fuzzsupport::PlainMachine(), "C:\\fuzz\\pkg\\fuzz.inf");
  {
    std::ofstream file(host, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const bool names_roots = NamesRegistryRoots(data, size);

  UINT error_line = 0;
  HINF inf = SetupOpenInfFileW(kInfPath, nullptr, INF_STYLE_WIN4 | INF_STYLE_OLDNT, &error_line);
  if (inf != INVALID_HANDLE_VALUE) {
    static std::vector<WCHAR> names(kProfileChars), keys(kProfileChars);
    std::vector<std::u16string> registry_sections;
    int read = 0;
    const DWORD n = GetPrivateProfileSectionNamesW(names.data(), kProfileChars, kInfPath);
    for (DWORD i = 0; i < n && names[i];) {
      const WCHAR* section = &names[i];
      i += static_cast<DWORD>(Length(section)) + 1;
      // Each profile call reads the file again: the keys of the first sections are enough.
      const DWORD k = ++read < 4 ? GetPrivateProfileStringW(section, nullptr, u"", keys.data(),
                                                            kProfileChars, kInfPath)
                                 : 0;
      if (k != 0 && keys[0] != 0) {
        WCHAR value[512];
        (void)GetPrivateProfileStringW(section, keys.data(), u"none", value, 512, kInfPath);
      }
      WalkSection(inf, section);
      INFCONTEXT context;
      if (!names_roots && (SetupFindFirstLineW(inf, section, u"AddReg", &context) ||
                           SetupFindFirstLineW(inf, section, u"DelReg", &context)))
        registry_sections.emplace_back(section);
    }
    RunRegistry(inf, registry_sections);
    SetupCloseInfFile(inf);
  }
  ReadWithPlugin();
  return 0;
}
