// The device installer's own reading of driver INF files: sections of lines with a key and
// comma-separated fields, %strkey% tokens from [Strings], the models of [Manufacturer] for this
// system's platform and version, and the package's installation parts that the driver binding
// needs (DestinationDirs, CopyFiles, AddReg, AddService, co-installers).
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "windows.h"

namespace winplat::setupapi {

struct InfLine {
  std::string key;  // empty for a line without "="
  std::vector<std::string> fields;
};

class InfFile {
 public:
  // 0, or the error: ERROR_FILE_NOT_FOUND, ERROR_WRONG_INF_STYLE (no [Version] signature of a
  // Windows INF).
  static DWORD Load(const std::string& host_path, InfFile* out);

  // Lines of a section (sections of one name are joined); null when there is none.
  const std::vector<InfLine>* Section(const std::string& name) const;
  // Every field of every line with the key (letter case ignored).
  std::vector<std::string> Fields(const std::string& section, const std::string& key) const;
  // Field 1 of the first line with the key, empty when absent.
  std::string Value(const std::string& section, const std::string& key) const;
  // The section with the platform decoration that applies (".NTamd64", ".NT", none).
  std::string Decorated(const std::string& section) const;

 private:
  std::map<std::string, std::vector<InfLine>> sections_;  // lower-case names
};

// One model line that applies to this system.
struct InfModel {
  std::string description, manufacturer;
  std::string install_section;   // decorated
  std::vector<std::string> ids;  // hardware ID first, then compatible IDs
};
std::vector<InfModel> InfModels(const InfFile& inf, DWORD major, DWORD minor);

// "mm/dd/yyyy,a.b.c.d" of [Version] DriverVer.
struct InfDriverVersion {
  FILETIME date{};
  DWORDLONG version = 0;
  std::string date_text;     // "m-d-yyyy" as driver keys hold it
  std::string version_text;  // "a.b.c.d"
};
InfDriverVersion ReadDriverVer(const InfFile& inf);

// "m-d-yyyy" or "mm/dd/yyyy" to a FILETIME (zero when it does not parse); "a.b.c.d" to the
// 64-bit version (four 16-bit parts, highest first).
FILETIME ParseDriverDate(const std::string& text);
DWORDLONG ParseDriverVersion(const std::string& text);

// A file or folder name from INF data that stays inside its folder: no "..", no ":", no leading
// separator, not empty.
bool IsContainedName(const std::string& name);

}  // namespace winplat::setupapi
