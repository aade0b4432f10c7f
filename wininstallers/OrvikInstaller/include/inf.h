// The plug-in's own INF interpreter: copies, deletes and renames the files of an INF's file lists
// itself, lets the platform's setup functions write the registry and create the services, and
// creates the root-enumerated device of a legacy or virtual driver.
#pragma once
#include <windows.h>

#include <setupapi.h>

#include <vector>

#include "cstr.h"

class CInf {
 public:
  explicit CInf(const WCHAR* inf_name);
  virtual ~CInf();

  CInf(const CInf&) = delete;
  CInf& operator=(const CInf&) = delete;

  // Slots 1 to 30, in slot order. Operations answer 1 on success and 0 on failure; `reboot`
  // answers 1 when a file operation waits for the next restart.
  virtual int IsOpen();
  virtual int Install(int* reboot);
  virtual int InstallSection(const WCHAR* section, int* reboot);
  virtual int CreateRootDevice(int* reboot);
  virtual int RunInstallSection(const WCHAR* section, HKEY root);
  virtual int InstallServices(const WCHAR* section);
  virtual int InstallSoftwareSettings(const WCHAR* section);
  virtual int CopyFileSection(const WCHAR* list);
  virtual int CreateStartMenuItems();
  virtual const WCHAR* GetSignature();
  virtual const WCHAR* GetClass();
  virtual const WCHAR* GetClassGuid();
  virtual int GetServiceName(const WCHAR* section, WCHAR* buffer, DWORD capacity);
  virtual int GetServiceStartType(const WCHAR* section, DWORD* start_type);
  virtual int ProcessCopyFiles(const WCHAR* section);
  virtual int ProcessDelFiles(const WCHAR* section);
  virtual int ProcessRenFiles(const WCHAR* section);
  virtual int DeleteFileSection(const WCHAR* list);
  virtual int RenameFileSection(const WCHAR* list);
  virtual int CreateDeviceInfo(HDEVINFO* set, SP_DEVINFO_DATA* device, const WCHAR* device_name);
  virtual int ReadVersion();
  virtual int CollectCopyFilesSections();
  virtual int CollectServiceSections();
  virtual int CollectSoftwareSettingsSections();
  virtual int ReadDestinationDirs();
  virtual int CreateFolderForFile(const WCHAR* file_path);
  virtual int CreateFolderPath(const WCHAR* folder);
  // Copies `file` to a new file, created exclusively, in the folder of `target`: the copy
  // replaces the target at the next restart, so it must not lie where others could swap it.
  virtual int CopyToTempFile(const WCHAR* file, const WCHAR* target, CStr* temporary);
  virtual int GetDestinationDir(const WCHAR* list, CStr* folder);
  virtual int GetDirIdPath(int dirid, CStr* folder);

  void SetVirtual(int is_virtual) { virtual_ = is_virtual; }
  int IsVirtual() const { return virtual_; }
  int IsRebootFlagSet() const { return reboot_flag_; }
  const CStr& GetInfPath() const { return inf_path_; }
  const CStr& GetSourceFolder() const { return source_folder_; }
  const std::vector<CStr>& GetFileSections() const { return file_sections_; }
  const std::vector<CStr>& GetServiceSections() const { return service_sections_; }
  const std::vector<CStr>& GetSoftwareSections() const { return software_sections_; }
  const std::vector<CStr>& GetDestinationFolders() const { return destination_folders_; }

 private:
  // Section names of the INF read as a profile file, in file order.
  std::vector<CStr> ListSections();
  // Every field of every line of `section` with the key, through `run`.
  int ForEachListedSection(const WCHAR* section, const WCHAR* key, int (CInf::*run)(const WCHAR*));
  // The device key of the INF's service: Root\<SERVICE>\0000 or Root\LEGACY_<SERVICE>\0000.
  int HasDeviceKey();
  int ReadVersionValue(const WCHAR* key, CStr* value);

  int32_t virtual_;
  HINF inf_;
  int32_t reboot_flag_;
  CStr signature_;
  CStr class_;
  CStr class_guid_;
  CStr inf_path_;
  CStr source_folder_;
  std::vector<CStr> file_sections_;
  std::vector<CStr> service_sections_;
  std::vector<CStr> software_sections_;
  std::vector<CStr> destination_folders_;
};

// Joins a folder and a name with one "\" between them.
CStr JoinPath(const CStr& folder, const CStr& name);
