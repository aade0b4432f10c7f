// Removal of a published INF and its driver-store package.
#include <dirent.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/platform_internal.h"
#include "files/paths.h"
#include "setupapi.h"
#include "sim/machine/machine.h"
#include "sim/machine/paths.h"
#include "winplat/strings.h"

namespace {

// Opens in binary mode so that the contents can be compared byte for byte. On failure the output
// is left untouched.
bool ReadHostFile(const std::string& path, std::string* contents) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  *contents = text.str();
  return true;
}

// Folds A to Z only and leaves other letters as they are, which is enough for the names compared
// here.
std::u16string Lower(const std::u16string& text) {
  std::u16string lower = text;
  for (char16_t& c : lower)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return lower;
}

// Accepts "oem", at least one digit and ".inf" in any case. The shortest match, oem0.inf, has 8
// characters, hence the size test. A name with a folder part fails the digit check, so what passes
// is a plain file name that can be appended to the INF folder.
bool IsOemInf(const std::u16string& name) {
  std::u16string lower = Lower(name);
  if (lower.size() < 8 || lower.compare(0, 3, u"oem") != 0 ||
      lower.compare(lower.size() - 4, 4, u".inf") != 0)
    return false;
  for (size_t i = 3; i < lower.size() - 4; ++i)
    if (lower[i] < u'0' || lower[i] > u'9') return false;
  return true;
}

// Whether a device's driver key (Control\Class\<class>\<nnnn>) names the INF as its source.
bool InfInUse(const std::u16string& name) {
  // If the Class key cannot be opened, the INF counts as not in use.
  HKEY classes = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Class", 0,
                    KEY_READ, &classes) != ERROR_SUCCESS)
    return false;
  bool used = false;
  WCHAR class_name[256];
  for (DWORD i = 0; !used; ++i) {
    // RegEnumKeyExW overwrites the length with that of the name it returns, so it has to be reset
    // to the buffer size on each round.
    DWORD length = 256;
    if (RegEnumKeyExW(classes, i, class_name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    HKEY cls = nullptr;
    if (RegOpenKeyExW(classes, class_name, 0, KEY_READ, &cls) != ERROR_SUCCESS) continue;
    WCHAR driver[256];
    for (DWORD k = 0; !used; ++k) {
      DWORD driver_length = 256;
      if (RegEnumKeyExW(cls, k, driver, &driver_length, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS)
        break;
      HKEY key = nullptr;
      if (RegOpenKeyExW(cls, driver, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
      WCHAR inf[MAX_PATH] = {};
      DWORD type = 0;
      // One character less than the buffer is offered, and the buffer starts zeroed, so a value
      // stored without a terminator still ends in one.
      DWORD bytes = sizeof(inf) - sizeof(WCHAR);
      if (RegQueryValueExW(key, u"InfPath", nullptr, &type, reinterpret_cast<BYTE*>(inf),
                           &bytes) == ERROR_SUCCESS &&
          type == REG_SZ && Lower(inf) == Lower(name))
        used = true;
      // The loops stop through the used flag rather than an early return, so the open keys are
      // closed after a match as well.
      RegCloseKey(key);
    }
    RegCloseKey(cls);
  }
  RegCloseKey(classes);
  return used;
}

}  // namespace

// Checks the name and flags, reads the published INF, refuses if a device uses it, then deletes
// the store package, the INF and its .pnf. Nothing is deleted until the checks have passed.
BOOL SetupUninstallOEMInfW(PCWSTR InfFileName, DWORD Flags, PVOID) {
  WINPLAT_FAULT_POINT("SetupUninstallOEMInfW", FALSE);
  if (InfFileName == nullptr || !IsOemInf(InfFileName) || (Flags & ~SUO_FORCEDELETE) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::u16string windows = winplat::ToUtf16(sim::WindowsDirectory(sim::Machine::Current()));
  const std::u16string name = InfFileName;
  winplat::ResolvedPath inf;
  std::string contents;
  // The contents are needed later to find the package, so they are read while the file still
  // exists.
  if (winplat::ResolvePath(windows + u"\\INF\\" + name, &inf) != 0 ||
      !ReadHostFile(inf.host, &contents)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  // SUO_FORCEDELETE skips the search for devices altogether.
  if (!(Flags & SUO_FORCEDELETE) && InfInUse(name)) {
    SetLastError(ERROR_INF_IN_USE_BY_DEVICES);
    return FALSE;
  }
  // The package: the store folder whose INF of the same name part has the same contents.
  winplat::ResolvedPath store;
  // Without a store folder the published files are still removed.
  if (winplat::ResolvePath(windows + u"\\System32\\DriverStore\\FileRepository", &store) == 0) {
    std::error_code ec;
    for (const auto& package : std::filesystem::directory_iterator(store.host, ec)) {
      if (!package.is_directory(ec)) continue;
      bool match = false;
      for (const auto& file : std::filesystem::directory_iterator(package.path(), ec)) {
        std::string other;
        std::string file_name = file.path().filename().string();
        // Only the extension and the bytes are compared. A package's INF may be called sample.inf
        // while its published copy is oem3.inf, so the names need not agree.
        if (file_name.size() > 4 && Lower(winplat::ToUtf16(file_name.substr(file_name.size() - 4))) == u".inf" &&
            ReadHostFile(file.path().string(), &other) && other == contents)
          match = true;
      }
      if (match) {
        std::filesystem::remove_all(package.path(), ec);
        break;
      }
    }
  }
  ::unlink(inf.host.c_str());
  winplat::ResolvedPath pnf;
  // Dropping the last four characters turns oem3.inf into oem3, to which .pnf is added. The result
  // of the delete is not checked, as this file may not exist.
  if (winplat::ResolvePath(windows + u"\\INF\\" + name.substr(0, name.size() - 4) + u".pnf", &pnf) ==
      0)
    ::unlink(pnf.host.c_str());
  return TRUE;
}
