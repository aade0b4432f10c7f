// The package the stub carries: its package definition and package data documents, read from
// the archive with the stub's XML reader, and its configuration file (decrypted when the
// package data says so). One instance for the whole run.
#pragma once
#include <windows.h>
#include "wide_literal.h"

#include "zip_file.h"
#include "zpkxml.h"

// Members larger than this are no package documents or licence texts.
constexpr DWORD kMaxPackageDocument = 16u * 1024 * 1024;

struct PackageConfiguration {
  WCHAR ui_file_name[261];
  WCHAR file_name[261];
  BYTE required;
  BYTE encrypt;
  BYTE virtualization_allowed;
};

class CPPkg {
 public:
  CPPkg();
  virtual ~CPPkg();

  CPPkg(const CPPkg&) = delete;
  CPPkg& operator=(const CPPkg&) = delete;

  void Reset();
  bool Load(const WCHAR* archive_path, const WCHAR* definition_member, const WCHAR* language);
  // Load with the member named after the archive's file name with ".xml".
  bool LoadByProgramName(const WCHAR* archive_path, const WCHAR* language);
  bool IsLoaded() const { return archive_path_[0] != WSTR('\0'); }
  const WCHAR* GetArchivePath() const { return archive_path_; }
  const WCHAR* GetLanguage() const { return language_; }

  // The package definition; null when missing.
  const WCHAR* GetFileName() const;
  const WCHAR* GetName() const;
  const WCHAR* GetVersion() const;
  const WCHAR* GetDescription() const;
  const WCHAR* GetInstallCommand() const;
  const WCHAR* GetInstallParameters() const;
  const WCHAR* GetSoftwareKeyName() const;
  const WCHAR* GetSoftwareKeyExpectedPath() const;

  // The package data.
  const WCHAR* GetSetting(const WCHAR* name) const;
  bool IsSettingOn(const WCHAR* name) const;
  const WCHAR* MapArgument(const WCHAR* argument) const;
  DWORD MapReturnCode(DWORD code) const;
  bool HasConfigurationUi() const { return configuration_.ui_file_name[0] != WSTR('\0'); }
  const WCHAR* GetConfigurationFileName() const { return configuration_.file_name; }
  const BYTE* GetConfigurationData(DWORD* length) const;
  bool IsVirtualizationAllowed() const { return configuration_.virtualization_allowed != 0; }
  const PackageConfiguration& GetConfiguration() const { return configuration_; }

  // The sum of the members' uncompressed sizes (64-bit: many members may pass 4 GB).
  ULONGLONG GetTotalSize() const;
  // See the licence rules: with a buffer too small (or none) the size needed is written back.
  bool GetLicenseText(char* buffer, DWORD* size) const;

 private:
  bool ReadConfiguration();
  bool LoadConfigurationFile(zpkzip::ZIP_File& archive);
  CZpkXMLNode* DefinitionRoot() const;
  CZpkXMLNode* DataRoot() const;
  CZpkXMLNode* DataPath(const WCHAR* const* names) const;
  CZpkXMLNode* Translated(const WCHAR* group, const WCHAR* item) const;
  CZpkXMLNode* DefinitionPath(const WCHAR* const* names) const;
  CZpkXMLNode* LicenseFileName() const;

  CZpkXMLReader definition_;
  CZpkXMLReader data_;
  WCHAR language_[3];
  WCHAR archive_path_[MAX_PATH];
  BYTE* configuration_data_;
  DWORD configuration_length_;
  PackageConfiguration configuration_;
};

// The text of an element: its first child when that is a text or CDATA node.
const WCHAR* NodeText(const CZpkXMLNode* element);

// Reads a member whole into a new[] buffer with `extra` zero bytes after it: 0, or the
// archive reader's code (-5 for a member above kMaxPackageDocument or a size that overflows).
int ReadMember(zpkzip::ZIP_FileEntry* entry, DWORD extra, char** out, DWORD* length);

// The first ".xml" member that parses as a package definition of format "2.0.1.0".
bool LocateComponentXml(zpkzip::ZIP_File& archive, WCHAR* name, DWORD capacity);

// The key of the configuration file: the machine setting "ConfigurationKey" (REG_BINARY,
// 8 bytes) of HKLM "Software\Vornhal-Teskey\Kvte Package Setup" when present, else the key
// built from the package definition's file name, which the packaging tool uses by default.
void PackageConfigurationKey(const char* file_name, BYTE key[8]);
