// Staging a driver package: the INF, its catalogs and every file its CopyFiles lines name, copied
// from the current folder into the staging folder.
#include <windows.h>
#include <setupapi.h>
#include "wide_literal.h"

#include <vector>

#include "plugin_text.h"
#include "support.h"
#include "win2000_pnp_driver.h"

namespace {

const WCHAR* const kCatalogKeys[] = {WSTR("CatalogFile"), WSTR("CatalogFile.nt"), WSTR("CatalogFile.ntx86"),
                                     WSTR("CatalogFile.ntia64"), WSTR("CatalogFile.ntamd64")};

// A field of the current line, empty when it is missing.
CStr Field(INFCONTEXT* context, DWORD index) {
  DWORD needed = 0;
  if (!SetupGetStringFieldW(context, index, nullptr, 0, &needed) &&
      GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return CStr();
  if (needed == 0) return CStr();
  std::vector<WCHAR> text(needed + 1, 0);
  if (!SetupGetStringFieldW(context, index, text.data(), needed, nullptr)) return CStr();
  return CStr(text.data());
}

// A name from the INF that stays inside the staging folder: no "..", no ":", no leading separator.
bool StaysInFolder(const CStr& name) {
  if (name.empty() || name[0] == WSTR('\\') || name[0] == WSTR('/')) return false;
  if (name.find(WSTR(':')) != CStr::npos) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of(WSTR("\\/"), start);
    if (end == CStr::npos) end = name.size();
    const CStr part = name.Mid(start, end - start);
    if (part.find_first_not_of(WSTR(". ")) == CStr::npos && part.find(WSTR("..")) != CStr::npos) return false;
    start = end + 1;
  }
  return true;
}

CStr Join(const CStr& folder, const CStr& name) {
  if (!folder.empty() && folder[folder.size() - 1] == WSTR('\\')) return ToCStr(folder + name);
  return ToCStr(folder + WSTR("\\") + name);
}

}  // namespace

int CWin2000PnPDriver::CopyPackageFiles(const WCHAR* target_folder) {
  AddFile(inf_file_.GetString());

  WCHAR current[MAX_PATH];
  DWORD length = GetCurrentDirectoryW(MAX_PATH, current);
  const CStr source_folder = length > 0 && length < MAX_PATH ? CStr(current) : CStr();
  const CStr inf_path = ToCStr(source_folder + WSTR("\\") + inf_file_);
  HINF inf = StaysInFolder(inf_file_)
                 ? SetupOpenInfFileW(inf_path.GetString(), nullptr, INF_STYLE_WIN4, nullptr)
                 : INVALID_HANDLE_VALUE;
  if (inf != INVALID_HANDLE_VALUE) {
    INFCONTEXT context;
    for (const WCHAR* key : kCatalogKeys)
      if (SetupFindFirstLineW(inf, WSTR("Version"), key, &context))
        AddFile(Field(&context, 1).GetString());

    // Sections holding a CopyFiles line, from the INF read as a profile file. The list starts at
    // 4096 characters and grows while it comes back cut, so that no file section of a large INF
    // goes unstaged.
    std::vector<WCHAR> names(4096, 0);
    while (GetPrivateProfileSectionNamesW(names.data(), static_cast<DWORD>(names.size()),
                                          inf_path.GetString()) == names.size() - 2 &&
           names.size() < (1u << 20))
      names.assign(names.size() * 2, 0);
    std::vector<CStr> file_sections;
    for (const WCHAR* section = names.data(); *section; section += wcslen(section) + 1) {
      if (!SetupFindFirstLineW(inf, section, WSTR("CopyFiles"), &context)) continue;
      do {
        const DWORD fields = SetupGetFieldCount(&context);
        for (DWORD i = 1; i <= fields; ++i) {
          const CStr field = Field(&context, i);
          if (field.empty()) continue;
          if (field[0] == WSTR('@')) {
            AddFile(field.Mid(1, field.size() - 1).GetString());
          } else if (SetupGetLineCountW(inf, field.GetString()) > 0) {
            bool known = false;
            for (const CStr& s : file_sections)
              known = known || s.CompareNoCase(field.GetString()) == 0;
            if (!known) file_sections.push_back(field);
          }
        }
      } while (SetupFindNextMatchLineW(&context, WSTR("CopyFiles"), &context));
    }
    for (const CStr& section : file_sections) {
      const LONG lines = SetupGetLineCountW(inf, section.GetString());
      for (LONG i = 0; i < lines; ++i) {
        if (!SetupGetLineByIndexW(inf, section.GetString(), static_cast<DWORD>(i), &context))
          continue;
        CStr name = Field(&context, 2);
        if (name.empty()) name = Field(&context, 1);
        AddFile(name.GetString());
      }
    }
  }

  // The staging folder sits at the system drive's root: what the update installs from it must not
  // be open to change by other users.
  int result = CreateProtectedDirectoryPath(Join(CStr(target_folder), CStr()).GetString());
  for (const CStr& file : files_) {
    if (!StaysInFolder(file)) {  // never copied from or to outside the two folders
      result = 0;
      continue;
    }
    const CStr target = Join(CStr(target_folder), file);
    SetFileAttributesW(target.GetString(), FILE_ATTRIBUTE_NORMAL);
    if (!CopyFileW(Join(source_folder, file).GetString(), target.GetString(), FALSE)) result = 0;
  }
  if (inf != INVALID_HANDLE_VALUE) SetupCloseInfFile(inf);
  return result;
}
