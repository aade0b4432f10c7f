// Installing or extracting the package: the checks, the extraction folder, the setup engine and
// its completion code, the registry inventory and the clean-up.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "cmplog.h"
#include "stub_context.h"
#include "wmiquery.h"

// The setup engine's exit codes.
enum CompletionCode {
  COMPLETION_FAILED = 0,
  COMPLETION_SUCCESS = 1,
  COMPLETION_REBOOT = 2,
  COMPLETION_NOT_ATTEMPTED = 3,
  COMPLETION_POWER_CYCLE = 4,
};

// The setup engine's command line, for the package's install command and the stub's arguments;
// false when the package has no install command (or the line does not fit `capacity`).
bool BuildInstallCommand(const StubContext& stub, const WCHAR* folder, WCHAR* output, int capacity);

// Virtual-machine signatures of the computer system and BIOS manufacturers; `kind` gets the
// matching row's kind.
bool IsVirtualMachine(CWmiQuery& query, int* kind);

// The raw SMBIOS table through WMI (new[] buffer of Size + 1 bytes, zeroed), and the walk of its
// structures, bounded by the buffer.
BYTE* ReadRawSmbiosTable(DWORD* size);
const BYTE* FindSmbiosStructure(const BYTE* table, DWORD size, BYTE type);

struct TpmRecord {
  BYTE length;
  BYTE tpm_status;  // byte 4 bit 0
  BYTE option_rom;  // byte 5 bit 2
  BYTE tpm_type;    // byte 6: bit 0 -> 1, else bit 1 -> 2, else 0
  BYTE tcm;         // byte 6 bits 0 and 1 both set
};
// The type-224 fields, read only inside its formatted area (fields past it read as 0).
TpmRecord ReadTpmRecord(const BYTE* structure);

bool CreateTempExtractionFolder(WCHAR* output, int capacity);
bool CreateFolderPath(const WCHAR* path, BOOL* existed);
bool RemoveFolderTree(const WCHAR* path);

class CInstallFlow {
 public:
  explicit CInstallFlow(StubContext& stub);
  virtual ~CInstallFlow();

  // The mapped completion code when installing; 1 or 0 when extracting.
  virtual int ProcessPackage(HWND owner, const WCHAR* folder, bool install, bool silent);
  // Restart with the stub's message and delay (warning first about media in drives).
  virtual void RebootSystem(bool silent);

 protected:
  virtual int Install(HWND owner, bool silent);
  virtual int Extract(HWND owner, const WCHAR* folder, bool silent);
  virtual bool CheckTpm(bool silent);
  virtual bool WriteConfigurationFile();
  virtual bool UpdateComponentRegistry(const WCHAR* member, int code);
  virtual bool RunSetupEngine(HWND owner, bool silent, DWORD* code);

  bool EnoughSpace(HWND owner, bool silent, bool log);
  // The progress dialog over the owner (not in silent runs), its bar, and closing it.
  void ShowProgress(HWND owner, bool silent);
  static bool OnProgress(void* data, const zpkzip::ZipProgress* progress);
  void FinishProgress();
  void CloseProgress();
  // After a failed extraction: the progress dialog and the main window go.
  void CloseWindows(HWND owner);
  void AddTrayIcon(HWND owner);
  void RemoveTrayIcon();
  bool PlaceConfigurationFile(HWND owner, bool silent, bool log);
  void RemoveExtraction();
  // Extraction into a folder the stub did not make for itself: the user's files that it would
  // replace move aside first and come back at the clean-up, which removes only what this run
  // wrote (the members, the configuration file, the folders it made).
  bool KeepAsideUserFiles();
  void PutBackUserFiles();
  bool GiveUpKeepingAside();
  void AddTarget(const WCHAR* relative, bool folder);
  void LogLastError(const WCHAR* operation);
  void Log(int severity, const WCHAR* format, ...);
  int Message(HWND owner, UINT text_id, UINT type);
  int End(int result);

  StubContext& stub_;
  CCmpLog* log_;
  bool log_open_;
  WCHAR folder_[MAX_PATH];
  bool folder_created_;  // the stub made the extraction folder
  bool folder_is_own_;   // a temporary folder of its own (removed whole)
  WCHAR component_xml_[MAX_PATH];
  HWND progress_;
  HWND tray_owner_;  // the notification-area icon's window while it is there
  // The files this run may write into a folder that is not its own, the folders it made there
  // (outermost first), and the user's files kept aside: {where it was, where it waits}.
  std::vector<std::basic_string<WCHAR>> targets_;
  std::vector<std::basic_string<WCHAR>> made_folders_;
  std::vector<std::pair<std::basic_string<WCHAR>, std::basic_string<WCHAR>>> kept_;
  WCHAR aside_[MAX_PATH];
};

bool HasRemovableMedia();
