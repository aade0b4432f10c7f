// INF files and profile files as the layer reads them: text decoding, sections and lines.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "setupapi.h"
#include "windows.h"

namespace winplat {

// The text of a file of the machine: UTF-16LE with its byte-order mark, UTF-8 with its mark, else
// ANSI. 0 or a Win32 error.
DWORD ReadMachineTextFile(const std::u16string& path, std::u16string* text);

struct InfLine {
  std::u16string key;  // empty for a line without one
  bool has_key = false;
  std::vector<std::u16string> fields;  // after %strings% substitution
};

struct InfSection {
  std::u16string name;
  std::vector<InfLine> lines;
};

struct InfFile {
  std::u16string path;
  std::vector<InfSection> sections;  // in file order; sections of one name joined

  // Index of a section (case ignored), or -1.
  int FindSection(const std::u16string& name) const;
};

// Parses INF text. 0, or a SetupAPI syntax error with the 1-based line in *error_line.
DWORD ParseInf(const std::u16string& text, InfFile* inf, UINT* error_line);

// A number field: decimal, or hexadecimal after "0x"; false when it is not one.
bool ParseInfNumber(const std::u16string& field, uint32_t* value);

// Trims blanks and tabs at both ends.
std::u16string TrimBlanks(const std::u16string& text);

// %dirid% references of a field value replaced by the directory ids' folders (unknown ids stay).
std::u16string SubstituteDirIds(const std::u16string& text, const std::u16string& source_root);

// Runs the "DelReg" then the "AddReg" sections that the section's lines name; HKR is
// `relative_root`. 0 or the first Win32 error (the remaining lines still run).
DWORD RunRegistryDirectives(const InfFile& inf, const InfSection& section, HKEY relative_root);

// The open INF behind an HINF, or null (ERROR_INVALID_HANDLE set).
std::shared_ptr<InfFile> LookupInf(HINF handle);

}  // namespace winplat
