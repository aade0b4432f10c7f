// Where the NIC install finds the package's files and puts the staged drivers.
#include "host_paths.h"
#include "wide_literal.h"

CStr HostProgramFolder() {
  WCHAR path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return CStr();
  CStr folder(path);
  size_t cut = folder.find_last_of(WSTR("\\/"));
  return cut == CStr::npos ? CStr() : CStr(folder.substr(0, cut).c_str());
}

CStr SystemDrive() {
  WCHAR folder[MAX_PATH];
  UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  if (n < 2 || n >= MAX_PATH) return CStr();
  folder[2] = 0;
  return CStr(folder);
}
