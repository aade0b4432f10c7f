// Files with version information that the machine provides itself: driver images such as
// "zrtw64e.sys" with file version 1.3, and other files that are not programs built here. Their
// version record is the one that our own modules carry (winplat/resources.h), so GetFileVersionInfo
// reads both alike.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim {

struct FileVersion {
  uint16_t major = 0, minor = 0, build = 0, revision = 0;
  bool operator==(const FileVersion&) const = default;
};

struct VersionDescription {
  FileVersion file_version;
  FileVersion product_version;  // all zero: the file version
  uint32_t file_type = 3;       // VFT_DRV
  uint32_t file_subtype = 7;    // VFT2_DRV_SYSTEM
  uint16_t language = 0x0409;
  uint16_t codepage = 1200;
  // StringFileInfo texts (UTF-8). "FileVersion", "ProductVersion" and "OriginalFilename" are
  // added from the numbers and the file name when missing.
  std::vector<std::pair<std::string, std::string>> strings;
};

// Writes a file at a Windows path of the current machine (folders created): a small stand-in
// body that names the file, then the version record. Returns the host path.
std::string CreateVersionedFile(const std::string& windows_path,
                                const VersionDescription& description);
class Machine;
std::string CreateVersionedFile(Machine& machine, const std::string& windows_path,
                                const VersionDescription& description);
// The same file at a host path, outside any machine (a file that a package carries); `name` is
// the file name it stands for.
void WriteVersionedFile(const std::string& host_path, const std::string& name,
                        const VersionDescription& description);

// "1.3.1.0" (one to four numbers); nullopt for anything else.
std::optional<FileVersion> ParseFileVersion(const std::string& text);

// A machine's description may list such files; they are written when its state is first built:
//   [file C:\Windows\System32\drivers\zrtw64e.sys]
//   version = 1.3.1.0
//   product_version = 1.3.1.0        (optional)
//   type = driver | application | library   (optional; by the file's extension otherwise)
//   CompanyName = Orvik               (any other key: a StringFileInfo text)

// The file version that GetFileVersionInfo would report, or nullopt.
std::optional<FileVersion> ReadFileVersion(const std::string& windows_path);
// The same for a file given by its host path.
std::optional<FileVersion> ReadHostFileVersion(const std::string& host_path);

}  // namespace sim
