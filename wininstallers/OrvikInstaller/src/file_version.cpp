// File version information of one file: its version resource's fixed part, size and time.
#include "file_version.h"
#include "wide_literal.h"

#include <winver.h>

#include <string>
#include <vector>

namespace {

// Collects a file's size, last write time and version numbers and compares files by version. The
// constructor taking a path completes a relative name with the folder of the module stored here,
// then Read fills the members; the other constructor takes ready numbers and touches no file.
// Values that cannot be read stay 0, and the queries rely on that.
HMODULE g_plugin_module = nullptr;

}  // namespace

// Has to be called before a relative path is used: with a null module, GetModuleFileNameW names
// the host program instead.
void SetPluginModule(HMODULE module) {
  g_plugin_module = module;
}
HMODULE GetPluginModule() {
  return g_plugin_module;
}

// A null or empty path leaves all numbers at 0 and reads nothing.
CFileVersion::CFileVersion(const WCHAR* path)
    : file_ms_(0),
      file_ls_(0),
      product_ms_(0),
      product_ls_(0),
      time_high_(0),
      time_low_(0),
      size_(0) {
  if (path == nullptr || path[0] == 0) return;
  path_ = path;
  if (path_.size() < 2 || path_[1] != WSTR(':')) {
    // Relative to the plug-in library's own folder, not to the host program's.
    WCHAR module_path[MAX_PATH];
    DWORD n = GetModuleFileNameW(g_plugin_module, module_path, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
      // Cutting at the last backslash turns "C:\App\plug.dll" into "C:\App", so "net.sys" becomes
      // "C:\App\net.sys".
      WCHAR* cut = wcsrchr(module_path, WSTR('\\'));
      if (cut != nullptr) cut[0] = 0;
      path_ = (std::basic_string<WCHAR>(module_path) + WSTR("\\") + path).c_str();
    }
  }
  Read();
}

CFileVersion::CFileVersion(DWORD product_ms, DWORD product_ls, DWORD file_ms, DWORD file_ls,
                           DWORD time_high, DWORD time_low, const WCHAR* /*company*/,
                           DWORD /*spare*/, DWORD size)
    : file_ms_(file_ms),
      file_ls_(file_ls),
      product_ms_(product_ms),
      product_ls_(product_ls),
      time_high_(time_high),
      time_low_(time_low),
      size_(size) {
  WCHAR text[64];
  swprintf_s(text, WSTR("%d.%d.%d.%d"), static_cast<int>(file_ms >> 16),
             static_cast<int>(file_ms & 0xFFFF), static_cast<int>(file_ls >> 16),
             static_cast<int>(file_ls & 0xFFFF));
  file_version_text_ = text;
}

CFileVersion::~CFileVersion() {}

// Size and time are read independently of the version resource, so a file without one still has
// them.
void CFileVersion::Read() {
  HANDLE file = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD high = 0;
    DWORD low = GetFileSize(file, &high);
    // INVALID_FILE_SIZE can also be the low half of a real size; only the last error tells the two
    // apart.
    size_ = low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR ? 0 : low;
    FILETIME write_time = {};
    FILETIME local = {};
    // The time is kept as local time, and both halves stay 0 if either call fails.
    if (GetFileTime(file, nullptr, nullptr, &write_time) &&
        FileTimeToLocalFileTime(&write_time, &local)) {
      time_high_ = local.dwHighDateTime;
      time_low_ = local.dwLowDateTime;
    }
    CloseHandle(file);
  }
  DWORD handle = 0;
  DWORD resource_size = GetFileVersionInfoSizeW(path_.c_str(), &handle);
  if (resource_size == 0) return;
  std::vector<BYTE> block(resource_size);
  if (!GetFileVersionInfoW(path_.c_str(), handle, resource_size, block.data())) return;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), WSTR("\\"), reinterpret_cast<LPVOID*>(&fixed), &length) ||
      fixed == nullptr || length < sizeof(VS_FIXEDFILEINFO))
    return;
  // The fixed pointer points into block, so the numbers are copied out before block is freed on
  // return.
  file_ms_ = fixed->dwFileVersionMS;
  file_ls_ = fixed->dwFileVersionLS;
  product_ms_ = fixed->dwProductVersionMS;
  product_ls_ = fixed->dwProductVersionLS;
  WCHAR text[64];
  swprintf_s(text, WSTR("%d.%d.%d.%d"), static_cast<int>(file_ms_ >> 16),
             static_cast<int>(file_ms_ & 0xFFFF), static_cast<int>(file_ls_ >> 16),
             static_cast<int>(file_ls_ & 0xFFFF));
  file_version_text_ = text;
}

// A write time alone is enough, so a file without a version resource can be valid while its
// version text is empty.
int CFileVersion::IsValid() const {
  return product_ms_ != 0 || product_ls_ != 0 || file_ms_ != 0 || file_ls_ != 0 ||
         time_high_ != 0 || time_low_ != 0;
}

CStr CFileVersion::GetFileVersionText() const {
  return IsValid() ? file_version_text_ : CStr();
}

int CFileVersion::IsEqual(const CFileVersion& other) const {
  return file_ms_ == other.file_ms_ && file_ls_ == other.file_ls_;
}

int CFileVersion::IsNewerThan(const CFileVersion& other) const {
  return file_ms_ > other.file_ms_ || (file_ms_ == other.file_ms_ && file_ls_ > other.file_ls_);
}
