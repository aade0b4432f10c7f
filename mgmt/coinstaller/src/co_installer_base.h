// A generic device co-installer: Dispatch sends each installer event to its pre- or
// post-processing operation, which a derived co-installer overrides; every event answers
// NO_ERROR here. Logging goes to the setup text log through the routines of "SetupAPI.dll",
// looked up by name on first use (any may be missing: then that kind of entry is not written).
#pragma once
#include <windows.h>
#include <setupapi.h>
#include "setupapi_later.h"

// Text-log entry flags the co-installers use.
enum CoInstallerLogFlags : DWORD {
  kLogError = 1,
  kLogWarning = 2,
  kLogDetails = 5,
  kLogDetailsDeeper = 0x20005,     // details, later entries indented one level more
  kLogDetailsShallower = 0x40005,  // details, this and later entries one level less
};

class CoInstallerBase {
 public:
  CoInstallerBase() = default;
  virtual ~CoInstallerBase();
  CoInstallerBase(const CoInstallerBase&) = delete;
  CoInstallerBase& operator=(const CoInstallerBase&) = delete;

  virtual DWORD Dispatch(DI_FUNCTION function, HDEVINFO set, PSP_DEVINFO_DATA data,
                         PCOINSTALLER_CONTEXT_DATA context);
  virtual DWORD InstallDevicePre(HDEVINFO, PSP_DEVINFO_DATA, PCOINSTALLER_CONTEXT_DATA);
  virtual DWORD InstallDevicePost(HDEVINFO, PSP_DEVINFO_DATA, PCOINSTALLER_CONTEXT_DATA);
  virtual DWORD RemovePre(HDEVINFO, PSP_DEVINFO_DATA, PCOINSTALLER_CONTEXT_DATA);
  virtual DWORD RemovePost(HDEVINFO, PSP_DEVINFO_DATA, PCOINSTALLER_CONTEXT_DATA);
  virtual DWORD UnremovePre(HDEVINFO, PSP_DEVINFO_DATA, PCOINSTALLER_CONTEXT_DATA);
  virtual DWORD UnremovePost(HDEVINFO, PSP_DEVINFO_DATA, PCOINSTALLER_CONTEXT_DATA);
  virtual DWORD AddPropertyPageAdvancedPre(HDEVINFO, PSP_DEVINFO_DATA, PCOINSTALLER_CONTEXT_DATA);
  virtual DWORD AddPropertyPageAdvancedPost(HDEVINFO, PSP_DEVINFO_DATA, PCOINSTALLER_CONTEXT_DATA);
  virtual DWORD PropertyChangePre(HDEVINFO, PSP_DEVINFO_DATA, PCOINSTALLER_CONTEXT_DATA);
  virtual DWORD PropertyChangePost(HDEVINFO, PSP_DEVINFO_DATA, PCOINSTALLER_CONTEXT_DATA);
  virtual DWORD FinishInstallPre(HDEVINFO, PSP_DEVINFO_DATA, PCOINSTALLER_CONTEXT_DATA);
  virtual DWORD FinishInstallPost(HDEVINFO, PSP_DEVINFO_DATA, PCOINSTALLER_CONTEXT_DATA);
  virtual DWORD FinishInstallAction(HDEVINFO, PSP_DEVINFO_DATA, PCOINSTALLER_CONTEXT_DATA);
  virtual DWORD DestroyPrivateData(HDEVINFO, PSP_DEVINFO_DATA, PCOINSTALLER_CONTEXT_DATA);

  // The message (printf conventions of the platform, at most 512 characters) as one log entry.
  void LogText(DWORD flags, const char* format, ...);
  // The message and the Win32 error's description.
  void LogError(DWORD flags, DWORD error, const char* format, ...);

 protected:
  typedef SP_LOG_TOKEN (*GetThreadLogTokenRoutine)(void);
  typedef void (*SetThreadLogTokenRoutine)(SP_LOG_TOKEN);
  typedef void (*WriteTextLogRoutine)(SP_LOG_TOKEN, DWORD, DWORD, PCSTR, ...);
  typedef void (*WriteTextLogErrorRoutine)(SP_LOG_TOKEN, DWORD, DWORD, DWORD, PCSTR, ...);
  typedef void (*WriteTextLogInfLineRoutine)(SP_LOG_TOKEN, DWORD, HINF, PINFCONTEXT);
  typedef BOOL (*GetInfPublishedNameRoutine)(PCWSTR, PWSTR, DWORD, PDWORD);

  // Loads "SetupAPI.dll" and looks the routines up, once.
  void LoadSetupRoutines();
  SP_LOG_TOKEN ThreadLogToken();

  bool routines_loaded_ = false;
  HMODULE setup_api_ = nullptr;
  GetThreadLogTokenRoutine get_thread_log_token_ = nullptr;
  SetThreadLogTokenRoutine set_thread_log_token_ = nullptr;
  WriteTextLogRoutine write_text_log_ = nullptr;
  WriteTextLogErrorRoutine write_text_log_error_ = nullptr;
  WriteTextLogInfLineRoutine write_text_log_inf_line_ = nullptr;
  GetInfPublishedNameRoutine get_inf_published_name_ = nullptr;
};
