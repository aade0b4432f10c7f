// The generic component of a setup run: reads the package definition and install files, answers
// the setup engine's questions and writes the setup log. CComponent adds the NIC behaviour.
#pragma once
#include <windows.h>

#include <vector>

#include "cmplog.h"
#include "component_plugin.h"
#include "cstr.h"
#include "present_device.h"
#include "supported_os.h"
#include "zpkxml.h"

// INF types of the install file.
#define INF_TYPE_NONE (-1)
#define INF_TYPE_LEGACY 1
#define INF_TYPE_PNP 2
#define INF_TYPE_VIRTUAL 3

#define COMPONENT_NAME_CHARS 128

class CBaseComponent {
 public:
  CBaseComponent();
  virtual ~CBaseComponent();

  CBaseComponent(const CBaseComponent&) = delete;
  CBaseComponent& operator=(const CBaseComponent&) = delete;

  // Slots 1 to 35, in slot order.
  virtual int Init();
  virtual void Cleanup();
  virtual int ReadPackageXml(const WCHAR* file_name);
  virtual int ReadInstallXml(const WCHAR* file_name);
  virtual int FindPackageXml(WCHAR* name, int capacity);
  virtual int Install(int reserved1, void* reserved2, WCHAR* message, int reserved4,
                      const WCHAR* language);
  virtual int InstallLegacy(WCHAR* message, const WCHAR* language);
  virtual int InstallPnp(WCHAR* message, const WCHAR* language);
  virtual int InstallVirtual(WCHAR* message, const WCHAR* language);
  virtual int GetProperty(int id, void* buffer, int size, void* extra);
  virtual int GetName(WCHAR* buffer, int capacity, const WCHAR* language);
  virtual int GetDescription(WCHAR* buffer, int capacity, const WCHAR* language);
  virtual int GetCurrentVersion(WCHAR* buffer, int capacity);
  virtual int GetPackageVersion(WCHAR* buffer, int capacity);
  virtual int GetInstallStatus(ComponentStatusRecord* record, int size, const WCHAR* language);
  virtual int GetSilent();
  virtual int GetSilentAlt();
  virtual int GetFlag8();
  virtual int IsOSSupported();
  virtual int HasDiskSpace(const WCHAR* folder);
  virtual int IsHardwarePresent();
  virtual int IsInstalled();
  virtual int IsMarkedForRemoval();
  virtual int GetVersionStatus();
  virtual int CheckPrerequisites(WCHAR* message, int capacity, const WCHAR* language);
  virtual int CheckDependencies(WCHAR* message, int capacity, const WCHAR* language);
  virtual void SetSilent(int silent);
  virtual void SetRequiredDiskSpace(DWORD kib);
  virtual void SetRebootRequired(int reboot_required);
  virtual void SetSwKeyPath(const WCHAR* path);
  virtual void SetInfFile(const WCHAR* path, int type);
  virtual void AddSupportedDevice(const WCHAR* hardware_id);
  virtual void AddSupportedOs(const SupportedOsRecord& record);
  virtual const WCHAR* GetInfPath();
  virtual int Is64BitOs();

  // Start-up with the host's command line given (Init takes the process's).
  int InitFromCommandLine(const WCHAR* command_line);
  // Property 9: takes over the setup engine's log when the own log is verbose.
  void AdoptEngineLog(CCmpLog* engine_log);
  int BuildPresentDeviceList(int first_id_only);
  int FindPresentDevice(const WCHAR* hardware_id, PresentDeviceRecord* record);
  int HasPnpInstances(const WCHAR* service_name);

  CCmpLog* GetLog() const { return log_; }
  int IsLogOwned() const { return log_owned_; }
  const WCHAR* GetComponentName() const { return component_name_; }
  int GetNoOverwrite() const { return no_overwrite_; }
  int GetInfType() const { return inf_type_; }
  const CStr& GetInfSection() const { return inf_section_; }
  const CStr& GetServiceName() const { return service_name_; }
  int GetRebootRequired() const { return reboot_required_; }
  DWORD GetRequiredDiskSpace() const { return required_disk_kib_; }
  const CStr& GetSwKeyPath() const { return sw_key_path_; }
  const WCHAR* GetShellExecuteFile() const { return shell_execute_file_; }
  const WCHAR* GetShellExecuteDir() const { return shell_execute_dir_; }
  const std::vector<SupportedOsRecord>& GetSupportedOs() const { return supported_os_; }
  const std::vector<CStr>& GetSupportedDevices() const { return supported_devices_; }
  const std::vector<PresentDeviceRecord>& GetPresentDevices() const { return present_devices_; }
  CZpkXMLReader* GetPackageReader() const { return package_reader_; }

 protected:
  int32_t no_overwrite_;
  CStr inf_path_;
  CStr inf_section_;
  CStr service_name_;
  int32_t inf_type_;
  WCHAR component_name_[COMPONENT_NAME_CHARS];
  WCHAR shell_execute_file_[MAX_PATH];
  WCHAR shell_execute_dir_[MAX_PATH];
  int32_t silent_;
  int32_t reboot_required_;
  DWORD required_disk_kib_;
  CStr sw_key_path_;
  CZpkXMLReader* package_reader_;
  std::vector<SupportedOsRecord> supported_os_;
  std::vector<CStr> supported_devices_;
  std::vector<PresentDeviceRecord> present_devices_;
  int32_t log_owned_;
  CCmpLog* log_;

 private:
  void ReadSwKeys(CZpkXMLNode* root);
  void ReadInstallCaps(CZpkXMLNode* root);
  void ReadSupportedDevices(CZpkXMLNode* root);
  void ReadSupportedOs(CZpkXMLNode* root);
  int GetLocalizedText(const WCHAR* element, const WCHAR* xlate, int cdata, WCHAR* buffer,
                       int capacity, const WCHAR* language);
};

// The hardware ID of a compact device text (7, 8 or 16 characters; else the empty text).
CStr BuildHardwareId(const WCHAR* compact);

// 1 when a name taken from package data stays inside its folder: no "..", no ":" and no leading
// separator.
int IsContainedName(const WCHAR* name);
